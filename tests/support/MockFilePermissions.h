/*
 * A gmock mock of IFilePermissions. Its four methods are declared const and override exactly as in
 * the interface, so tests can set expectations on ownership, mode changes and user and group
 * lookups.
 */
#pragma once

#include "Common/FileSystem/IFilePermissions.h"

#include <gmock/gmock.h>

namespace TestSupport
{
    // gmock stand-in for Common::FileSystem::IFilePermissions; install it with
    // Common::FileSystem::ScopedReplaceFilePermissions.
    class MockFilePermissions : public Common::FileSystem::IFilePermissions
    {
    public:
        MOCK_METHOD(void, chown, (const std::string&, const std::string&, const std::string&), (const, override));
        MOCK_METHOD(void, chmod, (const std::string&, mode_t), (const, override));
        MOCK_METHOD(uid_t, getUserId, (const std::string&), (const, override));
        MOCK_METHOD(gid_t, getGroupId, (const std::string&), (const, override));
    };
} // namespace TestSupport
