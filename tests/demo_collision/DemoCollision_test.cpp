// The demo's collision assets, generated into a temporary game folder and read back through the
// collision loaders: the block's static mesh against the block's own layout, its surface slots, and
// the car's body as its hierarchy names it and as its descriptor names it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "library/collision/TAttributeIndexFactory.h"
#include "library/collision/SurfaceAttributes.h"
#include "library/collision/TCollisionMesh.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TBodyGrid.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "library/scene/HierarchyCache.h"
#include "library/scene/THierarchy.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tools/demogen/DemoCity.h"

namespace
{
class DemoCollision : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_GT(demo_WriteFiles(m_Folders.Root() + "/game", error), 0) << error;
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        col_InitSurfaceAttributes();
    }
    void TearDown() override { col_ShutdownSurfaceAttributes(); }
    TestGameFolders m_Folders{"bkn_demo_collision"};
    TSurfaceAttributeLoader m_Loader;
    ScopedGlobal<TAttributeIndexFactory*> m_UseLoader{g_pAttributeIndexFactory, &m_Loader};
};

// What the block's layout puts under a point of the ground plan: the height of the surface seen from
// above and its surface slot. False when the point lies within margin of an edge between two kinds.
bool Beneath(float x, float z, float margin, float& height, uint32_t& slot)
{
    const auto near = [&](float v, float edge) { return std::fabs(std::fabs(v) - edge) < margin; };
    for (const TDemoBuilding& b : g_DemoBuildings)
    {
        const float dx = std::fabs(x - b.x) - b.halfX, dz = std::fabs(z - b.z) - b.halfZ;
        if (std::fabs(dx) < margin && dz < margin)
            return false;
        if (std::fabs(dz) < margin && dx < margin)
            return false;
        if (dx < 0 && dz < 0)
        {
            height = b.height;
            slot = DEMO_SURFACE_BUILDING;
            return true;
        }
    }
    const float ring = std::fmax(std::fabs(x), std::fabs(z));
    const float kerb = DEMO_GROUND_HALF - DEMO_EDGE_KERB_WIDTH;
    if (near(ring, DEMO_BLOCK_HALF) || near(ring, DEMO_ROAD_HALF) || near(ring, kerb) || ring > DEMO_GROUND_HALF - margin)
        return false;
    if (ring > kerb)
    {
        height = DEMO_EDGE_KERB_HEIGHT;
        slot = DEMO_SURFACE_PAVEMENT;
        return true;
    }
    height = 0.0f;
    slot = ring < DEMO_BLOCK_HALF ? DEMO_SURFACE_PAVEMENT : (ring < DEMO_ROAD_HALF ? DEMO_SURFACE_ROAD : DEMO_SURFACE_GRASS);
    return true;
}
// A closed convex hull: every corner on or behind every face, each face normal unit and outward,
// each edge normal pointing away from the middle; V - E + F = 2.
void ExpectClosedConvexHull(const TCollisionShape& s)
{
    EXPECT_EQ(s.m_vertexCount - s.m_edgeCount + s.m_faceCount, 2);
    const Vec3 middle = s.m_localBox.centre;
    for (int32_t f = 0, at = 0; f < s.m_faceCount; ++f, at = s.NextFace(at))
    {
        const Vec3 n = s.FaceNormal(at);
        EXPECT_NEAR(n.Length(), 1.0f, 1e-5f);
        const Vec3 corner = s.m_pVertices[s.FaceIndices(at)[0]];
        EXPECT_GT(DotProduct(corner - middle, n), 0.1f) << "face " << f;
        for (int32_t v = 0; v < s.m_vertexCount; ++v)
            EXPECT_LE(DotProduct(s.m_pVertices[v] - corner, n), 1e-5f) << "face " << f << " vertex " << v;
    }
    for (int32_t e = 0; e < s.m_edgeCount; ++e)
    {
        const Vec3 mid = (s.m_pVertices[s.m_pEdges[e].a] + s.m_pVertices[s.m_pEdges[e].b]) * 0.5f;
        EXPECT_GT(DotProduct(mid - middle, s.m_pEdgeNormals[e]), 0.0f) << "edge " << e;
    }
}
}  // namespace

