// A car descriptor text, then after a "----" line the skin list it may name as "fuzz.skins"; the
// defines file "fuzz.h" is fixed. Read against a model of 32 nodes whose even nodes are matrix
// nodes, a descriptor that loads names only nodes of the model, keeps its counts within what the car
// holds and gives every wheel what the step divides by.
#include <cmath>

#include "fuzz/FuzzCommon.h"
#include "library/car/TCarDescriptor.h"

namespace
{
constexpr int32_t kNodes = 32;

class Nodes : public TCarNodeSource
{
public:
    void OnHierarchy(const TCarDescriptor&) override {}
    int32_t NodeCount() const override { return kNodes; }
    bool IsMatrixNode(int32_t node) const override { return node % 2 == 0; }
};

bool InModel(int32_t node)
{
    return node >= 0 && node < kNodes;
}

void Check(const TCarDescriptor& d)
{
    if (d.m_Skins.Count() < 1)
        fuzz::Broken("a car loaded without a base skin");
    for (int32_t n : d.m_SmokeNodes)
        if (n >= kNodes)
            fuzz::Broken("an exhaust node past the model");
    for (int32_t n : d.m_FlameNodes)
        if (n >= kNodes)
            fuzz::Broken("an exhaust node past the model");
    for (const std::vector<int32_t>* list : {&d.m_BrakeLightNodes, &d.m_DoorNodes, &d.m_BonnetNodes})
        for (int32_t n : *list)
            if (!InModel(n))
                fuzz::Broken("a node past the model");
    if (!InModel(d.m_BodyNode))
        fuzz::Broken("a body node past the model");
    if (d.m_FireNodes.size() > size_t(CAR_MAX_FIRE_NODES))
        fuzz::Broken("more fire nodes than the car holds");
    for (int32_t n : d.m_FireNodes)
        if (!InModel(n) || n % 2 != 0)
            fuzz::Broken("a fire node that is no matrix node of the model");
    if (d.m_GearRatios.size() < 2 || d.m_GearRatios[1] != 0.0f)
        fuzz::Broken("a gear table without reverse and neutral");
    if (d.m_Wheels.size() > size_t(CAR_MAX_WHEELS))
        fuzz::Broken("more wheels than the drivers keep wear for");
    for (const TCarWheel& w : d.m_Wheels)
    {
        if (!InModel(w.m_CentredNode) || !InModel(w.m_OffsetNode))
            fuzz::Broken("a wheel node past the model");
        if (!(w.m_Mass > 0.0f) || !(w.m_SpinInertia > 0.0f) || !(w.m_Radius > 0.0f) || !std::isfinite(w.m_InvMass))
            fuzz::Broken("a wheel the step would divide by zero for");
        if (!(std::fabs(w.m_SuspDir.Length() - 1.0f) < 1e-3f))
            fuzz::Broken("a suspension direction that is not a unit vector");
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text, skins;
    fuzz::SplitTwo(data, size, text, skins);
    fuzz::Assets& assets = fuzz::Assets::Get();
    assets.Put("fuzz_car.txt", text);
    assets.Put("fuzz.skins", skins);
    assets.Put("fuzz.h", "#define BODY 2\n#define WHEEL 4\n#define ODD 3\n#define FAR 40\n");
    Nodes nodes;
    TCarDescriptor d;
    bool loaded = false;
    fuzz::Refusable([&] {
        d.Read("fuzz_car.txt", nodes);
        loaded = true;
    });
    if (loaded)
        Check(d);
    return 0;
}
