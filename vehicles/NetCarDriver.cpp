#include "vehicles/NetCarDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Network/NetClient.h"
#include "Network/NetDiag.h"
#include "Network/NetGameModes.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "Network/NetServer.h"
#include "Network/PacketRecords.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/PlayerInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "library/sound/SoundMessages.h"
#include "vehicles/PoseTrail.h"

namespace
{
// The car's voices the engine sound uses: the engine's and the drive train's.
constexpr int32_t kEngineVoice = 0;
constexpr int32_t kSecondVoice = 1;
constexpr uint32_t kSoundPlay = 1;
constexpr uint32_t kSoundStop = 6;
constexpr uint32_t kSoundRecorded = 0x80;
// Engine speeds closer than this are taken as they are; farther, half the gap is closed per update.
constexpr float kRevsSnap = 10.0f;
// A position beyond this on any axis is no place in any level.
constexpr float kWorldLimit = 10000.0f;
// The clamps: how far from the received state, and how far from where the body was, the
// interpolated position may be (plus so much per unit of received speed).
constexpr float kMaxErrorBase = 10.0f;
constexpr float kMaxErrorPerSpeed = 0.2f;
constexpr float kMaxJumpBase = 5.0f;
constexpr float kMaxJumpPerSpeed = NET_FRAME_SECONDS * 200.0f;
// The frame error aimed at: one frame of lag.
constexpr int32_t kTargetLag = 1;
// A client's own car corrects its frame offset when a state lands farther than this from now.
constexpr int32_t kLocalOffsetSlack = 2;

const char* DescriptorOf(const CarInfo* car) { return car != nullptr ? car->m_Descriptor.c_str() : ""; }

// "STR_RecoveringSoon" with the whole seconds left plus one, as minutes and seconds from a minute.
void ShowRecoverCountdown(float seconds)
{
    if (g_pHudMessages == nullptr)
        return;
    const int32_t whole = static_cast<int32_t>(seconds) + 1;
    char tail[32];
    if (whole >= 60)
        std::snprintf(tail, sizeof tail, " %d:%02d", static_cast<int>(whole / 60), static_cast<int>(whole % 60));
    else
        std::snprintf(tail, sizeof tail, " %d", static_cast<int>(whole));
    const TString text = netgame_Text("STR_RecoveringSoon");
    g_pHudMessages->SetCaption((std::string(text.c_str()) + tail).c_str());
    g_pHudMessages->SetCaptionSwitch(true);
}

bool IsClient()
{
    return g_pNetNode != nullptr && !g_pNetNode->IsServer();
}

// Frame numbers come off the wire: sums of them are kept within the counter's range.
int32_t ClampFrame(int64_t frame)
{
    return static_cast<int32_t>(std::clamp<int64_t>(frame, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The one collision group of every network car's body.
uint32_t NetworkCarGroup()
{
    static const uint32_t group = TRigidBody::NewGroupId();
    return group;
}

bool WithinWorld(const Vec3& p)
{
    // Written so that a coordinate that is not a number fails too.
    return std::fabs(p.x) <= kWorldLimit && std::fabs(p.y) <= kWorldLimit && std::fabs(p.z) <= kWorldLimit;
}
}  // namespace

NetCarDriver::NetCarDriver(bool local, const CarInfo* car, CarControls* controls, int32_t kind, PlayerInfo* player)
    : HumanDriver(local ? controls : nullptr, kind, DescriptorOf(car))
{
    m_bLocalCar = local ? 1 : 0;
    m_bReadsKeys = local ? 0 : 1;
    m_bLocalPhysics = m_bLocalCar;
    m_pPlayer = player;
    m_PacketOrientation.Set(0.0f, 0.0f, 0.0f, 1.0f);
    m_Car.m_bRemote = local ? 0 : 1;
    // Another machine's car is driven by its states, never by this machine's keys.
    if (!local)
        m_bControlsEnabled = 0;
}

NetCarDriver::~NetCarDriver() = default;

bool NetCarDriver::TakeState(const CarStateBlock& state, int32_t type)
{
    // The counter is the sender's update count, never negative.
    if (state.counter > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
    {
        net_DiagPrintf(1, "NetCarDriver: state counter %lu out of range dropped", static_cast<unsigned long>(state.counter));
        return false;
    }
    const int32_t frame = static_cast<int32_t>(state.counter);
    if (m_bFirstState && type == NETCAR_PACKET_CAR_STATE && frame < m_nPacketFrame)
    {
        net_DiagPrintf(2, "Add Frames Out Of Order");
        return false;
    }
    m_PacketPosition = Vec3{state.position[0], state.position[1], state.position[2]};
    m_PacketOrientation.Set(state.orientation[0], state.orientation[1], state.orientation[2], state.orientation[3]);
    m_PacketVelocity = Vec3{state.velocity[0], state.velocity[1], state.velocity[2]};
    m_PacketAngularVelocity = Vec3{state.angularVelocity[0], state.angularVelocity[1], state.angularVelocity[2]};
    m_nPacketFrame = frame;
    m_nPacketFlags = state.flags;
    m_fPacketEngine = state.engineRpm;
    m_fPacketRepair = state.oneShot;
    m_nPacketType = type;
    m_bNewState = 1;
    return true;
}

// --- the network update --------------------------------------------------------------------------

void NetCarDriver::NetUpdate(float dt)
{
    const bool client = IsClient();
    if (!client || m_bLocalCar)
        SyncDamage(dt);
    TRigidBody* body = m_Car.m_pBody;
    if (body != nullptr)
        body->m_groupId = NetworkCarGroup();
    ++m_nUpdates;

    if (!client)
    {
        if (m_bLocalCar)
        {
            m_bLocalPhysics = 1;
            ++g_nNetFrame;
            HumanDriver::Update(dt);
            return;
        }
        if (m_bLocalPhysics)
        {
            // Simulated here from what the client's states carry.
            m_fStateAge += dt;
            if (body != nullptr)
                body->Wake();
            NetGetInput(dt);
            AutoShift();
            m_Car.Update(dt);
            CarDriver::Update(dt);
        }
        else
        {
            NetGetInput(dt);
            m_Car.UpdateRemote(dt);
            if (body != nullptr)
                body->Wake();
            ApplyNetworkState();
            UpdateRadarMarker();
            m_Car.CheckWasted();
        }
        if (m_pTrail != nullptr)
            m_pTrail->Update(dt);
        return;
    }

    if (!m_bLocalCar)
    {
        NetGetInput(dt);
        m_Car.UpdateRemote(dt);
        if (body != nullptr)
            body->Wake();
        ApplyNetworkState();
        if (m_pTrail != nullptr)
            m_pTrail->Update(dt);
        UpdateRadarMarker();
        m_Car.CheckWasted();
        CheckOutsideWorld(dt);
        return;
    }
    UpdateOwnClientCar(dt);
}

void NetCarDriver::UpdateOwnClientCar(float dt)
{
    TRigidBody* body = m_Car.m_pBody;
    ++g_nNetFrame;
    if (m_bNewState)
        m_fStateAge = 0.0f;
    if (m_fStateAge > NETCAR_SERVER_STATE_TIMEOUT && !m_bLocalPhysics)
    {
        net_DiagPrintf(1, "WARNING: Client Switch to local physics");
        if (body != nullptr)
            body->Wake();
        m_bLocalPhysics = 1;
    }

    if (!m_bLocalPhysics)
    {
        m_fStateAge += dt;
        NetGetInput(dt);
        m_Car.UpdateRemote(dt);
        if (m_bControlsEnabled)
            ReadControls(dt);
        if (body != nullptr)
            body->Wake();
        if (m_Car.m_Damage.m_bWasted)
        {
            m_Car.m_Throttle = 0.0f;
            m_Car.m_Brake = 0.0f;
            m_Car.m_Steer = 0.0f;
        }
        ApplyNetworkState();
        m_Car.CheckWasted();
        m_nCarPacketFlags = static_cast<uint8_t>(m_nPacketFlags & 0x0F);
        UpdateRadarMarker();
        CheckOutsideWorld(dt);
    }
    else
    {
        if (body != nullptr)
            body->Wake();
        HumanDriver::Update(dt);
        if (m_bNewState)
        {
            // The server's states keep coming, so that a switch to server physics starts from them.
            const int64_t lands = int64_t(m_nPacketFrame) + m_nFrameOffset;
            if (std::llabs(lands - g_nNetFrame) > kLocalOffsetSlack)
                SetFrameOffset(ClampFrame(int64_t(g_nNetFrame) - m_nPacketFrame));
            if (AddPacketFrame())
                m_fLastTime = static_cast<float>(g_nNetFrame - 1) * NET_FRAME_SECONDS;
            m_bNewState = 0;
            NoteStateTaken();
            UpdateRadarMarker();
            if (m_fPacketRepair > 0.0f)
                Repair(m_fPacketRepair, true, false);
        }
    }
    ReportOwnWasting();
}

void NetCarDriver::ReportOwnWasting()
{
    TCarDamage& damage = m_Car.m_Damage;
    if (!damage.m_bJustGotWasted)
        return;
    if (auto* client = dynamic_cast<NetClient*>(g_pNetNode))
    {
        PlayerInfo* culprit = damage.m_DamageSource != nullptr && g_pBleakDB != nullptr
                                  ? g_pBleakDB->FindPlayerByCar(damage.m_DamageSource)
                                  : nullptr;
        if (culprit != nullptr)
            client->SendWastedBy(culprit);
        else
            client->SendWasteRequest();
    }
    damage.m_bJustGotWasted = 0;
}

void NetCarDriver::SyncDamage(float dt)
{
    const int32_t* block = m_Car.m_Damage.m_PartDamage;
    static_assert(NETCAR_DAMAGE_WORDS <= CAR_PART_COUNT && NET_DAMAGE_LEVELS <= NETCAR_DAMAGE_WORDS);
    if (!std::equal(block, block + NETCAR_DAMAGE_WORDS, m_aSentDamage))
    {
        m_fDamageChanged = 1.0f;
        std::copy(block, block + NETCAR_DAMAGE_WORDS, m_aSentDamage);
    }
    m_fDamageTimer += dt;
    if ((m_fDamageChanged != 0.0f || m_fDamageTimer > NETCAR_DAMAGE_MAX_INTERVAL) &&
        m_fDamageTimer > NETCAR_DAMAGE_MIN_INTERVAL)
    {
        m_fDamageTimer = 0.0f;
        m_fDamageChanged = 0.0f;
        if (g_pNetNode != nullptr)
            g_pNetNode->SendCarDamage(this, m_aSentDamage);
    }
}

// --- the states ------------------------------------------------------------------------------------

bool NetCarDriver::AddPacketFrame()
{
    if ((m_nPacketFlags & NETCAR_FLAG_POSITION_JUMPED) != 0)
    {
        net_DiagPrintf(2, "FCUP_POSITION_JUMPED");
        ResetInterpolator();
        m_fLastTime = -1.0f;
        return false;
    }
    m_Interp.AddFrame(ClampFrame(int64_t(m_nPacketFrame) + m_nFrameOffset), m_PacketPosition, m_PacketVelocity,
                      m_PacketOrientation, m_PacketAngularVelocity);
    return true;
}

void NetCarDriver::ResetInterpolator()
{
    m_Interp.Reset(m_PacketPosition, m_PacketVelocity, m_PacketOrientation, m_PacketAngularVelocity);
}

void NetCarDriver::SetFrameOffset(int32_t offset)
{
    m_Interp.ShiftTime(static_cast<float>(int64_t(offset) - m_nFrameOffset) * NET_FRAME_SECONDS);
    m_nFrameOffset = offset;
}

void NetCarDriver::NoteStateTaken()
{
    ++m_nStatesTaken;
    if (m_nPacketFrame >= m_nNextLogFrame)
    {
        m_nLogFrame = m_nPacketFrame;
        // The counter comes off the wire: no overflow past the largest one.
        const int32_t step = NET_CAR_LOG_EVERY - m_nPacketFrame % NET_CAR_LOG_EVERY;
        m_nNextLogFrame = m_nPacketFrame > std::numeric_limits<int32_t>::max() - step
                              ? std::numeric_limits<int32_t>::max()
                              : m_nPacketFrame + step;
    }
}

void NetCarDriver::NetGetInput(float /*dt*/)
{
    if (!m_bNewState)
        return;
    TRigidBody* body = m_Car.m_pBody;
    if (!m_bFirstState)
    {
        m_bFirstState = 1;
        ResetInterpolator();
        m_nFrameOffset = ClampFrame(int64_t(g_nNetFrame) - m_nPacketFrame);
    }
    if (m_nPacketType == NETCAR_PACKET_CAR_STATE)
    {
        const int64_t error = int64_t(m_nFrameOffset) + m_nPacketFrame - g_nNetFrame - kTargetLag;
        m_fLagErrorAvg = (static_cast<float>(error) + m_fLagErrorAvg) * 0.5f;
        if (std::fabs(m_fLagErrorAvg) > 1.0f)
        {
            m_fLagErrorAvg = 0.0f;
            SetFrameOffset(ClampFrame(int64_t(kTargetLag) + g_nNetFrame - m_nPacketFrame));
        }
        // A client's car simulated here takes nothing of the state but the repair.
        if (m_bLocalCar || !m_bLocalPhysics)
        {
            m_Car.m_Brake = (m_nPacketFlags & NETCAR_FLAG_BRAKING) != 0 ? 1.0f : 0.0f;
            if (AddPacketFrame())
            {
                if ((m_nPacketFlags & NETCAR_FLAG_NO_HISTORY) != 0)
                    m_Interp.ClearPrevious();
                // After a reset (the first state, a spawn, a switch of physics) the car is placed at
                // the reset's pose: a curve now would start from wherever the car stood before.
                if (body != nullptr && !m_Interp.m_bSnapPending)
                    m_Interp.CalcInterpolants(body, m_fLastTime);
            }
            m_Car.m_EngineSpeed = m_fPacketEngine;
        }
        if (m_fPacketRepair > 0.0f)
            Repair(m_fPacketRepair, true, false);
        NoteStateTaken();
    }
    else if (m_nPacketType != NETCAR_PACKET_IGNORED)
    {
        net_DiagPrintf(1, "NetGetInput: Unknown lastpkttype %d", static_cast<int>(m_nPacketType));
    }
    m_bNewState = 0;
}

void NetCarDriver::ApplyNetworkState()
{
    PlaceFromNetwork();
    // The speed the car goes into the step with is the one its crashes in the step are judged at, on
    // this machine as on the one that drives it: never the speed the step's collision left it with.
    KeepEnteringVelocity();
}

void NetCarDriver::PlaceFromNetwork()
{
    const float t = static_cast<float>(g_nNetFrame) * NET_FRAME_SECONDS;
    m_bNetworkDriven = 1;
    m_fLastTime = t;
    TRigidBody* body = m_Car.m_pBody;
    // Until its first state the car stays where it was spawned: the interpolator holds nothing yet
    // and would put it at the origin.
    if (body == nullptr || !m_bFirstState)
        return;
    if ((m_nPacketFlags & NETCAR_FLAG_DIRECT) != 0 || kzGame::s_fFrameRate < NETCAR_SLOW_FRAME_RATE)
    {
        m_Interp.ApplyLatest(body);
    }
    else if ((m_nPacketFlags & NETCAR_FLAG_DIRECT_UNMARKED) != 0)
    {
        m_Interp.ApplyLatest(body);
        m_bNetworkDriven = 0;
    }
    else
    {
        m_Interp.Snap(body, t);
    }

    // The pose the body moves to in this step (its present pose when it was placed at once).
    const Vec3 next = body->m_nextPose.pos;
    const float speed = m_PacketVelocity.Length();
    const char* clamp = nullptr;
    if ((next - m_PacketPosition).Length() > kMaxErrorPerSpeed * speed + kMaxErrorBase)
        clamp = "Clamped: Interpolation error too big";
    else if ((next - body->m_pose.pos).Length() > kMaxJumpPerSpeed * speed + kMaxJumpBase)
        clamp = "Clamped: Position jump too big";
    else if (!WithinWorld(next))
        clamp = "Clamped: Invalid NextFrame";
    if (clamp != nullptr)
    {
        net_DiagPrintf(3, "%s", clamp);
        ResetInterpolator();
        m_Interp.Snap(body, t);
    }
}

void NetCarDriver::SwitchPhysics(bool local)
{
    const uint8_t want = local ? 1 : 0;
    if (want == m_bLocalPhysics)
        return;
    m_bLocalPhysics = want;
    if (!local)
    {
        m_fStateAge = 0.0f;
        m_fLastTime = -1.0f;
        ResetInterpolator();
        net_DiagPrintf(1, "Client Switch to server physics");
        m_bPositionJmp = 1;
    }
}

void NetCarDriver::ResetLocalPhysics()
{
    m_bLocalPhysics = 0;
    m_fStateAge = 0.0f;
    net_DiagPrintf(1, "ResetLocalPhysics for Client");
}

// --- recovery ----------------------------------------------------------------------------------------

void NetCarDriver::RequestRecover()
{
    if (m_fRecoverCountdown != 0.0f)
    {
        ClearRecoverText();
        if (g_pHudMessages != nullptr)
            g_pHudMessages->AddTickerMessage(netgame_Text("STR_RecoverCancelled").c_str());
        return;
    }
    m_fRecoverCountdown = g_pNetManager != nullptr ? static_cast<float>(g_pNetManager->m_uRecoverDelay) : 0.0f;
    // Without a delay the recovery happens at the next update (0 means none is counting down).
    if (m_fRecoverCountdown <= 0.0f)
        m_fRecoverCountdown = NET_FRAME_SECONDS * 0.5f;
    ShowRecoverCountdown(m_fRecoverCountdown);
}

void NetCarDriver::ClearRecoverText()
{
    if (g_pHudMessages != nullptr)
    {
        g_pHudMessages->SetCaption("");
        g_pHudMessages->SetCaptionSwitch(false);
    }
    m_fRecoverCountdown = 0.0f;
}

void NetCarDriver::UpdateRecover(float dt)
{
    if (m_fRecoverCountdown == 0.0f)
        return;
    m_fRecoverCountdown -= dt;
    if (m_fRecoverCountdown > 0.0f)
    {
        ShowRecoverCountdown(m_fRecoverCountdown);
        return;
    }
    ClearRecoverText();
    if (m_pPlayer != nullptr)
        m_pPlayer->Recover(0);
    if (auto* client = dynamic_cast<NetClient*>(g_pNetNode))
        client->SendRecover(m_pPlayer);
    else if (auto* server = dynamic_cast<NetServer*>(g_pNetNode))
        server->SendRecover(m_pPlayer);
    net_DiagPrintf(1, "m_bPositionJmp = true");
    m_bPositionJmp = 1;
}

void NetCarDriver::Recover(const Pose* pose)
{
    if (m_bLocalCar)
        HumanDriver::Recover(pose);
}

// --- sound --------------------------------------------------------------------------------------------

void NetCarDriver::UpdateSounds(float dt, bool engineOnly)
{
    if (m_bLocalCar)
    {
        HumanDriver::UpdateSounds(dt, engineOnly);
        return;
    }
    TCar& car = m_Car;
    if (car.m_SampleLoop < 0)
        return;
    const CarSoundPlace place(car.m_pBody);
    const float* at = place.at;
    const float* moving = place.moving;
    int32_t* voice = car.m_Voices;
    if (car.m_Damage.m_bWasted)
    {
        if (voice[kEngineVoice] >= 0)
            voice[kEngineVoice] = SendSoundMsg3D(car.m_SampleLoop, 1.0f, kSoundStop | kSoundRecorded, at, moving, 0.0f,
                                                 voice[kEngineVoice]);
        return;
    }
    const float revs = std::fabs(car.m_EngineSpeed);
    const float gap = revs - m_fSmoothedRevs;
    if (std::fabs(gap) > kRevsSnap)
        m_fSmoothedRevs += std::trunc(gap * 0.5f);
    else
        m_fSmoothedRevs = revs;
    const float volume = car.m_Throttle > 0.01f ? 1.0f : 0.75f;
    voice[kEngineVoice] = SendSoundMsg3D(car.m_SampleLoop, volume, kSoundPlay, at, moving,
                                         m_fSmoothedRevs * NETCAR_ENGINE_PITCH, voice[kEngineVoice]);
    if (voice[kSecondVoice] >= 0)
        voice[kSecondVoice] = SendSoundMsg3D(car.m_SampleLoop, 1.0f, kSoundStop, at, moving, 0.0f, voice[kSecondVoice]);
}
