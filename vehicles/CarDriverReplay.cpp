// The driver's six replay channels: the car's pose ten times a second, its dents, bends and splits,
// the pedestrians it hits and its solid-granite state; on playback the car is carried between the
// pose records and the events are applied forwards or backwards.
#include <cmath>
#include <cstring>

#include "ai/PedManager.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"
#include "library/scene/THierarchy.h"
#include "vehicles/CarDriver.h"

namespace
{
// Seven little-endian floats: the quaternion's x, y, z, w, then the position's x, y, z, as PutPose
// writes them and GetPose reads them.
constexpr uint32_t kPoseBytes = 28;
// The pose is followed by the wheel's spin, which playback needs to roll the wheel between two
// records.
constexpr uint32_t kWheelBytes = kPoseBytes + 4;
// Pose and linear velocity of the car body.
constexpr uint32_t kCarStateHead = kPoseBytes + 12;
// These slots are written whether or not the tail is fitted, so fitting or losing it leaves the
// record length unchanged.
constexpr int32_t kAttachmentCount = 3;
// Seconds of replay time a pose search may cover. At ten records a second this spans two gaps
// between poses.
constexpr float kPoseSearchSpan = 0.2f;
// A weld may come long after its split, so the search back for that split is not held to a short
// span.
constexpr float kWeldSearchSpan = 1000000.0f;
constexpr uint32_t kBendBytes = 32;
// Upper limit for the change list in an impact record, checked before the list is loaded.
constexpr uint32_t kImpactMax = uint32_t(HIERARCHY_CHANGE_RECORD_MAX);
// Stands in for a body the car does not have at the moment: no turn, and far up the y axis. It
// fills the slot so that the offsets after it stay fixed.
constexpr Pose kPlaceholder{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 9999.9f, 0.0f}};

bool Recording()
{
    return g_pReplayStream && g_pReplayStream->GetMode() == REPLAY_MODE_RECORD;
}

// A search needs a block to start from: an empty ring has none.
bool CanSearch()
{
    return g_pReplayStream && g_pReplayStream->GetMode() == REPLAY_MODE_PLAYBACK && g_pReplayStream->GetOldest();
}

// The bits are copied with memcpy because reading a float through an integer pointer is undefined
// behaviour in C++.
void PutF32(uint8_t* p, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    le_WriteU32(p, u);
}

void PutPose(uint8_t* p, const Pose& pose)
{
    const float f[7] = {pose.q.x, pose.q.y, pose.q.z, pose.q.w, pose.pos.x, pose.pos.y, pose.pos.z};
    for (int32_t i = 0; i < 7; ++i)
        PutF32(p + 4 * i, f[i]);
}

Pose GetPose(const uint8_t* p)
{
    Pose pose;
    pose.q = Quat{le_ReadF32(p), le_ReadF32(p + 4), le_ReadF32(p + 8), le_ReadF32(p + 12)};
    pose.pos = Vec3{le_ReadF32(p + 16), le_ReadF32(p + 20), le_ReadF32(p + 24)};
    return pose;
}

// The quaternion is normalised after the conversion, so a matrix that has drifted slightly from a
// pure rotation still gives a unit quaternion.
Pose PoseOfMatrix(const Mat34& m)
{
    Pose pose;
    quat_FromMat33(&pose.q, m.rot);
    pose.q.Normalize();
    pose.pos = m.pos;
    return pose;
}

// Turned about its own x axis (the axle of a wheel).
Pose TurnedAboutX(const Pose& pose, float angle)
{
    Mat34 turn, m, out;
    turn.SetIdentity();
    turn.RotateX(angle);
    pose.GetMatrix(&m);
    turn.Multiply(&out, m);
    return PoseOfMatrix(out);
}

Pose Lerp(const Pose& a, const Pose& b, float f)
{
    Pose out;
    pose_Lerp(a, b, &out, f);
    return out;
}

