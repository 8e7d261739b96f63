// The display names and text keys of the keys and of the device objects.
#include <cstdio>

#include "library/input/TInputDevice.h"

namespace
{
// One built-in row for a key. KeyTable::Reset uses the code as an array index without checking it,
// so it must stay below INPUT_KEY_NAME_COUNT.
struct NamedKey
{
    int code;
    const char* name;
    // Empty for keys such as letters, digits and F1, whose name has no text key.
    const char* textKey;
};

// Keys with a name of their own; every other code up to 0xDF shows as its hexadecimal number.
const NamedKey kNamedKeys[] = {
    {0x01, "Escape", "INPUT_STRING_ESCAPE"}, {0x02, "1", ""}, {0x03, "2", ""}, {0x04, "3", ""},
    {0x05, "4", ""}, {0x06, "5", ""}, {0x07, "6", ""}, {0x08, "7", ""}, {0x09, "8", ""}, {0x0A, "9", ""},
    {0x0B, "0", ""}, {0x0C, "Minus", "INPUT_STRING_MINUS"}, {0x0D, "Equals", "INPUT_STRING_EQUALS"},
    {0x0E, "Back", "INPUT_STRING_BACKSPACE"}, {0x0F, "Tab", "INPUT_STRING_TAB"}, {0x10, "Q", ""},
    {0x11, "W", ""}, {0x12, "E", ""}, {0x13, "R", ""}, {0x14, "T", ""}, {0x15, "Y", ""}, {0x16, "U", ""},
    {0x17, "I", ""}, {0x18, "O", ""}, {0x19, "P", ""}, {0x1A, "Left Bracket", "INPUT_STRING_LEFT_BRACKET"},
    {0x1B, "Right Bracket", "INPUT_STRING_RIGHT_BRACKET"}, {0x1C, "Return", "INPUT_STRING_RETURN"},
    {0x1D, "Left Control", "INPUT_STRING_LEFT_CONTROL"}, {0x1E, "A", ""}, {0x1F, "S", ""}, {0x20, "D", ""},
    {0x21, "F", ""}, {0x22, "G", ""}, {0x23, "H", ""}, {0x24, "J", ""}, {0x25, "K", ""}, {0x26, "L", ""},
    {0x27, "Semicolon", "INPUT_STRING_SEMICOLON"}, {0x28, "Apostrophe", "INPUT_STRING_APOSTROPHE"},
    {0x29, "Grave", "INPUT_STRING_GRAVE"}, {0x2A, "Left Shift", "INPUT_STRING_LEFT_SHIFT"},
    {0x2B, "Backslash", "INPUT_STRING_BACKSLASH"}, {0x2C, "Z", ""}, {0x2D, "X", ""}, {0x2E, "C", ""},
    {0x2F, "V", ""}, {0x30, "B", ""}, {0x31, "N", ""}, {0x32, "M", ""}, {0x33, "Comma", "INPUT_STRING_COMMA"},
    {0x34, "Period", "INPUT_STRING_PERIOD"}, {0x35, "Slash", "INPUT_STRING_SLASH"},
    {0x36, "Right Shift", "INPUT_STRING_RIGHT_SHIFT"}, {0x37, "Numpad Multiply", "INPUT_STRING_NUMPAD_MULTIPLY"},
    {0x38, "Left Alt", "INPUT_STRING_LEFT_ALT"}, {0x39, "Space", "INPUT_STRING_SPACE"},
    {0x3A, "Caps Lock", "INPUT_STRING_CAPS_LOCK"}, {0x3B, "F1", ""}, {0x3C, "F2", ""}, {0x3D, "F3", ""},
    {0x3E, "F4", ""}, {0x3F, "F5", ""}, {0x40, "F6", ""}, {0x41, "F7", ""}, {0x42, "F8", ""}, {0x43, "F9", ""},
    {0x44, "F10", ""}, {0x45, "Num Lock", "INPUT_STRING_NUM_LOCK"}, {0x46, "Scroll Lock", "INPUT_STRING_SCROLL_LOCK"},
    {0x47, "Numpad 7", "INPUT_STRING_NUMPAD7"}, {0x48, "Numpad 8", "INPUT_STRING_NUMPAD8"},
    {0x49, "Numpad 9", "INPUT_STRING_NUMPAD9"}, {0x4A, "Numpad Subtract", "INPUT_STRING_NUMPAD_SUBTRACT"},
    {0x4B, "Numpad 4", "INPUT_STRING_NUMPAD4"}, {0x4C, "Numpad 5", "INPUT_STRING_NUMPAD5"},
    {0x4D, "Numpad 6", "INPUT_STRING_NUMPAD6"}, {0x4E, "Numpad Add", "INPUT_STRING_NUMPAD_ADD"},
    {0x4F, "Numpad 1", "INPUT_STRING_NUMPAD1"}, {0x50, "Numpad 2", "INPUT_STRING_NUMPAD2"},
    {0x51, "Numpad 3", "INPUT_STRING_NUMPAD3"}, {0x52, "Numpad 0", "INPUT_STRING_NUMPAD0"},
    {0x53, "Numpad Decimal", "INPUT_STRING_NUMPAD_DECIMAL"}, {0x57, "F11", ""}, {0x58, "F12", ""},
    {0x64, "F13", ""}, {0x65, "F14", ""}, {0x66, "F15", ""}, {0x70, "KANA", ""}, {0x79, "CONVERT", ""},
    {0x7B, "NOCONVERT", ""}, {0x7D, "YEN", ""}, {0x8D, "Numeric Keypad Equals", "INPUT_STRING_NUMPAD_EQUALS"},
    {0x90, "CIRCUMFLEX", ""}, {0x91, "AT", ""}, {0x92, "COLON", "INPUT_STRING_COLON"},
    {0x93, "UNDERLINE", "INPUT_STRING_UNDERLINE"}, {0x94, "KANJI", ""}, {0x95, "STOP", ""}, {0x96, "AX", ""},
    {0x97, "UNLABELED", ""}, {0x9C, "Numpad Enter", "INPUT_STRING_NUMPAD_ENTER"},
    {0x9D, "Right Control", "INPUT_STRING_RIGHT_CONTROL"}, {0xB3, "Numpad Comma", "INPUT_STRING_COMMA"},
    {0xB5, "Numpad Divide", "INPUT_STRING_NUMPAD_DEVIDE"}, {0xB7, "Prt Scn", "INPUT_STRING_PRT_SCR"},
    {0xB8, "Right Alt", "INPUT_STRING_RIGHT_ALT"}, {0xC5, "Pause", "INPUT_STRING_PAUSE"},
    {0xC7, "Home", "INPUT_STRING_HOME"}, {0xC8, "Up", "INPUT_STRING_UP"}, {0xC9, "Pg Up", "INPUT_STRING_PG_UP"},
    {0xCB, "Left", "INPUT_STRING_LEFT"}, {0xCD, "Right", "INPUT_STRING_RIGHT"}, {0xCF, "End", "INPUT_STRING_END"},
    {0xD0, "Down", "INPUT_STRING_DOWN"}, {0xD1, "Pg Dn", "INPUT_STRING_PG_DN"},
    {0xD2, "Insert", "INPUT_STRING_INSERT"}, {0xD3, "Delete", "INPUT_STRING_DELETE"},
    {0xDB, "Left Win Key", "INPUT_STRING_LEFT_WIN_KEY"}, {0xDC, "Right Win Key", "INPUT_STRING_RIGHT_WIN_KEY"},
    {0xDD, "App Menu Key", "INPUT_STRING_APP_MENU_KEY"},
};
// Adding or removing a row stops the build until this number is changed with it.
static_assert(sizeof(kNamedKeys) / sizeof(kNamedKeys[0]) == 121);

// The position is the object's index, so the order must agree with the INPUT_NAME constants and
// with kObjectTextKeys below. The hats stand at 8 to 11, the joystick button at 12 and the mouse
// button at 17; their "%d" is the place for the object's number. A missing row would leave a null
// pointer at the end, which Reset would then assign to a name.
const char* const kObjectNames[INPUT_OBJECT_NAME_COUNT] = {
    "Joystick Down", "Joystick Up", "Joystick Right", "Joystick Left", "Joystick Z-Axis",
    "Joystick RY-Axis", "Joystick RX-Axis", "Joystick RZ-Axis", "Joystick POV Hat %d Up",
    "Joystick POV Hat %d Right", "Joystick POV Hat %d Down", "Joystick POV Hat %d Left",
    "Joystick Button %d", "Joystick Unknown", "Mouse X-Axis", "Mouse Y-Axis", "Mouse Z-Axis",
    "Mouse Button %d", "Mouse Unknown",
};

// Same order as kObjectNames. These are handed out directly from this array, so neither renaming
// an object nor a reset changes them.
const char* const kObjectTextKeys[INPUT_OBJECT_NAME_COUNT] = {
    "INPUT_STRING_JOYSTICK_DOWN", "INPUT_STRING_JOYSTICK_UP", "INPUT_STRING_JOYSTICK_RIGHT",
    "INPUT_STRING_JOYSTICK_LEFT", "INPUT_STRING_JOYSTICK_ZAXIS", "INPUT_STRING_JOYSTICK_RYAXIS",
    "INPUT_STRING_JOYSTICK_RXAXIS", "INPUT_STRING_JOYSTICK_RZAXIS", "INPUT_STRING_JOYSTICK_POV_HAT_UP",
    "INPUT_STRING_JOYSTICK_POV_HAT_RIGHT", "INPUT_STRING_JOYSTICK_POV_HAT_DOWN", "INPUT_STRING_JOYSTICK_POV_HAT_LEFT",
    "INPUT_STRING_JOYSTICK_BUTTON", "INPUT_STRING_JOYSTICK_UNKNOWN", "INPUT_STRING_MOUSE_XAXIS",
    "INPUT_STRING_MOUSE_YAXIS", "INPUT_STRING_MOUSE_ZAXIS", "INPUT_STRING_MOUSE_BUTTON",
    "INPUT_STRING_MOUSE_UNKNOWN",
};

// The names that are formats with the object's number.
bool IsNumberedObject(int index)
{
    // The range test relies on the four hat directions and the joystick button having consecutive
    // indices; a constant inserted between them would count as numbered too.
    return (index >= INPUT_NAME_HAT_UP && index <= INPUT_NAME_JOY_BUTTON) || index == INPUT_NAME_MOUSE_BUTTON;
}

// Conversions in a name: "%%" is a plain percent sign; `numbers` counts the "%d", `others` the rest.
void CountConversions(const char* text, int& numbers, int& others)
{
    // "Hat %d at 50%%" gives one number and no others. "%5d" counts as other, because only a 'd'
    // directly after the percent sign is taken as a number.
    numbers = others = 0;
    for (const char* p = text; *p; ++p)
    {
        if (*p != '%')
            continue;
        // The second character is skipped as well, so that the last sign of "%%d" does not start a
        // conversion. A lone percent sign at the end sees the terminator here and counts as other.
        if (p[1] == '%')
            ++p;
        else if (p[1] == 'd')
            ++numbers, ++p;
        else
            ++others;
    }
}

// The names in use, which the setters can change, as opposed to the constant arrays above. Keys
// are indexed by scan code and objects by their position in kObjectNames.
struct KeyTable
{
    TString names[INPUT_KEY_NAME_COUNT];
    TString textKeys[INPUT_KEY_NAME_COUNT];
    TString objects[INPUT_OBJECT_NAME_COUNT];
    KeyTable() { Reset(); }
    // Puts the built-in names back. The hexadecimal names must be written first, since the named
    // keys then replace theirs; in the other order "Escape" would end up as "0x01". Text keys of
    // codes without a row are not touched and stay empty as constructed.
    void Reset()
    {
        // Code 0 gets no hexadecimal name, so it shows as empty text.
        names[0] = TString();
        for (int code = 1; code < INPUT_KEY_NAME_COUNT; ++code)
        {
            // Room for "0x", the digits and the terminator: code 0x54 has no row of its own and
            // stays "0x54".
            char hex[8];
            std::snprintf(hex, sizeof(hex), "0x%02X", code);
            names[code] = hex;
        }
        for (const NamedKey& k : kNamedKeys)
        {
            names[k.code] = k.name;
            textKeys[k.code] = k.textKey;
        }
        for (int i = 0; i < INPUT_OBJECT_NAME_COUNT; ++i)
            objects[i] = kObjectNames[i];
    }
};

// Built at the first call, so the names are ready even for code that asks during static
// initialisation. Changes made through the returned reference take no lock.
KeyTable& Table()
{
    static KeyTable s_Table;
    return s_Table;
}

// The getters return references, so an index out of range needs an empty string that outlives the
// call.
const TString& Empty()
{
    static const TString s_Empty;
    return s_Empty;
}
} // namespace

