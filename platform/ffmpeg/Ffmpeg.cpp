/*
 * Opens five FFmpeg libraries at run time and fills one table of function pointers from them, all
 * or nothing. The first call of ffmpeg_Api runs Load, which opens each library through OpenLibrary
 * and then looks up each function of the header's list. The outcome, a full table or an error
 * text, is kept and answers the later calls too.
 */
#include "platform/ffmpeg/Ffmpeg.h"

#include <dlfcn.h>

namespace
{
// AV_STRINGIFY expands its argument before quoting it, so a version macro arrives as its number:
// avutil with a major of 58 gives "libavutil.so.58".
#define BKN_FFMPEG_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

struct Loaded
{
    FfmpegApi api;
    bool ok = false;
    std::string error;
};

// Each library by the major version the layer was compiled against: another one's structures differ.
void* OpenLibrary(const char* soname, std::string& error)
{
    // RTLD_NOW binds the library's undefined functions here, so one that cannot be bound fails the
    // open and not a later call in the middle of a movie.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    // The first failure is the one reported: Load tries all five libraries before it looks at the
    // error.
    if (!handle && error.empty())
        error = std::string("cannot open ") + soname;
    return handle;
}

Loaded Load()
{
    Loaded loaded;
    // These variables must be named as the libraries are in BKN_FFMPEG_FUNCTIONS: the macro below
    // uses that name both as the handle for dlsym and, quoted, in its error text.
    void* avutil = OpenLibrary(BKN_FFMPEG_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), loaded.error);
    void* avcodec = OpenLibrary(BKN_FFMPEG_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR), loaded.error);
    void* avformat = OpenLibrary(BKN_FFMPEG_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR), loaded.error);
    void* swscale = OpenLibrary(BKN_FFMPEG_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR), loaded.error);
    void* swresample = OpenLibrary(BKN_FFMPEG_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR), loaded.error);
    if (!loaded.error.empty())
        return loaded;
// The return leaves Load itself at the first missing function, with ok still false, so a partly
// filled table is never handed out.
#define BKN_FFMPEG_RESOLVE(lib, name)                                                                      \
    loaded.api.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));                               \
    if (!loaded.api.name)                                                                                  \
    {                                                                                                      \
        loaded.error = "no " #name " in lib" #lib;                                                         \
        return loaded;                                                                                     \
    }
    BKN_FFMPEG_FUNCTIONS(BKN_FFMPEG_RESOLVE)
#undef BKN_FFMPEG_RESOLVE
    loaded.api.av_log_set_level(AV_LOG_QUIET);
    loaded.ok = true;
    return loaded;
}
} // namespace

// A failed load is remembered like a good one: later calls get null and the same text without
// trying again. On success the caller's string is left as it was.
const FfmpegApi* ffmpeg_Api(std::string* error)
{
    // The libraries stay open for the life of the process.
    static const Loaded loaded = Load();
    if (!loaded.ok && error)
        *error = "FFmpeg: " + loaded.error;
    return loaded.ok ? &loaded.api : nullptr;
}
