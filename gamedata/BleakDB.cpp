/*
 * Builds the game's tables of tracks, races and cars from the assets and answers lookups on them
 * and on the players. The constructor runs the load steps in a fixed order, since later ones read
 * what earlier ones made. The lists own their records through plain pointers, and one routine
 * frees them for both the destructor and a failed construction. Names are matched without regard
 * to case by walking a list from its head, and a lookup that finds nothing returns null, or -1
 * where an index is asked for.
 */
#include "gamedata/BleakDB.h"

#include <string>
#include <vector>

#include "Network/NetPlayer.h"
#include "gamedata/CarInfo.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysText.h"

// Construction sets neither pointer; the destructor clears whichever one points at the database
// going away.
BleakDB* g_pBleakDB = nullptr;
BleakDB* g_pPlayerDB = nullptr;

// These start out as their own keys and are overwritten by LoadGlobalTexts. Being globals, they
// and the texts below are shared by all databases and follow the language of the last one built.
TString s_tcashStrings[3] = {"s_tcashStrings_CashedInSome", "s_tcashStrings_Shiiet", "s_tcashStrings_Kisss"};
TString s_tFinishTypeStringsFinished;
TString s_tFinishTypeStringsFinalLap;
TString s_tFinishTypeStringsLapComplt;
TString s_tFinishTypeStringsCheckPoint;
TString s_tFinishTypeStringsWrongCheck;
TString s_tAwardCreditsString;
TString s_tLalaStringArmour;
TString s_tLalaStringPower;
TString s_tLalaStringOffensive;
TString s_tDumbSoulMessageNoMoreCredits;
TString s_tDumbSoulMessageTakenYourSoul;
TString s_tRecoveryDisabled;
TString s_tRecoveringForFree;
TString s_tRecoverCost;

namespace
{
bool SameText(const char* a, const char* b)
{
    // Null counts as empty text, so a null name equals an empty one.
    return sys_CompareNoCase(a ? a : "", b ? b : "") == 0;
}

// After the last entry whose key is less than or equal to the new one: equal keys keep load order.
template <class T, class Key>
void InsertSorted(TPtrList& list, T* item, Key key)
{
    // Stays null when the new key sorts before the first entry. The list must already be in order,
    // because the walk stops at the first larger key: adding "c" to a, C, d stops at d and goes in
    // after C.
    TPtrListNode* after = nullptr;
    for (TPtrListNode* n = list.Head(); n; n = n->pNext)
    {
        if (sys_CompareNoCase(key(item), key(static_cast<T*>(n->pItem))) < 0)
            break;
        after = n;
    }
    list.InsertAfter(after, item);
}

// The newline-separated folder list as names, each once (the user folder's tree may repeat the game
// folder's).
std::vector<std::string> FolderNames(const char* prefix)
{
    std::vector<std::string> names;
    if (!g_pAssetMgr)
        return names;
    const TString list = g_pAssetMgr->ListFolders(prefix);
    const std::string text = list.c_str();
    size_t start = 0;
    while (start < text.size())
    {
        // The last name needs no newline after it: end becomes the text's size, start one more,
        // and the loop ends. For "oval\n\nOVAL" the result is just "oval", as the empty piece is
        // skipped and the third differs only in case.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(start, end - start);
        start = end + 1;
        if (name.empty())
            continue;
        bool seen = false;
        for (const std::string& n : names)
            seen = seen || SameText(n.c_str(), name.c_str());
        if (!seen)
            names.push_back(std::move(name));
    }
    return names;
}

TLex& StringsPage(const char* page)
{
    TLex* lex = TStringsDatabase::GetLex(TStringsDatabase::GetPage(page, true));
    if (!lex)
        dbg_ThrowError("BleakDB : the strings page '%s' could not be loaded\n", page);
    // The lexer comes from the strings database and may have been read before, so it is put back
    // to the start of the page.
    lex->Rewind();
    return *lex;
}

// Walks a descriptor stream and its strings page in step; each record word must stand at the same
// place of both, and make reads one record from each.
template <class Make>
void WalkPaired(TLex& records, TLex& strings, const char* recordWord, const char* mismatch, Make make)
{
    // The records decide when the walk ends; tokens left over in the strings page go unnoticed.
    // Outside records both streams move one token at a time, so an extra token in just one of them
    // shifts the pairing and shows up as a mismatch at the next record word.
    while (records.TokenType() != TLEX_END)
    {
        if (records.TokenType() != TLEX_WORD)
        {
            records.NextToken();
            strings.NextToken();
            continue;
        }
        if (!SameText(records.Token(), recordWord))
        {
            records.NextToken();
            strings.NextToken();
            continue;
        }
        if (strings.TokenType() != TLEX_WORD || !SameText(strings.Token(), recordWord))
        {
            const TString context = records.GetContext();
            dbg_ThrowError(mismatch, context.c_str());
        }
        // The record word is consumed in both streams first, so make starts at the record's first
        // field. It must read its record to the end in both, or the streams fall out of step.
        records.NextToken();
        strings.NextToken();
        make(records, strings);
    }
}
} // namespace

