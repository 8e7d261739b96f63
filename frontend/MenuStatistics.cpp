/*
 * Turns the race figures held by g_pRaceProgress into text widgets and drives them with a small
 * state machine. The constructor fills what stays the same in a row: label, format and value
 * column. Each Open reads new targets, builds the widgets hidden and sets the timer; Update then
 * reveals and counts one row at a time until none is left and the Done button shows. The row
 * widgets and the race title last from Open until Close, the next Open or the destructor, and go
 * through DestroyWidgets, while the picture and the Done button belong to the page.
 */
#include "frontend/MenuStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/input/TInputDevice.h"
#include "library/input/TInputManager.h"
#include "platform/input/Input.h"

namespace
{
using screens::Country;
using screens::MiscText;
constexpr int32_t COUNTRY_FRENCH = 2;
constexpr int32_t COUNTRY_GERMAN = 3;
constexpr int32_t COUNTRY_ITALIAN = 4;
constexpr int32_t COUNTRY_SPANISH = 5;
constexpr int32_t KEY_SPACE = 57;

constexpr float FIRST_ROW_Y = 300.0f;
constexpr float ROW_STEP = 35.0f;
constexpr float LABEL_X = 100.0f;
constexpr float VALUE_X = 420.0f;
constexpr float VALUE_X_WIDE = 457.0f;
// German labels differ in length row by row.
constexpr float VALUE_X_GERMAN[MENUSTATS_ROW_COUNT] = {420.0f, 420.0f, 420.0f, 446.0f, 510.0f, 420.0f};
constexpr float RACE_TITLE_X = 100.0f;
constexpr float RACE_TITLE_Y = 340.0f;
constexpr float WIDGET_Z = 1.0f;

constexpr float OPEN_PAUSE = 2.0f;
constexpr float TICK = 0.01f;
constexpr float ROW_PAUSE = 1.0f;
// A time counts up in 20 ticks.
constexpr float TIME_STEP_FRACTION = 0.05f;

constexpr const char* COUNT_FORMAT = ": %3d";
// Seconds are padded with a space here, 1 minute 5 giving a gap before the 5, so ShowTime uses its
// own format below 10 seconds.
constexpr const char* TIME_FORMAT = ": %2d:%2d";

// The order is shared: these numbers index m_Rows, kRowDefinitions and VALUE_X_GERMAN, so a row
// moved here must move in both tables.
enum : int32_t
{
    ROW_ATTEMPTS,
    ROW_FASTEST_LAP,
    ROW_FASTEST_RACE,
    ROW_FASTEST_OPPONENT_WASTE,
    ROW_FASTEST_WASTE_ALL,
    ROW_MOST_PEDS,
};

struct RowDefinition
{
    const char* labelKey;
    bool isCount;
    bool hiddenInMissions;
};

constexpr RowDefinition kRowDefinitions[MENUSTATS_ROW_COUNT] = {
    {"STR_Attempt", true, false},
    {"STR_FastestLap", false, true},
    {"STR_FastestTimeCompleted", false, false},
    {"STR_FastestOpponentWaste", false, true},
    {"STR_FastestWasteAllOpponents", false, true},
    {"STR_MostPedsWasted", true, false},
};

// Only German looks at the row, which must then lie in 0-5: row 4 gives 510 there, and 457 in
// French, Italian or Spanish.
float ValueX(int32_t country, int32_t row)
{
    if (country == COUNTRY_GERMAN)
        return VALUE_X_GERMAN[row];
    if (country == COUNTRY_FRENCH || country == COUNTRY_ITALIAN || country == COUNTRY_SPANISH)
        return VALUE_X_WIDE;
    return VALUE_X;
}

bool SpaceHeld()
{
    if (pMenuInput == nullptr)
        return false;
    TInputDevice* keyboard = pMenuInput->FindDevice(INP_GUID_SYS_KEYBOARD);
    // The state must hold more than 57 bytes before byte 57 may be read.
    if (keyboard == nullptr || keyboard->GetState() == nullptr || keyboard->GetStateSize() <= uint32_t(KEY_SPACE))
        return false;
    // The high bit of a key's byte is set while the key is down.
    return (keyboard->GetState()[KEY_SPACE] & 0x80) != 0;
}

const RaceInfo* CurrentRace()
{
    return g_pRaceProgress != nullptr ? g_pRaceProgress->GetCurrentRaceStats()->pRace : nullptr;
}

// Counts come from a saved career, so one that no count could reach is held at the ends.
int32_t CountTarget(int64_t value)
{
    // Update counts up by one until the count equals its target, so a negative target would never
    // be met; -3 becomes 0 and 3000000000 becomes 2147483647.
    return int32_t(std::clamp<int64_t>(value, 0, INT32_MAX));
}

// Places a text given in menu units at its screen position. The widget goes in as a plain child
// and not as an owned one, so the screen has to delete it through Destroy.
MenuTypewriterText* MakeText(MenuNode* parent, const char* text, int32_t font, float x, float y)
{
    auto* widget = new MenuTypewriterText(text, MenuManager::GetMenuFont(font));
    widget->SetPosition(x * GetScreenScaleX(), y * GetScreenScaleY(), WIDGET_Z);
    parent->AddChild(widget);
    return widget;
}

// Clears the caller's pointer as well, so DestroyWidgets may run again on the same rows without
// deleting twice.
void Destroy(MenuTypewriterText*& widget)
{
    delete widget;
    widget = nullptr;
}

void Reveal(MenuTypewriterText* widget)
{
    if (widget != nullptr)
        widget->ClearFlags(MENUNODE_HIDDEN);
}
}  // namespace

