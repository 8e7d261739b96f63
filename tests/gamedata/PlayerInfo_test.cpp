// The player record: its starting values by difficulty, the wallet with the sale of upgrades, the
// race clock's cap, recovery and its price, targets, and the "Player" section.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Network/NetPlayer.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "library/foundation/Random.h"
#include "library/foundation/tmr.h"
#include "rules/PowerupManager.h"
#include "tests/gamedata/PlayerFixture.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
// Drives one player record through its starting values, wallet, race clock, recovery, target cycle
// and serialised section, and checks what each call leaves in the record, the car's counters, the
// message layers, the camera and the radar. A test takes its record from NewPlayer, which replaces
// the previous one, and lends it a car from the fixture's drivers through m_pVehicle. Difficulty,
// free play and the other switches are globals, so a test sets them before the call that reads
// them. Tables of cases make a new record for each row, and the rows that read messages also start
// with empty layers.
class PlayerInfoTest : public PlayerFixture
{
protected:
    // Walks the database's race list and counts, since the list hands out untyped pointers. With
    // the fixture's races.txt, 0 is the plain race "r" and 1 the mission "m"; an index past the
    // end gives null.
    RaceInfo* Race(int32_t index) const
    {
        int32_t i = 0;
        for (void* p : m_Db->m_Races)
            if (i++ == index)
                return static_cast<RaceInfo*>(p);
        return nullptr;
    }
    // The first race (not a mission) is the current one, its clock at seconds.
    RaceInfo& StartRace(float seconds)
    {
        RaceInfo* race = Race(0);
        EXPECT_NE(race, nullptr);
        m_Db->m_pCurrentRace = race;
        race->m_fCountdown = seconds;
        return *race;
    }
    // The opponent list holds pointers to drivers that the base teardown clears, so it is emptied
    // first and no pointer outlives them. The base call comes last for the same reason.
    void TearDown() override
    {
        g_RosterOpponents.Clear();
        g_iRosterOpponentCount = 0;
        PlayerFixture::TearDown();
    }
    // The roster's opponent list holds these (not owned).
    static void SetOpponents(const std::vector<DemoOpponent*>& opponents)
    {
        g_RosterOpponents.Clear();
        for (DemoOpponent* o : opponents)
            g_RosterOpponents.Append(o);
        // The count is a global of its own and has to change together with the list.
        g_iRosterOpponentCount = int32_t(opponents.size());
    }
};
} // namespace

// --- lifecycle ---

TEST_F(PlayerInfoTest, StartingValuesFollowTheDifficultyOnTheRecordAndItsCar)
{
    struct Case
    {
        int32_t difficulty;
        int32_t slots;
        int32_t upgrades;
    };
    // Each row's slots and upgrades hold for all three categories, while the maximum of 30 and the
    // 5000 credits are the same at every difficulty.
    const Case cases[] = {{0, 7, 1}, {1, 4, 0}, {2, 2, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.difficulty);
        // Set before the record is made, because nothing between NewPlayer and the first checks
        // applies a difficulty.
        g_GameDataSettings.iDifficulty = c.difficulty;
        PlayerInfo& p = NewPlayer();
        EXPECT_EQ(p.m_uCredits, 5000u);
        EXPECT_EQ(p.m_DriverName, "Vance Rukker");
        EXPECT_EQ(p.m_iTargetIndex, -1);
        EXPECT_EQ(p.m_bAutoTarget, 1);
        EXPECT_EQ(p.m_pActiveUpgrades, &p.m_OwnUpgrades);
        for (int32_t cat = 0; cat < UPGRADE_CATEGORY_COUNT; ++cat)
        {
            // No expected value is -1, so a value that GetUpgradeLevels failed to write would
            // show.
            int32_t maxSlots = -1, slots = -1, upgrades = -1;
            p.GetUpgradeLevels(cat, &maxSlots, &slots, &upgrades);
            EXPECT_EQ(maxSlots, 30);
            EXPECT_EQ(slots, c.slots);
            EXPECT_EQ(upgrades, c.upgrades);
        }
        // A garage car made on its own starts with the same slots, although its name matches no
        // car.
        EXPECT_EQ(GarageCar("x").m_Upgrades.Category[UPGRADE_POWER].iSlotsBought, c.slots);

        // The car's counters are per category level, slots, maximum.
        CarDriver& car = *m_Drivers.Player();
        p.m_pVehicle = &car;
        // Credits and the wasted flag are moved off their starting values, so the checks below
        // prove that ApplyDifficulty wrote them again.
        p.m_uCredits = 1;
        car.m_Car.m_Damage.m_bWasted = 1;
        p.ApplyDifficulty();
        const std::vector<int32_t> counters = Counters(car);
        for (int32_t cat = 0; cat < 3; ++cat)
        {
            // Counters puts three numbers per category in a row, so category 2 is at 6, 7 and 8.
            // The order is level, slots, maximum, the reverse of the arguments of
            // GetUpgradeLevels.
            EXPECT_EQ(counters[size_t(cat * 3 + 0)], c.upgrades);
            EXPECT_EQ(counters[size_t(cat * 3 + 1)], c.slots);
            EXPECT_EQ(counters[size_t(cat * 3 + 2)], 30);
        }
        EXPECT_EQ(p.m_uCredits, 5000u);
        EXPECT_EQ(car.m_Car.m_Damage.m_bWasted, 0) << "the race state is reset with the car";
        // The car belongs to the fixture's drivers, so the record lets go of it before the next
        // row replaces the record.
        p.m_pVehicle = nullptr;
    }
}

