/*
 * Builds the page where the host edits the rules of a network game, and moves values between its
 * controls and the game options. The constructor creates the controls and files them by row
 * number; Open then fills them from the stored options. After that the controls drive the work:
 * OnEnter hands a finished text entry to TakeEntry, and OnCheckbox hands a click to TakeCheckbox.
 * Both write the option and save at once, so leaving the page needs no further step. FlagOf and
 * RuleOf tie a row to its option.
 */
#include "frontend/MenuServerOptions.h"

#include <cctype>
#include <climits>
#include <cstdio>

#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuText.h"
#include "frontend/menu/MenuTextBox.h"
#include "gamedata/GameOptions.h"

namespace
{
using screens::Country;
using screens::MiscText;
using screens::Options;
using screens::SetEnabled;

constexpr int32_t COUNTRY_FRENCH = 2;
constexpr int32_t COUNTRY_SPANISH = 5;
constexpr uint32_t BOX_OPTIONS = MENUTEXTBOX_EDITABLE | MENUTEXTBOX_TITLE_STRIP;

// Indexed by row, so the order has to match the SERVEROPT_ enum. A name left out would not stop
// the build: the last element would just be null.
const char* const kLabelKeys[SERVEROPT_ROWS] = {
    "STR_ServerName",    "STR_WastedLimit", "STR_TimeLimit",         "STR_RecoverDelay",   "STR_MaxPlayers",
    "STR_NumberLaps",    "STR_InitialMoney", "STR_Repair",           "STR_CarsOnMap",      "STR_ServerSetCar",
    "STR_RandomCarsHeading", "STR_RandomFastCars", "STR_RandomNoveltyCars", "STR_RandomAnyCars",
};

// The four car-assignment rows, in the order the options are looked at when the screen opens.
const int32_t kCarRowsByPriority[] = {SERVEROPT_RANDOM_FAST, SERVEROPT_RANDOM_NOVELTY, SERVEROPT_RANDOM_ANY,
                                      SERVEROPT_SERVER_SET_CAR};

// Has to name the same rows as kCarRowsByPriority: TakeCheckbox asks here whether a row is
// exclusive, then walks that array to clear the others.
bool IsCarRow(int32_t row)
{
    return row == SERVEROPT_SERVER_SET_CAR || row == SERVEROPT_RANDOM_FAST || row == SERVEROPT_RANDOM_NOVELTY ||
           row == SERVEROPT_RANDOM_ANY;
}

// These rows have both a checkbox and a number box, and the checkbox decides whether the box is
// enabled.
bool IsLimitRow(int32_t row)
{
    return row == SERVEROPT_WASTED_LIMIT || row == SERVEROPT_TIME_LIMIT || row == SERVEROPT_RECOVER_DELAY;
}

// The flag a checkbox row stands for; null for a row without a checkbox.
bool* FlagOf(GameOptions& o, int32_t row)
{
    // A row that gets a checkbox in the constructor needs a case here, because Open,
    // ShowCarAssignment and TakeCheckbox dereference the result without a null test.
    switch (row)
    {
    case SERVEROPT_WASTED_LIMIT:
        return &o.m_bNetUseWastedLimit;
    case SERVEROPT_TIME_LIMIT:
        return &o.m_bNetUseTimeLimit;
    case SERVEROPT_RECOVER_DELAY:
        return &o.m_bNetRecover;
    case SERVEROPT_REPAIR:
        return &o.m_bNetRepair;
    case SERVEROPT_CARS_ON_MAP:
        return &o.m_bNetCarsOnMap;
    case SERVEROPT_SERVER_SET_CAR:
        return &o.m_bNetServerSetCar;
    case SERVEROPT_RANDOM_FAST:
        return &o.m_bNetRandomFastCars;
    case SERVEROPT_RANDOM_NOVELTY:
        return &o.m_bNetRandomNoveltyCars;
    case SERVEROPT_RANDOM_ANY:
        return &o.m_bNetRandomAnyCars;
    default:
        return nullptr;
    }
}

// A numeric row's option and its accepted range. An entry below min is refused; above max it becomes
// max when clampHigh, else it is refused too.
struct NumberRule
{
    // Gives a pointer into the options object passed in, so the same rule serves for reading and
    // writing, and no address is kept between calls.
    int32_t* (*option)(GameOptions&);
    int32_t min, max;
    bool clampHigh;
};

// Null marks a row without a number, which Open and TakeEntry skip. A row with a rule must also
// have a box, since Open writes to it unchecked.
const NumberRule* RuleOf(int32_t row)
{
    static const NumberRule wasted{[](GameOptions& o) { return &o.m_iNetWastedLimit; }, 1,
                                   SERVEROPT_TOP_WASTED_LIMIT, true};
    static const NumberRule time{[](GameOptions& o) { return &o.m_iNetTimeLimit; }, 1, SERVEROPT_TOP_TIME_LIMIT,
                                 true};
    static const NumberRule recover{[](GameOptions& o) { return &o.m_iNetRecoverDelay; }, 1,
                                    SERVEROPT_TOP_RECOVER_DELAY, true};
    // The one rule that does not clamp: 20 players is refused and the stored count comes back,
    // while 20 in the time limit row becomes 10.
    static const NumberRule players{[](GameOptions& o) { return &o.m_iNetMaxPlayers; }, SERVEROPT_FEWEST_PLAYERS,
                                    SERVEROPT_TOP_PLAYERS, false};
    static const NumberRule laps{[](GameOptions& o) { return &o.m_iNetNumberLaps; }, 1, SERVEROPT_TOP_LAPS, true};
    // The one rule that takes 0. Text without digits reads 0, so it is stored as 0 here but
    // refused in the other numeric rows.
    static const NumberRule money{[](GameOptions& o) { return &o.m_iNetInitialMoney; }, 0, SERVEROPT_TOP_MONEY,
                                  true};
    switch (row)
    {
    case SERVEROPT_WASTED_LIMIT:
        return &wasted;
    case SERVEROPT_TIME_LIMIT:
        return &time;
    case SERVEROPT_RECOVER_DELAY:
        return &recover;
    case SERVEROPT_MAX_PLAYERS:
        return &players;
    case SERVEROPT_NUMBER_LAPS:
        return &laps;
    case SERVEROPT_INITIAL_MONEY:
        return &money;
    default:
        return nullptr;
    }
}

void ShowNumber(MenuTextBox* box, int32_t value)
{
    // The longest int, -2147483648, needs 11 characters and a terminator, so 16 is enough.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    box->SetText(text);
}

// The layout's country offsets.
struct Layout
{
    // a shifts the boxes of the limits and the player count, b the labels of the plain numbers, c
    // the boxes of laps and money. x0 and y0 place the first label of the second block, and d is
    // how far its checkbox stands to the left.
    float a, b, c, x0, y0, d;
};

Layout LayoutOf(int32_t country)
{
    switch (country)
    {
    case 2:
        return {0, 0, 0, 402, 320, 24};
    case 3:
        // Worked through: the limit boxes stand at 275 + 60 = 335, the number labels at 124 - 32 =
        // 92, the laps and money boxes at 275 - 81 = 194, and the repair checkbox at 345 - 30 =
        // 315.
        return {60, -32, -81, 345, 169, 30};
    case 4:
        return {0, 0, 0, 398, 320, 20};
    case 5:
        return {73, 0, -42, 372, 169, 22};
    default:
        return {0, 0, 0, 430, 320, 30};
    }
}
}  // namespace

