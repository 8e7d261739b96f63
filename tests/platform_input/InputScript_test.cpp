#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/InputFake.h"
#include "platform/input/InputScript.h"

namespace
{
std::vector<InpScriptEvent> Parse(const std::string& text, std::string& error)
{
    std::vector<InpScriptEvent> events;
    if (!inp_ParseScript(text.data(), text.size(), events, error))
    {
        EXPECT_TRUE(events.empty());
    }
    return events;
}

TEST(InputScript, ParsesLinesPassingOverCommentsAndBlanks)
{
    std::string error;
    const auto events = Parse("# Enter at half a second\n\n0.5 down 28\r\n  0.6 up 28\n2 down 255", error);
    ASSERT_EQ(events.size(), 3u) << error;
    EXPECT_DOUBLE_EQ(events[0].seconds, 0.5);
    EXPECT_TRUE(events[0].down);
    EXPECT_EQ(events[0].scancode, 28);
    EXPECT_FALSE(events[1].down);
    EXPECT_EQ(events[2].scancode, 255);
}

TEST(InputScript, RefusesBadLinesNamingThem)
{
    struct Case
    {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"x down 28", "line 1: no time in seconds at or above 0"},
        {"-1 down 28", "line 1: no time in seconds at or above 0"},
        {"nan down 28", "line 1: no time in seconds at or above 0"},
        {"1 press 28", "line 1: neither down nor up"},
        {"1 down", "line 1: not \"<seconds> down|up <scan code>\""},
        {"1 down 28 more", "line 1: not \"<seconds> down|up <scan code>\""},
        {"1 down 0", "line 1: scan code outside 1 to 255"},
        {"1 down 256", "line 1: scan code outside 1 to 255"},
        {"1 down 28\n0.5 up 28", "line 2: time runs backwards"},
        {"1 down 28\n\n" + std::string(300, ' '), "line 3: longer than 255 characters"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.substr(0, 40));
        std::string error;
        Parse(c.text, error);
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    Parse(std::string("1 down 28\n2 up\0 28\n", 19), error);
    EXPECT_EQ(error, "line 2: holds a NUL byte");
}

TEST(InputScript, PlaysEachEventOnceWhenItsTimeComes)
{
    InpFakeBackend fake;
    ASSERT_TRUE(fake.Init(nullptr));
    std::string error;
    InpScriptPlayer player(fake, Parse("0.5 down 28\n0.5 down 29\n1 up 28\n", error));
    EXPECT_EQ(player.Play(0.49), 0u);
    EXPECT_EQ(player.Play(0.5), 2u);
    EXPECT_EQ(player.Play(0.9), 0u);
    EXPECT_FALSE(player.Finished());
    EXPECT_EQ(player.Play(5.0), 1u);
    EXPECT_TRUE(player.Finished());
    EXPECT_EQ(player.Play(6.0), 0u);
    fake.Shutdown();
}
} // namespace