// What a body is drawn at: its centre-of-mass pose and the model pose that follows from it.
void PlaceRendered(TRigidBody& body, const Pose& pose)
{
    // The simulated pose, m_pose, is left as it is; just the two render poses change.
    body.m_renderPose = pose;
    rb_ModelPose(pose, body.m_centreOfMass, &body.m_renderModelPose);
}

// The hierarchy whose bodies the record lists: while split the car keeps the whole one aside, and
// the halves share its bodies.
const THierarchy* BodyHierarchy(const TCar& car)
{
    return car.m_bSplit && car.m_pSavedHierarchy ? car.m_pSavedHierarchy : car.m_pHierarchy;
}

// Body 0 is left out of the count, so a hierarchy of five bodies gives 4, and one with a single
// body or none gives 0. Recording, playback and the record length all use this count and must
// agree on it.
int32_t FurtherBodyCount(const TCar& car)
{
    const THierarchy* h = BodyHierarchy(car);
    return h && h->m_iBodyCount > 1 ? h->m_iBodyCount - 1 : 0;
}

// Index 0 here is body 1 of the hierarchy. The caller keeps i below FurtherBodyCount; a null
// result is allowed and is handled as an empty slot.
TRigidBody* FurtherBody(const TCar& car, int32_t i)
{
    const THierarchy* h = BodyHierarchy(car);
    return h && h->m_ppBodies ? h->m_ppBodies[i + 1] : nullptr;
}

// The three bodies of the towed tail (first segment, second segment, spike) while it is fitted.
TRigidBody* AttachmentBody(const TCar& car, int32_t i)
{
    return car.m_bMortarTail ? car.m_pMortarBodies[i] : nullptr;
}

bool AllFinite(const float* f, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(f[i]))
            return false;
    return true;
}

// The id is the pedestrian's index in the manager, which FindRecentPedHit later passes to GetPed.
// With no manager, a null pointer or an unknown pedestrian the result is -1.
int32_t PedestrianId(const Pedestrian* pedestrian)
{
    if (!g_pPedManager || !pedestrian)
        return -1;
    const int32_t count = g_pPedManager->NumPeds();
    for (int32_t i = 0; i < count; ++i)
        if (g_pPedManager->GetPed(i) == pedestrian)
            return i;
    return -1;
}
}  // namespace

uint32_t CarDriver::GetCarStateRecordLength() const
{
    // The extra 1 is the split car's second body. Four wheels and no further bodies give 40 + 4 *
    // 32 + 28 * (0 + 1 + 3) = 280 bytes. Playback accepts a pose record by comparing its length
    // with this, so any change to what WriteCarStateRecord writes must be made here too.
    return kCarStateHead + kWheelBytes * uint32_t(m_Car.m_WheelCount > 0 ? m_Car.m_WheelCount : 0) +
           kPoseBytes * uint32_t(FurtherBodyCount(m_Car) + 1 + kAttachmentCount);
}

// --- recording -----------------------------------------------------------------------------------

