/*
 * Keeps typed and printed text in one circular character buffer, treated as rows, and draws the
 * rows that end at the cursor. Update takes keys from the buffered keyboard or the terminal and
 * passes them to HandleKey, which edits the cursor's row, recalls history or, on Enter, hands the
 * row to Execute and prints the result. Code that moves m_Cursor must also refresh g_nConsoleRow,
 * since Draw places its window by that global. Text mode must be set before the console is
 * created, because the constructor opens the terminal input only then.
 */
#include "library/console/TConsole.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/foundation/TStrSplit.h"
#include "library/foundation/tmr.h"
#include "library/input/TBufferedKeyboard.h"
#include "library/input/TInputManager.h"
#include "library/render/TRender.h"
#include "library/render/font/TFont.h"
#include "platform/sys/SysConsole.h"
#include "platform/sys/SysTerminal.h"

TConsole* g_pConsole = nullptr;
int32_t g_nConsoleRow = 0;

namespace
{
constexpr int32_t MAX_TERMINAL_KEYS_PER_UPDATE = 128;
constexpr double BLINK_PERIOD = 0.5;

bool s_bTextMode = false;
// Remembers a prefix byte 224 until the next byte, which may only arrive in a later Update.
bool s_bExtendedKey = false;

// The first blank-separated word of the arguments, as a bounded copy.
void FirstWord(const char* args, char (&word)[64])
{
    while (*args == ' ')
        ++args;
    size_t n = 0;
    while (args[n] && args[n] != ' ' && n + 1 < sizeof(word))
    {
        word[n] = args[n];
        ++n;
    }
    word[n] = 0;
}

// Each line of printed text goes to the log on its own, so that a run's log shows what the console said;
// blank lines say nothing and are left out.
void LogPrinted(const char* text)
{
    while (*text)
    {
        const char* end = std::strchr(text, '\n');
        const size_t n = end ? size_t(end - text) : std::strlen(text);
        if (n > 0)
            dbg_Printf("console: %.*s\n", int(n), text);
        text += n;
        if (*text == '\n')
            ++text;
    }
}

// Reads a decimal integer and clamps it to the 32-bit range, whatever the width of long:
// 99999999999 gives INT32_MAX. Text that does not start with a number gives 0.
long ParseInteger(const char* args)
{
    char word[64];
    FirstWord(args, word);
    // strtol sets errno on overflow but never clears it, so a leftover ERANGE would turn a good
    // value into a limit.
    errno = 0;
    long v = std::strtol(word, nullptr, 10);
    if (errno == ERANGE || v > INT32_MAX)
        v = v < 0 ? INT32_MIN : INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    return v;
}
} // namespace

// The three variable handlers share one pattern: null args only read the variable, other args
// overwrite it, and both report the value it then has. The cast is unchecked, so userData must
// point to the handler's own type.
void ConsoleFloatVarHandler(void* userData, const char* args, TString& output)
{
    float* var = static_cast<float*>(userData);
    if (args)
    {
        char word[64];
        FirstWord(args, word);
        *var = std::strtof(word, nullptr);
    }
    output = TString::Format("%f", double(*var));
}

void ConsoleIntVarHandler(void* userData, const char* args, TString& output)
{
    int32_t* var = static_cast<int32_t*>(userData);
    if (args)
        *var = int32_t(ParseInteger(args));
    output = TString::Format("%d", *var);
}

void ConsoleBoolVarHandler(void* userData, const char* args, TString& output)
{
    uint8_t* var = static_cast<uint8_t*>(userData);
    if (args)
        *var = ParseInteger(args) != 0 ? 1 : 0;
    output = TString::Format("%d", *var ? 1 : 0);
}

