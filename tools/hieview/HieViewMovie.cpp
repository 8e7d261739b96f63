#include "tools/hieview/HieViewMovie.h"

#include <cstdio>
#include <vector>

#include "frontend/TMoviePlayer.h"
#include "library/render/TRender.h"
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
    explicit THieViewMovieSurfaces(TRender& render)
        : m_Render(render), m_Pixels(size_t(kMovieWidth) * kMovieHeight, 0)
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
        desc.bitCount = 16;
        desc.redMask = 0xF800;
        desc.greenMask = 0x07E0;
        desc.blueMask = 0x001F;
        desc.width = kMovieWidth;
        desc.height = kMovieHeight;
        desc.pitch = int32_t(kMovieWidth * 2);
        desc.bits = nullptr;
        return true;
    }
    bool Present() override
    {
        TImage image = img_NewImage(IMGFMT_RGBA32, int32_t(kMovieWidth), int32_t(kMovieHeight));
        uint8_t* const base = image.m_Pixels.LockPtr();
        uint8_t* p = base;
        for (const uint16_t v : m_Pixels)
        {
            // Each 5- or 6-bit field widened back to 8 bits, its top bits repeated below.
            const uint32_t r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
            *p++ = uint8_t(r << 3 | r >> 2);
            *p++ = uint8_t(g << 2 | g >> 4);
            *p++ = uint8_t(b << 3 | b >> 2);
            *p++ = uint8_t(IMG_ALPHA_OPAQUE);
        }
        image.m_Pixels.UnlockPtr(base);
        TImageRecord* record = m_Render.CreateImage(image);
        if (!record)
            return false;
        TRenderRect view{};
        m_Render.GetViewport(&view);
        m_Render.BeginFrame();
        m_Render.SetClearValues(0xFF000000u, 1.0f, 0);
        m_Render.Clear(0x3);
        m_Render.BlitImage(record, nullptr, &view);
        m_Render.EndFrame();
        m_Render.Present();
        m_Render.ReleaseImage(&record);
        ++m_Shown;
        return true;
    }
    int32_t Shown() const { return m_Shown; }

private:
    TRender& m_Render;
    std::vector<uint16_t> m_Pixels;
    int32_t m_Shown = 0;
};

int64_t s_Passes = 0;
double FixedClock() { return double(s_Passes) * HIEVIEW_FIXED_STEP; }
double s_Start = 0.0;
double RealClock() { return sys_MonotonicSeconds() - s_Start; }
}  // namespace

bool hv_PlayMovie(const std::string& name, TRender& render, bool fixed, bool (*pump)(void*), void* pumpData)
{
    THieViewMovieSurfaces surfaces(render);
    const TMoviePlayer::ClockHook clock = TMoviePlayer::s_pfnClock;
    s_Passes = 0;
    s_Start = sys_MonotonicSeconds();
    TMoviePlayer::s_pfnClock = fixed ? FixedClock : RealClock;
    bool running = true;
    {
        TMoviePlayer player(name.c_str(), false, &surfaces);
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
    std::printf("movie: %s pictures=%d passes=%lld\n", name.c_str(), surfaces.Shown(), static_cast<long long>(s_Passes));
    std::fflush(stdout);
    return running;
}
