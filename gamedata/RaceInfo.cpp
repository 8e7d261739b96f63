/*
 * Fills a race record from tokenised text and runs its countdown clock. The two constructors that
 * read text first reset the fields, then read the record, then the localised strings, and set the
 * clock last because its start value comes from the times just read. The strings come from a
 * second lexer or from a per-country file found by the race's name. The global game settings
 * supply the country, the difficulty and the free-play switch, and two of their flags are cleared
 * whenever a race is constructed. UpdateTimer and AddTime then work on the countdown alone.
 */
#include "gamedata/RaceInfo.h"

#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Descriptor.h"

RaceInfo::RaceInfo()
{
    ClearGameCoreSwitches();
    Clear();
}

// A refused record leaves no list entries behind: the lists free their items as they go.
RaceInfo::RaceInfo(TLex& race)
{
    ClearGameCoreSwitches();
    Clear();
    Read(race);
    // Must follow Read: the file name is built from m_Name.
    LoadWorldStrings();
    ResetTimer();
}

RaceInfo::RaceInfo(TLex& race, TLex& strings)
{
    ClearGameCoreSwitches();
    Clear();
    Read(race);
    ReadStrings(strings);
    ResetTimer();
}

RaceInfo::RaceInfo(const RaceInfo& from)
{
    ClearGameCoreSwitches();
    *this = from;
}

// Copies the lists item by item through RaceNumberList. Unlike construction, plain assignment
// leaves the two global switches as they are.
RaceInfo& RaceInfo::operator=(const RaceInfo& from) = default;

void RaceInfo::ClearGameCoreSwitches()
{
    g_GameDataSettings.bBlockTimeAwards = false;
    g_GameDataSettings.bDriverStartSwitch = false;
}

void RaceInfo::Clear()
{
    for (TString* s : {&m_Name, &m_DisplayName, &m_Description, &m_Track, &m_WeatherDesc, &m_MissionDesc,
                       &m_UIBackground, &m_MOPaletteSection})
        s->Clear();
    for (TString& s : m_CopDesc)
        s.Clear();
    m_iType = 0;
    m_bMission = false;
    m_iLaps = 0;
    for (int i = 0; i < 3; ++i)
    {
        m_Timer[i] = 0.0f;
        m_LapBonus[i] = m_CheckpointBonus[i] = m_PedBonus[i] = m_CarBonus[i] = 0;
    }
    m_iNumOpponents = 0;
    m_iOpponentNastiness = 0;
    // In thousands, as the text gives it, until Read converts it to credits.
    m_iMaxOpponentValue = 4000;
    m_iNumCheckpoints = 0;
    m_fLastCheckpointTime = 0.0f;
    m_iPedestrianTotal = 0;
    m_bCountdownFrozen = false;
    m_ExplicitOpponents.Free();
    m_PowerupExclusions.Free();
    m_bAddOn = false;
    m_bCountdownRunning = true;
    // The times are zero by now, so outside free play the countdown starts at 0 until a later
    // ResetTimer.
    ResetTimer();
}

