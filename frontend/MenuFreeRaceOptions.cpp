/*
 * Builds the free race settings from a table in which each row names its caption, widget, range
 * and bound option. The constructor resolves the options to addresses in the current record and
 * keeps them in m_Rows, so the record must stay in place as long as the page exists. Changes reach
 * the options while the page is in use: through the bound widgets, and for the race time also
 * through OnRaceTime, which stores whole numbers. Open refreshes the widgets from the same
 * addresses and Close saves the options.
 */
#include "frontend/MenuFreeRaceOptions.h"

#include "frontend/MenuOptionRows.h"
#include "frontend/MenuStart.h"
#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/TStringsDatabase.h"

namespace
{
using screens::Country;
using screens::MiscText;
using screens::Options;
constexpr int32_t COUNTRY_FRENCH = 2;
constexpr int32_t COUNTRY_GERMAN = 3;
constexpr int32_t COUNTRY_ITALIAN = 4;
constexpr int32_t COUNTRY_SPANISH = 5;
static_assert(sizeof(bool) == sizeof(uint8_t), "check boxes mirror the options' flags byte for byte");

// Check boxes take the address of a byte; the assertion above keeps a flag exactly that size.
uint8_t* Flag(bool& option)
{
    return reinterpret_cast<uint8_t*>(&option);
}

// Decides which widget a row gets, and so which of the three option functions in its RowSpec is
// filled in.
enum class Kind
{
    CHECKBOX,
    SLIDER_INT,
    SLIDER_FLOAT,
};

// The options record is not known when the table is set up, so a row holds a function that finds
// its option in a given record. Each row fills in one of the three and leaves the others null;
// check boxes leave the range at 0.
struct RowSpec
{
    const char* labelKey;
    Kind kind;
    float min, max, step;
    // The bound option of a record (null without one).
    uint8_t* (*flag)(GameOptions&);
    int32_t* (*integer)(GameOptions&);
    float* (*real)(GameOptions&);
};

// The position in this table is the row on screen, the index into m_Rows and the number behind the
// ROW_ constants below, so a row put in the middle shifts them all. The range also fixes the
// choices: 0 to 300 by 10 gives 31 settings, and laps and race time start at 1 so that neither can
// be set to 0.
const RowSpec kRows[FREERACE_ROWS] = {
    {"STR_Timer", Kind::CHECKBOX, 0, 0, 0, [](GameOptions& o) { return Flag(o.m_bUseTimer); }, nullptr, nullptr},
    {"STR_Additionaltraffic", Kind::CHECKBOX, 0, 0, 0, [](GameOptions& o) { return Flag(o.m_bDronesOn); }, nullptr,
     nullptr},
    {"STR_Copsactivefromstart", Kind::CHECKBOX, 0, 0, 0, [](GameOptions& o) { return Flag(o.m_bCopsActiveFromStart); },
     nullptr, nullptr},
    {"STR_SingleCarType", Kind::CHECKBOX, 0, 0, 0, [](GameOptions& o) { return Flag(o.m_bAllCarsSameAsPlayer); },
     nullptr, nullptr},
    {"STR_Allowrepairswhenwasted", Kind::CHECKBOX, 0, 0, 0, [](GameOptions& o) { return Flag(o.m_bWastedOn); },
     nullptr, nullptr},
    {"STR_Numberofopponents", Kind::SLIDER_INT, 0, 6, 1, nullptr, [](GameOptions& o) { return &o.m_iCpuCars; },
     nullptr},
    {"STR_Numberofcops", Kind::SLIDER_INT, 0, 6, 1, nullptr, [](GameOptions& o) { return &o.m_iNumberCops; }, nullptr},
    {"STR_Opponentaggression", Kind::SLIDER_INT, 0, 10, 1, nullptr, [](GameOptions& o) { return &o.m_iCpuAggression; },
     nullptr},
    {"STR_Copaggression", Kind::SLIDER_INT, 0, 10, 1, nullptr, [](GameOptions& o) { return &o.m_iCopsAggression; },
     nullptr},
    {"STR_NumberofZombies", Kind::SLIDER_INT, 0, 300, 10, nullptr, [](GameOptions& o) { return &o.m_iNumberPeds; },
     nullptr},
    {"STR_Laps", Kind::SLIDER_INT, 1, 40, 1, nullptr, [](GameOptions& o) { return &o.m_iLaps; }, nullptr},
    {"STR_Racetime", Kind::SLIDER_FLOAT, 1, 30, 1, nullptr, nullptr,
     [](GameOptions& o) { return &o.m_fFreeRaceTimer; }},
};

// Indexes into kRows, to be kept in step with its order.
constexpr int32_t ROW_SINGLE_CAR_TYPE = 3;
constexpr int32_t ROW_REPAIRS = 4;
constexpr int32_t ROW_OPPONENT_AGGRESSION = 7;

struct Place
{
    float labelX;
    float widgetX;  // the check box's; a slider's track never moves
};

// The translations of the two long check-box captions need the label further left and the box
// further right, each language by its own amount; the opponents' aggression only in French.
Place PlaceOf(int32_t row, int32_t country)
{
    // In French row 3 gets its label at 60 and its box at 390, in Spanish 60 and 380. A country
    // without a case leaves the switch and ends at the common place in the last line.
    if (row == ROW_SINGLE_CAR_TYPE || row == ROW_REPAIRS)
    {
        switch (country)
        {
        case COUNTRY_FRENCH:
            return {60.0f, 390.0f};
        case COUNTRY_GERMAN:
            return {70.0f, 390.0f};
        case COUNTRY_ITALIAN:
            return {80.0f, 380.0f};
        case COUNTRY_SPANISH:
            return {60.0f, 380.0f};
        default:
            break;
        }
    }
    if (row == ROW_OPPONENT_AGGRESSION && country == COUNTRY_FRENCH)
        return {70.0f, MENUROWS_CHECKBOX_X};
    return {MENUROWS_LABEL_X, MENUROWS_CHECKBOX_X};
}
}  // namespace

