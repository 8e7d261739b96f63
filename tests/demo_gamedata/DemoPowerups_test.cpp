// The demo's power-up assets as the game reads them: the icon models load and are drawn from node 0,
// each its own; the two name tables hold a name for every type; the block's placement file gives
// records of known types on the ring road, the route's own on the car's line; the samples are listed
// in a patch list that the list of patch lists names; the power-ups' objects are in the palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "library/scene/THierarchy.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "tools/demogen/DemoHudSounds.h"
#include "tools/demogen/DemoObjects.h"
#include "tools/demogen/DemoPowerups.h"

namespace
{
// Indexes generated files by their path so that a test can look one up directly. Two files with
// the same path leave one entry, the later one's bytes, so a duplicate path does not show up here.
std::map<std::string, std::vector<uint8_t>> ByPath(const std::vector<TDemoFile>& files)
{
    std::map<std::string, std::vector<uint8_t>> out;
    for (const TDemoFile& f : files)
        out[f.path] = f.bytes;
    return out;
}

// Turns raw file bytes into a string of the same length; an empty vector gives an empty string, in
// which a later search finds nothing.
std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The quoted strings of a text in order, "//" lines skipped.
std::vector<std::string> QuotedStrings(const std::vector<uint8_t>& bytes)
{
    const TBuffer text(bytes.data(), int32_t(bytes.size()));
    TLex lex(text);
    std::vector<std::string> out;
    // The lexer already stands on its first token when the loop begins, and GetString both returns
    // the string and moves on, which is why no NextToken is called.
    while (lex.TokenType() == TLEX_STRING)
        out.push_back(lex.GetString().c_str());
    // The loop ends at the first token that is not a string, so this check tells a proper end of
    // text from a stray word or number in the middle of a table.
    EXPECT_EQ(lex.TokenType(), TLEX_END) << "only quoted strings";
    return out;
}

// Builds the files in memory once per test, since the framework makes a new fixture for each one.
// The tests read the bytes straight from the map; the icon test alone also writes them out and
// loads them as assets.
class DemoPowerupsTest : public ::testing::Test
{
protected:
    // Not const, because the tests use operator[], which adds an empty entry for a path that is
    // absent. A missing file therefore reads as empty bytes, and it is the checks on count, size
    // or content that make the test fail.
    std::map<std::string, std::vector<uint8_t>> m_Files = ByPath(demo_BuildPowerupFiles());
    const std::string m_Folder = std::string(DEMO_POWERUP_FOLDER) + "/";
};
}  // namespace

TEST_F(DemoPowerupsTest, EachIconModelLoadsAndDrawsItsOwnSmallShapeFromNodeZero)
{
    TestGameFolders folders("bkn_demo_powerups");
    for (const auto& [path, bytes] : m_Files)
        folders.WriteGame(path, bytes);
    // The files are written before the folder is mounted, so that the models can then be loaded by
    // bare name.
    ASSERT_TRUE(MountAssetFolder(folders.Root() + "/game"));
    TempLog log;
    RecordingRender render;
    // Two pointers need the recording renderer: the global one, which the scoped object handles,
    // and the scene library's own, which is set by hand and cleared again after the loop.
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    hie_SetRender(&render);
    // Holds the mesh files' whole contents. Equal meshes collapse into one element, so after the
    // loop a size below the icon count means that two icons share a shape.
    std::set<std::vector<uint8_t>> meshes;
    for (const char* name : DEMO_POWERUP_ICON_MODELS)
    {
        SCOPED_TRACE(name);
        // Drops the last four characters, a dot and a three-letter extension, to get the base name
        // that the mesh file shares with its model.
        const std::string base = std::string(name).substr(0, std::string(name).size() - 4);
        // Both files are counted before the map is indexed, as operator[] would quietly create an
        // entry for a missing one.
        ASSERT_EQ(m_Files.count(m_Folder + name), 1u);
        ASSERT_EQ(m_Files.count(m_Folder + base + ".mshs"), 1u);
        meshes.insert(m_Files[m_Folder + base + ".mshs"]);

        THierarchy icon(name, nullptr, nullptr, nullptr, nullptr);
        THierarchyNode* root = icon.GetNode(0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->m_uKind, uint32_t(HNODE_GROUP));
        ASSERT_NE(root->m_pFirstChild, nullptr);
        EXPECT_EQ(root->m_pFirstChild->m_uKind, uint32_t(HNODE_MESH)) << "node 0 draws the mesh";
        // Small and about its origin, so that it turns on the spot where it stands.
        const float radius = icon.GetRadius(0);
        // The bounds keep an icon large enough to notice and small enough for a pick-up: a radius
        // of 0.5 passes, while 0.3 and 0.75 themselves fail.
        EXPECT_GT(radius, 0.3f);
        EXPECT_LT(radius, 0.75f);
    }
    hie_SetRender(nullptr);
    EXPECT_EQ(meshes.size(), size_t(DEMO_POWERUP_ICONS)) << "no two icons alike";
}

