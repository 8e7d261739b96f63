#pragma once
// The level's movable objects: the palette of kinds read from "MO_Palette.txt" (and the race's
// extra palette), the objects placed from the track's placement file, the objects spawned later by
// palette name, their step, update and draw, their removal (directly or through the pending-removal
// ring at the end of a physics step) and the records of their creation and removal in the replay.
//
// The level's one manager is kzGame::s_pMovableObjects.
#include <cstdint>
#include <string>
#include <vector>

#include "ai/MovableObject.h"
#include "library/foundation/TPtrList.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class TLex;
struct PlacementKeys;
struct TTextureRecord;
struct TRenderRect;

// The manager's replay record: flags, replay id, quaternion, position, palette entry, render node.
constexpr uint32_t MO_MANAGER_RECORD_SIZE = 44;
constexpr uint32_t MO_RECORD_CREATED = 1;
constexpr uint32_t MO_RECORD_REMOVED = 2;
constexpr uint32_t MO_RECORD_AWAKE = 4;

// A palette text with the kind's cull distance set to d: the value after the CULL_DISTANCE of the
// kind's block replaced whole, else a line "\r\n\tCULL_DISTANCE d" inserted right after the kind's
// quoted name. Empty when the quoted name is not in the text.
std::string mo_RewriteCullDistance(const std::string& text, const char* name, float d);

class MovableObjectManager : public TReplayClient
{
public:
    static constexpr const char* PALETTE_FILE = "MO_Palette.txt";
    static constexpr const char* SEARCH_FOLDER = "assets\\movableobjects";

    MovableObjectManager(const char* placementFile, const char* saveName, int32_t detailLevel,
                         const char* extraPalette);
    ~MovableObjectManager() override;
    MovableObjectManager(const MovableObjectManager&) = delete;
    MovableObjectManager& operator=(const MovableObjectManager&) = delete;

    void LoadPalette(const char* extraPalette);
    // Appends the entries of a palette text; a text whose first word is not OBJECTS adds nothing.
    void ReadPaletteEntries(TLex& lex);
    // source names the file in the refusal of a record.
    void LoadPlacements(const char* fileName, int32_t detailLevel);
    void ReadPlacements(TLex& lex, const char* source);
    // Deletes every object without replay records and loads the placements again at the level.
    void SetDetailLevel(int32_t level);
    int32_t GetDetailLevel() const { return m_iDetailLevel; }

    MovableObject* Spawn(const TString& name, const Vec3& position, int32_t awake, int32_t owner);
    MovableObject* SpawnByName(const char* name, const Vec3& position, const Quat& orientation, int32_t awake,
                               int32_t replayId, int32_t owner);
    // A network client's copy of the server's object; it makes replay channels of its own.
    MovableObject* SpawnByIndex(int32_t index, int32_t serial, const Vec3& position, const Quat& orientation);
    MovableObject* SpawnFromPalette(MovablePaletteEntry* entry, const Vec3& position, const Quat& orientation,
                                    int32_t awake, int32_t replayId, int32_t owner);
    void AddObject(MovableObject* object);
    void RemoveObject(MovableObject* object);
    bool Contains(const void* pointer) const;
    bool Contains(const MovableObject* object) const { return Contains(static_cast<const void*>(object)); }
    int32_t GetPaletteIndex(const MovableObject* object) const;
    MovablePaletteEntry* FindEntry(const char* name) const;

    void StepPhysics(float dt);
    void Update(float dt, float fraction);
    // Every object within its kind's cull distance and the far plane, seen by the camera.
    virtual void Draw();

