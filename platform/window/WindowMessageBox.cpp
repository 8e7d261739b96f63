#include "platform/sys/SysMessageBox.h"
#include "platform/window/WindowSdlInternal.h"

namespace
{
struct ButtonSet
{
    int count;
    int answers[3];
    const char* labels[3];
    int escape; // index of the button Escape answers, -1 for none
};

// Left to right, as the boxes of the game's first platform laid them out.
const ButtonSet kSets[6] = {
    {1, {SYS_IDOK}, {"OK"}, 0},
    {2, {SYS_IDOK, SYS_IDCANCEL}, {"OK", "Cancel"}, 1},
    {3, {SYS_IDABORT, SYS_IDRETRY, SYS_IDIGNORE}, {"Abort", "Retry", "Ignore"}, -1},
    {3, {SYS_IDYES, SYS_IDNO, SYS_IDCANCEL}, {"Yes", "No", "Cancel"}, 2},
    {2, {SYS_IDYES, SYS_IDNO}, {"Yes", "No"}, -1},
    {2, {SYS_IDRETRY, SYS_IDCANCEL}, {"Retry", "Cancel"}, 1},
};

// Where there is no X display (a session of Wayland alone), SDL's box.
int ShowSdlBox(const char* text, const char* caption, uint32_t type)
{
    WndMessageBoxButton buttons[3];
    int count = wnd_MessageBoxButtons(type, buttons);
    SDL_MessageBoxButtonData data[3];
    int defaultAnswer = buttons[0].answer;
    for (int i = 0; i < count; ++i)
    {
        data[i].flags = 0;
        if (buttons[i].isDefault)
        {
            data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            defaultAnswer = buttons[i].answer;
        }
        if (buttons[i].isEscape)
            data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data[i].buttonid = buttons[i].answer;
        data[i].text = buttons[i].label;
    }
    SDL_MessageBoxData box{};
    uint32_t icon = type & 0xF0;
    box.flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    if (icon == SYS_MB_ICONERROR)
        box.flags |= SDL_MESSAGEBOX_ERROR;
    else if (icon == SYS_MB_ICONWARNING)
        box.flags |= SDL_MESSAGEBOX_WARNING;
    else
        box.flags |= SDL_MESSAGEBOX_INFORMATION;
    // Owned by the window that has the keyboard, so that the compositor keeps it over the game.
    box.window = SDL_GetKeyboardFocus();
    box.title = caption;
    box.message = text;
    box.numbuttons = count;
    box.buttons = data;
    int answer = -1;
    if (SDL_ShowMessageBox(&box, &answer) != 0 || answer < 0)
        return defaultAnswer; // no box could be shown, or it was closed without a button
    return answer;
}
int ShowBox(const char* text, const char* caption, uint32_t type)
{
    int answer = 0;
    if (wnd_ShowX11MessageBox(text, caption, type, wnd_X11WindowOf(SDL_GetKeyboardFocus()), answer))
        return answer;
    return ShowSdlBox(text, caption, type);
}
} // namespace

int wnd_MessageBoxButtons(uint32_t type, WndMessageBoxButton buttons[3])
{
    uint32_t set = type & 0xF;
    if (set > 5)
        set = 0;
    const ButtonSet& s = kSets[set];
    uint32_t def = (type >> 8) & 0xF;
    if (def >= static_cast<uint32_t>(s.count))
        def = 0;
    for (int i = 0; i < s.count; ++i)
    {
        buttons[i].answer = s.answers[i];
        buttons[i].label = s.labels[i];
        buttons[i].isDefault = static_cast<uint32_t>(i) == def;
        buttons[i].isEscape = i == s.escape;
    }
    return s.count;
}

void wnd_InstallMessageBoxHandler()
{
    sys_SetMessageBoxHandler(&ShowBox);
}
