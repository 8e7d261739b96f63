/*
 * Keeps a column of text lines in a framed list, and builds a drop-down selector on top of it. A
 * released line fires its callback and is then selected through the virtual Select, which in the
 * drop-down also fills the selector's field and closes the list. Lines hang below one container
 * node, so scrolling moves just that node: a new target y is taken over whole by the next Update,
 * which then hides the lines outside the frame. The drop-down stays open while any part was seen
 * under the pointer at the last draw or is under it at the update.
 */
#include "frontend/menu/MenuList.h"

#include <cmath>

#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuTextBox.h"

// ---------------------------------------------------------------------------------------------------
// MenuListItem

MenuListItem::MenuListItem(MenuList* list, int32_t index, const char* text, MenuFont* font, float x, float y, float z)
    : MenuLabel(text, font, x, y, z), m_pList(list), m_iIndex(index)
{
    SetColour(MENULIST_ENABLED_COLOUR);
}

void MenuListItem::OnPointerDown(float x, float y)
{
    if (IsEnabled())
        MenuLabel::OnPointerDown(x, y);
}

void MenuListItem::OnPointerUp(float x, float y)
{
    // Tested again on release, so a line disabled while it was held down fires nothing.
    if (!IsEnabled())
        return;
    // Copied before the base call, because the callback it fires may clear the list and destroy
    // this line; its members could not be read afterwards.
    MenuList* list = m_pList;
    const int32_t index = m_iIndex;
    MenuLabel::OnPointerUp(x, y);
    // Only a line that is still this one is highlighted, should the callback have refilled the list.
    if (list && list->GetItem(index) == this)
        list->Select(index);
}

void MenuListItem::Enable()
{
    MenuLabel::Enable();
    SetColour(MENULIST_ENABLED_COLOUR);
}

void MenuListItem::Disable()
{
    MenuLabel::Disable();
    SetColour(MENULIST_DISABLED_COLOUR);
}

// ---------------------------------------------------------------------------------------------------
// MenuList

MenuList::MenuList(MenuFont* font, float width, float height)
    : m_fWidth(MenuRoundDown32(width) * GetScreenScaleX()),
      m_fHeight(MenuRoundDown32(height) * GetScreenScaleY()),
      m_pFrame(new MenuPanel(width, height, 0)),
      m_pFont(font),
      m_fItemHeight(std::floor(20.0f * GetScreenScaleY())),
      m_fLeftMargin(10.0f * GetScreenScaleX()),
      m_fRightMargin(10.0f * GetScreenScaleX()),
      m_pContainer(new MenuNode(MENUNODE_KIND_PLAIN))
{
    // The frame is drawn by the list itself, behind the lines.
    m_pFrame->SetZ(0.0f);
    // Needs the pixel height and the item height, both set by the initialisers above. At scale 1 a
    // height of 128 gives a start y of 108.
    m_Target = Vec3{m_fLeftMargin, GetStartY(), 1.0f};
    m_pContainer->SetPosition(m_Target);
    AddChild(m_pContainer);
    SetFlags(MENUNODE_TARGET);
}

MenuList::~MenuList()
{
    // Clear still moves the container, so it has to run before the container is deleted.
    Clear();
    delete m_pContainer;
    delete m_pFrame;
}

void MenuList::Update(float dt)
{
    MenuControl::Update(dt);
    Vec3 at;
    m_pContainer->GetPosition(&at);
    const Vec3 gap = m_Target - at;
    // No easing: the lines stand where the target says by the next frame, which is what a scroll
    // bar's marker dragging them frame by frame expects.
    if (std::sqrt(DotProduct(gap, gap)) > 0.01f)
        m_pContainer->SetPosition(m_Target);
    // Runs after the container has moved, so that the visibility matches the position about to be
    // drawn.
    RefreshItems();
}

void MenuList::Draw()
{
    m_pFrame->Draw();
    ClearFlags(MENUNODE_HOVER);
}

void MenuList::GetBounds(MenuBounds* out)
{
    *out = MenuBounds{0, 0, int32_t(m_fWidth), int32_t(m_fHeight)};
}

