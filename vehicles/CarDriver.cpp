/*
 * Runs one car for whoever drives it: sets the car up with its cockpit, pose trail and replay
 * channels, advances it, draws it and keeps its radar marker in step. Update handles the contacts,
 * door requests and hovering, and ends by keeping the body's velocity; Simulate advances the
 * visuals, a running repair, the replay timer and the spike and gas effects. Draw works out
 * m_bCulled first, because the shadows and the name label depend on it. The bonus texts and damage
 * hooks are shared, and a count of live drivers decides when they come and go.
 */
#include "vehicles/CarDriver.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/THud.h"
#include "Core/hud/TRadar.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "ai/TAIOpponent.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/render/TRender.h"
#include "library/render/api/TRenderProfile.h"
#include "library/render/font/TFont.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "vehicles/HierarchyToughness.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/PoseTrail.h"
#include "vehicles/TCamera.h"
#include "vehicles/TCarCockpit.h"


int32_t CarDriver::s_LiveDrivers = 0;
TStringArray* CarDriver::s_pBonusStrings = nullptr;

namespace
{
constexpr float kLift = 30.0f;
constexpr int32_t kTrailCapacity = 25;
constexpr float kTrailInterval = 3.0f;
constexpr float kTrailDistance = 30.0f;
constexpr float kReplayPoseInterval = 0.1f;
constexpr uint32_t kLabelColour = 0x990000FFu;
constexpr float kRemoteLabelRange = 50.0f;
constexpr int32_t kLabelMaxName = 100;
constexpr uint32_t kSoundFlags2D = 129;

// Must keep the order of the CAR_BONUS_ values, since GetBonusString uses such a value directly as
// the index into the array loaded from these keys.
const char* const kBonusKeys[CAR_BONUS_COUNT] = {"HEADON",     "CUNNINGSTUNT", "WASTED",     "WELDCOST",
                                                 "FREEWELD",   "REPAIRCOST",   "FREEREPAIR", "REPAIRSDISABLED"};

const TString& EmptyText()
{
    // Static, so that the reference handed out stays valid after the call.
    static const TString empty;
    return empty;
}

// The local player's driver while a level is played; null otherwise.
const CarDriver* LocalDriver()
{
    return kzGame::s_pLocalCar;
}

// The font of the names over the cars: the head-up display's first.
TFont* HudFont()
{
    return kzGame::s_pFonts[0];
}

// Cars draw their lights and shadows on the hardware renderer with the game option that enables them.
bool LightsAndShadowsOn()
{
    const GameOptions* options = g_pBleakDB ? g_pBleakDB->m_pOptions : nullptr;
    return g_pRenderProfile && g_pRenderProfile->GetCurrentAPI() == int32_t(RENDER_API_D3D) && options &&
           options->m_bCarShadows;
}

// The car body's collision box in the model frame; an empty box without a shape.
AABox BodyBox(const TCar& car)
{
    // Both the body and its shape may be missing, and callers use the result without asking which
    // case they got.
    if (car.m_pBody && car.m_pBody->m_pShape)
        return car.m_pBody->m_pShape->m_localBox;
    return AABox{{0, 0, 0}, {0, 0, 0}};
}
}  // namespace

