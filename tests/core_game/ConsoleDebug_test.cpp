// The console's debug, tuning, fog and network commands: the replies of the table on the game
// core's globals, with and without a level, a car and a network game.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/game/ConsoleDebug.h"
#include "Core/game/GameFrame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Network/NetDiag.h"
#include "Network/NetManager.h"
#include "library/console/TConsole.h"
#include "library/foundation/TString.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/math/TFrame.h"
#include "library/render/TLightSet.h"
#include "library/render/TOccluderSet.h"
#include "library/tnet/TNet.h"
#include "platform/net/NetFake.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/gamedata/DemoDrivers.h"
#include "tests/gamedata/GameDataFixture.h"
#include "vehicles/TCamera.h"

namespace
{
// Types command lines at a TConsole and checks both the reply text and the globals behind it. Each
// fixture puts the debug commands on its own console with Console_RegisterDebug, after setting up
// what its tests need: bare globals, a mounted level with the player's car, or a client session on
// a fake network. Lines go in through a fixture's Run or through RunCases, which takes a table of
// lines and replies. Many commands toggle shared kzGame state, so the order of lines within a test
// matters. ScopedGlobal members and locals hold the globals that a test changes.
struct Case
{
    // Typed as a player would, with the command word first and its arguments after it.
    const char* line;
    // An empty string means that the command is known but answers nothing, since RunCases still
    // requires Execute to return true.
    const char* reply;
};

// Runs each line on a console with the debug set and compares the whole reply.
void RunCases(TConsole& console, const std::vector<Case>& cases)
{
    // The cases share one console and the same globals, so a line sees what the lines before it
    // switched.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        // A new string for each line, so that text left from the previous reply can't pass for
        // this one's.
        TString reply;
        // An EXPECT and not an ASSERT: after a mismatch the remaining lines still run, though
        // their toggles may then start from another state.
        EXPECT_TRUE(console.Execute(c.line, reply));
        EXPECT_STREQ(reply.c_str(), c.reply);
    }
}

class ConsoleDebugTest : public ::testing::Test
{
protected:
    void SetUp() override { Console_RegisterDebug(&m_Console); }
    TString Run(const char* line)
    {
        // Returned by value, so a caller that wants to keep the characters beyond its own
        // statement has to copy them or hold the TString.
        TString reply;
        EXPECT_TRUE(m_Console.Execute(line, reply)) << line;
        return reply;
    }

    // Members are built before SetUp and the test body run, so these hold the values from before
    // any command.
    ScopedGlobal<TGameEnables> m_KeepEnables{kzGame::s_Enables};
    ScopedGlobal<uint8_t> m_KeepClamp{kzGame::s_bClampFrameTime};
    ScopedGlobal<uint8_t> m_KeepNet{kzGame::s_bNetworkGame};
    ScopedGlobal<uint8_t> m_KeepSfx{kzGame::s_bSfxInfo};
    ScopedGlobal<uint8_t> m_KeepVolumes{kzGame::s_bSpecialVolumeView};
    ScopedGlobal<uint8_t> m_KeepStatic{kzGame::s_bStaticCollisionView};
    ScopedGlobal<uint8_t> m_KeepProfiling{kzGame::s_bProfiling};
    ScopedGlobal<std::string> m_KeepPattern{kzGame::s_ProfilePattern};
    ScopedGlobal<TNetSwitches> m_KeepSwitches{g_TNetSwitches};
    // Declared last and therefore destroyed first, while the globals are still held by the members
    // above.
    TConsole m_Console{nullptr, nullptr, nullptr};
};