TEST_F(PlayerInfoTest, ResetClearsAllButTheCareerRewardCountAndNewCareerStartsWithTheKestrel)
{
    PlayerInfo& p = NewPlayer();
    p.m_iCareerRewardCount = 2;
    p.m_iPoints = 7;
    p.m_iLaps = 3;
    p.m_fLastRecovery = 4.0f;
    // The record owns its network side: the reset frees it (the leak checker sees it otherwise).
    p.m_pNetPlayer = new NetPlayer(7, &p, true);
    p.AddCarToGarage("hawkDescriptor.txt");
    p.AddCarForSale("Kestrel4");
    p.UseGarageUpgrades(true);

    // Reset leaves an empty record, not a playable one: the credits and the maximum slots are 0
    // here, not 5000 and 30. NewCareer has to follow before the record has a car and money again.
    p.Reset();
    EXPECT_EQ(p.m_pNetPlayer, nullptr);
    EXPECT_EQ(p.m_iCareerRewardCount, 2);
    EXPECT_EQ(p.m_uCredits, 0u);
    EXPECT_EQ(p.m_iPoints, 0);
    EXPECT_EQ(p.m_iLaps, 0);
    EXPECT_EQ(p.m_fLastRecovery, 0.0f);
    EXPECT_EQ(p.GetGarageCount(), 0);
    EXPECT_EQ(p.m_iGarageIndex, -1);
    EXPECT_EQ(p.GetCarsForSaleCount(), 0);
    // The active block can lie inside a garage car, so emptying the garage must bring the pointer
    // back to the record's own block or it would dangle.
    EXPECT_EQ(p.m_pActiveUpgrades, &p.m_OwnUpgrades);
    int32_t maxSlots = -1;
    // Null is accepted for the values the caller does not want.
    p.GetUpgradeLevels(UPGRADE_ARMOUR, &maxSlots, nullptr, nullptr);
    EXPECT_EQ(maxSlots, 0);

    p.NewCareer();
    EXPECT_EQ(GarageNames(p), std::vector<std::string>{"kestrelDescriptor.txt"});
    EXPECT_EQ(p.m_uCredits, 5000u);
    EXPECT_EQ(p.m_pActiveUpgrades, &p.m_OwnUpgrades);
    EXPECT_EQ(p.m_bGarageUpgrades, 0);
    EXPECT_STREQ(p.GetCurrentGarageCarName(), "kestrelDescriptor.txt");
}

TEST_F(PlayerInfoTest, CreatePlayerPutsTheKestrelIntoTheGarageWithTheOwnBlockActive)
{
    // The caller owns the record that CreatePlayer returns, so it is held here and not in the
    // fixture's m_Player.
    std::unique_ptr<PlayerInfo> p(m_Db->CreatePlayer("Ann", 1, 0));
    EXPECT_EQ(GarageNames(*p), std::vector<std::string>{"kestrelDescriptor.txt"});
    EXPECT_EQ(p->m_pActiveUpgrades, &p->m_OwnUpgrades);
    EXPECT_EQ(p->m_DriverName, "Ann");
}

// --- wallet ---

