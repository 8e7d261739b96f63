#include "tools/hieview/HieViewMovie.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "frontend/TMoviePlayer.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/render/d3d/TD3DScreenImage.h"
#include "library/render/image/TImage.h"
#include "platform/sys/SysClock.h"
#include "tools/hieview/HieView.h"

namespace
{
constexpr uint32_t kMovieWidth = 640;
constexpr uint32_t kMovieHeight = 480;

// The hardware renderer's back buffer holds no movie of its own: the pictures go into memory in the
// movie mode's format, and each one shown is copied onto the screen as a screen image.
class THieViewMovieSurfaces : public TMovieSurfaces
{
public:
    // The picture covers `source` of the back buffer: that part is what is scaled onto the window.
    THieViewMovieSurfaces(TRender& render, const TRenderRect& source)
        : m_Render(render), m_Source(source), m_Pixels(size_t(kMovieWidth) * kMovieHeight, 0)
    {
    }

    bool LockBack(TMovieSurfaceDesc& desc) override
    {
        DescribeBack(desc);
        desc.bits = m_Pixels.data();
        return true;
    }
    void UnlockBack() override {}
    bool DescribeBack(TMovieSurfaceDesc& desc) override
    {
        desc = MoviePlayer_Desc565(kMovieWidth, kMovieHeight, int32_t(kMovieWidth * 2), nullptr);
        return true;
    }
    bool Present() override { return Show(nullptr); }
    // Shows the back buffer again, writing it to the screenshot file first; false when it cannot be
    // written.
    bool ShowAndWrite(const std::string& path) { return Show(&path); }
    int32_t Shown() const { return m_Shown; }

private:
    bool Show(const std::string* screenshot)
    {
        TImage image = MoviePlayer_Image565(m_Pixels.data(), kMovieWidth, kMovieHeight);
        TImageRecord* record = m_Render.CreateImage(image);
        if (!record)
            return false;
        TRenderRect view{};
        m_Render.GetViewport(&view);
        m_Render.BeginFrame();
        m_Render.SetClearValues(0xFF000000u, 1.0f, 0);
        m_Render.Clear(0x3);
        m_Render.BlitImage(record, &m_Source, &view);
        m_Render.EndFrame();
        const bool written = !screenshot || D3D_WriteScreenshotFile(m_Render, screenshot->c_str());
        m_Render.Present();
        m_Render.ReleaseImage(&record);
        if (!screenshot)
            ++m_Shown;
        return written;
    }

    TRender& m_Render;
    TRenderRect m_Source;
    std::vector<uint16_t> m_Pixels;
    int32_t m_Shown = 0;
};

int64_t s_Passes = 0;
double FixedClock() { return double(s_Passes) * HIEVIEW_FIXED_STEP; }
double s_Start = 0.0;
double RealClock() { return sys_MonotonicSeconds() - s_Start; }

// The part of the back buffer a movie's pictures cover: they are copied in at its top left corner.
TRenderRect PictureRect(const std::string& name)
{
    TRenderRect rect{0, 0, int32_t(kMovieWidth), int32_t(kMovieHeight)};
    std::vector<uint8_t> bytes;
    std::string error;
    if (!TMoviePlayer::s_pfnLoad(name.c_str(), bytes))
        return rect;
    const std::unique_ptr<Movie> movie = movie_Open(std::move(bytes), error);
    if (!movie || movie->GetInfo().width == 0 || movie->GetInfo().height == 0)
        return rect;
    rect.width = int32_t(std::min(movie->GetInfo().width, kMovieWidth));
    rect.height = int32_t(std::min(movie->GetInfo().height, kMovieHeight));
    return rect;
}
}  // namespace

bool hv_PlayMovie(const std::string& name, const std::string& screenshot, TRender& render, bool fixed,
                  bool (*pump)(void*), void* pumpData)
{
    THieViewMovieSurfaces surfaces(render, PictureRect(name));
    const TMoviePlayer::ClockHook clock = TMoviePlayer::s_pfnClock;
    s_Passes = 0;
    s_Start = sys_MonotonicSeconds();
    TMoviePlayer::s_pfnClock = fixed ? FixedClock : RealClock;
    bool running = true;
    bool sound = false;
    {
        TMoviePlayer player(name.c_str(), false, &surfaces);
        sound = player.GetSoundStream() != 0;
        if (!player.IsReady())
        {
            player.Close();
            TMoviePlayer::s_pfnClock = clock;
            std::printf("movie: %s not played\n", name.c_str());
            std::fflush(stdout);
            return pump(pumpData);
        }
        while ((running = pump(pumpData)))
        {
            const bool more = player.PlayFrame();
            ++s_Passes;
            if (!more)
                break;
            // Live, a pass a millisecond is enough to find each picture on time.
            if (!fixed)
                sys_Sleep(1);
        }
        player.Close();
    }
    TMoviePlayer::s_pfnClock = clock;
    if (!screenshot.empty() && surfaces.Shown() > 0 && !surfaces.ShowAndWrite(screenshot))
        dbg_ThrowError("The screenshot \"%s\" could not be written.", screenshot.c_str());
    std::printf("movie: %s pictures=%d passes=%lld sound=%d\n", name.c_str(), surfaces.Shown(),
                static_cast<long long>(s_Passes), sound ? 1 : 0);
    std::fflush(stdout);
    return running;
}