// With nothing loaded, a command has to name what it lacks or stay silent, and must not reach
// through a missing car, level or manager.
TEST_F(ConsoleDebugTest, RepliesWithoutALevel)
{
    // These three are toggled by the lines below, so their replies are only predictable from a
    // known start.
    kzGame::s_bSfxInfo = 0;
    kzGame::s_bSpecialVolumeView = 0;
    kzGame::s_bStaticCollisionView = 0;
    // The pairs depend on order: the first "sfxinfo" turns the flag from 0 to 1 and the second
    // back to 0. The two spellings of "specialvols" do the same, which also shows that case is
    // ignored.
    RunCases(m_Console, {
                            {"detail 8", "Movable object manager not active"},
                            {"apo 1 2 3", "You need to be in a game for this to work."},
                            {"steerangle 30", "Player car not available"},
                            {"steerspeed 2", "Player car not available"},
                            {"suspension 1 2", ""},
                            {"breakbits", ""},
                            {"stats", "error"},
                            {"stats bogus", "error"},
                            {"stats occluders 5", "No Occluders in the scene, doh!"},
                            {"stats specialvols", "Volumes Renderering is ON"},
                            {"stats SpecialVols", "Volumes Renderering is OFF"},
                            {"stats static", "Ok."},
                            {"stats dynamic", "Ok."},
                            {"stats netstats", "No network game in progress."},
                            {"stats dumpmem", "done\n"},
                            {"sfxinfo", "3D SFX info on"},
                            {"sfxinfo", "3D SFX info off"},
                            {"names", "Name rendering off"},
                            {"lights ON", "There are no lights for this level"},
                            {"shadows on", "There are no hard shadows for this level"},
                            {"debugdraw Peds 1", "No Peds"},
                            {"debugdraw Drones 1", "No Drones"},
                            {"debugdraw All", ""},
                            {"debugdraw Peds x", ""},
                            {"pedflag", "No peds on this level"},
                            {"mousecampos 1 2 3", "Mouse cam not enabled"},
                            {"cockpit", "Select mousecam to enable"},
                            {"cockpit 7", "Select mousecam to enable"},
                            {"translate hello there", "error translating hello there"},
                            {"net level 2", "Network systems aren't active"},
                            {"skyfog x", ""},
                            {"trackfogcolour 1 2", ""},
                            {"font none", ""},
                            {"font comic", ""},
                            {"font handelsmall", ""},
                            {"throttle 2", "Throttling is off"},
                            {"throttlemsgs 5", ""},
                            {"wasteplayer", "only works in network games"},
                            {"name Someone", ""},
                        });
    // The "stats static" line answers "Ok." without naming the new state, so the flag itself is
    // checked: toggled once from 0, it is 1.
    EXPECT_EQ(kzGame::s_bStaticCollisionView, 1);
}

TEST_F(ConsoleDebugTest, StatsWordsSwitchAndReport)
{
    // Starts at 0 so that the first line has something to switch on and the second something to
    // switch off.
    kzGame::s_bProfiling = 0;
    // Case only points at its reply, and the formatted frame rate is a temporary that lives until
    // this whole statement ends. Storing the table in a variable first would leave that pointer
    // dangling. The first line also shows that spaces before the pattern are dropped while the one
    // inside it stays.
    RunCases(m_Console, {
                            {"stats profile   ped* car*", "Pattern(s): ped* car*\n"},
                            {"stats PROFILE", "Ok."},
                            {"stats framerate", TString::Format("Framerate is %f", double(kzGame::s_fFrameRate)).c_str()},
                        });
    // The bare word also clears the pattern that the first line had set.
    EXPECT_EQ(kzGame::s_ProfilePattern, "");
    // The pattern's command switched profiling on, the bare one toggled it off again.
    EXPECT_EQ(kzGame::s_bProfiling, 0);
    // The command toggles, so only a start at 0 gives the "ON" reply and the 1 checked below.
    g_TNetSwitches.bDropPackets = 0;
    const std::string drop = Run("stats droppackets").c_str();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // whatever follows the first line of the reply is left open.
    EXPECT_EQ(drop.rfind("Dropping guaranteed packets is ON\n", 0), 0u) << drop;
    EXPECT_EQ(g_TNetSwitches.bDropPackets, 1);
}

// One wall in the occluder file's layout: its vertices, then its polygon.
TBuffer OneWallOccluders()
{
    std::vector<uint8_t> b;
    // Writes 32 bits with the lowest byte first, whatever the machine's own order: 7 becomes 07 00
    // 00 00.
    auto u = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    // Writes the float's bit pattern, not its rounded value: -5 is 0xC0A00000 and goes out as 00
    // 00 A0 C0. The memcpy gets at the bits without breaking the aliasing rules.
    auto f = [&u](float x) {
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        u(bits);
    };
    // A square ten units wide in the plane z = -10, with its corners listed in order around the
    // edge.
    const float corners[4][3] = {{-5, -5, -10}, {5, -5, -10}, {5, 5, -10}, {-5, 5, -10}};
    // The vertex count comes first and must match the rows of corners, each of which adds three
    // floats.
    u(4);
    for (const auto& c : corners)
        for (float x : c)
            f(x);
    u(1);
    u(0);
    u(0);
    for (int i = 0; i < 6; ++i)
        u(0xDEADBEEFu);
    u(7);
    // Four corner indices follow, 0 to 3, naming the vertices in the order they were written
    // above.
    u(4);
    for (uint32_t i = 0; i < 4; ++i)
        u(i);
    // The buffer comes to 28 words of four bytes, 112 bytes in all.
    return TBuffer(b.data(), int32_t(b.size()));
}