TEST_F(DemoPowerupsTest, BothNameTablesNameEveryTypeInOrder)
{
    // A type's number is its position in this table, so an entry added or dropped in the middle
    // would shift the types after it.
    const std::vector<std::string> internal = QuotedStrings(m_Files[m_Folder + DEMO_POWERUP_INTERNAL_NAMES]);
    // Stops the test on a wrong count, since the fixed indices below would otherwise read past the
    // end of a short table.
    ASSERT_EQ(internal.size(), size_t(DEMO_POWERUP_TYPES));
    // Spot checks far apart in the table, two near its end and one at 24, catch a shift that the
    // count alone would miss.
    EXPECT_EQ(internal[109], "POWERUP_BAD_GAS");
    EXPECT_EQ(internal[110], "POWERUP_METEOR_STORM");
    EXPECT_EQ(internal[24], "POWERUP_ENGINE_BOOST");
    EXPECT_EQ(std::set<std::string>(internal.begin(), internal.end()).size(), internal.size())
        << "a mission finds each type by its own name";

    const std::vector<std::string> uk = QuotedStrings(m_Files[std::string("assets/text/") + DEMO_POWERUP_PAGE + "_UK.txt"]);
    const std::vector<std::string> us = QuotedStrings(m_Files[std::string("assets/text/") + DEMO_POWERUP_PAGE + "_US.txt"]);
    ASSERT_EQ(uk.size(), size_t(DEMO_POWERUP_TYPES));
    ASSERT_EQ(us.size(), size_t(DEMO_POWERUP_TYPES));
    // Starts at 1: entry 0 has to exist to keep the numbering, but its text is not checked.
    // Placements use types from 1 upwards as well.
    for (size_t t = 1; t < uk.size(); ++t)
    {
        EXPECT_FALSE(uk[t].empty()) << t;
        EXPECT_LE(uk[t].size(), 24u) << "short enough for the ticker: " << uk[t];
    }
    // The two pages may differ in spelling, as entry 1 does, but both follow the same numbering;
    // entry 24 reads the same in both.
    EXPECT_EQ(uk[1], "Armour upgrade");
    EXPECT_EQ(us[1], "Armor upgrade");
    EXPECT_EQ(us[35], "Greased tires");
    EXPECT_EQ(uk[24], us[24]);
}

TEST_F(DemoPowerupsTest, PlacementsAreKnownTypesOnTheRingRoadWithTheRoutesOwnOnTheCarsLine)
{
    const std::vector<uint8_t>& bytes = m_Files[m_Folder + DEMO_POWERUP_PLACEMENTS];
    ASSERT_FALSE(bytes.empty());
    const TBuffer text(bytes.data(), int32_t(bytes.size()));
    TLex lex(text);
    struct Record
    {
        int32_t type;
        float x, y, z;
    };
    std::vector<Record> records;
    // An integer, the type, opens a record, and the body reads five more values: three
    // coordinates, the group and the respawn delay. The loop ends at the first record start that
    // is not an integer, and the check after it requires that to be the end of the text.
    while (lex.TokenType() == TLEX_INTEGER)
    {
        Record r{lex.GetInt(), 0, 0, 0};
        // Pointers to the three coordinates let one loop fill them in file order, x then y then z.
        float* v[3] = {&r.x, &r.y, &r.z};
        for (float* p : v)
        {
            // Integers and reals are different tokens, so a coordinate that the lexer takes for an
            // integer fails here instead of being converted.
            ASSERT_EQ(lex.TokenType(), TLEX_REAL) << "record " << records.size();
            *p = float(lex.GetFloat());
        }
        ASSERT_EQ(lex.TokenType(), TLEX_INTEGER) << "the group";
        // The group and the delay are read just to step over them; their values are not checked.
        lex.GetInt();
        ASSERT_EQ(lex.TokenType(), TLEX_REAL) << "the respawn delay";
        lex.GetFloat();
        records.push_back(r);
    }
    EXPECT_EQ(lex.TokenType(), TLEX_END);
    ASSERT_EQ(records.size(), size_t(DEMO_POWERUP_PLACEMENT_COUNT));

    std::set<int32_t> types;
    for (const Record& r : records)
    {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " at " << r.x << " " << r.z);
        types.insert(r.type);
        EXPECT_GE(r.type, 1);
        EXPECT_LE(r.type, 110);
        // On the road: outside the block, inside the road's edge.
        const float out = std::max(std::fabs(r.x), std::fabs(r.z));
        // The larger of |x| and |z| measures distance from the centre in squares. A record at (36,
        // 5) gives 36 and is on the road; one at (20, 20) gives 20 and lies inside the block,
        // although its straight distance is about 28.
        EXPECT_GT(out, 30.0f);
        EXPECT_LT(out, 42.0f);
        EXPECT_FLOAT_EQ(r.y, 0.8f);
    }
    // Types that must occur at least once. The set ignores repeats, so a type may be placed
    // several times.
    for (const int32_t want : {1, 13, 71, 68, 24, 28, 33, 35, 42, 83, 27, 41, 82, 91, 92, 94, 95, 106, 107, 44, 49, 59,
                               66, 93, 76, 87, 110})
        EXPECT_EQ(types.count(want), 1u) << "type " << want;

    // The route's four ahead of the start on the east side's middle line, in the order the car
    // meets them; nothing else within reach of that line on the way.
    const int32_t route[] = {24, 71, 41, 87};
    // The route's records have to be the first four of the file, since they are found by index.
    // Their z must rise from one to the next, and the first has none before it to compare with.
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(records[i].type, route[i]);
        EXPECT_FLOAT_EQ(records[i].x, 36.0f);
        if (i > 0)
            EXPECT_GT(records[i].z, records[i - 1].z);
    }
    // The remaining records on the east side stay at least 3 units from the line x = 36: one at x
    // = 32.5 is 3.5 away and passes, one at 34 is 2 away and fails.
    for (size_t i = 4; i < records.size(); ++i)
        if (records[i].x > 30.0f)
            EXPECT_GE(std::fabs(records[i].x - 36.0f), 3.0f) << "type " << records[i].type;
}

