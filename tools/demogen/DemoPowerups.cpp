#include "tools/demogen/DemoPowerups.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>

#include "library/foundation/TLex.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "platform/audio/AudioWav.h"

const char* const DEMO_POWERUP_ICON_MODELS[DEMO_POWERUP_ICONS] = {
    "NewIconsHELMET.hie",       "NewIconsENGINE.hie",       "NewIconsFIST.hie",
    "NewIconsAPOall.hie",       "NewIconsWADOCASH.hie",     "NewIconsTIME.hie",
    "NewIconsSPANNER.hie",      "NewIconsPEDSIGN.hie",      "BombPiececube1.hie",
    "Oil_DrumDrum_null.hie",    "fuseFuse_NULL.hie",        "EnginePartobj3.hie",
    "DingablesMoneyBagPowerup.hie", "DingablesArtilleryShellPow.hie", "NewIconsRANDOM.hie",
};

const char* const DEMO_POWERUP_SAMPLES[DEMO_POWERUP_SAMPLE_COUNT] = {
    "POWERUP", "POWERUP_RESP", "POWERUPFAIL", "ROOJUMP", "BOING1", "ZAP1", "FLAMETHROWER", "GRENADE1", "OILSLICK",
};

namespace
{
constexpr float PI = std::numbers::pi_v<float>;

// Internal name (after "POWERUP_") and the British name, by type.
struct TTypeName
{
    const char* internal;
    const char* name;
};
const TTypeName kNames[DEMO_POWERUP_TYPES] = {
    {"NONE", "None"},
    {"ARMOUR_UPGRADE", "Armour upgrade"},
    {"POWER_UPGRADE", "Power upgrade"},
    {"OFFENSIVE_UPGRADE", "Offensive upgrade"},
    {"ALL_UPGRADE", "Upgrade all round"},
    {"ARMOUR_UPGRADE_X2", "Double armour upgrade"},
    {"POWER_UPGRADE_X2", "Double power upgrade"},
    {"OFFENSIVE_UPGRADE_X2", "Double offensive upgrade"},
    {"ALL_UPGRADE_X2", "Double upgrade all round"},
    {"ARMOUR_FILL", "Armour filled"},
    {"POWER_FILL", "Power filled"},
    {"OFFENSIVE_FILL", "Offensive filled"},
    {"ALL_FILL", "Everything filled"},
    {"ARMOUR_SLOT", "Armour slot"},
    {"POWER_SLOT", "Power slot"},
    {"OFFENSIVE_SLOT", "Offensive slot"},
    {"ALL_SLOT", "Slots all round"},
    {"ARMOUR_SLOT_X2", "Two armour slots"},
    {"POWER_SLOT_X2", "Two power slots"},
    {"OFFENSIVE_SLOT_X2", "Two offensive slots"},
    {"ALL_SLOT_X2", "Two slots all round"},
    {"NO_BRAKES", "No brakes"},
    {"CATCHER", "Power-up catcher"},
    {"SPARE_23", "Spare"},
    {"ENGINE_BOOST", "Engine boost"},
    {"MEGA_ENGINE", "Mega engine"},
    {"HYPER_ENGINE", "Hyper engine"},
    {"BOOSTER", "Booster"},
    {"TURBO", "Turbo"},
    {"INVULNERABLE", "Invulnerable"},
    {"STEADY_IN_WATER", "Steady in water"},
    {"BLOW_APART", "Blown apart"},
    {"WALL_CLIMBER", "Wall climber"},
    {"HOPPER", "Hopper"},
    {"SOFT_SUSPENSION", "Soft suspension"},
    {"GREASED_TYRES", "Greased tyres"},
    {"FAST_MOTION", "Fast motion"},
    {"HANDBRAKE_STOP", "Dead stop"},
    {"SOLID_GRANITE", "Solid granite"},
    {"NO_SUSPENSION", "No suspension"},
    {"GRIPPY_TYRES", "Grippy tyres"},
    {"JUMPS", "Jumps"},
    {"REVERSED_STEERING", "Reversed steering"},
    {"STUCK_THROTTLE", "Stuck throttle"},
    {"PED_SLOW", "Slow pedestrians"},
    {"PED_GIANTS", "Giant pedestrians"},
    {"PED_STICKY", "Sticky pedestrians"},
    {"PED_HURRIED", "Hurried pedestrians"},
    {"PED_ON_RADAR", "Pedestrians on radar"},
    {"PED_ZAPPER", "Pedestrian zapper"},
    {"PED_FIREPROOF", "Fireproof pedestrians"},
    {"PED_EXPLODING", "Exploding pedestrians"},
    {"PED_BLIND", "Blind pedestrians"},
    {"PED_DIZZY", "Dizzy pedestrians"},
    {"PED_DEAF", "Deaf pedestrians"},
    {"PED_SLOW_MOTION", "Slow-motion pedestrians"},
    {"PED_MINI", "Mini pedestrians"},
    {"PED_DUD", "Pedestrian dud"},
    {"PED_STUNNED", "Stunned pedestrians"},
    {"PED_GHOSTS", "Ghost pedestrians"},
    {"PED_PANIC", "Panicking pedestrians"},
    {"PED_HARD", "Hard pedestrians"},
    {"PED_FLOATING", "Floating pedestrians"},
    {"PED_ANGRY", "Angry pedestrians"},
    {"PED_TALL", "Tall pedestrians"},
    {"PED_FLAT", "Flat pedestrians"},
    {"PED_PUNCH", "Pedestrian punch"},
    {"PED_MAGNET", "Pedestrian magnet"},
    {"TIME_BONUS", "Time bonus"},
    {"TIME_LOCK", "Time lock"},
    {"TIME_UNLOCK", "Time unlock"},
    {"CASH", "Cash"},
    {"BIG_CASH", "Big cash"},
    {"FREE_REPAIRS", "Free repairs"},
    {"INSTANT_REPAIR", "Instant repair"},
    {"FREE_RECOVERY", "Free recovery"},
    {"CLEANSER", "Cleanser"},
    {"CAR_SWAPPER", "Car swapper"},
    {"OPPONENTS_FROZEN", "Frozen opponents"},
    {"COPS_FROZEN", "Frozen cops"},
    {"OPPONENTS_BOOSTED", "Boosted opponents"},
    {"COPS_BOOSTED", "Boosted cops"},
    {"REPULSOR", "Repulsor"},
    {"LOW_GRAVITY", "Low gravity"},
    {"BOUNCY_CAR", "Bouncy car"},
    {"WOBBLY_VIEW", "Wobbly view"},
    {"HEAVY_GRAVITY", "Heavy gravity"},
    {"RANDOM", "Mystery"},
    {"RANDOM_PEDESTRIAN", "Mystery pedestrians"},
    {"RANDOM_CAR", "Mystery car effect"},
    {"RANDOM_HANDLING", "Mystery handling"},
    {"LAND_MINES", "Land mines"},
    {"OIL_SLICKS", "Oil slicks"},
    {"FLAMETHROWER", "Flamethrower"},
    {"MORTAR", "Mortar"},
    {"BIG_BOMB", "Big bomb"},
    {"SPARE_96", "Spare"},
    {"MORTAR_TAIL", "Mortar tail"},
    {"TAIL_RELEASE", "Tail release"},
    {"BATTERING_RAM", "Battering ram"},
    {"MISSION_ITEM_1", "Mission item 1"},
    {"MISSION_ITEM_2", "Mission item 2"},
    {"MISSION_ITEM_3", "Mission item 3"},
    {"MISSION_ITEM_4", "Mission item 4"},
    {"MISSION_ITEM_5", "Mission item 5"},
    {"MISSION_ITEM_6", "Mission item 6"},
    {"HOVER", "Hover"},
    {"SPIKES", "Spikes"},
    {"SMOKE_CANISTERS", "Smoke canisters"},
    {"BAD_GAS", "Bad gas"},
    {"METEOR_STORM", "Meteor storm"},
};

// American spelling of the British names: only these two words differ.
std::string American(const char* uk)
{
    std::string s = uk;
    for (const auto& [from, to] : {std::pair<const char*, const char*>{"rmour", "rmor"}, {"tyres", "tires"}})
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at))
            s.replace(at, std::string(from).size(), to);
    return s;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// ---- icon shapes ------------------------------------------------------------------------------
