// The race and mission end of a single-player level, and the free drive's abandon.
#include "Core/game/GameRaceEnd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Core/game/GameInternal.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/RaceRoster.h"
#include "library/foundation/Random.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "rules/Mission.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCamera.h"

namespace kzGame
{
namespace
{
// Indices of the global texts.
enum : int
{
    // These values index s_GlobalTexts directly, with no range check in Tally or TitleTally, so
    // they must stay in step with the order of that table.
    TEXT_OUT_OF_TIME = 0,
    TEXT_WINNER = 1,
    TEXT_KILLED_PEDS = 2,
    TEXT_KILLED_OPPONENTS = 3,
    TEXT_WASTED = 4,
    TEXT_MISSION_WASTED = 5,
    TEXT_MISSION_OUT_OF_TIME = 6,
    TEXT_MISSION_COMPLETE = 7,
    TEXT_MISSION_AMBIGUOUS = 8,
    TEXT_COMPLETION_BONUS = 9,
    TEXT_ZOMBIES_BONUS = 10,
    TEXT_NO_RECOVERY_BONUS = 11,
    TEXT_TOTAL = 12,
    TEXT_TIME_BONUS = 13,
};

enum : int32_t
{
    // Compared with what s_pMission->GetResult() returns. The running value also stands in when
    // there is no mission object, so CheckMissionEnd then ends nothing.
    MISSION_RUNNING = 0,
    MISSION_FAILED = 1,
    MISSION_SUCCEEDED = 2,
};

// Prefers the cached pointer and searches the database only when there is none. The result can
// still be null, which is why the callers test it before reading or paying.
PlayerInfo* LocalPlayer()
{
    if (s_pLocalPlayer != nullptr)
        return s_pLocalPlayer;
    return g_pBleakDB != nullptr ? g_pBleakDB->FindLocalPlayer() : nullptr;
}

bool LocalCarWasted() { return s_pLocalCar != nullptr && s_pLocalCar->m_Car.m_Damage.m_bWasted != 0; }

// Missing options count as off, so a wrecked car then ends a free drive.
bool WastedOptionOn()
{
    const GameOptions* options = g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr;
    return options != nullptr && options->m_bWastedOn;
}

// The clamp keeps the index inside the three-entry table: a difficulty of 5 pays 17000 like hard,
// and -1 pays 25000 like easy.
int32_t CompletionBonus() { return COMPLETION_BONUS[std::clamp(g_GameDataSettings.iDifficulty, 0, 2)]; }

float RaceTime() { return RaceClock(); }

void PlayOnce(const char* sample) { SendSoundMsg2D(Sound_FindSample(sample), 1.0f, 1, 0.0f, -1); }

void Tally(int text, int64_t amount, bool highlight)
{
    if (g_pHudMessages != nullptr)
        g_pHudMessages->AddCreditTally(s_GlobalTexts[text].c_str(), static_cast<uint32_t>(amount), highlight ? 1 : 0);
}

// HUD_TALLY_TITLE goes in the place of the amount, so this line is listed as a heading and not as
// a sum.
void TitleTally(int text)
{
    if (g_pHudMessages != nullptr)
        g_pHudMessages->AddCreditTally(s_GlobalTexts[text].c_str(), HUD_TALLY_TITLE, 0);
}

// The total listed and paid. Each part is at most INT32_MAX, so four of them fit 64 bits; the total
// is held to what the wallet's call takes, and to what the wallet can still hold, so that a large
// bonus never wraps the credits round to a small number.
void PayTotal(int64_t total)
{
    total = std::min<int64_t>(total, INT32_MAX);
    // Listed before the wallet's room is known, so the display can show more than is paid. With
    // 4294967000 credits held the room is 295: a total of 45000 is listed as 45000, but outside
    // free play only 295 is added.
    Tally(TEXT_TOTAL, total, true);
    PlayerInfo* player = LocalPlayer();
    if (player == nullptr)
        return;
    const uint32_t before = player->m_uCredits;
    const int64_t room = int64_t(UINT32_MAX) - int64_t(before);
    // The narrowing cast loses nothing, because the total was cut to INT32_MAX above and the room
    // can only lower it.
    const auto amount = static_cast<int32_t>(g_GameDataSettings.bFreePlay ? total : std::min(total, room));
    player->AddCredits(amount, true);
    dbg_Printf("credits: %ld -> %ld\n", static_cast<long>(before), static_cast<long>(player->m_uCredits));
}

// Only a value of exactly zero counts as no recovery. Without a player the bonus is not given.
bool NoRecoveryUsed(const PlayerInfo* player) { return player != nullptr && player->m_fLastRecovery == 0.0f; }

// Carries the three upgrade values of each category from the car back to the player's record. Both
// kinds of end call it, so what the car gained during the level is kept whether the player won or
// lost.
void CopyUpgradesToPlayer()
{
    PlayerInfo* player = LocalPlayer();
    if (player == nullptr || s_pLocalCar == nullptr)
        return;
    for (int32_t category = 0; category < CAR_UPGRADE_COUNT; ++category)
    {
        const TCarUpgrade& upgrade = s_pLocalCar->m_Car.m_Upgrades[category];
        player->SetUpgradeLevels(category, upgrade.m_Maximum, upgrade.m_Slots, upgrade.m_Level);
    }
}

void RecordPedCount()
{
    const PlayerInfo* player = LocalPlayer();
    // A negative count is raised to 0 before the cast; -1 would otherwise be recorded as
    // 4294967295. Nothing is recorded in a level without a pedestrian manager.
    if (s_pPedManager != nullptr && g_pRaceProgress != nullptr && player != nullptr)
        g_pRaceProgress->RecordPedCount(static_cast<uint32_t>(std::max(player->m_iPedsKilled, 0)));
}

// The line prints s_iFrontEndScreen as it stands, so callers choose the screen first. A missing
// player is logged as status 0.
void LogEnd(const PlayerInfo* player, bool wasted)
{
    dbg_Printf("race-end: status=%d wasted=%d screen=%d\n", player != nullptr ? player->m_iFinishStatus : 0,
               wasted ? 1 : 0, s_iFrontEndScreen);
    if (s_pRaceRoster != nullptr)
        s_pRaceRoster->PrintRaceOrder(player);
}

// A won race: its sound, its time, the earnings and the career's record.
void WinRace(const PlayerInfo* player, int title)
{
    // The shared path of the three ways to win a race; only the title differs. Each part is listed
    // as it is worked out, and PayTotal then lists and pays the sum.
    PlayOnce("RACECOMPLETE");
    if (g_pRaceProgress != nullptr)
        g_pRaceProgress->RecordRaceTime(RaceTime());
    TitleTally(title);
    const int64_t completion = CompletionBonus();
    Tally(TEXT_COMPLETION_BONUS, completion, false);
    const RaceInfo* race = g_pBleakDB != nullptr ? g_pBleakDB->m_pCurrentRace : nullptr;
    const int64_t time = TimeBonus(race != nullptr ? race->m_fCountdown : 0.0f);
    Tally(TEXT_TIME_BONUS, time, false);
    // On normal difficulty with 42.5 seconds left on the countdown this is 20000 + 850 = 20850,
    // and 50850 once the no-recovery bonus is added.
    int64_t total = completion + time;
    if (NoRecoveryUsed(player))
    {
        Tally(TEXT_NO_RECOVERY_BONUS, NO_RECOVERY_BONUS, false);
        total += NO_RECOVERY_BONUS;
    }
    PayTotal(total);
    if (g_pRaceProgress != nullptr)
        g_pRaceProgress->CompleteCurrentRace();
    // Only a request: the save is made later through AutosaveIfDue, so the pedestrian count
    // recorded next is already in place by then.
    s_bAutosavePending = 1;
    RecordPedCount();
}

// The car coasts out turning while the camera spins about it, and the level moves to the bonus screen.
void FinishRace()
{
    // Wasted, timed-out and won races all pass through here, after their tallies have been listed.
    if (s_pPlayerCamera != nullptr)
        s_pPlayerCamera->SetMode(CAMERA_SPIN_VIEW, 0, 0);
    s_Enables.bHud = 1;
    if (s_pRaceRoster != nullptr)
        s_pRaceRoster->FreezeOpponents();
    if (s_pLocalCar != nullptr)
    {
        // With its controls off the driver no longer reads the player's input: the car keeps these.
        s_pLocalCar->m_bControlsEnabled = 0;
        TCar& car = s_pLocalCar->m_Car;
        car.m_Throttle = 0.0f;
        // A roll of 16384 or more steers to -0.7 and a lower one to 0.7, so the car does not turn
        // the same way after every race.
        car.m_Steer = static_cast<float>(rnd_Rand()) / 32768.0f >= 0.5f ? -0.7f : 0.7f;
    }
    CopyUpgradesToPlayer();
    RequestGameState(GAMESTATE_MISSION_BONUS_SCREEN);
}
}  // namespace

int32_t TimeBonus(float seconds)
{
    // Worked in double, then cut toward zero: 12.34 seconds gives 246.8 and pays 246.
    const double credits = std::trunc(double(seconds) * double(TIME_BONUS_RATE));
    // Written as a negated test so that a not-a-number value, for which every comparison is false,
    // also returns 0.
    if (!(credits > 0.0))
        return 0;
    // Tested before the cast, because converting a double too large for int32_t is undefined
    // behaviour. The limit is reached at about 107 million seconds.
    if (credits >= double(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(credits);
}

// More than a query: in a free drive a wrecked car with the wasted option off makes this call
// AbandonRace before it returns false. Calling it extra times or dropping a call can therefore
// change the game.
bool IsRaceRunning()
{
    if (s_iGameState != GAMESTATE_INGAME && s_iGameState != GAMESTATE_INGAME_CUTSCENE)
        return false;
    if (s_iRacePhase == RACEPHASE_FRONT_END || s_iRacePhase == RACEPHASE_ENDING || s_iRacePhase == RACEPHASE_OVER)
        return false;
    // Outside a free drive the bRaceEnd switch alone decides from here on; a wreck there is left
    // to CheckRaceEnd.
    if (!s_bFreeDriving)
        return s_Enables.bRaceEnd != 0;
    if (LocalCarWasted() && !WastedOptionOn())
    {
        AbandonRace();
        return false;
    }
    return true;
}

// Finds out whether the race ended this frame, picks the front-end screen, lists and pays the
// result, then hands over to FinishRace. Frames without an end return early and change nothing but
// the race status.
void CheckRaceEnd(float dt)
{
    if (s_bNetworkGame)
        return;
    const bool wasted = LocalCarWasted();
    // The test stops at a wrecked car, so UpdateRaceStatus is not called in that frame and the
    // player's finish status stays as it was. That is why being wasted is checked ahead of the
    // status everywhere below.
    if (!wasted && (g_pBleakDB == nullptr || !g_pBleakDB->UpdateRaceStatus(dt)))
        return;
    // A free drive with wasted driving on goes on.
    if (wasted && s_bFreeDriving && WastedOptionOn())
        return;

    PlayerInfo* player = LocalPlayer();
    const int32_t status = player != nullptr ? player->m_iFinishStatus : FINISH_RACING;
    // Any other status leaves the front-end screen as it was set before.
    if (wasted || status == FINISH_OUT_OF_TIME)
        s_iFrontEndScreen = FRONTEND_SCREEN_RESULT;
    else if (status == FINISH_PED_QUOTA || status == FINISH_ALL_LAPS || status == FINISH_ALL_WASTED)
        s_iFrontEndScreen = FRONTEND_SCREEN_WON;
    LogEnd(player, wasted);

    if (wasted)
    {
        TitleTally(TEXT_WASTED);
        PlayOnce("WASTED");
    }
    else
    {
        switch (status)
        {
        case FINISH_OUT_OF_TIME:
            TitleTally(TEXT_OUT_OF_TIME);
            PlayOnce("OUTOFTIME");
            if (s_pLocalCar != nullptr)
                s_pLocalCar->m_bControlsEnabled = 0;
            break;
        case FINISH_ALL_WASTED:
            // This time is kept in addition to the ordinary race time, which WinRace records for
            // every kind of win.
            if (g_pRaceProgress != nullptr)
                g_pRaceProgress->RecordWasteAllTime(RaceTime());
            WinRace(player, TEXT_KILLED_OPPONENTS);
            break;
        case FINISH_PED_QUOTA:
            WinRace(player, TEXT_KILLED_PEDS);
            break;
        case FINISH_ALL_LAPS:
            WinRace(player, TEXT_WINNER);
            break;
        // An unlisted status gets no title, sound or pay, but the race still finishes below.
        default:
            break;
        }
    }
    FinishRace();
}

void CheckMissionEnd(float dt)
{
    if (!IsMissionRace())
        return;
    // Called before the mission's result is looked at, so the race status advances on every frame
    // of a running mission. Its answer is kept to tell a timeout from other failures when the
    // sound and title are chosen.
    const bool changed = g_pBleakDB != nullptr && g_pBleakDB->UpdateRaceStatus(dt);
    const int32_t result = s_pMission != nullptr ? s_pMission->GetResult() : MISSION_RUNNING;
    // Anything but the two outcomes counts as still running.
    if (result != MISSION_FAILED && result != MISSION_SUCCEEDED)
        return;
    s_Enables.bHud = 1;
    const bool wasted = LocalCarWasted();
    PlayerInfo* player = LocalPlayer();
    s_iFrontEndScreen = FRONTEND_SCREEN_RESULT;
    LogEnd(player, wasted);

    // A wreck outranks a timeout, and a timeout outranks a plain failure.
    if (result == MISSION_FAILED)
        PlayOnce(wasted ? "WASTED" : changed ? "OUTOFTIME" : "FAILED");
    else
    {
        PlayOnce("RACECOMPLETE");
        if (g_pRaceProgress != nullptr)
        {
            // Done for any success, in or out of the cut-scene; only the bonus further down
            // depends on the cut-scene.
            g_pRaceProgress->CompleteCurrentRace();
            g_pRaceProgress->RecordRaceTime(RaceTime());
        }
        s_bAutosavePending = 1;
    }
    CopyUpgradesToPlayer();

    // Missions end inside their closing cut-scene; the bonus is paid only there.
    const bool cutscene = s_iGameState == GAMESTATE_INGAME_CUTSCENE;
    // The cut-scene flag is read before this request, since the request is what moves the game out
    // of that state.
    RequestGameState(GAMESTATE_MISSION_BONUS_SCREEN);
    // With the phase over, IsRaceRunning answers false from now on, so the same end is not handled
    // twice by a caller that asks it first.
    s_iRacePhase = RACEPHASE_OVER;
    if (result == MISSION_SUCCEEDED && cutscene)
    {
        const int64_t completion = CompletionBonus();
        Tally(TEXT_COMPLETION_BONUS, completion, false);
        const float banked = s_pMission != nullptr ? s_pMission->GetBankedTime() : 0.0f;
        const int64_t time = TimeBonus(banked);
        Tally(TEXT_TIME_BONUS, time, false);
        // The remainder keeps this bonus below 4000, so 3999 is the most it can add.
        const int64_t zombies = rnd_Rand() % ZOMBIES_BONUS_RANGE;
        Tally(TEXT_ZOMBIES_BONUS, zombies, false);
        // On hard with 12.5 seconds banked and a roll of 1234 this is 17000 + 250 + 1234 = 18484,
        // or 48484 with the no-recovery bonus.
        int64_t total = completion + time + zombies;
        if (NoRecoveryUsed(player))
        {
            Tally(TEXT_NO_RECOVERY_BONUS, NO_RECOVERY_BONUS, false);
            total += NO_RECOVERY_BONUS;
        }
        PayTotal(total);
    }
    else if (result == MISSION_SUCCEEDED)
        // A success reported outside the cut-scene is won and recorded; its title is the mission's
        // own, not a failure's.
        TitleTally(TEXT_MISSION_COMPLETE);
    else if (wasted)
        TitleTally(TEXT_MISSION_WASTED);
    else if (changed || !cutscene)
        TitleTally(TEXT_MISSION_OUT_OF_TIME);
    else
        TitleTally(TEXT_MISSION_AMBIGUOUS);
    // Reached by failed missions as well as won ones.
    RecordPedCount();
}

bool BonusTalliesDrained()
{
    // Without a display there is nothing to wait for: the level is left rather than held for good.
    return g_pHudMessages == nullptr || g_pHudMessages->AreTalliesIdle();
}

bool IsCompletionDue()
{
    const PlayerInfo* player = LocalPlayer();
    // Without career progress or a local player the answer is false, so an ordinary autosave is
    // not held back.
    return g_pRaceProgress != nullptr && g_pRaceProgress->IsPoliceStateMission3Complete() && player != nullptr &&
           player->m_iCareerRewardCount == 0;
}

bool IsAutosaveDue()
{
    const GameOptions* options = g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr;
    return s_bAutosavePending && options != nullptr && options->m_bAutosave && !s_bFreeDriving;
}

bool AutosaveWithNotice()
{
    // The save comes before the test for a display, so a game without one is still saved and
    // reports success.
    if (SaveGameToSlot(1) == 0)
        return false;
    if (g_pHudMessages == nullptr)
        return true;
    // Page 0 means the page was not found. With no page or an empty text, the string's key is
    // shown instead, so the notice is never blank.
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", false);
    TString text = page != 0 ? TStringsDatabase::FindText(page, "STR_GameAutoSaved") : TString();
    if (text.IsEmpty())
        text = "STR_GameAutoSaved";
    g_pHudMessages->ShowAutosaveNotice(text.c_str());
    return true;
}

// When the reward is due this returns with the pending flag still set; the flag is cleared only
// once a save has been tried here.
void AutosaveIfDue()
{
    // The campaign's reward saves both slots as the bonus screen closes.
    if (IsCompletionDue() || !IsAutosaveDue())
        return;
    AutosaveWithNotice();
    // Done or failed, it is not tried again at the close.
    s_bAutosavePending = 0;
}
}  // namespace kzGame
