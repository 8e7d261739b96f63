/*
 * Builds the files of one scripted race: the mission script and its options, opening scene, yard
 * volume, barrier wall, power-up list and two text pages. demo_BuildMissionFiles gathers them all,
 * taking the script, options and opening from the text builders and the rest from its own steps.
 * The pieces find each other by text alone, through file names, labels, message keys and vector
 * slot numbers, so a name changed in one string must change in its partners. The position
 * constants feed both the script's vector list and the yard's box, which keeps the two in step.
 */
#include "tools/demogen/DemoMission.h"

#include <cstdio>
#include <string>

#include "library/math/SpecialVolume.h"
#include "tools/demogen/CollisionWriter.h"
#include "tools/demogen/DemoBridge.h"
#include "tools/demogen/DemoDatabase.h"

// On the east grass beside the road, past the start and the first checkpoint: the rivals one behind
// the other, a wall behind them and a bin by their yard; the bomb on the road on the way there. A
// car driving up the road drops the bomb abreast of them and is round the north-east corner before
// it goes off.
const Vec3 g_DemoMissionRivals[DEMO_MISSION_RIVALS] = {{46.0f, 0.8f, 12.0f}, {46.0f, 0.8f, 18.0f}};
// Midway between the rivals: z is (12 + 18) / 2 = 15.
const Vec3 g_DemoMissionYard{46.0f, 0.8f, 15.0f};
const Vec3 g_DemoMissionBomb{36.0f, 0.8f, -2.0f};
const Vec3 g_DemoMissionBin{44.0f, 0.45f, 7.0f};
const Vec3 g_DemoMissionYardHalf{5.0f, 3.0f, 7.0f};

// The script and its opening look these up by key, so a key renamed here must be renamed there as
// well. MIS_RIVALS_LEFT ends in a space because the script sets the count straight after it.
const std::vector<TDemoMissionText> g_DemoMissionTexts = {
    {"MIS_INTRO",
     {"Two wreckers wait by the east road.", "A big bomb lies on the way."},
     {}},
    {"MIS_GO", {"Take the bomb and drop it on the wreckers!"}, {}},
    {"MIS_HINT",
     {"Drive over the bomb, then drop it beside them with the power-up key.",
      "Keep clear when it goes off."},
     {}},
    // Ends in a line feed: the ticker gets the line and an empty message after it.
    {"MIS_YARD", {"You are in the wreckers' yard.", ""}, {}},
    {"MIS_NEAR", {"Close enough: drop it now!"}, {}},
    {"MIS_RIVALS_LEFT", {"Rivals left: "}, {}},
    {"MIS_WON", {"Both wreckers are scrap metal. The yard is yours."}, {"Both wreckers are junk. The yard is yours."}},
    {"MIS_LOST", {"Out of time: the wreckers drive off."}, {}},
};

namespace
{
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Reals keep a point: the tokenizer reads a number without one as an integer.
std::string Real(float v)
{
    // One decimal is kept, so 46 becomes "46.0" and finer digits are rounded away.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(v));
    return text;
}

std::string Point(const Vec3& v) { return Real(v.x) + " " + Real(v.y) + " " + Real(v.z); }

// Takes exactly three values, the easy, normal and hard order of the script's commands; an array
// of another length does not compile.
std::string Triple(const int32_t (&v)[3])
{
    return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]);
}

// Nothing is escaped, so the text must not hold a double quote itself.
std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }

// The wall on the east grass behind the yard, short of the bridge's ramps: one upright quad, both faces, so that a car blown off
// the road meets it from either side.
std::vector<TDemoCollisionPolygon> BarrierPolygons()
{
    const float x = 49.5f, z0 = 6.0f, z1 = 23.0f, h = 1.5f;
    const Vec3 a{x, 0.0f, z0}, b{x, 0.0f, z1}, c{x, h, z1}, d{x, h, z0};
    // The second quad lists the same corners the other way round, which turns its normal from -x,
    // towards the road, to +x.
    return {TDemoCollisionPolygon{DEMO_SURFACE_WALL, {a, b, c, d}}, TDemoCollisionPolygon{DEMO_SURFACE_WALL, {a, d, c, b}}};
}
}  // namespace

// The first name must stay the one demo_BuildMissionFiles writes under assets/powerups.
std::string demo_MissionRaceKeys()
{
    return std::string("  POWERUPS ") + Quoted(DEMO_MISSION_POWERUPS) + "\n  POWERUPS_SAVENAME " +
           Quoted(DEMO_MISSION_POWERUPS_SAVE) + "\n";
}

