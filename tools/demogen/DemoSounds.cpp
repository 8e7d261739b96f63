#include "tools/demogen/DemoSounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

#include "platform/audio/Audio.h"
#include "platform/audio/AudioWav.h"
#include "tools/demogen/DemoPedSounds.h"

namespace
{
constexpr float PI = std::numbers::pi_v<float>;

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Writes v (-1 .. 1) in the file's sample layout.
void PutSample(std::vector<uint8_t>& out, int32_t bits, float v)
{
    if (bits == 8)
        out.push_back(uint8_t(Clamp(int(std::lround(128.0f + 127.0f * v)), 0, 255)));
    else
    {
        const int16_t w = int16_t(Clamp(int(std::lround(32767.0f * v)), -32768, 32767));
        out.push_back(uint8_t(uint16_t(w)));
        out.push_back(uint8_t(uint16_t(w) >> 8));
    }
}

// A sine at hz for the given time; one-shots fade out over their last quarter, loops keep their level
// to the end so that the loop joins.
std::vector<uint8_t> Tone(int32_t channels, int32_t bits, int32_t rate, float hz, float seconds, bool fade)
{
    const int32_t frames = int32_t(float(rate) * seconds);
    std::vector<uint8_t> out;
    out.reserve(size_t(frames * channels * bits / 8));
    for (int32_t i = 0; i < frames; ++i)
    {
        const float level = fade ? std::min(1.0f, 4.0f * float(frames - i) / float(frames)) : 1.0f;
        for (int32_t c = 0; c < channels; ++c)
        {
            // The right channel a fifth above the left, so that a swap of the two shows.
            const float f = c == 0 ? hz : hz * 1.5f;
            PutSample(out, bits, 0.5f * level * std::sin(2.0f * PI * f * float(i) / float(rate)));
        }
    }
    return out;
}

// The engine: a buzz of a few harmonics whose period divides the loop block, so that the block
// repeats without a click.
std::vector<uint8_t> EngineLoop()
{
    std::vector<uint8_t> out;
    for (int32_t i = 0; i < DEMO_ENGINE_FRAMES; ++i)
    {
        const float phase = 2.0f * PI * float(i % DEMO_ENGINE_PERIOD) / float(DEMO_ENGINE_PERIOD);
        const float v = 0.45f * std::sin(phase) + 0.25f * std::sin(2.0f * phase) + 0.15f * std::sin(3.0f * phase);
        PutSample(out, 16, v);
    }
    return out;
}

struct TDemoSample
{
    const char* file;
    const char* name;
    int32_t channels, bits, rate;
    float hz, seconds;
    bool loop;  // looped for ever over the whole file
    // Retrigger ms, default rate, rate at full and at zero pitch, volume base and top, minimum and
    // maximum distance, variations, MaxInstances, flags: as the list writes them.
    const char* numbers;
};

// The list in file order. Loops play whole files; one-shots release their voice at the end (0x1).
// The first six are the surfaces', the ambience and the crash group the tests name in DemoCity.h.
const TDemoSample SAMPLES[] = {
    {"roadnoise.wav", DEMO_SAMPLE_ROAD, 1, 8, 11025, 110.0f, 0.25f, true, "0 11025 16000 8000 40 90 2.0 40.0 0 4 0"},
    {"grassrustle.wav", DEMO_SAMPLE_GRASS, 1, 8, 11025, 330.0f, 0.25f, true, "0 11025 14000 9000 30 80 2.0 30.0 0 4 0"},
    {"cityambience.wav", DEMO_SAMPLE_AMBIENCE, 2, 16, 22050, 220.0f, 0.25f, true, "0 22050 22050 22050 60 60 1.0 1.0 0 1 0"},
    {"crash1.wav", DEMO_SAMPLE_GROUP, 1, 16, 22050, 90.0f, 0.25f, false, "50 22050 26000 18000 90 127 5.0 120.0 2 3 1"},
    {"crash2.wav", DEMO_SAMPLE_GROUP, 1, 16, 22050, 75.0f, 0.25f, false, "50 22050 26000 18000 90 127 5.0 120.0 0 3 1"},
    {"crash3.wav", DEMO_SAMPLE_GROUP, 1, 16, 22050, 60.0f, 0.25f, false, "50 22050 26000 18000 90 127 5.0 120.0 0 3 1"},
    // The engine loop is written apart (its loop block lies inside the file).
    {"engine1.wav", DEMO_SAMPLE_ENGINE, 1, 16, DEMO_ENGINE_RATE, 0.0f, 0.0f, true, "0 11025 33075 8000 60 127 2.0 60.0 0 4 0"},
    // The environments' loops.
    {"underwater.wav", DEMO_SAMPLE_UNDERWATER, 1, 8, 11025, 70.0f, 0.5f, true, "0 11025 11025 11025 80 100 1.0 1.0 0 1 0"},
    {"cave.wav", DEMO_SAMPLE_CAVE, 1, 8, 11025, 140.0f, 0.5f, true, "0 11025 11025 11025 60 90 1.0 1.0 0 1 0"},
    // The race's announcements, 2D.
    {"checkpoint.wav", "CHECKPOINT", 1, 8, 11025, 880.0f, 0.3f, false, "200 11025 11025 11025 127 127 1.0 1.0 0 1 1"},
    {"wrongcheckpoint.wav", "W_CHECKPOINT", 1, 8, 11025, 220.0f, 0.3f, false, "200 11025 11025 11025 127 127 1.0 1.0 0 1 1"},
    {"finallap.wav", "FINALLAP", 1, 8, 11025, 660.0f, 0.4f, false, "200 11025 11025 11025 127 127 1.0 1.0 0 1 1"},
    // The display's countdown and mission power-up beep.
    {"beep1.wav", "BEEP1", 1, 8, 11025, 1000.0f, 0.12f, false, "0 11025 11025 11025 127 127 1.0 1.0 0 2 1"},
    // The race start's count, each a step higher, GO an octave over THREE and held longer; the
    // jump start's low buzz.
    {"three.wav", DEMO_COUNT_SAMPLES[0], 1, 8, 11025, 523.0f, 0.3f, false, "0 11025 11025 11025 127 127 1.0 1.0 0 1 1"},
    {"two.wav", DEMO_COUNT_SAMPLES[1], 1, 8, 11025, 587.0f, 0.3f, false, "0 11025 11025 11025 127 127 1.0 1.0 0 1 1"},
    {"one.wav", DEMO_COUNT_SAMPLES[2], 1, 8, 11025, 659.0f, 0.3f, false, "0 11025 11025 11025 127 127 1.0 1.0 0 1 1"},
    {"go.wav", DEMO_COUNT_SAMPLES[3], 1, 8, 11025, 1046.0f, 0.6f, false, "0 11025 11025 11025 127 127 1.0 1.0 0 1 1"},
    {"heyyou.wav", DEMO_JUMP_START_SAMPLE, 1, 8, 11025, 140.0f, 0.5f, false, "500 11025 11025 11025 127 127 1.0 1.0 0 1 1"},
    // The car's own sounds.
    {"horn.wav", "HORN", 1, 8, 11025, 400.0f, 0.25f, true, "0 11025 11025 11025 100 127 3.0 80.0 0 4 0"},
    {"drivetrain.wav", "DTRAIN", 1, 8, 11025, 90.0f, 0.25f, true, "0 11025 16000 8000 30 90 2.0 40.0 0 4 0"},
    {"screech.wav", "SCREECH", 1, 8, 11025, 1200.0f, 0.25f, true, "0 11025 13000 9000 40 110 2.0 60.0 0 4 0"},
    {"fire.wav", "FIRE", 1, 8, 11025, 60.0f, 0.25f, true, "0 11025 11025 11025 60 100 2.0 50.0 0 4 0"},
    {"backfire.wav", "BACKFIRE", 1, 8, 11025, 50.0f, 0.15f, false, "100 11025 12000 10000 90 127 3.0 80.0 0 4 1"},
    {"gearchange.wav", "GEARCHANGE", 1, 8, 11025, 300.0f, 0.1f, false, "100 11025 11025 11025 80 110 2.0 40.0 0 2 1"},
    {"bigcrash.wav", "BIGCRASH", 1, 8, 11025, 45.0f, 0.4f, false, "100 11025 12000 10000 100 127 5.0 120.0 0 4 1"},
    {"scrape.wav", "SCRAPE", 1, 8, 11025, 700.0f, 0.25f, true, "0 11025 13000 9000 40 100 2.0 60.0 0 4 0"},
    {"carwasted.wav", "CARWASTED", 1, 8, 11025, 55.0f, 0.5f, false, "500 11025 11025 11025 127 127 5.0 150.0 0 4 1"},
    {"dooropen.wav", "DOOROPEN", 1, 8, 11025, 500.0f, 0.15f, false, "200 11025 11025 11025 100 127 1.0 1.0 0 1 1"},
    {"repair.wav", "REPAIR", 1, 8, 11025, 990.0f, 0.3f, false, "200 11025 11025 11025 127 127 1.0 1.0 0 1 1"},
    {"repairfail.wav", "REPAIRFAIL", 1, 8, 11025, 150.0f, 0.3f, false, "200 11025 11025 11025 127 127 1.0 1.0 0 1 1"},
    // The world's: the dynamics' bottle, and the level's random effects.
    {"bottle.wav", "BOTTLE", 1, 8, 11025, 1500.0f, 0.2f, false, "100 11025 11025 11025 90 127 2.0 60.0 0 4 1"},
    {"siren.wav", "SIREN", 1, 8, 11025, 750.0f, 0.5f, false, "2000 11025 11025 11025 50 90 10.0 150.0 0 2 1"},
    {"dogbark.wav", "DOGBARK", 1, 8, 11025, 260.0f, 0.2f, false, "1000 11025 11025 11025 60 100 5.0 80.0 0 2 1"},
    // The opponents' voices by driver kind, heard at the car: men lower than women, each kind its own.
    {"m_drv_normal.wav", "M_DRV_NORMAL", 1, 8, 11025, 180.0f, 0.3f, false, "1000 11025 11025 11025 90 127 5.0 80.0 0 2 1"},
    {"f_drv_normal.wav", "F_DRV_NORMAL", 1, 8, 11025, 360.0f, 0.3f, false, "1000 11025 11025 11025 90 127 5.0 80.0 0 2 1"},
    {"m_drv_cop.wav", "M_DRV_COP", 1, 8, 11025, 200.0f, 0.3f, false, "1000 11025 11025 11025 90 127 5.0 80.0 0 2 1"},
    {"f_drv_cop.wav", "F_DRV_COP", 1, 8, 11025, 400.0f, 0.3f, false, "1000 11025 11025 11025 90 127 5.0 80.0 0 2 1"},
    {"m_drv_gang.wav", "M_DRV_GANG", 1, 8, 11025, 160.0f, 0.3f, false, "1000 11025 11025 11025 90 127 5.0 80.0 0 2 1"},
    {"f_drv_gang.wav", "F_DRV_GANG", 1, 8, 11025, 320.0f, 0.3f, false, "1000 11025 11025 11025 90 127 5.0 80.0 0 2 1"},
    // The power-up modes: hover rising and falling, the spikes' snap, and the drive-train's bad gas.
    {"hoveron.wav", "HOVERON", 1, 8, 11025, 620.0f, 0.35f, false, "200 11025 11025 11025 127 127 1.0 1.0 0 1 1"},
    {"hoveroff.wav", "HOVEROFF", 1, 8, 11025, 310.0f, 0.35f, false, "200 11025 11025 11025 127 127 1.0 1.0 0 1 1"},
    {"spikes.wav", "SPIKES", 1, 8, 11025, 1800.0f, 0.15f, false, "200 11025 11025 11025 127 127 1.0 1.0 0 1 1"},
    {"fart.wav", "FART", 1, 8, 11025, 70.0f, 0.25f, true, "0 11025 16000 8000 30 90 2.0 40.0 0 4 0"},
};
static_assert(sizeof SAMPLES / sizeof SAMPLES[0] == DEMO_SAMPLE_COUNT);

void AddSampleList(std::vector<TDemoFile>& files)
{
    std::string list =
        "// file name, sample name, loop start, loop end, loop count, retrigger ms, default rate, rate at\n"
        "// full pitch, rate at zero pitch, volume base, volume top, min distance, max distance,\n"
        "// variations, MaxInstances, flags; loop points in frames\n";
    for (const TDemoSample& s : SAMPLES)
    {
        std::vector<uint8_t> pcm;
        int32_t loopStart = 0, loopEnd = 0;
        if (std::strcmp(s.name, DEMO_SAMPLE_ENGINE) == 0)
        {
            pcm = EngineLoop();
            loopStart = DEMO_ENGINE_LOOP_START;
            loopEnd = DEMO_ENGINE_LOOP_END;
        }
        else
        {
            pcm = Tone(s.channels, s.bits, s.rate, s.hz, s.seconds, !s.loop);
            if (s.loop)
                loopEnd = int32_t(pcm.size()) / (s.channels * s.bits / 8);
        }
        files.push_back({std::string(DEMO_SOUND_FOLDER) + "/" + s.file, audio_BuildWav(s.channels, s.bits, s.rate, pcm)});
        char line[160];
        std::snprintf(line, sizeof line, "%s %s %d %d %d %s\n", s.file, s.name, int(loopStart), int(loopEnd),
                      s.loop ? 0 : 1, s.numbers);
        list += line;
    }
    files.push_back({std::string(DEMO_SOUND_FOLDER) + "/samplelist.txt", Bytes(list)});
}

void AddQuotes(std::vector<TDemoFile>& files)
{
    // One voice, numbered recordings 1 to 7: enough for the opponents' sets of 4 and 6.
    for (int32_t i = 1; i <= 7; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "taunt%02d.wav", int(i));
        files.push_back({std::string(DEMO_SOUND_FOLDER) + "/" + name,
                         audio_BuildWav(1, 8, 11025, Tone(1, 8, 11025, 200.0f + 40.0f * float(i), 0.2f, true))});
    }
    const std::string quotes =
        "// type, file base, loop start, loop end, loop count, retrigger ms, default rate, rate at full\n"
        "// pitch, rate at zero pitch, volume base, volume top, min and max distance, variations,\n"
        "// MaxInstances, flags, StopDuplicates, two gender sets, lowest and highest number\n" +
        std::string(DEMO_QUOTE_TYPE) + " taunt 0 0 1 2000 11025 11025 11025 100 127 5.0 80.0 0 1 0 0 0 1 7\n" +
        demo_PedQuoteLines();
    files.push_back({std::string(DEMO_SOUND_FOLDER) + "/Quotes.txt", Bytes(quotes)});
    demo_AddPedQuoteFiles(files);
}

