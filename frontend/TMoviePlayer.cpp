/*
 * Loads a whole movie into memory and writes its pictures straight into the back buffer, converted
 * to that buffer's pixel format. The constructor looks at the back buffer once to settle the
 * surface type, then opens the sound track and the pictures from the same bytes. From then on
 * PlayFrame works one picture ahead: ReadAhead fills m_Next, and PlayFrame holds it until its time
 * comes, copies it, presents it and reads the one after. Surfaces, movie bytes and time come
 * through three static hooks, which must be in place before a player uses them.
 */
#include "frontend/TMoviePlayer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"
#include "library/sound/SoundStartup.h"
#include "platform/audio/Audio.h"
#include "platform/audio/AudioWav.h"

namespace
{
// With this default the constructor stops at once, so the player is never ready and PlayFrame
// answers false.
TMovieSurfaces* NoSurfaces(bool) { return nullptr; }

bool LoadAsset(const char* name, std::vector<uint8_t>& bytes)
{
    TBuffer buffer;
    // An empty asset counts as not found, so Open skips the movie without trying to decode it.
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(name, buffer) || buffer.size <= 0 || !buffer.GetData())
        return false;
    bytes.assign(buffer.GetData(), buffer.GetData() + buffer.size);
    return true;
}

// A picture counts as due this close to its time: clock readings carry rounding of their own.
constexpr double DUE_SLACK = 0.0005;

double TimerSeconds() { return double(tmr_GetTime()); }
} // namespace

TMoviePlayer::SurfacesHook TMoviePlayer::s_pfnSurfaces = NoSurfaces;
TMoviePlayer::LoadHook TMoviePlayer::s_pfnLoad = LoadAsset;
TMoviePlayer::ClockHook TMoviePlayer::s_pfnClock = TimerSeconds;

uint32_t MoviePlayer_SurfaceType(const TMovieSurfaceDesc& d)
{
    // 16-bit formats are told apart by their masks, and one with other masks is unsupported. 24
    // and 32 bits go by the bit count alone.
    if (d.bitCount == 16 && d.redMask == 0xF800 && d.greenMask == 0x07E0 && d.blueMask == 0x001F)
        return MOVIE_SURFACE_565;
    if (d.bitCount == 16 && d.redMask == 0x7C00 && d.greenMask == 0x03E0 && d.blueMask == 0x001F)
        return MOVIE_SURFACE_555;
    if (d.bitCount == 24)
        return MOVIE_SURFACE_24;
    if (d.bitCount == 32)
        return MOVIE_SURFACE_32;
    return MOVIE_SURFACE_UNSUPPORTED;
}

TImage MoviePlayer_Image565(const uint16_t* pixels, uint32_t width, uint32_t height)
{
    TImage image = img_NewImage(IMGFMT_RGBA32, int32_t(width), int32_t(height));
    uint8_t* const base = image.m_Pixels.LockPtr();
    uint8_t* p = base;
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i)
    {
        const uint32_t v = pixels[i];
        // Repeating the top bits makes full scale reach 255: red 31 gives 248 | 7 = 255, red 16
        // gives 128 | 4 = 132, and 0 stays 0.
        const uint32_t r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
        *p++ = uint8_t(r << 3 | r >> 2);
        *p++ = uint8_t(g << 2 | g >> 4);
        *p++ = uint8_t(b << 3 | b >> 2);
        *p++ = uint8_t(IMG_ALPHA_OPAQUE);
    }
    // The unlock takes the kept base, since p now points past the last pixel.
    image.m_Pixels.UnlockPtr(base);
    return image;
}

TMovieSurfaceDesc MoviePlayer_Desc565(uint32_t width, uint32_t height, int32_t pitch, void* bits)
{
    TMovieSurfaceDesc d;
    d.bitCount = 16;
    d.redMask = 0xF800;
    d.greenMask = 0x07E0;
    d.blueMask = 0x001F;
    d.width = width;
    d.height = height;
    d.pitch = pitch;
    d.bits = bits;
    return d;
}

