/*
 * Builds a jointed figure in memory as the files that describe it: a skeleton, a skin at several
 * levels of detail, a walking and an idle clip, a body hull with its descriptor, and the text that
 * ties them together. Skeleton, skin and clips draw on one bone table, so rest joints, skinned
 * prisms and pose matrices agree. Turns gives each bone a local rotation, Compose carries the
 * rotations down from parent to child, and Clip stores the resulting matrices frame by frame. The
 * exported functions hand out the same poses and part blocks singly, and no state is kept between
 * calls.
 */
#include "tools/demogen/DemoFigure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "library/foundation/ByteOrder.h"
#include "tools/demogen/CollisionWriter.h"
#include "tools/demogen/DemoCity.h"

namespace
{
// Which ring of a part is shared with the parent bone.
enum class TShared
{
    None,
    Top,
    Bottom
};

// A bone: its parent (-1 for the root), its joint at rest, and its part: a prism about the vertical
// line through (cx, cz), half widths hx and hz, from y0 up to y1.
struct TDemoBone
{
    int32_t parent;
    Vec3 joint;
    float cx, cz, hx, hz, y0, y1;
    // The shared ring moves half with this bone and half with its parent, so the skin bends at the
    // joint instead of turning rigidly.
    TShared shared;
};

// The rows stand in the order of the DEMO_BONE_ indices, and a parent must precede its children
// because Compose reads the parent's result. Each shared ring lies at the height of its bone's
// joint (left thigh: top 0.92, joint 0.92), so moving one means moving the other. Joints are in
// figure space, not relative to the parent.
constexpr TDemoBone kBones[DEMO_FIGURE_BONES] = {
    {-1, {0.0f, 1.0f, 0.0f}, 0.0f, 0.0f, 0.17f, 0.10f, 0.88f, 1.10f, TShared::None},                     // pelvis
    {DEMO_BONE_PELVIS, {0.0f, 1.1f, 0.0f}, 0.0f, 0.0f, 0.20f, 0.12f, 1.10f, 1.50f, TShared::Bottom},     // torso
    {DEMO_BONE_TORSO, {0.0f, 1.5f, 0.0f}, 0.0f, 0.01f, 0.10f, 0.11f, 1.53f, 1.78f, TShared::None},       // head
    {DEMO_BONE_TORSO, {0.26f, 1.46f, 0.0f}, 0.26f, 0.0f, 0.05f, 0.05f, 1.14f, 1.46f, TShared::Top},      // left upper arm
    {DEMO_BONE_LEFT_UPPER_ARM, {0.26f, 1.14f, 0.0f}, 0.26f, 0.0f, 0.045f, 0.045f, 0.84f, 1.14f, TShared::Top},
    {DEMO_BONE_TORSO, {-0.26f, 1.46f, 0.0f}, -0.26f, 0.0f, 0.05f, 0.05f, 1.14f, 1.46f, TShared::Top},    // right upper arm
    {DEMO_BONE_RIGHT_UPPER_ARM, {-0.26f, 1.14f, 0.0f}, -0.26f, 0.0f, 0.045f, 0.045f, 0.84f, 1.14f, TShared::Top},
    {DEMO_BONE_PELVIS, {0.10f, 0.92f, 0.0f}, 0.10f, 0.0f, 0.075f, 0.08f, 0.50f, 0.92f, TShared::Top},    // left thigh
    {DEMO_BONE_LEFT_THIGH, {0.10f, 0.50f, 0.0f}, 0.10f, 0.02f, 0.06f, 0.09f, 0.0f, 0.50f, TShared::Top}, // left shin
    {DEMO_BONE_PELVIS, {-0.10f, 0.92f, 0.0f}, -0.10f, 0.0f, 0.075f, 0.08f, 0.50f, 0.92f, TShared::Top},  // right thigh
    {DEMO_BONE_RIGHT_THIGH, {-0.10f, 0.50f, 0.0f}, -0.10f, 0.02f, 0.06f, 0.09f, 0.0f, 0.50f, TShared::Top},
};

// Row-vector rotations: p x R.
struct TRot
{
    float m[3][3];
};

TRot Identity()
{
    return TRot{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

// About x: a positive angle turns -y (a hanging limb) toward -z.
TRot RotX(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return TRot{{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}

// About z: a positive angle turns +x toward +y.
TRot RotZ(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return TRot{{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

// About y: a positive angle turns +z toward +x.
TRot RotY(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return TRot{{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}

// With row vectors the left factor acts first: a point put through Mul(a, b) is turned by a, then
// by b. The order matters wherever the two axes differ.
TRot Mul(const TRot& a, const TRot& b)
{
    TRot r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

// Rotation only; Compose adds the translation itself.
Vec3 Apply(const Vec3& p, const TRot& r)
{
    return Vec3{p.x * r.m[0][0] + p.y * r.m[1][0] + p.z * r.m[2][0], p.x * r.m[0][1] + p.y * r.m[1][1] + p.z * r.m[2][1],
                p.x * r.m[0][2] + p.y * r.m[1][2] + p.z * r.m[2][2]};
}

// The bones' turns about their joints, and the root's lift, for a phase of a clip.
void Turns(bool walk, float phase, TRot local[DEMO_FIGURE_BONES], float& lift)
{
    // One clip cycle is one full turn of w, and both branches use only sines and cosines of whole
    // multiples of it, so phase 1 gives the pose of phase 0 and the clip loops without a jump.
    const float w = 2.0f * std::numbers::pi_v<float> * phase;
    // Bones that a branch leaves out, such as the head while walking, keep their rest direction
    // relative to the parent.
    for (int32_t b = 0; b < DEMO_FIGURE_BONES; ++b)
        local[b] = Identity();
    if (walk)
    {
        const float swing = 0.42f * std::sin(w);  // the left leg forward
        // A knee bends while its own leg swings forward, which is while the sine driving the thigh
        // is rising, so the cosine picks the half cycle. At phase 0 the left knee is at 0.7 and
        // the right at 0.1; at phase 0.5 they have changed places. The constant 0.1 keeps the
        // standing leg slightly bent.
        const float leftKnee = 0.1f + 0.6f * std::max(0.0f, std::cos(w));
        const float rightKnee = 0.1f + 0.6f * std::max(0.0f, -std::cos(w));
        const float arm = 0.35f * std::sin(w);  // the left arm back while the left leg is forward
        // Twice the stride's frequency, one dip per step: at phase 0.25 the legs are furthest
        // apart and the lift is -0.03, at phase 0 and 0.5 they pass each other and it is +0.03.
        lift = 0.03f * std::cos(2.0f * w);
        local[DEMO_BONE_PELVIS] = RotY(0.08f * std::sin(w));
        // Compose adds the pelvis turn to this one, so it must exceed the pelvis's 0.08 to twist
        // the chest the other way. At phase 0.25 the torso ends at -0.14 + 0.08 = -0.06.
        local[DEMO_BONE_TORSO] = RotY(-0.14f * std::sin(w));
        // Negative angles bring a hanging limb toward +z, the figure's front, so the left leg
        // leads while swing is positive. The shins take positive angles and fold backward.
        local[DEMO_BONE_LEFT_THIGH] = RotX(-swing);
        local[DEMO_BONE_RIGHT_THIGH] = RotX(swing);
        local[DEMO_BONE_LEFT_SHIN] = RotX(leftKnee);
        local[DEMO_BONE_RIGHT_SHIN] = RotX(rightKnee);
        local[DEMO_BONE_LEFT_UPPER_ARM] = RotX(arm);
        local[DEMO_BONE_RIGHT_UPPER_ARM] = RotX(-arm);
        // The elbow folds further only while its arm is in front: the left goes from -0.35 to -0.5
        // as the sine reaches -1, and the right does so half a cycle later.
        local[DEMO_BONE_LEFT_FOREARM] = RotX(-0.35f - 0.15f * std::max(0.0f, -std::sin(w)));
        local[DEMO_BONE_RIGHT_FOREARM] = RotX(-0.35f - 0.15f * std::max(0.0f, std::sin(w)));
        return;
    }
    lift = 0.006f * std::sin(w);
    local[DEMO_BONE_TORSO] = RotX(0.03f * std::sin(w));
    local[DEMO_BONE_HEAD] = RotY(0.35f * std::sin(w));
    local[DEMO_BONE_LEFT_UPPER_ARM] = RotX(0.05f * std::sin(w));
    local[DEMO_BONE_RIGHT_UPPER_ARM] = RotX(-0.05f * std::sin(w));
    local[DEMO_BONE_LEFT_FOREARM] = RotX(-0.15f);
    local[DEMO_BONE_RIGHT_FOREARM] = RotX(-0.15f);
    local[DEMO_BONE_LEFT_SHIN] = RotX(0.04f);
    local[DEMO_BONE_RIGHT_SHIN] = RotX(0.04f);
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// --- skin ----------------------------------------------------------------------------------------

struct TSkinVertex
{
    Vec3 position;
    Vec3 normal;
    // Bone numbers count from one, because zero marks an empty slot.
    uint8_t bones[4];
    float weights[4];
    float u, v;
};

// Records vary in length: 28 bytes for a vertex on one bone, 36 for one on two. A reader must look
// at the bone bytes to find where the next vertex starts.
void PutVertex(std::vector<uint8_t>& out, const TSkinVertex& v)
{
    for (const float f : {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z})
        le_PutF32(out, f);
    for (const uint8_t b : v.bones)
        out.push_back(b);
    // A second bone decides whether weights are written at all; a vertex on a single bone has
    // none, so its weights need not be filled in.
    if (v.bones[1] != 0)
        for (int j = 0; j < 4; ++j)
            if (v.bones[j] != 0)
                le_PutF32(out, v.weights[j]);
}

// One polygon: its count, the skin records, then the texture records {unused, u, v}. The corners
// are put counter-clockwise about the outward direction given.
void PutPolygon(std::vector<uint8_t>& out, std::vector<TSkinVertex> corners, const Vec3& outward)
{
    // The cross product of the first two edges shows which way the corners run, so at least three
    // corners are needed and the first three must not lie on one line. The corners are a copy, so
    // reversing them leaves the caller's ring alone, and each texture coordinate stays with its
    // vertex.
    const Vec3 e1 = corners[1].position - corners[0].position;
    const Vec3 e2 = corners[2].position - corners[0].position;
    const Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    if (n.x * outward.x + n.y * outward.y + n.z * outward.z < 0.0f)
        std::reverse(corners.begin(), corners.end());
    le_PutU32(out, uint32_t(corners.size()));
    for (const TSkinVertex& v : corners)
        PutVertex(out, v);
    for (const TSkinVertex& v : corners)
    {
        le_PutU32(out, 0);
        le_PutF32(out, v.u);
        le_PutF32(out, v.v);
    }
}

// Declared ahead for PartBlock. The default values of v0 and v1 belong here only, since the
// definition may not repeat them.
std::vector<uint8_t> PrismBlock(const TDemoBone& bone, uint8_t own, int32_t sides, int32_t segments, float v0 = 0.0f,
                                float v1 = 1.0f);

// The part block of bone b at a level: seven unread words, the polygon count, the polygons. from and
// to cut the prism to that share of its length (0 its bottom, 1 its top); a cut ring is the bone's own.
std::vector<uint8_t> PartBlock(int32_t b, int32_t sides, int32_t segments, float from = 0.0f, float to = 1.0f,
                               float v0 = 0.0f, float v1 = 1.0f)
{
    TDemoBone bone = kBones[b];
    // Both ends are worked out from the uncut heights before either is written back. For the left
    // thigh (0.50 to 0.92), from 0.5 and to 1 give 0.71 to 0.92, and the top ring stays shared
    // because that end is not cut.
    const float y0 = bone.y0 + (bone.y1 - bone.y0) * from;
    const float y1 = bone.y0 + (bone.y1 - bone.y0) * to;
    if ((bone.shared == TShared::Top && to < 1.0f) || (bone.shared == TShared::Bottom && from > 0.0f))
        bone.shared = TShared::None;
    bone.y0 = y0;
    bone.y1 = y1;
    return PrismBlock(bone, uint8_t(b + 1), sides, segments, v0, v1);
}

// The block of a prism skinned to bone number own, its shared ring also to the parent's; the texture's
// v runs from v0 at the bottom ring to v1 at the top.
std::vector<uint8_t> PrismBlock(const TDemoBone& bone, uint8_t own, int32_t sides, int32_t segments, float v0, float v1)
{
    // The root's parent of -1 becomes 0, the empty slot, so a shared ring makes sense only on a
    // bone that has a parent.
    const uint8_t parent = uint8_t(bone.parent + 1);
    // Corners at the face middles' half widths: the flat sides touch hx and hz.
    const float widen = 1.0f / std::cos(std::numbers::pi_v<float> / float(sides));
    // Makes ring r, from 0 at the bottom to segments at the top. Corners sit half a step round, so
    // with four sides the first is at 45 degrees, widen is about 1.414, and the corner lands
    // exactly on (cx + hx, cz + hz).
    auto ring = [&](int32_t r) {
        std::vector<TSkinVertex> out;
        const float y = bone.y0 + (bone.y1 - bone.y0) * float(r) / float(segments);
        const bool sharedRing = (bone.shared == TShared::Top && r == segments) || (bone.shared == TShared::Bottom && r == 0);
        for (int32_t i = 0; i < sides; ++i)
        {
            const float a = 2.0f * std::numbers::pi_v<float> * (float(i) + 0.5f) / float(sides);
            TSkinVertex v{};
            v.position = Vec3{bone.cx + bone.hx * widen * std::cos(a), y, bone.cz + bone.hz * widen * std::sin(a)};
            v.normal = Vec3{std::cos(a), 0.0f, std::sin(a)};
            v.bones[0] = own;
            if (sharedRing)
            {
                v.bones[1] = parent;
                v.weights[0] = 0.5f;
                v.weights[1] = 0.5f;
            }
            v.u = float(i) / float(sides);
            v.v = v0 + (v1 - v0) * float(r) / float(segments);
            out.push_back(v);
        }
        return out;
    };
    std::vector<uint8_t> polygons;
    int32_t count = 0;
    std::vector<std::vector<TSkinVertex>> rings;
    for (int32_t r = 0; r <= segments; ++r)
        rings.push_back(ring(r));
    for (int32_t r = 0; r < segments; ++r)
        for (int32_t i = 0; i < sides; ++i)
        {
            // The last side closes the ring by wrapping back to corner 0.
            const int32_t j = (i + 1) % sides;
            std::vector<TSkinVertex> quad = {rings[r][i], rings[r][j], rings[r + 1][j], rings[r + 1][i]};
            // Side i lies between the corners at i + 0.5 and i + 1.5 steps, so it faces i + 1:
            // with four sides, side 0 spans 45 to 135 degrees and faces 90. This flat normal
            // replaces the ring's radial ones in the quad's own copies, which keeps the edges
            // sharp.
            const float a = 2.0f * std::numbers::pi_v<float> * (float(i) + 1.0f) / float(sides);
            const Vec3 outward{std::cos(a), 0.0f, std::sin(a)};
            for (TSkinVertex& v : quad)
                v.normal = outward;
            PutPolygon(polygons, quad, outward);
            ++count;
        }
    for (const bool top : {false, true})
    {
        // The cap copies its ring with bones and weights, so it follows a shared ring as the side
        // faces do. Only the normals change, and PutPolygon settles the winding for either end.
        std::vector<TSkinVertex> cap = top ? rings[size_t(segments)] : rings[0];
        const Vec3 outward{0.0f, top ? 1.0f : -1.0f, 0.0f};
        for (TSkinVertex& v : cap)
            v.normal = outward;
        PutPolygon(polygons, cap, outward);
        ++count;
    }
    // The count is known only after the polygons are built, hence the separate buffer. It lands at
    // byte 28, after the seven zero words, and is sides x segments + 2, the two being the caps.
    std::vector<uint8_t> block(7 * 4, 0);
    le_PutI32(block, count);
    block.insert(block.end(), polygons.begin(), polygons.end());
    return block;
}

// The length ahead of the block counts the block's bytes without itself.
void PutBlock(std::vector<uint8_t>& out, const std::vector<uint8_t>& block)
{
    le_PutI32(out, int32_t(block.size()));
    out.insert(out.end(), block.begin(), block.end());
}

// The neck's wound cap: a point, a value, one square facing up (position, normal, colour, u, v).
std::vector<uint8_t> NeckCap()
{
    std::vector<uint8_t> block;
    for (const float f : {0.0f, 1.5f, 0.0f})
        le_PutF32(block, f);
    le_PutI32(block, 0);
    le_PutI32(block, 1);
    le_PutU32(block, 4);
    const float h = 0.05f;
    // These corners do not pass through PutPolygon, so their order matters: as listed they run
    // counter-clockwise about +y. The height 1.5 is both the torso's top and the head's joint.
    for (const Vec3& p : {Vec3{-h, 1.5f, -h}, Vec3{-h, 1.5f, h}, Vec3{h, 1.5f, h}, Vec3{h, 1.5f, -h}})
    {
        for (const float f : {p.x, p.y, p.z, 0.0f, 1.0f, 0.0f})
            le_PutF32(block, f);
        le_PutU32(block, 0xFFB02020u);
        le_PutF32(block, 0.0f);
        le_PutF32(block, 0.0f);
    }
    return block;
}

std::vector<uint8_t> Skin()
{
    std::vector<uint8_t> out;
    const char* skeleton = DEMO_FIGURE_SET_NAME;
    // The length includes the terminating zero, which the loop below writes before it stops.
    le_PutI32(out, int32_t(std::strlen(skeleton) + 1));
    for (const char* c = skeleton;; ++c)
    {
        out.push_back(uint8_t(*c));
        if (!*c)
            break;
    }
    le_PutI32(out, DEMO_FIGURE_LEVELS);
    for (int32_t d = 0; d < DEMO_FIGURE_LEVELS; ++d)
    {
        // Each level starts at a multiple of the level distance, so level 0 applies from distance
        // 0.
        le_PutI32(out, d * DEMO_FIGURE_LEVEL_DISTANCE);
        for (int32_t p = 0; p < DEMO_FIGURE_BONES; ++p)
        {
            PutBlock(out, PartBlock(p, DEMO_FIGURE_SIDES[d], DEMO_FIGURE_SEGMENTS[d]));
            le_PutI32(out, 0);  // no alternate form
        }
    }
    le_PutI32(out, 0);  // no extra parts
    le_PutI32(out, 0);  // nothing kept
    // Each bone fills two entries even when it has nothing to store; a zero stands where PutBlock
    // would write a length, which keeps the entries in step with the bones.
    for (int32_t p = 0; p < DEMO_FIGURE_BONES; ++p)
    {
        if (p == DEMO_BONE_TORSO)
            PutBlock(out, NeckCap());
        else
            le_PutI32(out, 0);
        le_PutI32(out, 0);
    }
    return out;
}

// The skeleton: the bone count, then per bone its parent and its joint at rest.
std::vector<uint8_t> Skeleton()
{
    std::vector<uint8_t> out;
    le_PutI32(out, DEMO_FIGURE_BONES);
    for (const TDemoBone& b : kBones)
    {
        le_PutI32(out, b.parent);
        le_PutF32(out, b.joint.x);
        le_PutF32(out, b.joint.y);
        le_PutF32(out, b.joint.z);
    }
    return out;
}

std::vector<uint8_t> Clip(bool walk)
{
    const int32_t frames = walk ? DEMO_WALK_FRAMES : DEMO_IDLE_FRAMES;
    std::vector<uint8_t> out;
    le_PutI32(out, frames);
    le_PutF32(out, walk ? DEMO_WALK_FPS : DEMO_IDLE_FPS);
    le_PutI32(out, DEMO_FIGURE_BONES);
    Mat44 pose[DEMO_FIGURE_BONES];
    for (int32_t k = 0; k < frames; ++k)
    {
        // Phase 1 is never sampled, since it repeats phase 0 and would hold that pose for two
        // frames at the loop.
        demo_FigurePose(walk, float(k) / float(frames), pose);
        for (const Mat44& m : pose)
            for (const float f : m.m)
                le_PutF32(out, f);
    }
    return out;
}

TDemoHull BodyHull()
{
    TDemoHull hull;
    const Vec3 lo{-0.3f, 0.0f, -0.15f}, hi{0.3f, 1.8f, 0.15f};
    // Bit 0 of a vertex's index picks x, bit 1 y and bit 2 z, so vertex 6 is (-0.3, 1.8, 0.15).
    // The faces rely on this numbering, and each lists its corners counter-clockwise seen from
    // outside.
    for (int32_t i = 0; i < 8; ++i)
        hull.vertices.push_back(Vec3{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    hull.faces = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    return hull;
}
}  // namespace

namespace
{
// Turns local rotations into one matrix per bone that takes a point of the rest figure straight to
// its posed place. With identity turns and no shift every matrix is the identity.
void Compose(const TRot local[DEMO_FIGURE_BONES], const Vec3& rootShift, Mat44 out[DEMO_FIGURE_BONES])
{
    TRot world[DEMO_FIGURE_BONES];
    Vec3 joint[DEMO_FIGURE_BONES];
    // Parents come before their children.
    for (int32_t b = 0; b < DEMO_FIGURE_BONES; ++b)
    {
        const TDemoBone& bone = kBones[b];
        if (bone.parent < 0)
        {
            world[b] = local[b];
            joint[b] = bone.joint + rootShift;
        }
        else
        {
            world[b] = Mul(local[b], world[bone.parent]);
            // The rest offset from the parent's joint is turned by the parent alone; a bone's own
            // turn never moves its own joint. With only the left thigh turned by -0.42, the knee
            // goes from (0.10, 0.50, 0) to about (0.10, 0.54, 0.17).
            joint[b] = Apply(bone.joint - kBones[bone.parent].joint, world[bone.parent]) + joint[bone.parent];
        }
        // A point at rest, relative to its joint, turned and carried to the joint posed.
        const Vec3 at = joint[b] - Apply(bone.joint, world[b]);
        Mat44& m = out[b];
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                m.m[r * 4 + c] = world[b].m[r][c];
            m.m[r * 4 + 3] = 0.0f;
        }
        // Translation sits in the fourth row, to suit row vectors.
        m.m[12] = at.x;
        m.m[13] = at.y;
        m.m[14] = at.z;
        m.m[15] = 1.0f;
    }
}
}  // namespace

void demo_FigurePose(bool walk, float phase, Mat44 out[DEMO_FIGURE_BONES])
{
    TRot local[DEMO_FIGURE_BONES];
    float lift = 0.0f;
    Turns(walk, phase, local, lift);
    Compose(local, Vec3{0.0f, lift, 0.0f}, out);
}

void demo_FigurePoseTurns(const Vec3 turns[DEMO_FIGURE_BONES], const Vec3& rootShift, Mat44 out[DEMO_FIGURE_BONES])
{
    TRot local[DEMO_FIGURE_BONES];
    // Turns are in radians and act in the order x, z, y, each before the parent's turn.
    for (int32_t b = 0; b < DEMO_FIGURE_BONES; ++b)
        local[b] = Mul(Mul(RotX(turns[b].x), RotZ(turns[b].z)), RotY(turns[b].y));
    Compose(local, rootShift, out);
}

std::vector<uint8_t> demo_FigurePartBlock(int32_t bone, int32_t level, float from, float to, float v0, float v1)
{
    // A bone or level out of range gives an empty block. The shares from and to are not checked,
    // so the caller keeps them within 0 to 1 and from below to.
    if (bone < 0 || bone >= DEMO_FIGURE_BONES || level < 0 || level >= DEMO_FIGURE_LEVELS)
        return {};
    return PartBlock(bone, DEMO_FIGURE_SIDES[level], DEMO_FIGURE_SEGMENTS[level], from, to, v0, v1);
}

std::vector<uint8_t> demo_FigurePrismBlock(int32_t bone, const Vec3& centre, float hx, float hz, float y0, float y1,
                                           int32_t sides)
{
    // Fewer than three sides enclose nothing, and at two the widening would divide by a cosine of
    // about zero. Writing the height test as a negation also turns away a NaN.
    if (bone < 0 || bone >= DEMO_FIGURE_BONES || sides < 3 || !(y1 > y0))
        return {};
    // A bone record of the piece's own prism, with no ring shared with the parent.
    const TDemoBone piece{kBones[bone].parent, kBones[bone].joint, centre.x, centre.z, hx, hz, y0, y1, TShared::None};
    return PrismBlock(piece, uint8_t(bone + 1), sides, 1);
}

Vec3 demo_FigureJoint(int32_t bone)
{
    // No real joint lies at the origin, so a zero vector can only mean a bad index.
    return bone >= 0 && bone < DEMO_FIGURE_BONES ? kBones[bone].joint : Vec3{0.0f, 0.0f, 0.0f};
}

// Appends to the caller's list and leaves what is already there.
void demo_AddFigureFiles(std::vector<TDemoFile>& files)
{
    const std::string folder = std::string(DEMO_FIGURE_FOLDER) + "/";
    files.push_back({folder + DEMO_FIGURE_SKELETON, Skeleton()});
    files.push_back({folder + DEMO_FIGURE_SKIN, Skin()});
    files.push_back({folder + DEMO_FIGURE_WALK, Clip(true)});
    files.push_back({folder + DEMO_FIGURE_IDLE, Clip(false)});

    const TDemoHull hull = BodyHull();
    // The box is taken from the same hull that goes into the shape file, so descriptor and shape
    // stay in agreement if the hull changes.
    const AABox box = demo_HullBox(hull);
    files.push_back({folder + DEMO_FIGURE_BODY_SHAPE, demo_WriteShapeBlock(hull)});
    std::string body;
    body += '"';
    body += DEMO_FIGURE_BODY_SHAPE;
    body += "\"\n";
    body += demo_RealText(DEMO_FIGURE_MASS);
    const float numbers[2][3] = {{box.half.x, box.half.y, box.half.z}, {box.centre.x, box.centre.y, box.centre.z}};
    for (int32_t row = 0; row < 2; ++row)
    {
        // The first break ends the mass line; the second ends the half sizes and puts a line
        // holding 0.0 before the centre.
        body += row == 0 ? "\n" : "\n0.0\n";
        for (int32_t k = 0; k < 3; ++k)
        {
            if (k > 0)
                body += ' ';
            body += demo_RealText(numbers[row][k]);
        }
    }
    body += '\n';
    files.push_back({folder + DEMO_FIGURE_BODY_DESCRIPTOR, Bytes(body)});

    // The set: the idle is the default clip and the one filed under "Wait".
    std::string set = "// name, skeleton, default clip, body; then type, clip, cue, rate\n";
    // Writes one quoted word and then whatever separates it from the next, so the calls below must
    // follow the field order given in the heading line.
    const auto quoted = [&set](const char* text, const char* after) {
        set += '"';
        set += text;
        set += '"';
        set += after;
    };
    quoted(DEMO_FIGURE_SET_NAME, " ");
    quoted(DEMO_FIGURE_SKELETON, " ");
    quoted(DEMO_FIGURE_IDLE, " ");
    quoted(DEMO_FIGURE_BODY_DESCRIPTOR, "\nANIMATIONS\n");
    quoted("Walk", " ");
    quoted(DEMO_FIGURE_WALK, " 0.0 1.0\n");
    quoted("Wait", " ");
    quoted(DEMO_FIGURE_IDLE, " 0.0 1.0\nEND\n");
    files.push_back({folder + DEMO_FIGURE_SETS, Bytes(set)});
}

std::vector<TDemoFile> demo_BuildFigureFiles()
{
    std::vector<TDemoFile> files;
    demo_AddFigureFiles(files);
    return files;
}
