// The demo block and car as the game finds them: generated into a game folder, found by name through
// the standard asset sources, loaded through the hierarchy cache with their textures read from
// their descriptors and images, and drawn into a recording renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/math/SpecialVolume.h"
#include "library/math/SplineBezier.h"
#include "library/math/SplineLinear.h"
#include "library/render/MeshRecord.h"
#include "library/render/TTexture.h"
#include "library/render/image/Targa.h"
#include "library/scene/HierarchyCache.h"
#include "library/scene/SplineHierarchy.h"
#include "library/scene/THierarchy.h"
#include "platform/sys/SysFile.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tools/demogen/DemoCarBody.h"
#include "tools/demogen/DemoCity.h"

namespace
{
std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Unit(const Vec3& v)
{
    return v * (1.0f / v.Length());
}

// A renderer whose textures come from the assets, the way the real loaders find them: the ".tx"
// descriptor of the name, then its 32-bit image by the name the descriptor gives. Records are shared
// by lower-case name and counted. Every mesh draw is kept with the texture in force and the number
// of polygons it emitted.
class AssetRender : public RecordingRender
{
public:
    struct Texture : TTextureRecord
    {
        std::string name;
        uint32_t width = 0, height = 0;  // of the descriptor's largest level
        TImage image;
    };
    struct MeshDraw
    {
        const TMeshRecord* mesh;
        const Texture* texture;
        size_t firstPolygon;
        size_t polygonCount;
    };

    AssetRender() { Initialize(640, 480, 32); }

    TTextureRecord* LoadTexture(const char* name) override
    {
        std::unique_ptr<Texture>& slot = textures[Lower(name)];
        if (slot)
        {
            ++slot->refCount;
            return slot.get();
        }
        slot = std::make_unique<Texture>();
        slot->handle = int32_t(textures.size());
        slot->refCount = 1;
        slot->kind = 1;
        slot->name = name;
        const TTexture descriptor(g_pAssetMgr->Get((std::string(name) + ".tx").c_str()));
        slot->width = descriptor.GetWidth();
        slot->height = descriptor.GetHeight();
        const TString image = descriptor.GetLevelImage(TEXIMG_RGBA32, slot->width, slot->height);
        if (image.c_str()[0])
            slot->image = tga_Parse(g_pAssetMgr->Get((std::string(image.c_str()) + ".tga").c_str()));
        return slot.get();
    }

    bool DrawMesh(const TMeshRecord* record, uint32_t hint) override
    {
        const size_t before = polygons.size();
        const bool drawn = TRender::DrawMesh(record, hint);
        draws.push_back(MeshDraw{record, static_cast<const Texture*>(GetRequestedPair().texture), before,
                                 polygons.size() - before});
        return drawn;
    }

    // Looks from eye at target, y up.
    void LookAt(const Vec3& eye, const Vec3& target)
    {
        const Vec3 z = Unit(eye - target);  // the camera looks down its -z
        const Vec3 x = Unit(Cross(Vec3{0.0f, 1.0f, 0.0f}, z));
        const Vec3 y = Cross(z, x);
        Mat34 camera;
        camera.rot.m[0][0] = x.x, camera.rot.m[0][1] = x.y, camera.rot.m[0][2] = x.z;
        camera.rot.m[1][0] = y.x, camera.rot.m[1][1] = y.y, camera.rot.m[1][2] = y.z;
        camera.rot.m[2][0] = z.x, camera.rot.m[2][1] = z.y, camera.rot.m[2][2] = z.z;
        camera.pos = eye;
        Mat34 view;
        camera.GetRigidInverse(&view);
        SetViewMatrix(view);
    }

