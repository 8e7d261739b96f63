// The message box on an X display, drawn here with the core protocol on a connection of its own.
//
// It runs in the calling thread and starts no process: a box shown by a child forked from a program
// with several threads can hang for ever on a lock another thread held at the fork (the sanitizers'
// allocator, the GL driver's cache thread), before it ever comes up.
#include "platform/window/WindowSdlInternal.h"

#include "platform/sys/SysMessageBox.h"
#include "platform/window/Window.h"

#if defined(BKN_HAVE_X11)
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <fcntl.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// Errors on a box's connection (the owner or the old focus gone meanwhile) are expected and
// ignored; the others go to whoever handled them before. The handler is the whole process's, so it
// is installed once and stays.
std::mutex s_ErrorMutex;
// Holds one entry for each open box's connection, so boxes shown from several threads at once each
// find their own. s_ErrorMutex guards it.
std::vector<Display*> s_BoxDisplays;
// What XSetErrorHandler returned when OnXError went in. Errors on connections that are no box's
// are passed on to it.
XErrorHandler s_PreviousErrorHandler = nullptr;
bool s_ErrorHandlerInstalled = false;

// Tells connections apart by looking the display up in s_BoxDisplays. The inner block ends the
// lock before the previous handler is called, so foreign code never runs with s_ErrorMutex held.
int OnXError(Display* display, XErrorEvent* error)
{
    {
        std::lock_guard<std::mutex> lock(s_ErrorMutex);
        if (std::find(s_BoxDisplays.begin(), s_BoxDisplays.end(), display) != s_BoxDisplays.end())
            return 0;
    }
    return s_PreviousErrorHandler ? s_PreviousErrorHandler(display, error) : 0;
}

// Owns a box's connection for the length of a scope: listed for OnXError while it lives, closed at
// the end. Anything that still uses the display must be destroyed before it.
class AdoptedDisplay
{
public:
    explicit AdoptedDisplay(Display* display) : m_Display(display)
    {
        std::lock_guard<std::mutex> lock(s_ErrorMutex);
        s_BoxDisplays.push_back(display);
        // A second installation would return OnXError itself as the previous handler, and an error
        // on a foreign connection would then recurse without end.
        if (!s_ErrorHandlerInstalled)
        {
            s_PreviousErrorHandler = XSetErrorHandler(OnXError);
            s_ErrorHandlerInstalled = true;
        }
    }
    ~AdoptedDisplay()
    {
        // Closed before it leaves the list: its last requests may still answer with errors.
        XCloseDisplay(m_Display);
        // The lock is taken after XCloseDisplay, not before. Closing may deliver pending errors to
        // OnXError, which locks the same mutex, and holding it here would deadlock.
        std::lock_guard<std::mutex> lock(s_ErrorMutex);
        s_BoxDisplays.erase(std::find(s_BoxDisplays.begin(), s_BoxDisplays.end(), m_Display));
    }
    // A copy would close the same connection twice.
    AdoptedDisplay(const AdoptedDisplay&) = delete;
    AdoptedDisplay& operator=(const AdoptedDisplay&) = delete;

private:
    Display* m_Display;
};

// The callers' texts are UTF-8; a byte that does not start a well-formed sequence is taken as a
// Latin-1 character, so that older 8-bit texts still read.
std::u32string DecodeText(const char* text)
{
    std::u32string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s)
    {
        const unsigned char c = *s;
        // How many continuation bytes the lead byte promises. 0xC0 and 0xC1 get none, since they
        // could start nothing but overlong forms. Bytes from 0xF5 up fall into the 0xE0 case here
        // and are set back to none below.
        int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
        if (c >= 0xF5)
            extra = 0;
        // Keeps the payload bits of the lead byte; the loop appends six bits for each continuation
        // byte. For C3 A9 the lead gives 0x03, and 0x03 << 6 | 0x29 is 0xE9, an e with an acute
        // accent.
        char32_t code = extra == 3 ? c & 0x07u : extra == 2 ? c & 0x0Fu : c & 0x1Fu;
        bool good = extra > 0;
        for (int i = 1; good && i <= extra; ++i)
        {
            // The terminating zero fails this test too, so a sequence cut off by the end of the
            // text stops here and nothing past the end is read.
            if ((s[i] & 0xC0) != 0x80)
                good = false;
            else
                code = (code << 6) | (s[i] & 0x3Fu);
        }
        // Overlong forms, surrogates and codes past the last plane are not characters.
        if (good && ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
                     (code >= 0xD800 && code <= 0xDFFF)))
            good = false;
        if (good)
        {
            out.push_back(code);
            s += extra + 1;
        }
        else
        {
            // ASCII takes this path as well, having no continuation bytes. After a bad sequence
            // one byte is consumed, so the bytes behind it get their own chance to start a
            // character.
            out.push_back(c);
            ++s;
        }
    }
    return out;
}

