#pragma once
// Test movies of solid pictures of known colours, made by the movie layer's encoder, with an optional
// tone on the sound track.
#include <cstdint>
#include <string>
#include <vector>

struct MovieMakerColour
{
    uint8_t r, g, b;
};

struct MovieMakerSpec
{
    uint32_t width = 64;
    uint32_t height = 48;
    int framesPerSecond = 10;
    std::vector<MovieMakerColour> pictures; // one picture per colour, in order
    bool tone = false;                      // a 440 Hz tone, mono at 22050 Hz, as long as the pictures
};

// The bytes of the movie; empty (with `error` set) when the encoders are missing.
std::vector<uint8_t> MakeTestMovie(const MovieMakerSpec& spec, std::string& error);
