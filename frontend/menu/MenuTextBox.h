#pragma once
// The text field: a framed box of text lines with a caret. An editable box takes the keyboard while
// it is focused (DirectInput scan codes for the editing keys, characters for the text); every box
// can show text set from the program. Position and size come in menu units and are kept in pixels.
#include <cstdint>
#include <vector>

#include "frontend/menu/MenuPrimitives.h"

// Widget sizes in menu units go down to whole 32-unit cells.
inline float MenuRoundDown32(float v)
{
    return v > 0.0f ? float(int32_t(v / 32.0f) * 32) : 0.0f;
}

// Called with its user value when Enter is pressed in a title-strip box, and whenever a box that
// has one loses the focus.
using MenuTextBoxEnterCallback = void (*)(intptr_t user);

// Options.
enum : uint32_t
{
    MENUTEXTBOX_BASE = 0x2,          // every box has it
    MENUTEXTBOX_EDITABLE = 0x10,     // takes keys and characters
    MENUTEXTBOX_TITLE_STRIP = 0x20,  // the title-strip frame; Enter calls the enter callback
};

// The DirectInput scan codes the box handles.
enum : int32_t
{
    MENUKEY_BACKSPACE = 14,
    MENUKEY_ENTER = 28,
    MENUKEY_HOME = 199,
    MENUKEY_UP = 200,
    MENUKEY_LEFT = 203,
    MENUKEY_RIGHT = 205,
    MENUKEY_END = 207,
    MENUKEY_DOWN = 208,
    MENUKEY_INSERT = 210,
    MENUKEY_DELETE = 211,
};

class MenuTextBox : public MenuControl
{
public:
    // At (x, y) with width x height (rounded down to multiples of 32), holding up to capacity
    // characters, in menu font fontId (no text is drawn without the menu system).
    MenuTextBox(float x, float y, float width, float height, int32_t capacity, int32_t fontId, uint32_t options);
    ~MenuTextBox() override;

    int32_t GetControlType() const override { return MENU_CONTROL_TEXT_BOX; }

    // Null empties the box. A text longer than the capacity is cut to capacity - 1 characters with
    // truncate, else the buffer grows to hold it whole. The caret and the selection go to the start.
    void SetText(const char* text, bool truncate = true);
    const char* GetText() const { return m_Buffer.data(); }
    int32_t GetLength() const { return m_iLength; }
    void SetEnterCallback(MenuTextBoxEnterCallback fn, intptr_t user = 0);
    // Characters that typing never inserts (null: none); the text must outlive the box's use of it.
    void SetRefusedChars(const char* chars) { m_pRefusedChars = chars; }

    // Editable and enabled boxes only; true when the key was used. Enter in a title-strip box calls
    // the enter callback and answers false, so that the key goes on to the screen; elsewhere it
    // starts a new line. Insert is taken and does nothing.
    bool HandleKey(int32_t key) override;
    // Editable and enabled boxes swallow every character; printable ones are inserted at the caret,
    // in place of the selection, while the text is shorter than the capacity.
    bool HandleChar(int32_t ch) override;
    // Calls the enter callback, so that a screen can take the value when the player leaves the box.
    void LoseFocus() override;
    // The dimming overlay shows while the box is disabled.
    void Enable() override;
    void Disable() override;
    void GetBounds(MenuBounds* out) override;
    // Keeps the caret's line in view.
    void Update(float dt) override;
    // The frame, the lines in view, and the caret while the box is focused and editable.
    void Draw() override;

    void SetFont(MenuFont* font) { m_pFont = font; }
    MenuFont* GetFont() const { return m_pFont; }
    // Characters start to end (end excluded), clamped to the text.
    void SetSelection(int32_t start, int32_t end);
    int32_t GetSelectionStart() const { return m_iSelStart; }
    int32_t GetSelectionEnd() const { return m_iSelEnd; }
    int32_t GetCaret() const { return m_iCaret; }
    void SetCaret(int32_t index);
    int32_t GetCapacity() const { return m_iCapacity; }
    uint32_t GetOptions() const { return m_uOptions; }
    bool IsChanged() const { return m_bChanged; }
    void ClearChanged() { m_bChanged = false; }

    // The line layout: line breaks, and wrapping at spaces inside the inner width.
    struct Line
    {
        int32_t start;
        int32_t length;  // without its line break; a wrapped line keeps the space it broke at
        bool wrapped;
    };
    const std::vector<Line>& GetLines();
    int32_t GetCaretLine();
    int32_t GetFirstVisibleLine() const { return m_iFirstLine; }
    int32_t GetVisibleLineCount() const;

    MenuPanel* GetFrame() const { return m_pFrame; }
    MenuSkull* GetScrollMarker() const { return m_pMarker; }
    MenuImage* GetOverlay() const { return m_pOverlay; }

private:
    bool Editable() const { return (m_uOptions & MENUTEXTBOX_EDITABLE) && IsEnabled(); }
    void Layout();
    int32_t LineOf(int32_t index);
    int32_t LineEnd(const Line& line) const;
    float TextWidth(int32_t start, int32_t end) const;
    void Insert(char ch);
    void Erase(int32_t at, int32_t count);
    bool EraseSelection();
    void ScrollToCaret();
    float LineHeight() const;

    uint32_t m_uOptions;
    std::vector<char> m_Buffer;  // capacity + 1
    int32_t m_iCapacity;
    int32_t m_iLength = 0;
    int32_t m_iCaret = 0;
    int32_t m_iSelStart = 0, m_iSelEnd = 0;
    int32_t m_iFirstLine = 0;
    MenuFont* m_pFont;
    float m_fX, m_fY;            // pixels
    float m_fWidth, m_fHeight;   // pixels
    float m_fMarginX, m_fMarginY;
    float m_fInnerHeight;
    MenuPanel* m_pFrame;
    MenuQuad m_Caret;
    MenuSkull* m_pMarker = nullptr;
    MenuImage* m_pOverlay;
    struct
    {
        MenuTextBoxEnterCallback fn = nullptr;
        intptr_t user = 0;
    } m_Enter;
    bool m_bChanged = false;
    const char* m_pRefusedChars = nullptr;

    std::vector<Line> m_Lines;
    bool m_bLayoutDirty = true;
};