MenuFreeRaceOptions::MenuFreeRaceOptions(MenuManager* manager)
    : m_pManager(manager), m_Title(MiscText("STR_FreeRace_Options"))
{
    AddOwned(new MenuPicture("generic"));

    // Places are given in menu units, so they are scaled before SetX.
    const float X = GetScreenScaleX();
    MenuOptionRows rows(this, FREERACE_ROW_STEP, FREERACE_FIRST_ROW);
    GameOptions* options = Options();
    const int32_t country = Country();
    for (int32_t i = 0; i < FREERACE_ROWS; ++i)
    {
        const RowSpec& spec = kRows[i];
        Row& row = m_Rows[i];
        const Place place = PlaceOf(i, country);
        row.labelKey = spec.labelKey;
        row.label = rows.Label(i, MiscText(spec.labelKey).GetText());
        // Replaces the position the label got from the row builder.
        row.label->SetX(place.labelX * X);
        if (options != nullptr)
        {
            // At most one of the three addresses is set in a row. Open and OnRaceTime test them
            // for null to tell what the row is bound to, and without an options record all stay
            // null.
            row.optionByte = spec.flag != nullptr ? spec.flag(*options) : nullptr;
            row.optionInt = spec.integer != nullptr ? spec.integer(*options) : nullptr;
            row.optionFloat = spec.real != nullptr ? spec.real(*options) : nullptr;
        }

        if (spec.kind == Kind::CHECKBOX)
        {
            // Without a record the box is made unbound and keeps its initial state.
            row.checkbox = rows.Checkbox(i, row.optionByte, row.label);
            row.checkbox->SetX(place.widgetX * X);
            if (row.optionByte != nullptr)
                row.checkbox->SetState(*row.optionByte != 0);
            continue;
        }

        row.slider = rows.Slider(i, false, spec.min, spec.max, spec.step, nullptr);
        if (row.optionInt != nullptr)
        {
            // The binding names the variable to write; the value it holds now is then shown by a
            // separate call.
            row.slider->BindInt(row.optionInt);
            row.slider->SetValue(float(*row.optionInt));
        }
        if (row.optionFloat != nullptr)
        {
            row.slider->BindFloat(row.optionFloat);
            row.slider->SetValue(*row.optionFloat);
            // The row number travels as the user value, by which OnRaceTime finds its row. The
            // callback is attached after the first SetValue, so filling in the stored time here
            // cannot reach it.
            row.slider->SetCallback(OnRaceTime, this, i);
        }
    }

    // The owner passed here is the manager, not this page, because the handler belongs to
    // MenuStart.
    m_pDone = rows.Button(FREERACE_DONE_X, FREERACE_DONE_WIDTH, MiscText("STR_Done").GetText(),
                          MenuStart::OnFreeDriving, manager);
}

MenuFreeRaceOptions::~MenuFreeRaceOptions() = default;

void MenuFreeRaceOptions::Open()
{
    if (m_pManager != nullptr)
    {
        // The country is read again for the title at each visit, while the rows keep the places
        // the constructor gave them.
        const int32_t country = Country();
        m_pManager->ShowScreen(this, m_Title.GetText(),
                              country == COUNTRY_FRENCH || country == COUNTRY_ITALIAN || country == COUNTRY_SPANISH);
        m_pManager->SetMusic("STRUCTGARAGE");
    }

    // The options may have changed since the screen was made (a loaded game, the defaults). The
    // race-time slider counts whole minutes but holds a float option: each slider is refreshed from
    // whichever variable it is bound to.
    for (const Row& row : m_Rows)
    {
        if (row.checkbox != nullptr && row.optionByte != nullptr)
            row.checkbox->SetState(*row.optionByte != 0);
        if (row.slider == nullptr)
            continue;
        // The float is looked at first, but the order does not matter, as no row has both.
        if (row.optionFloat != nullptr)
            row.slider->SetValue(*row.optionFloat);
        else if (row.optionInt != nullptr)
            row.slider->SetValue(float(*row.optionInt));
    }
}

// The options already hold the changes by now, so there is nothing to cancel: however the page is
// closed, what was set is saved.
void MenuFreeRaceOptions::Close()
{
    TMenu::Close();
    if (m_pManager != nullptr)
        m_pManager->SetMusic("none");
    if (GameOptions* options = Options())
        options->Save();
}

void MenuFreeRaceOptions::OnRaceTime(void* owner, intptr_t user, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuFreeRaceOptions*>(owner);
    // The row number arrives as a plain integer and is checked before it is used as an index;
    // events other than a changed value are ignored.
    if (event != MENU_EVENT_VALUE_CHANGED || screen == nullptr || user < 0 || user >= FREERACE_ROWS)
        return;
    const Row& row = screen->m_Rows[user];
    // The slider's whole number is stored, so a slider at 12 leaves exactly 12.0 in the option.
    if (row.slider != nullptr && row.optionFloat != nullptr)
        *row.optionFloat = float(row.slider->GetValueInt());
}

MenuPage* MenuFreeRaceOptions_Make(MenuManager* manager)
{
    return new MenuFreeRaceOptions(manager);
}
