#pragma once
// What the widget tests of the front end share: menu fonts read from a descriptor text without a
// renderer, the reading of the counted polygons the menu hands DrawPolygons, a recording renderer
// that names the textures it loads, and one that keeps where each text polygon went.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/menu/MenuPrimitives.h"
#include "library/foundation/TBuffer.h"
#include "library/render/font/TFont.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"

// --- fonts -----------------------------------------------------------------------------------------

// One line of a font descriptor: the glyph of code `ch`, `advance` pixels wide and 16 high, from the
// given rectangle of its page (the pages are never drawn).
inline std::string TestGlyph(int ch, int advance, const char* rect = "0.0 0.0 0.1 0.1")
{
    return std::to_string(ch) + " " + rect + " " + std::to_string(advance) + " 16\n";
}

// Reads the glyph lines into the font, closed by the descriptor's end mark.
inline void ParseTestGlyphs(MenuFont* font, std::string glyphs, const char* name = "test")
{
    glyphs += "-1\n";
    font->GetFont()->ParseDescriptor(TBuffer(glyphs.c_str(), int32_t(glyphs.size())), name);
}

// The letters and the space 10 wide, "W" 20, every glyph 16 high (so the line height is 16); made
// without a renderer, as the menu fonts' descriptors are read.
inline std::unique_ptr<MenuFont> MakeMenuTestFont()
{
    ScopedGlobal<TRender*> noRender(g_pRender, nullptr);
    auto font = std::make_unique<MenuFont>("test");
    std::string glyphs;
    for (int ch = 'a'; ch <= 'z'; ++ch)
        glyphs += TestGlyph(ch, 10);
    glyphs += TestGlyph(' ', 10);
    glyphs += TestGlyph('W', 20, "0.2 0.0 0.4 0.1");
    ParseTestGlyphs(font.get(), glyphs);
    return font;
}

// Every printable character of a font that is there already (the manager's) `advance` wide.
inline void GiveAdvances(MenuFont* font, int32_t advance)
{
    std::string glyphs;
    for (int ch = 32; ch < 127; ++ch)
        glyphs += TestGlyph(ch, advance);
    ParseTestGlyphs(font, glyphs, "frame test");
}

// --- what the menu draws ---------------------------------------------------------------------------

struct DrawnVertex
{
    float x, y, z;
    uint32_t colour;  // 0 when the format has no colours
    float u, v;
};

// The vertices of one counted polygon in the menu's vertex format: the count, then for each vertex
// its position, its colour when the format has colours and its texture coordinates when it has them.
inline std::vector<DrawnVertex> ReadMenuPolygon(const void* data, uint32_t format)
{
    const uint32_t* w = static_cast<const uint32_t*>(data);
    const auto f = [&] {
        float v;
        std::memcpy(&v, w++, 4);
        return v;
    };
    std::vector<DrawnVertex> vertices(*w++);
    for (DrawnVertex& v : vertices)
    {
        v.x = f();
        v.y = f();
        v.z = f();
        v.colour = (format & VFMT_COLOUR) ? *w++ : 0u;
        if (format & VFMT_UV)
        {
            v.u = f();
            v.v = f();
        }
    }
    return vertices;
}

// The recording renderer, taught to name its textures: each load makes a record of its own, kept
// until the renderer goes, whose handle is its place in the order of the loads; the references left
// on them show what a widget gave back.
class NamingRender : public RecordingRender
{
public:
    TTextureRecord* LoadTexture(const char* name) override
    {
        m_Records.push_back(std::make_unique<TTextureRecord>());
        TTextureRecord* record = m_Records.back().get();
        record->handle = int32_t(m_Records.size());
        record->refCount = 1;
        m_Names.push_back(name);
        return record;
    }
    std::string NameOf(const TTextureRecord* record) const
    {
        return record ? m_Names[size_t(record->handle - 1)] : "";
    }
    size_t LoadedTextures() const { return m_Records.size(); }
    int LiveTextures() const
    {
        int live = 0;
        for (const auto& r : m_Records)
            live += r->refCount;
        return live;
    }

private:
    std::vector<std::unique_ptr<TTextureRecord>> m_Records;
    std::vector<std::string> m_Names;
};

// Keeps, for every polygon drawn, where it went, its first vertex colour and its state.
class MenuTextRender : public RecordingRender
{
public:
    struct Draw
    {
        Vec3 at;          // the world matrix's position
        float x0, y0;     // the first vertex, in the world matrix's space
        uint32_t colour;  // the first vertex's, when the format has colours
        uint32_t state;
    };
    MenuTextRender() { Initialize(640, 480, 32); }
    bool IsSoftware() override { return false; }
    void DrawPolygons(const void* data, int32_t /*count*/) override
    {
        const std::vector<DrawnVertex> vertices = ReadMenuPolygon(data, GetVertexFormat());
        ASSERT_FALSE(vertices.empty());
        Mat34 world;
        GetWorldMatrix(&world);
        draws.push_back(Draw{world.pos, vertices[0].x, vertices[0].y, vertices[0].colour, m_RequestedPair.flags});
    }
    int CountState(uint32_t state) const
    {
        int n = 0;
        for (const Draw& d : draws)
            n += d.state == state;
        return n;
    }
    std::vector<Draw> draws;
};
