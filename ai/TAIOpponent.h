#pragma once
// The computer-driven rival: a car driver that races along the opponents' path network, chases and
// rams the player, runs away, drives to points, gets itself unstuck and, while nobody can see it,
// travels its route without physics. It drives the car only through the car's control inputs, where
// a human driver's controls go, and places the body directly when it respawns or travels unseen.
//
// The work is split by concern: the object, its think, impacts, respawns and sounds
// (TAIOpponent.cpp); the objectives and the route-search queue (OpponentObjectives.cpp); routes,
// steering, recovery and travel out of view (OpponentDriving.cpp).
#include <cstdint>

#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"
#include "vehicles/CarDriver.h"

class CarInfo;
class TPtrList;
class TAIPathFinder;

// Objective ids: groups of three variants of one behaviour; the behaviour reads the group's first.
enum : int32_t
{
    OBJECTIVE_NONE = 0,
    OBJECTIVE_COMPLETE_RACE = 1,
    OBJECTIVE_PURSUE_AND_TWAT = 4,
    OBJECTIVE_RUN_AWAY = 7,
    OBJECTIVE_GET_NEAR_PLAYER = 10,
    OBJECTIVE_LEVITATE = 13,
    OBJECTIVE_KNACKERED = 16,
    OBJECTIVE_FROZEN = 19,
    OBJECTIVE_WAIT = 22,
    OBJECTIVE_RETURN_TO_START = 25,
    OBJECTIVE_FREE_DRIVING = 28,
};

// Route-search table states; after a search the state holds RouteToCar's result (0, 1, 2).
enum : int32_t
{
    ROUTE_SEARCH_FOUND = 0,
    ROUTE_SEARCH_SAME_SECTION = 1,
    ROUTE_SEARCH_FAILED = 2,
    ROUTE_SEARCH_WAITING = 3,
    ROUTE_SEARCH_IDLE = 4,
};

// FollowRoute's results.
enum : int32_t
{
    ROUTE_DRIVING = 0,
    ROUTE_DONE = 1,
    ROUTE_FAILED = 2,
};

// One opponent's place in the route-search queue.
struct TRouteSearchEntry
{
    int32_t m_iPosition = 0;  // 0 not queued, 1 head
    CarDriver* m_pTarget = nullptr;
    int32_t m_iState = ROUTE_SEARCH_IDLE;
};

// The route-search queue and the opponent list, shared by every opponent of a level. The race roster
// owns it: the opponents grow it as they are made, and the roster's clear frees it once.
struct TOpponentShared
{
    TRouteSearchEntry* m_pSearches = nullptr;
    int32_t m_iSearchCount = 0;
    int32_t m_iCount = 0;  // opponents made; an opponent's index is the count at its making
    int32_t m_iAttackers = 0;
    int32_t m_iPursuers = 0;
    bool m_bSearchedThisFrame = false;
};

class TAIOpponent : public CarDriver
{
public:
    // A driver kind of its own among the drivers.
    static constexpr int32_t DRIVER_KIND = 2;
    static constexpr int32_t MAX_ROUTE = 4000;
    static constexpr float NO_ROUTE_COST = 100000000.0f;

    // number: the roster's driver number (it sets the racers' cruise speed). mayWarp: the car may
    // travel its route without physics while nobody sees it.
    TAIOpponent(int32_t number, CarInfo* car, TAIPathFinder* finder, bool cop, bool mayWarp);
    ~TAIOpponent() override;

    // --- car driver ---
    void ReadControls(float dt) override { Think(dt); }
    void OnDamagedBy(CarDriver* other, float amount, bool otherWasAggressor) override
    {
        OnCarImpact(other, amount, otherWasAggressor);
    }
    void Update(float dt) override;
    void Simulate(float dt, float f, float c) override;
    void Draw() override;

