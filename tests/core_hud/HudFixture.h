#pragma once
// A display over a recording renderer: every screen quad and screen rectangle is kept with the
// texture, state and format requested at that moment, and the glyph rectangles of the two fonts are
// read back into texts (each test glyph's u is its character code / 256). The sound front hears the
// samples played. The display reads the real modules: the game core's fonts, the local player, the
// level's race, the roster's opponents (made from the counts each frame), the pedestrian
// manager and the clock (a test clock source); the hooks of the modules still to come are the
// fixture's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Core/hud/THud.h"
#include "Core/game/GameLevel.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/tmr.h"
#include "library/render/font/TFont.h"
#include "library/sound/CDAudio.h"
#include "library/sound/SoundMessages.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/gamedata/DemoDrivers.h"

namespace hudtest
{
struct Quad
{
    float x, y, w, h;
    uint32_t colour[4];  // 0 for a quad without colours
    float uv[4][2];
    std::string texture;
    uint32_t state;
    uint32_t format;
    bool rect;  // a screen rectangle (DrawRect2D), else a screen quad
};

struct Text
{
    std::string text;
    std::string font;
    float x, y, h;
};

struct Record
{
    TTextureRecord record{};
    std::string name;
};

class HudRender : public RecordingRender
{
public:
    std::vector<std::unique_ptr<Record>> textures;
    std::map<const TTextureRecord*, std::string> names;
    std::vector<Quad> quads;
    std::vector<std::string> loaded;
    bool software = false;

    bool IsSoftware() override { return software; }
    TTextureRecord* LoadTexture(const char* name) override
    {
        loaded.push_back(name);
        textures.push_back(std::make_unique<Record>());
        textures.back()->name = name;
        textures.back()->record.refCount = 1;
        RegisterTexture(&textures.back()->record, int32_t(textures.size()) + 10);
        names[&textures.back()->record] = name;
        return &textures.back()->record;
    }
    std::string NameOf(const TTextureRecord* t) const
    {
        auto it = names.find(t);
        return it == names.end() ? std::string() : it->second;
    }
    void DrawScreenQuad(float x, float y, float, float w, float h, const void* corners) override
    {
        Quad q{x, y, w, h, {}, {}, NameOf(GetTexture()), GetState(), GetVertexFormat(), false};
        const uint8_t* c = static_cast<const uint8_t*>(corners);
        for (int i = 0; i < 4; ++i)
        {
            std::memcpy(&q.uv[i][0], c + 8 * i, 4);
            std::memcpy(&q.uv[i][1], c + 8 * i + 4, 4);
        }
        quads.push_back(q);
    }
    void DrawRect2D(float x, float y, float w, float h, const void* corners) override
    {
        Quad q{x, y, w, h, {}, {}, NameOf(GetTexture()), GetState(), GetVertexFormat(), true};
        const uint8_t* c = static_cast<const uint8_t*>(corners);
        for (int i = 0; i < 4; ++i)
        {
            std::memcpy(&q.colour[i], c + 12 * i, 4);
            std::memcpy(&q.uv[i][0], c + 12 * i + 4, 4);
            std::memcpy(&q.uv[i][1], c + 12 * i + 8, 4);
        }
        quads.push_back(q);
    }

    static bool IsFont(const std::string& name) { return name == "HandelSMALL_Hud" || name == "handelLarge"; }

