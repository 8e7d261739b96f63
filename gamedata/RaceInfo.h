#pragma once
// One race or mission: its track, win conditions, laps, checkpoints, per-difficulty times and
// bonuses, opponents, cops and texts, its place in the career, and its countdown clock. Per-difficulty
// values are easy, normal, hard.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "library/foundation/TLex.h"
#include "library/foundation/TPtrList.h"
#include "library/foundation/TString.h"

// A list of a race's own groups of N numbers, one allocation each as the descriptor reader makes them
// (`new T` for one number, `new T[N]` for more): the items go with the list, and a copy of the list
// holds copies of them, so that two races never share one.
template <typename T, int N>
class RaceNumberList : public TPtrList
{
public:
    RaceNumberList() = default;
    RaceNumberList(const RaceNumberList& from) : TPtrList() { AppendCopiesOf(from); }
    RaceNumberList& operator=(const RaceNumberList& from)
    {
        if (this != &from)
        {
            Free();
            AppendCopiesOf(from);
        }
        return *this;
    }
    ~RaceNumberList() { Free(); }

    // Deletes the items and empties the list.
    void Free() noexcept
    {
        for (void* item : *this)
            Delete(static_cast<T*>(item));
        Clear();
    }

private:
    static void Delete(T* item) noexcept
    {
        if constexpr (N == 1)
            delete item;
        else
            delete[] item;
    }
    void AppendCopiesOf(const RaceNumberList& from)
    {
        for (void* item : from)
        {
            const T* values = static_cast<const T*>(item);
            if constexpr (N == 1)
            {
                auto copy = std::make_unique<T>(*values);
                Append(copy.get());
                copy.release();
            }
            else
            {
                auto copy = std::make_unique<T[]>(N);
                std::copy(values, values + N, copy.get());
                Append(copy.get());
                copy.release();
            }
        }
    }
};

// Races are values: a copy is the whole record, lists and all.
class RaceInfo
{
public:
    // Free driving.
    RaceInfo();
    // A per-track race file.
    explicit RaceInfo(TLex& race);
    // A record of the races file with its strings record.
    RaceInfo(TLex& race, TLex& strings);
    // A copy is a construction too: it clears the game core's two switches as every constructor does.
    RaceInfo(const RaceInfo& from);
    RaceInfo& operator=(const RaceInfo& from);
    ~RaceInfo() = default;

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
    RaceNumberList<int32_t, 1> m_ExplicitOpponents;
    RaceNumberList<int32_t, 1> m_PowerupExclusions;
    int32_t m_iNumCheckpoints = 0;
    TString m_Powerups;
    TString m_PowerupsSaveName;
    TString m_DronePaths;
    RaceNumberList<float, 3> m_OpponentRespawnPoints;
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
    void ClearGameCoreSwitches();
};
