#include "Core/hud/TRadar.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/controls/GameControls.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Network/NetManager.h"
#include "ai/TAIOpponent.h"
#include "ai/TAIPathFinder.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/RaceInfo.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/input/TInputManager.h"
#include "library/render/PolygonData.h"
#include "library/render/TRender.h"
#include "library/render/font/Sprites.h"
#include "library/render/font/TFont.h"
#include "library/scene/THierarchy.h"

char g_RadarLabels[RADAR_LABEL_COUNT][128];

namespace
{
const char* const LABEL_KEYS[RADAR_LABEL_COUNT] = {
    "tMissionObjectivesRadar", "tNetGame",           "tNetTrack",
    "tNetNoRepairs",           "tNetNoRecover",      "tNetRandomFastCars",
    "tNetRandomNoveltyCars",   "tNetRandomAnyCars",  "tNetServerSetCar",
};

// Renderer state words of the passes.
constexpr uint32_t STATE_RIBBON = 149;
constexpr uint32_t STATE_MARKERS_FLAT = 5;
constexpr uint32_t STATE_MARKERS_MINIMAP = 133;
constexpr uint32_t STATE_PINGS = 181;
constexpr uint32_t STATE_MINIMAP = 260;
constexpr uint32_t STATE_MINIMAP_MAP = 132;
constexpr uint32_t STATE_PLAIN = 4;
constexpr uint32_t STATE_PANEL = 20;
constexpr uint32_t FORMAT_QUAD = VFMT_COUNTED | VFMT_COLOUR | VFMT_UV;  // 73
constexpr uint32_t FORMAT_SPRITE = VFMT_COUNTED | VFMT_UV;             // 65
constexpr uint32_t MAP_DRAW_PASS = 0x80000000u;
constexpr uint32_t MAP_MINIMAP_FLAGS = 128;
constexpr uint32_t RIBBON_COLOUR = 0xF0B40000u;
constexpr float RIBBON_HALF_WIDTH = 10.0f;
constexpr float VIEW_DEPTH = -6.0f;  // the map lies this far in front of the eye
constexpr float EDGE_RADIUS = 0.56f;
// The renderer's clear bits.
constexpr uint32_t CLEAR_DEPTH = 1;
constexpr uint32_t CLEAR_COLOUR = 2;
constexpr uint32_t DEAD_MARKER = 0xDEADC0DEu;
// A ping's quad: half its value on each side of the marker.
constexpr float PING_EXTENT = 0.5f;

// The player marker.
constexpr float PLAYER_SIZE = 70.0f;
constexpr uint32_t PLAYER_COLOUR = 0xFFFFFFFFu;
constexpr uint32_t PLAYER_EDGE_COLOUR = 0xFFFFFF00u;

// Objectives column, in the 640 x 480 frame.
constexpr float OBJ_X = 50.0f, OBJ_Y = 250.0f, OBJ_W = 150.0f, OBJ_H = 160.0f;

// One quad of format 73: four corners of x, y, z, colour, u, v.
struct TQuad
{
    uint32_t words[1 + 4 * 6];
    void Set(int i, float x, float y, float z, uint32_t colour, float u, float v)
    {
        uint32_t* out = words + 1 + i * 6;
        rnd_PutFloat(out, x);
        rnd_PutFloat(out, y);
        rnd_PutFloat(out, z);
        *out++ = colour;
        rnd_PutFloat(out, u);
        rnd_PutFloat(out, v);
    }
    TQuad() { words[0] = 4; }
};

bool PositiveFinite(float v)
{
    return std::isfinite(v) && v > 0.0f;
}

TInputControl* Action(GameAction action)
{
    return g_pGameControls != nullptr ? g_pGameControls->GetAction(action) : nullptr;
}
bool Held(GameAction action)
{
    const TInputControl* c = Action(action);
    return c != nullptr && c->IsDown();
}
bool Pressed(GameAction action)
{
    TInputControl* c = Action(action);
    return c != nullptr && c->HasChanged() && c->IsDown();
}

TTextureRecord* Load(TRender& r, const char* name)
{
    return r.LoadTexture(name);
}

int32_t Round(double v)
{
    return int32_t(std::lround(v));
}

bool MissionRace()
{
    return kzGame::s_pRace != nullptr && kzGame::s_pRace->m_bMission;
}

// The current texture over the whole viewport, under the 2 x 2 orthographic projection.
void DrawWholeViewport(TRender& r)
{
    TQuad q;
    q.Set(0, -1.0f, 1.0f, -1.0f, 0xFFFFFFFFu, 0.0f, 0.0f);
    q.Set(1, -1.0f, -1.0f, -1.0f, 0xFFFFFFFFu, 0.0f, 1.0f);
    q.Set(2, 1.0f, -1.0f, -1.0f, 0xFFFFFFFFu, 1.0f, 1.0f);
    q.Set(3, 1.0f, 1.0f, -1.0f, 0xFFFFFFFFu, 1.0f, 0.0f);
    r.DrawPolygons(q.words, 1);
}
}  // namespace

void radar_CellRect(int32_t cell, float out[4])
{
    const float u = float(cell & 7) * 0.125f + 1.0f / 256.0f;
    const float v = float((cell >> 3) & 3) * 0.25f + 1.0f / 128.0f;
    out[0] = u;
    out[1] = v;
    out[2] = u + 0.125f - 2.0f / 256.0f;
    out[3] = v + 0.25f - 2.0f / 128.0f;
}