float SplitMinutesSeconds(float seconds, int32_t* minutes, int32_t* secs)
{
    // Stays 0 for a time that is not a number or not above 0. 125.7 seconds give 125, so 2 minutes
    // and 5 seconds; a time too large is held at 2147483647, so 35791394 minutes and 7 seconds.
    int64_t whole = 0;
    // A damaged career must not reach the conversion with a value it cannot take.
    if (!std::isnan(seconds) && seconds > 0.0f)
        whole = seconds >= float(INT32_MAX) ? int64_t(INT32_MAX) : int64_t(seconds);
    if (minutes != nullptr)
        *minutes = int32_t(whole / 60);
    if (secs != nullptr)
        *secs = int32_t(whole % 60);
    return seconds;
}

float ClearUnsetTime(float time)
{
    return time == MENUSTATS_UNSET_TIME ? 0.0f : time;
}

MenuStatistics::MenuStatistics(MenuManager* manager) : m_pManager(manager), m_iNextScreen(MENUSCREEN_RACE_SELECT)
{
    const int32_t country = Country();
    for (int32_t i = 0; i < MENUSTATS_ROW_COUNT; ++i)
    {
        StatisticRow& row = m_Rows[i];
        const RowDefinition& d = kRowDefinitions[i];
        row.label = MiscText(d.labelKey);
        row.bIsCount = d.isCount ? 1 : 0;
        row.bHiddenInMissions = d.hiddenInMissions ? 1 : 0;
        row.format = d.isCount ? COUNT_FORMAT : TIME_FORMAT;
        row.fValueX = ValueX(country, i);
    }

    AddOwned(new MenuPicture("generic"));
    m_pDone = new MenuButton(256.0f * GetScreenScaleX(), 50.0f * GetScreenScaleY(), 128.0f, 32.0f,
                             MiscText("STR_Done").GetText(), MenuManager::GetMenuFont(4), nullptr, 0);
    // The screen is the owner here, not the manager, because OnDone reads the next screen at the
    // click, after Open has chosen it.
    m_pDone->SetCallback(OnDone, this, 0);
    AddOwned(m_pDone);
}

MenuStatistics::~MenuStatistics()
{
    // The rows and the title are not owned: a screen destroyed while open still takes them down.
    DestroyWidgets();
}

const StatisticRow* MenuStatistics::GetRow(int32_t index) const
{
    return index >= 0 && index < MENUSTATS_ROW_COUNT ? &m_Rows[index] : nullptr;
}

void MenuStatistics::DestroyWidgets()
{
    for (StatisticRow& row : m_Rows)
    {
        Destroy(row.pLabelWidget);
        Destroy(row.pValueWidget);
    }
    Destroy(m_pRaceTitle);
}

