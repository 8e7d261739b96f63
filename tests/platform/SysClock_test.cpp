// sys_Sleep waits through the installed sleeper: the system's unless a test put its fake there.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/fake/SysFake.h"
#include "platform/sys/SysClock.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
TEST(SysSleep, GoesToTheInstalledSleeperAndToTheSystemsOnceTheTestEnds)
{
    EXPECT_EQ(g_pSysSleeper, &sys_SystemSleeper());
    {
        SysFakeSleeper fake;
        ScopedGlobal useFake(g_pSysSleeper, &fake);
        for (uint32_t ms : {7u, 0u, 1500u})
            sys_Sleep(ms);
        EXPECT_EQ(fake.Sleeps(), (std::vector<uint32_t>{7, 0, 1500}));
        EXPECT_EQ(fake.Count(SysCall::Sleep), 3u);
        EXPECT_EQ(fake.Log(), "Sleep 7\nSleep 0\nSleep 1500\n");
    }
    EXPECT_EQ(g_pSysSleeper, &sys_SystemSleeper());
    // The system's own returns from a span of nothing.
    sys_Sleep(0);
}
}  // namespace
