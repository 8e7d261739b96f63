#pragma once
// The paint shop's exchange of skins with other programs through the image clipboard: the texture
// shown on the car copied out as a bitmap, and a square picture pasted in as the temporary texture
// "TempTX" (see SkinFiles.h), which the model shows until the player saves it into the set or drops it.
#include <cstdint>

class MenuManager;
struct WndWindow;

// The button a dialog of these operations offers (OK).
constexpr int32_t SKIN_DIALOG_OK = 4;

// True when the clipboard holds a picture the paste takes: as wide as it is high (rows stored either
// way up), uncompressed or in bit fields. Made every frame: it answers from the image the window
// layer last fetched and never waits for the clipboard's owner.
bool ClipboardHasSquareBitmap();

// Puts the texture's picture (the 32-bit image of its descriptor's largest level) on the clipboard
// as a bitmap made for the owner window. True when it is there; otherwise the manager (when given)
// shows "Error copying to clipboard!".
bool CopyToClipboard(WndWindow* owner, const char* texture, MenuManager* manager);

// Writes the clipboard's picture as "TempTX" into the user folder's "assets" (its descriptor and both
// images, entered in the asset manager's index) and gives its size. Nothing is written, and the
// answer is false, when the standard set is shown (the manager says it cannot be changed), when the
// clipboard gives no picture (the layer has said why), or when the picture's texture size is one the
// image files cannot hold (an error dialog). The caller then shows "TempTX" on the model.
bool PasteFromClipboard(WndWindow* owner, bool standardSet, MenuManager* manager, int32_t& width, int32_t& height);