void AddDescriptors(std::vector<TDemoFile>& files)
{
    const std::string folder = std::string(DEMO_CITY_FOLDER) + "/";
    // The street's default, a hangar and a sewer section by letter.
    files.push_back({folder + DEMO_ENVIRONMENTS,
                     Bytes("// letter (A-J, Z the default), room preset, loop sample or none\n"
                           "Z " + std::string(DEMO_DEFAULT_ROOM) + " " + DEMO_SAMPLE_AMBIENCE + "\n"
                           "A HANGAR none\n"
                           "B SEWERPIPE " + DEMO_SAMPLE_CAVE + "\n")});
    // No extension list; the opponents' quote type; a fire burning in the park and grass by the
    // road as ambients; a siren and a dog as random effects.
    files.push_back({folder + DEMO_LEVEL_SOUNDS,
                     Bytes("none\n" + std::string(DEMO_QUOTE_TYPE) + "\n" +
                           "2\nFIRE 0 0 0\n" + DEMO_SAMPLE_GRASS + " 20 0 -20\n"
                           "2\nSIREN\nDOGBARK\n")});
}

// A short tune: a few notes of a scale over a drone, each note with a soft attack and release.
std::vector<int16_t> Tune(int32_t track)
{
    static const float NOTES[2][6] = {{262.0f, 330.0f, 392.0f, 330.0f, 294.0f, 262.0f},
                                      {220.0f, 262.0f, 330.0f, 392.0f, 330.0f, 220.0f}};
    const float* notes = NOTES[track % 2];
    const int32_t frames = int32_t(float(DEMO_MUSIC_RATE) * DEMO_MUSIC_SECONDS);
    const int32_t noteFrames = frames / 6;
    std::vector<int16_t> out(size_t(frames), 0);
    for (int32_t i = 0; i < frames; ++i)
    {
        const int32_t n = std::min(i / noteFrames, 5);
        const float t = float(i % noteFrames) / float(noteFrames);
        const float envelope = std::min(1.0f, std::min(t * 20.0f, (1.0f - t) * 5.0f));
        const float s = float(i) / float(DEMO_MUSIC_RATE);
        const float v = 0.35f * envelope * std::sin(2.0f * PI * notes[n] * s) + 0.1f * std::sin(2.0f * PI * notes[0] * 0.5f * s);
        out[size_t(i)] = int16_t(std::lround(32767.0f * v));
    }
    return out;
}

