#pragma once
// Clip, skeleton, skin, shape and set files made in memory for the skinned-animation tests, a game
// folder to put them in, and the text of the errors their loads raise.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/foundation/ByteOrder.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "library/render/TRender.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ErrorOf.h"
#include "tools/demogen/CollisionWriter.h"

namespace skintest
{
// The value of element i of bone b in frame k.
using TElement = std::function<float(int32_t k, int32_t b, int32_t i)>;

inline std::vector<uint8_t> Clip(int32_t frames, float fps, int32_t bones, const TElement& element)
{
    std::vector<uint8_t> out;
    le_PutI32(out, frames);
    le_PutF32(out, fps);
    le_PutI32(out, bones);
    for (int32_t k = 0; k < frames; ++k)
        for (int32_t b = 0; b < bones; ++b)
            for (int32_t i = 0; i < 16; ++i)
                le_PutF32(out, element(k, b, i));
    return out;
}

// Every element of frame k is k * 100 + b * 16 + i: each is told apart, and moves linearly in k.
inline float Numbered(int32_t k, int32_t b, int32_t i)
{
    return float(k * 100 + b * 16 + i);
}

inline std::vector<uint8_t> Skeleton(int32_t bones, int32_t dataBytes = 16)
{
    std::vector<uint8_t> out;
    le_PutI32(out, bones);
    out.resize(out.size() + size_t(dataBytes), 0);
    return out;
}

inline std::vector<uint8_t> Text(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A body descriptor and the unit box shape it names are needed by every set; the shape bytes come
// from the caller (the demo's writer makes them).
inline std::string BodyDescriptor(const std::string& shape)
{
    return "\"" + shape + "\"\n1.0\n0.5 0.5 0.5\n0.0\n0.0 0.0 0.0\n";
}

// A set's descriptor: the head, then each (type, file, cue, rate) line.
struct TClipLine
{
    std::string type;
    std::string file;
    std::string cue = "0.0";
    std::string rate = "1.0";
};
inline std::string SetText(const std::string& name, const std::string& skeleton, const std::string& defaultClip,
                           const std::string& body, const std::vector<TClipLine>& clips)
{
    std::string s = "\"" + name + "\" \"" + skeleton + "\" \"" + defaultClip + "\" \"" + body + "\"\nCLIPS\n";
    for (const TClipLine& c : clips)
        s += "\"" + c.type + "\" \"" + c.file + "\" " + c.cue + " " + c.rate + "\n";
    return s + "END\n";
}

// One skin polygon of n vertices, every vertex on the given bone numbers (and weights when b1 is
// set), each at (i, 0, 0).
inline void PutPolygon(std::vector<uint8_t>& out, uint32_t n, const uint8_t bones[4], const float* weights = nullptr)
{
    le_PutU32(out, n);
    for (uint32_t i = 0; i < n; ++i)
    {
        for (const float f : {float(i), 0.0f, 0.0f, 0.0f, 1.0f, 0.0f})
            le_PutF32(out, f);
        for (int j = 0; j < 4; ++j)
            out.push_back(bones[j]);
        if (bones[1] != 0)
            for (int j = 0; j < 4; ++j)
                if (bones[j] != 0)
                    le_PutF32(out, weights ? weights[j] : 0.25f);
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        le_PutU32(out, 0);
        le_PutF32(out, 0.0f);
        le_PutF32(out, 0.0f);
    }
}

// A part block: seven unread words, the polygon count, the polygons.
inline std::vector<uint8_t> PartBlock(int32_t count, const std::vector<uint8_t>& polygons, int32_t tag = 0)
{
    std::vector<uint8_t> out;
    le_PutI32(out, tag);
    out.resize(7 * 4, 0);
    le_PutI32(out, count);
    out.insert(out.end(), polygons.begin(), polygons.end());
    return out;
}

inline void PutBlock(std::vector<uint8_t>& out, const std::vector<uint8_t>& block)
{
    le_PutI32(out, int32_t(block.size()));
    out.insert(out.end(), block.begin(), block.end());
}

// A skin of the given levels; parts(level, part, alternate) gives each part block (empty: absent).
struct TSkinLayout
{
    std::string skeleton = "Walker";
    int32_t levels = 1;
    std::function<std::vector<uint8_t>(int32_t, int32_t, bool)> part;
    std::vector<std::vector<uint8_t>> extras;
    int32_t keptAnnounced = 0;
    std::vector<std::vector<uint8_t>> kept;
    std::vector<uint8_t> firstCap0;  // the first cap of part 0
};
inline std::vector<uint8_t> Skin(const TSkinLayout& s)
{
    std::vector<uint8_t> out;
    le_PutI32(out, int32_t(s.skeleton.size() + 1));
    out.insert(out.end(), s.skeleton.begin(), s.skeleton.end());
    out.push_back(0);
    le_PutI32(out, s.levels);
    for (int32_t d = 0; d < s.levels; ++d)
    {
        le_PutI32(out, d * 10);
        for (int32_t p = 0; p < 11; ++p)
            for (const bool alternate : {false, true})
                PutBlock(out, s.part ? s.part(d, p, alternate) : std::vector<uint8_t>());
    }
    le_PutI32(out, int32_t(s.extras.size()));
    for (const auto& e : s.extras)
        PutBlock(out, e);
    le_PutI32(out, s.keptAnnounced);
    if (s.keptAnnounced > 0)
    {
        le_PutI32(out, int32_t(s.kept.size()));
        for (const auto& k : s.kept)
            PutBlock(out, k);
    }
    for (int32_t p = 0; p < 11; ++p)
    {
        PutBlock(out, p == 0 ? s.firstCap0 : std::vector<uint8_t>());
        PutBlock(out, {});
    }
    return out;
}

// A game folder whose files are written first and then mounted.
class TFolder
{
public:
    TFolder() : m_Folders("bkn_anim") {}
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) { m_Folders.WriteGame("assets/" + name, bytes); }
    void Put(const std::string& name, const std::string& text) { Put(name, Text(text)); }
    bool Mount() { return MountAssetFolder(m_Folders.Root() + "/game"); }
    const std::string& Root() const { return m_Folders.Root(); }

private:
    TestGameFolders m_Folders;
};

// The program's renderer, for the scope of a test.
struct TRenderScope
{
    explicit TRenderScope(TRender* render) { g_pRender = render; }
    ~TRenderScope() { g_pRender = nullptr; }
    TRenderScope(const TRenderScope&) = delete;
    TRenderScope& operator=(const TRenderScope&) = delete;
};

// A tokenizer over a text, kept alive with its buffer.
struct TLexText
{
    explicit TLexText(const std::string& text) : buffer(text.data(), int32_t(text.size())), lex(buffer) {}
    TBuffer buffer;
    TLex lex;
};
// The shape asset of a unit box about the origin, for the bodies of the sets.
inline std::vector<uint8_t> BoxShape()
{
    TDemoHull hull;
    for (int32_t i = 0; i < 8; ++i)
        hull.vertices.push_back(Vec3{(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f});
    hull.faces = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    return demo_WriteShapeBlock(hull);
}

using ::ErrorOf;
}  // namespace skintest
