#include "vehicles/NetCarDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/hud/HudMessages.h"
#include "Network/NetDiag.h"
#include "Network/NetManager.h"
#include "Network/PacketRecords.h"
#include "gamedata/CarInfo.h"
#include "gamedata/PlayerInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/TStringsDatabase.h"

namespace
{
const char* DescriptorOf(const CarInfo* car) { return car != nullptr ? car->m_Descriptor.c_str() : ""; }

TString MiscText(const char* key)
{
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", false);
    if (page == 0)
        return TString(key);
    const TString text = TStringsDatabase::FindText(page, key);
    return text.IsEmpty() ? TString(key) : text;
}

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
    const TString text = MiscText("STR_RecoveringSoon");
    g_pHudMessages->SetCaption((std::string(text.c_str()) + tail).c_str());
    g_pHudMessages->SetCaptionSwitch(true);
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
    // Another machine's car is driven by its states, never by this machine's keys.
    if (!local)
        m_bControlsEnabled = 0;
}

NetCarDriver::~NetCarDriver() = default;

bool NetCarDriver::TakeState(const CarStateBlock& state, int32_t type)
{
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

void NetCarDriver::NetUpdate(float dt)
{
    ++m_nUpdates;
    if (m_bLocalCar)
    {
        m_bLocalPhysics = 1;
        ++g_nNetFrame;
        HumanDriver::Update(dt);
        return;
    }
    if (TRigidBody* body = m_Car.m_pBody)
        body->Wake();
    NetGetInput(dt);
    m_Car.Update(dt);
    CarDriver::Update(dt);
    m_Car.CheckWasted();
}

void NetCarDriver::NetGetInput(float /*dt*/)
{
    if (!m_bNewState)
        return;
    if (!m_bFirstState)
    {
        m_bFirstState = 1;
        m_nFrameOffset = g_nNetFrame - m_nPacketFrame;
    }
    if (m_nPacketType == NETCAR_PACKET_CAR_STATE)
    {
        if ((m_nPacketFlags & NETCAR_FLAG_POSITION_JUMPED) != 0)
            net_DiagPrintf(2, "FCUP_POSITION_JUMPED");
        // Placing the car resets its inputs: the brake goes on after.
        ApplyNetworkState();
        m_Car.m_Brake = (m_nPacketFlags & NETCAR_FLAG_BRAKING) != 0 ? 1.0f : 0.0f;
        m_Car.m_Throttle = 0.0f;
        if (m_fPacketRepair > 0.0f)
            Repair(m_fPacketRepair, true, false);
    }
    else if (m_nPacketType != NETCAR_PACKET_IGNORED)
    {
        net_DiagPrintf(1, "NetGetInput: Unknown lastpkttype %d", static_cast<int>(m_nPacketType));
    }
    m_bNewState = 0;
}

void NetCarDriver::ApplyNetworkState()
{
    m_fLastTime = static_cast<float>(g_nNetFrame) * NET_FRAME_SECONDS;
    Pose pose;
    pose.q = m_PacketOrientation;
    pose.pos = m_PacketPosition;
    SetPose(pose);
    if (TRigidBody* body = m_Car.m_pBody)
    {
        body->m_velocity = m_PacketVelocity;
        body->m_angularVelocity = m_PacketAngularVelocity;
    }
    ++m_nStatesTaken;
    if (m_nPacketFrame % NET_CAR_LOG_EVERY == 0)
        m_nLogFrame = m_nPacketFrame;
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

void NetCarDriver::RequestRecover()
{
    if (m_fRecoverCountdown != 0.0f)
    {
        ClearRecoverText();
        if (g_pHudMessages != nullptr)
            g_pHudMessages->AddTickerMessage(MiscText("STR_RecoverCancelled").c_str());
        return;
    }
    m_fRecoverCountdown = g_pNetManager != nullptr ? static_cast<float>(g_pNetManager->m_uRecoverDelay) : 0.0f;
    // Without a delay the recovery happens at the next update.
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
    net_DiagPrintf(1, "m_bPositionJmp = true");
    m_bPositionJmp = 1;
}

void NetCarDriver::Recover(const Pose* pose)
{
    if (m_bLocalCar)
        HumanDriver::Recover(pose);
}

void NetCarDriver::UpdateSounds(float dt, bool engineOnly)
{
    if (m_bLocalCar)
        HumanDriver::UpdateSounds(dt, engineOnly);
}
