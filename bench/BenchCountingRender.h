#pragma once
// A recording renderer that keeps no polygons and counts the 2D rectangles a device would draw
// itself, folding their places into the checksum, for the drawing benchmarks of text and HUD.
#include <cstdint>

#include "tests/common/RecordingRender.h"

class BenchCountingRender : public RecordingRender
{
public:
    BenchCountingRender() { keepPolygons = false; }
    int64_t rects = 0;
    void DrawRect2D(float x, float y, float w, float h, const void*) override
    {
        ++rects;
        checksum += double(x) + double(y) + double(w) + double(h);
    }
};