    // --- the think and what it reads (TAIOpponent.cpp) ---
    void Think(float dt);
    void OnCarImpact(CarDriver* other, float strength, bool otherWasAggressor);
    void UpdateSounds(float dt);
    void UpdatePlayerRelation();
    void CheckWasted();
    // True when the car was outside the world and a respawn was asked for.
    bool CheckOutOfWorld();
    void RespawnAtNearestPathPoint();
    void RespawnAtRandomSection();
    void RespawnAt(const Vec3& point);
    bool PlaceCar(const Vec3& point, const Vec3& direction);
    bool Teleport(const Vec3& point, const Vec3& direction);
    void EnterPlay();
    void LeavePlay();
    void SuspendFor(float seconds);
    void Resume();
    bool IsSuspended() const { return s_Clock < m_SuspendedUntil; }
    // Upgrade level from the local player's and the race's progress through the career.
    static int32_t AdjustUpgradeLevel(int32_t level, int32_t playerLevel, bool cop);
    static void ResetRouteBudget();
    // The race line as debug arrows while its display switch is on.
    static void dbg_DrawAIRaceLine();

    // --- objectives and the route-search queue (OpponentObjectives.cpp) ---
    static int32_t RandomObjectiveVariant(int32_t base);
    void SetObjective(int32_t id, const void* argument);
    void ChooseObjective(bool allowDefault);
    void RunObjective(int32_t phase);
    void SetRacerMode();
    void SetAttackMode();
    void EnqueueRouteSearch(CarDriver* target);
    void DequeueRouteSearch();
    // Leaves the queue when its entry is waiting.
    void LeaveRouteSearchQueue();
    TRouteSearchEntry* GetRouteSearchEntry() const;

    // --- routes, steering, recovery and travel out of view (OpponentDriving.cpp) ---
    void PushRouteSection(int32_t section);
    // False (route unchanged past what fits) when the lap does not fit in the route.
    bool AppendRaceLine(int32_t start);
    void ExtendRoute(int32_t count);
    bool RouteToRaceLine();
    int32_t RouteToCar(CarDriver* target);
    int32_t FollowRoute(bool allowRespawn);
    int32_t SteerToPoint(bool allowRespawn, float throttle, float brake);
    void Reverse(const Vec3& direction);
    void ReverseAlongRoute();
    void CheckStuck();
    void SampleStuck();
    void UpdateSlowTimers();
    void CountRecovery();
    bool IsBlockedAhead();
    bool IsBlockedBehind();
    void SideStep(const Vec3& direction, bool fresh);
    bool ShouldWarp();
    void EnterWarp();
    void LeaveWarp();
    int32_t WarpAlongRoute();
    int32_t WarpToPoint();
    void FaceDirection(const Vec3& direction);
    void SetBodyPose(const Vec3& point, const Vec3& direction);
    void SetBodyPosition(const Vec3& point);

    // --- what the roster, the rules and the display ask and set ---
    CarDriver* GetDriver() { return this; }
    TRigidBody* GetBody() { return m_Car.m_pBody; }
    const TString& GetDescriptorName() const { return m_DescriptorName; }
    bool IsCop() const { return m_bCop != 0; }
    bool IsInPlay() const { return m_bInPlay != 0; }
    bool IsWasted() const { return m_bWasted != 0 || m_Car.m_Damage.m_bWasted != 0; }
    int32_t GetObjective() const { return m_iObjective; }
    const TString& GetObjectiveText() const { return m_ObjectiveText; }
    void SetDisplayName(const char* name) { m_DisplayName = name; }
    void SetDamage(float value) { m_Damage = value; }
    bool HasPursuitTarget() const { return m_pPursuitTarget != nullptr; }
    void SetPursuitTarget(CarDriver* target) { m_pPursuitTarget = target; }
    // The free-play settings: the anger threshold, the nastiness weight, the two hit strengths.
    void SetNastinessFactor(float factor) { m_fAngerThreshold = factor; }
    void SetPursuitFactor(float factor) { m_fNastinessWeight = factor; }
    void SetPursuitRanges(float hard, float veryHard)
    {
        m_fHardHit = hard;
        m_fVeryHardHit = veryHard;
    }
    void SetPursuitSkills(float a, float b, float c)
    {
        m_PursuitSkill[0] = a;
        m_PursuitSkill[1] = b;
        m_PursuitSkill[2] = c;
    }

    // Level close: the clock and the counters back to 0.
    static void ResetModule();