// Straight down onto every part of the plan: the ray stops on the ground or on a roof, at the height
// and with the surface the layout gives there. A leaf box or tree node that failed to hold its
// polygons would let some of these rays through.
TEST_F(DemoCollision, RaysFromAboveLandOnTheGroundAndRoofsTheLayoutHolds)
{
    TCollisionMesh mesh(DEMO_CITY_COLLISION);
    ASSERT_NE(mesh.m_pAttribute, nullptr);
    int32_t rays = 0, roofs = 0, kerbs = 0;
    const float top = 100.0f, bottom = -1.0f;
    for (float x = -DEMO_GROUND_HALF + 0.35f; x < DEMO_GROUND_HALF; x += 1.7f)
        for (float z = -DEMO_GROUND_HALF + 0.6f; z < DEMO_GROUND_HALF; z += 1.9f)
        {
            float height = 0.0f;
            uint32_t slot = 0;
            if (!Beneath(x, z, 0.05f, height, slot))
                continue;
            SCOPED_TRACE(testing::Message() << "x " << x << " z " << z);
            const TCollisionHit hit = mesh.LineTest({x, top, z}, {x, bottom, z}, true);
            ASSERT_EQ(hit.m_kind, COL_HIT_IMPACT);
            EXPECT_NEAR(hit.m_fraction, (top - height) / (top - bottom), 1e-5f);
            EXPECT_NEAR(hit.m_point.y, height, 1e-3f);
            EXPECT_NEAR(hit.m_point.x, x, 1e-3f);
            EXPECT_NEAR(hit.m_normal.y, 1.0f, 1e-6f);
            EXPECT_EQ(hit.m_feature & 0xFFFFu, slot);
            ++rays;
            roofs += height > DEMO_EDGE_KERB_HEIGHT;
            kerbs += height == DEMO_EDGE_KERB_HEIGHT;
        }
    EXPECT_GT(rays, 3000);
    EXPECT_GT(roofs, 200);
    EXPECT_GT(kerbs, 40) << "the kerb runs round the whole edge";

    // Beyond the wall on the ground's edge there is nothing.
    EXPECT_EQ(mesh.LineTest({DEMO_GROUND_HALF + 1, top, 0}, {DEMO_GROUND_HALF + 1, bottom, 0}, false).m_kind, COL_HIT_NONE);
}

