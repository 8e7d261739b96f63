#pragma once
// The end of a single-player race or mission: the tick asks each frame whether the race is still
// live and, while it is, whether it has just ended. An end freezes the field, spins the camera about
// the car, lists the earnings as credit tallies, pays them, records the result in the career and
// moves on to the bonus screen. Network games end through their own game mode.
#include <cstdint>

#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"


namespace kzGame
{
// Completion bonus by difficulty level (0 easy, 1 normal, 2 hard).
constexpr int32_t COMPLETION_BONUS[3] = {25000, 20000, 17000};
constexpr int32_t NO_RECOVERY_BONUS = 30000;
// Credits a second of the countdown (or of a mission's banked time) is worth.
constexpr float TIME_BONUS_RATE = 20.0f;
constexpr int32_t ZOMBIES_BONUS_RANGE = 4000;
// Front-end screens opened after the end.
constexpr int32_t FRONTEND_SCREEN_RESULT = 10;
constexpr int32_t FRONTEND_SCREEN_WON = 23;

// The earnings are listed on the display's message layers, g_pHudMessages (Core/hud/HudMessages.h);
// without a display the end still pays and records.

// The level clock at the start of the race (0 from the first opening of the in-game state; the
// race-start scripts may move it to their start signal).
inline float s_fRaceStartTime = 0.0f;
// The race clock: level seconds since the race started. Lap times and checkpoint passages read it.
inline float RaceClock() { return s_fLevelTime - s_fRaceStartTime; }

bool IsRaceRunning();
void CheckRaceEnd(float dt);
void CheckMissionEnd(float dt);

// trunc(seconds x 20): 0 for a negative or not-a-number time, INT32_MAX at most.
int32_t TimeBonus(float seconds);
// The bonus screen may move on: the display's tallies are idle. True without a display.
bool BonusTalliesDrained();
// Closing the bonus screen pays the campaign's reward: its final group is won and the local player
// was never rewarded.
bool IsCompletionDue();
// A won race waits to be saved: an autosave is pending, the AUTOSAVE option is on and the level is
// not a free drive.
bool IsAutosaveDue();
// The autosave into slot 1; the display's notice only after a save that succeeded. False when the
// save failed (its one log line is the save's).
bool AutosaveWithNotice();
// On the drained bonus screen, while the display still shows: the autosave that is due, unless the
// campaign's reward is, which saves as the bonus screen closes. Consumes the pending autosave.
void AutosaveIfDue();
}  // namespace kzGame
