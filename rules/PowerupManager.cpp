// The power-up manager: placements, the pickup test and collection, respawns, lasting timers, held
// items, the meteor storm, drawing and the replay's visibility records.
#include "rules/PowerupManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Core/hud/THud.h"
#include "Core/hud/TRadar.h"
#include "Network/NetNode.h"
#include "ai/MovableObject.h"
#include "ai/MovableObjectManager.h"
#include "ai/PedManager.h"
#include "effects/LevelEmitters.h"
#include "effects/TPickupSparkleEmitter.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "library/collision/TCollisionHit.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/Random.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"
#include "rules/PowerupEffects.h"
#include "vehicles/CarDriver.h"

namespace
{
constexpr uint32_t SOUND_MSG_PLAY = 1;
constexpr uint32_t ICON_DRAW_PASS = 0x80000000u;
constexpr uint32_t RENDER_FLAG_64 = 64;
constexpr float ICON_SPIN_RATE = 2.0f;  // radians a second
constexpr int32_t RADAR_POWERUP_KIND = 9;
constexpr float RADAR_POWERUP_SIZE = 50.0f;
// Added to each half extent of the body's box in TestBody, so a power-up is collected slightly
// before the box itself reaches it.
constexpr float PICKUP_MARGIN = 1.0f;

// The rows of the type table, written the way they group: a run of types sharing what is given.
struct TypeTable
{
    PowerupTypeInfo rows[POWERUP_TYPE_COUNT] = {};

    // Replaces the whole row. Types 0, 23 and 96 are given no row in MakeTypeTable and keep the
    // zero defaults: duration 0, so they get no timer, and icon 0, for which the constructor loads
    // no model.
    constexpr void Set(int32_t type, float duration, int32_t icon, int32_t row, int32_t column, int32_t sparkle)
    {
        rows[type] = PowerupTypeInfo{duration, icon, row, column, sparkle};
    }
};

constexpr TypeTable MakeTypeTable()
{
    TypeTable t;
    for (int32_t type : {1, 5, 9, 13, 17})
        t.Set(type, 0, 1, 0, 0, 1);
    for (int32_t type : {2, 6, 10, 18})
        t.Set(type, 0, 2, 0, 0, 2);
    t.Set(14, 0, 2, 0, 0, 1);
    for (int32_t type : {3, 7, 11, 15, 19})
        t.Set(type, 0, 3, 0, 0, 3);
    for (int32_t type : {4, 8, 12, 16, 20})
        t.Set(type, 0, 4, 0, 0, 4);
    t.Set(21, 10, 7, 2, 0, 7);
    t.Set(22, 30, 7, 0, 11, 7);
    t.Set(24, 20, 7, 0, 0, 7);
    t.Set(25, 20, 7, 0, 0, 7);
    t.Set(26, 15, 7, 0, 0, 7);
    t.Set(27, 0, 7, 0, 0, 7);
    t.Set(31, 0, 7, 0, 0, 7);
    t.Set(28, 3, 7, 0, 1, 7);
    t.Set(29, 20, 7, 0, 2, 7);
    t.Set(30, 20, 7, 0, 3, 7);
    {
        // Indexed by type minus 32, as is the column, which starts at 4. With i = 3, type 35 lasts
        // 10 seconds and uses row 0, column 7. Inserting a value shifts the durations of the types
        // after it.
        const float durations[] = {20, 15, 15, 10, 20, 15, 20, 10, 15};
        for (int32_t i = 0; i < 9; ++i)
            t.Set(32 + i, durations[i], 7, 0, 4 + i, 7);
    }
    t.Set(41, 0, 7, 0, 13, 7);
    t.Set(42, 10, 7, 0, 14, 7);
    t.Set(43, 10, 7, 3, 15, 7);
    {
        // Indexed by type minus 44, with the column equal to i. With i = 5, type 49 gets duration
        // 0, which means a one-off effect: neither CollectPowerup nor AddOrExtendTimer makes a
        // timer for it.
        const float durations[] = {15, 20, 15, 15, 10, 0, 15, 15, 20, 10, 10, 10, 20, 10, 20, 10};
        for (int32_t i = 0; i < 16; ++i)
            t.Set(44 + i, durations[i], 8, 1, i, 8);
    }
    t.Set(60, 10, 8, 1, 10, 8);
    t.Set(62, 10, 8, 1, 2, 8);
    t.Set(63, 10, 8, 1, 10, 8);
    t.Set(61, 10, 8, 2, 1, 8);
    {
        const float durations[] = {20, 20, 0, 20};
        for (int32_t i = 0; i < 4; ++i)
            t.Set(64 + i, durations[i], 8, 2, 4 + i, 8);
    }
    t.Set(68, 0, 6, 0, 0, 6);
    t.Set(70, 0, 6, 0, 0, 6);
    t.Set(69, 0, 6, 2, 8, 6);
    t.Set(71, 0, 5, 0, 0, 5);
    t.Set(72, 0, 5, 0, 0, 5);
    t.Set(73, 20, 7, 2, 9, 7);
    t.Set(74, 0, 7, 0, 0, 7);
    t.Set(75, 5, 7, 2, 10, 7);
    t.Set(76, 0, 15, 3, 12, 10);
    t.Set(77, 15, 7, 3, 13, 7);
    {
        const float durations[] = {10, 10, 10, 10, 0};
        for (int32_t i = 0; i < 5; ++i)
            t.Set(78 + i, durations[i], 7, 2, 11 + i, 7);
    }
    {
        const float durations[] = {10, 10, 5, 10};
        for (int32_t i = 0; i < 4; ++i)
            t.Set(83 + i, durations[i], 7, 3, i, 7);
    }
    for (int32_t type : {87, 89, 90})
        t.Set(type, 0, 15, 0, 0, 10);
    t.Set(88, 0, 8, 0, 0, 10);
    for (int32_t i = 0; i < 4; ++i)
        t.Set(91 + i, 0, 7, 3, 4 + i, 7);
    t.Set(95, 0, 9, 3, 9, 7);
    t.Set(97, 10, 7, 3, 8, 7);
    t.Set(98, 0, 7, 3, 14, 7);
    t.Set(99, 20, 7, 2, 3, 7);
    {
        // Row and column for types 100 to 105. The icon number runs alongside as 9 + i, so type
        // 102 takes icon 11 and cell (3, 11).
        const int32_t cells[6][2] = {{3, 9}, {3, 10}, {3, 11}, {0, 15}, {1, 10}, {3, 10}};
        for (int32_t i = 0; i < 6; ++i)
            t.Set(100 + i, 0, 9 + i, cells[i][0], cells[i][1], 9);
    }
    for (int32_t i = 0; i < 3; ++i)
        t.Set(106 + i, 0, 7, 4, i, 7);
    t.Set(109, 15, 7, 4, 3, 7);
    t.Set(110, 20, 7, 4, 4, 7);
    return t;
}

// Evaluated at compile time, so a type number outside the array in MakeTypeTable fails the build
// instead of writing past the rows.
constexpr TypeTable kTypeTable = MakeTypeTable();

// The module's two name tables, shared by every manager.
struct NameTable
{
    bool set[POWERUP_TYPE_COUNT] = {};
    std::string text[POWERUP_TYPE_COUNT];

