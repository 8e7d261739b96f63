/*
 * Scrolling has one source of truth, the marker's y. Before each draw FollowMarker clamps it to
 * the track and turns it into the list's target y, so any other write to the target lasts only if
 * the marker moves to match, as Step makes it do. The bar's three controls are created and deleted
 * together, and a null m_pMarker stands for having no bar.
 */
#include "frontend/menu/MenuScrollList.h"

#include "frontend/menu/MenuButtons.h"

namespace
{
constexpr int32_t kFrameStyle = 0;
constexpr int32_t kFrameStyleWithBar = 1;
}  // namespace

MenuScrollList::MenuScrollList(MenuFont* font, float width, float height) : MenuList(font, width, height)
{
    m_fRightMargin = SCROLLLIST_RIGHT_MARGIN;
}

MenuScrollList::~MenuScrollList()
{
    // Has to happen here, while the base part and its m_pFrame still exist, because RemoveBar
    // restyles the frame.
    RemoveBar();
}

float MenuScrollList::GetLineHeight() const
{
    return m_fItemHeight;
}

float MenuScrollList::GetTrackLow() const
{
    return 24.0f * GetScreenScaleY();
}

float MenuScrollList::GetTrackHigh() const
{
    return m_fHeight - 40.0f * GetScreenScaleY();
}

float MenuScrollList::GetScrollRange() const
{
    // With 15 lines of 20 pixels and a start y of 180 the range is 300 - 180 = 120.
    return float(GetCount()) * m_fItemHeight - GetStartY();
}

MenuListItem* MenuScrollList::AddItem(const char* text, MenuCallback fn, void* owner, intptr_t user)
{
    MenuListItem* item = MenuList::AddItem(text, fn, owner, user);
    // Comes after the base call so that GetCount includes the new line.
    RefreshScrollBar();
    return item;
}

MenuListItem* MenuScrollList::AddItem(const char* text)
{
    MenuListItem* item = MenuList::AddItem(text);
    RefreshScrollBar();
    return item;
}

void MenuScrollList::Select(int32_t index)
{
    MenuList::Select(index);
    // Only until the next drawn frame: the marker is the master of the scroll position.
    if (m_pMarker)
        SetTargetY(GetStartY() + float(index) * m_fItemHeight);
}

void MenuScrollList::Draw()
{
    FollowMarker();
    MenuList::Draw();
}

void MenuScrollList::RemoveBar()
{
    // Also reached with no bar, when the deletes do nothing. Clearing the pointers is what turns
    // FollowMarker and Step into no-ops.
    delete m_pUpArrow;
    delete m_pDownArrow;
    delete m_pMarker;
    m_pUpArrow = nullptr;
    m_pDownArrow = nullptr;
    m_pMarker = nullptr;
    m_pFrame->SetStyle(kFrameStyle);
}

void MenuScrollList::RefreshScrollBar()
{
    const float track = GetTrackHigh() - GetTrackLow();
    const float range = GetScrollRange();
    // Only the sign of the ratio matters below; its size is not used.
    const float ratio = range > 0.0f && track > 0.0f ? range / track : 0.0f;
    // A list too short for a track (64 units or less) never gets a bar.
    if (track <= 0.0f || (ratio <= 0.0f && !m_bKeepBar))
    {
        RemoveBar();
        return;
    }
    if (m_pMarker)
        return;

    const float sx = GetScreenScaleX(), sy = GetScreenScaleY();
    m_pUpArrow = new MenuColourArrows(m_fWidth - 13.0f * sx, m_fHeight - 16.0f * sy, 8.0f, 5.0f, nullptr);
    m_pDownArrow = new MenuColourArrows(m_fWidth - 13.0f * sx, 10.0f * sy, 8.0f, 5.0f, nullptr);
    m_pDownArrow->SetMirrored(true);
    // Starting at the top of the track means offset 0, so a new bar shows the list from its first
    // line.
    m_pMarker = new MenuImageButton(m_fWidth - 15.0f * sx, GetTrackHigh(), 16.0f, 32.0f, nullptr);
    // The skull is centred on the marker's origin vertically.
    m_pMarker->GetQuad().SetPosition(Vec3{0.0f, -16.0f, 0.0f}, true);
    m_pMarker->SetTextures("panel_skull", "panel_skull", "panel_skull");
    // The callbacks cast owner straight back from void*, so it must be passed as a MenuScrollList
    // pointer. A click on the marker itself also steps one line down.
    m_pUpArrow->SetCallback(ScrollUpCallback, this, 0);
    m_pDownArrow->SetCallback(ScrollDownCallback, this, 0);
    m_pMarker->SetCallback(ScrollDownCallback, this, 0);
    m_pMarker->SetFlags(MENUNODE_DRAG_Y);
    AddChild(m_pUpArrow);
    AddChild(m_pDownArrow);
    AddChild(m_pMarker);
    m_pFrame->SetStyle(kFrameStyleWithBar);
}

void MenuScrollList::FollowMarker()
{
    if (!m_pMarker)
        return;
    const float lo = GetTrackLow(), hi = GetTrackHigh();
    float y = m_pMarker->GetY();
    if (y >= hi)
    {
        y = hi;
        m_pMarker->SetY(y);
    }
    else if (y <= lo)
    {
        y = lo;
        m_pMarker->SetY(y);
    }
    const float track = hi - lo, range = GetScrollRange();
    // With nothing to scroll (a list emptied under its bar, or a bar kept for lines that fit) the
    // lines stay at the start wherever the marker is.
    if (range <= 0.0f || track <= 0.0f)
    {
        SetTargetY(GetStartY());
        return;
    }
    // The top of the track gives the start y, the bottom gives start plus range. With a track from
    // 24 to 160, a range of 120 and a start of 180, a marker at 92 gives 180 + 120 * 68 / 136 =
    // 240.
    SetTargetY(GetStartY() + range * (hi - y) / track);
}

void MenuScrollList::Step(int32_t direction)
{
    if (!m_pMarker)
        return;
    const float track = GetTrackHigh() - GetTrackLow(), range = GetScrollRange();
    if (range <= 0.0f || track <= 0.0f)
        return;
    const float h = m_fItemHeight;
    const float target = GetTargetY();
    // The marker distance worth one line: 20 * 136 / 120 is about 22.7 pixels, which FollowMarker
    // converts back into 20. Without this move the next draw would undo the step.
    const float markerStep = h * track / range;
    if (direction < 0)
    {
        if (target > GetStartY())
        {
            SetTargetY(target - h);
            m_pMarker->MoveY(markerStep);
        }
    }
    else if (target < float(GetCount() - 1) * h)
    {
        SetTargetY(target + h);
        m_pMarker->MoveY(-markerStep);
    }
}

void ScrollUpCallback(void* owner, intptr_t /*user*/, MenuControl* /*sender*/, int32_t event)
{
    if (event == MENU_EVENT_CLICK && owner)
        static_cast<MenuScrollList*>(owner)->Step(-1);
}

void ScrollDownCallback(void* owner, intptr_t /*user*/, MenuControl* /*sender*/, int32_t event)
{
    if (event == MENU_EVENT_CLICK && owner)
        static_cast<MenuScrollList*>(owner)->Step(1);
}