    std::map<std::string, std::unique_ptr<Texture>> textures;
    std::vector<MeshDraw> draws;
};

// A mesh node met by a walk from the root, with what is in force there.
struct MeshUse
{
    int32_t node;
    int32_t mesh;
    int32_t textureSlot;
    Mat34 world;
    std::vector<int32_t> path;  // nodes from the root down to this one
};

void Walk(const THierarchy& h, const THierarchyNode* node, const Mat34& world, int32_t slot,
          std::vector<int32_t> path, std::vector<MeshUse>& out)
{
    for (; node; node = node->m_pNextSibling)
    {
        const int32_t index = int32_t(node - h.m_pNodes);
        std::vector<int32_t> here = path;
        here.push_back(index);
        ASSERT_LE(here.size(), size_t(h.m_iNodeCount)) << "the node links loop";
        Mat34 w = world;
        int32_t s = slot;
        if (node->m_uKind == HNODE_TRANSFORM)
            h.m_pMatrices[node->m_iIndex].Multiply(&w, world);
        else if (node->m_uKind == HNODE_TEXTURE)
            s = node->m_iIndex;
        else if (node->m_uKind == HNODE_MESH)
            out.push_back(MeshUse{index, node->m_iIndex, s, w, here});
        Walk(h, node->m_pFirstChild, w, s, here, out);
    }
}

std::vector<MeshUse> MeshUses(const THierarchy& h)
{
    std::vector<MeshUse> out;
    Mat34 identity;
    identity.SetIdentity();
    if (h.m_iNodeCount > 0)
        Walk(h, &h.m_pNodes[0], identity, -1, {}, out);
    return out;
}

// The faces of a converted mesh record: centroid and face normal of each polygon or triangle.
struct Face
{
    Vec3 centroid;
    Vec3 normal;
};

Vec3 ReadVec3(const float* f)
{
    return Vec3{f[0], f[1], f[2]};
}

std::vector<Face> Faces(const TMeshRecord& record, std::vector<Vec3>* positions)
{
    std::vector<Face> out;
    const uint32_t* w = static_cast<const uint32_t*>(record.Data());
    const auto floats = [](const uint32_t* p) { return reinterpret_cast<const float*>(p); };
    if (record.Type() == MESH_POLYGONLIST)
    {
        for (uint32_t i = 0; i < record.Count(); ++i)
        {
            const uint32_t n = *w++;
            Face face{Vec3{0.0f, 0.0f, 0.0f}, ReadVec3(floats(w))};
            w += 3;
            for (uint32_t k = 0; k < n; ++k, w += 3)
            {
                face.centroid += ReadVec3(floats(w)) * (1.0f / float(n));
                if (positions)
                    positions->push_back(ReadVec3(floats(w)));
            }
            w += 6 * n;
            out.push_back(face);
        }
    }
    else if (record.Type() == MESH_INDEXEDCORNERS)
    {
        const uint32_t vertexCount = *w++;
        const float* p = floats(w);
        if (positions)
            for (uint32_t v = 0; v < vertexCount; ++v)
                positions->push_back(ReadVec3(p + 3 * v));
        w += 3 * vertexCount;
        for (uint32_t i = 0; i < record.Count(); ++i, w += 24)
        {
            Face face{Vec3{0.0f, 0.0f, 0.0f}, ReadVec3(floats(w))};
            for (int c = 0; c < 3; ++c)
                face.centroid += ReadVec3(p + 3 * w[3 + c]) * (1.0f / 3.0f);
            out.push_back(face);
        }
    }
    else
    {
        ADD_FAILURE() << "the demo has no mesh records of type " << record.Type();
    }
    return out;
}
}  // namespace

class DemoAssetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("BKN_GAME_DIR", m_Game.Path().c_str(), 1);
        setenv("BKN_USER_DIR", m_User.Path().c_str(), 1);
        std::string error;
        ASSERT_EQ(demo_WriteFiles(m_Game.Path(), error), int32_t(demo_BuildFiles().size())) << error;
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        m_pRender = std::make_unique<AssetRender>();
        m_pRender->SetFarPlane(400.0f);
        hie_SetRender(m_pRender.get());
        m_iLiveAtStart = THierarchy::GetLiveCount();
        m_iCacheAtStart = hie_GetHierarchyCache().Count();
    }
    void TearDown() override
    {
        EXPECT_EQ(THierarchy::GetLiveCount(), m_iLiveAtStart) << "a hierarchy outlived its test";
        EXPECT_EQ(hie_GetHierarchyCache().Count(), m_iCacheAtStart) << "a cache record outlived its test";
        if (m_pRender)
        {
            for (const auto& [name, texture] : m_pRender->textures)
                EXPECT_EQ(texture->refCount, 0) << "texture " << name << " was not released";
        }
        hie_SetRender(nullptr);
        m_pRender.reset();
        AssetMgr_Destroy();
        unsetenv("BKN_GAME_DIR");
        unsetenv("BKN_USER_DIR");
    }

    // The texture in a slot of the hierarchy, as this renderer made it.
    static const AssetRender::Texture* SlotTexture(const THierarchy& h, int32_t slot)
    {
        return static_cast<const AssetRender::Texture*>(h.GetTexture(slot));
    }

    SpecialVolume* LoadVolumes()
    {
        return new SpecialVolume(GetAsset(DEMO_VOLUME_MESH), GetAsset(DEMO_VOLUME_HEADER));
    }

    rendertest::TempFolder m_Game;
    rendertest::TempFolder m_User;
    std::unique_ptr<AssetRender> m_pRender;
    int32_t m_iLiveAtStart = 0;
    int32_t m_iCacheAtStart = 0;
};

// Asset names are file names looked up without regard to case, whatever their folder: two files
// of one name would hide each other. The build writes only what changed.
TEST_F(DemoAssetsTest, FileNamesAreUniqueAndOnlyChangedFilesAreRewritten)
{
    std::set<std::string> names;
    for (const TDemoFile& f : demo_BuildFiles())
    {
        EXPECT_EQ(f.path.rfind("assets/", 0), 0u) << f.path << " lies outside the assets folder";
        EXPECT_FALSE(f.bytes.empty()) << f.path;
        EXPECT_TRUE(names.insert(Lower(f.path.substr(f.path.find_last_of('/') + 1))).second)
            << f.path << " has the name of another file";
    }

    std::string error;
    EXPECT_EQ(demo_WriteFiles(m_Game.Path(), error), 0) << error;
    const std::string model = m_Game.Path() + "/" + DEMO_CITY_FOLDER + "/" + DEMO_CITY_MODEL;
    std::vector<uint8_t> original;
    ASSERT_TRUE(sys_ReadWholeFile(model.c_str(), original));
    ASSERT_TRUE(sys_WriteFileAtomic(model.c_str(), "0", 1));
    EXPECT_EQ(demo_WriteFiles(m_Game.Path(), error), 1) << error;
    std::vector<uint8_t> restored;
    ASSERT_TRUE(sys_ReadWholeFile(model.c_str(), restored));
    EXPECT_EQ(restored, original);
}