    void Put(int32_t type, const char* name)
    {
        if (!PowerupTypeValid(type))
            return;
        // Null marks the type as unnamed. Get also returns null for a stored empty string, so its
        // callers have one case to test. The pointer Get hands out refers to the stored string and
        // lasts until that type's name is next put or cleared.
        set[type] = name != nullptr;
        text[type] = name ? name : "";
    }
    const char* Get(int32_t type) const
    {
        return PowerupTypeValid(type) && set[type] && !text[type].empty() ? text[type].c_str() : nullptr;
    }
    void Clear()
    {
        for (int32_t i = 0; i < POWERUP_TYPE_COUNT; ++i)
            Put(i, nullptr);
    }
};

NameTable& LocalisedNames()
{
    // Built on the first call, so the table is ready whichever code asks first. It outlives any
    // one manager: loading names in a new manager clears and refills what the others read.
    static NameTable names;
    return names;
}

NameTable& InternalNames()
{
    static NameTable names;
    return names;
}

// The asset manager searching the power-ups' folder first, for the life of the scope.
class PowerupSearch
{
public:
    PowerupSearch()
    {
        if (g_pAssetMgr)
        {
            // The state is pushed before the folder is set so that the destructor's pop brings
            // back the caller's search order, also when an exception leaves the scope. Both ends
            // test g_pAssetMgr, so it must not appear or go away between them, or push and pop
            // would no longer pair up.
            g_pAssetMgr->PushSearchState();
            g_pAssetMgr->StartSearchingAt(PowerupManager::SEARCH_FOLDER, false);
        }
    }
    ~PowerupSearch()
    {
        if (g_pAssetMgr)
            g_pAssetMgr->PopSearchState();
    }
    PowerupSearch(const PowerupSearch&) = delete;
    PowerupSearch& operator=(const PowerupSearch&) = delete;
};

// The quoted strings of a text in order, into the table from type 0.
void ReadNameStrings(TLex& lex, NameTable& names)
{
    // The type number is the string's position in the text, as nothing else in the text gives it:
    // the first string names type 0, the third type 2. A string left out moves all later names
    // down by one. Tokens that are not strings are passed over, and strings beyond the last type
    // are not read.
    int32_t type = 0;
    while (lex.TokenType() != TLEX_END && type < POWERUP_TYPE_COUNT)
    {
        if (lex.TokenType() == TLEX_STRING)
            names.Put(type++, lex.GetString().c_str());
        else
            lex.NextToken();
    }
}

TRigidBody* CarBody(const PlayerInfo* player)
{
    return player && player->m_pVehicle ? player->m_pVehicle->m_Car.m_pBody : nullptr;
}

PlayerInfo* LocalPlayer()
{
    return kzGame::s_pLocalPlayer;
}

bool IsLocal(const PlayerInfo* player)
{
    return player && player->IsLocal();
}

// The type indexes the type table unchecked, so callers must pass a valid one. The raise lifts the
// sparkles above the placement: 0.4 at a pickup, 0.2 at a respawn.
void EmitSparkles(const Vec3& position, float raise, int32_t type)
{
    if (g_pLevelPickupSparkles)
        g_pLevelPickupSparkles->Spawn(Vec3{position.x, position.y + raise, position.z}, 0.8f,
                                      g_PowerupTypeInfo[type].sparkleColour);
}

void Ticker(const char* text)
{
    if (g_pHudMessages && text && *text)
        g_pHudMessages->AddTickerMessage(text);
}

void FreeItems(TPtrList& list, bool timers)
{
    // The list stores untyped pointers, so the flag has to match what the list holds: true for the
    // timer list, false for the two item lists. The wrong value would delete objects through the
    // wrong type. Nodes are left alone until Clear, which keeps the loop valid.
    for (void* item : list)
    {
        if (timers)
            delete static_cast<PowerupEffectTimer*>(item);
        else
            delete static_cast<HeldItem*>(item);
    }
    list.Clear();
}

HeldItem* FindItem(const TPtrList& list, int32_t type)
{
    // Returns the first match in list order. The first list can hold several items of one type,
    // because StorePowerup appends without merging.
    for (void* item : list)
    {
        auto* held = static_cast<HeldItem*>(item);
        if (held->type == type)
            return held;
    }
    return nullptr;
}

HeldItem* FirstItem(const TPtrList& list)
{
    return list.Head() ? static_cast<HeldItem*>(list.Head()->pItem) : nullptr;
}

// The item after (or before) the selection, wrapping; found is false when the selection is not in
// the list.
HeldItem* StepSelection(const TPtrList& list, const HeldItem* selected, bool forward, bool& found)
{
    found = false;
    TPtrListNode* prev = nullptr;
    for (TPtrListNode* node = list.Head(); node; prev = node, node = node->pNext)
    {
        if (node->pItem != selected)
            continue;
        found = true;
        // With items A, B and C, forward from C wraps to A, and back from A wraps to C. With a
        // single item both directions return that same item.
        if (forward)
            return static_cast<HeldItem*>((node->pNext ? node->pNext : list.Head())->pItem);
        return static_cast<HeldItem*>((prev ? prev : list.Tail())->pItem);
    }
    return nullptr;
}

// Removes and frees a spent selection; the list's first item (or none) is selected.
void DropIfSpent(TPtrList& list, HeldItem*& selected)
{
    // The amount is read through the pointer, so the selection must still be alive here. Update
    // makes sure of that by checking list membership just before it calls this.
    if (!selected || selected->amount > 0.0f)
        return;
    // The list owns its items, so the item is freed only when the list really gave it up. The
    // selection is passed by reference and is replaced straight after, so no pointer to the freed
    // item stays behind in it.
    if (list.Remove(selected))
        delete selected;
    selected = FirstItem(list);
}

bool Finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
}  // namespace

const PowerupTypeInfo g_PowerupTypeInfo[POWERUP_TYPE_COUNT] = {
#define ROW(i) kTypeTable.rows[i]
#define ROWS10(b) ROW(b), ROW(b + 1), ROW(b + 2), ROW(b + 3), ROW(b + 4), ROW(b + 5), ROW(b + 6), ROW(b + 7), ROW(b + 8), ROW(b + 9)
    ROWS10(0), ROWS10(10), ROWS10(20), ROWS10(30), ROWS10(40), ROWS10(50),
    ROWS10(60), ROWS10(70), ROWS10(80), ROWS10(90), ROWS10(100), ROW(110),
#undef ROWS10
#undef ROW
};

// Indexed by the icon number of the type table. Entry 0 is null and stands for no model, which is
// why the constructor starts loading at 1. Changing the order changes the look of the types that
// use those numbers.
const char* const g_PowerupIconModels[POWERUP_ICON_COUNT] = {
    nullptr,
    "NewIconsHELMET.hie",
    "NewIconsENGINE.hie",
    "NewIconsFIST.hie",
    "NewIconsAPOall.hie",
    "NewIconsWADOCASH.hie",
    "NewIconsTIME.hie",
    "NewIconsSPANNER.hie",
    "NewIconsPEDSIGN.hie",
    "BombPiececube1.hie",
    "Oil_DrumDrum_null.hie",
    "fuseFuse_NULL.hie",
    "EnginePartobj3.hie",
    "DingablesMoneyBagPowerup.hie",
    "DingablesArtilleryShellPow.hie",
    "NewIconsRANDOM.hie",
};

// The source of the random numbers used in this module. It can be pointed at another function, and
// PowerupRand falls back to rnd_Rand when it is null. A replacement should give values from 0 to
// 32767, because PowerupRandRange divides by 32768.
int32_t (*g_pfnPowerupRand)() = rnd_Rand;

