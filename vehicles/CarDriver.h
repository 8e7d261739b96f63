#pragma once
// The driver of one car: the abstract owner that the local player's driver, the computer opponents
// and the network cars derive from. It owns its car by value, its cockpit, its radar marker and its
// trail of safe poses, and it is a replay client. The world step drives it through the car interface:
// Update every logic step, Simulate once a frame after the steps, Draw in the frame render.
#include <cstdint>

#include "library/car/TCar.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/TString.h"
#include "vehicles/TCarInterface.h"

class Pedestrian;
class PoseTrail;
class TCarCockpit;
class TRigidBody;
class TStringArray;
struct TRadarMarker;

// The bonus texts, in the page's key order.
enum : int32_t
{
    CAR_BONUS_HEADON = 0,
    CAR_BONUS_CUNNINGSTUNT,
    CAR_BONUS_WASTED,
    CAR_BONUS_WELDCOST,
    CAR_BONUS_FREEWELD,
    CAR_BONUS_REPAIRCOST,
    CAR_BONUS_FREEREPAIR,
    CAR_BONUS_REPAIRSDISABLED,
    CAR_BONUS_COUNT
};

// The six replay channels of a driver, in the order they are made.
enum : int32_t
{
    DRIVER_CHANNEL_CAR_STATE = 0,
    DRIVER_CHANNEL_IMPACT,
    DRIVER_CHANNEL_BEND,
    DRIVER_CHANNEL_SPLIT,
    DRIVER_CHANNEL_PED_HIT,
    DRIVER_CHANNEL_GRANITE,
    DRIVER_CHANNEL_COUNT
};

// Kinds of the bend and split channels' records.
enum : int32_t
{
    DRIVER_BEND_BEND = 0,
    DRIVER_BEND_UNBEND = 1,
    DRIVER_SPLIT_SPLIT = 0,
    DRIVER_SPLIT_JOIN = 1,
};

// A bend or unbend as the network passes it on: eight 32-bit words.
struct CarBodyChange
{
    // DRIVER_BEND_BEND or DRIVER_BEND_UNBEND.
    int32_t m_Kind;
    float m_Angles[3];
    Vec3 m_Pivot;
    float m_ReferenceZ;
};

// Damage taken by a computer car from a player's, by difficulty; the console's damagefactor sets the
// current difficulty's.
inline float g_DriverPlayerHitFactor[3] = {2.3f, 1.6f, 1.2f};
// What a weld of a split car costs.
constexpr uint32_t DRIVER_WELD_COST = 2000;

constexpr int32_t DRIVER_SPIKE_WHEELS = 14;
// Radar marker icons, colours and size.
constexpr float DRIVER_MARKER_SIZE = 70.0f;
constexpr int32_t DRIVER_ICON_FRIEND = 18;
constexpr int32_t DRIVER_ICON_HOSTILE = 16;
constexpr int32_t DRIVER_ICON_TARGET = 13;
// The icon is drawn white; the edge arrow's colour tells friend from foe.
constexpr uint32_t DRIVER_MARKER_COLOUR = 0xFFFFFFFFu;
constexpr uint32_t DRIVER_COLOUR_FRIEND = 0xFF00FF00u;
constexpr uint32_t DRIVER_COLOUR_HOSTILE = 0xFF0000FFu;
// The gearbox waits this long after a change before it changes again.
constexpr float DRIVER_SHIFT_DELAY = 0.1f;

class CarDriver : public TReplayClient, public TCarInterface
{
public:
    // kind: stored for the derived drivers; remote: the car's m_bRemote.
    CarDriver(int32_t kind, const char* descriptorName, bool remote);
    ~CarDriver() override;
    CarDriver(const CarDriver&) = delete;
    CarDriver& operator=(const CarDriver&) = delete;

