// The garage half of the player record: the owned cars and their upgrade blocks, purchases and
// prices, the cars offered for sale, the "Garage" section and the garage file of the user folder.
#include <string>
#include <vector>

#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/Serializer.h"
#include "gamedata/UserFile.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"
#include "platform/sys/SysText.h"

namespace
{
// A stored car: its name's length word and the nine values, before any name characters.
constexpr int32_t kStoredCarMinBytes = 4 + 36;
// Nine four-byte values, 9 * 4 = 36. ReadGarageList skips exactly this many bytes for a repeated
// car, so the figure must stay equal to what SerializeUpgradeBlock reads.
constexpr int32_t kStoredBlockBytes = 36;

bool SameName(const char* a, const char* b)
{
    return sys_CompareNoCase(a, b) == 0;
}

bool IsAddOnCar(const char* descriptor)
{
    // Without a database, or for a name the car list does not hold, the answer is false, so such a
    // car is written to the file like an ordinary one.
    const CarInfo* car = g_pBleakDB ? g_pBleakDB->FindCar(descriptor, false) : nullptr;
    return car && car->m_bAddOn;
}

bool ValidCategory(int32_t category)
{
    // The category indexes the upgrade block directly, so the methods that index it test it here
    // first.
    return category >= 0 && category < UPGRADE_CATEGORY_COUNT;
}

// What is left of a memory stream; other streams are not bounded here and fail on their own.
int64_t BytesLeft(const Serializer& stream)
{
    if (const auto* memory = dynamic_cast<const MemorySerializer*>(&stream))
        return int64_t(memory->GetSize()) - memory->GetPosition();
    // With this bound the count check in ReadGarageList still caps the count, at 2147483647 / 40 =
    // 53687091 cars.
    return INT32_MAX;
}

// The difficulty's value from the category's table; 0 outside the categories.
int32_t CategoryValue(int32_t category, const int32_t (&armour)[3], const int32_t (&power)[3],
                      const int32_t (&offensive)[3])
{
    switch (category)
    {
    case UPGRADE_ARMOUR: return diff_Value(armour);
    case UPGRADE_POWER: return diff_Value(power);
    case UPGRADE_OFFENSIVE: return diff_Value(offensive);
    default: return 0;
    }
}

std::string GaragePath()
{
    return sys_GetUserDir() + "/" + PlayerInfo::GARAGE_FILE;
}

} // namespace

// --- garage list ---

GarageCar* PlayerInfo::AddCarToGarage(const char* descriptorName)
{
    // Null means the name was null or already held, ignoring case. ReadGarageList relies on this
    // to detect a car stored twice.
    if (!descriptorName || HasCarInGarage(descriptorName))
        return nullptr;
    GarageCar* car = new GarageCar(descriptorName);
    TPtrListNode* after = nullptr;
    // Keeps the garage sorted by name, ignoring case. With A and C held, adding B stops at C with
    // after on A, so B goes between them. When the new name sorts first, or the garage is empty,
    // after stays null.
    for (TPtrListNode* n = m_Garage.Head(); n; n = n->pNext)
    {
        if (sys_CompareNoCase(static_cast<GarageCar*>(n->pItem)->m_Name.c_str(), descriptorName) > 0)
            break;
        after = n;
    }
    m_Garage.InsertAfter(after, car);
    // Only an unset index is given a value: the first car added after ClearGarage gets 1 - 1 = 0.
    // A stored index of -1 becomes 0 the same way once ReadGarageList adds its first car.
    if (m_iGarageIndex == -1)
        m_iGarageIndex = m_Garage.Count() - 1;
    return car;
}

bool PlayerInfo::HasCarInGarage(const char* name) const
{
    for (void* p : m_Garage)
        if (SameName(static_cast<GarageCar*>(p)->m_Name.c_str(), name))
            return true;
    return false;
}

void PlayerInfo::ClearGarage()
{
    for (void* p : m_Garage)
    {
        GarageCar* car = static_cast<GarageCar*>(p);
        // The active block must not outlive its car.
        if (m_pActiveUpgrades == &car->m_Upgrades)
            m_pActiveUpgrades = &m_OwnUpgrades;
        delete car;
    }
    // The list holds untyped pointers and drops only its nodes, so the cars had to be deleted in
    // the loop above. LoadGarageFile depends on the same behaviour to hand cars from one list to
    // another.
    m_Garage.Clear();
    m_iGarageIndex = -1;
}