// The encoder numbers its logical stream at random; a fixed number (and the page checksums that
// cover it) makes the same tune the same bytes, so that an unchanged build rewrites nothing.
uint32_t OggCrc(const uint8_t* p, size_t n)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= uint32_t(p[i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

void FixOggSerial(std::vector<uint8_t>& ogg, uint32_t serial)
{
    constexpr size_t HEADER = 27;
    size_t at = 0;
    while (at + HEADER <= ogg.size() && std::memcmp(&ogg[at], "OggS", 4) == 0)
    {
        const size_t segments = ogg[at + 26];
        if (at + HEADER + segments > ogg.size())
            break;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += ogg[at + HEADER + i];
        const size_t length = HEADER + segments + body;
        if (at + length > ogg.size())
            break;
        for (int i = 0; i < 4; ++i)
        {
            ogg[at + 14 + size_t(i)] = uint8_t(serial >> (8 * i));
            ogg[at + 22 + size_t(i)] = 0;
        }
        const uint32_t crc = OggCrc(&ogg[at], length);
        for (int i = 0; i < 4; ++i)
            ogg[at + 22 + size_t(i)] = uint8_t(crc >> (8 * i));
        at += length;
    }
}

void AddMusic(std::vector<TDemoFile>& files)
{
    for (int32_t t = 0; t < DEMO_MUSIC_TRACKS; ++t)
    {
        const std::vector<int16_t> pcm = Tune(t);
        char name[32];
        // Disc track 1 is data: the music starts at disc track 2.
        std::snprintf(name, sizeof name, "/track%02d.ogg", int(t + 2));
        std::vector<uint8_t> ogg = audio_EncodeOggVorbis(pcm.data(), pcm.size(), 1, DEMO_MUSIC_RATE, 0.1);
        FixOggSerial(ogg, uint32_t(0x424B4E00 + t));
        files.push_back({DEMO_MUSIC_FOLDER + std::string(name), std::move(ogg)});
    }
}
}  // namespace

void demo_AddSoundFiles(std::vector<TDemoFile>& files)
{
    AddSampleList(files);
    AddQuotes(files);
    AddDescriptors(files);
    AddMusic(files);
}
