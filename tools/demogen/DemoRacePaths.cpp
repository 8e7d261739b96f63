#include "tools/demogen/DemoRacePaths.h"

#include <cmath>

#include "library/math/SplineLinear.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tools/demogen/DemoDatabase.h"

namespace
{
constexpr uint32_t SUBTYPE_INTERSECTION = 201;
constexpr uint32_t SUBTYPE_SUB_INTERSECTION = 202;
constexpr uint32_t SUBTYPE_SECTION = 220;

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The tree before it is numbered: a node and its children in order.
struct TTreeNode
{
    uint32_t kind = HNODE_TRANSFORM;
    int32_t index = 0;
    std::vector<TTreeNode> children;
};

void Number(const TTreeNode& node, std::vector<THieWriteDesc::Node>& out)
{
    const int32_t at = int32_t(out.size());
    out.push_back({node.kind, node.index, -1, -1});
    int32_t previous = -1;
    for (const TTreeNode& child : node.children)
    {
        const int32_t c = int32_t(out.size());
        if (previous < 0)
            out[size_t(at)].firstChild = c;
        else
            out[size_t(previous)].nextSibling = c;
        Number(child, out);
        previous = c;
    }
}

Mat34 Translation(const Vec3& p)
{
    Mat34 m;
    m.SetIdentity();
    m.pos = p;
    return m;
}
}  // namespace

std::vector<TDemoFile> demo_AIPathFiles(const TAIPathWriteSpec& spec, const std::string& folder, const std::string& base)
{
    std::vector<TDemoFile> files;
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    THieWriteDesc desc;
    const std::string lins = base + ".lins";
    desc.lineSetCount = int32_t(spec.sections.size());
    desc.lineSetNames = {lins};

    int32_t animators = 0;
    // A transform carrying the named subtype and fields; a plain one without fields.
    const auto transform = [&](const Mat34& m, uint32_t subtype, const std::vector<THieAnimatorField>& fields) {
        TTreeNode node;
        node.kind = HNODE_TRANSFORM;
        node.index = int32_t(desc.matrices.size());
        std::string name;
        if (subtype != 0)
        {
            name = base + "_" + std::to_string(animators++) + ".txt";
            files.push_back({prefix + name, Bytes(hie_WriteAnimator(subtype, fields))});
        }
        desc.matrices.push_back({m, name});
        return node;
    };
    Mat34 identity;
    identity.SetIdentity();
    const auto section = [&](int32_t s) {
        const TAIPathWriteSection& w = spec.sections[size_t(s)];
        TTreeNode data = transform(identity, SUBTYPE_SECTION,
                                   {THieAnimatorField::Float(w.entrySpeed), THieAnimatorField::Float(w.topSpeed),
                                    THieAnimatorField::Int(w.raceLine ? 1 : 0), THieAnimatorField::Int(w.startFinish ? 1 : 0)});
        TTreeNode line;
        line.kind = HNODE_LINESET;
        line.index = s;
        data.children.push_back(line);
        return data;
    };

    std::vector<TTreeNode> content;
    for (int32_t s = 0; s < int32_t(spec.sections.size()); ++s)
        if (spec.sections[size_t(s)].subIntersection < 0)
            content.push_back(section(s));
    for (int32_t i = 0; i < int32_t(spec.intersections.size()); ++i)
    {
        const TAIPathWriteIntersection& w = spec.intersections[size_t(i)];
        std::vector<THieAnimatorField> values = {THieAnimatorField::Float(w.period), THieAnimatorField::Float(w.timer),
                                                 THieAnimatorField::Int(w.lastPhase), THieAnimatorField::Int(w.phase)};
        values.resize(size_t(w.fields > 0 ? w.fields : 0), values.back());
        TTreeNode node = transform(Translation(w.position), SUBTYPE_INTERSECTION, values);
        for (int32_t k = 0; k < int32_t(spec.subIntersections.size()); ++k)
        {
            if (spec.subIntersections[size_t(k)].intersection != i)
                continue;
            // Undoes the intersection's translation, so that its sections stay where they are.
            const TAIPathWriteSubIntersection& ws = spec.subIntersections[size_t(k)];
            const std::vector<THieAnimatorField> phases(size_t(ws.fields > 0 ? ws.fields : 0), THieAnimatorField::Int(ws.phase));
            TTreeNode sub = transform(Translation(-w.position), SUBTYPE_SUB_INTERSECTION, phases);
            for (int32_t s = 0; s < int32_t(spec.sections.size()); ++s)
                if (spec.sections[size_t(s)].subIntersection == k)
                    sub.children.push_back(section(s));
            node.children.push_back(sub);
        }
        content.push_back(node);
    }

    // The outermost transform first, each further one inside the last.
    const int32_t levels = spec.transforms > 0 ? spec.transforms : 1;
    std::vector<TTreeNode> chain;
    for (int32_t k = 0; k < levels; ++k)
        chain.push_back(transform(k == 0 ? Translation(spec.offset) : identity, 0, {}));
    chain.back().children = content;
    for (int32_t k = levels - 1; k > 0; --k)
        chain[size_t(k - 1)].children.push_back(chain[size_t(k)]);
    Number(chain[0], desc.nodes);

    std::vector<uint8_t> lines;
    for (int32_t s = 0; s < int32_t(spec.sections.size()); ++s)
    {
        const std::vector<Vec3>& p = spec.sections[size_t(s)].points;
        SplineLinear_WriteLins(lines, (base + "_section" + std::to_string(s)).c_str(), p.data(), int32_t(p.size()));
    }
    files.push_back({prefix + lins, lines});
    files.push_back({prefix + base + ".hie", Bytes(hie_WriteDescriptor(desc))});
    return files;
}