    // --- primary interface ---
    void OnReplayModeChanged(int32_t mode) override;
    void ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                          const void* payload) override;
    // Network hooks, empty here.
    virtual void RequestRecover() {}
    virtual void NetworkIdle() {}
    virtual void NetworkTick(float /*dt*/) {}
    // This step's input into the car's control inputs.
    virtual void ReadControls(float dt) = 0;
    // A player's car damaged this (non-player) car.
    virtual void OnDamagedBy(CarDriver* /*other*/, float /*amount*/, bool /*otherWasFaster*/) {}

    // --- car interface ---
    void Simulate(float dt, float f, float c) override;
    void Update(float dt) override;
    void Draw() override;
    void SetPose(Pose pose) override;

    void AutoShift();
    void FadeIn(float rate);
    void DrawNameLabel();
    // The driver has a cockpit and the current camera shows it: Simulate updates it, Draw draws it.
    bool InCockpitView() const;
    // Draw's rule for the label: a HUD that shows names, a car in view, not the local player's.
    bool WantsNameLabel() const;

    // The car's marker on the level's radar (kzGame::s_pRadar): made on the first update that
    // qualifies (again after the pool was empty), then moved with the car. Without a radar or a
    // marker they do nothing.
    void UpdateRadarMarker();
    void RemoveRadarMarker();
    void SetRadarMarkerIcon(int32_t icon);
    void ShowAsTarget();
    void HideAsTarget();

    // --- impacts and repair ---
    // This step's contact reports of the car body, when its strongest hit was a contact or an
    // explosion: the damage factor, the contacts grouped into impacts, each handed to HandleImpact.
    void ProcessContacts(float dt);
    // One impact: the body's crush (and its bend or split), the replay's records, the part damage and
    // the awards to the player who caused it. pose is the body's model pose; other may be null.
    virtual void HandleImpact(const Vec3& normal, const Vec3& pointA, const Vec3& pointB, bool hasPointB,
                              const Vec3& velocity, const Mat34& pose, CarDriver* other, float strength);
    // Undoes the damage over dt seconds (all of it when instant); the local player's driver pays for it
    // when charge is set.
    void Repair(float dt, bool charge, bool instant);
    // Blows every bit of the body loose, without part damage or awards.
    void BlowApart();
    // The car hit the pedestrian: while recording, one record naming it by its place in the
    // pedestrian manager (a pointer would mean nothing in another run).
    void RecordPedHit(Pedestrian* pedestrian);
    // For the replay viewer: where the car was, and the last pedestrian it hit, walking the records
    // up to seconds from the cursor in the playback direction. False when nothing was found.
    bool GetReplayStateBefore(float seconds, Vec3* out);
    bool FindRecentPedHit(float seconds, Pedestrian** outPedestrian, float* outTime);
    // The car-state record's length for this car: fixed for the car's life.
    uint32_t GetCarStateRecordLength() const;
    // The two drivers exchange their cars; each keeps its replay identity and its channels.
    void SwapCars(CarDriver* other);
    // The car body's velocity as it entered the last world step (the step whose contacts are being
    // processed), before the step resolved them; the body's velocity when none was kept.
    Vec3 GetEnteringVelocity() const;
    // Keeps the body's velocity for the next step's impacts, once the car has been given the velocity
    // it enters the step with: by the update of a car simulated here, and by the network driver for a
    // car placed from the network.
    void KeepEnteringVelocity();

    // The replay's car-state record is filled in by its own work; until then it does nothing.
    void WriteCarStateRecord();

    // --- power-up modes ---
    // The off switches refuse a car whose descriptor gives it the mode for good.
    void HoverOn();
    void HoverOff();
    void SpikesOn();
    void SpikesOff();
    void SetBadGas(uint8_t flag);
    // Draws the body in stone; recorded on the granite channel whenever the stream records.
    void SetSolidGranite(uint8_t flag);
    // Another machine's split (0 or 2 the axis, -1 joined again) and bend; anything else is ignored,
    // and a bend with a value that is no number or a pivot off the body is refused.
    void ApplySplitState(int32_t state);
    void ApplyPivotChange(CarBodyChange change);
    // The four ray springs, after the car's own step; the wheels' spikes grinding nearby cars' wheels;
    // two puffs of gas behind the car.
    void UpdateHover(float dt);
    void UpdateSpikes(float dt);
    void UpdateBadGas(float dt);

    // --- the bonus texts, shared by every driver ---
    static void LoadBonusStrings();
    static void FreeBonusStrings();
    // Empty while the texts are not loaded.
    static const TString& GetBonusString(int32_t index);
    static bool AreBonusStringsLoaded() { return s_pBonusStrings != nullptr; }
    static int32_t GetLiveCount() { return s_LiveDrivers; }

    // --- fields, in the order the other modules know them ---
    int32_t m_ReplayClientIndex = -1;
    TCar m_Car;
    TCarCockpit* m_pCockpit = nullptr;
    float m_KeyboardSteer = 0.0f;
    uint8_t m_bIgnoreImpacts = 0;
    uint8_t m_bControlsReversed = 0;
    uint8_t m_bFreeRepair = 0;
    uint8_t m_bSwapOnContact = 0;
    // The game core wobbles the view of the local player's car while this is set.
    uint8_t m_bViewWobble = 0;
    uint8_t m_bSolidGranite = 0;
    // In play in a network game (the modes clear it when the player leaves the action).
    uint8_t m_bActive = 1;
    // Cleared at every network placement: the first is set when the player finishes a network race,
    // the power-up effects use the others.
    uint8_t m_abStateFlags[6] = {};
    TString m_DescriptorName;
    uint8_t m_bIsPlayer = 0;
    float m_DamageDealtScale = 1.0f;
    CarDriver* m_pNextOpponent = nullptr;
    CarDriver* m_pPrevOpponent = nullptr;
    uint8_t m_bTouchedLocalPlayer = 0;
    TString m_DisplayName;
    float m_NetRecoverTimer = 0.0f;
    float m_ReplayPoseTimer = 0.0f;
    int32_t m_ReplayChannels[DRIVER_CHANNEL_COUNT] = {-1, -1, -1, -1, -1, -1};
    float m_ReplayEarlierTime = 0.0f;
    const void* m_pReplayEarlier = nullptr;
    float m_ReplayLaterTime = 0.0f;
    const void* m_pReplayLater = nullptr;
    float m_UpsideDownTime = 0.0f;
    float m_GearChangeTimer = 0.0f;
    int32_t m_Kind = 0;
    int32_t m_RepairState = 0;
    uint8_t m_bDoorRequest = 0;
    float m_SteerFaultTimer = 0.0f;
    float m_GearFaultTimer = 0.0f;
    float m_TimeSinceContact = 1.0e23f;
    CarDriver* m_pLastContact = nullptr;
    uint8_t m_bCulled = 1;
    PoseTrail* m_pTrail = nullptr;
    TRadarMarker* m_pRadarMarker = nullptr;
    uint8_t m_bHostile = 0;
    float m_RepairTime = 0.0f;
    int32_t m_DriverType = 0;
    float m_Alpha = 1.0f;
    float m_AlphaTarget = 1.0f;
    float m_FadeRate = 0.0f;
    uint8_t m_bFading = 0;
    uint8_t m_bHover = 0;
    uint8_t m_bSpikes = 0;
    uint8_t m_bBadGas = 0;
    // Multiplies the frame time of the car's per-frame update (never its physics step).
    float m_UpdateTimeFactor = 1.0f;
    float m_HoverSlope = 0.0f;
    float m_SpikeWear[DRIVER_SPIKE_WHEELS] = {};
    // The body's velocity at the end of the last two updates, each with the dynamics clock then: the
    // velocity a world step started from, for the speeds an impact compares after the step has
    // resolved it (both cars then move together). Two, since the other driver may already have
    // updated in this step.
    Vec3 m_EnteringVelocity[2] = {};
    float m_EnteringTime[2] = {};
    int32_t m_EnteringCount = 0;

