// The game's own console commands: the banner and the base commands, the hidden full set and the
// gameplay cheats, race and level controls, car changes and debug switches.
#include "Core/game/ConsoleCommands.h"

#include <string>
#include <vector>

#include "Core/game/Adventure.h"
#include "Core/game/ConsoleArgs.h"
#include "Core/game/ConsoleDebug.h"
#include "Core/game/GameKeys.h"
#include "Core/game/GameLevel.h"
#include "Core/game/GameReports.h"
#include "Core/game/kzGame.h"
#include "Network/NetClient.h"
#include "Network/NetManager.h"
#include "ai/PedManager.h"
#include "ai/TAIOpponent.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/RaceRoster.h"
#include "library/car/CarParts.h"
#include "library/console/TConsole.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "rules/Mission.h"
#include "rules/PowerupManager.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HumanDriver.h"

using console_args::SameWord;
using console_args::Split;

namespace
{
// Nothing happens and nothing is replied while a network game runs.
bool InNetworkGame()
{
    return kzGame::s_bNetworkGame != 0;
}

// Of the commands registered in Console_RegisterBase and from GAME_COMMANDS, cheats alone brings a
// console as its user data; a null falls back to the program's console. That one can be null as
// well, so the result needs a check before use.
TConsole* ConsoleOf(void* userData)
{
    return userData != nullptr ? static_cast<TConsole*>(userData) : g_pConsole;
}

const char* CountryCode()
{
    return gamedata_CountryCode(g_GameDataSettings.iCountry);
}

CarDriver* LocalCar()
{
    return kzGame::s_pLocalCar;
}

// The whole argument lower-cased, for the on/off commands that look for a word anywhere in it.
std::string Lowered(const char* args)
{
    std::string text = args != nullptr ? args : "";
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// 1 for a text with "on" in it, 0 for one with "off", -1 otherwise.
int OnOff(const char* args)
{
    const std::string text = Lowered(args);
    // The word may stand anywhere, so "turn ON" gives 1, and so does "none". The order of the
    // tests matters for a text with both words: "on off" counts as on. An empty argument ends at
    // -1, which powerups and peds answer with "Bad parameters".
    if (text.find("on") != std::string::npos)
        return 1;
    if (text.find("off") != std::string::npos)
        return 0;
    return -1;
}

// --- base ------------------------------------------------------------------------------------------
void InfoCommand(void*, const char*, TString& output)
{
    output = TString::Format("Version: %d.%03d\nCountry: %s\n", GAME_VERSION_MAJOR, GAME_VERSION_MINOR, CountryCode());
}

// Registered by the base set as well as the full set, so it works before cheats has been typed;
// kAllLevels is the one name in both.
void AllLevelsCommand(void*, const char*, TString& output)
{
    if (g_pRaceProgress != nullptr)
        g_pRaceProgress->UnlockAll();
    output = "All levels are available";
}

// --- the player --------------------------------------------------------------------------------------
void CreditsCommand(void*, const char*, TString& output)
{
    if (InNetworkGame() || kzGame::s_pLocalPlayer == nullptr)
        return;
    kzGame::s_pLocalPlayer->AddCredits(10000, false);
    output = "Player awarded 10000 credits";
}

void InvincibleCommand(void*, const char*, TString& output)
{
    CarDriver* car = LocalCar();
    if (InNetworkGame() || car == nullptr)
        return;
    // Flips a flag of this one CarDriver, so the next call turns it off again, and the reply is
    // chosen from the new value.
    car->m_bIgnoreImpacts = car->m_bIgnoreImpacts ? 0 : 1;
    output = car->m_bIgnoreImpacts ? "You are Invincible!!!" : "Don't get hurt now!!!";
}

void WasteMeCommand(void*, const char*, TString& output)
{
    NetClient* client = g_pNetManager != nullptr ? g_pNetManager->GetClient() : nullptr;
    // In a network game the car is not touched here: the request goes out through the client and
    // the damage below is skipped. The local path serves single-player games, and also the case
    // without a client to ask.
    if (InNetworkGame() && client != nullptr)
    {
        client->SendWasteRequest();
        output = "Asking to be wasted...";
        return;
    }
    CarDriver* car = LocalCar();
    if (car == nullptr)
    {
        output = "There's no player car to waste";
        return;
    }
    // Written before CheckWasted is called so that the check meets the new figure; almostwasted
    // keeps the same order.
    car->m_Car.m_Damage.m_PartDamage[CARPART_ENGINE] = 99;
    car->m_Car.CheckWasted();
    car->m_Car.m_Damage.m_DamageFlags |= 4u;
    output = "You are wasted!!!";
}

void AlmostWastedCommand(void*, const char*, TString& output)
{
    CarDriver* car = LocalCar();
    if (car == nullptr)
    {
        output = "There's no player car to almost waste";
        return;
    }
    int32_t* damage = car->m_Car.m_Damage.m_PartDamage;
    // One point below the 99 that wasteme writes for the engine. The three figures are assigned,
    // not added: an engine at 60 jumps to 98, and the parts not named here keep their damage.
    damage[CARPART_ENGINE] = 98;
    damage[CARPART_TRANSMISSION] = 81;
    damage[CARPART_DRIVER] = 81;
    car->m_Car.CheckWasted();
    output = "You are almost wasted!!!";
}

// --- the opponents -----------------------------------------------------------------------------------
void WasteAllCommand(void*, const char*, TString&)
{
    if (InNetworkGame() || kzGame::s_pRaceRoster == nullptr)
        return;
    // Sets each opponent's own flag, whereas "ai waste" hands the job to the roster's
    // DingAllOpponents. A null from GetOpponent is skipped.
    for (int32_t i = 0; i < RaceRoster::GetOpponentCount(); ++i)
        if (TAIOpponent* opponent = RaceRoster::GetOpponent(i))
            opponent->m_bWasted = 1;
}

// The first word picks the action, in any letter case; an unknown word, or none, changes nothing
// and leaves the output as it was. The test for opponents stands before all the actions, so even
// paths and racepath, which change no single opponent, need a roster with somebody in it.
void AiCommand(void*, const char* args, TString& output)
{
    if (InNetworkGame())
        return;
    const std::vector<std::string> words = Split(args);
    if (words.empty())
        return;
    if (kzGame::s_pRaceRoster == nullptr || RaceRoster::GetOpponentCount() == 0)
    {
        output = "No AI Cars.";
        return;
    }
    const std::string& word = words[0];
    if (SameWord(word, "on"))
    {
        for (int32_t i = 0; i < RaceRoster::GetOpponentCount(); ++i)
            if (TAIOpponent* opponent = RaceRoster::GetOpponent(i))
                opponent->Resume();
        output = "AI's On.";
    }
    else if (SameWord(word, "off"))
    {
        // Off is a suspension with a limit of 3600, which "ai on" cuts short through Resume. It
        // goes to the opponents in the roster at this moment; a car dropped in later is not
        // covered by it.
        for (int32_t i = 0; i < RaceRoster::GetOpponentCount(); ++i)
            if (TAIOpponent* opponent = RaceRoster::GetOpponent(i))
                opponent->SuspendFor(3600.0f);
        output = "AI's Off.";
    }
    else if (SameWord(word, "paths"))
    {
        // Toggles one entry of the switches debugswitch works on, so a later debugswitch clears it
        // along with the rest. No text is returned.
        kzGame::SetDebugSwitch(3, kzGame::GetDebugSwitch(3) ? 0 : 1);
    }
    else if (SameWord(word, "waste"))
    {
        kzGame::s_pRaceRoster->DingAllOpponents();
        output = "Ding those suckers!";
    }
    else if (SameWord(word, "racepath"))
    {
        TAIOpponent::s_bDrawRaceLine = !TAIOpponent::s_bDrawRaceLine;
        output = "OK, raceline is green";
    }
}

void DropCarCommand(void*, const char* args, TString& output)
{
    if (InNetworkGame() || kzGame::s_pRaceRoster == nullptr)
        return;
    const std::vector<std::string> words = Split(args);
    if (words.empty())
    {
        output = "Specify a car";
        return;
    }
    CarDriver* local = LocalCar();
    if (g_pBleakDB == nullptr || local == nullptr || local->m_Car.m_pBody == nullptr)
        return;
    // The argument is the front part of the descriptor's name: "dropcar van" looks for
    // vandescriptor.txt. A name the database does not know ends the command without a reply.
    CarInfo* car = g_pBleakDB->FindCar((words[0] + "descriptor.txt").c_str(), false);
    if (car == nullptr)
        return;
    const Vec3 at = local->m_Car.m_pBody->m_pose.pos;
    // The new car goes in 7 units above the player, so with the player at height 2 it starts at 9.
    // The count is taken before the addition: with three opponents present the call gets 3, the
    // next number when counting from 0.
    kzGame::s_pRaceRoster->AddOpponent(car, at.x, at.y + 7.0f, at.z, 0.0f, RaceRoster::GetOpponentCount(), false, 0);
    output = "Look out below!";
}

// --- cars --------------------------------------------------------------------------------------------
void CarCommand(void*, const char* args, TString& output)
{
    if (InNetworkGame())
        return;
    const std::vector<std::string> words = Split(args);
    if (words.empty())
    {
        output = "Specify car name damnit.";
        return;
    }
    const std::string descriptor = words[0] + "Descriptor.txt";
    // Tested before anything is changed, so an unknown name leaves the asset search and the
    // present car as they were.
    if (g_pAssetMgr == nullptr || !g_pAssetMgr->Exists(descriptor.c_str()))
    {
        output = "Car Descriptor Doesn't exist";
        return;
    }
    g_pAssetMgr->StartSearchingAt(("assets\\cars\\" + words[0]).c_str(), false);
    kzGame::ChangePlayerCar(descriptor.c_str());
    output = "Done";
}

// A car of the database loaded on its own and thrown away: false when its descriptor does not read.
bool LoadTestCar(const CarInfo& info)
{
    // The function does not put the search back when it returns, so the last car tested decides
    // where it starts from then on.
    if (g_pAssetMgr != nullptr)
        g_pAssetMgr->StartSearchingAt((std::string("assets\\cars\\") + info.m_Name.c_str()).c_str(), false);
    try
    {
        // The car lives inside the try block and is destroyed before the function returns. An
        // ErrorException from its constructor or from the crush below makes it a failed car; an
        // exception of another type passes through to the caller.
        TCar car(info.m_Descriptor.c_str(), false);
        // Crushed once, as the console's breakbits crushes the player's car: what breaks off must.
        if (car.m_pHierarchy != nullptr && car.m_pBody != nullptr)
        {
            car.ApplyImpactDamage(Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f}, 50.0f);
            car.UpdateDetachedParts();
        }
    }
    catch (const ErrorException&)
    {
        return false;
    }
    return true;
}

void LoadAllCarsCommand(void*, const char*, TString& output)
{
    PlayerInfo* player = kzGame::s_pLocalPlayer;
    if (InNetworkGame() || player == nullptr || player->m_pCarInfo == nullptr || g_pBleakDB == nullptr)
        return;
    // A car whose descriptor is not found is passed over, not counted as a failure. The first one
    // that does not load ends the run, and the reply names it.
    for (void* item : g_pBleakDB->m_Cars)
    {
        const CarInfo* info = static_cast<const CarInfo*>(item);
        if (g_pAssetMgr == nullptr || !g_pAssetMgr->Exists(info->m_Descriptor.c_str()))
            continue;
        if (!LoadTestCar(*info))
        {
            output = TString::Format("Failed on %s!", info->m_Name.c_str());
            return;
        }
    }
    // The player's own car is tested last, which also brings the asset search back to its folder
    // after the tour of the others.
    output = LoadTestCar(*player->m_pCarInfo) ? "All cars loaded ok." : "Failed loading current car!";
}

// --- race and level ----------------------------------------------------------------------------------
void LevelCommand(void*, const char* args, TString& output)
{
    if (InNetworkGame() || g_pBleakDB == nullptr)
        return;
    const std::vector<std::string> words = Split(args);
    if (words.empty())
    {
        TString list = "\nTracks Available: ";
        for (void* item : g_pBleakDB->m_Races)
            list.Append(TString::Format("<%s>", static_cast<const RaceInfo*>(item)->m_Name.c_str()));
        output = list;
        return;
    }
    // A race is known to the game by its position in m_Races, so the counter must go up for each
    // entry passed over. A match on the third race stores 2 in s_iRaceIndex, and does so before
    // the level start is requested, so that the start finds the new index.
    int32_t index = 0;
    for (void* item : g_pBleakDB->m_Races)
    {
        if (static_cast<const RaceInfo*>(item)->m_Name.Equals(words[0].c_str()))
        {
            kzGame::s_iRaceIndex = index;
            kzGame::RequestGameState(GAMESTATE_START_LEVEL);
            output = "Restarting Level.";
            return;
        }
        ++index;
    }
    output = "Track not found.";
}

void EndLevelCommand(void*, const char* args, TString& output)
{
    if (InNetworkGame() || kzGame::s_pMission == nullptr)
        return;
    const std::vector<std::string> words = Split(args);
    // Takes "fail" in any letter case; no word at all, or a different one, ends the level as a
    // success.
    const bool fail = !words.empty() && SameWord(words[0], "fail");
    kzGame::s_pMission->m_nResult = fail ? Mission::RESULT_FAILED : Mission::RESULT_SUCCEEDED;
    // Both outcomes give the player the same finish status; success and failure differ in
    // m_nResult alone.
    if (kzGame::s_pLocalPlayer != nullptr)
        kzGame::s_pLocalPlayer->m_iFinishStatus = FINISH_ALL_LAPS;
    if (g_pConsole != nullptr)
        g_pConsole->Close();
    output = fail ? "Ending level fail" : "Ending level successfully";
}

void WinMissionCommand(void*, const char*, TString& output)
{
    if (kzGame::s_pMission == nullptr)
    {
        output = "Not a mission";
        return;
    }
    // Sets the result and nothing else, whereas endlevel also gives the player a finish status and
    // closes the console.
    kzGame::s_pMission->m_nResult = Mission::RESULT_SUCCEEDED;
    output = "Done";
}

void MissionCheatCommand(void*, const char*, TString& output)
{
    if (InNetworkGame())
        return;
    if (kzGame::s_pMission == nullptr)
    {
        output = "No Mission found....odd.";
        return;
    }
    kzGame::s_pMission->m_bCheat = 1;
    output = "You are a chetah\npetah.";
}

void LastLapCommand(void*, const char*, TString&)
{
    if (InNetworkGame() || kzGame::s_pLocalPlayer == nullptr || kzGame::s_pRace == nullptr)
        return;
    // One short of the race's total: in a race of 3 laps the player's count becomes 2, leaving a
    // single lap to drive.
    kzGame::s_pLocalPlayer->m_iLaps = kzGame::s_pRace->m_iLaps - 1;
}

void LastCheckpointCommand(void*, const char*, TString&)
{
    if (InNetworkGame() || kzGame::s_pLocalPlayer == nullptr || kzGame::s_pRace == nullptr)
        return;
    kzGame::s_pLocalPlayer->m_iNextCheckpoint = kzGame::s_pRace->m_iNumCheckpoints - 1;
}

void HoldCommand(void*, const char*, TString&)
{
    kzGame::RequestGameState(GAMESTATE_INGAME_HOLD);
}

// --- power-ups and pedestrians -----------------------------------------------------------------------
void PowerupCommand(void*, const char* args, TString& output)
{
    if (InNetworkGame())
        return;
    PowerupManager* powerups = kzGame::s_pPowerups;
    if (powerups == nullptr || !powerups->IsEnabled())
    {
        output = "Power up manager not on";
        return;
    }
    // A type's name may hold blanks: the whole argument, without the blanks around it.
    std::string name = args != nullptr ? args : "";
    // For "  big jump " the two erases leave "big jump". With nothing but blanks the first search
    // returns npos and the erase empties the string; the second search then returns npos too, npos
    // + 1 wraps to 0, and erase(0) on an empty string does nothing.
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    const bool given = !name.empty() && kzGame::s_pLocalPlayer != nullptr &&
                       powerups->GiveByName(kzGame::s_pLocalPlayer, name.c_str());
    output = given ? "Power up enabled" : "Power up not found";
}

void PowerupsCommand(void*, const char* args, TString& output)
{
    if (InNetworkGame())
        return;
    if (kzGame::s_pPowerups == nullptr)
    {
        output = "Powerups manager not active";
        return;
    }
    const int on = OnOff(args);
    if (on < 0)
    {
        output = "Bad parameters";
        return;
    }
    kzGame::s_pPowerups->SetEnabled(on == 1);
    output = TString::Format("Powerups are %s", on == 1 ? "on" : "off");
}

void PedsCommand(void*, const char* args, TString& output)
{
    if (InNetworkGame())
        return;
    if (kzGame::s_pPedManager == nullptr)
    {
        output = "Ped manager not active";
        return;
    }
    const int on = OnOff(args);
    if (on < 0)
    {
        output = "Bad parameters";
        return;
    }
    // The flag is stored the other way round, true for off, so the answer is inverted here, while
    // SetEnabled for the power-ups takes it directly.
    kzGame::s_pPedManager->m_bInactive = on == 0;
    output = TString::Format("Peds are %s", on == 1 ? "on" : "off");
}

// --- settings and switches ---------------------------------------------------------------------------
void BuyAllCommand(void*, const char*, TString& output)
{
    if (InNetworkGame())
        return;
    g_GameDataSettings.bFreePurchase = !g_GameDataSettings.bFreePurchase;
    output = g_GameDataSettings.bFreePurchase ? "Buy all cars is ON!" : "Buy all cars is OFF!";
}

void DifficultyCommand(void*, const char* args, TString& output)
{
    int value = 0;
    // FirstInt has to come before the range tests, because it fills the value they read. Accepted
    // are 0, 1 and 2, the range damagefactor uses as an index; "3" or "2x" leaves the setting
    // alone without a reply.
    if (InNetworkGame() || !console_args::FirstInt(args, value) || value < 0 || value > 2)
        return;
    g_GameDataSettings.iDifficulty = value;
    output = "Done";
}

void DamageFactorCommand(void*, const char* args, TString& output)
{
    if (InNetworkGame())
        return;
    // The factors are indexed by difficulty, so a setting outside 0 to 2 falls back to entry 1 to
    // keep the index in range.
    const int32_t d = g_GameDataSettings.iDifficulty >= 0 && g_GameDataSettings.iDifficulty <= 2
                          ? g_GameDataSettings.iDifficulty
                          : 1;
    float value = 0.0f;
    // A missing or unreadable value turns the command into a query. "2x" counts as unreadable,
    // since the word must be a number to its last character.
    if (!console_args::FirstFloat(args, value))
    {
        output = TString::Format("Current value is %f", double(g_DriverPlayerHitFactor[d]));
        return;
    }
    // Both ends are allowed. ToFloat has already refused NaN, which matters because NaN would slip
    // through these two comparisons.
    if (value < 0.0f || value > 5.0f)
        return;
    g_DriverPlayerHitFactor[d] = value;
    output = "Done";
}

void DebugSwitchCommand(void*, const char* args, TString& output)
{
    if (InNetworkGame())
        return;
    int value = 0;
    if (!console_args::FirstInt(args, value))
    {
        output = "error";
        return;
    }
    // All switches are cleared before one is set, so at most one is on afterwards. A number out of
    // range turns them all off: "debugswitch -1" clears them and ends in the else branch. A word
    // that is not a number has returned above and kept them.
    for (int i = 0; i < kzGame::DEBUG_SWITCH_COUNT; ++i)
        kzGame::SetDebugSwitch(i, 0);
    if (value >= 0 && value < kzGame::DEBUG_SWITCH_COUNT)
    {
        kzGame::SetDebugSwitch(value, 1);
        output = "Shitters Enabled.";
    }
    else
    {
        output = "Shitters Disabled.";
    }
}

// --- the adventure -----------------------------------------------------------------------------------
// The program's console is the adventure's: its line handler takes itself off that console.
void AdventureCommand(void*, const char*, TString&)
{
    if (InNetworkGame() || g_pConsole == nullptr)
        return;
    // The order counts: Adventure_Start prints the banner into the console, so clearing after it
    // would wipe the opening, and with the handler in place first the next typed line already goes
    // to the game.
    g_pConsole->ClearText();
    g_pConsole->lineHandler = Adventure_LineHandler;
    Adventure_Start();
}

// The names, scrambled while compiling.
constexpr TScrambledName kInfo("info");
// These constants have static lifetime, so the c_str() pointers kept in GAME_COMMANDS and handed
// out by Console_StoredNames stay valid for the whole run.
constexpr TScrambledName kCheats("cheats");
constexpr TScrambledName kAllLevels("alllevels");
constexpr TScrambledName kAdventure("adventure");
constexpr TScrambledName kDropCar("dropcar");
constexpr TScrambledName kLevel("level");
constexpr TScrambledName kCar("car");
constexpr TScrambledName kEndLevel("endlevel");
constexpr TScrambledName kCredits("credits");
constexpr TScrambledName kBuyAll("buyall");
constexpr TScrambledName kAi("ai");
constexpr TScrambledName kInvincible("invincible");
constexpr TScrambledName kPowerup("powerup");
constexpr TScrambledName kLastLap("lastlap");
constexpr TScrambledName kLastCheckpoint("lastcheckpoint");
constexpr TScrambledName kWasteAll("wasteall");
constexpr TScrambledName kWinMission("winmission");
constexpr TScrambledName kDebugSwitch("debugswitch");
constexpr TScrambledName kPowerups("powerups");
constexpr TScrambledName kPeds("peds");
constexpr TScrambledName kDamageFactor("damagefactor");
constexpr TScrambledName kDifficulty("difficulty");
constexpr TScrambledName kMissionCheat("missioncheat");
constexpr TScrambledName kLoadAllCars("loadallcars");
constexpr TScrambledName kHold("hold");
constexpr TScrambledName kWasteMe("wasteme");
constexpr TScrambledName kAlmostWasted("almostwasted");

struct TGameCommand
{
    const char* scrambledName;
    TConsoleCallback callback;
};

// The gameplay commands of the full set, in the order they are registered.
const TGameCommand GAME_COMMANDS[] = {
    {kAdventure.c_str(), AdventureCommand},
    {kDropCar.c_str(), DropCarCommand},
    {kLevel.c_str(), LevelCommand},
    {kCar.c_str(), CarCommand},
    {kEndLevel.c_str(), EndLevelCommand},
    {kAllLevels.c_str(), AllLevelsCommand},
    {kCredits.c_str(), CreditsCommand},
    {kBuyAll.c_str(), BuyAllCommand},
    {kAi.c_str(), AiCommand},
    {kInvincible.c_str(), InvincibleCommand},
    {kPowerup.c_str(), PowerupCommand},
    {kLastLap.c_str(), LastLapCommand},
    {kLastCheckpoint.c_str(), LastCheckpointCommand},
    {kWasteAll.c_str(), WasteAllCommand},
    {kWinMission.c_str(), WinMissionCommand},
    {kDebugSwitch.c_str(), DebugSwitchCommand},
    {kPowerups.c_str(), PowerupsCommand},
    {kPeds.c_str(), PedsCommand},
    {kDamageFactor.c_str(), DamageFactorCommand},
    {kDifficulty.c_str(), DifficultyCommand},
    {kMissionCheat.c_str(), MissionCheatCommand},
    {kLoadAllCars.c_str(), LoadAllCarsCommand},
    {kHold.c_str(), HoldCommand},
    {kWasteMe.c_str(), WasteMeCommand},
    {kAlmostWasted.c_str(), AlmostWastedCommand},
};
}  // namespace

