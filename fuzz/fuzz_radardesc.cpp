// The radar's map descriptor (map model, node, view size, columns and rows, centre) over a fixed
// one-node map model "radarmap.hie" and a readout image. Whatever the descriptor, a radar that is made must draw both
// views with finite values, and one that is refused must leave no model behind.
#include <cmath>

#include "Core/hud/TRadar.h"
#include "fuzz/FuzzCommon.h"
#include "fuzz/FuzzRender.h"
#include "library/render/TTexture.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    static const bool s_bReady = [&] {
        THieWriteDesc model;
        Mat34 identity;
        identity.SetIdentity();
        model.matrices = {{identity, ""}};
        model.nodes = {{HNODE_TRANSFORM, 0, -1, -1}};
        assets.Put("radarmap.hie", hie_WriteDescriptor(model));
        // The readout panel's image size.
        TTexture readout;
        readout.SetName("MapReadout_minusbriefs");
        readout.AddLevelImage(TEXIMG_RGBA32, 64, 64, "MapReadout_minusbriefs");
        const TBuffer bytes = readout.Write();
        assets.Put("MapReadout_minusbriefs.tx", static_cast<const uint8_t*>(bytes.GetData()), size_t(bytes.Size()));
        return true;
    }();
    (void)s_bReady;
    fuzz::Refusable([&] {
        const TRadarDescriptor d = radar_ReadDescriptor(data, size, "fuzz_radar.txt");
        if (d.columns <= 0 || d.rows <= 0 || !(d.viewWidth > 0.0f) || !(d.viewHeight > 0.0f) || d.node < 0)
            fuzz::Broken("a descriptor of a map that cannot be drawn was taken");
        if (!std::isfinite(d.centreX) || !std::isfinite(d.centreZ))
            fuzz::Broken("a centre that is not finite was taken");
    });
    RecordingRender* const render = fuzz::HierarchyRender();
    g_pRender = render;
    assets.Put("fuzz_radar.txt", data, size);
    const int32_t models = THierarchy::GetLiveCount();
    fuzz::Refusable([] {
        TRadar radar("fuzz_radar.txt");
        radar.SetMinimapSize(64, 64);
        radar.AddMarker(13, 60.0f, 0xFFFFFFFFu, 0xFF00FF00u, Vec3{500.0f, 0.0f, -300.0f}, Vec3{0, 0, 1}, 3, 2);
        Pose pose;
        quat_Identity(&pose.q);
        pose.pos = Vec3{1.0f, 0.0f, 2.0f};
        radar.Update(0.5f, pose, 1);
        radar.Draw(0, 0, 640, 480, pose, 0);
        radar.Draw(0, 0, 640, 480, pose, 1);
        if (!std::isfinite(radar.GetCentreX()) || !std::isfinite(radar.GetZoom()))
            fuzz::Broken("the map view's centre or zoom is not finite");
    });
    g_pRender = nullptr;
    if (THierarchy::GetLiveCount() != models)
        fuzz::Broken("a map model was left behind");
    return 0;
}
