#pragma once
// The level's power-ups: the 111 types with their table and names, the icons placed on the track
// (collected, respawned, drawn, replayed), the timers of lasting effects, the two lists of items
// the local player holds and fires with the two power-up buttons, and the placement editor.
//
// The level's one manager is kzGame::s_pPowerups. Only the local player collects power-ups on this
// machine; the other players' pickups arrive as network notices (PlayerGotPowerup).
#include <cstdint>
#include <string>

#include "library/foundation/TPtrList.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class PlayerInfo;
class THierarchy;
class TLex;
class TFrame;
class TRigidBody;
struct TRadarMarker;

constexpr int32_t POWERUP_TYPE_COUNT = 111;
constexpr int32_t POWERUP_ICON_COUNT = 16;  // slot 0 has no model
constexpr int32_t POWERUP_METEOR_SLOTS = 250;

// The respawn delay every placed power-up gets, whatever its file says.
constexpr float POWERUP_RESPAWN_DELAY = 120.0f;
// A mission's power-up: it does not come back within a level.
constexpr float POWERUP_MISSION_DELAY = 250000.0f;
// Held amounts never grow past this.
constexpr float POWERUP_HELD_CAP = 99.0f;

// Timer flags: only COUNTDOWN is read by the update.
constexpr int32_t POWERUP_TIMER_COUNTDOWN = 4;
// Held item flags.
constexpr int32_t HELD_ITEM_IN_USE = 1;  // the fire button is down on it (mission items 100-105)
constexpr int32_t HELD_ITEM_STORED = 2;  // a power-up caught by the catcher (type 22)

// Replay record kinds on the manager's channel; the record is {kind, list index}, two 32-bit words.
constexpr uint32_t POWERUP_RECORD_RESPAWNED = 0;
constexpr uint32_t POWERUP_RECORD_COLLECTED = 1;
constexpr uint32_t POWERUP_RECORD_SIZE = 8;

