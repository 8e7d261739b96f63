#pragma once
// A database of three cars (one an add-on) with the career's texts, installed as the one database,
// and a game core seen through the career's values: the HUD's texts are logged, and fake cars stand
// in for the drivers behind the vehicle operations.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gamedata/BleakDB.h"
#include "gamedata/CareerGameValues.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/Serializer.h"
#include "tests/gamedata/GameDataFixture.h"

// What the car of a fake driver holds; its address stands for the driver (gamedata never looks
// inside a driver).
struct FakeCar
{
    int32_t counters[9] = {};  // per category: level, slots, maximum
    bool wasted = false;
    int recovers = 0;
    int32_t lastRecoverArgument = -1;
    Vec3 position{};
    int shownAsTarget = 0;  // 1 shown, -1 hidden, 0 never told

    CarDriver* Driver() { return reinterpret_cast<CarDriver*>(this); }
    static FakeCar& Of(const CarDriver* driver) { return *reinterpret_cast<FakeCar*>(const_cast<CarDriver*>(driver)); }
};

struct HudLog
{
    std::vector<std::string> ticker;
    std::vector<std::string> popups;
    std::vector<int32_t> timePopups;
    struct LookAt
    {
        CarDriver* target;
        Vec3 eye;
        Vec3 lookAt;
    };
    std::vector<LookAt> lookAts;
    std::vector<int32_t> scores;
};

inline HudLog g_HudLog;

class PlayerFixture : public GameDataFixture
{
protected:
    void SetUp() override
    {
        GameDataFixture::SetUp();
        m_SavedTables = g_DifficultyTables;
        m_SavedValues = g_CareerGameValues;
        g_HudLog = HudLog{};
        Put("Options.txt", "OPTIONS END");
        Put("text/Misc_Strings_UK.txt",
            "s_tcashStrings_CashedInSome \"Cashed in %s\" s_tcashStrings_Shiiet \"Sold %s\" "
            "s_tcashStrings_Kisss \"Kissed %s goodbye\" s_tAwardCreditsString \"credits\" "
            "s_tLalaStringArmour \"armour\" s_tLalaStringPower \"power\" s_tLalaStringOffensive \"offensive\" "
            "s_tDumbSoulMessageNoMoreCredits \"No more credits\" s_tDumbSoulMessageTakenYourSoul \"Soul taken\" "
            "s_tRecoveryDisabled \"No recovery\" s_tRecoveringForFree \"Free recovery\" s_tRecoverCost \"Recovery\"");
        Put("tracks/t/t.txt", "NAME \"T\"");
        Put("races.txt", "RACE \"r\" NAME \"r\" TRACK \"t\" END\nRACE \"m\" NAME \"m\" TRACK \"t\" MISSION 1 END\n");
        Put("text/Races_Strings_UK.txt", "RACE \"r\" WORLD \"W\" END\nRACE \"m\" WORLD \"W\" END\n");
        Put("Car_Descriptor.txt", "CAR NAME \"Kestrel4\" DESCRIPTOR \"kestrelDescriptor.txt\" END\n"
                                  "CAR NAME \"Hawk\" DESCRIPTOR \"hawkDescriptor.txt\" END\n");
        Put("text/Car_Strings_UK.txt", "CAR END\nCAR END\n");
        Put("cars/Kestrel4/kestrelDescriptor.txt", "x");
        Put("cars/Hawk/hawkDescriptor.txt", "x");
        // Not in the car list: found as an add-on car.
        Put("cars/moth/moth.txt", "NAME \"moth\" DESCRIPTOR \"mothDescriptor.txt\"");
        Put("difficulty.txt", "END");
        Mount();
        m_Db = std::make_unique<BleakDB>("Options.txt");
        g_pBleakDB = g_pPlayerDB = m_Db.get();

        g_CareerGameValues = TCareerGameValues{};
        g_CareerGameValues.pfnAddTickerMessage = [](const char* t) { g_HudLog.ticker.emplace_back(t); };
        g_CareerGameValues.pfnAddPopupText = [](const char* t) { g_HudLog.popups.emplace_back(t); };
        g_CareerGameValues.pfnAddTimeBonusPopup = [](int32_t s) { g_HudLog.timePopups.push_back(s); };
        g_CareerGameValues.pfnCameraLookAt = [](CarDriver* target, const Vec3& eye, const Vec3& at) {
            g_HudLog.lookAts.push_back({target, eye, at});
        };
        TCareerVehicleOps& ops = g_CareerGameValues.vehicle;
        ops.pfnGetUpgrades = [](const CarDriver* v, int32_t out[9]) {
            for (int i = 0; i < 9; ++i)
                out[i] = FakeCar::Of(v).counters[i];
        };
        ops.pfnSetUpgrades = [](CarDriver* v, const int32_t in[9]) {
            for (int i = 0; i < 9; ++i)
                FakeCar::Of(v).counters[i] = in[i];
        };
        ops.pfnIsWasted = [](const CarDriver* v) { return FakeCar::Of(v).wasted; };
        ops.pfnClearWasted = [](CarDriver* v) { FakeCar::Of(v).wasted = false; };
        ops.pfnRecover = [](CarDriver* v, int32_t argument) {
            ++FakeCar::Of(v).recovers;
            FakeCar::Of(v).lastRecoverArgument = argument;
        };
        ops.pfnGetPosition = [](const CarDriver* v, Vec3* out) {
            *out = FakeCar::Of(v).position;
            return true;
        };
        ops.pfnShowAsTarget = [](CarDriver* v, bool shown) { FakeCar::Of(v).shownAsTarget = shown ? 1 : -1; };
    }
    void TearDown() override
    {
        m_Player.reset();
        if (g_pBleakDB == m_Db.get())
            g_pBleakDB = nullptr;
        if (g_pPlayerDB == m_Db.get())
            g_pPlayerDB = nullptr;
        m_Db.reset();
        g_CareerGameValues = m_SavedValues;
        g_DifficultyTables = m_SavedTables;
        GameDataFixture::TearDown();
    }