Vec3 PowerupManager::s_MeteorCentre{};
// Meteors in spawn order, used as a ring with s_iMeteorCursor as the next slot. The pointers are
// not owned: the object manager may have dropped an object already, so membership is checked
// before a slot is used.
void* PowerupManager::s_MeteorSlots[POWERUP_METEOR_SLOTS] = {};
int32_t PowerupManager::s_iMeteorCursor = 0;
bool PowerupManager::s_bMeteorSlotsCleared = false;
int32_t PowerupManager::s_iPickupVoice = -1;

bool PowerupTypeValid(int32_t type)
{
    return type >= 0 && type < POWERUP_TYPE_COUNT;
}

int32_t PowerupTimerFlags(int32_t type)
{
    // Flags of 0 mean Update takes no frame time off these two types. Their timers end when
    // something else brings the time to 0 or removes them.
    if (type == 48 || type == 97)
        return 0;
    if (type == 75)
        return 3;
    return 5;
}

bool PowerupRespawns(int32_t type)
{
    // Update skips the countdown of the types excluded here. Once collected with a non-zero delay,
    // their countdown stays above 0, and TestBody ignores them from then on.
    return !((type >= 1 && type <= 20) || type == 71 || type == 72);
}

int32_t PowerupRand()
{
    return (g_pfnPowerupRand ? g_pfnPowerupRand : rnd_Rand)();
}

int32_t PowerupRandRange(int32_t n, int32_t b)
{
    // Gives whole numbers from b to b + n - 1 for a source of 0 to 32767. The first argument is
    // the size of the range, not its end: (21, 24) gives 24 to 44. A source value of 16384 makes
    // 0.5 * 21 + 24 = 34.5, cut to 34.
    return int32_t(double(PowerupRand()) / 32768.0 * double(n) + double(b));
}

std::string powerup_UserFilePath(const char* name)
{
    return sys_ResolvePath((sys_GetUserDir() + "/" + sys_ToSystemSeparators(name ? name : "")).c_str());
}

// --- type resolution -----------------------------------------------------------------------------

namespace
{
// Any lasting car effect; a pedestrian type drawn there is drawn again among the mission-safe five.
int32_t GeneralType()
{
    // Draws 24 to 44. Of these only 44 counts as a pedestrian type, and it is swapped for a draw
    // from 106 to 110.
    int32_t t = PowerupRandRange(21, 24);
    if (t == 44)
        t = PowerupRandRange(5, 106);
    return t;
}

bool PedestrianType(int32_t t)
{
    return (t >= 44 && t <= 67) || t == 93;
}
}  // namespace

void ResolvePowerupType(PlacedPowerup* placed)
{
    if (!placed)
        return;
    // The result is written back into the placement at the end, so a caller that wants to keep the
    // placed type must save it first, as TestBody does. Types 87 to 90 are the random ones; the
    // later steps apply to fixed types as well.
    int32_t t = placed->type;
    switch (t)
    {
    case 87:
        // Draws 24 to 100, the widest range, with 100 swapped for 106 to 110. The draw can land on
        // 87 to 90, which are random types themselves; the step after the switch turns those into
        // a general type.
        t = PowerupRandRange(77, 24);
        if (t == 100)
            t = PowerupRandRange(5, 106);
        break;
    case 88:
        // Draws 44 to 67, all of them pedestrian types. Where pedestrians are ruled out below, a
        // type 88 placement therefore ends up as a general type.
        t = PowerupRandRange(24, 44);
        break;
    case 89:
        // Draws 24 to 42, with 42 swapped for 106 to 110.
        t = PowerupRandRange(19, 24);
        if (t == 42)
            t = PowerupRandRange(5, 106);
        break;
    case 90:
        // Draws 31 to 43, so it needs no swap for a pedestrian type.
        t = PowerupRandRange(13, 31);
        break;
    default:
        break;
    }
    // Each step takes what the one before it left.
    if (t >= 87 && t <= 90)
        t = GeneralType();
    // Pedestrian effects need pedestrians to act on, so they are replaced when there is no
    // manager, when it has none, or in a network game. The null test comes first because the count
    // is read through the pointer.
    if (PedestrianType(t) &&
        (!kzGame::s_pPedManager || kzGame::s_pPedManager->NumPeds() == 0 || kzGame::s_bNetworkGame))
        t = GeneralType();
    if (t == 23 || t == 30 || t == 39 || t == 53 || t == 54 || t == 57 || t == 60 || t == 63 || t == 77)
        t = GeneralType();
    else if (t == 69 || t == 70)
        t = 68;
    // This has to follow the step that turns 69 and 70 into 68: in a network game a placed 70
    // first becomes 68 and is then replaced here. Type 22 is the reverse case, kept in network
    // games and replaced outside them.
    if (kzGame::s_bNetworkGame && (t == 68 || (t >= 78 && t <= 81) || t == 97))
        t = GeneralType();
    else if (!kzGame::s_bNetworkGame && t == 22)
        t = GeneralType();
    placed->type = t;
}

// --- construction --------------------------------------------------------------------------------

PowerupManager::PowerupManager(const char* placementFile, const char* saveFile)
    : m_SaveFile(saveFile ? saveFile : ""), m_PlacementFile(placementFile ? placementFile : "")
{
    // The meteor slots are static and may still hold pointers to objects of an earlier level.
    // Resetting the flag makes the first MeteorStormStep empty them before it looks at any.
    s_bMeteorSlotsCleared = false;
    try
    {
        // Held over the whole block, so the icon models and the name files are looked up with the
        // power-ups' folder first too.
        PowerupSearch search;
        for (int32_t icon = 1; icon < POWERUP_ICON_COUNT; ++icon)
            m_pIcons[icon] = new THierarchy(g_PowerupIconModels[icon], nullptr, nullptr, nullptr, nullptr);
        LoadPlacements(m_PlacementFile.c_str());
        m_iPickupSample = Sound_FindSample("POWERUP");
        m_iRespawnSample = Sound_FindSample("POWERUP_RESP");
        EmptyEditorFiles();
        LoadNames();
    }
    catch (...)
    {
        // A constructor that throws does not get its destructor run, so the models and placements
        // made so far are freed here before the exception goes on. Anything new that this block
        // allocates and owns by raw pointer needs freeing here as well.
        for (THierarchy*& icon : m_pIcons)
        {
            delete icon;
            icon = nullptr;
        }
        for (void* item : m_Placed)
            delete static_cast<PlacedPowerup*>(item);
        m_Placed.Clear();
        throw;
    }
    OpenReplayChannel();
}

PowerupManager::PowerupManager(EmptyTag)
{
    // This form loads no icons, placements, samples or names. It still resets the meteor slots and
    // opens the replay channel.
    s_bMeteorSlotsCleared = false;
    OpenReplayChannel();
}

PowerupManager::~PowerupManager()
{
    for (THierarchy*& icon : m_pIcons)
    {
        delete icon;
        icon = nullptr;
    }
    for (void* item : m_Placed)
    {
        auto* placed = static_cast<PlacedPowerup*>(item);
        // The radar keeps its markers apart from the placements, so a marker must be taken off
        // while the placement still holds its handle. The radar itself may already be gone, hence
        // the null test.
        if (placed->pMarker && kzGame::s_pRadar)
            kzGame::s_pRadar->RemoveMarker(placed->pMarker);
        delete placed;
    }
    m_Placed.Clear();
    // The timers are freed without calling EndPowerupEffect, so destroying the manager does not
    // wind down effects still running.
    FreeItems(m_Timers, true);
    FreeItems(m_Held1, false);
    FreeItems(m_Held2, false);
    m_pSelected1 = m_pSelected2 = nullptr;
}

