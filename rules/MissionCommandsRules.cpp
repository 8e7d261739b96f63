// The commands of a mission on values, the race's rules and awards, and texts: variables, globals,
// vectors and the vector lists, the clock, credits and time, the repair, recovery and handbrake
// switches, the cut-scene and ticker texts, the statistics line and the stop.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Core/game/GameLevel.h"
#include "Core/game/MissionSeams.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Core/hud/THud.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "rules/MissionCommandsInternal.h"
#include "vehicles/CarDriver.h"

namespace
{
using namespace mission;

// --- values -----------------------------------------------------------------------------------------

void SetVar(Mission& m, float* table)
{
    const int32_t i = m.GetInt();
    const float value = m.GetFloat();
    if (SlotInRange(i))
        table[i] = value;
}

void SetVectorCommand(Mission& m)
{
    MissionPosRef& destination = m.m_PosRefs[Mission::POSREF_A];
    MissionPosRef& source = m.m_PosRefs[Mission::POSREF_B];
    m.GetPosition(destination);
    m.GetPosition(source);
    m.SetVector(destination, source);
}

// Moves the reader just past the word label (compared in any case); false at the end of the text.
bool SkipToLabel(Mission& m, TLex& lex, const TString& label)
{
    for (;;)
    {
        const int32_t kind = lex.TokenType();
        if (kind == TLEX_END)
        {
            // The word reader's own complaint at the end comes first.
            m.GetString(&lex);
            return false;
        }
        if (kind != TLEX_WORD && kind != TLEX_STRING)
        {
            lex.NextToken();
            continue;
        }
        if (SameWord(m.GetString(&lex), label.c_str()))
            return true;
    }
}

void LoadVectors(Mission& m)
{
    const TString word = m.GetString();
    if (!SameWord(word, "VECARRAY"))
    {
        m.ReportError("TOKEN_LOAD_VECTORS: Expecting VECARRAY.");
        return;
    }
    const int32_t first = m.GetInt();
    if (first < 1 || first >= Mission::kSlots)
    {
        m.ReportError("TOKEN_LOAD_VECTORS: Invalid Index.");
        return;
    }
    const TString label = m.GetLabel();
    // The script is the level's data: a missing one raises here as it does at the load.
    const auto list = std::make_unique<TLex>(GetAsset(m.m_ScriptName.c_str()));
    if (!SkipToLabel(m, *list, label))
    {
        m.ReportError("TOKEN_LOAD_VECTORS: Couldnt find label.");
        return;
    }
    const int32_t count = m.GetInt();
    for (int32_t i = 0; i < count; ++i)
    {
        if (first + i >= Mission::kSlots)
        {
            m.ReportError("TOKEN_LOAD_VECTORS: Vecarray overflow.");
            return;
        }
        m.m_vVecArray[first + i] = m.GetPosition(m.m_PosRefs[Mission::POSREF_A], list.get());
    }
}

// --- rules and awards ---------------------------------------------------------------------------

void SetGameTime(Mission& m)
{
    const int32_t first = m.GetInt();
    RaceInfo* race = CurrentRace();
    if (first == int32_t(Mission::kOff) || first == int32_t(Mission::kOn))
    {
        if (race)
            race->m_bCountdownRunning = first == int32_t(Mission::kOn);
        return;
    }
    const int32_t seconds = m.GetTripleRest(first);
    if (PlayerInfo* player = Player())
    {
        // What was left of the old countdown is banked for the bonus screen.
        if (race)
            m.m_fBankedTime += race->m_fCountdown;
        player->SetTimeRemaining(float(seconds));
    }
}

void AwardCredits(Mission& m)
{
    const int32_t credits = m.GetTripleRest(m.GetInt());
    if (PlayerInfo* player = Player())
        player->AddCredits(credits, false);
}

void AwardTime(Mission& m)
{
    const int32_t first = m.GetInt();
    if (first == int32_t(Mission::kOff) || first == int32_t(Mission::kOn))
    {
        g_GameDataSettings.bBlockTimeAwards = first == int32_t(Mission::kOff);
        return;
    }
    const int32_t seconds = m.GetTripleRest(first);
    if (PlayerInfo* player = Player())
        player->AwardTime(seconds);
}

bool ReadOff(Mission& m) { return m.GetFloat() == Mission::kOff; }

void SetHandbrake(Mission& m)
{
    const bool off = ReadOff(m);
    kzGame::s_bHandbrakeOff = off ? 1 : 0;
    CarDriver* car = PlayerCar();
    if (off || !m.m_bCutscene || !car)
        return;
    // The car stops where the cut-scene found it, wheels all but straight.
    car->m_Car.m_bHandbrake = 1;
    car->m_Car.m_Throttle = 0.0f;
    car->m_Car.m_Steer = 0.01f;
}

// --- texts ------------------------------------------------------------------------------------------

// The cut-scene text and the ticker are the display's message layers, made and ended with it.
bool HasDisplay() { return g_pHudMessages != nullptr; }

void MissionText(Mission& m)
{
    if (!HasDisplay())
        return;
    if (TokenKind(m) == TLEX_WORD)
    {
        TString text = PageText(m, m.GetString());
        if (char* p = text.Data())
            for (; *p; ++p)
                if (*p == '\n')
                    *p = ' ';
        g_pHudMessages->SetCutsceneText(text.c_str());
        return;
    }
    const TString text = m.GetString();
    // Quoted texts in a row make one typewriter text.
    if (m.m_nPrevCommand == Mission::TOKEN_MISSION_TEXT)
        g_pHudMessages->AppendCutsceneText(text.c_str());
    else
        g_pHudMessages->SetCutsceneText(text.c_str());
}

void MissionMessage(Mission& m)
{
    if (!HasDisplay())
        return;
    const bool key = TokenKind(m) == TLEX_WORD;
    const TString word = m.GetString();
    if (!key)
    {
        g_pHudMessages->AddTickerMessage(word.c_str());
        return;
    }
    // Each line of the key's text is a message of its own, an empty last one included.
    const TString text = PageText(m, word);
    const char* start = text.c_str();
    for (;;)
    {
        const char* end = std::strchr(start, '\n');
        const TString piece = end ? TString(std::string(start, end).c_str()) : TString(start);
        g_pHudMessages->AddTickerMessage(piece.c_str());
        if (!end)
            break;
        start = end + 1;
    }
}

// A page text for SET_STRING: the last key found is kept with its text, so that a statistics line
// rebuilt every frame looks its key up once. Missing keys go to the page every time (it reports them).
const char* StatsPageText(Mission& m, const char* key)
{
    if (m.m_StatsKeyPage == m.m_hStringsPage && m.m_StatsKey.text[0] != '\0' &&
        strcasecmp(m.m_StatsKey.text, key) == 0)
        return m.m_StatsKeyText.c_str();
    const TString name(key);
    TStringDatabasePage* page = TStringsDatabase::FindPage(m.m_hStringsPage);
    if (page == nullptr || !page->HasSection(name))
    {
        m.m_StatsKeyText = PageText(m, name);
        m.m_StatsKey.text[0] = '\0';
        return m.m_StatsKeyText.c_str();
    }
    m.m_StatsKeyText = page->SetSection(name);
    std::snprintf(m.m_StatsKey.text, sizeof(m.m_StatsKey.text), "%s", key);
    m.m_StatsKeyPage = m.m_hStringsPage;
    return m.m_StatsKeyText.c_str();
}

void SetString(Mission& m)
{
    m.m_StatsText.Clear();
    MissionWord word;
    while (TokenKind(m) != TLEX_END && m.m_nError == 0)
    {
        if (!m.GetWord(word))
            break;
        const int32_t item = Mission::LookupKeyword(word.text, Mission::s_TextItems);
        if (item == Mission::TOKEN_END)
            break;
        switch (item)
        {
        case Mission::TOKEN_INTEGER: m.m_StatsText.AppendFormat("%d", m.GetInt()); break;
        case Mission::TOKEN_FLOAT: m.m_StatsText.AppendFormat("%4.4f", double(m.GetFloat())); break;
        case Mission::TOKEN_STRING:
        {
            const bool key = TokenKind(m) == TLEX_WORD;
            MissionWord text;
            m.GetWord(text);
            m.m_StatsText.Append(key ? StatsPageText(m, text.text) : text.text);
            break;
        }
        case Mission::TOKEN_CLEAR: m.m_StatsText.Clear(); break;
        default: break;
        }
    }
}

void SetMissionStats(Mission& m)
{
    if (g_pHud)
        g_pHud->SetMissionStatusText(m.m_StatsText.c_str());
}

void StopMission(Mission& m)
{
    kzGame::RequestGameState(GAMESTATE_INGAME);
    m.m_bSkipCutscene = 0;
}
}  // namespace