CarDriver::CarDriver(int32_t kind, const char* descriptorName, bool remote) : m_Car(descriptorName, remote)
{
    m_ReplayClientIndex = GetClientId();
    m_Kind = kind;
    if (m_Car.m_bHoverAllowed)
        HoverOn();
    if (m_Car.m_bSpikesAllowed)
        SpikesOn();

    // The old count is tested, so only the change from 0 to 1 loads the shared things; the
    // destructor tests the new count and frees them on the change from 1 to 0. With two drivers,
    // the second constructor and the first destructor leave them alone.
    if (s_LiveDrivers++ == 0)
    {
        LoadBonusStrings();
        veh_InstallDamageHooks();
    }

    // A car whose cockpit cannot be made (its error is logged) is driven and drawn without one.
    try
    {
        m_pCockpit = new TCarCockpit(descriptorName, this);
    }
    catch (const ErrorException&)
    {
        m_pCockpit = nullptr;
    }

    m_DescriptorName = descriptorName;
    if (TRigidBody* body = m_Car.m_pBody)
    {
        // Both poses rise by the same amount, so the offset between them is unchanged.
        body->m_pose.pos.y += kLift;
        body->m_modelPose.pos.y += kLift;
    }

    m_GearChangeTimer = 0.0f;
    m_KeyboardSteer = 0.0f;
    m_bCulled = 1;
    m_UpsideDownTime = 0.0f;
    m_ReplayPoseTimer = 0.0f;
    for (float& wear : m_SpikeWear)
        wear = 0.0f;

    m_pTrail = new CarPoseTrail(&m_Car, kTrailCapacity, kTrailInterval, kTrailDistance);

    if (g_pReplayStream)
    {
        // Channels are added in the order of the DRIVER_CHANNEL_ values, and the car state is the
        // one channel not marked as an event. Without a replay stream the indices stay at -1.
        for (int32_t i = 0; i < DRIVER_CHANNEL_COUNT; ++i)
        {
            const TReplayChannelDesc desc{i == DRIVER_CHANNEL_CAR_STATE ? 0u : REPLAY_CHANNEL_EVENT, m_ReplayClientIndex};
            m_ReplayChannels[i] = g_pReplayStream->AddChannel(desc);
        }
    }

    m_RepairTime = 0.0f;
    m_bFading = 0;

    // These defaults hold when there is no database or it has no entry for the car. The stored
    // strength is a percentage: 150 becomes a toughness of 1.5.
    float toughness = 1.0f;
    m_DriverType = 0;
    if (g_pBleakDB)
    {
        if (const CarInfo* info = g_pBleakDB->FindCar(descriptorName, false))
        {
            toughness = float(info->m_iStrength) * 0.01f;
            m_DriverType = info->m_iDriverType;
        }
    }
    if (m_Car.m_pHierarchy)
        veh_SetToughness(*m_Car.m_pHierarchy, toughness);

    for (int32_t& flag : m_Car.m_PlayerFlags)
        flag = 0;
    m_NetRecoverTimer = 0.0f;
}

CarDriver::~CarDriver()
{
    if (--s_LiveDrivers == 0)
    {
        FreeBonusStrings();
        veh_RemoveDamageHooks();
    }
    // The marker is handed back to the radar while its pointer is still known; without a radar the
    // call does nothing.
    RemoveRadarMarker();
    delete m_pTrail;
    m_pTrail = nullptr;
    delete m_pCockpit;
    m_pCockpit = nullptr;
    // The car, the names and the replay client (with its channels) go with the members and bases.
}

// --- bonus texts ---------------------------------------------------------------------------------

void CarDriver::LoadBonusStrings()
{
    if (s_pBonusStrings)
        return;
    s_pBonusStrings = TStringsDatabase::LoadStringArray("CarBonusStrings", kBonusKeys, CAR_BONUS_COUNT);
}

void CarDriver::FreeBonusStrings()
{
    TStringsDatabase::FreeStringArray(s_pBonusStrings);
    s_pBonusStrings = nullptr;
}

const TString& CarDriver::GetBonusString(int32_t index)
{
    // The result refers into the shared array, which goes with the last driver, so a caller that
    // needs the text longer must copy it. An index out of range gives the empty text.
    if (!s_pBonusStrings || index < 0 || index >= s_pBonusStrings->Count())
        return EmptyText();
    return (*s_pBonusStrings)[index];
}

// --- the frame and the logic step ---------------------------------------------------------------

