#include "tools/demogen/DemoCarBody.h"

#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/scene/THierarchy.h"
#include "tools/demogen/CollisionWriter.h"

namespace
{
const Vec3 UP{0.0f, 1.0f, 0.0f};

Vec3 Unit(const Vec3& v)
{
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : v;
}

Mat34 Translation(const Vec3& at)
{
    Mat34 m;
    m.SetIdentity();
    m.pos = at;
    return m;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// --- faces ---------------------------------------------------------------------------------------

struct TUv
{
    float u, v;
};

// A rectangle origin + s a + t b (s, t in 0..1), cut into cells about the vertex spacing apart, with
// its texture an affine map of s and t (so that any part of it shows the texture as the whole does).
// Corners run counter-clockwise about a x b.
struct TFace
{
    Vec3 origin, a, b;
    TUv uv0, uvA, uvB;
    uint32_t shade;
    // A face nobody looks at (the underside, a panel's back) is one cell: the drawing pays for every
    // triangle, and a dent there shows nowhere.
    bool coarse = false;

    int32_t CellsA() const { return Cells(a); }
    int32_t CellsB() const { return Cells(b); }
    Vec3 At(int32_t i, int32_t j) const
    {
        return origin + a * (float(i) / float(CellsA())) + b * (float(j) / float(CellsB()));
    }
    TUv UvAt(const Vec3& p) const
    {
        const Vec3 d = p - origin;
        const float s = DotProduct(d, a) / a.LengthSq();
        const float t = DotProduct(d, b) / b.LengthSq();
        return TUv{uv0.u + s * uvA.u + t * uvB.u, uv0.v + s * uvA.v + t * uvB.v};
    }
    int32_t Cells(const Vec3& edge) const
    {
        const int32_t n = coarse ? 1 : int32_t(std::lround(edge.Length() / DEMO_CAR_VERTEX_SPACING));
        return n < 1 ? 1 : n;
    }
};

// The face of the quad about c with half axes u and v, textured (u0, v0) at c - u + v to (u1, v1) at
// c + u - v: the box car's quads, one face each.
TFace QuadFace(const Vec3& c, const Vec3& u, const Vec3& v, uint32_t shade, float u0, float v0, float u1, float v1)
{
    return TFace{c - u - v, u * 2.0f, v * 2.0f, TUv{u0, v1}, TUv{u1 - u0, 0.0f}, TUv{0.0f, v0 - v1}, shade};
}

// The same face with its texture taken from another face in its plane, so that a panel laid over the
// body shows the paint beneath it.
TFace Retextured(TFace face, const TFace& from)
{
    face.uv0 = from.UvAt(face.origin);
    const TUv ua = from.UvAt(face.origin + face.a);
    const TUv ub = from.UvAt(face.origin + face.b);
    face.uvA = TUv{ua.u - face.uv0.u, ua.v - face.uv0.v};
    face.uvB = TUv{ub.u - face.uv0.u, ub.v - face.uv0.v};
    return face;
}

// The part of a face whose z lies in [z0, z1], textured as the whole face is there.
TFace Between(const TFace& f, float z0, float z1)
{
    TFace part = f;
    const auto cut = [&](Vec3& edge) {
        const float s0 = (z0 - f.origin.z) / edge.z, s1 = (z1 - f.origin.z) / edge.z;
        const float lo = std::fmax(std::fmin(s0, s1), 0.0f), hi = std::fmin(std::fmax(s0, s1), 1.0f);
        part.origin = f.origin + edge * lo;
        edge = edge * (hi - lo);
    };
    if (f.a.z != 0.0f)
        cut(part.a);
    else if (f.b.z != 0.0f)
        cut(part.b);
    return Retextured(part, f);
}

TFace Coarse(TFace face)
{
    face.coarse = true;
    return face;
}

// One colour of the texture all over the face.
TFace Flat(TFace face, TUv at, uint32_t shade)
{
    face.uv0 = at;
    face.uvA = face.uvB = TUv{0.0f, 0.0f};
    face.shade = shade;
    return face;
}

// The faces of an axis-aligned box in the order and texturing of the box car's: front (+z), +x, back
// (-z), -x, top, and the bottom when asked; the sides take (u0, v0)-(u1, v1), the top and bottom
// (tu0, tv0)-(tu1, tv1).
struct TBoxFaces
{
    TFace front, left, back, right, top, bottom;
};

TBoxFaces BoxFaces(const Vec3& centre, const Vec3& half, float u0, float v0, float u1, float v1, float tu0, float tv0,
                   float tu1, float tv1)
{
    const Vec3 sideV = UP * half.y;
    const auto side = [&](const Vec3& normal, float along, float out, uint32_t shade) {
        return QuadFace(centre + normal * out, CrossProduct(UP, normal) * along, sideV, shade, u0, v0, u1, v1);
    };
    TBoxFaces f{};
    f.front = side(Vec3{0.0f, 0.0f, 1.0f}, half.x, half.z, 0xFFFFFFu);
    f.left = side(Vec3{1.0f, 0.0f, 0.0f}, half.z, half.x, 0xE0E0E0u);
    f.back = side(Vec3{0.0f, 0.0f, -1.0f}, half.x, half.z, 0xC4C4C4u);
    f.right = side(Vec3{-1.0f, 0.0f, 0.0f}, half.z, half.x, 0xE0E0E0u);
    f.top = QuadFace(centre + UP * half.y, Vec3{0.0f, 0.0f, half.z}, Vec3{half.x, 0.0f, 0.0f}, 0xFFFFFFu, tu0, tv0,
                     tu1, tv1);
    f.bottom = QuadFace(centre - UP * half.y, Vec3{half.x, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, half.z}, 0x808080u, tu0,
                        tv0, tu1, tv1);
    return f;
}

// --- meshes --------------------------------------------------------------------------------------

// Indexed triangles over shared positions: where faces meet, their corners are one vertex, so that
// a dent bends the seam instead of opening it. Positions are shared to the millimetre. Faces are
// given in the car frame and written in the frame of the node the mesh hangs under (`toLocal` takes
// car-frame points there).
class TMeshBuilder
{
public:
    TMeshBuilder() { m_ToLocal.SetIdentity(); }
    explicit TMeshBuilder(const Mat34& toLocal) : m_ToLocal(toLocal) {}

    // Cells added from now on whose middles lie over this stretch of x and z are left out (the lower
    // box's top under the cabin); an empty stretch leaves none out.
    void SetHole(float x0, float x1, float z0, float z1)
    {
        m_Hole[0] = x0;
        m_Hole[1] = x1;
        m_Hole[2] = z0;
        m_Hole[3] = z1;
    }

    // Cells [i0, i1) x [j0, j1) of the face.
    void AddCells(const TFace& f, int32_t i0, int32_t i1, int32_t j0, int32_t j1)
    {
        Vec3 normal;
        m_ToLocal.RotateVector(&normal, Unit(CrossProduct(f.a, f.b)));
        const auto corner = [&](int32_t i, int32_t j) {
            const Vec3 p = f.At(i, j);
            const TUv uv = f.UvAt(p);
            Vec3 local;
            m_ToLocal.TransformPoint(&local, p);
            return THieMeshCorner{Index(local), f.shade, uv.u, uv.v, normal};
        };
        for (int32_t i = i0; i < i1; ++i)
            for (int32_t j = j0; j < j1; ++j)
            {
                const Vec3 middle = (f.At(i, j) + f.At(i + 1, j + 1)) * 0.5f;
                if (middle.x > m_Hole[0] && middle.x < m_Hole[1] && middle.z > m_Hole[2] && middle.z < m_Hole[3])
                    continue;
                const THieMeshCorner c00 = corner(i, j), c10 = corner(i + 1, j), c11 = corner(i + 1, j + 1),
                                     c01 = corner(i, j + 1);
                m_Triangles.push_back({{c00, c10, c11}});
                m_Triangles.push_back({{c00, c11, c01}});
            }
    }
    void AddFace(const TFace& f) { AddCells(f, 0, f.CellsA(), 0, f.CellsB()); }
    // The part of the face whose z lies in [z0, z1] (to the nearest cell line).
    void AddFaceBetween(const TFace& f, float z0, float z1)
    {
        const auto range = [&](const Vec3& edge, int32_t cells, int32_t& lo, int32_t& hi) {
            const float s0 = (z0 - f.origin.z) / edge.z, s1 = (z1 - f.origin.z) / edge.z;
            lo = int32_t(std::lround(std::fmin(s0, s1) * float(cells)));
            hi = int32_t(std::lround(std::fmax(s0, s1) * float(cells)));
            lo = lo < 0 ? 0 : lo;
            hi = hi > cells ? cells : hi;
        };
        int32_t i0 = 0, i1 = f.CellsA(), j0 = 0, j1 = f.CellsB();
        if (f.a.z != 0.0f)
            range(f.a, f.CellsA(), i0, i1);
        else if (f.b.z != 0.0f)
            range(f.b, f.CellsB(), j0, j1);
        else if (f.origin.z < z0 || f.origin.z > z1)
            return;
        if (i0 < i1 && j0 < j1)
            AddCells(f, i0, i1, j0, j1);
    }
    void AddBox(const TBoxFaces& box, bool bottom)
    {
        for (const TFace* f : {&box.front, &box.left, &box.back, &box.right, &box.top})
            AddFace(*f);
        if (bottom)
            AddFace(box.bottom);
    }

    int32_t VertexCount() const { return int32_t(m_Positions.size()); }
    void Append(std::vector<uint8_t>& out, const char* what) const
    {
        if (VertexCount() > DEMO_CAR_MESH_VERTICES_MAX)
            dbg_ThrowError("demogen: the car's %s has %d vertices (at most %d)\n", what, VertexCount(),
                           DEMO_CAR_MESH_VERTICES_MAX);
        hie_AppendIndexedCornerMesh(out, m_Positions, m_Triangles);
    }

private:
    int32_t Index(const Vec3& p)
    {
        const auto key = std::make_tuple(std::lround(p.x * 1000.0f), std::lround(p.y * 1000.0f), std::lround(p.z * 1000.0f));
        const auto found = m_Index.find(key);
        if (found != m_Index.end())
            return found->second;
        const int32_t index = int32_t(m_Positions.size());
        m_Positions.push_back(p);
        m_Index.emplace(key, index);
        return index;
    }

    Mat34 m_ToLocal;
    float m_Hole[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<Vec3> m_Positions;
    std::vector<THieMeshTriangle> m_Triangles;
    std::map<std::tuple<long, long, long>, int32_t> m_Index;
};

// --- the body's shape and parts -----------------------------------------------------------------

// The box car: a lower box over the wheels, painted all round and on top (the lower half of the
// texture), and a cabin on it set back from the front, glass round its sides under a painted roof.
TBoxFaces LowerBox()
{
    return BoxFaces(Vec3{0.0f, 0.65f, 0.0f}, Vec3{0.85f, 0.35f, 2.2f}, 0.0f, 0.5f, 1.0f, 1.0f, 0.05f, 0.55f, 0.95f, 0.95f);
}

constexpr Vec3 kCabinCentre{0.0f, 1.275f, -0.4f};
constexpr Vec3 kCabinHalf{0.75f, 0.275f, 0.9f};

TBoxFaces Cabin()
{
    return BoxFaces(kCabinCentre, kCabinHalf, 0.0f, 0.0f, 1.0f, 0.5f, 0.05f, 0.55f, 0.95f, 0.95f);
}

// Where the lower box is cut into the three parts: the middle runs under the cabin and the doors.
constexpr float kMiddleFront = 0.7f;
constexpr float kMiddleRear = -0.9f;
constexpr float kBodyFront = 2.2f;
constexpr float kBodyRear = -2.2f;

// Texture spots of the body texture: the dark seam under the glass, and the white stripe.
constexpr TUv kSeam{0.5f, 32.5f / 64.0f};
constexpr TUv kStripe{0.5f, 45.5f / 64.0f};

// A panel over the body face `under`: a thin box about centre whose outer face lies just out of that
// face and whose inner face lies inside the body. The outer face shows the paint beneath it, the rims
// the seam's dark line (the gap round a door), the inner face the paint's colour.
TBoxFaces Panel(const Vec3& centre, const Vec3& half, const TFace& under)
{
    TBoxFaces f = BoxFaces(centre, half, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    for (TFace* face : {&f.front, &f.left, &f.back, &f.right, &f.top, &f.bottom})
    {
        const Vec3 normal = Unit(CrossProduct(face->a, face->b));
        const Vec3 faceNormal = Unit(CrossProduct(under.a, under.b));
        const float along = DotProduct(normal, faceNormal);
        if (along > 0.5f)
        {
            *face = Retextured(*face, under);
            face->shade = under.shade;
        }
        else if (along < -0.5f)
            *face = Coarse(Flat(*face, under.UvAt(under.origin + (under.a + under.b) * 0.5f), 0x909090u));
        else
            *face = Flat(*face, kSeam, 0xA0A0A0u);
    }
    return f;
}

// The parts, in the car frame: each hangs under a node placed at its centre, which is also where its
// body's centre of mass lies, so that the part is drawn where its body is once it falls away.
struct TPart
{
    const char* name;
    Vec3 centre;
    Vec3 half;
};
// The doors over the middle of each side between the wheel arches, 2 cm proud of it; the bonnet
// over the front between the windscreen and the nose; the bumper across the nose's foot.
constexpr TPart kDoorL{"DoorL", {0.855f, 0.68f, -0.15f}, {0.015f, 0.3f, 0.65f}};
constexpr TPart kDoorR{"DoorR", {-0.855f, 0.68f, -0.15f}, {0.015f, 0.3f, 0.65f}};
constexpr TPart kBonnet{"Bonnet", {0.0f, 1.005f, 1.45f}, {0.72f, 0.015f, 0.6f}};
constexpr TPart kBumper{"Bumper", {0.0f, 0.38f, 2.205f}, {0.8f, 0.08f, 0.035f}};

// The pivots: the doors turn about y at their front edges and open outwards, the bonnet about x at
// its rear edge and opens upwards; in degrees, shut at 0. A part set hanging on its hinge is pushed
// toward -x of its frame (a door) or -y (a bonnet), so the frames of the left door and the bonnet
// are turned half round (about y, about z) to have that push open them.
struct TPivot
{
    Vec3 at;
    int32_t axis;
    float open;
    int32_t turnedAbout;  // -1 not turned, else the axis turned half round
};
constexpr TPivot kDoorLPivot{{0.855f, 0.68f, 0.5f}, 1, -70.0f, 1};
constexpr TPivot kDoorRPivot{{-0.855f, 0.68f, 0.5f}, 1, 70.0f, -1};
constexpr TPivot kBonnetPivot{{0.0f, 1.005f, 0.85f}, 0, 60.0f, 2};

// The pivot's place and turn, in the car frame.
Mat34 PivotFrame(const TPivot& pivot)
{
    Mat34 m = Translation(pivot.at);
    if (pivot.turnedAbout == 1)
        mat33_RotationY(&m.rot, std::numbers::pi_v<float>);
    else if (pivot.turnedAbout == 2)
        mat33_RotationZ(&m.rot, std::numbers::pi_v<float>);
    // Exactly half round: no sine left over to tilt the part.
    for (auto& row : m.rot.m)
        for (float& v : row)
            v = std::round(v);
    return m;
}

constexpr float kDoorMass = 25.0f;
constexpr float kBonnetMass = 15.0f;
constexpr float kBumperMass = 10.0f;

TDemoHull BoxHull(const Vec3& half)
{
    TDemoHull hull;
    for (int32_t i = 0; i < 8; ++i)
        hull.vertices.push_back(Vec3{(i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z});
    // -x, +x, -y, +y, -z, +z.
    hull.faces = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    return hull;
}

// A part's body: a box of the part's size about its centre of mass (the dimensions are the full
// size, which gives the solid box's inertia).
std::vector<uint8_t> PartBody(const TPart& part, float mass)
{
    return demo_WriteBodyBlock(mass, part.half * 2.0f, Vec3{0.0f, 0.0f, 0.0f}, demo_WriteShapeBlock(BoxHull(part.half)));
}

// A damage node's record: softness, kind 0 (dented, and broken open by the dent's depth), the dent
// that knocks it loose, current angle 0 (closed), the two texture slots the loader fills, the open
// angle, and the paint and the damaged paint.
std::vector<THieAnimatorField> DamageFields(float detach)
{
    return {THieAnimatorField::Float(DEMO_CAR_SOFTNESS),
            THieAnimatorField::Int(0),
            THieAnimatorField::Float(detach),
            THieAnimatorField::Float(0.0f),
            THieAnimatorField::Int(0),
            THieAnimatorField::Int(0),
            THieAnimatorField::Float(DEMO_CAR_OPEN_ANGLE),
            THieAnimatorField::Text(DEMO_CAR_BASE_SKIN),
            THieAnimatorField::Text(DEMO_CAR_BASE_SKIN_DAMAGED)};
}

// Adds nodes below existing ones, each after its parent's last child.
class TNodeAdder
{
public:
    explicit TNodeAdder(THieWriteDesc& desc) : m_Desc(desc) {}

    int32_t Add(uint32_t kind, int32_t index, int32_t parent)
    {
        const int32_t n = int32_t(m_Desc.nodes.size());
        m_Desc.nodes.push_back(THieWriteDesc::Node{kind, index, -1, -1});
        THieWriteDesc::Node& p = m_Desc.nodes[size_t(parent)];
        if (p.firstChild < 0)
            p.firstChild = n;
        else
        {
            int32_t last = p.firstChild;
            while (m_Desc.nodes[size_t(last)].nextSibling >= 0)
                last = m_Desc.nodes[size_t(last)].nextSibling;
            m_Desc.nodes[size_t(last)].nextSibling = n;
        }
        return n;
    }
    // A transform of the matrix (in its parent's frame) with the named animator, or none.
    int32_t Frame(int32_t parent, const Mat34& m, const std::string& animator = "")
    {
        m_Desc.matrices.push_back({m, animator});
        return Add(HNODE_TRANSFORM, int32_t(m_Desc.matrices.size()) - 1, parent);
    }
    int32_t Transform(int32_t parent, const Vec3& at, const std::string& animator = "")
    {
        return Frame(parent, Translation(at), animator);
    }
    int32_t Mesh(int32_t parent, std::vector<uint8_t>& meshes, const TMeshBuilder& mesh, const char* what)
    {
        mesh.Append(meshes, what);
        return Add(HNODE_MESH, m_Desc.meshCount++, parent);
    }
    int32_t Body(int32_t parent, const std::string& asset)
    {
        m_Desc.bodies.push_back(asset);
        return Add(HNODE_BODY, int32_t(m_Desc.bodies.size()) - 1, parent);
    }

private:
    THieWriteDesc& m_Desc;
};

void Expect(int32_t node, int32_t expected, const char* what)
{
    if (node != expected)
        dbg_ThrowError("demogen: the car's %s lands on node %d, not %d\n", what, int(node), int(expected));
}

int Clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}
}  // namespace

void demo_AppendCarBody(THieWriteDesc& desc, std::vector<uint8_t>& meshes, std::vector<TDemoFile>& files,
                        const std::string& folder)
{
    if (int32_t(desc.nodes.size()) <= DEMO_CAR_BODY_COLLISION_NODE ||
        desc.nodes[DEMO_CAR_BODY_GROUP_NODE].kind != HNODE_GROUP ||
        desc.nodes[DEMO_CAR_BODY_COLLISION_NODE].kind != HNODE_BODY)
        dbg_ThrowError("demogen: the car's body group and body node are not where its parts go\n");
    const auto animator = [&](const std::string& name, uint32_t subtype, const std::vector<THieAnimatorField>& fields) {
        const std::string asset = "DemoCar" + name + ".anim";
        files.push_back({folder + "/" + asset, Bytes(hie_WriteAnimator(subtype, fields))});
        return asset;
    };
    const std::string holderAnim = animator("Holder", HSUB_BODYOWNER, {THieAnimatorField::Int(0)});
    const std::string hiddenAnim = animator("Hidden", HSUB_HIDDEN, {});

    TNodeAdder nodes(desc);
    const int32_t group = DEMO_CAR_BODY_GROUP_NODE;
    const Vec3 origin{0.0f, 0.0f, 0.0f};
    const TBoxFaces lower = LowerBox();
    const TBoxFaces cabin = Cabin();

    // The three parts of the body, each a damage node over the body's paint.
    const struct
    {
        const char* name;
        float z0, z1;
        bool cabin;
    } sections[DEMO_CAR_DAMAGE_NODE_COUNT] = {
        {"Front", kMiddleFront, kBodyFront, false},
        {"Middle", kMiddleRear, kMiddleFront, true},
        {"Rear", kBodyRear, kMiddleRear, false},
    };
    for (int32_t s = 0; s < DEMO_CAR_DAMAGE_NODE_COUNT; ++s)
    {
        TMeshBuilder mesh;
        const float z0 = sections[s].z0, z1 = sections[s].z1;
        for (const TFace* f : {&lower.front, &lower.left, &lower.back, &lower.right})
            mesh.AddFaceBetween(*f, z0, z1);
        mesh.AddFace(Coarse(Between(lower.bottom, z0, z1)));
        // The top is open where the cabin stands on it.
        mesh.SetHole(kCabinCentre.x - kCabinHalf.x, kCabinCentre.x + kCabinHalf.x, kCabinCentre.z - kCabinHalf.z,
                     kCabinCentre.z + kCabinHalf.z);
        mesh.AddFaceBetween(lower.top, z0, z1);
        mesh.SetHole(0.0f, 0.0f, 0.0f, 0.0f);
        if (sections[s].cabin)
            mesh.AddBox(cabin, false);
        const int32_t node =
            nodes.Transform(group, origin, animator(sections[s].name, HSUB_TEXTUREPAIR, DamageFields(1.0e26f)));
        Expect(node, DEMO_CAR_DAMAGE_NODES[s], sections[s].name);
        nodes.Mesh(nodes.Add(HNODE_TEXTURE, 0, node), meshes, mesh, sections[s].name);
    }

    // A bit: its holder (whose first word says whether it has fallen away), the bit at the part's
    // centre with its paint and dentable mesh, and its body beside it.
    const auto bit = [&](int32_t parent, const Mat34& parentFrame, const TPart& part, const TBoxFaces& faces,
                         float detach, float mass) {
        const int32_t holder = nodes.Transform(parent, origin, holderAnim);
        // At the part's centre, turned as its parent is.
        Mat34 fromParent;
        parentFrame.GetRigidInverse(&fromParent);
        Vec3 at;
        fromParent.TransformPoint(&at, part.centre);
        const int32_t node = nodes.Transform(holder, at,
                                             animator(std::string(part.name) + "Bit", HSUB_FOLLOWBODY, DamageFields(detach)));
        Mat34 frame = parentFrame;
        frame.pos = part.centre;
        Mat34 toLocal;
        frame.GetRigidInverse(&toLocal);
        TMeshBuilder mesh(toLocal);
        mesh.AddBox(faces, true);
        nodes.Mesh(nodes.Add(HNODE_TEXTURE, 0, node), meshes, mesh, part.name);
        const std::string body = std::string("DemoCar") + part.name + ".dcol";
        files.push_back({folder + "/" + body, PartBody(part, mass)});
        nodes.Body(holder, body);
        return node;
    };
    const auto hinged = [&](const TPart& part, const TPivot& pivot, const TFace& under, float detach, float mass,
                            int32_t expected) {
        const std::vector<THieAnimatorField> fields = {THieAnimatorField::Int(pivot.axis), THieAnimatorField::Float(0.0f),
                                                       THieAnimatorField::Float(0.0f),
                                                       THieAnimatorField::Float(pivot.open)};
        const Mat34 frame = PivotFrame(pivot);
        const int32_t node = nodes.Frame(group, frame, animator(part.name, HSUB_TURNED, fields));
        Expect(node, expected, part.name);
        bit(node, frame, part, Panel(part.centre, part.half, under), detach, mass);
    };
    hinged(kDoorL, kDoorLPivot, lower.left, DEMO_CAR_DOOR_DETACH, kDoorMass, DEMO_CAR_DOOR_NODES[0]);
    hinged(kDoorR, kDoorRPivot, lower.right, DEMO_CAR_DOOR_DETACH, kDoorMass, DEMO_CAR_DOOR_NODES[1]);
    hinged(kBonnet, kBonnetPivot, lower.top, DEMO_CAR_BONNET_DETACH, kBonnetMass, DEMO_CAR_BONNET_NODE);

    // The bumper: chrome (the white stripe, shaded grey) all over. When it breaks loose it hangs from
    // the end of its pivot strip (along its top) nearest the blow.
    TBoxFaces chrome = BoxFaces(kBumper.centre, kBumper.half, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    for (TFace* f : {&chrome.front, &chrome.left, &chrome.back, &chrome.right, &chrome.top, &chrome.bottom})
        *f = Flat(*f, kStripe, f->shade == 0xFFFFFFu ? 0xC8C8C8u : 0x9C9C9Cu);
    const int32_t bumper = bit(group, Translation(origin), kBumper, chrome, DEMO_CAR_BUMPER_DETACH, kBumperMass);
    Expect(bumper, DEMO_CAR_BUMPER_NODE, "bumper");
    {
        desc.materials.push_back(THieWriteDesc::Material{});
        const int32_t pivot = nodes.Transform(bumper, Vec3{0.0f, kBumper.half.y, 0.0f}, hiddenAnim);
        const int32_t material = nodes.Add(HNODE_MATERIAL, int32_t(desc.materials.size()) - 1, pivot);
        const Vec3 a{2.0f * kBumper.half.x, 0.0f, 0.0f}, b{0.0f, 0.0f, -2.0f * kBumper.half.z};
        // Corners run counter-clockwise about a x b = +y: the strip faces up.
        TMeshBuilder strip;
        strip.AddCells(TFace{Vec3{-kBumper.half.x, 0.0f, kBumper.half.z}, a, b, kStripe, {0, 0}, {0, 0}, 0xFFFFFFu}, 0,
                       1, 0, 1);
        nodes.Mesh(nodes.Add(HNODE_TEXTURE, 0, material), meshes, strip, "bumper's pivot strip");
    }

    // Kept out of the damage, never drawn nor dented: the body's outline as a plain polygon list, a
    // kind of mesh the damage's set-up complains of anywhere else below the body.
    {
        const int32_t hidden = nodes.Transform(group, origin, hiddenAnim);
        Expect(hidden, DEMO_CAR_HIDDEN_NODE, "hidden part");
        std::vector<std::vector<THieMeshVertex>> outline;
        for (const TFace* f : {&lower.front, &lower.left, &lower.back, &lower.right, &lower.top, &lower.bottom})
        {
            const Vec3 n = Unit(CrossProduct(f->a, f->b));
            outline.push_back({THieMeshVertex{f->origin, n, f->shade, 0.0f, 0.0f},
                               THieMeshVertex{f->origin + f->a, n, f->shade, 0.0f, 0.0f},
                               THieMeshVertex{f->origin + f->a + f->b, n, f->shade, 0.0f, 0.0f},
                               THieMeshVertex{f->origin + f->b, n, f->shade, 0.0f, 0.0f}});
        }
        hie_AppendPolygonListMesh(meshes, outline);
        nodes.Add(HNODE_MESH, desc.meshCount++, nodes.Add(HNODE_TEXTURE, 0, hidden));
    }
    files.push_back({folder + "/" + DEMO_CAR_BEND_SHAPE, demo_WriteShapeBlock(demo_CarHull())});
}

TDemoCarPaint demo_DamagedCarPixel(int x, int y, TDemoCarPaint paint, TDemoCarPaint seam)
{
    const int n = rnd_Rand() % 13 - 6;
    if (y < 32)
    {
        if (x < 2 || x >= 62 || y < 2 || y >= 30)
            return TDemoCarPaint{30, 30, 30};
        // Cracks running out from a point low on the glass.
        const float dx = float(x) - 40.0f, dy = float(y) - 22.0f;
        const float angle = std::atan2(dy, dx);
        const float crack = std::fabs(std::remainder(angle, 0.7f));
        const bool ring = std::fabs(std::sqrt(dx * dx + dy * dy) - 9.0f) < 0.8f;
        if (crack < 0.05f || ring)
            return TDemoCarPaint{210, 215, 220};
        return TDemoCarPaint{40 + y / 2, 55 + y / 2, 70 + y / 2};
    }
    if (y == 32 || y == 33)
        return seam;
    // Scratches across the paint down to the bare metal, and dark dents.
    if ((x + 2 * y) % 23 == 0 || (3 * x - y + 64) % 29 == 0)
        return TDemoCarPaint{Clamp255(170 + n), Clamp255(170 + n), Clamp255(165 + n)};
    const float dx = float(x % 32) - 16.0f, dy = float(y) - 50.0f;
    const bool dent = dx * dx + 2.0f * dy * dy < 60.0f;
    const int shade = dent ? 55 : 80;
    if (y >= 44 && y <= 47)
        return TDemoCarPaint{Clamp255(200 * shade / 80 + n), Clamp255(200 * shade / 80 + n), Clamp255(195 * shade / 80 + n)};
    return TDemoCarPaint{Clamp255(paint.r * shade / 100 + n), Clamp255(paint.g * shade / 100 + n / 2),
                         Clamp255(paint.b * shade / 100 + n / 2)};
}