// ---------------------------------------------------------------------------------------------------
// The block race: the ring road's middle line as the race line, clockwise from checkpoint A, and the
// two cross streets as four arms from the middles of the sides to the centre.

float demo_RaceTurnRadius()
{
    const float mid = 0.5f * (DEMO_BLOCK_HALF + DEMO_ROAD_HALF);
    // The apex sits radius x (1 - 1/sqrt 2) inside the corner of the two middle lines.
    return (mid - DEMO_BLOCK_HALF - 2.0f) / (1.0f - 1.0f / std::sqrt(2.0f));
}

TAIPathWriteSpec demo_RacePathSpec()
{
    const float mid = 0.5f * (DEMO_BLOCK_HALF + DEMO_ROAD_HALF);  // the road's middle line
    const float radius = demo_RaceTurnRadius();
    const float straight = mid - radius;  // from a side's middle to where its turn begins
    const float y = DEMO_PATH_HEIGHT;
    const Vec3 up{0.0f, 1.0f, 0.0f};
    // Speeds (units a second) the demo car holds on the straights and round the turns.
    const float straightEntry = 8.0f, straightTop = 14.0f;
    const float cornerEntry = 5.0f, cornerTop = 5.5f;

    TAIPathWriteSpec spec;
    // Side k's outward normal is at k quarter turns from east; it runs along `along`.
    for (int side = 0; side < 4; ++side)
    {
        const float a0 = float(side) * 0.5f * MATH_PI;
        const Vec3 normal{std::cos(a0), 0.0f, std::sin(a0)};
        const Vec3 along{-std::sin(a0), 0.0f, std::cos(a0)};
        const Vec3 middle = normal * mid + up * y;
        TAIPathWriteSection second;  // from the middle of the side to the turn
        for (float t : {0.0f, 0.5f, 1.0f})
            second.points.push_back(middle + along * (t * straight));
        second.entrySpeed = straightEntry;
        second.topSpeed = straightTop;
        second.raceLine = true;
        second.startFinish = side == 0;  // it starts on checkpoint A
        TAIPathWriteSection arc;
        const Vec3 centre = normal * straight + along * straight + up * y;
        for (int k = 0; k <= 6; ++k)
        {
            const float a = a0 + float(k) * (MATH_PI / 12.0f);
            arc.points.push_back(centre + Vec3{std::cos(a), 0.0f, std::sin(a)} * radius);
        }
        arc.entrySpeed = cornerEntry;
        arc.topSpeed = cornerTop;
        arc.raceLine = true;
        spec.sections.push_back(second);
        spec.sections.push_back(arc);
    }
    // The first halves, from each turn to the middle of the next side, close the loop.
    for (int side = 0; side < 4; ++side)
    {
        const float a0 = float(side) * 0.5f * MATH_PI;
        const Vec3 normal{std::cos(a0), 0.0f, std::sin(a0)};
        const Vec3 along{-std::sin(a0), 0.0f, std::cos(a0)};
        const Vec3 middle = normal * mid + up * y;
        TAIPathWriteSection first;
        for (float t : {-1.0f, -0.5f, 0.0f})
            first.points.push_back(middle + along * (t * straight));
        first.entrySpeed = straightEntry;
        first.topSpeed = straightTop;
        first.raceLine = true;
        spec.sections.push_back(first);
    }
    // The arms: from the middle of each side to the centre, where the four meet.
    for (int side = 0; side < 4; ++side)
    {
        const float a0 = float(side) * 0.5f * MATH_PI;
        const Vec3 normal{std::cos(a0), 0.0f, std::sin(a0)};
        TAIPathWriteSection arm;
        for (float t : {1.0f, 0.5f, 0.0f})
            arm.points.push_back(normal * (mid * t) + up * y);
        arm.entrySpeed = 20.0f;
        arm.topSpeed = 40.0f;
        spec.sections.push_back(arm);
    }

    // One intersection where each arm leaves the ring and one at the centre. At a side, the ring
    // going on and the arm turning off take turns; at the centre, east-west and north-south do.
    for (int side = 0; side < 4; ++side)
    {
        const float a0 = float(side) * 0.5f * MATH_PI;
        spec.intersections.push_back({Vec3{std::cos(a0) * mid, y, std::sin(a0) * mid}, 4.0f, 4.0f, 1, 0});
        const int32_t ringSub = int32_t(spec.subIntersections.size());
        spec.subIntersections.push_back({side, 0});
        spec.subIntersections.push_back({side, 1});
        spec.sections[size_t(2 * side)].subIntersection = ringSub;  // the half leaving the middle
        spec.sections[size_t(8 + side)].subIntersection = ringSub + 1;  // the half arriving there
    }
    spec.intersections.push_back({Vec3{0.0f, y, 0.0f}, 4.0f, 4.0f, 1, 0});
    const int32_t centreSub = int32_t(spec.subIntersections.size());
    spec.subIntersections.push_back({4, 0});
    spec.subIntersections.push_back({4, 1});
    for (int side = 0; side < 4; ++side)
        spec.sections[size_t(12 + side)].subIntersection = centreSub + side % 2;
    return spec;
}

