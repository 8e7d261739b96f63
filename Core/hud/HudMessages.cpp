/*
 * Holds the texts shown to the player in lists, ages them and draws them. The adding functions
 * append items, UpdateMessages runs their times and counts the tallies up, and DrawMessages shows
 * the front of the ticker and pop-up lists and the tallies reached so far, changing none of them.
 * The cut-scene text goes its own way: DrawCutsceneText moves its timers and scroll while it
 * draws, so it wants one call a frame, and RestartTypewriter must have set the timers for letters
 * to come out one by one. The lists own their items; the renderer, the fonts and the bound values
 * are borrowed.
 */
#include "Core/hud/HudMessages.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/render/font/TFont.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"

namespace
{
constexpr uint32_t TEXT_TOP = 0xFFFFFF00u;
constexpr uint32_t TEXT_BOTTOM = 0xFFFF5500u;
constexpr uint32_t TALLY_BIG_TOP = 0xFFE1E700u;
constexpr uint32_t TALLY_BIG_BOTTOM = 0xFFC53D01u;
constexpr uint32_t TALLY_TOP = 0xFF6DE219u;
constexpr uint32_t TALLY_BOTTOM = 0xFF008560u;
constexpr float MESSAGE_DEPTH = 1.03f;
constexpr float LETTER_SHADOW_DEPTH = 1.02f;
constexpr float LETTER_DEPTH = 1.01f;
// In unscaled font pixels, with a space counted after each word.
constexpr float TALLY_SPLIT_WIDTH = 400.0f;

// Indexes the sample names, the sample numbers and the voices alike, so the three arrays must keep
// this order.
enum CashSample
{
    CASH_PING = 0,
    CASH_BELL = 1,
    CASH_BIG = 2,
};
const char* const CASH_SAMPLE_NAMES[3] = {"CASHPING", "CASHBELL", "BIGCRASH"};

// Both characters end a word; what a newline does beyond that is up to the caller. The typewriter
// starts a new row at it, the tallies treat it like a space.
bool IsWordBreak(char c)
{
    return c == ' ' || c == '\n';
}

// Keeps a computed colour channel inside its byte, so that it cannot spill into the channel beside
// it when shifted.
int32_t ClampByte(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// A float truncated to int, with what an int cannot hold pinned to its ends (NaN to 0).
int32_t Trunc(float v)
{
    // Only NaN differs from itself. It has to go first, since it would fail both range tests below
    // and reach the cast.
    if (!(v == v))
        return 0;
    // The largest float below 2^31; the next one up no longer fits an int, and casting it would be
    // undefined.
    if (v >= 2147483520.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(v);
}

// Appends text[0..length) to the buffer, cut where the buffer ends; the buffer stays terminated.
void AppendCut(char* buffer, int32_t& used, const char* text, int32_t length)
{
    // One byte is kept back for the terminator. With used at 1020 there is room for 3 more
    // characters; at 1023 nothing is copied and the text stays as it is.
    const int32_t room = HUD_TEXT_BUFFER - 1 - used;
    const int32_t n = length < room ? length : room;
    if (n > 0)
    {
        std::memcpy(buffer + used, text, size_t(n));
        used += n;
    }
    buffer[used] = '\0';
}

int32_t WidthOf(const TFont* font, const char* text)
{
    return font ? font->GetTextWidth(text) : 0;
}

// For a run inside a longer text, which has no terminator of its own. Without a font the width is
// 0, so a ticker message added before font B is set does not wrap and becomes one line.
int32_t WidthOfRun(const TFont* font, const char* text, int32_t length)
{
    if (!font)
        return 0;
    // Summed in 64 bits and pinned at the end, so a huge text gives a large width and not a
    // negative one, which would pass the wrap tests.
    int64_t width = 0;
    for (int32_t i = 0; i < length; ++i)
        width += font->GetCharWidth(uint8_t(text[i]));
    return width > INT32_MAX ? INT32_MAX : int32_t(width);
}

// The list holds untyped pointers, so the items are deleted here through their real type before
// the nodes are dropped.
void DeleteTickerLines(TPtrList& list)
{
    for (void* item : list)
        delete static_cast<TTickerLine*>(item);
    list.Clear();
}

void DeletePopups(TPtrList& list)
{
    for (void* item : list)
        delete static_cast<THudPopup*>(item);
    list.Clear();
}

// Ages every pop-up and removes those whose time is up.
void AgePopups(TPtrList& list, float dt)
{
    // The list is singly linked: Unlink needs the node before the one removed, null at the head.
    // prev therefore moves on only past nodes that stay.
    TPtrListNode* prev = nullptr;
    TPtrListNode* node = list.Head();
    while (node)
    {
        THudPopup* popup = static_cast<THudPopup*>(node->pItem);
        // Read before the node is unlinked, as it may not be read afterwards.
        TPtrListNode* next = node->pNext;
        // Pop-ups waiting behind the front one age too, though only the front one is drawn. A
        // second time pop-up added 1 s after the first is seen for the 1 s it has left when the
        // first goes.
        popup->fTime -= dt;
        if (popup->fTime <= 0.0f)
        {
            list.Unlink(prev, node);
            delete popup;
        }
        else
            prev = node;
        node = next;
    }
}

// Backslashes become newlines.
TString WithNewlines(const char* text)
{
    // Works on a copy, so the caller's text is untouched; null gives an empty text.
    TString out(text ? text : "");
    if (char* p = out.Data())
        for (; *p; ++p)
            if (*p == '\\')
                *p = '\n';
    return out;
}
}  // namespace

THudMessages* g_pHudMessages = nullptr;

// Starts in full mode with no voices playing. The letter timers start at zero, which means all
// letters are due at once, until RestartTypewriter spreads them out.
THudMessages::THudMessages(TRender* render, int32_t screenWidth, int32_t screenHeight)
    : m_pRender(render),
      m_iScreenWidth(screenWidth),
      m_iScreenHeight(screenHeight),
      m_iMode(2),
      m_iMessageSerial(0),
      m_CashSamples{-1, -1, -1},
      m_CashVoices{-1, -1, -1},
      m_PauseText("Paused"),
      m_fAutosaveTime(0.0f),
      m_fTallyClock(0.0f),
      m_bTallyFast(0),
      m_bTalliesIdle(0),
      m_LetterTimers{},
      m_bCutsceneFinished(0),
      m_bCaption(0),
      m_pFontA(nullptr),
      m_pFontB(nullptr),
      m_pFontTypewriter(nullptr),
      m_fCappedScaleX(1.0f),
      m_fCappedScaleY(1.0f),
      m_pBoundMode(nullptr),
      m_pBoundScaleX(nullptr),
      m_pBoundScaleY(nullptr),
      m_fLastFrameTime(0.0f),
      m_fStartY(120.0f),
      m_fScrollOffset(0.0f),
      m_fTopY(120.0f),
      m_bScrolling(0),
      m_bTypeSampleFound(0),
      m_iTypeSample(-1),
      m_iTypeVoice(-1)
{
    // Looked up once here; PlayCash uses the stored numbers from then on.
    for (int32_t i = 0; i < 3; ++i)
        m_CashSamples[i] = Sound_FindSample(CASH_SAMPLE_NAMES[i]);
}

// Deletes the items of the four lists. The fonts and the renderer belong to others and are left
// alone.
THudMessages::~THudMessages()
{
    DeleteTickerLines(m_TickerLines);
    DeletePopups(m_TimePopups);
    DeletePopups(m_TextPopups);
    for (void* item : m_Tallies)
        delete static_cast<TCreditTally*>(item);
    m_Tallies.Clear();
}

// The pointers are kept, not owned: the fonts must outlive these layers or be replaced by null
// here first.
void THudMessages::SetMessageFonts(TFont* fontA, TFont* fontB, TFont* typewriter)
{
    m_pFontA = fontA;
    m_pFontB = fontB;
    m_pFontTypewriter = typewriter;
}

void THudMessages::SetCappedScale(float sx, float sy)
{
    m_fCappedScaleX = sx;
    m_fCappedScaleY = sy;
}

// The addresses are read at each use, so both values must stay alive while bound. Each factor
// falls back to its own set value when its pointer is null.
void THudMessages::BindCappedScale(const float* sx, const float* sy)
{
    m_pBoundScaleX = sx;
    m_pBoundScaleY = sy;
}

// --- adding messages ------------------------------------------------------------------------------

void THudMessages::AddTickerMessage(const char* text)
{
    if (!text || !text[0] || GetMode() == 0)
        return;
    // Taken before the text is split, so a text of nothing but spaces uses up a serial and adds no
    // line.
    const int32_t serial = ++m_iMessageSerial;

    TTickerLine* first = nullptr;
    int32_t lines = 0;
    auto appendLine = [&](const TString& lineText) {
        TTickerLine* line = new TTickerLine{HUD_TICKER_LINE_TIME, lineText, serial};
        m_TickerLines.Append(line);
        if (!first)
            first = line;
        ++lines;
    };

    TString building;
    float x = 0.0f;
    const char* p = text;
    while (*p)
    {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        const char* start = p;
        while (*p && *p != ' ')
            ++p;
        const int32_t length = int32_t(p - start);
        TString word;
        // Room for the word and the space put after it, so that joining words needs no separator
        // and a finished line ends in a space.
        char* w = word.Allocate(length + 1);
        std::memcpy(w, start, size_t(length));
        w[length] = ' ';
        w[length + 1] = '\0';

        // Only letters count towards the wrap, not the spaces between words. The widths are
        // unscaled, so a message breaks at the same words at any resolution.
        x += float(WidthOfRun(m_pFontB, start, length));
        if (x >= HUD_TICKER_WRAP)
        {
            // The word that did not fit starts the next line; its width is not carried over, so a
            // first word wider than the wrap leaves an empty line before it.
            appendLine(building);
            building = word;
            x = 0.0f;
        }
        else
            building += word;
    }
    if (!building.IsEmpty())
        appendLine(building);
    // The first line carries the time of the whole message. UpdateMessages drains it by the number
    // of waiting lines, so alone in the ticker a message stays 2 s per line: 2 lines get 8 s
    // drained at 2 a second, which is 4 s; 3 lines get 18 s drained at 3, which is 6 s.
    if (first)
        first->fTime = 2.0f * float(lines) * float(lines);
}

void THudMessages::AddTimeBonusPopup(int32_t seconds)
{
    if (seconds == 0 || GetMode() == 0)
        return;
    // Widened first: the magnitude of the most negative int does not fit an int.
    const int64_t value = seconds;
    const char sign = value < 0 ? '-' : '+';
    const int64_t magnitude = value < 0 ? -value : value;
    char text[32];
    // Negative values all take this branch and stay in plain seconds; minutes appear only from
    // +61, shown as "+1:01".
    if (value <= 60)
        std::snprintf(text, sizeof text, "%c%lld", sign, static_cast<long long>(magnitude));
    else
        std::snprintf(text, sizeof text, "%c%lld:%02lld", sign, static_cast<long long>(magnitude / 60),
                      static_cast<long long>(magnitude % 60));
    m_TimePopups.Append(new THudPopup{HUD_TIME_POPUP_TIME, TString(text)});
}

void THudMessages::AddPopupText(const char* text)
{
    if (!text || GetMode() == 0)
        return;
    m_TextPopups.Append(new THudPopup{HUD_TEXT_POPUP_TIME, TString(text)});
}

// A null text becomes an empty one, which DrawTallies leaves out while StepTallies still counts it
// with its sounds. A target of 0 is reached from the start, so such a line neither counts nor
// shows.
void THudMessages::AddCreditTally(const char* text, uint32_t target, int32_t highlight)
{
    const char* shown = text ? text : "";
    m_Tallies.Append(new TCreditTally{TString(shown), target, 0, highlight});
    m_bTalliesIdle = 0;
    dbg_Printf("tally: %d%s \"%s\"\n", int32_t(target), highlight ? " highlight" : "", shown);
}

// A second notice replaces the text of the first and starts the four seconds again.
void THudMessages::ShowAutosaveNotice(const char* text)
{
    m_AutosaveText = text ? text : "";
    m_fAutosaveTime = HUD_AUTOSAVE_TIME;
}

// --- the cut-scene text -----------------------------------------------------------------------------

void THudMessages::SetCutsceneText(const char* text)
{
    m_CutsceneText = WithNewlines(text);
    // A finished flag left by the text before would end a wait on this one before it is read.
    RestartTypewriter();
}

// Does not restart the typewriter: letters already out stay, the new ones take the timer slots
// after them, and a finished flag already set remains set.
void THudMessages::AppendCutsceneText(const char* text)
{
    if (!text)
        return;
    const TString more = WithNewlines(text);
    const int32_t length = m_CutsceneText.Length();
    if (length > 0 && m_CutsceneText.c_str()[length - 1] != '\n')
        m_CutsceneText += TString(" ");
    m_CutsceneText += more;
}

// The text itself is kept and types out again from its first letter.
void THudMessages::ResetCutsceneText()
{
    RestartTypewriter();
    DeleteTickerLines(m_TickerLines);
}

void THudMessages::RestartTypewriter()
{
    // Letter i is due 0.03 i s after the start, plus up to 0.06 s for each letter before it.
    float delay = 0.0f;
    // A timer holds minus the letter's wait and counts up to 0, when the letter appears. Letter 0
    // gets 0; letter 10 lies between -0.3 and -0.9. As the random part only accumulates, no letter
    // is due before the one ahead of it.
    for (int32_t i = 0; i < HUD_LETTER_TIMERS; ++i)
    {
        m_LetterTimers[i] = delay - HUD_LETTER_INTERVAL * float(i);
        delay -= float(rnd_Rand()) * (HUD_LETTER_INTERVAL * 2.0f / float(RND_MAX));
    }
    m_LetterTimers[HUD_LETTER_TIMERS] = delay - HUD_LETTER_INTERVAL * float(HUD_LETTER_TIMERS);

    // The fade line stays where the text started, while the start itself moves up as the column
    // scrolls.
    m_fTopY = m_fStartY = 120.0f * CappedScaleY();
    m_fScrollOffset = 0.0f;
    m_bScrolling = 0;
    m_bCutsceneFinished = 0;
}

// Answers 0 outside the letters, the finish slot included. A letter that is just due can read 0 as
// well.
float THudMessages::GetLetterTimer(int32_t index) const
{
    return index >= 0 && index < HUD_LETTER_TIMERS ? m_LetterTimers[index] : 0.0f;
}

int32_t THudMessages::FinishSlot(int32_t letters)
{
    // Past the letter timers the finish timer keeps the extra slot: the flag the race-start scripts
    // wait on still comes.
    return letters < HUD_LETTER_TIMERS ? letters : HUD_LETTER_TIMERS;
}

// Counts letters the way DrawCutsceneText does, without spaces and newlines, so both pick the same
// slot: "Go on" has 4 letters and finishes on slot 4.
float THudMessages::GetFinishTimer() const
{
    int32_t letters = 0;
    for (const char* p = m_CutsceneText.c_str(); *p && letters < HUD_LETTER_TIMERS; ++p)
        if (!IsWordBreak(*p))
            ++letters;
    return m_LetterTimers[FinishSlot(letters)];
}

// Advances the timers like any other draw; together with DrawCutsceneText in one frame the text
// would type twice as fast.
void THudMessages::DrawCutsceneTextLastFrame()
{
    DrawCutsceneText(m_fLastFrameTime);
}

void THudMessages::DrawCutsceneText(float dt)
{
    // A long frame would otherwise bring out a whole run of letters at once.
    const bool clamp = g_pHudFrameClampSwitch == nullptr || *g_pHudFrameClampSwitch != 0;
    if (clamp && dt > HUD_TYPEWRITER_MAX_STEP)
        dt = HUD_TYPEWRITER_MAX_STEP;
    if (!m_bTypeSampleFound)
    {
        m_iTypeSample = Sound_FindSample("TYPE");
        m_bTypeSampleFound = 1;
    }
    TFont* font = m_pFontTypewriter;
    // Returning here leaves the timers where they are: without a font, a renderer or a text, the
    // finished flag does not come.
    if (!font || !m_pRender || m_CutsceneText.IsEmpty())
        return;
    TRender& render = *m_pRender;

    const float sx = CappedScaleX();
    const float sy = CappedScaleY();
    TRenderRect vp;
    render.GetViewport(&vp);
    const float right = float(vp.x + vp.width);
    // The column is the rightmost 200 reference units of the viewport. Its width is scaled, the
    // glyphs are measured and drawn in plain font pixels.
    const float left = right - 200.0f * sx;
    const float scrollSpeed = 16.0f * sy;
    const float fadeTop = 60.0f * sy;
    const float scrollThreshold = 360.0f * sy;
    const float lineHeight = float(font->GetLineHeight());
    const float spaceWidth = float(font->GetCharWidth(' '));

    if (m_bScrolling)
    {
        m_fScrollOffset += scrollSpeed * dt;
        m_fStartY -= scrollSpeed * dt;
    }

    const bool pushed = render.PushState();
    const int32_t sortMode = render.GetSortMode();
    float penX = left;
    float penY = m_fStartY;
    int32_t letter = 0;
    const char* p = m_CutsceneText.c_str();
    for (;;)
    {
        const char* start = p;
        while (*p && !IsWordBreak(*p))
            ++p;
        const int32_t length = int32_t(p - start);
        // The whole word is measured before its first letter shows, so a word does not jump to the
        // next row halfway through being typed.
        if (penX + float(WidthOfRun(font, start, length)) > right)
        {
            penX = left;
            penY += lineHeight;
        }
        for (int32_t k = 0; k < length; ++k, ++letter)
        {
            // A text longer than the timers types no further: those letters have no timer.
            if (letter >= HUD_LETTER_TIMERS)
                continue;
            const char c = start[k];
            // A reference, since this pass also moves the timer on: drawing is what makes the text
            // type.
            float& t = m_LetterTimers[letter];
            uint32_t colour;
            if (t < 0.0f)
            {
                t += dt;
                // The click belongs to the moment the timer crosses 0 and depends on a random
                // draw, so some letters come out silently. The last voice is handed back with each
                // call.
                if (t >= 0.0f && float(rnd_Rand()) / 32768.0f > 0.5f)
                    m_iTypeVoice = SendSoundMsg2D(m_iTypeSample, 0.2f, 1, 0.0f, m_iTypeVoice);
                // Fully transparent, yet still drawn and advanced past, so the letters after it
                // already stand in their final places.
                colour = 0;
            }
            else if (t < HUD_LETTER_FADE_IN)
            {
                // Green rises with the timer: at 0.125 s, half the fade, it is 127 of 255.
                colour = 0xFF000000u | (uint32_t(ClampByte(Trunc(t * 4.0f * 255.0f))) << 8);
                t += dt;
            }
            else
            {
                colour = 0xFF00FF00u;
                // Scrolling starts with the next draw once a fully lit letter stands this low, and
                // goes on until the typewriter is restarted.
                if (penY >= scrollThreshold)
                    m_bScrolling = 1;
            }
            if (penY < m_fTopY)
            {
                // Rows moving up fade out between the start height and half of it. At scale 1 a
                // row at 90 gets (90 - 60) * 255 / 60, so alpha 127, and one at 60 or above gets
                // 0. The scale can change after the restart, so the band is tested before
                // dividing.
                const float band = m_fTopY - fadeTop;
                const int32_t alpha = band > 0.0f ? ClampByte(Trunc((penY - fadeTop) * 255.0f / band)) : 0;
                colour = (colour & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
            }
            const char glyph[2] = {c, '\0'};
            // Black with the letter's own alpha, one pixel left and down, so the shadow fades
            // together with its letter.
            font->DrawString(penX - 1.0f, penY + 1.0f, LETTER_SHADOW_DEPTH, colour & 0xFF000000u,
                             colour & 0xFF000000u, glyph, false);
            font->DrawString(penX, penY, LETTER_DEPTH, colour, colour, glyph, false);
            penX += float(font->GetCharWidth(uint8_t(c)));
        }
        if (*p == '\n')
        {
            penX = left;
            penY += lineHeight;
        }
        else if (*p == ' ')
            penX += spaceWidth;
        else
            break;
        ++p;
    }

    // The slot after the last letter is not touched by the loop above, so it is stepped here. It
    // reaches 0 when one more letter would be due and sets the flag a second later.
    float& finish = m_LetterTimers[FinishSlot(letter)];
    finish += dt;
    if (finish >= HUD_TYPEWRITER_FINISH)
        m_bCutsceneFinished = 1;

    if (pushed)
        render.PopState();
    // Restored apart from the pushed state, and even when the push failed.
    render.SetSortMode(sortMode);
}

// --- ageing and counting ------------------------------------------------------------------------------

void THudMessages::UpdateMessages(float dt)
{
    // The same message twice in a row: the first goes at once.
    TPtrListNode* head = m_TickerLines.Head();
    // Only the two front lines are compared, by text and not by serial. The time set to 0 takes
    // effect in the loop below, in this same call.
    if (head && head->pNext)
    {
        TTickerLine* a = static_cast<TTickerLine*>(head->pItem);
        const TTickerLine* b = static_cast<const TTickerLine*>(head->pNext->pItem);
        if (a->text == b->text)
            a->fTime = 0.0f;
    }

    // A message goes as a whole: the lines after an expired one that carry its serial go with it.
    int32_t waiting = 0;
    // A flag and not a reserved serial marks that something was removed, so no serial value has a
    // special meaning.
    bool removedAny = false;
    int32_t removedSerial = 0;
    TPtrListNode* prev = nullptr;
    TPtrListNode* node = m_TickerLines.Head();
    while (node)
    {
        TTickerLine* line = static_cast<TTickerLine*>(node->pItem);
        TPtrListNode* next = node->pNext;
        // Lines removed in this pass count too, so the new front message drains at the higher rate
        // for this one update.
        ++waiting;
        if (line->fTime <= 0.0f || (removedAny && line->iSerial == removedSerial))
        {
            removedSerial = line->iSerial;
            removedAny = true;
            m_TickerLines.Unlink(prev, node);
            delete line;
        }
        else
            prev = node;
        node = next;
    }
    // The oldest message drains faster the more lines wait behind it.
    if (TPtrListNode* first = m_TickerLines.Head())
        static_cast<TTickerLine*>(first->pItem)->fTime -= float(waiting) * dt;

    AgePopups(m_TimePopups, dt);
    AgePopups(m_TextPopups, dt);
    StepTallies(dt);
    if (m_fAutosaveTime > 0.0f)
        m_fAutosaveTime -= dt;
}

// Each sample keeps its own voice, so a bell and the ping before it do not share one.
void THudMessages::PlayCash(int32_t which, float volume)
{
    m_CashVoices[which] = SendSoundMsg2D(m_CashSamples[which], volume, 1, 0.0f, m_CashVoices[which]);
}

// Takes at most one step per call and moves one tally: the first that has not reached its target.
// Later lines wait for it, which makes the list fill from the top.
void THudMessages::StepTallies(float dt)
{
    m_fTallyClock += dt;
    const bool fast = m_bTallyFast != 0;
    const float period = fast ? HUD_TALLY_PERIOD_FAST : HUD_TALLY_PERIOD;
    if (!(m_fTallyClock > period))
        return;
    // The period is subtracted, not the clock zeroed, so time left over counts towards the next
    // step.
    m_fTallyClock -= period;

    bool changed = false;
    for (void* item : m_Tallies)
    {
        TCreditTally* tally = static_cast<TCreditTally*>(item);
        if (tally->uShown == tally->uTarget)
            continue;
        changed = true;
        // Titles and highlighted lines jump to their target with the crash, without counting and
        // without the pause after a bell.
        if (tally->uTarget == HUD_TALLY_TITLE || tally->iHighlight)
        {
            PlayCash(CASH_BIG, 0.6f);
            tally->uShown = tally->uTarget;
        }
        else
        {
            PlayCash(CASH_PING, 0.5f);
            // Counted wide: near the top of the range the next amount would wrap round below the
            // target and the line would count for ever.
            const uint64_t next = uint64_t(tally->uShown) + (fast ? HUD_TALLY_STEP_FAST : HUD_TALLY_STEP);
            // A target of 1200 shows 500, then 1000; the next would be 1500, so the bell rings and
            // 1200 is set. A target of 1000 ends on its second step, since equal counts as
            // reached.
            if (next < tally->uTarget)
                tally->uShown = uint32_t(next);
            else
            {
                PlayCash(CASH_BELL, 0.5f);
                tally->uShown = tally->uTarget;
                // A negative clock is the pause: the next line waits 0.5 s plus one period, or
                // 0.05 s plus one with the fast switch.
                m_fTallyClock = -(fast ? HUD_TALLY_PAUSE_FAST : HUD_TALLY_PAUSE);
            }
        }
        break;
    }
    // Set by a step that finds nothing left to count, so the pause after the last bell runs out
    // first. With no tallies at all the first step sets it.
    m_bTalliesIdle = changed ? 0 : 1;
}

// --- drawing the layers --------------------------------------------------------------------------------

int32_t THudMessages::DrawCentred(TFont* font, const char* text, int32_t originX, int32_t top, float sx, float sy,
                                  uint32_t topColour, uint32_t bottomColour)
{
    // Centred in unscaled units first, then scaled. A text 100 wide in a viewport 1280 wide starts
    // at 270 * 2 = 540 and is 200 wide, so its middle is at 640. The font must not be null;
    // DrawMessages tests it before calling.
    const int32_t width = WidthOf(font, text);
    const int32_t height = Trunc(float(font->GetLineHeight()) * sy);
    const TRenderRect rect{originX + Trunc(float((640 - width) / 2) * sx), top, Trunc(float(width) * sx), height};
    font->DrawText(rect, MESSAGE_DEPTH, topColour, bottomColour, text, false);
    return height;
}

void THudMessages::DrawMessages(uint32_t layers)
{
    if (!m_pRender)
        return;
    TRenderRect vp;
    m_pRender->GetViewport(&vp);
    // Taken from the current viewport and not capped, unlike the typewriter's factors.
    const float sx = float(vp.width) / 640.0f;
    const float sy = float(vp.height) / 480.0f;

    // The height the caption or ticker took, which pushes the pop-ups down. Two ticker lines of 20
    // at scale 1 move them from 80 and 110 to 120 and 150.
    int32_t offset = 0;
    if ((layers & HUD_LAYER_TICKER) && m_pFontB)
    {
        const int32_t top = vp.y + Trunc(50.0f * sy);
        // The ticker keeps ageing behind the caption. A caption that is switched on but empty lets
        // the ticker show.
        if (m_bCaption && !m_Caption.IsEmpty())
            offset += DrawCentred(m_pFontB, m_Caption.c_str(), vp.x, top, sx, sy, TEXT_TOP, TEXT_BOTTOM);
        else if (TPtrListNode* node = m_TickerLines.Head())
        {
            // Only the front message is drawn, all its lines; the next one waits until
            // UpdateMessages has removed it.
            const int32_t serial = static_cast<const TTickerLine*>(node->pItem)->iSerial;
            for (; node; node = node->pNext)
            {
                const TTickerLine* line = static_cast<const TTickerLine*>(node->pItem);
                if (line->iSerial != serial)
                    break;
                offset += DrawCentred(m_pFontB, line->text.c_str(), vp.x, top + offset, sx, sy, TEXT_TOP,
                                      TEXT_BOTTOM);
            }
        }
    }
    if ((layers & HUD_LAYER_TIME_POPUP) && m_pFontA && m_TimePopups.Head())
    {
        const THudPopup* popup = static_cast<const THudPopup*>(m_TimePopups.Head()->pItem);
        DrawCentred(m_pFontA, popup->text.c_str(), vp.x, vp.y + Trunc(80.0f * sy + float(offset)), sx, sy,
                    TEXT_TOP, TEXT_BOTTOM);
    }
    if ((layers & HUD_LAYER_TEXT_POPUP) && m_pFontB && m_TextPopups.Head())
    {
        const THudPopup* popup = static_cast<const THudPopup*>(m_TextPopups.Head()->pItem);
        DrawCentred(m_pFontB, popup->text.c_str(), vp.x, vp.y + Trunc(110.0f * sy + float(offset)), sx, sy,
                    TEXT_TOP, TEXT_BOTTOM);
    }
    if ((layers & HUD_LAYER_TALLIES) && m_pFontB)
        DrawTallies(vp.x, vp.y, vp.width, sx, sy);
    if ((layers & HUD_LAYER_PAUSE) && m_pFontB)
        DrawPauseText();
    if (m_fAutosaveTime > 0.0f && m_pFontB)
        DrawCentred(m_pFontB, m_AutosaveText.c_str(), vp.x, vp.y + Trunc(420.0f * sy), sx, sy, TEXT_TOP,
                    TEXT_BOTTOM);
}

// Each tally gets a label of up to two rows, with its amount beside the first unless it is a
// title. The renderer and font B must be set, which DrawMessages tests.
void THudMessages::DrawTallies(int32_t vx, int32_t vy, int32_t vw, float sx, float sy)
{
    TFont* font = m_pFontB;
    const float fontHeight = float(font->GetLineHeight());
    const int32_t lineHeight = Trunc(fontHeight * sy);
    const int32_t spaceWidth = font->GetCharWidth(' ');
    // The two parts of a line and its amount, composed in place: no allocation while drawing.
    char parts[2][HUD_TEXT_BUFFER];
    int32_t used[2];
    // Enough for the sign and ten digits of a 32-bit number with the terminator.
    char amount[16];

    int32_t y = vy + Trunc(20.0f * sy);
    for (const void* item : m_Tallies)
    {
        const TCreditTally* tally = static_cast<const TCreditTally*>(item);
        const bool title = tally->uTarget == HUD_TALLY_TITLE;
        // A line the count has not reached yet takes no space, so amounts appear one after
        // another. A title shows before its turn to step.
        if (tally->text.IsEmpty() || (tally->uShown == 0 && !title))
            continue;

        parts[0][0] = parts[1][0] = '\0';
        used[0] = used[1] = 0;
        int32_t part = 0;
        int64_t running = 0;
        for (const char* p = tally->text.c_str(); *p;)
        {
            while (IsWordBreak(*p))
                ++p;
            const char* start = p;
            while (*p && !IsWordBreak(*p))
                ++p;
            const int32_t length = int32_t(p - start);
            if (length == 0)
                break;
            running += int64_t(WidthOfRun(font, start, length)) + spaceWidth;
            // Once over the split width, this word and all after it go to the second row. Words of
            // 150 with a space of 10 add up to 160, 320 and 480, so the third starts it. There is
            // no third row: a longer rest stays on the second.
            if (part == 0 && float(running) > TALLY_SPLIT_WIDTH)
                part = 1;
            AppendCut(parts[part], used[part], start, length);
            AppendCut(parts[part], used[part], " ", 1);
        }

        const bool big = title || tally->iHighlight;
        const uint32_t top = big ? TALLY_BIG_TOP : TALLY_TOP;
        const uint32_t bottom = big ? TALLY_BIG_BOTTOM : TALLY_BOTTOM;
        if (title)
        {
            DrawCentred(font, parts[0], vx, y, sx, sy, top, bottom);
            DrawCentred(font, parts[1], vx, y + lineHeight, sx, sy, top, bottom);
        }
        else
        {
            const int32_t x = vx + Trunc(50.0f * sx);
            for (int32_t i = 0; i < 2; ++i)
            {
                const TRenderRect rect{x, y + i * lineHeight, Trunc(float(WidthOf(font, parts[i])) * sx), lineHeight};
                font->DrawText(rect, MESSAGE_DEPTH, top, bottom, parts[i], false);
            }
            std::snprintf(amount, sizeof amount, "%d", int32_t(tally->uShown));
            const TRenderRect rect{Trunc(float(vw) - 150.0f * sx), y, Trunc(float(WidthOf(font, amount)) * sx),
                                   lineHeight};
            font->DrawText(rect, MESSAGE_DEPTH, top, bottom, amount, false);
        }
        // Advances by the two label rows plus a gap, 1.5 line heights after a title or highlighted
        // line and half of one after the others, even if the second row is empty.
        y += Trunc(sy * fontHeight * (big ? 3.5f : 2.5f));
    }
}

// Laid out on the whole screen whatever viewport is current, and that viewport is put back
// afterwards because later drawing relies on it.
void THudMessages::DrawPauseText()
{
    TRenderRect saved;
    m_pRender->GetViewport(&saved);
    m_pRender->SetViewport(0, 0, m_iScreenWidth, m_iScreenHeight);
    const float sx = float(m_iScreenWidth) / 640.0f;
    const float sy = float(m_iScreenHeight) / 480.0f;
    DrawCentred(m_pFontB, m_PauseText.c_str(), 0, Trunc(50.0f * sy), sx, sy, TEXT_TOP, TEXT_BOTTOM);
    m_pRender->SetViewport(saved.x, saved.y, saved.width, saved.height);
}