TRadarDescriptor radar_ReadDescriptor(const uint8_t* text, size_t size, const char* name)
{
    const char* file = name ? name : "";
    const TBuffer buffer(text, int32_t(size));
    TLex lex(buffer);
    TRadarDescriptor d;
    const TString model = lex.GetString();
    std::snprintf(d.modelName, sizeof d.modelName, "%s", model.c_str());
    d.node = lex.GetInt();
    d.viewWidth = float(lex.GetNumber());
    d.viewHeight = float(lex.GetNumber());
    d.columns = lex.GetInt();
    d.rows = lex.GetInt();
    d.centreX = float(lex.GetNumber());
    d.centreZ = float(lex.GetNumber());
    // Every value sizes or places the map: a map of no extent, or of one past any sense, cannot be
    // drawn, scrolled or zoomed.
    if (d.node < 0)
        dbg_ThrowError("Radar descriptor \"%s\": node %d is negative", file, int(d.node));
    if (!PositiveFinite(d.viewWidth) || !PositiveFinite(d.viewHeight) || d.viewWidth > 1.0e6f ||
        d.viewHeight > 1.0e6f)
        dbg_ThrowError("Radar descriptor \"%s\": the view size is not a positive finite size", file);
    if (d.columns <= 0 || d.rows <= 0 || d.columns > 10000 || d.rows > 10000)
        dbg_ThrowError("Radar descriptor \"%s\": columns %d and rows %d must be above 0", file, int(d.columns),
                       int(d.rows));
    if (!std::isfinite(d.centreX) || !std::isfinite(d.centreZ))
        dbg_ThrowError("Radar descriptor \"%s\": the centre is not finite", file);
    return d;
}

// --- construction -----------------------------------------------------------------------------------

void TRadar::BuildPool()
{
    m_pPool = new TRadarMarker[RADAR_POOL_SIZE];
    m_pFree = nullptr;
    for (int32_t i = RADAR_POOL_SIZE - 1; i >= 0; --i)
    {
        m_pPool[i].next = m_pFree;
        m_pFree = &m_pPool[i];
    }
    m_iPoolUsed = 0;
    m_pCurrent = nullptr;
    m_iActiveCount = 0;
    m_iRibbonCount = 0;
}

void TRadar::ReadLabels()
{
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", false);
    for (int32_t i = 0; i < RADAR_LABEL_COUNT; ++i)
    {
        const TString text = TStringsDatabase::FindText(page, LABEL_KEYS[i]);
        std::snprintf(g_RadarLabels[i], sizeof g_RadarLabels[i], "%s", text.c_str());
    }
}

TRadar::TRadar()
{
    BuildPool();
    m_pPlayerMarker = AddMarker(RADAR_CELL_PLAYER, PLAYER_SIZE, PLAYER_COLOUR, PLAYER_EDGE_COLOUR, Vec3{0, 0, 0},
                                Vec3{0, 0, 1}, 0, 0);
}

TRadar::TRadar(const char* descriptorName)
{
    const char* name = descriptorName ? descriptorName : "";
    BuildPool();
    ReadLabels();
    m_pPlayerMarker = AddMarker(RADAR_CELL_PLAYER, PLAYER_SIZE, PLAYER_COLOUR, PLAYER_EDGE_COLOUR, Vec3{0, 0, 0},
                                Vec3{0, 0, 1}, 0, 0);
    try
    {
        TBuffer text;
        if (g_pAssetMgr == nullptr || !g_pAssetMgr->TryGet(name, text))
            dbg_ThrowError("Unable to retrieve asset: %s", name);
        const TRadarDescriptor d = radar_ReadDescriptor(static_cast<const uint8_t*>(text.GetData()),
                                                        size_t(text.Size()), name);
        // One readout panel serves every renderer; without one nothing can be drawn.
        m_pRender = g_pRender;
        if (m_pRender == nullptr)
        {
            dbg_MessageBox("Unsupported renderer for Radar!", "Fatal error", 0);
            dbg_ThrowError("Unsupported renderer for Radar!");
        }
        m_bSoftware = m_pRender->IsSoftware();
        m_pReadout = new TImageQuad_D3D(*m_pRender);

        m_pMap = new THierarchy(d.modelName, "", "", "", "");
        m_pMap->SetRenderFlags(0);
        if (m_pMap->GetNode(d.node) == nullptr)
            dbg_ThrowError("Radar descriptor \"%s\": node %d is not in the map model \"%s\"", name, int(d.node),
                           d.modelName);
        m_iMapNode = d.node;
        SetMapExtent(d.viewWidth, d.viewHeight, d.columns, d.rows, d.centreX, d.centreZ);

        m_pReadout->Load(MissionRace() ? "MapReadout" : "MapReadout_minusbriefs", nullptr, nullptr);
        m_pFlares = Load(*m_pRender, "FlaresFx");
        m_pMarkers = Load(*m_pRender, "MinimapMarkers");
        m_pWhite = Load(*m_pRender, "WhiteHalfAlpha");
        if (!m_bSoftware)
            m_pMask = Load(*m_pRender, "Minimap Mask");
        m_pFrame = Load(*m_pRender, m_bSoftware ? "On_screen_minimap" : "Minimap");
    }
    catch (...)
    {
        ReleaseTextures();
        delete m_pReadout;
        delete m_pMap;
        delete[] m_pPool;
        throw;
    }
}

void TRadar::SetMapExtent(float viewWidth, float viewHeight, int32_t columns, int32_t rows, float centreX,
                          float centreZ)
{
    m_fViewWidth = viewWidth;
    m_fViewHeight = viewHeight;
    m_iColumns = columns;
    m_iRows = rows;
    m_fMapWidth = float(columns) * viewWidth;
    m_fMapHeight = float(rows) * viewHeight;
    m_fDefaultCentreX = m_fCentreX = centreX;
    m_fDefaultCentreZ = m_fCentreZ = centreZ;
    m_fZoom = 1.0f;
    m_fZoomKeyTime = 0.0f;
    m_bAutocentre = 0;
}