    void ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                          const void* payload) override;
    // Writes "assets\<saveName>" under the user folder through a temporary file; false, with the
    // log line, when it cannot be written (the old file then stays).
    bool SavePlacements(const char* saveName);

    // ===== the object placement editor (MovableObjectEditor.cpp), on under debug switch 0 =====
    // The main menu's items in cursor order; page 1 main, 2 palette, 3 info, 4 help, 5 saved.
    static constexpr int32_t EDITOR_MENU_ITEMS = 7;
    static const char* const EDITOR_MENU_TEXTS[EDITOR_MENU_ITEMS];
    static constexpr int32_t EDITOR_HELP_LINE_COUNT = 16;
    static const char* const EDITOR_HELP_LINES[EDITOR_HELP_LINE_COUNT];
    // One frame of the editor's keys, in the order of the key table.
    void EditorKeys(const PlacementKeys& keys, float dt);
    void MenuSelect();
    void MenuUp();
    void MenuDown();
    void PlaceObject(const Vec3& position, const Quat& orientation);
    void PlaceAtView();
    void DeleteSelected();
    void SelectClosest();
    void GoToSelected();
    void FreezeAll();
    // The selected object's kind takes its eye distance as cull distance, also in the palette file of
    // the user folder (written through a temporary file); false when nothing was written.
    bool SetCullDistance();
    void DrawEditor();
    void DrawMenuLine(const char* text, uint32_t colour);
    // ===== end of the editor =====

    // The pending-removal ring.
    void QueueForRemoval(MovableObject* object);
    int32_t GetRingCount() const { return m_iRingCount; }

    int32_t GetReplayChannel() const { return m_iReplayChannel; }
    int32_t NumObjects() const { return m_Objects.Count(); }
    int32_t NumPalette() const { return m_Palette.Count(); }
    const TPtrList& Objects() const { return m_Objects; }
    const TPtrList& Palette() const { return m_Palette; }
    MovablePaletteEntry* PaletteEntry(int32_t index) const;

    // The manager whose objects are being made and stepped: the level's, or a test's.
    static MovableObjectManager* s_pInstance;

    // --- fields ---
    TString m_PlacementFile;
    TString m_SaveName;
    TPtrList m_Objects;
    TPtrList m_Palette;
    MovablePaletteEntry* m_pObjectToPlace = nullptr;
    MovableObject* m_pSelected = nullptr;
    int32_t m_iMenuPage = 1;
    uint8_t m_bMenuVisible = 0;
    int32_t m_iMainMenuCursor = 0;
    int32_t m_iPaletteCursor = 0;
    int32_t m_iDetailLevel = 0;
    int32_t m_iReplayChannel = -1;
    int32_t m_iObjectsAdded = 0;
    int32_t m_iObjectsRemoved = 0;
    // The creation and removal records playback has applied (the replay check counts them).
    int32_t m_iReplayCreated = 0;
    int32_t m_iReplayRemoved = 0;
    MovableObject* m_pPreview = nullptr;
    uint8_t m_bPreviewWasAttached = 0;
    // The kind the preview was last built for.
    const MovablePaletteEntry* m_pPreviewEntry = nullptr;
    TTextureRecord* m_pSightTexture = nullptr;
    // The editor's text cursor on the 640 x 480 layout.
    float m_fTextX = 0.0f;
    float m_fTextY = 0.0f;

protected:
    // An empty manager: no palette, no placements, no replay channel (the frame's test doubles).
    explicit MovableObjectManager(int32_t detailLevel) : m_iDetailLevel(detailLevel) {}

private:
    void BuildPreview();
    void DrawEditorLines(const TRenderRect& viewport);
    void WriteRecord(uint32_t flags, const MovableObject* object);
    void DeleteAllObjects();
    void DeletePalette();
    void LoadModel(MovablePaletteEntry* entry);

    MovableObject* m_pRingHead = nullptr;
    int32_t m_iRingCount = 0;
    // The objects in the list's order, side by side for the walks of the step and the update (a
    // walk over the list waits on each node, object and body in turn); the index the walk is at,
    // -1 between walks, kept right when an object leaves during a walk.
    std::vector<MovableObject*> m_Walk;
    int32_t m_iWalkAt = -1;
};
