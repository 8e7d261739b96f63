// The network manager while no transport exists: its life, what it takes from the options, the
// inactive update and deactivation; the automatic launch's address and host marks; the server name
// and the game script's file name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Network/GameScript.h"
#include "Network/NetManager.h"
#include "gamedata/BleakDB.h"
#include "library/foundation/TStringsDatabase.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"

namespace
{
class NetManagerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        NetManager::DestroyInstance();
        net_ClearAutolaunch();
        net_ClearServerName();
        GameScript::SetFileName(GAMESCRIPT_DEFAULT_NAME);
        delete g_pBleakDB;
        g_pBleakDB = nullptr;
        TStringsDatabase::UnloadAll();
    }
    void Put(const std::string& relative, const std::string& text)
    {
        m_Folders.WriteGame("assets/" + relative, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // A database of two cars with the given options record.
    void MakeDatabase(const std::string& options)
    {
        m_Folders.WriteSmallestDatabase(options);
        Put("Car_Descriptor.txt", "CAR NAME \"zed\" DESCRIPTOR \"zedDescriptor.txt\" END\n"
                                  "CAR NAME \"Hawk\" DESCRIPTOR \"hawkDescriptor.txt\" END\n");
        Put("text/Car_Strings_UK.txt", "CAR END\nCAR END\n");
        Put("cars/zed/zedDescriptor.txt", "x");
        Put("cars/hawk/hawkDescriptor.txt", "x");
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
        g_pBleakDB = new BleakDB("Options.txt");
    }

    TestGameFolders m_Folders{"bkn_netmanager"};
};

TEST_F(NetManagerTest, OneInstanceFromCreateToDestroyTakesTheOptions)
{
    MakeDatabase("OPTIONS NET_THROTTLE_MESSAGES 1 NET_THROTTLE_MSG_COUNT 20 NET_THROTTLE_BYTE_COUNT 3000 "
                 "NET_PLAYER_CAR \"hawk\" END");
    ASSERT_EQ(g_pNetManager, nullptr);
    NetManager* manager = NetManager::CreateInstance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(g_pNetManager, manager);
    EXPECT_EQ(NetManager::CreateInstance(), manager) << "a second call keeps the one manager";

    EXPECT_TRUE(manager->m_bThrottleOn);
    EXPECT_EQ(manager->m_iThrottleMessageCount, 20);
    EXPECT_EQ(manager->m_iThrottleByteCount, 3000);
    const int32_t hawk = g_pBleakDB->GetCarIndex("Hawk");
    ASSERT_GE(hawk, 0);
    EXPECT_EQ(manager->m_iServerCarIndex, hawk);
    // Inactive, with nothing counted and no connection chosen.
    EXPECT_FALSE(manager->IsActive());
    EXPECT_EQ(manager->GetNode(), nullptr);
    EXPECT_EQ(manager->m_iConnectionKind, NET_CONNECTION_NONE);
    EXPECT_TRUE(manager->m_bDialogConnection);
    EXPECT_EQ(manager->m_iBytesSent + manager->m_iBytesReceived + manager->m_iGuaranteedSent +
                  manager->m_iGuaranteedReceived + manager->m_iResent + manager->m_iResendRequests,
              0);

    NetManager::DestroyInstance();
    EXPECT_EQ(g_pNetManager, nullptr);
    NetManager::DestroyInstance();  // nothing left to destroy
    EXPECT_EQ(g_pNetManager, nullptr);
}

TEST_F(NetManagerTest, ACarTheListDoesNotHoldAndNoDatabaseLeaveNoServerCar)
{
    MakeDatabase("OPTIONS NET_PLAYER_CAR \"moth\" END");
    EXPECT_EQ(NetManager::CreateInstance()->m_iServerCarIndex, -1);
    NetManager::DestroyInstance();

    delete g_pBleakDB;
    g_pBleakDB = nullptr;
    NetManager* manager = NetManager::CreateInstance();
    EXPECT_EQ(manager->m_iServerCarIndex, -1);
    EXPECT_FALSE(manager->m_bThrottleOn);
}

TEST_F(NetManagerTest, InactiveUpdateChangesNothingAndDeactivateEndsTheLaunchAndTheNetGame)
{
    NetManager* manager = NetManager::CreateInstance();
    manager->m_iBytesSent = 7;
    manager->Update();
    EXPECT_EQ(manager->m_iBytesSent, 7);
    EXPECT_FALSE(manager->IsActive());

    ASSERT_TRUE(net_SetAutolaunchAddr("10.0.0.1"));
    ASSERT_TRUE(net_IsAutolaunch());
    manager->Deactivate();
    EXPECT_FALSE(net_IsAutolaunch());
    EXPECT_FALSE(manager->IsActive());
    EXPECT_EQ(manager->GetNode(), nullptr);
}

struct AddrCase
{
    const char* text;
    bool taken;
    const char* address;  // what is kept when taken
};

TEST_F(NetManagerTest, AutolaunchAddressFromTheFirstDigitToTheFirstBlankOrNewline)
{
    const std::string longest(127, '7');
    const std::string tooLong(128, '7');
    const std::string longTail = "1.2.3.4 " + tooLong;
    const AddrCase cases[] = {
        {"join 192.168.0.2 x", true, "192.168.0.2"},
        {"192.168.0.2", true, "192.168.0.2"},
        {"  host:10.1.2.3\nrest", true, "10.1.2.3"},
        {"abc9", true, "9"},
        {"no digits here", false, ""},
        {"", false, ""},
        {longest.c_str(), true, longest.c_str()},
        {tooLong.c_str(), false, ""},
        // The cut comes first: a long text after the address does not matter.
        {longTail.c_str(), true, "1.2.3.4"},
    };
    for (const AddrCase& c : cases)
    {
        net_ClearAutolaunch();
        net_SetAutolaunchServer();
        TempLog log;
        EXPECT_EQ(net_SetAutolaunchAddr(c.text), c.taken) << c.text;
        EXPECT_EQ(net_IsAutolaunch(), true) << c.text;
        // Taken as a client: the host mark goes; refused: the launch stays as it was.
        EXPECT_EQ(net_IsAutolaunchAsHost(), !c.taken) << c.text;
        EXPECT_STREQ(net_GetAutolaunchAddr(), c.address) << c.text;
        const std::string good = "NET: Autolaunch addr '" + std::string(c.address) + "'\n";
        EXPECT_EQ(log.Count(c.taken ? good : std::string("NET: Bad autolaunch addr '")), 1) << c.text << "\n"
                                                                                            << log.Text();
    }
    net_ClearAutolaunch();
    EXPECT_FALSE(net_SetAutolaunchAddr(nullptr));
    EXPECT_FALSE(net_IsAutolaunch()) << "a refused address starts no launch";
}

TEST_F(NetManagerTest, TheServerNameIsGivenOnlyWhenSet)
{
    EXPECT_FALSE(net_IsServerNameGiven());
    EXPECT_EQ(net_GetServerName(), "");
    net_SetServerName("");
    EXPECT_TRUE(net_IsServerNameGiven()) << "an empty name given is still given";
    net_SetServerName("Smash Palace");
    EXPECT_EQ(net_GetServerName(), "Smash Palace");
    net_ClearServerName();
    EXPECT_FALSE(net_IsServerNameGiven());
}

TEST_F(NetManagerTest, GameScriptNameFitsItsBufferOrIsRefusedAndLogged)
{
    EXPECT_STREQ(GameScript::GetFileName(), "gamescript.txt");
    const std::string longest(255, 'g');
    const std::string tooLong(256, 'g');
    TempLog log;
    EXPECT_TRUE(GameScript::SetFileName("rotation.txt"));
    EXPECT_STREQ(GameScript::GetFileName(), "rotation.txt");
    EXPECT_TRUE(GameScript::SetFileName(longest.c_str()));
    EXPECT_EQ(std::string(GameScript::GetFileName()), longest);
    EXPECT_FALSE(GameScript::SetFileName(tooLong.c_str()));
    EXPECT_EQ(std::string(GameScript::GetFileName()), longest) << "the old name stays";
    EXPECT_FALSE(GameScript::SetFileName(nullptr));
    EXPECT_EQ(log.Count("GameScript::SetFileName - a name of 256 characters refused"), 1) << log.Text();
}
}  // namespace