void CarDriver::WriteCarStateRecord()
{
    // The order is head, wheels, further bodies, second body, attachments. InterpolateCarState
    // walks the same order by offset alone, as nothing in the record marks where a part begins.
    const TCar& car = m_Car;
    if (!Recording() || !car.m_pBody)
        return;
    TReplayStream& stream = *g_pReplayStream;
    uint8_t bytes[kCarStateHead];
    PutPose(bytes, car.m_pBody->m_renderPose);
    PutF32(bytes + 28, car.m_pBody->m_velocity.x);
    PutF32(bytes + 32, car.m_pBody->m_velocity.y);
    PutF32(bytes + 36, car.m_pBody->m_velocity.z);
    stream.BeginRecord(m_ReplayChannels[DRIVER_CHANNEL_CAR_STATE]);
    stream.WriteData(bytes, kCarStateHead);
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        const TCarWheel& w = car.m_pWheels[i];
        uint8_t wheel[kWheelBytes];
        // A detached wheel moves as a body of its own, so its render pose is stored; an attached
        // one, or one without a body, is stored from its matrix. The slot has the same size either
        // way.
        PutPose(wheel, w.m_bDetached && w.m_pWheelBody ? w.m_pWheelBody->m_renderPose : PoseOfMatrix(w.m_Matrix));
        PutF32(wheel + kPoseBytes, w.m_Spin);
        stream.WriteData(wheel, kWheelBytes);
    }
    // A null body still takes up its 28 bytes, filled with the placeholder.
    auto putBody = [&](const TRigidBody* body) {
        uint8_t pose[kPoseBytes];
        PutPose(pose, body ? body->m_renderPose : kPlaceholder);
        stream.WriteData(pose, kPoseBytes);
    };
    const int32_t further = FurtherBodyCount(car);
    for (int32_t i = 0; i < further; ++i)
        putBody(FurtherBody(car, i));
    // Written for a whole car as well, so that records from before and after a split have the same
    // length and can be interpolated with each other.
    putBody(car.m_bSplit ? car.m_pSecondBody : nullptr);
    for (int32_t i = 0; i < kAttachmentCount; ++i)
        putBody(AttachmentBody(car, i));
    stream.EndRecord();
}

void CarDriver::RecordPedHit(Pedestrian* pedestrian)
{
    if (!Recording())
        return;
    // A pedestrian the manager does not list has no id that playback could turn back into a
    // pedestrian, so no record is made.
    const int32_t id = PedestrianId(pedestrian);
    if (id < 0)
        return;
    uint8_t bytes[4];
    le_WriteU32(bytes, uint32_t(id));
    g_pReplayStream->WriteRecord(m_ReplayChannels[DRIVER_CHANNEL_PED_HIT], bytes, sizeof bytes);
}

// --- playback ------------------------------------------------------------------------------------

void CarDriver::OnReplayModeChanged(int32_t /*mode*/)
{
    // The pose records found are pointers into the ring, good only for the playback that found them.
    m_pReplayEarlier = m_pReplayLater = nullptr;
    // The times mean something only while their pointers are set; clearing the pointers is what
    // forces a fresh search.
    m_ReplayEarlierTime = m_ReplayLaterTime = 0.0f;
}

void CarDriver::ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                                 const void* payload)
{
    if (!g_pReplayStream || channelId < 0)
        return;
    const auto* bytes = static_cast<const uint8_t*>(payload);
    // The car state is handled before the null test because it also has work to do without a
    // record: the car must still move between the two it keeps. The other channels need a payload.
    // Pedestrian hits have no branch here; FindRecentPedHit reads them on request.
    if (channelId == m_ReplayChannels[DRIVER_CHANNEL_CAR_STATE])
        ApplyCarState(blockTime, replayTime, length, payload);
    else if (!payload)
        return;
    else if (channelId == m_ReplayChannels[DRIVER_CHANNEL_IMPACT])
        ApplyImpactRecord(length, bytes);
    else if (channelId == m_ReplayChannels[DRIVER_CHANNEL_BEND])
        ApplyBendRecord(length, bytes);
    else if (channelId == m_ReplayChannels[DRIVER_CHANNEL_SPLIT])
        ApplySplitRecord(length, bytes);
    else if (channelId == m_ReplayChannels[DRIVER_CHANNEL_GRANITE])
        ApplyGraniteRecord(length, bytes);
}

// Looks forward in time for direction 1 and back for -1. On failure time and payload keep their
// old values, so a caller's null pointer stays null and the search is tried again at the next
// call.
bool CarDriver::FindCarState(int32_t direction, float& time, const void*& payload)
{
    if (!CanSearch())
        return false;
    const TReplayBlock* iterator = nullptr;
    const void* found = nullptr;
    float at = 0.0f;
    g_pReplayStream->FindRecord(direction, m_ReplayChannels[DRIVER_CHANNEL_CAR_STATE], at, found, kPoseSearchSpan,
                                iterator);
    if (!found)
        return false;
    // Both ends of the interpolation are read at offsets worked out from the car as it is now, so
    // a record of another length would be read out of step or past its end.
    if (TReplayStream::GetPayloadLength(found) != GetCarStateRecordLength())
    {
        dbg_Printf("CarDriver %s: a car-state record of %u bytes is not this car's; skipped\n",
                   m_DescriptorName.c_str(), TReplayStream::GetPayloadLength(found));
        return false;
    }
    time = at;
    payload = found;
    return true;
}

