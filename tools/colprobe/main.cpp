// colprobe: loads a static collision mesh by its descriptor name from the game folder and answers one
// query through the world queries, without a display.
//   colprobe [--desc NAME] --ray x0 y0 z0 x1 y1 z1 [--sweep R]
//   colprobe [--desc NAME] --box cx cy cz hx hy hz
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Core/startup/GameStartup.h"
#include "library/collision/TCollisionMesh.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/dbg.h"

namespace
{
const char kUsage[] =
    "usage: colprobe [--desc NAME] --ray x0 y0 z0 x1 y1 z1 [--sweep R]\n"
    "       colprobe [--desc NAME] --box cx cy cz hx hy hz\n"
    "  --desc NAME   collision mesh descriptor (default DemoCity_collision.txt)\n"
    "  --ray         the segment: prints 'hit fraction=F point=X Y Z normal=X Y Z feature=0xHHHHHHHH' or 'miss'\n"
    "  --sweep R     sweep a sphere of radius R along the segment instead\n"
    "  --box         prints 'triangles=N' and one line per static triangle inside the box\n";

// The six numbers in values serve both queries: the two ends of a segment for --ray, a centre and
// half extents for --box. Sharing them works because Parse accepts just one of the two flags.
struct Options
{
    std::string desc = "DemoCity_collision.txt";
    bool ray = false;
    bool box = false;
    float values[6] = {};
    bool sweep = false;
    float radius = 0.0f;
};

// Enters with i on the flag and steps before each read, so on success i rests on the last number
// taken and the caller's loop moves on to the next flag. On failure i and part of out have already
// changed, so the caller has to give up.
bool ReadFloats(int argc, char** argv, int& i, float* out, int n)
{
    for (int k = 0; k < n; ++k)
    {
        if (++i >= argc)
            return false;
        char* end = nullptr;
        out[k] = std::strtof(argv[i], &end);
        // The first test refuses text with no number in it, the second refuses trailing
        // characters: "1.5" passes, "1.5m" does not.
        if (end == argv[i] || *end)
            return false;
    }
    return true;
}

// A known flag whose values are missing or malformed makes its condition false and falls through
// to the last branch, so it is refused just like an unknown flag.
bool Parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--desc" && i + 1 < argc)
            o.desc = argv[++i];
        else if (a == "--ray" && ReadFloats(argc, argv, i, o.values, 6))
            o.ray = true;
        else if (a == "--box" && ReadFloats(argc, argv, i, o.values, 6))
            o.box = true;
        else if (a == "--sweep" && ReadFloats(argc, argv, i, &o.radius, 1))
            o.sweep = true;
        else
            return false;
    }
    // Neither query and both queries are refused alike, and a sweep needs a segment to run along.
    return o.ray != o.box && (!o.sweep || o.ray);
}

void PrintHit(const TCollisionHit& hit)
{
    if (hit.m_kind != COL_HIT_IMPACT)
    {
        std::printf("miss\n");
        return;
    }
    std::printf("hit fraction=%.6g point=%.6g %.6g %.6g normal=%.6g %.6g %.6g feature=0x%08X\n", double(hit.m_fraction),
                double(hit.m_point.x), double(hit.m_point.y), double(hit.m_point.z), double(hit.m_normal.x),
                double(hit.m_normal.y), double(hit.m_normal.z), unsigned(hit.m_feature));
}

void Run(const Options& o)
{
    // The queries below are static calls that are not handed this object, so it has to stay in
    // scope until they have answered.
    TStaticCollision world(o.desc.c_str());
    const Vec3 a{o.values[0], o.values[1], o.values[2]};
    const Vec3 b{o.values[3], o.values[4], o.values[5]};
    if (o.ray)
    {
        PrintHit(o.sweep ? TDynamics::SweepTestWorld(a, b, o.radius) : TDynamics::LineTestWorld(a, b));
        return;
    }
    // As a box, a is the centre and b the half extents: --box 0 1 0 5 1 5 covers x -5 to 5, y 0 to
    // 2 and z -5 to 5.
    TCollisionTriangle* list = TStaticCollision::CollectTriangles(AABox{a, b});
    int n = 0;
    for (const TCollisionTriangle* t = list; t; t = t->next)
        ++n;
    std::printf("triangles=%d\n", n);
    for (const TCollisionTriangle* t = list; t; t = t->next)
        std::printf("triangle attribute=0x%08X a=%.6g %.6g %.6g b=%.6g %.6g %.6g c=%.6g %.6g %.6g\n",
                    unsigned(t->attribute), double(t->a.x), double(t->a.y), double(t->a.z), double(t->b.x),
                    double(t->b.y), double(t->b.z), double(t->c.x), double(t->c.y), double(t->c.z));
    // The caller gives the list back. Both walks above move their own pointer, so list still holds
    // the head here.
    col_FreeTriangles(&list);
}
}  // namespace

int main(int argc, char** argv)
{
    Options o;
    TStartupOptions startup;
    startup.display = false;
    startup.logName = "colprobe.txt";
    return core_RunTool(
        argc, argv, kUsage, startup,
        [&](int count, char** args, TStartupOptions& options) {
            (void)options;
            return Parse(count, args, o);
        },
        [&] { Run(o); });
}
