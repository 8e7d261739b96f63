#include "tools/hieview/HieViewDrive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/controls/GameControls.h"
#include "library/car/CarGameValues.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/input/TInputDevice.h"
#include "library/input/TInputManager.h"
#include "library/render/api/TRenderAPI.h"
#include "platform/input/InputFake.h"
#include "tools/carsim/CarsimScene.h"
#include "vehicles/CarControls.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCamera.h"
#include "vehicles/VehicleGameValues.h"

namespace
{
constexpr float kStep = CARSIM_STEP;
// The view when the camera gives none: about 75 degrees across.
constexpr float kFocal = 0.65f;
constexpr float kNear = 0.5f;
constexpr float kFar = 300.0f;
constexpr int32_t kStepsPerLine = CARSIM_STEPS_PER_SECOND;
// Scan codes the key names table covers.
constexpr int32_t kLastScanCode = INPUT_KEY_NAME_COUNT - 1;

// The camera keys of the game: F1 to F9, then the in-car view and mouse look actions.
struct TCameraKey
{
    GameAction action;
    int32_t mode;
};
constexpr TCameraKey kCameraKeys[] = {
    {GameAction(GAME_ACTION_F1 + 0), CAMERA_CHASE_HIGH}, {GameAction(GAME_ACTION_F1 + 1), CAMERA_CHASE_TRY},
    {GameAction(GAME_ACTION_F1 + 2), CAMERA_CHASE_LOW},  {GameAction(GAME_ACTION_F1 + 3), CAMERA_CHASE_LEFT},
    {GameAction(GAME_ACTION_F1 + 4), CAMERA_CHASE_CRAZY}, {GameAction(GAME_ACTION_F1 + 5), CAMERA_COCKPIT},
    {GAME_ACTION_INCAR_VIEW, CAMERA_COCKPIT},             {GameAction(GAME_ACTION_F1 + 6), CAMERA_OVERHEAD1},
    {GameAction(GAME_ACTION_F1 + 7), CAMERA_LOOK_AT},     {GameAction(GAME_ACTION_F1 + 8), CAMERA_SPIN_VIEW},
    {GAME_ACTION_MOUSE_LOOK, CAMERA_MOUSE_LOOK},
};

bool Pressed(TInputControl* c)
{
    return c && c->HasChanged() && c->IsDown();
}

// A whole decimal number, nothing after it.
bool ParseNumber(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && out >= 0.0 && out < 1.0e7;
}

bool ParseScanCode(const std::string& text, uint8_t& out)
{
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int32_t code = std::atoi(text.c_str());
    if (code < 1 || code > kLastScanCode)
        return false;
    out = uint8_t(code);
    return true;
}

// Whether the game controls register this text key as a user-bindable action.
bool IsBindableAction(const std::string& key)
{
    for (const TCarControlAction& a : g_CarControlActions)
        if (key == a.textKey)
            return true;
    for (const TGameActionEntry& a : g_GameActions)
        if (a.localised && a.userBindable && key == a.name)
            return true;
    return false;
}

TInputDevice* FindKeyboard(const TInputManager& manager)
{
    for (int i = 0; i < manager.GetDeviceCount(); ++i)
        if (TInputDevice* d = manager.GetDevice(i); d && d->GetKind() == INP_KIND_KEYBOARD && d->GetState())
            return d;
    return nullptr;
}
}  // namespace

bool hv_ParseHold(const char* text, THieViewHold& out)
{
    if (!text)
        return false;
    const std::string s = text;
    const size_t colon = s.find(':');
    const size_t dash = colon == std::string::npos ? std::string::npos : s.find('-', colon + 1);
    if (dash == std::string::npos)
        return false;
    return ParseScanCode(s.substr(0, colon), out.scancode) && ParseNumber(s.substr(colon + 1, dash - colon - 1), out.t0) &&
           ParseNumber(s.substr(dash + 1), out.t1) && out.t0 < out.t1;
}

