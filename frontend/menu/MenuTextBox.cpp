/*
 * Keeps the text as one flat, null-terminated buffer, edits it from key and character events, and
 * draws the part of it that fits the box. Edits and SetText only mark the line layout dirty; the
 * next call that needs lines rebuilds m_Lines from the buffer, so caret and selection are stored
 * as buffer indices and not as rows. Update then scrolls m_iFirstLine to the caret, and Draw shows
 * the rows from there. Layout and drawing work in pixels, with y growing upwards.
 */
#include "frontend/menu/MenuTextBox.h"

#include <algorithm>
#include <cstring>

#include "frontend/menu/MenuManager.h"

namespace
{
constexpr uint32_t kTextColour = 0xFFFFFFFFu;
constexpr float kCaretWidth = 2.0f;   // menu units
constexpr float kVerticalMargin = 4.0f;
constexpr float kOverlayZ = 2.0f;
// In front of the frame, which is drawn at the box's own depth: of two quads at one depth the depth
// buckets draw the later first, under the earlier. The caret and the marker stand in front of the
// text, the overlay in front of everything.
constexpr float kTextZ = 0.25f;
constexpr float kCaretZ = 0.5f;

bool Printable(int32_t ch)
{
    // Zero and control codes fail here, so a line break can enter by typing only through the Enter
    // key.
    return ch >= 32 && ch < 127;
}
}  // namespace

// Sizes are rounded before they are scaled: a width of 100 becomes 96 units, then pixels. A
// negative capacity counts as 0, and the extra buffer byte keeps room for the terminator even
// then.
MenuTextBox::MenuTextBox(float x, float y, float width, float height, int32_t capacity, int32_t fontId,
                         uint32_t options)
    : m_uOptions(options | MENUTEXTBOX_BASE),
      m_Buffer(size_t(std::max(capacity, 0)) + 1, '\0'),
      m_iCapacity(std::max(capacity, 0)),
      m_pFont(pMenuSystem ? pMenuSystem->GetMenuFont(fontId) : nullptr),
      m_fX(x * GetScreenScaleX()),
      m_fY(y * GetScreenScaleY()),
      m_fWidth(MenuRoundDown32(width) * GetScreenScaleX()),
      m_fHeight(MenuRoundDown32(height) * GetScreenScaleY()),
      m_fMarginX(10.0f * GetScreenScaleX()),
      m_fMarginY(kVerticalMargin * GetScreenScaleY()),
      m_fInnerHeight(std::max(m_fHeight - 2.0f * m_fMarginY, 0.0f)),
      m_pFrame(new MenuPanel(width, height, (options & MENUTEXTBOX_TITLE_STRIP) ? 2 : 0)),
      m_Caret("Red", 32.0f, 32.0f, true)
{
    SetPosition(m_fX, m_fY, GetZ());
    SetFlags(MENUNODE_TARGET);
    // Boxes without this option keep a null marker, which is why Update tests it first.
    if (m_uOptions & MENUTEXTBOX_EDITABLE)
    {
        // Turns about its middle at the right edge while the text runs past the lines in view.
        m_pMarker = new MenuSkull();
        m_pMarker->GetQuad().SetPosition(Vec3{-16.0f, -16.0f, 0.0f}, false);
        m_pMarker->SetPosition(m_fWidth - 16.0f * GetScreenScaleX(), m_fHeight / 2.0f, kCaretZ);
        m_pMarker->SetFlags(MENUNODE_HIDDEN);
        AddChild(m_pMarker);
    }
    m_pOverlay = new MenuImage(MenuRoundDown32(width), MenuRoundDown32(height), "half_alpha");
    m_pOverlay->SetZ(kOverlayZ);
    m_pOverlay->SetFlags(MENUNODE_HIDDEN);
    AddChild(m_pOverlay);
}

MenuTextBox::~MenuTextBox()
{
    delete m_pOverlay;
    delete m_pMarker;
    delete m_pFrame;
}

// --- text ------------------------------------------------------------------------------------------

