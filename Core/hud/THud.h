#pragma once
// The in-game head-up display over the 3D view: speed dial and gear, the top panel with the race
// counters and clock, the car damage diagram, the upgrade bars, the power-up panel, the CD track
// notice and the target and mission status lines. One exists while a level is loaded. Layout is in a
// 640 x 480 reference frame scaled to the viewport (never above 1).
#include <cstdint>

#include "library/foundation/TString.h"

class TCar;
class TFont;
class TRender;
struct HeldItem;
struct TTextureRecord;

// The seven labels of "Misc_Strings" the counters and the target line use.
enum : int32_t
{
    HUD_LABEL_WOW = 0,
    HUD_LABEL_CP,
    HUD_LABEL_LAP,
    HUD_LABEL_CREDITS,
    HUD_LABEL_WASTED,
    HUD_LABEL_KILLS,
    HUD_LABEL_HEALTH,
    HUD_LABEL_COUNT,
};

constexpr int32_t HUD_TEXT_BUFFER_SIZE = 1024;
constexpr int32_t HUD_DAMAGE_PART_COUNT = 11;

// What the display reads of a car: the player's for the dial and the bars, the followed one's for
// the damage diagram. Filled from the car at the start of a draw.
struct THudCarState
{
    float revs = 0.0f;
    float speed = 0.0f;  // length of the velocity, m/s
    int32_t gear = 1;
    int32_t partDamage[11] = {};
    // Per category (armour, power, offensive): the first and the second upgrade integer.
    int32_t upgrades[3][2] = {};
};

// The player's target opponent as the target line shows it: read from the local player record's
// target at each draw.
struct THudTarget
{
    const char* driverName = "";
    const char* objective = "";
    int32_t healthPercent = 0;
    float distance = 0.0f;
    float position[3] = {};
};

// A text scale with the smallest text height it may give; raised once for good when a viewport
// gives less.
struct THudTextScale
{
    float scale;
    int32_t minHeight;
};

// The shared drawing state of every display: viewport, scale factors, text buffer and text scales.
struct THudDrawState
{
    int32_t vx = 0, vy = 0, vw = 640, vh = 480;
    float sx = 1.0f, sy = 1.0f;
    char text[HUD_TEXT_BUFFER_SIZE] = {};
    int32_t lastWidth = 0;
    THudTextScale status{0.8f, 9};
    THudTextScale speed{1.0f, 10};
    THudTextScale label{0.6f, 7};
};
extern THudDrawState g_HudDraw;
// Back to the start-up text scales (a new run).
void hud_ResetTextScales();

// A part damage's level: trunc(damage x 0.049), held to 0 .. 4.
int32_t hud_DamageLevel(int32_t damage);
// The level a part is drawn with at game time t: levels 1 to 3 blink towards the next look.
int32_t hud_BlinkLevel(int32_t level, double t);
// The revcounter cell of engine revs: 0 .. 9.
int32_t hud_RevCell(float revs);
// "R", "N" or "1" .. "6".
const char* hud_GearText(int32_t gear);

class THud
{
public:
    THud(TRender* render, int32_t screenWidth, int32_t screenHeight);
    ~THud();
    THud(const THud&) = delete;
    THud& operator=(const THud&) = delete;

    void Update(float dt);
    // car: the followed driver's car for the damage diagram (none draws no diagram). The player's
    // car is read through the local player record's driver.
    void Draw(TCar* car, float dt);
    // The same with both cars already read: the player's for the dial and the bars (none: an empty
    // dial), the followed one's for the diagram (none: no diagram).
    void DrawState(const THudCarState* player, const THudCarState* followed, float dt);
    void CycleMode();
    void ToggleNetworkPanel();
    void ShowPowerupSelector() { m_fPowerupSelectorTimer = 4.0f; }
    void SetMissionStatusText(const char* text) { m_MissionStatus = text ? text : ""; }

    int32_t GetMode() const { return m_iMode; }
    const TString& GetLabel(int32_t index) const { return m_Labels[index]; }
    float GetLastFrameTime() const { return m_fLastFrameTime; }

    // --- fields, in the record's order ---
    uint8_t m_bTypewriter = 0;
    uint8_t m_bNetworkPanel = 0;
    uint8_t m_bDriverNames = 0;
    TRender* m_pRender;
    int32_t m_iScreenWidth;
    int32_t m_iScreenHeight;
    TTextureRecord* m_pHudTexture = nullptr;
    TTextureRecord* m_pRevTexture = nullptr;
    TTextureRecord* m_pSoftTexture = nullptr;
    TTextureRecord* m_pPowerupTextures[5] = {};
    int32_t m_iMode = 2;
    TTextureRecord* m_pMissionTargetTexture = nullptr;
    float m_fTargetArrowAngle = 0.0f;
    float m_fCDNoticeTimer = 0.0f;
    int32_t m_iCDTrackShown = -1;
    float m_fPowerupSelectorTimer = 0.0f;
    TString m_Labels[HUD_LABEL_COUNT];
    TString m_MissionStatus;
    float m_fMissionPowerupTimer = 0.0f;
    float m_fMissionPowerupValue = 0.0f;

private:
    void DrawStatusPanel();
    void DrawCounters(float left);
    void DrawRaceClock();
    void DrawSpeedDial(const THudCarState* car);
    void DrawUpgradeBars(const THudCarState* car);
    void DrawUpgradeLayer(float x, float y, int32_t region, int32_t n);
    int32_t PlaceNetworkPanel();
    void DrawPowerupPanel(int32_t startY);
    static const HeldItem* MissionPowerup();
    void DrawIconBox(float x, float y, int32_t atlas, int32_t cell, int32_t kind, const char* label);
    void DrawCDNotice(float dt);
    void DrawDamageDiagram(const THudCarState& car);
    void DrawTargetLines(float dt);
    void DrawFramedText(int32_t x, int32_t y);
    // Whole seconds left and whether they count; false without a current race.
    bool RaceClock(int32_t* seconds, bool* counting) const;

    float m_fLastFrameTime = 0.0f;
    int32_t m_iBeepSample = -1;
    bool m_bBeepFound = false;
    int32_t m_iLastBeepSecond = -1;
    bool m_bMissionBlink = false;
    uint8_t m_bTypewriterWasOn = 0;
};

// What the display reads of a car.
void hud_ReadCar(TCar& car, THudCarState* out);

// The display of the loaded level; null between levels.
extern THud* g_pHud;
// The level load's and close's halves: a new display in g_pHud (replacing one left over), and its end.
THud* hud_CreateForLevel(TRender* render, int32_t screenWidth, int32_t screenHeight);
void hud_DestroyForLevel();
// The tick's update of the level's display and its message layers; nothing without a display.
void hud_Update(float dt);
