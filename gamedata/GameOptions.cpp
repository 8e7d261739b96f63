/*
 * Keeps the player's options as a keyword text file and turns it into members and back. Loading
 * sets the defaults, reads the player's own copy if there is one, and otherwise, or when that copy
 * is refused, reads the game's installed copy. Command line values are then laid over the result,
 * and a first run adjusts some settings and saves. One list of rows, ForEachValue, drives both the
 * reader and the writer, so the two agree on each option's keyword, type and member. Keyword
 * look-up goes through a hash table built on first use.
 */
#include "gamedata/GameOptions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamedata/GameDataSettings.h"
#include "gamedata/UserFile.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"
#include "platform/sys/SysText.h"

namespace
{
// The position gives the id: entry 0 is id 1, so KeywordName subtracts one and FindKeyword adds
// one. The order must match the OPT_ ids, and a new keyword in the middle shifts all those after
// it. The spelling, DIFFICUILTY included, is what the files hold; a changed word would make an
// existing player's file refused as unknown.
const char* const kKeywords[GameOptions::KEYWORD_COUNT] = {
    "OPTIONS",  // 1
    "RUNNING_FIRST_TIME",  // 2
    "COUNTRY",  // 3
    "AUTOSAVE",  // 4
    "CTRL_FORCE_FEED_BACK_ON",  // 5
    "CTRL_FORCE_FEED_BACK",  // 6
    "CTRL_STEERING",  // 7
    "HUD_INFO",  // 8
    "HUD_TIMES",  // 9
    "HUD_LOGO",  // 10
    "HUD_REVS",  // 11
    "HUD_RACE_POS",  // 12
    "HUD_LAPS",  // 13
    "HUD_FINISH_LIST",  // 14
    "FAR_CLIP_DISTANCE",  // 15
    "TOKEN_OPT_VIEW_PORT_SIZE",  // 16
    "CAR_SHADOWS",  // 17
    "LAND_SHADOWS",  // 18
    "DETAIL",  // 19
    "LAPS",  // 20
    "DIFFICUILTY",  // 21
    "CPU_CARS",  // 22
    "CPU_AGGRESSION",  // 23
    "NUMBER_COPS",  // 24
    "COPS_AGGRESSION",  // 25
    "NUMBER_PEDS",  // 26
    "WASTED_ON",  // 27
    "FREE_RACE_TIMER",  // 28
    "FREERACE_FREEDRIVE_TOGGLE",  // 29
    "COPS_ACTIVE_FROM_START",  // 30
    "USE_TIMER",  // 31
    "ALL_CARS_SAME_AS_PLAYER",  // 32
    "DRONES_ON",  // 33
    "M_ANIMTEXTURES",  // 34
    "M_ANIMPROPS",  // 35
    "M_PARTICLES",  // 36
    "M_NUKES",  // 37
    "M_PATHFOLLOWERS",  // 38
    "M_HUD",  // 39
    "M_RADAR",  // 40
    "M_PEDSON",  // 41
    "SOUND_FX",  // 42
    "SOUND_FX_VOLUME",  // 43
    "SOUND_AMBIENT",  // 44
    "SOUND_AMBIENT_VOLUME",  // 45
    "SOUND_MUSIC",  // 46
    "MENU_MUSIC",  // 47
    "SOUND_MUSIC_VOLUME",  // 48
    "SOUND_MENU_VOLUME",  // 49
    "TOKEN_OPT_SPEAKER_CONFIGURATION",  // 50
    "DEFAULT_CAMERA",  // 51
    "CAMERA_DISTANCE",  // 52
    "CAR",  // 53
    "TRACK",  // 54
    "RACE",  // 55
    "FREE_DRIVING",  // 56
    "USE_QUICK_MENU",  // 57
    "NET_IP_ADDRESS",  // 58
    "NET_SESSION_NAME",  // 59
    "NET_PLAYER_NAME",  // 60
    "NET_PLAYER_CAR",  // 61
    "NET_PLAYER_RACE",  // 62
    "NET_SCRIPT_FILE",  // 63
    "NET_WASTED_LIMIT",  // 64
    "NET_USE_WASTED_LIMIT",  // 65
    "NET_TIME_LIMIT",  // 66
    "NET_USE_TIME_LIMIT",  // 67
    "NET_RECOVER_DELAY",  // 68
    "NET_MAX_PLAYERS",  // 69
    "NET_INITIAL_MONEY",  // 70
    "NET_RECOVER",  // 71
    "NET_REPAIR",  // 72
    "NET_WEAPONS",  // 73
    "NET_CARS_ON_MAP",  // 74
    "NET_RANDOM_CARS",  // 75
    "NET_RANDOM_FAST_CARS",  // 76
    "NET_RANDOM_NOVELTY_CARS",  // 77
    "NET_RANDOM_ANY_CARS",  // 78
    "NET_SERVER_SET_CAR",  // 79
    "NET_FREE_GIFT_POWERUPS",  // 80
    "NET_SELECTED_TYPE",  // 81
    "NET_SELECTED_RACE",  // 82
    "NET_CYCLE_MAPS",  // 83
    "NET_NUMBER_LAPS",  // 84
    "NET_PROTOCOL",  // 85
    "NET_PHONE_NUMBER",  // 86
    "NET_MODEM",  // 87
    "NET_COM_PORT",  // 88
    "NET_BAUD_RATE",  // 89
    "NET_STOP_BITS",  // 90
    "NET_PARITY",  // 91
    "NET_FLOW_CONTROL",  // 92
    "NET_THROTTLE_MESSAGES",  // 93
    "NET_THROTTLE_MSG_COUNT",  // 94
    "NET_THROTTLE_BYTE_COUNT",  // 95
    "NET_SCORES",  // 96
    "NET_DATA_RATE_FALLOFF",  // 97
    "NET_MAX_DATA_RATE",  // 98
    "NET_AUTO_DATA_RATE",  // 99
    "NET_LOOKAHEAD_PRIORITY",  // 100
    "NET_CLIENT_SERVER_MODE",  // 101
    "NET_PACKET_GLOBBING",  // 102
    "PED_TYPE",  // 103
    "PASSWORD",  // 104
    "OBJECT_DETAIL",  // 105
    "FP_EMAIL",  // 106
    "FP_PASSWORD",  // 107
    "CHANCE_OF_BEND",  // 108
    "CHANCE_OF_SPLIT",  // 109
    "BEND_FUDGE_FACTOR",  // 110
    "SPLIT_FUDGE_FACTOR",  // 111
    "END",  // 112
};

// Tells the reader and the writer what type lies behind an untyped pointer. PERCENT is read like
// INT and FACTOR like REAL; they differ only in the note Format writes behind the value.
enum class OptionKind
{
    BOOL,
    INT,
    REAL,
    REALS3,
    REALS4,
    TEXT,
    PERCENT,
    FACTOR
};

// Every value line in the order the file is written: f(id, keyword, kind, first value).
template <class O, class F>
void ForEachValue(O& o, F&& f)
{
    // The kind must fit the member's type, because ReadText and Format cast the pointer by it and
    // the compiler cannot check that. The keyword must also be spelled as in kKeywords: Format
    // writes this one, FindKeyword knows the other, and a difference would get the game's own file
    // refused at the next load.
    f(GameOptions::OPT_RUNNING_FIRST_TIME, "RUNNING_FIRST_TIME", OptionKind::BOOL, &o.m_bRunningFirstTime);
    f(GameOptions::OPT_COUNTRY, "COUNTRY", OptionKind::INT, &o.m_iCountry);
    f(GameOptions::OPT_AUTOSAVE, "AUTOSAVE", OptionKind::BOOL, &o.m_bAutosave);
    // For the array kinds the pointer is the first element; REALS3 reads and writes three floats
    // from it, REALS4 four.
    f(GameOptions::OPT_CTRL_STEERING, "CTRL_STEERING", OptionKind::REALS3, &o.m_CtrlSteering[0]);
    f(GameOptions::OPT_CTRL_FORCE_FEED_BACK_ON, "CTRL_FORCE_FEED_BACK_ON", OptionKind::BOOL, &o.m_bCtrlForceFeedbackOn);
    f(GameOptions::OPT_CTRL_FORCE_FEED_BACK, "CTRL_FORCE_FEED_BACK", OptionKind::REALS4, &o.m_CtrlForceFeedback[0]);
    f(GameOptions::OPT_HUD_INFO, "HUD_INFO", OptionKind::BOOL, &o.m_bHudInfo);
    f(GameOptions::OPT_HUD_TIMES, "HUD_TIMES", OptionKind::BOOL, &o.m_bHudTimes);
    f(GameOptions::OPT_HUD_LOGO, "HUD_LOGO", OptionKind::BOOL, &o.m_bHudLogo);
    f(GameOptions::OPT_HUD_REVS, "HUD_REVS", OptionKind::BOOL, &o.m_bHudRevs);
    f(GameOptions::OPT_HUD_RACE_POS, "HUD_RACE_POS", OptionKind::BOOL, &o.m_bHudRacePos);
    f(GameOptions::OPT_HUD_LAPS, "HUD_LAPS", OptionKind::BOOL, &o.m_bHudLaps);
    f(GameOptions::OPT_HUD_FINISH_LIST, "HUD_FINISH_LIST", OptionKind::BOOL, &o.m_bHudFinishList);
    f(GameOptions::OPT_FAR_CLIP_DISTANCE, "FAR_CLIP_DISTANCE", OptionKind::REAL, &o.m_fFarClipDistance);
    f(GameOptions::OPT_TOKEN_OPT_VIEW_PORT_SIZE, "TOKEN_OPT_VIEW_PORT_SIZE", OptionKind::REAL, &o.m_fViewPortSize);
    f(GameOptions::OPT_CAR_SHADOWS, "CAR_SHADOWS", OptionKind::BOOL, &o.m_bCarShadows);
    f(GameOptions::OPT_LAND_SHADOWS, "LAND_SHADOWS", OptionKind::BOOL, &o.m_bLandShadows);
    f(GameOptions::OPT_DETAIL, "DETAIL", OptionKind::REAL, &o.m_fDetail);
    f(GameOptions::OPT_LAPS, "LAPS", OptionKind::INT, &o.m_iLaps);
    f(GameOptions::OPT_DIFFICUILTY, "DIFFICUILTY", OptionKind::REAL, &o.m_fDifficulty);
    f(GameOptions::OPT_CPU_CARS, "CPU_CARS", OptionKind::INT, &o.m_iCpuCars);
    f(GameOptions::OPT_CPU_AGGRESSION, "CPU_AGGRESSION", OptionKind::INT, &o.m_iCpuAggression);
    f(GameOptions::OPT_NUMBER_COPS, "NUMBER_COPS", OptionKind::INT, &o.m_iNumberCops);
    f(GameOptions::OPT_COPS_AGGRESSION, "COPS_AGGRESSION", OptionKind::INT, &o.m_iCopsAggression);
    f(GameOptions::OPT_NUMBER_PEDS, "NUMBER_PEDS", OptionKind::INT, &o.m_iNumberPeds);
    f(GameOptions::OPT_WASTED_ON, "WASTED_ON", OptionKind::BOOL, &o.m_bWastedOn);
    f(GameOptions::OPT_FREE_RACE_TIMER, "FREE_RACE_TIMER", OptionKind::REAL, &o.m_fFreeRaceTimer);
    f(GameOptions::OPT_FREERACE_FREEDRIVE_TOGGLE, "FREERACE_FREEDRIVE_TOGGLE", OptionKind::BOOL, &o.m_bFreeRaceFreeDriveToggle);
    f(GameOptions::OPT_COPS_ACTIVE_FROM_START, "COPS_ACTIVE_FROM_START", OptionKind::BOOL, &o.m_bCopsActiveFromStart);
    f(GameOptions::OPT_USE_TIMER, "USE_TIMER", OptionKind::BOOL, &o.m_bUseTimer);
    f(GameOptions::OPT_ALL_CARS_SAME_AS_PLAYER, "ALL_CARS_SAME_AS_PLAYER", OptionKind::BOOL, &o.m_bAllCarsSameAsPlayer);
    f(GameOptions::OPT_DRONES_ON, "DRONES_ON", OptionKind::BOOL, &o.m_bDronesOn);
    f(GameOptions::OPT_M_ANIMTEXTURES, "M_ANIMTEXTURES", OptionKind::BOOL, &o.m_bAnimTextures);
    f(GameOptions::OPT_M_ANIMPROPS, "M_ANIMPROPS", OptionKind::BOOL, &o.m_bAnimProps);
    f(GameOptions::OPT_M_PARTICLES, "M_PARTICLES", OptionKind::BOOL, &o.m_bParticles);
    f(GameOptions::OPT_M_NUKES, "M_NUKES", OptionKind::BOOL, &o.m_bNukes);
    f(GameOptions::OPT_M_PATHFOLLOWERS, "M_PATHFOLLOWERS", OptionKind::BOOL, &o.m_bPathFollowers);
    f(GameOptions::OPT_M_HUD, "M_HUD", OptionKind::BOOL, &o.m_bHud);
    f(GameOptions::OPT_M_RADAR, "M_RADAR", OptionKind::BOOL, &o.m_bRadar);
    f(GameOptions::OPT_M_PEDSON, "M_PEDSON", OptionKind::BOOL, &o.m_bPedsOn);
    f(GameOptions::OPT_SOUND_FX, "SOUND_FX", OptionKind::BOOL, &o.m_bSoundFx);
    f(GameOptions::OPT_SOUND_FX_VOLUME, "SOUND_FX_VOLUME", OptionKind::REAL, &o.m_fSoundFxVolume);
    f(GameOptions::OPT_SOUND_AMBIENT, "SOUND_AMBIENT", OptionKind::BOOL, &o.m_bSoundAmbient);
    f(GameOptions::OPT_SOUND_AMBIENT_VOLUME, "SOUND_AMBIENT_VOLUME", OptionKind::REAL, &o.m_fSoundAmbientVolume);
    f(GameOptions::OPT_SOUND_MUSIC, "SOUND_MUSIC", OptionKind::BOOL, &o.m_bSoundMusic);
    f(GameOptions::OPT_MENU_MUSIC, "MENU_MUSIC", OptionKind::BOOL, &o.m_bMenuMusic);
    f(GameOptions::OPT_SOUND_MUSIC_VOLUME, "SOUND_MUSIC_VOLUME", OptionKind::REAL, &o.m_fSoundMusicVolume);
    f(GameOptions::OPT_SOUND_MENU_VOLUME, "SOUND_MENU_VOLUME", OptionKind::REAL, &o.m_fSoundMenuVolume);
    f(GameOptions::OPT_TOKEN_OPT_SPEAKER_CONFIGURATION, "TOKEN_OPT_SPEAKER_CONFIGURATION", OptionKind::INT, &o.m_iSpeakerConfiguration);
    f(GameOptions::OPT_DEFAULT_CAMERA, "DEFAULT_CAMERA", OptionKind::INT, &o.m_iDefaultCamera);
    f(GameOptions::OPT_CAMERA_DISTANCE, "CAMERA_DISTANCE", OptionKind::REAL, &o.m_fCameraDistance);
    f(GameOptions::OPT_CAR, "CAR", OptionKind::TEXT, &o.m_Car);
    f(GameOptions::OPT_TRACK, "TRACK", OptionKind::TEXT, &o.m_Track);
    f(GameOptions::OPT_RACE, "RACE", OptionKind::TEXT, &o.m_Race);
    f(GameOptions::OPT_FREE_DRIVING, "FREE_DRIVING", OptionKind::BOOL, &o.m_bFreeDriving);
    // Written but not taken back: ReadText drops the value it finds, so a load leaves this member
    // at its default.
    f(GameOptions::OPT_USE_QUICK_MENU, "USE_QUICK_MENU", OptionKind::BOOL, &o.m_bUseQuickMenu);
    f(GameOptions::OPT_NET_IP_ADDRESS, "NET_IP_ADDRESS", OptionKind::TEXT, &o.m_NetIpAddress);
    f(GameOptions::OPT_NET_SESSION_NAME, "NET_SESSION_NAME", OptionKind::TEXT, &o.m_NetSessionName);
    f(GameOptions::OPT_NET_PLAYER_NAME, "NET_PLAYER_NAME", OptionKind::TEXT, &o.m_NetPlayerName);
    f(GameOptions::OPT_NET_PLAYER_CAR, "NET_PLAYER_CAR", OptionKind::TEXT, &o.m_NetPlayerCar);
    f(GameOptions::OPT_NET_PLAYER_RACE, "NET_PLAYER_RACE", OptionKind::TEXT, &o.m_NetPlayerRace);
    f(GameOptions::OPT_NET_SCRIPT_FILE, "NET_SCRIPT_FILE", OptionKind::TEXT, &o.m_NetScriptFile);
    f(GameOptions::OPT_NET_WASTED_LIMIT, "NET_WASTED_LIMIT", OptionKind::INT, &o.m_iNetWastedLimit);
    f(GameOptions::OPT_NET_USE_WASTED_LIMIT, "NET_USE_WASTED_LIMIT", OptionKind::BOOL, &o.m_bNetUseWastedLimit);
    f(GameOptions::OPT_NET_TIME_LIMIT, "NET_TIME_LIMIT", OptionKind::INT, &o.m_iNetTimeLimit);
    f(GameOptions::OPT_NET_USE_TIME_LIMIT, "NET_USE_TIME_LIMIT", OptionKind::BOOL, &o.m_bNetUseTimeLimit);
    f(GameOptions::OPT_NET_RECOVER_DELAY, "NET_RECOVER_DELAY", OptionKind::INT, &o.m_iNetRecoverDelay);
    f(GameOptions::OPT_NET_MAX_PLAYERS, "NET_MAX_PLAYERS", OptionKind::INT, &o.m_iNetMaxPlayers);
    f(GameOptions::OPT_NET_INITIAL_MONEY, "NET_INITIAL_MONEY", OptionKind::INT, &o.m_iNetInitialMoney);
    f(GameOptions::OPT_NET_RECOVER, "NET_RECOVER", OptionKind::BOOL, &o.m_bNetRecover);
    f(GameOptions::OPT_NET_REPAIR, "NET_REPAIR", OptionKind::BOOL, &o.m_bNetRepair);
    f(GameOptions::OPT_NET_WEAPONS, "NET_WEAPONS", OptionKind::BOOL, &o.m_bNetWeapons);
    f(GameOptions::OPT_NET_CARS_ON_MAP, "NET_CARS_ON_MAP", OptionKind::BOOL, &o.m_bNetCarsOnMap);
    // NET_RANDOM_CARS, the keyword before this one in the table, has no row: it is accepted in a
    // file but never written.
    f(GameOptions::OPT_NET_RANDOM_FAST_CARS, "NET_RANDOM_FAST_CARS", OptionKind::BOOL, &o.m_bNetRandomFastCars);
    f(GameOptions::OPT_NET_RANDOM_NOVELTY_CARS, "NET_RANDOM_NOVELTY_CARS", OptionKind::BOOL, &o.m_bNetRandomNoveltyCars);
    f(GameOptions::OPT_NET_RANDOM_ANY_CARS, "NET_RANDOM_ANY_CARS", OptionKind::BOOL, &o.m_bNetRandomAnyCars);
    f(GameOptions::OPT_NET_SERVER_SET_CAR, "NET_SERVER_SET_CAR", OptionKind::BOOL, &o.m_bNetServerSetCar);
    f(GameOptions::OPT_NET_FREE_GIFT_POWERUPS, "NET_FREE_GIFT_POWERUPS", OptionKind::BOOL, &o.m_bNetFreeGiftPowerups);
    f(GameOptions::OPT_NET_SELECTED_TYPE, "NET_SELECTED_TYPE", OptionKind::INT, &o.m_iNetSelectedType);
    f(GameOptions::OPT_NET_SELECTED_RACE, "NET_SELECTED_RACE", OptionKind::INT, &o.m_iNetSelectedRace);
    // The rows set the order of the file, not the ids: laps (84) come before map cycling (83).
    // Reading goes by keyword, so the order of lines does not matter there.
    f(GameOptions::OPT_NET_NUMBER_LAPS, "NET_NUMBER_LAPS", OptionKind::INT, &o.m_iNetNumberLaps);
    f(GameOptions::OPT_NET_CYCLE_MAPS, "NET_CYCLE_MAPS", OptionKind::BOOL, &o.m_bNetCycleMaps);
    f(GameOptions::OPT_NET_PROTOCOL, "NET_PROTOCOL", OptionKind::TEXT, &o.m_NetProtocol);
    f(GameOptions::OPT_NET_PHONE_NUMBER, "NET_PHONE_NUMBER", OptionKind::TEXT, &o.m_NetPhoneNumber);
    f(GameOptions::OPT_NET_MODEM, "NET_MODEM", OptionKind::INT, &o.m_iNetModem);
    f(GameOptions::OPT_NET_COM_PORT, "NET_COM_PORT", OptionKind::INT, &o.m_iNetComPort);
    f(GameOptions::OPT_NET_BAUD_RATE, "NET_BAUD_RATE", OptionKind::INT, &o.m_iNetBaudRate);
    f(GameOptions::OPT_NET_STOP_BITS, "NET_STOP_BITS", OptionKind::INT, &o.m_iNetStopBits);
    f(GameOptions::OPT_NET_PARITY, "NET_PARITY", OptionKind::INT, &o.m_iNetParity);
    f(GameOptions::OPT_NET_FLOW_CONTROL, "NET_FLOW_CONTROL", OptionKind::INT, &o.m_iNetFlowControl);
    f(GameOptions::OPT_NET_THROTTLE_MESSAGES, "NET_THROTTLE_MESSAGES", OptionKind::BOOL, &o.m_bNetThrottleMessages);
    f(GameOptions::OPT_NET_THROTTLE_MSG_COUNT, "NET_THROTTLE_MSG_COUNT", OptionKind::INT, &o.m_iNetThrottleMsgCount);
    f(GameOptions::OPT_NET_THROTTLE_BYTE_COUNT, "NET_THROTTLE_BYTE_COUNT", OptionKind::INT, &o.m_iNetThrottleByteCount);
    f(GameOptions::OPT_NET_SCORES, "NET_SCORES", OptionKind::BOOL, &o.m_bNetScores);
    f(GameOptions::OPT_NET_DATA_RATE_FALLOFF, "NET_DATA_RATE_FALLOFF", OptionKind::REAL, &o.m_fNetDataRateFalloff);
    f(GameOptions::OPT_NET_MAX_DATA_RATE, "NET_MAX_DATA_RATE", OptionKind::REAL, &o.m_fNetMaxDataRate);
    f(GameOptions::OPT_NET_AUTO_DATA_RATE, "NET_AUTO_DATA_RATE", OptionKind::BOOL, &o.m_bNetAutoDataRate);
    f(GameOptions::OPT_NET_LOOKAHEAD_PRIORITY, "NET_LOOKAHEAD_PRIORITY", OptionKind::REAL, &o.m_fNetLookaheadPriority);
    f(GameOptions::OPT_NET_CLIENT_SERVER_MODE, "NET_CLIENT_SERVER_MODE", OptionKind::BOOL, &o.m_bNetClientServerMode);
    f(GameOptions::OPT_NET_PACKET_GLOBBING, "NET_PACKET_GLOBBING", OptionKind::BOOL, &o.m_bNetPacketGlobbing);
    f(GameOptions::OPT_PED_TYPE, "PED_TYPE", OptionKind::TEXT, &o.m_PedType);
    f(GameOptions::OPT_PASSWORD, "PASSWORD", OptionKind::TEXT, &o.m_Password);
    f(GameOptions::OPT_OBJECT_DETAIL, "OBJECT_DETAIL", OptionKind::INT, &o.m_iObjectDetail);
    f(GameOptions::OPT_FP_EMAIL, "FP_EMAIL", OptionKind::TEXT, &o.m_FpEmail);
    f(GameOptions::OPT_FP_PASSWORD, "FP_PASSWORD", OptionKind::TEXT, &o.m_FpPassword);
    f(GameOptions::OPT_CHANCE_OF_BEND, "CHANCE_OF_BEND", OptionKind::PERCENT, &o.m_iChanceOfBend);
    f(GameOptions::OPT_CHANCE_OF_SPLIT, "CHANCE_OF_SPLIT", OptionKind::PERCENT, &o.m_iChanceOfSplit);
    f(GameOptions::OPT_BEND_FUDGE_FACTOR, "BEND_FUDGE_FACTOR", OptionKind::FACTOR, &o.m_fBendFudgeFactor);
    f(GameOptions::OPT_SPLIT_FUDGE_FACTOR, "SPLIT_FUDGE_FACTOR", OptionKind::FACTOR, &o.m_fSplitFudgeFactor);
}

// Where one keyword's value goes. A null target marks an id without a row, which ReadText has to
// handle before it uses the slot.
struct Slot
{
    OptionKind kind = OptionKind::INT;
    void* target = nullptr;
};

bool SameTextNoCase(const char* a, const char* b)
{
    return sys_CompareNoCase(a, b) == 0;
}

// The attribute lets the compiler check the arguments against the format; the format is the second
// parameter and its arguments start at the third.
void AppendLine(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void AppendLine(std::string& out, const char* fmt, ...)
{
    char line[TLEX_TOKEN_FIELD + 128];
    va_list args;
    va_start(args, fmt);
    // The result is the length the whole line needs, not what was stored, so a value of sizeof
    // line or more means the text was cut. Equal counts as cut too, since the terminator takes one
    // byte.
    const int n = std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    if (n < 0)
        return;
    if (size_t(n) < sizeof line)
    {
        out.append(line, size_t(n));
        return;
    }
    // A long text (a player's name typed in full) gets a line of its own size.
    std::vector<char> big(size_t(n) + 1);
    // The first formatting used up the argument list, so it has to be started again for the second
    // pass.
    va_start(args, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    va_end(args);
    out.append(big.data(), size_t(n));
}

// The game folder's copy: every source but the user folder's, first hit wins.
TBuffer GetGameCopy(const char* name)
{
    // Taken through the same root function as the sources are compared with, so that the user
    // folder's own source can be recognised by its root.
    const TString userRoot = AssetMgr_FolderRoot(sys_GetUserDir().c_str());
    TBuffer found;
    if (g_pAssetMgr)
    {
        // Walks the sources in their priority order; an entry without a source is passed over.
        for (AssetMgr_PriorityCombined::Entry* e = g_pAssetMgr->m_pHead; e; e = e->pNext)
        {
            AssetSource_Index* source = e->pSource;
            if (source && SameTextNoCase(source->GetRoot().c_str(), userRoot.c_str()))
                continue;
            if (source && source->Read(name, found))
                return found;
        }
    }
    // Reached when no source has the file and also when there is no asset manager. It must not
    // return, as there is no buffer to give back.
    dbg_ThrowError("AssetMgr_PriorityCombined::Get : Asset not found '%s'\n", name);
}

// A refusal of the player's file: the reason goes into the one log line.
struct Refusal
{
    // A type of its own, so that Load can tell a refused value or word, whose reason it passes on,
    // from an error of the tokenizer. ReadText throws it only for the player's file.
    std::string why;
};
} // namespace

// The defaults come first because a file need not name every option; what it leaves out keeps the
// value set here. An error from the installed copy leaves the constructor as an exception.
GameOptions::GameOptions(const char* fileName)
{
    SetDefaults();
    Load(fileName);
}

// Ids run from 1 to KEYWORD_COUNT; any other gives null.
const char* GameOptions::KeywordName(int32_t id)
{
    return id >= 1 && id <= KEYWORD_COUNT ? kKeywords[id - 1] : nullptr;
}

// Gives the keyword's id, or OPT_UNKNOWN for null, an overlong word or no match. Both sides are
// folded with the same function, so case does not count. A hash match alone is not trusted as a
// result: the full word is compared in each probed slot.
int32_t GameOptions::FindKeyword(const char* word)
{
    if (!word)
        return OPT_UNKNOWN;
    // Looked up once a token: a hash table of the folded keywords, probed with the token folded once,
    // so that a look-up costs one hash and, as a rule, one comparison.
    constexpr uint32_t kSlots = 512;  // over four times the keywords; the hash gives nine bits
    // The length and three letters tell the keywords well enough apart; the probe sorts out the rest.
    const auto hash = [](const char* text, size_t n) {
        // An empty word has no last letter, and text[n - 1] would read before its start.
        if (n == 0)
            return 0u;
        // Mixes the length with the first, middle and last letters: a word of 10 letters uses
        // positions 0, 5 and 9. The shifts spread them over the 32 bits before the multiplication
        // carries them into the top ones.
        const uint32_t h = uint32_t(n) ^ (uint32_t(uint8_t(text[0])) << 6) ^ (uint32_t(uint8_t(text[n / 2])) << 13) ^
                           (uint32_t(uint8_t(text[n - 1])) << 20);
        // A 32-bit value shifted by 23 leaves 0 to 511, so each result is a valid slot. Another
        // kSlots needs another shift.
        return (h * 0x9E3779B1u) >> 23;  // the top nine bits: kSlots is 512
    };
    struct Table
    {
        std::array<std::string, KEYWORD_COUNT> folded;
        std::array<int16_t, kSlots> slots;  // index into folded, -1 for an empty slot
    };
    // Built once, on the first call, and constant afterwards; the language makes sure that two
    // threads do not both build it.
    static const Table s_Table = [&] {
        Table t;
        t.slots.fill(-1);
        for (int32_t i = 0; i < KEYWORD_COUNT; ++i)
        {
            std::string& name = t.folded[size_t(i)];
            name = kKeywords[i];
            for (char& c : name)
                c = sys_FoldCase(c);
            uint32_t at = hash(name.c_str(), name.size()) & (kSlots - 1);
            // A taken slot sends the keyword to the next one, with 511 going on to 0. The loop
            // ends because 112 keywords leave 400 of the 512 slots empty.
            while (t.slots[at] >= 0)
                at = (at + 1) & (kSlots - 1);
            t.slots[at] = int16_t(i);
        }
        return t;
    }();
    // No keyword is this long: a longer word is none of them.
    char folded[40];
    size_t n = 0;
    for (; word[n]; ++n)
    {
        // Keeps one byte for the terminator, so 39 letters fit and a 40th ends the search. The
        // longest keyword, TOKEN_OPT_SPEAKER_CONFIGURATION, has 31; a keyword of 40 or more would
        // need a larger buffer.
        if (n + 1 >= sizeof folded)
            return OPT_UNKNOWN;
        folded[n] = sys_FoldCase(word[n]);
    }
    folded[n] = '\0';
    // Follows the same path as the build. Nothing is ever removed from the table, so the first
    // empty slot proves that the word is not in it.
    for (uint32_t at = hash(folded, n) & (kSlots - 1); s_Table.slots[at] >= 0; at = (at + 1) & (kSlots - 1))
    {
        const int32_t i = s_Table.slots[at];
        if (std::strcmp(s_Table.folded[size_t(i)].c_str(), folded) == 0)
            return i + 1;
    }
    return OPT_UNKNOWN;
}

// Has to set every option, not just those with an unusual default: Load calls it again after a
// refused file to wipe the values that file had already stored. An option without a line here
// would keep the refused value.
void GameOptions::SetDefaults()
{
    // The installation's country, not a fixed one; a COUNTRY line in the file replaces it.
    m_iCountry = g_GameDataSettings.iCountry;
    m_bAutosave = true;
    m_bCtrlForceFeedbackOn = true;
    m_CtrlForceFeedback[0] = 1.0f;
    m_CtrlForceFeedback[1] = 1.0f;
    m_CtrlForceFeedback[2] = 1.0f;
    m_CtrlForceFeedback[3] = 1.0f;
    m_CtrlSteering[0] = 2.5f;
    m_CtrlSteering[1] = 0.0f;
    m_CtrlSteering[2] = 1.0f;
    m_bHudInfo = true;
    m_bHudTimes = true;
    m_bHudLogo = true;
    m_bHudRevs = true;
    m_bHudRacePos = true;
    m_bHudLaps = true;
    m_bHudFinishList = true;
    m_fFarClipDistance = 500.0f;
    m_fViewPortSize = 1.0f;
    m_bCarShadows = true;
    m_bLandShadows = false;
    m_fDetail = 1.0f;
    m_iLaps = 3;
    m_fDifficulty = 1.0f;
    m_iCpuCars = 6;
    m_iCpuAggression = 0;
    m_iNumberCops = 0;
    m_iCopsAggression = 0;
    m_iNumberPeds = 0;
    m_bWastedOn = false;
    m_fFreeRaceTimer = 0.0f;
    m_bFreeRaceFreeDriveToggle = true;
    m_bCopsActiveFromStart = false;
    m_bUseTimer = true;
    m_bAllCarsSameAsPlayer = false;
    m_bDronesOn = true;
    m_bAnimTextures = true;
    m_bAnimProps = true;
    m_bParticles = true;
    m_bNukes = true;
    m_bPathFollowers = true;
    m_bHud = true;
    m_bRadar = true;
    m_bPedsOn = true;
    m_bSoundFx = false;
    m_fSoundFxVolume = 0.0f;
    m_bSoundAmbient = false;
    m_fSoundAmbientVolume = 0.0f;
    m_bSoundMusic = false;
    m_bMenuMusic = false;
    m_fSoundMusicVolume = 0.0f;
    m_fSoundMenuVolume = 0.0f;
    m_iSpeakerConfiguration = 0;
    m_iDefaultCamera = 0;
    m_fCameraDistance = 0.0f;
    m_Car = "";
    m_Track = "";
    m_Race = "";
    m_bFreeDriving = false;
    m_bUseQuickMenu = false;
    m_NetIpAddress = "";
    m_NetSessionName = "noname server";
    m_NetPlayerName = "Player";
    m_NetPlayerCar = "kestrel4";
    m_NetPlayerRace = "Arena";
    m_NetScriptFile = "gamescript.txt";
    m_iNetWastedLimit = 10;
    m_bNetUseWastedLimit = false;
    m_iNetTimeLimit = 0;
    m_bNetUseTimeLimit = false;
    m_iNetRecoverDelay = 3;
    m_iNetMaxPlayers = 8;
    m_iNetInitialMoney = 10000;
    m_bNetRecover = true;
    m_bNetRepair = true;
    m_bNetWeapons = true;
    m_bNetCarsOnMap = true;
    m_bNetRandomFastCars = false;
    m_bNetRandomNoveltyCars = false;
    m_bNetRandomAnyCars = false;
    m_bNetServerSetCar = false;
    m_bNetFreeGiftPowerups = true;
    m_iNetSelectedType = 0;
    m_iNetSelectedRace = 0;
    m_iNetNumberLaps = 4;
    m_bNetCycleMaps = false;
    m_NetProtocol = "none";
    m_NetPhoneNumber = "555 1234";
    m_iNetModem = 0;
    m_iNetComPort = 0;
    m_iNetBaudRate = 3;
    m_iNetStopBits = 0;
    m_iNetParity = 0;
    m_iNetFlowControl = 2;
    m_bNetScores = true;
    m_bNetThrottleMessages = true;
    m_iNetThrottleMsgCount = 8;
    m_iNetThrottleByteCount = 8192;
    m_fNetDataRateFalloff = 0.0f;
    m_fNetMaxDataRate = -1.0f;
    m_bNetAutoDataRate = false;
    m_fNetLookaheadPriority = 1.0f;
    // Taken without asking for a command line start; a file that has the keyword overrides it
    // unless ApplyCommandLine sets it again.
    m_bNetClientServerMode = g_GameDataSettings.bClientServer;
    m_bNetPacketGlobbing = false;
    m_PedType = "Human";
    m_Password = "";
    m_iObjectDetail = 8;
    m_FpEmail = "player@example.com";
    m_FpPassword = "jqz";
    // A file without the keyword therefore does not count as a first run.
    m_bRunningFirstTime = false;
    m_iChanceOfBend = 30;
    m_iChanceOfSplit = 30;
    m_fBendFudgeFactor = 1.0f;
    m_fSplitFudgeFactor = 1.0f;
    // Given values count as defaults too, so FormatDefaults shows them; Load applies them once
    // more after reading.
    if (g_GameDataSettings.bDataRateFalloffGiven)
        m_fNetDataRateFalloff = g_GameDataSettings.fDataRateFalloff;
    if (g_GameDataSettings.bMaxDataRateGiven)
        m_fNetMaxDataRate = g_GameDataSettings.fMaxDataRate;
}

// Must run after ReadText, whose lines would otherwise replace the command line's values. An
// option is touched only if its flag says it was given, so the file's value stands in the other
// cases. The client-server switch depends on a network game having been started from the command
// line.
void GameOptions::ApplyCommandLine()
{
    if (g_GameDataSettings.bDataRateFalloffGiven)
        m_fNetDataRateFalloff = g_GameDataSettings.fDataRateFalloff;
    if (g_GameDataSettings.bMaxDataRateGiven)
        m_fNetMaxDataRate = g_GameDataSettings.fMaxDataRate;
    if (g_GameDataSettings.bCommandLineNetStart)
        m_bNetClientServerMode = g_GameDataSettings.bClientServer;
}

// Stores the options of one text into the members as it goes. When it throws, the lines before the
// bad one have already been stored, so a caller that carries on must reset them. playerFile
// chooses how strict errors are reported: as a Refusal that Load can recover from, or as an error
// in the game's data. sawEnd becomes true only if END was reached.
bool GameOptions::ReadText(const void* bytes, int32_t size, bool playerFile, bool& sawEnd)
{
    sawEnd = false;
    // One more than the keywords, because the ids start at 1 and serve as the index; slot 0 stays
    // unused.
    Slot slots[KEYWORD_COUNT + 1];
    ForEachValue(*this, [&](int32_t id, const char*, OptionKind kind, void* target) {
        slots[id] = Slot{kind, target};
    });

    const TBuffer text(static_cast<const uint8_t*>(bytes), size);
    std::unique_ptr<TLex> lexHolder;
    lexHolder = std::make_unique<TLex>(text);
    TLex& lex = *lexHolder;

    // A value of the wrong kind: the tokenizer's error for game data; a refusal for the player's file.
    auto expect = [&](int32_t type) {
        // The kind must match exactly: a token classed as an integer does not pass for a real.
        if (lex.TokenType() == type)
            return;
        if (playerFile)
            throw Refusal{"has a value of the wrong kind at line " + std::to_string(lex.Line())};
        lex.LexError(__FILE__, __LINE__);
    };
    auto readInt = [&] {
        expect(TLEX_INTEGER);
        return lex.GetInt();
    };
    // Each call takes one number and moves on, which is how the array kinds read several in a row.
    auto readReal = [&] {
        expect(TLEX_REAL);
        const float value = float(lex.GetFloat());
        // The writer's "%f" never gives a number past a float's range, and one would be written
        // back as a word that no reader takes.
        if (playerFile && !std::isfinite(value))
            throw Refusal{"has a real out of range at line " + std::to_string(lex.Line())};
        return value;
    };

    while (lex.TokenType() != TLEX_END)
    {
        // Anything that is not a word is passed over between entries. A fourth number behind the
        // three of CTRL_STEERING is skipped this way instead of being an error.
        if (lex.TokenType() != TLEX_WORD)
        {
            lex.NextToken();
            continue;
        }
        const int32_t id = FindKeyword(lex.Token());
        if (id == OPT_UNKNOWN)
        {
            // One unknown word refuses the whole player's file, whatever came before it; Load then
            // falls back to the installed copy.
            if (playerFile)
                throw Refusal{std::string("has the unknown word '") + lex.Token() + "'"};
            dbg_Printf("Unknown token in options.txt '%s'\n", lex.Token());
            dbg_AbortAt("bleakdb.cpp", __LINE__);
        }
        // Moves from the keyword to its value, which the reads below expect as the current token.
        lex.NextToken();
        // The heading word has no value; the next token is already a keyword.
        if (id == OPT_OPTIONS)
            continue;
        // Text behind END is not looked at. If the text runs out first, sawEnd stays false and
        // Load returns that.
        if (id == OPT_END)
        {
            sawEnd = true;
            break;
        }
        // The value is read and dropped so that files with these words stay valid. NET_RANDOM_CARS
        // has to be caught here, as its slot has a null target; every other keyword that gets past
        // this point has a row.
        if (id == OPT_USE_QUICK_MENU || id == OPT_NET_RANDOM_CARS)
        {
            readInt();
            continue;
        }
        const Slot& slot = slots[id];
        switch (slot.kind)
        {
        case OptionKind::BOOL:
            *static_cast<bool*>(slot.target) = readInt() != 0;
            break;
        case OptionKind::INT:
        case OptionKind::PERCENT:
            *static_cast<int32_t*>(slot.target) = readInt();
            break;
        case OptionKind::REAL:
        case OptionKind::FACTOR:
            *static_cast<float*>(slot.target) = readReal();
            break;
        case OptionKind::REALS3:
        case OptionKind::REALS4:
        {
            float* values = static_cast<float*>(slot.target);
            // The count must equal the numbers Format writes for the kind, or the file would not
            // read back as it was written.
            const int n = slot.kind == OptionKind::REALS3 ? 3 : 4;
            for (int i = 0; i < n; ++i)
                values[i] = readReal();
            break;
        }
        case OptionKind::TEXT:
            expect(TLEX_STRING);
            *static_cast<TString*>(slot.target) = lex.GetString();
            break;
        }
        // Country codes run from 0 to 7, so a file with COUNTRY 8 ends up with 0. The check runs
        // right after the store, before another option is read.
        if (id == OPT_COUNTRY && (m_iCountry < 0 || m_iCountry > 7))
        {
            dbg_Printf("Options file: COUNTRY %d is no country code; 0 is used\n", int(m_iCountry));
            m_iCountry = 0;
        }
    }
    return true;
}

// The player's copy lies under "assets" in the user folder, with the same relative name as the
// installed one. Load and Save both use this path, which is why m_FileName must be set before
// either needs it.
std::string GameOptions::UserFilePath() const
{
    const std::string relative = "assets/" + sys_ToSystemSeparators(m_FileName.c_str());
    return sys_ResolvePath((sys_GetUserDir() + "/" + relative).c_str());
}

// Tries the player's copy, then the installed one, and returns whether the text that was used had
// its END. Both ways finish with the same steps in the same order: read, command line, first run.
// A refused player's file is not an error for the caller, but a missing or bad installed copy
// throws.
bool GameOptions::Load(const char* fileName)
{
    m_FileName = fileName ? fileName : "";
    bool sawEnd = false;

    const std::string user = UserFilePath();
    // Read first and ask what the path is only when that fails: the common start costs no extra
    // look-up. Something other than a file there is no player's copy.
    std::vector<uint8_t> bytes;
    const bool read = sys_ReadWholeFile(user.c_str(), bytes);
    // A file that exists but could not be read is treated as refused, with the reason below; if
    // nothing is there, the installed copy is read without a message.
    if (read || sys_IsRegularFile(user.c_str()))
    {
        std::string why = "cannot be read";
        // ReadText takes a 32-bit size, so a larger file keeps the reason "cannot be read" and is
        // refused before any of it is parsed.
        if (read && bytes.size() <= size_t(INT32_MAX))
        {
            try
            {
                ReadText(bytes.data(), int32_t(bytes.size()), true, sawEnd);
                // Before FinishFirstRun, which may save: the file it writes then holds the command
                // line's values as well.
                ApplyCommandLine();
                FinishFirstRun();
                return sawEnd;
            }
            catch (const Refusal& refusal)
            {
                why = refusal.why;
            }
            catch (const ErrorException&)
            {
                why = "is not a text the tokenizer reads";
            }
        }
        // Done before the installed copy is read, since a first run in that copy saves to this
        // same path.
        gamedata_SetAside("Options file", user, why.c_str(), ", reading the installed copy");
        // Drops what the refused file had stored before its bad line: with LAPS 9 already read,
        // the count goes back to 3, and the installed copy is then read over plain defaults.
        SetDefaults();
    }

    // Skips the user folder's source, so the file just refused cannot come back through the asset
    // search.
    const TBuffer game = GetGameCopy(m_FileName.c_str());
    ReadText(game.GetData(), game.Size(), false, sawEnd);
    ApplyCommandLine();
    FinishFirstRun();
    return sawEnd;
}

// Writes each row as a line that ReadText accepts: heading, values in list order, END. Through the
// const object the rows give const pointers, so the same list serves here without being able to
// change an option.
std::string GameOptions::Format() const
{
    std::string out = "OPTIONS\n";
    ForEachValue(*this, [&](int32_t id, const char* keyword, OptionKind kind, const void* target) {
        switch (kind)
        {
        case OptionKind::BOOL:
            // Written as 1 or 0; the reader takes any number but 0 as true.
            AppendLine(out, "  %s %d\n", keyword, *static_cast<const bool*>(target) ? 1 : 0);
            break;
        case OptionKind::INT:
            AppendLine(out, "  %s %d\n", keyword, *static_cast<const int32_t*>(target));
            break;
        case OptionKind::REAL:
            // Six decimals are kept, so 0.75 becomes 0.750000 and smaller fractions are rounded.
            // The point is always written, which gives the reader the real it insists on.
            AppendLine(out, "  %s %f\n", keyword, double(*static_cast<const float*>(target)));
            break;
        case OptionKind::REALS3:
        {
            const float* v = static_cast<const float*>(target);
            AppendLine(out, "  %s %f %f %f\n", keyword, double(v[0]), double(v[1]), double(v[2]));
            break;
        }
        case OptionKind::REALS4:
        {
            const float* v = static_cast<const float*>(target);
            AppendLine(out, "  %s %f %f %f %f\n", keyword, double(v[0]), double(v[1]), double(v[2]), double(v[3]));
            break;
        }
        case OptionKind::TEXT:
            AppendLine(out, "  %s \"%s\"\n", keyword, static_cast<const TString*>(target)->c_str());
            break;
        case OptionKind::PERCENT:
            // The note starts with // so that the tokenizer takes it as a comment; as plain words
            // it would be unknown keywords and refuse the file. The same holds for the note behind
            // FACTOR.
            AppendLine(out, "  %s %d\t// percentage 1-99 (default 30)\n", keyword, *static_cast<const int32_t*>(target));
            break;
        case OptionKind::FACTOR:
            AppendLine(out, "  %s %f\t// > 1.0  < 10.0\n", keyword, double(*static_cast<const float*>(target)));
            break;
        }
        // This row comes just before COUNTRY in the list, so the legend stands directly above the
        // line it explains.
        if (id == OPT_RUNNING_FIRST_TIME)
        {
            out += "  // Country codes\n";
            out += "  // 0 = UK, 1= UKZombie, 2 = FRE, 3 = GER, 4 = IT, 5 = SP, 6 = US, 7 = USzombie\n";
        }
    });
    out += "END\n";
    return out;
}

// Gives the text of an untouched options file without loading one, by way of the DefaultsOnly
// constructor. With runningFirstTime set, loading that text makes FinishFirstRun do its work once.
std::string GameOptions::FormatDefaults(bool runningFirstTime)
{
    GameOptions defaults{DefaultsOnly{}};
    defaults.m_bRunningFirstTime = runningFirstTime;
    return defaults.Format();
}

// Null saves to the player's own file, a name starting with '/' is used as it is, and any other is
// taken relative to the user folder. Returns false if the folder cannot be made or the file cannot
// be written.
bool GameOptions::Save(const char* fileName)
{
    std::string path;
    if (!fileName)
        path = UserFilePath();
    else if (fileName[0] == '/')
        path = fileName;
    else
        path = sys_ResolvePath((sys_GetUserDir() + "/" + sys_ToSystemSeparators(fileName)).c_str());

    const size_t slash = path.rfind('/');
    // Makes the folders above the file: for "/a/b/c.txt" that is "/a/b". A slash at position 0
    // means the root folder, which needs no making.
    if (slash != std::string::npos && slash > 0 && !sys_MakeDirs(path.substr(0, slash).c_str()))
        return false;
    const std::string text = Format();
    // The text is formatted in full beforehand and written in one atomic step, so a failure does
    // not leave half an options file in place of the old one.
    if (!sys_WriteFileAtomic(path.c_str(), text.data(), text.size()))
        return false;
    // The new file keeps an old read-only file's permissions; the player's file stays writable.
    if (sys_IsReadOnly(path.c_str()))
        sys_MakeWritable(path.c_str());

    // This run's later searches find what was written (the user folder's source is searched first).
    if (!fileName && g_pAssetMgr && g_pAssetMgr->m_pHead && g_pAssetMgr->m_pHead->pSource)
    {
        const TString userRoot = AssetMgr_FolderRoot(sys_GetUserDir().c_str());
        // The source may have been built before the file existed and then does not know it. It is
        // added only if the first source is the user folder's and does not have the name yet, so
        // repeated saves do not add it again.
        if (SameTextNoCase(g_pAssetMgr->m_pHead->pSource->GetRoot().c_str(), userRoot.c_str()) &&
            !g_pAssetMgr->m_pHead->pSource->Exists(m_FileName.c_str()))
            g_pAssetMgr->AddFile((std::string("assets\\") + m_FileName.c_str()).c_str());
    }
    return true;
}

// Does its work only while the first-run flag is set, and runs after the file and the command line
// have had their say, so its changes win over both.
void GameOptions::FinishFirstRun()
{
    if (!m_bRunningFirstTime)
        return;
    // The software renderer starts with drones, particles, nukes and detail turned off. With
    // hardware, or with no render API manager, the loaded values stay.
    if (gamedata_CurrentRenderAPI() == GAMEDATA_RENDER_API_SOFTWARE)
    {
        m_bDronesOn = false;
        m_bParticles = false;
        m_bNukes = false;
        m_fDetail = 0.0f;
    }
    // Cleared before the save, so the file says 0 and the next start leaves the player's settings
    // alone. If the save fails, the stored flag is unchanged and the next start does this again.
    m_bRunningFirstTime = false;
    Save(nullptr);
}