TEST_F(ConsoleDebugTest, StatsOccludersSetsTheMaximumOrToggles)
{
    RecordingRender render;
    // Declared before keepSet, so the set outlives the time in which kzGame::s_pOccluders points
    // at it.
    TOccluderSet set(render, OneWallOccluders(), "wall.occ");
    ScopedGlobal<TOccluderSet*> keepSet(kzGame::s_pOccluders, &set);
    // The view starts off, yet the first bare "stats occluders" below answers OFF: giving a
    // maximum has already switched the view on.
    ScopedGlobal<uint8_t> keepView(kzGame::s_bOccluderView, 0);
    // Differs from the 5 typed below, so the final check can't pass on the starting value.
    ScopedGlobal<int32_t> keepMax(kzGame::s_iOccluderMax, 3);
    // After the first line the view goes off, on and off again. The "x" is no number, so that line
    // toggles like the bare command.
    RunCases(m_Console, {
                            {"stats occluders 5", "Occluders Renderering SET to 5 max."},
                            {"stats occluders", "Occluders Renderering is OFF"},
                            {"stats occluders", "Occluders Renderering is ON"},
                            {"stats occluders x", "Occluders Renderering is OFF"},
                        });
    // Neither the toggles nor the "x" touched the maximum.
    EXPECT_EQ(kzGame::s_iOccluderMax, 5);
}

TEST_F(ConsoleDebugTest, LightsTakeTheLevelsLightsOutOfTheRendererAndBack)
{
    TLightSet lights;
    // The level's own pointer stays set throughout; it is where "lights on" can find the set again
    // after "lights off" has cleared the renderer's pointer.
    ScopedGlobal<TLightSet*> keepLevel(kzGame::s_pDynamicLights, &lights);
    ScopedGlobal<TLightSetBase*> keepRender(g_pLightSet, &lights);
    const struct
    {
        const char* line;
        // What g_pLightSet must be after the line. The bare word comes while the lights are out
        // and "dim" while they are in, and both leave things as they were, so neither acts as a
        // toggle.
        TLightSetBase* inRenderer;
    } cases[] = {{"lights off", nullptr}, {"lights", nullptr}, {"lights On", &lights}, {"lights dim", &lights},
                 {"lights OFF", nullptr}, {"lights ON", &lights}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        // The reply is empty whether or not anything changed, which leaves the pointer as the only
        // evidence.
        EXPECT_STREQ(Run(c.line).c_str(), "");
        EXPECT_EQ(g_pLightSet, c.inRenderer);
    }
}

TEST_F(ConsoleDebugTest, TheStoredNamesHoldNoPlainTextAndEachNamesACommand)
{
    const std::vector<const char*> stored = Console_DebugStoredNames();
    // The count is exact, so adding or removing a stored name means changing this line as well.
    EXPECT_EQ(stored.size(), 42u + 20u);
    for (const char* name : stored)
    {
        // Turns the stored form back into the word a player types.
        const TString plain = TConsole::UnscrambleName(name);
        SCOPED_TRACE(plain.c_str());
        // Fails for a name that was stored as it is typed.
        EXPECT_STRNE(name, plain.c_str());
        // Looks for these words anywhere inside the stored text, so a name that is only partly
        // changed is caught too.
        for (const char* other : {"stats", "cockpit", "net", "hud", "frameclamp", "translate", "detail"})
            EXPECT_EQ(std::strstr(name, other), nullptr);
        // Every name is one the console knows now.
        TConsole fresh{nullptr, nullptr, nullptr};
        TString reply;
        // A console without the debug set must refuse the name; otherwise the success below would
        // prove nothing about the registration.
        EXPECT_FALSE(fresh.Execute(plain.c_str(), reply));
        Console_RegisterDebug(&fresh);
        // Execute's result tells whether the name was found, not whether the argument was any
        // good: "skyfog x" counts as executed too. So one dummy argument serves for every name.
        EXPECT_TRUE(fresh.Execute((std::string(plain.c_str()) + " x").c_str(), reply));
    }
}

