#pragma once
// The player's settings, kept in the options file: keyword/value lines read at start-up and written
// back whenever a screen changes a setting and when the database goes. The file is the player's: it
// is written to "assets\<name>" under the user folder (searched first, so the next start reads it),
// through a temporary file renamed over the old one. A user copy that cannot be read is moved aside
// as "<name>.bad" with one log line, and the game folder's copy is read in its place: one with a
// word outside the keyword table, a value of the wrong kind, a real past a float's range or a text
// the tokenizer refuses. Values are otherwise read as the reader always has: a COUNTRY outside
// 0..7 becomes 0 (logged), a bool is whether its integer is non-zero, and a file without END
// keeps what it read.
#include <cstdint>
#include <string>

#include "library/foundation/TString.h"

class GameOptions
{
public:
    // Keyword ids of FindKeyword: OPTIONS first, END last, 0 for a word outside the table.
    enum Keyword : int32_t
    {
        OPT_UNKNOWN = 0,
        OPT_OPTIONS = 1,
        OPT_RUNNING_FIRST_TIME = 2,
        OPT_COUNTRY = 3,
        OPT_AUTOSAVE = 4,
        OPT_CTRL_FORCE_FEED_BACK_ON = 5,
        OPT_CTRL_FORCE_FEED_BACK = 6,
        OPT_CTRL_STEERING = 7,
        OPT_HUD_INFO = 8,
        OPT_HUD_TIMES = 9,
        OPT_HUD_LOGO = 10,
        OPT_HUD_REVS = 11,
        OPT_HUD_RACE_POS = 12,
        OPT_HUD_LAPS = 13,
        OPT_HUD_FINISH_LIST = 14,
        OPT_FAR_CLIP_DISTANCE = 15,
        OPT_TOKEN_OPT_VIEW_PORT_SIZE = 16,
        OPT_CAR_SHADOWS = 17,
        OPT_LAND_SHADOWS = 18,
        OPT_DETAIL = 19,
        OPT_LAPS = 20,
        OPT_DIFFICUILTY = 21,
        OPT_CPU_CARS = 22,
        OPT_CPU_AGGRESSION = 23,
        OPT_NUMBER_COPS = 24,
        OPT_COPS_AGGRESSION = 25,
        OPT_NUMBER_PEDS = 26,
        OPT_WASTED_ON = 27,
        OPT_FREE_RACE_TIMER = 28,
        OPT_FREERACE_FREEDRIVE_TOGGLE = 29,
        OPT_COPS_ACTIVE_FROM_START = 30,
        OPT_USE_TIMER = 31,
        OPT_ALL_CARS_SAME_AS_PLAYER = 32,
        OPT_DRONES_ON = 33,
        OPT_M_ANIMTEXTURES = 34,
        OPT_M_ANIMPROPS = 35,
        OPT_M_PARTICLES = 36,
        OPT_M_NUKES = 37,
        OPT_M_PATHFOLLOWERS = 38,
        OPT_M_HUD = 39,
        OPT_M_RADAR = 40,
        OPT_M_PEDSON = 41,
        OPT_SOUND_FX = 42,
        OPT_SOUND_FX_VOLUME = 43,
        OPT_SOUND_AMBIENT = 44,
        OPT_SOUND_AMBIENT_VOLUME = 45,
        OPT_SOUND_MUSIC = 46,
        OPT_MENU_MUSIC = 47,
        OPT_SOUND_MUSIC_VOLUME = 48,
        OPT_SOUND_MENU_VOLUME = 49,
        OPT_TOKEN_OPT_SPEAKER_CONFIGURATION = 50,
        OPT_DEFAULT_CAMERA = 51,
        OPT_CAMERA_DISTANCE = 52,
        OPT_CAR = 53,
        OPT_TRACK = 54,
        OPT_RACE = 55,
        OPT_FREE_DRIVING = 56,
        OPT_USE_QUICK_MENU = 57,
        OPT_NET_IP_ADDRESS = 58,
        OPT_NET_SESSION_NAME = 59,
        OPT_NET_PLAYER_NAME = 60,
        OPT_NET_PLAYER_CAR = 61,
        OPT_NET_PLAYER_RACE = 62,
        OPT_NET_SCRIPT_FILE = 63,
        OPT_NET_WASTED_LIMIT = 64,
        OPT_NET_USE_WASTED_LIMIT = 65,
        OPT_NET_TIME_LIMIT = 66,
        OPT_NET_USE_TIME_LIMIT = 67,
        OPT_NET_RECOVER_DELAY = 68,
        OPT_NET_MAX_PLAYERS = 69,
        OPT_NET_INITIAL_MONEY = 70,
        OPT_NET_RECOVER = 71,
        OPT_NET_REPAIR = 72,
        OPT_NET_WEAPONS = 73,
        OPT_NET_CARS_ON_MAP = 74,
        OPT_NET_RANDOM_CARS = 75,
        OPT_NET_RANDOM_FAST_CARS = 76,
        OPT_NET_RANDOM_NOVELTY_CARS = 77,
        OPT_NET_RANDOM_ANY_CARS = 78,
        OPT_NET_SERVER_SET_CAR = 79,
        OPT_NET_FREE_GIFT_POWERUPS = 80,
        OPT_NET_SELECTED_TYPE = 81,
        OPT_NET_SELECTED_RACE = 82,
        OPT_NET_CYCLE_MAPS = 83,
        OPT_NET_NUMBER_LAPS = 84,
        OPT_NET_PROTOCOL = 85,
        OPT_NET_PHONE_NUMBER = 86,
        OPT_NET_MODEM = 87,
        OPT_NET_COM_PORT = 88,
        OPT_NET_BAUD_RATE = 89,
        OPT_NET_STOP_BITS = 90,
        OPT_NET_PARITY = 91,
        OPT_NET_FLOW_CONTROL = 92,
        OPT_NET_THROTTLE_MESSAGES = 93,
        OPT_NET_THROTTLE_MSG_COUNT = 94,
        OPT_NET_THROTTLE_BYTE_COUNT = 95,
        OPT_NET_SCORES = 96,
        OPT_NET_DATA_RATE_FALLOFF = 97,
        OPT_NET_MAX_DATA_RATE = 98,
        OPT_NET_AUTO_DATA_RATE = 99,
        OPT_NET_LOOKAHEAD_PRIORITY = 100,
        OPT_NET_CLIENT_SERVER_MODE = 101,
        OPT_NET_PACKET_GLOBBING = 102,
        OPT_PED_TYPE = 103,
        OPT_PASSWORD = 104,
        OPT_OBJECT_DETAIL = 105,
        OPT_FP_EMAIL = 106,
        OPT_FP_PASSWORD = 107,
        OPT_CHANCE_OF_BEND = 108,
        OPT_CHANCE_OF_SPLIT = 109,
        OPT_BEND_FUDGE_FACTOR = 110,
        OPT_SPLIT_FUDGE_FACTOR = 111,
        OPT_END = 112,
    };
    static constexpr int32_t KEYWORD_COUNT = 112;
    static constexpr int32_t VALUE_LINE_COUNT = 109;