void MenuTextBox::SetText(const char* text, bool truncate)
{
    size_t length = text ? std::strlen(text) : 0;
    if (length > size_t(m_iCapacity))
    {
        // A text of exactly the capacity is kept whole. With capacity 8, 8 characters stay 8, but
        // 9 are cut to 7.
        if (truncate)
            length = size_t(std::max(m_iCapacity - 1, 0));
        else
        {
            // The capacity stays raised afterwards, so later typing may fill the larger buffer
            // too.
            m_iCapacity = int32_t(length);
            m_Buffer.resize(length + 1);
        }
    }
    // A null text has length 0 and must not reach memcpy.
    if (length)
        std::memcpy(m_Buffer.data(), text, length);
    m_Buffer[length] = '\0';
    m_iLength = int32_t(length);
    m_iCaret = 0;
    m_iSelStart = m_iSelEnd = 0;
    m_iFirstLine = 0;
    // m_bChanged is left alone here: only Insert and Erase raise it, so it tells of edits by the
    // player and not of text set by the program.
    m_bLayoutDirty = true;
}

void MenuTextBox::SetEnterCallback(MenuTextBoxEnterCallback fn, intptr_t user)
{
    m_Enter.fn = fn;
    m_Enter.user = user;
}

void MenuTextBox::SetSelection(int32_t start, int32_t end)
{
    // Either order is accepted. In a text of 5 characters, (7, 3) is clamped to (5, 3) and stored
    // as 3 to 5; equal ends mean no selection.
    start = std::clamp(start, 0, m_iLength);
    end = std::clamp(end, 0, m_iLength);
    m_iSelStart = std::min(start, end);
    m_iSelEnd = std::max(start, end);
}

void MenuTextBox::SetCaret(int32_t index)
{
    m_iCaret = std::clamp(index, 0, m_iLength);
}

// The caller must pass a range inside the text and correct the caret itself. The + 1 carries the
// terminator along: erasing 2 at index 1 of "abcd" moves 4 - 1 - 2 + 1 = 2 bytes, "d" and the
// null, leaving "ad".
void MenuTextBox::Erase(int32_t at, int32_t count)
{
    char* p = m_Buffer.data();
    std::memmove(p + at, p + at + count, size_t(m_iLength - at - count) + 1);
    m_iLength -= count;
    m_bChanged = true;
    m_bLayoutDirty = true;
}

bool MenuTextBox::EraseSelection()
{
    if (m_iSelEnd <= m_iSelStart)
        return false;
    Erase(m_iSelStart, m_iSelEnd - m_iSelStart);
    m_iCaret = m_iSelStart;
    m_iSelStart = m_iSelEnd = 0;
    return true;
}

void MenuTextBox::Insert(char ch)
{
    // The selection goes before the capacity test, so a full box can still have selected text
    // typed over. With nothing selected, a full box drops the character.
    EraseSelection();
    if (m_iLength >= m_iCapacity)
        return;
    char* p = m_Buffer.data();
    // The tail moves up with its terminator. A length below the capacity guarantees the spare byte
    // for it.
    std::memmove(p + m_iCaret + 1, p + m_iCaret, size_t(m_iLength - m_iCaret) + 1);
    p[m_iCaret] = ch;
    ++m_iLength;
    ++m_iCaret;
    m_bChanged = true;
    m_bLayoutDirty = true;
}

// --- keyboard --------------------------------------------------------------------------------------

bool MenuTextBox::HandleKey(int32_t key)
{
    if (!Editable())
        return false;
    if (key == MENUKEY_ENTER)
    {
        if (m_uOptions & MENUTEXTBOX_TITLE_STRIP)
        {
            if (m_Enter.fn)
                m_Enter.fn(m_Enter.user);
            return false;
        }
        Insert('\n');
        return true;
    }
    if (key == MENUKEY_BACKSPACE)
    {
        // Removing a selection uses up the key press; a single character goes only when nothing
        // was selected.
        if (!EraseSelection() && m_iCaret > 0)
        {
            Erase(m_iCaret - 1, 1);
            --m_iCaret;
        }
        return true;
    }
    if (key == MENUKEY_DELETE)
    {
        if (!EraseSelection() && m_iCaret < m_iLength)
            Erase(m_iCaret, 1);
        return true;
    }
    if (key == MENUKEY_INSERT)
        return true;

    // The editing keys have returned by now, so the rest only moves the caret. GetCaretLine brings
    // the layout up to date, and a layout has at least one line, so the index is valid even for an
    // empty text.
    const int32_t lineIndex = GetCaretLine();
    const Line line = m_Lines[size_t(lineIndex)];
    switch (key)
    {
    case MENUKEY_HOME:
        m_iCaret = line.start;
        break;
    case MENUKEY_END:
        m_iCaret = LineEnd(line);
        break;
    case MENUKEY_LEFT:
        m_iCaret = std::max(m_iCaret - 1, 0);
        break;
    case MENUKEY_RIGHT:
        m_iCaret = std::min(m_iCaret + 1, m_iLength);
        break;
    case MENUKEY_UP:
    case MENUKEY_DOWN:
    {
        // On the first or last line the caret stays where it is, but the selection is still
        // dropped below.
        const int32_t to = lineIndex + (key == MENUKEY_UP ? -1 : 1);
        if (to < 0 || to >= int32_t(m_Lines.size()))
            break;
        const Line& next = m_Lines[size_t(to)];
        // The column is counted in characters, not pixels, and isn't remembered: from column 7 to
        // a line of 3 the caret lands at 3, and moving back gives column 3.
        m_iCaret = std::min(next.start + (m_iCaret - line.start), LineEnd(next));
        break;
    }
    default:
        return false;
    }
    m_iSelStart = m_iSelEnd = 0;
    return true;
}

