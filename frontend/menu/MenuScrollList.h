#pragma once
// The list of selectable lines with a scroll bar on the right edge of its frame: two small arrows and
// a draggable skull marker. The bar exists only while the lines do not fit; the marker's place along
// its track decides which lines show, and the arrows move it one line at a time. Scrolling is done
// with the pointer only.
#include <cstdint>

#include "frontend/menu/MenuList.h"

class MenuColourArrows;
class MenuImageButton;

// The lines stop this many pixels (not scaled) short of the frame's right edge, clear of the bar.
constexpr float SCROLLLIST_RIGHT_MARGIN = 25.0f;

// owner: the list. Step up, respectively down, on MENU_EVENT_CLICK; other events are ignored.
void ScrollUpCallback(void* owner, intptr_t user, MenuControl* sender, int32_t event);
void ScrollDownCallback(void* owner, intptr_t user, MenuControl* sender, int32_t event);

class MenuScrollList : public MenuList
{
public:
    MenuScrollList(MenuFont* font, float width, float height);
    ~MenuScrollList() override;

    // The list's, then the bar follows the new count.
    MenuListItem* AddItem(const char* text, MenuCallback fn, void* owner, intptr_t user) override;
    MenuListItem* AddItem(const char* text) override;
    // The list's; the target it writes for the chosen line lasts until the marker's next say.
    void Select(int32_t index) override;
    // The marker decides the scroll position, then the list draws its frame.
    void Draw() override;

    // Makes or removes the bar after the lines changed; a bar that exists is left as it is.
    void RefreshScrollBar();
    // Clamps the marker to its track and scrolls the lines to match it.
    void FollowMarker();
    // One line up (direction < 0) or down, refused at either end.
    void Step(int32_t direction);

    MenuColourArrows* GetUpArrow() const { return m_pUpArrow; }
    MenuColourArrows* GetDownArrow() const { return m_pDownArrow; }
    MenuImageButton* GetMarker() const { return m_pMarker; }
    void SetKeepBar(bool keep) { m_bKeepBar = keep ? 1 : 0; }

    // The geometry the scrolling works with, in pixels relative to the list.
    // (B, the container's y with line 0 in the top place, is the list's GetStartY.)
    float GetLineHeight() const;
    float GetTrackLow() const;   // lo
    float GetTrackHigh() const;  // hi
    float GetScrollRange() const;  // D: positive only when the lines do not fit

private:
    void RemoveBar();

    MenuColourArrows* m_pUpArrow = nullptr;
    MenuColourArrows* m_pDownArrow = nullptr;
    MenuImageButton* m_pMarker = nullptr;
    uint8_t m_bKeepBar = 0;
};
