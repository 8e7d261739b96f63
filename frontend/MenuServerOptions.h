#pragma once
// Screen type 8: the rules a hosted network game is played by. Every change is stored in its game
// option and the options file is written at once; an entry outside its row's range never reaches the
// options (the box shows the stored value again, or the bound when the entry was above it). The car
// assignment is one of four choices at most: the host sets the car, or random fast, novelty or any
// cars. OK goes back to the create-server screen.
#include <cstdint>

#include "frontend/menu/MenuPage.h"

class MenuManager;
class MenuButton;
class MenuCheckbox;
class MenuText;
class MenuTextBox;

// The rows, in the order built.
enum : int32_t
{
    SERVEROPT_SERVER_NAME = 0,
    SERVEROPT_WASTED_LIMIT,
    SERVEROPT_TIME_LIMIT,
    SERVEROPT_RECOVER_DELAY,
    SERVEROPT_MAX_PLAYERS,
    SERVEROPT_NUMBER_LAPS,
    SERVEROPT_INITIAL_MONEY,
    SERVEROPT_REPAIR,
    SERVEROPT_CARS_ON_MAP,
    SERVEROPT_SERVER_SET_CAR,
    SERVEROPT_RANDOM_HEADING,
    SERVEROPT_RANDOM_FAST,
    SERVEROPT_RANDOM_NOVELTY,
    SERVEROPT_RANDOM_ANY,
    SERVEROPT_ROWS,
};

constexpr int32_t SERVEROPT_BOX_CAPACITY = 128;
constexpr int32_t SERVEROPT_BOX_FONT = 0;
constexpr float SERVEROPT_BOX_WIDTH = 100.0f;
constexpr float SERVEROPT_NAME_BOX_WIDTH = 300.0f;
constexpr float SERVEROPT_BOX_HEIGHT = 32.0f;
constexpr float SERVEROPT_CHECKBOX_WIDTH = 20.0f;
constexpr float SERVEROPT_CHECKBOX_HEIGHT = 22.0f;
constexpr int32_t SERVEROPT_LABEL_FONT = 0;

// The accepted ranges of the numeric rows.
constexpr int32_t SERVEROPT_TOP_WASTED_LIMIT = 500;
constexpr int32_t SERVEROPT_TOP_TIME_LIMIT = 10;
constexpr int32_t SERVEROPT_TOP_RECOVER_DELAY = 30;
constexpr int32_t SERVEROPT_FEWEST_PLAYERS = 2;
constexpr int32_t SERVEROPT_TOP_PLAYERS = 16;
constexpr int32_t SERVEROPT_TOP_LAPS = 300;
constexpr int32_t SERVEROPT_TOP_MONEY = 30000;

// The leading decimal integer of an entry (an optional sign, then digits); text without digits reads
// 0. Digits past what an int holds saturate.
int32_t ServerOptions_ReadInt(const char* text);

class MenuServerOptions : public TMenu
{
public:
    explicit MenuServerOptions(MenuManager* manager);
    ~MenuServerOptions() override;

    void Open() override;
    void Close() override;
    void Update(float) override {}
    void Draw() override {}

    // The four car-assignment checkboxes from the options: the first set of random fast, novelty, any
    // and server-set car is on, the other three off; with none set the checkboxes keep their states.
    void ShowCarAssignment();

    struct Row
    {
        MenuText* label = nullptr;
        MenuTextBox* box = nullptr;       // null on a row without an entry
        MenuCheckbox* checkbox = nullptr;  // null on a row without one
    };
    const Row& GetRow(int32_t row) const { return m_Rows[row]; }
    MenuButton* GetOkButton() const { return m_pOk; }
    static MenuServerOptions* GetLive() { return s_pLive; }

    // An entry box's Enter, or its loss of the focus: user is the row.
    static void OnEnter(intptr_t row);
    // A checkbox's click: user is the row.
    static void OnCheckbox(void* owner, intptr_t row, MenuControl* sender, int32_t event);

private:
    void TakeEntry(int32_t row);
    void TakeCheckbox(int32_t row);
    // The row's label (and, for the three limits, its box) follow the state.
    void ShowRowState(int32_t row, bool on);

    static inline MenuServerOptions* s_pLive = nullptr;

    MenuManager* m_pManager;
    Row m_Rows[SERVEROPT_ROWS];
    MenuButton* m_pOk = nullptr;
};

// The factory's maker of screen type 8.
MenuPage* MenuServerOptions_Make(MenuManager* manager);
