#pragma once
// Test access to the Dear ImGui back end: a hook called after each frame is drawn (before it is
// shown), the pixels of that frame, and a mouse that overrides the system's for the next frames.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog/Dialog.h"

struct DlgFrame
{
    Dialog* dialog = nullptr; // the modal or modeless dialog drawn, or the sheet's current page
    DlgSheet* sheet = nullptr;
    int32_t frame = 0; // from 0 for each run
    int32_t width = 0; // drawable size in pixels
    int32_t height = 0;
};
using DlgFrameHook = std::function<void(const DlgFrame& frame)>;

// Null removes the hook.
void dlg_ImGuiSetFrameHook(DlgFrameHook hook);
// Inside the hook: the frame just drawn, width * height * 4 bytes (red, green, blue, alpha), top row
// first. False outside a frame.
bool dlg_ImGuiReadPixels(std::vector<uint8_t>& rgba, int32_t& width, int32_t& height);
// The mouse ImGui sees from the next frame on, in client pixels; `active` false gives the system's back.
void dlg_ImGuiSetMouse(bool active, float x, float y, bool leftDown);
// Where a control of the dialog drawn last lay, in client pixels; false when it was not drawn.
bool dlg_ImGuiControlRect(int32_t id, float& x, float& y, float& width, float& height);
// The text a button, check box, radio button or static text of the dialog drawn last showed; false
// when it was not drawn or is of another kind.
bool dlg_ImGuiControlLabel(int32_t id, std::string& label);