// A shape is built of parts, each closed round a centre of its own: a triangle's winding is chosen so
// that its normal points away from that centre, which holds for the star-shaped parts below.
struct Mesh
{
    std::vector<Vec3> corners;
    std::vector<THieMeshTriangle> triangles;

    void Triangle(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& centre, uint32_t colour)
    {
        Vec3 n = CrossProduct(b - a, c - a);
        const float len = n.Length();
        if (len < 1e-8f)
            return;
        n = n * (1.0f / len);
        const Vec3 mid = (a + b + c) * (1.0f / 3.0f);
        const bool outward = DotProduct(n, mid - centre) >= 0.0f;
        if (!outward)
            n = n * -1.0f;
        // Lit from above: a face turned away from the sky is drawn darker, so the shape reads as solid.
        const float shade = 0.55f + 0.45f * std::max(0.0f, n.y) + 0.15f * std::max(0.0f, n.z);
        const uint32_t rgb = Scaled(colour, std::min(1.0f, shade));
        const int32_t base = int32_t(corners.size());
        corners.push_back(a);
        corners.push_back(outward ? b : c);
        corners.push_back(outward ? c : b);
        // The renderer's front faces wind the other way round from the normal, as the block's boxes do.
        triangles.push_back(THieMeshTriangle{{{base, rgb, 0, 0, n}, {base + 2, rgb, 1, 1, n}, {base + 1, rgb, 1, 0, n}}});
    }

