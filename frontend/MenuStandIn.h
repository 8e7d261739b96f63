#pragma once
// The front end until its screens exist: one menu of two items, "Start the demo race" and "Quit".
// Up and down move the selection; select starts the demo race (free driving off, race index 0,
// GAMESTATE_START_LEVEL); Escape asks for GAMESTATE_EXIT. The game core creates it when the front end
// opens and deletes it when it closes.
#include <cstdint>

class TInputManager;
class BleakDB;
class TFont;

class MenuStandIn
{
public:
    static constexpr int32_t ITEM_START_RACE = 0;
    static constexpr int32_t ITEM_QUIT = 1;
    static constexpr int32_t ITEM_COUNT = 2;
    // The highest screen type; 25 is the automatic network launch screen.
    static constexpr int32_t SCREEN_TYPE_MAX = 25;

    MenuStandIn(TInputManager* input, BleakDB* database);
    MenuStandIn(const MenuStandIn&) = delete;
    MenuStandIn& operator=(const MenuStandIn&) = delete;

    // Reads the menu keys of the input manager (when there is one, polled by the game keys this
    // frame) and acts on them.
    void Update(float dt);
    void Draw();
    // The font the items are drawn in; none draws nothing.
    void SetFont(TFont* font) { m_pFont = font; }
    // Every screen type shows the one menu; a type outside 0-25 opens screen 0.
    void OpenScreen(int32_t screen);

    // The menu's actions, as the keys give them.
    void MoveSelection(int32_t step);
    void Select();
    void Back();

    int32_t GetScreen() const { return m_iScreen; }
    int32_t GetSelection() const { return m_iSelection; }
    static const char* GetItemText(int32_t item);

private:
    TInputManager* m_pInput;
    BleakDB* m_pDatabase;
    TFont* m_pFont = nullptr;
    int32_t m_iScreen = 0;
    int32_t m_iSelection = ITEM_START_RACE;
};