TEST_F(DemoCollision, HorizontalRaysMeetTheWallsWhereTheBuildingsStand)
{
    TCollisionMesh mesh(DEMO_CITY_COLLISION);
    struct Case
    {
        const char* name;
        Vec3 start, end;
        bool oneSided;
        bool hits;
        float fraction;
        Vec3 normal;
    };
    // Building 0 spans x 7..23, z 7..23, 12 high; building 1 x -20..-8, z 5..25; building 3 x 6..22,
    // z -23..-7, 32 high.
    const Case cases[] = {
        {"east wall of building 0 from the road", {40, 5, 15}, {10, 5, 15}, true, true, 17.0f / 30.0f, {1, 0, 0}},
        {"north wall of building 1", {-14, 10, 50}, {-14, 10, 0}, true, true, 0.5f, {0, 0, 1}},
        {"south wall of building 3", {14, 20, -50}, {14, 20, 0}, true, true, 27.0f / 50.0f, {0, 0, -1}},
        {"out through a wall, one-sided", {15, 5, 15}, {40, 5, 15}, true, false, 1.0f, {0, 0, 0}},
        // Two-sided from behind: the wall's own normal, pointing away from the start.
        {"out through a wall, two-sided", {15, 5, 15}, {40, 5, 15}, false, true, 8.0f / 25.0f, {1, 0, 0}},
        {"just under the roof of building 3", {40, 31, -15}, {0, 31, -15}, true, true, 18.0f / 40.0f, {1, 0, 0}},
        {"over every roof", {40, 33, -15}, {-40, 33, -15}, false, false, 1.0f, {0, 0, 0}},
        {"along the road between the buildings", {36, 1, -50}, {36, 1, 50}, false, false, 1.0f, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TCollisionHit hit = mesh.LineTest(c.start, c.end, c.oneSided);
        ASSERT_EQ(hit.m_kind, c.hits ? COL_HIT_IMPACT : COL_HIT_NONE);
        EXPECT_NEAR(hit.m_fraction, c.fraction, 1e-5f);
        if (!c.hits)
            continue;
        EXPECT_NEAR(hit.m_normal.x, c.normal.x, 1e-6f);
        EXPECT_NEAR(hit.m_normal.y, c.normal.y, 1e-6f);
        EXPECT_NEAR(hit.m_normal.z, c.normal.z, 1e-6f);
        EXPECT_EQ(hit.m_feature & 0xFFFFu, uint32_t(DEMO_SURFACE_WALL));
    }

    // A ball rolled along the road at the wall's foot meets the wall of building 0 it runs into.
    const TCollisionHit ball = mesh.SphereSweep({36, 1.5f, 15}, {16, 1.5f, 15}, 1.0f);
    ASSERT_EQ(ball.m_kind, COL_HIT_IMPACT);
    EXPECT_NEAR(ball.m_fraction, (36.0f - 24.0f) / 20.0f, 1e-4f);
}

// The ground's edge on every side, at the side's middle, off it and near a corner: a low ray out
// across the grass meets the kerb's face, a higher one the wall standing on the edge, both facing the
// block; from above, the kerb's top and the wall's; over the wall nothing stands. A car-sized ball
// rolled across the grass is stopped by the wall.
TEST_F(DemoCollision, TheGroundsEdgeHasAKerbAndAWallAllRound)
{
    TCollisionMesh mesh(DEMO_CITY_COLLISION);
    const float g = DEMO_GROUND_HALF, kerb = DEMO_GROUND_HALF - DEMO_EDGE_KERB_WIDTH;
    const float kh = DEMO_EDGE_KERB_HEIGHT, wh = DEMO_EDGE_WALL_HEIGHT;
    const struct
    {
        const char* name;
        Vec3 out, along;
    } sides[] = {
        {"east", {1, 0, 0}, {0, 0, 1}},
        {"west", {-1, 0, 0}, {0, 0, 1}},
        {"north", {0, 0, 1}, {1, 0, 0}},
        {"south", {0, 0, -1}, {1, 0, 0}},
    };
    const Vec3 up{0, 1, 0};
    struct Across
    {
        const char* name;
        float y;   // height of the ray
        float at;  // distance from the block's centre where it stops; 0: nowhere
        uint32_t slot;
    };
    const Across across[] = {
        {"the kerb's face", 0.5f * kh, kerb, DEMO_SURFACE_PAVEMENT},
        {"the wall", 0.5f * (kh + wh), g, DEMO_SURFACE_WALL},
        {"over the wall", wh + 0.1f, 0.0f, 0},
    };
    struct Down
    {
        const char* name;
        float at;  // distance from the block's centre
        float height;
        uint32_t slot;
    };
    const Down downs[] = {
        {"onto the kerb", 0.5f * (kerb + g), kh, DEMO_SURFACE_PAVEMENT},
        {"onto the wall", g + 0.5f * DEMO_EDGE_WALL_THICKNESS, wh, DEMO_SURFACE_WALL},
    };
    for (const auto& side : sides)
        for (const float a : {0.0f, 23.5f, -(g - 1.0f)})
        {
            SCOPED_TRACE(testing::Message() << side.name << " side, " << a << " along it");
            const Vec3 base = side.along * a;
            for (const Across& c : across)
            {
                SCOPED_TRACE(c.name);
                const Vec3 start = base + side.out * (g - 10.0f) + up * c.y;
                const TCollisionHit hit = mesh.LineTest(start, start + side.out * 20.0f, false);
                if (c.at == 0.0f)
                {
                    EXPECT_EQ(hit.m_kind, COL_HIT_NONE);
                    continue;
                }
                ASSERT_EQ(hit.m_kind, COL_HIT_IMPACT);
                EXPECT_NEAR(hit.m_fraction, (c.at - (g - 10.0f)) / 20.0f, 1e-5f);
                EXPECT_NEAR(DotProduct(hit.m_normal, side.out), -1.0f, 1e-6f) << "facing the block";
                EXPECT_EQ(hit.m_feature & 0xFFFFu, c.slot);
            }
            for (const Down& d : downs)
            {
                SCOPED_TRACE(d.name);
                const Vec3 start = base + side.out * d.at + up * 10.0f;
                const TCollisionHit hit = mesh.LineTest(start, start - up * 11.0f, true);
                ASSERT_EQ(hit.m_kind, COL_HIT_IMPACT);
                EXPECT_NEAR(hit.m_point.y, d.height, 1e-4f);
                EXPECT_NEAR(hit.m_normal.y, 1.0f, 1e-6f);
                EXPECT_EQ(hit.m_feature & 0xFFFFu, d.slot);
            }
        }

    const float radius = DEMO_CAR_HULL_HALF_WIDTH;
    const TCollisionHit ball = mesh.SphereSweep({g - 10.0f, 1.0f, 5.0f}, {g + 10.0f, 1.0f, 5.0f}, radius);
    ASSERT_EQ(ball.m_kind, COL_HIT_IMPACT);
    EXPECT_NEAR(ball.m_fraction, (10.0f - radius) / 20.0f, 1e-4f);
}

// The header's slots: the road, the grass and the walls read their attribute files, the roofs' "MAT"
// name and the pavement's two-letter name read none and take the defaults.
TEST_F(DemoCollision, TheSurfaceSlotsReadTheirAttributeFiles)
{
    TCollisionMesh mesh(DEMO_CITY_COLLISION);
    ASSERT_NE(mesh.m_pAttribute, nullptr);
    ASSERT_EQ(mesh.m_pAttribute->GetSlotCount(), DEMO_SURFACE_SLOTS);
    EXPECT_EQ(col_GetSurfaceAttributeFilesRead(), 3);

    const auto under = [&](float x, float z) {
        const TCollisionHit hit = mesh.LineTest({x, 50, z}, {x, -1, z}, true);
        EXPECT_EQ(hit.m_kind, COL_HIT_IMPACT);
        return mesh.m_pAttribute->Get(hit.m_feature);
    };
    const TSurfaceAttribute* road = under(36, 0);
    const TSurfaceAttribute* grass = under(50, 50);
    const TSurfaceAttribute* pavement = under(0, 0);
    const TSurfaceAttribute* roof = under(15, 15);
    // The east wall of building 0, from the road.
    const TCollisionHit wallHit = mesh.LineTest({40, 5, 15}, {10, 5, 15}, true);
    ASSERT_EQ(wallHit.m_kind, COL_HIT_IMPACT);
    const TSurfaceAttribute* wall = mesh.m_pAttribute->Get(wallHit.m_feature);
    EXPECT_FLOAT_EQ(wall->sparkiness, DEMO_WALL_SPARKINESS);
    EXPECT_EQ(wall->effects, 0u) << "a wall makes no skid marks, smoke or dust";
    EXPECT_FLOAT_EQ(road->sparkiness, 0.8f);
    EXPECT_TRUE(road->effects & SURFACE_GENERATE_SKID_MARK);
    EXPECT_FLOAT_EQ(grass->wheelFriction, 0.7f);
    EXPECT_TRUE(grass->effects & SURFACE_GENERATE_GRASS);
    EXPECT_EQ(pavement, &mesh.m_pAttribute->m_Default);
    EXPECT_EQ(roof, &mesh.m_pAttribute->m_Default);
}

// The body the car's hierarchy names, its stand-alone shape and its descriptor describe one body; the
// hull is closed and convex, and rays meet it where the car's profile is.
TEST_F(DemoCollision, TheCarBodyIsItsHierarchysBodyAsset)
{
    RecordingRender render;
    hie_SetRender(&render);
    THierarchy* car = hie_GetInstancedHierarchy(DEMO_CAR_MODEL);
    ASSERT_NE(car, nullptr);
    // The car body's first, then those of the parts that fall away.
    ASSERT_GE(car->m_iBodyCount, 1);
    const std::string bodyName = car->m_pBodyNames[0].c_str();
    hie_ReleasInstancedHierarchy(DEMO_CAR_MODEL);
    hie_SetRender(nullptr);
    EXPECT_EQ(bodyName, DEMO_CAR_BODY);

    const TBuffer bodyBytes = GetAsset(bodyName.c_str());
    TBodyBlockHeader header{};
    std::unique_ptr<TCollisionShape> body(
        TCollisionShape::FromBodyBlock(bodyBytes.GetData(), bodyBytes.Size(), bodyName.c_str(), &header));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(header.mass, DEMO_CAR_MASS);
    EXPECT_EQ(header.dimensions.x, body->m_localBox.half.x);
    EXPECT_EQ(header.dimensions.y, body->m_localBox.half.y);
    EXPECT_EQ(header.dimensions.z, body->m_localBox.half.z);
    EXPECT_EQ(header.centreOfMass.x, body->m_localBox.centre.x);
    EXPECT_EQ(header.centreOfMass.y, DEMO_CAR_CENTRE_OF_MASS_HEIGHT) << "low in the body, not at its box's centre";
    EXPECT_EQ(header.centreOfMass.z, body->m_localBox.centre.z);

    // The descriptor's numbers are the header's, to the bit, and it names the shape asset.
    TLex lex(GetAsset(DEMO_CAR_BODY_DESCRIPTOR));
    EXPECT_STREQ(lex.GetString().c_str(), DEMO_CAR_SHAPE);
    EXPECT_EQ(float(lex.GetFloat()), header.mass);
    for (float v : {header.dimensions.x, header.dimensions.y, header.dimensions.z})
        EXPECT_EQ(float(lex.GetFloat()), v);
    lex.GetFloat();
    for (float v : {header.centreOfMass.x, header.centreOfMass.y, header.centreOfMass.z})
        EXPECT_EQ(float(lex.GetFloat()), v);

    TCollisionShape shape(DEMO_CAR_SHAPE);
    ASSERT_EQ(shape.m_vertexCount, body->m_vertexCount);
    ASSERT_EQ(shape.m_faceCount, body->m_faceCount);
    ASSERT_EQ(shape.m_edgeCount, body->m_edgeCount);
    ASSERT_EQ(shape.FaceWordCount(), body->FaceWordCount());
    for (int32_t i = 0; i < shape.FaceWordCount(); ++i)
        EXPECT_EQ(shape.m_pFaces[i], body->m_pFaces[i]);

    const TCollisionShape& s = *body;
    ExpectClosedConvexHull(s);

    Pose pose;
    pose.q.Set(0, 0, 0, 1);
    pose.pos = Vec3{0, 0, 0};
    struct Ray
    {
        const char* name;
        Vec3 start, end;
        Vec3 point;
        Vec3 normal;
    };
    const float windscreen = 1.0f + (2.2f - 2.0f) / (2.2f - 0.5f) * 0.55f;
    const Ray rays[] = {
        {"onto the roof", {0.2f, 5, -0.4f}, {0.2f, -1, -0.4f}, {0.2f, 1.55f, -0.4f}, {0, 1, 0}},
        {"onto the bonnet slope", {0, 5, 2.0f}, {0, -1, 2.0f}, {0, windscreen, 2.0f}, {0, 0.9515f, 0.3078f}},
        {"into the right side", {-5, 0.6f, 0}, {5, 0.6f, 0}, {-0.85f, 0.6f, 0}, {-1, 0, 0}},
        {"into the front", {0, 0.6f, 9}, {0, 0.6f, 1}, {0, 0.6f, 2.2f}, {0, 0, 1}},
    };
    for (const Ray& r : rays)
    {
        SCOPED_TRACE(r.name);
        // The query also reads what earlier tests left on the contact list.
        col_ClearContacts();
        const TCollisionHit hit = s.FindNearestSegmentHit(r.start, r.end, pose);
        ASSERT_EQ(hit.m_kind, COL_HIT_IMPACT);
        EXPECT_NEAR(hit.m_point.x, r.point.x, 1e-4f);
        EXPECT_NEAR(hit.m_point.y, r.point.y, 1e-4f);
        EXPECT_NEAR(hit.m_point.z, r.point.z, 1e-4f);
        EXPECT_NEAR(hit.m_normal.x, r.normal.x, 1e-3f);
        EXPECT_NEAR(hit.m_normal.y, r.normal.y, 1e-3f);
        EXPECT_NEAR(hit.m_normal.z, r.normal.z, 1e-3f);
    }
    col_ClearContacts();
}

// The bounds file holds five reals the strict real reader takes (no integer tokens), around the whole
// ground, and the dynamics world makes its grid from it.
TEST_F(DemoCollision, ThePhysicsBoundsCoverTheGroundAndMakeTheWorldsGrid)
{
    TLex lex(GetAsset(DEMO_CITY_PHYSICS));
    float v[5];
    for (float& x : v)
    {
        ASSERT_EQ(lex.TokenType(), TLEX_REAL) << lex.m_Token;
        x = float(lex.GetFloat());
    }
    EXPECT_EQ(lex.TokenType(), TLEX_END);
    EXPECT_LT(v[0], -DEMO_GROUND_HALF);
    EXPECT_LT(v[1], -DEMO_GROUND_HALF);
    EXPECT_GT(v[2], DEMO_GROUND_HALF);
    EXPECT_GT(v[3], DEMO_GROUND_HALF);
    EXPECT_EQ(v[4], DEMO_PHYSICS_CELL);

    TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
    const TBodyGrid* grid = TDynamics::GetGrid();
    ASSERT_NE(grid, nullptr);
    const int32_t cells = int32_t(2.0f * DEMO_PHYSICS_HALF / DEMO_PHYSICS_CELL);
    EXPECT_EQ(grid->m_columns, cells);
    EXPECT_EQ(grid->m_rows, cells);
    // The block's centre lies in the middle cells; the whole ground in the inner cells, so that bodies
    // on it are never piled into the border ones.
    EXPECT_EQ(grid->Column(0.0f), cells / 2);
    for (float edge : {-DEMO_GROUND_HALF, DEMO_GROUND_HALF})
    {
        const float column = (edge + grid->m_offsetX) * grid->m_columnsPerUnit;
        const float row = (edge + grid->m_offsetZ) * grid->m_rowsPerUnit;
        EXPECT_GE(column, 1.0f);
        EXPECT_LT(column, float(cells - 1));
        EXPECT_GE(row, 1.0f);
        EXPECT_LT(row, float(cells - 1));
    }
    TDynamics::Shutdown();
}

// The crate is a unit cube of mass 1 about its centre of mass: 8 corners, 6 faces, 12 edges, the
// inertia of a solid cube, and it rests half a unit above what it stands on.
TEST_F(DemoCollision, TheCrateIsAUnitCubeOfMassOne)
{
    const TBuffer bytes = GetAsset(DEMO_CRATE_BODY);
    TRigidBody crate;
    crate.InitFromDesc(bytes.GetData(), bytes.Size(), DEMO_CRATE_BODY);
    ASSERT_NE(crate.m_pShape, nullptr);
    const TCollisionShape& s = *crate.m_pShape;
    EXPECT_EQ(s.m_vertexCount, 8);
    EXPECT_EQ(s.m_faceCount, 6);
    EXPECT_EQ(s.m_edgeCount, 12);
    ExpectClosedConvexHull(s);
    for (int32_t v = 0; v < s.m_vertexCount; ++v)
        for (float c : {s.m_pVertices[v].x, s.m_pVertices[v].y, s.m_pVertices[v].z})
            EXPECT_EQ(std::fabs(c), 0.5f) << "vertex " << v;
    EXPECT_EQ(crate.m_mass, 1.0f);
    EXPECT_EQ(crate.m_invMass, 1.0f);
    EXPECT_EQ(crate.m_centreOfMass.x, 0.0f);
    EXPECT_EQ(crate.m_centreOfMass.y, 0.0f);
    EXPECT_EQ(crate.m_centreOfMass.z, 0.0f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            EXPECT_NEAR(crate.m_inertia.m[i][j], i == j ? 1.0f / 6.0f : 0.0f, 1e-7f) << i << " " << j;
            EXPECT_NEAR(crate.m_invInertia.m[i][j], i == j ? 6.0f : 0.0f, 1e-5f) << i << " " << j;
        }

    // From above onto the top face, and into a side, at the crate's own pose.
    Pose pose;
    pose.q.Set(0, 0, 0, 1);
    pose.pos = Vec3{0, 0, 0};
    col_ClearContacts();
    TCollisionHit hit = s.FindNearestSegmentHit({0.2f, 3, 0.1f}, {0.2f, -3, 0.1f}, pose);
    ASSERT_EQ(hit.m_kind, COL_HIT_IMPACT);
    EXPECT_NEAR(hit.m_point.y, 0.5f, 1e-5f);
    EXPECT_NEAR(hit.m_normal.y, 1.0f, 1e-5f);
    col_ClearContacts();
    hit = s.FindNearestSegmentHit({-3, 0.1f, 0.3f}, {3, 0.1f, 0.3f}, pose);
    ASSERT_EQ(hit.m_kind, COL_HIT_IMPACT);
    EXPECT_NEAR(hit.m_point.x, -0.5f, 1e-5f);
    EXPECT_NEAR(hit.m_normal.x, -1.0f, 1e-5f);
    col_ClearContacts();
}
