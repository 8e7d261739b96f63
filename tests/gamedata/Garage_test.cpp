// The garage: the sorted car list and its index, the active upgrade block, purchases with their
// result codes and the free-purchase switch, the cars for sale, the "Garage" section and the garage
// file of the user folder, damaged ones included.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "gamedata/GameDataSettings.h"
#include "platform/sys/SysFile.h"
#include "tests/common/TempLog.h"
#include "tests/gamedata/PlayerFixture.h"

namespace
{
// Gives each upgrade price table its own value on top of the player fixture, so a purchase charged
// from the wrong table shows up in the credits.
class GarageTest : public PlayerFixture
{
protected:
    void SetUp() override
    {
        PlayerFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the rest would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        SetAll(g_DifficultyTables.ApoSlotCostArmour, 500);
        SetAll(g_DifficultyTables.ApoCostArmour, 300);
        SetAll(g_DifficultyTables.ApoSlotCostPower, 600);
        SetAll(g_DifficultyTables.ApoCostPower, 400);
        SetAll(g_DifficultyTables.ApoSlotCostOffensive, 700);
        SetAll(g_DifficultyTables.ApoCostOffensive, 450);
        SetAll(g_DifficultyTables.ApoTradeInArmour, 100);
        SetAll(g_DifficultyTables.ApoTradeInPower, 200);
        SetAll(g_DifficultyTables.ApoTradeInOffensive, 250);
    }
    // A record whose garage holds just this car, its block in use.
    PlayerInfo& WithGarageCar(const char* name = "hawkDescriptor.txt")
    {
        PlayerInfo& p = NewPlayer();
        // The garage is emptied so that the added car lands at index 0. It has to be there before
        // UseGarageUpgrades, which falls back to the record's own block when no car is at the
        // index.
        p.ClearGarage();
        p.AddCarToGarage(name);
        p.UseGarageUpgrades(true);
        return p;
    }
    // Reads the block in use, which is the garage car's or the record's own depending on
    // UseGarageUpgrades, and not always the current car's.
    UpgradeLevels Levels(const PlayerInfo& p, int32_t category) const
    {
        UpgradeLevels l;
        p.GetUpgradeLevels(category, &l.iMaxSlots, &l.iSlotsBought, &l.iUpgradesBought);
        return l;
    }
    // A failed read is not reported, so callers check the size or compare the bytes with what they
    // expect.
    std::vector<uint8_t> ReadFile(const std::string& path) const
    {
        std::vector<uint8_t> data;
        sys_ReadWholeFile(path.c_str(), data);
        return data;
    }
};
} // namespace

// --- the list ---