TConsole::TConsole(TInputManager* inputManager, const char* backgroundName, const char* fontName)
    : m_pInputManager(inputManager), m_pKeyboard(inputManager ? inputManager->GetBufferedKeyboard() : nullptr),
      m_pBackground(nullptr), m_pFont(nullptr)
{
    if (g_pRender && backgroundName)
        m_pBackground = g_pRender->LoadTexture(backgroundName);
    if (g_pAssetMgr)
    {
        // The changed search place is needed only while the font is created; the pop afterwards
        // gives other loads their former search state.
        g_pAssetMgr->PushSearchState();
        g_pAssetMgr->StartSearchingAt("assets\\fonts.pak", false);
    }
    m_pFont = new TFont(g_pRender, fontName ? fontName : "");
    if (g_pAssetMgr)
        g_pAssetMgr->PopSearchState();
    if (s_bTextMode)
        sys_TerminalInputOpen(0);
}

TConsole::~TConsole()
{
    if (m_pBackground && g_pRender)
        g_pRender->ReleaseTexture(m_pBackground);
    delete m_pFont;
    // The list holds untyped pointers, so the commands must be deleted through their real type
    // before it is emptied. The variables they point to stay with their owners.
    for (void* item : m_Commands)
        delete static_cast<TConsoleCommand*>(item);
    m_Commands.Clear();
    if (s_bTextMode)
        sys_TerminalInputClose();
}

// Combines each byte with the key by exclusive-or, the key starting over every 8 characters. The
// length comes from strlen, so a scrambled name must hold no zero byte.
TString TConsole::UnscrambleName(const char* name)
{
    if (!name)
        return TString();
    const int32_t n = int32_t(std::strlen(name));
    TString out;
    char* text = out.Allocate(n);
    for (int32_t i = 0; i < n; ++i)
        text[i] = char(name[i] ^ CONSOLE_SCRAMBLE_KEY[i % CONSOLE_SCRAMBLE_KEY_LENGTH]);
    text[n] = 0;
    return out;
}

// Appends without looking for an equal name; with duplicates, Execute and RemoveCommand both take
// the first match in the list. userData is kept as a bare pointer and must stay valid until the
// command is removed.
void TConsole::AddCommand(const char* name, TConsoleCallback callback, void* userData, bool nameScrambled)
{
    TConsoleCommand* command =
        new TConsoleCommand{nameScrambled ? UnscrambleName(name) : TString(name ? name : ""), callback, userData};
    m_Commands.Append(command);
}

void TConsole::AddFloatVar(const char* name, float* var, bool nameScrambled)
{
    AddCommand(name, ConsoleFloatVarHandler, var, nameScrambled);
}

void TConsole::AddIntVar(const char* name, int32_t* var, bool nameScrambled)
{
    AddCommand(name, ConsoleIntVarHandler, var, nameScrambled);
}

void TConsole::AddBoolVar(const char* name, uint8_t* var, bool nameScrambled)
{
    AddCommand(name, ConsoleBoolVarHandler, var, nameScrambled);
}

void TConsole::RemoveCommand(const char* name)
{
    if (!name)
        return;
    TPtrListNode* prev = nullptr;
    for (TPtrListNode* node = m_Commands.Head(); node; prev = node, node = node->pNext)
    {
        TConsoleCommand* command = static_cast<TConsoleCommand*>(node->pItem);
        if (command->name.Equals(name))
        {
            m_Commands.Unlink(prev, node);
            delete command;
            return;
        }
    }
}

// Splits off the first word and runs the command of that name: for "fov 90" the callback gets
// "90", for "fov" alone null. The result tells HandleKey whether to keep the line in the history.
bool TConsole::Execute(const char* line, TString& output)
{
    dbg_Printf("console: > %s\n", line ? line : "");
    TStrSplit split(line ? line : "");
    const char* word = split.Next(' ');
    const char* args = split.lastDelimiter ? split.Next(0) : nullptr;
    if (!word)
        word = "";
    if (lineHandler)
    {
        lineHandler(nullptr, line ? line : "", output);
        return true;
    }
    for (void* item : m_Commands)
    {
        TConsoleCommand* command = static_cast<TConsoleCommand*>(item);
        if (command->name.Equals(word))
        {
            if (command->callback)
                command->callback(command->userData, args, output);
            // Leaves at once, since the callback may have changed the list being walked.
            return true;
        }
    }
    Print("\nUnknown command.\n");
    output.Clear();
    return false;
}

