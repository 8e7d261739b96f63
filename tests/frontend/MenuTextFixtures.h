#pragma once
// What the text widgets' tests share: a menu font made without a renderer from a descriptor text
// (the letters and the space 10 wide, "W" 20, every glyph 16 high, so the line height is 16), and a
// renderer that keeps, for every polygon drawn, where it went, its first vertex colour and its state.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/menu/MenuPrimitives.h"
#include "library/foundation/TBuffer.h"
#include "library/render/font/TFont.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"

inline std::unique_ptr<MenuFont> MakeMenuTestFont()
{
    ScopedGlobal<TRender*> noRender(g_pRender, nullptr);
    auto font = std::make_unique<MenuFont>("test");
    std::string text;
    for (int ch = 'a'; ch <= 'z'; ++ch)
        text += std::to_string(ch) + " 0.0 0.0 0.1 0.1 10 16\n";
    text += "32 0.0 0.0 0.1 0.1 10 16\n";
    text += "87 0.2 0.0 0.4 0.1 20 16\n";
    text += "-1\n";
    font->GetFont()->ParseDescriptor(TBuffer(text.c_str(), int32_t(text.size())), "test");
    return font;
}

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
        Mat34 world;
        GetWorldMatrix(&world);
        const uint32_t* w = static_cast<const uint32_t*>(data);
        Draw d{world.pos, 0.0f, 0.0f, 0, m_RequestedPair.flags};
        std::memcpy(&d.x0, w + 1, 4);
        std::memcpy(&d.y0, w + 2, 4);
        if (GetVertexFormat() & VFMT_COLOUR)
            std::memcpy(&d.colour, w + 4, 4);
        draws.push_back(d);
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
