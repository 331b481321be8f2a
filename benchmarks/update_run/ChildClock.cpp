// The interpreter of the update-run benchmark's stand-ins (systemctl, hutctl) and of the
// generated products' install.sh: "#!/path/child_clock /bin/sh" runs the script with /bin/sh and
// appends one line "<script file name> <wall nanoseconds>" to the file named by CHILD_CLOCK_LOG,
// so that the benchmark can tell the time the downloader spends inside the programs it starts
// from its own. The clock runs from this program's first instruction to the script's end: the
// downloader's fork and this program's exec are left to the downloader's own time. It exits as
// the script did. Linked statically and free of iostreams, so that it adds little of its own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace
{
    std::int64_t Now()
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    // One write with O_APPEND, so that lines of children that overlap do not interleave.
    void Record(const char* script, std::int64_t nanoseconds)
    {
        const char* log = std::getenv("CHILD_CLOCK_LOG");
        if (log == nullptr)
        {
            return;
        }
        const char* slash = std::strrchr(script, '/');
        char line[512];
        const int length = std::snprintf(line, sizeof line, "%s %lld\n", slash != nullptr ? slash + 1 : script,
                                         static_cast<long long>(nanoseconds));
        const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0 && length > 0)
        {
            const ssize_t written = ::write(fd, line, static_cast<std::size_t>(length));
            (void)written;
        }
        if (fd >= 0)
        {
            ::close(fd);
        }
    }
} // namespace

int main(int argc, char** argv)
{
    const std::int64_t start = Now();
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: child_clock INTERPRETER SCRIPT [ARG ...]\n");
        return 2;
    }
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, argv[1], nullptr, nullptr, argv + 1, environ);
    if (error != 0)
    {
        std::fprintf(stderr, "child_clock: cannot start %s: %s\n", argv[1], std::strerror(error));
        return 127;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    Record(argv[2], Now() - start);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