BleakDB::BleakDB(const char* optionsFileName)
{
    try
    {
        Build(optionsFileName);
    }
    catch (...)
    {
        // A fatal error in the middle leaves nothing half-owned behind.
        FreeAll(false);
        throw;
    }
}

BleakDB::~BleakDB()
{
    FreeAll(true);
    if (g_pBleakDB == this)
        g_pBleakDB = nullptr;
    if (g_pPlayerDB == this)
        g_pPlayerDB = nullptr;
}

// Frees every record and empties the lists, so a second call finds nothing to delete. The current
// race, current track and default car are only references to such records and are reset, not
// deleted. With save set, the options are written before they are freed.
void BleakDB::FreeAll(bool save)
{
    for (void* p : m_Races)
        delete static_cast<RaceInfo*>(p);
    for (void* p : m_Tracks)
        delete static_cast<TrackInfo*>(p);
    for (void* p : m_Cars)
        delete static_cast<CarInfo*>(p);
    for (void* p : m_Players)
        delete static_cast<PlayerInfo*>(p);
    m_Races.Clear();
    m_Tracks.Clear();
    m_Cars.Clear();
    m_Players.Clear();
    m_pCurrentRace = nullptr;
    m_pCurrentTrack = nullptr;
    m_pDefaultCar = nullptr;
    if (m_pOptions)
    {
        if (save)
            m_pOptions->Save(nullptr);
        delete m_pOptions;
        m_pOptions = nullptr;
    }
}

// The options come first because their country selects the language, which must be set before any
// strings page is loaded. LoadRaces walks the tracks for their own race files. LoadAddOnCars needs
// the listed cars to tell which folders are new, and the default car is chosen after it because an
// add-on sorting before that car would shift its index.
void BleakDB::Build(const char* optionsFileName)
{
    m_pOptions = new GameOptions(optionsFileName);
    TStringsDatabase::SetLanguage(gamedata_CountryCode(m_pOptions->m_iCountry));
    LoadGlobalTexts();
    LoadTracks();
    LoadRaces();
    LoadCars();
    LoadAddOnCars();
    ChooseDefaultCar();
    RelinkPlayerCars();
    ReadDifficultyFile();
}

void BleakDB::LoadGlobalTexts()
{
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", true);
    // Kept apart from s_tcashStrings, whose entries are replaced by texts, so a second build still
    // has the keys to look up.
    static const char* const kCashKeys[3] = {"s_tcashStrings_CashedInSome", "s_tcashStrings_Shiiet",
                                             "s_tcashStrings_Kisss"};
    for (int i = 0; i < 3; ++i)
        s_tcashStrings[i] = TStringsDatabase::SetSection(page, kCashKeys[i]);
    struct Text
    {
        TString* target;
        const char* key;
    };
    const Text texts[] = {
        {&s_tFinishTypeStringsFinished, "s_tFinishTypeStringsFinished"},
        {&s_tFinishTypeStringsFinalLap, "s_tFinishTypeStringsFinalLap"},
        {&s_tFinishTypeStringsLapComplt, "s_tFinishTypeStringsLapComplt"},
        {&s_tFinishTypeStringsCheckPoint, "s_tFinishTypeStringsCheckPoint"},
        {&s_tFinishTypeStringsWrongCheck, "s_tFinishTypeStringsWrongCheck"},
        {&s_tAwardCreditsString, "s_tAwardCreditsString"},
        {&s_tLalaStringArmour, "s_tLalaStringArmour"},
        {&s_tLalaStringPower, "s_tLalaStringPower"},
        {&s_tLalaStringOffensive, "s_tLalaStringOffensive"},
        {&s_tDumbSoulMessageNoMoreCredits, "s_tDumbSoulMessageNoMoreCredits"},
        {&s_tDumbSoulMessageTakenYourSoul, "s_tDumbSoulMessageTakenYourSoul"},
        {&s_tRecoveryDisabled, "s_tRecoveryDisabled"},
        {&s_tRecoveringForFree, "s_tRecoveringForFree"},
        {&s_tRecoverCost, "s_tRecoverCost"},
    };
    for (const Text& t : texts)
        *t.target = TStringsDatabase::SetSection(page, t.key);
}

