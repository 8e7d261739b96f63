/*
 * Keeps one player's career and race record running: setup by difficulty, credits, race time,
 * recovery, target cycling and the saved "Player" section. Starting values go from the difficulty
 * setting through player_StartingUpgrades into new garage cars, the active upgrade block and the
 * vehicle's own counters. Charges go through SpendCredits, which can sell upgrades off the vehicle
 * and books the proceeds with AddCredits; AwardTime pays into the same wallet for time above the
 * cap. Free play changes the outcome in each of these money paths. Serialize fills and checks a
 * scratch PlayerInfo first, then resets this record and moves the checked contents in.
 */
#include "gamedata/PlayerInfo.h"

#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Core/hud/HudMessages.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "Network/NetPlayer.h"
#include "Network/NetServer.h"
#include "ai/TAIOpponent.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "gamedata/Serializer.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/Random.h"
#include "rules/PowerupManager.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCamera.h"

namespace
{
constexpr uint32_t kStartingCredits = 5000;
constexpr int32_t kStartingMaxSlots = 30;
// Indexed by DifficultyIndex, as is kStartingUpgrades, so both need one entry for each of the
// values 0 to 2.
constexpr int32_t kStartingSlots[3] = {7, 4, 2};
constexpr int32_t kStartingUpgrades[3] = {1, 0, 0};
// Names and texts of a record are refused from this length on.
constexpr int32_t kNameBuffer = 1024;

int32_t DifficultyIndex()
{
    const int32_t d = g_GameDataSettings.iDifficulty;
    // A setting outside 0 to 2 counts as 1, which keeps the table lookups in bounds.
    return d >= 0 && d <= 2 ? d : 1;
}

RaceInfo* CurrentRace()
{
    return g_pBleakDB ? g_pBleakDB->m_pCurrentRace : nullptr;
}

// The display's message layers; without a display the texts go nowhere.
void Ticker(const char* text)
{
    if (g_pHudMessages)
        g_pHudMessages->AddTickerMessage(text);
}

void Popup(const char* text)
{
    if (g_pHudMessages)
        g_pHudMessages->AddPopupText(text);
}

void TimePopup(int32_t seconds)
{
    if (g_pHudMessages)
        g_pHudMessages->AddTimeBonusPopup(seconds);
}

// The texts come from the string pages, so they are never used as a format: the first "%s" takes
// the word and everything else stands as written.
std::string WithWord(const TString& text, const TString& word)
{
    std::string out = text.c_str();
    // Only the first "%s" is replaced; a text without one comes back unchanged and the word is
    // dropped.
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, word.c_str());
    return out;
}

// The position of the car's body; false for a car without one.
bool VehiclePosition(const CarDriver* vehicle, Vec3* out)
{
    const TRigidBody* body = vehicle ? vehicle->m_Car.m_pBody : nullptr;
    if (!body)
        return false;
    *out = body->m_pose.pos;
    return true;
}

// The car's nine upgrade counters, per category: upgrades bought (level), slots bought, max slots.
void GetUpgradeCounters(const CarDriver& vehicle, int32_t out[9])
{
    for (int32_t c = 0; c < CAR_UPGRADE_COUNT; ++c)
    {
        const TCarUpgrade& u = vehicle.m_Car.m_Upgrades[c];
        out[c * 3 + 0] = u.m_Level;
        out[c * 3 + 1] = u.m_Slots;
        out[c * 3 + 2] = u.m_Maximum;
    }
}

// Writes back the layout GetUpgradeCounters reads, category c starting at c * 3. The order is
// level, slots, maximum, the reverse of the field order in UpgradeLevels, so the two can't be
// copied onto each other as raw blocks.
void SetUpgradeCounters(CarDriver& vehicle, const int32_t values[9])
{
    for (int32_t c = 0; c < CAR_UPGRADE_COUNT; ++c)
    {
        TCarUpgrade& u = vehicle.m_Car.m_Upgrades[c];
        u.m_Level = values[c * 3 + 0];
        u.m_Slots = values[c * 3 + 1];
        u.m_Maximum = values[c * 3 + 2];
    }
}

int32_t NetworkCarCount() { return net_NetworkCarCount(); }

CarDriver* NetworkCar(int32_t i) { return net_NetworkCar(i); }

// An opponent that may be targeted: in play and not wasted.
CarDriver* LiveOpponent(int32_t i)
{
    TAIOpponent* opponent = RaceRoster::GetOpponent(i);
    if (!opponent || !opponent->IsInPlay() || opponent->IsWasted())
        return nullptr;
    return opponent->GetDriver();
}

} // namespace

