/*
 * Runs the callbacks and widget ownership behind front-end screens. A page passes back and
 * activation to stored callbacks, each called with its owner and user value. A screen links every
 * widget twice, as a child in the node tree and in its own list, and only the list decides what
 * gets deleted.
 */
#include "frontend/menu/MenuPage.h"

MenuPage::MenuPage() : MenuNode(MENUNODE_KIND_PAGE) {}

void MenuPage::Update(float dt) { MenuNode::Update(dt); }
void MenuPage::Draw() {}

void MenuPage::Activate()
{
    if (m_Action.fn != nullptr)
        m_Action.fn(m_Action.owner, m_Action.user, nullptr, MENU_EVENT_ACTION);
}

void MenuPage::SetBackCallback(MenuCallback fn, void* owner, intptr_t user) { m_Back = PageCallback{fn, owner, user}; }

bool MenuPage::OnBack()
{
    if (m_Back.fn == nullptr)
        return false;
    m_Back.fn(m_Back.owner, m_Back.user, nullptr, MENU_EVENT_BACK);
    return true;
}

void MenuPage::SetActionCallback(MenuCallback fn, void* owner, intptr_t user)
{
    m_Action = PageCallback{fn, owner, user};
}

void MenuPage::Open() {}
void MenuPage::Close() {}

TMenu::TMenu() = default;

TMenu::~TMenu() { DeleteOwned(); }

void TMenu::Update(float) {}
void TMenu::Close() { Detach(); }

int32_t TMenu::AddOwned(MenuNode* node)
{
    // Add a node once only: each entry is deleted on its own, so a second entry would delete it
    // twice.
    AddChild(node);
    auto* entry = new OwnedEntry{node, nullptr};
    if (m_pOwnedTail != nullptr)
        m_pOwnedTail->next = entry;
    else
        m_pOwnedHead = entry;
    m_pOwnedTail = entry;
    return ++m_iOwnedCount;
}

void TMenu::DeleteOwned()
{
    // Unlink the list first: a widget's destructor must never find itself still listed.
    OwnedEntry* entry = m_pOwnedHead;
    m_pOwnedHead = m_pOwnedTail = nullptr;
    m_iOwnedCount = 0;
    while (entry != nullptr)
    {
        OwnedEntry* next = entry->next;
        delete entry->node;
        delete entry;
        entry = next;
    }
}
