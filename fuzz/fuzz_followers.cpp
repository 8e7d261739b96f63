// Path followers. The input is a follower list, then after a "----" line the option file of the model
// "morph.hie" (two keys, nodes 1 and 3, one triangle each). The list may also name the model
// "prop.hie" (one node, no option file), the paths "line.hie" (open) and "loop.hie" (closed) and the
// body "box.txt". Whatever is made is stepped forward, back and far, hit, drawn and replayed both ways,
// and must come out with finite poses and phases in [0, 1).
#include <cmath>

#include "ai/Pathfollower.h"
#include "fuzz/FuzzCommon.h"
#include "fuzz/FuzzRender.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/TReplayStream.h"
#include "library/math/SplineLinear.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/SplineHierarchy.h"
#include "library/scene/THierarchy.h"
#include "tests/collision/CollisionTestUtil.h"

namespace
{
// Builds a fixed set of assets once, then runs each input's follower list against it. The list
// becomes a manager, which is updated with a row of time steps while a replay stream records, then
// drawn, played back to the start and played forward again. Poses are checked after each update
// and after the playback. The stream and render globals are set before the manager is made and
// cleared once it is gone.
void PutPath(fuzz::Assets& assets, const std::string& name, const std::vector<Vec3>& points)
{
    std::vector<uint8_t> lins;
    SplineLinear_WriteLins(lins, name.c_str(), points.data(), int32_t(points.size()));
    assets.Put(name + ".lins", lins.data(), lins.size());
    THieWriteDesc path;
    path.lineSetCount = 1;
    path.lineSetNames = {name + ".lins"};
    Mat34 identity;
    identity.SetIdentity();
    path.matrices = {{identity, ""}};
    // Node 0 applies matrix 0 and has node 1 as its child, which holds line set 0; -1 means no
    // link.
    path.nodes = {{HNODE_TRANSFORM, 0, 1, -1}, {HNODE_LINESET, 0, -1, -1}};
    assets.Put(name + ".hie", hie_WriteDescriptor(path));
}

void PutAssets(fuzz::Assets& assets)
{
    spline_UseHierarchies();
    PutPath(assets, "line", {{0, 0, 0}, {50, 0, 0}});
    PutPath(assets, "loop", {{0, 0, 0}, {20, 0, 0}, {20, 0, 20}, {0, 0, 20}});
    THieWriteDesc prop;
    Mat34 identity;
    identity.SetIdentity();
    prop.matrices = {{identity, ""}};
    prop.nodes = {{HNODE_TRANSFORM, 0, -1, -1}};
    assets.Put("prop.hie", hie_WriteDescriptor(prop));
    std::vector<uint8_t> meshes;
    // Both keys have the same three corners and the same triangle and differ only in height, 0 and
    // then 1, so they match corner for corner.
    for (int32_t k = 0; k < 2; ++k)
    {
        const float y = float(k);
        const Vec3 n{0, 1, 0};
        hie_AppendIndexedCornerMesh(meshes, {Vec3{0, y, 0}, Vec3{1, y, 0}, Vec3{0, y, 1}},
                                    {THieMeshTriangle{{{0, 0xFFFFFF, 0, 0, n}, {1, 0xFFFFFF, 1, 0, n}, {2, 0xFFFFFF, 0, 1, n}}}});
    }
    assets.Put("morph.mshs", meshes.data(), meshes.size());
    THieWriteDesc morph;
    morph.meshCount = 2;
    morph.meshNames = {"morph.mshs"};
    // The root's child is node 1, whose sibling is node 3; their children, nodes 2 and 4, draw
    // meshes 0 and 1.
    morph.nodes = {{HNODE_GROUP, 0, 1, -1}, {HNODE_GROUP, 0, 2, 3}, {HNODE_MESH, 0, -1, -1}, {HNODE_GROUP, 0, 4, -1},
                   {HNODE_MESH, 1, -1, -1}};
    assets.Put("morph.hie", hie_WriteDescriptor(morph));
    const coltest::Bytes shape = coltest::BoxSpec(Vec3{1, 1, 1}).Block();
    assets.Put("box.shape", shape.b.data(), shape.b.size());
    assets.Put("box.txt", "\"box.shape\"\n100.0\n1.0 1.0 1.0\n0.0\n0.0 0.0 0.0\n");
    TDynamics::Init(nullptr, 0.0f);
}

bool Finite(const Mat34& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(m.At(r, c)))
                return false;
    return true;
}

void Check(const PathfollowerManager& manager)
{
    for (int32_t i = 0; i < manager.GetCount(); ++i)
    {
        const Pathfollower& f = *manager.GetFollower(i);
        // The range test is negated so that NaN fails too, since both comparisons with it are
        // false. A phase of exactly 1.0 also fails.
        if (!(f.GetPhase() >= 0.0f && f.GetPhase() < 1.0f))
            fuzz::Broken("a phase outside [0, 1)");
        if (!Finite(f.GetMatrix()))
            fuzz::Broken("a follower's matrix is not finite");
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    static const bool s_bReady = [&] {
        PutAssets(assets);
        return true;
    }();
    (void)s_bReady;
    RecordingRender* const render = fuzz::HierarchyRender();
    g_pRender = render;
    std::string list, options;
    fuzz::SplitTwo(data, size, list, options);
    assets.Put("fuzz_followers.txt", list);
    assets.Put("morph.txt", options);
    TReplayStream stream(1u << 18);
    g_pReplayStream = &stream;
    // Taken before the manager is made and compared after the lambda has destroyed it, so a body
    // left by the manager or the clone shows up.
    const int32_t bodies = TRigidBody::GetLiveCount();
    fuzz::Refusable([&] {
        PathfollowerManager manager("fuzz_followers.txt");
        float t = 0.0f;
        for (const float dt : {0.04f, 0.04f, 37.5f, -0.04f, -12.0f, 0.0f, 0.04f})
        {
            // Closes the frame of the round before; the last round's frame stays open until the
            // drawing is done.
            stream.EndFrame();
            // The recording clock gains 0.04 whatever dt is, so frame times keep rising, to about
            // 0.28 after seven rounds, even when the followers step back.
            t += 0.04f;
            stream.BeginFrame(t);
            manager.Update(dt);
            Check(manager);
            // Hits are marked after the update, so the next round's update is the first that can
            // meet them.
            for (int32_t i = 0; i < manager.GetCount(); ++i)
                if (TRigidBody* body = manager.GetFollower(i)->GetBody())
                    body->m_hitKind = RB_HIT_CONTACT;
            TDynamics::Step(0.04f);
        }
        manager.Draw();
        manager.DrawCollision();
        stream.EndFrame();
        stream.SetMode(REPLAY_MODE_PLAYBACK);
        stream.SetDirection(-1);
        stream.PlayTo(0.0f);
        stream.SetDirection(1);
        stream.PlayTo(t);
        Check(manager);
        if (manager.GetCount() > 0)
        {
            // The clone is made outside the manager's list, so it has to be deleted here, before
            // the bodies are counted.
            Pathfollower* clone = new Pathfollower(manager.GetFollower(0));
            clone->SetPosition(1.0f, 2.0f, 3.0f);
            clone->Update(0.04f);
            clone->Deactivate();
            delete clone;
        }
    });
    g_pReplayStream = nullptr;
    g_pRender = nullptr;
    if (TRigidBody::GetLiveCount() != bodies)
        fuzz::Broken("bodies were left behind");
    return 0;
}