inline constexpr Mat33 POWERUP_IDENTITY{{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};

// One row of the compiled-in type table.
struct PowerupTypeInfo
{
    float duration;         // seconds; 0: instant, no timer
    int32_t icon;           // 0-15 into the icon models; 0: no model
    int32_t hudRow;         // the cell of the display's icon sheet (0-4, 0-15)
    int32_t hudColumn;
    int32_t sparkleColour;  // handed to the pickup sparkles
};
extern const PowerupTypeInfo g_PowerupTypeInfo[POWERUP_TYPE_COUNT];

// The icon models of icon indices 1 to 15 (index 0 is empty).
extern const char* const g_PowerupIconModels[POWERUP_ICON_COUNT];

// One power-up on the track.
struct PlacedPowerup
{
    TRadarMarker* pMarker = nullptr;
    uint8_t bHasMarker = 0;  // gets a marker again whenever it respawns
    int32_t type = 0;
    Vec3 position{};
    Mat33 orientation = POWERUP_IDENTITY;  // rows are the local axes
    int32_t group = 0;                      // kept for the save file only
    float respawnDelay = POWERUP_RESPAWN_DELAY;
    float countdown = 0.0f;  // 0: live; above 0: collected and waiting
    int32_t respawnVoice = -1;
    uint8_t bVisible = 1;
};

// A lasting effect with a timer.
struct PowerupEffectTimer
{
    int32_t type = 0;
    float time = 0.0f;  // seconds left, or uses left for type 75
    PlayerInfo* player = nullptr;
    int32_t flags = 0;
};

// A power-up held for firing.
struct HeldItem
{
    int32_t type = 0;
    float amount = 0.0f;  // shots, uses or seconds left
    int32_t flags = 0;
};

// Timer flags by type: 0 for 48 and 97 (they last until ended), 3 for 75 (it counts uses), else 5.
int32_t PowerupTimerFlags(int32_t type);
// True for types that come back after their delay (all but 1-20, 71 and 72).
bool PowerupRespawns(int32_t type);
bool PowerupTypeValid(int32_t type);

// The power-ups' random numbers, 0..32767: rnd_Rand unless a test installs its own sequence.
extern int32_t (*g_pfnPowerupRand)();
int32_t PowerupRand();
// int(random / 32768 * n + b): uniform from b to b + n - 1.
int32_t PowerupRandRange(int32_t n, int32_t b);

// Replaces the placed power-up's type in place: random kinds become concrete types, and types the
// game cannot give (pedestrian types without pedestrians, network-only exclusions) are redrawn.
void ResolvePowerupType(PlacedPowerup* placed);

// A file of the power-ups in the user folder (the save file, the editor's recordings), as a system path.
std::string powerup_UserFilePath(const char* name);

class PowerupManager : public TReplayClient
{
public:
    static constexpr const char* SEARCH_FOLDER = "assets\\powerups";
    static constexpr const char* INTERNAL_NAMES_FILE = "PowerupStrings_Internal.txt";
    static constexpr const char* NAMES_PAGE = "PowerupStrings";
    static constexpr const char* POSITION_FILE = "positionshitter.txt";
    static constexpr const char* PATH_FILE = "path.txt";
    static constexpr int32_t EDITOR_START_TYPE = 94;

    // Loads the icons, the placements, the samples and both name tables, empties the editor's output
    // files and opens the replay channel. A missing internal names file is a fatal asset error.
    PowerupManager(const char* placementFile, const char* saveFile);
    // A manager without assets: no icons, no names, no placements, but with its replay channel (the
    // tests', benchmarks' and fuzzers' manager).
    struct EmptyTag
    {
    };
    explicit PowerupManager(EmptyTag);
    ~PowerupManager() override;
    PowerupManager(const PowerupManager&) = delete;
    PowerupManager& operator=(const PowerupManager&) = delete;

    // --- placements ---
    // Reads the placement file (found through the asset manager); a missing file places nothing.
    void LoadPlacements(const char* fileName);
    // The records of a placement text: type, x, y, z, group, delay. source names the file in the line
    // that refuses a record.
    void ReadPlacements(TLex& lex, const char* source);
    // Writes the placed power-ups to the save file in the user folder; false when it cannot.
    bool SavePlacements();

    // --- per frame ---
    void SetEnabled(bool enabled) { m_bEnabled = enabled ? 1 : 0; }
    bool IsEnabled() const { return m_bEnabled != 0; }
    // The local player's pickup test; always false.
    bool Test(PlayerInfo* player);
    // The pickup test against a body (the player's car body); Test's work.
    int32_t TestBody(PlayerInfo* player, const TRigidBody* body);
    void CollectPowerup(PlayerInfo* player, PlacedPowerup* placed, const Vec3& point);
    void PlayerGotPowerup(PlayerInfo* player, int32_t type, float x, float y, float z);
    void Update(float frameTime, bool fire1Changed, bool fire1Down, bool fire2Changed, bool fire2Down,
                PlayerInfo* player);
    void Draw();

    // --- items ---
    void SelectPrevItem();
    void SelectNextItem();
    void AddHeldItem(int32_t type, float amount);
    void AddMissionItem(int32_t type, float amount);
    void StorePowerup(int32_t type);
    int32_t CountHeld(int32_t type) const;
    bool IsHeldInUse(int32_t type) const;
    void ClearHeld(int32_t type);
    void ReduceHeld(int32_t type, float amount);

    // --- giving ---
    bool GiveByName(PlayerInfo* player, const char* text);
    void GiveNow(PlayerInfo* player, int32_t type);
    bool UseFreeRecovery(PlayerInfo* player);

    // --- missions ---
    PlacedPowerup* AddPowerup(int32_t type, float x, float y, float z, float drop);
    PlacedPowerup* AddPowerupAt(int32_t type, float x, float y, float z) { return AddPowerup(type, x, y, z, 4.0f); }
    void ShowTypeOnRadar(int32_t type);
    int32_t FindTypeByInternalName(const char* text) const;
    const char* GetPowerupName(int32_t type) const;
    const char* GetInternalName(int32_t type) const;

    // --- replay ---
    void OnReplayModeChanged(int32_t newMode) override;
    void ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                          const void* payload) override;
    // One record of the manager's channel played forwards or backwards; a record that is short, of
    // another kind or names no placed power-up is ignored.
    void OnReplayEvent(int32_t channelId, uint32_t length, const void* payload, bool backwards);
    int32_t GetReplayChannel() const { return m_iReplayChannel; }

    // --- placement editor ---
    void RunPlacementEditor(TFrame* camera);
    void DrawPlacementEditor();
    void PrintEditorLine(const char* text, uint32_t colour);
    void NextEditorType();
    void PrevEditorType();

    // --- what the effects, the display and the tests read ---
    TPtrList& Placed() { return m_Placed; }
    const TPtrList& Placed() const { return m_Placed; }
    TPtrList& Timers() { return m_Timers; }
    const TPtrList& Timers() const { return m_Timers; }
    TPtrList& Held1() { return m_Held1; }
    const TPtrList& Held1() const { return m_Held1; }
    TPtrList& Held2() { return m_Held2; }
    const TPtrList& Held2() const { return m_Held2; }
    HeldItem*& Selected1() { return m_pSelected1; }
    HeldItem* Selected1() const { return m_pSelected1; }
    HeldItem*& Selected2() { return m_pSelected2; }
    HeldItem* Selected2() const { return m_pSelected2; }
    // The first timer of the type and player (any player when null); null when none.
    PowerupEffectTimer* FindTimer(int32_t type, const PlayerInfo* player) const;
    // The placed power-up at a list index; null out of range.
    PlacedPowerup* PlacedAt(int32_t index) const;
    // The list index of a placed power-up; -1 when it is not in the list.
    int32_t IndexOf(const PlacedPowerup* placed) const;
    THierarchy* IconModel(int32_t icon) const
    {
        return icon > 0 && icon < POWERUP_ICON_COUNT ? m_pIcons[icon] : nullptr;
    }
    // Sets a localised name (the names page's reader, and tests); null clears it.
    static void SetPowerupName(int32_t type, const char* name);
    static void SetInternalName(int32_t type, const char* name);

    // The storm's centre, set by the storm's start.
    static Vec3 s_MeteorCentre;
    // The ring of meteors the storm spawned, with its cursor; cleared by the first storm step.
    static void* s_MeteorSlots[POWERUP_METEOR_SLOTS];
    static int32_t s_iMeteorCursor;
    static bool s_bMeteorSlotsCleared;
    // One step of the meteor storm of a type-110 timer (also called by the tests).
    void MeteorStormStep(float frameTime, PlayerInfo* player);
    // The pickup sound's voice, shared by all managers.
    static int32_t s_iPickupVoice;

    // --- fields, in the record's order ---
    TPtrList m_Placed;  // PlacedPowerup, owned
    TPtrList m_Timers;  // PowerupEffectTimer, owned
    THierarchy* m_pIcons[POWERUP_ICON_COUNT] = {};
    TPtrList m_Held1;  // HeldItem, owned; the first power-up button
    TPtrList m_Held2;  // HeldItem, owned; the second power-up button (mission items)
    HeldItem* m_pSelected1 = nullptr;
    HeldItem* m_pSelected2 = nullptr;
    int32_t m_iNamesPage = -1;
    int32_t m_iEditorType = EDITOR_START_TYPE;
    TString m_SaveFile;
    TString m_PlacementFile;
    int32_t m_iPickupSample = -1;
    int32_t m_iRespawnSample = -1;
    uint8_t m_bEnabled = 1;
    int32_t m_iReplayChannel = -1;
    // The placement editor: cursor, the type under the pointer (0 none), mode (0 menu, 1 delete,
    // 2 saved), menu row (0-4), and the overlay's next line position in screen units.
    Vec3 m_EditorCursor{};
    int32_t m_iEditorPointedType = 0;
    PlacedPowerup* m_pEditorPointed = nullptr;
    int32_t m_iEditorMode = 0;
    int32_t m_iEditorRow = 0;
    float m_fEditorTextX = 0.0f;
    float m_fEditorTextY = 0.0f;
    Mat33 m_Spin = POWERUP_IDENTITY;

    // Pickups counted by the last Test (the test's "picked up heaps" count).
    int32_t m_iLastPickups = 0;

private:
    void OpenReplayChannel();
    void LoadNames();
    void EmptyEditorFiles();
    void RemoveTimer(PowerupEffectTimer* timer);
    void AddOrExtendTimer(PlayerInfo* player, int32_t type);
    void Respawn(PlacedPowerup* placed);
    void WriteRecord(uint32_t kind, const PlacedPowerup* placed);
    void StepSelections(bool forward);
};
