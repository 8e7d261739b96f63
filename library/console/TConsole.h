#pragma once
// The developer console: a window of 32 rows of 80 columns over the top of the screen, a line editor with a history,
// and a registry of named commands and variables. Typing a line and Enter runs the command named by its first word with
// the rest of the line as its arguments.
//
// In text-console mode (the dedicated server) keys come from the process's terminal instead of the buffered keyboard,
// and the console is always open.
#include <cstddef>
#include <cstdint>

#include "library/foundation/TPtrList.h"
#include "library/foundation/TString.h"

class TInputManager;
class TBufferedKeyboard;
class TFont;
struct TTextureRecord;

constexpr int32_t CONSOLE_ROWS = 32;
constexpr int32_t CONSOLE_COLUMNS = 80;
constexpr int32_t CONSOLE_BUFFER_SIZE = CONSOLE_ROWS * CONSOLE_COLUMNS;
constexpr int32_t CONSOLE_HISTORY_SIZE = 32;
constexpr int32_t CONSOLE_HISTORY_ENTRY = 40; // 39 characters and the terminator
constexpr int32_t CONSOLE_KEY_RING_SIZE = 30;

// Key codes the line editor acts on (the keyboard's scan codes).
constexpr int CONSOLE_KEY_ESCAPE = 1;
constexpr int CONSOLE_KEY_BACKSPACE = 14;
constexpr int CONSOLE_KEY_TAB = 15;
constexpr int CONSOLE_KEY_ENTER = 28;
constexpr int CONSOLE_KEY_GRAVE = 41;
constexpr int CONSOLE_KEY_UP = 200;
constexpr int CONSOLE_KEY_LEFT = 203;
constexpr int CONSOLE_KEY_RIGHT = 205;
constexpr int CONSOLE_KEY_DOWN = 208;

// The key that restores names stored scrambled; any text of up to 8 characters would do.
constexpr char CONSOLE_SCRAMBLE_KEY[] = "\x15\x2A\x07\x31\x0C\x22\x19\x0E";
constexpr int32_t CONSOLE_SCRAMBLE_KEY_LENGTH = int32_t(sizeof(CONSOLE_SCRAMBLE_KEY) - 1);

// A command or variable name scrambled while compiling, so that only the scrambled bytes stand in the
// program's data; registered with nameScrambled set, the console restores it. N is the room, terminator
// included: a table of names may give every entry the same room. A character that would scramble to the
// terminator cannot be stored this way and stops the build.
template <size_t N>
struct TScrambledName
{
    char text[N] = {};
    template <size_t M>
        requires(M <= N)
    consteval TScrambledName(const char (&plain)[M])
    {
        for (size_t i = 0; i + 1 < M; ++i)
        {
            text[i] = char(plain[i] ^ CONSOLE_SCRAMBLE_KEY[i % CONSOLE_SCRAMBLE_KEY_LENGTH]);
            if (text[i] == 0)
                throw "a name character scrambles to the terminator";
        }
        for (size_t i = M - 1; i < N; ++i)
            text[i] = 0;
    }
    const char* c_str() const { return text; }
};
template <size_t M>
TScrambledName(const char (&)[M]) -> TScrambledName<M>;

// A command's callback: user data, the argument text (null when the line had no blank), output.
typedef void (*TConsoleCallback)(void* userData, const char* args, TString& output);
// Takes over the entered lines: user data (0), the whole line, output.
typedef void (*TConsoleLineHandler)(void* userData, const char* line, TString& output);

struct TConsoleCommand
{
    TString name;
    TConsoleCallback callback;
    void* userData;
};

void ConsoleFloatVarHandler(void* userData, const char* args, TString& output);
void ConsoleIntVarHandler(void* userData, const char* args, TString& output);
void ConsoleBoolVarHandler(void* userData, const char* args, TString& output);

class TConsole
{
public:
    TConsole(TInputManager* inputManager, const char* backgroundName, const char* fontName);
    ~TConsole();
    TConsole(const TConsole&) = delete;
    TConsole& operator=(const TConsole&) = delete;