void MoviePlayer_CopyPicture(const MovieFrame& frame, const TMovieSurfaceDesc& dest, uint32_t type)
{
    // PlayFrame passes the type with this flag set; without stripping it no case below would
    // match.
    type &= ~MOVIE_COPY_ALL;
    // A picture with fewer bytes than its size calls for is dropped whole, so the loops cannot
    // read past its end.
    if (!dest.bits || frame.rgb.size() < size_t(frame.width) * frame.height * 3)
        return;
    const uint32_t w = std::min(frame.width, dest.width);
    const uint32_t h = std::min(frame.height, dest.height);
    for (uint32_t y = 0; y < h; ++y)
    {
        // The source steps by the full picture width, not the clipped w, so rows stay aligned when
        // the picture is wider than the surface. The destination steps by its own pitch, which may
        // exceed the row's pixels.
        const uint8_t* src = frame.rgb.data() + size_t(y) * frame.width * 3;
        auto* row = static_cast<uint8_t*>(dest.bits) + ptrdiff_t(y) * dest.pitch;
        for (uint32_t x = 0; x < w; ++x, src += 3)
        {
            const uint32_t r = src[0], g = src[1], b = src[2];
            switch (type)
            {
            case MOVIE_SURFACE_565:
            {
                // For example 255, 128, 8 becomes 31, 32, 1 and packs to 0xFC01.
                uint16_t p = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
                std::memcpy(row + x * 2, &p, 2);
                break;
            }
            case MOVIE_SURFACE_555:
            {
                uint16_t p = uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
                std::memcpy(row + x * 2, &p, 2);
                break;
            }
            case MOVIE_SURFACE_24:
                row[x * 3 + 0] = uint8_t(b);
                row[x * 3 + 1] = uint8_t(g);
                row[x * 3 + 2] = uint8_t(r);
                break;
            case MOVIE_SURFACE_32:
            {
                uint32_t p = r << 16 | g << 8 | b;
                std::memcpy(row + x * 4, &p, 4);
                break;
            }
            default:
                return;
            }
        }
    }
}

TMoviePlayer::TMoviePlayer(const char* name, bool software) : TMoviePlayer(name, software, s_pfnSurfaces(software)) {}

TMoviePlayer::TMoviePlayer(const char* name, bool /*software*/, TMovieSurfaces* surfaces)
{
    m_pSurfaces = surfaces;
    if (!m_pSurfaces)
        return;
    TMovieSurfaceDesc desc;
    if (m_pSurfaces->LockBack(desc))
        m_pSurfaces->UnlockBack();
    else
    {
        // A failed lock may have left desc partly filled, so the second attempt starts from a
        // clean one.
        desc = TMovieSurfaceDesc{};
        if (!m_pSurfaces->DescribeBack(desc))
        {
            dbg_Trace("Surface descriptor get failed\n");
            return;
        }
    }
    dbg_Trace("Surface descriptor obtained\n");
    // A description that came without a lock can have null bits; the player then stays unready and
    // no movie is loaded.
    if (desc.height == 0 || !desc.bits)
        return;
    // The type must be set before Open, which decodes the sound only when the pictures can be
    // shown.
    m_SurfaceType = MoviePlayer_SurfaceType(desc);
    Open(name);
    m_bReady = m_pMovie && m_SurfaceType != MOVIE_SURFACE_UNSUPPORTED;
}

TMoviePlayer::~TMoviePlayer() { Close(); }

void TMoviePlayer::Open(const char* name)
{
    std::vector<uint8_t> bytes;
    if (!name || !s_pfnLoad(name, bytes))
    {
        dbg_Printf("Movie \"%s\" skipped: not found\n", name ? name : "");
        return;
    }
    // The sound track plays on the sound system's output, when the sound is on and the pictures
    // can be shown.
    if (m_SurfaceType != MOVIE_SURFACE_UNSUPPORTED && !Sound_bDisabled && !Sound_bNoSound && Sound_hDigitalDriver)
        OpenSound(bytes);
    std::string error;
    // The bytes are moved into the movie here, so the sound track has to be decoded before this.
    m_pMovie = movie_Open(std::move(bytes), error);
    if (!m_pMovie)
    {
        dbg_Printf("Movie \"%s\" skipped: %s\n", name, error.c_str());
        CloseSound();
    }
}