// Scan code 0x1C gives "Return", 0x54 gives "0x54" and -1 the empty string. The reference leads
// into the table, so a later input_SetKeyName or input_ResetNames changes the text seen through
// it; copy it to keep the old name.
const TString& input_GetKeyName(int scancode)
{
    return scancode >= 0 && scancode < INPUT_KEY_NAME_COUNT ? Table().names[scancode] : Empty();
}

// Empty has two causes here: a code out of range, or a key without a text key. A caller can fall
// back to input_GetKeyName in both cases.
const TString& input_GetKeyTextKey(int scancode)
{
    return scancode >= 0 && scancode < INPUT_KEY_NAME_COUNT ? Table().textKeys[scancode] : Empty();
}

// For hats and buttons the result is a format with one "%d" that still needs the object's number;
// the other names are plain text and should not be used as formats.
const TString& input_GetObjectName(int index)
{
    return index >= 0 && index < INPUT_OBJECT_NAME_COUNT ? Table().objects[index] : Empty();
}

// Answers an empty string rather than null for an index out of range, so the result can be read
// without a test.
const char* input_GetObjectTextKey(int index)
{
    return index >= 0 && index < INPUT_OBJECT_NAME_COUNT ? kObjectTextKeys[index] : "";
}

// Replaces only the display name; the text key of the same code stays. An empty name is accepted,
// and a null one is refused before the table is touched.
bool input_SetKeyName(int scancode, const char* name)
{
    if (scancode < 0 || scancode >= INPUT_KEY_NAME_COUNT || !name)
        return false;
    Table().names[scancode] = name;
    return true;
}

bool input_SetObjectName(int index, const char* name)
{
    if (index < 0 || index >= INPUT_OBJECT_NAME_COUNT || !name)
        return false;
    // Key and plain object names are copied as they stand; only the numbered ones are formats.
    int numbers = 0, others = 0;
    CountConversions(name, numbers, others);
    // A numbered name is a format for a single integer: a "%s" would read an argument that is not
    // there, and no "%d" would make all buttons look alike. For a joystick button "Fire %d" is
    // accepted, while "Fire" and "%s %d" are refused and the old name stays.
    if (IsNumberedObject(index) && (numbers != 1 || others != 0))
        return false;
    Table().objects[index] = name;
    return true;
}

// Undoes all renaming of keys and objects. References handed out earlier stay valid and show the
// built-in names afterwards.
void input_ResetNames()
{
    Table().Reset();
}
