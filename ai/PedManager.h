#pragma once
// The level's pedestrians: the manager owns every pedestrian with its animation sets, models, types
// and navigation network; each frame it steps, animates, activates and draws them, and it carries
// the level-wide changes the power-ups make to all of them (clock speed, gravity, size, translucency,
// walking style, radar markers) and the marking of pedestrians for missions. It records its own
// level-wide changes on two replay channels.
#include <cstdint>
#include <string>
#include <vector>

#include "ai/PedData.h"
#include "ai/Pedestrian.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class CarDriver;
class PedNavNetwork;
class TAnimClip;
struct PlacementKeys;
class SpecialVolume;
class TAIPath;
struct TTextureRecord;

// One mesh of a body part: polygons of the counted vertex format 0x4D and the texture they are drawn
// with; no polygons when the part has none of this kind.
struct TPedPartMesh
{
    const void* polygons = nullptr;
    int32_t count = 0;
    TTextureRecord* texture = nullptr;
};

// A body part as a flying part draws it: the offset it turns about, its first and second meshes, and
// the head's own mesh (node 0 only).
struct TPedBodyPart
{
    Vec3 pivot{0.0f, 0.0f, 0.0f};
    TPedPartMesh first;
    TPedPartMesh second;
    TPedPartMesh head;
};

// The state every pedestrian shares; the manager's constructor resets it.
struct PedModuleState
{
    float clockFactor = 1.0f;
    // Level time of the last clock change; pedestrian time runs at the factor since then.
    float lastClockChange = 0.0f;
    Vec3 scale{1.0f, 1.0f, 1.0f};
    bool scaled = false;
    float pitchOffset = 0.0f;
    float walkFactor = 1.0f;
    int32_t markedAlive = 0;
    int32_t markedKilled = 0;
    float behaviourAccumulator = 0.0f;
    int32_t activationCursor = 0;
    int32_t waterCursor = 0;
};
extern PedModuleState g_PedModule;

// Stores the module scale and its flag; the voice pitch follows the x scale.
void ped_SetGlobalScale(bool scaled, float x, float y, float z);

// Manager event-channel record kinds.
enum : int32_t
{
    PEDMGR_EVENT_TRANSLUCENT = 0,
    PEDMGR_EVENT_OPAQUE = 1,
    PEDMGR_EVENT_SCALE_STAY = 2,
    PEDMGR_EVENT_SCALE_DONE = 3,
    PEDMGR_EVENT_SCALE_RETURN = 4,
    PEDMGR_EVENT_RETURN_DONE = 5,
    PEDMGR_EVENT_CLOCK = 6,
};

class PedManager : public TReplayClient
{
public:
    // A manager of nobody, inactive, without channels: what a module's test stands in with.
    PedManager();
    // Construction and loading; usable even when it ends inactive (no description, or its asset
    // missing).
    PedManager(TAIPath* path, const char* descriptionName);
    ~PedManager() override;
    PedManager(const PedManager&) = delete;
    PedManager& operator=(const PedManager&) = delete;

