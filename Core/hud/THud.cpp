/*
 * Draws the race display over the 3D view and runs its timers and countdown beep.
 * hud_CreateForLevel builds the display with its message layer, hud_Update advances both, and
 * THud::Draw copies the car readings into plain structs that DrawState turns into panels, text and
 * icons. Positions are given for a 640 x 480 screen and scaled by g_HudDraw, whose viewport and
 * scales DrawState refreshes before any element is drawn. Text passes through one shared buffer,
 * so a string must be printed, measured and drawn before the next Print replaces it. Mode 0 draws
 * nothing, mode 1 a reduced set, and mode 2 adds counters, upgrade bars, power-ups and target
 * lines.
 */
#include "Core/hud/THud.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Network/NetGame.h"
#include "ai/PedManager.h"
#include "ai/TAIOpponent.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "library/car/TCar.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/math/TFrame.h"
#include "library/foundation/tmr.h"
#include "library/render/TRender.h"
#include "library/render/font/TFont.h"
#include "library/sound/CDAudio.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "rules/Mission.h"
#include "rules/PowerupManager.h"
#include "vehicles/CarDriver.h"
#include "vehicles/TCamera.h"

// The viewport and sx, sy are rewritten on every drawn frame, but the text scales persist between
// frames, because Measure may raise them.
THudDrawState g_HudDraw;
THud* g_pHud = nullptr;

namespace
{
// The constructor fills m_Labels in this order and the drawing code reads it by the HUD_LABEL
// constants, so the two orders must agree.
const char* const LABEL_KEYS[HUD_LABEL_COUNT] = {"m_tWOW",    "m_tCP",    "m_tLap",   "m_tCredits",
                                                 "m_tWasted", "m_tKills", "m_tHealth"};

constexpr uint32_t TEXT_TOP = 0xFFFFFF00u;
constexpr uint32_t TEXT_BOTTOM = 0xFFFF5500u;
constexpr float QUAD_DEPTH = 1.01f;
constexpr uint32_t PANEL_STATE = RSTATE_BLEND | RSTATE_ADDITIVE;  // 48
constexpr uint32_t DIAGRAM_FORMAT = VFMT_COLOUR | VFMT_UV;      // 72

// Texel rectangles of the 256 x 256 "HUD" texture.
struct TRegion
{
    float l, t, r, b;
};
// These values index REGIONS, so a new region has to be inserted at the same place in both lists.
enum : int32_t
{
    R_LEFT_PANEL,
    R_LEFT_EXTENSION,
    R_RIGHT_PANEL,
    R_CENTRE,
    R_STRETCH,
    R_ICON_FRAME_A,
    R_ICON_FRAME_B,
    R_TARGET_FRAME,
    R_TARGET_STRIP,
    R_BAR_TOP,
    R_BAR_MIDDLE,
    R_BAR_BACKGROUND,
};
const TRegion REGIONS[] = {
    {0, 0, 127, 60},      {0, 60, 127, 130},    {128, 0, 256, 127},   {129, 207, 256, 256},
    {250, 223, 256, 256}, {0.8f, 163, 71, 194}, {79, 163, 128, 194},  {0, 133, 43, 154},
    {40, 133, 43, 154},   {128, 128, 178, 140}, {128, 144, 178, 156}, {128, 160, 178, 172},
};

// Diagram texels of the eleven car parts: x0, y0, x1, y1.
const int32_t PART_RECTS[HUD_DAMAGE_PART_COUNT][4] = {
    {14, 3, 25, 19}, {16, 21, 23, 56}, {9, 22, 15, 31}, {0, 0, 6, 15},   {33, 0, 39, 15}, {0, 46, 6, 61},
    {33, 46, 39, 61}, {7, 3, 11, 13},  {28, 3, 32, 12}, {7, 49, 11, 59}, {28, 49, 32, 59},
};
// Indexed by the result of hud_BlinkLevel, which stays within 0 to 4 because hud_DamageLevel
// clamps its input.
const uint32_t LEVEL_COLOURS[5] = {0xFF5C80BAu, 0xFF2EFF8Eu, 0xFFF0FF2Bu, 0xFFFF2E34u, 0xFF071D29u};

struct TUV
{
    float u, v;
};
struct TColourUV
{
    uint32_t colour;
    float u, v;
};

// A quad in format 64 over texture coordinates (u0, v0) .. (u1, v1).
void Quad(TRender* r, float x, float y, float w, float h, float u0, float v0, float u1, float v1)
{
    // Corners run top left, bottom left, bottom right, top right. The damage diagram fills its
    // coloured corners in the same order.
    const TUV corners[4] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
    r->DrawScreenQuad(x, y, QUAD_DEPTH, w, h, corners);
}

// Texels become 0..1 coordinates by dividing by 256, so a right edge at 127 is about 0.496.
// Mirroring swaps the left and right coordinates and leaves the screen rectangle alone, which lets
// one stored half serve both sides of a symmetrical panel.
void RegionQuad(TRender* r, int32_t region, float x, float y, float w, float h, bool mirrored = false)
{
    const TRegion& g = REGIONS[region];
    const float l = g.l / 256.0f, rr = g.r / 256.0f;
    Quad(r, x, y, w, h, mirrored ? rr : l, g.t / 256.0f, mirrored ? l : rr, g.b / 256.0f);
}

// The cached pointer wins, and the database is searched when it is null. The result can still be
// null, so callers test it.
PlayerInfo* LocalPlayer()
{
    if (kzGame::s_pLocalPlayer)
        return kzGame::s_pLocalPlayer;
    return g_pBleakDB ? g_pBleakDB->FindLocalPlayer() : nullptr;
}

// The loaded level's race, the database's current one.
RaceInfo* CurrentRace()
{
    return kzGame::s_pRace;
}

// The local player's car, read through the player record's driver; false without one.
bool PlayerCar(THudCarState* out)
{
    PlayerInfo* player = LocalPlayer();
    if (!player || !player->m_pVehicle)
        return false;
    hud_ReadCar(player->m_pVehicle->m_Car, out);
    return true;
}

int32_t ActiveOpponents()
{
    return RaceRoster::CountActiveOpponents();
}

// The local player's target as the target line shows it; false when the player has none. A computer
// opponent keeps its objective's text and its distance to the player's car; another machine's car has
// no objective, and its distance is measured here.
bool PlayerTarget(THudTarget* out)
{
    PlayerInfo* player = LocalPlayer();
    CarDriver* target = player != nullptr ? player->m_pTarget : nullptr;
    if (target == nullptr)
        return false;
    // This points into the driver's own string rather than a copy, so the result is meant for use
    // at once and not for keeping across frames.
    out->driverName = target->m_DisplayName.c_str();
    // A car without a body reports the origin as its position, and the measured distance below
    // then falls back to 0.
    const TRigidBody* body = target->m_Car.m_pBody;
    const Vec3 at = body != nullptr ? body->m_pose.pos : Vec3{};
    out->position[0] = at.x;
    out->position[1] = at.y;
    out->position[2] = at.z;
    out->healthPercent = target->m_Car.GetHealthPercent();
    if (const auto* opponent = dynamic_cast<const TAIOpponent*>(target))
    {
        out->objective = opponent->GetObjectiveText().c_str();
        out->distance = opponent->m_fPlayerDistance;
    }
    else
    {
        out->objective = "";
        const TRigidBody* own = player->m_pVehicle != nullptr ? player->m_pVehicle->m_Car.m_pBody : nullptr;
        out->distance = own != nullptr && body != nullptr ? (at - own->m_pose.pos).Length() : 0.0f;
    }
    return true;
}

TFont* FontA()
{
    return kzGame::s_pFonts[0];
}

TFont* FontB()
{
    return kzGame::s_pFonts[1];
}

bool CameraLooksAt()
{
    return kzGame::s_pCurrentCamera && kzGame::s_pCurrentCamera->m_nMode == CAMERA_LOOK_AT;
}

bool IsNetworkGame()
{
    return g_GameDataSettings.bNetworkGame;
}

// Truncation that stays defined: held to the int range, not-a-number as 0.
int32_t Trunc(float f)
{
    // Only not-a-number differs from itself. It must be caught first, because it would fail both
    // range tests below and reach the cast, where the result is undefined.
    if (!(f == f))
        return 0;
    // 2147483520 is the largest float below 2^31, since floats are 128 apart there. INT32_MAX has
    // no exact float, so the limit is tested with this value.
    if (f >= 2147483520.0f)
        return INT32_MAX;
    if (f <= -2147483520.0f)
        return INT32_MIN;
    return int32_t(f);
}

// Prints into the shared buffer, cut to its size.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Longer text is cut and still terminated. The arguments must not point into the shared buffer
    // itself, as it is being overwritten while they are read.
    std::vsnprintf(g_HudDraw.text, sizeof(g_HudDraw.text), format, args);
    va_end(args);
}

