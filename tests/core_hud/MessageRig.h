#pragma once
// The message layers on a recording renderer with three small fonts and a sound front that hears
// every 2D play. Every glyph of the fonts is 10 pixels wide; a glyph's code is its texture u times
// 256, so each drawn rectangle tells which character it is.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/hud/HudMessages.h"
#include "library/foundation/AssetMgr.h"
#include "library/render/font/FontWriter.h"
#include "library/render/font/TFont.h"
#include "library/sound/SoundMessages.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/TempDir.h"

namespace msgtest
{
constexpr int32_t GLYPH_WIDTH = 10;
constexpr int32_t FONT_A_HEIGHT = 10;
constexpr int32_t FONT_B_HEIGHT = 20;
constexpr int32_t FONT_T_HEIGHT = 12;

// Sample indices the front answers.
constexpr int32_t SAMPLE_PING = 11;
constexpr int32_t SAMPLE_BELL = 12;
constexpr int32_t SAMPLE_BIG = 13;
constexpr int32_t SAMPLE_TYPE = 14;

struct Play
{
    int32_t sample;
    float volume;
    uint32_t message;
    int32_t handle;  // the handle the play was given
};

inline std::vector<Play>& Plays()
{
    static std::vector<Play> plays;
    return plays;
}

inline int32_t FindSample(const char* name)
{
    const struct
    {
        const char* name;
        int32_t index;
    } known[] = {{"CASHPING", SAMPLE_PING}, {"CASHBELL", SAMPLE_BELL}, {"BIGCRASH", SAMPLE_BIG}, {"TYPE", SAMPLE_TYPE}};
    for (const auto& k : known)
        if (std::strcmp(k.name, name) == 0)
            return k.index;
    return -3;
}

// A play keeps the handle it was given or answers a new one (100 upwards).
inline int32_t Msg2D(int32_t sample, float volume, uint32_t message, float, int32_t handle)
{
    Plays().push_back(Play{sample, volume, message, handle});
    return handle >= 0 ? handle : 100 + int32_t(Plays().size());
}

inline std::vector<Play> PlaysOf(int32_t sample)
{
    std::vector<Play> out;
    for (const Play& p : Plays())
        if (p.sample == sample)
            out.push_back(p);
    return out;
}

// Keeps every screen rectangle the fonts draw.
class GlyphRender : public RecordingRender
{
public:
    struct Glyph
    {
        float x, y, w, h;
        uint32_t top, bottom;
        char code;
    };
    std::vector<Glyph> glyphs;
    bool keepGlyphs = true;
    int64_t glyphCount = 0;

    void DrawRect2D(float x, float y, float w, float h, const void* corners) override
    {
        ++glyphCount;
        if (!keepGlyphs)
            return;
        const uint8_t* c = static_cast<const uint8_t*>(corners);
        Glyph g{x, y, w, h, 0, 0, 0};
        float u = 0.0f;
        std::memcpy(&g.top, c, 4);
        std::memcpy(&u, c + 4, 4);
        std::memcpy(&g.bottom, c + 12, 4);
        g.code = char(int(u * 256.0f + 0.5f));
        glyphs.push_back(g);
    }
};

// A run of glyphs drawn side by side on one row in one colour: one text as the layers drew it.
struct Text
{
    std::string text;
    float x, y, w, h;
    uint32_t top, bottom;
};

inline std::vector<Text> Texts(const std::vector<GlyphRender::Glyph>& glyphs)
{
    std::vector<Text> out;
    for (const GlyphRender::Glyph& g : glyphs)
    {
        if (!out.empty())
        {
            Text& last = out.back();
            if (last.y == g.y && last.top == g.top && last.h == g.h && std::abs(last.x + last.w - g.x) < 0.01f)
            {
                last.text += g.code;
                last.w += g.w;
                continue;
            }
        }
        out.push_back(Text{std::string(1, g.code), g.x, g.y, g.w, g.h, g.top, g.bottom});
    }
    return out;
}

inline std::vector<uint8_t> FontDescriptor(int32_t height)
{
    TFontGlyph glyphs[FONT_GLYPH_COUNT] = {};
    for (int32_t c = 32; c < 127; ++c)
        glyphs[c] = TFontGlyph{float(c) / 256.0f, 0.0f, (float(c) + 0.5f) / 256.0f, 1.0f, GLYPH_WIDTH, height, 0};
    const TBuffer text = fnt_WriteDescriptor(glyphs);
    return std::vector<uint8_t>(text.GetData(), text.GetData() + text.Size());
}

class MessageRig
{
public:
    explicit MessageRig(int32_t width = 640, int32_t height = 480) : m_Dir("bkn_hudmsg")
    {
        m_Dir.Write("assets/FontA.ftc", FontDescriptor(FONT_A_HEIGHT));
        m_Dir.Write("assets/FontB.ftc", FontDescriptor(FONT_B_HEIGHT));
        m_Dir.Write("assets/FontT.ftc", FontDescriptor(FONT_T_HEIGHT));
        MountAssetFolder(m_Dir.Path());
        render.Initialize(width, height, 32);
        fontA = std::make_unique<TFont>(&render, "FontA");
        fontB = std::make_unique<TFont>(&render, "FontB");
        fontT = std::make_unique<TFont>(&render, "FontT");
        Plays().clear();
        static const TSoundFront s_Front{&FindSample, &Msg2D, nullptr};
        Sound_SetFront(&s_Front);
        hud = std::make_unique<THudMessages>(&render, width, height);
        hud->SetMessageFonts(fontA.get(), fontB.get(), fontT.get());
    }
    ~MessageRig()
    {
        hud.reset();
        Sound_SetFront(nullptr);
        g_pHudFrameClampSwitch = nullptr;
        AssetMgr_Destroy();
    }
    MessageRig(const MessageRig&) = delete;
    MessageRig& operator=(const MessageRig&) = delete;

    // The texts one DrawMessages call draws.
    std::vector<Text> Draw(uint32_t layers)
    {
        render.glyphs.clear();
        hud->DrawMessages(layers);
        return Texts(render.glyphs);
    }

    void Update(float dt, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            hud->UpdateMessages(dt);
    }


    GlyphRender render;
    std::unique_ptr<TFont> fontA, fontB, fontT;
    std::unique_ptr<THudMessages> hud;

private:
    TempDir m_Dir;
};

inline std::vector<const TTickerLine*> TickerLines(const THudMessages& hud)
{
    std::vector<const TTickerLine*> out;
    for (const void* item : hud.GetTickerLines())
        out.push_back(static_cast<const TTickerLine*>(item));
    return out;
}

inline std::vector<TCreditTally*> Tallies(const THudMessages& hud)
{
    std::vector<TCreditTally*> out;
    for (void* item : hud.GetTallies())
        out.push_back(static_cast<TCreditTally*>(item));
    return out;
}

inline std::vector<std::string> PopupTexts(const TPtrList& list)
{
    std::vector<std::string> out;
    for (const void* item : list)
        out.push_back(static_cast<const THudPopup*>(item)->text.c_str());
    return out;
}

// n copies of a letter.
inline std::string Letters(int n, char c = 'a')
{
    return std::string(size_t(n), c);
}

// count words of ten letters each, one space apart: each word is 100 pixels wide in font B.
inline std::string Words(int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += (i ? " " : "") + Letters(10, char('a' + i % 26));
    return s;
}
}  // namespace msgtest
