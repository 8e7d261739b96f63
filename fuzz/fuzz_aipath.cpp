// AI path files. The input is one or more files separated by "----" lines, each a name line and then
// its bytes; the first is the path's descriptor. Whatever loads, one way and both ways, is queried,
// searched and stepped: every answer must stay inside the network.
#include <string>
#include <vector>

#include "ai/TAIPath.h"
#include "ai/TAIPathFinder.h"
#include "fuzz/FuzzCommon.h"

namespace
{
// Splits the input into named chunks, puts each in the shared assets, then loads the first name
// twice, as a TAIPath and as a TAIPathFinder. Both go through the same Check, and the finder is
// searched for routes as well. Each load has its own refusal guard, so text refused by one is
// still tried on the other.
bool PlainName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    // The cast matters because isalnum is undefined for a negative char.
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'))
            return false;
    return true;
}

void Check(TAIPath& path)
{
    const int32_t n = path.GetSectionCount();
    const Vec3 probes[] = {{0, 0, 0}, {36, 0.5f, 0}, {-1e6f, 3, 1e6f}};
    for (const Vec3& p : probes)
    {
        float distance = 0.0f, height = 0.0f;
        int32_t point = 0;
        const int32_t s = path.NearestSection(p, &distance, &point, &height);
        // -1 means no section was found, and then the point index is not judged.
        if (s < -1 || s >= n || (s >= 0 && (point < 0 || point >= path.GetSectionPointCount(s))))
            fuzz::Broken("nearest section outside the network");
        const int32_t r = path.NearestRaceLineIndex(p, &distance, &point, &height);
        if (r < -1 || r >= path.GetRaceLineLength())
            fuzz::Broken("nearest race-line entry outside the line");
        path.NearestIntersection(p);
    }
    // Asks two entries past the end on purpose: those must still answer a real section, even when
    // the line's length is 0.
    for (int32_t i = 0; i < path.GetRaceLineLength() + 2; ++i)
    {
        const int32_t s = path.GetRaceLineSection(i);
        if (s < 0 || s >= n)
            fuzz::Broken("race-line entry outside the network");
    }
    for (int32_t s = 0; s < n && s < 64; ++s)
    {
        for (int32_t k = 0; k < path.GetSuccessorCount(s); ++k)
            if (path.GetSuccessor(s, k) < 0 || path.GetSuccessor(s, k) >= n)
                fuzz::Broken("successor outside the network");
        // Guarded by itself, so a refusal here does not end the walk over the sections.
        fuzz::Refusable([&] { path.SectionMayGo(s); });
    }
    for (const float dt : {0.04f, 5.0f, 0.04f})
        path.UpdateIntersections(dt);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string sep = "\n----\n";
    const std::string all(reinterpret_cast<const char*>(data), size);
    std::string first;
    fuzz::Assets& assets = fuzz::Assets::Get();
    // An input ending in a separator leaves at equal to the size, giving one last empty chunk
    // whose empty name drops the whole input.
    for (size_t at = 0; at <= all.size();)
    {
        size_t end = all.find(sep, at);
        if (end == std::string::npos)
            end = all.size();
        const std::string chunk = all.substr(at, end - at);
        const size_t nl = chunk.find('\n');
        const std::string name = chunk.substr(0, nl);
        if (!PlainName(name))
            return 0;
        assets.Put(name, nl == std::string::npos ? std::string() : chunk.substr(nl + 1));
        if (first.empty())
            first = name;
        at = end + sep.size();
    }
    if (first.empty())
        return 0;
    fuzz::Refusable([&] {
        TAIPath path(first.c_str(), 0, false, 4);
        Check(path);
    });
    fuzz::Refusable([&] {
        TAIPathFinder finder(first.c_str(), 0);
        Check(finder);
        const int32_t n = finder.GetSectionCount();
        // Pairs sections from opposite ends: with 10 sections, 0 seeks 9, 1 seeks 8, up to 7
        // seeking 2.
        for (int32_t s = 0; s < n && s < 8; ++s)
            if (finder.FindRoute(s, n - 1 - s, finder.GetTwin(s)))
            {
                int32_t steps = 0;
                // The cap turns a loop in the parent links into a failure instead of a hang.
                for (const TAISearchNode* node = finder.GetGoalNode(); node; node = node->m_pParent)
                    if (++steps > TAIPathFinder::MAX_EXPANSIONS + 1)
                        fuzz::Broken("route chain longer than the search");
            }
    });
    return 0;
}