void TMoviePlayer::OpenSound(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> pcm;
    // On failure m_SoundStream stays 0 and the movie plays silently.
    if (!movie_DecodeSoundTrack(bytes, size_t(MOVIE_MAX_SOUND_SECONDS) * MOVIE_AUDIO_RATE, pcm))
        return;
    std::vector<uint8_t> samples(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i)
    {
        // Samples are stored low byte first, as WAV data requires: -2 is 0xFFFE and becomes FE,
        // FF.
        samples[2 * i] = uint8_t(uint16_t(pcm[i]));
        samples[2 * i + 1] = uint8_t(uint16_t(pcm[i]) >> 8);
    }
    m_SoundStream = audio_OpenStream(Sound_hDigitalDriver, audio_BuildWav(MOVIE_AUDIO_CHANNELS, 16, MOVIE_AUDIO_RATE, samples));
}

void TMoviePlayer::CloseSound()
{
    if (!m_SoundStream)
        return;
    audio_StopStream(m_SoundStream);
    audio_CloseStream(m_SoundStream);
    // Clearing the handle lets Close run again from the destructor without closing the stream
    // twice.
    m_SoundStream = 0;
}

bool TMoviePlayer::ReadAhead()
{
    // Anything but a frame, whether the end or damaged data, counts as no next picture.
    m_bHaveNext = m_pMovie && m_pMovie->ReadFrame(m_Next) == MovieRead::Frame;
    if (m_pMovie)
    {
        // The sound track plays from the stream decoded ahead: what comes with the pictures is let go,
        // so that it cannot pile up.
        m_Sound.clear();
        m_pMovie->TakeAudio(m_Sound);
    }
    return m_bHaveNext;
}

bool TMoviePlayer::PlayFrame()
{
    if (!m_pMovie || !m_pSurfaces || m_SurfaceType == MOVIE_SURFACE_UNSUPPORTED)
        return false;
    if (!m_bHaveNext && !ReadAhead())
        return false;
    const double now = s_pfnClock();
    // A late picture is not dropped: each call shows at most one, so a slow caller catches up
    // picture by picture.
    if (m_bStarted && m_Next.time > now - m_StartTime + DUE_SLACK)
        return true; // not due yet
    TMovieSurfaceDesc desc;
    if (!m_pSurfaces->LockBack(desc))
        return false;
    MoviePlayer_CopyPicture(m_Next, desc, m_SurfaceType | MOVIE_COPY_ALL);
    // The lock is given back before Present puts the same buffer on screen.
    m_pSurfaces->UnlockBack();
    if (!m_bStarted)
    {
        // The movie's clock starts with its first picture, whatever that picture's own time; its
        // sound starts with it.
        m_bStarted = true;
        // If the first picture has time 0.2 and the clock reads 10.0, the start is 9.8, and a
        // picture timed 0.24 falls due at about 10.04.
        m_StartTime = now - m_Next.time;
        if (m_SoundStream)
            audio_StartStream(m_SoundStream);
    }
    // While a movie plays the game's sound tick is off: the player keeps its stream fed itself.
    if (m_SoundStream)
        audio_Poll();
    if (!m_pSurfaces->Present())
        return false;
    // The last picture has been shown when nothing follows it.
    return ReadAhead();
}

int32_t TMoviePlayer::Close()
{
    CloseSound();
    m_pMovie.reset();
    m_bHaveNext = false;
    // The surfaces are only borrowed, so they are forgotten and not deleted; PlayFrame answers
    // false from here on.
    m_pSurfaces = nullptr;
    m_bReady = false;
    return 0;
}
