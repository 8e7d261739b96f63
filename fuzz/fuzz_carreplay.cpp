// Replay records handed to a demo car's eight channels (the driver's six, the car's two): the input
// is a run of records, each a channel byte, a direction byte and a 16-bit length, then its payload.
// Whatever they hold, the car stays a car: a body at a pose that is a number, wheels on or off, a
// split along x or z only, and a bottle-flame ring that closes on its own count within the pool.
#include <cmath>
#include <memory>
#include <string>

#include "fuzz/FuzzDemo.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/TReplayStream.h"
#include "library/scene/THierarchy.h"
#include "tests/common/RecordingRender.h"
#include "tools/demogen/DemoCity.h"
#include "vehicles/CarDriver.h"

namespace
{
class FuzzDriver : public CarDriver
{
public:
    FuzzDriver() : CarDriver(0, DEMO_CAR_DESCRIPTOR, false) { m_Car.Reset(); }
    void ReadControls(float /*dt*/) override {}
};

bool Finite(const Pose& p)
{
    return std::isfinite(p.pos.x + p.pos.y + p.pos.z) && std::isfinite(p.q.x + p.q.y + p.q.z + p.q.w);
}

void Check(const TCar& car)
{
    if (!car.m_pBody || !Finite(car.m_pBody->m_renderPose))
        fuzz::Broken("the car body stands at a pose that is not a number");
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
        if (car.m_pWheels[i].m_bDetached > 1)
            fuzz::Broken("a wheel neither on nor off");
    if (car.m_bSplit && car.m_SplitAxis != 0 && car.m_SplitAxis != 2)
        fuzz::Broken("split along an axis that is neither x nor z");
    if (car.m_ActiveFlames < 0 || car.m_ActiveFlames > car.m_FlameBlocks.Count() * CAR_BOTTLE_FLAMES_PER_BLOCK)
        fuzz::Broken("a flame count outside the pool");
    int32_t walked = 0;
    if (const TCarBottleFlame* newest = car.m_pCurrentFlame)
    {
        const TCarBottleFlame* f = newest;
        do
        {
            if (++walked > car.m_ActiveFlames)
                fuzz::Broken("the flame ring holds more than its count");
            f = f->m_pNext;
        } while (f && f != newest);
        if (!f)
            fuzz::Broken("the flame ring is open");
    }
    if (walked != car.m_ActiveFlames)
        fuzz::Broken("the flame ring holds fewer than its count");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    static const bool s_bReady = [&] {
        fuzz::StartDemoCarWorld(assets);
        auto* render = new RecordingRender();
        render->Initialize(64, 48, 32);
        hie_SetRender(render);
        return true;
    }();
    (void)s_bReady;

    TReplayStream stream(1u << 20);
    g_pReplayStream = &stream;
    {
        auto driver = std::make_unique<FuzzDriver>();
        TCar& car = driver->m_Car;
        // A recorded frame to search from: the car where it stands.
        stream.SetMode(REPLAY_MODE_RECORD);
        stream.BeginFrame(0.0f);
        driver->WriteCarStateRecord();
        stream.EndFrame();
        stream.SetMode(REPLAY_MODE_PLAYBACK);
        const int32_t channels[8] = {driver->m_ReplayChannels[0], driver->m_ReplayChannels[1],
                                     driver->m_ReplayChannels[2], driver->m_ReplayChannels[3],
                                     driver->m_ReplayChannels[4], driver->m_ReplayChannels[5],
                                     car.m_ReplayChannels[0],     car.m_ReplayChannels[1]};
        size_t at = 0;
        fuzz::Refusable([&] {
            while (at + 4 <= size)
            {
                const int32_t channel = channels[data[at] & 7];
                stream.SetDirection((data[at + 1] & 1) ? -1 : 1);
                size_t length = size_t(data[at + 2]) | size_t(data[at + 3]) << 8;
                at += 4;
                if (length > size - at)
                    length = size - at;
                TReplayClient* client = (data[at - 4] & 7) < 6 ? static_cast<TReplayClient*>(driver.get())
                                                              : static_cast<TReplayClient*>(&car);
                client->ApplyReplayEvent(channel, 1.0f, 1.0f, uint32_t(length), length ? data + at : nullptr);
                at += length;
                Check(car);
            }
        });
    }
    g_pReplayStream = nullptr;
    return 0;
}