// Keeps the two records around the replay time and moves the car between them. "Earlier" and
// "later" follow the order of playback, not the clock: playing backwards, m_pReplayEarlier holds
// the record with the higher time. The pair survives between calls, and a search is made when one
// end is missing.
void CarDriver::ApplyCarState(float blockTime, float replayTime, uint32_t length, const void* payload)
{
    if (payload && length != GetCarStateRecordLength())
    {
        dbg_Printf("CarDriver %s: a car-state record of %u bytes is not this car's (%u); skipped\n",
                   m_DescriptorName.c_str(), length, GetCarStateRecordLength());
        // Dropping the payload instead of returning lets the car go on moving between records
        // already held.
        payload = nullptr;
    }
    const float t = replayTime;
    const int32_t direction = g_pReplayStream->GetDirection();
    if (direction > 0)
    {
        if (!m_pReplayEarlier)
        {
            if (payload)
            {
                m_pReplayEarlier = payload;
                m_ReplayEarlierTime = blockTime;
            }
            else
                FindCarState(-1, m_ReplayEarlierTime, m_pReplayEarlier);
            m_pReplayLater = nullptr;
        }
        // The replay time has passed the far end, so that becomes the near end and a new far end
        // is sought. With records at 1.0 and 1.1 and t = 1.12, the pair becomes 1.1 and the next
        // one found, say 1.2.
        if (m_pReplayLater && t > m_ReplayLaterTime)
        {
            m_pReplayEarlier = m_pReplayLater;
            m_ReplayEarlierTime = m_ReplayLaterTime;
            m_pReplayLater = nullptr;
        }
        if (!m_pReplayLater)
            FindCarState(1, m_ReplayLaterTime, m_pReplayLater);
    }
    else if (direction < 0)
    {
        if (!m_pReplayEarlier)
        {
            if (FindCarState(1, m_ReplayEarlierTime, m_pReplayEarlier))
                m_pReplayLater = nullptr;
        }
        // The mirror case: with the pair 1.2 and 1.1 and t = 1.08, 1.1 becomes the near end and
        // the far end is sought below it.
        if (m_pReplayLater && t < m_ReplayLaterTime)
        {
            m_pReplayEarlier = m_pReplayLater;
            m_ReplayEarlierTime = m_ReplayLaterTime;
            m_pReplayLater = nullptr;
        }
        // The cursor's own block is the nearest one at or before t: its record comes before any
        // search, which starts past the cursor.
        if (!m_pReplayLater)
        {
            // The strict comparison keeps one record from serving as both ends. Just after the
            // shift above, the cursor's block may still be the record that became the near end,
            // and then the search has to find the one before it.
            if (payload && (!m_pReplayEarlier || blockTime < m_ReplayEarlierTime))
            {
                m_pReplayLater = payload;
                m_ReplayLaterTime = blockTime;
            }
            else
                FindCarState(-1, m_ReplayLaterTime, m_pReplayLater);
        }
    }
    // With one end missing the car stays where it was last placed.
    if (m_pReplayEarlier && m_pReplayLater)
        InterpolateCarState(t);
}

