#pragma once
// The level's map: a minimap in the lower right corner while driving and a full map view the
// player toggles. Other parts place markers on it (cars, checkpoints, pedestrians, power-ups,
// mission targets) and move them by writing their position and direction. The markers come from a
// fixed pool; adding and removing allocate nothing, and a full pool refuses new markers (the owner
// keeps its null and tries again later).
//
// The marker operations and the draw are virtual so that a test's stand-in can watch them; the stand-in's
// protected construction builds the pool and the player marker and loads nothing.
#include <cstdint>

#include "library/math/MathTypes.h"

class THierarchy;
class TImageQuad;
class TRender;
struct TTextureRecord;

// Marker flags.
constexpr int32_t RADAR_MARKER_EDGE = 1;   // kept on the minimap's edge with an arrow when out of view
constexpr int32_t RADAR_MARKER_PINGS = 2;  // animated ping rings

// The minimap's size in pixels that the level gives it (scaled to the viewport by the hardware
// minimap).
constexpr int32_t RADAR_MINIMAP_SIZE = 64;
constexpr int32_t RADAR_POOL_SIZE = 1024;
constexpr int32_t RADAR_RIBBON_CAPACITY = 2000;
// The ribbon stops taking pairs once its count passes this (the count is always even: 998 at most).
constexpr int32_t RADAR_RIBBON_LIMIT = 997;
constexpr int32_t RADAR_MAX_PINGS = 2;
// Icon cells of the "MinimapMarkers" atlas (8 columns by 4 rows).
constexpr int32_t RADAR_CELL_PLAYER = 19;
constexpr int32_t RADAR_CELL_EDGE_UP = 20;
constexpr int32_t RADAR_CELL_EDGE_LEFT = 21;
constexpr int32_t RADAR_CELL_EDGE_RIGHT = 22;
constexpr int32_t RADAR_CELL_EDGE_DOWN = 23;
constexpr float RADAR_ZOOM_MIN = 0.4f;
constexpr float RADAR_ZOOM_MAX = 1.4f;
// Distances a ping grows to, clamped.
constexpr float RADAR_PING_NEAR = 200.0f;
constexpr float RADAR_PING_FAR = 625.0f;
constexpr float RADAR_PING_SPEED = 110.0f;
// Longest objective line kept.
constexpr int32_t RADAR_OBJECTIVE_MAX = 255;

struct TRadarPing
{
    float value = 0.0f;
    float time = 0.0f;
    float period = 0.0f;
};

// One marker. Its owner writes the position, the direction and the flags directly; the rest is the
// radar's.
struct TRadarMarker
{
    int32_t type = 0;  // icon cell in the "MinimapMarkers" atlas (0-31)
    int32_t flags = 0;
    int32_t edgeState = 0;  // edge arrow in use, set by the minimap drawing
    float halfSize = 0.0f;
    Vec3 position{};
    Vec3 direction{};
    uint32_t colour = 0;      // ARGB of the icon
    uint32_t edgeColour = 0;  // ARGB of the edge arrow
    float iconRect[4] = {};   // left u, top v, right u, bottom v
    float edgeIconRect[4] = {};
    int32_t pingCount = 0;
    TRadarPing pings[2] = {};
    TRadarMarker* next = nullptr;
    TRadarMarker* previous = nullptr;
};

// The atlas rectangle of a cell (left u, top v, right u, bottom v), a texel inside its borders.
void radar_CellRect(int32_t cell, float out[4]);

// The map descriptor's eight values.
struct TRadarDescriptor
{
    char modelName[256] = {};
    int32_t node = 0;
    float viewWidth = 0.0f, viewHeight = 0.0f;
    int32_t columns = 0, rows = 0;
    float centreX = 0.0f, centreZ = 0.0f;
};
// Reads a descriptor text (name for the errors). A value a map cannot be drawn from (columns or rows
// not above 0, sizes that are not finite and above 0, a centre that is not finite) is fatal, naming
// the file; a text that does not tokenize raises the tokenizer's error.
TRadarDescriptor radar_ReadDescriptor(const uint8_t* text, size_t size, const char* name);

