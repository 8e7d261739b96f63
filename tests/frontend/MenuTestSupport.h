#pragma once
// What the widget tests of the front end share: menu fonts read from a descriptor text without a
// renderer, the reading of the counted polygons the menu hands DrawPolygons, a recording renderer
// that names the textures it loads, and one that keeps where each text polygon went; a screen's
// widgets looked up and clicked, stand-ins for the screens it opens, the door model the menu manager
// shuts and opens, and the files and output a test reads back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/menu/LoadingScreen.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPage.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuText.h"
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

// --- a screen's widgets ----------------------------------------------------------------------------

// The node's own children of one kind, in order.
template <typename T>
std::vector<T*> Children(const MenuNode& node)
{
    std::vector<T*> out;
    for (MenuNode* n = node.GetFirstChild(); n != nullptr; n = n->GetNextSibling())
        if (auto* t = dynamic_cast<T*>(n))
            out.push_back(t);
    return out;
}

// The node's own button with that caption; null when there is none.
inline MenuButton* FindButton(const MenuNode& node, const std::string& caption)
{
    for (MenuButton* b : Children<MenuButton>(node))
        if (b->GetCaption() != nullptr && caption == b->GetCaption()->GetText())
            return b;
    return nullptr;
}

// Where a node sits, in menu units (the tests run at scale 1).
inline Vec3 At(const MenuNode* node)
{
    Vec3 p;
    node->GetPosition(&p);
    return p;
}

// A click of a control as the pointer gives it: down, then up over it.
inline void Click(MenuControl* control)
{
    control->OnPointerDown(0.0f, 0.0f);
    control->OnPointerUp(0.0f, 0.0f);
}

// --- the screens a screen opens --------------------------------------------------------------------

// A plain screen that stands in for one a screen under test opens.
inline MenuPage* MakeStandInScreen(MenuManager*)
{
    return new TMenu();
}

// Screens of the type are made by the given maker (the stand-in unless named) while this lives; the
// maker it replaced comes back at its end.
class ScopedScreenMaker
{
public:
    explicit ScopedScreenMaker(int32_t type, MenuScreenMaker maker = MakeStandInScreen)
        : m_iType(type), m_Old(MenuManager::RegisterScreenMaker(type, maker))
    {
    }
    ~ScopedScreenMaker() { MenuManager::RegisterScreenMaker(m_iType, m_Old); }
    ScopedScreenMaker(const ScopedScreenMaker&) = delete;
    ScopedScreenMaker& operator=(const ScopedScreenMaker&) = delete;

private:
    int32_t m_iType;
    MenuScreenMaker m_Old;
};

// --- the door model --------------------------------------------------------------------------------

// The door model the menu manager shuts and opens, made from the one the asset manager finds now; the
// doors and the loading overlay, which the managers keep from one to the next, go with it.
class MenuDoorsModel
{
public:
    MenuDoorsModel()
    {
        // The model wants a renderer for its texture; the menu itself runs without one.
        ScopedGlobal<TRender*> useRender(g_pRender, &m_Render);
        pMenuDoors = new MenuDoors();
    }
    ~MenuDoorsModel()
    {
        {
            ScopedGlobal<TRender*> useRender(g_pRender, &m_Render);
            delete pMenuDoors;
            pMenuDoors = nullptr;
        }
        delete pLoadingScreen;
        pLoadingScreen = nullptr;
    }
    MenuDoorsModel(const MenuDoorsModel&) = delete;
    MenuDoorsModel& operator=(const MenuDoorsModel&) = delete;

private:
    RecordingRender m_Render;
};

// --- files and output ------------------------------------------------------------------------------

inline std::vector<uint8_t> Bytes(std::string_view text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The whole file; empty when there is none.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What f printed (the manager's report lines); a fatal error still shows it.
template <typename F>
std::string CaptureOutput(F f)
{
    testing::internal::CaptureStdout();
    try
    {
        f();
    }
    catch (...)
    {
        std::fputs(testing::internal::GetCapturedStdout().c_str(), stdout);
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// Runs f with what it prints kept off the output; a fatal error still shows it.
template <typename F>
void Quietly(F f)
{
    CaptureOutput(f);
}
