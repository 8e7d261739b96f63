// The console's debug, tuning, fog and network commands. Arguments are typed text: they are split
// into words and every number is parsed whole and checked, so that no typed line can overrun a
// buffer or slip a half-read number through.
#include "Core/game/ConsoleDebug.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Core/game/GameFrame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/GameReports.h"
#include "Core/game/kzGame.h"
#include "Core/hud/THud.h"
#include "Network/NetDiag.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "Network/NetServer.h"
#include "ai/MovableObjectManager.h"
#include "ai/PedManager.h"
#include "ai/TAIDroneManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "library/car/TCar.h"
#include "library/console/TConsole.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/TString.h"
#include "library/foundation/dbg.h"
#include "library/math/TFrame.h"
#include "library/scene/THierarchy.h"
#include "library/render/TLightSet.h"
#include "library/render/TOccluderSet.h"
#include "library/render/font/TFont.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "library/tnet/TNet.h"
#include "platform/sys/SysFolders.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCamera.h"
#include "vehicles/TCarCockpit.h"

namespace
{
// --- arguments ------------------------------------------------------------------------------------

std::vector<std::string> Words(const char* args)
{
    // Null and blank arguments both give an empty list, so handlers test words.empty() and never
    // the pointer. Runs of spaces and tabs count as one gap: "  1.5   2" gives "1.5" and "2".
    std::vector<std::string> words;
    if (!args)
        return words;
    const char* p = args;
    while (*p)
    {
        while (*p == ' ' || *p == '\t')
            ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        // Blanks at the end of the line leave start and p both on the terminator. Without this
        // test "on " would yield a second, empty word.
        if (p > start)
            words.emplace_back(start, size_t(p - start));
    }
    return words;
}

// Writes value only on success, so a caller's default survives a bad word. The whole word must be
// a decimal integer: "12" passes, while "12abc" and "1.5" stop before the terminator and fail.
bool ToInt(const std::string& word, int32_t& value)
{
    if (word.empty())
        return false;
    // strtol sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would make a good number fail.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    // The limits matter where long has 64 bits: 3000000000 parses there without ERANGE but does
    // not fit int32_t. Where long has 32 bits, ERANGE catches it instead.
    if (*end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = int32_t(v);
    return true;
}

// Same contract as ToInt: the whole word or nothing, with value untouched on failure. It parses as
// a double so that the range can be checked before narrowing to float.
bool ToFloat(const std::string& word, float& value)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    // strtod accepts "nan" and "inf", which isfinite turns away. The magnitude limit sits a little
    // under the largest float, so 1e39, a normal double, is refused instead of overflowing in the
    // cast.
    if (*end != '\0' || !std::isfinite(v) || std::fabs(v) > 3.0e38)
        return false;
    value = float(v);
    return true;
}

// The first n words as numbers; false when there are fewer or one is not a number.
bool Floats(const std::vector<std::string>& words, size_t first, size_t n, float* out)
{
    // Reads words[first] up to words[first + n - 1] and ignores words after them, so "1 2 3 4"
    // satisfies a request for three.
    if (words.size() < first + n)
        return false;
    // Stops at the first bad word with the earlier slots already written: "1 x 3" returns false
    // with out[0] set to 1. Callers must not use out after a false return.
    for (size_t i = 0; i < n; ++i)
        if (!ToFloat(words[first + i], out[i]))
            return false;
    return true;
}

// The lengths are compared first, so a prefix such as "pro" does not match "profile" and the loop
// cannot run past the end of b.
bool SameNoCase(const std::string& a, const char* b)
{
    if (a.size() != std::strlen(b))
        return false;
    // tolower is defined only for EOF and unsigned char values, so a typed character above 127
    // must be cast before the call where char is signed.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The guard for handlers that would change the local game alone. Most that use it return with the
// reply untouched when it is true.
bool InNetworkGame() { return kzGame::s_bNetworkGame != 0; }

// Points at the car held inside the local driver, so it is good only as long as that driver is.
// Null when there is no local driver, which handlers must test before they use it.
TCar* LocalCar() { return kzGame::s_pLocalCar ? &kzGame::s_pLocalCar->m_Car : nullptr; }

// Null while there is no game database. Handlers that store a setting check this before they
// write.
GameOptions* Options() { return g_pBleakDB ? g_pBleakDB->m_pOptions : nullptr; }

void SaveOptions()
{
    if (GameOptions* options = Options())
        options->Save();
}

// --- stats ------------------------------------------------------------------------------------------

void StatsProfile(const char* rest, TString& output)
{
    // rest is what follows the word "profile" in the typed line, handed over by Console_Stats; it
    // may be empty but not null.
    while (*rest == ' ' || *rest == '\t')
        ++rest;
    if (*rest)
    {
        // The rest of the line is kept whole, inner blanks included, so "profile ai render" stores
        // "ai render". Naming a pattern turns profiling on even if it was on already; it does not
        // toggle.
        kzGame::s_ProfilePattern = rest;
        kzGame::s_bProfiling = 1;
        output = TString::Format("Pattern(s): %s\n", rest);
        return;
    }
    // A bare "profile" drops the pattern and flips profiling, so typing it after a pattern was set
    // turns profiling off.
    kzGame::s_ProfilePattern.clear();
    kzGame::s_bProfiling = !kzGame::s_bProfiling;
    output = "Ok.";
}

void StatsOccluders(const std::vector<std::string>& words, TString& output)
{
    if (!kzGame::s_pOccluders || kzGame::s_pOccluders->GetOccluderCount() == 0)
    {
        output = "No Occluders in the scene, doh!";
        return;
    }
    int32_t max = 0;
    // words[0] is "occluders" itself, so the limit is words[1]. "occluders 8" stores 8 and turns
    // the view on; "occluders" alone, or with a word that is not an integer, falls through to the
    // toggle and keeps the stored limit.
    if (words.size() >= 2 && ToInt(words[1], max))
    {
        kzGame::s_iOccluderMax = max;
        kzGame::s_bOccluderView = 1;
        output = TString::Format("Occluders Renderering SET to %d max.", max);
        return;
    }
    kzGame::s_bOccluderView = !kzGame::s_bOccluderView;
    output = kzGame::s_bOccluderView ? "Occluders Renderering is ON" : "Occluders Renderering is OFF";
}

// --- car tuning -------------------------------------------------------------------------------------

void Suspension(void*, const char* args, TString& output)
{
    // Sets stiffness from the first word and damping from the second on every wheel of the local
    // car, then reports. With no arguments it only reports.
    TCar* car = LocalCar();
    if (!car || InNetworkGame())
        return;
    const auto words = Words(args);
    float spring = 0.0f;
    float damping = 0.0f;
    // The two words are judged apart. "30" changes stiffness only, and "- 2" changes damping only,
    // because "-" is not a number and leaves stiffness as it was.
    const bool haveSpring = words.size() >= 1 && ToFloat(words[0], spring);
    const bool haveDamping = words.size() >= 2 && ToFloat(words[1], damping);
    for (int32_t i = 0; i < car->m_WheelCount; ++i)
    {
        if (haveSpring)
            car->m_pWheels[i].m_Stiffness = spring;
        if (haveDamping)
            car->m_pWheels[i].m_Damping = damping;
    }
    // The reply reads wheel 0 back, as all wheels were given the same values; a car without wheels
    // reports zeros instead of indexing the array. Damping is printed first although stiffness is
    // typed first.
    const float nowSpring = car->m_WheelCount > 0 ? car->m_pWheels[0].m_Stiffness : 0.0f;
    const float nowDamping = car->m_WheelCount > 0 ? car->m_pWheels[0].m_Damping : 0.0f;
    output = TString::Format("carSuspension damp = %f spring = %f", double(nowDamping), double(nowSpring));
}

// Serves both cartune commands: the user value is null for cartune1 and non-null for cartune2. The
// number is written to the game's copy and to the current car together, so keep the two in step.
void CarTune(void* which, const char* args, TString& output)
{
    if (!LocalCar() || InNetworkGame())
        return;
    const auto words = Words(args);
    float value = 0.0f;
    if (words.empty() || !ToFloat(words[0], value))
        return;
    // The first scales the suspension's damping, the second its stiffness.
    if (which)
    {
        kzGame::s_fCarTune2 = value;
        LocalCar()->m_StiffnessScale = value;
    }
    else
    {
        kzGame::s_fCarTune1 = value;
        LocalCar()->m_DampingScale = value;
    }
    output = "Done";
}

// Serves centrex, centrey and centrez; the user value is the axis number 0, 1 or 2 carried in a
// pointer. Axis 0 is therefore a null pointer and must not be taken for a missing value.
void Centre(void* axis, const char* args, TString& output)
{
    TCar* car = LocalCar();
    if (!car || !car->m_pBody || InNetworkGame())
        return;
    const auto words = Words(args);
    float by = 0.0f;
    if (words.empty() || !ToFloat(words[0], by))
        return;
    const intptr_t a = reinterpret_cast<intptr_t>(axis);
    // A reference into the body, so the next statement changes the body directly. The typed number
    // is added, not assigned: "centrey 0.1" entered twice moves the centre by 0.2.
    Vec3& com = car->m_pBody->m_centreOfMass;
    (a == 0 ? com.x : a == 1 ? com.y : com.z) += by;
    // Both resets come after the centre has moved, so the wheel mounts are set again and the
    // motion cleared with the new centre in place.
    car->ResetWheelMounts();
    car->m_pBody->ResetMotion();
    output = TString::Format("Car Center X = %f, Y = %f, Z = %f", double(com.x), double(com.y), double(com.z));
}

void Velocity(void*, const char* args, TString& output)
{
    TCar* car = LocalCar();
    if (!car || !car->m_pBody || InNetworkGame())
        return;
    float v[3];
    // All three components are required; with fewer, or with a word that is not a number, nothing
    // changes and there is no reply.
    if (!Floats(Words(args), 0, 3, v))
        return;
    Vec3 world;
    // The typed vector is in the body's own axes and is turned by its pose into world axes before
    // it is stored. "0 0 20" is thus 20 along the body's third axis whichever way the car points.
    // It replaces the old velocity.
    car->m_pBody->m_pose.Rotate(&world, Vec3{v[0], v[1], v[2]});
    car->m_pBody->m_velocity = world;
    output = "Done.";
}

void Apo(void*, const char* args, TString& output)
{
    TCar* car = LocalCar();
    if (!car)
    {
        output = "You need to be in a game for this to work.";
        return;
    }
    if (InNetworkGame())
        return;
    const auto words = Words(args);
    // Words map to upgrades in order, up to CAR_UPGRADE_COUNT. The first word that is not an
    // integer ends the loop, but levels before it stay set: "2 x 1" changes upgrade 0 only. No
    // words at all makes this a query.
    for (int32_t k = 0; k < CAR_UPGRADE_COUNT && size_t(k) < words.size(); ++k)
    {
        int32_t level = 0;
        if (!ToInt(words[size_t(k)], level))
            break;
        TCarUpgrade& u = car->m_Upgrades[k];
        // Clamped to 0 and the upgrade's own maximum: with a maximum of 3, a typed 7 becomes 3 and
        // -1 becomes 0.
        u.m_Level = level < 0 ? 0 : level > u.m_Maximum ? u.m_Maximum : level;
    }
    output = TString::Format("Current APO: %d %d %d", car->m_Upgrades[0].m_Level, car->m_Upgrades[1].m_Level,
                             car->m_Upgrades[2].m_Level);
}

void SteerAngle(void*, const char* args, TString& output)
{
    TCar* car = LocalCar();
    if (!car)
    {
        output = "Player car not available";
        return;
    }
    // The number is optional. The reply prints the car's m_SteerMax after any change, so a bare
    // "steerangle" is a query and a negative angle is passed on as 0.
    const auto words = Words(args);
    float degrees = 0.0f;
    if (!words.empty() && ToFloat(words[0], degrees))
        car->SetSteerMaxAngle(degrees < 0.0f ? 0.0f : degrees);
    output = TString::Format("Player car max steering angle: %f", double(car->m_SteerMax));
}

void SteerSpeed(void*, const char* args, TString& output)
{
    TCar* car = LocalCar();
    if (!car)
    {
        output = "Player car not available";
        return;
    }
    // Works like SteerAngle: an optional number, raised to 0 if negative, then the value read back
    // from the car.
    const auto words = Words(args);
    float value = 0.0f;
    if (!words.empty() && ToFloat(words[0], value))
        car->SetSteerSpeedDependency(value < 0.0f ? 0.0f : value);
    output = TString::Format("Player car steering speed depenedendy: %f", double(car->m_SteerSpeedDep));
}

void BreakBits(void*, const char*, TString& output)
{
    TCar* car = LocalCar();
    // Both the hierarchy and the body are used below, so a car lacking either is left alone.
    if (!car || !car->m_pHierarchy || !car->m_pBody || InNetworkGame())
        return;
    // One crush at the body's own pose; whatever it knocks loose is let go.
    Mat34 pose;
    car->m_pBody->m_modelPose.GetMatrix(&pose);
    car->m_pHierarchy->ApplyImpact(car->m_pBody->m_pose.pos, Vec3{0.0f, 1.0f, 0.0f}, 1.0f, Vec3{0.0f, 0.0f, 0.0f},
                                   pose, HIE_DETACH_BY_THRESHOLD, HIE_RECORD_NONE, true);
    // Must follow the impact, since it deals with the parts that the impact has just detached.
    car->UpdateDetachedParts();
    output = "Bits broken off car";
}

float Rand01() { return float(rnd_Rand()) / float(RND_MAX + 1); }

void BendCar(void*, const char* args, TString& output)
{
    TCar* car = LocalCar();
    if (!car || InNetworkGame())
        return;
    // Default strengths, up to 3, 0.5 and 2 for the three axes, used unless three good numbers are
    // typed.
    float magnitude[3] = {Rand01() * 3.0f, Rand01() * 0.5f, Rand01() * 2.0f};
    // Parsed into a separate array because Floats may write some slots before it fails. "5 x 1"
    // must leave all three random strengths in place, not mix in the 5.
    float given[3];
    if (Floats(Words(args), 0, 3, given))
        for (int i = 0; i < 3; ++i)
            magnitude[i] = given[i];
    // The typed strengths are scaled by these random fractions too, so they act as ceilings: a
    // strength of 2 with a fraction of 0.25 bends by 0.5. Repeating the same command gives a
    // different dent.
    const Vec3 direction{Rand01(), Rand01(), Rand01()};
    const float reference = Rand01();
    car->Bend(magnitude[0] * direction.x, magnitude[1] * direction.y, magnitude[2] * direction.z, Vec3{0, 0, 0},
              reference, false);
    output = "Bend it baby! Yeah!";
}

void EngineSound(void*, const char* args, TString& output)
{
    if (InNetworkGame())
        return;
    output = Sound_EngineRateCommand(args ? args : "");
}

// --- debug and display ------------------------------------------------------------------------------

void DebugDraw(void*, const char* args, TString& output)
{
    if (InNetworkGame())
        return;
    const auto words = Words(args);
    float value = 0.0f;
    // Needs a target word and a number, as in "debugdraw peds 1"; otherwise it returns without a
    // reply.
    if (words.size() < 2 || !ToFloat(words[1], value))
        return;
    // "All" sets both this flag and the next, so both branches below run. If neither manager
    // exists, the drone message replaces the ped message.
    const bool peds = SameNoCase(words[0], "Peds") || SameNoCase(words[0], "All");
    const bool drones = SameNoCase(words[0], "Drones") || SameNoCase(words[0], "All");
    if (peds)
    {
        if (!g_pPedManager)
            output = "No Peds";
        else if (value != 0.0f)
            g_pPedManager->m_bDebugDraw = true;
    }
    if (drones)
    {
        if (!kzGame::s_pDroneManager)
            output = "No Drones";
        else if (value != 0.0f)
            kzGame::s_pDroneManager->m_bDebug = true;
    }
}

void PedFlag(void*, const char*, TString& output)
{
    if (InNetworkGame())
        return;
    // The manager is only tested for existence here; the flag itself belongs to the game core.
    if (!g_pPedManager)
    {
        output = "No peds on this level";
        return;
    }
    kzGame::s_bPedFlag = !kzGame::s_bPedFlag;
    output = "Done";
}

void SfxInfo(void*, const char*, TString& output)
{
    // Read by kzGame::DrawConsoleDebug, which draws the voice information for as long as this is
    // set.
    kzGame::s_bSfxInfo = !kzGame::s_bSfxInfo;
    output = kzGame::s_bSfxInfo ? "3D SFX info on" : "3D SFX info off";
}

void Names(void*, const char*, TString& output)
{
    // The setting lives in the HUD, so without one nothing flips and the reply says off.
    if (g_pHud)
        g_pHud->m_bDriverNames = !g_pHud->m_bDriverNames;
    output = g_pHud && g_pHud->m_bDriverNames ? "Name rendering on" : "Name rendering off";
}

void Shadows(void*, const char* args, TString& output)
{
    if (!kzGame::s_pHardShadow)
    {
        output = "There are no hard shadows for this level";
        return;
    }
    const auto words = Words(args);
    // With no word there is nothing to set, and without the options there is nowhere to keep the
    // setting.
    if (words.empty() || !Options())
        return;
    // A word other than on or off returns before the game core's switch is touched. The option
    // changes in memory only, as this handler does not save the options.
    if (SameNoCase(words[0], "ON"))
        Options()->m_bLandShadows = true;
    else if (SameNoCase(words[0], "OFF"))
        Options()->m_bLandShadows = false;
    else
        return;
    // The frame reads the option through the game core's switch.
    kzGame::s_Enables.bLandShadows = Options()->m_bLandShadows ? 1 : 0;
}

void Lights(void*, const char* args, TString& output)
{
    if (InNetworkGame())
        return;
    if (!kzGame::s_pDynamicLights)
    {
        output = "There are no lights for this level";
        return;
    }
    // Switching swaps a pointer and frees nothing: the level's set stays in s_pDynamicLights, so
    // "on" can restore it. "off" clears the renderer's pointer only if it holds that very set, so
    // a different set is not dropped.
    const auto words = Words(args);
    if (words.empty())
        return;
    // Off, the renderer lights the level without the level's own lights.
    if (SameNoCase(words[0], "ON"))
        g_pLightSet = kzGame::s_pDynamicLights;
    else if (SameNoCase(words[0], "OFF") && g_pLightSet == kzGame::s_pDynamicLights)
        g_pLightSet = nullptr;
}

void Detail(void*, const char* args, TString& output)
{
    if (InNetworkGame())
        return;
    MovableObjectManager* manager = kzGame::s_pMovableObjects;
    if (!manager)
    {
        output = "Movable object manager not active";
        return;
    }
    const auto words = Words(args);
    int32_t level = 0;
    // The level is optional. The reply asks the manager for its level, so it shows what the
    // manager holds and not merely what was typed.
    if (!words.empty() && ToInt(words[0], level))
        manager->SetDetailLevel(level);
    output = TString::Format("Current detail level is %d", manager->GetDetailLevel());
}

void ReloadBridges(void*, const char*, TString&)
{
    if (InNetworkGame())
        return;
    kzGame::ReloadBridges();
}

// The six test fonts, made on first use.
struct TestFont
{
    const char* command;
    // The asset name without its extension; Font adds ".ftc" when it checks that the asset exists.
    const char* asset;
    float scale;
    // Null until Font makes it, and still null afterwards if the asset was not found. The table
    // owns it, and kzGame::FreeConsoleFonts deletes it.
    TFont* font;
};
TestFont s_TestFonts[] = {
    {"handelsmall", "HandelSMALL", 1.0f, nullptr},  {"handellarge", "handelLarge", 0.6f, nullptr},
    {"trebuchet", "Trebuchet", 1.0f, nullptr},      {"handeltitle", "handelTitle", 0.6f, nullptr},
    {"handelsoft", "handelSoftware", 1.0f, nullptr}, {"lucida", "LucidaConsole6x10", 1.0f, nullptr},
};
// Set once the fonts have been looked for, even if some were not found, so the search is not
// repeated on each command. FreeConsoleFonts clears it.
bool s_bTestFontsMade = false;
// Kept beyond the command because DrawConsoleDebug goes on drawing it after Font has returned.
std::string s_FontTestText;

void Font(void*, const char* args, TString& output)
{
    const auto words = Words(args);
    if (words.empty())
        return;
    if (SameNoCase(words[0], "none"))
    {
        // Stops the drawing only; the fonts stay loaded for the next use.
        kzGame::s_pFontTest = nullptr;
        return;
    }
    TestFont* chosen = nullptr;
    for (TestFont& f : s_TestFonts)
        if (SameNoCase(words[0], f.command))
            chosen = &f;
    if (!chosen)
        return;
    // Makes all the fonts at once, not just the chosen one. Without a renderer or asset manager
    // the flag stays false, so a later command can try again.
    if (!s_bTestFontsMade && g_pRender && g_pAssetMgr)
    {
        s_bTestFontsMade = true;
        // A developer's test: a font this build lacks is left out rather than stopping the game.
        g_pAssetMgr->PushSearchState();
        // Changes where assets are searched for, which is why the loop sits between
        // PushSearchState and PopSearchState. An early return added in between would leave the
        // changed search in force.
        g_pAssetMgr->StartSearchingAt("assets\\fonts.pak", false);
        for (TestFont& f : s_TestFonts)
            if (g_pAssetMgr->Exists((std::string(f.asset) + ".ftc").c_str()))
                f.font = new TFont(g_pRender, f.asset);
        g_pAssetMgr->PopSearchState();
    }
    if (!chosen->font)
        return;
    kzGame::s_pFontTest = chosen->font;
    kzGame::s_fFontTestScale = chosen->scale;
    std::string text;
    // Starts at 1 because a 0 would end the string when it is passed on as a C string. The newline
    // character becomes a space so that only the breaks added below split the text: after 63, 127
    // and 191, which gives rows of 63, 64, 64 and 64 characters.
    for (int c = 1; c < 256; ++c)
    {
        text += char(c == '\n' ? ' ' : c);
        if (c == 63 || c == 127 || c == 191)
            text += '\n';
    }
    s_FontTestText = text;
    output = text.c_str();
}

bool MouseCamCurrent()
{
    // The null test is needed because two null pointers would compare equal. A true result
    // therefore also tells callers that s_pFreeCamera can be used.
    return kzGame::s_pFreeCamera && kzGame::s_pCurrentCamera == kzGame::s_pFreeCamera;
}

void MouseCamPos(void*, const char* args, TString& output)
{
    if (InNetworkGame())
        return;
    if (!MouseCamCurrent())
    {
        output = "Mouse cam not enabled";
        return;
    }
    // Exactly the first three words are used as the position; a missing or bad one leaves the
    // camera where it is, with no reply.
    float p[3];
    if (!Floats(Words(args), 0, 3, p))
        return;
    kzGame::s_pFreeCamera->SetPosition(Vec3{p[0], p[1], p[2]});
    output = "OK";
}

Vec3 ToCarSpace(const TCar& car, const Vec3& world)
{
    // The car must have a body; Cockpit checks this before calling. The inverse of the body's pose
    // takes a world point into the car's frame: for an unrotated body at (10, 0, 5), the world
    // point (11, 1, 5) becomes (1, 1, 0).
    Mat34 pose;
    car.m_pBody->m_pose.GetMatrix(&pose);
    Mat34 inverse;
    pose.GetRigidInverse(&inverse);
    Vec3 out;
    inverse.TransformPoint(&out, world);
    return out;
}

void AppendCockpitFile(const TCar& car)
{
    // Opened for append, so each "cockpit print" adds another block to the file and keeps the
    // earlier ones.
    const std::string path = sys_GetUserDir() + "/dbg_cockpit.txt";
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file)
    {
        dbg_Printf("cockpit: cannot append to \"%s\"\n", path.c_str());
        return;
    }
    // Stays zero when the local car has no cockpit. The offset comes from the local car, not from
    // the parameter; the two are the same car when Cockpit is the caller.
    Vec3 offset{};
    if (kzGame::s_pLocalCar && kzGame::s_pLocalCar->m_pCockpit)
        offset = kzGame::s_pLocalCar->m_pCockpit->m_ModelOffset;
    std::fprintf(file, "%s: cut and paste the following onto the END of the descriptor file\n",
                 car.m_DescriptorName.c_str());
    std::fprintf(file, "\t// Cockpit description info follows\n\n\t// cockpit hierarchy to use\n");
    std::fprintf(file, "\t\"%s\"\n\n", "incarwheelconvsoftnull1.hie");
    std::fprintf(file, "\t// cockpit camera position in carspace x y z\n");
    // These are the values last stored by the Cockpit command, not the current camera's, so a
    // capture should come before a print.
    std::fprintf(file, "\t%.2f %.2f %.2f\n\n", double(kzGame::s_CockpitEye[0]), double(kzGame::s_CockpitEye[1]),
                 double(kzGame::s_CockpitEye[2]));
    std::fprintf(file, "\t// cockpit camera lookAt position\n");
    std::fprintf(file, "\t%.2f %.2f %.2f\n\n", double(kzGame::s_CockpitLookAt[0]),
                 double(kzGame::s_CockpitLookAt[1]), double(kzGame::s_CockpitLookAt[2]));
    std::fprintf(file, "\t// camera to steering wheel offset\n\t%.2f %.2f %.2f\n\n", double(offset.x),
                 double(offset.y), double(offset.z));
    std::fprintf(file, "\t//Yo Artists! Driver null string goes here!\n\n");
    std::fclose(file);
}

void Cockpit(void*, const char* args, TString& output)
{
    if (InNetworkGame())
        return;
    TCar* car = LocalCar();
    const auto words = Words(args);
    // The command has two uses. With the mouse camera current it captures that view as the cockpit
    // view; otherwise it can only print the last capture. The working order is mouse camera,
    // "cockpit", then "cockpit print".
    if (!MouseCamCurrent() || !car || !car->m_pBody)
    {
        output = "Select mousecam to enable";
        if (car && !words.empty() && SameNoCase(words[0], "print"))
        {
            AppendCockpitFile(*car);
            output = "Done";
        }
        return;
    }
    float distance = 1.0f;
    if (!words.empty())
    {
        float x = 0.0f;
        // Written as a negated range so that both ends are excluded: 0 and 5 are refused, 4.9 is
        // accepted. The word "print" also ends up here while the mouse camera is current, and is
        // refused.
        if (!ToFloat(words[0], x) || !(x > 0.0f && x < 5.0f))
        {
            output = "wobble factor must be between 0 and 5";
            return;
        }
        distance = x;
    }
    Vec3 eye;
    kzGame::s_pFreeCamera->GetPosition(&eye);
    Mat33 axes;
    kzGame::s_pFreeCamera->GetOrientationMatrix(&axes);
    // The camera looks along its third axis.
    const Vec3 forward{axes.m[0][2], axes.m[1][2], axes.m[2][2]};
    // A point the given distance in front of the eye. With the eye at (0, 2, 0), forward (0, 0, 1)
    // and distance 1.5 it is (0, 2, 1.5).
    const Vec3 lookAt{eye.x + forward.x * distance, eye.y + forward.y * distance, eye.z + forward.z * distance};
    // Both points are stored relative to the car, so the view keeps its place in the cockpit as
    // the car moves and turns.
    const Vec3 eyeCar = ToCarSpace(*car, eye);
    const Vec3 lookCar = ToCarSpace(*car, lookAt);
    // The game core's copy is the one AppendCockpitFile writes out; the player camera gets its own
    // copy below. Change both together.
    kzGame::s_CockpitEye[0] = eyeCar.x;
    kzGame::s_CockpitEye[1] = eyeCar.y;
    kzGame::s_CockpitEye[2] = eyeCar.z;
    kzGame::s_CockpitLookAt[0] = lookCar.x;
    kzGame::s_CockpitLookAt[1] = lookCar.y;
    kzGame::s_CockpitLookAt[2] = lookCar.z;
    if (kzGame::s_pPlayerCamera)
    {
        kzGame::s_pPlayerCamera->m_CockpitEye = eyeCar;
        kzGame::s_pPlayerCamera->m_CockpitLookAt = lookCar;
        // Leaving the mouse camera shows the captured view at once, and it also lets a following
        // "cockpit print" reach the branch that writes the file.
        kzGame::s_pCurrentCamera = kzGame::s_pPlayerCamera;
    }
    kzGame::s_bCockpitOverride = 1;
    output = "Done";
}

void Translate(void*, const char* args, TString& output)
{
    // No translation service exists in this build: every text fails.
    output = TString::Format("error translating %s", args ? args : "");
}

// --- fog --------------------------------------------------------------------------------------------

void SkyFog(void*, const char* args, TString& output)
{
    // Takes an integer, not a word: "1" is passed on, while "on" does not parse and returns
    // without a reply. The other fog setters are also silent when their numbers are missing or
    // bad.
    const auto words = Words(args);
    int32_t on = 0;
    if (words.empty() || !ToInt(words[0], on))
        return;
    kzGame::SetSkyFog(on);
    output = "Ok.";
}

void SkyFogColour(void*, const char* args, TString& output)
{
    float c[3];
    if (!Floats(Words(args), 0, 3, c))
        return;
    kzGame::SetSkyFogColour(c[0], c[1], c[2]);
    output = "Ok.";
}

void SkyFogNearFar(void*, const char* args, TString& output)
{
    // Needs both numbers; a single one changes nothing. They are passed on in the order typed.
    float c[2];
    if (!Floats(Words(args), 0, 2, c))
        return;
    kzGame::SetSkyFogRange(c[0], c[1]);
    output = "Ok.";
}

void TrackFog(void*, const char* args, TString& output)
{
    const auto words = Words(args);
    int32_t on = 0;
    if (words.empty() || !ToInt(words[0], on))
        return;
    kzGame::SetTrackFog(on);
    output = "Ok.";
}

void TrackFogDist(void*, const char* args, TString& output)
{
    // Floats writes through a pointer, so the address of one float stands in for an array of one.
    float v = 0.0f;
    if (!Floats(Words(args), 0, 1, &v))
        return;
    kzGame::SetTrackFogDist(v);
    output = "Ok.";
}

void TrackFogOffset(void*, const char* args, TString& output)
{
    float v = 0.0f;
    if (!Floats(Words(args), 0, 1, &v))
        return;
    kzGame::SetTrackFogOffset(v);
    output = "Ok.";
}

void TrackFogColour(void*, const char* args, TString& output)
{
    float c[3];
    if (!Floats(Words(args), 0, 3, c))
        return;
    kzGame::SetTrackFogColour(c[0], c[1], c[2]);
    output = "Ok.";
}

void FogInfo(void*, const char*, TString& output) { output = kzGame::GetFogInfo(); }

// --- network ----------------------------------------------------------------------------------------

const char* OnOff(bool on) { return on ? "on" : "off"; }

void Net(void*, const char* args, TString& output)
{
    // The manager and the diagnostics are both required before a word is looked at, so every
    // branch below may use g_pNetDiag.
    NetManager* manager = g_pNetManager;
    if (!manager)
    {
        output = "Network systems aren't active";
        return;
    }
    if (!g_pNetDiag)
    {
        output = "Network debug systems aren't active";
        return;
    }
    const auto words = Words(args);
    if (words.empty())
    {
        output = "Bad parameters";
        return;
    }
    const std::string& what = words[0];
    const bool hasValue = words.size() >= 2;
    // on and off are both false when the second word is missing or is something else. Branches use
    // that third state in different ways, so one flag would not be enough.
    const bool on = hasValue && SameNoCase(words[1], "on");
    const bool off = hasValue && SameNoCase(words[1], "off");
    GameOptions* options = Options();
    if (SameNoCase(what, "level"))
    {
        int32_t level = 0;
        // The number is optional; "net level" alone reports the current level.
        if (hasValue && ToInt(words[1], level))
            g_pNetDiag->m_nLevel = level;
        output = TString::Format("Running at net debug level %d", g_pNetDiag->m_nLevel);
    }
    else if (SameNoCase(what, "render"))
    {
        // "render" with neither on nor off flips the display. "text" and "players" demand one of
        // the two words, and without it fall through the chain to "Bad parameters".
        kzGame::s_bNetDiagDisplay = on ? 1 : off ? 0 : uint8_t(!kzGame::s_bNetDiagDisplay);
        output = kzGame::s_bNetDiagDisplay ? "Network diag display is on" : "Network diag display is off";
    }
    else if (SameNoCase(what, "text") && (on || off))
    {
        net_bDiagShowLines = on;
        output = on ? "Network debug text is on" : "Network debug text is off";
    }
    else if (SameNoCase(what, "players") && (on || off))
    {
        net_bDiagShowPlayers = on;
        output = on ? "Player list is on" : "Player list is off";
    }
    else if (SameNoCase(what, "addLag") && hasValue)
    {
        // One number sets both ends: "addLag 0.1" gives 0.1 and 0.1, "addLag 0.05 0.2" gives a
        // range. Both words are parsed before either is stored, so a bad second word keeps the old
        // lag. Negative values are stored as 0.
        float lag[2] = {0.0f, 0.0f};
        if (!ToFloat(words[1], lag[0]))
        {
            output = "Bad parameters";
            return;
        }
        lag[1] = lag[0];
        if (words.size() >= 3 && !ToFloat(words[2], lag[1]))
        {
            output = "Bad parameters";
            return;
        }
        kzGame::s_fSimulatedLagMin = lag[0] < 0.0f ? 0.0f : lag[0];
        kzGame::s_fSimulatedLagMax = lag[1] < 0.0f ? 0.0f : lag[1];
        output = TString::Format("Simulated Lag = %f %f", double(kzGame::s_fSimulatedLagMin),
                                 double(kzGame::s_fSimulatedLagMax));
    }
    else if (SameNoCase(what, "updateFalloff"))
    {
        float value = 0.0f;
        if (!hasValue || !ToFloat(words[1], value))
        {
            output = "Multiplier for update frequency fall of with distance";
            return;
        }
        // Set in the options in memory only. None of the "net" settings calls SaveOptions, unlike
        // the throttle commands below.
        if (options)
            options->m_fNetDataRateFalloff = value;
        output = TString::Format("updateFalloff = %f", double(value));
    }
    else if (SameNoCase(what, "maxDataRate"))
    {
        int32_t value = 0;
        if (!hasValue || !ToInt(words[1], value))
        {
            output = "Max Net Data Rate in Bytes per second";
            return;
        }
        // Typed as an integer but stored as a float, so values above 16777216 may be rounded; the
        // reply prints the integer as typed.
        if (options)
            options->m_fNetMaxDataRate = float(value);
        output = TString::Format("maxDataRate = %d", value);
    }
    else if (SameNoCase(what, "autoDataRate"))
        output = "Not implemented yet";
    else if (SameNoCase(what, "lookaheadPriority"))
    {
        float value = 0.0f;
        if (!hasValue || !ToFloat(words[1], value))
        {
            output = "Bad parameters";
            return;
        }
        if (options)
            options->m_fNetLookaheadPriority = value;
        output = TString::Format("lookaheadPriority = %f", double(value));
    }
    else
        output = "Bad parameters";
}

void Throttle(void*, const char* args, TString& output)
{
    GameOptions* options = Options();
    const auto words = Words(args);
    // Only the exact words "1" and "0" change anything; other input just reports the state.
    if (options && !words.empty() && (words[0] == "1" || words[0] == "0"))
    {
        options->m_bNetThrottleMessages = words[0] == "1";
        // The option is what gets saved, and the manager holds the live copy. Both are set so that
        // the change applies to a running network as well.
        if (g_pNetManager)
            g_pNetManager->m_bThrottleOn = options->m_bNetThrottleMessages;
        SaveOptions();
    }
    // The options decide the report when they exist; otherwise the manager's live state is shown,
    // or off when there is no manager either.
    const bool on = options ? options->m_bNetThrottleMessages : (g_pNetManager && g_pNetManager->m_bThrottleOn);
    output = TString::Format("Throttling is %s", OnOff(on));
}

// Serves throttlebytes, whose user value is non-null, and throttlemsgs, whose user value is null.
// Unlike Throttle it has no query form: without a number, or without options, it returns silently.
void ThrottleCount(void* bytes, const char* args, TString& output)
{
    GameOptions* options = Options();
    const auto words = Words(args);
    int32_t value = 0;
    if (!options || words.empty() || !ToInt(words[0], value))
        return;
    if (bytes)
    {
        // Each branch sets the option and then the live manager, if there is one. The save shared
        // by both comes last so that it writes the new count.
        options->m_iNetThrottleByteCount = value;
        if (g_pNetManager)
            g_pNetManager->m_iThrottleByteCount = value;
        output = TString::Format("Throttle byte count is %d", value);
    }
    else
    {
        options->m_iNetThrottleMsgCount = value;
        if (g_pNetManager)
            g_pNetManager->m_iThrottleMessageCount = value;
        output = TString::Format("Throttle message count is %d", value);
    }
    SaveOptions();
}

void NetCarFactor(void*, const char* args, TString& output)
{
    const auto words = Words(args);
    float value = 0.0f;
    // The number is optional; the reply reads the offset back through its getter.
    if (!words.empty() && ToFloat(words[0], value))
        net_SetInputFrameOffset(value);
    output = TString::Format("%f", double(net_GetInputFrameOffset()));
}

void Say(void*, const char* args, TString& output)
{
    // The raw argument is sent, not the split words, so the message keeps its spacing.
    if (g_pNetManager && args)
        g_pNetManager->SendChatMessage(args);
    output = "Ok.";
}

void Name(void*, const char* args, TString& output)
{
    // Unlike most handlers this one works only inside a network game, and it needs a network node
    // to send through.
    if (!InNetworkGame() || kzGame::s_bDedicated || !g_pNetManager || !g_pNetManager->GetNode() || !args)
        return;
    while (*args == ' ' || *args == '\t')
        ++args;
    // At most 15 bytes are kept, with inner blanks: "The Fastest Driver" becomes "The Fastest
    // Dri". The reply shows the shortened name.
    const std::string name(args, std::min<size_t>(std::strlen(args), 15));
    g_pNetManager->GetNode()->SendPlayerName(name.c_str());
    output = TString::Format("Name changed to %s\n", name.c_str());
}

void WastePlayer(void*, const char*, TString& output)
{
    // Runs only on the host of a network game, and each refusal has its own reply.
    if (!InNetworkGame() || !g_pNetManager)
    {
        output = "only works in network games";
        return;
    }
    if (!g_pNetManager->IsHosting())
    {
        output = "only works on the server";
        return;
    }
    // The first other player with a car in the session.
    CarDriver* victim = nullptr;
    if (g_pBleakDB)
        for (void* item : g_pBleakDB->m_Players)
        {
            PlayerInfo* player = static_cast<PlayerInfo*>(item);
            // Players without a vehicle are passed over, as there would be no car to waste.
            if (player != kzGame::s_pLocalPlayer && player->m_pVehicle)
            {
                victim = player->m_pVehicle;
                break;
            }
        }
    if (!victim)
    {
        output = "no active player to waste";
        return;
    }
    // Wasted as by the local car, the way the server takes a client's wasted-by report.
    victim->m_Car.m_Damage.m_PartDamage[0] = 99;
    // Must follow the damage set just above, which is what it checks. The blame flags are
    // rewritten after it, so whatever it leaves in those two bits is replaced.
    victim->m_Car.CheckWasted();
    uint32_t& flags = victim->m_Car.m_Damage.m_DamageFlags;
    // Both bits are cleared first so that exactly one is set afterwards: the local car is blamed
    // if it exists and is not the victim, otherwise the victim itself.
    flags &= ~(NET_WASTED_BY_CAR | NET_WASTED_SELF);
    if (kzGame::s_pLocalCar && static_cast<CarDriver*>(kzGame::s_pLocalCar) != victim)
    {
        flags |= NET_WASTED_BY_CAR;
        victim->m_Car.m_Damage.m_DamageSource = kzGame::s_pLocalCar;
    }
    else
        flags |= NET_WASTED_SELF;
    output = "wasting a player...";
}

// --- variables --------------------------------------------------------------------------------------

// Names kept scrambled in the program's data, in slots of one size so that they fit in tables.
struct StoredName
{
    // Holds up to 23 characters and the terminator.
    char text[24];
    const char* c_str() const { return text; }
};
template <size_t N>
consteval StoredName Scramble(const char (&plain)[N])
{
    // N counts the literal's terminator, so a 23-character name gives N = 24 and just fits.
    static_assert(N <= sizeof(StoredName::text), "a longer name needs a larger slot");
    // Zero-filling supplies the terminator, since the loop leaves out the literal's own.
    StoredName out{};
    for (size_t i = 0; i + 1 < N; ++i)
    {
        // XOR undoes itself, so applying the same key again restores the name. The key repeats for
        // names longer than it is.
        out.text[i] = char(plain[i] ^ CONSOLE_SCRAMBLE_KEY[i % CONSOLE_SCRAMBLE_KEY_LENGTH]);
        // A character equal to its key character would give 0 and cut the name short. Because the
        // function is consteval, this throw stops the build instead of running in the game.
        if (out.text[i] == 0)
            throw "a name character scrambles to the terminator";
    }
    return out;
}

struct Variable
{
    StoredName name;
    // Points at the game's live switch, not at a copy of it.
    uint8_t* value;
};
}  // namespace

