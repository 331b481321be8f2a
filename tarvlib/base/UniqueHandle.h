#pragma once

#include <utility>

namespace tarvlib::raii
{
    // Owning holder of one C handle. Traits give the handle type, its invalid value and the
    // closer: static Type Invalid() noexcept; static void Close(Type) (throws on failure).
    // Destruction and Reset close quietly; Close reports a failed close to the caller. The
    // holder is invalid after either, so nothing is ever closed twice.
    template <typename Traits>
    class UniqueHandle
    {
    public:
        using Type = typename Traits::Type;

        UniqueHandle() noexcept = default;
        explicit UniqueHandle(Type handle) noexcept : handle_(handle) {}
        ~UniqueHandle() { Reset(); }

        UniqueHandle(const UniqueHandle&) = delete;
        UniqueHandle& operator=(const UniqueHandle&) = delete;
        UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
        UniqueHandle& operator=(UniqueHandle&& other) noexcept
        {
            if (this != &other)
            {
                Reset(other.Release());
            }
            return *this;
        }

        Type Get() const noexcept { return handle_; }
        bool IsValid() const noexcept { return handle_ != Traits::Invalid(); }
        explicit operator bool() const noexcept { return IsValid(); }

        // Gives up ownership without closing.
        Type Release() noexcept { return std::exchange(handle_, Traits::Invalid()); }

        // Closes the held handle, ignoring a failed close, and takes the new one.
        void Reset(Type handle = Traits::Invalid()) noexcept
        {
            const Type old = std::exchange(handle_, handle);
            if (old != Traits::Invalid())
            {
                try
                {
                    Traits::Close(old);
                }
                catch (...)
                {
                    // Nothing can be done about a failed close during clean-up.
                }
            }
        }

        // Closes the held handle and passes on the closer's failure; the holder is invalid
        // afterwards in either case.
        void Close()
        {
            const Type old = Release();
            if (old != Traits::Invalid())
            {
                Traits::Close(old);
            }
        }

    private:
        Type handle_ = Traits::Invalid();
    };
} // namespace tarvlib::raii