MenuListItem* MenuList::AddItem(const char* text, MenuCallback fn, void* owner, intptr_t user)
{
    Select(0);
    const int32_t index = GetCount();
    MenuListItem* item = new MenuListItem(this, index, text, m_pFont, 0.0f, -(m_fItemHeight * float(index)), 0.0f);
    item->SetCallback(fn, owner, user);
    item->SetFlags(MENUNODE_TARGET);
    const MenuClipRect clip{0.0f, 0.0f, m_fWidth - m_fLeftMargin - m_fRightMargin, m_fHeight};
    item->SetClip(&clip);
    m_Items.push_back(item);
    m_pContainer->AddChild(item);
    RefreshItems();
    return item;
}

MenuListItem* MenuList::AddItem(const char* text)
{
    // The count before the line is added equals the index it will get: with two lines present, the
    // third carries user value 2.
    return MenuList::AddItem(text, SelectCallback, this, GetCount());
}

void MenuList::SelectCallback(void* owner, intptr_t user, MenuControl* /*sender*/, int32_t event)
{
    if (event == MENU_EVENT_CLICK && owner)
        static_cast<MenuList*>(owner)->Select(int32_t(user));
}

// Pointers returned by AddItem or GetItem are dead after this call.
void MenuList::Clear()
{
    for (MenuListItem* item : m_Items)
        delete item;
    m_Items.clear();
    m_iSelected = -1;
    m_fScrollOffset = 0.0f;
    m_Target = Vec3{m_fLeftMargin, GetStartY(), 1.0f};
    m_pContainer->SetPosition(m_Target);
}

void MenuList::Select(int32_t index)
{
    // A disabled line chosen by the program goes back to its dim colour, not to white.
    if (MenuListItem* previous = GetItem(m_iSelected))
        previous->SetColour(previous->IsEnabled() ? MENULIST_ENABLED_COLOUR : MENULIST_DISABLED_COLOUR);
    // The previous line has its colour back by now, so choosing the same line twice still ends
    // with it highlighted.
    MenuListItem* chosen = GetItem(index);
    m_iSelected = chosen ? index : -1;
    if (chosen)
        chosen->SetColour(MENULIST_SELECTED_COLOUR);
}

MenuListItem* MenuList::GetItem(int32_t index) const
{
    return index >= 0 && index < GetCount() ? m_Items[size_t(index)] : nullptr;
}

void MenuList::RefreshItems()
{
    const float top = GetStartY() + 0.5f;
    const float base = m_pContainer->GetY();
    for (MenuListItem* item : m_Items)
    {
        const float y = base + item->GetY();
        if (y >= 0.0f && y <= top)
            item->ClearFlags(MENUNODE_HIDDEN);
        else
            item->SetFlags(MENUNODE_HIDDEN);
    }
}

// ---------------------------------------------------------------------------------------------------
// MenuArrowSelector

// The drop-down: choosing one of its lines shows it in the selector's field and closes it.
class MenuArrowSelector::DropList : public MenuList
{
public:
    DropList(MenuArrowSelector* selector, MenuFont* font, float width, float height)
        : MenuList(font, width, height), m_pSelector(selector)
    {
    }

    void Select(int32_t index) override
    {
        MenuList::Select(index);
        // Asks for the selection the base class settled on, so an index outside the list changes
        // neither the field nor the open state.
        if (MenuListItem* item = GetItem(GetSelected()))
        {
            m_pSelector->m_pField->SetText(item->GetText(), true);
            m_pSelector->CloseList();
        }
    }

private:
    MenuArrowSelector* m_pSelector;
};

namespace
{
constexpr float kRowHeight = 32.0f;  // the field's and the arrow's, menu units
constexpr int32_t kFieldCapacity = 128;
constexpr float kListZ = 2.0f;
}  // namespace