int32_t ServerOptions_ReadInt(const char* text)
{
    if (text == nullptr)
        return 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long long value = 0;
    // The cast matters: isdigit is undefined for a negative char, which accented letters can be.
    for (; std::isdigit(static_cast<unsigned char>(*text)) != 0; ++text)
    {
        // Testing after each digit keeps value at INT_MAX or less before the next multiplication,
        // so the long long cannot overflow. "-2147483648" goes one past INT_MAX and returns
        // INT_MIN, which is its exact value.
        value = value * 10 + (*text - '0');
        if (value > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
    }
    return int32_t(negative ? -value : value);
}

MenuServerOptions::MenuServerOptions(MenuManager* manager) : m_pManager(manager)
{
    AddOwned(new MenuPicture("generic"));

    const float X = GetScreenScaleX();
    const float Y = GetScreenScaleY();
    const int32_t country = Country();
    const Layout lay = LayoutOf(country);
    MenuFont* font = MenuManager::GetMenuFont(SERVEROPT_LABEL_FONT);

    // The three helpers record each control in m_Rows, which is how the callbacks and Open find it
    // later. The page owns the controls through AddOwned; m_Rows only points at them.
    auto label = [&](int32_t row, float x, float y) {
        auto* text = new MenuText(MiscText(kLabelKeys[row]).GetText(), font);
        text->SetPosition(x * X, y * Y, 1.0f);
        AddOwned(text);
        m_Rows[row].label = text;
    };
    auto box = [&](int32_t row, float x, float y, float width) {
        // The position goes in unscaled, unlike that of the labels and checkboxes.
        auto* entry = new MenuTextBox(x, y, width, SERVEROPT_BOX_HEIGHT, SERVEROPT_BOX_CAPACITY, SERVEROPT_BOX_FONT,
                                      BOX_OPTIONS);
        // This callback carries the row but no owner, so OnEnter has to find the screen through
        // s_pLive.
        entry->SetEnterCallback(OnEnter, row);
        AddOwned(entry);
        m_Rows[row].box = entry;
    };
    auto checkbox = [&](int32_t row, float x, float y) {
        auto* check = new MenuCheckbox(x * X, y * Y, SERVEROPT_CHECKBOX_WIDTH, SERVEROPT_CHECKBOX_HEIGHT, nullptr);
        check->SetCallback(OnCheckbox, this, row);
        AddOwned(check);
        m_Rows[row].checkbox = check;
    };

    // The first block: the name, the three limits with their checkboxes, then the three plain numbers.
    label(SERVEROPT_SERVER_NAME, 124, 361);
    box(SERVEROPT_SERVER_NAME, 275, 355, SERVEROPT_NAME_BOX_WIDTH);
    const int32_t limits[] = {SERVEROPT_WASTED_LIMIT, SERVEROPT_TIME_LIMIT, SERVEROPT_RECOVER_DELAY};
    for (int32_t i = 0; i < 3; ++i)
    {
        const int32_t row = limits[i];
        // Rows are 40 apart: 315, 275 and 235 here, then 195, 155 and 115 for the plain numbers.
        const float y = 315.0f - 40.0f * float(i);
        checkbox(row, 92, y - 1);
        const float labelX = row == SERVEROPT_RECOVER_DELAY && country == COUNTRY_FRENCH ? 116.0f : 124.0f;
        label(row, labelX, y + 6);
        box(row, 275 + lay.a, y, SERVEROPT_BOX_WIDTH);
    }
    const int32_t numbers[] = {SERVEROPT_MAX_PLAYERS, SERVEROPT_NUMBER_LAPS, SERVEROPT_INITIAL_MONEY};
    for (int32_t i = 0; i < 3; ++i)
    {
        const int32_t row = numbers[i];
        const float y = 195.0f - 40.0f * float(i);
        label(row, 124 + lay.b, y + 6);
        box(row, row == SERVEROPT_MAX_PLAYERS ? 275 + lay.a : 275 + lay.c, y, SERVEROPT_BOX_WIDTH);
    }

    // The second block: repair, the map and the host's car, then the random cars under their heading.
    const int32_t switches[] = {SERVEROPT_REPAIR, SERVEROPT_CARS_ON_MAP, SERVEROPT_SERVER_SET_CAR};
    for (int32_t i = 0; i < 3; ++i)
    {
        const float y = lay.y0 - 28.0f * float(i);
        label(switches[i], lay.x0, y);
        checkbox(switches[i], lay.x0 - lay.d, y - 8);
    }
    label(SERVEROPT_RANDOM_HEADING, lay.x0 - lay.d, lay.y0 - 84);
    const int32_t randoms[] = {SERVEROPT_RANDOM_FAST, SERVEROPT_RANDOM_NOVELTY, SERVEROPT_RANDOM_ANY};
    for (int32_t i = 0; i < 3; ++i)
    {
        // Continues the 28-unit step below the heading: with y0 at 320 the heading is at 236 and
        // these rows at 208, 180 and 152. The extra 16 in x indents them under it.
        const float y = lay.y0 - 112.0f - 28.0f * float(i);
        label(randoms[i], lay.x0 + 16, y);
        checkbox(randoms[i], lay.x0 - lay.d + 16, y - 8);
    }

    m_pOk = new MenuButton(183.0f * X, 62.0f * Y, 320.0f, 32.0f, MiscText("STR_NetOptionsOk").GetText(),
                           MenuManager::GetMenuFont(4), nullptr, 0);
    // OK only goes back; each accepted change has already been saved.
    m_pOk->SetCallback(MenuManager::RequestBackCallback, manager, 0);
    AddOwned(m_pOk);

    s_pLive = this;
}

MenuServerOptions::~MenuServerOptions()
{
    // If a newer screen was built before this one is destroyed, s_pLive already points at the
    // newer one and must stay.
    if (s_pLive == this)
        s_pLive = nullptr;
    Detach();
}

void MenuServerOptions::Open()
{
    if (m_pManager != nullptr)
    {
        if (MenuPointer* pointer = m_pManager->GetPointer())
            pointer->ClearFlags(MENUNODE_HIDDEN);
        const int32_t country = Country();
        // True for countries 2 to 5, the same ones LayoutOf gives coordinates of their own.
        m_pManager->ShowTitle(MiscText("STR_MultiplayerOptions").GetText(),
                              country >= COUNTRY_FRENCH && country <= COUNTRY_SPANISH);
    }

    if (GameOptions* options = Options())
    {
        m_Rows[SERVEROPT_SERVER_NAME].box->SetText(options->m_NetSessionName.c_str());
        for (int32_t row = 0; row < SERVEROPT_ROWS; ++row)
            if (const NumberRule* rule = RuleOf(row))
                ShowNumber(m_Rows[row].box, *rule->option(*options));
        // Only the independent checkboxes are set here. The car rows exclude each other, so
        // ShowCarAssignment settles them together.
        for (int32_t row : {SERVEROPT_WASTED_LIMIT, SERVEROPT_TIME_LIMIT, SERVEROPT_RECOVER_DELAY, SERVEROPT_REPAIR,
                            SERVEROPT_CARS_ON_MAP})
        {
            const bool on = *FlagOf(*options, row);
            m_Rows[row].checkbox->SetState(on);
            ShowRowState(row, on);
        }
    }
    ShowCarAssignment();

    if (m_pManager != nullptr)
        if (MenuScene* scene = m_pManager->GetScene())
        {
            // Leaves any earlier parent first, as the screen may still hang in the scene from a
            // previous Open.
            Detach();
            scene->AddChildFirst(this);
        }
}

void MenuServerOptions::Close()
{
    // The popup belongs to the manager's side, so a callback left on it could still be called
    // after this screen has closed.
    if (m_pManager != nullptr)
        if (MenuInputPopup* popup = m_pManager->GetInputPopup())
            popup->SetEnterCallback(nullptr);
    TMenu::Close();
}

void MenuServerOptions::ShowCarAssignment()
{
    GameOptions* options = Options();
    if (options == nullptr)
        return;
    // The first set flag wins. If the options hold both novelty and any, novelty is shown; the
    // flags themselves are not changed here.
    int32_t chosen = -1;
    for (int32_t row : kCarRowsByPriority)
        if (*FlagOf(*options, row))
        {
            chosen = row;
            break;
        }
    if (chosen < 0)
        return;
    for (int32_t row : kCarRowsByPriority)
    {
        m_Rows[row].checkbox->SetState(row == chosen);
        ShowRowState(row, row == chosen);
    }
}

void MenuServerOptions::ShowRowState(int32_t row, bool on)
{
    SetEnabled(m_Rows[row].label, on);
    if (IsLimitRow(row))
        SetEnabled(m_Rows[row].box, on);
}

void MenuServerOptions::OnEnter(intptr_t row)
{
    // The checks here are what let TakeEntry use the row and its box untested.
    if (s_pLive != nullptr && row >= 0 && row < SERVEROPT_ROWS && s_pLive->m_Rows[row].box != nullptr)
        s_pLive->TakeEntry(int32_t(row));
}

void MenuServerOptions::TakeEntry(int32_t row)
{
    GameOptions* options = Options();
    MenuTextBox* box = m_Rows[row].box;
    if (options == nullptr)
        return;

    if (row == SERVEROPT_SERVER_NAME)
    {
        // A session name may not be empty: the stored one is put back and nothing is saved.
        if (box->GetLength() == 0)
        {
            box->SetText(options->m_NetSessionName.c_str());
            return;
        }
        options->m_NetSessionName = box->GetText();
        options->Save();
        return;
    }

    const NumberRule* rule = RuleOf(row);
    if (rule == nullptr)
        return;
    int32_t* option = rule->option(*options);
    // An oversized number arrives saturated, so 99999999999 is simply above max and is treated
    // like any other high entry.
    int32_t value = ServerOptions_ReadInt(box->GetText());
    if (value < rule->min || (value > rule->max && !rule->clampHigh))
    {
        ShowNumber(box, *option);
        return;
    }
    // Reached only under a clamping rule. A wasted limit of 750 is stored as 500, and the box is
    // rewritten to agree.
    if (value > rule->max)
    {
        value = rule->max;
        ShowNumber(box, value);
    }
    *option = value;
    options->Save();
}

void MenuServerOptions::OnCheckbox(void* owner, intptr_t row, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuServerOptions*>(owner);
    if (event != MENU_EVENT_CLICK || screen == nullptr || row < 0 || row >= SERVEROPT_ROWS ||
        screen->m_Rows[row].checkbox == nullptr)
        return;
    screen->TakeCheckbox(int32_t(row));
}

void MenuServerOptions::TakeCheckbox(int32_t row)
{
    GameOptions* options = Options();
    if (options == nullptr)
        return;
    // The checkbox must have toggled before its callback runs, since its present state is copied
    // to the option.
    const bool on = m_Rows[row].checkbox->IsOn();
    *FlagOf(*options, row) = on;
    ShowRowState(row, on);
    // One car assignment at most: turning one on turns the other three off.
    if (IsCarRow(row) && on)
        for (int32_t other : kCarRowsByPriority)
        {
            if (other == row)
                continue;
            *FlagOf(*options, other) = false;
            m_Rows[other].checkbox->SetOff();
            ShowRowState(other, false);
        }
    // One save after the loop covers the cleared flags too. Switching a car row off clears no
    // other, so all four may end up off.
    options->Save();
}

// Construction alone makes the new screen the one OnEnter serves, even before it is opened.
MenuPage* MenuServerOptions_Make(MenuManager* manager)
{
    return new MenuServerOptions(manager);
}
