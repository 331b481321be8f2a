/*
 * Runs up to six OpenSSL digests over a single stream of bytes. Slots stores one entry per
 * algorithm, at its slotOrder position, holding whether it is enabled, its EVP_MD, a live context
 * and the cached final digest. The constructor opens a context for every enabled bit of the mask.
 * update counts the bytes and feeds every enabled context, and the stream and descriptor readers
 * call update in 8192-byte chunks. digest finalises a slot on its first call and caches the
 * result; after that, update throws std::logic_error.
 */
#include "tarvlib/crypto/MultiDigest.h"

#include "tarvlib/base/ErrorCategory.h"
#include "tarvlib/crypto/Hex.h"
#include "tarvlib/openssl/OpenSslHolders.h"

#include <gsl/narrow>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace tarvlib::crypto
{
    namespace
    {
        constexpr std::size_t chunkSize = 8192;
        // Slot i always holds algorithm slotOrder[i], which is how find and algorithms() translate
        // between slots and mask bits.
        constexpr std::array<DigestAlgorithm, 6> slotOrder{ Md5, Sha1, Sha256, Sha384, Sha3_256, Sha3_384 };

        EvpMdCtxPtr StartDigest(const EVP_MD* md)
        {
            EvpMdCtxPtr ctx(EVP_MD_CTX_new());
            if (!ctx)
            {
                throw std::runtime_error("Failed to create message digest context");
            }
            if (EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
            {
                throw std::runtime_error("Failed to initialize message digest");
            }
            return ctx;
        }
    } // namespace

    struct MultiDigest::Slots
    {
        struct Slot
        {
            bool enabled = false;
            std::string final;      // empty until the digest is read successfully
            const EVP_MD* md = nullptr;
            EvpMdCtxPtr ctx;        // present while enabled and not finalised
        };
        std::array<Slot, 6> slot;

        // A linear match, so a value with several bits set finds no slot.
        Slot* find(DigestAlgorithm algorithm)
        {
            for (std::size_t i = 0; i < slotOrder.size(); ++i)
            {
                if (slotOrder[i] == algorithm)
                {
                    return &slot[i];
                }
            }
            return nullptr;
        }
    };

    MultiDigest::MultiDigest(int algorithms) : slots_(std::make_unique<Slots>())
    {
        for (std::size_t i = 0; i < slotOrder.size(); ++i)
        {
            auto& slot = slots_->slot[i];
            slot.enabled = (algorithms & slotOrder[i]) != 0;
            // md is set for disabled slots too; mask bits outside the six algorithms are ignored.
            slot.md = EvpMdForAlgorithm(slotOrder[i]);
            if (slot.enabled)
            {
                slot.ctx = StartDigest(slot.md);
            }
        }
    }

    MultiDigest::~MultiDigest() = default;
    MultiDigest::MultiDigest(MultiDigest&&) noexcept = default;
    MultiDigest& MultiDigest::operator=(MultiDigest&&) noexcept = default;

    void MultiDigest::update(const char* data, std::size_t length)
    {
        // byteCount is raised before any slot is checked, so it includes the bytes of a call that
        // throws below.
        byteCount += length;
        for (auto& slot : slots_->slot)
        {
            if (!slot.enabled)
            {
                continue;
            }
            if (!slot.ctx)
            {
                throw std::logic_error("MultiDigest: data fed after the digest was read");
            }
            if (EVP_DigestUpdate(slot.ctx.get(), data, length) != 1)
            {
                throw std::runtime_error("Failed to update message digest");
            }
        }
    }

    void MultiDigest::updateFromStream(std::istream& in, std::ostream* copy)
    {
        std::array<char, chunkSize> buffer{};
        // A short read at end of stream sets failbit and ends the loop after hashing its bytes;
        // e.g. 20000 bytes arrive as 8192, 8192 and 3616.
        while (!in.fail())
        {
            buffer.fill('\0');
            in.read(buffer.data(), buffer.size());
            const std::streamsize count = in.gcount();
            if (count == 0)
            {
                // A zero count happens when the stream ends exactly on a chunk boundary; the
                // failbit set by that read ends the loop.
                continue;
            }
            if (copy != nullptr)
            {
                copy->write(buffer.data(), count);
            }
            update(buffer.data(), gsl::narrow<std::size_t>(count));
        }
    }

    void ForEachRead(int fd, const std::function<void(std::string_view)>& take)
    {
        std::array<char, chunkSize> buffer{};
        for (;;)
        {
            // read returns 0 at end of file and a negative count with errno on error; the chunks
            // already passed to take stay taken when it throws.
            const ssize_t count = ::read(fd, buffer.data(), buffer.size());
            if (count == 0)
            {
                return;
            }
            if (count < 0)
            {
                throw std::system_error(errno, tarvlib::string::TarvlibErrorCategory(), "read() failed");
            }
            take(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        }
    }

    void MultiDigest::updateFromFd(int fd)
    {
        // Each chunk is hashed as it is read, so the whole file never sits in memory.
        ForEachRead(fd, [this](std::string_view piece) { update(piece); });
    }

    int MultiDigest::algorithms() const
    {
        int mask = 0;
        for (std::size_t i = 0; i < slotOrder.size(); ++i)
        {
            if (slots_->slot[i].enabled)
            {
                mask |= slotOrder[i];
            }
        }
        return mask;
    }

    bool MultiDigest::hasAlgorithm(DigestAlgorithm algorithm) const
    {
        const auto* slot = slots_->find(algorithm);
        return slot != nullptr && slot->enabled;
    }

    std::string MultiDigest::digest(DigestAlgorithm algorithm)
    {
        auto* slot = slots_->find(algorithm);
        if (slot == nullptr || !slot->enabled)
        {
            throw std::invalid_argument("invalid algorithm: not enabled in constructor");
        }
        if (slot->final.empty())
        {
            // The context is used up whether or not finalising succeeds; the cache is filled
            // only on success, so a failed digest is never handed out later.
            const EvpMdCtxPtr ctx = std::move(slot->ctx);
            // EVP_MD_get_size gives the digest length, e.g. 32 bytes for sha256 or 16 for md5.
            std::string result(gsl::narrow<std::size_t>(EVP_MD_get_size(slot->md)), '\0');
            // The null check covers a slot whose context an earlier failed call already took, so
            // asking again after a failure throws again.
            if (!ctx || EVP_DigestFinal(ctx.get(), reinterpret_cast<unsigned char*>(result.data()), nullptr) != 1)
            {
                throw std::runtime_error("Failed to finalize message digest");
            }
            slot->final = std::move(result);
        }
        // Later calls return the cached bytes without touching OpenSSL.
        return slot->final;
    }

    std::string MultiDigest::hexDigest(DigestAlgorithm algorithm) { return HexEncode(digest(algorithm)); }
} // namespace tarvlib::crypto
