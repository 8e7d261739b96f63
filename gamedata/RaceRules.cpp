// The rules of a race while it is played: checkpoints and laps for the local player, and the finish
// conditions of every player record.
#include "gamedata/RaceRules.h"

#include "Core/game/GameLevel.h"
#include "Core/game/GameRaceEnd.h"
#include "Core/hud/HudMessages.h"
#include "Core/hud/TRadar.h"
#include "gamedata/BleakDB.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/RaceRoster.h"
#include "library/dynamics/TRigidBody.h"
#include "library/math/SpecialVolume.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "vehicles/CarDriver.h"

namespace
{
constexpr uint32_t SOUND_PLAY = 1;
constexpr int32_t RACE_TYPE_PED_QUOTA = 1;
constexpr int32_t RACE_TYPE_ALL_WASTED = 2;
constexpr int32_t RACE_TYPE_ALL_LAPS = 4;
constexpr float MARKER_SIZE = 60.0f;

// The flag is kept apart from the indices so that a sample the lookup does not find is not
// searched for again on every test.
bool s_bSamplesLooked = false;
int32_t s_CheckpointSample = -1;
int32_t s_WrongCheckpointSample = -1;
int32_t s_FinalLapSample = -1;

void Play(int32_t sample)
{
    if (sample >= 0)
        SendSoundMsg2D(sample, 1.0f, SOUND_PLAY, 0.0f, -1);
}

void Ticker(const TString& text)
{
    if (g_pHudMessages)
        g_pHudMessages->AddTickerMessage(text.c_str());
}

void PayCheckpoint(PlayerInfo& player)
{
    player.AddCredits(diff_Value(g_DifficultyTables.CheckpointCredits), false);
}

float PedQuota()
{
    // A difficulty outside 0 to 2 takes the middle entry, 0.7, instead of indexing past the table.
    const int32_t d = g_GameDataSettings.iDifficulty;
    return RACE_PED_QUOTA[d >= 0 && d <= 2 ? d : 1];
}
// kills / total in floating point beats the quota; a total of 0 is an infinite ratio for any kill
// (and no ratio at all without one).
bool PedQuotaMet(int32_t kills, int32_t total)
{
    if (total == 0)
        return kills > 0;
    // The quota has to be beaten, not just reached: on normal, 7 of 10 is not above 0.7 and fails,
    // while 8 of 10 passes.
    return float(kills) / float(total) > PedQuota();
}
} // namespace

void RaceRules_ForgetSamples()
{
    s_bSamplesLooked = false;
    s_CheckpointSample = s_WrongCheckpointSample = s_FinalLapSample = -1;
}