void MenuStatistics::Open()
{
    std::printf("STATS OPEN\n");
    std::fflush(stdout);

    const PlayerInfo* player = m_pManager != nullptr ? m_pManager->GetLocalPlayer() : nullptr;
    m_iNextScreen = player != nullptr && player->GetCarsForSaleCount() > 0 ? MENUSCREEN_CAR_PURCHASE
                                                                           : MENUSCREEN_RACE_SELECT;
    SetBackCallback(MenuManager::OpenScreenCallback, m_pManager, m_iNextScreen);

    if (m_pManager != nullptr)
    {
        // Back from the next screen must not lead here again.
        m_pManager->ResetHistory(m_pManager->GetScreen(m_iNextScreen));
        m_pManager->ShowScreen(this, MiscText("STR_Statistics").GetText(), false);
    }

    // An Open without a Close in between must not leave the last visit's widgets behind.
    DestroyWidgets();
    const RaceInfo* race = CurrentRace();
    m_pRaceTitle = MakeText(this, race != nullptr ? race->m_DisplayName.GetText() : "", 2, RACE_TITLE_X, RACE_TITLE_Y);

    const RaceProgress* progress = g_pRaceProgress;
    // Takes the getter as a member pointer, so that the four times share one test for a missing
    // progress and one for the unset mark, both of which give 0.
    const auto time = [&](float (RaceProgress::*get)() const) {
        return progress != nullptr ? ClearUnsetTime((progress->*get)()) : 0.0f;
    };
    m_Rows[ROW_ATTEMPTS].iTargetCount = CountTarget(progress != nullptr ? progress->GetAttempts() : 0);
    m_Rows[ROW_MOST_PEDS].iTargetCount = CountTarget(progress != nullptr ? int64_t(progress->GetMostPeds()) : 0);
    m_Rows[ROW_FASTEST_LAP].fTargetTime = time(&RaceProgress::GetFastestLap);
    m_Rows[ROW_FASTEST_RACE].fTargetTime = time(&RaceProgress::GetFastestRace);
    m_Rows[ROW_FASTEST_OPPONENT_WASTE].fTargetTime = time(&RaceProgress::GetFastestOpponentWaste);
    m_Rows[ROW_FASTEST_WASTE_ALL].fTargetTime = time(&RaceProgress::GetFastestWasteAll);

    const bool mission = race != nullptr && race->m_bMission;
    // Moves down for shown rows only, so a mission leaves no gaps: attempts at 300, fastest race
    // at 265, most peds at 230.
    float y = FIRST_ROW_Y;
    for (StatisticRow& row : m_Rows)
    {
        row.fCurrentTime = 0.0f;
        row.iCurrentCount = 0;
        // The target's own minutes and seconds are set in advance because a target of 0 takes no
        // step: Update then writes these at once.
        if (!row.bIsCount)
            SplitMinutesSeconds(row.fTargetTime, &row.iMinutes, &row.iSeconds);
        row.bShown = mission && row.bHiddenInMissions ? 0 : 1;
        if (!row.bShown)
            continue;
        const int32_t font = row.bSmallFont ? 0 : 1;
        row.pLabelWidget = MakeText(this, row.label.GetText(), font, LABEL_X, y);
        row.pValueWidget = MakeText(this, "", font, row.fValueX, y);
        // The zero a later row shows from its reveal until its pause is over.
        if (row.bIsCount)
            row.pValueWidget->Printf(row.format, 0);
        else
            row.pValueWidget->Printf(row.format, 0, 0);
        // A target of 90 seconds steps by 4.5 and arrives in about 20 ticks; a count of 90 takes
        // 90.
        row.fStep = row.bIsCount ? 1.0f : (row.fTargetTime - row.fCurrentTime) * TIME_STEP_FRACTION;
        row.pLabelWidget->SetFlags(MENUNODE_HIDDEN);
        row.pValueWidget->SetFlags(MENUNODE_HIDDEN);
        y -= ROW_STEP;
    }

    m_iState = MENUSTATS_STATE_WAITING;
    m_fTimer = OPEN_PAUSE;
    m_fTimeFinished = 0.0f;
    m_iRow = 0;
    if (m_pManager != nullptr)
    {
        m_pManager->SetPushHistory(false);
        m_pManager->SetMusic("STRUCTSTART");
    }
    m_pDone->SetFlags(MENUNODE_HIDDEN);
    std::printf("STATS OPEN END\n");
    std::fflush(stdout);
}

