/*
 * Installs a seccomp filter so that each later write() of exactly the given byte count returns 0
 * without storing anything. Every other system call, and writes of other sizes, are allowed. A
 * seccomp filter cannot be removed once installed and is inherited by child processes, so the
 * effect lasts for the rest of the thread's life.
 */
#include "tests/support/WriteFault.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <system_error>

namespace TestSupport
{
    void MakeWritesOfSizeStoreNothing(std::size_t count)
    {
        // The 64-bit count is split into two 32-bit halves because classic BPF loads 32 bits at a
        // time. A count of 4096 gives low 4096 and high 0.
        const auto low = static_cast<std::uint32_t>(count);
        const auto high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(count) >> 32);
        // The offset of write's third argument, the byte count. The filter reads its upper half at
        // +4, the little-endian layout of x86-64; any other architecture jumps 7 ahead to allow.
        constexpr auto kCountLow = static_cast<std::uint32_t>(offsetof(seccomp_data, args[2]));
        // Each test jumps to the last instruction (allow) when it does not match.
        std::array<sock_filter, 10> program{ {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 7),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 0, 5),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kCountLow),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, low, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kCountLow + 4),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, high, 0, 1),
            // An "error" of 0 is the return value 0: the call is skipped and reports success.
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        } };
        sock_fprog filter{ static_cast<unsigned short>(program.size()), program.data() };
        // PR_SET_NO_NEW_PRIVS lets a process without CAP_SYS_ADMIN install a filter. A failure of
        // either call throws with its errno.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        {
            throw std::system_error(errno, std::generic_category(), "seccomp filter for write");
        }
    }
} // namespace TestSupport
