// Full-screen movies in GAMESTATE_FMV: the intro list at start-up and the closing movie after the
// campaign's final completion. While one plays the fonts are gone and the tick's sound is off.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Core/controls/GameControls.h"
#include "Core/game/kzGame.h"
#include "frontend/TMoviePlayer.h"
#include "gamedata/GameDataSettings.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/input/TInputManager.h"
#include "library/render/TRender.h"
#include "library/render/d3d/TD3DRender.h"
#include "library/render/d3d/TRenderDevice_D3D.h"
#include "library/render/image/TImage.h"
#include "library/render/soft/TSoftRender.h"
#include "platform/window/Window.h"

namespace kzGame
{
namespace
{
constexpr uint32_t MOVIE_WIDTH = 640;
constexpr uint32_t MOVIE_HEIGHT = 480;
constexpr uint32_t MOVIE_BITS = 16;
constexpr int32_t SCANCODE_SPACE = 0x39;

// The renderer's back buffer takes no movie of its own: pictures go into memory in the movie mode's
// 16-bit format and each shown one is blitted over the whole viewport (on the software display, whose
// back buffer stays 8-bit, drawn into its palette frame instead).
class TGameMovieSurfaces : public TMovieSurfaces
{
public:
    TGameMovieSurfaces() : m_Pixels(size_t(MOVIE_WIDTH) * MOVIE_HEIGHT, 0) {}
    bool LockBack(TMovieSurfaceDesc& desc) override
    {
        DescribeBack(desc);
        desc.bits = m_Pixels.data();
        return true;
    }
    void UnlockBack() override {}
    bool DescribeBack(TMovieSurfaceDesc& desc) override
    {
        desc = MoviePlayer_Desc565(MOVIE_WIDTH, MOVIE_HEIGHT, int32_t(MOVIE_WIDTH * 2), nullptr);
        return true;
    }
    bool Present() override
    {
        ++m_Shown;
        TRender* render = g_pRender;
        if (render == nullptr)
            return true;
        const TRenderRect source = m_Source;
        TRenderRect view{};
        render->GetViewport(&view);
        // The software display has no screen images: the picture goes into its palette frame.
        if (TSoftRender* soft = dynamic_cast<TSoftRender*>(render))
        {
            soft->BeginFrame();
            soft->SetClearValues(0xFF000000u, 1.0f, 0);
            soft->Clear(0x2);
            soft->DrawPicture565(m_Pixels.data(), int32_t(MOVIE_WIDTH), int32_t(MOVIE_HEIGHT), int32_t(MOVIE_WIDTH),
                                 source, view);
            soft->EndFrame();
            soft->Present();
            return true;
        }
        TImage image = MoviePlayer_Image565(m_Pixels.data(), MOVIE_WIDTH, MOVIE_HEIGHT);
        TImageRecord* record = render->CreateImage(image);
        if (record == nullptr)
            return true;
        render->BeginFrame();
        render->SetClearValues(0xFF000000u, 1.0f, 0);
        render->Clear(0x3);
        render->BlitImage(record, &source, &view);
        render->EndFrame();
        render->Present();
        render->ReleaseImage(&record);
        return true;
    }
    int32_t Shown() const { return m_Shown; }
    // A new movie: its pictures cover `source` of the back buffer, from the top left corner.
    void Start(const TRenderRect& source)
    {
        m_Shown = 0;
        m_Source = source;
    }

private:
    std::vector<uint16_t> m_Pixels;
    int32_t m_Shown = 0;
    TRenderRect m_Source{0, 0, int32_t(MOVIE_WIDTH), int32_t(MOVIE_HEIGHT)};
};

TGameMovieSurfaces* s_pSurfaces = nullptr;
TMovieSurfaces* GameSurfaces(bool)
{
    if (s_pSurfaces == nullptr)
        s_pSurfaces = new TGameMovieSurfaces();
    s_pSurfaces->Start(TRenderRect{0, 0, int32_t(MOVIE_WIDTH), int32_t(MOVIE_HEIGHT)});
    return s_pSurfaces;
}

TMoviePlayer* s_pMoviePlayer = nullptr;
MovieCallback s_pfnMovieCallback = nullptr;
const char* const* s_pMovieList = nullptr;
int32_t s_iMovieListIndex = -1;
uint8_t s_bMovieDisplay = 0;
int32_t s_MovieSavedWidth = 0;
int32_t s_MovieSavedHeight = 0;
std::string s_MovieName;
// Set by a start whose player could not open its file: that start has already restored and called back.
bool s_bOpenFailed = false;

int32_t s_MovieSavedBits = 32;

// The hardware back buffer at another mode, the device's settings and the renderer's view with it.
bool SwitchBackBuffer(TD3DRender& render, TRenderDevice_D3D& device, uint32_t width, uint32_t height, uint32_t bits)
{
    GfxDevice* gfx = device.GetD3DDevice();
    if (gfx == nullptr || width == 0 || height == 0)
        return false;
    const GfxResult result = gfx->ResizeBackBuffer(width, height, bits);
    if (!gfx_Succeeded(result))
    {
        dbg_Printf("movie: the display stays as it is: %u x %u x %u refused (%s)\n", width, height, bits,
                   gfx_ResultName(result));
        return false;
    }
    TDeviceSettings* settings = device.GetSettings();
    settings->mode.width = width;
    settings->mode.height = height;
    settings->mode.bits = bits;
    render.Initialize(int32_t(width), int32_t(height), int32_t(bits));
    return true;
}

void UseRendererViewport()
{
    TRenderRect view{0, 0, 0, 0};
    g_pRender->GetViewport(&view);
    s_UiViewport[0] = view.x;
    s_UiViewport[1] = view.y;
    s_UiViewport[2] = view.width;
    s_UiViewport[3] = view.height;
}

const char* const INTRO_MOVIES_US[] = {"OndrelName", "VelName", "PellamName", "Bkn2000Title", "Bkn2000Narrative",
                                       "Bkn2000Intro", nullptr};
const char* const INTRO_MOVIES[] = {"VelName", "PellamName", "Bkn2000Title", "Bkn2000Narrative", "Bkn2000Intro",
                                    nullptr};

int32_t ShownFrames() { return s_pSurfaces != nullptr ? s_pSurfaces->Shown() : 0; }

void DeletePlayer()
{
    if (s_pMoviePlayer == nullptr)
        return;
    s_pMoviePlayer->Close();
    delete s_pMoviePlayer;
    s_pMoviePlayer = nullptr;
}

// The fonts and the console come back; the console only with the game controls to read.
void RestoreAfterMovie()
{
    LoadFonts();
    if (g_pGameControls != nullptr)
        g_pGameControls->RemakeConsole();
}
} // namespace

void InstallMovieSurfaces() { TMoviePlayer::s_pfnSurfaces = GameSurfaces; }

bool IsMoviePlaying() { return s_pMoviePlayer != nullptr; }
bool LastMovieOpenFailed() { return s_bOpenFailed; }
bool IsMovieDisplayMode() { return s_bMovieDisplay != 0; }

const char* const* IntroMovieList(int32_t language) { return language == 6 || language == 7 ? INTRO_MOVIES_US : INTRO_MOVIES; }

void SetMovieDisplayMode(bool on)
{
    if (uint8_t(on) == s_bMovieDisplay)
        return;
    TD3DRender* hardware = dynamic_cast<TD3DRender*>(g_pRender);
    TRenderDevice_D3D* device = hardware != nullptr ? hardware->GetD3DDevice() : nullptr;
    if (on)
    {
        TRenderRect view{0, 0, 0, 0};
        if (g_pRender != nullptr)
            g_pRender->GetViewport(&view);
        s_MovieSavedWidth = view.width;
        s_MovieSavedHeight = view.height;
        s_MovieSavedBits = 32;
        if (device != nullptr)
        {
            const TDeviceSettings* settings = device->GetSettings();
            s_MovieSavedWidth = int32_t(settings->mode.width);
            s_MovieSavedHeight = int32_t(settings->mode.height);
            s_MovieSavedBits = int32_t(settings->mode.bits);
        }
        // A display already in the movie's size is left as it is, and so is not remade on the way back.
        if (s_MovieSavedWidth == int32_t(MOVIE_WIDTH) && s_MovieSavedHeight == int32_t(MOVIE_HEIGHT))
            return;
        // The hardware display takes the movie's mode in place: its back buffer is made again at
        // 640 x 480 in 16 bits, and the textures the level and the menus hold stay on the device.
        // Remaking the device, as the display once was, would take them all with it.
        if (device != nullptr && !SwitchBackBuffer(*hardware, *device, MOVIE_WIDTH, MOVIE_HEIGHT, MOVIE_BITS))
            return;
        if (g_pRender != nullptr)
            UseRendererViewport();
        s_fScreenScaleX = 1.0f;
        s_fScreenScaleY = 1.0f;
        s_bMovieDisplay = 1;
        return;
    }
    if (device != nullptr)
        SwitchBackBuffer(*hardware, *device, uint32_t(s_MovieSavedWidth), uint32_t(s_MovieSavedHeight),
                         uint32_t(s_MovieSavedBits));
    if (g_pRender != nullptr)
        UseRendererViewport();
    s_fScreenScaleX = float(s_MovieSavedWidth) / float(MOVIE_WIDTH);
    s_fScreenScaleY = float(s_MovieSavedHeight) / float(MOVIE_HEIGHT);
    s_bMovieDisplay = 0;
}

bool PlayMovie(const char* id, MovieCallback callback)
{
    s_bOpenFailed = false;
    if (id == nullptr || g_pAssetMgr == nullptr)
        return false;
    const std::string file = std::string(id) + ".bik";
    // A missing file changes nothing, the state included: a request for the movie state here would
    // stand in for whatever the caller asks next, with nothing to leave that state by.
    if (g_pAssetMgr->FindPath(file.c_str()).IsEmpty())
        return false;
    if (s_iGameState != GAMESTATE_FMV)
        RequestGameState(GAMESTATE_FMV);
    UnloadFonts();
    if (g_pGameControls != nullptr)
        g_pGameControls->ReleaseConsole();
    SetMovieDisplayMode(true);
    s_MovieName = id;
    std::printf("movie: %s start\n", id);
    std::fflush(stdout);
    s_pMoviePlayer = new TMoviePlayer(file.c_str(), false);
    if (s_pMoviePlayer->IsReady())
    {
        // The pictures cover the top left of the movie mode: only that part goes onto the screen.
        if (s_pSurfaces != nullptr && s_pMoviePlayer->GetWidth() > 0 && s_pMoviePlayer->GetHeight() > 0)
            s_pSurfaces->Start(TRenderRect{0, 0, int32_t(std::min(s_pMoviePlayer->GetWidth(), MOVIE_WIDTH)),
                                           int32_t(std::min(s_pMoviePlayer->GetHeight(), MOVIE_HEIGHT))});
        s_Enables.bSound = 0;
        s_pfnMovieCallback = callback;
        return true;
    }
    DeletePlayer();
    s_bOpenFailed = true;
    std::printf("movie: %s end frames=%d\n", id, 0);
    std::fflush(stdout);
    SetMovieDisplayMode(false);
    if (callback != nullptr)
        callback();
    RestoreAfterMovie();
    return false;
}

bool PlayMovieList(const char* const* list, MovieCallback callback)
{
    s_iMovieListIndex = 0;
    s_pMovieList = list;
    if (list != nullptr && list[0] != nullptr)
        return PlayMovie(list[0], callback);
    return false;
}

void UpdateMovie()
{
    if (s_pMoviePlayer == nullptr || !s_pMoviePlayer->IsOpen())
        return;
    const TInputManager* input = g_pGameControls != nullptr ? g_pGameControls->GetInputManager() : nullptr;
    const bool skip = (input != nullptr && input->MenuSelectPressed()) || wnd_IsKeyDown(SCANCODE_SPACE);
    const bool more = s_pMoviePlayer->PlayFrame();
    if (more && !skip)
        return;
    std::printf("movie: %s end frames=%d\n", s_MovieName.c_str(), ShownFrames());
    std::fflush(stdout);
    DeletePlayer();
    if (s_pMovieList != nullptr)
    {
        ++s_iMovieListIndex;
        const char* next = s_pMovieList[s_iMovieListIndex];
        if (next != nullptr)
        {
            if (PlayMovie(next, s_pfnMovieCallback))
                return;
            if (s_bOpenFailed)
            {
                s_iMovieListIndex = -1;
                s_pMovieList = nullptr;
                s_pfnMovieCallback = nullptr;
                s_Enables.bSound = 1;
                return;
            }
        }
        s_iMovieListIndex = -1;
        s_pMovieList = nullptr;
    }
    SetMovieDisplayMode(false);
    RestoreAfterMovie();
    const MovieCallback callback = s_pfnMovieCallback;
    s_pfnMovieCallback = nullptr;
    s_Enables.bSound = 1;
    if (callback != nullptr)
        callback();
}

void OnIntroMoviesDone() { RequestGameState(GAMESTATE_UI_START); }

void OnClosingMovieDone()
{
    s_iFrontEndScreen = 2;
    EndRace(GAMESTATE_UI_START, RACEPHASE_NONE, 4, 5.0f);
}

void PlayIntroMovies()
{
    if (s_bSkipIntroMovies || !PlayMovieList(IntroMovieList(g_GameDataSettings.iCountry), OnIntroMoviesDone))
        RequestGameState(GAMESTATE_UI_START);
}
} // namespace kzGame