    PlayerInfo& NewPlayer()
    {
        m_Player = std::make_unique<PlayerInfo>();
        return *m_Player;
    }
    // Sets the three values of every difficulty.
    static void SetAll(int32_t (&table)[3], int32_t value) { table[0] = table[1] = table[2] = value; }

    std::string GaragePath() const { return Root() + "/user/" + PlayerInfo::GARAGE_FILE; }

    std::unique_ptr<BleakDB> m_Db;
    std::unique_ptr<PlayerInfo> m_Player;
    TDifficultyTables m_SavedTables;
    TCareerGameValues m_SavedValues;
};

// Bytes of a stream as the serialiser lays them out, for hand-made inputs and expected layouts.
struct StreamBytes
{
    std::vector<uint8_t> bytes;
    StreamBytes& Int(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    StreamBytes& Byte(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    StreamBytes& Str(const std::string& s)
    {
        Int(int32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    StreamBytes& Block(const int32_t (&v)[9])
    {
        for (int32_t x : v)
            Int(x);
        return *this;
    }
    // The garage file: the body's length, then the body.
    std::vector<uint8_t> AsFile() const
    {
        StreamBytes file;
        file.Int(int32_t(bytes.size()));
        file.bytes.insert(file.bytes.end(), bytes.begin(), bytes.end());
        return file.bytes;
    }
};

inline std::vector<uint8_t> Written(const std::function<bool(Serializer&)>& write)
{
    MemorySerializer out(Serializer::MODE_WRITE);
    EXPECT_TRUE(write(out));
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

inline std::vector<std::string> GarageNames(const PlayerInfo& p)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < p.GetGarageCount(); ++i)
        names.emplace_back(p.GetGarageCar(i)->m_Name.c_str());
    return names;
}