// The script reads both by name through OPTVAR. The near distance shrinks with difficulty: 18 on
// easy, 15 on normal, 12 on hard.
std::string demo_MissionOptionText()
{
    return "// The Wreckers' options: one value for every difficulty, or easy, normal and hard.\n"
           "HINT_DELAY 20\n"
           "NEAR_DISTANCE 18 15 12\n";
}

// Runs as a subroutine of the script and aims the camera with vector slot 5, so the script must
// have loaded its vectors before it calls this. The label has to match the one LOAD_FILE gives.
std::string demo_MissionIntroText()
{
    return "// The Wreckers' opening: the camera on the yard while the orders type out, the car held.\n"
           "@intro\n"
           "CAMERA_SAVE\n"
           "SET_HANDBRAKE ON\n"
           "SET_CAMERA LOOK_AT VECTOR 47.0 9.0 4.0 VECARRAY 5\n"
           "MISSION_TEXT MIS_INTRO\n"
           "MISSION_TEXT \"Scrap them both before the clock runs out.\"\n"
           "WAITVBL\n"
           "CAMERA_RESTORE\n"
           "RETURN\n";
}

// The text is put together in running order: set-up, the frame loop, the two endings, then the
// data. Vector slots 3 to 6 and the count of 5 in LOAD_VECTORS are written out as numbers, so a
// change to DEMO_MISSION_RIVALS means renumbering them by hand.
std::string demo_MissionScriptText()
{
    std::string s =
        "// Scrap every rival. The block's own two wreckers wait, stunned, up the east road, and the big\n"
        "// bomb lies between them and the start. Vectors: 1 and 2 the rivals, 3 the bomb, 4 the bin,\n"
        "// 5 the yard, 6 the start. Variables: 0 rivals left, 3 and 4 hints shown, 5 the near distance,\n"
        "// 9 the tries before this one.\n"
        "IF TEST_LEVEL_NAME DemoWreckers\n"
        "ELSE\n"
        "    SET_MISSION_STOP\n"
        "ENDIF\n"
        "TEST_INGAME_STATE\n"
        "SET_DAMAGE_OWNER 0\n"
        "SET_REPAIR ON\n"
        "SET_RESPAWN ON\n"
        "AWARD_TIME ON\n"
        "SET_VAR 9 GLOBALVAR 0\n"
        "SET_GLOBAL 0 VARARRAYPLUS 9 1\n"
        "LOAD_VECTORS VECARRAY 1 spots 5\n"
        "SET_VECTOR VECARRAY 6 CARPOS\n"
        "SET_VAR 5 OPTVAR NEAR_DISTANCE\n"
        "SET_VAR 3 0\n"
        "SET_VAR 4 0\n";
    s += std::string("CREATE_STATIC 0 ") + Quoted(DEMO_MISSION_STATIC) + "\n";
    s += std::string("CREATE_SV 0 ") + Quoted(DEMO_MISSION_YARD_MESH) + " " + Quoted(DEMO_MISSION_YARD_HEADER) + "\n";
    s += "CREATE_FOLLOWER 0 boat 0.0 0.0 0.0\n";
    const std::string car = Quoted((std::string(DEMO_ADDON_CAR) + "Descriptor.txt").c_str());
    for (int32_t i = 0; i < DEMO_MISSION_RIVALS; ++i)
    {
        // Opponent slots count from 0 but the vector list from 1: rival 0 stands at vector 1,
        // rival 1 at vector 2. The stun names the slot, so it has to follow the line that creates
        // it.
        const std::string slot = std::to_string(i);
        s += "CREATE_OPPONENT " + slot + " " + car + " VECARRAY " + std::to_string(i + 1) + " 0.0 KILL\n";
        s += "CREATE_OPPONENT " + slot + " stun\n";
        s += "CREATE_OPPONENT_ADD " + slot + "\n";
    }
    s += "CREATE_DINGABLE 0 DemoBin VECARRAY 4\n";
    s += std::string("LOAD_FILE ") + Quoted(DEMO_MISSION_INTRO) + " intro\n";
    s += "TEST_INGAME_STATE\n";
    // Set after the opening has returned, so the cut-scene takes nothing off the countdown.
    s += "SET_GAME_TIME " + Triple(DEMO_MISSION_TIME) + "\n";
    s += std::string("CREATE_POWERUP ") + Quoted(DEMO_MISSION_BOMB) + " VECARRAY 3\n";
    s += std::string("MARK_POWERUP ") + Quoted(DEMO_MISSION_BOMB) + "\n";
    s += "CREATE_EFFECT EFF_ARROW OPT_POS VECARRAY 6 OPT_VEL VECARRAY 3 CREATE_END\n"
         "SET_OBJECTIVE_CAMERA VECARRAY 3 0.0 0.0 0.0\n"
         "MISSION_MESSAGE MIS_GO\n"
         "SET_TIMER 1 OPTVAR HINT_DELAY\n"
         "\n"
         "// Each frame: count the rivals left, show them, and end when none is.\n"
         "@loop\n"
         "SET_VAR 0 0\n";
    // The count restarts at 0 each frame and only the ELSE branch adds to it, so a rival that
    // passes the test is one already dealt with. With both still running, variable 0 goes 0, 1, 2;
    // with one, it ends at 1.
    for (int32_t i = 0; i < DEMO_MISSION_RIVALS; ++i)
        s += "IF TEST_OPPONENT_STATUS " + std::to_string(i) +
             "\n"
             "ELSE\n"
             "    SET_VAR 0 VARARRAYPLUS 0 1\n"
             "ENDIF\n";
    // The win is tested before the clock, so scrapping the last rival in the frame the time runs
    // out still wins. The timed hint rearms its timer and comes back, while variables 3 and 4 hold
    // the yard and near messages to one showing each. WAITVBL ends the frame's work before the
    // loop starts over.
    s += "SET_STRING TOKEN_STRING MIS_RIVALS_LEFT TOKEN_INTEGER VARARRAY 0 TOKEN_END\n"
         "SET_MISSION_STATS\n"
         "JUMP JMP_EQ VARARRAY 0 won\n"
         "IF TEST_GAME_TIME\n"
         "    GOTO lost\n"
         "ENDIF\n"
         "IF TEST_TIMER 1\n"
         "    MISSION_MESSAGE MIS_HINT\n"
         "    SET_TIMER 1 OPTVAR HINT_DELAY\n"
         "ENDIF\n"
         "JUMP JMP_NE VARARRAY 3 yardseen\n"
         "IF TEST_OBJECT TEST_SV 0 CARPOS\n"
         "    MISSION_MESSAGE MIS_YARD\n"
         "    SET_VAR 3 1\n"
         "ENDIF\n"
         "@yardseen\n"
         "IF TEST_PROXIMITY CARPOS VECARRAY 5 VARARRAY 5\n"
         "    IF TEST_VAR VARARRAY 4\n"
         "    ELSE\n"
         "        MISSION_MESSAGE MIS_NEAR\n"
         "        SET_VAR 4 1\n"
         "    ENDIF\n"
         "ENDIF\n"
         "WAITVBL\n"
         "GOTO loop\n"
         "\n"
         "// The win: the bonus, the camera spinning round the car over a fireball in the yard, the time\n"
         "// left banked as the closing countdown starts.\n"
         "@won\n";
    s += "AWARD_CREDITS " + Triple(DEMO_MISSION_CREDITS) + "\n";
    s += "CAMERA_SAVE\n"
         "SET_CAMERA SPIN_VIEW\n"
         "CREATE_FIREBALL VECARRAY 5 VECTOR 0.0 6.0 0.0 4.0\n"
         "MISSION_TEXT MIS_WON\n";
    // The same 30 for each difficulty, given three times because the command is written with three
    // values here as at the start.
    s += "SET_GAME_TIME " + std::to_string(DEMO_MISSION_CLOSING_TIME) + " " + std::to_string(DEMO_MISSION_CLOSING_TIME) +
         " " + std::to_string(DEMO_MISSION_CLOSING_TIME) + "\n";
    // The stop before the lost label keeps a win from running on into the failure, and the one
    // after it keeps a failure from running into the data.
    s += "SET_MISSION_SUCCESS\n"
         "SET_MISSION_STOP\n"
         "\n"
         "@lost\n"
         "MISSION_MESSAGE MIS_LOST\n"
         "SET_MISSION_FAIL\n"
         "SET_MISSION_STOP\n"
         "\n"
         "// Data, never reached as statements: the vectors, and the boat that circles the pond.\n"
         "@spots\n";
    // The order is the slot order, since LOAD_VECTORS fills slots 1 to 5 from these lines: the
    // rivals, the bomb, the bin, the yard. Swapping two would, for example, put the bomb where the
    // bin belongs.
    for (const Vec3& v : {g_DemoMissionRivals[0], g_DemoMissionRivals[1], g_DemoMissionBomb, g_DemoMissionBin,
                          g_DemoMissionYard})
        s += Point(v) + "\n";
    // The label matches the one CREATE_FOLLOWER names. A line longer than the buffer would be cut
    // at its end, so longer model or path names need a larger one.
    char boat[192];
    std::snprintf(boat, sizeof boat, "@boat\nboat \"%s\" \"%s\" \"none\" %.1f 0.0 0.0 %.1f 0.5 2 %d %d\n",
                  DEMO_BOAT_MODEL, DEMO_BOAT_PATH, double(DEMO_BOAT_SPEED), double(DEMO_BOAT_PERIOD),
                  int(DEMO_BOAT_KEYS[0]), int(DEMO_BOAT_KEYS[1]));
    return s + boat;
}

