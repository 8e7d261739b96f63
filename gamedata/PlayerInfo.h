#pragma once
// The record of one player: who drives, the career wallet, the race state, the garage with its
// upgrade blocks, the cars offered for sale, the network record and the current target. The local
// player's record is made by the database; network play makes the records of remote players. Saved
// games carry the local record through the serialisation streams.
#include <cstdint>

#include "library/foundation/TPtrList.h"
#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class CarInfo;
class CarDriver;
class Serializer;
class THierarchy;
class NetPlayer;
struct TRadarMarker;

// Upgrade categories.
enum : int32_t
{
    UPGRADE_ARMOUR = 0,
    UPGRADE_POWER = 1,
    UPGRADE_OFFENSIVE = 2,
    UPGRADE_CATEGORY_COUNT = 3
};

// Finish status of a player's race.
enum : int32_t
{
    FINISH_RACING = 0,
    FINISH_OUT_OF_TIME = 1,
    FINISH_PED_QUOTA = 3,
    FINISH_ALL_LAPS = 4,
    FINISH_ALL_WASTED = 5
};

// One category of an upgrade block.
struct UpgradeLevels
{
    int32_t iMaxSlots = 0;
    int32_t iSlotsBought = 0;
    int32_t iUpgradesBought = 0;
};

// A block: armour, power, offensive.
struct UpgradeBlock
{
    UpgradeLevels Category[UPGRADE_CATEGORY_COUNT];
};

// A car the player owns, by its descriptor name (compared without regard to case).
struct GarageCar
{
    // Takes the starting values of the current difficulty.
    explicit GarageCar(const char* name);

    TString m_Name;
    UpgradeBlock m_Upgrades;
};

class PlayerInfo
{
public:
    static constexpr const char* GARAGE_FILE = "218UCI2.dat";
    static constexpr float TIME_CAP = 240.0f;
    static constexpr float RECOVER_INTERVAL = 0.5f;

    PlayerInfo();
    virtual ~PlayerInfo();
    PlayerInfo(const PlayerInfo&) = delete;
    PlayerInfo& operator=(const PlayerInfo&) = delete;

    // --- lifecycle ---
    void Reset();
    void NewCareer();
    void ApplyDifficulty();
    void ResetRaceState();

    // --- wallet and score ---
    void AddCredits(int32_t amount, bool quiet);
    bool SpendCredits(uint32_t amount);
    void AddPoints(int32_t delta);

    // --- race clock ---
    void AwardTime(int32_t seconds);
    void SetTimeRemaining(float seconds);

    // --- recovery and targets ---
    void Recover(int32_t argument);
    void HighlightTarget();
    void UnhighlightTarget();
    void SelectNextTarget();

    // --- garage ---
    GarageCar* AddCarToGarage(const char* descriptorName);
    bool HasCarInGarage(const char* name) const;
    void ClearGarage();
    const char* GetCurrentGarageCarName();
    void SelectGarageCar(const char* name);
    void AddAddonCarsToGarage();
    void UseGarageUpgrades(bool use);
    int32_t GetGarageCount() const { return m_Garage.Count(); }
    GarageCar* GetGarageCar(int32_t index) const;

    // --- upgrades and prices (on the active block) ---
    void GetUpgradeLevels(int32_t category, int32_t* maxSlots, int32_t* slotsBought, int32_t* upgradesBought) const;
    void SetUpgradeLevels(int32_t category, int32_t maxSlots, int32_t slotsBought, int32_t upgradesBought);
    int32_t GetSlotCost(int32_t category) const;
    int32_t GetUpgradeCost(int32_t category) const;
    int32_t GetTradeInValue(int32_t category) const;
    // 0 done, 1 not enough credits, 2 all slots bought / no free slot, 3 bad category.
    int32_t BuyUpgradeSlot(int32_t category);
    int32_t BuyUpgrade(int32_t category);

    // --- cars for sale ---
    void ClearCarsForSale();
    void AddCarForSale(const char* name);
    void RemoveCarForSale(const char* name);
    int32_t GetCarsForSaleCount() const { return m_CarsForSale.Count(); }