void TConsole::Put(char c)
{
    m_TextBuffer[m_Cursor] = c;
    m_Cursor = (m_Cursor + 1) % CONSOLE_BUFFER_SIZE;
}

// Moves to the start of the next row and blanks it, for after a wrap it still holds old text. From
// cursor 2485, in row 31, the row start is 2480 and adding 80 gives 2560, which wraps to 0.
void TConsole::NewRow()
{
    m_Cursor = (RowStart() + CONSOLE_COLUMNS) % CONSOLE_BUFFER_SIZE;
    std::memset(&m_TextBuffer[m_Cursor], 0, CONSOLE_COLUMNS);
}

// Continues at the cursor's place in the current row, where PrintLine first starts a new one.
void TConsole::Print(TString text)
{
    sys_ConsoleWrite(text.c_str());
    LogPrinted(text.c_str());
    for (const char* p = text.c_str(); *p; ++p)
    {
        if (*p == '\n')
        {
            CutAtCursor();
            m_Cursor = (RowStart() + CONSOLE_COLUMNS) % CONSOLE_BUFFER_SIZE;
        }
        else
            Put(*p);
    }
    CutAtCursor();
    // Printed text moves the cursor too; the drawn window follows it.
    g_nConsoleRow = m_Cursor / CONSOLE_COLUMNS;
}

void TConsole::ClearText()
{
    std::memset(m_TextBuffer, 0, sizeof m_TextBuffer);
    m_Cursor = 0;
    g_nConsoleRow = 0;
}

void TConsole::PrintLine(const char* text)
{
    if (!text)
        text = "";
    sys_ConsoleWrite(text);
    LogPrinted(text);
    NewRow();
    for (const char* p = text; *p; ++p)
    {
        if (*p == '\t')
        {
            // Pads to the next multiple of 4 with at least one space: column 5 goes to 8, column 8
            // to 12. The cursor can stand in for the column because 80 is a multiple of 4.
            do
                Put(' ');
            while (m_Cursor % 4 != 0);
        }
        else if (*p == '\n')
            NewRow();
        else
            Put(*p);
    }
    CutAtCursor();
    g_nConsoleRow = m_Cursor / CONSOLE_COLUMNS;
}

void TConsole::Toggle()
{
    if (m_bOpen)
    {
        Close();
        return;
    }
    m_bOpen = true;
    if (m_pKeyboard)
        m_pKeyboard->Flush();
}

void TConsole::Close()
{
    m_bOpen = false;
    if (m_pInputManager)
    {
        m_pInputManager->Poll(1.0f);
        m_pInputManager->Poll(1.0f);
        m_pInputManager->FlushInput();
    }
}

bool TConsole::IsOpen() const
{
    return m_bOpen || s_bTextMode;
}

// Also forgets a pending 224, which would otherwise change the meaning of the next byte.
void TConsole::SetTextMode(bool on)
{
    s_bTextMode = on;
    s_bExtendedKey = false;
}

bool TConsole::IsTextMode()
{
    return s_bTextMode;
}

// Adding the ring size keeps the difference from going negative: write 2 and read 28 give 4.
int32_t TConsole::GetQueuedKeyCount() const
{
    return (m_KeyWrite - m_KeyRead + CONSOLE_KEY_RING_SIZE) % CONSOLE_KEY_RING_SIZE;
}

bool TConsole::PeekQueuedKey(int32_t i, int& key, char& c) const
{
    if (i < 0 || i >= GetQueuedKeyCount())
        return false;
    const QueuedKey& k = m_KeyRing[(m_KeyRead + i) % CONSOLE_KEY_RING_SIZE];
    key = k.key;
    c = k.c;
    return true;
}

