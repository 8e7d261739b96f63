#include "Network/NetGame.h"

#include "Network/NetDiag.h"
#include "Network/NetManager.h"
#include "Network/NetServer.h"
#include "gamedata/PlayerInfo.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/tmr.h"
#include "library/math/MathTypes.h"

const char* const NETGAME_TEXT_KEYS[NETGAME_TEXT_COUNT] = {
    "STR_NetYouWastedEm",
    "STR_DeathRace_FinishedTheRace",
    "STR_DeathRace_FinalLap",
    "STR_DeathRace_CompletedALap",
    "STR_DeathRace_Waiting",
    "STR_DeathRace_LineUp",
    "STR_DeathRace_Results",
    "STR_DeathRace_Continue",
    "STR_KnockoutRace_YouGotKnockedOut",
    "STR_KnockoutRace_GotKnockedOut",
    "STR_KnockoutRace_Lineup",
    "STR_KnockoutRace_Results",
    "STR_HitEscapeToQuit",
};

TString NetGame::s_aTexts[NETGAME_TEXT_COUNT];
bool NetGame::s_bTextsLoaded = false;

namespace
{
// The string database answers its own error text for a missing key.
void LoadTexts()
{
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", false);
    for (int32_t i = 0; i < NETGAME_TEXT_COUNT; ++i)
        NetGame::s_aTexts[i] = page != 0 ? TStringsDatabase::FindText(page, NETGAME_TEXT_KEYS[i])
                                         : TString(NETGAME_TEXT_KEYS[i]);
}

float Now() { return static_cast<float>(tmr_GetTime()); }

const char* const MODE_NAMES[NETGAME_TYPE_COUNT] = {
    "Free For All", "Death Race", "Knockout Race", "British Bulldogs", "Fox'n'Hounds", "Hot Nut",
};

const char* NameOf(const PlayerInfo* player) { return player != nullptr ? player->m_DriverName.c_str() : "(none)"; }
}  // namespace

NetGame::NetGame()
{
    if (!s_bTextsLoaded)
    {
        LoadTexts();
        s_bTextsLoaded = true;
    }
}

NetGame::~NetGame() = default;

bool NetGame::ShowTimer()
{
    return g_pNetManager != nullptr && (g_pNetManager->m_uGameOptionBits & NET_USE_TIME_LIMIT) != 0;
}

float NetGame::DrawScoreList(float /*x*/, float y)
{
    return y + 4.0f;
}

void NetGame::UpdateCountdown()
{
    const float now = Now();
    if (m_fTimeStamp == -1.0f)
        m_fTimeStamp = now;
    if (m_fTimeRemaining == 0.0f)
        return;
    m_fTimeRemaining -= now - m_fTimeStamp;
    m_fTimeStamp = now;
    // A running clock that lands on 0 exactly has run out too: 0 is also "no clock", so it would
    // never be stepped again and the game would never end.
    if (m_fTimeRemaining <= 0.0f)
    {
        m_fTimeRemaining = 0.0f;
        OutOfTime();
    }
    NetServer* server = g_pNetManager != nullptr ? g_pNetManager->GetServer() : nullptr;
    if (server == nullptr)
        return;
    if (m_fClockSentStamp < 0.0f)
        m_fClockSentStamp = now;
    else if (now - m_fClockSentStamp > 2.0f)
    {
        server->SendGameClock(m_fTimeRemaining);
        m_fClockSentStamp = now;
    }
}

void NetGame::StartExitTimer(float seconds)
{
    m_fExitTimer = seconds;
    m_fExitStamp = Now();
}

bool NetGame::UpdateExitTimer()
{
    if (m_fExitTimer == 0.0f)
        return false;
    const float now = Now();
    m_fExitTimer -= now - m_fExitStamp;
    m_fExitStamp = now;
    if (m_fExitTimer >= 0.0f)
        return false;
    m_fExitTimer = 0.0f;
    return true;
}

void NetGame::OnSpawnNotice()
{
    m_bSpawnNoticed = 1;
}

NetGame_Logging::NetGame_Logging(int32_t type)
{
    m_nGameType = type;
    net_DiagPrintf(1, "%s: created", ModeName());
    NetGame_Logging::Reset();
}

const char* NetGame_Logging::ModeName() const
{
    return m_nGameType >= 0 && m_nGameType < NETGAME_TYPE_COUNT ? MODE_NAMES[m_nGameType] : "?";
}

void NetGame_Logging::PlayerWasted(PlayerInfo* victim, PlayerInfo* culprit, int32_t how)
{
    net_DiagPrintf(1, "%s: PlayerWasted '%s' by '%s' (%d)", ModeName(), NameOf(victim), NameOf(culprit),
                   static_cast<int>(how));
}

void NetGame_Logging::OutOfTime()
{
    net_DiagPrintf(1, "%s: OutOfTime", ModeName());
}

void NetGame_Logging::EndGame()
{
    net_DiagPrintf(1, "%s: EndGame", ModeName());
    m_bGameOver = 1;
}

void NetGame_Logging::ExitScoreSheet()
{
    net_DiagPrintf(1, "%s: ExitScoreSheet", ModeName());
    m_bCanContinue = 0;
}

void NetGame_Logging::Reset()
{
    net_DiagPrintf(1, "%s: Reset", ModeName());
    m_bGameOver = 0;
    m_bCanContinue = 0;
    m_bGoingToNextLevel = 0;
    m_fTimeRemaining = 0.0f;
    m_fTimeStamp = -1.0f;
    m_nState = 0;
}

void NetGame_Logging::PlayerLeft(PlayerInfo* player)
{
    net_DiagPrintf(1, "%s: PlayerLeft '%s'", ModeName(), NameOf(player));
}

void NetGame_Logging::Tick(float /*dt*/)
{
    UpdateCountdown();
    if (UpdateExitTimer())
        ExitScoreSheet();
}

void NetGame_Logging::StartRace()
{
    net_DiagPrintf(1, "%s: StartRace", ModeName());
}

void NetGame_Logging::PlayerSpawned(PlayerInfo* player)
{
    net_DiagPrintf(1, "%s: PlayerSpawned '%s'", ModeName(), NameOf(player));
}

float DotProduct(const Vec3* a, const Vec3* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}
