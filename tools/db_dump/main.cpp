// db_dump: builds the game database over the standard sources, as the game starts, and prints it:
// the tracks, the races in list order, the cars, the default car and the difficulty tables. Deleting
// the database at exit writes the options back to the user folder, as the game does.
//   db_dump [--options] [--options-file NAME]
#include <cstdio>
#include <cstring>
#include <string>

#include "Core/startup/GameStartup.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/GameOptions.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/foundation/dbg.h"

namespace
{
const char kUsage[] =
    "usage: db_dump [--options] [--options-file NAME]\n"
    "  --options            print every option too\n"
    "  --options-file NAME  the options file to read and write (default Options.txt)\n";

struct Options
{
    bool options = false;
    std::string optionsFile = "Options.txt";
};

// An empty file name is refused as well: the test of the first character fails and the argument
// falls through to the last branch.
bool Parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--options")
            o.options = true;
        else if (a == "--options-file" && i + 1 < argc && argv[i + 1][0])
            o.optionsFile = argv[++i];
        else
            return false;
    }
    return true;
}

// The rows only point into the global tables, so the values printed are those held at the time of
// the call.
void PrintTables()
{
    const TDifficultyTables& t = g_DifficultyTables;
    // v must point to at least three values, since the print loop reads v[0] to v[2] without a
    // length.
    struct Row
    {
        const char* key;
        const int32_t* v;
    };
    const Row rows[] = {
        {"PED_CREDITS", t.PedCredits},
        {"PED_TIME", t.PedTime},
        {"CHECKPOINT_CREDITS", t.CheckpointCredits},
        {"CAR_DAMAGE_CREDITS", t.CarDamageCredits},
        {"CAR_WASTE_CREDITS", t.CarWasteCredits},
        {"CAR_WASTE_TIME", t.CarWasteTime},
        {"CUNNING_STUNT_BONUS", t.CunningStuntBonus},
        {"REPAIR_COST", t.RepairCost},
        {"RECOVER_COST", t.RecoverCost},
        {"APO_COST_ARMOUR", t.ApoCostArmour},
        {"APO_SLOT_COST_ARMOUR", t.ApoSlotCostArmour},
        {"APO_TRADEIN_ARMOUR", t.ApoTradeInArmour},
        {"APO_COST_POWER", t.ApoCostPower},
        {"APO_SLOT_COST_POWER", t.ApoSlotCostPower},
        {"APO_TRADEIN_POWER", t.ApoTradeInPower},
        {"APO_COST_OFFENSIVE", t.ApoCostOffensive},
        {"APO_SLOT_COST_OFFENSIVE", t.ApoSlotCostOffensive},
        {"APO_TRADEIN_OFFENSIVE", t.ApoTradeInOffensive},
    };
    // This table is printed apart from the rows because its values are floating point, while a Row
    // can only point to int32_t.
    std::printf("difficulty CAR_DAMAGE_TIME %g %g %g\n", double(t.CarDamageTime[0]), double(t.CarDamageTime[1]),
                double(t.CarDamageTime[2]));
    for (const Row& r : rows)
        std::printf("difficulty %s %d %d %d\n", r.key, int(r.v[0]), int(r.v[1]), int(r.v[2]));
}

// The database lists hold untyped pointers, so each cast must name the type that its list really
// stores; the compiler cannot check it. Records are printed in list order, and the database is
// only read.
void Dump(const BleakDB& db, const Options& o)
{
    for (void* p : db.m_Tracks)
    {
        const TrackInfo& t = *static_cast<TrackInfo*>(p);
        std::printf("track %s name \"%s\" start %g %g %g angle %g physics \"%s\" volumes \"%s\"\n", t.m_Id.c_str(),
                    t.m_Name.c_str(), double(t.m_StartPos[0]), double(t.m_StartPos[1]), double(t.m_StartPos[2]),
                    double(t.m_fStartAngle), t.m_PhysicsDescriptor.c_str(), t.m_SpecialVolumes.c_str());
    }
    for (void* p : db.m_Races)
    {
        const RaceInfo& r = *static_cast<RaceInfo*>(p);
        std::printf("race %s world \"%s\" track %s type %d%s laps %d checkpoints %d id %d dependency %d timers %g %g %g\n",
                    r.m_Name.c_str(), r.m_World.c_str(), r.m_Track.c_str(), int(r.m_iType), r.m_bMission ? " mission" : "",
                    int(r.m_iLaps), int(r.m_iNumCheckpoints), int(r.m_iRaceId), int(r.m_iRaceDependency),
                    double(r.m_Timer[0]), double(r.m_Timer[1]), double(r.m_Timer[2]));
    }
    for (void* p : db.m_Cars)
    {
        const CarInfo& c = *static_cast<CarInfo*>(p);
        std::printf("car %s descriptor %s cost %d%s\n", c.m_Name.c_str(), c.m_Descriptor.c_str(), int(c.m_iCost),
                    c.m_bAddOn ? " addon" : "");
    }
    // Points into the database's own string, or to a literal when there is no default car. It is
    // used again in the closing summary, so the database must not change in between.
    const char* defaultCar = db.m_pDefaultCar ? db.m_pDefaultCar->m_Name.c_str() : "(none)";
    std::printf("default car %s index %d\n", defaultCar, int(db.m_iDefaultCarIndex));
    PrintTables();
    if (o.options)
    {
        // The options as the file holds them, one value line each.
        const std::string text = db.m_pOptions->Format();
        // start is the offset of the next unread line. After a line ending in a newline it moves
        // one past it; after a last line without one it jumps to the end of the text. Either way
        // the loop stops without producing an extra empty line.
        size_t start = 0;
        while (start < text.size())
        {
            const size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            start = end == std::string::npos ? text.size() : end + 1;
            // word is the column of the first character that is not a space, and only spaces count
            // as indentation.
            const size_t word = line.find_first_not_of(' ');
            // Blank lines, comment lines and lines starting in column 0 are dropped, which leaves
            // the indented ones. The test for npos comes first because compare throws when its
            // position lies beyond the end of the string. For example "  Laps 3" is printed as
            // "option Laps 3", while "Laps 3" without the indent is skipped.
            if (word == std::string::npos || line.compare(word, 2, "//") == 0 || word == 0)
                continue;
            std::printf("option %s\n", line.c_str() + word);
        }
    }
    std::printf("db_dump: %d tracks, %d races, %d cars, default car %s\n", int(db.m_Tracks.Count()),
                int(db.m_Races.Count()), int(db.m_Cars.Count()), defaultCar);
}
}  // namespace

int main(int argc, char** argv)
{
    // Both callbacks capture this by reference: the first fills it from the command line and the
    // second reads it, so it has to outlive the call to core_RunTool.
    Options o;
    TStartupOptions startup;
    startup.display = false;
    startup.logName = "db_dump.txt";
    return core_RunTool(
        argc, argv, kUsage, startup,
        [&](int count, char** args, TStartupOptions& options) {
            // Refused arguments return before the startup options are touched.
            if (!Parse(count, args, o))
                return false;
            // Dump needs the global database, so it is requested here, together with the file its
            // options are read from and written to.
            options.gameDatabase = true;
            options.optionsFile = o.optionsFile;
            return true;
        },
        [&] {
            // The pointer is dereferenced just below, so a missing database has to end the run
            // here with a message.
            if (!g_pBleakDB)
                dbg_ThrowError("db_dump: the game database was not built");
            Dump(*g_pBleakDB, o);
        });
}