void TRadar::ReleaseTextures()
{
    if (m_pRender == nullptr)
        return;
    for (TTextureRecord** t : {&m_pFlares, &m_pMarkers, &m_pWhite, &m_pMask, &m_pFrame})
    {
        if (*t)
            m_pRender->ReleaseTexture(*t);
        *t = nullptr;
    }
}

TRadar::~TRadar()
{
    delete m_pMap;
    delete m_pReadout;
    ReleaseTextures();
    while (m_pObjectiveHead)
    {
        TRadarObjective* next = m_pObjectiveHead->next;
        delete m_pObjectiveHead;
        m_pObjectiveHead = next;
    }
    delete[] m_pPool;
}

void TRadar::SetMinimapSize(int32_t width, int32_t height)
{
    m_iMinimapWidth = width;
    m_iMinimapHeight = height;
    m_fMinimapHalfWidth = float(width) * 0.5f;
    m_fMinimapHalfHeight = float(height) * 0.5f;
    m_fMinimapInvWidth = width != 0 ? 1.0f / float(width) : 0.0f;
    m_fMinimapInvHeight = height != 0 ? 1.0f / float(height) : 0.0f;
}

// --- markers ----------------------------------------------------------------------------------------

TRadarMarker* TRadar::AddMarker(int32_t type, float size, uint32_t colour, uint32_t edgeColour,
                                const Vec3& position, const Vec3& direction, int32_t flags, int32_t pingCount)
{
    TRadarMarker* m = m_pFree;
    if (m == nullptr)
        return nullptr;
    m_pFree = m->next;
    ++m_iPoolUsed;
    if (m_pCurrent == nullptr)
    {
        m->next = m->previous = m;
    }
    else
    {
        m->previous = m_pCurrent;
        m->next = m_pCurrent->next;
        m_pCurrent->next->previous = m;
        m_pCurrent->next = m;
    }
    m_pCurrent = m;
    ++m_iActiveCount;

    m->flags = flags;
    m->halfSize = size * 0.5f;
    m->colour = colour;
    m->edgeColour = edgeColour;
    m->type = type;
    m->edgeState = 0;
    m->position = position;
    m->direction = direction;
    radar_CellRect(type, m->iconRect);
    radar_CellRect(RADAR_CELL_EDGE_RIGHT, m->edgeIconRect);
    m->pingCount = pingCount < 0 ? 0 : (pingCount > RADAR_MAX_PINGS ? RADAR_MAX_PINGS : pingCount);
    for (int32_t i = 0; i < RADAR_MAX_PINGS; ++i)
        m->pings[i] = TRadarPing{0.0f, -2.0f * float(i), 4.0f};
    return m;
}

void TRadar::SetMarkerIcon(TRadarMarker* marker, int32_t cell)
{
    if (marker != nullptr)
        radar_CellRect(cell, marker->iconRect);
}

void TRadar::RemoveMarker(TRadarMarker*& marker)
{
    TRadarMarker* target = marker;
    TRadarMarker* m = m_pCurrent;
    for (int32_t i = 0; i < m_iActiveCount && m != nullptr; ++i, m = m->next)
    {
        if (m != target)
            continue;
        if (m->next == m)
        {
            m_pCurrent = nullptr;
        }
        else
        {
            m->previous->next = m->next;
            m->next->previous = m->previous;
            if (m_pCurrent == m)
                m_pCurrent = m->next;
        }
        --m_iActiveCount;
        m->previous = reinterpret_cast<TRadarMarker*>(uintptr_t(DEAD_MARKER));
        m->next = m_pFree;
        m_pFree = m;
        --m_iPoolUsed;
        return;
    }
    dbg_Printf("TRadar::RemoveMarker(): Caught TRadar trying to remove a marker that doesnt exits.\n");
}

void TRadar::AddObjective(const char* text)
{
    TRadarObjective* line = new TRadarObjective;
    std::snprintf(line->text, sizeof line->text, "%s", text ? text : "");
    line->next = nullptr;
    if (m_pObjectiveTail)
        m_pObjectiveTail->next = line;
    else
        m_pObjectiveHead = line;
    m_pObjectiveTail = line;
    ++m_iObjectiveCount;
}

// --- update -----------------------------------------------------------------------------------------

void TRadar::RunMapKeys(const MapKeys& keys, float dt)
{
    if (keys.autocentrePressed)
    {
        m_bAutocentre = m_bAutocentre ? 0 : 1;
        if (m_bAutocentre)
        {
            m_fCentreX = m_fDefaultCentreX;
            m_fCentreZ = m_fDefaultCentreZ;
        }
    }
    else
    {
        const float t = m_fZoomKeyTime + dt;
        const float zoomStep = 0.03f * t + 0.025f;
        const float scrollStep = 2.0f * t + 5.0f;
        bool any = true;
        if (keys.zoomOut)
            m_fZoom += zoomStep;
        else if (keys.zoomIn)
            m_fZoom -= zoomStep;
        else if (keys.up)
            m_fCentreZ -= scrollStep;
        else if (keys.down)
            m_fCentreZ += scrollStep;
        else if (keys.left)
            m_fCentreX += scrollStep;
        else if (keys.right)
            m_fCentreX -= scrollStep;
        else
            any = false;
        m_fZoomKeyTime = any ? t : 0.0f;
    }
    if (m_fZoomKeyTime != 0.0f)
    {
        m_fZoom = std::fmin(std::fmax(m_fZoom, RADAR_ZOOM_MIN), RADAR_ZOOM_MAX);
        const float mx = 0.7f * m_fMapWidth * m_fZoom;
        const float mz = 0.7f * m_fMapHeight * m_fZoom;
        m_fCentreX = std::fmin(std::fmax(m_fCentreX, -mx), mx);
        m_fCentreZ = std::fmin(std::fmax(m_fCentreZ, -mz), mz);
    }
}

