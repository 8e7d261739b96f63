// Collision shape blocks: the input read as a bare shape block and as a rigid-body block (header, then
// the shape). Whatever loads is copied, queried, collided with a floor and a wheel ring and deformed:
// every pass reads only the shape's own arrays.
#include <cstring>
#include <memory>

#include "fuzz/FuzzCommon.h"
#include "library/collision/TCollisionMesh.h"
#include "library/collision/TCollisionShape.h"

namespace
{
Mat34 Translation(float x, float y, float z)
{
    Mat34 m;
    m.SetIdentity();
    m.pos = Vec3{x, y, z};
    return m;
}

// A floor square of half side 50 at height 0, as one leaf.
TCollisionMesh* MakeFloor()
{
    std::vector<uint8_t> b;
    const auto word = [&](const void* p) { b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + 4); };
    const auto i32 = [&](int32_t v) { word(&v); };
    const auto f32 = [&](float v) { word(&v); };
    i32(4);
    for (float v : {-50.0f, 0.0f, -50.0f, -50.0f, 0.0f, 50.0f, 50.0f, 0.0f, 50.0f, 50.0f, 0.0f, -50.0f})
        f32(v);
    i32(1);
    i32(4);
    i32(1);
    for (float v : {0.0f, 0.0f, 0.0f, 50.0f, 0.01f, 50.0f})
        f32(v);
    i32(0);
    i32(4);
    for (int32_t c : {0, 1, 2, 3})
        i32(c);
    i32(0);
    return new TCollisionMesh(TBuffer(b.data(), int32_t(b.size())), "floor", nullptr);
}

void Exercise(TCollisionShape& shape)
{
    static TCollisionMesh* s_pFloor = MakeFloor();
    static TCollisionShape s_Wheel(0.4f, 0.3f);
    const Pose pose{{0, 0, 0, 1}, {0, 0, 0}};
    shape.FaceWordCount();
    shape.ContainsSphere(pose, Vec3{0, 0, 0}, 0.5f);
    shape.SegmentHitsBox(Vec3{-10, 0.1f, 0.2f}, Vec3{10, -0.1f, 0.3f}, 0.1f, pose);
    shape.ClosestBoxPoint(Vec3{3, 2, 1}, pose);
    shape.FindNearestSegmentHit(Vec3{0, 10, 0.1f}, Vec3{0.1f, -10, 0}, pose);
    shape.FindVertexNear(0, 0, 0, 1.0f);
    for (int32_t i = shape.FirstProbeAtVertex(0, 0, 0, 100.0f), n = 0; i >= 0 && n < 64; i = shape.NextProbeAtVertex(), ++n)
    {
    }
    shape.PrepareWorldTest(Translation(0, 2, 0), Translation(0, 0.5f, 0));
    shape.CollideStaticMesh(s_pFloor, false);
    col_ClearContacts();
    shape.CollideMovingMesh(s_pFloor, Translation(0, 2, 0), Translation(0, -1, 0), true);
    col_ClearContacts();
    const Mat34 still = Translation(0, 0, 0);
    shape.Collide(&s_Wheel, Translation(0, 1, 0), Translation(0, 0, 0), still, still, false);
    col_ClearContacts();
    s_Wheel.Collide(&shape, still, still, Translation(0, 1, 0), Translation(0, 0, 0), true);
    col_ClearContacts();

    TCollisionShape copy(shape);
    shape.Collide(&copy, Translation(0.2f, 1, 0), Translation(0, 0, 0), still, still, true);
    col_ClearContacts();
    copy.Scale(1.5f);
    copy.Crush(1, true);
    copy.Crush(0, false);
    copy.Bend(0.1f, 0.2f, 0.3f, Vec3{0, 0, 1}, 0.5f, shape);
    copy.AddProbe(Vec3{0, 0, 0}, Vec3{0, -1, 0});
    copy.FindNearestSegmentHit(Vec3{0, 10, 0}, Vec3{0, -10, 0}, pose);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets::Get();
    const int32_t n = size > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(size);
    // Copies without slack, so that the sanitizer sees a read past either block's end.
    std::vector<uint8_t> bytes(data, data + size);
    fuzz::Refusable([&] {
        TCollisionShape shape(bytes.data(), n, "fuzz.shape");
        Exercise(shape);
    });
    fuzz::Refusable([&] {
        TBodyBlockHeader header;
        std::unique_ptr<TCollisionShape> shape(TCollisionShape::FromBodyBlock(bytes.data(), n, "fuzz.body", &header));
        if (!(header.mass > 0.0f))
            fuzz::Broken("a body block took a mass not above 0");
        Exercise(*shape);
    });
    col_ClearContacts();
    return 0;
}
