#pragma once
// The level's computer-driven field: how many opponents and cops a race gets, which cars they
// drive, where they start and the race path they follow. The opponent list (cops and opponents in
// creation order) is module state that the game core, the AI, the missions and the scripts walk.
#include <cstdint>

#include "library/foundation/TPtrList.h"
#include "library/foundation/TString.h"

class BleakDB;
class CarDriver;
class CarInfo;
class RaceInfo;
class TAIOpponent;
class TrackInfo;
class TRosterPath;

struct RosterSlot
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float angle = 0.0f;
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
    void ApplyBlasts(void* blastManager);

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
    TRosterPath* m_pRacePath = nullptr;
    TrackInfo* m_pTrack = nullptr;
    RaceInfo* m_pRace = nullptr;
    BleakDB* m_pDatabase = nullptr;
    RosterSlot m_Grid[MAX_SLOTS];
    int32_t m_iSlotCount = 0;
    int32_t m_iNextSlot = 1;
    TString m_ForcedCar;

    // --- what waits for modules still to come; null until they exist ---
    // The race path from a path file in the current asset search, null on failure: the AI's road
    // network. Without it a race gets no opponents.
    static TRosterPath* (*s_pfnLoadPath)(const char* fileName);
    // The race-path lines, drawn when their debug switch is on: the road network's debug draw.
    static void (*s_pfnDrawRaceLine)();
    // The blast manager's push on one car.
    static void (*s_pfnApplyBlast)(void* blastManager, CarDriver* car);
};

// The module's lists and counts.
extern TPtrList g_RosterOpponents;  // TAIOpponent, owned by the roster
extern TPtrList g_RosterRestricted;  // TString, owned
extern int32_t g_iRosterOpponentCount;
extern int32_t g_iRosterCopCount;
