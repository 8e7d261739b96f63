#pragma once
// The game database: the options, the text language, the global texts, and the lists of tracks,
// races and cars built from their descriptor files; afterwards the player records, the race being
// played and the default car. Destroying it writes the options back.
#include <cstdint>

#include "library/foundation/TPtrList.h"
#include "library/foundation/TString.h"

class CarDriver;
class CarInfo;
class GameOptions;
class PlayerInfo;
class RaceInfo;
class SpecialVolume;
class THierarchy;
class TrackInfo;

class BleakDB
{
public:
    explicit BleakDB(const char* optionsFileName);
    ~BleakDB();
    BleakDB(const BleakDB&) = delete;
    BleakDB& operator=(const BleakDB&) = delete;

    TrackInfo* FindTrack(const char* id) const;
    // byName: the car's NAME, else its DESCRIPTOR; without regard to case, first match.
    CarInfo* FindCar(const char* name, bool byName) const;
    // -1 when no car has the NAME.
    int32_t GetCarIndex(const char* name) const;
    CarInfo* GetCar(int32_t index) const;
    // A new record, not yet in the player list (the caller links it in).
    PlayerInfo* CreatePlayer(const char* name, int32_t carIndex, uint8_t flag);
    bool RelinkPlayerCars();
    PlayerInfo* FindPlayerByCar(const CarDriver* driver) const;
    PlayerInfo* FindPlayerByHierarchy(const THierarchy* hierarchy) const;
    PlayerInfo* FindPlayerByNetId(uint32_t playerId) const;
    PlayerInfo* FindLocalPlayer() const;

    // --- the rules of the race being played (each frame of the in-game states) ---
    // Tests the player's car against the checkpoint volumes: counts checkpoints and laps, pays time
    // and credits, and keeps the radar's checkpoint marker.
    void UpdateCheckpoints(PlayerInfo* player, const SpecialVolume* volumes);
    // Runs the countdown and sets each record's finish status; true when one was set in this call.
    bool UpdateRaceStatus(float step);

    TPtrList m_Races;   // RaceInfo, load order
    TPtrList m_Tracks;  // TrackInfo, sorted by id
    TPtrList m_Cars;    // CarInfo, sorted by NAME
    GameOptions* m_pOptions = nullptr;
    TPtrList m_Players;  // PlayerInfo
    RaceInfo* m_pCurrentRace = nullptr;
    TrackInfo* m_pCurrentTrack = nullptr;
    CarInfo* m_pDefaultCar = nullptr;
    int32_t m_iDefaultCarIndex = 0;
    float m_PrevTestPosition[3] = {};

private:
    void Build(const char* optionsFileName);
    void LoadGlobalTexts();
    void LoadTracks();
    void LoadRaces();
    void LoadCars();
    void LoadAddOnCars();
    void ChooseDefaultCar();
    // Frees every record; the options are written first when save is set.
    void FreeAll(bool save);
};

// The one database, and the same pointer for the player-record code; null until it is built.
extern BleakDB* g_pBleakDB;
extern BleakDB* g_pPlayerDB;

// The global texts, set from "Misc_Strings" by the database; each is named by its key.
extern TString s_tcashStrings[3];
extern TString s_tFinishTypeStringsFinished;
extern TString s_tFinishTypeStringsFinalLap;
extern TString s_tFinishTypeStringsLapComplt;
extern TString s_tFinishTypeStringsCheckPoint;
extern TString s_tFinishTypeStringsWrongCheck;
extern TString s_tAwardCreditsString;
extern TString s_tLalaStringArmour;
extern TString s_tLalaStringPower;
extern TString s_tLalaStringOffensive;
extern TString s_tDumbSoulMessageNoMoreCredits;
extern TString s_tDumbSoulMessageTakenYourSoul;
extern TString s_tRecoveryDisabled;
extern TString s_tRecoveringForFree;
extern TString s_tRecoverCost;