// An objective line of the mission's list.
struct TRadarObjective
{
    char text[RADAR_OBJECTIVE_MAX + 1];
    TRadarObjective* next;
};

class TRadar
{
public:
    // Builds the radar from the descriptor asset: the map model, the textures and the readout panel
    // on the current renderer. Without a renderer the radar cannot draw: fatal ("Unsupported
    // renderer for Radar!"). A descriptor naming a node the model does not have is fatal too.
    explicit TRadar(const char* descriptorName);
    virtual ~TRadar();
    TRadar(const TRadar&) = delete;
    TRadar& operator=(const TRadar&) = delete;

    void SetMinimapSize(int32_t width, int32_t height);

    // A new marker, or null when the pool is empty (the owner keeps its null and tries again).
    virtual TRadarMarker* AddMarker(int32_t type, float size, uint32_t colour, uint32_t edgeColour,
                                    const Vec3& position, const Vec3& direction, int32_t flags, int32_t pingCount);
    // The marker's icon becomes the atlas cell; nothing for a null marker.
    virtual void SetMarkerIcon(TRadarMarker* marker, int32_t cell);
    // Takes the marker back into the pool; the owner clears its own pointer. A marker that is not in
    // the ring is only logged.
    virtual void RemoveMarker(TRadarMarker*& marker);

    // Appends a copy of the text (at most RADAR_OBJECTIVE_MAX characters) to the objective lines.
    void AddObjective(const char* text);

    // Per frame: the map keys in the full map view (viewMode 1), then the pings.
    void Update(float dt, const Pose& followed, int32_t viewMode);
    // The race-line ribbon from the opponents' path (none without one).
    void BuildRaceLine();
    // One segment of the race line: the pair of ribbon vertices at its start. False once the ribbon
    // is full.
    bool AddRaceLineSegment(const Vec3& a, const Vec3& b);

    // The minimap (mode 0) or the full map view (mode 1) in the viewport; virtual for the frame's
    // stand-in.
    virtual void Draw(int32_t x, int32_t y, int32_t w, int32_t h, const Pose& followed, int32_t mode);

    // --- what the drawing and the tests read ---
    int32_t GetActiveCount() const { return m_iActiveCount; }
    int32_t GetPoolUsed() const { return m_iPoolUsed; }
    TRadarMarker* GetCurrentMarker() const { return m_pCurrent; }
    TRadarMarker* GetPlayerMarker() const { return m_pPlayerMarker; }
    int32_t GetRibbonCount() const { return m_iRibbonCount; }
    const Vec3& GetRibbonVertex(int32_t i) const { return m_Ribbon[i]; }
    float GetZoom() const { return m_fZoom; }
    float GetCentreX() const { return m_fCentreX; }
    float GetCentreZ() const { return m_fCentreZ; }
    bool IsAutocentre() const { return m_bAutocentre != 0; }
    int32_t GetObjectiveCount() const { return m_iObjectiveCount; }
    int32_t GetObjectiveScroll() const { return m_iObjectiveScroll; }
    int32_t GetMinimapWidth() const { return m_iMinimapWidth; }
    int32_t GetMinimapHeight() const { return m_iMinimapHeight; }
    float GetViewWidth() const { return m_fViewWidth; }
    float GetViewHeight() const { return m_fViewHeight; }
    float GetMapWidth() const { return m_fMapWidth; }
    float GetMapHeight() const { return m_fMapHeight; }