TEST_F(ConsoleDebugTest, TheEnableSwitchesAreBooleanVariables)
{
    const struct
    {
        const char* name;
        // The global behind the name, read directly to show that the command changes the real
        // switch and not just its reply.
        uint8_t* value;
    } vars[] = {
        {"opponentsdraw", &kzGame::s_Enables.bOpponentsDraw}, {"hud", &kzGame::s_Enables.bHud},
        {"replayrecord", &kzGame::s_Enables.bReplayRecording}, {"underwatertint", &kzGame::s_Enables.bUnderwaterTint},
        {"frameclamp", &kzGame::s_bClampFrameTime},          {"world", &kzGame::s_Enables.bWorld},
    };
    for (const auto& v : vars)
    {
        SCOPED_TRACE(v.name);
        // The name alone reads the switch. This relies on each one being 1 when the test begins.
        EXPECT_STREQ(Run(v.name).c_str(), "1");
        EXPECT_STREQ(Run((std::string(v.name) + " 0").c_str()).c_str(), "0");
        EXPECT_EQ(*v.value, 0);
        // Any non-zero number is stored as 1: 7 is read back as "1", and the byte checked below is
        // 1 as well.
        EXPECT_STREQ(Run((std::string(v.name) + " 7").c_str()).c_str(), "1");
        EXPECT_EQ(*v.value, 1);
    }
}

TEST_F(ConsoleDebugTest, NothingHappensInANetworkGameForTheLocalCommands)
{
    kzGame::s_bNetworkGame = 1;
    // Without a network game these commands answer with a message such as "No peds on this level".
    // The empty replies show that the network check comes before those.
    RunCases(m_Console, {
                            {"detail 8", ""},
                            {"cockpit 7", ""},
                            {"debugdraw Peds 1", ""},
                            {"pedflag", ""},
                            {"mousecampos 1 2 3", ""},
                            {"lights on", ""},
                        });
}

// A level with the demo car as the player's, the free camera standing by.
class ConsoleDebugCarTest : public GameDataFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, since the steps below write under its Root and then mount it.
        GameDataFixture::SetUp();
        // The car's files have to be in the folder before the player's driver is made.
        DemoDrivers::WriteCarFiles(Root() + "/game");
        Mount();
        TStringsDatabase::SetLanguage("UK");
        m_pDriver = m_Drivers.Player(Vec3{10.0f, 0.0f, 20.0f});
        // Held through a pointer because the driver doesn't exist yet when members are built, and
        // so that TearDown can choose when to let go.
        m_KeepCar = std::make_unique<ScopedGlobal<HumanDriver*>>(kzGame::s_pLocalCar, m_pDriver);
        Console_RegisterDebug(&m_Console);
    }
    void TearDown() override
    {
        // Released before the drivers are cleared, so that kzGame::s_pLocalCar isn't left pointing
        // at a driver that is gone.
        m_KeepCar.reset();
        m_Drivers.Clear();
        GameDataFixture::TearDown();
    }
    TString Run(const char* line)
    {
        TString reply;
        EXPECT_TRUE(m_Console.Execute(line, reply)) << line;
        return reply;
    }

    DemoDrivers m_Drivers;
    // Obtained from m_Drivers, not owned here, and not to be used after TearDown has cleared them.
    HumanDriver* m_pDriver = nullptr;
    std::unique_ptr<ScopedGlobal<HumanDriver*>> m_KeepCar;
    ScopedGlobal<TFrame*> m_KeepFree{kzGame::s_pFreeCamera};
    ScopedGlobal<TFrame*> m_KeepCurrent{kzGame::s_pCurrentCamera};
    ScopedGlobal<uint8_t> m_KeepOverride{kzGame::s_bCockpitOverride};
    TConsole m_Console{nullptr, nullptr, nullptr};
};