// Every model loads by name through the cache, gets every texture it names from a descriptor and
// a whole opaque image, and draws each of its mesh nodes with polygons under that texture.
TEST_F(DemoAssetsTest, EveryModelLoadsThroughTheCacheAndDrawsTexturedPolygons)
{
    struct Case
    {
        const char* model;
        Vec3 eye, target;
        size_t meshNodes;
        std::vector<std::string> textures;
        int32_t lineSets;
        // Loaded but not drawn until something asks for them.
        std::vector<std::string> unshown = {};
    };
    const Case cases[] = {
        {DEMO_CITY_MODEL, {20.0f, 110.0f, 95.0f}, {0.0f, 0.0f, 0.0f}, 3 + 2 * DEMO_BUILDING_COUNT,
         {"DemoRoad", "DemoPavement", "DemoGrass", "DemoWall", "DemoRoof"}, 0},
        // The body's three parts, its doors, bonnet and bumper, the driver's head and the wheels; the
        // damaged paint waits for a crash.
        {DEMO_CAR_MODEL, {5.0f, 3.5f, 7.0f}, {0.0f, 0.6f, 0.0f},
         DEMO_CAR_DAMAGE_NODE_COUNT + DEMO_CAR_DOOR_COUNT + 3 + DEMO_CAR_WHEEL_COUNT,
         {"DemoCarBody", "DemoCarWheel", DEMO_CAR_BASE_SKIN_DAMAGED}, 0, {DEMO_CAR_BASE_SKIN_DAMAGED}},
        {DEMO_PATH_MODEL, {0.0f, 100.0f, 80.0f}, {0.0f, 0.0f, 0.0f}, 0, {}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.model);
        THierarchy* h = hie_GetInstancedHierarchy(c.model);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->m_iLineSetCount, c.lineSets);

        ASSERT_EQ(h->GetTextureCount(), int32_t(c.textures.size()));
        for (int32_t slot = 0; slot < h->GetTextureCount(); ++slot)
        {
            const AssetRender::Texture* t = SlotTexture(*h, slot);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->name, c.textures[size_t(slot)]);
            EXPECT_EQ(h->FindTextureSlot(c.textures[size_t(slot)].c_str()), slot);
            EXPECT_GT(t->width, 0u);
            EXPECT_EQ(t->image.m_Format, IMGFMT_RGBA32) << t->name;
            EXPECT_EQ(uint32_t(t->image.m_Width), t->width) << t->name;
            EXPECT_EQ(uint32_t(t->image.m_Height), t->height) << t->name;
            ASSERT_TRUE(t->image.HasAllPixels()) << t->name;
            const uint8_t* px = t->image.m_Pixels.GetData();
            for (int32_t i = 0; i < t->image.m_Width * t->image.m_Height; ++i)
                ASSERT_EQ(px[4 * i + 3], 128) << t->name << " is not opaque at pixel " << i;
        }

        m_pRender->Clear();
        m_pRender->draws.clear();
        m_pRender->LookAt(c.eye, c.target);
        m_pRender->SetWorldIdentity();
        h->Draw(0, VIS_PARTIAL | CLIP_ALL);

        EXPECT_EQ(m_pRender->draws.size(), c.meshNodes);
        std::set<std::string> used;
        for (const AssetRender::MeshDraw& d : m_pRender->draws)
        {
            ASSERT_NE(d.texture, nullptr) << "a mesh was drawn without a texture";
            used.insert(d.texture->name);
            EXPECT_GT(d.polygonCount, 0u) << "nothing of a mesh under " << d.texture->name << " faces the camera";
            for (size_t p = d.firstPolygon; p < d.firstPolygon + d.polygonCount; ++p)
                EXPECT_EQ(m_pRender->polygons[p].state.texture, d.texture);
        }
        std::set<std::string> shown(c.textures.begin(), c.textures.end());
        for (const std::string& t : c.unshown)
            shown.erase(t);
        EXPECT_EQ(used, shown);
        if (c.meshNodes == 0)
        {
            EXPECT_TRUE(m_pRender->polygons.empty());
        }
        hie_ReleasInstancedHierarchy(c.model);
    }
}