TEST_F(DemoPowerupsTest, TheSamplesAreListedInAPatchListOfTheirOwn)
{
    const std::string list = Text(m_Files[std::string(DEMO_SOUND_FOLDER) + "/" + DEMO_POWERUP_PATCH_LIST]);
    for (const char* name : DEMO_POWERUP_SAMPLES)
    {
        SCOPED_TRACE(name);
        // The spaces on both sides make this a whole-word match, so a sample name that is part of
        // a longer one is not taken for it.
        const size_t at = list.find(std::string(" ") + name + " ");
        ASSERT_NE(at, std::string::npos) << list;
        // On the first line rfind finds no newline and returns npos; adding 1 wraps that to 0,
        // which is the start of the text. On later lines the 1 steps over the newline.
        const size_t lineStart = list.rfind('\n', at) + 1;
        // The wave file's name is the text from the start of the line up to the space before the
        // sample's name.
        const std::string file = list.substr(lineStart, at - lineStart);
        const std::vector<uint8_t>& wav = m_Files[std::string(DEMO_SOUND_FOLDER) + "/" + file];
        // A plain PCM wave header takes 44 bytes, so a longer file has sample data behind it. A
        // listed file that was not generated reads as empty and fails here.
        ASSERT_GT(wav.size(), 44u) << file;
        EXPECT_EQ(Text(std::vector<uint8_t>(wav.begin(), wav.begin() + 4)), "RIFF");
    }
    // The list of patch lists names this one.
    std::string lists;
    for (const TDemoFile& f : demo_BuildHudSoundFiles())
        if (f.path == std::string(DEMO_SOUND_FOLDER) + "/" + DEMO_PATCH_LISTS)
            lists = Text(f.bytes);
    // The newline put in front lets the number match on the first line too, and the newlines
    // around it demand a whole line, so that 12 would not be found in 112.
    EXPECT_NE(("\n" + lists).find("\n" + std::to_string(DEMO_POWERUP_PATCH_NUMBER) + "\n"), std::string::npos) << lists;
    // Ties the list's file name to its number, because the list of patch lists gives the number
    // alone.
    EXPECT_EQ(std::string(DEMO_POWERUP_PATCH_LIST), "Patchlist" + std::to_string(DEMO_POWERUP_PATCH_NUMBER) + ".txt");
}

TEST_F(DemoPowerupsTest, ThePowerupsObjectsAreInTheMovableObjectsPalette)
{
    const std::string palette = demo_ObjectPaletteText();
    const auto objects = ByPath(demo_BuildObjectFiles());
    for (const char* name : {"DingablesMeteor", "DingablesSlaughterMine", "DingablesLandMine", "DingablesSmokeCarnister"})
    {
        SCOPED_TRACE(name);
        // The closing quote is part of the search, so a longer name that begins the same way does
        // not count.
        EXPECT_NE(palette.find(std::string("OBJECT \"") + name + "\""), std::string::npos);
        // Being named in the palette is not enough: the object's model and its collision file must
        // both be generated.
        EXPECT_EQ(objects.count(std::string(DEMO_OBJECTS_FOLDER) + "/" + name + ".hie"), 1u);
        EXPECT_EQ(objects.count(std::string(DEMO_OBJECTS_FOLDER) + "/" + name + ".dcol"), 1u);
    }
}
