#pragma once
// The chat display: the line the local player is typing and the last message lines, sent or
// received, drawn over the 3D view. One exists while a network level (or, with -localChat, any level)
// is loaded. The lines come from a pool of ten made at creation: a full pool gives the oldest line's
// node to the new one, and a line leaves after eight seconds.
#include <cstdint>

class TFont;
class TInputManager;
class TBufferedKeyboard;

// The level makes the display with this font.
constexpr const char* CHAT_FONT = "LucidaConsole6x10";
constexpr int32_t CHAT_LINE_COUNT = 10;
constexpr int32_t CHAT_TEXT_SIZE = 256;  // with the terminator
constexpr float CHAT_LINE_LIFE = 8.0f;
// Typed characters kept.
constexpr int32_t CHAT_TYPED_MAX = CHAT_TEXT_SIZE - 1;
// A message is "<name>: " and the typed text, which keeps at most this many characters less the
// name's length.
constexpr int32_t CHAT_MESSAGE_BUDGET = 252;
// The input layer's scan codes of the keys the typed line reads.
constexpr int CHAT_KEY_ESCAPE = 1;
constexpr int CHAT_KEY_BACKSPACE = 14;
constexpr int CHAT_KEY_ENTER = 28;
constexpr int CHAT_KEY_UP = 200;
constexpr int CHAT_KEY_DOWN = 208;
constexpr uint32_t CHAT_INPUT_COLOUR = 0xFFFF0000u;
constexpr uint32_t CHAT_LINE_COLOUR = 0xFF00FF00u;

struct ChatLine
{
    float age;
    char text[CHAT_TEXT_SIZE];
    ChatLine* previous;
    ChatLine* next;  // towards older lines; the oldest's next is the newest
};

class ChatDisplay
{
public:
    // input may be null (no keyboard is read then); the font is created from the fonts' archive.
    ChatDisplay(TInputManager* input, const char* fontName);
    virtual ~ChatDisplay();
    ChatDisplay(const ChatDisplay&) = delete;
    ChatDisplay& operator=(const ChatDisplay&) = delete;

    // Typing starts: pending keys are dropped.
    void BeginInput();
    // Reads the keyboard into the typed line, then clears every control's change so that the typed
    // keys do not act as game keys this frame.
    void ProcessInput();
    // One key event of the typed line: its scan code and the character it types (0 for none).
    void ProcessKey(int key, char character);
    // Adds a message line (at most 255 characters of it); answers the line count.
    int32_t AddLine(const char* text);
    void Update(float dt);
    // The typed line and the message lines; virtual for the frame's stand-in.
    virtual void DrawInput(const int32_t viewport[4]);
    virtual void DrawLines(const int32_t viewport[4]);

    int32_t GetLineCount() const { return m_iLineCount; }
    // Line i from the newest (0); null past the last.
    const ChatLine* GetLine(int32_t i) const;
    const char* GetTyped() const { return m_Typed; }
    int32_t GetTypedLength() const { return m_iTypedLength; }
    TFont* GetFont() const { return m_pFont; }

private:
    void Unlink(ChatLine* line);

    TFont* m_pFont = nullptr;
    TInputManager* m_pInput = nullptr;
    TBufferedKeyboard* m_pKeyboard = nullptr;
    int32_t m_iTypedLength = 0;
    char m_Typed[CHAT_TEXT_SIZE] = {};
    ChatLine* m_pNodes = nullptr;
    ChatLine* m_pFree = nullptr;
    ChatLine* m_pHead = nullptr;
    int32_t m_iLineCount = 0;
};