TString TConsole::GetRow(int32_t row) const
{
    const char* src = &m_TextBuffer[((row % CONSOLE_ROWS + CONSOLE_ROWS) % CONSOLE_ROWS) * CONSOLE_COLUMNS];
    // A full row has no terminator among its 80 cells, hence the bounded length.
    const int32_t n = int32_t(strnlen(src, CONSOLE_COLUMNS));
    TString out;
    char* text = out.Allocate(n);
    std::memcpy(text, src, size_t(n));
    text[n] = 0;
    return out;
}

// Turns one terminal byte into a key code and a character for the ring that Update empties. The
// byte 224 only marks the next one as extended: 224 then 72 becomes CONSOLE_KEY_UP, while 72 alone
// is the letter H.
void TConsole::QueueTextKey(uint8_t c)
{
    if (c == 224)
    {
        s_bExtendedKey = true;
        return;
    }
    int key = 0; // a plain character: typed as it is
    char ch = char(c);
    if (s_bExtendedKey)
    {
        s_bExtendedKey = false;
        ch = 0;
        switch (c)
        {
        case 72: key = CONSOLE_KEY_UP; break;
        case 75: key = CONSOLE_KEY_LEFT; break;
        case 77: key = CONSOLE_KEY_RIGHT; break;
        case 80: key = CONSOLE_KEY_DOWN; break;
        default: key = c; break;
        }
    }
    else
    {
        switch (c)
        {
        // A terminal's Escape arrives as a lone ESC.
        case 27:
            key = CONSOLE_KEY_ESCAPE;
            ch = 0;
            break;
        case 8:
            key = CONSOLE_KEY_BACKSPACE;
            ch = 0;
            break;
        case 9:
            key = CONSOLE_KEY_TAB;
            ch = '\t';
            break;
        case 10:
        case 13:
            key = CONSOLE_KEY_ENTER;
            ch = 0;
            break;
        case 96:
            key = CONSOLE_KEY_GRAVE;
            ch = 0;
            break;
        default: break;
        }
    }
    switch (key)
    {
    case CONSOLE_KEY_BACKSPACE:
    case CONSOLE_KEY_GRAVE:
    case CONSOLE_KEY_UP:
    case CONSOLE_KEY_LEFT:
    case CONSOLE_KEY_RIGHT:
    case CONSOLE_KEY_DOWN: break;
    case CONSOLE_KEY_TAB: sys_ConsoleWrite("*"); break;
    case CONSOLE_KEY_ENTER: sys_ConsoleWrite("\n"); break;
    default:
        if (ch)
        {
            const char echo[2] = {ch, 0};
            sys_ConsoleWrite(echo);
        }
        break;
    }
    // Equal indexes mean an empty ring, so the write index must not catch up with the read index;
    // at most 29 keys wait.
    const int32_t next = (m_KeyWrite + 1) % CONSOLE_KEY_RING_SIZE;
    if (next == m_KeyRead)
        return; // full: one entry is kept free, the key is dropped
    m_KeyRing[m_KeyWrite] = {uint8_t(key), ch};
    m_KeyWrite = next;
}

// Keeps at most the first 39 characters; strncpy writes no terminator for a longer line, so one is
// set explicitly.
void TConsole::StoreHistory(const char* line)
{
    char* entry = m_History[m_HistoryWrite];
    std::strncpy(entry, line, CONSOLE_HISTORY_ENTRY - 1);
    entry[CONSOLE_HISTORY_ENTRY - 1] = 0;
    if (++m_HistoryWrite == CONSOLE_HISTORY_SIZE)
    {
        m_HistoryWrite = 0;
        if (m_HistoryOldest == 0)
            m_HistoryOldest = 1;
    }
}

void TConsole::TypeHistoryEntry(int32_t index)
{
    for (const char* p = m_History[index]; *p; ++p)
        Put(*p);
}