void CarDriver::Simulate(float dt, float f, float c)
{
    // The time factor stretches only the visuals; the repair, the replay timer, the spikes and the
    // gas run on the plain frame time.
    m_Car.UpdateVisuals(dt * m_UpdateTimeFactor, f, c);
    if (InCockpitView())
        m_pCockpit->Update();
    if (m_RepairState == 1 || m_RepairState == 2)
        Repair(dt, true, false);
    m_ReplayPoseTimer += dt;
    if (m_ReplayPoseTimer >= kReplayPoseInterval)
    {
        // Reset to zero instead of reduced by the interval, so there is at most one record a frame
        // and the overshoot is dropped: with frames of 0.03 s a record falls due every fourth
        // frame, 0.12 s apart.
        m_ReplayPoseTimer = 0.0f;
        WriteCarStateRecord();
    }
    UpdateSpikes(dt);
    if (m_bBadGas)
        UpdateBadGas(dt);
}

void CarDriver::Update(float dt)
{
    m_TimeSinceContact += dt;
    UpdateRadarMarker();

    TRigidBody* body = m_Car.m_pBody;
    if (body && (body->m_hitKind == RB_HIT_CONTACT || body->m_hitKind == RB_HIT_EXPLOSION))
        ProcessContacts(dt);

    // A request is used up by one step: clearing it here gives one toggle and one sound, however
    // many steps follow.
    if (m_bDoorRequest)
    {
        m_Car.ToggleDoors(0);
        SendSoundMsg2D(Sound_FindSample("DOORCLOSE"), 1.0f, kSoundFlags2D, 0.0f, -1);
        m_bDoorRequest = 0;
    }

    if (body)
    {
        Vec3 up;
        // The y part of the turned up axis is the cosine of the tilt, so below 0.1 means tilted
        // more than about 84 degrees: a car lying on its side counts as well as one on its roof.
        // One step back above the limit restarts the time.
        body->m_pose.Rotate(&up, Vec3{0.0f, 1.0f, 0.0f});
        if (up.y < 0.1f)
            m_UpsideDownTime += dt;
        else
            m_UpsideDownTime = 0.0f;
    }

    if (m_bHover)
    {
        // A wasted car gets no hover step at all, even if HoverOff refuses because the mode is
        // permanent.
        if (m_Car.m_Damage.m_bWasted)
            HoverOff();
        else
            UpdateHover(dt);
    }
    // Stays last, so that the velocity kept includes whatever the hover step above did to the
    // body.
    KeepEnteringVelocity();
}

// --- drawing ------------------------------------------------------------------------------------

void CarDriver::Draw()
{
    THierarchy* hierarchy = m_Car.m_pHierarchy;
    if (m_bFading)
    {
        // Each draw closes the fraction m_FadeRate of the remaining gap, so the speed depends on
        // the number of draws, not on time. With a rate of 0.5 alpha goes 0.5, 0.75, 0.875 and so
        // on; at the seventh draw less than 0.01 is left and it snaps to the target. Without the
        // snap it would creep towards the target and the fade might not reach 255.
        const float d = m_AlphaTarget - m_Alpha;
        if (d < -0.01f || d > 0.01f)
        {
            m_Alpha += d * m_FadeRate;
            const float left = m_AlphaTarget - m_Alpha;
            if (left > -0.01f && left < 0.01f)
                m_Alpha = m_AlphaTarget;
        }
        const uint32_t alpha = uint32_t(int32_t(m_Alpha * 255.0f)) & 0xFFu;
        THierarchy* cockpit = m_pCockpit ? m_pCockpit->m_pModel : nullptr;
        for (THierarchy* h : {hierarchy, cockpit})
        {
            if (h)
                h->SetMeshColour((alpha << 24) | 0x00FFFFFFu, 0xFF000000u);
        }
        // Only full opacity ends the fade and turns translucency off again; with a target below 1
        // the colour would be set on every draw.
        if (alpha == 255)
        {
            m_bFading = 0;
            for (THierarchy* h : {hierarchy, cockpit})
            {
                if (h)
                    h->m_bTranslucent = false;
            }
        }
    }

    TRender* render = g_pRender;
    TRigidBody* body = m_Car.m_pBody;
    if (!render || !body)
        return;

    const AABox box = BodyBox(m_Car);
    Vec3 centre;
    body->m_renderModelPose.TransformPoint(&centre, box.centre);
    // The measured body diameter is preferred; without one, half the box's diagonal encloses the
    // whole box.
    const float radius = m_Car.m_BodyDiameter > 0.0f ? 0.5f * m_Car.m_BodyDiameter : box.half.Length();
    render->PushMatrices();
    // The centre is already in world space, so the test runs under an identity world matrix, and
    // the push and pop keep that matrix from outliving it.
    render->SetWorldIdentity();
    // A culled car is still passed to the car's Draw below; the flag only takes away its shadow
    // there and its name label afterwards.
    m_bCulled = render->SphereVisibleObject(centre, radius) == VIS_HIDDEN;
    render->PopMatrices();

    Mat34 world;
    body->m_renderModelPose.GetMatrix(&world);
    render->SetWorldMatrix(world);

    if (InCockpitView())
    {
        m_pCockpit->Draw();
        // The cockpit set its own world matrix; the car is drawn in its pose, without its shadow.
        render->SetWorldMatrix(world);
        m_Car.Draw(false);
    }
    else
    {
        // Seen from outside; a car without a cockpit is seen so in every camera mode.
        m_Car.Draw(!m_bCulled && LightsAndShadowsOn());
    }

    if (WantsNameLabel())
        DrawNameLabel();
}