bool hv_ParseRebind(const char* text, THieViewRebind& out)
{
    if (!text)
        return false;
    const std::string s = text;
    const size_t eq = s.find('=');
    if (eq == std::string::npos)
        return false;
    out.action = s.substr(0, eq);
    return IsBindableAction(out.action) && ParseScanCode(s.substr(eq + 1), out.scancode);
}

void hv_ApplyRebinds(const std::vector<THieViewRebind>& rebinds)
{
    if (rebinds.empty())
        return;
    if (!g_pGameControls)
        dbg_ThrowError("hieview: the game controls are not up to rebind.");
    TInputManager& manager = *g_pGameControls->GetInputManager();
    TInputDevice* keyboard = FindKeyboard(manager);
    if (!keyboard)
        dbg_ThrowError("hieview: there is no keyboard to bind keys of.");
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", false);
    for (const THieViewRebind& r : rebinds)
    {
        // Controls go by their names in the game's language, the key itself where the page has none.
        const TString text = TStringsDatabase::FindText(page, r.action.c_str());
        const char* name = text.IsEmpty() ? r.action.c_str() : text.c_str();
        int index = -1;
        for (int i = 0; i < manager.GetControlCount() && index < 0; ++i)
            if (manager.IsControlUserBindable(i) && std::strcmp(manager.GetControlName(i), name) == 0)
                index = i;
        if (index < 0)
            dbg_ThrowError("hieview: no control is named \"%s\".", name);
        // What a key press gives the controls screen's wait.
        TInputBinding binding;
        binding.m_pDevice = keyboard;
        binding.m_Offset = r.scancode;
        binding.m_Type = INPUT_BUTTON;
        binding.m_pValue = keyboard->GetState() + r.scancode;
        keyboard->GetObjectName(binding.m_Name, binding.m_Type, binding.m_pValue);
        manager.SetControlBinding(index, binding);
        std::printf("drive: %s bound to %s\n", r.action.c_str(), manager.GetControlKeyText(index));
    }
    g_pGameControls->SaveBindings();
    std::fflush(stdout);
}

THieViewDrive::THieViewDrive(int32_t cameraMode, std::vector<THieViewHold> holds, InpFakeBackend* fake)
    : m_Holds(std::move(holds)), m_pFake(fake)
{
    if (!g_pGameControls)
        dbg_ThrowError("hieview: the drive needs the game controls.");
    rnd_Seed(CARSIM_SEED);
    g_CarGameValues.fGameTime = 0.0f;
    TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
    m_pFloor = std::make_unique<TStaticCollision>(DEMO_CITY_COLLISION);

    m_pDriver = std::make_unique<HumanDriver>(g_pGameControls->GetCarControls(), 0, CARSIM_CAR_DESCRIPTOR);
    // Where the car tool's first car starts, facing south along the ring road.
    Pose pose;
    pose.q.Set(0.0f, 1.0f, 0.0f, 0.0f);
    pose.pos = Vec3{CARSIM_START_X, CARSIM_START_HEIGHT, CARSIM_START_Z};
    m_pDriver->SetPose(pose);

    // What the game core would hold while a level is played.
    g_VehicleGameValues.pLocalDriver = m_pDriver.get();
    g_VehicleGameValues.pInputManager = g_pGameControls->GetInputManager();
    g_VehicleGameValues.iGameState = VEHICLE_GAME_STATE_IN_GAME;

    TCamera::LoadModeNames();
    TCamera::LoadFixedPoints();
    m_pCamera = std::make_unique<TCamera>();
    m_pCamera->SetTarget(m_pDriver.get(), 0);
    m_pCamera->SetMode(CAMERA_CHASE_HIGH, 0, 1);
    if (cameraMode != CAMERA_CHASE_HIGH)
        m_pCamera->SetMode(cameraMode, 0, 1);
    m_pCamera->SnapBehindTarget();
    g_VehicleGameValues.iCameraMode = m_pCamera->m_nMode;
    m_ReportedMode = m_pCamera->m_nMode;
}