MenuArrowSelector::MenuArrowSelector(const char* caption, MenuFont* font, float width, float listHeight)
{
    const float sx = GetScreenScaleX(), sy = GetScreenScaleY();
    // The arrow takes one row height off the width, and the field never gets narrower than that. A
    // width of 200 rounds down to 192 and leaves 160 for the field; a width of 32 would leave 0
    // and gets 32.
    const float fieldWidth = std::fmax(MenuRoundDown32(width) - kRowHeight, kRowHeight);

    m_pCaption = new MenuText(caption, font);
    m_pCaption->SetPosition(0.0f, (kRowHeight + 4.0f) * sy, 0.0f);
    AddChild(m_pCaption);

    m_pField = new MenuTextBox(0.0f, 0.0f, fieldWidth, kRowHeight, kFieldCapacity, 0, 0);
    m_pField->SetFont(font);
    AddChild(m_pField);

    m_pArrow = new MenuImageButton(fieldWidth * sx, 0.0f, kRowHeight, kRowHeight, nullptr);
    m_pArrow->SetTextures("arrow_off", "arrow_on", "arrow_over");
    m_pArrow->SetCallback(ArrowCallback, this, 0);
    AddChild(m_pArrow);

    m_pList = new DropList(this, font, fieldWidth + kRowHeight, listHeight);
    // The list's origin is its lower edge, so minus its height puts its top against the bottom of
    // the field.
    m_pList->SetPosition(0.0f, -m_pList->GetHeight(), kListZ);
    m_pList->SetFlags(MENUNODE_HIDDEN);
    AddChild(m_pList);
    SetFlags(MENUNODE_TARGET);
}

MenuArrowSelector::~MenuArrowSelector()
{
    delete m_pList;
    delete m_pArrow;
    delete m_pField;
    delete m_pCaption;
}

void MenuArrowSelector::ArrowCallback(void* owner, intptr_t /*user*/, MenuControl* /*sender*/, int32_t event)
{
    // Opens but does not toggle: another click on the arrow leaves an open list open.
    if (event == MENU_EVENT_CLICK && owner)
        static_cast<MenuArrowSelector*>(owner)->OpenList();
}

void MenuArrowSelector::OpenList()
{
    m_pList->ClearFlags(MENUNODE_HIDDEN);
    m_bOpen = 1;
}

void MenuArrowSelector::CloseList()
{
    m_pList->SetFlags(MENUNODE_HIDDEN);
    m_bOpen = 0;
}

bool MenuArrowSelector::PointerOver() const
{
    const MenuNode* parts[] = {this, m_pCaption, m_pField, m_pArrow, m_pList};
    for (const MenuNode* n : parts)
        if (n->TestFlags(MENUNODE_HOVER))
            return true;
    // The lines are nodes of their own and carry their own hover flags, so they are asked
    // separately from the list.
    for (int32_t i = 0; i < m_pList->GetCount(); ++i)
        if (m_pList->GetItem(i)->TestFlags(MENUNODE_HOVER))
            return true;
    return false;
}

void MenuArrowSelector::Update(float dt)
{
    MenuControl::Update(dt);
    // Joins what the last draw noted with the flags as they stand now, since either alone can miss
    // a part. The note is then used up; left set, it would keep the list open for good.
    const bool over = m_bPointerSeen || PointerOver();
    m_bPointerSeen = false;
    ClearFlags(MENUNODE_HOVER);
    if (m_bOpen && !over)
        CloseList();
}

void MenuArrowSelector::Draw()
{
    // The parts are drawn after the selector and some clear their hover flag as they draw; what
    // they show now is what the next update judges by.
    m_bPointerSeen = m_bPointerSeen || PointerOver();
}

void MenuArrowSelector::GetBounds(MenuBounds* out)
{
    const float sy = GetScreenScaleY();
    // Covers the field row, the gap and the caption. The drop-down hangs below y 0, outside this
    // rectangle, and answers with bounds of its own.
    const float captionTop = (kRowHeight + 4.0f) * sy + m_pCaption->GetHeight();
    *out = MenuBounds{0, 0, int32_t(m_pList->GetWidth()), int32_t(captionTop)};
}

MenuListItem* MenuArrowSelector::AddItem(const char* text, MenuCallback fn, void* owner, intptr_t user)
{
    MenuListItem* item = m_pList->AddItem(text, fn, owner, user);
    m_pField->SetText(text, true);
    return item;
}

void MenuArrowSelector::SetText(const char* text)
{
    m_pField->SetText(text, true);
}

void MenuArrowSelector::Clear()
{
    m_pField->SetText(nullptr, true);
    m_pList->Clear();
}

void MenuArrowSelector::Select(int32_t index)
{
    // An unknown index leaves the current selection as it is, whereas MenuList::Select would drop
    // it.
    MenuListItem* item = m_pList->GetItem(index);
    if (!item)
        return;
    m_pList->Select(index);
    m_pField->SetText(item->GetText(), true);
}

int32_t MenuArrowSelector::GetSelected() const
{
    return m_pList->GetSelected();
}