void PowerupManager::OpenReplayChannel()
{
    // Without a stream or a valid client id no channel is opened. WriteRecord and OnReplayEvent
    // both do nothing while the channel number is negative.
    if (g_pReplayStream && m_iClientId >= 0)
        m_iReplayChannel = g_pReplayStream->AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, m_iClientId});
}

void PowerupManager::LoadNames()
{
    // Both tables are shared between managers, so old names are cleared before anything is read.
    // The localised page is optional: if it does not exist, those names stay unset and
    // GetPowerupName returns null.
    LocalisedNames().Clear();
    InternalNames().Clear();
    if (g_pAssetMgr && g_pAssetMgr->Exists((TString(NAMES_PAGE) + TStringsDatabase::GetSuffix()).c_str()))
    {
        m_iNamesPage = TStringsDatabase::GetPage(NAMES_PAGE, true);
        if (TLex* lex = TStringsDatabase::GetLex(m_iNamesPage))
        {
            // The lexer belongs to the strings database and not to this method, so it is rewound
            // before reading, in case another reader left it part way, and again afterwards for
            // whoever uses it next.
            lex->Rewind();
            ReadNameStrings(*lex, LocalisedNames());
            lex->Rewind();
        }
    }
    if (!g_pAssetMgr)
        dbg_ThrowError("PowerupManager: no asset manager for '%s'\n", INTERNAL_NAMES_FILE);
    const TBuffer text = g_pAssetMgr->Get(INTERNAL_NAMES_FILE);
    TLex lex(text);
    ReadNameStrings(lex, InternalNames());
}

void PowerupManager::EmptyEditorFiles()
{
    for (const char* name : {POSITION_FILE, PATH_FILE})
    {
        const std::string path = powerup_UserFilePath(name);
        // Only files that already exist are emptied; none are created. The write result is dropped
        // on purpose, so a failure here does not stop the manager from being built.
        if (sys_PathExists(path.c_str()))
            (void)sys_WriteFileAtomic(path.c_str(), "", 0);
    }
}

void PowerupManager::SetPowerupName(int32_t type, const char* name)
{
    LocalisedNames().Put(type, name);
}

void PowerupManager::SetInternalName(int32_t type, const char* name)
{
    InternalNames().Put(type, name);
}

// --- placements ----------------------------------------------------------------------------------

void PowerupManager::LoadPlacements(const char* fileName)
{
    if (!fileName || !*fileName || !g_pAssetMgr)
        return;
    TBuffer text;
    {
        // LoadPlacements sets the search folder itself, so it does not depend on the constructor's
        // scope. The folder is needed just for the lookup, and the scope closes before parsing. A
        // missing file leaves the placement list as it was.
        PowerupSearch search;
        if (!g_pAssetMgr->TryGet(fileName, text))
            return;
    }
    TLex lex(text);
    ReadPlacements(lex, fileName);
}

void PowerupManager::ReadPlacements(TLex& lex, const char* source)
{
    int32_t record = 0;
    while (lex.TokenType() != TLEX_END)
    {
        ++record;
        // A record is six numbers in fixed order: type, x, y, z, group, delay. They are read in
        // full before any check, so that skipping a bad record leaves the lexer at the start of
        // the next one.
        const int32_t type = lex.GetInt();
        const float x = float(lex.GetNumber());
        const float y = float(lex.GetNumber());
        const float z = float(lex.GetNumber());
        const int32_t group = lex.GetInt();
        const float delay = float(lex.GetNumber());
        if (!PowerupTypeValid(type) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) ||
            !std::isfinite(delay))
        {
            dbg_Printf("powerup: skipped record %d of '%s' (type %d)\n", int(record), source ? source : "",
                       int(type));
            continue;
        }
        const int32_t icon = g_PowerupTypeInfo[type].icon;
        // In a network game the types with icon 8 or 6 are left out altogether. The list positions
        // of later placements then differ from those in a single-player game, and replay records
        // refer to placements by list position.
        if (kzGame::s_bNetworkGame && (icon == 8 || icon == 6))
            continue;
        auto* placed = new PlacedPowerup;
        placed->type = type;
        placed->position = Vec3{x, y, z};
        placed->group = group;
        // The delay in the record is checked for being finite but not stored: a loaded placement
        // gets the common constant.
        placed->respawnDelay = POWERUP_RESPAWN_DELAY;
        m_Placed.Append(placed);
    }
}

bool PowerupManager::SavePlacements()
{
    std::string text = "//\n//Name\n//<int type> <vec3 pos> <int group> <float respawn_delay>\n//\n";
    char line[256];
    for (void* item : m_Placed)
    {
        const auto* placed = static_cast<const PlacedPowerup*>(item);
        if (const char* name = GetPowerupName(placed->type))
        {
            text += "//";
            text += name;
            text += "\n";
        }
        // The fields come in the order ReadPlacements takes them. Type 68 at (1, 2.5, -3) in group
        // 0 with a delay of 30 gives the line "68" and then "1.000 2.500 -3.000 0 30.000".
        // Positions are rounded to three decimals, so a reloaded one can differ slightly from the
        // one in memory.
        std::snprintf(line, sizeof(line), "%d\n%.3f %.3f %.3f %d %.3f\n", int(placed->type),
                      double(placed->position.x), double(placed->position.y), double(placed->position.z),
                      int(placed->group), double(placed->respawnDelay));
        text += line;
    }
    const std::string path = powerup_UserFilePath((std::string("assets\\") + m_SaveFile.c_str()).c_str());
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos)
        sys_MakeDirs(path.substr(0, slash).c_str());
    if (!sys_WriteFileAtomic(path.c_str(), text.data(), text.size()))
    {
        dbg_Printf("PowerupManager: Error saving to '%s'\n", path.c_str());
        return false;
    }
    return true;
}

// --- pickups -------------------------------------------------------------------------------------

bool PowerupManager::Test(PlayerInfo* player)
{
    if (!m_bEnabled)
        return false;
    if (TRigidBody* body = CarBody(player))
        (void)TestBody(player, body);
    // The result is false even when something was collected. The number of pickups is left in
    // m_iLastPickups by TestBody.
    return false;
}