    static uint32_t Scaled(uint32_t rgb, float f)
    {
        const auto c = [&](int shift) { return uint32_t(std::lround(float((rgb >> shift) & 255u) * f)) << shift; };
        return c(16) | c(8) | c(0);
    }
};

// The local frame of a part: u and v span its cross-section, w its axis.
struct Frame
{
    Vec3 origin, u, v, w;
    Vec3 At(float a, float b, float c) const { return origin + u * a + v * b + w * c; }
};

Frame Upright(const Vec3& at)
{
    return Frame{at, Vec3{1, 0, 0}, Vec3{0, 0, 1}, Vec3{0, 1, 0}};
}
Frame Facing(const Vec3& at)
{
    return Frame{at, Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
}
Frame Sideways(const Vec3& at)
{
    return Frame{at, Vec3{0, 0, 1}, Vec3{0, 1, 0}, Vec3{1, 0, 0}};
}

// A polygon of (a, b) points round the frame's axis, extruded from w0 to w1 and capped.
void Extrude(Mesh& m, const Frame& f, const std::vector<std::pair<float, float>>& poly, float w0, float w1,
             uint32_t colour)
{
    const Vec3 centre = f.At(0, 0, 0.5f * (w0 + w1));
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i)
    {
        const auto [a0, b0] = poly[i];
        const auto [a1, b1] = poly[(i + 1) % n];
        const Vec3 p0 = f.At(a0, b0, w0), p1 = f.At(a1, b1, w0), q0 = f.At(a0, b0, w1), q1 = f.At(a1, b1, w1);
        m.Triangle(p0, p1, q1, centre, colour);
        m.Triangle(p0, q1, q0, centre, colour);
        m.Triangle(f.At(0, 0, w0), p1, p0, centre, colour);
        m.Triangle(f.At(0, 0, w1), q0, q1, centre, colour);
    }
}

