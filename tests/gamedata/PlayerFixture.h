#pragma once
// A database of three cars (one an add-on) with the career's texts, installed as the one database,
// with the display's message layers and the game camera standing by, and real drivers of the demo
// car for the record's vehicle and targets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Core/hud/HudMessages.h"
#include "Network/NetNode.h"
#include "gamedata/BleakDB.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/Serializer.h"
#include "tests/common/HudTexts.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/gamedata/DemoDrivers.h"
#include "tests/gamedata/GameDataFixture.h"
#include "vehicles/TCamera.h"

// The car's nine upgrade counters, per category: level, slots, maximum.
inline std::vector<int32_t> Counters(const CarDriver& driver)
{
    std::vector<int32_t> out;
    for (const TCarUpgrade& u : driver.m_Car.m_Upgrades)
        out.insert(out.end(), {u.m_Level, u.m_Slots, u.m_Maximum});
    return out;
}
inline void SetCounters(CarDriver& driver, const std::vector<int32_t>& values)
{
    for (int32_t c = 0; c < CAR_UPGRADE_COUNT; ++c)
        driver.m_Car.m_Upgrades[c] = TCarUpgrade{values[size_t(c * 3)], values[size_t(c * 3 + 1)], values[size_t(c * 3 + 2)]};
}

class PlayerFixture : public GameDataFixture
{
protected:
    void SetUp() override
    {
        GameDataFixture::SetUp();
        m_SavedTables = g_DifficultyTables;
        DemoDrivers::WriteCarFiles(Root() + "/game");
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
        ClearHud();
        m_Camera.SetEyePoint(kUnaimed.x, kUnaimed.y, kUnaimed.z);
        m_Camera.SetLookAtPoint(kUnaimed.x, kUnaimed.y, kUnaimed.z);
    }
    void TearDown() override
    {
        m_Player.reset();
        m_Drivers.Clear();
        if (g_pBleakDB == m_Db.get())
            g_pBleakDB = nullptr;
        if (g_pPlayerDB == m_Db.get())
            g_pPlayerDB = nullptr;
        m_Db.reset();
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

    // Fresh message layers: nothing shown yet.
    void ClearHud()
    {
        m_pHud = std::make_unique<THudMessages>(nullptr, 640, 480);
        g_pHudMessages = m_pHud.get();
    }
    // What the layers show: the ticker's lines (one a message, the layers having no font to wrap by),
    // the text pop-ups and the time pop-ups read back as seconds.
    std::vector<std::string> Ticker() const { return TickerTexts(*m_pHud); }
    std::vector<std::string> Popups() const
    {
        std::vector<std::string> out;
        for (void* p : m_pHud->GetTextPopups())
            out.emplace_back(static_cast<THudPopup*>(p)->text.c_str());
        return out;
    }
    std::vector<int32_t> TimePopups() const
    {
        std::vector<int32_t> out;
        for (void* p : m_pHud->GetTimePopups())
        {
            // "+60", "-90", "+1:01".
            const std::string text = static_cast<THudPopup*>(p)->text.c_str();
            const int32_t sign = text[0] == '-' ? -1 : 1;
            const size_t colon = text.find(':');
            const int32_t seconds = colon == std::string::npos
                                        ? std::atoi(text.c_str() + 1)
                                        : std::atoi(text.c_str() + 1) * 60 + std::atoi(text.c_str() + colon + 1);
            out.push_back(sign * seconds);
        }
        return out;
    }

    std::unique_ptr<BleakDB> m_Db;
    std::unique_ptr<PlayerInfo> m_Player;
    TDifficultyTables m_SavedTables;
    std::unique_ptr<THudMessages> m_pHud;
    ScopedGlobal<THudMessages*> m_UseHud{g_pHudMessages};
    // The game camera, its fixed points far from anything a test places until the record aims it.
    static constexpr Vec3 kUnaimed{-999.0f, -999.0f, -999.0f};
    TCamera m_Camera;
    ScopedGlobal<TCamera*> m_UseCamera{kzGame::s_pPlayerCamera, &m_Camera};
    // The network car list starts and ends empty.
    struct NetworkCarsCleared
    {
        NetworkCarsCleared() { g_NetworkCars.Clear(); }
        ~NetworkCarsCleared() { g_NetworkCars.Clear(); }
    } m_NetworkCarsCleared;
    ScopedGlobal<float> m_KeepClock{kzGame::s_fGameClock};
    DemoDrivers m_Drivers;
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