void TRadar::UpdatePings(float dt, const Vec3& followed)
{
    TRadarMarker* m = m_pCurrent;
    for (int32_t i = 0; i < m_iActiveCount && m != nullptr; ++i, m = m->next)
    {
        if (!(m->flags & RADAR_MARKER_PINGS))
            continue;
        float d = (m->position - followed).Length();
        d = std::fmin(std::fmax(d, RADAR_PING_NEAR), RADAR_PING_FAR);
        for (int32_t p = 0; p < m->pingCount; ++p)
        {
            TRadarPing& ping = m->pings[p];
            ping.time += dt;
            if (ping.time > ping.period)
            {
                ping.value = 0.0f;
                ping.time = 0.0f;
            }
            else if (ping.time >= 0.0f)
            {
                ping.period = d * (1.0f / RADAR_PING_SPEED);
                ping.value = RADAR_PING_SPEED * ping.time;
            }
        }
    }
}

void TRadar::Update(float dt, const Pose& followed, int32_t viewMode)
{
    if (viewMode == 1)
    {
        MapKeys keys{};
        keys.autocentrePressed = Pressed(GAME_ACTION_MAP_AUTOCENTER);
        keys.zoomOut = Held(GAME_ACTION_PLACEMENT_ROTATE_2);
        keys.zoomIn = Held(GAME_ACTION_PLACEMENT_ROTATE);
        keys.up = Held(GAME_ACTION_SCROLL_MAP_UP);
        keys.down = Held(GAME_ACTION_MISSION_RESET);
        keys.left = Held(GAME_ACTION_FREEZE_TIMER);
        keys.right = Held(GAME_ACTION_DROP_POWERUP);
        RunMapKeys(keys, dt);
    }
    UpdatePings(dt, followed.pos);
}

bool TRadar::AddRaceLineSegment(const Vec3& a, const Vec3& b)
{
    if (m_iRibbonCount > RADAR_RIBBON_LIMIT)
        return false;
    const float ax = a.x, ay = -a.z;
    float ux = b.x - ax, uy = -b.z - ay;
    const float len = std::sqrt(ux * ux + uy * uy);
    if (len > 0.0f)
    {
        ux /= len;
        uy /= len;
    }
    const float nx = uy, ny = -ux;
    m_Ribbon[m_iRibbonCount++] = Vec3{ax + RIBBON_HALF_WIDTH * nx, ay + RIBBON_HALF_WIDTH * ny, 0.0f};
    m_Ribbon[m_iRibbonCount++] = Vec3{ax - RIBBON_HALF_WIDTH * nx, ay - RIBBON_HALF_WIDTH * ny, 0.0f};
    return true;
}

void TRadar::BuildRaceLine()
{
    m_iRibbonCount = 0;
    // The opponents' path, which the race roster built.
    const TAIPath* path = TAIOpponent::s_pRacePath;
    if (path == nullptr)
        return;
    const int32_t length = path->GetRaceLineLength();
    for (int32_t i = 0; i < length; ++i)
    {
        const int32_t s = path->GetRaceLineSection(i);
        if (s < 0 || s >= path->GetSectionCount())
            continue;
        const int32_t points = path->GetSectionPointCount(s);
        for (int32_t p = 0; p + 1 < points && AddRaceLineSegment(path->GetSectionPoint(s, p), path->GetSectionPoint(s, p + 1)); ++p)
        {
        }
    }
    dbg_Printf("radar: ribbon vertices=%d race line=%d\n", int(m_iRibbonCount), int(length));
}

// --- drawing ----------------------------------------------------------------------------------------

void TRadar::ToMinimap(float px, float py, float* ox, float* oy) const
{
    *ox = m_ViewA * px + m_ViewB * py + m_ViewTx;
    *oy = m_ViewC * px + m_ViewD * py + m_ViewTy;
}

void TRadar::DrawMap(TRender& r)
{
    if (m_pMap != nullptr)
        m_pMap->Draw(m_iMapNode, MAP_DRAW_PASS);
    DrawRibbon(r);
}

void TRadar::DrawRibbon(TRender& r)
{
    if (MissionRace() || TAIOpponent::s_pRacePath == nullptr || m_iRibbonCount < 2)
        return;
    const bool pushed = r.PushMatrices();
    const int32_t sort = r.GetSortMode();
    r.SetSortMode(0);
    r.SetRenderFlags(0);
    r.SetTexture(m_pWhite);
    r.SetState(STATE_RIBBON);
    r.SetVertexFormat(FORMAT_QUAD);
    const int32_t n = m_iRibbonCount;
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    TQuad q;
    for (int32_t i = 0; i < n - 1; i += 2)
    {
        const int32_t idx[4] = {i, (i + 1) % n, (i + 3) % n, (i + 2) % n};
        for (int k = 0; k < 4; ++k)
        {
            const Vec3& v = m_Ribbon[idx[k]];
            q.Set(k, v.x, v.y, v.z, RIBBON_COLOUR, uv[k][0], uv[k][1]);
        }
        r.DrawPolygons(q.words, 1);
    }
    if (pushed)
        r.PopMatrices();
    r.SetSortMode(sort);
}

