// The camera's fixed points "blekcam.dat": a little-endian count, then that many points of three
// floats. A file whose count is negative or whose points run past its end is refused naming the file
// and leaves no points; one that loads holds exactly its count of points, each raised as read.
#include <cstring>

#include "fuzz/FuzzCommon.h"
#include "library/foundation/ByteOrder.h"
#include "vehicles/TCamera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    static const bool s_bReady = [&] {
        assets.AddFolder("assets/stuff");
        return true;
    }();
    (void)s_bReady;
    assets.Put("assets/stuff/blekcam.dat", data, size);
    int64_t count = -1;
    if (size >= 4)
        count = int32_t(mem_LoadU32(data));
    const bool fits = count >= 0 && 4 + 12 * count <= int64_t(size);
    try
    {
        TCamera::LoadFixedPoints();
    }
    catch (const ErrorException& e)
    {
        if (fits)
            fuzz::Broken("a well-formed points file was refused");
        if (!std::strstr(e.GetText(), CAMERA_POINTS_FILE))
            fuzz::Broken("the refusal does not name the file");
        if (TCamera::GetFixedPointCount() != 0 || TCamera::GetFixedPoints())
            fuzz::Broken("a refused file left points");
        return 0;
    }
    if (!fits)
        fuzz::Broken("a damaged points file loaded");
    if (TCamera::GetFixedPointCount() != count || (count > 0) != (TCamera::GetFixedPoints() != nullptr))
        fuzz::Broken("the points loaded are not the file's count");
    for (int64_t i = 0; i < count; ++i)
    {
        const Vec3& p = TCamera::GetFixedPoints()[i];
        float x, y;
        std::memcpy(&x, data + 4 + 12 * i, 4);
        std::memcpy(&y, data + 8 + 12 * i, 4);
        // Bit patterns, so that a NaN read as stored compares equal.
        if (std::memcmp(&p.x, &x, 4) != 0 || !(p.y == y + CAMERA_POINT_RAISE || (p.y != p.y && y != y)))
            fuzz::Broken("a point differs from the file's");
    }
    TCamera::FreeFixedPoints();
    return 0;
}
