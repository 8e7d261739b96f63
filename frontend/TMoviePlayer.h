#pragma once
// Plays one movie straight into the back buffer of the render device in use and presents each
// picture itself. The game core constructs a player, checks IsReady, calls PlayFrame once a pass
// until it answers false, then Closes and deletes it.
//
// Pictures are paced by their presentation times against the clock: the first shown picture starts
// the movie's clock, and a later picture is shown only once its time has come. A movie that cannot
// be found or opened is skipped with one log line; damaged data ends it as if it had finished.
// Unless the sound is off (Sound_bDisabled, Sound_bNoSound, no output), the sound track is decoded
// ahead and plays as a stream of the sound system's output from the first picture shown.
#include <cstdint>
#include <memory>
#include <vector>

#include "library/render/image/TImage.h"
#include "platform/movie/Movie.h"

// Copy types into the destination, chosen from the back buffer's pixel format.
enum : uint32_t
{
    MOVIE_SURFACE_UNSUPPORTED = 0,
    MOVIE_SURFACE_24 = 1,  // 3 bytes a pixel: blue, green, red
    MOVIE_SURFACE_32 = 3,  // 4 bytes a pixel: blue, green, red, unused
    MOVIE_SURFACE_555 = 9, // 16 bits: x1 r5 g5 b5
    MOVIE_SURFACE_565 = 10,
};
// The copy covers the whole picture, not only the parts that changed.
constexpr uint32_t MOVIE_COPY_ALL = 0x80000000u;

struct TMovieSurfaceDesc
{
    uint32_t bitCount = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    void* bits = nullptr; // what a lock handed out; null when the lock failed
    int32_t pitch = 0;
};

// The back and front buffers of the device the movie plays on.
class TMovieSurfaces
{
public:
    virtual ~TMovieSurfaces() = default;
    // Locks the back buffer (waiting while it is busy); false when it cannot be locked.
    virtual bool LockBack(TMovieSurfaceDesc& desc) = 0;
    virtual void UnlockBack() = 0;
    // The back buffer's description without a lock; false when it cannot be read either.
    virtual bool DescribeBack(TMovieSurfaceDesc& desc) = 0;
    // Puts the back buffer on screen; false when there is nowhere to show it (a minimised window, or
    // one without client area).
    virtual bool Present() = 0;
};

uint32_t MoviePlayer_SurfaceType(const TMovieSurfaceDesc& desc);
// A 16-bit 5-6-5 surface of that size, its rows pitch bytes apart from bits on.
TMovieSurfaceDesc MoviePlayer_Desc565(uint32_t width, uint32_t height, int32_t pitch, void* bits);
// An opaque RGBA picture of a 5-6-5 surface's width x height pixels (rows packed), each field widened
// back to 8 bits with its top bits repeated below, ready for the renderer's CreateImage.
TImage MoviePlayer_Image565(const uint16_t* pixels, uint32_t width, uint32_t height);
// Copies an RGB picture into locked memory at (0, 0), clipped to both sizes.
void MoviePlayer_CopyPicture(const MovieFrame& frame, const TMovieSurfaceDesc& dest, uint32_t type);

class TMoviePlayer
{
public:
    // The surfaces of the device in use, software renderer's or not; null when it has no back buffer.
    // Installed by the program's start-up.
    using SurfacesHook = TMovieSurfaces* (*)(bool software);
    static SurfacesHook s_pfnSurfaces;
    // Where movie bytes come from; the asset manager unless replaced.
    using LoadHook = bool (*)(const char* name, std::vector<uint8_t>& bytes);
    static LoadHook s_pfnLoad;
    // Seconds of the clock the pictures are paced against; the timer unless replaced.
    using ClockHook = double (*)();
    static ClockHook s_pfnClock;

    TMoviePlayer(const char* name, bool software);
    TMoviePlayer(const char* name, bool software, TMovieSurfaces* surfaces);
    ~TMoviePlayer();
    TMoviePlayer(const TMoviePlayer&) = delete;
    TMoviePlayer& operator=(const TMoviePlayer&) = delete;

    bool IsReady() const { return m_bReady; }
    uint32_t GetSurfaceType() const { return m_SurfaceType; }
    bool IsOpen() const { return m_pMovie != nullptr; }
    // The open movie's picture size; 0 x 0 when none is open.
    uint32_t GetWidth() const { return m_pMovie ? m_pMovie->GetInfo().width : 0; }
    uint32_t GetHeight() const { return m_pMovie ? m_pMovie->GetInfo().height : 0; }
    // The sound track's stream on the sound layer; 0 without one (sound off, or no sound track).
    int32_t GetSoundStream() const { return m_SoundStream; }

    // Shows the next picture when it is due (true when it is not due yet); false when the movie is
    // over, damaged, or cannot be shown.
    bool PlayFrame();
    // Closes the movie when open and forgets the surfaces; 0 when nothing was open.
    int32_t Close();

private:
    void Open(const char* name);
    bool ReadAhead();
    // The whole sound track as a stream of the sound system's output; started with the first picture.
    void OpenSound(const std::vector<uint8_t>& bytes);
    void CloseSound();

    TMovieSurfaces* m_pSurfaces = nullptr;
    std::unique_ptr<Movie> m_pMovie;
    bool m_bReady = false;
    uint32_t m_SurfaceType = MOVIE_SURFACE_UNSUPPORTED;

    MovieFrame m_Next;
    bool m_bHaveNext = false;
    bool m_bStarted = false;
    double m_StartTime = 0;
    std::vector<int16_t> m_Sound;
    int32_t m_SoundStream = 0;
};
