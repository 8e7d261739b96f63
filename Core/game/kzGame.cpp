#include "Core/game/kzGame.h"

#include "Core/startup/GameStartup.h"

namespace kzGame
{
TString s_GlobalTexts[GLOBAL_TEXT_COUNT];
const char* const GLOBAL_TEXT_KEYS[GLOBAL_TEXT_COUNT] = {
    "zoomer_RaceOutOfTime",  "zoomer_RaceOverWinner",     "zoomer_RaceOverKilledPeds", "zoomer_RaceOverKilledOpponents",
    "zoomer_RaceOverWasted", "missionFail_Wasted",        "missionFail_OutOfTime",     "finishMissionBonusMessage",
    "missionFail_Ambiguous", "tCompletion_Bonus",         "tZombies_impressed_bonus",  "tNo_recovery_bonus",
    "tTotal_cash_advance",   "tTime_bonus",               "s_POWStringCaught",
};

bool Startup(const TStartupOptions& options)
{
    core_Startup(options);
    return true;
}

void Destroy() { core_Shutdown(); }
void Run() {}
void Init() {}
void Shutdown() {}
bool PumpMessages() { return s_iRunning != 0; }
void Tick() {}
bool IsQuitting() { return s_bQuit != 0; }
void StepWorld(float) {}
void StepEffects(float) {}
void StepExplosions(float) {}
void UpdateListener(float) {}
void CountFrame() { s_fFrameCounter += 1.0f; }
void SwitchGameState() {}
void CloseState() {}
void OpenState() {}
Task* RequestGameStateDelayed(float, int32_t, int32_t, bool) { return nullptr; }
void Quit() { s_bQuit = 1; }
Task* EndRace(int32_t, int32_t, int32_t, float) { return nullptr; }
void LetterboxIn() {}
void LetterboxOut() {}
void ApplyModuleOptions() {}
bool LoadLevel() { return true; }
void CloseLevel() {}
void PlayIntroMovies() { RequestGameState(GAMESTATE_UI_START); }
void StartFade(float, float, uint32_t, float, float, bool, bool, bool) {}
bool IsFadeRunning() { return false; }
TFadeRecord* GetFadeRecord() { return nullptr; }
void SetUiViewFrame() {}
void Render() {}
void RenderNoDisplay() {}
}  // namespace kzGame

bool UiInit() { return true; }
bool UiClose() { return true; }
