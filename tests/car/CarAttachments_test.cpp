// What the car carries besides its body, on the demo car: bottle flames put out by water, and the
// towed mortar tail.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "library/foundation/TReplayStream.h"
#include "library/sound/SoundMessages.h"
#include "tests/car/CarFixture.h"

namespace
{
struct Message
{
    int32_t sample;
    uint32_t message;
    int32_t handle;
};
std::vector<Message> g_Messages;

int32_t FindHook(const char* name)
{
    return std::strcmp(name, "BOTTLE") == 0 ? 30 : -1;
}
int32_t Msg2DHook(int32_t sample, float /*volume*/, uint32_t message, float /*pitch*/, int32_t handle)
{
    g_Messages.push_back({sample, message, handle});
    // A play gets a voice; a stop answers that the voice is gone.
    return message == 1 ? 7 : -1;
}
const TSoundFront kFront{FindHook, Msg2DHook, nullptr};

class CarAttachments : public cartest::CarFixture
{
protected:
    void SetUp() override
    {
        m_pStream = std::make_unique<TReplayStream>(1u << 20);
        g_pReplayStream = m_pStream.get();
        cartest::CarFixture::SetUp();
        if (HasFatalFailure())
            return;
        Sound_SetFront(&kFront);
        g_Messages.clear();
    }
    void TearDown() override
    {
        Sound_SetFront(nullptr);
        cartest::CarFixture::TearDown();
        g_pReplayStream = nullptr;
        m_pStream.reset();
    }

    // The headers of the second channel's records in the newest block.
    std::vector<uint32_t> FlameHeaders() const
    {
        std::vector<uint32_t> out;
        const TReplayBlock* newest = m_pStream->GetNewest();
        const uint8_t* p = reinterpret_cast<const uint8_t*>(newest) + TReplayStream::BLOCK_HEADER_SIZE;
        for (uint32_t i = 0; i < m_pStream->GetBlockRecordCount(newest); ++i)
        {
            uint32_t word, header;
            std::memcpy(&word, p, 4);
            std::memcpy(&header, p + TReplayStream::RECORD_HEADER_SIZE, 4);
            if ((word & 0xFFFFu) == (uint32_t(m_pCar->m_ReplayChannels[1]) & 0xFFFFu))
                out.push_back(header);
            p += TReplayStream::RECORD_HEADER_SIZE + (word >> 16);
        }
        return out;
    }

    std::unique_ptr<TReplayStream> m_pStream;
};
}  // namespace

// Water puts every bottle flame out with its removal record, so that playback backward finds each
// flame's start again, and the fire's loop stops with them.
TEST_F(CarAttachments, WaterRemovesBottleFlamesWithTheirRecordsAndStopsTheFireVoice)
{
    PlaceOnRoad();
    m_pCar->m_SampleFire = 31;
    const Vec3 centre = m_pCar->m_pBody->m_prevPose.pos;
    m_pStream->SetMode(REPLAY_MODE_RECORD);
    m_pStream->BeginFrame(1.0f);
    for (int32_t i = 0; i < 3; ++i)
        m_pCar->AddBottleFlame(centre + Vec3{0.0f, 1.0f, float(i)});
    m_pStream->EndFrame();
    ASSERT_EQ(m_pCar->m_ActiveFlames, 3);
    ASSERT_EQ(m_pCar->m_Voices[CAR_VOICE_FIRE], 7);

    g_Messages.clear();
    m_pStream->BeginFrame(2.0f);
    m_pCar->m_pBody->m_flags |= RB_IN_WATER;
    m_pCar->DouseFiresInWater();
    m_pStream->EndFrame();
    m_pCar->m_pBody->m_flags &= ~RB_IN_WATER;

    EXPECT_EQ(m_pCar->m_ActiveFlames, 0);
    EXPECT_EQ(m_pCar->m_pCurrentFlame, nullptr);
    EXPECT_EQ(FlameHeaders(), (std::vector<uint32_t>{0xB000000u, 0xB000000u, 0xB000000u}));
    ASSERT_EQ(g_Messages.size(), 1u);
    EXPECT_EQ(g_Messages[0].sample, 31);
    EXPECT_EQ(g_Messages[0].message, 0x26u) << "a stop with fade-out";
    EXPECT_EQ(g_Messages[0].handle, 7);
    EXPECT_LT(m_pCar->m_Voices[CAR_VOICE_FIRE], 0);

    // Without flames the water has nothing to say to the sound.
    g_Messages.clear();
    m_pCar->m_pBody->m_flags |= RB_IN_WATER;
    m_pCar->DouseFiresInWater();
    m_pCar->m_pBody->m_flags &= ~RB_IN_WATER;
    EXPECT_TRUE(g_Messages.empty());
}
