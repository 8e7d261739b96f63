#pragma once
// Images through the clipboard, for the paint shop's copy and paste of skins.
#include "library/render/image/TImage.h"

struct WndWindow;
class TImageDC;

// The clipboard's image as an IMGFMT_RGBA32 image. With none, or one that cannot be read, an error
// box says so ("Cannot find DIB on Clipboard!", "Inappropriate DIB on Clipboard!") and the answer is
// false, `image` untouched.
bool ImageFromClipboard(WndWindow* window, TImage& image);

// Puts the holder's bitmap on the clipboard in place of what it held; false when the holder is empty
// or the clipboard refused it.
bool ImageToClipboard(WndWindow* window, const TImageDC& dc);