// Gives the three categories the same values: difficulty 0 yields 30 maximum slots, 7 slots bought
// and 1 upgrade, difficulty 2 yields 30, 2 and 0.
UpgradeBlock player_StartingUpgrades()
{
    const int32_t d = DifficultyIndex();
    UpgradeBlock block;
    for (UpgradeLevels& c : block.Category)
    {
        c.iMaxSlots = kStartingMaxSlots;
        c.iSlotsBought = kStartingSlots[d];
        c.iUpgradesBought = kStartingUpgrades[d];
    }
    return block;
}

GarageCar::GarageCar(const char* name) : m_Name(name ? name : ""), m_Upgrades(player_StartingUpgrades()) {}

PlayerInfo::PlayerInfo()
{
    // No vehicle is set yet, so this fills only the record's own block and the wallet.
    ApplyDifficulty();
    ClearCarsForSale();
}

PlayerInfo::~PlayerInfo()
{
    Reset();
}

void PlayerInfo::Reset()
{
    m_DriverName = "Vance Rukker";
    m_CarName.Clear();
    m_pCarInfo = nullptr;
    m_pVehicle = nullptr;
    m_pVehicleHierarchy = nullptr;
    m_PlayerFlag = 0;
    m_uSpareCounter = 0;
    m_iGarageIndex = 0;
    m_iHeldGarageIndex = 0;
    m_bHeldGarageIndex = 0;
    m_uCredits = 0;
    // Points back at the record's own block before the garage is cleared below, so the active
    // block is never one inside a deleted car.
    m_pActiveUpgrades = &m_OwnUpgrades;
    m_bGarageUpgrades = 0;
    m_iPoints = 0;
    m_bTargetInOpponentList = 0;
    m_bAutoTarget = 1;
    m_fLastRecovery = 0.0f;
    // With the vehicle already let go, so that no car is told to clear its wasted state.
    ResetRaceState();
    delete m_pNetPlayer;
    m_pNetPlayer = nullptr;
    // Reset leaves zero upgrades and zero credits, not the starting values; a caller that wants a
    // playable record runs ApplyDifficulty afterwards, as NewCareer does.
    m_OwnUpgrades = UpgradeBlock{};
    ClearCarsForSale();
    ClearGarage();
}

void PlayerInfo::NewCareer()
{
    Reset();
    ApplyDifficulty();
    ResetRaceState();
    if (g_pBleakDB)
    {
        CarInfo* car = g_pBleakDB->FindCar("Kestrel4", true);
        // When the list doesn't have the named car, the first car of the list takes its place;
        // with an empty list the career starts without a garage car.
        if (!car)
            car = g_pBleakDB->GetCar(0);
        if (car)
            AddCarToGarage(car->m_Descriptor.c_str());
    }
    UseGarageUpgrades(false);
}

void PlayerInfo::ApplyDifficulty()
{
    const UpgradeBlock start = player_StartingUpgrades();
    // The vehicle holds its own copy of the upgrade values, so it is set along with the active
    // block; otherwise the car would go on with its old levels.
    if (m_pVehicle)
    {
        int32_t counters[9];
        for (int32_t c = 0; c < UPGRADE_CATEGORY_COUNT; ++c)
        {
            counters[c * 3 + 0] = start.Category[c].iUpgradesBought;
            counters[c * 3 + 1] = start.Category[c].iSlotsBought;
            counters[c * 3 + 2] = start.Category[c].iMaxSlots;
        }
        SetUpgradeCounters(*m_pVehicle, counters);
    }
    *m_pActiveUpgrades = start;
    m_uCredits = kStartingCredits;
    ResetRaceState();
    m_iGarageIndex = 0;
}

void PlayerInfo::ResetRaceState()
{
    m_iFinishStatus = FINISH_RACING;
    m_iPedsKilled = 0;
    m_iSecondRaceTally = 0;
    m_iNextCheckpoint = 0;
    m_iLaps = 0;
    m_fLastLapTime = 0.0f;
    m_fLapStart = 0.0f;
    m_fPedComboClock = 0.0f;
    m_iPedCombo = 0;
    m_pCheckpointMarker = nullptr;
    if (m_pVehicle)
        m_pVehicle->m_Car.m_Damage.m_bWasted = 0;
    m_pTarget = nullptr;
    // SelectNextTarget advances the index before using it, so -1 makes entry 0 the first
    // candidate.
    m_iTargetIndex = -1;
}