// Builds one binding per keyword, each pointing straight at the field it fills, then lets
// ReadDescriptor run the lexer against the list. The number passed with a binding is how many
// values follow the keyword, so TIMER and the four bonuses take three, one per difficulty.
void RaceInfo::Read(TLex& lex)
{
    // Gives the RACE keyword's value somewhere to go; nothing reads it afterwards.
    TString droppedRace;
    TPtrList b;
    auto str = [&](const char* k, TString* t) { b.Append((new TTokenBinding)->InitString(k, t, 1)); };
    auto num = [&](const char* k, int32_t* t, int32_t n) { b.Append((new TTokenBinding)->InitInt(k, t, n)); };
    str("RACE", &droppedRace);
    str("NAME", &m_Name);
    str("TRACK", &m_Track);
    num("TYPE", &m_iType, 1);
    b.Append((new TTokenBinding)->InitBool("MISSION", &m_bMission, 1));
    num("LAPS", &m_iLaps, 1);
    b.Append((new TTokenBinding)->InitFloat("TIMER", m_Timer, 3));
    num("CHECKPOINT_BONUS", m_CheckpointBonus, 3);
    num("BONUS_LAPS", m_LapBonus, 3);
    num("BONUS_PEDS", m_PedBonus, 3);
    num("BONUS_CARS", m_CarBonus, 3);
    num("NUM_OPPONENTS", &m_iNumOpponents, 1);
    num("OPPONENT_NASTINESS", &m_iOpponentNastiness, 1);
    num("MAX_OPPONENT_VALUE", &m_iMaxOpponentValue, 1);
    str("OPPONENT_PATHS", &m_OpponentPaths);
    str("CAMERA_PATH", &m_CameraPath);
    str("CAMERA_INTEREST_PATH", &m_CameraInterestPath);
    str("POWERUPS", &m_Powerups);
    str("POWERUPS_SAVENAME", &m_PowerupsSaveName);
    b.Append((new TTokenBinding)->InitIntList("EXPLICIT_OPPONENT", &m_ExplicitOpponents, 1));
    b.Append((new TTokenBinding)->InitIntList("POWERUP_EXCLUSION", &m_PowerupExclusions, 1));
    str("DRONE_PATHS", &m_DronePaths);
    b.Append((new TTokenBinding)->InitVec3List("OPPONENT_RESPAWN_POINT", &m_OpponentRespawnPoints, 1));
    str("MISSION_DESC", &m_MissionDesc);
    str("WEATHER_DESC", &m_WeatherDesc);
    num("NUM_CHECKPOINTS", &m_iNumCheckpoints, 1);
    num("RACE_ID", &m_iRaceId, 1);
    num("RACE_DEPENDENCY", &m_iRaceDependency, 1);
    str("WORLD", &m_World);
    str("DISPLAY_NAME", &m_DisplayName);
    str("DESCRIPTION", &m_Description);
    b.Append((new TTokenBinding)->InitBool("ADDON", &m_bAddOn, 1));
    str("UI_BACKGROUND", &m_UIBackground);
    str("MO_PALETTE_SECTION", &m_MOPaletteSection);
    str("COP_DESC_1", &m_CopDesc[0]);
    str("COP_DESC_2", &m_CopDesc[1]);
    str("COP_DESC_3", &m_CopDesc[2]);
    str("COP_DESC_4", &m_CopDesc[3]);
    str("COP_DESC_5", &m_CopDesc[4]);
    str("COP_DESC_6", &m_CopDesc[5]);
    b.Append((new TTokenBinding)->InitSkipOrEnd("END", true));
    ReadDescriptor(lex, b);
    // Written in thousands, held in credits; the default counts too.
    m_iMaxOpponentValue = gamedata_ThousandsToCredits(m_iMaxOpponentValue);
}

void RaceInfo::ReadStrings(TLex& lex)
{
    TPtrList b;
    b.Append((new TTokenBinding)->InitString("WORLD", &m_World, 1));
    b.Append((new TTokenBinding)->InitString("DISPLAY_NAME", &m_DisplayName, 1));
    b.Append((new TTokenBinding)->InitString("DESCRIPTION", &m_Description, 1));
    b.Append((new TTokenBinding)->InitSkipOrEnd("END", true));
    ReadDescriptor(lex, b);
}

void RaceInfo::LoadWorldStrings()
{
    const TString name = TString::Format("%s_Strings_%s.txt", m_Name.c_str(),
                                         gamedata_CountryCode(g_GameDataSettings.iCountry));
    TBuffer text;
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(name.c_str(), text))
        return;
    TLex lex(text);
    ReadStrings(lex);
}

void RaceInfo::ResetTimer()
{
    if (g_GameDataSettings.bFreePlay && g_pBleakDB && g_pBleakDB->m_pOptions)
    {
        // The option is in minutes and the countdown in seconds: 2.5 gives 150.
        m_fCountdown = g_pBleakDB->m_pOptions->m_fFreeRaceTimer * 60.0f;
        return;
    }
    int32_t level = g_GameDataSettings.iDifficulty;
    // The setting is the game core's; a value outside the three would read past the table.
    if (level < 0 || level > 2)
        level = 1;
    m_fCountdown = m_Timer[level];
}

bool RaceInfo::UpdateTimer(float step)
{
    if (m_bCountdownRunning)
    {
        if (m_fCountdown > 0.0f)
        {
            if (!m_bCountdownFrozen)
                m_fCountdown -= step;
        }
        else
        {
            m_fCountdown = 0.0f;
        }
    }
    return m_fCountdown <= 0.0f;
}

void RaceInfo::AddTime(float seconds)
{
    m_fCountdown += seconds;
}
