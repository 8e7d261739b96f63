// A mission script and, after the first "----" line, its option file and, after a second one, a
// subroutine file "fuzz_sub.txt" that LOAD_FILE may name. The mission is loaded and updated 50 times
// at 25 frames a second beside the display, a radar, a player record, empty pedestrian and blast
// managers and effect emitters that take what they are given. Whatever the
// input held, the result, the error state, the timer ring, the arrows, the label cache and the texts
// built for the display must stay within what they can be.
#include <cstring>
#include <string>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Core/hud/THud.h"
#include "Core/hud/TRadar.h"
#include "ai/PedManager.h"
#include "effects/BlastManager.h"
#include "fuzz/FuzzCommon.h"
#include "gamedata/PlayerInfo.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/TSmokeEmitter.h"
#include "library/scene/TSparkEmitter.h"
#include "rules/Mission.h"

namespace
{
class QuietRadar : public TRadar
{
public:
    QuietRadar() = default;
};

class QuietSmoke : public TSmokeEmitterBase
{
public:
    void Spawn(const Vec3*, const Vec3*, float, uint32_t) override {}
};

class QuietSparks : public TSparkEmitterBase
{
public:
    void Spawn(const Vec3&, const Vec3&, const Vec3&, float, float, int32_t) override {}
};

class QuietExplosions : public ExplodeAnimManagerBase
{
public:
    void SpawnBurst(const Vec3&, float, int32_t) override {}
    void SpawnAt(const Vec3&, const Vec3&, float, int32_t) override {}
};

// Puts a stand-in into a global for one input and gives the old value back.
template <typename T>
class Use
{
public:
    Use(T& global, T value) : m_Global(global), m_Saved(global) { m_Global = value; }
    ~Use() { m_Global = m_Saved; }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

private:
    T& m_Global;
    T m_Saved;
};

void Check(const Mission& m)
{
    if (m.m_nResult < 0 || m.m_nResult > 2)
        fuzz::Broken("a result other than running, failed or succeeded");
    if (m.m_nError < -1 || m.m_nError > 1)
        fuzz::Broken("an error state other than none, reported or handled");
    if (m.m_nArrows < 0 || m.m_nArrows > Mission::kSlots)
        fuzz::Broken("more arrows than slots");

    int32_t running = 0;
    for (uint8_t r : m.m_bTimerRunning)
        running += r ? 1 : 0;
    if (running != m.m_nRunningTimers)
        fuzz::Broken("the running flags disagree with the ring's count");
    const MissionTimerNode* node = m.m_pTimerCursor;
    for (int32_t i = 0; i < m.m_nRunningTimers; ++i)
    {
        if (!node || !node->timer || node->timer < m.m_fTimers || node->timer >= m.m_fTimers + Mission::kSlots)
            fuzz::Broken("a ring node without a timer of this mission");
        if (!m.m_bTimerRunning[node->timer - m.m_fTimers])
            fuzz::Broken("a timer in the ring that is not marked running");
        node = node->next;
    }
    if (m.m_nRunningTimers > 0 && node != m.m_pTimerCursor)
        fuzz::Broken("a ring that does not close on its count");

    int32_t labels = 0;
    for (const MissionLabel* label = m.m_Labels.head; label; label = label->next)
    {
        if (label->reader != m.m_pLex && label->reader != m.m_pSavedLex)
            fuzz::Broken("a cached label of a reader that is gone");
        if (++labels > m.m_Labels.count)
            break;
    }
    if (labels != m.m_Labels.count)
        fuzz::Broken("a label cache whose count disagrees with its entries");

    if (m.m_StatsText.Length() >= Mission::kTextBufferSize)
        fuzz::Broken("a statistics text longer than the display's buffer");
    if (m.m_ObjectiveText.Length() >= Mission::kTextBufferSize)
        fuzz::Broken("an objective text longer than the display's buffer");
    if (m.m_Context.Length() >= Mission::kTextBufferSize)
        fuzz::Broken("a context line longer than the display's buffer");
    if (m.m_Options.count < 0 || size_t(m.m_Options.count) != m.m_Options.names.size() ||
        m.m_Options.names.size() != m.m_Options.values.size())
        fuzz::Broken("option entries that disagree with their count");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    std::string script, rest, options, subroutine;
    fuzz::SplitTwo(data, size, script, rest);
    fuzz::SplitTwo(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), options, subroutine);
    assets.Put("fuzz_mission.txt", script);
    assets.Put("fuzz_mission.opt", options);
    assets.Put("fuzz_sub.txt", subroutine);

    THudMessages messages(nullptr, 640, 480);
    THud hud(nullptr, 640, 480);
    QuietRadar radar;
    PlayerInfo player;
    PedManager peds;
    BlastManager blasts(nullptr, nullptr);
    QuietSmoke smoke, smoke2;
    QuietSparks sparks;
    QuietExplosions explosions;
    Use<THudMessages*> useMessages(g_pHudMessages, &messages);
    Use<THud*> useHud(g_pHud, &hud);
    Use<TRadar*> useRadar(kzGame::s_pRadar, &radar);
    Use<PlayerInfo*> usePlayer(kzGame::s_pLocalPlayer, &player);
    Use<PedManager*> usePeds(kzGame::s_pPedManager, &peds);
    Use<BlastManager*> useBlasts(kzGame::s_pBlastManager, &blasts);
    Use<TSmokeEmitterBase*> useSmoke(g_pSmokeEmitter, &smoke);
    Use<TSmokeEmitterBase*> useSmoke2(g_pSmokeEmitter2, &smoke2);
    Use<TSparkEmitterBase*> useSparks(g_pSparkEmitter, &sparks);
    Use<ExplodeAnimManagerBase*> useExplosions(g_pExplodeAnimManager, &explosions);
    Use<int32_t> useState(kzGame::s_iGameState, int32_t(GAMESTATE_INGAME));

    {
        // Loaded into a mission made whole first, so that a refused script still ends it in full. A
        // script the tokenizer cannot read, a static that is not there and the files CREATE_SV and
        // LOAD_VECTORS must find are refused by the fatal error.
        Mission mission(TString(""), 0);
        bool loaded = false;
        fuzz::Refusable([&] {
            mission.Load(TString("fuzz_mission.txt"));
            loaded = true;
        });
        Check(mission);
        if (loaded)
            fuzz::Refusable([&] {
                for (int frame = 0; frame < 50; ++frame)
                {
                    mission.Update(0.04f);
                    Check(mission);
                }
            });
        Check(mission);
    }
    return 0;
}
