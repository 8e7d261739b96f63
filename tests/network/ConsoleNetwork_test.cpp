// The console's cheats in a network game on a joined client: the ones that would change this
// machine's game say and do nothing, and wasteme asks the server instead of wasting the car here.
#include <gtest/gtest.h>

#include "Core/game/ConsoleCommands.h"
#include "library/console/TConsole.h"
#include "tests/network/ClientFixture.h"

namespace
{
using clienttest::ClientFixture;

class ConsoleNetworkTest : public ClientFixture
{
protected:
    std::string Run(const char* line)
    {
        TString reply;
        m_Console.Execute(line, reply);
        return reply.c_str();
    }
    TConsole m_Console{nullptr, nullptr, nullptr};
    ScopedGlobal<uint8_t> m_KeepNetwork{kzGame::s_bNetworkGame, 1};
};

TEST_F(ConsoleNetworkTest, CheatsDoNothingAndWasteMeAsksTheServer)
{
    Console_RegisterBase(&m_Console);
    Run("cheats");
    const uint32_t credits = m_pLocal->m_uCredits;
    const struct
    {
        const char* line;
        const char* reply;
    } cases[] = {
        {"credits", ""},
        {"invincible", ""},
        {"car DemoCar", ""},
        {"level", ""},
        {"debugswitch 2", ""},
        {"wasteme", "Asking to be wasted..."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), c.reply);
    }
    EXPECT_EQ(m_pLocal->m_uCredits, credits);
    EXPECT_EQ(kzGame::GetDebugSwitch(2), 0);
    EXPECT_EQ(Sent(NETMSG_WASTE_REQUEST).size(), 1u);
}
}  // namespace