// The buffer's text measured at a scale; a scaled height under the minimum raises the scale for good.
void Measure(TFont* font, THudTextScale* s, bool checkMinimum, float scale, int32_t* w, int32_t* h)
{
    const int32_t width = font->GetTextWidth(g_HudDraw.text);
    const int32_t height = font->GetLineHeight();
    // The unscaled width is kept for callers that centre text, as DrawRaceClock and DrawSpeedDial
    // do after measuring.
    g_HudDraw.lastWidth = width;
    // A THudTextScale overrides the scale argument, which counts only when s is null.
    float k = s ? s->scale : scale;
    *w = int32_t(float(width) * k * g_HudDraw.sx);
    *h = int32_t(float(height) * k * g_HudDraw.sy);
    // With a line height of 10, sy 0.5 and the status scale 0.8, the text would be 4 pixels high
    // against a minimum of 9, so the scale becomes 9 / (10 * 0.5) = 1.8. The last two tests keep
    // the division from meeting zero.
    if (s && checkMinimum && *h < s->minHeight && height > 0 && g_HudDraw.sy > 0.0f)
    {
        s->scale = float(s->minHeight) / (float(height) * g_HudDraw.sy);
        k = s->scale;
        *w = int32_t(float(width) * k * g_HudDraw.sx);
        *h = int32_t(float(height) * k * g_HudDraw.sy);
    }
}

void DrawBuffer(TFont* font, int32_t x, int32_t y, int32_t w, int32_t h, float depth)
{
    // Text whose scaled width or height truncates to zero, such as an empty string, is not sent to
    // the font.
    if (w > 0 && h > 0)
        font->DrawText(TRenderRect{x, y, w, h}, depth, TEXT_TOP, TEXT_BOTTOM, g_HudDraw.text, false);
}

// The buffer's text at reference (X, Y); answers its scaled width.
int32_t PlaceText(TFont* font, THudTextScale* s, bool checkMinimum, float refX, float refY)
{
    if (!font)
        return 0;
    int32_t w = 0, h = 0;
    Measure(font, s, checkMinimum, 1.0f, &w, &h);
    // The scaled offset is truncated before the viewport origin is added, so text keeps the same
    // pixel offset wherever the viewport lies.
    DrawBuffer(font, g_HudDraw.vx + int32_t(refX * g_HudDraw.sx), g_HudDraw.vy + int32_t(refY * g_HudDraw.sy), w,
               h, QUAD_DEPTH);
    return w;
}

// The buffer's text at a pixel x (added to the viewport x) and reference y; answers its width.
int32_t PlaceTextAtPixel(TFont* font, THudTextScale* s, float pixelX, float refY)
{
    if (!font)
        return 0;
    int32_t w = 0, h = 0;
    Measure(font, s, true, 1.0f, &w, &h);
    // pixelX has already been scaled by the caller and must not be multiplied by sx again, whereas
    // refY is still in reference units.
    DrawBuffer(font, g_HudDraw.vx + int32_t(pixelX), g_HudDraw.vy + int32_t(refY * g_HudDraw.sy), w, h, QUAD_DEPTH);
    return w;
}

void ReadViewport(TRender* r)
{
    TRenderRect view{};
    r->GetViewport(&view);
    g_HudDraw.vx = view.x;
    g_HudDraw.vy = view.y;
    g_HudDraw.vw = view.width;
    g_HudDraw.vh = view.height;
}
}  // namespace

void hud_ResetTextScales()
{
    // Each pair is a scale and a minimum height in pixels. Measure only raises these scales, so
    // text enlarged for a small viewport stays enlarged until this function runs.
    g_HudDraw.status = {0.8f, 9};
    g_HudDraw.speed = {1.0f, 10};
    g_HudDraw.label = {0.6f, 7};
}

int32_t hud_DamageLevel(int32_t damage)
{
    // The steps fall at 21, 41, 62 and 82: damage 20 gives 0.98 and level 0, while 21 gives 1.029
    // and level 1. Damage of 100 gives 4.9, so level 4.
    const int32_t level = int32_t(float(damage) * 0.049f);
    return level < 0 ? 0 : level > 4 ? 4 : level;
}

// Levels 1 to 3 alternate with a neighbouring level, faster as damage grows: level 1 switches
// twice a second, level 2 four times and level 3 eight times. Levels 0 and 4 are steady. At t =
// 0.6, level 1 has int(1.2) = 1, which is odd, so 0 is shown.
int32_t hud_BlinkLevel(int32_t level, double t)
{
    switch (level)
    {
    case 1:
        return (int64_t(2.0 * t) & 1) ? 0 : 1;
    case 2:
        return (int64_t(4.0 * t) & 1) ? 3 : 2;
    case 3:
        return (int64_t(8.0 * t) & 1) ? 4 : 3;
    default:
        return level;
    }
}