void TRadar::DrawMarkerQuad(TRender& r, const TRadarMarker& /*m*/, const float rect[4], uint32_t colour, float cx,
                            float cy, float ax, float ay, float half, float z)
{
    // (ax, ay) is the unit axis the icon points along; (bx, by) its side.
    const float bx = ay, by = -ax;
    const float fx = ax * half, fy = ay * half, sx = bx * half, sy = by * half;
    TQuad q;
    q.Set(0, cx - sx + fx, cy - sy + fy, z, colour, rect[0], rect[1]);
    q.Set(1, cx - sx - fx, cy - sy - fy, z, colour, rect[0], rect[3]);
    q.Set(2, cx + sx - fx, cy + sy - fy, z, colour, rect[2], rect[3]);
    q.Set(3, cx + sx + fx, cy + sy + fy, z, colour, rect[2], rect[1]);
    r.DrawPolygons(q.words, 1);
}

namespace
{
void Normalise2(float& x, float& y)
{
    const float l = std::sqrt(x * x + y * y);
    if (l > 0.0f)
    {
        x /= l;
        y /= l;
    }
    else
    {
        x = 0.0f;
        y = 1.0f;
    }
}
}  // namespace

void TRadar::DrawMarkersFlat(TRender& r)
{
    r.SetState(STATE_MARKERS_FLAT);
    r.SetTexture(m_pMarkers);
    r.SetVertexFormat(FORMAT_QUAD);
    TRadarMarker* m = m_pCurrent;
    for (int32_t i = 0; i < m_iActiveCount && m != nullptr; ++i, m = m->next)
    {
        float ax = m->direction.x, ay = -m->direction.z;
        Normalise2(ax, ay);
        DrawMarkerQuad(r, *m, m->iconRect, m->colour, m->position.x, -m->position.z, ax, ay, m->halfSize, 0.0f);
    }
}

void TRadar::DrawMarkersMinimap(TRender& r)
{
    r.SetState(STATE_MARKERS_MINIMAP);
    r.SetWorldIdentity();
    r.SetTexture(m_pMarkers);
    r.SetVertexFormat(FORMAT_QUAD);
    TRadarMarker* m = m_pCurrent;
    for (int32_t i = 0; i < m_iActiveCount && m != nullptr; ++i, m = m->next)
    {
        if (m->flags & RADAR_MARKER_EDGE)
            continue;
        float cx, cy;
        ToMinimap(m->position.x, -m->position.z, &cx, &cy);
        float dx = m->direction.x, dy = -m->direction.z;
        float ax = m_ViewA * dx + m_ViewB * dy, ay = m_ViewC * dx + m_ViewD * dy;
        Normalise2(ax, ay);
        DrawMarkerQuad(r, *m, m->iconRect, m->colour, cx, cy, ax, ay, m->halfSize, VIEW_DEPTH);
    }
}

void TRadar::DrawEdgeMarkersCircle(TRender& r, float radius)
{
    r.SetState(STATE_MARKERS_MINIMAP);
    r.SetWorldIdentity();
    r.SetTexture(m_pMarkers);
    r.SetVertexFormat(FORMAT_QUAD);
    const Vec3& p = m_pPlayerMarker->position;
    TRadarMarker* m = m_pCurrent;
    for (int32_t i = 0; i < m_iActiveCount && m != nullptr; ++i, m = m->next)
    {
        if (!(m->flags & RADAR_MARKER_EDGE))
            continue;
        float wx = m->position.x - p.x, wy = -(m->position.z - p.z);
        const float dist = std::sqrt(wx * wx + wy * wy);
        if (dist > radius)
        {
            wx /= dist;
            wy /= dist;
            float cx, cy;
            ToMinimap(p.x + wx * radius, -p.z + wy * radius, &cx, &cy);
            float ax = m_ViewA * wx + m_ViewB * wy, ay = m_ViewC * wx + m_ViewD * wy;
            Normalise2(ax, ay);
            if (m->edgeState != 2)
                radar_CellRect(RADAR_CELL_EDGE_RIGHT, m->edgeIconRect);
            // The arrow cell points right: its side axis runs along the direction to the marker.
            DrawMarkerQuad(r, *m, m->edgeIconRect, m->edgeColour, cx, cy, -ay, ax, m->halfSize, VIEW_DEPTH);
            m->edgeState = 2;
        }
        else
        {
            float cx, cy;
            ToMinimap(m->position.x, -m->position.z, &cx, &cy);
            float dx = m->direction.x, dy = -m->direction.z;
            float ax = m_ViewA * dx + m_ViewB * dy, ay = m_ViewC * dx + m_ViewD * dy;
            Normalise2(ax, ay);
            DrawMarkerQuad(r, *m, m->iconRect, m->colour, cx, cy, ax, ay, m->halfSize, VIEW_DEPTH);
            m->edgeState = 0;
        }
    }
}

