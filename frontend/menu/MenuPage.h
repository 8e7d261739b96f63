#pragma once
// Pages: the screens of the front end. MenuPage reacts to back and activation; TMenu is the base of
// every screen and owns the widgets it creates; MenuMessage (screen type 0) is the simplest screen,
// an optional text that goes back by itself after 10 s.
#include <cstdint>

#include "frontend/menu/MenuControl.h"

class MenuManager;
class MenuText;

class MenuPage : public MenuNode
{
public:
    MenuPage();

    void Update(float dt) override;
    void Draw() override;
    // Calls the action callback with MENU_EVENT_ACTION.
    void Activate() override;

    virtual void SetBackCallback(MenuCallback fn, void* owner, intptr_t user);
    // Calls the back callback with MENU_EVENT_BACK and answers true; false without one (the manager
    // then goes back in its history).
    virtual bool OnBack();
    virtual void SetActionCallback(MenuCallback fn, void* owner, intptr_t user);
    // When the page becomes, and stops being, the current screen.
    virtual void Open();
    virtual void Close();

protected:
    struct PageCallback
    {
        MenuCallback fn = nullptr;
        void* owner = nullptr;
        intptr_t user = 0;
    };
    PageCallback m_Back;
    PageCallback m_Action;
};

class TMenu : public MenuPage
{
public:
    TMenu();
    // Destroys every owned node.
    ~TMenu() override;

    // Screens do not move unless they say so.
    void Update(float dt) override;
    // Detaches the screen from its parent.
    void Close() override;

    // AddChild(node) and keeps it in the owned list; answers the new count.
    int32_t AddOwned(MenuNode* node);
    // Destroys every owned node, whether still attached or not, and empties the list.
    void DeleteOwned();
    int32_t GetOwnedCount() const { return m_iOwnedCount; }

private:
    struct OwnedEntry
    {
        MenuNode* node;
        OwnedEntry* next;
    };
    int32_t m_iOwnedCount = 0;
    OwnedEntry* m_pOwnedHead = nullptr;
    OwnedEntry* m_pOwnedTail = nullptr;
};

class MenuMessage : public TMenu
{
public:
    // With a text, a label in menu font 3 at (100, 350) and 10 s before it goes back by itself.
    MenuMessage(const char* text, MenuManager* manager);
    ~MenuMessage() override;

    void Update(float dt) override;
    // Inserted as the scene's first child, so it is drawn behind everything else.
    void Open() override;
    void Close() override;

    float GetRemainingTime() const { return m_fRemaining; }
    MenuText* GetLabel() const { return m_pLabel; }

private:
    MenuManager* m_pManager;
    MenuText* m_pLabel = nullptr;
    float m_fRemaining = 0.0f;
};