    // A null name gives the empty string.
    static TString UnscrambleName(const char* name);
    // The reverse, for writing scrambled names (the exclusive-or is its own inverse).
    static TString ScrambleName(const char* name) { return UnscrambleName(name); }

    void AddCommand(const char* name, TConsoleCallback callback, void* userData, bool nameScrambled);
    void AddFloatVar(const char* name, float* var, bool nameScrambled);
    void AddIntVar(const char* name, int32_t* var, bool nameScrambled);
    void AddBoolVar(const char* name, uint8_t* var, bool nameScrambled);
    void RemoveCommand(const char* name);

    bool Execute(const char* line, TString& output);
    void Print(TString text);
    // Empties the text window: every row blank, the cursor at the start of the first.
    void ClearText();
    void PrintLine(const char* text);

    void Toggle();
    void Close();
    bool IsOpen() const;
    void Update();
    void Draw();
    void SetStatusText(const char* text) { m_StatusText = text; }

    TConsoleLineHandler lineHandler = nullptr;

    // Text-console mode: keys come from the process's terminal and the console is always open.
    static void SetTextMode(bool on);
    static bool IsTextMode();
    // One character of the terminal's key stream, through the key mapping, echoed and queued.
    void QueueTextKey(uint8_t c);

    // Read-only views for the owner's display and for tests.
    int32_t GetCursor() const { return m_Cursor; }
    const char* GetHistoryEntry(int32_t i) const { return m_History[i & (CONSOLE_HISTORY_SIZE - 1)]; }
    int32_t GetHistoryCursor() const { return m_HistoryCursor; }
    int32_t GetHistoryOldest() const { return m_HistoryOldest; }
    int32_t GetHistoryWrite() const { return m_HistoryWrite; }
    int32_t GetQueuedKeyCount() const;
    // The i-th queued key (0 the oldest): its code (0 for a plain character) and its character.
    bool PeekQueuedKey(int32_t i, int& key, char& c) const;
    // The row's text, at most its 80 characters.
    TString GetRow(int32_t row) const;
    int32_t GetVisibleLines() const { return m_VisibleLines; }
    const TString& GetStatusText() const { return m_StatusText; }
    TFont* GetFont() const { return m_pFont; }

private:
    void HandleKey(int key, char c);
    void CutAtCursor() { m_TextBuffer[m_Cursor] = 0; }
    int32_t RowStart() const { return m_Cursor - m_Cursor % CONSOLE_COLUMNS; }
    void Put(char c);
    void NewRow();
    void TypeHistoryEntry(int32_t index);
    void StoreHistory(const char* line);

    struct QueuedKey
    {
        uint8_t key;
        char c;
    };

    TInputManager* m_pInputManager;
    TBufferedKeyboard* m_pKeyboard;
    TTextureRecord* m_pBackground;
    TFont* m_pFont;
    TPtrList m_Commands;
    int32_t m_Viewport[4] = {};
    char m_TextBuffer[CONSOLE_BUFFER_SIZE + 1] = {};
    int32_t m_Cursor = 0;
    double m_LastBlinkTime = 0.0;
    bool m_bCursorVisible = true;
    char m_History[CONSOLE_HISTORY_SIZE][CONSOLE_HISTORY_ENTRY] = {};
    int32_t m_HistoryCursor = 0;
    int32_t m_HistoryOldest = 0;
    int32_t m_HistoryWrite = 0;
    int32_t m_VisibleLines = CONSOLE_ROWS;
    bool m_bOpen = false;
    TString m_StatusText;
    QueuedKey m_KeyRing[CONSOLE_KEY_RING_SIZE] = {};
    int32_t m_KeyWrite = 0;
    int32_t m_KeyRead = 0;
};

extern TConsole* g_pConsole;
extern int32_t g_nConsoleRow;

void CreateConsole(TInputManager* inputManager, const char* backgroundName, const char* fontName);
void DestroyConsole();
void RemoveConsoleCommand(const char* name);