void Console_Stats(void*, const char* args, TString& output)
{
    // Null is replaced with an empty string, which matches no sub-command and ends in the "error"
    // reply.
    const char* text = args ? args : "";
    while (*text == ' ' || *text == '\t')
        ++text;
    const char* end = text;
    while (*end && *end != ' ' && *end != '\t')
        ++end;
    // The line is kept in two forms. word and end let "profile" receive the untouched rest of the
    // line, while words serves "occluders", which wants a separate number.
    const std::string word(text, size_t(end - text));
    const auto words = Words(args);
    if (SameNoCase(word, "profile"))
        StatsProfile(end, output);
    else if (SameNoCase(word, "stats"))
    {
        kzGame::s_bGeometryStats = !kzGame::s_bGeometryStats;
        output = kzGame::s_bGeometryStats ? "Geometry stats On\n" : "Geometry stats Off\n";
        output.Append(kzGame::GetRenderStats().c_str());
    }
    else if (SameNoCase(word, "static"))
    {
        kzGame::s_bStaticCollisionView = !kzGame::s_bStaticCollisionView;
        output = "Ok.";
    }
    else if (SameNoCase(word, "dynamic"))
    {
        // One dump per command; there is no state to toggle, unlike most of its neighbours.
        kzGame::DumpDynamicStats();
        output = "Ok.";
    }
    else if (SameNoCase(word, "specialvols"))
    {
        kzGame::s_bSpecialVolumeView = !kzGame::s_bSpecialVolumeView;
        output = kzGame::s_bSpecialVolumeView ? "Volumes Renderering is ON" : "Volumes Renderering is OFF";
    }
    else if (SameNoCase(word, "memory"))
    {
        kzGame::s_bMemoryStats = !kzGame::s_bMemoryStats;
        output = kzGame::s_bMemoryStats ? "Memory stats ON\n" : "Memory stats OFF\n";
        output.Append(kzGame::GetMemoryStats().c_str());
    }
    else if (SameNoCase(word, "occluders"))
        StatsOccluders(words, output);
    else if (SameNoCase(word, "netstats"))
    {
        // Refused before the flip, so the flag does not change outside a network game.
        if (!InNetworkGame())
        {
            output = "No network game in progress.";
            return;
        }
        net_bShowNetStats = !net_bShowNetStats;
        output = net_bShowNetStats ? "NetStats are On\n" : "NetStats are Off\n";
        output.Append(kzGame::GetNetStats().c_str());
    }
    else if (SameNoCase(word, "droppackets"))
    {
        g_TNetSwitches.bDropPackets = !g_TNetSwitches.bDropPackets;
        output = g_TNetSwitches.bDropPackets ? "Dropping guaranteed packets is ON\n"
                                             : "Dropping guaranteed packets is OFF\n";
        output.Append(kzGame::GetPacketDropWarning().c_str());
    }
    else if (SameNoCase(word, "framerate"))
        output = TString::Format("Framerate is %f", double(kzGame::s_fFrameRate));
    else if (SameNoCase(word, "dumpmem"))
    {
        dbg_DumpMemoryStats();
        output = "done\n";
    }
    else
        output = "error";
}