std::vector<std::pair<float, float>> Ring(int n, float r, float phase = 0.0f)
{
    std::vector<std::pair<float, float>> poly;
    for (int i = 0; i < n; ++i)
    {
        const float a = phase + 2.0f * PI * float(i) / float(n);
        poly.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return poly;
}

void Box(Mesh& m, const Vec3& centre, const Vec3& half, uint32_t colour)
{
    Extrude(m, Upright(centre), {{-half.x, -half.z}, {half.x, -half.z}, {half.x, half.z}, {-half.x, half.z}},
            -half.y, half.y, colour);
}

// A solid of revolution about the frame's axis: rings of (radius, height) from the bottom up, each
// end closed at the axis.
void Lathe(Mesh& m, const Frame& f, const std::vector<std::pair<float, float>>& profile, int n, uint32_t colour)
{
    const float lo = profile.front().second, hi = profile.back().second;
    const Vec3 centre = f.At(0, 0, 0.5f * (lo + hi));
    const auto at = [&](size_t ring, int i) {
        const float a = 2.0f * PI * float(i % n) / float(n);
        const auto [r, h] = profile[ring];
        return f.At(r * std::cos(a), r * std::sin(a), h);
    };
    for (size_t k = 0; k + 1 < profile.size(); ++k)
        for (int i = 0; i < n; ++i)
        {
            m.Triangle(at(k, i), at(k, i + 1), at(k + 1, i + 1), centre, colour);
            m.Triangle(at(k, i), at(k + 1, i + 1), at(k + 1, i), centre, colour);
        }
    for (int i = 0; i < n; ++i)
    {
        m.Triangle(f.At(0, 0, lo), at(0, i + 1), at(0, i), centre, colour);
        m.Triangle(f.At(0, 0, hi), at(profile.size() - 1, i), at(profile.size() - 1, i + 1), centre, colour);
    }
}

// The icons, each some 0.8 across about its origin, in the order of DEMO_POWERUP_ICON_MODELS.
Mesh Icon(int index)
{
    Mesh m;
    switch (index)
    {
    case 0:  // helmet: a blue dome on a brim, a visor slot across the front
        Lathe(m, Upright({0, -0.1f, 0}), {{0.4f, 0.0f}, {0.37f, 0.16f}, {0.27f, 0.3f}, {0.1f, 0.38f}}, 8, 0x2F5FC8u);
        Lathe(m, Upright({0, -0.13f, 0}), {{0.46f, 0.0f}, {0.46f, 0.05f}}, 8, 0x1C3A80u);
        Box(m, {0, 0.05f, 0.36f}, {0.22f, 0.04f, 0.04f}, 0x101820u);
        break;
    case 1:  // engine: a red block with two cylinders standing on it
        Box(m, {0, -0.1f, 0}, {0.35f, 0.18f, 0.22f}, 0xC02A20u);
        Lathe(m, Upright({-0.15f, 0.08f, 0}), {{0.1f, 0.0f}, {0.1f, 0.22f}}, 6, 0x909090u);
        Lathe(m, Upright({0.15f, 0.08f, 0}), {{0.1f, 0.0f}, {0.1f, 0.22f}}, 6, 0x909090u);
        break;
    case 2:  // fist: four orange knuckles over a palm, the thumb across
        Box(m, {0, -0.08f, 0}, {0.28f, 0.2f, 0.16f}, 0xE07828u);
        for (int k = 0; k < 4; ++k)
            Box(m, {-0.21f + 0.14f * float(k), 0.18f, 0.02f}, {0.06f, 0.07f, 0.13f}, 0xF09040u);
        Box(m, {0.05f, -0.05f, 0.19f}, {0.2f, 0.06f, 0.05f}, 0xD06818u);
        break;
    case 3:  // all three upgrades: blue, red and orange slabs stacked and turned
        Extrude(m, Upright({0, -0.22f, 0}), Ring(4, 0.38f, PI / 4), -0.08f, 0.08f, 0x2F5FC8u);
        Extrude(m, Upright({0, 0.0f, 0}), Ring(4, 0.32f, 0.0f), -0.08f, 0.08f, 0xC02A20u);
        Extrude(m, Upright({0, 0.22f, 0}), Ring(4, 0.26f, PI / 4), -0.08f, 0.08f, 0xE07828u);
        break;
    case 4:  // cash: a wad of green notes, a paper band round its middle
        for (int k = 0; k < 3; ++k)
            Box(m, {0.02f * float(k), -0.12f + 0.1f * float(k), -0.02f * float(k)}, {0.4f, 0.045f, 0.2f}, 0x2FA040u);
        Box(m, {0.02f, 0.0f, -0.02f}, {0.07f, 0.2f, 0.22f}, 0xE8E0C0u);
        break;
    case 5:  // time: an upright yellow clock face with two dark hands
        Extrude(m, Facing({0, 0, 0}), Ring(12, 0.4f), -0.06f, 0.06f, 0xF0D030u);
        Box(m, {0, 0.12f, 0.08f}, {0.025f, 0.16f, 0.02f}, 0x202020u);
        Box(m, {0.1f, 0, 0.08f}, {0.12f, 0.025f, 0.02f}, 0x202020u);
        break;
    case 6:  // spanner: a grey bar with a ring at each end
        Box(m, {0, 0, 0}, {0.3f, 0.05f, 0.06f}, 0xA8B0B8u);
        Extrude(m, Facing({-0.34f, 0, 0}), Ring(6, 0.13f), -0.05f, 0.05f, 0x8890A0u);
        Extrude(m, Facing({0.34f, 0, 0}), Ring(6, 0.13f, PI / 6), -0.05f, 0.05f, 0x8890A0u);
        break;
    case 7:  // pedestrian sign: a red warning triangle on a post
        Extrude(m, Facing({0, 0.12f, 0}), Ring(3, 0.3f, PI / 2), -0.04f, 0.04f, 0xE02020u);
        Extrude(m, Facing({0, 0.1f, 0.05f}), Ring(3, 0.18f, PI / 2), -0.01f, 0.01f, 0xF4F4F4u);
        Box(m, {0, -0.25f, 0}, {0.03f, 0.18f, 0.03f}, 0x606060u);
        break;
    case 8:  // bomb piece: a black cube with a yellow fuse
        Box(m, {0, -0.05f, 0}, {0.28f, 0.28f, 0.28f}, 0x282828u);
        Lathe(m, Upright({0, 0.23f, 0}), {{0.04f, 0.0f}, {0.04f, 0.16f}}, 5, 0xE0C030u);
        break;
    case 9:  // oil drum: a dark green drum with two light bands
        Lathe(m, Upright({0, -0.35f, 0}), {{0.26f, 0.0f}, {0.26f, 0.7f}}, 10, 0x206030u);
        Lathe(m, Upright({0, -0.15f, 0}), {{0.28f, 0.0f}, {0.28f, 0.04f}}, 10, 0xC0C8C0u);
        Lathe(m, Upright({0, 0.13f, 0}), {{0.28f, 0.0f}, {0.28f, 0.04f}}, 10, 0xC0C8C0u);
        break;
    case 10:  // fuse: a long brown cord lying across, a white spark at one end
        Lathe(m, Sideways({0, 0, 0}), {{0.05f, -0.38f}, {0.05f, 0.3f}}, 6, 0x8A5A28u);
        Extrude(m, Upright({0.36f, 0, 0}), Ring(4, 0.1f, PI / 4), -0.1f, 0.1f, 0xFFF0A0u);
        break;
    case 11:  // engine part: a steel gear wheel standing upright
    {
        std::vector<std::pair<float, float>> gear;
        for (int i = 0; i < 16; ++i)
        {
            const float a = 2.0f * PI * float(i) / 16.0f;
            const float r = (i & 1) ? 0.3f : 0.4f;
            gear.emplace_back(r * std::cos(a), r * std::sin(a));
        }
        Extrude(m, Facing({0, 0, 0}), gear, -0.07f, 0.07f, 0x8890A0u);
        Lathe(m, Facing({0, 0, 0}), {{0.08f, -0.12f}, {0.08f, 0.12f}}, 6, 0x505860u);
        break;
    }
    case 12:  // money bag: a tan sack tied at the neck, a gold tag
        Lathe(m, Upright({0, -0.38f, 0}), {{0.22f, 0.0f}, {0.34f, 0.2f}, {0.26f, 0.45f}, {0.08f, 0.56f}}, 8, 0xC8A060u);
        Lathe(m, Upright({0, 0.18f, 0}), {{0.1f, 0.0f}, {0.16f, 0.16f}}, 8, 0xB08848u);
        Box(m, {0, -0.08f, 0.3f}, {0.1f, 0.1f, 0.02f}, 0xF0C020u);
        break;
    case 13:  // artillery shell: a brass case under a grey pointed head
        Lathe(m, Upright({0, -0.4f, 0}), {{0.17f, 0.0f}, {0.17f, 0.42f}}, 8, 0xB08830u);
        Lathe(m, Upright({0, 0.02f, 0}), {{0.17f, 0.0f}, {0.14f, 0.18f}, {0.07f, 0.32f}, {0.01f, 0.38f}}, 8, 0x707880u);
        break;
    default:  // random: a magenta double pyramid with a white band
        Lathe(m, Upright({0, -0.4f, 0}), {{0.01f, 0.0f}, {0.36f, 0.4f}, {0.01f, 0.8f}}, 4, 0xC040E0u);
        Lathe(m, Upright({0, -0.04f, 0}), {{0.3f, 0.0f}, {0.3f, 0.08f}}, 8, 0xF4F4F4u);
        break;
    }
    return m;
}

void AddIcon(std::vector<TDemoFile>& files, int index)
{
    const std::string name = DEMO_POWERUP_ICON_MODELS[index];
    const std::string base = name.substr(0, name.size() - 4);
    const Mesh mesh = Icon(index);
    std::vector<uint8_t> meshes;
    hie_AppendIndexedCornerMesh(meshes, mesh.corners, mesh.triangles);
    THieWriteDesc d;
    d.version = 2;
    d.meshCount = 1;
    d.meshNames = {base + ".mshs"};
    // 0: the group the manager draws, over the mesh.
    using Node = THieWriteDesc::Node;
    d.nodes = {Node{HNODE_GROUP, 0, 1, -1}, Node{HNODE_MESH, 0, -1, -1}};
    const std::string folder = DEMO_POWERUP_FOLDER;
    files.push_back({folder + "/" + name, Bytes(hie_WriteDescriptor(d))});
    files.push_back({folder + "/" + base + ".mshs", meshes});
}

// ---- samples ----------------------------------------------------------------------------------
struct TPowerupSample
{
    const char* file;
    float hz, slide, seconds;
    float noise;  // 0 a clean tone .. 1 all noise
    bool positional;
};
// In the order of DEMO_POWERUP_SAMPLES: the pickup rising, the respawn a soft chime, the refusal a low
// buzz, the jump a spring, the push a boing, the zap a crackle, the flame a roar, the mortar a thud,
// the oil a splash.
const TPowerupSample kSamples[DEMO_POWERUP_SAMPLE_COUNT] = {
    {"powerup.wav", 660.0f, 2.0f, 0.3f, 0.0f, true},
    {"powerup_resp.wav", 990.0f, 1.0f, 0.4f, 0.0f, true},
    {"powerupfail.wav", 120.0f, 0.9f, 0.3f, 0.2f, false},
    {"roojump.wav", 200.0f, 3.0f, 0.35f, 0.0f, false},
    {"boing1.wav", 300.0f, 0.5f, 0.45f, 0.0f, true},
    {"zap1.wav", 1800.0f, 0.7f, 0.25f, 0.7f, true},
    {"flamethrower.wav", 90.0f, 1.0f, 0.6f, 0.9f, false},
    {"grenade1.wav", 70.0f, 0.6f, 0.35f, 0.6f, true},
    {"oilslick.wav", 400.0f, 0.5f, 0.3f, 0.5f, true},
};

// Mono 8-bit at 11025 Hz from a fixed generator, so that every build writes the same bytes.
std::vector<uint8_t> Sound(const TPowerupSample& s, uint32_t seed)
{
    const int32_t rate = 11025;
    const int32_t frames = int32_t(float(rate) * s.seconds);
    std::vector<uint8_t> pcm;
    pcm.reserve(size_t(frames));
    float phase = 0.0f, smooth = 0.0f;
    for (int32_t i = 0; i < frames; ++i)
    {
        const float t = float(i) / float(frames);
        const float level = std::min(1.0f, 30.0f * t) * (1.0f - t);
        phase += 2.0f * PI * s.hz * (1.0f + (s.slide - 1.0f) * t) / float(rate);
        seed = seed * 1664525u + 1013904223u;
        smooth += 0.3f * (float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f - smooth);
        const float v = ((1.0f - s.noise) * std::sin(phase) + s.noise * 2.0f * smooth) * 0.7f * level;
        pcm.push_back(uint8_t(std::clamp(int(std::lround(128.0f + 127.0f * v)), 0, 255)));
    }
    return audio_BuildWav(1, 8, rate, pcm);
}

std::string Real(float v)
{
    std::string out;
    TLex::AppendReal(out, v);
    return out;
}
}  // namespace

