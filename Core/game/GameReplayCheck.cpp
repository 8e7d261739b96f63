// The replay check of a headless run: the recording played back both ways against what each frame
// noted.
#include "Core/game/GameReplayCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <span>

#include "Core/game/GameLevel.h"
#include "ai/MovableObjectManager.h"
#include "ai/Pathfollower.h"
#include "ai/TAIDrone.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TReplayStream.h"

namespace
{
// --- the modules ----------------------------------------------------------------------------------

bool MovablesPresent()
{
    return kzGame::s_pMovableObjects != nullptr;
}

void MovablesList(std::vector<TReplayCheckParticipant>& out)
{
    for (void* item : kzGame::s_pMovableObjects->Objects())
    {
        const auto* object = static_cast<const MovableObject*>(item);
        if (object->m_iReplayId >= 0)
            out.push_back({object->m_iReplayId, object->m_pBody->m_renderPose});
    }
}

void MovablesEvents(int32_t* created, int32_t* removed)
{
    *created = kzGame::s_pMovableObjects->m_iReplayCreated;
    *removed = kzGame::s_pMovableObjects->m_iReplayRemoved;
}

void MovablesResetEvents()
{
    kzGame::s_pMovableObjects->m_iReplayCreated = 0;
    kzGame::s_pMovableObjects->m_iReplayRemoved = 0;
}

// The path followers are made with the level and never removed: no events.
bool FollowersPresent()
{
    return kzGame::s_pPathFollowers != nullptr;
}

void FollowersList(std::vector<TReplayCheckParticipant>& out)
{
    for (int32_t i = 0; i < kzGame::s_pPathFollowers->GetCount(); ++i)
    {
        const Pathfollower* follower = kzGame::s_pPathFollowers->GetFollower(i);
        if (follower->GetPoseChannel() >= 0)
            out.push_back({follower->GetPoseChannel(), follower->GetRenderPose()});
    }
}

// The drones are made with the level and never removed: no events.
bool DronesPresent()
{
    return kzGame::s_pDroneManager != nullptr;
}

void DronesList(std::vector<TReplayCheckParticipant>& out)
{
    for (int32_t i = 0; i < kzGame::s_pDroneManager->NumDrones(); ++i)
    {
        const TAIDrone* drone = kzGame::s_pDroneManager->DroneList()[i];
        if (drone != nullptr && drone->m_iPoseChannel >= 0 && drone->m_pBody != nullptr)
            out.push_back({drone->m_iPoseChannel, drone->m_pBody->m_renderPose});
    }
}

void NoEvents(int32_t* created, int32_t* removed)
{
    *created = 0;
    *removed = 0;
}

void NoEventsToReset() {}

const TReplayCheckModule kModules[] = {
    {"mo", MovablesPresent, MovablesList, MovablesEvents, MovablesResetEvents},
    {"follower", FollowersPresent, FollowersList, NoEvents, NoEventsToReset},
    {"drone", DronesPresent, DronesList, NoEvents, NoEventsToReset},
};
constexpr size_t kModuleCount = std::size(kModules);

// --- what the frames noted ------------------------------------------------------------------------

struct TNotedFrame
{
    float time;
    std::vector<int32_t> live[kModuleCount];
};
std::vector<TNotedFrame> s_Frames;

struct TModuleResult
{
    int32_t records = 0;
    double maxErr = 0.0;
    int32_t mismatches = 0;
};

std::vector<int32_t> LiveChannels(const TReplayCheckModule& module, std::vector<TReplayCheckParticipant>* participants)
{
    std::vector<TReplayCheckParticipant> list;
    module.list(list);
    std::vector<int32_t> ids;
    for (const TReplayCheckParticipant& p : list)
        ids.push_back(p.channel);
    std::sort(ids.begin(), ids.end());
    if (participants)
        *participants = std::move(list);
    return ids;
}

// The pose record of the channel in the block, when it has one.
bool RecordInBlock(TReplayStream& stream, const TReplayBlock* block, int32_t channel, Pose& out)
{
    const TReplayBlock* next = stream.GetNextBlock(block);
    const TReplayBlock* iterator = next ? next : stream.GetPreviousBlock(block);
    const int32_t direction = next ? -1 : 1;
    float time = 0.0f;
    const void* payload = nullptr;
    // The search looks at the one block (a span too short to reach the next); a record found there
    // is answered even as the span runs out.
    if (!iterator)
        return false;
    stream.FindRecord(direction, channel, time, payload, 1e-6f, iterator);
    if (!payload || time != stream.GetBlockTime(block))
        return false;
    const auto* p = static_cast<const uint8_t*>(payload);
    out.q.Set(le_ReadF32(p), le_ReadF32(p + 4), le_ReadF32(p + 8), le_ReadF32(p + 12));
    out.pos = Vec3{le_ReadF32(p + 16), le_ReadF32(p + 20), le_ReadF32(p + 24)};
    return true;
}

double PoseError(const Pose& a, const Pose& b)
{
    const float d[7] = {a.q.x - b.q.x, a.q.y - b.q.y, a.q.z - b.q.z, a.q.w - b.q.w,
                        a.pos.x - b.pos.x, a.pos.y - b.pos.y, a.pos.z - b.pos.z};
    double worst = 0.0;
    for (const float v : d)
        worst = std::max(worst, std::isfinite(v) ? double(std::fabs(v)) : 1e30);
    return worst;
}

void CheckFrame(TReplayStream& stream, const std::map<float, const TReplayBlock*>& blocks, const TNotedFrame& frame,
                TModuleResult* results)
{
    const auto block = blocks.find(frame.time);
    for (size_t m = 0; m < kModuleCount; ++m)
    {
        const TReplayCheckModule& module = kModules[m];
        if (!module.present())
            continue;
        std::vector<TReplayCheckParticipant> participants;
        if (LiveChannels(module, &participants) != frame.live[m])
            ++results[m].mismatches;
        if (block == blocks.end())
            continue;
        for (const TReplayCheckParticipant& p : participants)
        {
            Pose recorded;
            if (!RecordInBlock(stream, block->second, p.channel, recorded))
                continue;
            ++results[m].records;
            results[m].maxErr = std::max(results[m].maxErr, PoseError(p.renderPose, recorded));
        }
    }
}
}  // namespace