void PlayerInfo::AddCredits(int32_t amount, bool quiet)
{
    if (amount == 0)
        return;
    TString message;
    // In free play the wallet stays as it is and only the message shows the amount.
    if (g_GameDataSettings.bFreePlay)
        message = TString::Format("%d", amount);
    else
    {
        // The wallet is unsigned; converting a negative amount wraps it, so the addition
        // subtracts: 5000 with -100 becomes 4900.
        m_uCredits += uint32_t(amount);
        message = TString::Format("%d %s", amount, s_tAwardCreditsString.c_str());
    }
    if (IsLocal() && !quiet)
        Ticker(message.c_str());
}

// Takes the amount from the wallet and, when that falls short, sells the vehicle's upgrades one
// level at a time until it is covered. With 300 credits, a charge of 1000 and sales worth 400
// each, two sales bring 1100 and 100 remain. A false result has two forms: without a vehicle the
// wallet is untouched, with one the upgrades are gone and the wallet is 0.
bool PlayerInfo::SpendCredits(uint32_t amount)
{
    if (g_GameDataSettings.bFreePlay)
        return true;
    // Upgrades can be sold only off a car.
    if (m_uCredits < amount && !m_pVehicle)
        return false;
    static const TString* const kCategoryNames[3] = {&s_tLalaStringArmour, &s_tLalaStringPower,
                                                     &s_tLalaStringOffensive};
    // Each pass removes one level or returns, so the loop ends even if a sale brings in nothing.
    // Free play has already returned above, so AddCredits really raises the wallet here.
    while (m_uCredits < amount)
    {
        int32_t counters[9] = {};
        GetUpgradeCounters(*m_pVehicle, counters);
        int32_t category = -1;
        // The lowest category with a level left is sold first: armour, then power, then offensive.
        for (int32_t c = 0; c < UPGRADE_CATEGORY_COUNT && category < 0; ++c)
            if (counters[c * 3] > 0)
                category = c;
        if (category < 0)
        {
            m_uCredits = 0;
            if (IsLocal())
            {
                Ticker(s_tDumbSoulMessageNoMoreCredits.c_str());
                Ticker(s_tDumbSoulMessageTakenYourSoul.c_str());
            }
            return false;
        }
        --counters[category * 3];
        SetUpgradeCounters(*m_pVehicle, counters);
        // Scales a random number from 0 to RND_MAX down to 0, 1 or 2 to pick one of three sale
        // messages; the 64-bit product keeps the multiplication from overflowing.
        const int32_t k = int32_t(int64_t(rnd_Rand()) * 3 / (RND_MAX + 1));
        if (IsLocal())
            Ticker(WithWord(s_tcashStrings[k], *kCategoryNames[category]).c_str());
        AddCredits(GetTradeInValue(category), false);
    }
    m_uCredits -= amount;
    return true;
}

void PlayerInfo::AddPoints(int32_t delta)
{
    m_iPoints += delta;
    // The server's word on the score is the one every machine shows.
    NetServer* server = g_pNetManager != nullptr ? g_pNetManager->GetServer() : nullptr;
    // Sends the new total, not the change.
    if (g_GameDataSettings.bNetworkGame && server != nullptr)
        server->SendScore(this, m_iPoints);
}

// Adds time up to TIME_CAP and pays one credit for each whole second above it. At 230 seconds an
// award of 20 adds 10 seconds and 10 credits; at 250 the clock stays put and all 20 become
// credits. Free play ignores the cap.
void PlayerInfo::AwardTime(int32_t seconds)
{
    RaceInfo* race = CurrentRace();
    if (!race || g_GameDataSettings.bNetworkGame || g_GameDataSettings.bBlockTimeAwards ||
        m_iFinishStatus != FINISH_RACING || seconds == 0)
        return;
    const float t = race->m_fCountdown + float(seconds);
    if (t > TIME_CAP && !g_GameDataSettings.bFreePlay)
    {
        // Only the award itself turns into credits, not time the clock already held above the cap.
        float excess = t - TIME_CAP;
        if (excess > float(seconds))
            excess = float(seconds);
        // The fraction is cut off for the credits and the popup, but not for the clock. At 230.5
        // an award of 20 has an excess of 10.5: the clock gains 9.5 and lands on 240, while the
        // popup shows 10 and 10 credits are paid.
        const int32_t whole = int32_t(excess);
        const int32_t kept = seconds - whole;
        if (kept > 0)
        {
            race->AddTime(float(seconds) - excess);
            TimePopup(kept);
        }
        if (excess > 0.0f)
            AddCredits(whole, false);
        return;
    }
    race->AddTime(float(seconds));
    TimePopup(seconds);
}