void TConsole::HandleKey(int key, char c)
{
    switch (key)
    {
    case CONSOLE_KEY_ESCAPE: m_Cursor = RowStart(); break;
    case CONSOLE_KEY_BACKSPACE:
        if (m_Cursor % CONSOLE_COLUMNS != 0)
            --m_Cursor;
        break;
    case CONSOLE_KEY_ENTER:
    {
        const int32_t start = RowStart();
        if (m_Cursor == start)
            break;
        // The row is copied before Execute, because anything the command prints moves the cursor
        // and may write over the text. n is at most 79, so the terminator fits.
        char line[CONSOLE_COLUMNS + 1];
        const int32_t n = m_Cursor - start;
        std::memcpy(line, &m_TextBuffer[start], size_t(n));
        line[n] = 0;
        TString output;
        if (Execute(line, output))
        {
            StoreHistory(line);
            const int32_t len = output.Length();
            // The closing newline leaves the cursor on a fresh row for the next input; with empty
            // output, PrintLine's own new row does that.
            if (len > 0 && output.c_str()[len - 1] != '\n')
                output.Append("\n");
        }
        m_HistoryCursor = m_HistoryWrite;
        PrintLine(output.c_str());
        break;
    }
    case CONSOLE_KEY_GRAVE: Close(); break;
    case CONSOLE_KEY_UP:
        m_Cursor = RowStart();
        if (m_HistoryCursor != m_HistoryOldest)
        {
            // Adding 31 modulo 32 steps back by one, from 0 to 31. With three lines stored the
            // cursor is at 3, and Up brings entries 2, 1 and 0, then an empty row.
            m_HistoryCursor = (m_HistoryCursor + CONSOLE_HISTORY_SIZE - 1) % CONSOLE_HISTORY_SIZE;
            TypeHistoryEntry(m_HistoryCursor);
        }
        break;
    case CONSOLE_KEY_DOWN:
        m_Cursor = RowStart();
        if (m_HistoryCursor != m_HistoryWrite)
        {
            m_HistoryCursor = (m_HistoryCursor + 1) % CONSOLE_HISTORY_SIZE;
            TypeHistoryEntry(m_HistoryCursor);
        }
        break;
    default:
        if (c)
            Put(c);
        break;
    }
    // The zero written at the cursor is what erases: Escape and Backspace only move the cursor
    // back, and drawing stops at a row's first zero.
    CutAtCursor();
    g_nConsoleRow = m_Cursor / CONSOLE_COLUMNS;
}

void TConsole::Update()
{
    if (!IsOpen())
        return;
    if (s_bTextMode)
    {
        uint8_t keys[MAX_TERMINAL_KEYS_PER_UPDATE];
        const int32_t n = sys_TerminalInputRead(keys, MAX_TERMINAL_KEYS_PER_UPDATE);
        for (int32_t i = 0; i < n; ++i)
            QueueTextKey(keys[i]);
    }
    else if (m_pKeyboard)
    {
        m_pKeyboard->Read();
        // A key may close the console: what follows it in this read is not typed into it.
        while (m_bOpen && m_pKeyboard->HasEvent())
        {
            HandleKey(m_pKeyboard->GetKey(), m_pKeyboard->GetChar());
            m_pKeyboard->NextEvent();
        }
    }
    while (m_KeyRead != m_KeyWrite)
    {
        const QueuedKey k = m_KeyRing[m_KeyRead];
        // The entry is released before it is handled, so a command that calls Update again does
        // not receive the same key.
        m_KeyRead = (m_KeyRead + 1) % CONSOLE_KEY_RING_SIZE;
        HandleKey(k.key, k.c);
    }
}

