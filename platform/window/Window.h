#pragma once
// Windows, the event pump, keyboard state, display modes, message boxes, memory bitmaps and the
// text and image clipboard.
//
// A window is an opaque handle. Handles are checked against the set of live windows, so a handle
// kept after its window was destroyed is safely reported as "not a window" instead of used.
//
// These calls go to the installed back end (WindowBackend.h): SDL by default, the recording fake
// (WindowFake.h) in tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct WndWindow;

// Starts the video system (refcounted with wnd_Shutdown). False, with wnd_GetLastError set, when
// no video driver can be started at all.
bool wnd_Init();
void wnd_Shutdown();
bool wnd_IsInitialised();

// Name of the running video driver ("x11", "wayland", "offscreen", "dummy"...), empty before init.
std::string wnd_GetVideoDriverName();
// Text of the last failure of this layer.
std::string wnd_GetLastError();

// Creation flags.
constexpr uint32_t WND_HIDDEN = 0x1;
constexpr uint32_t WND_RESIZABLE = 0x2;
constexpr uint32_t WND_BORDERLESS = 0x4; // popup windows: no frame or title bar
constexpr uint32_t WND_TOPMOST = 0x8;
constexpr uint32_t WND_NO_OPENGL = 0x10; // a window that will never carry a GL context
// Opens in the middle of the display, as dialogs do, rather than where the window manager likes.
constexpr uint32_t WND_CENTERED = 0x20;

// Creates a window of the given client size at the default position (WND_CENTERED: centred). Windows
// are made able to carry an OpenGL context when the driver has OpenGL; on a driver without it (dummy)
// they are plain.
// Null on failure (see wnd_GetLastError). Starts the video system when needed.
WndWindow* wnd_Create(const char* title, int width, int height, uint32_t flags);
void wnd_Destroy(WndWindow* window);
bool wnd_IsWindow(const WndWindow* window);
// True when the window was made able to carry an OpenGL context.
bool wnd_HasOpenGL(const WndWindow* window);

void wnd_Show(WndWindow* window);
void wnd_Hide(WndWindow* window);
// Brings the window to the front and gives it the input focus.
void wnd_Raise(WndWindow* window);
void wnd_SetTitle(WndWindow* window, const char* title);
bool wnd_IsMinimised(const WndWindow* window);
bool wnd_HasFocus(const WndWindow* window);
// The window that has the keyboard, or null.
WndWindow* wnd_GetKeyboardFocus();

// Client size in window units, and the drawable size in pixels; the two differ on high-density
// displays, and the drawable may differ from the size asked for (full screen under a virtual display).
void wnd_GetClientSize(const WndWindow* window, int& width, int& height);
void wnd_GetDrawableSize(const WndWindow* window, int& width, int& height);
void wnd_SetClientSize(WndWindow* window, int width, int height);

struct WndDisplayMode
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 0;    // bits per pixel
    uint32_t refresh = 0; // Hz, 0 = unknown
};

int wnd_GetDisplayCount();
// The modes the display offers, as the system lists them; modes of no size are left out (virtual
// displays list one of them). Empty when the display lists nothing usable.
std::vector<WndDisplayMode> wnd_GetDisplayModes(int display = 0);
bool wnd_GetDesktopMode(WndDisplayMode& mode, int display = 0);

enum class WndFullScreen
{
    Off,
    Desktop,   // a borderless window over the whole display, at the desktop's own mode
    Exclusive, // the display switched to the given mode (or the closest one it has)
};

// Changes the window's full-screen state. The drawable may end up of another size than the mode:
// callers always read wnd_GetDrawableSize afterwards.
bool wnd_SetFullScreen(WndWindow* window, WndFullScreen kind, const WndDisplayMode* mode);
WndFullScreen wnd_GetFullScreen(const WndWindow* window);

// Events. Keys carry the system's scan code and key code untranslated; the input layer maps them.
enum class WndEventType
{
    None,
    Quit,  // the program was asked to end
    Close, // the window's close button
    FocusGained,
    FocusLost,
    Minimised,
    Restored,
    Resized, // width, height: the new client size
    KeyDown,
    KeyUp,
    Text, // text: UTF-8 text typed
};