// Sets the clock outright, without the cap or the conditions of AwardTime; the popup shows the
// value with its fraction dropped.
void PlayerInfo::SetTimeRemaining(float seconds)
{
    if (RaceInfo* race = CurrentRace())
        race->m_fCountdown = seconds;
    TimePopup(int32_t(seconds));
}

void PlayerInfo::Recover(int32_t argument)
{
    const float clock = kzGame::s_fGameClock;
    if (clock - m_fLastRecovery < RECOVER_INTERVAL)
        return;
    // Noted before the disabled check, so a refused attempt also starts the waiting interval and
    // the message can't repeat on every call.
    m_fLastRecovery = clock;
    if (g_GameDataSettings.bRecoveryDisabled && IsLocal())
    {
        Popup(s_tRecoveryDisabled.c_str());
        return;
    }
    // Only the player's driver puts its car back on the road; the argument asks for no particular
    // pose, so the driver takes the best spot of its trail.
    (void)argument;
    // The cast gives null both for a missing vehicle and for another kind of driver; the car is
    // then not moved, but the steps below still run.
    if (HumanDriver* human = dynamic_cast<HumanDriver*>(m_pVehicle))
        human->Recover(nullptr);

    // Read after the driver has moved the car, because the checkpoint test and the network spawn
    // point need the new place.
    Vec3 position{};
    const bool placed = VehiclePosition(m_pVehicle, &position);
    if (IsLocal())
    {
        // The move is no checkpoint passage.
        if (placed && g_pBleakDB)
        {
            g_pBleakDB->m_PrevTestPosition[0] = position.x;
            g_pBleakDB->m_PrevTestPosition[1] = position.y;
            g_pBleakDB->m_PrevTestPosition[2] = position.z;
        }
        TString text;
        // A held free recovery is spent even in free play.
        const bool heldFree = kzGame::s_pPowerups != nullptr && kzGame::s_pPowerups->UseFreeRecovery(this);
        const bool free = heldFree || g_GameDataSettings.bFreePlay;
        const int32_t cost = diff_Value(g_DifficultyTables.RecoverCost);
        // The car has already been moved, so a failed payment doesn't undo the recovery; it shows
        // the same text as a free one. SpendCredits isn't called at all when the recovery is free.
        if (!free && SpendCredits(uint32_t(cost)))
            text = TString::Format("%s: %d", s_tRecoverCost.c_str(), cost);
        else
            text = s_tRecoveringForFree;
        Popup(text.c_str());
    }
    if (m_pNetPlayer && placed)
        m_pNetPlayer->m_SpawnPosition = position;
}

void PlayerInfo::HighlightTarget()
{
    // SelectNextTarget calls this even after a search that found nobody.
    if (!m_pTarget)
        return;
    const RaceInfo* race = CurrentRace();
    // The game camera's look-at mode: from the target's position, the zero look-at point meaning the
    // target car.
    TCamera* camera = kzGame::s_pPlayerCamera;
    if (race && !race->m_bMission && camera)
    {
        Vec3 eye{};
        VehiclePosition(m_pTarget, &eye);
        camera->SetEyePoint(eye.x, eye.y, eye.z);
        camera->SetLookAtPoint(0.0f, 0.0f, 0.0f);
    }
    // Missions leave the camera alone, but the target is still marked.
    m_pTarget->ShowAsTarget();
}

void PlayerInfo::UnhighlightTarget()
{
    if (m_pTarget)
        m_pTarget->HideAsTarget();
}

