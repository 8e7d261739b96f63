#pragma once
// The mode fixture for the modes that carry the bomb model: the model's files among the assets, the
// mode as the test's class, a ticker to read, and the readers of what the server announced.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/hud/HudMessages.h"
#include "Network/NetGame_BritishBulldogs.h"
#include "gamedata/PlayerInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/HudTexts.h"
#include "tests/network/ModeFixture.h"
#include "tools/demogen/DemoObjects.h"
#include "vehicles/CarDriver.h"

namespace modetest
{
// A renderer that keeps every world matrix it is given.
class MatrixRender : public RecordingRender
{
public:
    void SetWorldMatrix(const Mat34& world) override
    {
        worlds.push_back(world);
        RecordingRender::SetWorldMatrix(world);
    }
    // How many of the matrices stand at the point.
    int CountAt(const Vec3& p) const
    {
        int n = 0;
        for (const Mat34& m : worlds)
            if (std::fabs(m.pos.x - p.x) < 1e-3f && std::fabs(m.pos.y - p.y) < 1e-3f && std::fabs(m.pos.z - p.z) < 1e-3f)
                ++n;
        return n;
    }
    std::vector<Mat34> worlds;
};

template <typename TMode>
class BombModeFixture : public ModeFixture
{
protected:
    void WriteAssets() override
    {
        for (const TDemoFile& f : demo_BuildObjectFiles())
            if (f.path.rfind(DEMO_OBJECTS_FOLDER, 0) == 0)
                m_Folders.WriteGame(f.path, f.bytes);
    }
    TMode* Game() const { return ModeAs<TMode>(); }

    // The ticker from here on.
    void WatchTicker()
    {
        m_pHud = std::make_unique<THudMessages>(nullptr, 640, 480);
        g_pHudMessages = m_pHud.get();
    }
    std::vector<std::string> Ticker() const { return TickerTexts(*m_pHud); }
    bool TickerHas(const std::string& line) const
    {
        for (const std::string& t : Ticker())
            if (t == line)
                return true;
        return false;
    }

    // The dpid a player record stands for; 0 for none.
    static uint32_t DpidOf(const PlayerInfo* p)
    {
        return p != nullptr && p->m_pNetPlayer != nullptr ? p->m_pNetPlayer->m_dpid : 0;
    }
    static TRigidBody* Body(const PlayerInfo* p)
    {
        return p != nullptr && p->m_pVehicle != nullptr ? p->m_pVehicle->m_Car.m_pBody : nullptr;
    }
    static void MoveTo(const PlayerInfo* p, float x, float y, float z)
    {
        TRigidBody* body = Body(p);
        ASSERT_NE(body, nullptr);
        Pose pose = body->m_pose;
        pose.pos = Vec3{x, y, z};
        body->SetPose(pose);
    }
    // The dpid each recorded message to "Me" of the type names, in order.
    std::vector<uint32_t> DpidsSentToMe(uint8_t type) const
    {
        std::vector<uint32_t> out;
        for (const NetFakeRecord& r : ServerSentTo(LOCAL, type))
        {
            PacketReader reader = Reader(r);
            out.push_back(reader.ReadId());
        }
        return out;
    }
    // The dpids in play on this side, in the list's order.
    static std::vector<uint32_t> InPlayDpids()
    {
        std::vector<uint32_t> out;
        for (void* p : g_pBleakDB->m_Players)
            out.push_back(DpidOf(static_cast<PlayerInfo*>(p)));
        return out;
    }

    // Where the bomb stands over the player's car: up the car's up axis by its height and 0.6.
    static Vec3 BombAt(const PlayerInfo* p)
    {
        const TRigidBody* body = Body(p);
        Mat34 m;
        body->m_pose.GetMatrix(&m);
        return m.pos + m.rot.Row(1) * (net_CarHeight(p->m_pVehicle) + 0.6f);
    }
    // The mode's draw into a renderer that keeps the world matrices.
    void DrawMode()
    {
        m_Render.Initialize(640, 480, 32);
        m_Render.worlds.clear();
        ScopedGlobal<TRender*> useRender(g_pRender, &m_Render);
        const int32_t depth = hie_GetMatrixStackDepth();
        Game()->Draw();
        EXPECT_EQ(hie_GetMatrixStackDepth(), depth) << "every push popped";
    }

    MatrixRender m_Render;
    std::unique_ptr<THudMessages> m_pHud;
    ScopedGlobal<THudMessages*> m_KeepHud{g_pHudMessages};
};
}  // namespace modetest
