#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/TSkidMarks.h"
#include "library/foundation/Random.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/EmitterEventsUtil.h"

using fxtest::EffectsRender;
using fxtest::WordFloat;

namespace
{
constexpr uint32_t GREY = 0x00303030u;
constexpr float HALF_WIDTH = 0.15f;

// The quad a wheel lays from back to front, its corners across the path by the half width:
// P and S on the front edge, Q and R on the back one.
SkidQuad Piece(const Vec3& back, const Vec3& front, uint32_t colour = GREY)
{
    const Vec3 along = front - back;
    Vec3 side = CrossProduct(Vec3{0, 1, 0}, along);
    side = side * (HALF_WIDTH / side.Length());
    SkidQuad q{};
    q.vertexCount = 4;
    const Vec3 corners[4] = {front - side, back - side, back + side, front + side};
    for (int i = 0; i < 4; ++i)
        q.corner[i] = SkidVertex{corners[i], colour, 0.0f, 0.0f};
    return q;
}

Vec3 Turned(const Vec3& v, float degrees)
{
    const float a = degrees * MATH_PI / 180.0f;
    return Vec3{v.x * std::cos(a) + v.z * std::sin(a), v.y, -v.x * std::sin(a) + v.z * std::cos(a)};
}

// Marks far apart, none continuing another: the i-th of a grid.
SkidQuad Apart(int32_t i)
{
    const Vec3 back{float(i % 20) * 5.0f, 0.0f, float(i / 20) * 5.0f};
    return Piece(back, back + Vec3{0, 0, 1});
}

bool SamePositions(const SkidQuad& a, const SkidQuad& b)
{
    for (int i = 0; i < 4; ++i)
        if ((a.corner[i].position - b.corner[i].position).LengthSq() != 0.0f)
            return false;
    return true;
}

class SkidFixture : public fxtest::EmitterFixture
{
};

// A quad is a mark only when it is long enough: its P to Q length, or the product of its two edges
// along the path, at least 0.075.
TEST_F(SkidFixture, ShortQuadsLeaveNoTrace)
{
    const struct
    {
        const char* name;
        float pq;  // along the path at P
        float sr;  // at S
        bool taken;
    } cases[] = {
        {"0.25 long", 0.25f, 0.25f, false},
        {"0.3 long", 0.3f, 0.3f, true},
        {"short at P, long at S", 0.2f, 0.5f, true},
        {"short at P and at S", 0.2f, 0.3f, false},
    };
    fxtest::EventSpy<TSkidMarks> marks;
    float time = 1.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        marks.Clear();
        SkidQuad q = Piece(Vec3{0, 0, 0}, Vec3{0, 0, c.pq});
        q.corner[3].position.z = c.sr;  // S moves with its edge
        rig.Record(time += 1.0f, [&] { marks.AddMark(q, 1.0f); });
        EXPECT_EQ(marks.GetCount(), c.taken ? 1 : 0);
    }
    EXPECT_EQ(fxtest::RecordedEvents(rig, marks).size(), 2u) << "a rejected quad writes nothing";
}

// A taken quad gets four corners, the intensity's alpha on every colour and the mark's UVs.
TEST_F(SkidFixture, ATakenQuadGetsItsAlphaAndUVs)
{
    const struct
    {
        float intensity;
        uint32_t alpha;
    } cases[] = {{1.0f, 255}, {0.5f, 127}, {0.25f, 63}, {0.0f, 0}, {2.0f, 255}, {-1.0f, 0}, {NAN, 0}};
    TSkidMarks marks;
    for (const auto& c : cases)
    {
        marks.Clear();
        SkidQuad q = Piece(Vec3{0, 0, 0}, Vec3{0, 0, 1});
        q.vertexCount = 99;
        for (SkidVertex& v : q.corner)
            v.colour = 0x12345678u;
        marks.AddMark(q, c.intensity);
        ASSERT_EQ(marks.GetCount(), 1);
        const SkidQuad& m = marks.GetMark(0);
        EXPECT_EQ(m.vertexCount, 4u);
        const float uv[4][2] = {{0, 0.99f}, {0.99f, 0.99f}, {0.99f, 0}, {0, 0}};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(m.corner[i].colour, 0x345678u | c.alpha << 24) << "intensity " << c.intensity;
            EXPECT_EQ(m.corner[i].u, uv[i][0]);
            EXPECT_EQ(m.corner[i].v, uv[i][1]);
        }
    }
}