namespace
{
// One row of the command table. user is handed to the handler and tells apart the commands that
// share one, such as the three centre commands.
struct Command
{
    StoredName name;
    TConsoleCallback callback;
    void* user;
};
// Both Console_RegisterDebug and Console_DebugStoredNames walk this table, so a new row is
// registered and listed without further changes. When a handler serves several rows, its user
// value must match what the handler tests for.
const Command kCommands[] = {
    {Scramble("debugdraw"), DebugDraw, nullptr},
    {Scramble("velocity"), Velocity, nullptr},
    {Scramble("suspension"), Suspension, nullptr},
    {Scramble("cartune2"), CarTune, reinterpret_cast<void*>(intptr_t(1))},
    {Scramble("cartune1"), CarTune, nullptr},
    {Scramble("centrex"), Centre, reinterpret_cast<void*>(intptr_t(0))},
    {Scramble("centrey"), Centre, reinterpret_cast<void*>(intptr_t(1))},
    {Scramble("centrez"), Centre, reinterpret_cast<void*>(intptr_t(2))},
    {Scramble("apo"), Apo, nullptr},
    {Scramble("breakbits"), BreakBits, nullptr},
    {Scramble("bend"), BendCar, nullptr},
    {Scramble("enginesound"), EngineSound, nullptr},
    {Scramble("font"), Font, nullptr},
    {Scramble("sfxinfo"), SfxInfo, nullptr},
    {Scramble("mousecampos"), MouseCamPos, nullptr},
    {Scramble("stats"), Console_Stats, nullptr},
    {Scramble("cockpit"), Cockpit, nullptr},
    {Scramble("names"), Names, nullptr},
    {Scramble("shadows"), Shadows, nullptr},
    {Scramble("lights"), Lights, nullptr},
    {Scramble("net"), Net, nullptr},
    {Scramble("detail"), Detail, nullptr},
    {Scramble("pedflag"), PedFlag, nullptr},
    {Scramble("reloadbridges"), ReloadBridges, nullptr},
    {Scramble("skyfog"), SkyFog, nullptr},
    {Scramble("skyfogcolour"), SkyFogColour, nullptr},
    {Scramble("skyfognearfar"), SkyFogNearFar, nullptr},
    {Scramble("trackfog"), TrackFog, nullptr},
    {Scramble("trackfogdist"), TrackFogDist, nullptr},
    {Scramble("trackfogoffset"), TrackFogOffset, nullptr},
    {Scramble("trackfogcolour"), TrackFogColour, nullptr},
    {Scramble("foginfo"), FogInfo, nullptr},
    {Scramble("netcarfactor"), NetCarFactor, nullptr},
    {Scramble("say"), Say, nullptr},
    {Scramble("throttle"), Throttle, nullptr},
    {Scramble("throttlemsgs"), ThrottleCount, nullptr},
    {Scramble("throttlebytes"), ThrottleCount, reinterpret_cast<void*>(intptr_t(1))},
    {Scramble("steerangle"), SteerAngle, nullptr},
    {Scramble("steerspeed"), SteerSpeed, nullptr},
    {Scramble("name"), Name, nullptr},
    {Scramble("wasteplayer"), WastePlayer, nullptr},
};
// Kept out of the table because its user value is the console being registered on, which is known
// only at run time.
constexpr StoredName kTranslate = Scramble("translate");

// Builds a new list on each call. The value pointers refer to static switches and outlast the
// list; the names live inside it and do not.
std::vector<Variable> Variables()
{
    TGameEnables& e = kzGame::s_Enables;
    return {
        {Scramble("opponentsdraw"), &e.bOpponentsDraw}, {Scramble("pathfollowers"), &e.bPathFollowers},
        {Scramble("raceend"), &e.bRaceEnd},             {Scramble("aipaths"), &e.bAIPaths},
        {Scramble("explosions"), &e.bExplosions},       {Scramble("checkpoints"), &e.bCheckpoints},
        {Scramble("effects"), &e.bEffects},             {Scramble("hud"), &e.bHud},
        {Scramble("radar"), &e.bRadar},                 {Scramble("sound"), &e.bSound},
        {Scramble("world"), &e.bWorld},                 {Scramble("animsequences"), &e.bAnimSequences},
        {Scramble("missions"), &e.bMissions},           {Scramble("replayrecord"), &e.bReplayRecording},
        {Scramble("tasks"), &e.bTasks},                 {Scramble("skyclear"), &e.bSkyClear},
        {Scramble("staticmeshes"), &e.bStaticMeshes},   {Scramble("animprops"), &e.bAnimProps},
        {Scramble("underwatertint"), &e.bUnderwaterTint}, {Scramble("frameclamp"), &kzGame::s_bClampFrameTime},
    };
}
}  // namespace