GarageCar* PlayerInfo::GetGarageCar(int32_t index) const
{
    if (index < 0 || index >= m_Garage.Count())
        return nullptr;
    TPtrListNode* n = m_Garage.Head();
    for (int32_t i = 0; i < index; ++i)
        n = n->pNext;
    return static_cast<GarageCar*>(n->pItem);
}

const char* PlayerInfo::GetCurrentGarageCarName()
{
    // An index outside the garage is reset to 0, which is why this getter is not const. In an
    // empty garage the index stays at 0 and the result is null, a state GarageIndexInside has to
    // accept.
    if (m_iGarageIndex < 0 || m_iGarageIndex >= m_Garage.Count())
        m_iGarageIndex = 0;
    const GarageCar* car = GetGarageCar(m_iGarageIndex);
    return car ? car->m_Name.c_str() : nullptr;
}

// Moves the index only, and leaves it alone when no car has the name. The active upgrade block
// stays where it was until UseGarageUpgrades runs.
void PlayerInfo::SelectGarageCar(const char* name)
{
    int32_t i = 0;
    for (void* p : m_Garage)
    {
        if (SameName(static_cast<GarageCar*>(p)->m_Name.c_str(), name))
        {
            m_iGarageIndex = i;
            return;
        }
        ++i;
    }
}

void PlayerInfo::AddAddonCarsToGarage()
{
    if (!g_pBleakDB)
        return;
    // Cars already held are turned down by AddCarToGarage, so calling this again adds nothing
    // twice and keeps their upgrades.
    for (void* p : g_pBleakDB->m_Cars)
    {
        const CarInfo* car = static_cast<CarInfo*>(p);
        if (car->m_bAddOn)
            AddCarToGarage(car->m_Descriptor.c_str());
    }
}

void PlayerInfo::UseGarageUpgrades(bool use)
{
    m_bGarageUpgrades = use ? 1 : 0;
    // When the index points at no car, the player's own block is used although the flag stays set,
    // so a later call with the same flag can pick up a car's block.
    GarageCar* car = use ? GetGarageCar(m_iGarageIndex) : nullptr;
    m_pActiveUpgrades = car ? &car->m_Upgrades : &m_OwnUpgrades;
}

// --- upgrades and prices ---

void PlayerInfo::GetUpgradeLevels(int32_t category, int32_t* maxSlots, int32_t* slotsBought,
                                  int32_t* upgradesBought) const
{
    // A category outside the table reports zeros instead of reading past the block.
    const UpgradeLevels levels = ValidCategory(category) ? m_pActiveUpgrades->Category[category] : UpgradeLevels{};
    if (maxSlots)
        *maxSlots = levels.iMaxSlots;
    if (slotsBought)
        *slotsBought = levels.iSlotsBought;
    if (upgradesBought)
        *upgradesBought = levels.iUpgradesBought;
}

void PlayerInfo::SetUpgradeLevels(int32_t category, int32_t maxSlots, int32_t slotsBought, int32_t upgradesBought)
{
    if (!ValidCategory(category))
        return;
    UpgradeLevels& levels = m_pActiveUpgrades->Category[category];
    levels.iMaxSlots = maxSlots;
    levels.iSlotsBought = slotsBought;
    levels.iUpgradesBought = upgradesBought;
}

int32_t PlayerInfo::GetSlotCost(int32_t category) const
{
    const TDifficultyTables& t = g_DifficultyTables;
    return CategoryValue(category, t.ApoSlotCostArmour, t.ApoSlotCostPower, t.ApoSlotCostOffensive);
}

int32_t PlayerInfo::GetUpgradeCost(int32_t category) const
{
    const TDifficultyTables& t = g_DifficultyTables;
    return CategoryValue(category, t.ApoCostArmour, t.ApoCostPower, t.ApoCostOffensive);
}

int32_t PlayerInfo::GetTradeInValue(int32_t category) const
{
    const TDifficultyTables& t = g_DifficultyTables;
    return CategoryValue(category, t.ApoTradeInArmour, t.ApoTradeInPower, t.ApoTradeInOffensive);
}

// Returns 0 when bought, 1 when the credits are short, 2 when no slot is left and 3 for an unknown
// category. A full category is reported before the price is looked at.
int32_t PlayerInfo::BuyUpgradeSlot(int32_t category)
{
    if (!ValidCategory(category))
        return 3;
    UpgradeLevels& levels = m_pActiveUpgrades->Category[category];
    if (levels.iSlotsBought >= levels.iMaxSlots)
        return 2;
    const bool free = g_GameDataSettings.bFreePurchase;
    const uint32_t price = uint32_t(GetSlotCost(category));
    // Credits are unsigned, so they must be compared before the subtraction or they would wrap.
    // With 300 credits a price of 300 is accepted and leaves 0. A free purchase skips the test and
    // the charge.
    if (m_uCredits < price && !free)
        return 1;
    ++levels.iSlotsBought;
    if (!free)
        m_uCredits -= price;
    return 0;
}

