/*
 * Table-driven checks for join, dirName and basename. join leaves exactly one slash where the
 * parts meet and keeps a trailing slash of the second part. It returns the other part unchanged
 * when one side is empty, and a three-part form and nested calls give the same single-slash
 * result. dirName and basename ignore a trailing slash and collapse doubled slashes. They give "/"
 * for the root and "." as the directory of a bare name, while an empty path yields empty strings.
 */
#include "Common/FileSystem/PathUtils.h"

#include <gtest/gtest.h>

namespace
{
    using namespace Common::FileSystem;

    struct JoinCase
    {
        std::string a;
        std::string b;
        std::string joined;
    };

    TEST(PathUtilsTest, JoinMergesSlashesAndKeepsEmptyPartsOut)
    {
        // Only the slashes at the seam are merged: "/opt/tarvex//" plus "/base" has three slashes
        // there and gives one, while the trailing slash of "/base/" survives.
        const JoinCase cases[] = {
            { "/opt/tarvex", "base", "/opt/tarvex/base" },
            { "/opt/tarvex/", "base", "/opt/tarvex/base" },
            { "/opt/tarvex//", "/base", "/opt/tarvex/base" },
            { "/opt/tarvex", "/base/", "/opt/tarvex/base/" },
            { "/", "etc", "/etc" },
            { "", "etc", "etc" },
            { "/etc", "", "/etc" },
            { "relative", "name", "relative/name" },
            { "/dist", "Wendra-Plugin-AV/update_source/", "/dist/Wendra-Plugin-AV/update_source/" },
        };
        for (const auto& c : cases)
        {
            // The streamed operands name the failing case in the report.
            EXPECT_EQ(join(c.a, c.b), c.joined) << c.a << " + " << c.b;
        }
        EXPECT_EQ(join("/cache", "supplement", "vesk3.x.dat"), "/cache/supplement/vesk3.x.dat");
        EXPECT_EQ(join(join("/dist", "Wendra-Plugin-AV/update_source/"), "zqd"), "/dist/Wendra-Plugin-AV/update_source/zqd");
    }

    TEST(PathUtilsTest, DirNameAndBasename)
    {
        struct Case
        {
            std::string path;
            std::string dir;
            std::string base;
        };
        // "/a//b" shows that the doubled slash is removed from the directory part. "/" keeps "/"
        // with an empty base, and a bare name differs from the empty path by getting "." as its
        // directory.
        const Case cases[] = {
            { "/a/b/c", "/a/b", "c" },
            { "/a/b/c/", "/a/b", "c" },
            { "/a//b", "/a", "b" },
            { "/a", "/", "a" },
            { "/", "/", "" },
            { "report.json", ".", "report.json" },
            { "out/report.json", "out", "report.json" },
            { "", "", "" },
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(dirName(c.path), c.dir) << c.path;
            EXPECT_EQ(basename(c.path), c.base) << c.path;
        }
    }
} // namespace
