// The network log: its ring of 16 lines, the cut at 127 characters, the level filter, the copy in
// the log file, and the log without a ring.
#include <gtest/gtest.h>

#include <string>

#include "Network/NetDiag.h"
#include "tests/common/TempLog.h"

// Checks the log through its ring, read with GetLine from the newest line (0) backwards, and
// through the copy in the log file. This struct reaches the switch that makes the ring's creation
// fail.
struct NetDiagTestAccess
{
    static void FailRing(bool fail) { NetDiag::s_bFailRingForTest = fail; }
};

TEST(NetDiag, RingKeepsTheSixteenNewestLines)
{
    TempLog log;
    NetDiag diag(1);
    EXPECT_STREQ(diag.GetLine(0), "Network debug systems activated");
    for (int i = 1; i <= 17; ++i)
        diag.Printf(1, "line %d", i);
    EXPECT_STREQ(diag.GetLine(0), "line 17");
    EXPECT_STREQ(diag.GetLine(15), "line 2") << "the 17th line replaced the oldest";
    EXPECT_EQ(diag.GetLine(16), nullptr);
    EXPECT_EQ(log.Count("NET: line 17\n"), 1);
    EXPECT_EQ(diag.m_nX, 10);
    EXPECT_EQ(diag.m_nY, 460);
    EXPECT_EQ(diag.m_nColour, 0xFFFF0000u);
}

TEST(NetDiag, LongLinesAreCutAndLevelsFiltered)
{
    TempLog log;
    NetDiag diag(1);
    const std::string longText(300, 'x');
    diag.Printf(0, "%s", longText.c_str());
    EXPECT_EQ(std::string(diag.GetLine(0)), std::string(127, 'x'));
    struct Case
    {
        int level;
        bool recorded;
    };
    // The log is made with level 1, so levels 0 and 1 are kept and 2 and 3 reach neither the ring
    // nor the file.
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{3, false}})
    {
        diag.Printf(c.level, "level %d", c.level);
        EXPECT_EQ(std::string(diag.GetLine(0)) == "level " + std::to_string(c.level), c.recorded) << c.level;
        EXPECT_EQ(log.Count("NET: level " + std::to_string(c.level) + "\n"), c.recorded ? 1 : 0);
    }
}

TEST(NetDiag, TheGlobalCallAndALogWithoutRing)
{
    TempLog log;
    // No log exists yet, so the global call has nowhere to write and must simply return.
    net_DiagPrintf(0, "nowhere");
    EXPECT_EQ(log.Count("nowhere"), 0);
    {
        NetDiagTestAccess::FailRing(true);
        NetDiag diag(1);
        // Switched off once the constructor has run, so that later logs get their ring.
        NetDiagTestAccess::FailRing(false);
        g_pNetDiag = &diag;
        EXPECT_EQ(diag.GetLine(0), nullptr);
        net_DiagPrintf(1, "still %s", "safe");
        EXPECT_EQ(log.Count("NET: Couldn't initialise line buffers\n"), 1);
        EXPECT_EQ(log.Count("NET: still safe\n"), 1);
    }
    EXPECT_EQ(g_pNetDiag, nullptr) << "the log clears the pointer it was held in";
    EXPECT_EQ(log.Count("~NetDiag\n"), 1);
}
