/*
 * Checks the parsing of kernel release strings and the floating-point control word. The second
 * test changes the rounding state of the running thread and puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <string>

#include "platform/sys/SysFpu.h"
#include "platform/sys/SysInfo.h"

namespace
{

TEST(SysInfo, ReleaseNumbersAreTheLeadingThree)
{
    struct Case
    {
        const char* release;
        int major, minor, build;
    };
    const Case cases[] = {
        {"6.1.0-18-amd64", 6, 1, 0},
        {"5.15", 5, 15, 0},
        {"4.19.112+", 4, 19, 112},
        {"10.2.3.4", 10, 2, 3},
        {"6.8.0-rc1", 6, 8, 0},
        {"abc", 0, 0, 0},
        {"", 0, 0, 0},
        {nullptr, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Starting from -1 shows that the parser writes 0 for each number it does not find and
        // does not leave the argument alone.
        int major = -1, minor = -1, build = -1;
        sys_ParseVersionNumbers(c.release, major, minor, build);
        EXPECT_EQ(major, c.major) << (c.release ? c.release : "null");
        EXPECT_EQ(minor, c.minor) << (c.release ? c.release : "null");
        EXPECT_EQ(build, c.build) << (c.release ? c.release : "null");
    }

    SysVersionInfo info;
    ASSERT_TRUE(sys_GetVersionInfo(info));
    EXPECT_EQ(info.name, "Linux");
    EXPECT_GT(info.major, 0);
}

TEST(SysFpu, ControlWordRoundTripsAndDrivesRounding)
{
    const uint32_t original = sys_FpuGetControlWord();
    // Precision 24 bits, rounding toward zero.
    const uint32_t word = (original & ~0xF00u) | 0x000u | 0xC00u;
    sys_FpuSetControlWord(word);
    EXPECT_EQ(sys_FpuGetControlWord(), word);
    EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
    // volatile keeps the compiler from working out the result beforehand with its own rounding.
    // Cut toward zero, 1/3 is slightly too small and three times it stays below 1; rounded to
    // nearest, the product would be exactly 1.
    volatile float one = 1.0f, three = 3.0f;
    EXPECT_LT(one / three * three, 1.0f) << "SSE arithmetic follows the word's rounding";

    // Later tests on this thread would otherwise calculate with the changed rounding.
    sys_FpuSetControlWord(original);
    EXPECT_EQ(sys_FpuGetControlWord(), original);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

} // namespace