bool CarDriver::InCockpitView() const
{
    return m_pCockpit && cam_CurrentMode() == CAMERA_COCKPIT;
}

bool CarDriver::WantsNameLabel() const
{
    return g_pHud && g_pHud->m_bDriverNames && !m_bCulled && LocalDriver() != this;
}

void CarDriver::DrawNameLabel()
{
    TRender* render = g_pRender;
    TRigidBody* body = m_Car.m_pBody;
    TFont* font = HudFont();
    if (!render || !body || !font)
        return;

    char text[256];
    if (m_Car.m_bRemote)
    {
        const PlayerInfo* player = g_pBleakDB ? g_pBleakDB->FindPlayerByCar(this) : nullptr;
        if (!player)
            return;
        const CarDriver* local = LocalDriver();
        if (!local || !local->m_Car.m_pBody)
            return;
        // The range is measured from the local player's car, not from the camera.
        const Vec3 apart = body->m_pose.pos - local->m_Car.m_pBody->m_pose.pos;
        if (apart.Length() > kRemoteLabelRange)
            return;
        // The lag display ("%s (lag %fs)" with the player's network lag) waits for the network car
        // driver; until then the label is the name alone.
        std::snprintf(text, sizeof(text), "%.*s", kLabelMaxName, player->m_DriverName.c_str());
    }
    else
    {
        // A computer opponent shows its name while it is in the race; any other driver is in play.
        const auto* opponent = dynamic_cast<const TAIOpponent*>(this);
        // A failed cast means this is no computer opponent, which counts as in play. A driver
        // marked as player keeps its label even when wasted; the others lose it.
        const bool inPlay = !opponent || opponent->IsInPlay();
        if (!m_bIsPlayer && !(inPlay && !m_Car.m_Damage.m_bWasted))
            return;
        std::snprintf(text, sizeof(text), "%s", m_DisplayName.c_str());
    }

    // Above the roof, through the camera and the projection, in our renderer's row-vector form.
    const AABox box = BodyBox(m_Car);
    // The height is added along the world's y axis without turning the box, so the label stays
    // above the car's position even when the car has rolled over. The extra 0.5 keeps it clear of
    // the roof.
    const Vec3 p{body->m_renderPose.pos.x, body->m_renderPose.pos.y + box.centre.y + box.half.y + 0.5f,
                 body->m_renderPose.pos.z};
    const Mat34* view = render->GetViewMatrix();
    const Mat44* projection = render->GetProjectionMatrix();
    if (!view || !projection)
        return;
    Vec3 v;
    p.Rotate(&v, view->rot);
    v += view->pos;
    float clip[4];
    for (int j = 0; j < 4; ++j)
        clip[j] = v.x * projection->At(0, j) + v.y * projection->At(1, j) + v.z * projection->At(2, j) +
                  projection->At(3, j);
    // The label's w counts distance in front of the camera as negative.
    const float w = -clip[3];
    // Also guards the divisions by clip[3] further down, as w is its negative.
    if (w == 0.0f)
        return;
    // The size falls with distance: clip[3] of 10 gives w = -10 and a scale of 1, while 20 gives
    // 0.5, which is raised to 0.55. Nearer than 4 it stays at 2.5. A point behind the camera has a
    // positive w, so the scale is negative and nothing is drawn.
    float s = -10.0f / w;
    if (s <= 0.0f)
        return;
    s = std::fmin(std::fmax(s, 0.55f), 2.5f);
    const float x = render->GetViewportOffsetX() + render->GetViewportScaleX() * clip[0] / clip[3];
    const float y = render->GetViewportOffsetY() + render->GetViewportScaleY() * clip[1] / clip[3];
    const float width = float(font->GetTextWidth(text));
    // Half the scaled width is taken off so that the name is centred on the projected point.
    font->DrawStringScaled(x - width * s * 0.5f, y, s, kLabelColour, text);
}