TEST_F(PlayerInfoTest, AddCreditsPaysAndTellsTheLocalPlayerUnlessQuiet)
{
    struct Case
    {
        const char* name;
        int32_t amount;
        bool quiet;
        int32_t flag;
        bool freePlay;
        uint32_t credits;
        std::vector<std::string> ticker;
    };
    // The wallet starts at 1000 in each row, so a paid 250 gives 1250. A record with flag 1 is
    // paid without a message. In free play the wallet stays as it is and the ticker shows the bare
    // number, without the word for credits.
    const Case cases[] = {
        {"paid", 250, false, 0, false, 1250, {"250 credits"}},
        {"quiet", 250, true, 0, false, 1250, {}},
        {"another player's record", 250, false, 1, false, 1250, {}},
        {"free play", 250, false, 0, true, 1000, {"250"}},
        {"nothing", 0, false, 0, false, 1000, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The layers keep their lines between calls, so without fresh ones a row would also see
        // the messages of the rows before it.
        ClearHud();
        g_GameDataSettings.bFreePlay = c.freePlay;
        PlayerInfo& p = NewPlayer();
        p.m_uCredits = 1000;
        p.m_PlayerFlag = c.flag;
        p.AddCredits(c.amount, c.quiet);
        EXPECT_EQ(p.m_uCredits, c.credits);
        EXPECT_EQ(Ticker(), c.ticker);
    }
}

TEST_F(PlayerInfoTest, SpendingMoreThanTheWalletSellsUpgradesArmourFirst)
{
    // All three difficulties get the same price, so the sums below do not depend on which one is
    // current.
    SetAll(g_DifficultyTables.ApoTradeInArmour, 2500);
    PlayerInfo& p = NewPlayer();
    CarDriver& car = *m_Drivers.Player();
    SetCounters(car, {1, 0, 0, 0, 0, 0, 0, 0, 0});  // one armour upgrade
    p.m_pVehicle = &car;
    p.m_uCredits = 1000;
    // The sale message is one of several texts. The seed makes a run repeatable, and the check
    // below still accepts whichever text comes up.
    rnd_Seed(7);
    // The wallet is 2000 short. One armour upgrade brings 2500, which makes 3500, and paying 3000
    // leaves 500.
    ASSERT_TRUE(p.SpendCredits(3000));
    EXPECT_EQ(p.m_uCredits, 500u);
    EXPECT_EQ(Counters(car)[0], 0);
    const std::vector<std::string> ticker = Ticker();
    // Stops the test here if a line is missing, because both lines are indexed below.
    ASSERT_EQ(ticker.size(), 2u);
    // The fixture's three s_tcashStrings texts with the armour's name in place of %s.
    const std::vector<std::string> sales = {"Cashed in armour", "Sold armour", "Kissed armour goodbye"};
    EXPECT_NE(std::find(sales.begin(), sales.end(), ticker[0]), sales.end()) << ticker[0];
    EXPECT_EQ(ticker[1], "2500 credits");

    // Power before offensive once the armour is gone; the sale stops as soon as the amount is met.
    SetAll(g_DifficultyTables.ApoTradeInPower, 100);
    SetAll(g_DifficultyTables.ApoTradeInOffensive, 1000);
    // No armour, two power upgrades and three offensive ones, as each category's level comes first
    // of its three numbers.
    SetCounters(car, {0, 0, 0, 2, 0, 0, 3, 0, 0});
    p.m_uCredits = 0;
    // Both power upgrades go first for 200, which is not enough. One offensive upgrade adds 1000,
    // the 1200 cover the 1150, and 50 are left with two offensive upgrades unsold.
    ASSERT_TRUE(p.SpendCredits(1150));
    EXPECT_EQ(Counters(car)[3], 0);
    EXPECT_EQ(Counters(car)[6], 2);
    p.m_pVehicle = nullptr;
    EXPECT_EQ(p.m_uCredits, 50u);
}

TEST_F(PlayerInfoTest, SpendingFailsWithoutSomethingToSell)
{
    struct Case
    {
        const char* name;
        bool vehicle;
        bool freePlay;
        bool result;
        uint32_t credits;
        std::vector<std::string> ticker;
    };
    // Each row asks for 3000 with 1000 in the wallet. With a car but nothing to sell, the call
    // fails and still empties the wallet. Without a car it fails and changes nothing. In free play
    // it succeeds and costs nothing.
    const Case cases[] = {
        {"nothing to sell", true, false, false, 0, {"No more credits", "Soul taken"}},
        {"no vehicle", false, false, false, 1000, {}},
        {"free play", true, true, true, 1000, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClearHud();
        g_GameDataSettings.bFreePlay = c.freePlay;
        PlayerInfo& p = NewPlayer();
        CarDriver& car = *m_Drivers.Player();
        SetCounters(car, {0, 0, 0, 0, 0, 0, 0, 0, 0});
        if (c.vehicle)
            p.m_pVehicle = &car;
        p.m_uCredits = 1000;
        EXPECT_EQ(p.SpendCredits(3000), c.result);
        EXPECT_EQ(p.m_uCredits, c.credits);
        EXPECT_EQ(Ticker(), c.ticker);
    }
    // Enough credits: paid off the wallet, nothing sold.
    g_GameDataSettings.bFreePlay = false;
    PlayerInfo& p = NewPlayer();
    CarDriver& car = *m_Drivers.Player();
    SetCounters(car, {1, 0, 0, 0, 0, 0, 0, 0, 0});
    p.m_pVehicle = &car;
    // Exactly the price: the wallet may go down to 0 without a sale, so the armour upgrade must
    // still be there afterwards.
    p.m_uCredits = 3000;
    EXPECT_TRUE(p.SpendCredits(3000));
    EXPECT_EQ(p.m_uCredits, 0u);
    EXPECT_EQ(Counters(car)[0], 1);
}

TEST_F(PlayerInfoTest, PointsAddUpInAndOutOfANetworkGameWithoutAServer)
{
    PlayerInfo& p = NewPlayer();
    p.AddPoints(3);
    g_GameDataSettings.bNetworkGame = true;
    // With the network flag set but no server, points still go straight onto the record, and a
    // negative amount takes points away: 3 + 4 - 2 = 5.
    p.AddPoints(4);
    p.AddPoints(-2);
    EXPECT_EQ(p.m_iPoints, 5);
}

// --- race clock ---

TEST_F(PlayerInfoTest, AwardTimeIsCappedAtFourMinutesAndPaysTheWholeExcessSeconds)
{
    struct Case
    {
        const char* name;
        float clock;
        int32_t seconds;
        bool freePlay;
        float after;
        std::vector<int32_t> popups;
        uint32_t credits;  // paid
    };
    // The cap is 240 seconds and each whole second above it pays one credit. 230 + 15 would be
    // 245, so the clock stops at 240, the pop-up shows the 10 that fitted and 5 credits are paid.
    // 239.5 + 1 is only half a second over, which pays nothing, and the pop-up shows 1. Free play
    // has no cap, so 200 + 100 gives 300.
    const Case cases[] = {
        {"230 + 15", 230.0f, 15, false, 240.0f, {10}, 5},
        {"239.5 + 1", 239.5f, 1, false, 240.0f, {1}, 0},
        {"below the cap", 100.0f, 20, false, 120.0f, {20}, 0},
        {"free play", 200.0f, 100, true, 300.0f, {100}, 0},
        // Only the award turns into credits, not what the clock held above the cap already.
        {"clock above the cap", 250.0f, 5, false, 250.0f, {}, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClearHud();
        g_GameDataSettings.bFreePlay = c.freePlay;
        PlayerInfo& p = NewPlayer();
        p.m_uCredits = 1000;
        // AwardTime works on the current race's countdown, so the race has to be set up before the
        // call.
        RaceInfo& race = StartRace(c.clock);
        p.AwardTime(c.seconds);
        EXPECT_FLOAT_EQ(race.m_fCountdown, c.after);
        EXPECT_EQ(TimePopups(), c.popups);
        EXPECT_EQ(p.m_uCredits, 1000u + c.credits);
    }
}

TEST_F(PlayerInfoTest, AwardTimeDoesNothingWhenBlocked)
{
    struct Case
    {
        const char* name;
        bool network;
        bool block;
        int32_t finish;
        int32_t seconds;
    };
    // Each row has just one reason to refuse. Ten seconds on a clock of 50 stay far below the cap,
    // so an award that slipped through would show in both the clock and the pop-ups.
    const Case cases[] = {
        {"network game", true, false, 0, 10},
        {"awards blocked", false, true, 0, 10},
        {"race finished", false, false, FINISH_ALL_LAPS, 10},
        {"no seconds", false, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClearHud();
        // Both switches are written in every row, because they are global and would otherwise
        // carry over from the row before.
        g_GameDataSettings.bNetworkGame = c.network;
        g_GameDataSettings.bBlockTimeAwards = c.block;
        PlayerInfo& p = NewPlayer();
        p.m_iFinishStatus = c.finish;
        RaceInfo& race = StartRace(50.0f);
        p.AwardTime(c.seconds);
        EXPECT_EQ(race.m_fCountdown, 50.0f);
        EXPECT_TRUE(TimePopups().empty());
    }
}

TEST_F(PlayerInfoTest, SetTimeRemainingSetsTheCountdownAndShowsIt)
{
    PlayerInfo& p = NewPlayer();
    RaceInfo& race = StartRace(10.0f);
    // The pop-up shows the new remaining time, not the change: going from 10 to 90 shows 90, not
    // 80.
    p.SetTimeRemaining(90.0f);
    EXPECT_EQ(race.m_fCountdown, 90.0f);
    EXPECT_EQ(TimePopups(), std::vector<int32_t>{90});
}

// --- recovery ---

TEST_F(PlayerInfoTest, RecoverRunsOncePerHalfSecondAndChargesTheLocalPlayer)
{
    SetAll(g_DifficultyTables.RecoverCost, 3000);
    PlayerInfo& p = NewPlayer();
    HumanDriver& car = *m_Drivers.Player(Vec3{1.0f, 2.0f, 3.0f});
    p.m_pVehicle = &car;
    p.m_uCredits = 5000;
    // The record takes ownership of this, so the test does not delete it.
    p.m_pNetPlayer = new NetPlayer(7, &p, true);

    // The driver's recovery fades its car in; each test clears the fade to see the next.
    kzGame::s_fGameClock = 10.0f;
    car.m_bFading = 0;
    p.Recover(5);
    EXPECT_EQ(car.m_bFading, 1) << "the driver recovered";
    car.m_bFading = 0;
    // 0.4 seconds after the first recovery, so this call must neither move the car nor charge:
    // 5000 - 3000 = 2000 is the price of one recovery only.
    kzGame::s_fGameClock = 10.4f;
    p.Recover(5);
    EXPECT_EQ(car.m_bFading, 0) << "not again within half a second";
    EXPECT_EQ(p.m_uCredits, 2000u);
    EXPECT_EQ(Popups(), std::vector<std::string>{"Recovery: 3000"});
    // Recover also stores the car's place in the database. Elements 0 and 2 are the x and z of the
    // position (1, 2, 3) given above.
    EXPECT_EQ(m_Db->m_PrevTestPosition[0], 1.0f);
    EXPECT_EQ(m_Db->m_PrevTestPosition[2], 3.0f);
    EXPECT_EQ(p.m_pNetPlayer->m_SpawnPosition.y, 2.0f) << "the network record keeps where the car went";

    // Exactly half a second after 10.0, so the limit itself already allows a recovery. The 2000
    // credits left are less than the price, which does not stop it.
    kzGame::s_fGameClock = 10.5f;
    p.Recover(0);
    EXPECT_EQ(car.m_bFading, 1) << "half a second later";
    p.m_pVehicle = nullptr;
}

TEST_F(PlayerInfoTest, RecoverPriceAndRefusal)
{
    struct Case
    {
        const char* name;
        bool disabled;
        int32_t flag;
        bool freeRecovery;
        bool freePlay;
        uint32_t credits;
        int recovers;
        uint32_t creditsAfter;
        std::vector<std::string> popups;
    };
    // The switch and the charge apply only to flag 0: the record with flag 1 recovers although
    // recovery is switched off, keeps its 5000 credits and shows nothing.
    const Case cases[] = {
        {"switched off", true, 0, false, false, 5000, 0, 5000, {"No recovery"}},
        {"switched off, another record", true, 1, false, false, 5000, 1, 5000, {}},
        {"power-up", false, 0, true, false, 5000, 1, 5000, {"Free recovery"}},
        {"free play", false, 0, false, true, 5000, 1, 5000, {"Free recovery"}},
        // Kept as the game has it: the wallet is emptied and the recovery still shows as free.
        {"credits cannot cover it", false, 0, false, false, 1000, 1, 0, {"Free recovery"}},
    };
    SetAll(g_DifficultyTables.RecoverCost, 3000);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClearHud();
        g_GameDataSettings.bRecoveryDisabled = c.disabled;
        PowerupManager powerups{PowerupManager::EmptyTag{}};
        // Declared after the manager, so it is destroyed first and the global never points to a
        // destroyed manager.
        ScopedGlobal<PowerupManager*> usePowerups(kzGame::s_pPowerups, &powerups);
        g_GameDataSettings.bFreePlay = c.freePlay;
        // Well past half a second from a new record's last recovery at 0, so the waiting time
        // plays no part in these rows.
        kzGame::s_fGameClock = 20.0f;
        PlayerInfo& p = NewPlayer();
        // The held free recovery: two uses.
        if (c.freeRecovery)
            powerups.Timers().Append(new PowerupEffectTimer{75, 2.0f, &p, PowerupTimerFlags(75)});
        HumanDriver& car = *m_Drivers.Player();
        car.m_bFading = 0;
        p.m_pVehicle = &car;
        p.m_PlayerFlag = c.flag;
        p.m_uCredits = c.credits;
        p.Recover(0);
        EXPECT_EQ(int(car.m_bFading), c.recovers);
        EXPECT_EQ(p.m_uCredits, c.creditsAfter);
        EXPECT_EQ(Popups(), c.popups);
        if (c.freeRecovery)
        {
            // The timer's time counts uses here, not seconds: it goes from 2 to 1 and the timer
            // stays in the list for the next recovery.
            ASSERT_NE(powerups.FindTimer(75, nullptr), nullptr);
            EXPECT_EQ(powerups.FindTimer(75, nullptr)->time, 1.0f) << "one use spent";
        }
        p.m_pVehicle = nullptr;
    }
}

// The game clock is the timer module's frame clock: a recovery is refused until frames have moved it
// half a second on, whatever the record's own state.
TEST_F(PlayerInfoTest, RecoverWaitsForTheTimersGameClock)
{
    // A static local, so the clock's functions below can read it without a capture. Their
    // frequency of 1000 makes one count a millisecond.
    static int64_t s_Milliseconds = 0;
    static const tmr_ClockSource clock = {
        [](int64_t* frequency) {
            *frequency = 1000;
            return true;
        },
        [] { return s_Milliseconds; }, [] { return uint32_t(s_Milliseconds); }};
    struct ClockGuard
    {
        ClockGuard()
        {
            // Being static, the value survives a repeated run of the test in one process, so it
            // goes back to zero before the timer module starts on this clock.
            s_Milliseconds = 0;
            tmr_SetClockSource(&clock);
            tmr_Init();
        }
        // Puts the timer module back on its own clock and restarts it however the test ends, so no
        // later test runs on the hand-moved one.
        ~ClockGuard()
        {
            tmr_SetClockSource(nullptr);
            tmr_Init();
        }
    } guard;
    // Takes a point in time, not a step. The game clock moves only in tmr_UpdateFrame, so changing
    // the milliseconds alone would have no effect on Recover.
    const auto frameAt = [](int64_t milliseconds) {
        s_Milliseconds = milliseconds;
        tmr_UpdateFrame();
    };
    SetAll(g_DifficultyTables.RecoverCost, 100);
    PlayerInfo& p = NewPlayer();
    HumanDriver& car = *m_Drivers.Player();
    p.m_pVehicle = &car;
    car.m_bFading = 0;

    frameAt(300);
    p.Recover(0);
    EXPECT_EQ(car.m_bFading, 0) << "the clock has not passed half a second since the last recovery (0)";
    EXPECT_TRUE(Popups().empty());

    frameAt(2000);
    p.Recover(0);
    EXPECT_EQ(car.m_bFading, 1) << "two seconds of frames later";
    // The time of a recovery is taken from the game clock: 2000 milliseconds are 2.0 seconds. The
    // next two calls are measured from here.
    EXPECT_FLOAT_EQ(p.m_fLastRecovery, 2.0f);
    EXPECT_EQ(Popups(), std::vector<std::string>{"Recovery: 100"});

    car.m_bFading = 0;
    // 0.4 seconds after the recovery at 2.0 and refused; the frame at 2600 makes it 0.6 and is
    // accepted.
    frameAt(2400);
    p.Recover(0);
    EXPECT_EQ(car.m_bFading, 0);
    frameAt(2600);
    p.Recover(0);
    EXPECT_EQ(car.m_bFading, 1);
    p.m_pVehicle = nullptr;
}

// --- targets ---

TEST_F(PlayerInfoTest, HighlightAimsTheCameraOutsideMissionsAndMarksTheTarget)
{
    PlayerInfo& p = NewPlayer();
    m_Db->m_pCurrentRace = Race(0);
    // Without a target the call must be harmless and leave the camera where the fixture put it.
    p.HighlightTarget();
    EXPECT_EQ(m_Camera.m_FixedEye.x, kUnaimed.x) << "no target";

    CarDriver& target = *m_Drivers.Target(Vec3{4.0f, 5.0f, 6.0f});
    p.m_pTarget = &target;
    p.HighlightTarget();
    // The look-at mode from the target's position; the zero look-at point means the target car.
    EXPECT_EQ(m_Camera.m_FixedEye.x, 4.0f);
    EXPECT_EQ(m_Camera.m_FixedEye.z, 6.0f);
    EXPECT_EQ(m_Camera.m_FixedLookAt.x, 0.0f);
    EXPECT_EQ(m_Camera.m_FixedLookAt.z, 0.0f);
    // The demo radar gives 1 for a car last marked as the target, -1 for one last unmarked and 0
    // for one it was never told about.
    EXPECT_EQ(m_Drivers.m_Radar.ShownAsTarget(target), 1);
    p.UnhighlightTarget();
    EXPECT_EQ(m_Drivers.m_Radar.ShownAsTarget(target), -1);

    ASSERT_TRUE(Race(1)->m_bMission);
    m_Db->m_pCurrentRace = Race(1);
    // Moves the eye away from the target again, otherwise a camera aimed in the mission could not
    // be told from the earlier aim.
    m_Camera.SetEyePoint(kUnaimed.x, kUnaimed.y, kUnaimed.z);
    p.HighlightTarget();
    EXPECT_EQ(m_Camera.m_FixedEye.x, kUnaimed.x) << "no camera in a mission";
    EXPECT_EQ(m_Drivers.m_Radar.ShownAsTarget(target), 1);

    // Without a game camera only the marker changes.
    m_Db->m_pCurrentRace = Race(0);
    // Takes the camera out of the global for the rest of the test, while m_Camera itself still
    // holds the fixed point to compare with.
    ScopedGlobal<TCamera*> noCamera(kzGame::s_pPlayerCamera, nullptr);
    p.HighlightTarget();
    EXPECT_EQ(m_Camera.m_FixedEye.x, kUnaimed.x);
}

TEST_F(PlayerInfoTest, WithOnlyNetworkCarsTheTargetCyclesWithoutHighlighting)
{
    CarDriver* a = m_Drivers.Target();
    CarDriver* b = m_Drivers.Target();
    g_NetworkCars.Append(a);
    g_NetworkCars.Append(b);
    // A race that is no mission, so the camera would be free to move: that it stays put comes from
    // the network cars and not from a missing race.
    m_Db->m_pCurrentRace = Race(0);
    PlayerInfo& p = NewPlayer();
    std::vector<CarDriver*> seen;
    for (int i = 0; i < 3; ++i)
    {
        p.SelectNextTarget();
        seen.push_back(p.m_pTarget);
        EXPECT_EQ(p.m_bTargetInOpponentList, 0);
    }
    // The third call wraps from the last network car to the first.
    EXPECT_EQ(seen, (std::vector<CarDriver*>{a, b, a}));
    EXPECT_EQ(m_Camera.m_FixedEye.x, kUnaimed.x);
    EXPECT_EQ(m_Drivers.m_Radar.ShownAsTarget(*a), -1) << "unhighlighted, never shown";
    EXPECT_EQ(m_Drivers.m_Radar.ShownAsTarget(*b), -1);

    g_NetworkCars.Clear();
    // Cleared by hand, since the last call left a target and the point is that an empty cycle
    // finds none.
    p.m_pTarget = nullptr;
    p.SelectNextTarget();
    EXPECT_EQ(p.m_pTarget, nullptr) << "nobody to target";
}

// --- the "Player" section ---

TEST_F(PlayerInfoTest, PlayerSectionHasTheRecordsLayoutWithEveryGarageCar)
{
    PlayerInfo& p = NewPlayer();
    p.ClearGarage();
    p.m_DriverName = "Ann";
    p.m_CarName = "Hawk";
    p.m_PlayerFlag = 0;
    // The counters from here on have different values, so two fields written in each other's place
    // would break the comparison.
    p.m_uSpareCounter = 9;
    p.m_iFinishStatus = 4;
    p.m_uCredits = 1234;
    p.m_iPedsKilled = 5;
    p.m_iSecondRaceTally = 6;
    p.m_iNextCheckpoint = 7;
    p.m_iLaps = 8;
    p.m_iPedCombo = 10;
    p.m_iCareerRewardCount = 11;
    p.m_bGarageUpgrades = 0;
    p.SetUpgradeLevels(UPGRADE_POWER, 30, 12, 3);
    p.AddCarToGarage("mothDescriptor.txt")->m_Upgrades.Category[UPGRADE_OFFENSIVE].iUpgradesBought = 2;

    StreamBytes expected;
    expected.Str("Ann").Str("Hawk").Int(0).Int(9).Int(4).Int(1234).Int(5).Int(6).Int(7).Int(8).Int(10).Int(11).Byte(0);
    // The record's own block, as maximum, slots and upgrades for armour, power and offensive in
    // turn. The middle three are the 30, 12 and 3 set for power above.
    expected.Block({30, 4, 0, 30, 12, 3, 30, 4, 0});
    // Garage index 0 and a count of one car, then the car's descriptor and its own block, where
    // the last 2 is the offensive upgrade count set above.
    expected.Int(0).Int(1).Str("mothDescriptor.txt").Block({30, 4, 0, 30, 4, 0, 30, 4, 2});
    EXPECT_EQ(Written([&](Serializer& s) { return p.Serialize(s); }), expected.bytes) << "the add-on car is kept";
}

TEST_F(PlayerInfoTest, PlayerSectionReadsBackAfterAReset)
{
    PlayerInfo& p = NewPlayer();
    p.m_DriverName = "Bo";
    p.m_uCredits = 77;
    p.m_iCareerRewardCount = 3;
    p.AddCarToGarage("hawkDescriptor.txt");
    p.AddCarToGarage("mothDescriptor.txt");
    p.SelectGarageCar("hawkDescriptor.txt");
    p.UseGarageUpgrades(true);
    // Goes into the active block, which is now the Hawk's and not the record's own. It leaves the
    // wallet alone, as the 77 credits read back below show.
    p.BuyUpgrade(UPGRADE_ARMOUR);
    const std::vector<uint8_t> bytes = Written([&](Serializer& s) { return p.Serialize(s); });

    PlayerInfo q;
    q.m_iLaps = 4;
    // Only a value that is not null, to prove that reading resets the record first. It points to
    // no car and must never be followed.
    q.m_pVehicle = reinterpret_cast<CarDriver*>(&q);
    MemorySerializer in(Serializer::MODE_READ);
    in.SetBuffer(bytes.data(), int32_t(bytes.size()));
    ASSERT_TRUE(q.Serialize(in));
    EXPECT_EQ(q.m_pVehicle, nullptr) << "reset first";
    EXPECT_EQ(q.m_DriverName, "Bo");
    EXPECT_EQ(q.m_uCredits, 77u);
    EXPECT_EQ(q.m_iCareerRewardCount, 3);
    EXPECT_EQ(GarageNames(q), GarageNames(p));
    EXPECT_EQ(q.m_iGarageIndex, p.m_iGarageIndex);
    ASSERT_NE(q.GetGarageCar(q.m_iGarageIndex), nullptr);
    // The section holds only the flag and the garage index, so the reader has to work out this
    // pointer again, and it must lie in q's garage, not in p's.
    EXPECT_EQ(q.m_pActiveUpgrades, &q.GetGarageCar(q.m_iGarageIndex)->m_Upgrades) << "the flag's block is active";
    int32_t upgrades = 0;
    q.GetUpgradeLevels(UPGRADE_ARMOUR, nullptr, nullptr, &upgrades);
    EXPECT_EQ(upgrades, 1);
    // Writing the read record again and comparing the bytes covers the fields that are not checked
    // one by one.
    EXPECT_EQ(Written([&](Serializer& s) { return q.Serialize(s); }), bytes);
}

TEST_F(PlayerInfoTest, PlayerSectionReaderStopsAtTheFirstFailedRead)
{
    PlayerInfo& p = NewPlayer();
    p.AddCarToGarage("hawkDescriptor.txt");
    const std::vector<uint8_t> bytes = Written([&](Serializer& s) { return p.Serialize(s); });
    // Every cut falls short of some field.
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        PlayerInfo q;
        MemorySerializer in(Serializer::MODE_READ);
        in.SetBuffer(bytes.data(), int32_t(n));
        EXPECT_FALSE(q.Serialize(in)) << n << " bytes";
    }

    // A garage count beyond what the bytes left could hold is refused before any car is read.
    StreamBytes big;
    big.Str("A").Str("B");
    // The ten numbers between the two names and the garage flag, from the player flag to the
    // career reward count.
    for (int i = 0; i < 10; ++i)
        big.Int(0);
    big.Byte(0).Block({0, 0, 0, 0, 0, 0, 0, 0, 0}).Int(0).Int(0x7fffffff).Str("kestrelDescriptor.txt");
    big.Block({1, 1, 1, 1, 1, 1, 1, 1, 1});
    PlayerInfo q;
    MemorySerializer in(Serializer::MODE_READ);
    in.SetBuffer(big.bytes.data(), int32_t(big.bytes.size()));
    EXPECT_FALSE(q.Serialize(in));
    EXPECT_EQ(q.GetGarageCount(), 0);

    // A name longer than the reader takes.
    StreamBytes longName;
    // All 5000 characters are there, so the refusal comes from the length and not from running out
    // of bytes. The driver keeps the starting name.
    longName.Str(std::string(5000, 'n'));
    PlayerInfo r;
    MemorySerializer in2(Serializer::MODE_READ);
    in2.SetBuffer(longName.bytes.data(), int32_t(longName.bytes.size()));
    EXPECT_FALSE(r.Serialize(in2));
    EXPECT_EQ(r.m_DriverName, "Vance Rukker");
}

// A section holding what the game never writes for the local player is refused whole: the record
// keeps what it had, and the refusal says why.
TEST_F(PlayerInfoTest, PlayerSectionRefusesWhatTheGameNeverWrites)
{
    // The defaults make a section the reader takes, so each case below changes one field and a
    // refusal can only come from that field.
    struct Section
    {
        std::string car = "Kestrel4";
        int32_t flag = 0;
        int32_t laps = 0;
        int32_t reward = 0;
        uint8_t garageUpgrades = 0;
        int32_t ownSlots = 4;
        int32_t index = 0;
        int32_t carSlots = 4;
        std::string garageCar = "kestrelDescriptor.txt";
    };
    // Lays the fields out in the order Serialize writes them, with a garage of exactly one car, so
    // -1 and 0 are the only indices that can be taken.
    auto bytes = [](const Section& v) {
        StreamBytes b;
        b.Str("Bo").Str(v.car).Int(v.flag).Int(0).Int(0).Int(5000).Int(0).Int(0).Int(0).Int(v.laps).Int(0).Int(v.reward);
        b.Byte(v.garageUpgrades).Block({30, v.ownSlots, 0, 30, 4, 0, 30, 4, 0}).Int(v.index).Int(1);
        b.Str(v.garageCar).Block({30, v.carSlots, 0, 30, 4, 0, 30, 4, 0});
        return b.bytes;
    };
    // Takes a plain function pointer, which a lambda without captures turns into, and applies it
    // to a fresh default section.
    auto change = [](void (*f)(Section&)) {
        Section v;
        f(v);
        return v;
    };
    // Names are compared without regard to case. The current car may be empty and is given by its
    // name; a garage car needs a name and is given by its descriptor, with add-on cars allowed.
    const struct
    {
        const char* what;
        Section section;
        bool taken;
    } cases[] = {
        {"as the game writes it", Section{}, true},
        {"no car yet", change([](Section& v) { v.car.clear(); }), true},
        {"the car in another case", change([](Section& v) { v.car = "KESTREL4"; }), true},
        {"garage index -1", change([](Section& v) { v.index = -1; }), true},
        {"a garage car in another case", change([](Section& v) { v.garageCar = "KESTRELdescriptor.TXT"; }), true},
        {"the add-on car in the garage", change([](Section& v) { v.garageCar = "mothDescriptor.txt"; }), true},
        {"flag 1", change([](Section& v) { v.flag = 1; }), false},
        {"flag -1", change([](Section& v) { v.flag = -1; }), false},
        {"flag 2", change([](Section& v) { v.flag = 2; }), false},
        {"laps -1", change([](Section& v) { v.laps = -1; }), false},
        {"career rewards -1", change([](Section& v) { v.reward = -1; }), false},
        {"garage upgrades 2", change([](Section& v) { v.garageUpgrades = 2; }), false},
        {"own slots -1", change([](Section& v) { v.ownSlots = -1; }), false},
        {"a garage car's slots -1", change([](Section& v) { v.carSlots = -1; }), false},
        {"a car not in the list", change([](Section& v) { v.car = "Chariot"; }), false},
        {"a garage car not in the car list", change([](Section& v) { v.garageCar = "chariotDescriptor.txt"; }), false},
        {"a garage car by its name, not its descriptor", change([](Section& v) { v.garageCar = "Kestrel4"; }), false},
        {"a garage car without a name", change([](Section& v) { v.garageCar.clear(); }), false},
        {"garage index past the garage", change([](Section& v) { v.index = 1; }), false},
        {"garage index -2", change([](Section& v) { v.index = -2; }), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PlayerInfo& p = NewPlayer();
        p.m_DriverName = "Before";
        p.AddCarToGarage("hawkDescriptor.txt");
        // The record's bytes before the read. After a refusal they must be the same, which shows
        // that the reader checks the whole section before it changes anything, the Hawk in the
        // garage included.
        const std::vector<uint8_t> before = Written([&](Serializer& s) { return p.Serialize(s); });
        const std::vector<uint8_t> section = bytes(c.section);
        MemorySerializer in(Serializer::MODE_READ);
        in.SetBuffer(section.data(), int32_t(section.size()));
        EXPECT_EQ(p.Serialize(in), c.taken);
        // A reason is given exactly when the section is refused; after a good read it is null.
        EXPECT_EQ(p.ReadRefusal() == nullptr, c.taken);
        if (c.taken)
            EXPECT_EQ(p.m_DriverName, "Bo");
        else
            EXPECT_EQ(Written([&](Serializer& s) { return p.Serialize(s); }), before);
    }
}

TEST_F(PlayerInfoTest, TheTargetCycleSkipsOpponentsOutOfPlayAndHighlightsEachNewTarget)
{
    DemoOpponent& o0 = *m_Drivers.Opponent(true, false, Vec3{1.0f, 0.0f, 0.0f});
    DemoOpponent& o1 = *m_Drivers.Opponent(true, true, Vec3{2.0f, 0.0f, 0.0f});
    DemoOpponent& o2 = *m_Drivers.Opponent(false, false, Vec3{3.0f, 0.0f, 0.0f});
    DemoOpponent& o3 = *m_Drivers.Opponent(true, false, Vec3{4.0f, 0.0f, 0.0f});
    // The first flag of Opponent is in play and the second wasted, so o1 is wasted, o2 is out of
    // play, and only o0 and o3 can be targets.
    SetOpponents({&o0, &o1, &o2, &o3});
    const DemoRadar& radar = m_Drivers.m_Radar;
    m_Db->m_pCurrentRace = Race(0);
    PlayerInfo& p = NewPlayer();
    // The cycle steps over positions 1 and 2 to o3, then wraps to o0.
    const std::vector<CarDriver*> expected = {o0.GetDriver(), o3.GetDriver(), o0.GetDriver()};
    for (CarDriver* want : expected)
    {
        p.SelectNextTarget();
        EXPECT_EQ(p.m_pTarget, want);
        EXPECT_EQ(p.m_bTargetInOpponentList, 1);
        EXPECT_EQ(radar.ShownAsTarget(*want), 1);
        // Each opponent stands at a different x, so the eye's x tells which one the camera was
        // aimed at.
        EXPECT_EQ(m_Camera.m_FixedEye.x, want->m_Car.m_pBody->m_pose.pos.x) << "the camera aims at it";
    }
    EXPECT_EQ(radar.ShownAsTarget(o3), -1) << "the previous target is unhighlighted";
    EXPECT_EQ(radar.ShownAsTarget(o1), 0) << "a wasted opponent is never taken";
    EXPECT_EQ(radar.ShownAsTarget(o2), 0) << "nor one out of play";

    // Nobody left to target: nothing changes.
    o0.m_bWasted = 1;
    o3.m_bInPlay = 0;
    // All four are now unusable, each either wasted or out of play. The cycle ends without a
    // choice and keeps o0 as the marked target, although it is wasted itself.
    p.SelectNextTarget();
    EXPECT_EQ(p.m_pTarget, o0.GetDriver());
    EXPECT_EQ(radar.ShownAsTarget(o0), 1);
}

TEST_F(PlayerInfoTest, TheTargetCycleRunsFromTheNetworkCarsIntoTheOpponentsAndBack)
{
    CarDriver* net = m_Drivers.Target();
    g_NetworkCars.Append(net);
    DemoOpponent& o0 = *m_Drivers.Opponent(true, false);
    DemoOpponent& o1 = *m_Drivers.Opponent(true, true);
    DemoOpponent& o2 = *m_Drivers.Opponent(true, false);
    SetOpponents({&o0, &o1, &o2});
    PlayerInfo& p = NewPlayer();
    struct Step
    {
        CarDriver* target;
        uint8_t inOpponents;
        int32_t index;
    };
    // The index is a position in the list the target is in, so it starts at 0 again on entering
    // the opponents and reads 2 for o2, counting the skipped o1. After the last opponent the cycle
    // returns to the network cars.
    const Step steps[] = {
        {net, 0, 0}, {o0.GetDriver(), 1, 0}, {o2.GetDriver(), 1, 2}, {net, 0, 0},
    };
    for (const Step& s : steps)
    {
        p.SelectNextTarget();
        EXPECT_EQ(p.m_pTarget, s.target);
        EXPECT_EQ(p.m_bTargetInOpponentList, s.inOpponents);
        EXPECT_EQ(p.m_iTargetIndex, s.index);
        // With opponents in the list the network car is marked too, unlike in a cycle of network
        // cars alone.
        EXPECT_EQ(m_Drivers.m_Radar.ShownAsTarget(*s.target), 1);
    }
    EXPECT_EQ(m_Camera.m_FixedEye.x, kUnaimed.x) << "no current race, no camera";
}