// Steps through one ring, the network cars followed by the roster's opponents, with
// m_bTargetInOpponentList telling which list m_iTargetIndex counts in. With 2 network cars and 3
// opponents, index 1 among the network cars moves on to opponent 0; if that one is wasted, the
// next pass tries opponent 1, and after opponent 2 comes network car 0.
void PlayerInfo::SelectNextTarget()
{
    const int32_t nA = NetworkCarCount();
    const int32_t nB = RaceRoster::GetOpponentCount();
    // With nobody to choose from, the present target and its highlight stay.
    if (RaceRoster::CountActiveOpponents() == 0 && nA == 0)
        return;
    UnhighlightTarget();
    if (nB == 0 && nA != 0)
    {
        m_bTargetInOpponentList = 0;
        m_iTargetIndex = m_iTargetIndex + 1 >= nA ? 0 : m_iTargetIndex + 1;
        m_pTarget = NetworkCar(m_iTargetIndex);
        return;
    }
    // One pass per entry of both lists bounds the search when opponents are out of play or wasted.
    // If no pass succeeds, the last one has left the target null.
    for (int32_t pass = 0; pass < nA + nB; ++pass)
    {
        bool fromB = false;
        if (nA == 0)
        {
            m_bTargetInOpponentList = 1;
            m_iTargetIndex = m_iTargetIndex + 1 >= nB ? 0 : m_iTargetIndex + 1;
            fromB = true;
        }
        else if (m_bTargetInOpponentList)
        {
            if (++m_iTargetIndex >= nB)
            {
                m_iTargetIndex = 0;
                m_bTargetInOpponentList = 0;
            }
            else
                fromB = true;
        }
        else
        {
            if (++m_iTargetIndex >= nA)
            {
                m_iTargetIndex = 0;
                m_bTargetInOpponentList = 1;
                // Opponent 0 is tested in this same pass; the list can't be empty, as the case
                // without opponents has returned above.
                fromB = true;
            }
        }
        if (!fromB)
        {
            m_pTarget = NetworkCar(m_iTargetIndex);
            break;
        }
        m_pTarget = LiveOpponent(m_iTargetIndex);
        if (m_pTarget)
            break;
    }
    HighlightTarget();
}

bool PlayerInfo::Serialize(Serializer& stream)
{
    stream.BeginSection("Player");
    bool ok = true;
    if (stream.IsReading())
    {
        // Read aside first, so that a refused section leaves this record untouched.
        PlayerInfo stored;
        // Clears the starting credits and upgrades the constructor put in, so that the scratch
        // record begins empty.
        stored.Reset();
        // CheckStored runs only on a complete read, and its text, or null for a good record,
        // becomes the refusal reason.
        m_pReadRefusal = !stored.ReadStored(stream) ? "is cut short or holds a name that is too long"
                                                    : stored.CheckStored();
        ok = m_pReadRefusal == nullptr;
        if (ok)
        {
            // Drops what the record owned and clears the fields the section doesn't carry;
            // TakeStored relies on this.
            Reset();
            TakeStored(stored);
            // The flag and the block it names agree again.
            UseGarageUpgrades(m_bGarageUpgrades != 0);
        }
    }
    else
    {
        // The order of these calls is the file layout and must match ReadStored field by field.
        // The first failure stops the chain, and the garage is then not written.
        ok = stream.WriteString(m_DriverName.c_str()) && stream.WriteString(m_CarName.c_str()) &&
             stream.WriteInt32(&m_PlayerFlag) && stream.WriteUInt32(&m_uSpareCounter) &&
             stream.WriteInt32(&m_iFinishStatus) && stream.WriteUInt32(&m_uCredits) &&
             stream.WriteInt32(&m_iPedsKilled) && stream.WriteInt32(&m_iSecondRaceTally) &&
             stream.WriteInt32(&m_iNextCheckpoint) && stream.WriteInt32(&m_iLaps) && stream.WriteInt32(&m_iPedCombo) &&
             stream.WriteInt32(&m_iCareerRewardCount) && stream.WriteByte(&m_bGarageUpgrades) &&
             SerializeUpgradeBlock(stream, m_OwnUpgrades);
        if (ok)
        {
            stream.BeginSection("Garage");
            ok = WriteGarageList(stream, true);
            stream.EndSection();
        }
    }
    stream.EndSection();
    return ok;
}

bool PlayerInfo::ReadStored(Serializer& stream)
{
    // Fields before a failure are already overwritten, so this may only run on a record that can
    // be thrown away. The garage comes last, as in the writing order.
    return ReadName(stream, m_DriverName) && ReadName(stream, m_CarName) && stream.ReadInt32(&m_PlayerFlag) &&
           stream.ReadUInt32(&m_uSpareCounter) && stream.ReadInt32(&m_iFinishStatus) &&
           stream.ReadUInt32(&m_uCredits) && stream.ReadInt32(&m_iPedsKilled) &&
           stream.ReadInt32(&m_iSecondRaceTally) && stream.ReadInt32(&m_iNextCheckpoint) && stream.ReadInt32(&m_iLaps) &&
           stream.ReadInt32(&m_iPedCombo) && stream.ReadInt32(&m_iCareerRewardCount) &&
           stream.ReadByte(&m_bGarageUpgrades) && SerializeUpgradeBlock(stream, m_OwnUpgrades) &&
           SerializeGarage(stream);
}

