#pragma once
// The display configuration dialog (dialog 144): the player picks one of the render API's 3-D
// devices, a chipset preset and a display resolution, then presses Play. What it changes lands in
// the devices' settings; the caller saves the display profile afterwards.
//
// The dialog's logic is its handler, which works on a Dialog by control id and needs no window:
// DisplayConfig_Template and DisplayConfig_Handler build one that a test can drive directly.
#include <cstdint>
#include <string>

#include "library/render/device/TRenderDevice.h"
#include "platform/dialog/Dialog.h"

class TRenderAPI;

constexpr int32_t DISPLAYCONFIG_DIALOG = 144;
constexpr int32_t DISPLAYCONFIG_DEVICES = 1130;
constexpr int32_t DISPLAYCONFIG_CHIPSETS = 1134;
constexpr int32_t DISPLAYCONFIG_RESOLUTIONS = 1133;
constexpr int32_t DISPLAYCONFIG_PLAY = 1132;
constexpr int32_t DISPLAYCONFIG_DEVICES_PROMPT = 1139;
constexpr int32_t DISPLAYCONFIG_CHIPSETS_PROMPT = 1140;
constexpr int32_t DISPLAYCONFIG_RESOLUTIONS_PROMPT = 1141;

// Results of ShowDisplayConfiguration.
constexpr int32_t DISPLAYCONFIG_PLAYED = 0;
constexpr int32_t DISPLAYCONFIG_CLOSED = 1;

// Runs dialog 144 modally for the API. DISPLAYCONFIG_PLAYED when the player pressed Play,
// DISPLAYCONFIG_CLOSED when the dialog was closed (or could not be shown: the devices then keep the
// settings they had, with the presets of their chipsets applied).
int32_t ShowDisplayConfiguration(TRenderAPI* api, void* instance);

DlgTemplate DisplayConfig_Template();
// The handler works on the API given to the dialog's Init (the message's param).
DlgHandler DisplayConfig_Handler();

// A resolution list entry: "%4d x %4d  (%d Hz)", or "%4d x %4d" without a refresh.
std::string DisplayConfig_ModeText(uint32_t width, uint32_t height, uint32_t refresh);