    // The map keys' state as the held actions give it: the map view's zoom and scroll.
    struct MapKeys
    {
        bool autocentrePressed;
        bool zoomOut, zoomIn, up, down, left, right;
    };
    void RunMapKeys(const MapKeys& keys, float dt);
    // The pings alone, against the followed car's position.
    void UpdatePings(float dt, const Vec3& followed);

protected:
    // The pool and the player marker only, with the map's extent given: nothing loaded, nothing
    // drawn.
    TRadar();
    void SetMapExtent(float viewWidth, float viewHeight, int32_t columns, int32_t rows, float centreX, float centreZ);

private:
    void BuildPool();
    void ReadLabels();
    void DrawMap(TRender& r);
    void DrawRibbon(TRender& r);
    void DrawMarkerQuad(TRender& r, const TRadarMarker& m, const float rect[4], uint32_t colour, float cx, float cy,
                        float ax, float ay, float half, float z);
    void DrawMarkersFlat(TRender& r);
    void DrawMarkersMinimap(TRender& r);
    void DrawEdgeMarkersCircle(TRender& r, float radius);
    void DrawEdgeMarkersRect(TRender& r);
    void DrawPings(TRender& r, bool minimap);
    void DrawMinimapHardware(TRender& r, int32_t x, int32_t y, int32_t w, int32_t h);
    void DrawMinimapSoftware(TRender& r, int32_t x, int32_t y, int32_t w, int32_t h);
    void DrawFullMap(TRender& r, int32_t x, int32_t y, int32_t w, int32_t h);
    void DrawObjectives(int32_t x, int32_t y, int32_t w, int32_t h);
    void DrawNetSettings(int32_t x, int32_t y, int32_t w, int32_t h);
    // The minimap's view transform of a map-plane point (x, -z of the world).
    void ToMinimap(float px, float py, float* ox, float* oy) const;
    void ReleaseTextures();

    Vec3 m_Ribbon[RADAR_RIBBON_CAPACITY];
    int32_t m_iRibbonCount = 0;

    TRadarMarker* m_pPool = nullptr;
    TRadarMarker* m_pFree = nullptr;
    int32_t m_iPoolUsed = 0;
    TRadarMarker* m_pCurrent = nullptr;
    int32_t m_iActiveCount = 0;
    TRadarMarker* m_pPlayerMarker = nullptr;

    THierarchy* m_pMap = nullptr;
    int32_t m_iMapNode = 0;
    float m_fViewWidth = 1.0f, m_fViewHeight = 1.0f;
    int32_t m_iColumns = 1, m_iRows = 1;
    float m_fMapWidth = 1.0f, m_fMapHeight = 1.0f;
    float m_fDefaultCentreX = 0.0f, m_fDefaultCentreZ = 0.0f;
    float m_fCentreX = 0.0f, m_fCentreZ = 0.0f;
    float m_fZoom = 1.0f;
    float m_fZoomKeyTime = 0.0f;
    uint8_t m_bAutocentre = 0;

    int32_t m_iMinimapWidth = 64, m_iMinimapHeight = 64;
    float m_fMinimapHalfWidth = 32.0f, m_fMinimapHalfHeight = 32.0f;
    float m_fMinimapInvWidth = 1.0f / 64.0f, m_fMinimapInvHeight = 1.0f / 64.0f;

    TRender* m_pRender = nullptr;
    bool m_bSoftware = false;
    TTextureRecord* m_pFlares = nullptr;
    TTextureRecord* m_pMarkers = nullptr;
    TTextureRecord* m_pWhite = nullptr;
    TTextureRecord* m_pMask = nullptr;
    TTextureRecord* m_pFrame = nullptr;
    TImageQuad* m_pReadout = nullptr;

    TRadarObjective* m_pObjectiveHead = nullptr;
    TRadarObjective* m_pObjectiveTail = nullptr;
    int32_t m_iObjectiveCount = 0;
    int32_t m_iObjectiveScroll = 0;

    // The minimap's view transform of this draw: rotation (a b; c d) and translation.
    float m_ViewA = 1.0f, m_ViewB = 0.0f, m_ViewC = 0.0f, m_ViewD = 1.0f, m_ViewTx = 0.0f, m_ViewTy = 0.0f;
};

// The nine labels the drawing shows, read from "Misc_Strings" by the radar's construction.
enum : int32_t
{
    RADAR_LABEL_OBJECTIVES,
    RADAR_LABEL_NET_GAME,
    RADAR_LABEL_NET_TRACK,
    RADAR_LABEL_NET_NO_REPAIRS,
    RADAR_LABEL_NET_NO_RECOVER,
    RADAR_LABEL_NET_RANDOM_FAST,
    RADAR_LABEL_NET_RANDOM_NOVELTY,
    RADAR_LABEL_NET_RANDOM_ANY,
    RADAR_LABEL_NET_SERVER_CAR,
    RADAR_LABEL_COUNT
};
extern char g_RadarLabels[RADAR_LABEL_COUNT][128];