void Console_SetStatusText(TConsole* console, const char* text)
{
    if (console != nullptr)
        console->SetStatusText(text);
}

void Console_RegisterBase(TConsole* console)
{
    if (console == nullptr)
        return;
    Console_SetStatusText(
        console,
        TString::Format("BKN 2000 v%d.%03d (%s)", GAME_VERSION_MAJOR, GAME_VERSION_MINOR, CountryCode()).c_str());
    console->AddCommand(kInfo.c_str(), InfoCommand, nullptr, true);
    // The console goes along as user data, so typing cheats fills this console even when it is not
    // g_pConsole. The other two handlers ignore theirs and get null.
    console->AddCommand(kCheats.c_str(), Console_RegisterCheats, console, true);
    console->AddCommand(kAllLevels.c_str(), AllLevelsCommand, nullptr, true);
}

void Console_RegisterCheats(void* userData, const char*, TString& output)
{
    TConsole* console = ConsoleOf(userData);
    if (console == nullptr)
        return;
    for (const TGameCommand& command : GAME_COMMANDS)
        console->AddCommand(command.scrambledName, command.callback, nullptr, true);
    Console_RegisterDebug(console);
    output = "Would you like to play a game?\nHow about global thermonuclear war?\n";
    // Comes after the null check and the registration, so a call that finds no console leaves the
    // flag untouched.
    kzGame::s_bFreeCameraCheat = 1;
}

std::vector<const char*> Console_StoredNames()
{
    // alllevels turns up twice in the result, here and through GAME_COMMANDS: 3 + 25 = 28 entries.
    // The pointers lead to the scrambled form, and names added by Console_RegisterDebug are not
    // collected here.
    std::vector<const char*> names = {kInfo.c_str(), kCheats.c_str(), kAllLevels.c_str()};
    for (const TGameCommand& command : GAME_COMMANDS)
        names.push_back(command.scrambledName);
    return names;
}