    // --- identity ---
    int32_t m_Number = 0;
    int32_t m_iIndex = 0;
    TAIPathFinder* m_pFinder = nullptr;
    uint8_t m_bCop = 0;
    uint8_t m_bMayWarp = 0;
    uint8_t m_bInPlay = 1;
    uint8_t m_bWasted = 0;  // counted as wasted (once)
    float m_Damage = 0.0f;
    float m_PursuitSkill[3] = {};
    float m_fStepLength = 0.0f;
    int32_t m_iVoiceKind = 0;
    uint8_t m_bDirection = 1;  // 1 forwards, 0 reverse gear
    uint8_t m_bOutOfView = 0;

    // --- route ---
    int32_t m_Route[MAX_ROUTE] = {};
    int32_t m_iRouteLength = 0;
    int32_t m_iRouteIndex = 0;
    int32_t m_iSection = -1;
    int32_t m_Scratch[2][MAX_ROUTE] = {};
    int32_t m_iScratchLength[2] = {};

    // --- steering targets ---
    Vec3 m_Source = {};
    Vec3 m_Destination = {};
    Vec3 m_FirstDestination = {};
    int32_t m_iSideStepCount = 0;
    float m_fSideSign = 1.0f;
    Vec3 m_SideDirection = {};
    uint8_t m_bSteerToPoint = 0;
    float m_fWantedYawRate = 0.0f;

    // --- objective ---
    int32_t m_iObjective = OBJECTIVE_NONE;
    TString m_ObjectiveText;
    uint8_t m_bObjectiveFinished = 0;
    float m_fDeadline = 0.0f;
    float m_fObjectiveStart = 0.0f;
    float m_fLastChange = 0.0f;
    int32_t m_iQuickChanges = 0;
    CarDriver* m_pPursuitTarget = nullptr;
    float m_fRunAwayEnd = 0.0f;
    int32_t m_iMode = 1;  // 1 racer, 3 attacker
    float m_fModeHold = 0.0f;
    uint8_t m_bRacerLock = 0;

    // --- temper ---
    float m_fAnger = 0.0f;
    float m_fAngerThreshold = 0.9f;
    float m_fNastinessWeight = 0.1f;
    float m_fFleeDistance = 0.0f;
    float m_fFleeBonus = 0.4f;
    float m_fCopRange = 200.0f;
    float m_fHardHit = 20000.0f;
    float m_fVeryHardHit = 40000.0f;
    CarDriver* m_pLastHitter = nullptr;
    uint8_t m_bHitByPlayer = 0;
    uint8_t m_bHardHit = 0;
    uint8_t m_bVeryHardHit = 0;
    float m_fLastPlayerHit = 0.0f;
    float m_fLastRam = 0.0f;
    float m_fLastFar = 0.0f;
    uint8_t m_bFirstSighting = 1;

    // --- player relation ---
    Vec3 m_ToPlayer = {};
    float m_fPlayerDistance = 0.0f;
    Vec3 m_PlayerLocal = {};
    uint8_t m_bPlayerInSight = 0;
    float m_fNextSightTest = 0.0f;

    // --- motion ---
    float m_fSpeed = 0.0f;
    Vec3 m_Forward = {0.0f, 0.0f, 1.0f};
    Vec3 m_Side = {1.0f, 0.0f, 0.0f};
    Vec3 m_Up = {0.0f, 1.0f, 0.0f};

    // --- recovery ---
    int32_t m_iManoeuvre = 0;  // 0 driving, 1 reversing
    float m_fReverseStart = 0.0f;
    float m_fReverseDuration = 0.0f;
    float m_fLastReverseStart = 0.0f;
    int32_t m_iRecoveryCount = 0;
    uint8_t m_bGiveUp = 0;
    float m_fSlowTime1 = 0.0f;
    float m_fSlowTime5 = 0.0f;
    float m_fStuckTimer = 0.0f;
    uint8_t m_bStuck = 0;
    Vec3 m_SampledPosition = {};
    uint8_t m_bSampled = 0;
    uint8_t m_bUpsideDown5 = 0;
    float m_fNextOutOfWorldCheck = 0.0f;