// Seen from outside, every face of a model is a front face: a face that pointed inwards would be
// culled where it should show and drawn where it should hide. Flat surfaces face up.
TEST_F(DemoAssetsTest, EveryFaceOfTheBlockAndTheCarPointsOutwards)
{
    for (const char* model : {DEMO_CITY_MODEL, DEMO_CAR_MODEL})
    {
        SCOPED_TRACE(model);
        THierarchy* h = hie_GetInstancedHierarchy(model);
        ASSERT_NE(h, nullptr);
        ASSERT_GT(h->m_iMeshCount, 0);
        for (int32_t m = 0; m < h->m_iMeshCount; ++m)
        {
            const TMeshRecord* record = h->m_ppMeshes[m];
            ASSERT_NE(record, nullptr);
            std::vector<Vec3> positions;
            const std::vector<Face> faces = Faces(*record, &positions);
            ASSERT_FALSE(faces.empty()) << "mesh " << m;
            bool flat = true;
            for (const Vec3& p : positions)
                flat = flat && p.y == positions[0].y;
            const Vec3 centre{record->centre[0], record->centre[1], record->centre[2]};
            for (size_t f = 0; f < faces.size(); ++f)
            {
                EXPECT_NEAR(faces[f].normal.Length(), 1.0f, 1e-4f) << "mesh " << m << " face " << f;
                if (flat)
                    EXPECT_GT(faces[f].normal.y, 0.999f) << "mesh " << m << " face " << f << " faces down";
                else
                    EXPECT_GT(Dot(faces[f].centroid - centre, faces[f].normal), 0.0f)
                        << "mesh " << m << " face " << f << " faces inwards";
            }
        }
        hie_ReleasInstancedHierarchy(model);
    }
}

// The car has a body and four separate wheels, each under its own offset and centred nodes, one at
// each corner, standing on the ground.
TEST_F(DemoAssetsTest, CarHasFourSeparateWheelsAtItsCorners)
{
    THierarchy* h = hie_GetInstancedHierarchy(DEMO_CAR_MODEL);
    ASSERT_NE(h, nullptr);
    const int32_t wheelSlot = h->FindTextureSlot("DemoCarWheel");
    const int32_t bodySlot = h->FindTextureSlot("DemoCarBody");
    ASSERT_GE(wheelSlot, 0);
    ASSERT_GE(bodySlot, 0);

    std::vector<MeshUse> wheels;
    int bodies = 0, drivers = 0;
    for (const MeshUse& use : MeshUses(*h))
    {
        if (use.textureSlot == wheelSlot)
            wheels.push_back(use);
        else if (use.textureSlot == bodySlot)
        {
            // The body's parts (the three dented ones, the doors, the bonnet, the bumper with its pivot
            // strip and the part kept out of the damage) and, beside them under the body node, the
            // driver's head.
            const bool driver = std::find(use.path.begin(), use.path.end(), DEMO_CAR_DRIVER_NODE) != use.path.end();
            ++(driver ? drivers : bodies);
            EXPECT_EQ(use.path.at(1), DEMO_CAR_BODY_NODE);
        }
        else
            ADD_FAILURE() << "mesh node " << use.node << " has no texture of the car";
    }
    EXPECT_EQ(bodies, DEMO_CAR_DAMAGE_NODE_COUNT + DEMO_CAR_DOOR_COUNT + 4);
    EXPECT_EQ(drivers, 1);
    ASSERT_EQ(wheels.size(), size_t(DEMO_CAR_WHEEL_COUNT));

    // Corner i: front left, front right, rear left, rear right; x is the car's left, z its front.
    std::set<int> corners;
    for (const MeshUse& w : wheels)
    {
        const Vec3& at = w.world.pos;
        const int corner = (at.z > 0.0f ? 0 : 2) + (at.x > 0.0f ? 0 : 1);
        EXPECT_TRUE(corners.insert(corner).second) << "two wheels at corner " << corner;
        const auto has = [&](int32_t node) {
            return std::find(w.path.begin(), w.path.end(), node) != w.path.end();
        };
        EXPECT_TRUE(has(DEMO_CAR_WHEEL_OFFSET_NODES[corner])) << "corner " << corner;
        EXPECT_TRUE(has(DEMO_CAR_WHEEL_CENTRED_NODES[corner])) << "corner " << corner;
        EXPECT_TRUE(h->IsTransformNode(DEMO_CAR_WHEEL_OFFSET_NODES[corner]));
        EXPECT_TRUE(h->IsTransformNode(DEMO_CAR_WHEEL_CENTRED_NODES[corner]));
        EXPECT_GT(std::fabs(at.x), 0.5f);
        EXPECT_GT(std::fabs(at.z), 1.0f);

        std::vector<Vec3> positions;
        Faces(*h->m_ppMeshes[w.mesh], &positions);
        ASSERT_FALSE(positions.empty());
        float lowest = positions[0].y;
        for (const Vec3& p : positions)
            lowest = std::fmin(lowest, p.y);
        EXPECT_NEAR(at.y + lowest, 0.0f, 1e-4f) << "wheel at corner " << corner << " does not touch the ground";
        EXPECT_NEAR(at.y, DEMO_CAR_WHEEL_RADIUS, 1e-5f);
    }
    hie_ReleasInstancedHierarchy(DEMO_CAR_MODEL);
}

