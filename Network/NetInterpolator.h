#pragma once
// Smooth motion of a rigid body from the sparse states received over the network. The two newest
// states are kept; CalcInterpolants extrapolates a target a little ahead of the given time and fits
// a cubic from the body's present position and velocity to it; Snap then drives the body along
// that cubic each frame by setting its next-step pose and its velocities, so that the dynamics' own
// step lands there. Every network car driver embeds one. Nothing is allocated: the whole state is the
// fields below.
//
// Positions are those of the body's centre of mass (its m_pose), as the senders send them.
#include <cstdint>

#include "library/math/MathTypes.h"

class TRigidBody;

// Seconds of one network frame number.
constexpr float NETINTERP_FRAME_SECONDS = 0.04f;
// The lead and the window as constructed.
constexpr float NETINTERP_DEFAULT_LEAD = 0.01f;
constexpr float NETINTERP_DEFAULT_WINDOW = 0.1f;

// One received state, stamped with its network time (frame number x 0.04 s).
struct NetInterpFrame
{
    Quat orientation;
    Vec3 position;
    Vec3 velocity;
    Vec3 angularVelocity;  // radians per second, as a rotation vector
    uint8_t valid;
    float time;
};

class NetInterpolator
{
public:
    // Clear, then the default lead and window.
    NetInterpolator();

    // Both frames and the curve to zero; the next Snap or ApplyLatest places the body at once. The
    // quaternions keep their values.
    void Clear();
    // Forgets both frames and starts the curve at rest at the given pose; the next Snap teleports
    // the body there. The velocities are not used.
    void Reset(const Vec3& position, const Vec3& velocity, const Quat& orientation, const Vec3& angularVelocity);
    // A received state. Older than the newest it is dropped ("Add Frames Out Of Order"); the same
    // time as the newest is accepted and becomes the newest.
    void AddFrame(int32_t frame, const Vec3& position, const Vec3& velocity, const Quat& orientation,
                  const Vec3& angularVelocity);
    // A new curve from the body's present motion to the target extrapolated for time (seconds of
    // network time; not above 0 means the network frame counter's previous frame).
    void CalcInterpolants(TRigidBody* body, float time);
    // Drives the body to the curve's point for time (held at the end after the window).
    void Snap(TRigidBody* body, float time);
    // Drives the body to the newest frame without a curve (a slow sender or a slow machine).
    void ApplyLatest(TRigidBody* body);
    // Moves both frames' times by seconds (the frame offset changed).
    void ShiftTime(float seconds);
    // The lead and the window from a player's measured lag (seconds), scaled by the option
    // NET_LOOKAHEAD_PRIORITY.
    void SetLag(float lag);
    // Forgets the older frame (a state without history).
    void ClearPrevious();

    // --- fields ---
    NetInterpFrame m_Prev;
    NetInterpFrame m_Next;
    float m_fStartTime;
    Vec3 m_vStartPos;
    Vec3 m_vStartVel;
    Vec3 m_vAccel;
    Vec3 m_vJerk;
    Quat m_qStart;
    Quat m_qTarget;
    uint8_t m_bSnapPending;
    float m_fLead;
    float m_fWindow;
};