// On the ring road (the block is |x|, |z| <= 30, the road out to 42), 0.8 above it, where a car's
// body passes. The car's route from the start (36, -12) runs north up the east side in its middle
// lane (x 36), west along the north side, south down the west side and east along the south side:
// the first four lie on that line ahead of the start; the rest keep to the lanes either side of it
// (x or z 32.5 or 39.5), 3.5 off the middle, beyond the reach of a car keeping to its line.
const TDemoPowerupPlacement g_DemoPowerupPlacements[DEMO_POWERUP_PLACEMENT_COUNT] = {
    // The route's own: engine boost, cash, jumps, a mystery.
    {24, {36.0f, 0.8f, -2.0f}},
    {71, {36.0f, 0.8f, 6.0f}},
    {41, {36.0f, 0.8f, 14.0f}},
    {87, {36.0f, 0.8f, 22.0f}},
    // The east side's outer lane and inner lane.
    {1, {39.5f, 0.8f, -20.0f}},
    {13, {32.5f, 0.8f, -20.0f}},
    {68, {39.5f, 0.8f, 2.0f}},
    {28, {32.5f, 0.8f, 10.0f}},
    // The north side.
    {33, {20.0f, 0.8f, 39.5f}},
    {35, {10.0f, 0.8f, 32.5f}},
    {42, {0.0f, 0.8f, 39.5f}},
    {83, {-10.0f, 0.8f, 39.5f}},
    {27, {-20.0f, 0.8f, 39.5f}},
    {82, {-25.0f, 0.8f, 32.5f}},
    // The west side.
    {91, {-39.5f, 0.8f, 20.0f}},
    {92, {-32.5f, 0.8f, 12.0f}},
    {94, {-39.5f, 0.8f, 6.0f}},
    {95, {-32.5f, 0.8f, -6.0f}},
    {106, {-39.5f, 0.8f, -14.0f}},
    {107, {-32.5f, 0.8f, -22.0f}},
    // The south side: the pedestrian kinds, the cleanser and the storm.
    {44, {-25.0f, 0.8f, -39.5f}},
    {49, {-18.0f, 0.8f, -32.5f}},
    {59, {-10.0f, 0.8f, -39.5f}},
    {66, {-3.0f, 0.8f, -32.5f}},
    {93, {5.0f, 0.8f, -39.5f}},
    {76, {12.0f, 0.8f, -32.5f}},
    {87, {18.0f, 0.8f, -39.5f}},
    {110, {25.0f, 0.8f, -32.5f}},
    // Back on the east side, behind the start.
    {41, {39.5f, 0.8f, -28.0f}},
    {71, {32.5f, 0.8f, -28.0f}},
};