constexpr uint16_t WND_MOD_SHIFT = 0x1;
constexpr uint16_t WND_MOD_CTRL = 0x2;
constexpr uint16_t WND_MOD_ALT = 0x4;

struct WndEvent
{
    WndEventType type = WndEventType::None;
    WndWindow* window = nullptr; // null for events of no window (Quit)
    int32_t scancode = 0;        // system scan code (USB usage numbering)
    int32_t keycode = 0;         // system key code (the character on the key, when it has one)
    uint16_t modifiers = 0;      // WND_MOD_* held with the key
    bool repeat = false;         // key held down
    int32_t width = 0;
    int32_t height = 0;
    char text[32] = {};
};

// Takes the next event of interest from the system queue; false when the queue is empty. Every raw
// system event, of interest here or not (mouse, joysticks), is first shown to the raw hook.
bool wnd_PollEvent(WndEvent& event);
// Drains the queue, keeping only the quit request (for waits that must not draw).
void wnd_PumpEvents();
bool wnd_QuitRequested();
void wnd_ClearQuitRequest();

// The raw hook: the input layer sees every event the back end takes from the system here, before it is
// filtered: `event` is its translation (type None for events of no interest to this layer: mouse,
// joysticks), `systemEvent` the back end's own record of it (an SDL_Event from the SDL back end, for
// platform code of the same library only; null from the fake).
using WndRawEventHook = void (*)(const WndEvent& event, const void* systemEvent, void* user);
void wnd_SetRawEventHook(WndRawEventHook hook, void* user);

// The keyboard as the system sees it: WND_KEY_COUNT states (1 held, 0 not) indexed by the system scan
// code of WndEvent. Keys held while the window had no focus do not show. Never null.
constexpr int32_t WND_KEY_COUNT = 512;
const uint8_t* wnd_GetKeyboardState();
// False for scan codes outside 0 .. WND_KEY_COUNT - 1.
bool wnd_IsKeyDown(int32_t scancode);

// Puts an event into the system queue as if it came from the system (scripted runs and tests). Only
// Quit, Close, KeyDown, KeyUp and Text can be posted; false for the others or when the queue refuses.
bool wnd_PostEvent(const WndEvent& event);

// The mouse cursor over the program's windows: hidden while the game runs, the arrow again after.
void wnd_ShowCursor(bool shown);
bool wnd_IsCursorShown();
// Keeps the window above every other one, or lets it go back among them.
void wnd_SetTopmost(WndWindow* window, bool topmost);
// The window's icon: width x height pixels of 4 bytes (red, green, blue, alpha), top row first.
// False for a handle that is not a window or a size that does not match.
bool wnd_SetIcon(WndWindow* window, int width, int height, const uint8_t* rgba, size_t size);
// Whether the screen saver and the display's power saving may start while the program runs.
void wnd_SetScreenSaverEnabled(bool enabled);
bool wnd_IsScreenSaverEnabled();
// The class name the desktop groups the program's windows under (the X11 WM_CLASS); taken by windows
// made after the call.
void wnd_SetWindowClass(const char* name);
std::string wnd_GetWindowClass();

// Message boxes. The buttons of a box type, left to right, with their answers; the default button is
// the one the type's default bits pick (falling back to the first). Returns the button count (1 to 3).
struct WndMessageBoxButton
{
    int answer = 0;
    const char* label = "";
    bool isDefault = false; // Enter answers it
    bool isEscape = false;  // Escape answers it
};
int wnd_MessageBoxButtons(uint32_t type, WndMessageBoxButton buttons[3]);

// Installs the real message box of this layer as the system layer's box handler. The system layer
// still answers at once with the default when headless; the box itself blocks until clicked.
void wnd_InstallMessageBoxHandler();

// Text clipboard, while the video system runs (wnd_Init). Without a display the text is held in the
// process.
bool wnd_SetClipboardText(const char* text);
std::string wnd_GetClipboardText();
bool wnd_HasClipboardText();

// Memory bitmaps and the memory contexts they are selected into, for images drawn off screen (the
// paint shop's skins). A bitmap holds 32-bit pixels, bytes blue, green, red and one unused, top row
// first, rows width x 4 bytes apart. Handles are checked like window handles.
struct WndBitmap;
struct WndMemoryContext;

