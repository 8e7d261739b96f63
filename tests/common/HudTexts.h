#pragma once
// What the display's message layers show, read back as plain texts for tests.
#include <string>
#include <vector>

#include "Core/hud/HudMessages.h"
#include "library/foundation/TPtrList.h"

// The texts a message list holds (ticker lines or pop-ups), each without the blank the ticker puts
// after every word.
template <typename Item>
std::vector<std::string> HudTexts(const TPtrList& list)
{
    std::vector<std::string> out;
    for (const void* item : list)
    {
        std::string text = static_cast<const Item*>(item)->text.c_str();
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out.push_back(text);
    }
    return out;
}
inline std::vector<std::string> TickerTexts(const THudMessages& hud)
{
    return HudTexts<TTickerLine>(hud.GetTickerLines());
}
inline std::vector<std::string> PopupTexts(const THudMessages& hud)
{
    return HudTexts<THudPopup>(hud.GetTextPopups());
}