// A quad that starts where a mark ends, in its colour and its direction within about 3.6 degrees,
// stretches the mark; a sharper turn, another alpha, or ends further than 0.01 apart start a new one.
TEST_F(SkidFixture, AContinuingQuadStretchesTheMark)
{
    const Vec3 d{0, 0, 1};
    const struct
    {
        const char* name;
        float turn;        // degrees
        Vec3 gap;          // of the second quad's back edge from the mark's front
        float intensity;   // of the second quad
        int32_t count;
    } cases[] = {
        {"straight on", 0.0f, {0, 0, 0}, 1.0f, 1},
        {"a 3 degree turn", 3.0f, {0, 0, 0}, 1.0f, 1},
        {"a 4 degree turn", 4.0f, {0, 0, 0}, 1.0f, 2},
        {"another alpha", 0.0f, {0, 0, 0}, 0.5f, 2},
        {"0.009 off", 0.0f, {0.009f, 0, 0}, 1.0f, 1},
        {"0.011 off", 0.0f, {0, 0.011f, 0}, 1.0f, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TSkidMarks marks;
        const SkidQuad first = Piece(Vec3{0, 0, 0}, d);
        marks.AddMark(first, 1.0f);
        SkidQuad second = first;
        const Vec3 step = Turned(d, c.turn);
        // The back edge on the first's front edge (moved by the gap), the front edge one unit on.
        second.corner[1].position = first.corner[0].position + c.gap;
        second.corner[2].position = first.corner[3].position + c.gap;
        second.corner[0].position = second.corner[1].position + step;
        second.corner[3].position = second.corner[2].position + step;
        marks.AddMark(second, c.intensity);
        ASSERT_EQ(marks.GetCount(), c.count);
        if (c.count == 1)
        {
            const SkidQuad& m = marks.GetMark(0);
            EXPECT_EQ((m.corner[0].position - second.corner[0].position).LengthSq(), 0.0f) << "P on";
            EXPECT_EQ((m.corner[3].position - second.corner[3].position).LengthSq(), 0.0f) << "S on";
            EXPECT_EQ((m.corner[1].position - first.corner[1].position).LengthSq(), 0.0f) << "Q stays";
            EXPECT_EQ(marks.GetWriteIndex(), 1);
        }
    }

    // A long straight skid stays one mark.
    TSkidMarks marks;
    for (int i = 0; i < 40; ++i)
        marks.AddMark(Piece(Vec3{0, 0, 0.5f * float(i)}, Vec3{0, 0, 0.5f * float(i + 1)}), 0.8f);
    EXPECT_EQ(marks.GetCount(), 1);
    EXPECT_NEAR(marks.GetMark(0).corner[0].position.z, 20.0f, 1e-4f);
}

// The ring: the 257th new mark overwrites the oldest; after 300 the count is 256 and the write index 44.
TEST_F(SkidFixture, ThreeHundredMarksFillTheRingAndWrap)
{
    TSkidMarks marks;
    const struct
    {
        int32_t added;
        int32_t count;
        int32_t writeIndex;
    } cases[] = {{1, 1, 1}, {255, 255, 255}, {256, 256, 0}, {257, 256, 1}, {300, 256, 44}};
    int32_t added = 0;
    for (const auto& c : cases)
    {
        for (; added < c.added; ++added)
            marks.AddMark(Apart(added), 1.0f);
        EXPECT_EQ(marks.GetCount(), c.count) << c.added << " added";
        EXPECT_EQ(marks.GetWriteIndex(), c.writeIndex) << c.added << " added";
    }
    EXPECT_TRUE(SamePositions(marks.GetMark(43), Apart(299))) << "slot 43 holds the 300th";
    EXPECT_TRUE(SamePositions(marks.GetMark(44), Apart(44))) << "slot 44 still the 45th";
}

// Played backward, a stretch puts the mark's old front back and an add the quad it overwrote, the
// count dropping only when the add had grown it; played forward again both are done over. (The stream
// hands a frame's events over when its cursor reaches the frame's time.)
TEST_F(SkidFixture, ReplayUndoesAndRedoesAddsAndStretches)
{
    fxtest::EventSpy<TSkidMarks> marks;
    std::vector<SkidQuad> before;
    rig.Record(1.0f, [&] {
        for (int32_t i = 0; i < 256; ++i)
            marks.AddMark(Apart(i), 1.0f);
    });
    rig.Record(2.0f, [&] { marks.AddMark(Apart(300), 1.0f); });  // overwrites slot 0
    const SkidQuad first = Piece(Vec3{200, 0, 50}, Vec3{200, 0, 51});
    const SkidQuad next = Piece(Vec3{200, 0, 51}, Vec3{200, 0, 52});
    rig.Record(3.0f, [&] {
        marks.AddMark(first, 1.0f);  // slot 1
        marks.AddMark(next, 1.0f);   // stretches it
    });
    ASSERT_EQ(marks.GetCount(), 256);
    ASSERT_EQ(marks.GetWriteIndex(), 2);
    EXPECT_NEAR(marks.GetMark(1).corner[0].position.z, 52.0f, 1e-5f);

    const std::vector<fxtest::HandedEvent> events = fxtest::RecordedEvents(rig, marks);
    ASSERT_EQ(events.size(), 259u);
    EXPECT_EQ(events[0].Word(0), 0x80000000u) << "slot 0, grown";
    EXPECT_EQ(events[255].Word(0), 0x800000FFu);
    EXPECT_EQ(events[256].Word(0), 0u) << "slot 0 again, the ring full";
    EXPECT_EQ(events[256].payload.size(), 132u);
    EXPECT_EQ(events[257].Word(0), 1u);
    EXPECT_EQ(events[258].Word(0), 0x40000001u) << "a stretch of mark 1";
    EXPECT_EQ(events[258].payload.size(), 52u);
    // The playback has gone over everything forward: the marks as they were.
    EXPECT_EQ(marks.GetWriteIndex(), 2);
    EXPECT_NEAR(marks.GetMark(1).corner[0].position.z, 52.0f, 1e-5f);

    const struct
    {
        const char* name;
        int32_t direction;
        float to;
        int32_t count;
        int32_t writeIndex;
        float slot1FrontZ;  // z of mark 1's P
        int32_t slot0;      // which Apart() slot 0 holds, -1 its placeholder
    } steps[] = {
        {"back over the stretch and the add", -1, 3.0f, 256, 1, 1.0f, 300},
        {"back over the overwriting add", -1, 2.0f, 256, 0, 1.0f, 0},
        {"back over every add", -1, 0.5f, 0, 0, TSkidMarks::PLACEHOLDER, -1},
        {"forward over all again", 1, 3.5f, 256, 2, 52.0f, 300},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        rig.stream.SetDirection(s.direction);
        rig.stream.PlayTo(s.to);
        EXPECT_EQ(marks.GetCount(), s.count);
        EXPECT_EQ(marks.GetWriteIndex(), s.writeIndex);
        EXPECT_NEAR(marks.GetMark(1).corner[0].position.z, s.slot1FrontZ, 1e-5f);
        if (s.slot0 < 0)
        {
            EXPECT_EQ(marks.GetMark(0).corner[2].position.y, TSkidMarks::PLACEHOLDER);
        }
        else
        {
            EXPECT_TRUE(SamePositions(marks.GetMark(0), Apart(s.slot0)));
        }
    }
}

// Events of another channel, of a length of neither kind, naming a mark past the ring or holding a
// position of no number are ignored.
TEST_F(SkidFixture, ReplayEventsAreChecked)
{
    const auto words = [](uint32_t header, size_t count, float fill = 1.0f) {
        std::vector<uint32_t> w{header};
        uint32_t f;
        std::memcpy(&f, &fill, 4);
        w.resize(count + 1, f);
        return w;
    };
    const struct
    {
        const char* name;
        bool ownChannel;
        std::vector<uint32_t> payload;
        int32_t count;
        int32_t writeIndex;
    } cases[] = {
        {"an add", true, words(0x80000000u, 32), 1, 1},
        {"an add of another channel", false, words(0x80000000u, 32), 0, 0},
        {"an add past the ring", true, words(0x80000100u, 32), 0, 0},
        {"an add with stray bits", true, words(0x80010000u, 32), 0, 0},
        {"an add a word short", true, words(0x80000000u, 31), 0, 0},
        {"an add of no numbers", true, words(0x80000000u, 32, NAN), 0, 0},
        {"a stretch past the ring", true, words(0x40000100u, 12), 0, 0},
        {"a stretch a word long", true, words(0x40000000u, 13), 0, 0},
        {"a stretch as long as an add", true, words(0x40000000u, 32), 0, 0},
    };
    TSkidMarks marks;
    rig.Play(1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        marks.Clear();
        marks.OnReplayEvent(c.ownChannel ? marks.GetChannel() : marks.GetChannel() + 1, 1.0f, 1.0f,
                            uint32_t(c.payload.size() * 4), c.payload.data());
        EXPECT_EQ(marks.GetCount(), c.count);
        EXPECT_EQ(marks.GetWriteIndex(), c.writeIndex);
    }
    marks.OnReplayEvent(marks.GetChannel(), 1.0f, 1.0f, 132, nullptr);
    EXPECT_EQ(marks.GetCount(), 0);
    // A stretch of a mark in the ring moves its front edge.
    const std::vector<uint32_t> stretch = words(0x40000005u, 12, 7.0f);
    marks.OnReplayEvent(marks.GetChannel(), 1.0f, 1.0f, 52, stretch.data());
    EXPECT_EQ(marks.GetMark(5).corner[0].position.x, 7.0f);
    EXPECT_EQ(marks.GetMark(5).corner[3].position.z, 7.0f);
}

// Every mark is drawn in one call over the ring's first count slots, in world coordinates, with the
// renderer's state and matrices given back; no marks, no call. The engine's quad of corners and
// colours is the mark's quad.
TEST_F(SkidFixture, TheMarksAreDrawnInOneCall)
{
    {
        TSkidMarks marks;
        EXPECT_EQ(render.loads, std::vector<std::string>{"Tyre"});
        marks.Draw();
        EXPECT_TRUE(render.polygonCalls.empty());
        TSkidMarksBase& asTheCarSeesIt = marks;
        const SkidQuad q = Apart(0);
        const Vec3 corners[4] = {q.corner[0].position, q.corner[1].position, q.corner[2].position,
                                 q.corner[3].position};
        const uint32_t colours[4] = {0x112233u, 0x445566u, 0x778899u, 0xAABBCCu};
        asTheCarSeesIt.AddQuad(corners, colours, 1.0f);
        for (int i = 1; i < 3; ++i)
            marks.AddMark(Apart(i), 1.0f);
        ASSERT_EQ(marks.GetCount(), 3);
        EXPECT_TRUE(SamePositions(marks.GetMark(0), q));
        EXPECT_EQ(marks.GetMark(0).corner[2].colour, 0xFF778899u);
        EXPECT_TRUE(fxtest::DrawLeavesState(render, [&] { marks.Draw(); }));
        ASSERT_EQ(render.polygonCalls.size(), 1u);
        const EffectsRender::PolygonCall& call = render.polygonCalls[0];
        EXPECT_EQ(call.count, 3);
        EXPECT_EQ(call.state, 0xC91u);
        EXPECT_EQ(call.format, 0x49u);
        EXPECT_EQ(call.renderFlags, 0u);
        EXPECT_EQ(call.world.pos.LengthSq(), 0.0f);
        EXPECT_EQ(EffectsRender::NameOf(call.texture), "Tyre");
        ASSERT_EQ(call.words.size(), 75u);
        EXPECT_EQ(std::memcmp(call.words.data(), &marks.GetMark(0), 300), 0) << "the ring itself";
        EXPECT_EQ(WordFloat(call.words[25 + 1]), Apart(1).corner[0].position.x);
    }
    EXPECT_EQ(render.releases, std::vector<std::string>{"Tyre"});
}
}  // namespace