void BleakDB::LoadTracks()
{
    for (const std::string& name : FolderNames("assets\\tracks\\"))
    {
        // A folder "oval" is read through "oval.txt", while the list is ordered by the id the
        // record holds.
        TrackInfo* track = new TrackInfo((name + ".txt").c_str());
        InsertSorted(m_Tracks, track, [](TrackInfo* t) { return t->m_Id.c_str(); });
    }
    if (m_Tracks.Count() == 0)
        dbg_ThrowError("No tracks are available.");
}

void BleakDB::LoadRaces()
{
    // Dropping the old races first lets this run again without doubling the list.
    for (void* p : m_Races)
        delete static_cast<RaceInfo*>(p);
    m_Races.Clear();
    const TBuffer text = GetAsset("races.txt");
    TLex races(text);
    TLex& strings = StringsPage("Races_Strings");
    WalkPaired(races, strings, "RACE", "ERROR: Mismatch in Races_Strings.txt/RACES_FILE.txt <%s>",
               [&](TLex& r, TLex& s) { m_Races.Append(new RaceInfo(r, s)); });

    // Races are appended, not sorted: those of races.txt in file order, then at most one for each
    // track, in track order. A track "oval" is asked for "oval_RaceInfo.txt", and one without such
    // a file is simply passed over.
    for (void* p : m_Tracks)
    {
        const TrackInfo* track = static_cast<TrackInfo*>(p);
        const TString name = TString::Format("%s_RaceInfo.txt", track->m_Id.c_str());
        TBuffer file;
        if (!g_pAssetMgr || !g_pAssetMgr->TryGet(name.c_str(), file))
            continue;
        TLex lex(file);
        m_Races.Append(new RaceInfo(lex));
    }
}

void BleakDB::LoadCars()
{
    const TBuffer text = GetAsset("Car_Descriptor.txt");
    TLex cars(text);
    TLex& strings = StringsPage("Car_Strings");
    WalkPaired(cars, strings, "CAR", "ERROR: Mismatch in Car_Strings.txt/Car_Descriptor.txt <%s>",
               [&](TLex& c, TLex& s) {
                   // The record is built before its asset is checked, because building it is what
                   // moves both streams past it. Skipping it earlier would leave them in the
                   // middle of the record.
                   CarInfo* car = new CarInfo(c, s);
                   if (!g_pAssetMgr->Exists(car->m_Descriptor.c_str()))
                   {
                       dbg_Printf("WARNING: Car <%s> doesnt exist in Assets\\cars.\n", car->m_Descriptor.c_str());
                       delete car;
                       return;
                   }
                   InsertSorted(m_Cars, car, [](CarInfo* i) { return i->m_Name.c_str(); });
               });
}

void BleakDB::LoadAddOnCars()
{
    for (const std::string& name : FolderNames("assets\\cars\\"))
    {
        // An add-on is a folder whose name matches no car in the list so far, including add-ons
        // found earlier in this loop.
        bool listed = false;
        for (void* p : m_Cars)
            listed = listed || SameText(static_cast<CarInfo*>(p)->m_Name.c_str(), name.c_str());
        if (listed)
            continue;
        CarInfo* car = new CarInfo((name + ".txt").c_str());
        car->m_bAddOn = true;
        InsertSorted(m_Cars, car, [](CarInfo* i) { return i->m_Name.c_str(); });
        dbg_Printf("Found addon car '%s'\n", name.c_str());
    }
}

void BleakDB::ChooseDefaultCar()
{
    const int32_t index = GetCarIndex("kestrel4");
    // Without that car the first in the list stands in. With no cars at all GetCar(0) gives null,
    // so m_pDefaultCar can be null.
    m_iDefaultCarIndex = index >= 0 ? index : 0;
    m_pDefaultCar = GetCar(m_iDefaultCarIndex);
}

TrackInfo* BleakDB::FindTrack(const char* id) const
{
    for (void* p : m_Tracks)
    {
        if (!p)
            break;
        TrackInfo* t = static_cast<TrackInfo*>(p);
        if (SameText(t->m_Id.c_str(), id))
            return t;
    }
    return nullptr;
}

CarInfo* BleakDB::FindCar(const char* name, bool byName) const
{
    for (void* p : m_Cars)
    {
        CarInfo* c = static_cast<CarInfo*>(p);
        // The flag selects which of the two texts is compared. If several cars share it, the first
        // in list order is returned.
        if (SameText(byName ? c->m_Name.c_str() : c->m_Descriptor.c_str(), name))
            return c;
    }
    return nullptr;
}