int32_t hud_RevCell(float revs)
{
    // Written as a negated test so that not-a-number also becomes 0 instead of reaching the
    // integer cast.
    if (!(revs > 0.0f))
        revs = 0.0f;
    if (revs > 8500.0f)
        revs = 8500.0f;
    // The cap of 8500 gives 9.88, so the cell lies between 0 and 9. For instance, 3000 revs give
    // 3.49 and cell 3.
    return int32_t(revs / 860.0f);
}

// Gear numbers start at reverse, so the forward digit is the number less one: gear 5 is DIGITS[3],
// which is "4". Values above 7 keep showing "6", and the clamps hold the index inside the table.
const char* hud_GearText(int32_t gear)
{
    static const char* const DIGITS[] = {"1", "2", "3", "4", "5", "6"};
    if (gear == 0)
        return "R";
    if (gear == 1)
        return "N";
    if (gear > 7)
        gear = 7;
    if (gear < 2)  // a negative gear has no digit of its own
        gear = 2;
    return DIGITS[gear - 2];
}

// Copies what the drawing needs, so DrawState works from numbers and doesn't need the car. A car
// without a body reads as standing still, and the speed is in metres per second, which the dial
// multiplies by 3.6.
void hud_ReadCar(TCar& car, THudCarState* out)
{
    out->revs = car.GetEngineRpm();
    out->speed = car.m_pBody ? car.m_pBody->m_velocity.Length() : 0.0f;
    out->gear = car.m_Gear;
    for (int32_t i = 0; i < HUD_DAMAGE_PART_COUNT; ++i)
        out->partDamage[i] = car.m_Damage.m_PartDamage[i];
    for (int32_t c = 0; c < 3; ++c)
    {
        // Index 0 is the fitted level and index 1 the slot count. DrawUpgradeBars relies on this
        // order to lay the level over the slots.
        out->upgrades[c][0] = car.m_Upgrades[c].m_Level;
        out->upgrades[c][1] = car.m_Upgrades[c].m_Slots;
    }
}

THud::THud(TRender* render, int32_t screenWidth, int32_t screenHeight)
    : m_pRender(render), m_iScreenWidth(screenWidth), m_iScreenHeight(screenHeight)
{
    if (m_pRender && g_pAssetMgr)
    {
        // The archive is added to the search path for these loads alone. Textures from it must be
        // requested before PopSearchState, and the pop keeps later loads elsewhere from looking in
        // it.
        g_pAssetMgr->PushSearchState();
        g_pAssetMgr->StartSearchingAt("assets\\stuff\\hud.pak", false);
        m_pHudTexture = m_pRender->LoadTexture("HUD");
        m_pRevTexture = m_pRender->LoadTexture("revcounter");
        // DrawDamageDiagram uses this sheet under the same IsSoftware test, so the two conditions
        // have to stay in step.
        if (m_pRender->IsSoftware())
            m_pSoftTexture = m_pRender->LoadTexture("HUD_soft");
        for (int32_t i = 0; i < 5; ++i)
        {
            char name[16];
            // File names count from 1 and slots from 0, so "Powerups1" is slot 0, the sheet that
            // hudRow 0 selects.
            std::snprintf(name, sizeof(name), "Powerups%d", i + 1);
            m_pPowerupTextures[i] = m_pRender->LoadTexture(name);
        }
        m_pMissionTargetTexture = m_pRender->LoadTexture("MissionTarget");
        g_pAssetMgr->PopSearchState();
    }
    // Picks up the setting that ToggleNetworkPanel saves, so the panel choice carries over to the
    // next display.
    if (g_pBleakDB && g_pBleakDB->m_pOptions)
        m_bNetworkPanel = g_pBleakDB->m_pOptions->m_bNetScores ? 1 : 0;
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", true);
    for (int32_t i = 0; i < HUD_LABEL_COUNT; ++i)
        m_Labels[i] = TStringsDatabase::SetSection(page, LABEL_KEYS[i]);
    kzGame::s_bHudVisible = 1;
}

THud::~THud()
{
    if (m_pRender)
    {
        // A texture added to the constructor must be listed here too, or it is not released. Null
        // entries are skipped.
        TTextureRecord* textures[] = {m_pHudTexture,          m_pRevTexture,          m_pSoftTexture,
                                      m_pPowerupTextures[0],  m_pPowerupTextures[1],  m_pPowerupTextures[2],
                                      m_pPowerupTextures[3],  m_pPowerupTextures[4],  m_pMissionTargetTexture};
        for (TTextureRecord* t : textures)
            if (t)
                m_pRender->ReleaseTexture(t);
    }
    // The global is cleared only when it refers to this object, so destroying another instance
    // leaves the current display in place.
    if (g_pHud == this)
        g_pHud = nullptr;
}

THud* hud_CreateForLevel(TRender* render, int32_t screenWidth, int32_t screenHeight)
{
    // Any earlier display goes first, so its textures are released and its message layer stops
    // using its mode before the replacement is built.
    hud_DestroyForLevel();
    g_pHud = new THud(render, screenWidth, screenHeight);
    // The layers share the display's mode, its capped scales and the game core's fonts.
    g_pHudMessages = new THudMessages(render, screenWidth, screenHeight);
    // The message layer receives the address of the display's own mode field, so the display must
    // exist before this call. hud_DestroyForLevel deletes in the reverse order for the same
    // reason.
    g_pHudMessages->BindMode(&g_pHud->m_iMode);
    g_pHudMessages->BindCappedScale(&g_HudDraw.sx, &g_HudDraw.sy);
    g_pHudMessages->SetMessageFonts(kzGame::s_pFonts[0], kzGame::s_pFonts[1], kzGame::s_pFonts[2]);
    return g_pHud;
}

void hud_DestroyForLevel()
{
    // Deleting a null pointer does nothing, so this may run when no display exists, as it does on
    // the first hud_CreateForLevel.
    delete g_pHudMessages;
    g_pHudMessages = nullptr;
    delete g_pHud;  // the destructor clears the pointer
    g_pHud = nullptr;
}

void hud_Update(float dt)
{
    if (g_pHudMessages)
        g_pHudMessages->SetLastFrameTime(dt);
    if (g_pHud)
        g_pHud->Update(dt);
}

void THud::CycleMode()
{
    // Steps 0, 1, 2 and back to 0. The visibility flag below has to follow, since it is kept apart
    // from the mode.
    m_iMode = (m_iMode + 1) % 3;
    kzGame::s_bHudVisible = m_iMode != 0 ? 1 : 0;
}

