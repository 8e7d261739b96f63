#pragma once
// One race or mission: its track, win conditions, laps, checkpoints, per-difficulty times and
// bonuses, opponents, cops and texts, its place in the career, and its countdown clock. Per-difficulty
// values are easy, normal, hard.
#include <cstdint>

#include "library/foundation/TLex.h"
#include "library/foundation/TPtrList.h"
#include "library/foundation/TString.h"

class RaceInfo
{
public:
    // Free driving.
    RaceInfo();
    // A per-track race file.
    explicit RaceInfo(TLex& race);
    // A record of the races file with its strings record.
    RaceInfo(TLex& race, TLex& strings);
    RaceInfo(const RaceInfo&) = delete;
    RaceInfo& operator=(const RaceInfo&) = delete;
    ~RaceInfo();

    void Clear();
    void Read(TLex& lex);
    void ReadStrings(TLex& lex);
    // "<name>_Strings_<country>.txt", when it exists, overwrites the world and the texts.
    void LoadWorldStrings();
    void ResetTimer();
    // True when the countdown is at or below 0 (also when it is not running).
    bool UpdateTimer(float step);
    void AddTime(float seconds);

    int32_t ExplicitOpponentCount() const { return m_ExplicitOpponents.Count(); }
    int32_t PowerupExclusionCount() const { return m_PowerupExclusions.Count(); }
    int32_t RespawnPointCount() const { return m_OpponentRespawnPoints.Count(); }

    bool m_bCountdownFrozen = false;
    TString m_World;
    TString m_Name;
    TString m_DisplayName;
    TString m_Description;
    TString m_Track;
    int32_t m_iType = 0;
    bool m_bMission = false;
    int32_t m_iLaps = 0;
    float m_Timer[3] = {};
    int32_t m_LapBonus[3] = {};
    int32_t m_CheckpointBonus[3] = {};
    int32_t m_PedBonus[3] = {};
    int32_t m_CarBonus[3] = {};
    int32_t m_iNumOpponents = 0;
    int32_t m_iOpponentNastiness = 0;
    int32_t m_iMaxOpponentValue = 4000;
    TString m_OpponentPaths;
    TString m_CameraPath;
    TString m_CameraInterestPath;
    TPtrList m_ExplicitOpponents;   // int32_t each
    TPtrList m_PowerupExclusions;   // int32_t each
    int32_t m_iNumCheckpoints = 0;
    TString m_Powerups;
    TString m_PowerupsSaveName;
    TString m_DronePaths;
    TPtrList m_OpponentRespawnPoints;  // float[3] each
    TString m_WeatherDesc;
    TString m_MissionDesc;
    int32_t m_iRaceDependency = 0;
    int32_t m_iRaceId = 0;
    float m_fLastCheckpointTime = 0.0f;
    int32_t m_iPedestrianTotal = 0;
    bool m_bAddOn = false;
    TString m_UIBackground;
    TString m_MOPaletteSection;
    TString m_CopDesc[6];
    float m_fCountdown = 0.0f;
    bool m_bCountdownRunning = true;

private:
    void ClearLists();
    void FreeLists();
    void ClearGameCoreSwitches();
};
