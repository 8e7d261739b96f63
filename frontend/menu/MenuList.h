#pragma once
// The list of selectable lines inside a panel frame, and the drop-down selector built on it. Lines
// hang in a container node from the frame's top down, one item height apart; the container eases
// towards its target y, and lines outside the frame are hidden. Sizes come in menu units and are
// kept in pixels.
#include <cstdint>
#include <vector>

#include "frontend/menu/MenuText.h"

class MenuList;
class MenuImageButton;
class MenuTextBox;

// Line colours.
constexpr uint32_t MENULIST_ENABLED_COLOUR = 0xFFFFFFFFu;
constexpr uint32_t MENULIST_DISABLED_COLOUR = 0x8FFFFFFFu;
constexpr uint32_t MENULIST_SELECTED_COLOUR = 0xFFFFFF00u;

class MenuListItem : public MenuLabel
{
public:
    MenuListItem(MenuList* list, int32_t index, const char* text, MenuFont* font, float x, float y, float z);

    int32_t GetControlType() const override { return MENU_CONTROL_LIST_ITEM; }
    // A disabled line ignores the pointer.
    void OnPointerDown(float x, float y) override;
    // Fires the line's callback, then selects the line in its list.
    void OnPointerUp(float x, float y) override;
    void Enable() override;
    void Disable() override;

    MenuList* GetList() const { return m_pList; }
    int32_t GetIndex() const { return m_iIndex; }

private:
    MenuList* m_pList;
    int32_t m_iIndex;
};

class MenuList : public MenuControl
{
public:
    // width and height in menu units, rounded down to multiples of 32.
    MenuList(MenuFont* font, float width, float height);
    ~MenuList() override;

    int32_t GetControlType() const override { return MENU_CONTROL_LIST; }
    // Eases the container towards its target, then shows the lines inside the frame and hides the rest.
    void Update(float dt) override;
    // The frame.
    void Draw() override;
    // The frame's rectangle, so that the pointer over the list between its lines still counts.
    void GetBounds(MenuBounds* out) override;

    // Selects line 0, then appends a line at the bottom with the callback given; returns it.
    virtual MenuListItem* AddItem(const char* text, MenuCallback fn, void* owner, intptr_t user);
    // A line whose click only selects it.
    virtual MenuListItem* AddItem(const char* text);
    // Destroys every line and puts the container back at its start; no selection.
    void Clear();
    // The previous line goes back to its colour, the chosen one turns yellow; an index outside the
    // list leaves no line selected.
    virtual void Select(int32_t index);
    int32_t GetSelected() const { return m_iSelected; }
    MenuListItem* GetItem(int32_t index) const;
    int32_t GetCount() const { return int32_t(m_Items.size()); }

    // owner: the list; user: the line's index. Selects it on MENU_EVENT_CLICK.
    static void SelectCallback(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    float GetWidth() const { return m_fWidth; }    // pixels
    float GetHeight() const { return m_fHeight; }  // pixels
    float GetItemHeight() const { return m_fItemHeight; }
    float GetLeftMargin() const { return m_fLeftMargin; }
    float GetRightMargin() const { return m_fRightMargin; }
    MenuFont* GetFont() const { return m_pFont; }
    MenuPanel* GetFrame() const { return m_pFrame; }
    MenuNode* GetContainer() const { return m_pContainer; }
    // The container's y with line 0 in the top place.
    float GetStartY() const { return m_fHeight - m_fItemHeight; }
    float GetTargetY() const { return m_Target.y; }
    void SetTargetY(float y) { m_Target.y = y; }

protected:
    // Shows (flag 4 cleared) every line whose y in the list lies in the frame, hides the others.
    void RefreshItems();

    float m_fWidth, m_fHeight;  // pixels
    MenuPanel* m_pFrame;
    MenuFont* m_pFont;
    float m_fItemHeight;
    float m_fLeftMargin, m_fRightMargin;
    MenuNode* m_pContainer;
    std::vector<MenuListItem*> m_Items;
    int32_t m_iSelected = -1;
    float m_fScrollOffset = 0.0f;
    Vec3 m_Target;
};

// A caption over a one-line field that shows the chosen value, an arrow button beside the field, and
// a drop-down list under it that the arrow opens; the list closes when the pointer leaves the
// selector, and choosing a line shows it in the field.
class MenuArrowSelector : public MenuControl
{
public:
    // width: the field and the arrow together, listHeight: the drop-down's (menu units).
    MenuArrowSelector(const char* caption, MenuFont* font, float width, float listHeight);
    ~MenuArrowSelector() override;

    int32_t GetControlType() const override { return MENU_CONTROL_ARROW_SELECTOR; }
    // While open: closes the list once the pointer is over none of the selector's parts.
    void Update(float dt) override;
    // Notes whether the pointer is over the selector before its parts are drawn (some of them
    // clear their hover flag as they draw).
    void Draw() override;
    void GetBounds(MenuBounds* out) override;

    void OpenList();
    void CloseList();
    bool IsOpen() const { return m_bOpen != 0; }

    // Shows text in the field and adds a line to the list.
    MenuListItem* AddItem(const char* text, MenuCallback fn, void* owner, intptr_t user);
    void SetText(const char* text);
    // Empties the field and the list.
    void Clear();
    // When the line exists: selects it and shows its text in the field.
    void Select(int32_t index);
    int32_t GetSelected() const;

    MenuText* GetCaption() const { return m_pCaption; }
    MenuTextBox* GetField() const { return m_pField; }
    MenuImageButton* GetArrow() const { return m_pArrow; }
    MenuList* GetList() const { return m_pList; }

    // owner: the selector; opens the list on MENU_EVENT_CLICK.
    static void ArrowCallback(void* owner, intptr_t user, MenuControl* sender, int32_t event);

private:
    class DropList;
    bool PointerOver() const;

    MenuText* m_pCaption = nullptr;
    MenuTextBox* m_pField = nullptr;
    MenuImageButton* m_pArrow = nullptr;
    MenuList* m_pList = nullptr;
    uint8_t m_bOpen = 0;
    bool m_bPointerSeen = false;
};