// The index is a position in the name-sorted list, so it holds only as long as no car is inserted
// before it. The -1 for an unknown name can go straight to GetCar, which answers null.
int32_t BleakDB::GetCarIndex(const char* name) const
{
    int32_t i = 0;
    for (void* p : m_Cars)
    {
        if (SameText(static_cast<CarInfo*>(p)->m_Name.c_str(), name))
            return i;
        ++i;
    }
    return -1;
}

CarInfo* BleakDB::GetCar(int32_t index) const
{
    if (index < 0 || index >= m_Cars.Count())
        return nullptr;
    int32_t i = 0;
    for (void* p : m_Cars)
    {
        // The count is compared before it is raised: index 2 passes over two cars and returns the
        // third.
        if (i++ == index)
            return static_cast<CarInfo*>(p);
    }
    return nullptr;
}

// Makes a player with a car and a one-car garage. The player is not added to m_Players here, so
// the lookups do not find it until it is put there. A null name leaves the driver name the record
// was constructed with.
PlayerInfo* BleakDB::CreatePlayer(const char* name, int32_t carIndex, uint8_t flag)
{
    PlayerInfo* player = new PlayerInfo();
    if (name)
        player->m_DriverName = name;
    // The index is the caller's; one outside the list would read past it, so the default car
    // stands in.
    CarInfo* car = GetCar(carIndex);
    if (!car)
        car = m_pDefaultCar;
    player->m_pCarInfo = car;
    player->m_PlayerFlag = flag;
    player->m_uSpareCounter = 0;
    // RelinkPlayerCars finds the car again by this name, so it has to match the car actually
    // given, which may be the default one.
    player->m_CarName = car ? car->m_Name : TString();
    player->m_pVehicle = nullptr;
    // The garage car does not depend on carIndex: it is this one, or the first in the list if it
    // is missing. The garage is given the descriptor, not the name.
    CarInfo* garageCar = FindCar("Kestrel4", true);
    if (!garageCar)
        garageCar = GetCar(0);
    if (garageCar)
        player->AddCarToGarage(garageCar->m_Descriptor.c_str());
    player->UseGarageUpgrades(false);
    return player;
}

bool BleakDB::RelinkPlayerCars()
{
    for (void* p : m_Players)
    {
        PlayerInfo* player = static_cast<PlayerInfo*>(p);
        // The pointer is replaced by whatever car now bears the stored name. If none does it
        // becomes null; the default car is not put in, unlike in CreatePlayer.
        player->m_pCarInfo = FindCar(player->m_CarName.c_str(), true);
    }
    return true;
}

PlayerInfo* BleakDB::FindPlayerByCar(const CarDriver* driver) const
{
    // No car is nobody's: every player without one holds a null vehicle.
    if (driver == nullptr)
        return nullptr;
    for (void* p : m_Players)
    {
        if (!p)
            break;
        PlayerInfo* player = static_cast<PlayerInfo*>(p);
        if (player->m_pVehicle == driver)
            return player;
    }
    return nullptr;
}

PlayerInfo* BleakDB::FindPlayerByHierarchy(const THierarchy* hierarchy) const
{
    for (void* p : m_Players)
    {
        PlayerInfo* player = static_cast<PlayerInfo*>(p);
        // Requiring a vehicle passes over players without a car, whose hierarchy could otherwise
        // match a null argument.
        if (player && player->m_pVehicle && player->m_pVehicleHierarchy == hierarchy)
            return player;
    }
    return nullptr;
}

PlayerInfo* BleakDB::FindPlayerByNetId(uint32_t playerId) const
{
    for (void* p : m_Players)
    {
        PlayerInfo* player = static_cast<PlayerInfo*>(p);
        // Players without a network record are skipped, so no id finds them.
        if (player && player->m_pNetPlayer && player->m_pNetPlayer->m_dpid == playerId)
            return player;
    }
    return nullptr;
}

PlayerInfo* BleakDB::FindLocalPlayer() const
{
    for (void* p : m_Players)
    {
        PlayerInfo* player = static_cast<PlayerInfo*>(p);
        // A player without a network record counts as local, so this also works outside a network
        // game. The first match in list order wins.
        if (player && player->m_PlayerFlag == 0 && (!player->m_pNetPlayer || !player->m_pNetPlayer->m_bRemote))
            return player;
    }
    return nullptr;
}