std::vector<TDemoFile> demo_BuildMissionFiles()
{
    std::vector<TDemoFile> files;
    const std::string folder = DEMO_CITY_FOLDER;
    files.push_back({folder + "/" + DEMO_MISSION_SCRIPT, Bytes(demo_MissionScriptText())});
    files.push_back({folder + "/" + DEMO_MISSION_OPTIONS, Bytes(demo_MissionOptionText())});
    files.push_back({folder + "/" + DEMO_MISSION_INTRO, Bytes(demo_MissionIntroText())});

    // The yard: one red-zone box over both rivals.
    std::vector<Vec3> vertices;
    std::vector<SpecialVolumeMeshQuad> quads;
    Mat34 at;
    at.SetIdentity();
    // Lifts the box to stand on the ground: the yard's 0.8 plus (3.0 - 0.8) puts the middle at
    // 3.0, so it spans 0 to 6 in height. Across it covers x 41 to 51 and z 8 to 22, with both
    // rivals inside and the bin just outside at z 7.
    at.pos = g_DemoMissionYard + Vec3{0.0f, g_DemoMissionYardHalf.y - g_DemoMissionYard.y, 0.0f};
    SpecialVolume_AddBox(vertices, quads, at, g_DemoMissionYardHalf, 1);
    // The value must equal the last argument of the box above, as it ties the name to the box's
    // quads.
    const SpecialVolumeDefine defines[] = {{"REDZONEA", 1}};
    files.push_back({folder + "/" + DEMO_MISSION_YARD_MESH,
                     SpecialVolume_WriteMesh(vertices.data(), int32_t(vertices.size()), quads.data(), int32_t(quads.size()))});
    files.push_back({folder + "/" + DEMO_MISSION_YARD_HEADER, Bytes(SpecialVolume_WriteHeader(defines, 1))});

    const std::string barrierMesh = "DemoWreckersBarrier_collision.col";
    files.push_back({folder + "/" + barrierMesh, demo_WriteCollisionMesh(BarrierPolygons())});
    // Pairs the new mesh with the block's own collision header, which is not written here; the
    // polygons' surface is a slot of that header.
    files.push_back({folder + "/" + DEMO_MISSION_STATIC,
                     Bytes(Quoted(barrierMesh.c_str()) + " " + Quoted(DEMO_CITY_COLLISION_HEADER) + "\n")});

    files.push_back({std::string("assets/powerups/") + DEMO_MISSION_POWERUPS,
                     Bytes("// The mission race places no power-ups of its own: its script makes the bomb.\n")});

    // Both pages carry every key. A text without US lines falls back to its UK ones, so at present
    // only MIS_WON differs. An empty string is still written, as a pair of quotes, which keeps the
    // trailing line of MIS_YARD.
    for (const bool us : {false, true})
    {
        std::string page = "// The missions' texts: a key, then its lines.\n";
        for (const TDemoMissionText& t : g_DemoMissionTexts)
        {
            page += t.key;
            for (const char* line : us && !t.us.empty() ? t.us : t.uk)
                page += std::string(" ") + Quoted(line);
            page += "\n";
        }
        files.push_back({std::string(DEMO_TEXT_FOLDER) + "/" + DEMO_MISSION_PAGE + (us ? "_US.txt" : "_UK.txt"),
                         Bytes(page)});
    }
    return files;
}