// A bitmap of the given size in the pixel format of the window's display (null: the screen's). Null on
// failure (see wnd_GetLastError).
WndBitmap* wnd_CreateBitmap(const WndWindow* compatibleWith, int width, int height);
void wnd_DeleteBitmap(WndBitmap* bitmap);
bool wnd_IsBitmap(const WndBitmap* bitmap);
bool wnd_GetBitmapSize(const WndBitmap* bitmap, int& width, int& height);
// Sets the whole bitmap from rows of width x 4 bytes, top row first; false when `size` is not
// width x height x 4 or the handle is not a bitmap.
bool wnd_SetBitmapBits(WndBitmap* bitmap, const uint8_t* bits, size_t size);
// The bitmap's pixels as set; empty for a handle that is not a bitmap.
std::vector<uint8_t> wnd_GetBitmapBits(const WndBitmap* bitmap);

// A context to draw into a bitmap, of the window's display (null: the screen's). Null on failure.
WndMemoryContext* wnd_CreateMemoryContext(const WndWindow* compatibleWith);
// Deleting a context does not delete the bitmap selected into it.
void wnd_DeleteMemoryContext(WndMemoryContext* context);
// Selects a bitmap into the context (null deselects); false on failure, the previous one kept.
bool wnd_SelectBitmap(WndMemoryContext* context, WndBitmap* bitmap);
WndBitmap* wnd_GetSelectedBitmap(const WndMemoryContext* context);

// Image clipboard. Images cross it as packed device-independent bitmaps: a 40-byte information
// header (for bit-field DIBs followed by three masks), then the pixel rows, padded to 4 bytes. On an
// X display this is the CLIPBOARD selection, offered as "image/bmp" and "image/png" and read from
// either; with no X display the image is held in the process. `owner` is the window the copy is made
// for (may be null).
//
// Puts a copy of the bitmap on the clipboard, in place of whatever it held.
bool wnd_SetClipboardBitmap(WndWindow* owner, const WndBitmap* bitmap);
// Puts a packed DIB on the clipboard as it stands.
bool wnd_SetClipboardDib(WndWindow* owner, const std::vector<uint8_t>& dib);
// The clipboard's image as a packed DIB; false when it holds none the layer can read.
bool wnd_GetClipboardDib(WndWindow* owner, std::vector<uint8_t>& dib);
bool wnd_HasClipboardImage();

// The information header of the clipboard's image, for a check made every frame: answered at once
// from the last image the layer fetched. On an X display a fetch runs on a thread of the layer, asked
// for at most twice a second by these calls, which never wait for it; what another program copies
// therefore shows within about half a second. False while no image is known.
struct WndDibHeader
{
    int32_t width = 0;
    int32_t height = 0;       // negative for rows stored top row first
    uint32_t compression = 0; // 0 plain, 1 and 2 run-length, 3 bit fields
};
bool wnd_GetClipboardImageHeader(WndDibHeader& header);

// Clipboard data formats and their conversions, shared by the back ends (and open to tests): a BMP
// file (its 14-byte file header, then a DIB whose header may be one of the longer kinds) or a PNG
// file into a packed DIB with the 40-byte header; a packed DIB of 24 or 32 bits into a BMP or a PNG
// file. The readers check every size against what they hold and answer false for anything damaged.
enum class WndImageFormat
{
    Bmp,
    Png,
};
bool wnd_DibFromImageFile(WndImageFormat format, const uint8_t* data, size_t size, std::vector<uint8_t>& dib);
bool wnd_ImageFileFromDib(WndImageFormat format, const std::vector<uint8_t>& dib, std::vector<uint8_t>& file);
// A 32-bit top-down packed DIB of rows of width x 4 bytes blue, green, red, unused.
std::vector<uint8_t> wnd_DibFromBits(int width, int height, const uint8_t* bits);
// The header of an image held as a packed DIB, a BMP file or a PNG file (whose compression is 0);
// false when the bytes are too short to hold one.
bool wnd_ReadImageHeader(WndImageFormat format, const uint8_t* data, size_t size, WndDibHeader& header);
bool wnd_ReadDibHeader(const uint8_t* dib, size_t size, WndDibHeader& header);