private:
    // Replay records of the impact, bend and split channels; nothing unless the stream records.
    void WriteImpactRecord();
    void WriteBendRecord(int32_t kind, const float angles[3], const Vec3& pivot, float referenceZ);
    void WriteSplitRecord(int32_t kind, int32_t axis);
    // Playback of each channel.
    void ApplyCarState(float blockTime, float replayTime, uint32_t length, const void* payload);
    void InterpolateCarState(float replayTime);
    void ApplyImpactRecord(uint32_t length, const uint8_t* payload);
    void ApplyBendRecord(uint32_t length, const uint8_t* payload);
    void ApplySplitRecord(uint32_t length, const uint8_t* payload);
    void ApplyGraniteRecord(uint32_t length, const uint8_t* payload);
    // A car-state record of this car's length within 0.2 s of the cursor (direction +1 or -1).
    bool FindCarState(int32_t direction, float& time, const void*& payload);

    // The marker's icon for this driver when it is not a target.
    int32_t MarkerIcon() const;
    uint32_t MarkerColour() const;

    static int32_t s_LiveDrivers;
    static TStringArray* s_pBonusStrings;
};

// The driver whose car body is the body: the local player's, then the network cars', then the
// computer opponents'; null when none.
CarDriver* FindDriverByBody(const TRigidBody* body);

// What the car hierarchies' body damage asks of the game (a change record that fills up during a
// driver's impact goes on that driver's impact channel): put in with the first driver and taken out
// with the last, unless other hooks are in place.
void veh_InstallDamageHooks();
void veh_RemoveDamageHooks();
