/*
 * Shared helpers for the benchmarks: deterministic package-like test data, a best-of-N timer with
 * an untimed preparation step, and a way to run an external program without a shell and throw when
 * it fails.
 */
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace Benchmarks
{
    // Package-like content: text with repeats, interleaved with incompressible blocks. The same
    // seed gives the same bytes.
    inline std::string GenerateData(std::size_t size, unsigned seed)
    {
        // Seeding the 64-bit Mersenne Twister makes the output a pure function of size and seed.
        std::mt19937_64 random(seed);
        const std::vector<std::string> words = {"update ", "package ", "manifest ", "signature ", "<entry id=\"",
                                                "\"/>\n", "0x7f3a ", "library ", "config ", "\n"};
        std::string data;
        data.reserve(size);
        while (data.size() < size)
        {
            // About one block in eight is 4 KiB of random words (512 × 8 bytes); the rest are 400
            // words drawn from the list.
            if (random() % 8 == 0)
            {
                for (int i = 0; i < 512; ++i)
                {
                    const uint64_t value = random();
                    data.append(reinterpret_cast<const char*>(&value), sizeof value);
                }
            }
            else
            {
                for (int i = 0; i < 400; ++i)
                {
                    data += words[random() % words.size()];
                }
            }
        }
        // The last block overshoots the target, so the data is cut back to exactly `size` bytes.
        data.resize(size);
        return data;
    }

    // The shortest of `repeats` timed runs, in seconds; `prepare` runs untimed before each.
    inline double BestSeconds(int repeats, const std::function<void()>& prepare, const std::function<void()>& run)
    {
        // With repeats of zero or less, nothing runs and 1e300 is returned.
        double best = 1e300;
        for (int i = 0; i < repeats; ++i)
        {
            prepare();
            const auto start = std::chrono::steady_clock::now();
            run();
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }
    // Runs a program (absolute path, no shell) and waits for it; throws when it fails.
    inline void RunProgram(const std::vector<std::string>& argv)
    {
        std::vector<char*> args;
        for (const auto& arg : argv)
        {
            // posix_spawn takes non-const char pointers; the strings in argv outlive the call.
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn does not search PATH, so args[0] must be a full path; environ hands this
        // process's environment to the child.
        if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        {
            throw std::runtime_error("cannot start " + argv[0]);
        }
        int status = 0;
        // A child killed by a signal counts as a failure, as does a non-zero exit.
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            throw std::runtime_error(argv[0] + " failed");
        }
    }
} // namespace Benchmarks