const char* PlayerInfo::CheckStored() const
{
    // Saves hold the local player only, and the game finds it by this flag: any other value would
    // load a career that can neither be found nor saved again.
    if (m_PlayerFlag != 0)
        return "has a player flag other than the local player's 0";
    for (int32_t v : {m_iPedsKilled, m_iSecondRaceTally, m_iNextCheckpoint, m_iLaps, m_iPedCombo, m_iCareerRewardCount})
        if (v < 0)
            return "has a count below 0";
    if (m_bGarageUpgrades > 1)
        return "has a garage-upgrades flag other than 0 or 1";
    auto negative = [](const UpgradeBlock& block) {
        for (const UpgradeLevels& c : block.Category)
            if (c.iMaxSlots < 0 || c.iSlotsBought < 0 || c.iUpgradesBought < 0)
                return true;
        return false;
    };
    if (negative(m_OwnUpgrades))
        return "has an upgrade value below 0";
    for (void* p : m_Garage)
    {
        const GarageCar* car = static_cast<const GarageCar*>(p);
        if (negative(car->m_Upgrades))
            return "has a garage car's upgrade value below 0";
        // Garage cars come from the car list by descriptor, add-on cars included.
        if (g_pBleakDB && !g_pBleakDB->FindCar(car->m_Name.c_str(), false))
            return "names a garage car that is not in the car list";
    }
    // The car in use is one of the car list's; a new career has none until its first race.
    if (g_pBleakDB && !m_CarName.IsEmpty() && g_pBleakDB->GetCarIndex(m_CarName.c_str()) < 0)
        return "names a car that is not in the car list";
    // Depends on the garage already being read, since the index is measured against its cars.
    if (!GarageIndexInside())
        return "has a garage index outside its garage";
    return nullptr;
}

// Moves the garage cars over instead of copying them. The lap times, points, target and pointers
// aren't part of the section and keep what the caller's Reset gave them.
void PlayerInfo::TakeStored(PlayerInfo& stored)
{
    m_DriverName = stored.m_DriverName;
    m_CarName = stored.m_CarName;
    m_PlayerFlag = stored.m_PlayerFlag;
    m_uSpareCounter = stored.m_uSpareCounter;
    m_iFinishStatus = stored.m_iFinishStatus;
    m_uCredits = stored.m_uCredits;
    m_iPedsKilled = stored.m_iPedsKilled;
    m_iSecondRaceTally = stored.m_iSecondRaceTally;
    m_iNextCheckpoint = stored.m_iNextCheckpoint;
    m_iLaps = stored.m_iLaps;
    m_iPedCombo = stored.m_iPedCombo;
    m_iCareerRewardCount = stored.m_iCareerRewardCount;
    m_bGarageUpgrades = stored.m_bGarageUpgrades;
    m_OwnUpgrades = stored.m_OwnUpgrades;
    ClearGarage();
    for (void* p : stored.m_Garage)
        m_Garage.Append(p);
    // The cars now belong to this record; emptying the list keeps the destructor of the scratch
    // record from deleting them.
    stored.m_Garage.Clear();
    m_iGarageIndex = stored.m_iGarageIndex;
}

// Serves both directions so that reading and writing share one order: maximum slots, slots bought,
// upgrades bought, for each category in turn. A failed read can leave the block partly filled.
bool PlayerInfo::SerializeUpgradeBlock(Serializer& stream, UpgradeBlock& block)
{
    for (UpgradeLevels& c : block.Category)
        for (int32_t* v : {&c.iMaxSlots, &c.iSlotsBought, &c.iUpgradesBought})
            if (!(stream.IsReading() ? stream.ReadInt32(v) : stream.WriteInt32(v)))
                return false;
    return true;
}

bool PlayerInfo::ReadName(Serializer& stream, TString& out)
{
    std::vector<char> buffer(kNameBuffer);
    if (!stream.ReadString(buffer.data(), kNameBuffer))
        return false;
    // Reached only after a successful read, so a refused name leaves the target string as it was.
    out = buffer.data();
    return true;
}