// The path is a closed loop along the road: it stays on the road, goes once round every building
// and passes checkpoint A, then checkpoint B, then comes back to A.
TEST_F(DemoAssetsTest, PathClosesAroundTheBlockThroughEveryCheckpointInTurn)
{
    // Paths made by name load their hierarchies while this test runs.
    ScopedGlobal keepLoader(g_pSplineModelLoader);
    spline_UseHierarchies();
    {
        SplineBezier path{TString(DEMO_PATH_MODEL)};
        ASSERT_EQ(path.GetLineSetCount(), 1);
        EXPECT_TRUE(path.IsClosed());
        const SplineLinear& line = path.GetLineSets()[0];
        const int32_t n = line.m_iCount;
        ASSERT_GE(n, 8);

        // Along every segment, the closing one included: on the road, at the path's height.
        for (int32_t i = 0; i < n; ++i)
        {
            const Vec3& a = line.m_pPoints[i];
            const Vec3& b = line.m_pPoints[(i + 1) % n];
            EXPECT_GT((b - a).Length(), 1.0f) << "segment " << i;
            for (int k = 0; k <= 10; ++k)
            {
                const Vec3 p = a + (b - a) * (float(k) / 10.0f);
                const float ring = std::fmax(std::fabs(p.x), std::fabs(p.z));
                EXPECT_GT(ring, DEMO_BLOCK_HALF) << "segment " << i << " leaves the road for the block";
                EXPECT_LT(ring, DEMO_ROAD_HALF) << "segment " << i << " leaves the road for the grass";
                EXPECT_FLOAT_EQ(p.y, DEMO_PATH_HEIGHT);
            }
        }

        // Winding number about each building's corners: the loop goes round all of them once.
        for (const TDemoBuilding& b : g_DemoBuildings)
        {
            for (int c = 0; c < 4; ++c)
            {
                const float x = b.x + (c & 1 ? b.halfX : -b.halfX);
                const float z = b.z + (c & 2 ? b.halfZ : -b.halfZ);
                double turn = 0.0;
                for (int32_t i = 0; i < n; ++i)
                {
                    const Vec3& p = line.m_pPoints[i];
                    const Vec3& q = line.m_pPoints[(i + 1) % n];
                    const double a0 = std::atan2(double(p.z - z), double(p.x - x));
                    const double a1 = std::atan2(double(q.z - z), double(q.x - x));
                    double d = a1 - a0;
                    while (d > std::numbers::pi)
                        d -= 2.0 * std::numbers::pi;
                    while (d < -std::numbers::pi)
                        d += 2.0 * std::numbers::pi;
                    turn += d;
                }
                EXPECT_NEAR(std::fabs(turn), 2.0 * std::numbers::pi, 1e-3) << "building at " << b.x << ", " << b.z;
            }
        }

        std::unique_ptr<SpecialVolume> volumes(LoadVolumes());
        std::vector<int32_t> hits;
        for (int32_t i = 0; i < n; ++i)
        {
            const int32_t id = volumes->Test(line.m_pPoints[i], line.m_pPoints[(i + 1) % n], SPECVOL_CHECKPOINT);
            if (id >= 0 && (hits.empty() || hits.back() != id))
                hits.push_back(id);
        }
        // The loop starts on checkpoint A, so its closing segment comes back into A.
        ASSERT_GE(hits.size(), 2u);
        EXPECT_EQ(hits.back(), hits.front());
        hits.pop_back();
        EXPECT_EQ(hits, (std::vector<int32_t>{0, 1, 2}));
    }
}

