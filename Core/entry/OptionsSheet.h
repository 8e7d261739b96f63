#pragma once
// The launcher's Options sheet: display, sound, replay video capture and, for the US countries, the
// content lock. Each page takes its changes as the sheet closes (the lock at once). The pages are
// dialogs of the dialog layer, so tests drive them with the scripted back end.
//
// The video capture's preferences "BKN2000.rpl" live in the user folder; their reader is the replay
// capture's (ReplayCapture_ParsePrefs), so both read one format.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog/Dialog.h"

// Dialog resources of the pages.
constexpr int32_t OPTIONS_DISPLAY_PAGE = 120;
constexpr int32_t OPTIONS_SOUND_PAGE = 107;
constexpr int32_t OPTIONS_REPLAY_PAGE = 139;
constexpr int32_t OPTIONS_LOCK_PAGE = 145;

// Display page controls.
enum : int32_t
{
    OPT_DISPLAY_API_LIST = 1006,
    OPT_DISPLAY_FRAME = 1030,
    OPT_DISPLAY_API_LABEL = 1138,
};
// Sound page controls.
enum : int32_t
{
    OPT_SOUND_TEST_2D = 1002,
    OPT_SOUND_TEST_3D = 1003,
    OPT_SOUND_PROVIDERS = 1053,
    OPT_SOUND_INFO = 1072,
    OPT_SOUND_DISABLE = 1093,
    OPT_SOUND_MANUAL = 1116,
    OPT_SOUND_EAX = 1118,
    OPT_SOUND_MOST = 1120,
    OPT_SOUND_FASTEST = 1121,
    OPT_SOUND_HARD = 1135,
    OPT_SOUND_SELECT_LABEL = 1164,
    OPT_SOUND_DRIVER_LABEL = 1165,
    OPT_SOUND_EMU_LABEL = 1166,
};
// Replay page controls.
enum : int32_t
{
    OPT_REPLAY_BROWSE = 1002,
    OPT_REPLAY_COMPRESSOR = 1105,
    OPT_REPLAY_DEPTH = 1106,
    OPT_REPLAY_CONFIGURE = 1107,
    OPT_REPLAY_RESOLUTION = 1108,
    OPT_REPLAY_QUALITY_LABEL = 1109,
    OPT_REPLAY_QUALITY = 1110,
    OPT_REPLAY_FPS_LABEL = 1111,
    OPT_REPLAY_FPS = 1112,
    OPT_REPLAY_FOLDER = 1113,
    OPT_REPLAY_FOLDER_LABEL = 1159,
    OPT_REPLAY_DEPTH_LABEL = 1160,
    OPT_REPLAY_RES_LABEL = 1161,
    OPT_REPLAY_COMPRESSOR_LABEL = 1162,
    OPT_REPLAY_OPTIONS_LABEL = 1163,
};
// Content lock controls.
enum : int32_t
{
    OPT_LOCK_CHANGE = 1002,
    OPT_LOCK_PASSWORD = 1167,
    OPT_LOCK_NEW = 1169,
    OPT_LOCK_CONFIRM = 1170,
    OPT_LOCK_HUMAN = 1171,
    OPT_LOCK_ZOMBIE = 1172,
};

// Timers of the sound page's tests.
constexpr int32_t OPT_SOUND_TIMER_2D = 1;
constexpr int32_t OPT_SOUND_TIMER_3D = 2;
constexpr int32_t OPT_SOUND_2D_PERIOD = 250;
constexpr int32_t OPT_SOUND_3D_PERIOD = 5;

// The widest the Advanced view lets the sheet grow before its last step.
constexpr int32_t OPTIONS_ADVANCED_WIDTH = 632;

// Longest texts the pages take.
constexpr size_t OPTIONS_PASSWORD_MAX = 99;
constexpr size_t OPTIONS_FOLDER_FIELD_MAX = 2047;

class GameOptions;
// The game options the content lock edits; null (the start): the game database's.
extern GameOptions* g_pOptionsSheetOptions;

// Runs the modal sheet for the current country; its result (1 OK, 0 Cancel, DLG_FAILED).
int32_t OptionsSheet_Show(void* owner);
// The pages for a country index: the lock page only for 6 and 7 (US, USzombie).
std::vector<DlgPage> OptionsSheet_Pages(int32_t country);
// The Advanced button of the render APIs' settings pages: widens the sheet the page is on, or
// narrows it when widened. `page` is the settings page's parent (the sheet).
void OptionsSheet_ToggleAdvanced(void* page);
bool OptionsSheet_IsWidened();
// The angle of the sound page's 3D test in degrees (for tests).
float OptionsSheet_Sound3DAngle();

// The video capture's preferences in the user folder, REPLAY_PREFS_FILE. Read leaves every value
// as it is when the file is missing; a damaged file is moved aside as "BKN2000.rpl.bad" and the
// values are left as they were (the caller's defaults). Lines missing from the end keep the
// caller's values too. `state` null: the state bytes are not read. False when nothing was read.
struct VideoPrefsValues
{
    std::string folder;
    uint32_t handler = 0x20424944u;
    int32_t depth = 24;
    int32_t quality = 10000;
    int32_t frameRateIndex = 3;
    int32_t resolutionIndex = 2;
    int32_t stateLength = 0;
};
bool VideoPrefs_Read(VideoPrefsValues& values, std::vector<uint8_t>* state);
// Writes exactly the file's lines (through a temporary file); false when it could not be written.
bool VideoPrefs_Write(const VideoPrefsValues& values, const std::vector<uint8_t>& state);
// The file's text for the values (the folder cut to 259 characters).
std::string VideoPrefs_Format(const VideoPrefsValues& values, const std::vector<uint8_t>& state);

// Scrambles the text in place (each byte against the low five bits of a fixed key); the same call
// unscrambles. The char form stops at the terminating zero.
void ScramblePassword(char* text);
void ScramblePassword(std::string& text);