THieViewDrive::~THieViewDrive()
{
    if (m_pFake)
        m_pFake->ReleaseAllKeys();
    m_pCamera.reset();
    TCamera::FreeFixedPoints();
    g_VehicleGameValues = TVehicleGameValues{};
    m_pDriver.reset();
    m_pFloor.reset();
    TDynamics::Shutdown();
}

int32_t THieViewDrive::CameraMode() const
{
    return m_pCamera->m_nMode;
}

std::string THieViewDrive::Line() const
{
    return "drive: " + carsim_StatusLine(m_pDriver->m_Car, float(m_Steps) * kStep);
}

void THieViewDrive::ApplyHolds(double t, float frameDt)
{
    if (!m_pFake)
        return;
    m_pFake->AdvanceTime(frameDt);
    bool down[256] = {};
    for (const THieViewHold& h : m_Holds)
        if (t >= h.t0 && t < h.t1)
            down[h.scancode] = true;
    for (const THieViewHold& h : m_Holds)
        m_pFake->SetKey(h.scancode, down[h.scancode]);
}

void THieViewDrive::ProcessCameraKeys()
{
    TCamera& camera = *m_pCamera;
    for (const TCameraKey& k : kCameraKeys)
    {
        if (!Pressed(g_pGameControls->GetAction(k.action)))
            continue;
        // The fourth key swaps between the two side views.
        const int32_t mode = k.mode == CAMERA_CHASE_LEFT && camera.m_nMode == CAMERA_CHASE_LEFT ? CAMERA_CHASE_RIGHT : k.mode;
        camera.SetMode(mode, 1, 1);
        if (camera.m_nMode != m_ReportedMode)
        {
            std::printf("drive: camera mode %d\n", int(camera.m_nMode));
            m_ReportedMode = camera.m_nMode;
        }
    }
    const TInputControl* back = g_pGameControls->GetAction(GAME_ACTION_BACKLOOK);
    camera.m_bLookBack = back && back->IsDown() ? 1 : 0;
}

void THieViewDrive::LogicStep()
{
    m_pDriver->Update(kStep);
    TDynamics::Step(kStep);
    ++m_Steps;
    g_CarGameValues.fGameTime = float(m_Steps) * kStep;
    if (m_Steps % kStepsPerLine == 0)
        std::printf("%s\n", Line().c_str());
}

void THieViewDrive::Advance(double t, float frameDt, TRender& render, int32_t width, int32_t height)
{
    if (m_bFirst)
    {
        std::printf("%s\n", Line().c_str());
        m_bFirst = false;
    }
    ApplyHolds(t, frameDt);
    g_pGameControls->GetInputManager()->Poll(frameDt);
    ProcessCameraKeys();
    while (double(m_Steps + 1) * double(kStep) <= t)
        LogicStep();
    std::fflush(stdout);
    const double left = t - double(m_Steps) * double(kStep);
    m_pDriver->Simulate(frameDt, float(left / double(kStep)), 0.0f);

    // The game core is not there to tell the car which view shows it.
    m_pCamera->Update(frameDt);
    g_VehicleGameValues.iCameraMode = m_pCamera->m_nMode;
    Mat34 view;
    m_pCamera->GetViewMatrix(&view);
    // The camera sets the projection itself in its near-plane check, with the height negative (the
    // y axis down); this renderer's projection takes it positive, so the view is made again here,
    // square pixels at the camera's zoom.
    const TCamera& c = *m_pCamera;
    const float zoom = c.m_fWidth > 0.0f && c.m_fZoom > 0.0f ? c.m_fZoom / c.m_fWidth : kFocal;
    const float nearClip = c.m_fNearClip > 0.0f ? c.m_fNearClip : kNear;
    const float farClip = c.m_fFarClip > nearClip ? c.m_fFarClip : kFar;
    render.SetPerspective(zoom * float(width), float(width), float(height), nearClip, farClip);
    render.SetNearPlane(nearClip);
    render.SetFarPlane(farClip);
}

void THieViewDrive::Draw()
{
    m_pDriver->Draw();
}
