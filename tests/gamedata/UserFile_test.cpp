// The length-prefixed user files and the setting aside of damaged ones.
#include "gamedata/UserFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamedata/Serializer.h"
#include "platform/sys/SysFile.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempLog.h"

// The cases follow the order of the checks: four bytes must be there for the length, the length
// must not be 0, and the bytes after it must cover the body. A length of 0 is reported as an empty
// body even when a byte follows it.
TEST(UserFile, ChecksTheLengthAgainstTheBytes)
{
    const struct
    {
        std::vector<uint8_t> bytes;
        // Null marks a case that must be accepted; the length below is compared only then.
        const char* why;
        int32_t length;
    } cases[] = {
        {{}, "is shorter than its length", 0},
        {{3, 0, 0}, "is shorter than its length", 0},
        {{0, 0, 0, 0, 'a'}, "has an empty body", 0},
        {{3, 0, 0, 0, 'a', 'b'}, "is shorter than its body", 0},
        {{0, 1, 0, 0, 'a'}, "is shorter than its body", 0},  // 256: the length is little-endian
        {{0xFF, 0xFF, 0xFF, 0xFF, 'a'}, "is shorter than its body", 0},
        {{2, 0, 0, 0, 'a', 'b'}, nullptr, 2},
        {{1, 0, 0, 0, 'a', 'b'}, nullptr, 1},  // bytes past the body are allowed
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // No case expects -1, so an accepted file passes only if the call stores the length.
        int32_t length = -1;
        const char* why = gamedata_CheckLengthPrefixed(c.bytes, length);
        if (c.why)
        {
            ASSERT_NE(why, nullptr);
            EXPECT_STREQ(why, c.why);
        }
        else
        {
            EXPECT_EQ(why, nullptr) << why;
            EXPECT_EQ(length, c.length);
        }
    }
}

TEST(UserFile, WritesTheLengthBeforeTheBodyAndReadsItBack)
{
    TempDir dir("bkn_userfile");
    MemorySerializer body(Serializer::MODE_WRITE);
    // 300 is 1 * 256 + 44, so the length needs two of its bytes and gives 44, 1, 0, 0. The odd
    // last byte shows a body that was cut short or shifted.
    std::vector<uint8_t> payload(300, 'x');
    payload[299] = 'y';
    ASSERT_EQ(body.WriteBytes(payload.data(), int32_t(payload.size())), 300);
    ASSERT_TRUE(gamedata_WriteLengthPrefixed(dir / "f", body));

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(sys_ReadWholeFile((dir / "f").c_str(), bytes));
    ASSERT_EQ(bytes.size(), 304u);
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<uint8_t>{44, 1, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.end()), payload);
    int32_t length = 0;
    EXPECT_EQ(gamedata_CheckLengthPrefixed(bytes, length), nullptr);
    EXPECT_EQ(length, 300);

    // An empty body is written as it is, and refused on reading.
    MemorySerializer empty(Serializer::MODE_WRITE);
    // This writes over the 304-byte file from above; finding exactly four bytes afterwards shows
    // that none of the old body is left behind.
    ASSERT_TRUE(gamedata_WriteLengthPrefixed(dir / "f", empty));
    ASSERT_TRUE(sys_ReadWholeFile((dir / "f").c_str(), bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_STREQ(gamedata_CheckLengthPrefixed(bytes, length), "has an empty body");
}

TEST(UserFile, SetsADamagedFileAsideAndSaysSo)
{
    TempDir dir("bkn_userfile");
    ScopedEnv user("BKN_USER_DIR", dir.Path().c_str());
    const std::string path = dir / "garage.dat";
    dir.Write("garage.dat", std::vector<uint8_t>{1, 2});
    {
        // The inner block ends this log before the second one is made, so each count covers a
        // single call.
        TempLog log;
        gamedata_SetAside("Garage file", path, "has an empty body");
        // The line must appear exactly once, and the new name is the full old path with ".bad"
        // added.
        EXPECT_EQ(log.Count("Garage file \"" + path + "\" has an empty body: moved aside as \"" + path + ".bad\"\n"), 1)
            << log.Text();
    }
    EXPECT_FALSE(sys_PathExists(path.c_str()));
    // The two damaged bytes must arrive unchanged under the new name.
    EXPECT_EQ(dir.Read("garage.dat.bad"), std::string("\x01\x02"));

    // Nothing left to move: the line says so, with the caller's ending.
    sys_ClearPathCache();
    TempLog log;
    // The first call already moved the file away, so this move has nothing to work on and fails.
    // The fourth argument, left out in the first call, is added just before the newline.
    gamedata_SetAside("Options file", path, "is damaged", ", reading the installed copy");
    EXPECT_EQ(log.Count("Options file \"" + path +
                        "\" is damaged and could not be moved aside, reading the installed copy\n"),
              1)
        << log.Text();
}