// The checkpoints' volumes hold the points inside their boxes and nothing outside, and the shared
// type table gives no type a sound.
TEST_F(DemoAssetsTest, CheckpointVolumesHoldTheirInsideOnly)
{
    std::unique_ptr<SpecialVolume> volumes(LoadVolumes());
    const TDemoCheckpoint& a = g_DemoCheckpoints[0];
    const TDemoCheckpoint& b = g_DemoCheckpoints[1];
    const TDemoCheckpoint& c3 = g_DemoCheckpoints[2];
    struct Case
    {
        const char* what;
        Vec3 point;
        int32_t id;
    };
    const Case cases[] = {
        {"centre of A", a.centre, 0},
        {"centre of B", b.centre, 1},
        {"centre of C", c3.centre, 2},
        {"beyond C's side", c3.centre + Vec3{c3.half.x + 0.2f, 0.0f, 0.0f}, -1},
        {"inside a corner of A", a.centre + a.half * 0.95f, 0},
        {"inside the opposite corner of B", b.centre - b.half * 0.95f, 1},
        {"beyond A's far face", a.centre + Vec3{0.0f, 0.0f, a.half.z + 0.2f}, -1},
        {"beyond A's near face", a.centre - Vec3{0.0f, 0.0f, a.half.z + 0.2f}, -1},
        {"above A", a.centre + Vec3{0.0f, a.half.y + 0.2f, 0.0f}, -1},
        {"below A", a.centre - Vec3{0.0f, a.half.y + 0.2f, 0.0f}, -1},
        {"past A's outer end", a.centre + Vec3{a.half.x + 0.2f, 0.0f, 0.0f}, -1},
        {"middle of the block", {0.0f, 1.0f, 0.0f}, -1},
        {"north side of the road", {0.0f, DEMO_PATH_HEIGHT, 36.0f}, -1},
    };
    for (const Case& c : cases)
    {
        SpecialVolumeEntry* hit = nullptr;
        EXPECT_EQ(volumes->TestPoint(c.point, SPECVOL_CHECKPOINT, &hit), c.id) << c.what;
        EXPECT_EQ(hit != nullptr, c.id >= 0) << c.what;
    }
    for (int32_t id = 0; id < DEMO_CHECKPOINT_COUNT; ++id)
    {
        const SpecialVolumeEntry* v = volumes->FindVolume(SPECVOL_CHECKPOINT, id);
        ASSERT_NE(v, nullptr) << "checkpoint " << id;
        EXPECT_NEAR((v->centre - g_DemoCheckpoints[id].centre).Length(), 0.0f, 1e-4f) << "checkpoint " << id;
    }
    EXPECT_EQ(volumes->FindVolume(SPECVOL_CHECKPOINT, DEMO_CHECKPOINT_COUNT), nullptr);
    for (int32_t type = SPECVOL_TRIGGER; type < SPECVOL_TYPE_COUNT; ++type)
        EXPECT_EQ(volumes->TestPoint(a.centre, type), -1) << "type " << type;

    // A car driving along the road enters A through its near face, 4 of its 10 metres in.
    float fraction = -1.0f;
    const Vec3 from = a.centre + Vec3{0.0f, 0.0f, -5.0f};
    const Vec3 to = a.centre + Vec3{0.0f, 0.0f, 5.0f};
    EXPECT_EQ(volumes->Test(from, to, SPECVOL_CHECKPOINT, nullptr, &fraction), 0);
    EXPECT_NEAR(fraction, 0.4f, 1e-5f);

    for (const SpecialVolumeTypeInfo& t : SpecialVolume::s_TypeTable)
        for (int32_t sample : t.samples)
            EXPECT_EQ(sample, -1);
}
