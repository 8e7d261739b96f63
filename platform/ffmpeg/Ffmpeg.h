/*
 * Declares a table of pointers to FFmpeg functions and the two ways to reach it. One macro list,
 * BKN_FFMPEG_FUNCTIONS, drives everything: here it is expanded into the members of FfmpegApi, and
 * in the loader into one lookup for each member. Code that needs FFmpeg first calls ffmpeg_Api and
 * gives up if it gets null; after that it makes its calls through Ff, which reads the same table.
 */
#pragma once
// FFmpeg's libraries are opened when a movie is first read or written, not linked: with what they
// pull in they are over a hundred shared libraries, which every program of the movie or video layer
// would otherwise map, relocate and (under the sanitizers) scan at each start, though most runs never
// touch a movie. The layer calls them through the table below.
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// X(library, function) for every FFmpeg function the layer calls.
#define BKN_FFMPEG_FUNCTIONS(X)                                                                            \
    X(avutil, av_log_set_level)                                                                            \
    X(avutil, av_malloc)                                                                                   \
    X(avutil, av_free)                                                                                     \
    X(avutil, av_freep)                                                                                    \
    X(avutil, av_frame_alloc)                                                                              \
    X(avutil, av_frame_free)                                                                               \
    X(avutil, av_frame_get_buffer)                                                                         \
    X(avutil, av_frame_make_writable)                                                                      \
    X(avutil, av_frame_unref)                                                                              \
    X(avutil, av_channel_layout_copy)                                                                      \
    X(avutil, av_channel_layout_default)                                                                   \
    X(avutil, av_channel_layout_uninit)                                                                    \
    X(avutil, av_dict_free)                                                                                \
    X(avutil, av_dict_parse_string)                                                                        \
    X(avcodec, av_new_packet)                                                                              \
    X(avcodec, av_packet_alloc)                                                                            \
    X(avcodec, av_packet_free)                                                                             \
    X(avcodec, av_packet_rescale_ts)                                                                       \
    X(avcodec, av_packet_unref)                                                                            \
    X(avcodec, avcodec_alloc_context3)                                                                     \
    X(avcodec, avcodec_find_decoder)                                                                       \
    X(avcodec, avcodec_find_encoder)                                                                       \
    X(avcodec, avcodec_find_encoder_by_name)                                                               \
    X(avcodec, avcodec_free_context)                                                                       \
    X(avcodec, avcodec_open2)                                                                              \
    X(avcodec, avcodec_parameters_from_context)                                                            \
    X(avcodec, avcodec_parameters_to_context)                                                              \
    X(avcodec, avcodec_receive_frame)                                                                      \
    X(avcodec, avcodec_receive_packet)                                                                     \
    X(avcodec, avcodec_send_frame)                                                                         \
    X(avcodec, avcodec_send_packet)                                                                        \
    X(avformat, av_find_best_stream)                                                                       \
    X(avformat, av_interleaved_write_frame)                                                                \
    X(avformat, av_read_frame)                                                                             \
    X(avformat, av_write_frame)                                                                            \
    X(avformat, av_write_trailer)                                                                          \
    X(avformat, avformat_alloc_context)                                                                    \
    X(avformat, avformat_alloc_output_context2)                                                            \
    X(avformat, avformat_close_input)                                                                      \
    X(avformat, avformat_find_stream_info)                                                                 \
    X(avformat, avformat_free_context)                                                                     \
    X(avformat, avformat_new_stream)                                                                       \
    X(avformat, avformat_open_input)                                                                       \
    X(avformat, avformat_write_header)                                                                     \
    X(avformat, avio_alloc_context)                                                                        \
    X(avformat, avio_close_dyn_buf)                                                                        \
    X(avformat, avio_closep)                                                                               \
    X(avformat, avio_context_free)                                                                         \
    X(avformat, avio_open)                                                                                 \
    X(avformat, avio_open_dyn_buf)                                                                         \
    X(swscale, sws_freeContext)                                                                            \
    X(swscale, sws_getCachedContext)                                                                       \
    X(swscale, sws_getContext)                                                                             \
    X(swscale, sws_scale)                                                                                  \
    X(swresample, swr_alloc_set_opts2)                                                                     \
    X(swresample, swr_convert)                                                                             \
    X(swresample, swr_free)                                                                                \
    X(swresample, swr_get_out_samples)                                                                     \
    X(swresample, swr_init)

// Each member has the name of the function it points to, so a call reads like the plain one with
// the table in front: Ff().av_frame_alloc(). The plain call would compile as well, since the
// headers declare the function, but it would need the library at link time. The pointers start
// null, and the loader hands the table out only once it has set them all.
struct FfmpegApi
{
// Takes the pointer's type from FFmpeg's own declaration, so a call through the table is checked
// against the real parameters: av_malloc becomes a member av_malloc of type void* (*)(size_t).
// decltype does not evaluate its operand, so naming the function here leaves nothing for the
// linker to resolve. The leading :: picks the global function and not the member of the same name
// being declared. The library name is not used in this expansion.
#define BKN_FFMPEG_POINTER(lib, name) decltype(&::name) name = nullptr;
    // To call another FFmpeg function, add it to the list: the member and its lookup both follow
    // from that one line, and its header must be included above. The entry also becomes a
    // requirement, because one function that is not found makes ffmpeg_Api return null for the
    // whole table. An entry from a sixth library needs a handle of that name opened in Load as
    // well.
    BKN_FFMPEG_FUNCTIONS(BKN_FFMPEG_POINTER)
#undef BKN_FFMPEG_POINTER
};

// The table, its libraries opened and their log quietened (failures are reported by result, not on
// stderr) at the first call; null when a library or one of its functions is missing, and then
// `error` says which. Every entry point of the layer asks before it calls through the table.
const FfmpegApi* ffmpeg_Api(std::string* error = nullptr);

// The table once ffmpeg_Api has returned it.
inline const FfmpegApi& Ff()
{
    // The result is not tested for null, so this may be called only where ffmpeg_Api is known to
    // have succeeded. One success is enough for the rest of the run, as the outcome of the load
    // does not change. No error string is passed, so a caller that wants the reason for a failure
    // has to ask ffmpeg_Api itself.
    return *ffmpeg_Api();
}