TEST_F(ConsoleDebugCarTest, ApoKeepsEachLevelWithinItsMaximum)
{
    TCar& car = m_pDriver->m_Car;
    // Gives each upgrade the same known maximum, so the limits below don't depend on the car's
    // files.
    for (TCarUpgrade& u : car.m_Upgrades)
        u.m_Maximum = 4;
    const struct
    {
        const char* line;
        // The stored levels after limiting to 0 to 4: "9 4 5" gives 4 4 4 and "-1 -7 0" gives 0 0
        // 0. Missing numbers count as 0, and reading stops at the first word that isn't one, so
        // the 1 in "3 x 1" is never used.
        int32_t levels[3];
    } cases[] = {
        {"apo 1 2 3", {1, 2, 3}},
        {"apo 9 4 5", {4, 4, 4}},
        {"apo -1 -7 0", {0, 0, 0}},
        {"apo 2", {2, 0, 0}},
        {"apo 3 x 1", {3, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        const std::string reply = Run(c.line).c_str();
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(car.m_Upgrades[k].m_Level, c.levels[k]);
        // The reply shows the levels as stored, not as typed.
        EXPECT_EQ(reply, TString::Format("Current APO: %d %d %d", c.levels[0], c.levels[1], c.levels[2]).c_str());
    }
}

TEST_F(ConsoleDebugCarTest, SteeringAndCentreTuning)
{
    TCar& car = m_pDriver->m_Car;
    EXPECT_STREQ(Run("steerangle -5").c_str(), TString::Format("Player car max steering angle: %f", double(car.m_SteerMax)).c_str());
    // A negative dependency is raised to 0.
    EXPECT_STREQ(Run("steerspeed -1").c_str(), "Player car steering speed depenedendy: 0.000000");
    EXPECT_EQ(car.m_SteerSpeedDep, 0.0f);
    // A copy taken before the command, because the number typed is added to the present centre and
    // does not replace it.
    const Vec3 before = car.m_pBody->m_centreOfMass;
    EXPECT_STREQ(Run("centrey 0.5").c_str(),
                 TString::Format("Car Center X = %f, Y = %f, Z = %f", double(before.x), double(before.y + 0.5f),
                                 double(before.z)).c_str());
    // An argument that is no number gives an empty reply, as does a velocity with fewer than three
    // numbers below.
    EXPECT_STREQ(Run("centrex x").c_str(), "");
    EXPECT_STREQ(Run("velocity 0 0 0").c_str(), "Done.");
    EXPECT_STREQ(Run("velocity 1 2").c_str(), "");
    EXPECT_STREQ(Run("cartune1 0.5").c_str(), "Done");
    EXPECT_EQ(car.m_DampingScale, 0.5f);
    EXPECT_STREQ(Run("cartune2 2").c_str(), "Done");
    EXPECT_EQ(car.m_StiffnessScale, 2.0f);
    // The refused text must leave the 2 from the line before in place.
    EXPECT_STREQ(Run("cartune2 x").c_str(), "");
    EXPECT_EQ(car.m_StiffnessScale, 2.0f);
    // The spring is typed first and the damping second, while the reply names them the other way
    // round.
    EXPECT_STREQ(Run("suspension 100 5").c_str(), "carSuspension damp = 5.000000 spring = 100.000000");
    // The spring value has to reach every wheel, not just the first.
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
        EXPECT_EQ(car.m_pWheels[i].m_Stiffness, 100.0f);
    // With one number only the spring changes; the damping stays at the 5 set above.
    EXPECT_STREQ(Run("suspension 7").c_str(), "carSuspension damp = 5.000000 spring = 7.000000");
    EXPECT_STREQ(Run("breakbits").c_str(), "Bits broken off car");
    EXPECT_STREQ(Run("bend 0 0 0").c_str(), "Bend it baby! Yeah!");
}

TEST_F(ConsoleDebugCarTest, CockpitTakesTheMouseCameraIntoCarSpace)
{
    TFrame mouseCam;
    // Directly above the spot where SetUp placed the car, one unit up.
    mouseCam.SetPosition(Vec3{10.0f, 1.0f, 20.0f});
    kzGame::s_pFreeCamera = &mouseCam;
    // The command works only while the free camera is also the current one; otherwise it answers
    // "Select mousecam to enable".
    kzGame::s_pCurrentCamera = &mouseCam;
    EXPECT_STREQ(Run("cockpit 2").c_str(), "Done");
    EXPECT_EQ(kzGame::s_bCockpitOverride, 1);
    const float eyeY = kzGame::s_CockpitEye[1];
    // Copied out, since the refused lines below are compared with these values.
    const float look[3] = {kzGame::s_CockpitLookAt[0], kzGame::s_CockpitLookAt[1], kzGame::s_CockpitLookAt[2]};
    // Two units along the camera's axis from the eye.
    const float dx = look[0] - kzGame::s_CockpitEye[0];
    const float dy = look[1] - kzGame::s_CockpitEye[1];
    const float dz = look[2] - kzGame::s_CockpitEye[2];
    // Compares the squared distance, so two units appear as 4 and no root is needed.
    EXPECT_NEAR(dx * dx + dy * dy + dz * dz, 4.0f, 1e-3f);
    // The eye is stored relative to the car: its height is the camera's 1.0 less the height of the
    // car's body.
    EXPECT_NEAR(eyeY, 1.0f - m_pDriver->m_Car.m_pBody->m_pose.pos.y, 1e-3f);

    // Set again so that the lines below are judged by their number and not turned away for want of
    // the mouse camera.
    kzGame::s_pCurrentCamera = &mouseCam;
    // Both limits are excluded, so 0 and 5 themselves are refused, and so is a word.
    for (const char* line : {"cockpit 7", "cockpit 0", "cockpit 5", "cockpit -1", "cockpit far"})
    {
        SCOPED_TRACE(line);
        EXPECT_STREQ(Run(line).c_str(), "wobble factor must be between 0 and 5");
        // A refused line must not write at all, so the floats are compared exactly.
        EXPECT_EQ(kzGame::s_CockpitLookAt[0], look[0]);
        EXPECT_EQ(kzGame::s_CockpitLookAt[1], look[1]);
        EXPECT_EQ(kzGame::s_CockpitLookAt[2], look[2]);
    }
}

TEST_F(ConsoleDebugCarTest, CockpitPrintAppendsTheDescriptionToTheUserFolder)
{
    // Printing needs no mouse camera, unlike the numbered form.
    kzGame::s_pCurrentCamera = nullptr;
    EXPECT_STREQ(Run("cockpit print").c_str(), "Done");
    EXPECT_STREQ(Run("cockpit PRINT").c_str(), "Done");
    std::ifstream file(Root() + "/user/dbg_cockpit.txt");
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    const std::string s = text.str();
    const std::string head = std::string(m_pDriver->m_Car.m_DescriptorName.c_str()) +
                             ": cut and paste the following onto the END of the descriptor file\n"
                             "\t// Cockpit description info follows\n\n\t// cockpit hierarchy to use\n"
                             "\t\"incarwheelconvsoftnull1.hie\"\n\n\t// cockpit camera position in carspace x y z\n";
    // Position 0 means that nothing stands in the file before the first description.
    EXPECT_EQ(s.find(head), 0u) << s;
    // Starting the search at 1 skips the first copy, so a find here must be the second one.
    EXPECT_NE(s.find(head, 1), std::string::npos) << "appended twice";
    EXPECT_NE(s.find("\t// camera to steering wheel offset\n\t"), std::string::npos);
    EXPECT_NE(s.find("\t//Yo Artists! Driver null string goes here!\n\n"), std::string::npos);
}

// A client in a session on the scripted network.
class ConsoleDebugNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TStringsDatabase::SetLanguage("UK");
        // Each text file holds a single space: present, but without any strings.
        m_Folders.WriteGame("assets/text/Misc_Strings_UK.txt", std::vector<uint8_t>{' '});
        m_Folders.WriteGame("assets/text/wasted_UK.txt", std::vector<uint8_t>{' '});
        // A fatal failure in SetUp skips the test body, so no command runs on a half-built
        // session; TearDown still runs.
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
        NetManager* manager = NetManager::CreateInstance();
        // The manager is activated first, then a connection is chosen, and only then can the
        // client be made on it.
        manager->Activate();
        ASSERT_TRUE(manager->SelectConnection(manager->FindConnectionByType(NETCONNECTION_TCPIP)));
        NetSessionDesc session;
        session.name = "debug (BKN Net Version 1.1)";
        ASSERT_TRUE(manager->CreateClient(&session));
        kzGame::s_bNetworkGame = 1;
        Console_RegisterDebug(&m_Console);
    }
    void TearDown() override
    {
        // Runs before the members are destroyed, so the manager is gone while m_Net still exists.
        NetManager::DestroyInstance();
        TStringsDatabase::UnloadAll();
    }
    TString Run(const char* line)
    {
        TString reply;
        EXPECT_TRUE(m_Console.Execute(line, reply)) << line;
        return reply;
    }

    TestGameFolders m_Folders{"bkn_consoledebug"};
    // Built as a member, and so in place before SetUp creates the manager.
    NetFakeNetwork m_Net;
    ScopedGlobal<uint8_t> m_KeepNet{kzGame::s_bNetworkGame};
    ScopedGlobal<float> m_KeepLagMin{kzGame::s_fSimulatedLagMin};
    ScopedGlobal<float> m_KeepLagMax{kzGame::s_fSimulatedLagMax};
    ScopedGlobal<uint8_t> m_KeepDiagDisplay{kzGame::s_bNetDiagDisplay};
    TConsole m_Console{nullptr, nullptr, nullptr};
};