void THud::ToggleNetworkPanel()
{
    if (!IsNetworkGame())
        return;
    m_bNetworkPanel = m_bNetworkPanel ? 0 : 1;
    // The choice is written to the options and saved at once. Without options it still applies to
    // the present display.
    if (g_pBleakDB && g_pBleakDB->m_pOptions)
    {
        g_pBleakDB->m_pOptions->m_bNetScores = m_bNetworkPanel != 0;
        g_pBleakDB->m_pOptions->Save();
    }
}

// Answers false when there is no clock to show, leaving both outputs untouched. True with counting
// false means a clock that is standing, which DrawRaceClock shows as dashes and Update leaves
// silent.
bool THud::RaceClock(int32_t* seconds, bool* counting) const
{
    RaceInfo* race = CurrentRace();
    if (!race)
        return false;
    // A network game uses the time limit of its game mode and ignores the race countdown, though a
    // current race is still required above.
    if (IsNetworkGame())
    {
        // The mode's clock, when the game uses its time limit.
        NetGame* game = kzGame::s_pNetGame;
        if (game == nullptr || !game->ShowTimer())
            return false;
        *seconds = Trunc(game->m_fTimeRemaining);
        *counting = game->m_fTimeRemaining > 0.0f;
        return true;
    }
    *seconds = Trunc(race->m_fCountdown);
    *counting = race->m_bCountdownRunning && !race->m_bCountdownFrozen;
    return true;
}

void THud::Update(float dt)
{
    m_fLastFrameTime = dt;
    if (g_pHudMessages)
        g_pHudMessages->UpdateMessages(dt);

    m_fMissionPowerupTimer = m_fMissionPowerupTimer > 0.0f ? m_fMissionPowerupTimer - dt : 0.0f;
    if (const HeldItem* mission = MissionPowerup())
    {
        // Only an amount above the highest one seen so far starts the flashing. An item that drops
        // and climbs back below that mark does not flash again.
        if (mission->amount > m_fMissionPowerupValue)
        {
            m_fMissionPowerupTimer = 2.5f;
            m_fMissionPowerupValue = mission->amount;
        }
    }

    if (m_fPowerupSelectorTimer > 0.0f)
    {
        m_fPowerupSelectorTimer -= dt;
        // The timer has to land on exactly 0, because DrawPowerupPanel shows the neighbouring
        // items while it differs from 0.
        if (m_fPowerupSelectorTimer < 0.0f)
            m_fPowerupSelectorTimer = 0.0f;
    }

    // The sample is looked up once. DrawPowerupPanel has the same test, so whichever needs the
    // beep first does the search.
    if (!m_bBeepFound)
    {
        m_iBeepSample = Sound_FindSample("BEEP1");
        m_bBeepFound = true;
    }
    int32_t seconds = 0;
    bool counting = false;
    // Beeps once for each new whole second below ten. A countdown of 9.4 truncates to 9 and beeps,
    // and later frames within that second are silenced by m_iLastBeepSecond. RaceClock comes first
    // in the condition, so the values are tested only after it has set them.
    if (RaceClock(&seconds, &counting) && seconds < 10 && counting && seconds != m_iLastBeepSecond)
    {
        SendSoundMsg2D(m_iBeepSample, 1.0f, 1, 0.0f, -1);
        m_iLastBeepSecond = seconds;
    }
}

// Two cars can be involved: the dial and upgrade bars read the local player's car, while the
// damage diagram shows the one passed in. A missing car is handed on as null, and its elements are
// reduced or left out.
void THud::Draw(TCar* car, float dt)
{
    THudCarState player;
    const bool havePlayerCar = PlayerCar(&player);
    THudCarState followed;
    if (car)
        hud_ReadCar(*car, &followed);
    DrawState(havePlayerCar ? &player : nullptr, car ? &followed : nullptr, dt);
}

void THud::DrawState(const THudCarState* player, const THudCarState* followed, float dt)
{
    if (m_iMode == 0 || !m_pRender)
        return;
    TRender* r = m_pRender;
    // The results are kept so that only pushes that succeeded are popped at the end. Popping
    // without a matching push would remove a state belonging to the caller. The sort mode is saved
    // by hand beside them.
    const bool pushedState = r->PushState();
    const bool pushedMatrices = r->PushMatrices();
    const int32_t sortMode = r->GetSortMode();
    r->SetState(RSTATE_BLEND);
    r->SetSortMode(0);

    ReadViewport(r);
    g_HudDraw.sx = float(g_HudDraw.vw) / 640.0f;
    g_HudDraw.sy = float(g_HudDraw.vh) / 480.0f;
    // The display shrinks on small viewports but does not grow on large ones. A width of 320 gives
    // 0.5, while 800 gives 1.25 and is held to 1, leaving the extra width to the stretched strips
    // of the status panel.
    if (g_HudDraw.sx > 1.0f)
        g_HudDraw.sx = 1.0f;
    if (g_HudDraw.sy > 1.0f)
        g_HudDraw.sy = 1.0f;

    // The panel is drawn before the dial and the upgrade bars because both are placed inside its
    // left part.
    DrawStatusPanel();
    DrawSpeedDial(player);
    DrawUpgradeBars(player);
    int32_t powerupY = int32_t(150.0f * g_HudDraw.sy);
    // With the network panel showing, the power-up column starts where the score list ends instead
    // of at reference height 150.
    if (m_bNetworkPanel && IsNetworkGame())
        powerupY = PlaceNetworkPanel();
    DrawPowerupPanel(powerupY);
    // The notice is called on every frame until DrawCDNotice records the track as shown.
    if (g_CDAudio.currentTrack != m_iCDTrackShown)
        DrawCDNotice(dt);
    if (followed)
        DrawDamageDiagram(*followed);
    if (g_pHudMessages)
        g_pHudMessages->DrawMessages(HUD_LAYERS_IN_GAME);
    if (m_bTypewriter && g_pHudMessages)
    {
        // The text is reset only on the change from off to on. Resetting on each frame would keep
        // it at its beginning.
        if (!m_bTypewriterWasOn)
            g_pHudMessages->ResetCutsceneText();
        g_pHudMessages->DrawCutsceneText(dt);
    }
    m_bTypewriterWasOn = m_bTypewriter;
    DrawTargetLines(dt);

    r->SetSortMode(sortMode);
    if (pushedMatrices)
        r->PopMatrices();
    if (pushedState)
        r->PopState();
}

// --- the elements ----------------------------------------------------------------------------------