TEST_F(GarageTest, CarsAreKeptSortedOnceEachAndTheIndexIsNotMovedByAnInsertBeforeIt)
{
    PlayerInfo& p = NewPlayer();
    p.ClearGarage();
    EXPECT_EQ(p.m_iGarageIndex, -1);
    EXPECT_EQ(p.GetCurrentGarageCarName(), nullptr) << "empty garage";
    p.m_iGarageIndex = -1;
    // The first car added to an empty garage moves the index from -1 to 0, so there is a current
    // car at once.
    ASSERT_NE(p.AddCarToGarage("b"), nullptr);
    EXPECT_EQ(p.m_iGarageIndex, 0);
    // "A" sorts in front of "b" while the index stays 0, so the current car changes from b to A
    // without a selection. Callers that care about the car must select it again after adding one.
    ASSERT_NE(p.AddCarToGarage("A"), nullptr);
    ASSERT_NE(p.AddCarToGarage("c"), nullptr);
    EXPECT_EQ(p.AddCarToGarage("B"), nullptr) << "names are compared without case";
    EXPECT_EQ(p.AddCarToGarage(nullptr), nullptr);
    EXPECT_EQ(GarageNames(p), (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_EQ(p.m_iGarageIndex, 0);
    EXPECT_STREQ(p.GetCurrentGarageCarName(), "A") << "index 0 now points at A";
    EXPECT_TRUE(p.HasCarInGarage("C"));
    EXPECT_FALSE(p.HasCarInGarage("d"));

    // Selecting ignores case and finds c at index 2; a name not in the garage leaves the index
    // where it was.
    p.SelectGarageCar("C");
    EXPECT_EQ(p.m_iGarageIndex, 2);
    p.SelectGarageCar("none");
    EXPECT_EQ(p.m_iGarageIndex, 2);
    // Asking for the current name repairs a bad index: 9 is outside the three cars, so the getter
    // sets the member itself back to 0.
    p.m_iGarageIndex = 9;
    EXPECT_STREQ(p.GetCurrentGarageCarName(), "A") << "an index outside the list starts again at 0";
    EXPECT_EQ(p.m_iGarageIndex, 0);
}

// The block in use is a plain pointer into a garage car or into the record, so clearing the garage
// has to move it as well.
TEST_F(GarageTest, TheActiveBlockIsTheCurrentCarsOrTheOwnAndNeverOutlivesItsCar)
{
    PlayerInfo& p = NewPlayer();
    p.ClearGarage();
    p.AddCarToGarage("a");
    // This pointer is good only until ClearGarage below, which deletes the car.
    GarageCar* b = p.AddCarToGarage("b");
    p.SelectGarageCar("b");
    p.UseGarageUpgrades(true);
    EXPECT_EQ(p.m_pActiveUpgrades, &b->m_Upgrades);
    // Levels are written through the block in use: b gets 9 slots, while the record's own block
    // keeps the 4 it started with.
    p.SetUpgradeLevels(UPGRADE_POWER, 30, 9, 8);
    EXPECT_EQ(b->m_Upgrades.Category[UPGRADE_POWER].iSlotsBought, 9);
    EXPECT_EQ(p.m_OwnUpgrades.Category[UPGRADE_POWER].iSlotsBought, 4);

    p.ClearGarage();
    EXPECT_EQ(p.m_pActiveUpgrades, &p.m_OwnUpgrades) << "the block of a deleted car";
    p.UseGarageUpgrades(true);
    EXPECT_EQ(p.m_pActiveUpgrades, &p.m_OwnUpgrades) << "no car at the index";
    // The switch remembers the request even when no car could satisfy it, so the flag can be 1
    // while the pointer is on the record's own block.
    EXPECT_EQ(p.m_bGarageUpgrades, 1);
    p.UseGarageUpgrades(false);
    EXPECT_EQ(p.m_bGarageUpgrades, 0);
}

// --- purchases ---

TEST_F(GarageTest, OnNormalDifficultyFourUpgradesFitThenASlotIsNeeded)
{
    g_GameDataSettings.iDifficulty = 1;
    PlayerInfo& p = WithGarageCar();
    p.m_uCredits = 100000;
    // A new block starts with 4 slots bought and no upgrades, so four purchases succeed and the
    // fifth is refused with 2.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p.BuyUpgrade(UPGRADE_ARMOUR), 0) << i;
    EXPECT_EQ(p.BuyUpgrade(UPGRADE_ARMOUR), 2);
    // The refused purchase costs nothing: 100000 less four times 300 leaves 98800. The slot then
    // takes 500, leaving 98300.
    EXPECT_EQ(p.m_uCredits, 100000u - 4 * 300);
    EXPECT_EQ(p.BuyUpgradeSlot(UPGRADE_ARMOUR), 0);
    EXPECT_EQ(p.m_uCredits, 100000u - 4 * 300 - 500);
    EXPECT_EQ(p.BuyUpgrade(UPGRADE_ARMOUR), 0);
    const UpgradeLevels l = Levels(p, UPGRADE_ARMOUR);
    EXPECT_EQ(l.iSlotsBought, 5);
    EXPECT_EQ(l.iUpgradesBought, 5);
    EXPECT_EQ(Levels(p, UPGRADE_POWER).iUpgradesBought, 0) << "one category at a time";
    EXPECT_EQ(p.m_OwnUpgrades.Category[UPGRADE_ARMOUR].iUpgradesBought, 0) << "the garage car's block was used";
}

// Runs one purchase per case from given levels and credits. The result is 0 when bought, 1 when
// the credits are too few and 2 when there is no room; a category outside the range gives 3,
// tested separately.
TEST_F(GarageTest, PurchaseRefusalsChangeNothing)
{
    struct Case
    {
        const char* name;
        bool slot;  // else an upgrade
        int32_t category;
        // The three numbers are the most slots allowed, the slots bought and the upgrades bought,
        // in that order.
        UpgradeLevels levels;
        uint32_t credits;
        bool freePurchase;
        int32_t result;
        UpgradeLevels after;
        uint32_t creditsAfter;
    };
    // Credits equal to the price are enough: a power upgrade at 400 leaves 0, while 399 is
    // refused. With free purchases on, the credits stay untouched even when they would cover the
    // price, so 1000 remains 1000.
    const Case cases[] = {
        {"all slots bought", true, UPGRADE_POWER, {30, 30, 0}, 10000, false, 2, {30, 30, 0}, 10000},
        {"slot too dear", true, UPGRADE_ARMOUR, {30, 4, 0}, 100, false, 1, {30, 4, 0}, 100},
        {"slot for free", true, UPGRADE_ARMOUR, {30, 4, 0}, 100, true, 0, {30, 5, 0}, 100},
        {"slot for free though affordable", true, UPGRADE_ARMOUR, {30, 4, 0}, 1000, true, 0, {30, 5, 0}, 1000},
        {"slot paid", true, UPGRADE_OFFENSIVE, {30, 4, 0}, 1000, false, 0, {30, 5, 0}, 300},
        {"no free slot", false, UPGRADE_ARMOUR, {30, 4, 4}, 10000, false, 2, {30, 4, 4}, 10000},
        {"upgrade too dear", false, UPGRADE_POWER, {30, 4, 0}, 399, false, 1, {30, 4, 0}, 399},
        {"upgrade for free", false, UPGRADE_POWER, {30, 4, 0}, 399, true, 0, {30, 4, 1}, 399},
        {"upgrade for free though affordable", false, UPGRADE_POWER, {30, 4, 0}, 400, true, 0, {30, 4, 1}, 400},
        {"upgrade paid", false, UPGRADE_POWER, {30, 4, 0}, 400, false, 0, {30, 4, 1}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_GameDataSettings.bFreePurchase = c.freePurchase;
        PlayerInfo& p = WithGarageCar();
        // The car's block is already in use, so these levels go to the garage car and the purchase
        // below reads them from there.
        p.SetUpgradeLevels(c.category, c.levels.iMaxSlots, c.levels.iSlotsBought, c.levels.iUpgradesBought);
        p.m_uCredits = c.credits;
        EXPECT_EQ(c.slot ? p.BuyUpgradeSlot(c.category) : p.BuyUpgrade(c.category), c.result);
        const UpgradeLevels l = Levels(p, c.category);
        EXPECT_EQ(l.iMaxSlots, c.after.iMaxSlots);
        EXPECT_EQ(l.iSlotsBought, c.after.iSlotsBought);
        EXPECT_EQ(l.iUpgradesBought, c.after.iUpgradesBought);
        EXPECT_EQ(p.m_uCredits, c.creditsAfter);
    }
}

TEST_F(GarageTest, PricesFollowTheCategoryAndABadCategoryBuysNothing)
{
    PlayerInfo& p = WithGarageCar();
    p.m_uCredits = 100000;
    // The prices are in category order: armour, power, offensive. They repeat the values given to
    // the tables in SetUp and must be changed together with them.
    const int32_t slot[3] = {500, 600, 700};
    const int32_t upgrade[3] = {300, 400, 450};
    const int32_t tradeIn[3] = {100, 200, 250};
    for (int32_t c = 0; c < 3; ++c)
    {
        EXPECT_EQ(p.GetSlotCost(c), slot[c]);
        EXPECT_EQ(p.GetUpgradeCost(c), upgrade[c]);
        EXPECT_EQ(p.GetTradeInValue(c), tradeIn[c]);
    }
    // The first values outside the range on either side. Buying answers 3, and the price queries
    // answer 0, so a zero price by itself does not mean a free item.
    for (int32_t c : {3, -1})
    {
        SCOPED_TRACE(c);
        EXPECT_EQ(p.BuyUpgradeSlot(c), 3);
        EXPECT_EQ(p.BuyUpgrade(c), 3);
        EXPECT_EQ(p.GetSlotCost(c), 0);
        EXPECT_EQ(p.GetUpgradeCost(c), 0);
        EXPECT_EQ(p.GetTradeInValue(c), 0);
    }
    EXPECT_EQ(p.m_uCredits, 100000u);
    // The price is the current difficulty's.
    g_DifficultyTables.ApoCostArmour[2] = 999;
    // Only the entry for difficulty 2 was changed, and the record sees it at once, so the price is
    // looked up at each call and not stored with the player.
    g_GameDataSettings.iDifficulty = 2;
    EXPECT_EQ(p.GetUpgradeCost(UPGRADE_ARMOUR), 999);
}

// --- cars for sale ---

TEST_F(GarageTest, CarsForSaleAreListedOnceAndNeverWhenOwned)
{
    // The record owns the hawk, so offering it for sale further down is ignored even though the
    // case of its name differs.
    PlayerInfo& p = WithGarageCar("hawkDescriptor.txt");
    p.AddCarForSale("Kestrel");
    p.AddCarForSale("KESTREL");
    p.AddCarForSale(nullptr);
    p.AddCarForSale("HAWKdescriptor.txt");
    p.AddCarForSale("Moth");
    // Of the five calls only Kestrel and Moth count: the second kestrel is a repeat, null adds
    // nothing and the hawk is already owned.
    EXPECT_EQ(p.GetCarsForSaleCount(), 2);
    p.RemoveCarForSale("kestrel");
    p.RemoveCarForSale("absent");
    p.RemoveCarForSale(nullptr);
    ASSERT_EQ(p.GetCarsForSaleCount(), 1);
    // The list holds untyped pointers, so this cast must name the type that was stored.
    EXPECT_EQ(*static_cast<TString*>(p.m_CarsForSale.Head()->pItem), "Moth");
}

// --- the "Garage" section and the garage file ---

TEST_F(GarageTest, TheGarageSectionLeavesAddOnCarsOut)
{
    PlayerInfo& p = WithGarageCar("kestrelDescriptor.txt");
    p.AddCarToGarage("mothDescriptor.txt");
    p.AddCarToGarage("unknownDescriptor.txt");
    // The kestrel sorts first and is still the current car, so these levels go into its block and
    // the unknown car keeps the starting 30, 4, 0.
    p.SetUpgradeLevels(UPGRADE_ARMOUR, 30, 6, 5);
    StreamBytes expected;
    // The section is the garage index, the number of cars and then, for each car, its name and
    // nine integers, three per category. The count is 2 although the garage holds three cars,
    // because the moth is an add-on car.
    expected.Int(0).Int(2);
    expected.Str("kestrelDescriptor.txt").Block({30, 6, 5, 30, 4, 0, 30, 4, 0});
    expected.Str("unknownDescriptor.txt").Block({30, 4, 0, 30, 4, 0, 30, 4, 0});
    EXPECT_EQ(Written([&](Serializer& s) { return p.SerializeGarage(s); }), expected.bytes)
        << "an unknown name counts as not add-on";
}

TEST_F(GarageTest, TheGarageFileKeepsTheGarageAndReaddsTheAddOnCars)
{
    {
        PlayerInfo& p = WithGarageCar("kestrelDescriptor.txt");
        p.AddCarToGarage("hawkDescriptor.txt");
        p.AddCarToGarage("mothDescriptor.txt");
        // The hawk sorts before the kestrel and took index 0, so the kestrel has to be selected
        // again. Its index is now 1, which is what the file stores.
        p.SelectGarageCar("kestrelDescriptor.txt");
        p.UseGarageUpgrades(true);
        p.SetUpgradeLevels(UPGRADE_OFFENSIVE, 30, 10, 7);
        ASSERT_TRUE(p.SaveGarageFile());
        const std::vector<uint8_t> file = ReadFile(GaragePath());
        ASSERT_GE(file.size(), 4u);
        // The file starts with the body's length as four bytes, lowest first, not counting those
        // four. The last byte is widened to unsigned before the shift, since shifting it as an int
        // could reach the sign bit.
        const uint32_t n = file[0] | file[1] << 8 | file[2] << 16 | uint32_t(file[3]) << 24;
        EXPECT_EQ(n, file.size() - 4);
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 4, file.end()),
                  Written([&](Serializer& s) { return p.SerializeGarage(s); }));
        EXPECT_EQ(std::string(file.begin(), file.end()).find("moth"), std::string::npos) << "add-on car left out";
    }

    // Another record, its current car the hawk: the remembered name wins over the file's index.
    PlayerInfo& q = WithGarageCar("hawkDescriptor.txt");
    // Loading replaces the whole garage but remembers the name of the car that was current. The
    // file's index 1 would give the kestrel, yet the hawk stays current because it is found again
    // by name.
    q.UseGarageUpgrades(true);
    ASSERT_TRUE(q.LoadGarageFile());
    EXPECT_EQ(GarageNames(q),
              (std::vector<std::string>{"hawkDescriptor.txt", "kestrelDescriptor.txt", "mothDescriptor.txt"}));
    EXPECT_STREQ(q.GetCurrentGarageCarName(), "hawkDescriptor.txt");
    // The cars from before the load are gone, so a pointer left on the old hawk's block would
    // dangle.
    EXPECT_EQ(q.m_pActiveUpgrades, &q.GetGarageCar(0)->m_Upgrades) << "the block in use follows the new cars";
    const UpgradeLevels kestrel = q.GetGarageCar(1)->m_Upgrades.Category[UPGRADE_OFFENSIVE];
    EXPECT_EQ(kestrel.iSlotsBought, 10);
    EXPECT_EQ(kestrel.iUpgradesBought, 7);

    // Without a remembered car the file's index stays.
    PlayerInfo& r = NewPlayer();
    // With the garage empty there is no name to remember, so the file's index 1 decides. The
    // sorted order is hawk, kestrel, moth, which makes it the kestrel.
    r.ClearGarage();
    ASSERT_TRUE(r.LoadGarageFile());
    EXPECT_EQ(r.m_iGarageIndex, 1);
    EXPECT_STREQ(r.GetCurrentGarageCarName(), "kestrelDescriptor.txt");
}

// A missing file and an empty one (no bytes, or a body length of 0) are a garage never saved: the
// add-on cars only, no refusal. The empty one is logged and left in place.
TEST_F(GarageTest, AMissingOrEmptyGarageFileLeavesTheAddOnCarsOnly)
{
    const struct
    {
        const char* name;
        bool present;
        std::vector<uint8_t> file;
    } cases[] = {
        {"missing", false, {}},
        {"no bytes", true, {}},
        {"a body length of 0", true, {0, 0, 0, 0}},
        {"a body length of 0 and bytes after it", true, {0, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes the file the previous case wrote, as an empty one is left in place by the load.
        std::remove(GaragePath().c_str());
        if (c.present)
            m_Folders.WriteUser(PlayerInfo::GARAGE_FILE, c.file);
        TempLog log;
        PlayerInfo& p = WithGarageCar("hawkDescriptor.txt");
        // False here does not mean a damaged file. Only ReadRefusal tells the two apart: it is
        // null when there was simply nothing to load.
        EXPECT_FALSE(p.LoadGarageFile());
        // The hawk is gone, so the load replaced the garage although it returned false. A damaged
        // file, by contrast, leaves the garage as it was.
        EXPECT_EQ(GarageNames(p), std::vector<std::string>{"mothDescriptor.txt"});
        EXPECT_EQ(p.ReadRefusal(), nullptr);
        EXPECT_FALSE(sys_PathExists((GaragePath() + ".bad").c_str()));
        EXPECT_EQ(sys_PathExists(GaragePath().c_str()), c.present);
        EXPECT_EQ(log.Count("Garage file"), c.present ? 1 : 0);
    }
}

// The one fallback of the reader: a car stored twice keeps the first one's values, logged.
TEST_F(GarageTest, ARepeatedNameSkipsItsValues)
{
    StreamBytes body;
    body.Int(0).Int(3);
    // Each car has its own slot count, 5, 9 or 6, so a value that ends up with the wrong car is
    // recognised.
    body.Str("kestrelDescriptor.txt").Block({30, 5, 1, 30, 5, 1, 30, 5, 1});
    // The repeat differs only in case. Its nine values still have to be read past, or the hawk's
    // name would be looked for in the middle of them.
    body.Str("KESTRELdescriptor.txt").Block({9, 9, 9, 9, 9, 9, 9, 9, 9});
    body.Str("hawkDescriptor.txt").Block({30, 6, 2, 30, 6, 2, 30, 6, 2});
    // Trailing bytes after the body are no harm.
    std::vector<uint8_t> file = body.AsFile();
    // This byte lies beyond the length the file states, so the reader must stop at that length and
    // not at the end of the file.
    file.push_back(0xEE);
    m_Folders.WriteUser(PlayerInfo::GARAGE_FILE, file);
    TempLog log;
    PlayerInfo& p = NewPlayer();
    ASSERT_TRUE(p.LoadGarageFile());
    EXPECT_EQ(GarageNames(p),
              (std::vector<std::string>{"hawkDescriptor.txt", "kestrelDescriptor.txt", "mothDescriptor.txt"}));
    // The kestrel sorts to index 1 and has 5 slots from its first entry, not the 9 of its repeat.
    EXPECT_EQ(p.GetGarageCar(1)->m_Upgrades.Category[2].iSlotsBought, 5);
    EXPECT_EQ(p.GetGarageCar(0)->m_Upgrades.Category[0].iSlotsBought, 6) << "read in step after the skip";
    EXPECT_EQ(log.Count("stored twice"), 1);
    EXPECT_FALSE(sys_PathExists((GaragePath() + ".bad").c_str()));
}

// What the writer can write is taken: a name in another case, and an index counting the add-on car
// the file leaves out.
TEST_F(GarageTest, TheGarageIndexCountsTheAddOnCarsTheLoadAddsBack)
{
    StreamBytes body;
    // The index is 1 with a single car stored, which is outside the file's own list. It becomes
    // valid only after the add-on car is added back, so the range check has to wait until then.
    body.Int(1).Int(1).Str("KESTRELDESCRIPTOR.TXT").Block({30, 5, 1, 30, 5, 1, 30, 5, 1});
    m_Folders.WriteUser(PlayerInfo::GARAGE_FILE, body.AsFile());
    PlayerInfo& p = NewPlayer();
    p.ClearGarage();
    // The garage was emptied first, so no remembered name overrides the index under test.
    ASSERT_TRUE(p.LoadGarageFile());
    EXPECT_EQ(GarageNames(p), (std::vector<std::string>{"KESTRELDESCRIPTOR.TXT", "mothDescriptor.txt"}));
    EXPECT_STREQ(p.GetCurrentGarageCarName(), "mothDescriptor.txt");
    ASSERT_TRUE(p.SaveGarageFile());
    // The spelling of the name is kept as read and the moth is left out again while the index
    // still counts it, so the bytes come out the same.
    EXPECT_EQ(ReadFile(GaragePath()), body.AsFile()) << "written again as it was read";
}

// A damaged file changes nothing: one without its body, one whose body does not read, one holding
// what the writer never writes. It is moved aside with one log line that says why.
TEST_F(GarageTest, ADamagedGarageFileIsMovedAsideAndChangesNothing)
{
    const int32_t block[9] = {30, 5, 1, 30, 5, 1, 30, 5, 1};
    // Builds the body of a one-car garage in which a case changes a single part: the index, the
    // count or the name.
    auto garage = [&](int32_t index, int32_t count, const std::string& name) {
        StreamBytes b;
        b.Int(index).Int(count).Str(name).Block(block);
        return b;
    };
    const StreamBytes good = garage(0, 1, "kestrelDescriptor.txt");
    std::vector<uint8_t> cut = good.AsFile();
    // The length field was written for the whole body, so the file now promises three bytes more
    // than it has.
    cut.resize(cut.size() - 3);
    // The length field says so, but the car is cut short.
    StreamBytes cutCar;
    // Here the length is worked out after the cut and agrees with the file. The shortage shows
    // only when the car's last value is read, which gives a different reason from the case above.
    cutCar.bytes.assign(good.bytes.begin(), good.bytes.end() - 3);
    StreamBytes negative;
    negative.Int(0).Int(1).Str("kestrelDescriptor.txt").Block({30, 5, 1, 30, -1, 1, 30, 5, 1});
    // These are the texts ReadRefusal must return word for word, and each must also appear in the
    // log, so rewording one in the reader means changing it here.
    const char* const kNoBody = "is shorter than its length";
    const char* const kCut = "is shorter than its body";
    const char* const kDamaged = "has a damaged garage list";
    const char* const kUnknown = "names a garage car that is not in the car list";
    const char* const kIndex = "has a garage index outside its garage";
    struct Case
    {
        const char* name;
        std::vector<uint8_t> file;
        const char* why;
    };
    // The first cases fail on the length, the later ones on the body's contents. A count of
    // 1000000 has to be refused because the bytes cannot hold that many cars. An index of 2 is the
    // first bad one, since the kestrel and the returning moth take 0 and 1.
    const Case cases[] = {
        {"shorter than the length field", {1, 0}, kNoBody},
        {"three bytes", {8, 0, 0}, kNoBody},
        {"body longer than the file", cut, kCut},
        {"a body length past 2 GB", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, kCut},
        {"car cut short", cutCar.AsFile(), kDamaged},
        {"count beyond the bytes", garage(0, 1000000, "kestrelDescriptor.txt").AsFile(), kDamaged},
        {"count -1", garage(0, -1, "kestrelDescriptor.txt").AsFile(), kDamaged},
        {"name too long", garage(0, 1, std::string(2000, 'x')).AsFile(), kDamaged},
        {"garage index -2", garage(-2, 1, "kestrelDescriptor.txt").AsFile(), "has a garage index below -1"},
        {"slots bought -1", negative.AsFile(), "has an upgrade value below 0"},
        {"a car not in the car list", garage(0, 1, "chariotDescriptor.txt").AsFile(), kUnknown},
        {"a car by its name, not its descriptor", garage(0, 1, "Kestrel4").AsFile(), kUnknown},
        {"an empty car name", garage(0, 1, "").AsFile(), kUnknown},
        {"the add-on car", garage(0, 1, "mothDescriptor.txt").AsFile(), "holds an add-on car, which the file never keeps"},
        // One car read and the add-on car added back: indices 0 and 1.
        {"garage index past the add-on car", garage(2, 1, "kestrelDescriptor.txt").AsFile(), kIndex},
        {"garage index far past the garage", garage(0x7FFFFFFF, 1, "kestrelDescriptor.txt").AsFile(), kIndex},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::remove((GaragePath() + ".bad").c_str());
        m_Folders.WriteUser(PlayerInfo::GARAGE_FILE, c.file);
        TempLog log;
        PlayerInfo& p = WithGarageCar("hawkDescriptor.txt");
        // Levels unlike those of a new car, so a garage that was rebuilt instead of left alone
        // would change the bytes compared below.
        p.SetUpgradeLevels(UPGRADE_POWER, 30, 9, 2);
        // The whole record is written out before and after the load, so a change to any part that
        // Serialize covers is caught, not only one to the garage.
        const std::vector<uint8_t> before = Written([&](Serializer& s) { return p.Serialize(s); });
        EXPECT_FALSE(p.LoadGarageFile());
        EXPECT_EQ(Written([&](Serializer& s) { return p.Serialize(s); }), before) << "the garage changed";
        // Comparing the written bytes cannot show a pointer that moved to another object, so the
        // block in use is checked separately.
        const GarageCar* hawk = p.GetGarageCar(0);
        EXPECT_TRUE(hawk && p.m_pActiveUpgrades == &hawk->m_Upgrades) << "the block in use changed";
        EXPECT_STREQ(p.ReadRefusal(), c.why);
        EXPECT_FALSE(sys_PathExists(GaragePath().c_str()));
        // The player's bytes must survive unchanged under the new name, including those of files
        // too short to have a length.
        EXPECT_EQ(ReadFile(GaragePath() + ".bad"), c.file);
        EXPECT_EQ(log.Count("Garage file"), 1);
        // With only one garage line in the log, this count also shows that the reason is written
        // just once.
        EXPECT_EQ(log.Count(c.why), 1);
    }
}

// A save stopped between writing the temporary file and renaming it leaves the old file whole.
TEST_F(GarageTest, ASaveKilledMidWayLeavesTheOldGarageFile)
{
    PlayerInfo& p = WithGarageCar("kestrelDescriptor.txt");
    ASSERT_TRUE(p.SaveGarageFile());
    const std::vector<uint8_t> old = ReadFile(GaragePath());
    // The hawk is added in memory only. The file on disk still holds the kestrel alone, so the two
    // states can be told apart after the kill.
    p.AddCarToGarage("hawkDescriptor.txt");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The hook is set in the child after the fork, so saves in the test program itself are not
        // affected.
        sys_SetAtomicWriteHook([](const char*, const char*) { raise(SIGKILL); });
        p.SaveGarageFile();
        // If the save returned, the child would leave here without running the parent's test
        // cleanup, and the signal check below would fail.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(ReadFile(GaragePath()), old);
    // A fresh record proves that the surviving file still loads: it gives the kestrel, the moth is
    // added back, and no hawk appears because that save never finished.
    PlayerInfo& q = NewPlayer();
    EXPECT_TRUE(q.LoadGarageFile());
    EXPECT_EQ(GarageNames(q), (std::vector<std::string>{"kestrelDescriptor.txt", "mothDescriptor.txt"}));
}