TEST_F(ConsoleDebugNetTest, NetCommandsCheckTheirArguments)
{
    NetDiag diag(1);
    // Declared after diag, so g_pNetDiag lets go of it before it is destroyed.
    ScopedGlobal<NetDiag*> keepDiag(g_pNetDiag, &diag);
    // Negative lag is raised to 0, and a bare "net level" reports the level without changing it. A
    // bare "net render" toggles, which is why it follows "off". The new name loses its leading
    // spaces and is cut from 20 letters to 15.
    RunCases(m_Console, {
                            {"net addLag -1", "Simulated Lag = 0.000000 0.000000"},
                            {"net addLag 0.5 -2", "Simulated Lag = 0.500000 0.000000"},
                            {"net addLag 0.25 0.75", "Simulated Lag = 0.250000 0.750000"},
                            {"net addLag x", "Bad parameters"},
                            {"net level 3", "Running at net debug level 3"},
                            {"net level", "Running at net debug level 3"},
                            {"net autoDataRate", "Not implemented yet"},
                            {"net maxDataRate", "Max Net Data Rate in Bytes per second"},
                            {"net updateFalloff", "Multiplier for update frequency fall of with distance"},
                            {"net render off", "Network diag display is off"},
                            {"net render", "Network diag display is on"},
                            {"net render on", "Network diag display is on"},
                            {"net players on", "Player list is on"},
                            {"net text off", "Network debug text is off"},
                            {"net", "Bad parameters"},
                            {"net fly", "Bad parameters"},
                            {"name    abcdefghijklmnopqrst", "Name changed to abcdefghijklmno\n"},
                            {"wasteplayer", "only works on the server"},
                        });
    // The later "net addLag x" was refused and left the lag alone.
    EXPECT_EQ(kzGame::s_fSimulatedLagMax, 0.75f);
    EXPECT_EQ(diag.m_nLevel, 3);

    // Chat goes out through the transport as the player typed it.
    m_Net.ClearRecords();
    EXPECT_STREQ(Run("say hello all").c_str(), "Ok.");
    const auto sent = m_Net.Find(NetFakeCall::SendChat);
    ASSERT_EQ(sent.size(), 1u);
    // The command word and the space after it are not part of the message.
    EXPECT_EQ(sent[0].text, "hello all");

    // Starts at 0 so that the first call turns the statistics on and the second turns them off.
    ScopedGlobal<uint8_t> keepStats(net_bShowNetStats, 0);
    EXPECT_EQ(std::string(Run("stats netstats").c_str()).rfind("NetStats are On\n", 0), 0u);
    EXPECT_EQ(std::string(Run("stats netstats").c_str()).rfind("NetStats are Off\n", 0), 0u);

    // Reached through functions and not as a global, so it is saved and put back by hand.
    const float factor = net_GetInputFrameOffset();
    EXPECT_STREQ(Run("netcarfactor 2.5").c_str(), "2.500000");
    // Text that is no number leaves the factor alone, and the reply reports the present one.
    EXPECT_STREQ(Run("netcarfactor x").c_str(), "2.500000");
    net_SetInputFrameOffset(factor);
}

TEST_F(ConsoleDebugNetTest, NetWithoutItsLogSaysSo)
{
    // The session is still active here, so the reply differs from the "Network systems aren't
    // active" given when there is no network at all.
    ScopedGlobal<NetDiag*> keepDiag(g_pNetDiag, nullptr);
    RunCases(m_Console, {{"net level 2", "Network debug systems aren't active"}});
}
}  // namespace