    // The glyph runs read back: a text ends where the pen jumps or the font changes.
    std::vector<Text> Texts() const
    {
        std::vector<Text> out;
        const Quad* prev = nullptr;
        for (const Quad& q : quads)
        {
            if (!q.rect || !IsFont(q.texture))
            {
                prev = nullptr;
                continue;
            }
            const char ch = char(int(std::lround(q.uv[0][0] * 256.0f)));
            if (prev && prev->texture == q.texture && std::fabs(prev->y - q.y) < 0.01f &&
                std::fabs(prev->x + prev->w - q.x) < 0.01f)
                out.back().text += ch;
            else
                out.push_back(Text{std::string(1, ch), q.texture, q.x, q.y, q.h});
            prev = &q;
        }
        return out;
    }
    std::vector<Quad> QuadsOf(const std::string& texture) const
    {
        std::vector<Quad> out;
        for (const Quad& q : quads)
            if (q.texture == texture)
                out.push_back(q);
        return out;
    }
};

// One sound heard through the front.
struct Played
{
    int32_t sample;
    float volume;
};
inline std::vector<Played> g_Played;
inline int32_t FindSample(const char* name)
{
    static const char* const known[] = {"CASHPING", "CASHBELL", "BIGCRASH", "BEEP1"};
    for (int32_t i = 0; i < 4; ++i)
        if (std::strcmp(name, known[i]) == 0)
            return 40 + i;
    return -1;
}
inline int32_t Msg2D(int32_t sample, float volume, uint32_t, float, int32_t)
{
    g_Played.push_back(Played{sample, volume});
    return 1;
}
constexpr int32_t BEEP = 43;

// The game clock in seconds, as the timer reads it through the test clock source.
inline double g_Clock = 0.0;
constexpr int64_t CLOCK_FREQUENCY = 1000000;
inline const tmr_ClockSource TEST_CLOCK = {
    [](int64_t* frequency) {
        *frequency = CLOCK_FREQUENCY;
        return true;
    },
    [] { return int64_t(g_Clock * double(CLOCK_FREQUENCY)); },
    [] { return uint32_t(g_Clock * 1000.0); },
};
// The roster's field for the next frame: opponents in play, wasted ones, and the racing count.
inline int32_t g_ActiveOpponents = 0;
inline int32_t g_Wasted = 0, g_Total = 0;
// The player's target for the next frame: the field's first opponent, given these values (its
// health through its car's part damage; a health of 25 or more).
inline bool g_HaveTarget = false;
inline THudTarget g_Target;
inline bool g_HavePlayerCar = true;
// The player's car as the frame reads it from the player record's driver.
inline THudCarState g_PlayerCar;

class HudTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Folders = std::make_unique<TestGameFolders>("hud");
        // The roster's opponents are AI drivers on the demo car.
        DemoDrivers::WriteCarFiles(m_Folders->Root() + "/game");
        ASSERT_FALSE(HasFatalFailure());
        std::string font;
        for (int c = 32; c < 127; ++c)
            font += std::to_string(c) + " " + std::to_string(c / 256.0) + " 0.0 " + std::to_string((c + 1) / 256.0) +
                    " 0.1 8 16\n";
        font += "-1\n";
        Put("assets/HandelSMALL_Hud.ftc", font);
        Put("assets/handelLarge.ftc", font);
        Put("assets/text/Misc_Strings_UK.txt",
            "m_tWOW \"WOW!\"\nm_tCP \"CP\"\nm_tLap \"Lap\"\nm_tCredits \"Credits\"\nm_tWasted \"Wasted\"\n"
            "m_tKills \"Kills\"\nm_tHealth \"Health\"\n");
        ASSERT_TRUE(MountAssetFolder(m_Folders->Root() + "/game"));
        TStringsDatabase::SetLanguage("UK");

        m_Render.Initialize(640, 480, 32);
        m_pSmall = std::make_unique<TFont>(&m_Render, "HandelSMALL_Hud");
        m_pLarge = std::make_unique<TFont>(&m_Render, "handelLarge");
        m_UseSmall = std::make_unique<ScopedGlobal<TFont*>>(kzGame::s_pFonts[0], m_pSmall.get());
        m_UseLarge = std::make_unique<ScopedGlobal<TFont*>>(kzGame::s_pFonts[1], m_pLarge.get());
        tmr_SetClockSource(&TEST_CLOCK);
        g_Clock = 0.0;
        tmr_Init();

        g_Played.clear();
        TSoundFront front;
        front.pfnFindSample = FindSample;
        front.pfnMsg2D = Msg2D;
        Sound_SetFront(&front);

        g_Clock = 0.0;
        g_ActiveOpponents = 0;
        g_Wasted = g_Total = 0;
        g_HaveTarget = false;
        g_Target = THudTarget{};
        g_Target.healthPercent = 100;
        g_HavePlayerCar = true;
        g_PlayerCar = THudCarState{};
        g_CDAudio.currentTrack = 0;
        hud_ResetTextScales();

        m_pRace = std::make_unique<RaceInfo>();
        m_pRace->m_bCountdownRunning = true;
        m_pRace->m_fCountdown = 100.0f;
        m_pPlayer = std::make_unique<PlayerInfo>();
        m_UseRace = std::make_unique<ScopedGlobal<RaceInfo*>>(kzGame::s_pRace, m_pRace.get());
        m_UsePlayer = std::make_unique<ScopedGlobal<PlayerInfo*>>(kzGame::s_pLocalPlayer, m_pPlayer.get());