    void OnReplayModeChanged(int32_t /*newMode*/) override {}
    void ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                          const void* payload) override;

    // The pedestrians in creation order.
    virtual int32_t NumPeds() const { return int32_t(m_Peds.size()); }
    // Null for an index outside 0 to NumPeds() - 1.
    virtual Pedestrian* GetPed(int32_t index) const;
    // The body a flying part names by its identifier (replays carry the identifier, never a pointer):
    // its part `node` into out. False, out untouched, for a body or node the manager does not know.
    virtual bool GetBodyPart(uint32_t body, int32_t node, TPedBodyPart* out) const;

    // The tick: behaviour step, pedestrian updates, activation. car is the local player's.
    void Update(float dt, CarDriver* car);
    void Simulate(float dt, float physicsFraction);
    void Draw();
    int32_t CountInVolume(SpecialVolume* volumes);
    void MarkForMission(int32_t count, int32_t skinIndex);

    // Level-wide changes of the power-ups.
    void SetTimeScale(float factor);
    void SetGravity(const Vec3& gravity);
    void SetTranslucent();
    void SetOpaque();
    void SetScale(bool stayScaled, float x, float y, float z);
    void ShowOnRadar();
    void HideFromRadar();
    void SetAllDancing();
    void ClearDancing();
    void SetAllDrunk();
    void ClearDrunk();
    void StartFlagWoman();

    // The whole-second crowd line of the log ("peds: t=..."), once a second.
    void LogCrowd(float levelTime) const;
    // A "ped-dead:" line for each pedestrian that died since the last call.
    void NoteDeaths();
    // The kinds of the types, each once, comma separated.
    std::string KindList() const;

    // ===== data files and loading (PedData.cpp) =====
    // The level file's pedestrians (with the flag woman, horses removed), handed to the network.
    void LoadLevelPeds();
    // Writes "assets\tracks\<track>\Level Peds\<file>" under the user folder through a temporary
    // file; false, with the log line, when it cannot be written (the old file then stays).
    bool SaveLevelPeds();
    void LoadBloodDesc();
    // A new pedestrian set going by its behaviour, as the level file's are.
    void StartPed(Pedestrian* ped);
    // ===== end of data files and loading =====

    // ===== the pedestrian placement editor (PedEditor.cpp), on under debug switch 6 =====
    // Pages: 1 main, 2 palette, 3 mode, 4 special animation, 5 info, 6 help, 7 saved.
    static constexpr int32_t EDITOR_MENU_ITEMS = 8;
    static const char* const EDITOR_MENU_TEXTS[EDITOR_MENU_ITEMS];
    static constexpr int32_t EDITOR_HELP_LINE_COUNT = 12;
    static const char* const EDITOR_HELP_LINES[EDITOR_HELP_LINE_COUNT];
    void ResetEditor();
    void EditorKeys(const PlacementKeys& keys, float dt);
    void EditorSelect();
    void EditorCursorUp();
    void EditorCursorDown();
    void EditorPlace();
    void EditorDeleteClosest();
    void EditorAddPed(const Mat34& matrix, int32_t type);
    void EditorAddRandom(int32_t n);
    void DrawEditor();
    void EditorPrint(const char* text, uint32_t colour);
    // The cursor pedestrian's count of non-standard clips (0 without one).
    int32_t EditorSpecialCount() const;
    // ===== end of the editor =====

    // --- fields ---
    int32_t m_iEventChannel = -1;
    int32_t m_iFrameChannel = -1;
    bool m_bInactive = true;
    Vec3 m_TargetScale{1.0f, 1.0f, 1.0f};
    Vec3 m_StartScale{1.0f, 1.0f, 1.0f};
    float m_fScaleTimer = -1.0f;
    float m_fScaleStartTime = -1.0f;
    bool m_bReturning = false;
    float m_fDrawDistance = 100.0f;
    // The animation sets, models, types and shared textures of the description; pedestrians point
    // into its types, so they are made once at load.
    PedLibrary m_Library;
    std::vector<Pedestrian*> m_Peds;
    int32_t m_iKillCount = 0;
    PedNavNetwork* m_pNav = nullptr;
    int32_t m_iVolumeCursor = 0;
    int32_t m_iVolumeRunning = 0;
    int32_t m_iVolumeLast = 0;
    bool m_bDebugDraw = false;
    TString m_LevelPedsFile;
    int32_t m_iFlagWoman = -1;
    // The last whole second of the crowd log line.
    mutable int32_t m_iLoggedSecond = 0;
    std::vector<uint8_t> m_DeadLogged;

    // The editor's state.
    int32_t m_iEditorPage = 1;
    bool m_bEditorMenuOpen = false;
    int32_t m_iEditorMainCursor = 0;
    int32_t m_iEditorPaletteCursor = 0;
    int32_t m_iEditorModeCursor = 0;
    int32_t m_iEditorSpecialCursor = 0;
    // Index into the types; -1 none.
    int32_t m_iEditorObjectToPlace = -1;
    int32_t m_iEditorMode = 0;
    TAnimClip* m_pEditorSpecialAnim = nullptr;
    // Owned; not in the array.
    Pedestrian* m_pCursorPed = nullptr;
    int32_t m_iCursorPedType = -1;
    float m_fEditorTextX = 0.0f;
    float m_fEditorTextY = 0.0f;

private:
    void Activation(float dt, CarDriver* car);
    void WaterTest();

    // "SetAnimation" went to the console with this manager as its user data.
    bool m_bCommandAdded = false;
};

// Null while the level has no pedestrians; the same manager as kzGame::s_pPedManager.
extern PedManager* g_pPedManager;

// ===== bonus texts (PedestrianDamage.cpp) =====
// The page "PedBonusStrings", ten texts in this order.
enum : int32_t
{
    PED_BONUS_COMBO = 0,
    PED_BONUS_BILLIARD,
    PED_BONUS_PILE_DRIVER,
    PED_BONUS_DROPPED_LIKE_A_STONE,
    PED_BONUS_BBQ,
    PED_BONUS_ARTISTIC_IMPRESSION,
    PED_BONUS_WHAT_A_PUNT,
    PED_BONUS_STYLE,
    PED_BONUS_HIT_BY_MINE,
    PED_BONUS_HIT_BY_MUTANT_TAIL,
    PED_BONUS_COUNT
};
extern const char* const g_PedBonusKeys[PED_BONUS_COUNT];
void ped_LoadBonusStrings();
void ped_FreeBonusStrings();
// Empty while the texts are not loaded.
const char* ped_BonusText(int32_t index);
// ===== end of bonus texts =====