namespace
{
// A circle of the intro's points about centre, its option file giving one pass its time (in 25ths of
// a second, the option file's frames) along the line set's node.
void AddIntroPath(std::vector<TDemoFile>& files, const char* model, const Vec3& centre, float radius)
{
    const std::string name = model;
    const std::string base = name.substr(0, name.find('.'));
    std::vector<Vec3> points;
    for (int32_t i = 0; i < DEMO_INTRO_PATH_POINTS; ++i)
    {
        const float a = 2.0f * MATH_PI * float(i) / float(DEMO_INTRO_PATH_POINTS);
        points.push_back(centre + Vec3{std::cos(a), 0.0f, std::sin(a)} * radius);
    }
    const std::string folder = std::string(DEMO_CITY_FOLDER) + "/";
    std::vector<uint8_t> lines;
    SplineLinear_WriteLins(lines, base.c_str(), points.data(), int32_t(points.size()));
    files.push_back({folder + base + ".lins", lines});
    THieWriteDesc desc;
    desc.lineSetCount = 1;
    desc.lineSetNames = {base + ".lins"};
    desc.matrices.push_back({Translation(Vec3{0.0f, 0.0f, 0.0f}), ""});
    desc.nodes = {{HNODE_TRANSFORM, 0, 1, -1}, {HNODE_LINESET, 0, -1, -1}};
    files.push_back({folder + name, Bytes(hie_WriteDescriptor(desc))});
    const int frames = int(std::lround(DEMO_INTRO_PASS_SECONDS * 25.0f));
    files.push_back({folder + base + ".txt", Bytes("OPT_PATH_SEQUENCE 1 1 " + std::to_string(frames) + "\n")});
}
}  // namespace

void demo_AddIntroPathFiles(std::vector<TDemoFile>& files)
{
    // Both about the start, where the car waits; the look-at circle at the car's height.
    const Vec3 start{DEMO_START_POS[0], 0.0f, DEMO_START_POS[2]};
    AddIntroPath(files, DEMO_INTRO_EYE_PATH, start + Vec3{0.0f, DEMO_INTRO_EYE_HEIGHT, 0.0f}, DEMO_INTRO_EYE_RADIUS);
    AddIntroPath(files, DEMO_INTRO_LOOK_AT_PATH, start + Vec3{0.0f, DEMO_START_POS[1], 0.0f},
                 DEMO_INTRO_LOOK_AT_RADIUS);
}

void demo_AddRacePathFiles(std::vector<TDemoFile>& files)
{
    for (TDemoFile& f : demo_AIPathFiles(demo_RacePathSpec(), DEMO_RACE_PATHS_FOLDER, DEMO_RACE_PATHS_BASE))
        files.push_back(std::move(f));
    demo_AddIntroPathFiles(files);
}