        MakeHud();
    }

    void TearDown() override
    {
        m_pHud.reset();
        if (m_pPlayer)
            m_pPlayer->m_pTarget = nullptr;
        g_RosterOpponents.Clear();
        m_Field.clear();
        m_Drivers.Clear();
        Sound_SetFront(nullptr);
        g_CDAudio.currentTrack = 0;
        hud_ResetTextScales();
        tmr_SetClockSource(nullptr);
        tmr_Init();
        m_UsePlayer.reset();
        m_UseSmall.reset();
        m_UseLarge.reset();
        m_pSmall.reset();
        m_pLarge.reset();
        m_UseRace.reset();
        TStringsDatabase::UnloadAll();
        m_Folders.reset();
    }

    // The roster's opponent list made from the counts: in play ones, then wasted ones. The drivers
    // are made once and kept for the case.
    void SyncField()
    {
        g_RosterOpponents.Clear();
        const size_t n = size_t(std::max(g_ActiveOpponents + g_Wasted, 0));
        while (m_Field.size() < n)
            m_Field.push_back(m_Drivers.Opponent(true, false));
        for (size_t i = 0; i < n; ++i)
        {
            m_Field[i]->m_bInPlay = 1;
            m_Field[i]->m_bWasted = int32_t(i) >= g_ActiveOpponents ? 1 : 0;
            g_RosterOpponents.Append(m_Field[i]);
        }
        g_iRosterOpponentCount = g_Total;
    }

    // The field's first opponent as the player's target, with g_Target's values.
    void SyncTarget()
    {
        if (!g_HaveTarget || m_Field.empty())
            return;
        DemoOpponent* target = m_Field[0];
        m_pPlayer->m_pTarget = target;
        target->SetDisplayName(g_Target.driverName);
        target->m_ObjectiveText = g_Target.objective;
        target->m_fPlayerDistance = g_Target.distance;
        // The health of a car whose engine, transmission and wheels share one damage d: 100 - (3d >> 2).
        int32_t d = 0;
        while (d < 75 && 100 - ((3 * d) >> 2) > g_Target.healthPercent)
            ++d;
        int32_t* parts = target->m_Car.m_Damage.m_PartDamage;
        for (int32_t part : {CARPART_ENGINE, CARPART_TRANSMISSION, CARPART_LF_WHEEL, CARPART_RF_WHEEL, CARPART_LR_WHEEL,
                             CARPART_RR_WHEEL})
            parts[part] = d;
    }

    // No race loaded.
    void DropRace() { kzGame::s_pRace = nullptr; }

    void MakeHud()
    {
        m_pHud.reset();
        m_pHud = std::make_unique<THud>(&m_Render, 640, 480);
    }

    void Put(const std::string& relative, const std::string& text)
    {
        m_Folders->WriteGame(relative, std::vector<uint8_t>(text.begin(), text.end()));
    }

    // One frame of the display, with the player's car and the followed car (none when null).
    void DrawFrame(const THudCarState* followed = nullptr, float dt = 0.02f)
    {
        m_Render.quads.clear();
        SyncField();
        SyncTarget();
        m_pHud->DrawState(g_HavePlayerCar ? &g_PlayerCar : nullptr, followed, dt);
    }

    std::vector<std::string> TextStrings() const
    {
        std::vector<std::string> out;
        for (const Text& t : m_Render.Texts())
            out.push_back(t.text);
        return out;
    }
    bool Shows(const std::string& text) const
    {
        for (const Text& t : m_Render.Texts())
            if (t.text == text)
                return true;
        return false;
    }
    bool ShowsPrefix(const std::string& prefix) const
    {
        for (const Text& t : m_Render.Texts())
            if (t.text.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    std::unique_ptr<TestGameFolders> m_Folders;
    std::unique_ptr<ScopedGlobal<RaceInfo*>> m_UseRace;
    std::unique_ptr<ScopedGlobal<TFont*>> m_UseSmall, m_UseLarge;
    std::unique_ptr<ScopedGlobal<PlayerInfo*>> m_UsePlayer;
    DemoDrivers m_Drivers;
    std::vector<DemoOpponent*> m_Field;  // m_Drivers'
    ScopedGlobal<int32_t> m_KeepRacingCount{g_iRosterOpponentCount};
    HudRender m_Render;
    std::unique_ptr<TFont> m_pSmall, m_pLarge;
    std::unique_ptr<RaceInfo> m_pRace;
    std::unique_ptr<PlayerInfo> m_pPlayer;
    std::unique_ptr<THud> m_pHud;
};
}  // namespace hudtest