void THud::DrawStatusPanel()
{
    TRender* r = m_pRender;
    const float sx = g_HudDraw.sx, sy = g_HudDraw.sy;
    const float w = float(g_HudDraw.vw);
    r->SetTexture(m_pHudTexture);
    r->SetState(PANEL_STATE);
    r->SetVertexFormat(VFMT_UV);
    const float c = 128.0f * sx;
    const float d = 127.0f * sx;
    RegionQuad(r, R_LEFT_PANEL, 10.0f * sx, 17.0f * sy, c, 60.0f * sy);
    // Truncating the height of the panel above makes the extension overlap it by less than a pixel
    // instead of leaving a gap: at sy 0.8125 the height is 48.75 and the offset 48.
    if (m_iMode == 2)
        RegionQuad(r, R_LEFT_EXTENSION, 10.0f * sx, 17.0f * sy + std::trunc(60.0f * sy), 128.0f * sx, 70.0f * sy);
    // Two halves meet at the middle of the viewport, the left one being the mirror image of the
    // right.
    RegionQuad(r, R_CENTRE, w / 2.0f - d, 0.0f, d, 50.0f * sy, true);
    RegionQuad(r, R_CENTRE, w / 2.0f, 0.0f, d, 50.0f * sy);
    const float leftFrom = 10.0f * sx + c, leftTo = w / 2.0f - d;
    // A stretched slice fills the space between the side and centre panels. At width 640 it runs
    // from 138 to 193, or 55 pixels. The test drops it when the viewport is too narrow to leave a
    // gap.
    if (leftTo - leftFrom > 0.0f)
        RegionQuad(r, R_STRETCH, leftFrom, 17.0f * sy, leftTo - leftFrom, 32.0f * sy);
    const float rightFrom = w / 2.0f + d, rightTo = w - 10.0f * sx - c;
    if (rightTo - rightFrom > 0.0f)
        RegionQuad(r, R_STRETCH, rightFrom, 17.0f * sy, rightTo - rightFrom, 32.0f * sy);
    RegionQuad(r, R_RIGHT_PANEL, w - 10.0f * sx - c, 17.0f * sy, c, 128.0f * sy);
    if (m_iMode == 2)
        DrawCounters(w / 2.0f - d);
    DrawRaceClock();
    r->RemoveStateBits(RSTATE_ADDITIVE);
}

// left is the pixel position of the centre panel's left edge and is already scaled. The left group
// is placed back from it, while the wasted and kills lines are placed from the viewport's middle.
void THud::DrawCounters(float left)
{
    TFont* font = FontA();
    const float sx = g_HudDraw.sx;
    const float centre = float(g_HudDraw.vw) / 2.0f;
    RaceInfo* race = CurrentRace();
    PlayerInfo* player = LocalPlayer();
    const bool mission = race && race->m_bMission;
    const int32_t checkpoints = race ? race->m_iNumCheckpoints : 0;
    const int32_t laps = race ? race->m_iLaps : 0;

    // The lap counter keeps clear of the checkpoint text, shown or not.
    Print("%s: %d/%d", m_Labels[HUD_LABEL_CP].c_str(), player ? player->m_iNextCheckpoint : 0, checkpoints);
    const float cpX = left - 75.0f * sx;
    int32_t cpWidth = 0;
    if (!mission && checkpoints != 0)
        cpWidth = PlaceTextAtPixel(font, &g_HudDraw.status, cpX, 18.0f);
    else if (font)
    {
        int32_t h = 0;
        Measure(font, &g_HudDraw.status, true, 1.0f, &cpWidth, &h);
    }
    if (!mission && laps != 0)
    {
        float lapX = left - 5.0f * sx;
        // Four pixels separate the two texts. At width 640, left is 193, so the checkpoint text
        // starts at 118 and the lap text would start at 188. A checkpoint text 80 wide moves the
        // lap text to 118 + 80 + 4 = 202.
        const float clear = float(int32_t(cpX) + cpWidth + 4);
        if (lapX < clear)
            lapX = clear;
        // One is added so that a player with no lap completed reads as being on lap 1, which is
        // also what appears without a player record.
        Print("%s: %d/%d", m_Labels[HUD_LABEL_LAP].c_str(), player ? player->m_iLaps + 1 : 1, laps);
        PlaceTextAtPixel(font, &g_HudDraw.status, lapX, 18.0f);
    }
    Print("%s: %ld", m_Labels[HUD_LABEL_CREDITS].c_str(), player ? long(player->m_uCredits) : 0L);
    PlaceTextAtPixel(font, &g_HudDraw.status, left - 80.0f * sx, 32.0f);

    int32_t wasted = RaceRoster::CountWastedOpponents();
    int32_t total = RaceRoster::GetRacingOpponentCount();
    // In free driving, cops in the roster are added to both the total and the wasted count, so the
    // two remain comparable. The cast relies on the roster holding TAIOpponent pointers, and empty
    // entries are skipped.
    if (kzGame::s_bFreeDriving)
        for (void* p : g_RosterOpponents)
        {
            const TAIOpponent* opponent = static_cast<const TAIOpponent*>(p);
            if (opponent && opponent->IsCop())
            {
                ++total;
                wasted += opponent->IsWasted() ? 1 : 0;
            }
        }
    if (total != 0)
    {
        Print("%s: %d/%d", m_Labels[HUD_LABEL_WASTED].c_str(), wasted, total);
        PlaceTextAtPixel(font, &g_HudDraw.status, centre + 75.0f * sx, 18.0f);
    }
    if (race && kzGame::s_pPedManager)
    {
        static const float FACTORS[3] = {0.5f, 0.7f, 0.9f};
        int32_t difficulty = g_GameDataSettings.iDifficulty;
        // The setting is clamped because it indexes FACTORS. At difficulty 0, a level with 200
        // pedestrians has a target of 100.
        difficulty = difficulty < 0 ? 0 : difficulty > 2 ? 2 : difficulty;
        const int32_t target = int32_t(float(race->m_iPedestrianTotal) * FACTORS[difficulty]);
        if (target != 0)
        {
            Print("%s: %d/%d", m_Labels[HUD_LABEL_KILLS].c_str(), player ? player->m_iPedsKilled : 0, target);
            PlaceTextAtPixel(font, &g_HudDraw.status, centre + 85.0f * sx, 32.0f);
        }
    }
}

void THud::DrawRaceClock()
{
    TFont* font = FontB();
    int32_t seconds = 0;
    bool counting = false;
    if (!font || !RaceClock(&seconds, &counting))
        return;
    // Under a minute the seconds stand alone, so 45 prints as "45", while 75 prints as "1:15" with
    // the seconds padded to two digits.
    if (!counting)
        Print("--:--");
    else if (seconds < 60)
        Print("%d", seconds);
    else
        Print("%d:%02d", seconds / 60, seconds % 60);
    int32_t w = 0, h = 0;
    Measure(font, nullptr, false, 1.0f, &w, &h);
    // Centred by moving back half of the unscaled width that Measure has just stored, scaled by
    // sx. It therefore has to follow the Measure call.
    const int32_t x = g_HudDraw.vw / 2 - int32_t(float(g_HudDraw.lastWidth / 2) * g_HudDraw.sx);
    DrawBuffer(font, g_HudDraw.vx + x, g_HudDraw.vy + int32_t(16.0f * g_HudDraw.sy), w, h, QUAD_DEPTH);
}