namespace kzGame
{
void ReplayCheckNoteFrame(float levelTime)
{
    if (g_pReplayStream == nullptr || g_pReplayStream->GetMode() != REPLAY_MODE_RECORD)
        return;
    TNotedFrame frame;
    frame.time = levelTime;
    for (size_t m = 0; m < kModuleCount; ++m)
        if (kModules[m].present())
            frame.live[m] = LiveChannels(kModules[m], nullptr);
    // A frame noted twice at one time (a paused frame) keeps its last state.
    if (!s_Frames.empty() && s_Frames.back().time == levelTime)
        s_Frames.back() = std::move(frame);
    else
        s_Frames.push_back(std::move(frame));
}

void RunReplayCheck()
{
    TReplayStream* stream = g_pReplayStream;
    if (stream == nullptr)
        return;
    stream->EndFrame();
    float first = 0.0f, last = 0.0f;
    const bool any = stream->GetFirstTime(first) && stream->GetLastTime(last);
    std::map<float, const TReplayBlock*> blocks;
    for (const TReplayBlock* b = stream->GetOldest(); b; b = stream->GetNextBlock(b))
        blocks[stream->GetBlockTime(b)] = b;
    // The frames the ring still holds; the first frame noted before it wrapped away goes with it.
    std::vector<const TNotedFrame*> frames;
    for (const TNotedFrame& f : s_Frames)
        if (any && f.time >= first && f.time <= last)
            frames.push_back(&f);

    TModuleResult results[kModuleCount];
    int32_t created[kModuleCount] = {}, removed[kModuleCount] = {};
    // What playback switches and removes is the recording's, not new events of the run.
    mo::s_bEventLog = false;
    if (any && !frames.empty())
    {
        stream->SetMode(REPLAY_MODE_PLAYBACK);
        stream->SetDirection(-1);
        stream->PlayTo(last);
        // Played backward, arriving at a frame undoes its own events: what stands then is what the
        // frame before it noted.
        for (size_t i = frames.size(); i-- > 1;)
        {
            stream->PlayTo(frames[i]->time);
            TNotedFrame before = *frames[i - 1];
            before.time = frames[i]->time;
            CheckFrame(*stream, blocks, before, results);
        }
        stream->PlayTo(first);
        for (size_t m = 0; m < kModuleCount; ++m)
            if (kModules[m].present())
                kModules[m].resetEvents();
        stream->SetDirection(1);
        for (const TNotedFrame* f : frames)
        {
            stream->PlayTo(f->time);
            CheckFrame(*stream, blocks, *f, results);
        }
        for (size_t m = 0; m < kModuleCount; ++m)
            if (kModules[m].present())
                kModules[m].events(&created[m], &removed[m]);
    }
    for (size_t m = 0; m < kModuleCount; ++m)
    {
        if (!kModules[m].present())
            continue;
        std::printf("replay-check: module=%s records=%d created=%d removed=%d max_err=%.6f mismatches=%d\n",
                    kModules[m].name, int(results[m].records), int(created[m]), int(removed[m]), results[m].maxErr,
                    int(results[m].mismatches));
    }
    std::fflush(stdout);
    s_Frames.clear();
}
}  // namespace kzGame