void TRadar::DrawEdgeMarkersRect(TRender& r)
{
    r.SetState(STATE_MARKERS_MINIMAP);
    r.SetWorldIdentity();
    r.SetTexture(m_pMarkers);
    r.SetVertexFormat(FORMAT_QUAD);
    const float hw = m_fViewWidth * 0.5f, hh = m_fViewHeight * 0.5f;
    TRadarMarker* m = m_pCurrent;
    for (int32_t i = 0; i < m_iActiveCount && m != nullptr; ++i, m = m->next)
    {
        if (!(m->flags & RADAR_MARKER_EDGE))
            continue;
        float px, py;
        ToMinimap(m->position.x, -m->position.z, &px, &py);
        const float slope = px != 0.0f ? py / px : 0.0f;
        int32_t bits = 0;
        if (px < -hw || px > hw)
        {
            bits |= px < -hw ? 1 : 2;
            px = px < -hw ? -hw : hw;
            py = slope * px;
        }
        if (py < -hh || py > hh)
        {
            bits |= py < -hh ? 8 : 4;
            const float edge = py < -hh ? -hh : hh;
            px = px * edge / py;
            py = edge;
        }
        float dx = m->direction.x, dy = -m->direction.z;
        float ax = m_ViewA * dx + m_ViewB * dy, ay = m_ViewC * dx + m_ViewD * dy;
        Normalise2(ax, ay);
        if (bits != 0)
        {
            if (bits != m->edgeState)
            {
                const int32_t cell = (bits & 4)   ? RADAR_CELL_EDGE_UP
                                     : (bits & 8) ? RADAR_CELL_EDGE_DOWN
                                     : (bits & 1) ? RADAR_CELL_EDGE_LEFT
                                                  : RADAR_CELL_EDGE_RIGHT;
                radar_CellRect(cell, m->edgeIconRect);
            }
            // The edge arrows are drawn upright: their cells already point the way.
            DrawMarkerQuad(r, *m, m->edgeIconRect, m->edgeColour, px, py, 0.0f, 1.0f, m->halfSize, VIEW_DEPTH);
            m->edgeState = bits;
        }
        else
        {
            DrawMarkerQuad(r, *m, m->iconRect, m->colour, px, py, ax, ay, m->halfSize, VIEW_DEPTH);
            m->edgeState = 0;
        }
    }
}