void CarDriver::InterpolateCarState(float replayTime)
{
    TCar& car = m_Car;
    TRigidBody* body = car.m_pBody;
    if (!body)
        return;
    const auto* a = static_cast<const uint8_t*>(m_pReplayEarlier);
    const auto* b = static_cast<const uint8_t*>(m_pReplayLater);
    const float tA = m_ReplayEarlierTime;
    const float tB = m_ReplayLaterTime;
    const float span = tB - tA;
    // Playing backwards, span is negative and so is the numerator: from 1.2 to 1.1 at t = 1.17,
    // -0.03 / -0.1 gives 0.3. A zero span would divide by zero, so f is 1 and the second record is
    // used.
    const float f = span == 0.0f ? 1.0f : std::fabs((replayTime - tA) / span);

    if (span == 0.0f)
        PlaceRendered(*body, GetPose(b));
    else
        PlaceRendered(*body, Lerp(GetPose(a), GetPose(b), f));
    for (int32_t k = 0; k < 3; ++k)
    {
        const float va = le_ReadF32(a + 28 + 4 * k);
        const float vb = le_ReadF32(b + 28 + 4 * k);
        (&body->m_velocity.x)[k] = span == 0.0f ? vb : va + f * (vb - va);
    }

    uint32_t at = kCarStateHead;
    // The offset advances in the loop header so that the continue for a detached wheel still steps
    // over its 32 bytes.
    for (int32_t i = 0; i < car.m_WheelCount; ++i, at += kWheelBytes)
    {
        TCarWheel& w = car.m_pWheels[i];
        const Pose pa = GetPose(a + at);
        const Pose pb = GetPose(b + at);
        if (w.m_bDetached)
        {
            if (w.m_pWheelBody)
                PlaceRendered(*w.m_pWheelBody, Lerp(pa, pb, f));
            continue;
        }
        // Each end turned on by the spin it had, so that the wheel rolls through the frames between.
        const float sA = le_ReadF32(a + at + kPoseBytes);
        const float sB = le_ReadF32(b + at + kPoseBytes);
        const float s = sA + f * (sB - sA);
        // The angle is mean spin times elapsed time. With spins 10 and 20, span 0.1 and f 0.5, s
        // is 15: the first end turns on by 0.5 * 25 * 0.05 = 0.625, the second back by 0.5 * 35 *
        // 0.05 = 0.875, together the 1.5 rolled over the whole span. Backwards, the negative span
        // reverses both turns.
        const Pose fromA = TurnedAboutX(pa, 0.5f * (sA + s) * f * span);
        const Pose fromB = TurnedAboutX(pb, -0.5f * (s + sB) * (1.0f - f) * span);
        Lerp(fromA, fromB, f).GetMatrix(&w.m_Matrix);
    }

    // The offset moves on even when there is no target, since the slot is in the record
    // regardless.
    auto place = [&](TRigidBody* target) {
        if (target)
            PlaceRendered(*target, Lerp(GetPose(a + at), GetPose(b + at), f));
        at += kPoseBytes;
    };
    const int32_t further = FurtherBodyCount(car);
    for (int32_t i = 0; i < further; ++i)
        place(FurtherBody(car, i));
    place(car.m_bSplit ? car.m_pSecondBody : nullptr);
    for (int32_t i = 0; i < kAttachmentCount; ++i)
        place(AttachmentBody(car, i));

    car.UpdateFlames(0.1f, replayTime);
}

void CarDriver::ApplyImpactRecord(uint32_t length, const uint8_t* payload)
{
    THierarchy* h = m_Car.m_pHierarchy;
    // The payload is a 4-byte list length followed by the list, so a 20-byte record must announce
    // 16. The length is tested first, so a shorter record is not read at all.
    const uint32_t listLength = length >= 4 ? le_ReadU32(payload) : 0u;
    if (length < 4 || listLength != length - 4 || listLength > kImpactMax || listLength % 4 != 0)
    {
        dbg_Printf("CarDriver %s: an impact record of %u bytes is damaged; skipped\n", m_DescriptorName.c_str(),
                   length);
        return;
    }
    if (!h || !THierarchy::LoadChangeRecord(payload + 4, int32_t(listLength)))
        return;
    // The change list just loaded describes what to do; the point, normal, velocity and pose
    // passed to ApplyImpact are neutral fillers. The load must therefore come directly before the
    // call.
    Mat34 identity;
    identity.SetIdentity();
    const Vec3 zero{0.0f, 0.0f, 0.0f};
    const int32_t mode = g_pReplayStream->GetDirection() < 0 ? HIE_REPLAY_BACKWARD : HIE_REPLAY_FORWARD;
    h->ApplyImpact(zero, zero, 1.0f, zero, identity, HIE_DETACH_BY_THRESHOLD, mode, true);
}