int32_t PowerupManager::TestBody(PlayerInfo* player, const TRigidBody* body)
{
    m_iLastPickups = 0;
    if (!m_bEnabled || !body || !body->m_pShape)
        return 0;
    const Quat& q = body->m_pose.q;
    // The squared length of the rotation should be 1. Values outside 0.8 to 1.2 mean the pose is
    // unusable, such as an all-zero rotation with length 0. The comparison is written negated so
    // that NaN, for which it is false, is rejected too.
    const float norm = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(std::fabs(norm - 1.0f) <= 0.2f))
        return 0;
    const AABox& box = body->m_pShape->m_localBox;
    const Vec3 reach{box.half.x + PICKUP_MARGIN, box.half.y + PICKUP_MARGIN, box.half.z + PICKUP_MARGIN};
    int32_t pickups = 0;
    for (void* item : m_Placed)
    {
        auto* placed = static_cast<PlacedPowerup*>(item);
        // Exactly 0 means live. A waiting placement has its countdown above 0, which also stops
        // one pickup from being collected again on the next test.
        if (placed->countdown != 0.0f)
            continue;
        if (placed->type == 68 && g_GameDataSettings.bBlockTimeAwards)
            continue;
        Vec3 local;
        // The placement is moved into the body's own frame, so the test against a turned box
        // becomes three plain comparisons around the box centre. The previous pose is used here,
        // while the sound position comes from the current one. With a half width of 1 the reach is
        // 2: an offset of 1.9 hits and one of exactly 2 does not.
        body->m_prevPose.InverseTransformPoint(&local, placed->position);
        if (!(std::fabs(local.x - box.centre.x) < reach.x && std::fabs(local.y - box.centre.y) < reach.y &&
              std::fabs(local.z - box.centre.z) < reach.z))
            continue;
        // Resolving overwrites the type, so the placed one is kept and put back after collection.
        // A random placement therefore draws anew at its next pickup, and its icon and its saved
        // type stay the random ones.
        const int32_t placedType = placed->type;
        ResolvePowerupType(placed);
        dbg_Printf("powerup: pickup type=%d as=%d at %.1f %.1f %.1f t=%.2f\n", int(placedType), int(placed->type),
                   double(placed->position.x), double(placed->position.y), double(placed->position.z),
                   double(kzGame::s_fLevelTime));
        // Sent after resolving, so the notice carries the drawn type and not the random one. Type
        // and position are what PlayerGotPowerup takes; it finds the placement by its exact
        // position.
        if (kzGame::s_bNetworkGame && g_pNetNode != nullptr)
            g_pNetNode->SendGotPowerup(player, placed->type, placed->position);
        CollectPowerup(player, placed, body->m_pose.pos);
        placed->type = placedType;
        // The marker goes while the power-up is away. bHasMarker is left set, which is how Respawn
        // knows to add the marker again.
        if (kzGame::s_pRadar && placed->pMarker)
        {
            kzGame::s_pRadar->RemoveMarker(placed->pMarker);
            placed->pMarker = nullptr;
        }
        ++pickups;
    }
    if (pickups >= 6)
        dbg_Printf("Powerup::Test(playa): [picked up heaps] %f %f %f %f %f %f %f\n", double(body->m_pose.pos.x),
                   double(body->m_pose.pos.y), double(body->m_pose.pos.z), double(q.x), double(q.y), double(q.z),
                   double(q.w));
    m_iLastPickups = pickups;
    return pickups;
}

void PowerupManager::WriteRecord(uint32_t kind, const PlacedPowerup* placed)
{
    if (!g_pReplayStream || m_iReplayChannel < 0 || g_pReplayStream->GetMode() != REPLAY_MODE_RECORD)
        return;
    // A record names a placement by its position in the list: the third placement is index 2.
    // Playback looks it up the same way, so placements must keep their order between recording and
    // playback. A placement not in the list writes nothing.
    const int32_t index = IndexOf(placed);
    if (index < 0)
        return;
    uint8_t record[POWERUP_RECORD_SIZE];
    // The record is the kind at byte 0 and the index at byte 4, both 32-bit little-endian.
    // OnReplayEvent reads the same layout, so the two must change together.
    le_WriteU32(record, kind);
    le_WriteU32(record + 4, uint32_t(index));
    g_pReplayStream->WriteRecord(m_iReplayChannel, record, POWERUP_RECORD_SIZE);
}

void PowerupManager::CollectPowerup(PlayerInfo* player, PlacedPowerup* placed, const Vec3& point)
{
    if (!m_bEnabled || !placed || !PowerupTypeValid(placed->type))
        return;
    // Read once, after any random type has been resolved by the caller. The countdown and
    // visibility are set before the effect starts, so the early returns further down still leave
    // the placement collected and recorded.
    const int32_t type = placed->type;
    placed->countdown = placed->respawnDelay;
    placed->bVisible = 0;
    WriteRecord(POWERUP_RECORD_COLLECTED, placed);
    if (IsLocal(player))
        s_iPickupVoice = SendSoundMsg2D(m_iPickupSample, 1.0f, SOUND_MSG_PLAY, 0.0f, s_iPickupVoice);
    else
    {
        const float at[3] = {point.x, point.y, point.z};
        s_iPickupVoice = SendSoundMsg3D(m_iPickupSample, 1.0f, SOUND_MSG_PLAY, at, nullptr, 0.0f, s_iPickupVoice);
    }
    EmitSparkles(placed->position, 0.4f, type);
    if (IsLocal(player))
    {
        const char* name = GetPowerupName(type);
        Ticker(name);
        // The first fitting timer in list order decides. A running type 22 catches the new
        // power-up and stores it; a running timer of the same type is merely lengthened. In both
        // cases the method returns before StartPowerupEffect.
        for (void* item : m_Timers)
        {
            auto* timer = static_cast<PowerupEffectTimer*>(item);
            if (timer->player != player || (timer->type != 22 && timer->type != type))
                continue;
            if (timer->type == 22)
            {
                if (!name)
                    return;
                const int32_t page = TStringsDatabase::GetPage("Misc_Strings", false);
                const TString caught = TStringsDatabase::FindText(page, "s_POWStringCaught");
                Ticker((std::string(caught.c_str()) + name).c_str());
                StorePowerup(type);
                // Type 22 catches a single power-up. With its time at 0, the next Update unlinks
                // the timer and calls EndPowerupEffect for it, so it needs no freeing here.
                timer->time = 0.0f;
                return;
            }
            // Adds to what is left instead of starting again: type 24 with 5 seconds to go gets 20
            // more and runs for 25.
            timer->time += g_PowerupTypeInfo[type].duration;
            return;
        }
    }
    StartPowerupEffect(this, player, type);
    // Timers from pickups are kept for the local player alone. A duration of 0 marks a one-off
    // effect that has nothing to end later.
    if (IsLocal(player) && g_PowerupTypeInfo[type].duration > 0.0f)
        m_Timers.Append(new PowerupEffectTimer{type, g_PowerupTypeInfo[type].duration, player, PowerupTimerFlags(type)});
}

void PowerupManager::GiveNow(PlayerInfo* player, int32_t type)
{
    if (!m_bEnabled || !PowerupTypeValid(type))
        return;
    // Unlike a pickup, this starts the effect even when a timer of that type is already running,
    // then lengthens the timer. It involves no placement, so there is no countdown, sound or
    // replay record, and a running type 22 does not catch it.
    StartPowerupEffect(this, player, type);
    Ticker(GetPowerupName(type));
    AddOrExtendTimer(player, type);
}

void PowerupManager::AddOrExtendTimer(PlayerInfo* player, int32_t type)
{
    const float duration = g_PowerupTypeInfo[type].duration;
    // Type and player must both match, so two players can have separate timers for one type.
    for (void* item : m_Timers)
    {
        auto* timer = static_cast<PowerupEffectTimer*>(item);
        if (timer->type == type && timer->player == player)
        {
            timer->time += duration;
            return;
        }
    }
    if (duration > 0.0f)
        m_Timers.Append(new PowerupEffectTimer{type, duration, player, PowerupTimerFlags(type)});
}

bool PowerupManager::GiveByName(PlayerInfo* player, const char* text)
{
    if (!m_bEnabled || !text)
        return false;
    // Goes through the localised names from type 0 upwards and ignores case. If two types share a
    // name, the lower number is given.
    for (int32_t type = 0; type < POWERUP_TYPE_COUNT; ++type)
    {
        const char* name = LocalisedNames().Get(type);
        if (name && strcasecmp(name, text) == 0)
        {
            GiveNow(player, type);
            return true;
        }
    }
    return false;
}

