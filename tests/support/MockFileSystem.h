/*
 * A gmock mock of IFileSystem covering existence checks, reads, writes, moves, listings and
 * removals. The using-declarations keep the base class's other removeFile and writeFileAtomically
 * overloads visible, because declaring the mocked overloads would otherwise hide them. The
 * ContentIs matcher compares a FileContent argument's text member with the expected string.
 */
#pragma once

#include "Common/FileSystem/IFileSystem.h"

#include <gmock/gmock.h>

namespace TestSupport
{
    // gmock stand-in for Common::FileSystem::IFileSystem; install it with
    // Common::FileSystem::ScopedReplaceFileSystem.
    class MockFileSystem : public Common::FileSystem::IFileSystem
    {
    public:
        using Path = Common::FileSystem::Path;
        using IFileSystem::removeFile;
        using IFileSystem::writeFileAtomically;

        MOCK_METHOD(bool, exists, (const Path&), (const, override));
        MOCK_METHOD(bool, isFile, (const Path&), (const, override));
        MOCK_METHOD(bool, isDirectory, (const Path&), (const, override));
        MOCK_METHOD(bool, isExecutable, (const Path&), (const, override));
        MOCK_METHOD(Path, currentWorkingDirectory, (), (const, override));
        MOCK_METHOD(std::string, readFile, (const Path&), (const, override));
        MOCK_METHOD(std::vector<std::string>, readLines, (const Path&), (const, override));
        MOCK_METHOD(void, writeFile, (const Path&, const std::string&), (const, override));
        // The six-parameter writeFileAtomically overload. An expectation must match all six
        // arguments; ContentIs can check the content argument.
        MOCK_METHOD(
            void,
            writeFileAtomically,
            (const Path&,
             const Common::FileSystem::FileContent&,
             const Path&,
             mode_t,
             const std::optional<std::string>&,
             const std::optional<std::string>&),
            (const, override));
        MOCK_METHOD(void, moveFile, (const Path&, const Path&), (const, override));
        MOCK_METHOD(std::vector<Path>, listFiles, (const Path&), (const, override));
        // The size_t parameter belongs to the expectation's signature, so tests match it like any
        // other argument.
        MOCK_METHOD(std::vector<Path>, listDirectoryEntries, (const Path&, std::size_t), (const, override));
        MOCK_METHOD(void, makeExecutable, (const Path&), (const, override));
        MOCK_METHOD(void, makedirs, (const Path&), (const, override));
        // The two-argument removeFile overload. A call that resolves to another overload through
        // the using-declaration reaches this mock only if the base class forwards it here.
        MOCK_METHOD(void, removeFile, (const Path&, bool), (const, override));
        MOCK_METHOD(void, removeFileOrDirectory, (const Path&), (const, override));
        MOCK_METHOD(std::time_t, lastModifiedTime, (const Path&), (const, override));
        MOCK_METHOD(Path, findCommandPath, (const std::string&), (const, override));
        MOCK_METHOD(std::optional<Path>, readlink, (const Path&), (const, override));
    };

    // Matches a FileContent argument by its text.
    MATCHER_P(ContentIs, text, "") { return arg.text == text; }
} // namespace TestSupport