void CarDriver::ApplyBendRecord(uint32_t length, const uint8_t* payload)
{
    float f[7] = {};
    // The kind stays -1 when the length is wrong, so the one test below rejects both a bad length
    // and an unknown kind.
    int32_t kind = -1;
    if (length == kBendBytes)
    {
        kind = le_ReadI32(payload);
        for (int32_t i = 0; i < 7; ++i)
            f[i] = le_ReadF32(payload + 4 + 4 * i);
    }
    if ((kind != DRIVER_BEND_BEND && kind != DRIVER_BEND_UNBEND) || !AllFinite(f, 7))
    {
        dbg_Printf("CarDriver %s: a bend record (%u bytes, kind %d) is damaged; skipped\n", m_DescriptorName.c_str(),
                   length, kind);
        return;
    }
    // Going backwards, a recorded bend has to be taken out and a recorded unbend put back, with
    // the same angles and pivot.
    if (g_pReplayStream->GetDirection() < 0)
        kind = kind == DRIVER_BEND_BEND ? DRIVER_BEND_UNBEND : DRIVER_BEND_BEND;
    const Vec3 pivot{f[3], f[4], f[5]};
    if (kind == DRIVER_BEND_BEND)
        m_Car.Bend(f[0], f[1], f[2], pivot, f[6], false);
    else
        m_Car.Unbend(f[0], f[1], f[2], pivot, f[6]);
}

namespace
{
// A split record's kind and axis; false for a record that is neither a split along 0 or 2 nor a join.
bool ReadSplit(uint32_t length, const uint8_t* payload, int32_t& kind, int32_t& axis)
{
    // A join is 4 bytes and carries no axis, a split is 8, matching WriteSplitRecord. For a join
    // the caller's axis is left untouched.
    if (length < 4)
        return false;
    kind = le_ReadI32(payload);
    if (kind == DRIVER_SPLIT_JOIN)
        return length == 4;
    if (kind != DRIVER_SPLIT_SPLIT || length != 8)
        return false;
    axis = le_ReadI32(payload + 4);
    return axis == 0 || axis == 2;
}
}  // namespace

void CarDriver::ApplySplitRecord(uint32_t length, const uint8_t* payload)
{
    int32_t kind = -1;
    int32_t axis = -1;
    if (!ReadSplit(length, payload, kind, axis))
    {
        dbg_Printf("CarDriver %s: a split record of %u bytes is damaged; skipped\n", m_DescriptorName.c_str(),
                   length);
        return;
    }
    if (g_pReplayStream->GetDirection() >= 0)
    {
        if (kind == DRIVER_SPLIT_SPLIT)
            m_Car.SplitBody(axis);
        else
            m_Car.Unsplit();
        return;
    }
    // Backwards past a split, the halves are joined again.
    if (kind == DRIVER_SPLIT_SPLIT)
    {
        m_Car.Unsplit();
        return;
    }
    // A weld undone: split again along the axis of the split it welded.
    if (!CanSearch())
        return;
    const TReplayBlock* iterator = nullptr;
    const void* found = nullptr;
    float at = 0.0f;
    // The nearest earlier record on this channel should be the split that was welded, and its axis
    // is taken from there. If it is missing, damaged or itself a join, the car stays whole.
    g_pReplayStream->FindRecord(-1, m_ReplayChannels[DRIVER_CHANNEL_SPLIT], at, found, kWeldSearchSpan, iterator);
    int32_t earlierKind = -1;
    int32_t earlierAxis = -1;
    if (found &&
        ReadSplit(TReplayStream::GetPayloadLength(found), static_cast<const uint8_t*>(found), earlierKind,
                  earlierAxis) &&
        earlierKind == DRIVER_SPLIT_SPLIT)
        m_Car.SplitBody(earlierAxis);
}

