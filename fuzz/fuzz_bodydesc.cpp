// The rigid-body descriptor text, then after a "----" line the bytes of the shape asset "fuzz.shp" it
// may name. The text goes through both readers: a body loads with a finite mass above 0, a finite
// centre of mass and a shape, and text the numeric reader takes gives the word reader the same body.
#include <cmath>
#include <cstring>

#include "fuzz/FuzzCommon.h"
#include "library/dynamics/TRigidBody.h"

namespace
{
bool Finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Loads the descriptor one way; false when it is refused.
bool Load(TRigidBody& body, bool numeric)
{
    bool loaded = false;
    fuzz::Refusable([&] {
        if (numeric)
            body.InitFromDescriptorNumeric("fuzz_body.txt");
        else
            body.InitFromDescriptor("fuzz_body.txt");
        loaded = true;
    });
    if (loaded && (!body.m_pShape || !std::isfinite(body.m_mass) || !(body.m_mass > 0.0f) ||
                   !std::isfinite(body.m_invMass) || !Finite(body.m_centreOfMass)))
        fuzz::Broken("a body loaded without a shape, a usable mass or a finite centre of mass");
    return loaded;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text, shape;
    fuzz::SplitTwo(data, size, text, shape);
    fuzz::Assets& assets = fuzz::Assets::Get();
    assets.Put("fuzz_body.txt", text);
    assets.Put("fuzz.shp", shape);
    TRigidBody words, numbers;
    const bool wordsLoaded = Load(words, false);
    if (Load(numbers, true))
    {
        if (!wordsLoaded)
            fuzz::Broken("the word reader refused text the numeric reader took");
        if (words.m_mass != numbers.m_mass ||
            std::memcmp(&words.m_centreOfMass, &numbers.m_centreOfMass, sizeof(Vec3)) != 0 ||
            std::memcmp(&words.m_inertia, &numbers.m_inertia, sizeof(words.m_inertia)) != 0)
            fuzz::Broken("the two readers made different bodies of the same numbers");
    }
    // A body loaded again over an earlier one releases what the first made.
    if (wordsLoaded)
        Load(words, false);
    return 0;
}
