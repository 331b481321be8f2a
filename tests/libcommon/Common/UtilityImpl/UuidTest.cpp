/*
 * Checks that Uuid::CreateVersion5 turns a namespace and a name into the standard name-based UUID
 * text, in lowercase hex with dashes, for two namespaces.
 */
#include "Common/UtilityImpl/Uuid.h"

#include <gtest/gtest.h>

using Common::UtilityImpl::Uuid;

TEST(Uuid, Version5MatchesTheStandardDerivation)
{
    // Expected values from Python's uuid.uuid5.
    const Uuid::Bytes dns{ 0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8 };
    EXPECT_EQ(Uuid::CreateVersion5(dns, "python.org"), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
    EXPECT_EQ(Uuid::CreateVersion5(Uuid::Bytes{}, "WDR"), "3e9a7baf-eab6-55af-8dc3-51b5f3b0768c");
    // Equal namespace and name always give equal UUIDs, because version 5 has no random part.
    EXPECT_EQ(Uuid::CreateVersion5(Uuid::Bytes{}, "WDR"), Uuid::CreateVersion5(Uuid::Bytes{}, "WDR"));
}