const char* demo_PowerupInternalName(int32_t type)
{
    static std::vector<std::string> names;
    if (names.empty())
        for (const TTypeName& n : kNames)
            names.push_back(std::string("POWERUP_") + n.internal);
    return type >= 0 && type < DEMO_POWERUP_TYPES ? names[size_t(type)].c_str() : nullptr;
}

const char* demo_PowerupDisplayName(int32_t type, bool us)
{
    static std::vector<std::string> american;
    if (american.empty())
        for (const TTypeName& n : kNames)
            american.push_back(American(n.name));
    if (type < 0 || type >= DEMO_POWERUP_TYPES)
        return nullptr;
    return us ? american[size_t(type)].c_str() : kNames[type].name;
}

std::string demo_PowerupPlacementText()
{
    std::string out = "// The block's power-ups: type, position x y z, group, respawn delay.\n";
    for (const TDemoPowerupPlacement& p : g_DemoPowerupPlacements)
    {
        out += "//" + std::string(demo_PowerupDisplayName(p.type, false)) + "\n";
        out += std::to_string(p.type) + "\n" + Real(p.position.x) + " " + Real(p.position.y) + " " +
               Real(p.position.z) + " 0 120.0\n";
    }
    return out;
}

std::string demo_PowerupRaceKeys()
{
    return std::string("  POWERUPS \"") + DEMO_POWERUP_PLACEMENTS + "\"\n  POWERUPS_SAVENAME \"" +
           DEMO_POWERUP_SAVE_NAME + "\"\n";
}