    // --- persistence ---
    // Reading takes the record whole or not at all: a section cut short, or holding what this
    // program never writes for the local player (a flag other than 0, a count or upgrade value below
    // 0, a garage-upgrades byte other than 0 or 1, a car name that is neither empty nor in the car
    // list, a garage car whose name is no car's descriptor, a garage index outside the garage),
    // leaves the record as it was; ReadRefusal says why. A garage car stored twice keeps the first
    // one's values, logged. The names are checked against the database's car list, when there is one.
    bool Serialize(Serializer& stream);
    // Why the last read of Serialize or of the garage file refused its bytes; null after one that took them.
    const char* ReadRefusal() const { return m_pReadRefusal; }
    bool SerializeGarage(Serializer& stream);
    bool SaveGarageFile();
    // A missing file, or an empty one (no bytes, or a body length of 0), leaves the add-on cars
    // only; an empty one is logged and stays. A damaged file changes nothing and is moved aside as
    // "<name>.bad" with one log line: one without its body (shorter than its length field, a length
    // past the file's end), one whose body does not read (cut short, more cars than its bytes, a
    // name of 1024 characters or more), or one holding what the writer never writes (a garage index
    // below -1 or past the garage the load makes, add-on cars counted; an upgrade value below 0; a
    // car whose name is no car's descriptor, or an add-on car). A car stored twice keeps the first
    // one's values, logged.
    bool LoadGarageFile();

    bool IsLocal() const { return m_PlayerFlag == 0; }

private:
    // The garage list as the "Garage" section lays it out; the player section writes add-on cars too.
    bool WriteGarageList(Serializer& stream, bool withAddOns);
    bool ReadGarageList(Serializer& stream);
    static bool SerializeUpgradeBlock(Serializer& stream, UpgradeBlock& block);
    static bool ReadName(Serializer& stream, TString& out);
    // The fields of the player section read into this record, which the caller has just reset.
    bool ReadStored(Serializer& stream);
    // Why the stored fields are ones this program never writes, or null.
    const char* CheckStored() const;
    // Why the garage read from the garage file is one this program never writes, or null; its index
    // is checked once the add-on cars are in (GarageIndexInside).
    const char* CheckStoredGarage() const;
    // The garage index names a car of the garage, or is -1 or 0 for an empty one.
    bool GarageIndexInside() const;
    // Takes the stored fields and the garage of a record read by ReadStored.
    void TakeStored(PlayerInfo& stored);

    const char* m_pReadRefusal = nullptr;

public:

    // --- fields, in the record's order ---
    TString m_DriverName = "Vance Rukker";
    TString m_CarName;
    CarInfo* m_pCarInfo = nullptr;
    CarDriver* m_pVehicle = nullptr;
    // The vehicle's model hierarchy, kept by whoever sets the vehicle.
    THierarchy* m_pVehicleHierarchy = nullptr;
    // 0 for the local player.
    int32_t m_PlayerFlag = 0;
    uint32_t m_uSpareCounter = 0;
    int32_t m_iFinishStatus = FINISH_RACING;
    uint32_t m_uCredits = 5000;
    int32_t m_iPedsKilled = 0;
    int32_t m_iSecondRaceTally = 0;
    int32_t m_iNextCheckpoint = 0;
    int32_t m_iLaps = 0;
    float m_fLastLapTime = 0.0f;
    float m_fLapStart = 0.0f;
    float m_fPedComboClock = 0.0f;
    int32_t m_iPedCombo = 0;
    int32_t m_iCareerRewardCount = 0;
    TRadarMarker* m_pCheckpointMarker = nullptr;
    TPtrList m_Garage;  // GarageCar, owned, sorted by name
    int32_t m_iGarageIndex = 0;
    int32_t m_iHeldGarageIndex = 0;
    uint8_t m_bHeldGarageIndex = 0;
    UpgradeBlock m_OwnUpgrades;
    UpgradeBlock* m_pActiveUpgrades = &m_OwnUpgrades;
    uint8_t m_bGarageUpgrades = 0;
    TPtrList m_CarsForSale;  // TString, owned
    // The player's network side in a network game (owned); null otherwise.
    NetPlayer* m_pNetPlayer = nullptr;
    int32_t m_iPoints = 0;
    int32_t m_iTargetIndex = -1;
    uint8_t m_bTargetInOpponentList = 0;
    uint8_t m_bAutoTarget = 1;
    CarDriver* m_pTarget = nullptr;
    float m_fLastRecovery = 0.0f;
};

// The starting upgrade block of the current difficulty, shared by new garage cars and the record.
UpgradeBlock player_StartingUpgrades();