void THud::DrawSpeedDial(const THudCarState* car)
{
    TRender* r = m_pRender;
    const float sx = g_HudDraw.sx, sy = g_HudDraw.sy;
    r->SetWorldIdentity();
    r->SetState(0);
    r->SetState(RSTATE_BLEND);
    r->SetVertexFormat(VFMT_UV);
    r->SetTexture(m_pRevTexture);
    const int32_t cell = hud_RevCell(car ? car->revs : 0.0f);
    constexpr float INSET = 0.0046875f;
    // The sheet holds cells of 80 x 55 texels, four to a column, so cell 6 is column 1, row 2. The
    // inset of 1.2 texels trims the right, top and bottom edges, which keeps filtering from
    // picking up neighbouring cells there.
    const float u0 = float(80 * (cell / 4)) / 256.0f;
    const float u1 = float(80 * (cell / 4 + 1)) / 256.0f - INSET;
    const float v0 = float(55 * (cell % 4)) / 256.0f + INSET;
    const float v1 = float(55 * (cell % 4 + 1)) / 256.0f - INSET;
    Quad(r, 14.0f * sx, 20.0f * sy, 80.0f * sx, 55.0f * sy, u0, v0, u1, v1);
    r->SetTexture(m_pHudTexture);
    // Without a car the dial still appears, at zero revs, but has no speed or gear text.
    if (!car)
        return;

    TFont* font = FontA();
    if (!font)
        return;
    // A speed that is not a number reads as off the scale.
    const float kmh = car->speed * 3.6f;
    // Numbers up to 998 are printed and anything from 999 shows the label instead. A speed of 300
    // metres per second is 1080 km/h and so gets the label.
    const int32_t speed = kmh == kmh ? Trunc(kmh) : INT32_MAX;
    if (speed < 999)
        Print("%d", speed);
    else
        Print("%s", m_Labels[HUD_LABEL_WOW].c_str());
    int32_t w = 0, h = 0;
    // This extra measurement updates lastWidth, which the next line needs to centre the number on
    // reference x 55. PlaceText measures again only after its arguments have been worked out.
    Measure(font, &g_HudDraw.speed, true, 1.0f, &w, &h);
    PlaceText(font, &g_HudDraw.speed, true, 55.0f - float(g_HudDraw.lastWidth / 2), 55.0f);

    Print("%s", hud_GearText(car->gear));
    // The minimum height is not checked here, so the gear letter uses the shared status scale
    // without ever raising it.
    PlaceText(font, &g_HudDraw.status, false, 87.0f, 56.0f);
}

void THud::DrawUpgradeBars(const THudCarState* car)
{
    if (m_iMode != 2 || !car)
        return;
    TRender* r = m_pRender;
    r->SetTexture(m_pHudTexture);
    r->SetVertexFormat(VFMT_UV);
    static const float ROWS[3] = {81.0f, 105.0f, 132.0f};
    for (int32_t c = 0; c < 3; ++c)
    {
        // The layers go from back to front: a full background of 30, then the slots, then the
        // fitted level, so each later one covers part of the one before.
        DrawUpgradeLayer(42.0f, ROWS[c], R_BAR_BACKGROUND, 30);
        DrawUpgradeLayer(42.0f, ROWS[c], R_BAR_MIDDLE, car->upgrades[c][1]);
        DrawUpgradeLayer(42.0f, ROWS[c], R_BAR_TOP, car->upgrades[c][0]);
    }
}

// Draws n units as rows of ten, each unit 5 x 4 pixels. For n = 23 a block of 50 x 8 covers two
// full rows and a strip 15 wide follows below at 8 pixels down. The region holds three rows, so n
// should stay within 0 to 30. The position is scaled, but the sizes are plain pixels.
void THud::DrawUpgradeLayer(float x, float y, int32_t region, int32_t n)
{
    if (n == 0)
        return;
    TRender* r = m_pRender;
    r->SetState(RSTATE_VERTEXCOLOUR);
    const TRegion& g = REGIONS[region];
    const float l = g.l / 256.0f, rr = g.r / 256.0f, t = g.t / 256.0f, b = g.b / 256.0f;
    const float px = std::trunc(x * g_HudDraw.sx);
    const float py = std::trunc(y * g_HudDraw.sy);
    const int32_t tens = n / 10;
    if (tens > 0)
        Quad(r, px, py, 50.0f, 4.0f * float(tens), l, t, rr, t + (b - t) * float(tens) / 3.0f);
    const int32_t rest = n - 10 * tens;
    if (rest > 0)
        Quad(r, px, py + 4.0f * float(tens), 5.0f * float(rest), 4.0f, l, t, l + (rr - l) * float(rest) * 0.1f, b);
}

int32_t THud::PlaceNetworkPanel()
{
    // The list starts below the left panel, which ends at 77 in mode 1 and at 147 in mode 2, where
    // the extension hangs beneath it.
    const int32_t originY = m_iMode == 1 ? 82 : 150;
    if (kzGame::s_pNetGame == nullptr)
        return int32_t(150.0f * g_HudDraw.sy);
    // The mode's list answers in 640 x 480 units.
    return int32_t(kzGame::s_pNetGame->DrawScoreList(10.0f, float(originY)) * g_HudDraw.sy);
}

// x and y are pixels that the caller has scaled. Kind 0 puts the label to the left of the icon,
// kind 1 mirrors the frame with the label on the right, kind 2 uses the narrower frame, and kind 3
// has no frame but an extra line above the label.
void THud::DrawIconBox(float x, float y, int32_t atlas, int32_t cell, int32_t kind, const char* label)
{
    TRender* r = m_pRender;
    const float sx = g_HudDraw.sx, sy = g_HudDraw.sy;
    r->SetTexture(m_pHudTexture);
    r->SetState(PANEL_STATE);
    r->SetVertexFormat(VFMT_UV);
    // These defaults serve kinds 1 and 3, while kinds 0 and 2 replace them.
    float labelX = x + 53.0f * sx, iconX = x + 19.0f * sx;
    switch (kind)
    {
    case 0:
        RegionQuad(r, R_ICON_FRAME_A, x, y, 72.0f * sx, 31.0f * sy);
        labelX = x + 2.0f * sx;
        iconX = x + 24.0f * sx;
        break;
    case 1:
        RegionQuad(r, R_ICON_FRAME_A, x, y, 72.0f * sx, 31.0f * sy, true);
        break;
    case 2:
        RegionQuad(r, R_ICON_FRAME_B, x, y, 50.0f * sx, 31.0f * sy);
        labelX = x + 6.0f * sx;
        iconX = x + 21.0f * sx;
        break;
    default:
        break;
    }
    // The sheet is clamped to the five loaded textures and the cell wraps within a 4 x 4 grid.
    // Cell 6 is column 2, row 1, which gives u 0.5 and v 0.25.
    atlas = atlas < 0 ? 0 : atlas > 4 ? 4 : atlas;
    cell &= 15;
    r->SetTexture(m_pPowerupTextures[atlas]);
    const float u = float(cell % 4) * 0.25f, v = float(cell / 4) * 0.25f;
    Quad(r, iconX, y + 1.0f, 32.0f * sx, 32.0f * sy, u, v, u + 0.25f, v + 0.25f);
    r->RemoveStateBits(RSTATE_ADDITIVE);

    TFont* font = FontA();
    if (!font)
        return;
    int32_t w = 0, h = 0;
    if (kind == 3)
    {
        Print("TRK:");
        // The heading is measured and drawn before the label is printed, since both use the same
        // buffer. Subtracting its height places it directly above the label.
        Measure(font, &g_HudDraw.label, true, 1.0f, &w, &h);
        DrawBuffer(font, int32_t(labelX), int32_t(y) - h + 4, w, h, QUAD_DEPTH);
    }
    Print("%s", label ? label : "");
    Measure(font, &g_HudDraw.label, true, 1.0f, &w, &h);
    DrawBuffer(font, int32_t(labelX), int32_t(y) + 4, w, h, QUAD_DEPTH);
}

