#pragma once

#include "tarvlib/crypto/DigestAlgorithm.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace tarvlib::crypto
{
    // Hands every piece that read() returns from the descriptor to `take`, in reads of 8192
    // bytes, until end of file. A failed read throws std::system_error "read() failed".
    void ForEachRead(int fd, const std::function<void(std::string_view)>& take);

    // Several message digests of one byte stream, computed in a single pass. Feed it first,
    // then read the digests: the first read of an algorithm finalises it and caches the result.
    class MultiDigest
    {
    public:
        // Enables each algorithm whose bit is set; other bits are ignored.
        explicit MultiDigest(int algorithms);
        ~MultiDigest();
        MultiDigest(MultiDigest&&) noexcept;
        MultiDigest& operator=(MultiDigest&&) noexcept;
        MultiDigest(const MultiDigest&) = delete;
        MultiDigest& operator=(const MultiDigest&) = delete;

        // Counts the bytes and feeds them to every enabled algorithm. Feeding after a digest
        // was read throws std::logic_error.
        void update(const char* data, std::size_t length);
        void update(std::string_view data) { update(data.data(), data.size()); }
        // Feeds what can still be read from the stream in chunks of 8192 bytes, writing each
        // chunk to `copy` first when one is given.
        void updateFromStream(std::istream& in, std::ostream* copy = nullptr);
        // Feeds everything read() returns until end of file; a failed read throws
        // std::system_error "read() failed".
        void updateFromFd(int fd);

        int algorithms() const;
        bool hasAlgorithm(DigestAlgorithm algorithm) const;

        // The raw digest. An algorithm that is not enabled throws std::invalid_argument; a failed
        // finalisation throws std::runtime_error, and so does every later read of it.
        std::string digest(DigestAlgorithm algorithm);
        std::string hexDigest(DigestAlgorithm algorithm);

        // Every byte fed so far.
        std::uint64_t byteCount = 0;

    private:
        struct Slots;
        std::unique_ptr<Slots> slots_;
    };
} // namespace tarvlib::crypto