std::vector<TDemoFile> demo_BuildPowerupFiles()
{
    std::vector<TDemoFile> files;
    for (int i = 0; i < DEMO_POWERUP_ICONS; ++i)
        AddIcon(files, i);

    const std::string folder = DEMO_POWERUP_FOLDER;
    std::string internal = "// The power-up types' names as the missions give them, in type order from 0.\n";
    for (int32_t t = 0; t < DEMO_POWERUP_TYPES; ++t)
        internal += std::string("\"") + demo_PowerupInternalName(t) + "\"\n";
    files.push_back({folder + "/" + DEMO_POWERUP_INTERNAL_NAMES, Bytes(internal)});
    files.push_back({folder + "/" + DEMO_POWERUP_PLACEMENTS, Bytes(demo_PowerupPlacementText())});

    for (const bool us : {false, true})
    {
        std::string page = "// The power-ups' names on the ticker, in type order from 0.\n";
        for (int32_t t = 0; t < DEMO_POWERUP_TYPES; ++t)
            page += std::string("\"") + demo_PowerupDisplayName(t, us) + "\"\n";
        files.push_back({std::string("assets/text/") + DEMO_POWERUP_PAGE + (us ? "_US.txt" : "_UK.txt"), Bytes(page)});
    }

    // Fields as in the other patch lists; the sounds heard at a place fade from 5 to 120 units.
    std::string list = "// the power-ups' samples\n";
    for (int32_t i = 0; i < DEMO_POWERUP_SAMPLE_COUNT; ++i)
    {
        const TPowerupSample& s = kSamples[i];
        files.push_back({std::string(DEMO_SOUND_FOLDER) + "/" + s.file, Sound(s, 0x5EED0000u + uint32_t(i))});
        char line[160];
        std::snprintf(line, sizeof line, "%s %s 0 0 1 0 11025 11025 11025 127 127 %s 0 2 1\n", s.file,
                      DEMO_POWERUP_SAMPLES[i], s.positional ? "5.0 120.0" : "1.0 1.0");
        list += line;
    }
    files.push_back({std::string(DEMO_SOUND_FOLDER) + "/" + DEMO_POWERUP_PATCH_LIST, Bytes(list)});
    return files;
}