namespace
{
// A stored item shows a letter in place of its amount. Three types keep one decimal, and the rest
// are rounded to a whole number, so 2.6 reads "3".
void HeldLabel(const HeldItem& item, char* out, size_t size)
{
    if (item.flags & HELD_ITEM_STORED)
        std::snprintf(out, size, "T");
    else if (item.type == 27 || item.type == 106 || item.type == 107)
        std::snprintf(out, size, "%.1f", double(item.amount));
    else
        std::snprintf(out, size, "%.f", double(item.amount));
}

// The icon cell of a type in the power-up sheets: the sheet, and the cell in it.
const PowerupTypeInfo& PowerupIcon(int32_t type)
{
    // An invalid type takes entry 0, so the table is not read outside its bounds.
    return g_PowerupTypeInfo[PowerupTypeValid(type) ? type : 0];
}
}  // namespace

// The selected item of the second held list (the mission's), or null.
const HeldItem* THud::MissionPowerup()
{
    const PowerupManager* powerups = kzGame::s_pPowerups;
    return powerups ? powerups->Selected2() : nullptr;
}

// Works in three parts: running effects down the left from startY, held items along the bottom,
// and the mission item on the right. The mission flash and its beep are also handled here, so
// neither happens outside mode 2.
void THud::DrawPowerupPanel(int32_t startY)
{
    const PowerupManager* p = kzGame::s_pPowerups;
    if (m_iMode != 2 || !p)
        return;
    const float sx = g_HudDraw.sx, sy = g_HudDraw.sy;
    char label[64];

    float y = float(startY);
    const PlayerInfo* player = LocalPlayer();
    for (void* entry : p->Timers())
    {
        const auto* timer = static_cast<const PowerupEffectTimer*>(entry);
        // The timer list can hold effects of other players, and those take no row.
        if (timer->player != player)
            continue;
        // With both low flag bits set, the time is cut to whole seconds, so 7.8 shows "7". With
        // the first bit alone it shows "7.8", and without that bit the icon has no label.
        if ((timer->flags & 3) == 3)
            std::snprintf(label, sizeof(label), "%d", Trunc(timer->time));
        else if (timer->flags & 1)
            std::snprintf(label, sizeof(label), "%.1f", double(timer->time));
        else
            label[0] = 0;
        const PowerupTypeInfo& icon = PowerupIcon(timer->type);
        DrawIconBox(10.0f * sx, y, icon.hudRow, icon.hudColumn, 0, label);
        y += 35.0f * sy;
    }

    const TPtrList& list = p->Held1();
    const int32_t held = list.Count();
    if (held > 0)
    {
        const HeldItem* items[256];
        int32_t n = 0;
        int32_t selected = 0;
        for (void* entry : list)
        {
            // Items beyond the array's 256 places are left out. If the selected item is not among
            // those collected, the first one is treated as selected.
            if (n == int32_t(std::size(items)))
                break;
            if (entry == p->Selected1())
                selected = n;
            items[n++] = static_cast<const HeldItem*>(entry);
        }
        const float h = float(g_HudDraw.vh);
        // The row moves up from 65 to 90 when DrawTargetLines may need two lines of text at the
        // bottom, one for the target and one for the mission status.
        const float rowY = (!m_MissionStatus.IsEmpty() && ActiveOpponents() > 0) ? h - 90.0f * sy : h - 65.0f * sy;
        if (m_fPowerupSelectorTimer != 0.0f)
        {
            // Shows the items after the selected one, wrapping round the list. With four items and
            // the third selected, steps 1, 2 and 3 give indices 3, 0 and 1. Counting down draws
            // the nearest neighbour last.
            for (int32_t k = n - 1; k >= 1; --k)
            {
                const HeldItem& item = *items[(selected + k) % n];
                HeldLabel(item, label, sizeof(label));
                const PowerupTypeInfo& icon = PowerupIcon(item.type);
                DrawIconBox(float(k) * 56.0f * sx + 20.0f * sx, rowY, icon.hudRow, icon.hudColumn, 2, label);
            }
        }
        const HeldItem& item = *items[selected];
        HeldLabel(item, label, sizeof(label));
        const PowerupTypeInfo& icon = PowerupIcon(item.type);
        DrawIconBox(10.0f * sx, rowY, icon.hudRow, icon.hudColumn, 0, label);
    }

    // The state flips every quarter of a second. The timer starts at 2.5, which gives 10, so the
    // icon is hidden while the product is odd, from 9 down to 1. A quiet beep marks each return to
    // view.
    const bool blink = (int64_t(m_fMissionPowerupTimer * 4.0f) & 1) != 0;
    if (blink != m_bMissionBlink)
    {
        m_bMissionBlink = blink;
        if (!blink)
        {
            if (!m_bBeepFound)
            {
                m_iBeepSample = Sound_FindSample("BEEP1");
                m_bBeepFound = true;
            }
            SendSoundMsg2D(m_iBeepSample, 0.18f, 1, 0.0f, -1);
        }
    }
    const HeldItem* mission = MissionPowerup();
    if (!blink && mission)
    {
        std::snprintf(label, sizeof(label), "%.f", double(mission->amount));
        const PowerupTypeInfo& icon = PowerupIcon(mission->type);
        DrawIconBox(float(g_HudDraw.vw) - 81.0f * sx, 110.0f * sy, icon.hudRow, icon.hudColumn, 1, label);
    }
}