// --- radar --------------------------------------------------------------------------------------

int32_t CarDriver::MarkerIcon() const
{
    // MarkerColour tests the same condition, and the two must agree, or the icon and the edge
    // arrow would tell different stories. The player flag wins over the hostile one.
    return m_bIsPlayer || !m_bHostile ? DRIVER_ICON_FRIEND : DRIVER_ICON_HOSTILE;
}

uint32_t CarDriver::MarkerColour() const
{
    return m_bIsPlayer || !m_bHostile ? DRIVER_COLOUR_FRIEND : DRIVER_COLOUR_HOSTILE;
}

void CarDriver::UpdateRadarMarker()
{
    TRadar* radar = kzGame::s_pRadar;
    TRigidBody* body = m_Car.m_pBody;
    if (!radar || !body)
        return;
    Vec3 heading;
    body->m_pose.Rotate(&heading, Vec3{0.0f, 0.0f, 1.0f});
    heading.y = 0.0f;
    const float length = heading.Length();
    // A car pointing straight up or down leaves no horizontal part; its heading then stays zero
    // instead of being divided by zero.
    if (length != 0.0f)
        heading = heading * (1.0f / length);

    // In a network game the other players' cars are on the map only when the game says so.
    const bool othersShown = g_pNetManager && (g_pNetManager->m_uGameOptionBits & NET_CARS_ON_MAP);
    // Wasting a car only stops a new marker from being made; one that exists keeps following the
    // car until RemoveRadarMarker. In a network game the local player's own car qualifies whatever
    // the option says.
    if (!m_pRadarMarker && !m_Car.m_Damage.m_bWasted &&
        (!g_GameDataSettings.bNetworkGame || LocalDriver() == this || othersShown))
        m_pRadarMarker = radar->AddMarker(MarkerIcon(), DRIVER_MARKER_SIZE, DRIVER_MARKER_COLOUR, MarkerColour(),
                                          body->m_pose.pos, heading, 0, 0);
    if (m_pRadarMarker)
    {
        m_pRadarMarker->position = body->m_pose.pos;
        m_pRadarMarker->direction = heading;
    }
}

void CarDriver::RemoveRadarMarker()
{
    TRadar* radar = kzGame::s_pRadar;
    if (!radar || !m_pRadarMarker)
        return;
    radar->RemoveMarker(m_pRadarMarker);
    m_pRadarMarker = nullptr;
}

void CarDriver::SetRadarMarkerIcon(int32_t icon)
{
    if (kzGame::s_pRadar && m_pRadarMarker)
        kzGame::s_pRadar->SetMarkerIcon(m_pRadarMarker, icon);
}