namespace mission
{
bool ExecuteRuleCommand(Mission& m, int32_t command)
{
    switch (command)
    {
    case Mission::TOKEN_SET_VAR: SetVar(m, m.m_fVarArray); return true;
    case Mission::TOKEN_SET_GLOBAL: SetVar(m, Mission::s_fGlobalVars); return true;
    case Mission::TOKEN_SET_VECTOR: SetVectorCommand(m); return true;
    case Mission::TOKEN_LOAD_VECTORS: LoadVectors(m); return true;
    case Mission::TOKEN_SET_GAME_TIME: SetGameTime(m); return true;
    case Mission::TOKEN_AWARD_CREDITS: AwardCredits(m); return true;
    case Mission::TOKEN_AWARD_TIME: AwardTime(m); return true;
    case Mission::TOKEN_SET_REPAIR: kzGame::s_bRepairsDisabled = ReadOff(m) ? 1 : 0; return true;
    case Mission::TOKEN_SET_RESPAWN: g_GameDataSettings.bRecoveryDisabled = ReadOff(m); return true;
    case Mission::TOKEN_SET_HANDBRAKE: SetHandbrake(m); return true;
    case Mission::TOKEN_MISSION_TEXT: MissionText(m); return true;
    case Mission::TOKEN_MISSION_MESSAGE: MissionMessage(m); return true;
    case Mission::TOKEN_SET_STRING: SetString(m); return true;
    case Mission::TOKEN_SET_MISSION_STATS: SetMissionStats(m); return true;
    case Mission::TOKEN_SET_MISSION_STOP: StopMission(m); return true;
    default: return false;
    }
}
}  // namespace mission