int32_t PlayerInfo::BuyUpgrade(int32_t category)
{
    if (!ValidCategory(category))
        return 3;
    UpgradeLevels& levels = m_pActiveUpgrades->Category[category];
    // An upgrade needs a slot already bought: with 4 slots possible, 2 bought and 2 filled, the
    // answer is 2 however many credits there are.
    if (levels.iUpgradesBought >= levels.iSlotsBought)
        return 2;
    const bool free = g_GameDataSettings.bFreePurchase;
    const uint32_t price = uint32_t(GetUpgradeCost(category));
    if (m_uCredits < price && !free)
        return 1;
    if (m_uCredits >= price && !free)
        m_uCredits -= price;
    ++levels.iUpgradesBought;
    return 0;
}

// --- cars for sale ---

void PlayerInfo::ClearCarsForSale()
{
    for (void* p : m_CarsForSale)
        delete static_cast<TString*>(p);
    m_CarsForSale.Clear();
}

void PlayerInfo::AddCarForSale(const char* name)
{
    // A car the player owns is not offered, and the loop below keeps each name in the list once.
    if (!name || HasCarInGarage(name))
        return;
    for (void* p : m_CarsForSale)
        if (SameName(static_cast<TString*>(p)->c_str(), name))
            return;
    m_CarsForSale.Append(new TString(name));
}

void PlayerInfo::RemoveCarForSale(const char* name)
{
    if (!name)
        return;
    for (void* p : m_CarsForSale)
    {
        TString* entry = static_cast<TString*>(p);
        if (SameName(entry->c_str(), name))
        {
            // The entry leaves the list before it is deleted, and the return ends the walk, whose
            // current node has just been removed.
            m_CarsForSale.Remove(entry);
            delete entry;
            return;
        }
    }
}

// --- persistence ---

bool PlayerInfo::WriteGarageList(Serializer& stream, bool withAddOns)
{
    // The count is written ahead of the cars, so this pass must use the same add-on test as the
    // writing loop below; otherwise the reader would expect the wrong number of cars.
    int32_t count = 0;
    for (void* p : m_Garage)
        if (withAddOns || !IsAddOnCar(static_cast<GarageCar*>(p)->m_Name.c_str()))
            ++count;
    if (!stream.WriteInt32(&m_iGarageIndex) || !stream.WriteInt32(&count))
        return false;
    for (void* p : m_Garage)
    {
        GarageCar* car = static_cast<GarageCar*>(p);
        if (!withAddOns && IsAddOnCar(car->m_Name.c_str()))
            continue;
        if (!stream.WriteString(car->m_Name.c_str()) || !SerializeUpgradeBlock(stream, car->m_Upgrades))
            return false;
    }
    return true;
}

bool PlayerInfo::ReadGarageList(Serializer& stream)
{
    int32_t count = 0;
    if (!stream.ReadInt32(&m_iGarageIndex) || !stream.ReadInt32(&count))
        return false;
    // Dividing the bytes left avoids the overflow that multiplying a damaged count could cause.
    // With 100 bytes left, 100 / 40 allows 2 cars, so a count of 3 is refused before anything is
    // added.
    if (count < 0 || count > BytesLeft(stream) / kStoredCarMinBytes)
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        TString name;
        if (!ReadName(stream, name))
            return false;
        GarageCar* car = AddCarToGarage(name.c_str());
        // A repeated name keeps the first car's values.
        if (!car)
            dbg_Printf("Garage: the car \"%s\" is stored twice; the first one's upgrades are kept\n", name.c_str());
        // The block of a repeated car still has to be consumed, or the next name would be read
        // from the middle of it.
        if (!(car ? SerializeUpgradeBlock(stream, car->m_Upgrades) : stream.Skip(kStoredBlockBytes)))
            return false;
    }
    return true;
}

bool PlayerInfo::SerializeGarage(Serializer& stream)
{
    stream.BeginSection("Garage");
    // Saving always leaves the add-on cars out. EndSection follows on failure too, so each section
    // begun is ended.
    const bool ok = stream.IsReading() ? ReadGarageList(stream) : WriteGarageList(stream, false);
    stream.EndSection();
    return ok;
}

bool PlayerInfo::SaveGarageFile()
{
    // The body is built in memory first, so a failure while serializing returns before the file is
    // touched.
    MemorySerializer body(Serializer::MODE_WRITE);
    if (!SerializeGarage(body))
        return false;
    return gamedata_WriteLengthPrefixed(GaragePath(), body);
}