void TConsole::Draw()
{
    if (!IsOpen() || !g_pRender || !m_pFont)
        return;
    TRender* r = g_pRender;
    r->PushState();
    r->PushMatrices();
    r->SetState(0);
    r->AddStateBits(17);
    r->RemoveRenderFlags(24);
    r->SetVertexFormat(72);
    r->SetTexture(m_pBackground);
    TRenderRect view{};
    r->GetViewport(&view);
    m_Viewport[0] = view.x;
    m_Viewport[1] = view.y;
    m_Viewport[2] = view.width;
    m_Viewport[3] = view.height;

    const int32_t fontHeight = m_pFont->GetLineHeight() > 0 ? m_pFont->GetLineHeight() : 1;
    int32_t height = int32_t(0.8 * double(view.height));
    m_VisibleLines = height / fontHeight;
    // The buffer has only 32 rows, so a small font shrinks the window instead: 384 pixels at line
    // height 10 would be 38 lines, and become 32 lines and 320 pixels.
    if (m_VisibleLines > CONSOLE_ROWS)
    {
        m_VisibleLines = CONSOLE_ROWS;
        height = CONSOLE_ROWS * fontHeight;
    }
    if (m_VisibleLines < 1)
        m_VisibleLines = 1;
    r->SetViewport(view.x, view.y, view.width, height);
    struct Corner
    {
        uint32_t colour;
        float u, v;
    };
    const Corner corners[4] = {
        {0xD0FFFFFFu, 0.0f, 0.0f}, {0u, 0.0f, 1.0f}, {0u, 1.0f, 1.0f}, {0xD0FFFFFFu, 1.0f, 0.0f}};
    r->DrawScreenQuad(float(view.x), float(view.y), 1.02f, float(view.width), float(height), corners);

    // The cursor's row is the bottom line; the rows above it are the ones before it, wrapping.
    for (int32_t line = 0; line < m_VisibleLines; ++line)
    {
        const int32_t row = (g_nConsoleRow - (m_VisibleLines - 1) + line + 2 * CONSOLE_ROWS) % CONSOLE_ROWS;
        char text[CONSOLE_COLUMNS + 1];
        const char* src = &m_TextBuffer[row * CONSOLE_COLUMNS];
        const size_t n = strnlen(src, CONSOLE_COLUMNS);
        std::memcpy(text, src, n);
        text[n] = 0;
        const int32_t y = line * fontHeight + view.y - 3;
        const int32_t x = view.x + 10;
        const int32_t width = m_pFont->GetTextWidth(text);
        if (width > 0)
            m_pFont->DrawText(TRenderRect{x, y, width, fontHeight}, 1.01f, 0xFFFFFFFFu, 0xFFFFFFFFu, text, false);
        if (line == m_VisibleLines - 1 && m_bCursorVisible)
        {
            const int32_t cw = m_pFont->GetTextWidth("_");
            if (cw > 0)
                m_pFont->DrawText(TRenderRect{x + width, y, cw, fontHeight}, 1.01f, 0xFFFFFFFFu, 0xFFFFFFFFu, "_",
                                  false);
        }
    }
    const double now = double(tmr_GetTime());
    if (now - m_LastBlinkTime > BLINK_PERIOD)
    {
        m_bCursorVisible = !m_bCursorVisible;
        m_LastBlinkTime = now;
    }
    if (!m_StatusText.IsEmpty())
    {
        const int32_t width = m_pFont->GetTextWidth(m_StatusText.c_str());
        const int32_t scale = view.width / 640;
        // At a view width of 640 the text ends 10 pixels from the right edge: 100 pixels of text
        // start at 530.
        const int32_t x = view.x + (630 - width) * scale;
        if (width > 0)
            m_pFont->DrawText(TRenderRect{x, view.y + 8, width, fontHeight}, 1.01f, 0xFFFF0000u, 0xFFFF0000u,
                              m_StatusText.c_str(), false);
    }
    // Undoes the narrowed viewport, then pops in the reverse order of the pushes.
    r->SetViewport(view.x, view.y, view.width, view.height);
    r->PopMatrices();
    r->PopState();
}

// Replaces an existing console, whose commands are lost and must be registered again. The old one
// goes first because in text mode its destructor closes the terminal input, which must not happen
// after the new one has opened it.
void CreateConsole(TInputManager* inputManager, const char* backgroundName, const char* fontName)
{
    delete g_pConsole;
    g_pConsole = new TConsole(inputManager, backgroundName, fontName);
}

// Nulls the pointer so that a later RemoveConsoleCommand does nothing.
void DestroyConsole()
{
    delete g_pConsole;
    g_pConsole = nullptr;
}

void RemoveConsoleCommand(const char* name)
{
    if (g_pConsole)
        g_pConsole->RemoveCommand(name);
}
