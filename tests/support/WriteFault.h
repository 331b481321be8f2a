#pragma once

#include <cstddef>

namespace TestSupport
{
    // From now on every write(2) of exactly `count` bytes made by this process returns 0 and
    // stores nothing, as a device that fails without reporting an error would; other writes go
    // through. The kernel applies it (a seccomp filter), so the code under test runs unchanged.
    // It cannot be undone: call it only in a child (runInChild). Throws std::system_error when
    // the kernel refuses the filter.
    void MakeWritesOfSizeStoreNothing(std::size_t count);
} // namespace TestSupport
