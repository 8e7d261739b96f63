#include "Network/NetGame_FreeForAll.h"

#include "Core/game/kzGame.h"
#include "Network/NetGameModes.h"
#include "Network/NetManager.h"
#include "gamedata/PlayerInfo.h"
#include "library/foundation/dbg.h"

namespace
{
// The lists begin this far below the title, whatever the screen's height.
constexpr float LIST_DROP = 84.0f;
// The final page spaces its unsorted lines out by this much more.
constexpr float FINAL_LINE_SPACING = 28.0f;
}  // namespace

NetGame_FreeForAll::NetGame_FreeForAll()
{
    m_nGameType = NETGAME_FREE_FOR_ALL;
    dbg_Printf("Initialising Free For All net game\n");
    NetGame_FreeForAll::Reset();
}

void NetGame_FreeForAll::Reset()
{
    dbg_Printf("Resetting Free For All net game\n");
    m_bGameOver = 0;
    m_bCanContinue = 0;
    m_bGoingToNextLevel = 0;
    m_fTimeStamp = -1.0f;
    m_fTimeRemaining = g_pNetManager != nullptr ? float(g_pNetManager->m_uTimeLimit) * 60.0f : 0.0f;
    netgame_SetLocalDriverActive(true);
}

void NetGame_FreeForAll::Tick(float /*dt*/)
{
    // Without the time limit the clock is never stepped: the game ends by the wasted limit alone.
    if (g_pNetManager != nullptr && (g_pNetManager->m_uGameOptionBits & NET_USE_TIME_LIMIT) != 0)
        UpdateCountdown();
    if (UpdateExitTimer())
        ExitScoreSheet();
}

void NetGame_FreeForAll::PlayerWasted(PlayerInfo* victim, PlayerInfo* culprit, int32_t how)
{
    StandardPlayerWasted(victim, culprit, how);
}

void NetGame_FreeForAll::OutOfTime()
{
    EndGame();
}

void NetGame_FreeForAll::EndGame()
{
    StandardEndGame();
}

void NetGame_FreeForAll::ExitScoreSheet()
{
    StandardExitScoreSheet();
}

void NetGame_FreeForAll::DrawScoreSheet()
{
    BeginScoreSheet();
    if (DrawSheetOpening(20.0f + LIST_DROP))
        return;
    DrawSheetTitle(netgame_Text("STR_NetFinalScores").c_str());
    // The final page keeps the players in list order: those in play first, then those waiting.
    m_fCursorX = m_fLeftMargin;
    m_fCursorY += LIST_DROP;
    m_fCursorY += m_fLineGap + m_fLineHeight;
    for (PlayerInfo* p : netgame_InPlay())
    {
        DrawScoreSheetLine(p, 1);
        m_fCursorY += FINAL_LINE_SPACING;
    }
    for (PlayerInfo* p : netgame_Waiting())
    {
        DrawScoreSheetLine(p, 0);
        m_fCursorY += FINAL_LINE_SPACING;
    }
    m_fCursorY = 388.0f;
    const char* hint = netgame_IsServer() || CanExitScoreSheet() ? "STR_NetPressSpace" : "STR_NetWaitingForServer";
    DrawSheetHint(netgame_Text(hint).c_str());
    m_fCursorY += 28.0f;
    DrawEscapeHint();
}