bool MenuTextBox::HandleChar(int32_t ch)
{
    if (!Editable())
        return false;
    // Printable has to come first: strchr given 0 would find the terminator of the refused set. A
    // refused character is still swallowed.
    if (Printable(ch) && !(m_pRefusedChars && std::strchr(m_pRefusedChars, ch)))
        Insert(char(ch));
    return true;
}

void MenuTextBox::LoseFocus()
{
    MenuControl::LoseFocus();
    // A title-strip box can call this on Enter and again when it is left, so the callback must
    // bear repeated calls.
    if (m_Enter.fn)
        m_Enter.fn(m_Enter.user);
}

void MenuTextBox::Enable()
{
    MenuControl::Enable();
    m_pOverlay->SetFlags(MENUNODE_HIDDEN);
}

void MenuTextBox::Disable()
{
    MenuControl::Disable();
    m_pOverlay->ClearFlags(MENUNODE_HIDDEN);
}

void MenuTextBox::GetBounds(MenuBounds* out)
{
    *out = MenuBounds{0, 0, int32_t(m_fWidth), int32_t(m_fHeight)};
}

// --- layout ----------------------------------------------------------------------------------------

float MenuTextBox::LineHeight() const
{
    return m_pFont ? float(m_pFont->GetHeight()) * GetScreenScaleY() : 0.0f;
}

float MenuTextBox::TextWidth(int32_t start, int32_t end) const
{
    if (!m_pFont)
        return 0.0f;
    float width = 0.0f;
    // The cast keeps bytes above 127 from turning into negative character codes.
    for (int32_t i = start; i < end; ++i)
        width += float(m_pFont->GetCharWidth(uint8_t(m_Buffer[size_t(i)]))) * GetScreenScaleX();
    return width;
}

// Breaks the text in one pass. With room for 4 equally wide characters, "ab cd" overflows at "d",
// giving {0, 3, wrapped} with the space and then {3, 2}. Line breaks are the only characters that
// belong to no line.
void MenuTextBox::Layout()
{
    if (!m_bLayoutDirty)
        return;
    m_bLayoutDirty = false;
    m_Lines.clear();
    const float inner = m_fWidth - 2.0f * m_fMarginX;
    const char* text = m_Buffer.data();
    int32_t start = 0, lastSpace = -1;
    for (int32_t i = 0; i < m_iLength; ++i)
    {
        if (text[i] == '\n')
        {
            m_Lines.push_back(Line{start, i - start, false});
            start = i + 1;
            lastSpace = -1;
            continue;
        }
        // A word wider than the line stays whole on it; it is cut where the box ends.
        if (m_pFont && lastSpace >= start && TextWidth(start, i + 1) > inner)
        {
            m_Lines.push_back(Line{start, lastSpace + 1 - start, true});
            start = lastSpace + 1;
            // The carried-over word has no space yet, so it can't be broken until one follows it.
            lastSpace = -1;
        }
        if (text[i] == ' ')
            lastSpace = i;
    }
    // Pushed even when empty, so m_Lines is never empty after a layout and a text ending in a line
    // break gets a last empty line for the caret.
    m_Lines.push_back(Line{start, m_iLength - start, false});
}

const std::vector<MenuTextBox::Line>& MenuTextBox::GetLines()
{
    Layout();
    return m_Lines;
}

int32_t MenuTextBox::LineOf(int32_t index)
{
    Layout();
    int32_t found = 0;
    for (size_t i = 0; i < m_Lines.size(); ++i)
        if (m_Lines[i].start <= index)
            found = int32_t(i);
    return found;
}

