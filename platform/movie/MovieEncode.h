#pragma once
// Movies made with FFmpeg's own encoders, in memory: lossless pictures (so that the colours read back
// are the colours written) in a Matroska file, with an optional tone on the sound track. The demo
// assets and the tests make their movies here. The bytes depend on the pictures alone, so that a
// build that makes the same movie again writes the same file.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct MovieEncodeSpec
{
    uint32_t width = 64;
    uint32_t height = 48;
    int32_t framesPerSecond = 10;
    int32_t frameCount = 0;
    // Fills picture `index`: width * height pixels of 3 bytes (red, green, blue), top row first;
    // `rgb` comes sized.
    std::function<void(int32_t index, std::vector<uint8_t>& rgb)> picture;
    // A sine tone of this frequency, mono at MOVIE_ENCODE_TONE_RATE, as long as the pictures; 0: no
    // sound track.
    double toneHz = 0;
};

constexpr int32_t MOVIE_ENCODE_TONE_RATE = 22050;

// The bytes of the movie; empty, with `error` set, when an encoder is missing or refuses the description.
std::vector<uint8_t> movie_Encode(const MovieEncodeSpec& spec, std::string& error);
