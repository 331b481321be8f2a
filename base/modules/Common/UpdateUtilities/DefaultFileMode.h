#pragma once

#include <sys/types.h>

namespace UpdateUtilities
{
    // The mode a plain write gives a new file: 0666 less the process's file-creation mask. For
    // files replaced atomically, whose mode must be given, that keep the mode a write in place
    // would have given them.
    mode_t defaultFileMode();
} // namespace UpdateUtilities