int32_t MenuStatistics::NextShownRow(int32_t index) const
{
    while (index < MENUSTATS_ROW_COUNT && !m_Rows[index].bShown)
        ++index;
    return index;
}

void MenuStatistics::ShowRow(int32_t index)
{
    if (index < 0 || index >= MENUSTATS_ROW_COUNT)
        return;
    Reveal(m_Rows[index].pLabelWidget);
    Reveal(m_Rows[index].pValueWidget);
}

void MenuStatistics::ShowTime(StatisticRow& row)
{
    if (row.pValueWidget == nullptr)
        return;
    if (row.iSeconds < 10)
        row.pValueWidget->Printf(": %2d:0%d", row.iMinutes, row.iSeconds);
    else
        row.pValueWidget->Printf(row.format, row.iMinutes, row.iSeconds);
}

void MenuStatistics::Update(float dt)
{
    m_fTimer -= dt;
    // Tested before the timer, so the player can leave during the opening pause and between rows
    // too.
    if (m_fTimeFinished >= m_fLeaveAfter || (pMenuInput != nullptr && pMenuInput->MenuSelectPressed()) || SpaceHeld())
    {
        if (m_pManager != nullptr)
            m_pManager->OpenScreen(m_iNextScreen);
        // Nothing of the screen is touched after the switch, as closing it deletes the rows'
        // widgets.
        return;
    }
    // At most one step is made per call, and the timer is set anew rather than carried over: with
    // frames of 0.02 seconds a count of 40 takes 40 frames, not 20.
    if (m_fTimer > 0.0f)
        return;

    // Runs on into the counting below, so the first row appears and takes its first step in one
    // call.
    if (m_iState == MENUSTATS_STATE_WAITING)
    {
        m_iState = MENUSTATS_STATE_COUNTING;
        m_iRow = NextShownRow(0);
        ShowRow(m_iRow);
    }
    if (m_iState == MENUSTATS_STATE_COUNTING && m_iRow < MENUSTATS_ROW_COUNT)
    {
        StatisticRow& row = m_Rows[m_iRow];
        bool finished = false;
        if (!row.bIsCount)
        {
            if (row.fTargetTime - row.fCurrentTime > 0.0f)
            {
                // Twenty float steps can land a whisker short of the target, and one step more
                // would then show a whole step over it.
                row.fCurrentTime = std::min(row.fCurrentTime + row.fStep, row.fTargetTime);
                SplitMinutesSeconds(row.fCurrentTime, &row.iMinutes, &row.iSeconds);
                ShowTime(row);
                m_fTimer = TICK;
            }
            else
            {
                ShowTime(row);
                finished = true;
            }
        }
        else if (row.iCurrentCount != row.iTargetCount)
        {
            ++row.iCurrentCount;
            if (row.pValueWidget != nullptr)
                row.pValueWidget->Printf(row.format, row.iCurrentCount);
            m_fTimer = TICK;
        }
        else
        {
            finished = true;
        }

        if (finished)
        {
            m_fTimer = ROW_PAUSE;
            // The search includes the index it is given, hence the row after this one.
            m_iRow = NextShownRow(m_iRow + 1);
            if (m_iRow >= MENUSTATS_ROW_COUNT)
            {
                m_iState = MENUSTATS_STATE_FINISHED;
                m_pDone->ClearFlags(MENUNODE_HIDDEN);
            }
            else
            {
                ShowRow(m_iRow);
            }
        }
    }
    // Grows in the frame the last row ends, then again once that row's pause has run out, since
    // the timer test above returns before it.
    if (m_iState == MENUSTATS_STATE_FINISHED)
        m_fTimeFinished += dt;
}

void MenuStatistics::Close()
{
    TMenu::Close();
    DestroyWidgets();
    if (m_pManager != nullptr)
        m_pManager->SetMusic("none");
}

void MenuStatistics::OnDone(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuStatistics*>(owner);
    if (event != MENU_EVENT_CLICK || screen == nullptr || screen->m_pManager == nullptr)
        return;
    screen->m_pManager->OpenScreen(screen->m_iNextScreen);
}

MenuPage* MenuStatistics_Make(MenuManager* manager)
{
    return new MenuStatistics(manager);
}