void PowerupManager::PlayerGotPowerup(PlayerInfo* player, int32_t type, float x, float y, float z)
{
    if (!m_bEnabled)
        return;
    // Checked before use because the type indexes the type table during collection. Non-finite
    // coordinates are dropped with a log line.
    if (!PowerupTypeValid(type) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
    {
        dbg_Printf("powerup: notice dropped (type %d)\n", int(type));
        return;
    }
    for (void* item : m_Placed)
    {
        auto* placed = static_cast<PlacedPowerup*>(item);
        // The floats are compared exactly, without tolerance. The coordinates must be the
        // placement's own values, unrounded, or nothing is found and the notice has no effect. The
        // first placement at that position is taken.
        if (placed->position.x != x || placed->position.y != y || placed->position.z != z)
            continue;
        const int32_t placedType = placed->type;
        placed->type = type;
        dbg_Printf("powerup: pickup type=%d as=%d at %.1f %.1f %.1f t=%.2f\n", int(placedType), int(type),
                   double(x), double(y), double(z), double(kzGame::s_fLevelTime));
        CollectPowerup(player, placed, Vec3{x, y, z});
        return;
    }
}

// --- update --------------------------------------------------------------------------------------

void PowerupManager::Respawn(PlacedPowerup* placed)
{
    // Adds a marker only where ShowTypeOnRadar asked for one and none exists, so a second marker
    // is not made over a live one.
    if (placed->bHasMarker && !placed->pMarker && kzGame::s_pRadar)
        placed->pMarker = kzGame::s_pRadar->AddMarker(RADAR_POWERUP_KIND, RADAR_POWERUP_SIZE, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                      placed->position, Vec3{0.0f, 0.0f, 0.0f}, 0, 0);
    placed->countdown = 0.0f;
    placed->bVisible = 1;
    WriteRecord(POWERUP_RECORD_RESPAWNED, placed);
    if (placed->respawnVoice < 0)
    {
        const float at[3] = {placed->position.x, placed->position.y, placed->position.z};
        placed->respawnVoice = SendSoundMsg3D(m_iRespawnSample, 1.0f, SOUND_MSG_PLAY, at, nullptr, 0.0f, -1);
    }
    EmitSparkles(placed->position, 0.2f, placed->type);
    dbg_Printf("powerup: respawn type=%d at %.1f %.1f %.1f t=%.2f\n", int(placed->type), double(placed->position.x),
               double(placed->position.y), double(placed->position.z), double(kzGame::s_fLevelTime));
}

void PowerupManager::Update(float frameTime, bool fire1Changed, bool fire1Down, bool fire2Changed, bool fire2Down,
                            PlayerInfo* player)
{
    if (!m_bEnabled)
        return;
    for (void* item : m_Placed)
    {
        auto* placed = static_cast<PlacedPowerup*>(item);
        if (!PowerupRespawns(placed->type) || !(placed->countdown > 0.0f))
            continue;
        placed->countdown -= frameTime;
        // A countdown landing on 0 exactly is over too: 0 means live, and a live power-up is shown.
        if (placed->countdown <= 0.0f)
            Respawn(placed);
    }

    // The list is singly linked, so the node before the current one is carried along for Unlink.
    // It moves on only past timers that stay; after a removal it remains the node before the next
    // one.
    TPtrListNode* prev = nullptr;
    for (TPtrListNode* node = m_Timers.Head(); node;)
    {
        auto* timer = static_cast<PowerupEffectTimer*>(node->pItem);
        if (timer->flags & POWERUP_TIMER_COUNTDOWN)
            timer->time -= frameTime;
        if (timer->type == 77)
        {
            // Type 77 lasts only while the player's car still has its swap flag. Once the flag or
            // the car is gone, the time is set to 0 and the timer ends further down in the same
            // pass.
            const CarDriver* car = player ? player->m_pVehicle : nullptr;
            if (!car || !car->m_bSwapOnContact)
                timer->time = 0.0f;
        }
        if (timer->type == 110)
            MeteorStormStep(frameTime, player);
        // Read before the node can be unlinked, since the loop steps through it afterwards.
        TPtrListNode* next = node->pNext;
        if (timer->time <= 0.0f)
        {
            // Unlinked before the effect is ended, so a FindTimer call made from the ending code
            // no longer finds this timer. The timer is deleted last because its player and type
            // are still needed for that call.
            m_Timers.Unlink(prev, node);
            EndPowerupEffect(this, timer->player, timer->type);
            delete timer;
        }
        else
            prev = node;
        node = next;
    }

    // The item may have left the list since the last frame. Contains compares addresses and does
    // not read the item, so a stale pointer can be tested this way before its fields are touched.
    if (m_pSelected2 && !m_Held2.Contains(m_pSelected2))
        m_pSelected2 = FirstItem(m_Held2);
    if (m_pSelected2)
    {
        if (m_pSelected2->amount > 0.0f)
            FireHeldItem(this, player, m_pSelected2, fire2Changed, fire2Down);
        // Firing can change the list or the selection, so the pointer is checked again before
        // DropIfSpent reads its amount.
        if (m_pSelected2 && !m_Held2.Contains(m_pSelected2))
            m_pSelected2 = FirstItem(m_Held2);
        DropIfSpent(m_Held2, m_pSelected2);
    }

    if (m_pSelected1 && !m_Held1.Contains(m_pSelected1))
        m_pSelected1 = FirstItem(m_Held1);
    if (m_pSelected1)
    {
        // Items kept by StorePowerup hold a whole power-up to be started later, so they take a
        // different path from items that are fired.
        if (m_pSelected1->flags & HELD_ITEM_STORED)
            UseStoredPowerup(this, player, m_pSelected1->type, fire1Changed, fire1Down);
        else
            FireHeldItem(this, player, m_pSelected1, fire1Changed, fire1Down);
        if (m_pSelected1 && !m_Held1.Contains(m_pSelected1))
            m_pSelected1 = FirstItem(m_Held1);
        DropIfSpent(m_Held1, m_pSelected1);
    }
}

void PowerupManager::MeteorStormStep(float frameTime, PlayerInfo* player)
{
    if (!s_bMeteorSlotsCleared)
    {
        for (void*& slot : s_MeteorSlots)
            slot = nullptr;
        s_iMeteorCursor = 0;
        s_bMeteorSlotsCleared = true;
    }
    // The chance out of 1000 of a meteor in this call. At 60 frames a second k is 333, about one
    // call in three, or some 20 meteors a second. Scaling by frame time keeps that rate steady
    // until k reaches 1000, at 0.05 seconds a frame, where each call spawns one.
    const int32_t k = int32_t(frameTime * 20000.0f);
    MovableObjectManager* objects = kzGame::s_pMovableObjects;
    if (!(PowerupRand() % 1000 < k) || !objects)
        return;
    if (s_iMeteorCursor < 0 || s_iMeteorCursor >= POWERUP_METEOR_SLOTS)
        s_iMeteorCursor = 0;
    void*& slot = s_MeteorSlots[s_iMeteorCursor];
    // Reusing a slot removes its old meteor, which limits the number tracked to the number of
    // slots. Contains guards against an object the manager has already dropped.
    if (slot && objects->Contains(slot))
        objects->RemoveObject(static_cast<MovableObject*>(slot));
    slot = nullptr;
    const int32_t a = PowerupRand() % 30;
    const int32_t b = PowerupRand() % 30;
    // The offsets run from -15 to 14 on x and z, at a height of 20 above the centre. Draws of 0
    // and 29 give (-15, 20, 14).
    const Vec3 at = s_MeteorCentre + Vec3{float(a - 15), 20.0f, float(b - 15)};
    MovableObject* meteor = objects->Spawn(TString("DingablesMeteor"), at, 1, 0);
    slot = meteor;
    // After a failed spawn the slot is null and the cursor has not moved, so the next meteor tries
    // the same slot.
    if (!meteor)
        return;
    meteor->KickUpwards();
    const int32_t c = PowerupRand() % 10;
    const int32_t d = PowerupRand() % 10;
    if (TRigidBody* body = meteor->m_pBody)
    {
        body->m_angularVelocity = Vec3{float(c), 0.0f, float(d)};
        const TRigidBody* car = CarBody(player);
        const Vec3 carVelocity = car ? car->m_velocity : Vec3{0.0f, 0.0f, 0.0f};
        // The meteor falls at 40 and moves along with the player's car, slightly faster than it. A
        // car doing 10 along x gives (13, -40, 0). The assignment replaces whatever velocity
        // KickUpwards left, so it has to come after that call.
        body->m_velocity = carVelocity * 1.3f + Vec3{0.0f, -40.0f, 0.0f};
    }
    s_iMeteorCursor = (s_iMeteorCursor + 1) % POWERUP_METEOR_SLOTS;
}

// --- timers --------------------------------------------------------------------------------------

PowerupEffectTimer* PowerupManager::FindTimer(int32_t type, const PlayerInfo* player) const
{
    for (void* item : m_Timers)
    {
        auto* timer = static_cast<PowerupEffectTimer*>(item);
        // A null player matches a timer of any owner, which is how UseFreeRecovery searches.
        if (timer->type == type && (!player || timer->player == player))
            return timer;
    }
    return nullptr;
}

void PowerupManager::RemoveTimer(PowerupEffectTimer* timer)
{
    // Frees the timer only if it was in this list, and the pointer must not be used afterwards.
    // The effect is not ended here; that is left to the caller.
    if (m_Timers.Remove(timer))
        delete timer;
}

bool PowerupManager::UseFreeRecovery(PlayerInfo* /*player*/)
{
    if (!m_bEnabled)
        return false;
    PowerupEffectTimer* timer = FindTimer(75, nullptr);
    if (!timer)
        return false;
    // The time of type 75 is spent as a count of uses, one per call. Starting from 5, four calls
    // leave 4, 3, 2 and 1; the fifth reaches 0, removes the timer and ends the effect, and still
    // returns true.
    timer->time -= 1.0f;
    if (timer->time > 0.0f)
        return true;
    // Copied out first, because RemoveTimer frees the timer and EndPowerupEffect needs its owner.
    PlayerInfo* owner = timer->player;
    RemoveTimer(timer);
    EndPowerupEffect(this, owner, 75);
    return true;
}

// --- items ---------------------------------------------------------------------------------------

// Moves both lists' selections one item on (forward) or back. A selection not in its list becomes
// the list's first item going forward and none going back; only the first list shows the selector
// and switches the old item's state off.
void PowerupManager::StepSelections(bool forward)
{
    if (!m_bEnabled)
        return;
    if (m_Held1.Count() > 1)
    {
        bool found = false;
        HeldItem* old = m_pSelected1;
        HeldItem* step = StepSelection(m_Held1, old, forward, found);
        m_pSelected1 = found ? step : (forward ? FirstItem(m_Held1) : nullptr);
        if (g_pHud)
            g_pHud->ShowPowerupSelector();
        // The old item's type is read only when it was found in the list, as otherwise the pointer
        // may be stale. Stepping between two items of one type leaves its state on.
        if (found && m_pSelected1 && m_pSelected1->type != old->type)
            DoPowerupStateChange(LocalPlayer(), old->type, false);
    }
    if (m_Held2.Count() >= 2)
    {
        bool found = false;
        HeldItem* step = StepSelection(m_Held2, m_pSelected2, forward, found);
        m_pSelected2 = found ? step : (forward ? FirstItem(m_Held2) : nullptr);
    }
}

void PowerupManager::SelectNextItem() { StepSelections(true); }

void PowerupManager::SelectPrevItem() { StepSelections(false); }

void PowerupManager::AddHeldItem(int32_t type, float amount)
{
    if (HeldItem* item = FindItem(m_Held1, type))
    {
        // The cap applies when topping up. A new item, made below, keeps the amount it is given.
        item->amount = std::fmin(item->amount + amount, POWERUP_HELD_CAP);
        if (item != m_pSelected1)
        {
            if (m_pSelected1)
                DoPowerupStateChange(LocalPlayer(), m_pSelected1->type, false);
            m_pSelected1 = item;
        }
        return;
    }
    auto* item = new HeldItem{type, amount, 0};
    m_Held1.Append(item);
    // The state of the outgoing item is switched off while it is still the selection, since its
    // type is needed for the call.
    if (m_pSelected1)
        DoPowerupStateChange(LocalPlayer(), m_pSelected1->type, false);
    m_pSelected1 = item;
}

void PowerupManager::AddMissionItem(int32_t type, float amount)
{
    if (HeldItem* item = FindItem(m_Held2, type))
    {
        item->amount = std::fmin(item->amount + amount, POWERUP_HELD_CAP);
        // Works like AddHeldItem on the second list, but without the state change for the item
        // selected before.
        m_pSelected2 = item;
        return;
    }
    auto* item = new HeldItem{type, amount, 0};
    m_Held2.Append(item);
    m_pSelected2 = item;
}

void PowerupManager::StorePowerup(int32_t type)
{
    // Makes a new entry on each call, so two stored power-ups of one type are two items, used one
    // after the other. The flag is what sends the item to UseStoredPowerup in Update.
    auto* item = new HeldItem{type, 1.0f, HELD_ITEM_STORED};
    m_Held1.Append(item);
    m_pSelected1 = item;
}

int32_t PowerupManager::CountHeld(int32_t type) const
{
    int32_t total = 0;
    for (const TPtrList* list : {&m_Held1, &m_Held2})
        for (void* entry : *list)
        {
            const auto* item = static_cast<const HeldItem*>(entry);
            if (item->type == type)
                total += int32_t(item->amount);
        }
    return total;
}

bool PowerupManager::IsHeldInUse(int32_t type) const
{
    const HeldItem* item = FindItem(m_Held1, type);
    // The second list is looked at only when the first has no item of this type. Where there are
    // several, just the first one's flag counts.
    if (!item)
        item = FindItem(m_Held2, type);
    return item && (item->flags & HELD_ITEM_IN_USE) != 0;
}

void PowerupManager::ClearHeld(int32_t type)
{
    for (TPtrList* list : {&m_Held1, &m_Held2})
        for (void* entry : *list)
        {
            auto* item = static_cast<HeldItem*>(entry);
            if (item->type == type)
                item->amount = 0.0f;
        }
}

void PowerupManager::ReduceHeld(int32_t type, float amount)
{
    for (TPtrList* list : {&m_Held1, &m_Held2})
        for (void* entry : *list)
        {
            auto* item = static_cast<HeldItem*>(entry);
            if (item->type == type)
                item->amount = std::fmax(item->amount - amount, 0.0f);
        }
}

// --- missions ------------------------------------------------------------------------------------

PlacedPowerup* PowerupManager::AddPowerup(int32_t type, float x, float y, float z, float drop)
{
    if (!PowerupTypeValid(type) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) ||
        !std::isfinite(drop))
        return nullptr;
    auto* placed = new PlacedPowerup;
    placed->type = type;
    placed->respawnDelay = POWERUP_MISSION_DELAY;
    placed->group = 0;
    const Vec3 start{x, y, z};
    Vec3 n{0.0f, 1.0f, 0.0f};
    placed->position = start;
    // Looks straight down from the start by the given drop. On a hit the power-up sits on the
    // surface and leans with it; without one it stays at the start point, upright.
    const TCollisionHit hit = TStaticCollision::LineTest(start, Vec3{x, y - drop, z}, false, false);
    if (hit.m_kind != COL_HIT_NONE && Finite(hit.m_point) && Finite(hit.m_normal))
    {
        placed->position = hit.m_point;
        n = hit.m_normal;
    }
    const Vec3 up{0.0f, 1.0f, 0.0f};
    Vec3 a{1.0f, 0.0f, 0.0f};
    // On ground no steeper than about 45 degrees the x axis serves as the helper, because up and
    // the normal are then nearly parallel and their cross product would have almost no length. On
    // steeper surfaces that product is a usable horizontal direction along the surface.
    if (!(DotProduct(n, up) > 0.7f))
    {
        a = CrossProduct(up, n);
        vec3_NormalizeInPlace(a);
    }
    // Builds three perpendicular rows with the normal in the middle. On flat ground a is (1, 0,
    // 0), which gives first = (0, 0, 1) and third = (-1, 0, 0).
    Vec3 first = CrossProduct(a, n);
    vec3_NormalizeInPlace(first);
    const Vec3 third = CrossProduct(first, n);
    placed->orientation.SetRow(0, first);
    placed->orientation.SetRow(1, n);
    placed->orientation.SetRow(2, third);
    // Appended at the end, so the list positions that earlier replay records refer to do not
    // change. The list owns the placement; the caller gets a pointer it must not delete.
    m_Placed.Append(placed);
    return placed;
}

