#pragma once
// The level's computer-driven field: how many opponents and cops a race gets, which cars they
// drive, where they start and the race path they follow. The opponent list (cops and opponents in
// creation order) is module state that the game core, the AI, the missions and the scripts walk.
#include <cstdint>
#include <vector>

#include "library/foundation/TPtrList.h"
#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class BlastManager;
class BleakDB;
class CarDriver;
class CarInfo;
class RaceInfo;
class TAIOpponent;
class SpecialVolume;
class PlayerInfo;
class TAIPathFinder;
class TrackInfo;

struct RosterSlot
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float angle = 0.0f;
};

// What the headless run's lines follow of one opponent: where its body was at the last world step
// and its progress through the checkpoints. The race itself never reads it.
struct RosterWatch
{
    TAIOpponent* opponent = nullptr;
    Vec3 previous = {};
    int32_t nextCheckpoint = 0;
    int32_t laps = 0;
    float reached = 0.0f;  // world time it reached its current lap and checkpoint
};

class RaceRoster
{
public:
    static constexpr int32_t MAX_SLOTS = 16;
    static constexpr int32_t MAX_COPS = 6;

    RaceRoster();
    ~RaceRoster();
    RaceRoster(const RaceRoster&) = delete;
    RaceRoster& operator=(const RaceRoster&) = delete;

    bool SetUpRace();
    void Clear();

    // --- per-frame services, in list order ---
    void StepOpponents(float step);
    void UpdateOpponents(float dt, float f, float c);
    void RenderOpponents();
    // Every opponent's car, in list order, to the blasts.
    void ApplyBlasts(BlastManager* blasts);

    // --- the lines of a headless run, on stdout beside the drive lines ---
    // After a world step at world time t: each opponent whose body entered its next checkpoint box
    // prints its checkpoint line, and with report set each one prints its position line. The
    // player's progress is taken note of for the race order. Nothing of the race changes.
    void WatchOpponents(float t, const SpecialVolume* checkpoints, const PlayerInfo* player, bool report);
    // Every car of the race, the player as n=-1, by laps, checkpoints of the lap, then the time it
    // got that far.
    void PrintRaceOrder(const PlayerInfo* player) const;

    // --- race control ---
    void ReleaseOpponents();
    void FreezeOpponents();
    void ActivateNextCop();
    void RetargetOpponents();
    void DingAllOpponents();

    // --- queries over the module's opponent list ---
    // In play and not wasted, cops included.
    static int32_t CountActiveOpponents();
    // The non-cop opponents made so far, and how many of those are wasted: the race is won by
    // wrecking the field when the two are equal and not 0. Cops count in neither.
    static int32_t GetRacingOpponentCount();
    static int32_t CountWastedOpponents();
    // The list's length and its i-th entry, cops included; null when i is negative or not below
    // the length.
    static int32_t GetOpponentCount();
    static TAIOpponent* GetOpponent(int32_t i);

    // --- building blocks, also used by missions and scripts ---
    TAIOpponent* AddOpponent(CarInfo* car, float x, float y, float z, float angle, int32_t number, bool cop,
                             int32_t extra);
    void RandomPathStart(float* position, float* angle) const;

    bool LoadStartingGrid();
    void MakeDefaultGrid();
    // Copies the next slot and advances; false, with out unchanged, once every slot is given out.
    bool NextGridSlot(RosterSlot* out);
    bool LoadRacePath();
    void LoadCops(int32_t n);
    void LoadRestrictedCars();
    bool IsCarExcluded(const CarInfo* car) const;
    void BuildEligibleCars();
    // k: the opponents still to place. Null only when the database has no cars.
    CarInfo* PickOpponentCar(int32_t k);
    void ApplyFreePlaySettings();

    // --- fields, in order ---
    int32_t* m_pEligible = nullptr;
    int32_t m_iEligibleCount = 0;
    int32_t m_iDatabaseCarCount = 0;
    TAIPathFinder* m_pRacePath = nullptr;
    TrackInfo* m_pTrack = nullptr;
    RaceInfo* m_pRace = nullptr;
    BleakDB* m_pDatabase = nullptr;
    RosterSlot m_Grid[MAX_SLOTS];
    int32_t m_iSlotCount = 0;
    int32_t m_iNextSlot = 1;
    TString m_ForcedCar;
    // The opponents' progress as the lines see it, in list order, and the player's.
    std::vector<RosterWatch> m_Watch;
    int32_t m_iPlayerLaps = 0;
    int32_t m_iPlayerCheckpoint = 0;
    float m_fPlayerReached = 0.0f;
};

// The module's lists and counts.
extern TPtrList g_RosterOpponents;  // TAIOpponent, owned by the roster
extern TPtrList g_RosterRestricted;  // TString, owned
extern int32_t g_iRosterOpponentCount;
extern int32_t g_iRosterCopCount;