void CarDriver::ApplyGraniteRecord(uint32_t length, const uint8_t* payload)
{
    // A wrong length gives -1, which the range test below rejects along with other bad values.
    const int32_t value = length == 4 ? le_ReadI32(payload) : -1;
    if (value != 0 && value != 1)
    {
        dbg_Printf("CarDriver %s: a granite record (%u bytes, value %d) is damaged; skipped\n",
                   m_DescriptorName.c_str(), length, value);
        return;
    }
    // The record holds the opposite of the state it set.
    const bool forward = g_pReplayStream->GetDirection() >= 0;
    // A record of 0 turns granite on when played forwards and restores the 0 when played
    // backwards; a record of 1 does the reverse.
    SetSolidGranite(uint8_t(forward ? value == 0 : value == 1));
}

// --- the replay viewer's questions ---------------------------------------------------------------

namespace
{
// Walks a channel from the cursor in the playback direction for up to seconds of replay time; the
// last record found (its time, payload) when any.
bool WalkBack(int32_t channelId, float seconds, float& outTime, const void*& outPayload)
{
    float now = 0.0f;
    if (!CanSearch() || !g_pReplayStream->GetTime(now))
        return false;
    const TReplayBlock* iterator = nullptr;
    // The time budget shrinks by the gap to each record found, while the iterator carries the
    // place in the ring to the next search. From 10.0 with 0.5 seconds, records at 9.75 and 9.5
    // leave 0.25, then 0, and the result is the one at 9.5, the farthest reached.
    float left = seconds;
    float previous = now;
    outPayload = nullptr;
    while (left > 0.0f)
    {
        float at = 0.0f;
        const void* found = nullptr;
        g_pReplayStream->FindRecord(0, channelId, at, found, left, iterator);
        if (!found)
            break;
        left -= std::fabs(at - previous);
        previous = at;
        outTime = at;
        outPayload = found;
    }
    return outPayload != nullptr;
}
}  // namespace

bool CarDriver::GetReplayStateBefore(float seconds, Vec3* out)
{
    float at = 0.0f;
    const void* found = nullptr;
    if (!WalkBack(m_ReplayChannels[DRIVER_CHANNEL_CAR_STATE], seconds, at, found))
        return false;
    // The length test comes before the payload is read as a pose.
    if (TReplayStream::GetPayloadLength(found) != GetCarStateRecordLength())
        return false;
    // The position is that of the car body, which leads the record. A null out merely asks whether
    // such a record exists.
    if (out)
        *out = GetPose(static_cast<const uint8_t*>(found)).pos;
    return true;
}

// When several hits lie within the time given, WalkBack hands over the one farthest from the
// cursor. The outputs are written on success alone, and either may be null.
bool CarDriver::FindRecentPedHit(float seconds, Pedestrian** outPedestrian, float* outTime)
{
    float at = 0.0f;
    const void* found = nullptr;
    if (!WalkBack(m_ReplayChannels[DRIVER_CHANNEL_PED_HIT], seconds, at, found))
        return false;
    if (TReplayStream::GetPayloadLength(found) != 4 || !g_pPedManager)
        return false;
    // The id is an index, so it names the right pedestrian as long as the manager keeps the order
    // it had while recording.
    Pedestrian* pedestrian = g_pPedManager->GetPed(le_ReadI32(static_cast<const uint8_t*>(found)));
    if (!pedestrian)
        return false;
    if (outPedestrian)
        *outPedestrian = pedestrian;
    if (outTime)
        *outTime = at;
    return true;
}