void CarDriver::ShowAsTarget()
{
    if (!kzGame::s_pRadar || !m_pRadarMarker)
        return;
    m_pRadarMarker->flags = RADAR_MARKER_EDGE;
    kzGame::s_pRadar->SetMarkerIcon(m_pRadarMarker, DRIVER_ICON_TARGET);
}

void CarDriver::HideAsTarget()
{
    if (!kzGame::s_pRadar || !m_pRadarMarker)
        return;
    m_pRadarMarker->flags = 0;
    // The icon is worked out afresh, so a change of side while the car was a target shows up here.
    kzGame::s_pRadar->SetMarkerIcon(m_pRadarMarker, MarkerIcon());
}

// --- placement, fade, gearbox -------------------------------------------------------------------

void CarDriver::SetPose(Pose pose)
{
    m_Car.SetPose(pose);
}

void CarDriver::FadeIn(float rate)
{
    if (m_Car.m_pHierarchy)
        m_Car.m_pHierarchy->m_bTranslucent = true;
    if (m_pCockpit && m_pCockpit->m_pModel)
        m_pCockpit->m_pModel->m_bTranslucent = true;
    // Starts fully transparent; Draw does the rest and turns translucency off at the end. The rate
    // is the share of the gap closed per draw: 1 finishes at the first draw, and 0 would never
    // finish.
    m_Alpha = 0.0f;
    m_AlphaTarget = 1.0f;
    m_FadeRate = rate;
    m_bFading = 1;
}

void CarDriver::AutoShift()
{
    TCar& car = m_Car;
    if (m_GearChangeTimer < DRIVER_SHIFT_DELAY || car.m_Gear == 0)
        return;
    // A hovering car counts all its wheels as touching, since it would otherwise never shift. Only
    // a player's car is held in gear while airborne.
    const int32_t touching = car.m_bHover ? car.m_WheelCount : car.m_WheelsTouching;
    if (touching == 0 && m_bIsPlayer)
        return;
    if (!car.m_pGearRatios || car.m_GearCount < 2)
        return;

    const int32_t before = car.m_Gear;
    // With a maximum of 7000 rpm the box shifts up above 5500, and down only when the next lower
    // gear would turn below 5000. The gap of 500 stops it hunting: straight after a shift up, the
    // gear just left is still above 5500.
    const float up = car.m_MaxEngineRpm - 1500.0f;
    if (car.m_Gear < car.m_GearCount - 1 && car.GetEngineRpmAtGear(car.m_Gear) > up)
        ++car.m_Gear;
    const float down = up - 500.0f;
    // One call shifts up by at most one gear but may drop several, and stops at gear 1, so gear 0
    // is never reached from here.
    while (car.m_Gear > 1 && car.GetEngineRpmAtGear(car.m_Gear - 1) < down)
        --car.m_Gear;
    // A neutral in the middle of the box is stepped over; the top gear never is one.
    if (car.m_Gear < car.m_GearCount - 1 && car.m_pGearRatios[car.m_Gear] == 0.0f)
        ++car.m_Gear;
    // The delay restarts only if the gear has really changed; steps that cancel out leave the
    // timer alone.
    if (car.m_Gear != before)
        m_GearChangeTimer = 0.0f;
}

// --- lookup -------------------------------------------------------------------------------------

CarDriver* FindDriverByBody(const TRigidBody* body)
{
    // Needed because a driver's body can be null too: without this a null argument would match the
    // first driver that has none.
    if (!body)
        return nullptr;
    if (kzGame::s_pLocalCar && kzGame::s_pLocalCar->m_Car.m_pBody == body)
        return kzGame::s_pLocalCar;
    if (kzGame::s_bNetworkGame)
        for (void* item : g_NetworkCars)
            if (auto* d = static_cast<CarDriver*>(item); d && d->m_Car.m_pBody == body)
                return d;
    for (CarDriver* d = kzGame::s_pFirstOpponent; d; d = d->m_pNextOpponent)
        if (d->m_Car.m_pBody == body)
            return d;
    return nullptr;
}