void Console_RegisterDebug(TConsole* console)
{
    if (!console)
        return;
    for (const Command& c : kCommands)
        console->AddCommand(c.name.c_str(), c.callback, c.user, true);
    console->AddCommand(kTranslate.c_str(), Translate, console, true);

    // The temporary list lives until the loop ends, so the name pointers passed here are good only
    // that long.
    for (const Variable& v : Variables())
        console->AddBoolVar(v.name.c_str(), v.value, true);
}

// Deleting a null font does nothing, so missing fonts and repeated calls need no special case.
void kzGame::FreeConsoleFonts()
{
    for (TestFont& f : s_TestFonts)
    {
        delete f.font;
        f.font = nullptr;
    }
    // Lets the next font command load the fonts again. s_pFontTest is cleared as well because it
    // points into the set just deleted, and DrawConsoleDebug would otherwise draw with it.
    s_bTestFontsMade = false;
    s_pFontTest = nullptr;
}

void kzGame::DrawConsoleDebug()
{
    if (s_bSfxInfo)
        Sound_DebugDrawVoices();
    // The text position is scaled with the screen: at a scale of 1.5 on both axes, (20, 60)
    // becomes (30, 90).
    if (s_pFontTest)
        s_pFontTest->DrawStringScaled(20.0f * s_fScreenScaleX, 60.0f * s_fScreenScaleY, s_fFontTestScale, 0xFFFFFFFFu,
                                      s_FontTestText.c_str());
}

std::vector<const char*> Console_DebugStoredNames()
{
    // Static because the returned pointers point into these entries; with a local list they would
    // dangle once the function returned. The command names already have static storage.
    static const std::vector<Variable> variables = Variables();
    std::vector<const char*> names;
    for (const Command& c : kCommands)
        names.push_back(c.name.c_str());
    names.push_back(kTranslate.c_str());
    for (const Variable& v : variables)
        names.push_back(v.name.c_str());
    return names;
}
