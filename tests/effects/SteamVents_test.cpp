#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effects/SteamEmitterSet.h"
#include "library/foundation/Random.h"
#include "library/foundation/TBuffer.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/EmitterTestUtil.h"

using fxtest::EffectsRender;
using fxtest::WordFloat;

namespace
{
Mat34 At(const Vec3& p)
{
    Mat34 m;
    m.SetIdentity();
    m.pos = p;
    return m;
}

// A model whose root (a group) has the given children: a transform at each point, or a group where the
// point is marked as no vent.
struct Child
{
    Vec3 at;
    bool transform;
};

TBuffer SteamModel(const std::vector<Child>& children)
{
    THieWriteDesc d;
    d.nodes.push_back(THieWriteDesc::Node{HNODE_GROUP, 0, children.empty() ? -1 : 1, -1});
    for (size_t i = 0; i < children.size(); ++i)
    {
        const int32_t next = i + 1 < children.size() ? int32_t(i + 2) : -1;
        if (children[i].transform)
        {
            d.nodes.push_back(THieWriteDesc::Node{HNODE_TRANSFORM, int32_t(d.matrices.size()), -1, next});
            d.matrices.push_back(THieWriteDesc::Matrix{At(children[i].at), ""});
        }
        else
            d.nodes.push_back(THieWriteDesc::Node{HNODE_GROUP, 0, -1, next});
    }
    const std::string text = hie_WriteDescriptor(d);
    return TBuffer(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

// The puffs of a vent that are drawn (started), by age.
int32_t Started(const SteamEmitter& e)
{
    int32_t n = 0;
    for (int32_t i = 0; i < e.puffCount; ++i)
        n += e.puffs[size_t(i)].age >= 0.0f ? 1 : 0;
    return n;
}

class SteamFixture : public ::testing::Test
{
protected:
    void SetUp() override { rnd_Seed(1); }

    // A vent of the steam nodes' kind at the point.
    static void AddNodeVent(SteamEmitterSet& set, const Mat34& m)
    {
        ASSERT_TRUE(set.AddEmitter(m, 5, 0.05f, 1.5f, 1.0f, 1.0f, 0xFFFFFFFFu, 128.0f));
    }

    EffectsRender render;
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &render};
};

// A fresh vent shows its first puff at once and the others 1, 2, 3 and 4 s later; from 5 s on each
// puff starts over every 5 s, from near the vent. The set is stepped in frames of 0.02 s.
TEST_F(SteamFixture, AVentsPuffsStartASecondApartAndRestartEveryFiveSeconds)
{
    SteamEmitterSet set("FlaresFx", 50);
    AddNodeVent(set, At(Vec3{2, 0, 3}));
    const SteamEmitter& e = set.GetEmitter(0);
    EXPECT_EQ(e.cycle, 5.0f);
    EXPECT_EQ(e.invCycle, 0.2f);
    const struct
    {
        float time;
        int32_t started;
    } cases[] = {{0.0f, 1}, {0.5f, 1}, {1.01f, 2}, {2.5f, 3}, {3.01f, 4}, {4.01f, 5}, {4.9f, 5}, {7.0f, 5},
                 {12.0f, 5}};
    constexpr float FRAME = 0.02f;
    float clock = 0.0f;
    for (const auto& c : cases)
    {
        for (; clock < c.time - 1e-4f; clock += FRAME)
            set.Update(FRAME);
        EXPECT_EQ(Started(e), c.started) << "at " << c.time;
        for (int32_t i = 0; i < e.puffCount; ++i)
        {
            const SteamPuff& p = e.puffs[size_t(i)];
            EXPECT_LT(p.age, 5.0f) << "puff " << i << " at " << c.time;
            if (p.age >= 0.0f)
            {
                EXPECT_NEAR(p.halfSize, 0.05f + 0.29f * p.age, 1e-4f);
                // Rising 0.2 a second, and one frame's more for the frame it starts over in.
                EXPECT_NEAR(p.position.y, 0.2f * p.age, 0.2f * FRAME + 1e-3f);
            }
        }
    }
    // At 12 s puff 0 has started over twice: a puff starts over at age 0 in the frame it reaches 5 s,
    // so each start costs it that frame.
    EXPECT_NEAR(e.puffs[0].age, 2.0f - 2 * FRAME, 1e-3f);
}

// A puff halfway through its 5-s life is 0.775 in half size and drawn at alpha 64, in the texture's
// first quarter cell, facing the camera at its position.
TEST_F(SteamFixture, APuffAtTwoAndAHalfSecondsIsHalfGrownAndHalfFaded)
{
    const struct
    {
        float age;
        float halfSize;
        uint32_t alpha;
    } cases[] = {{0.0f, 0.05f, 128}, {2.5f, 0.775f, 64}, {1.0f, 0.34f, 102}, {4.99f, 1.4971f, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "age " << c.age);
        SteamEmitterSet set("FlaresFx", 50);
        AddNodeVent(set, At(Vec3{0, 0, 0}));
        set.Update(c.age);
        const SteamPuff& p = set.GetEmitter(0).puffs[0];
        EXPECT_NEAR(p.halfSize, c.halfSize, 1e-4f);
        EXPECT_EQ(SteamEmitterSet::PuffAlpha(set.GetEmitter(0), c.age), c.alpha);
        render.polygonCalls.clear();
        set.Draw();
        ASSERT_EQ(render.polygonCalls.size(), size_t(Started(set.GetEmitter(0))));
        const EffectsRender::PolygonCall& call = render.polygonCalls[0];
        EXPECT_EQ(call.words[1 + 3] >> 24, c.alpha);
        EXPECT_EQ(call.words[1 + 3] & 0xFFFFFFu, 0xFFFFFFu);
        EXPECT_NEAR(WordFloat(call.words[1 + 6 * 2]), c.halfSize, 1e-4f) << "corner (s, -s)";
        EXPECT_EQ(WordFloat(call.words[1 + 6 * 2 + 4]), 0.25f);
        EXPECT_EQ(WordFloat(call.words[1 + 6 * 2 + 5]), 0.25f);
        EXPECT_NEAR((call.world.pos - p.position).Length(), 0.0f, 1e-6f);
    }
}

// A vent rises along its matrix's local Y axis: a vent turned on its side blows sideways.
TEST_F(SteamFixture, PuffsRiseAlongTheVentsYAxis)
{
    SteamEmitterSet set("FlaresFx", 50);
    Mat34 m = At(Vec3{0, 0, 0});
    m.RotateZ(-MATH_PI / 2);
    AddNodeVent(set, m);
    const Vec3 v = set.GetEmitter(0).velocity;
    EXPECT_NEAR((v - m.rot.Row(1) * 0.2f).Length(), 0.0f, 1e-6f) << "a unit in the puff's five seconds";
    EXPECT_NEAR(v.y, 0.0f, 1e-5f);
    EXPECT_NEAR(v.Length(), 0.2f, 1e-5f);
}

// The steam nodes: a vent for each transform child of the root, in sibling order, none for a child of
// another kind; past the set's room the rest are left out with one line naming the model.
TEST_F(SteamFixture, SteamNodesAreTheRootsTransformChildren)
{
    {
        SteamEmitterSet set("FlaresFx", 50);
        set.LoadSteamNodes(SteamModel({{{1, 0, 0}, true}, {{9, 9, 9}, false}, {{2, 0, 0}, true}, {{3, 1, 0}, true}}), 0,
                           "Vents.hie");
        ASSERT_EQ(set.GetCount(), 3);
        EXPECT_EQ(set.GetEmitter(0).position.x, 1.0f);
        EXPECT_EQ(set.GetEmitter(1).position.x, 2.0f);
        EXPECT_EQ(set.GetEmitter(2).position.y, 1.0f);
        EXPECT_EQ(set.GetEmitter(2).puffCount, 5);
        EXPECT_EQ(set.GetEmitter(2).alphaScale, 128.0f);
    }
    const struct
    {
        int32_t vents;
        int32_t capacity;
        int32_t kept;
        int lines;
    } cases[] = {{50, 50, 50, 0}, {53, 50, 50, 1}, {4, 2, 2, 1}, {0, 50, 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.vents << " vents, room for " << c.capacity);
        std::vector<Child> children;
        for (int32_t i = 0; i < c.vents; ++i)
            children.push_back({Vec3{float(i), 0, 0}, true});
        const TempLog log;
        SteamEmitterSet set("FlaresFx", c.capacity);
        set.LoadSteamNodes(SteamModel(children), 0, "ManyVents.hie");
        EXPECT_EQ(set.GetCount(), c.kept);
        if (c.kept > 0)
        {
            EXPECT_EQ(set.GetEmitter(c.kept - 1).position.x, float(c.kept - 1)) << "the first ones are kept";
        }
        EXPECT_EQ(log.Count("ManyVents.hie"), c.lines);
    }
}

// A vent needs a free slot and at least one puff; the set with no vents draws nothing.
TEST_F(SteamFixture, AVentNeedsRoomAndAPuff)
{
    SteamEmitterSet set("FlaresFx", 2);
    set.Draw();
    EXPECT_TRUE(render.polygonCalls.empty());
    EXPECT_FALSE(set.AddEmitter(At(Vec3{0, 0, 0}), 0, 0.05f, 1.5f, 1.0f, 1.0f, 0xFFFFFFFFu, 128.0f));
    AddNodeVent(set, At(Vec3{0, 0, 0}));
    AddNodeVent(set, At(Vec3{1, 0, 0}));
    EXPECT_FALSE(set.AddEmitter(At(Vec3{2, 0, 0}), 5, 0.05f, 1.5f, 1.0f, 1.0f, 0xFFFFFFFFu, 128.0f));
    EXPECT_EQ(set.GetCount(), 2);
}

// The draw: state 0x95, camera-facing, sorted by depth, its state and matrices and the sort mode given
// back; the texture loaded with the set and released with it.
TEST_F(SteamFixture, TheDrawKeepsItsStateToItself)
{
    {
        SteamEmitterSet set("FlaresFx", 50);
        EXPECT_EQ(render.loads, std::vector<std::string>{"FlaresFx"});
        AddNodeVent(set, At(Vec3{0, 0, 0}));
        AddNodeVent(set, At(Vec3{5, 0, 0}));
        set.Update(2.5f);
        render.SetSortMode(0);
        EXPECT_TRUE(fxtest::DrawLeavesState(render, [&] { set.Draw(); }));
        ASSERT_EQ(render.polygonCalls.size(), 6u) << "three puffs started at each vent";
        for (const auto& call : render.polygonCalls)
        {
            EXPECT_EQ(call.state, 0x95u);
            EXPECT_EQ(call.renderFlags, uint32_t(RFLAG_CAMERAFACING));
            EXPECT_EQ(call.sortMode, 1);
            EXPECT_EQ(call.format, 0x49u);
            EXPECT_EQ(EffectsRender::NameOf(call.texture), "FlaresFx");
        }
    }
    EXPECT_EQ(render.releases, std::vector<std::string>{"FlaresFx"});
}
}  // namespace