// Tests the player's position at the previous test and the current one against the checkpoint
// volumes, then acts on the index reported. The expected checkpoint advances the progress; another
// one can only raise a warning. No finish status is set here: UpdateRaceStatus derives it from the
// lap count.
void BleakDB::UpdateCheckpoints(PlayerInfo* player, const SpecialVolume* volumes)
{
    if (!s_bSamplesLooked)
    {
        s_CheckpointSample = Sound_FindSample("CHECKPOINT");
        s_WrongCheckpointSample = Sound_FindSample("W_CHECKPOINT");
        s_FinalLapSample = Sound_FindSample("FINALLAP");
        s_bSamplesLooked = true;
    }
    RaceInfo* race = m_pCurrentRace;
    const TRigidBody* body = player && player->m_pVehicle ? player->m_pVehicle->m_Car.m_pBody : nullptr;
    if (!volumes || !race || !body)
        return;
    const Vec3 pos = body->m_pose.pos;
    TRadar* radar = kzGame::s_pRadar;

    // The marker is made on the first test that has a radar; if the volume is not found the
    // pointer stays null and the next call tries again.
    if (radar && !player->m_pCheckpointMarker)
        if (const SpecialVolumeEntry* next = volumes->FindVolume(SPECVOL_CHECKPOINT, player->m_iNextCheckpoint))
            player->m_pCheckpointMarker =
                radar->AddMarker(player->m_iNextCheckpoint, MARKER_SIZE, 0xFFFFFFFFu, 0xFFFFFFFFu, next->centre,
                                 Vec3{0.0f, 0.0f, -1.0f}, RADAR_MARKER_EDGE | RADAR_MARKER_PINGS, 2);

    const Vec3 previous{m_PrevTestPosition[0], m_PrevTestPosition[1], m_PrevTestPosition[2]};
    const int32_t hit = volumes->Test(previous, pos, SPECVOL_CHECKPOINT);
    // Stored before the early return below, so that the next test starts where this one ended even
    // when nothing was hit.
    m_PrevTestPosition[0] = pos.x;
    m_PrevTestPosition[1] = pos.y;
    m_PrevTestPosition[2] = pos.z;
    if (hit < 0)
        return;

    const float clock = kzGame::RaceClock();
    if (hit == player->m_iNextCheckpoint)
    {
        // Bonus time is given for each expected checkpoint, the last one included, while the
        // credits are paid in the branches below and not on the finish.
        player->AwardTime(diff_Value(race->m_CheckpointBonus));
        ++player->m_iNextCheckpoint;
        // With 4 checkpoints, passing index 3 raises the counter to 4, which fails this test, so
        // the index wraps to 0 and a lap is counted.
        if (player->m_iNextCheckpoint < race->m_iNumCheckpoints)
        {
            Ticker(s_tFinishTypeStringsCheckPoint);
            Play(s_CheckpointSample);
            PayCheckpoint(*player);
        }
        else
        {
            player->m_iNextCheckpoint = 0;
            ++player->m_iLaps;
            // Has to come before m_fLapStart moves to the current clock, or each lap would last 0.
            player->m_fLastLapTime = clock - player->m_fLapStart;
            player->m_fLapStart = clock;
            if (g_pRaceProgress)
                g_pRaceProgress->RecordLapTime(player->m_fLastLapTime);
            // With 3 laps to drive, the first completed lap takes the last branch, the second
            // equals 3 - 1 and announces the final lap, and the third finishes. A one-lap race
            // goes straight to the finish.
            if (player->m_iLaps >= race->m_iLaps)
            {
                Ticker(s_tFinishTypeStringsFinished);
                if (radar && player->m_pCheckpointMarker)
                {
                    radar->RemoveMarker(player->m_pCheckpointMarker);
                    player->m_pCheckpointMarker = nullptr;
                }
            }
            else if (player->m_iLaps == race->m_iLaps - 1)
            {
                Ticker(s_tFinishTypeStringsFinalLap);
                Play(s_FinalLapSample);
                PayCheckpoint(*player);
            }
            else
            {
                Ticker(s_tFinishTypeStringsLapComplt);
                Play(s_CheckpointSample);
                PayCheckpoint(*player);
            }
        }
        if (radar && player->m_pCheckpointMarker)
        {
            if (const SpecialVolumeEntry* next = volumes->FindVolume(SPECVOL_CHECKPOINT, player->m_iNextCheckpoint))
                player->m_pCheckpointMarker->position = next->centre;
            radar->SetMarkerIcon(player->m_pCheckpointMarker, player->m_iNextCheckpoint);
        }
    }
    else if (clock - race->m_fLastCheckpointTime > RACE_WRONG_CHECKPOINT_QUIET)
    {
        Ticker(s_tFinishTypeStringsWrongCheck);
        Play(s_WrongCheckpointSample);
    }
    // Set on right and wrong hits alike, so each one restarts the quiet time: after a hit at 15, a
    // wrong checkpoint at 20 stays silent, and one at 29 is announced, being 9 seconds after the
    // hit at 20.
    race->m_fLastCheckpointTime = clock;
}

// Sets finish statuses from the timer and the race type's bits. Several bits can be set at once
// and the tests run in order, so a later condition that holds overwrites an earlier status. For
// laps, pedestrians and wrecks the result is true again on each call while the condition holds.
bool BleakDB::UpdateRaceStatus(float step)
{
    if (g_GameDataSettings.bNetworkGame || !m_pCurrentRace)
        return false;
    RaceInfo& race = *m_pCurrentRace;
    // Stepped once per call, outside the loop, so that the number of players does not change how
    // fast the time runs.
    const bool timeUp = race.UpdateTimer(step);
    const PlayerInfo* local = FindLocalPlayer();
    bool changed = false;
    for (void* p : m_Players)
    {
        PlayerInfo* player = static_cast<PlayerInfo*>(p);
        if (!player)
            break;
        // A player who already has a finish status keeps it when the time runs out.
        if (timeUp && player->m_iFinishStatus == FINISH_RACING)
        {
            player->m_iFinishStatus = FINISH_OUT_OF_TIME;
            changed = true;
        }
        if ((race.m_iType & RACE_TYPE_ALL_LAPS) && player->m_iLaps == race.m_iLaps)
        {
            player->m_iFinishStatus = FINISH_ALL_LAPS;
            changed = true;
        }
        // The local player's kills count for every record; a total of 0 makes any kill enough.
        if ((race.m_iType & RACE_TYPE_PED_QUOTA) && kzGame::s_pPedManager && local &&
            PedQuotaMet(local->m_iPedsKilled, race.m_iPedestrianTotal))
        {
            player->m_iFinishStatus = FINISH_PED_QUOTA;
            changed = true;
        }
        if (race.m_iType & RACE_TYPE_ALL_WASTED)
        {
            const int32_t count = RaceRoster::GetRacingOpponentCount();
            // Without the test for 0, a race with no opponents would be won at once, as 0 wasted
            // equals 0 made.
            if (count != 0 && RaceRoster::CountWastedOpponents() == count)
            {
                player->m_iFinishStatus = FINISH_ALL_WASTED;
                changed = true;
            }
        }
    }
    return changed;
}