    explicit GameOptions(const char* fileName);
    ~GameOptions() = default;
    GameOptions(const GameOptions&) = delete;
    GameOptions& operator=(const GameOptions&) = delete;

    void SetDefaults();
    // True when END was read.
    bool Load(const char* fileName);
    static int32_t FindKeyword(const char* word);
    // The keyword of an id, null outside 1 to 112.
    static const char* KeywordName(int32_t id);
    // fileName null: "assets\" + the record's file name under the user folder; a relative name is
    // under the user folder too. False, with nothing changed, when the file cannot be written.
    bool Save(const char* fileName = nullptr);
    void FinishFirstRun();
    // The text Save writes.
    std::string Format() const;
    // Where Save(nullptr) writes: the user folder's "assets" copy of the record's file.
    std::string UserFilePath() const;
    // The text of the installed copy: the defaults as Save writes them, read from no file, with the
    // first-run flag as given (the installation ships it set, so the first start adjusts to the
    // renderer it finds).
    static std::string FormatDefaults(bool runningFirstTime);

    TString m_FileName;
    int32_t m_iCountry;  // COUNTRY
    bool m_bAutosave;  // AUTOSAVE
    bool m_bCtrlForceFeedbackOn;  // CTRL_FORCE_FEED_BACK_ON
    float m_CtrlForceFeedback[4];  // CTRL_FORCE_FEED_BACK
    float m_CtrlSteering[3];  // CTRL_STEERING
    bool m_bHudInfo;  // HUD_INFO
    bool m_bHudTimes;  // HUD_TIMES
    bool m_bHudLogo;  // HUD_LOGO
    bool m_bHudRevs;  // HUD_REVS
    bool m_bHudRacePos;  // HUD_RACE_POS
    bool m_bHudLaps;  // HUD_LAPS
    bool m_bHudFinishList;  // HUD_FINISH_LIST
    float m_fFarClipDistance;  // FAR_CLIP_DISTANCE
    float m_fViewPortSize;  // TOKEN_OPT_VIEW_PORT_SIZE
    bool m_bCarShadows;  // CAR_SHADOWS
    bool m_bLandShadows;  // LAND_SHADOWS
    float m_fDetail;  // DETAIL
    int32_t m_iLaps;  // LAPS
    float m_fDifficulty;  // DIFFICUILTY
    int32_t m_iCpuCars;  // CPU_CARS
    int32_t m_iCpuAggression;  // CPU_AGGRESSION
    int32_t m_iNumberCops;  // NUMBER_COPS
    int32_t m_iCopsAggression;  // COPS_AGGRESSION
    int32_t m_iNumberPeds;  // NUMBER_PEDS
    bool m_bWastedOn;  // WASTED_ON
    float m_fFreeRaceTimer;  // FREE_RACE_TIMER
    bool m_bFreeRaceFreeDriveToggle;  // FREERACE_FREEDRIVE_TOGGLE
    bool m_bCopsActiveFromStart;  // COPS_ACTIVE_FROM_START
    bool m_bUseTimer;  // USE_TIMER
    bool m_bAllCarsSameAsPlayer;  // ALL_CARS_SAME_AS_PLAYER
    bool m_bDronesOn;  // DRONES_ON
    bool m_bAnimTextures;  // M_ANIMTEXTURES
    bool m_bAnimProps;  // M_ANIMPROPS
    bool m_bParticles;  // M_PARTICLES
    bool m_bNukes;  // M_NUKES
    bool m_bPathFollowers;  // M_PATHFOLLOWERS
    bool m_bHud;  // M_HUD
    bool m_bRadar;  // M_RADAR
    bool m_bPedsOn;  // M_PEDSON
    bool m_bSoundFx;  // SOUND_FX
    float m_fSoundFxVolume;  // SOUND_FX_VOLUME
    bool m_bSoundAmbient;  // SOUND_AMBIENT
    float m_fSoundAmbientVolume;  // SOUND_AMBIENT_VOLUME
    bool m_bSoundMusic;  // SOUND_MUSIC
    bool m_bMenuMusic;  // MENU_MUSIC
    float m_fSoundMusicVolume;  // SOUND_MUSIC_VOLUME
    float m_fSoundMenuVolume;  // SOUND_MENU_VOLUME
    int32_t m_iSpeakerConfiguration;  // TOKEN_OPT_SPEAKER_CONFIGURATION
    int32_t m_iDefaultCamera;  // DEFAULT_CAMERA
    float m_fCameraDistance;  // CAMERA_DISTANCE
    TString m_Car;  // CAR
    TString m_Track;  // TRACK
    TString m_Race;  // RACE
    bool m_bFreeDriving;  // FREE_DRIVING
    bool m_bUseQuickMenu;  // USE_QUICK_MENU
    TString m_NetIpAddress;  // NET_IP_ADDRESS
    TString m_NetSessionName;  // NET_SESSION_NAME
    TString m_NetPlayerName;  // NET_PLAYER_NAME
    TString m_NetPlayerCar;  // NET_PLAYER_CAR
    TString m_NetPlayerRace;  // NET_PLAYER_RACE
    TString m_NetScriptFile;  // NET_SCRIPT_FILE
    int32_t m_iNetWastedLimit;  // NET_WASTED_LIMIT
    bool m_bNetUseWastedLimit;  // NET_USE_WASTED_LIMIT
    int32_t m_iNetTimeLimit;  // NET_TIME_LIMIT
    bool m_bNetUseTimeLimit;  // NET_USE_TIME_LIMIT
    int32_t m_iNetRecoverDelay;  // NET_RECOVER_DELAY
    int32_t m_iNetMaxPlayers;  // NET_MAX_PLAYERS
    int32_t m_iNetInitialMoney;  // NET_INITIAL_MONEY
    bool m_bNetRecover;  // NET_RECOVER
    bool m_bNetRepair;  // NET_REPAIR
    bool m_bNetWeapons;  // NET_WEAPONS
    bool m_bNetCarsOnMap;  // NET_CARS_ON_MAP
    bool m_bNetRandomFastCars;  // NET_RANDOM_FAST_CARS
    bool m_bNetRandomNoveltyCars;  // NET_RANDOM_NOVELTY_CARS
    bool m_bNetRandomAnyCars;  // NET_RANDOM_ANY_CARS
    bool m_bNetServerSetCar;  // NET_SERVER_SET_CAR
    bool m_bNetFreeGiftPowerups;  // NET_FREE_GIFT_POWERUPS
    int32_t m_iNetSelectedType;  // NET_SELECTED_TYPE
    int32_t m_iNetSelectedRace;  // NET_SELECTED_RACE
    int32_t m_iNetNumberLaps;  // NET_NUMBER_LAPS
    bool m_bNetCycleMaps;  // NET_CYCLE_MAPS
    TString m_NetProtocol;  // NET_PROTOCOL
    TString m_NetPhoneNumber;  // NET_PHONE_NUMBER
    int32_t m_iNetModem;  // NET_MODEM
    int32_t m_iNetComPort;  // NET_COM_PORT
    int32_t m_iNetBaudRate;  // NET_BAUD_RATE
    int32_t m_iNetStopBits;  // NET_STOP_BITS
    int32_t m_iNetParity;  // NET_PARITY
    int32_t m_iNetFlowControl;  // NET_FLOW_CONTROL
    bool m_bNetScores;  // NET_SCORES
    bool m_bNetThrottleMessages;  // NET_THROTTLE_MESSAGES
    int32_t m_iNetThrottleMsgCount;  // NET_THROTTLE_MSG_COUNT
    int32_t m_iNetThrottleByteCount;  // NET_THROTTLE_BYTE_COUNT
    float m_fNetDataRateFalloff;  // NET_DATA_RATE_FALLOFF
    float m_fNetMaxDataRate;  // NET_MAX_DATA_RATE
    bool m_bNetAutoDataRate;  // NET_AUTO_DATA_RATE
    float m_fNetLookaheadPriority;  // NET_LOOKAHEAD_PRIORITY
    bool m_bNetClientServerMode;  // NET_CLIENT_SERVER_MODE
    bool m_bNetPacketGlobbing;  // NET_PACKET_GLOBBING
    TString m_PedType;  // PED_TYPE
    TString m_Password;  // PASSWORD
    int32_t m_iObjectDetail;  // OBJECT_DETAIL
    TString m_FpEmail;  // FP_EMAIL
    TString m_FpPassword;  // FP_PASSWORD
    bool m_bRunningFirstTime;  // RUNNING_FIRST_TIME
    int32_t m_iChanceOfBend;  // CHANCE_OF_BEND
    int32_t m_iChanceOfSplit;  // CHANCE_OF_SPLIT
    float m_fBendFudgeFactor;  // BEND_FUDGE_FACTOR
    float m_fSplitFudgeFactor;  // SPLIT_FUDGE_FACTOR

private:
    struct DefaultsOnly
    {
    };
    explicit GameOptions(DefaultsOnly) { SetDefaults(); }
    // Reads one text; false when a player's file is refused (the caller sets it aside). A game
    // file's unknown word is fatal.
    bool ReadText(const void* bytes, int32_t size, bool playerFile, bool& sawEnd);
    void ApplyCommandLine();
};