int32_t MenuTextBox::LineEnd(const Line& line) const
{
    // The caret stops before the space a wrapped line broke at: after it is the next line.
    return line.start + line.length - (line.wrapped && line.length > 0 ? 1 : 0);
}

int32_t MenuTextBox::GetCaretLine()
{
    return LineOf(m_iCaret);
}

int32_t MenuTextBox::GetVisibleLineCount() const
{
    const float line = LineHeight();
    // Partial lines don't count: an inner height of 56 with lines of 20 shows 2. Without a font
    // the height is 0, and the answer is 1.
    return line > 0.0f ? std::max(int32_t(m_fInnerHeight / line), 1) : 1;
}

void MenuTextBox::ScrollToCaret()
{
    const int32_t caretLine = GetCaretLine();
    const int32_t visible = GetVisibleLineCount();
    if (caretLine < m_iFirstLine)
        m_iFirstLine = caretLine;
    else if (caretLine >= m_iFirstLine + visible)
        m_iFirstLine = caretLine - visible + 1;
    m_iFirstLine = std::clamp(m_iFirstLine, 0, int32_t(m_Lines.size()) - 1);
}

void MenuTextBox::Update(float dt)
{
    MenuControl::Update(dt);
    // Also refreshes m_Lines, which the overflow test below counts.
    ScrollToCaret();
    if (m_pMarker)
    {
        const bool overflows = int32_t(m_Lines.size()) > GetVisibleLineCount();
        if (overflows)
            m_pMarker->ClearFlags(MENUNODE_HIDDEN);
        else
            m_pMarker->SetFlags(MENUNODE_HIDDEN);
    }
}

// --- drawing ---------------------------------------------------------------------------------------

void MenuTextBox::Draw()
{
    ClearFlags(MENUNODE_HOVER);
    m_pFrame->Draw();
    if (!m_pFont || !g_pRender)
        return;
    Layout();
    TRender& render = *g_pRender;
    // Taken once as the base of each character's matrix. The offset is turned by it before being
    // added, so the text follows a rotated box.
    Mat34 world;
    render.GetWorldMatrix(&world);
    const float lineHeight = LineHeight();
    const int32_t visible = GetVisibleLineCount();
    const float right = m_fWidth - m_fMarginX;
    auto lineY = [&](int32_t row) {
        // A box of one line holds it in its middle; taller boxes fill from the top.
        return visible == 1 ? (m_fHeight - lineHeight) / 2.0f : m_fHeight - m_fMarginY - float(row + 1) * lineHeight;
    };
    auto at = [&](float x, float y) {
        Mat34 m = world;
        Vec3 turned;
        world.RotateVector(&turned, Vec3{x, y, kTextZ});
        m.pos += turned;
        return m;
    };
    for (int32_t row = 0; row < visible; ++row)
    {
        const int32_t index = m_iFirstLine + row;
        // The text may have shrunk since Update last set the first line.
        if (index >= int32_t(m_Lines.size()))
            break;
        const Line& line = m_Lines[size_t(index)];
        float x = m_fMarginX;
        for (int32_t i = line.start; i < line.start + line.length; ++i)
        {
            const int32_t ch = uint8_t(m_Buffer[size_t(i)]);
            const float advance = float(m_pFont->GetCharWidth(ch)) * GetScreenScaleX();
            // The rest of the line is dropped at the first character that would cross the margin.
            if (x + advance > right)
                break;
            m_pFont->DrawChar(ch, 1.0f, at(x, lineY(row)), kTextColour);
            x += advance;
        }
    }
    // The caret below must start from the box's own matrix, whatever drawing the characters left
    // set.
    render.SetWorldMatrix(world);

    const int32_t caretLine = GetCaretLine();
    const bool inView = caretLine >= m_iFirstLine && caretLine < m_iFirstLine + visible;
    if (MenuControl::s_pFocused != this || !Editable() || !inView)
        return;
    const Line& line = m_Lines[size_t(caretLine)];
    // A caret beyond the cut-off part of a long word rests at the right margin.
    const float x = std::min(m_fMarginX + TextWidth(line.start, m_iCaret), right);
    m_Caret.SetSize(kCaretWidth, float(m_pFont->GetHeight()));
    const float y = lineY(caretLine - m_iFirstLine);
    // The caret quad takes menu units, so the pixel scale is divided out again: pixel 30 at scale
    // 1.5 is unit 20.
    m_Caret.SetPosition(Vec3{x / GetScreenScaleX(), y / GetScreenScaleY(), kCaretZ}, true);
    m_Caret.Draw();
}
