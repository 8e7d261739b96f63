#pragma once
// The replay video capture's settings and frame conversion: the preferences file the options sheet's
// video page writes, the frame rate and size its indices stand for, and the renderer's Targa copy of
// a frame turned into a video frame. ReplayViewer's recording calls (ReplayCapture.cpp) use them.
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* REPLAY_PREFS_FILE = "BKN2000.rpl";
// The default destination, under the user folder.
constexpr const char* REPLAY_VIDEO_FOLDER = "Replay Videos";
// Longest saved compressor state accepted, in bytes.
constexpr int32_t REPLAY_PREFS_MAX_STATE = 65536;
// Longest destination folder accepted, in characters (the path limit less its terminator).
constexpr size_t REPLAY_PREFS_MAX_FOLDER = 259;
// Recordings are numbered BKN0000.AVI to BKN9999.AVI.
constexpr int32_t REPLAY_VIDEO_NAME_COUNT = 10000;

struct ReplayVideoPrefs
{
    std::string folder;
    uint32_t handler = 0x20424944u; // "DIB ": plain frames
    int32_t depth = 24;
    // The capture's own default when the file is missing; the sheet shows 10000 then.
    int32_t quality = 0;
    int32_t frameRateIndex = 3;
    int32_t sizeIndex = 2;
    std::vector<uint8_t> state;
};

// The file's lines: the folder up to "*", the compressor code in hexadecimal, the depth, the
// quality, the frame-rate index, the size index, the state length n and n state bytes in decimal.
// Lines missing at the end of the file before the state keep the values of `start` (the defaults).
// False (prefs back to `start`) for a folder past REPLAY_PREFS_MAX_FOLDER, a line that is not a
// number, a state length below 0 or past REPLAY_PREFS_MAX_STATE, or fewer state lines than the length.
bool ReplayCapture_ParsePrefs(const uint8_t* data, size_t size, ReplayVideoPrefs& prefs,
                              const ReplayVideoPrefs& start = ReplayVideoPrefs{});
// The user folder's file: the defaults when it is missing; a refused one is moved aside as
// "BKN2000.rpl.bad" with one log line and the defaults are used.
ReplayVideoPrefs ReplayCapture_LoadPrefs();

// 1: 5, 2: 10, 4: 25, 5: 30, any other: 15.
float ReplayCapture_FramesPerSecond(int32_t index);
// 1: 320 x 240, 3: 512 x 384, 4: 640 x 480, 5: 800 x 600, 6: 720 x 576, any other: 400 x 300.
void ReplayCapture_FrameSize(int32_t index, int32_t& width, int32_t& height);

// The video frame of a Targa copy of the screen (uncompressed true colour of 16 5-5-5, 24 or 32
// bits): resized to width x height by area averaging when its size differs, packed as 16-bit 5-5-5
// words or blue, green, red bytes (depth 16 or 24), rows bottom first as the screen shows them.
// False, out empty, when the copy is refused: any other kind or depth, a header whose size does
// not match the bytes, or an output depth or size this capture does not write.
bool ReplayCapture_ConvertTarga(const uint8_t* data, int32_t size, int32_t width, int32_t height, int32_t depth,
                                std::vector<uint8_t>& out);