// Expects code points as DecodeText yields them, at most 0x10FFFF and without surrogates, and does
// not check again. U+20AC takes the three-byte branch and becomes E2 82 AC.
std::string EncodeUtf8(const std::u32string& text)
{
    std::string out;
    for (const char32_t c : text)
    {
        if (c < 0x80)
            out.push_back(char(c));
        else if (c < 0x800)
        {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
        else if (c < 0x10000)
        {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
        else
        {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Writes one byte per character; those above 0xFF become '?'. It serves the XA_STRING property,
// whose encoding is Latin-1.
std::string EncodeLatin1(const std::u32string& text)
{
    std::string out;
    for (const char32_t c : text)
        out.push_back(c < 0x100 ? char(c) : '?');
    return out;
}

// Selects the icon's shape, its colours and the strokes drawn on it.
enum class Look
{
    Error,
    Warning,
    Question,
    Information,
};

Look LookOf(uint32_t type)
{
    // Bits 4 to 7 choose the icon. A value that matches none of the three, zero included, falls to
    // Information, so a box has an icon in every case.
    switch (type & 0xF0)
    {
    case SYS_MB_ICONERROR: return Look::Error;
    case SYS_MB_ICONWARNING: return Look::Warning;
    case SYS_MB_ICONQUESTION: return Look::Question;
    default: return Look::Information;
    }
}

// Sizes in pixels.
constexpr int kPad = 16;
// DrawIcon places its strokes at fixed offsets that suit this size; a change here means reworking
// them.
constexpr int kIcon = 32;
constexpr int kIconGap = 14;
constexpr int kButtonGap = 10;
constexpr int kButtonMinWidth = 80;
// The widest a line is wrapped to. Layout lowers the limit on narrow screens.
constexpr int kMaxTextWidth = 560;

// One message box from layout to answer. Run fixes the order: the font comes first because every
// size is measured with it, Layout gives Create the window's geometry, and Loop needs the mapped
// window. The display is borrowed and has to outlive the object.
class Box
{
public:
    Box(Display* display, const char* text, const char* caption, uint32_t type, unsigned long owner)
        : m_Display(display), m_Screen(DefaultScreen(display)), m_Root(RootWindow(display, m_Screen)),
          m_Owner(owner), m_Look(LookOf(type)), m_Topmost((type & SYS_MB_TOPMOST) != 0)
    {
        // Fills the first m_Count entries of m_Buttons; the entries after them are not read.
        m_Count = wnd_MessageBoxButtons(type, m_Buttons);
        for (int i = 0; i < m_Count; ++i)
        {
            // The keyboard starts on the default button. m_Focus moves afterwards, while m_Default
            // stays for CloseAnswer.
            if (m_Buttons[i].isDefault)
                m_Focus = m_Default = i;
            if (m_Buttons[i].isEscape)
                m_Escape = i;
        }
        // Decoded into strings of its own, so the caller's pointers are not used after the
        // constructor. Both must point to zero-terminated text, as DecodeText reads them without a
        // null check.
        m_Text = DecodeText(text);
        m_Caption = DecodeText(caption);
    }

    ~Box()
    {
        // Whoever destroys the window sets m_Destroyed, so it is not destroyed a second time here.
        // When LoadFont failed, there is neither window nor graphics context and the checks skip
        // them.
        if (m_Window && !m_Destroyed)
            XDestroyWindow(m_Display, m_Window);
        if (m_Gc)
            XFreeGC(m_Display, m_Gc);
        if (m_Font)
            XFreeFont(m_Display, m_Font);
        XFlush(m_Display);
    }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    // Shows the box and waits for its answer; false when it cannot be drawn (no font at all).
    bool Run(int& answer)
    {
        // Leaves `answer` untouched on failure, before any window exists.
        if (!LoadFont())
            return false;
        Layout();
        Create();
        answer = Loop();
        GiveFocusBack();
        return true;
    }

private:
    struct Rect
    {
        int x = 0, y = 0, w = 0, h = 0;
        bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    };

    bool LoadFont()
    {
        // A font of the whole character set first, so that any text reads; "fixed" is there wherever
        // an X server is.
        for (const char* name : {"-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso10646-1",
                                 "-*-*-medium-r-normal--13-*-*-*-*-*-iso10646-1",
                                 "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso8859-1", "fixed"})
        {
            // Returns null when no font matches the pattern, and the next, less demanding name is
            // tried.
            m_Font = XLoadQueryFont(m_Display, name);
            if (m_Font)
                break;
        }
        if (!m_Font)
            return false;
        m_LineHeight = m_Font->ascent + m_Font->descent;
        // Layout divides by the line height, so a font that reports none counts as no font.
        return m_LineHeight > 0;
    }

    // One character as the font indexes it: characters it cannot have are shown as '?'.
    XChar2b Glyph(char32_t c) const
    {
        const unsigned lastRow = m_Font->max_byte1;
        // The high byte of the code is the font's row, the low byte the column. A font with row 0
        // alone still has 0xE9, but U+20AC lies in row 0x20 and turns into '?'. Control characters
        // and codes above 0xFFFF, which two bytes cannot index, do the same.
        if (c < 0x20 || c > 0xFFFF || (c >> 8) > lastRow)
            c = '?';
        XChar2b g;
        g.byte1 = static_cast<unsigned char>(c >> 8);
        g.byte2 = static_cast<unsigned char>(c & 0xFF);
        return g;
    }

    // Gives exactly one element per character, so its size is the count the X text calls expect.
    std::vector<XChar2b> Glyphs(const std::u32string& text) const
    {
        std::vector<XChar2b> out;
        out.reserve(text.size());
        for (const char32_t c : text)
            out.push_back(Glyph(c));
        return out;
    }

    int Width(const std::u32string& text) const
    {
        // An empty line is zero pixels wide, which WrapText relies on to accept empty words and
        // blank lines.
        if (text.empty())
            return 0;
        // Measures the same glyphs DrawText draws, so a character shown as '?' counts with the
        // width of '?'.
        const std::vector<XChar2b> g = Glyphs(text);
        return XTextWidth16(m_Font, g.data(), int(g.size()));
    }

    // The text broken into lines at its line breaks, then at spaces to fit `maxWidth`; a word longer
    // than a line is cut where it must be.
    void WrapText(int maxWidth)
    {
        std::u32string paragraph;
        // Breaks the collected paragraph into m_Lines and empties it for the next one.
        auto flush = [&] {
            std::u32string line;
            size_t at = 0;
            // The test includes at == size so that an empty paragraph makes one pass and yields
            // one empty line: blank lines in the text survive.
            while (at <= paragraph.size())
            {
                size_t end = paragraph.find(U' ', at);
                if (end == std::u32string::npos)
                    end = paragraph.size();
                // Two spaces in a row give an empty word. Between words that keeps both spaces; at
                // the start of a line it adds nothing, so leading spaces vanish.
                std::u32string word = paragraph.substr(at, end - at);
                const std::u32string joined = line.empty() ? word : line + U' ' + word;
                if (Width(joined) <= maxWidth)
                    line = joined;
                else
                {
                    if (!line.empty())
                        m_Lines.push_back(line);
                    line.clear();
                    // Cuts a word wider than a whole line. With glyphs 10 pixels wide and a limit
                    // of 560, a word of 130 characters gives two lines of 56 and leaves 18 in
                    // `word`, which the next word may still join.
                    while (Width(word) > maxWidth && word.size() > 1)
                    {
                        // Starts at one so that each pass removes at least one character, even if
                        // a single glyph is wider than the limit; otherwise the loop would not
                        // end.
                        size_t fit = 1;
                        while (fit < word.size() && Width(word.substr(0, fit + 1)) <= maxWidth)
                            ++fit;
                        m_Lines.push_back(word.substr(0, fit));
                        word.erase(0, fit);
                    }
                    line = word;
                }
                at = end + 1;
            }
            m_Lines.push_back(line);
            paragraph.clear();
        };
        for (const char32_t c : m_Text)
        {
            // A tab becomes one space and a carriage return is dropped, so CR LF counts as a
            // single break.
            if (c == U'\n')
                flush();
            else if (c == U'\t')
                paragraph.push_back(U' ');
            else if (c != U'\r')
                paragraph.push_back(c);
        }
        // The last paragraph has no line break behind it. This call also means m_Lines holds at
        // least one line, even for an empty text.
        flush();
    }

    // Works out every position once, before the window exists. The window's size is fixed, so
    // nothing here is computed again. It has to follow LoadFont.
    void Layout()
    {
        const int screenWidth = DisplayWidth(m_Display, m_Screen);
        const int screenHeight = DisplayHeight(m_Display, m_Screen);
        // On a screen 1920 wide the room left is 1826, so the cap of 560 applies; on one 320 wide
        // it is 226. Below 120 it does not go, however small the screen.
        const int textRoom = std::max(120, std::min(kMaxTextWidth, screenWidth - 2 * kPad - kIcon - kIconGap - 16));
        WrapText(textRoom);

        // The buttons share one width, that of the widest label plus 24 pixels, and not less than
        // the minimum.
        int buttonWidth = kButtonMinWidth;
        for (int i = 0; i < m_Count; ++i)
            buttonWidth = std::max(buttonWidth, Width(DecodeText(m_Buttons[i].label)) + 24);
        const int buttonHeight = m_LineHeight + 12;
        // There is one gap fewer than there are buttons: three of 80 pixels need 3 * 80 + 2 * 10 =
        // 260.
        const int rowWidth = m_Count * buttonWidth + (m_Count - 1) * kButtonGap;

        // A text too long for the screen loses its last lines rather than push the buttons off it.
        const int fixedHeight = 3 * kPad + buttonHeight + 16;
        // The maximum is taken while the value is still signed: a negative room would turn into a
        // huge size_t. With a line height of 13 on a screen 768 high, fixedHeight is 48 + 25 + 16
        // = 89, and 679 / 13 leaves 52 lines.
        const size_t maxLines = size_t(std::max(1, (screenHeight - fixedHeight) / m_LineHeight));
        if (m_Lines.size() > maxLines)
        {
            m_Lines.resize(maxLines);
            m_Lines.back() += U"...";
        }
        // Measured after the cut, so the dots added to the last line widen the box if they need
        // to.
        int textWidth = 0;
        for (const std::u32string& line : m_Lines)
            textWidth = std::max(textWidth, Width(line));
        const int textHeight = int(m_Lines.size()) * m_LineHeight;

        m_Width = std::max(2 * kPad + kIcon + kIconGap + textWidth, 2 * kPad + rowWidth);
        m_Width = std::max(m_Width, 240);
        // The taller of icon and text sets the height and the other is centred against it. One
        // line of 13 pixels gives 32, and the text starts at 16 + (32 - 13) / 2 = 25.
        const int topHeight = std::max(kIcon, textHeight);
        m_Height = kPad + topHeight + kPad + buttonHeight + kPad;
        m_IconRect = {kPad, kPad + (topHeight - kIcon) / 2, kIcon, kIcon};
        m_TextX = kPad + kIcon + kIconGap;
        m_TextY = kPad + (topHeight - textHeight) / 2;
        // Centres the row. Three buttons of 80 in a box 292 wide start at 16, 106 and 196, which
        // leaves the padding of 16 on the right as well.
        const int rowX = (m_Width - rowWidth) / 2;
        const int rowY = m_Height - kPad - buttonHeight;
        for (int i = 0; i < m_Count; ++i)
            m_ButtonRects[i] = {rowX + i * (buttonWidth + kButtonGap), rowY, buttonWidth, buttonHeight};

        // Centred on the screen; under a window manager over the owner, kept on the screen.
        m_X = (screenWidth - m_Width) / 2;
        m_Y = (screenHeight - m_Height) / 2;
        // Decided once and kept: Loop and GiveFocusBack handle the focus themselves when there is
        // no manager.
        m_Managed = HasWindowManager();
        XWindowAttributes owner;
        Window child = None;
        int ownerX = 0, ownerY = 0;
        // The owner may be hidden or gone by now. A failing call returns zero, its error is
        // swallowed by OnXError, and the centred position stands. The coordinates are translated
        // to the root because a window manager may have put the owner inside a frame of its own.
        if (m_Managed && m_Owner && XGetWindowAttributes(m_Display, m_Owner, &owner) &&
            owner.map_state == IsViewable &&
            XTranslateCoordinates(m_Display, m_Owner, m_Root, 0, 0, &ownerX, &ownerY, &child))
        {
            // An owner at 1700 and 400 wide would put a box of 300 at 1750; on a screen of 1920 it
            // is held at 1620. The inner maximum keeps the upper bound from falling below zero,
            // which std::clamp does not allow.
            m_X = std::clamp(ownerX + (owner.width - m_Width) / 2, 0, std::max(0, screenWidth - m_Width));
            m_Y = std::clamp(ownerY + (owner.height - m_Height) / 2, 0, std::max(0, screenHeight - m_Height));
        }
    }

    bool HasWindowManager() const
    {
        // Asks for the atom without creating it: if no client has ever named it, no window manager
        // can have set the property.
        const Atom check = XInternAtom(m_Display, "_NET_SUPPORTING_WM_CHECK", True);
        if (check == None)
            return false;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // A missing property also returns Success, with type None, so type, format and count
        // decide.
        const bool found = XGetWindowProperty(m_Display, m_Root, check, 0, 1, False, XA_WINDOW, &type, &format,
                                              &count, &after, &data) == Success &&
                           type == XA_WINDOW && format == 32 && count == 1;
        if (data)
            XFree(data);
        return found;
    }

    // Allocates in the default colormap, which suits the window because it takes its visual from
    // the root. A full colormap gives the fallback, so the box stays readable in black and white.
    unsigned long Colour(const char* name, unsigned long fallback)
    {
        XColor exact, screen;
        if (XAllocNamedColor(m_Display, DefaultColormap(m_Display, m_Screen), name, &screen, &exact))
            return screen.pixel;
        return fallback;
    }

    // Creates the atom if it is missing, unlike the lookup in HasWindowManager, since these names
    // are about to be written.
    Atom Intern(const char* name) const { return XInternAtom(m_Display, name, False); }

    // Creates the window and sets its properties before mapping it, because a window manager reads
    // them when the window is mapped.
    void Create()
    {
        const unsigned long black = BlackPixel(m_Display, m_Screen);
        const unsigned long white = WhitePixel(m_Display, m_Screen);
        m_Background = Colour("#e8e8e8", white);
        m_Ink = black;
        m_Face = Colour("#f8f8f8", white);
        m_PressedFace = Colour("#c8c8c8", black);
        m_Edge = Colour("#8c8c8c", black);
        m_Accent = Colour("#2a5db0", black);
        m_IconColour = Colour(m_Look == Look::Error     ? "#d02828"
                              : m_Look == Look::Warning ? "#f0b818"
                                                        : "#2f6fd0",
                              black);
        // The warning's light yellow needs dark strokes; the other icon colours are dark enough
        // for white.
        m_IconInk = m_Look == Look::Warning ? black : white;

        XSetWindowAttributes attributes{};
        attributes.background_pixel = m_Background;
        attributes.border_pixel = m_Edge;
        // Selected at creation, so that the MapNotify and DestroyNotify events Loop depends on
        // cannot slip by before the selection.
        attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                StructureNotifyMask | FocusChangeMask;
        m_Window = XCreateWindow(m_Display, m_Root, m_X, m_Y, unsigned(m_Width), unsigned(m_Height), 1,
                                 CopyFromParent, InputOutput, CopyFromParent,
                                 CWBackPixel | CWBorderPixel | CWEventMask, &attributes);

        // The caption: the old property in Latin-1 for tools that read no other, the desktop's in UTF-8.
        const std::string latin = EncodeLatin1(m_Caption);
        XChangeProperty(m_Display, m_Window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin.data()), int(latin.size()));
        const std::string utf8 = EncodeUtf8(m_Caption);
        const Atom utf8String = Intern("UTF8_STRING");
        for (const char* property : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
            XChangeProperty(m_Display, m_Window, Intern(property), utf8String, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));

        // A dialog of fixed size at the place worked out, taking the keyboard.
        XSizeHints* size = XAllocSizeHints();
        if (size)
        {
            // Equal minimum and maximum sizes ask the window manager not to let the box be
            // resized.
            size->flags = PPosition | PSize | PMinSize | PMaxSize;
            size->x = m_X;
            size->y = m_Y;
            size->width = size->min_width = size->max_width = m_Width;
            size->height = size->min_height = size->max_height = m_Height;
            XSetWMNormalHints(m_Display, m_Window, size);
            XFree(size);
        }
        XWMHints* hints = XAllocWMHints();
        if (hints)
        {
            hints->flags = InputHint | StateHint;
            // Asks the window manager to give the box the keyboard.
            hints->input = True;
            hints->initial_state = NormalState;
            XSetWMHints(m_Display, m_Window, hints);
            XFree(hints);
        }
        const std::string windowClass = wnd_GetWindowClass();
        if (!windowClass.empty())
        {
            XClassHint* classHint = XAllocClassHint();
            if (classHint)
            {
                // The hint's fields are pointers to non-const char, hence the copy. XFree releases
                // the structure alone; the strings stay with `instance`.
                std::string instance = windowClass;
                classHint->res_name = instance.data();
                classHint->res_class = instance.data();
                XSetClassHint(m_Display, m_Window, classHint);
                XFree(classHint);
            }
        }
        // Owned by the window that had the keyboard: the window manager keeps the box over it.
        if (m_Owner)
            XSetTransientForHint(m_Display, m_Window, m_Owner);
        // Xlib takes format 32 data as an array of longs, also where a long has 64 bits. Atom is
        // such a type, so its address can be passed as it is.
        const Atom dialog = Intern("_NET_WM_WINDOW_TYPE_DIALOG");
        XChangeProperty(m_Display, m_Window, Intern("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dialog), 1);
        std::vector<Atom> states;
        if (m_Owner)
            states.push_back(Intern("_NET_WM_STATE_MODAL"));
        if (m_Topmost)
            states.push_back(Intern("_NET_WM_STATE_ABOVE"));
        if (!states.empty())
            XChangeProperty(m_Display, m_Window, Intern("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(states.data()), int(states.size()));
        // Announces that the box handles a close request itself. It then arrives in Loop as a
        // ClientMessage; without this a window manager may simply cut the connection.
        m_DeleteWindow = Intern("WM_DELETE_WINDOW");
        XSetWMProtocols(m_Display, m_Window, &m_DeleteWindow, 1);

        XGCValues values{};
        values.font = m_Font->fid;
        values.foreground = m_Ink;
        values.background = m_Background;
        // One context serves all the drawing. Its foreground changes constantly, so each drawing
        // helper sets its own colour first.
        m_Gc = XCreateGC(m_Display, m_Window, GCFont | GCForeground | GCBackground, &values);

        // A key held down repeats as presses only, so that its release means it was let go.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(m_Display, True, &supported);
        Window focus = None;
        int revert = 0;
        // Read before mapping; afterwards the box itself may already have the focus.
        XGetInputFocus(m_Display, &focus, &revert);
        m_PreviousFocus = focus;
        XMapRaised(m_Display, m_Window);
        XFlush(m_Display);
    }

    void Fill(unsigned long pixel, const Rect& r)
    {
        XSetForeground(m_Display, m_Gc, pixel);
        XFillRectangle(m_Display, m_Window, m_Gc, r.x, r.y, unsigned(r.w), unsigned(r.h));
    }

    // Draws nested outlines inside `r`. XDrawRectangle covers one pixel more than the width and
    // height it is given, hence the -1. A button of 80 by 25 with thickness 2 gets outlines
    // covering 80 by 25 and 78 by 23 pixels.
    void Frame(unsigned long pixel, const Rect& r, int thickness)
    {
        XSetForeground(m_Display, m_Gc, pixel);
        for (int i = 0; i < thickness; ++i)
            XDrawRectangle(m_Display, m_Window, m_Gc, r.x + i, r.y + i, unsigned(r.w - 1 - 2 * i),
                           unsigned(r.h - 1 - 2 * i));
    }

    // The y position is the baseline, not the top: callers add the font's ascent to the top of the
    // line.
    void DrawText(const std::u32string& text, int x, int baseline, unsigned long pixel)
    {
        if (text.empty())
            return;
        const std::vector<XChar2b> g = Glyphs(text);
        XSetForeground(m_Display, m_Gc, pixel);
        XDrawString16(m_Display, m_Window, m_Gc, x, baseline, g.data(), int(g.size()));
    }

    void DrawIcon()
    {
        const Rect& r = m_IconRect;
        const int cx = r.x + r.w / 2;
        XSetForeground(m_Display, m_Gc, m_IconColour);
        if (m_Look == Look::Warning)
        {
            XPoint triangle[3] = {{short(cx), short(r.y)}, {short(r.x + r.w - 1), short(r.y + r.h - 2)},
                                  {short(r.x), short(r.y + r.h - 2)}};
            XFillPolygon(m_Display, m_Window, m_Gc, triangle, 3, Convex, CoordModeOrigin);
        }
        else
            XFillArc(m_Display, m_Window, m_Gc, r.x, r.y, unsigned(r.w), unsigned(r.h), 0, 360 * 64);

        XSetForeground(m_Display, m_Gc, m_IconInk);
        XSetLineAttributes(m_Display, m_Gc, 3, LineSolid, CapRound, JoinRound);
        switch (m_Look)
        {
        case Look::Error:
            XDrawLine(m_Display, m_Window, m_Gc, r.x + 10, r.y + 10, r.x + r.w - 11, r.y + r.h - 11);
            XDrawLine(m_Display, m_Window, m_Gc, r.x + r.w - 11, r.y + 10, r.x + 10, r.y + r.h - 11);
            break;
        case Look::Warning:
            XDrawLine(m_Display, m_Window, m_Gc, cx, r.y + 11, cx, r.y + 21);
            XFillRectangle(m_Display, m_Window, m_Gc, cx - 1, r.y + 25, 3, 3);
            break;
        case Look::Information:
            XFillRectangle(m_Display, m_Window, m_Gc, cx - 2, r.y + 7, 4, 4);
            XDrawLine(m_Display, m_Window, m_Gc, cx, r.y + 14, cx, r.y + 24);
            break;
        case Look::Question:
            // Angles count in 64ths of a degree, counterclockwise from the right. The arc starts
            // at the bottom and runs 270 degrees round to the left, leaving the lower left quarter
            // open. Its lower end at r.y + 17 is where the stem begins.
            XDrawArc(m_Display, m_Window, m_Gc, cx - 6, r.y + 7, 12, 10, -90 * 64, 270 * 64);
            XDrawLine(m_Display, m_Window, m_Gc, cx, r.y + 17, cx, r.y + 20);
            XFillRectangle(m_Display, m_Window, m_Gc, cx - 1, r.y + 24, 3, 3);
            break;
        }
        // Back to thin solid lines: the context is shared, and Frame would otherwise draw with the
        // icon's thick pen.
        XSetLineAttributes(m_Display, m_Gc, 0, LineSolid, CapButt, JoinMiter);
    }

    void DrawButton(int i)
    {
        const Rect& r = m_ButtonRects[i];
        const bool focused = i == m_Focus;
        Fill(i == m_Armed ? m_PressedFace : m_Face, r);
        // The button Return answers wears the heavy frame, and it is the one with the keyboard.
        Frame(focused ? m_Accent : m_Edge, r, focused ? 2 : 1);
        if (focused)
        {
            XSetLineAttributes(m_Display, m_Gc, 0, LineOnOffDash, CapButt, JoinMiter);
            XSetForeground(m_Display, m_Gc, m_Ink);
            // Four pixels stay free on each side: in a button 80 wide the dashes run from 4 to 75.
            XDrawRectangle(m_Display, m_Window, m_Gc, r.x + 4, r.y + 4, unsigned(r.w - 9), unsigned(r.h - 9));
            XSetLineAttributes(m_Display, m_Gc, 0, LineSolid, CapButt, JoinMiter);
        }
        const std::u32string label = DecodeText(m_Buttons[i].label);
        const int x = r.x + (r.w - Width(label)) / 2;
        // With a button 25 high, a line height of 13 and an ascent of 11, the baseline lies 6 + 11
        // = 17 below the button's top.
        const int baseline = r.y + (r.h - m_LineHeight) / 2 + m_Font->ascent;
        DrawText(label, x, baseline, m_Ink);
    }

    // Repaints the whole box from the current state, background first, so a caller changes m_Focus
    // or m_Armed and calls this without tracking what was there before.
    void Draw()
    {
        Fill(m_Background, {0, 0, m_Width, m_Height});
        DrawIcon();
        int baseline = m_TextY + m_Font->ascent;
        for (const std::u32string& line : m_Lines)
        {
            DrawText(line, m_TextX, baseline, m_Ink);
            baseline += m_LineHeight;
        }
        for (int i = 0; i < m_Count; ++i)
            DrawButton(i);
        XFlush(m_Display);
    }

    // Gives -1 between and outside the buttons, the same value m_Armed has when no button is held.
    int ButtonAt(int x, int y) const
    {
        for (int i = 0; i < m_Count; ++i)
            if (m_ButtonRects[i].Contains(x, y))
                return i;
        return -1;
    }

    // Closed without a button: what Escape answers, or the default when Escape answers nothing.
    int CloseAnswer() const { return m_Buttons[m_Escape >= 0 ? m_Escape : m_Default].answer; }

    void MoveFocus(int step)
    {
        // Adding m_Count keeps the sum from going negative: from button 0 a step of -1 among three
        // gives (0 - 1 + 3) % 3 = 2.
        m_Focus = (m_Focus + step + m_Count) % m_Count;
        Draw();
    }

    // Blocks in XNextEvent until a key, the mouse, a close request or the loss of the window gives
    // an answer. It has no time limit.
    int Loop()
    {
        for (;;)
        {
            XEvent event;
            XNextEvent(m_Display, &event);
            if (event.xany.window != m_Window)
                continue;
            switch (event.type)
            {
            case Expose:
                // Exposures come in runs that count down to zero. As Draw repaints everything, the
                // last one is enough.
                if (event.xexpose.count == 0)
                    Draw();
                break;
            // The focus has to wait for this event, because X refuses it to a window that is not
            // viewable yet.
            case MapNotify:
                // With nobody to give it the keyboard, the box takes it itself.
                if (!m_Managed)
                    XSetInputFocus(m_Display, m_Window, RevertToParent, CurrentTime);
                break;
            case KeyPress:
            {
                // Index 0 is the key without modifiers, so Shift is read from the state. Tab and
                // the arrows act on the press and therefore repeat while held; any other key is
                // just remembered here until its release.
                const KeySym key = XLookupKeysym(&event.xkey, 0);
                const bool shift = (event.xkey.state & ShiftMask) != 0;
                if (key == XK_Tab || key == XK_ISO_Left_Tab)
                    MoveFocus(shift || key == XK_ISO_Left_Tab ? -1 : 1);
                else if (key == XK_Right || key == XK_Down)
                    MoveFocus(1);
                else if (key == XK_Left || key == XK_Up)
                    MoveFocus(-1);
                else
                    m_PressedKey = event.xkey.keycode;
                break;
            }
            case KeyRelease:
            {
                // Only a key pressed while the box had the keyboard answers it: the release of the
                // key that opened it does not.
                if (event.xkey.keycode != m_PressedKey)
                    break;
                // X keycodes start at 8, so zero matches no key.
                m_PressedKey = 0;
                const KeySym key = XLookupKeysym(&event.xkey, 0);
                if (key == XK_Return || key == XK_KP_Enter || key == XK_space)
                    return m_Buttons[m_Focus].answer;
                // A box without an escape button ignores Escape.
                if (key == XK_Escape && m_Escape >= 0)
                    return m_Buttons[m_Escape].answer;
                break;
            }
            case ButtonPress:
                if (event.xbutton.button == Button1)
                {
                    // A press arms the button and moves the focus to it but answers nothing yet.
                    // Beside the buttons this gives -1 and the focus stays where it was.
                    m_Armed = ButtonAt(event.xbutton.x, event.xbutton.y);
                    if (m_Armed >= 0)
                        m_Focus = m_Armed;
                    Draw();
                }
                break;
            case ButtonRelease:
                if (event.xbutton.button == Button1 && m_Armed >= 0)
                {
                    // The button answers when the release falls on it too, so dragging away
                    // cancels. X reports the release to the box even outside its window, where
                    // ButtonAt gives -1. m_Armed is cleared first so that Draw shows the button
                    // raised again.
                    const int armed = m_Armed;
                    m_Armed = -1;
                    if (ButtonAt(event.xbutton.x, event.xbutton.y) == armed)
                        return m_Buttons[armed].answer;
                    Draw();
                }
                break;
            case ClientMessage:
                if (event.xclient.format == 32 && Atom(event.xclient.data.l[0]) == m_DeleteWindow)
                    return CloseAnswer();
                break;
            // The window went away under the box. It counts as closed, and m_Destroyed keeps
            // GiveFocusBack and the destructor from destroying it again.
            case DestroyNotify:
                m_Destroyed = true;
                return CloseAnswer();
            default: break;
            }
        }
    }

    // With no window manager the keyboard goes back to where it was, once the box is gone.
    void GiveFocusBack()
    {
        // None and PointerRoot are special values, not windows the keyboard could be returned to.
        if (m_Managed || m_PreviousFocus == None || m_PreviousFocus == PointerRoot || m_PreviousFocus == m_Window)
            return;
        if (!m_Destroyed)
        {
            XDestroyWindow(m_Display, m_Window);
            m_Destroyed = true;
        }
        // The old window may be gone by now; the error that follows is dropped by OnXError.
        XSetInputFocus(m_Display, m_PreviousFocus, RevertToParent, CurrentTime);
        // Waits for the server, so the focus request has been handled before the caller gets its
        // answer.
        XSync(m_Display, False);
    }

    // Borrowed; AdoptedDisplay closes it.
    Display* m_Display;
    int m_Screen;
    Window m_Root;
    // Zero when there is no owner. The box does not own this window, and it can disappear at any
    // time.
    Window m_Owner;
    Look m_Look;
    bool m_Topmost;
    WndMessageBoxButton m_Buttons[3];
    Rect m_ButtonRects[3];
    int m_Count = 0;
    int m_Default = 0;
    int m_Focus = 0;
    // Stays -1 when no button answers Escape.
    int m_Escape = -1;
    int m_Armed = -1; // the button the mouse went down on
    // Keycode of the key whose release may answer the box; 0 for none.
    unsigned m_PressedKey = 0;
    std::u32string m_Text;
    std::u32string m_Caption;
    std::vector<std::u32string> m_Lines;

    XFontStruct* m_Font = nullptr;
    int m_LineHeight = 0;
    // Position and inner size; the border of one pixel comes on top.
    int m_X = 0, m_Y = 0, m_Width = 0, m_Height = 0;
    int m_TextX = 0, m_TextY = 0;
    Rect m_IconRect;
    bool m_Managed = false;
    Window m_Window = None;
    bool m_Destroyed = false;
    Window m_PreviousFocus = None;
    GC m_Gc = nullptr;
    Atom m_DeleteWindow = None;
    // Pixel values for the default colormap, filled in by Create.
    unsigned long m_Background = 0, m_Ink = 0, m_Face = 0, m_PressedFace = 0, m_Edge = 0, m_Accent = 0;
    unsigned long m_IconColour = 0, m_IconInk = 0;
};
} // namespace

// False means that no box was shown, for lack of a display or of a font, and `answer` is then
// unchanged. Otherwise it returns once the box has been answered.
bool wnd_ShowX11MessageBox(const char* text, const char* caption, uint32_t type, unsigned long owner, int& answer)
{
    // Null takes the display named by the DISPLAY environment variable.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // The connection does not go to programs started while the box is up.
    fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
    // Declared before the box so that it is destroyed after it: the box's destructor still sends
    // requests on this connection. It also has the error handler in place before the box's first
    // request.
    AdoptedDisplay adopted(display);
    Box box(display, text, caption, type, owner);
    return box.Run(answer);
}

#else

// Built without X11, it reports that no box was shown, just as when no display can be opened.
bool wnd_ShowX11MessageBox(const char*, const char*, uint32_t, unsigned long, int&)
{
    return false;
}

#endif
