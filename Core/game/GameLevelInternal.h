#pragma once
// Between the level's own files.
#include <cstdint>
#include <string>

#include "Scripts/GameScripts.h"
#include "library/foundation/TString.h"

struct SplineEditorKeys;
class Task;
class RaceInfo;

namespace kzGame
{
// Task ids of the level beside the scripts' (Scripts/GameScripts.h).
constexpr int32_t TASK_RACE_SCRIPT_END = 109;

// The shared level models.
constexpr const char* LEVEL_MODEL_ZUB = "zub.hie";
constexpr const char* LEVEL_MORTAR_DESCRIPTION = "MotarDesc.txt";

// The spline editor's keys live as long as the editor.
inline SplineEditorKeys* s_pSplineEditorKeys = nullptr;

// The race of the database's list at the index; null outside it.
RaceInfo* RaceAt(int32_t index);
// "assets\tracks\<id>" of the current track; empty without one.
std::string LevelAssetPath();
// The asset sources' search starts as they were before the load, put back by the close.
void SaveSearchStarts();
void RestoreSearchStarts();
// The text of the key on the page "Misc_Strings"; the key itself without the page or the text.
TString MiscText(const char* key);
// The network keep-alive task (116) and the loading-screen script (114) with the tokenizer's progress
// hook, which keep the tasks running while the level's files are read.
void AddNetKeepAliveTask();
void StartLoadScript();
// Removes the loading-screen script, the tokenizer's progress hook and the network keep-alive.
void EndLoadTasks();
// The network update of the load (task 116) alone; the game's tick updates the network from here.
void EndNetKeepAlive();
bool IsLoadProgressHook(void (*hook)());
// The level's part of the tick: the world's fixed sub-step, the interpolation, the frame's input
// before the in-game work and the camera's update after it.
void StepLevel(float step);
void InterpolateLevel(float dt, float alpha);
void LevelFrameStart(float dt);
void LevelFrameEnd(float dt);
// The headless level runs: after every tick; the load's end; the exit line; back to the start.
void LevelRunFrame();
void NoteLevelLoaded();
void PrintLevelCycleLine(int32_t index);
void PrintLevelExitLine();
void ResetLevelRun();
// The load's steps, which LoadLevel guards.
bool LoadLevelSteps();

// --- network games ---
// The local car's network step and the node's send of its state.
void StepNetworkLocalCar(float step);
// The network update, the mode's frame update and every network car's network step and sounds.
void StepNetworkCars(float step);
// After the sub-step's dynamics: the "net-car" lines of the network cars that took a logged state.
void PrintNetworkCarLines();
void InterpolateNetworkCars(float dt, float alpha);
// The waiting-for-players state's open (the level is loaded) and close, and state 7's client flag.
void OpenWaitingForPlayers();
void CloseWaitingForPlayers();
void SetClientInGame(bool inGame);
// The level's data rates start here; "net-stats" lines at the close, one a network car.
void NoteNetworkLevelStart();
void PrintNetStats();
}  // namespace kzGame
