#pragma once
// The hierarchy viewer: opens the display the way the game does (render API manager, display
// profile, live device, hardware renderer), loads the demo block and car through the hierarchy
// cache and the four game fonts, and draws them from a camera orbiting the block.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library/math/MathTypes.h"
#include "tools/hieview/CountingDevice.h"
#include "tools/hieview/HieViewBreakables.h"
#include "tools/hieview/HieViewCarView.h"
#include "tools/hieview/HieViewConsole.h"
#include "tools/hieview/HieViewDrive.h"
#include "tools/hieview/HieViewEffects.h"
#include "tools/hieview/HieViewProps.h"
#include "tools/hieview/HieViewFigure.h"

class InpFakeBackend;
class TCollisionMesh;
class TStaticCollision;
class TCollisionShape;
class TCarsimScene;
class TDynsimScene;
class TFont;
class THierarchy;
class THieViewSequences;
class THieViewSplines;
class TRender;

struct THieViewOptions
{
    int32_t frames = 0;       // 0: run until Escape or the window closes
    std::string screenshot;   // empty: none; written after the last frame
    int32_t width = 0;        // 0 x 0: the size the display profile holds
    int32_t height = 0;
    bool windowed = false;    // else as the display profile says
    bool stats = false;       // count draw calls and print the frame figures at the end
    bool noText = false;      // the scene alone, to tell its cost from the text's
    bool collision = false;   // the block's static collision and the car's body shape over the scene
    bool crates = false;      // the dynamics tool's crate drop, played with the collision drawing
    bool props = false;       // the block's animated props, moving
    std::string carScript;    // empty: none; else the car tool's drive with this script, drawn by its driver
    int32_t carView = -1;     // with carScript: that car of the drive alone, from its left (-1: the drive)
    bool sign = false;        // the block's sign, run by its texture-animation script
    bool breakables = false;  // the morph mesh and the breakable fence on the block
    bool figure = false;      // the demo's skinned figure walking on the block, watched from close by
    // A camera that stays put at eye, looking at look (in place of the orbit or the figure's camera).
    bool fixedEye = false;
    Vec3 eye{0.0f, 0.0f, 0.0f};
    Vec3 look{0.0f, 0.0f, 0.0f};
    // The demo car under the player's driver through the game camera, in this camera mode; with a
    // fixed frame count the keys come from the holds.
    bool drive = false;
    int32_t cameraMode = 1;
    std::vector<THieViewHold> holds;
    std::vector<THieViewPadHold> padHolds;  // axes and buttons of scripted gamepads
    std::vector<THieViewRebind> rebinds;
    bool setup = false;      // the display configuration dialog before the window opens
    std::string setupPreset; // with --frames: the chipset preset the dialog picks
    std::string movie;                    // empty: none; else played before the block
    std::string movieScreenshot;          // the movie's last picture shown, as a Targa file
    bool editSplines = false;             // the spline editor on the block's path
    std::vector<THieViewTyping> typing;   // keys typed on the fixed frame clock
    THieViewEffectsOptions effects;       // an effect scene, its seed, its count frame and its replay
    bool help = false;
};

// Reads the command line (without the program name). False with a message for anything it cannot take.
bool hv_ParseOptions(int argc, const char* const* argv, THieViewOptions& options, std::string& error);
const char* hv_Usage();
// True when a window would be seen: an X or Wayland display is named and no headless video driver
// is asked for.
bool hv_HasDisplay();

// What a run measured, for --stats. Seconds cover the frame loop alone, not the start-up.
struct THieViewFigures
{
    int32_t frames = 0;
    double seconds = 0.0;
    TDrawCounts total;
    int64_t maxDrawCalls = 0;  // in one frame
    int64_t trianglesEmitted = 0;  // by the renderer's pipeline, over the run
};

// Camera time of a frame when the frame count is fixed: one thirtieth of a second a frame, so that
// a run of N frames always ends on the same picture.
constexpr double HIEVIEW_FIXED_STEP = 1.0 / 30.0;

class THieView
{
public:
    explicit THieView(const THieViewOptions& options);
    // Takes everything down in the reverse order, also after a fatal error half-way through.
    ~THieView();
    THieView(const THieView&) = delete;
    THieView& operator=(const THieView&) = delete;

    // The program's start-up (log, assets, window, profile, device, renderer), then the scene. Fatal
    // errors are raised as ErrorException.
    void Open();
    // The frame loop; returns the process's exit code.
    int Run();
    const THieViewFigures& GetFigures() const { return m_Figures; }

private:
    void LoadScene();
    // The block's collision mesh and the car's body shape, as the hierarchy names it.
    void LoadCollision();
    void DrawCollision(const Mat34& car);
    // Steps the crates up to time t and draws each at its pose interpolated for t.
    void DrawCrates(double t);
    // Steps the car tool's drive up to time t and draws its cars through their drivers.
    void DrawCars(double t);
    // Draws one frame at camera time t (seconds) and shows it; the screenshot is taken before the
    // frame is shown.
    void DrawFrame(double t, int32_t frame, bool last);
    void SetCamera(double t);
    void DrawText(int32_t frame, double t);
    // Draw calls the graphics layer has counted on the live device so far.
    uint64_t DrawCallCount() const;
    // False once the window was closed, Escape pressed or the program asked to end.
    bool PumpEvents();
    void Close();

    THieViewOptions m_Options;
    bool m_bStarted = false;  // the program's start-up ran, wholly or in part
    TRender* m_pRender = nullptr;
    TCountingDevice* m_pCounter = nullptr;  // owned by the device, when statistics are asked
    THierarchy* m_pCity = nullptr;
    THierarchy* m_pCar = nullptr;
    std::unique_ptr<TStaticCollision> m_pStaticCollision;
    std::unique_ptr<TCollisionShape> m_pCarShape;
    std::unique_ptr<TDynsimScene> m_pCrates;
    std::unique_ptr<TCarsimScene> m_pCars;
    std::unique_ptr<THieViewCarView> m_pCarView;
    std::unique_ptr<InpFakeBackend> m_pFakeInput;  // the scripted keys' back end, while installed
    std::vector<InpGuid> m_FakePads;  // its joysticks, J0 first
    std::unique_ptr<THieViewDrive> m_pDrive;
    std::unique_ptr<THieViewSequences> m_pSequences;
    std::unique_ptr<THieViewBreakables> m_pBreakables;
    std::unique_ptr<THieViewProps> m_pProps;
    std::unique_ptr<THieViewFigure> m_pFigure;
    std::unique_ptr<TFont> m_pFonts[4];
    std::unique_ptr<THieViewConsole> m_pConsole;
    std::unique_ptr<THieViewSplines> m_pSplines;
    std::unique_ptr<THieViewEffects> m_pEffects;
    // The orbit's speed (the console's "orbit_speed", radians a second), its angle and the time the
    // angle was last moved to.
    float m_OrbitSpeed;
    double m_OrbitAngle;
    double m_OrbitTime = 0.0;
    double m_LastTime = 0.0;  // camera time of the last frame
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    THieViewFigures m_Figures;
};