void TRadar::DrawPings(TRender& r, bool minimap)
{
    r.SetTexture(m_pFlares);
    r.SetState(STATE_PINGS);
    r.SetVertexFormat(FORMAT_QUAD);
    const float rect[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    TRadarMarker* m = m_pCurrent;
    for (int32_t i = 0; i < m_iActiveCount && m != nullptr; ++i, m = m->next)
    {
        if (!(m->flags & RADAR_MARKER_PINGS))
            continue;
        float cx = m->position.x, cy = -m->position.z;
        float ax = m->direction.x, ay = -m->direction.z;
        float z = 0.0f;
        if (minimap)
        {
            ToMinimap(cx, cy, &cx, &cy);
            const float tx = m_ViewA * ax + m_ViewB * ay, ty = m_ViewC * ax + m_ViewD * ay;
            ax = tx;
            ay = ty;
            z = VIEW_DEPTH;
        }
        Normalise2(ax, ay);
        for (int32_t p = 0; p < m->pingCount; ++p)
        {
            const float v = m->pings[p].value;
            // A ring reaches half its value across: a ping grows out to the followed car.
            if (v > 0.0f)
                DrawMarkerQuad(r, *m, rect, m->colour, cx, cy, ax, ay, v * PING_EXTENT, z);
        }
    }
}

void TRadar::DrawMinimapHardware(TRender& r, int32_t x, int32_t y, int32_t w, int32_t h)
{
    r.SetWorldIdentity();
    r.SetState(STATE_MINIMAP);
    r.SetRenderFlags(0);
    const int32_t mw = int32_t(std::lround(double(w) * m_iMinimapWidth / 320.0));
    const int32_t mh = int32_t(std::lround(double(h) * m_iMinimapHeight / 240.0));
    r.SetViewport(x + w - mw, y + h - mh, mw, mh);
    // The depth too: the scene drawn before the minimap would otherwise hide the map, which is tested
    // against the mask's depth.
    r.SetClearValues(0, 1.0f, 0);
    r.Clear(CLEAR_COLOUR | CLEAR_DEPTH);
    // The mask over the whole minimap.
    r.SetOrthographic(2.0f, 2.0f, 0.0f, 0.1f, 10.0f);
    r.SetVertexFormat(FORMAT_QUAD);
    r.SetTexture(m_pMask);
    DrawWholeViewport(r);

    // The player's direction points up the screen.
    const TRadarMarker& pm = *m_pPlayerMarker;
    float dx = pm.direction.x, dy = -pm.direction.z;
    Normalise2(dx, dy);
    m_ViewA = dy;
    m_ViewB = -dx;
    m_ViewC = dx;
    m_ViewD = dy;
    const float px = pm.position.x, py = -pm.position.z;
    const float rx = m_ViewA * px + m_ViewB * py, ry = m_ViewC * px + m_ViewD * py;
    m_ViewTx = -(rx - 0.2344f * m_fViewWidth);
    m_ViewTy = -(ry - 0.1562f * m_fViewHeight);
    Mat34 view;
    view.SetIdentity();
    view.rot.m[0][0] = m_ViewA;
    view.rot.m[1][0] = m_ViewB;
    view.rot.m[0][1] = m_ViewC;
    view.rot.m[1][1] = m_ViewD;
    view.pos = Vec3{m_ViewTx, m_ViewTy, VIEW_DEPTH};
    r.SetState(STATE_MINIMAP_MAP);
    r.SetOrthographic(2.0f * m_fViewWidth, 2.0f * m_fViewHeight, 0.0f, 0.1f, 10.0f);
    r.SetWorldMatrix(view);
    if (m_pMap != nullptr)
        m_pMap->SetRenderFlags(MAP_MINIMAP_FLAGS);
    DrawMap(r);
    if (m_pMap != nullptr)
        m_pMap->SetRenderFlags(0);
    DrawEdgeMarkersCircle(r, EDGE_RADIUS * m_fViewWidth);
    DrawMarkersMinimap(r);
    DrawPings(r, true);

    // The frame over the whole minimap.
    r.SetOrthographic(2.0f, 2.0f, 0.0f, 0.1f, 10.0f);
    r.SetWorldIdentity();
    r.SetTexture(m_pFrame);
    r.SetState(STATE_PLAIN);
    r.SetVertexFormat(FORMAT_QUAD);
    DrawWholeViewport(r);
    r.SetViewport(x, y, w, h);
}

void TRadar::DrawMinimapSoftware(TRender& r, int32_t x, int32_t y, int32_t w, int32_t h)
{
    Mat34 eye;
    eye.SetIdentity();
    eye.pos = Vec3{0.0f, 0.0f, -1.0f};
    r.SetViewMatrix(eye);
    const TRadarMarker& pm = *m_pPlayerMarker;
    float dx = pm.direction.x, dy = -pm.direction.z;
    Normalise2(dx, dy);
    m_ViewA = dy;
    m_ViewB = -dx;
    m_ViewC = dx;
    m_ViewD = dy;
    const float px = pm.position.x, py = -pm.position.z;
    m_ViewTx = -(m_ViewA * px + m_ViewB * py);
    m_ViewTy = -(m_ViewC * px + m_ViewD * py);
    Mat34 view;
    view.SetIdentity();
    view.rot.m[0][0] = m_ViewA;
    view.rot.m[1][0] = m_ViewB;
    view.rot.m[0][1] = m_ViewC;
    view.rot.m[1][1] = m_ViewD;
    view.pos = Vec3{m_ViewTx, m_ViewTy, VIEW_DEPTH};

    r.SetViewport(x + w - m_iMinimapWidth - 25, y + h - m_iMinimapHeight - 10, m_iMinimapWidth, m_iMinimapHeight);
    r.SetState(STATE_PLAIN);
    r.SetRenderFlags(0);
    r.SetOrthographic(m_fViewWidth, m_fViewHeight, 0.0f, 0.25f, 10.0f);
    r.SetWorldMatrix(view);
    DrawMap(r);
    DrawEdgeMarkersRect(r);
    DrawMarkersMinimap(r);
    DrawPings(r, true);

    r.SetViewport(x, y, w, h);
    r.SetOrthographic(float(w), float(h), 0.0f, 0.25f, 10.0f);
    r.SetWorldIdentity();
    r.SetTexture(m_pFrame);
    r.SetVertexFormat(FORMAT_SPRITE);
    r.SetState(STATE_PANEL);
    // The frame sprite centred on the minimap, in screen pixels about the viewport's centre.
    const float cx = float(w) * 0.5f - 25.0f - float(m_iMinimapWidth) * 0.5f;
    const float cy = -float(h) * 0.5f + 10.0f + float(m_iMinimapHeight) * 0.5f;
    const float hx = float(m_iMinimapWidth) * 0.5f, hy = float(m_iMinimapHeight) * 0.5f;
    uint32_t words[1 + 4 * 5];
    uint32_t* out = words;
    *out++ = 4;
    const float corners[4][4] = {
        {cx - hx, cy + hy, 0.0f, 0.0f}, {cx - hx, cy - hy, 0.0f, 1.0f},
        {cx + hx, cy - hy, 1.0f, 1.0f}, {cx + hx, cy + hy, 1.0f, 0.0f}};
    for (const auto& c : corners)
    {
        rnd_PutFloat(out, c[0]);
        rnd_PutFloat(out, c[1]);
        rnd_PutFloat(out, -1.0f);
        rnd_PutFloat(out, c[2]);
        rnd_PutFloat(out, c[3]);
    }
    r.DrawPolygons(words, 1);
}

void TRadar::DrawFullMap(TRender& r, int32_t x, int32_t y, int32_t w, int32_t h)
{
    const int32_t vx = Round(0.2484375 * w), vy = Round(0.08541667 * h);
    const int32_t vw = Round(0.6390625 * w), vh = Round(0.8041667 * h);
    r.SetViewport(x + vx, y + vy, vw, vh);
    float ow, oh;
    if (m_fMapWidth > m_fMapHeight)
    {
        ow = m_fMapWidth * m_fZoom;
        oh = vw > 0 ? ow * float(vh) / float(vw) : ow;
    }
    else
    {
        oh = m_fMapHeight * m_fZoom;
        ow = vh > 0 ? oh * float(vw) / float(vh) : oh;
    }
    r.SetOrthographic(ow, oh, 0.0f, m_bSoftware ? 0.25f : 0.1f, 10.0f);
    Mat34 world;
    world.SetIdentity();
    const Vec3& p = m_pPlayerMarker->position;
    world.pos = m_bAutocentre ? Vec3{-p.x, p.z, VIEW_DEPTH} : Vec3{-m_fCentreX, -m_fCentreZ, VIEW_DEPTH};
    r.SetWorldMatrix(world);
    r.SetClearValues(0, 1.0f, 0);
    r.Clear(m_bSoftware ? CLEAR_DEPTH : (CLEAR_COLOUR | CLEAR_DEPTH));
    r.SetState(STATE_PLAIN);
    r.SetRenderFlags(0);
    DrawMap(r);
    DrawMarkersFlat(r);
    DrawPings(r, false);

    r.SetViewport(x, y, w, h);
    r.SetOrthographic(1.0f, 1.0f, 0.0f, 0.1f, 10.0f);
    r.SetState(STATE_PANEL);
    Mat34 panel;
    panel.SetIdentity();
    panel.pos = Vec3{0.0f, 0.0f, -1.0f};  // in front of the eye
    r.SetWorldMatrix(panel);
    if (m_pReadout != nullptr)
        m_pReadout->Draw();
    r.SetWorldIdentity();

    DrawObjectives(x, y, w, h);
    if (kzGame::s_bNetworkGame)
        DrawNetSettings(x, y, w, h);
    // The 3D scene drawn next shows inside the readout panel.
    r.SetViewport(x + Round(0.071875 * w), y + Round(0.21041666 * h), Round(0.19375 * w), Round(0.19375 * h));
}

void TRadar::DrawObjectives(int32_t x, int32_t y, int32_t w, int32_t h)
{
    TFont* font = kzGame::s_pFonts[2];
    if (m_iObjectiveCount == 0 || font == nullptr)
        return;
    const float sx = float(w) / 640.0f, sy = float(h) / 480.0f;
    const float left = float(x) + OBJ_X * sx, right = left + OBJ_W * sx;
    const float bottom = float(y) + (OBJ_Y + OBJ_H) * sy;
    const float lh = float(font->GetLineHeight()) * sy;
    float cy = float(y) + OBJ_Y * sy;
    // Word by word from (left, cy), wrapping at the column's right side.
    auto drawWrapped = [&](const char* text, uint32_t top, uint32_t bot) {
        float cx = left;
        char word[RADAR_OBJECTIVE_MAX + 1];
        const char* s = text;
        while (*s)
        {
            while (*s == ' ')
                ++s;
            int32_t n = 0;
            while (s[n] && s[n] != ' ' && n < RADAR_OBJECTIVE_MAX)
                ++n;
            if (n == 0)
                break;
            std::memcpy(word, s, size_t(n));
            word[n] = '\0';
            s += n;
            const float ww = float(font->GetTextWidth(word)) * sx;
            if (cx > left && cx + ww > right)
            {
                cx = left;
                cy += lh;
            }
            const TRenderRect rect{int32_t(cx), int32_t(cy), int32_t(ww), int32_t(lh)};
            font->DrawText(rect, 1.01f, top, bot, word, true);
            cx += ww + float(font->GetCharWidth(' ')) * sx;
        }
    };
    drawWrapped(g_RadarLabels[RADAR_LABEL_OBJECTIVES], 0xFFFF5522u, 0xFF883311u);
    cy += 1.5f * lh;
    int32_t index = 0;
    for (const TRadarObjective* o = m_pObjectiveHead; o != nullptr; o = o->next, ++index)
    {
        if (index < m_iObjectiveScroll)
            continue;
        if (cy > bottom)
            break;
        const bool newest = o->next == nullptr;
        drawWrapped(o->text, newest ? 0xFF22FF22u : 0xFFFF2222u, newest ? 0xFF118811u : 0xFF881111u);
        cy += 1.2f * lh;
    }
    if (cy > bottom)
        ++m_iObjectiveScroll;
}

void TRadar::DrawNetSettings(int32_t x, int32_t y, int32_t w, int32_t h)
{
    TFont* font = kzGame::s_pFonts[0];
    if (font == nullptr)
        return;
    const float sx = float(w) / 640.0f, sy = float(h) / 480.0f;
    char line[512];
    float cy = float(y) + 2.0f * sy;
    auto draw = [&](const char* text) {
        const TRenderRect rect{int32_t(float(x) + 8.0f * sx), int32_t(cy), int32_t(float(font->GetTextWidth(text)) * sx),
                               int32_t(float(font->GetLineHeight()) * sy)};
        font->DrawText(rect, 1.01f, 0xFF00FF00u, 0xFF00FF00u, text, true);
        cy += float(font->GetLineHeight()) * sy;
    };
    const NetManager* net = g_pNetManager;
    std::snprintf(line, sizeof line, "%s%s", g_RadarLabels[RADAR_LABEL_NET_GAME], "");
    draw(line);
    std::snprintf(line, sizeof line, "%s%s", g_RadarLabels[RADAR_LABEL_NET_TRACK],
                  kzGame::s_pRace != nullptr ? kzGame::s_pRace->m_DisplayName.c_str() : "");
    draw(line);
    if (net == nullptr)
        return;
    if (!(net->m_uGameOptionBits & NET_REPAIR))
        draw(g_RadarLabels[RADAR_LABEL_NET_NO_REPAIRS]);
    if (!(net->m_uGameOptionBits & NET_RECOVER))
        draw(g_RadarLabels[RADAR_LABEL_NET_NO_RECOVER]);
    if (net->m_iServerCarIndex >= 0)
    {
        const char* car = "";
        if (g_pBleakDB != nullptr)
            if (const CarInfo* info = g_pBleakDB->GetCar(net->m_iServerCarIndex))
                car = info->m_DisplayName.c_str();
        std::snprintf(line, sizeof line, "%s%s", g_RadarLabels[RADAR_LABEL_NET_SERVER_CAR], car);
        draw(line);
    }
    else
        draw(g_RadarLabels[RADAR_LABEL_NET_RANDOM_ANY]);
}

void TRadar::Draw(int32_t x, int32_t y, int32_t w, int32_t h, const Pose& followed, int32_t mode)
{
    TRender* render = m_pRender != nullptr ? m_pRender : g_pRender;
    if (render == nullptr || m_pPlayerMarker == nullptr)
        return;
    TRender& r = *render;
    const int32_t sort = r.GetSortMode();
    const bool pushedState = r.PushState();
    const bool pushedMatrices = r.PushMatrices();
    r.SetSortMode(0);
    // The map lies in front of an eye at the origin, whatever camera the frame looks through.
    r.SetViewIdentity();

    TRadarMarker& pm = *m_pPlayerMarker;
    pm.position = followed.pos;
    Vec3 forward;
    followed.Rotate(&forward, Vec3{0.0f, 0.0f, 1.0f});
    forward.y = 0.0f;
    const float len = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    if (len > 0.0f)
        pm.direction = Vec3{forward.x / len, 0.0f, forward.z / len};

    if (mode == 1)
        DrawFullMap(r, x, y, w, h);
    else if (r.IsSoftware())
        DrawMinimapSoftware(r, x, y, w, h);
    else
        DrawMinimapHardware(r, x, y, w, h);

    if (pushedMatrices)
        r.PopMatrices();
    if (pushedState)
        r.PopState();
    r.SetSortMode(sort);
}