void PowerupManager::ShowTypeOnRadar(int32_t type)
{
    for (void* item : m_Placed)
    {
        auto* placed = static_cast<PlacedPowerup*>(item);
        if (placed->type != type)
            continue;
        if (kzGame::s_pRadar && !placed->pMarker)
            placed->pMarker = kzGame::s_pRadar->AddMarker(RADAR_POWERUP_KIND, RADAR_POWERUP_SIZE, 0xFFFFFFFFu,
                                                          0xFFFFFFFFu, placed->position, Vec3{0.0f, 0.0f, 0.0f}, 0, 0);
        // Set even when there is no radar, so that a later Respawn can add the marker once there
        // is one.
        placed->bHasMarker = 1;
    }
}

int32_t PowerupManager::FindTypeByInternalName(const char* text) const
{
    if (!text)
        return 0;
    for (int32_t type = 0; type < POWERUP_TYPE_COUNT; ++type)
    {
        // The match is case-sensitive, unlike GiveByName. The answer 0 stands for no match or null
        // text, and it is also the number of the first type.
        const char* name = InternalNames().Get(type);
        if (name && std::strcmp(name, text) == 0)
            return type;
    }
    return 0;
}

const char* PowerupManager::GetPowerupName(int32_t type) const
{
    // Type 0 counts as having no name here, although PowerupTypeValid accepts it.
    return type >= 1 && type < POWERUP_TYPE_COUNT ? LocalisedNames().Get(type) : nullptr;
}