    // --- warp ---
    uint8_t m_bWarping = 0;
    uint8_t m_bWarpExitPending = 0;
    uint8_t m_bFirstWarpStep = 0;
    uint8_t m_bNotHeavy = 1;
    float m_fCruiseSpeed = 0.0f;
    float m_fWarpSpeed = 0.0f;
    float m_fPrevWarpSpeed = 0.0f;
    int32_t m_iWarpSection = -1;
    int32_t m_iWarpPoint = 0;
    float m_fWarpWait = 0.0f;
    float m_fOutOfViewTimer = 0.0f;

    // --- respawn ---
    uint8_t m_bRespawnPending = 0;
    uint8_t m_bRespawnHidden = 0;
    Vec3 m_RespawnPosition = {};
    Vec3 m_RespawnDirection = {};
    float m_fRespawnWait = 0.0f;

    // --- suspension ---
    float m_SuspendedUntil = 0.0f;
    float m_fLastTeleport = -1.0e9f;

    // --- cheat speed (missions) ---
    // Above 0 it bounds the speed the car drives its route at: with the capping flag set the section's
    // own speed capped by it, with the flag clear the cheat speed itself.
    float m_fCheatSpeed = 0.0f;
    uint8_t m_bCapCheatSpeed = 1;

    // --- sound ---
    float m_fEngineRevs = 0.0f;
    int32_t m_iVoiceSample = -1;
    int32_t m_iVoiceHandle = -1;
    uint8_t m_bVoiceDue = 0;
    float m_fVoiceTimer = 0.0f;
    int32_t m_iEngineHandle = -1;
    int32_t m_iSirenHandle = -1;
    int32_t m_iWastedHandle = -1;

    // --- class-wide values, set by the race roster ---
    // The roster's shared queue and counts; null outside a level. The opponent list is the drivers'
    // chain from kzGame::s_pFirstOpponent: the first made heads it, each later one goes in behind
    // the head. The roster keeps its own list of what it owns (s_pOpponentList).
    static TOpponentShared* s_pShared;
    static TPtrList* s_pOpponentList;
    static float s_Nastiness;
    static int32_t s_AggressionLevel;
    static float s_Clock;
    static TAIPathFinder* s_pRacePath;
    static int32_t s_PathSteps;
    static bool s_bRouteSearched;
    static int32_t s_RouteSearches;
    // -aiNoWarp: no opponent may travel unseen.
    static bool s_bNoWarp;
    // The race-line display (console "ai racepath"); off at each roster clear.
    static bool s_bDrawRaceLine;

    // --- added for OpponentObjectives.cpp ---
private:
    // The handler of the current objective's group; phase 0 enter, 1 step, 2 leave.
    void RunObjectiveHandler(int32_t phase);
    void CompleteRaceHandler(int32_t phase);
    void PursueAndTwatHandler(int32_t phase);
    void RunAwayHandler(int32_t phase);
    void GetNearPlayerHandler(int32_t phase);
    void FreeDrivingHandler(int32_t phase);
    // The text becomes a random variant of the group of base.
    void SetObjectiveVariantText(int32_t base);
    // A pursuit's reverse out of a clinch: 4 to 6 s.
    void StartPursuitReverse();
    void ChangeAttackers(int32_t delta);

public:

    // --- added for OpponentDriving.cpp ---
    // A reverse of the given length from now, counted against the recovery limit.
    void StartReverse(float duration);
    // One of the two searched routes into scratch buffer k: empty when from is the goal, else the
    // found chain start first (the goal kept when keepGoal); its cost, NO_ROUTE_COST when none fits.
    float SearchScratchRoute(int32_t k, int32_t from, int32_t goal, int32_t excluded, bool keepGoal);
    // The cheaper scratch route (the first on a tie) becomes the route.
    void TakeScratchRoute(int32_t k);
    // A respawn asked for because nobody sees the car (upside down or stuck); true when asked.
    bool RespawnWhileUnseen();

    // --- added for RaceRoster.cpp ---
    // s_pShared is the roster's: made zeroed (new) before its first opponent, freed once by
    // RaceRoster::Clear after every opponent is gone: the struct with delete, its m_pSearches
    // (which each new opponent remakes with new[]) with delete[].
};
