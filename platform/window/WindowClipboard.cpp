#include <string>

#include "platform/window/WindowSdl.h"

// The clipboard lives in the video system: with a driver that has no clipboard of its own (headless),
// SDL keeps the text in the process until the video system stops.
bool wnd_SetClipboardText(const char* text)
{
    return wnd_IsInitialised() && SDL_SetClipboardText(text ? text : "") == 0;
}

std::string wnd_GetClipboardText()
{
    std::string result;
    if (!wnd_IsInitialised())
        return result;
    char* text = SDL_GetClipboardText();
    if (text)
    {
        result = text;
        SDL_free(text);
    }
    return result;
}

bool wnd_HasClipboardText()
{
    return wnd_IsInitialised() && SDL_HasClipboardText() == SDL_TRUE;
}