const char* PowerupManager::GetInternalName(int32_t type) const
{
    return InternalNames().Get(type);
}

PlacedPowerup* PowerupManager::PlacedAt(int32_t index) const
{
    // The reverse of IndexOf, and like it a walk through the list. An index outside the list gives
    // null, which OnReplayEvent relies on for records that do not fit the current placements.
    if (index < 0 || index >= m_Placed.Count())
        return nullptr;
    TPtrListNode* node = m_Placed.Head();
    for (int32_t i = 0; node && i < index; ++i)
        node = node->pNext;
    return node ? static_cast<PlacedPowerup*>(node->pItem) : nullptr;
}

int32_t PowerupManager::IndexOf(const PlacedPowerup* placed) const
{
    int32_t index = 0;
    for (void* item : m_Placed)
    {
        if (item == placed)
            return index;
        ++index;
    }
    return -1;
}

// --- drawing -------------------------------------------------------------------------------------

void PowerupManager::Draw()
{
    TRender* render = g_pRender;
    if (!m_bEnabled || !render)
        return;
    // Kept aside and put back after PopState, so the sort mode is the same after this call as
    // before it.
    const int32_t sortMode = render->GetSortMode();
    render->PushState();
    render->PushMatrices();
    render->RemoveRenderFlags(RENDER_FLAG_64);
    // One spin is shared by all icons, so they turn in step. It builds up by frame time: at 2
    // radians a second a full turn takes about 3.1 seconds.
    m_Spin.RotateY(ICON_SPIN_RATE * kzGame::s_fFrameTime);
    Mat34 world;
    for (void* item : m_Placed)
    {
        const auto* placed = static_cast<const PlacedPowerup*>(item);
        // Drawing goes by bVisible and not by the countdown, which lets a replay show or hide an
        // icon without touching the pickup state.
        if (!placed->bVisible || !PowerupTypeValid(placed->type))
            continue;
        if (placed->type == 68 && g_GameDataSettings.bBlockTimeAwards)
            continue;
        THierarchy* model = IconModel(g_PowerupTypeInfo[placed->type].icon);
        if (!model || !render->SphereVisibleWorld(placed->position, 1.0f))
            continue;
        m_Spin.Multiply(&world.rot, placed->orientation);
        world.pos = placed->position;
        render->SetWorldMatrix(world);
        model->Draw(0, ICON_DRAW_PASS);
    }
    render->PopMatrices();
    render->PopState();
    render->SetSortMode(sortMode);
}

// --- replay --------------------------------------------------------------------------------------

void PowerupManager::OnReplayModeChanged(int32_t /*newMode*/) {}

void PowerupManager::ApplyReplayEvent(int32_t channelId, float /*blockTime*/, float /*replayTime*/, uint32_t length,
                                      const void* payload)
{
    // A negative direction means the replay runs backwards. With no stream the event is taken as
    // running forwards.
    const bool backwards = g_pReplayStream && g_pReplayStream->GetDirection() < 0;
    OnReplayEvent(channelId, length, payload, backwards);
}

void PowerupManager::OnReplayEvent(int32_t channelId, uint32_t length, const void* payload, bool backwards)
{
    // A payload longer than one record is accepted and the extra bytes are ignored; a shorter one
    // is dropped before anything is read from it.
    if (channelId != m_iReplayChannel || m_iReplayChannel < 0 || !payload || length < POWERUP_RECORD_SIZE)
        return;
    const auto* bytes = static_cast<const uint8_t*>(payload);
    const uint32_t kind = le_ReadU32(bytes);
    const uint32_t index = le_ReadU32(bytes + 4);
    if (kind != POWERUP_RECORD_COLLECTED && kind != POWERUP_RECORD_RESPAWNED)
        return;
    // The index is unsigned in the record. Values above INT32_MAX do not fit the signed index
    // PlacedAt takes, so they are refused before the conversion.
    if (index > uint32_t(INT32_MAX))
        return;
    PlacedPowerup* placed = PlacedAt(int32_t(index));
    if (!placed)
        return;
    const bool collected = kind == POWERUP_RECORD_COLLECTED;
    // Played forwards, a collection hides the icon and a respawn shows it; backwards, each does
    // the opposite. A collection met while going backwards gives true == true, so the icon comes
    // back. The countdown is left alone.
    placed->bVisible = (collected == backwards) ? 1 : 0;
}