void THud::DrawCDNotice(float dt)
{
    const int32_t track = g_CDAudio.currentTrack;
    m_fCDNoticeTimer += dt;
    // The icon stays for two seconds. A track number of 0 or less goes straight to the other
    // branch, which marks it as shown without drawing and clears the timer for the next change.
    if (m_fCDNoticeTimer <= 2.0f && track > 0)
    {
        char label[16];
        std::snprintf(label, sizeof(label), "%d", track);
        DrawIconBox(float(g_HudDraw.vw) - 91.0f * g_HudDraw.sx, 360.0f * g_HudDraw.sy, 3, 4, 3, label);
    }
    else
    {
        m_fCDNoticeTimer = 0.0f;
        m_iCDTrackShown = track;
    }
}

void THud::DrawDamageDiagram(const THudCarState& car)
{
    TRender* r = m_pRender;
    const float sx = g_HudDraw.sx, sy = g_HudDraw.sy;
    const bool soft = r->IsSoftware();
    // One time is read for the whole diagram, so parts at the same damage level blink together.
    const double t = double(tmr_GetTime());
    r->SetVertexFormat(DIAGRAM_FORMAT);
    r->SetState(PANEL_STATE | RSTATE_VERTEXCOLOUR);
    for (int32_t i = 0; i < HUD_DAMAGE_PART_COUNT; ++i)
    {
        const int32_t* pr = PART_RECTS[i];
        const int32_t level = hud_BlinkLevel(hud_DamageLevel(car.partDamage[i]), t);
        const uint32_t colour = LEVEL_COLOURS[level];
        float u0, v0, u1, v1;
        // The software renderer takes damaged parts from its own sheet, and undamaged ones from
        // the common texture like any other renderer.
        if (!soft || level == 0)
        {
            r->SetTexture(m_pHudTexture);
            u0 = float(pr[0] + 216) / 255.0f;
            v0 = float(pr[1] + 128) / 255.0f;
            u1 = float(pr[2] + 216) / 255.0f;
            v1 = float(pr[3] + 128) / 255.0f;
        }
        else
        {
            r->SetTexture(m_pSoftTexture);
            const float du = float(19 + 64 * ((level - 1) & 1));
            // Masking with 2 yields 0 or 2, so the step is 64 here as well and levels 1 to 4 fill
            // a 2 x 2 grid. Level 3 has column offset 19 and row offset 65.
            const float dv = float(1 + 32 * ((level - 1) & 2));
            u0 = (float(pr[0]) + du) / 127.0f;
            v0 = (float(pr[1]) + dv) / 127.0f;
            u1 = (float(pr[2]) + du) / 127.0f;
            v1 = (float(pr[3]) + dv) / 127.0f;
        }
        const TColourUV corners[4] = {{colour, u0, v0}, {colour, u0, v1}, {colour, u1, v1}, {colour, u1, v0}};
        // The viewport origin is added by hand here, unlike in the calls to Quad. The diagram is
        // anchored to the right edge: at width 640 and origin 0, the first part starts at 502 + 84
        // = 586.
        const float x = float(g_HudDraw.vx) + (float(g_HudDraw.vw) - 138.0f * sx) + float(pr[0] + 70) * sx;
        const float y = float(g_HudDraw.vy) + float(pr[1] + 27) * sy;
        r->DrawRect2D(x, y, float(pr[2] - pr[0]) * sx, float(pr[3] - pr[1]) * sy, corners);
    }
    r->RemoveStateBits(RSTATE_ADDITIVE);
}

// The caller must have printed the text already. x and y are pixels that include the viewport
// origin, and x is where the text starts, not the frame.
void THud::DrawFramedText(int32_t x, int32_t y)
{
    TRender* r = m_pRender;
    TFont* font = FontA();
    if (!font)
        return;
    const float sx = g_HudDraw.sx, sy = g_HudDraw.sy;
    int32_t w = 0, h = 0;
    Measure(font, &g_HudDraw.status, true, 1.0f, &w, &h);
    r->SetTexture(m_pHudTexture);
    r->SetState(PANEL_STATE);
    r->SetVertexFormat(VFMT_UV);
    const float frameX = float(x) - 6.0f * sx;
    RegionQuad(r, R_TARGET_FRAME, frameX, float(y), 45.0f * sx, 21.0f * sy);
    // The strip is stretched to the text's width after the 45-unit frame piece, so the background
    // ends 39 scaled units beyond the text.
    RegionQuad(r, R_TARGET_STRIP, frameX + 45.0f * sx, float(y), float(w), 21.0f * sy);
    r->RemoveStateBits(RSTATE_ADDITIVE);
    DrawBuffer(font, x, y + int32_t(4.0f * sy), w, h, 1.03f);
}

void THud::DrawTargetLines(float dt)
{
    if (m_iMode != 2)
        return;
    const float sx = g_HudDraw.sx, sy = g_HudDraw.sy;
    const int32_t x = g_HudDraw.vx + int32_t(16.0f * sx);
    const bool opponents = ActiveOpponents() > 0;
    if (opponents)
    {
        THudTarget target;
        // When the player has no target, the next one is requested and nothing is drawn for it on
        // this frame, so the line can appear from the following frame.
        if (PlayerTarget(&target))
        {
            Print("%s: %s: %s: %d%% : Dist: %dm", target.driverName ? target.driverName : "",
                  target.objective ? target.objective : "", m_Labels[HUD_LABEL_HEALTH].c_str(),
                  target.healthPercent, Trunc(target.distance));
            DrawFramedText(x, g_HudDraw.vy + g_HudDraw.vh - int32_t(31.0f * sy));
            RaceInfo* race = CurrentRace();
            if (CameraLooksAt() && !(race && race->m_bMission))
            {
                constexpr float TWO_PI = 6.2831853f;
                // The arrow turns at 2 radians a second, about one turn in 3.1 seconds.
                // Subtracting one full turn is enough to wrap the angle as long as a frame lasts
                // less than that.
                m_fTargetArrowAngle += 2.0f * dt;
                if (m_fTargetArrowAngle > TWO_PI)
                    m_fTargetArrowAngle -= TWO_PI;
                DrawDirectionArrow(m_pMissionTargetTexture,
                                   Vec3{target.position[0], target.position[1], target.position[2]},
                                   m_fTargetArrowAngle);
            }
        }
        else if (PlayerInfo* player = LocalPlayer())
            player->SelectNextTarget();
    }
    if (!m_MissionStatus.IsEmpty())
    {
        // The status goes through "%s" so that a percent sign in it is printed and not read as a
        // format.
        Print("%s", m_MissionStatus.c_str());
        // With active opponents the status moves up to 54 to clear the target line at 31, even on
        // a frame where no target is drawn, which keeps it from jumping.
        const int32_t up = opponents ? int32_t(54.0f * sy) : int32_t(31.0f * sy);
        DrawFramedText(x, g_HudDraw.vy + g_HudDraw.vh - up);
    }
}