// True only when a stored garage was taken over. On false, m_pReadRefusal tells the cases apart:
// null for a missing or empty file, the reason for a refused one.
bool PlayerInfo::LoadGarageFile()
{
    const std::string path = GaragePath();
    std::vector<uint8_t> bytes;
    m_pReadRefusal = nullptr;
    const bool found = sys_ReadWholeFile(path.c_str(), bytes);
    // No bytes, or a body length of 0, is a garage never saved, as a missing file is: nothing is lost
    // by keeping it, and the next save replaces it.
    const bool empty =
        found && (bytes.empty() || (bytes.size() >= 4 && (bytes[0] | bytes[1] | bytes[2] | bytes[3]) == 0));
    if (!found || empty)
    {
        if (empty)
            dbg_Printf("Garage file \"%s\" is empty: the garage holds the add-on cars only\n", path.c_str());
        ClearGarage();
        AddAddonCarsToGarage();
        // Comes last because ClearGarage may have moved the active block to the player's own, and
        // the index is only set again once the add-on cars are in.
        UseGarageUpgrades(m_bGarageUpgrades != 0);
        return false;
    }

    // Read aside whole, so that a refused file leaves the garage as it was.
    int32_t length = 0;
    const char* why = gamedata_CheckLengthPrefixed(bytes, length);
    PlayerInfo stored;
    if (!why)
    {
        stored.ClearGarage();
        MemorySerializer body(Serializer::MODE_READ);
        // The first 4 bytes are the length prefix, so the body starts after them.
        body.SetBuffer(bytes.data() + 4, length);
        if (!stored.SerializeGarage(body))
            why = "has a damaged garage list";
        else if (!(why = stored.CheckStoredGarage()))
        {
            // The index counts the add-on cars, which the file leaves out and every load adds back.
            stored.AddAddonCarsToGarage();
            // Tested only after the add-on cars are back: with 2 stored cars and 1 add-on, an
            // index of 2 is valid among 3 cars but would fail against 2.
            if (!stored.GarageIndexInside())
                why = "has a garage index outside its garage";
        }
    }
    if (why)
    {
        gamedata_SetAside("Garage file", path, why);
        m_pReadRefusal = why;
        return false;
    }

    // The name is copied before ClearGarage deletes the car it belongs to.
    const GarageCar* current = GetGarageCar(m_iGarageIndex);
    const TString remembered = current ? current->m_Name : TString();
    ClearGarage();
    for (void* p : stored.m_Garage)
        m_Garage.Append(p);
    // Both lists point at the same cars here. Emptying this one leaves the player's garage as
    // their only holder.
    stored.m_Garage.Clear();
    m_iGarageIndex = stored.m_iGarageIndex;
    // The car selected before the load wins over the file's index, provided the loaded garage
    // still has it.
    if (!remembered.IsEmpty() && HasCarInGarage(remembered.c_str()))
        SelectGarageCar(remembered.c_str());
    // The block in use follows the cars just taken.
    UseGarageUpgrades(m_bGarageUpgrades != 0);
    return true;
}

const char* PlayerInfo::CheckStoredGarage() const
{
    if (m_iGarageIndex < -1)
        return "has a garage index below -1";
    for (void* p : m_Garage)
    {
        const GarageCar* car = static_cast<const GarageCar*>(p);
        for (const UpgradeLevels& c : car->m_Upgrades.Category)
            if (c.iMaxSlots < 0 || c.iSlotsBought < 0 || c.iUpgradesBought < 0)
                return "has an upgrade value below 0";
        // Garage cars come from the car list by descriptor; the add-on ones are never written here.
        const CarInfo* info = g_pBleakDB ? g_pBleakDB->FindCar(car->m_Name.c_str(), false) : nullptr;
        // Without a database the names cannot be checked, so only the index and the upgrade values
        // are judged.
        if (g_pBleakDB && !info)
            return "names a garage car that is not in the car list";
        if (info && info->m_bAddOn)
            return "holds an add-on car, which the file never keeps";
    }
    return nullptr;
}

bool PlayerInfo::GarageIndexInside() const
{
    // -1 only after the garage was emptied; 0 also stands for an empty garage.
    const int32_t n = m_Garage.Count();
    // With 3 cars the indexes -1 to 2 pass and 3 fails; with none, -1 and 0 pass.
    return m_iGarageIndex >= -1 && (m_iGarageIndex < n || (n == 0 && m_iGarageIndex == 0));
}
