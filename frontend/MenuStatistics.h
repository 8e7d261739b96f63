#pragma once
// Screen type 23: the current race's career statistics, shown after a race. The rows come up one after
// another and each value counts up from zero to what the career holds; the player leaves at any time,
// for the car purchase when won cars wait to be bought, otherwise for the hub.
#include <cstdint>

#include "frontend/menu/MenuPage.h"
#include "library/foundation/TString.h"

class MenuButton;
class MenuManager;
class MenuTypewriterText;

constexpr int32_t MENUSTATS_ROW_COUNT = 6;
// A finished screen leaves by itself after this long.
constexpr float MENUSTATS_LEAVE_AFTER = 10000.0f;
// The career's mark for a time never recorded.
constexpr float MENUSTATS_UNSET_TIME = 1.0e8f;

enum : int32_t
{
    MENUSTATS_STATE_NEW = 0,
    MENUSTATS_STATE_WAITING = 1,
    MENUSTATS_STATE_COUNTING = 2,
    MENUSTATS_STATE_FINISHED = 3,
};

struct StatisticRow
{
    uint8_t bShown = 0;
    uint8_t bHiddenInMissions = 0;
    MenuTypewriterText* pLabelWidget = nullptr;
    MenuTypewriterText* pValueWidget = nullptr;
    TString label;
    const char* format = "";
    float fCurrentTime = 0.0f;
    int32_t iCurrentCount = 0;
    int32_t bIsCount = 0;
    float fTargetTime = 0.0f;
    int32_t iTargetCount = 0;
    float fStep = 0.0f;
    int32_t iMinutes = 0;
    int32_t iSeconds = 0;
    float fValueX = 0.0f;  // menu units
    uint8_t bSmallFont = 0;
};

class MenuStatistics : public TMenu
{
public:
    explicit MenuStatistics(MenuManager* manager);
    ~MenuStatistics() override;

    void Open() override;
    // Runs every frame while the screen is in the scene.
    void Update(float dt) override;
    void Close() override;

    // Owner: the screen.
    static void OnDone(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    int32_t GetState() const { return m_iState; }
    float GetTimer() const { return m_fTimer; }
    float GetLeaveAfter() const { return m_fLeaveAfter; }
    float GetTimeFinished() const { return m_fTimeFinished; }
    int32_t GetCurrentRow() const { return m_iRow; }
    int32_t GetNextScreenType() const { return m_iNextScreen; }
    // Null outside 0-5.
    const StatisticRow* GetRow(int32_t index) const;
    MenuTypewriterText* GetRaceTitle() const { return m_pRaceTitle; }
    MenuButton* GetDoneButton() const { return m_pDone; }

private:
    void ShowRow(int32_t index);
    void ShowTime(StatisticRow& row);
    // The first shown row from index on; MENUSTATS_ROW_COUNT when none is left.
    int32_t NextShownRow(int32_t index) const;
    void DestroyWidgets();

    StatisticRow m_Rows[MENUSTATS_ROW_COUNT];
    MenuManager* m_pManager;
    int32_t m_iState = MENUSTATS_STATE_NEW;
    float m_fTimer = 0.0f;
    float m_fLeaveAfter = MENUSTATS_LEAVE_AFTER;
    float m_fTimeFinished = 0.0f;
    int32_t m_iRow = 0;
    MenuTypewriterText* m_pRaceTitle = nullptr;
    int32_t m_iNextScreen;
    MenuButton* m_pDone = nullptr;
};

// The whole seconds of the time as minutes and seconds; answers the time unchanged. A time that is
// not a number or below 0 counts as 0, a larger one than a second count can hold as that count.
float SplitMinutesSeconds(float seconds, int32_t* minutes, int32_t* secs);
// 0 for the career's mark of a time never recorded, else the time.
float ClearUnsetTime(float time);

// The factory's maker of screen type 23.
MenuPage* MenuStatistics_Make(MenuManager* manager);
