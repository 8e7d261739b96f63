#pragma once
// A menu font for widget tests, made without a renderer from a descriptor text: the letters and the
// space are 10 wide, "W" 20, every glyph 16 high (so the line height is 16).
#include <memory>
#include <string>

#include "frontend/menu/MenuPrimitives.h"
#include "library/foundation/TBuffer.h"
#include "library/render/font/TFont.h"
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
