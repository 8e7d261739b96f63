/*
 * Builds a demo city's pedestrian data in memory: animation clips and sets, skins, textures,
 * descriptions, bonus texts, walkway nodes and level placements. demo_BuildPedFiles drives it all,
 * turning the clip list and the two model tables into named byte buffers, and nothing here writes
 * to disk. The tables are tied together by position: a clip's index gives its file name, and a
 * model's index is the type number that descriptions and placements use. Reordering one table
 * therefore means checking those that count along with it. Content comes from formulas and
 * constants without random numbers, so repeated builds give the same placements and splashes.
 */
#include "tools/demogen/DemoPeds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>

#include "library/foundation/ByteOrder.h"
#include "tools/demogen/DemoCanvas.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/demogen/DemoFigure.h"
#include "tools/demogen/DemoPedSounds.h"

namespace
{
constexpr float PI = std::numbers::pi_v<float>;

// Copies the characters alone, so text files get no terminating zero.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Adds the quotes without escaping, so the text must not contain a quote mark itself.
std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// --- clips -------------------------------------------------------------------------------------------

struct TPedPose
{
    // One rotation per bone in radians about x, y and z. All zeros is the upright rest pose, which
    // is why a default TPedPose serves as "standing" in the blends below.
    Vec3 turns[DEMO_FIGURE_BONES] = {};
    // Moves the whole figure, on top of the bone turns.
    Vec3 shift{0.0f, 0.0f, 0.0f};
};

// A stride: legs and arms swinging about their joints, the torso leaning forward by lean.
TPedPose Gait(float phase, float swing, float knee, float arm, float lean)
{
    // Phase 0 to 1 is one full stride, so phases 0 and 1 give the same pose and the clip can loop.
    const float w = 2.0f * PI * phase;
    TPedPose p;
    // Negative x swings a limb forward. At phase 0.25 with a swing of 0.42 the left thigh is 0.42
    // forward and the right one 0.42 back.
    p.turns[DEMO_BONE_LEFT_THIGH].x = -swing * std::sin(w);
    p.turns[DEMO_BONE_RIGHT_THIGH].x = swing * std::sin(w);
    // A knee bends while its thigh travels forward, so that the foot clears the ground. With knee
    // 0.6 at phase 0 the left shin is at 0.7 and the right at 0.1; at phase 0.5 they have changed
    // places. The 0.1 keeps the leg from going quite straight.
    p.turns[DEMO_BONE_LEFT_SHIN].x = 0.1f + knee * std::max(0.0f, std::cos(w));
    p.turns[DEMO_BONE_RIGHT_SHIN].x = 0.1f + knee * std::max(0.0f, -std::cos(w));
    // Arms run against the thigh of the same side, as in a natural walk.
    p.turns[DEMO_BONE_LEFT_UPPER_ARM].x = arm * std::sin(w);
    p.turns[DEMO_BONE_RIGHT_UPPER_ARM].x = -arm * std::sin(w);
    p.turns[DEMO_BONE_LEFT_FOREARM].x = -0.4f;
    p.turns[DEMO_BONE_RIGHT_FOREARM].x = -0.4f;
    p.turns[DEMO_BONE_TORSO].x = lean;
    p.turns[DEMO_BONE_PELVIS].y = 0.08f * std::sin(w);
    // The body bobs twice per stride: highest at phases 0 and 0.5, when the thighs pass each
    // other, and lowest at 0.25 and 0.75, when they are furthest apart.
    p.shift.y = 0.03f * std::cos(2.0f * w);
    return p;
}

// Lying on the ground: face down (side 0), on the right (1), face up (2), on the left (3), with the
// limbs spread by spread.
TPedPose Lying(int32_t side, float spread)
{
    // The pelvis carries the whole body over, so one turn lays the figure down. The drop leaves
    // the pelvis joint 0.14 above the ground on front or back and 0.30 on a side.
    TPedPose p;
    // Even sides turn about x and odd ones about z. The parity tests further down rely on this
    // numbering, so a new side must keep to it.
    switch (side)
    {
    case 0: p.turns[DEMO_BONE_PELVIS].x = PI / 2.0f; break;
    case 1: p.turns[DEMO_BONE_PELVIS].z = PI / 2.0f; break;
    case 2: p.turns[DEMO_BONE_PELVIS].x = -PI / 2.0f; break;
    default: p.turns[DEMO_BONE_PELVIS].z = -PI / 2.0f; break;
    }
    // Down to the ground: the pelvis joint stands 1.0 high, a body lies 0.12 deep on its back and with
    // its shoulders' 0.31 below the joint on a side.
    p.shift.y = side % 2 == 0 ? -0.86f : -0.70f;
    // The limbs spread in the plane that lies on the ground: sideways on the back or the front,
    // forward and back on a side.
    if (side % 2 == 0)
    {
        // A spread of 0.3 puts the arms at 0.9 and the thighs at 0.3. The bounce clips also pass
        // negative values, down to -0.8, which takes the arms to -0.2, slightly across the body.
        p.turns[DEMO_BONE_LEFT_UPPER_ARM].z = 0.6f + spread;
        p.turns[DEMO_BONE_RIGHT_UPPER_ARM].z = -0.6f - spread;
        p.turns[DEMO_BONE_LEFT_THIGH].z = 0.15f + 0.5f * spread;
        p.turns[DEMO_BONE_RIGHT_THIGH].z = -0.15f - 0.5f * spread;
    }
    else
    {
        // The two sides of the body get different angles here, so that the limbs don't lie exactly
        // on top of each other.
        p.turns[DEMO_BONE_LEFT_UPPER_ARM].x = -0.6f - spread;
        p.turns[DEMO_BONE_RIGHT_UPPER_ARM].x = 0.3f + 0.5f * spread;
        p.turns[DEMO_BONE_LEFT_THIGH].x = -0.3f - 0.5f * spread;
        p.turns[DEMO_BONE_RIGHT_THIGH].x = 0.15f;
        p.turns[DEMO_BONE_LEFT_SHIN].x = 0.5f;
    }
    return p;
}

// Blends the angles component by component, not as rotations: t = 0 gives a and t = 1 gives b.
// Halfway from lying face down to standing, the pelvis is pitched by PI / 4 and lowered by 0.43.
TPedPose Mix(const TPedPose& a, const TPedPose& b, float t)
{
    TPedPose p;
    for (int32_t i = 0; i < DEMO_FIGURE_BONES; ++i)
        p.turns[i] = a.turns[i] * (1.0f - t) + b.turns[i] * t;
    p.shift = a.shift * (1.0f - t) + b.shift * t;
    return p;
}

// Phase 0 with no wave gives a still pose with raised arms, which the jump and the explosive throw
// use as a base.
TPedPose ArmsUp(float phase, float wave)
{
    TPedPose p;
    const float w = 2.0f * PI * phase;
    // 2.6 radians is about 149 degrees away from the rest pose. The wave is added with the same
    // sign on both sides, so the arms sway together instead of opening and closing.
    p.turns[DEMO_BONE_LEFT_UPPER_ARM].z = 2.6f + wave * std::sin(w);
    p.turns[DEMO_BONE_RIGHT_UPPER_ARM].z = -2.6f + wave * std::sin(w);
    p.turns[DEMO_BONE_HEAD].y = 0.4f * std::sin(w);
    return p;
}

struct TPedClip
{
    // The name written to the set file. It need not be unique: "Non-standard animation" occurs
    // twice.
    const char* type;
    // Number of poses stored. Together with seconds it gives the frame rate that ClipFile writes.
    int32_t frames;
    float seconds;  // one pass
    float speed;    // ground speed: the clip's cue
    // Takes the time within the clip, 0 to 1 with both ends included. The functions outlive
    // Clips(), so whatever they capture must be held by value.
    std::function<TPedPose(float)> pose;
};

// The position in this list becomes the number in the clip's file name. ClipFile and SetFile must
// therefore be given the same list in the same order.
std::vector<TPedClip> Clips()
{
    std::vector<TPedClip> c;
    // Keeps its own copy of the pose and ignores the time, for clips that don't move.
    const auto still = [](const TPedPose& p) { return [p](float) { return p; }; };
    const auto idle = [](float t) {
        TPedPose p;
        p.turns[DEMO_BONE_HEAD].y = 0.35f * std::sin(2.0f * PI * t);
        p.turns[DEMO_BONE_LEFT_FOREARM].x = -0.15f;
        p.turns[DEMO_BONE_RIGHT_FOREARM].x = -0.15f;
        return p;
    };
    c.push_back({"Wait", 24, 2.0f, 0.0f, idle});
    c.push_back({"Panic", 24, 1.0f, 0.0f, [](float t) { return ArmsUp(t, 0.4f); }});
    c.push_back({"Tired", 24, 2.0f, 0.0f, [](float t) {
                     TPedPose p;
                     p.turns[DEMO_BONE_TORSO].x = 0.6f + 0.05f * std::sin(2.0f * PI * t);
                     p.turns[DEMO_BONE_LEFT_UPPER_ARM].x = -0.5f;
                     p.turns[DEMO_BONE_RIGHT_UPPER_ARM].x = -0.5f;
                     p.turns[DEMO_BONE_LEFT_SHIN].x = 0.3f;
                     p.turns[DEMO_BONE_RIGHT_SHIN].x = 0.3f;
                     return p;
                 }});
    // The sine with 4 PI makes two waves of the arm in one pass.
    c.push_back({"Taunt", 24, 1.0f, 0.0f, [](float t) {
                     TPedPose p;
                     p.turns[DEMO_BONE_RIGHT_UPPER_ARM].z = -2.4f + 0.5f * std::sin(4.0f * PI * t);
                     p.turns[DEMO_BONE_RIGHT_FOREARM].z = -0.3f;
                     return p;
                 }});
    c.push_back({"Walk", 24, 1.0f, DEMO_PED_WALK_SPEED, [](float t) { return Gait(t, 0.42f, 0.6f, 0.35f, 0.0f); }});
    // The head rolls against the pelvis and twice as far: at t = 0.25 the pelvis is at 0.15 and
    // the head at -0.3, so the figure sways while the head overcompensates.
    c.push_back({"Drunk Walk", 24, 1.6f, 0.8f, [](float t) {
                     TPedPose p = Gait(t, 0.3f, 0.5f, 0.6f, 0.1f);
                     p.turns[DEMO_BONE_PELVIS].z = 0.15f * std::sin(2.0f * PI * t);
                     p.turns[DEMO_BONE_HEAD].z = -0.3f * std::sin(2.0f * PI * t);
                     return p;
                 }});
    // Starts from a stride without arm swing, then takes over the upper arms and head from the
    // raised pose. The doubled time gives two arm waves per stride; running past 1 does no harm,
    // because the sine repeats.
    c.push_back({"Dance Walk", 24, 1.0f, 0.6f, [](float t) {
                     TPedPose p = Gait(t, 0.25f, 0.4f, 0.0f, 0.0f);
                     const TPedPose up = ArmsUp(2.0f * t, 0.6f);
                     for (int32_t b : {DEMO_BONE_LEFT_UPPER_ARM, DEMO_BONE_RIGHT_UPPER_ARM, DEMO_BONE_HEAD})
                         p.turns[b] = up.turns[b];
                     return p;
                 }});
    c.push_back({"Run", 16, 0.6f, DEMO_PED_RUN_SPEED, [](float t) { return Gait(t, 0.8f, 1.2f, 0.8f, 0.25f); }});
    // sin(PI * t) is 0 at both ends and 1 in the middle, so the figure starts and ends upright and
    // in place. Many of the one-shot clips below use the same curve.
    c.push_back({"Dodge", 12, 0.5f, 0.0f, [](float t) {
                     TPedPose p;
                     p.turns[DEMO_BONE_PELVIS].z = 0.4f * std::sin(PI * t);
                     p.shift.x = 0.4f * std::sin(PI * t);
                     return p;
                 }});
    // The arms stay raised while the body rises to 0.5 at half time and comes back down to 0.
    c.push_back({"Jump", 12, 0.6f, 0.0f, [](float t) {
                     TPedPose p = ArmsUp(0.0f, 0.0f);
                     p.shift.y = 0.5f * std::sin(PI * t);
                     return p;
                 }});
    // Running the phase from 1 down to 0 plays a stride backwards, and the negative lean tips the
    // torso back.
    c.push_back({"Back step", 24, 1.0f, 0.0f, [](float t) { return Gait(1.0f - t, 0.3f, 0.4f, 0.2f, -0.1f); }});
    // The names stand in the order of Lying's side numbers, since the loop index is passed on as
    // the side.
    const char* dead[4] = {"Dead face down", "Dead right", "Dead face up", "Dead left"};
    for (int32_t s = 0; s < 4; ++s)
        c.push_back({dead[s], 2, 1.0f, 0.0f, still(Lying(s, 0.3f))});
    const char* hitFrom[4] = {"Hit from back", "Hit from left", "Hit from front", "Hit from right"};
    for (int32_t s = 0; s < 4; ++s)
        c.push_back({hitFrom[s], 12, 0.5f, 0.0f, [s](float t) {
                         TPedPose p = ArmsUp(t, 0.2f);
                         // The body tips by at most 0.5 radians, at half time, and is back upright
                         // at the end. Back and front hits pitch it about x, the other two roll it
                         // about z.
                         const float k = 0.5f * std::sin(PI * t);
                         if (s % 2 == 0)
                             p.turns[DEMO_BONE_PELVIS].x = s == 0 ? k : -k;
                         else
                             p.turns[DEMO_BONE_PELVIS].z = s == 1 ? -k : k;
                         return p;
                     }});
    // Landing and bouncing on a side: back lands face up, front face down, the sides on their side,
    // the top on the head end (face up), the bottom sitting.
    static const char* const kGround[6] = {"Hit ground back",  "Hit ground left",  "Hit ground front",
                                           "Hit ground right", "Hit ground top",   "Hit ground bottom"};
    static const char* const kBounce[6] = {"Bounce back",  "Bounce left", "Bounce front",
                                           "Bounce right", "Bounce top",  "Bounce bottom"};
    // Translates the name index into Lying's side number: index 1, "left", becomes side 3, lying
    // on the left. Top and bottom share side 2, face up, with back.
    const int32_t lie[6] = {2, 3, 0, 1, 2, 2};
    for (int32_t s = 0; s < 6; ++s)
    {
        // A local copy for the functions below to capture, since the table is gone once Clips()
        // returns.
        const int32_t side = lie[s];
        // The limbs fly out from a spread of 0.3 to 0.7 and return. The first and last frames thus
        // match the "Dead" pose of the same side, and a body can pass into it without a jerk.
        c.push_back({kGround[s], 12, 0.5f, 0.0f, [side](float t) { return Lying(side, 0.3f + 0.4f * std::sin(PI * t)); }});
        c.push_back({kBounce[s], 12, 0.5f, 0.0f, [side](float t) {
                         TPedPose p = Lying(side, 0.8f * std::sin(2.0f * PI * t));
                         // Added to the height that Lying has set, not assigned, or the body would
                         // hover near standing height. Face up it rises from -0.86 to -0.56 and
                         // sinks back.
                         p.shift.y += 0.3f * std::sin(PI * t);
                         return p;
                     }});
    }
    c.push_back({"Falling", 16, 0.8f, 0.0f, [](float t) {
                     TPedPose p = ArmsUp(t, 0.8f);
                     p.turns[DEMO_BONE_LEFT_THIGH].x = -0.6f * std::sin(2.0f * PI * t);
                     p.turns[DEMO_BONE_RIGHT_THIGH].x = 0.6f * std::sin(2.0f * PI * t);
                     return p;
                 }});
    // A plain blend from lying with the limbs drawn in to the rest pose, so the clip ends
    // standing.
    c.push_back({"Get up forward", 24, 1.5f, 0.0f, [](float t) { return Mix(Lying(0, 0.0f), TPedPose(), t); }});
    c.push_back({"Get up backward", 24, 1.5f, 0.0f, [](float t) { return Mix(Lying(2, 0.0f), TPedPose(), t); }});
    // The stance shared by the wall clips; only the roll of the pelvis varies.
    const auto wall = [](float lean) {
        TPedPose p;
        p.turns[DEMO_BONE_LEFT_UPPER_ARM].z = 0.8f;
        p.turns[DEMO_BONE_RIGHT_UPPER_ARM].z = -0.8f;
        p.turns[DEMO_BONE_TORSO].x = -0.1f;
        p.turns[DEMO_BONE_PELVIS].z = lean;
        return p;
    };
    // Ends in exactly the pose that the next clip holds, and the two dodges start and end there
    // too, so the four can follow one another smoothly.
    c.push_back({"Back up against wall", 12, 0.6f, 0.0f, [wall](float t) { return Mix(TPedPose(), wall(0.0f), t); }});
    c.push_back({"Backed up against wall", 24, 2.0f, 0.0f, [wall](float) { return wall(0.0f); }});
    c.push_back({"Backed up against wall dodge left", 12, 0.5f, 0.0f,
                 [wall](float t) { return wall(0.3f * std::sin(PI * t)); }});
    c.push_back({"Backed up against wall dodge right", 12, 0.5f, 0.0f,
                 [wall](float t) { return wall(-0.3f * std::sin(PI * t)); }});
    // The throw: the arm swings back, then over and forward.
    const auto throwArm = [](float from, float to, float t) {
        TPedPose p;
        p.turns[DEMO_BONE_RIGHT_UPPER_ARM].x = from + (to - from) * t;
        // The torso twists from 0.4 through straight at half time to -0.4 in either half of the
        // throw.
        p.turns[DEMO_BONE_TORSO].y = 0.4f * (1.0f - 2.0f * t);
        return p;
    };
    c.push_back({"Missile attack start", 12, 0.5f, 0.0f, [throwArm](float t) { return throwArm(0.0f, 1.2f, t); }});
    // Starts at the 1.2 where the first half leaves the arm. The arm passes its hanging position
    // after a third of the time, since 1.2 - 3.6 / 3 = 0, and ends raised in front.
    c.push_back({"Missile attack end", 12, 0.5f, 0.0f, [throwArm](float t) { return throwArm(1.2f, -2.4f, t); }});
    c.push_back({"Explosive missile attack start", 12, 0.5f, 0.0f, [](float t) {
                     TPedPose p = ArmsUp(0.0f, 0.0f);
                     p.turns[DEMO_BONE_TORSO].x = -0.3f * t;
                     return p;
                 }});
    // The arms come down through the blend while the torso bends forward. The torso has to be set
    // after the blend, which would otherwise overwrite it.
    c.push_back({"Explosive missile attack end", 12, 0.5f, 0.0f, [](float t) {
                     TPedPose p = Mix(ArmsUp(0.0f, 0.0f), TPedPose(), t);
                     p.turns[DEMO_BONE_TORSO].x = 0.4f * t;
                     return p;
                 }});
    // The arm is held out in front at about a right angle and swept across by the turn about y,
    // while the torso follows through in the same direction.
    c.push_back({"Close range attack", 16, 0.7f, 0.0f, [](float t) {
                     TPedPose p;
                     p.turns[DEMO_BONE_RIGHT_UPPER_ARM].x = -1.6f;
                     p.turns[DEMO_BONE_RIGHT_UPPER_ARM].y = 1.5f - 3.0f * t;
                     p.turns[DEMO_BONE_TORSO].y = 0.6f - 1.2f * t;
                     return p;
                 }});
    // The legs, timing and speed are those of "Run". The arm swing is zero, so the left arm stays
    // still and the right one can be set raised.
    c.push_back({"Charge", 16, 0.6f, DEMO_PED_RUN_SPEED, [](float t) {
                     TPedPose p = Gait(t, 0.8f, 1.2f, 0.0f, 0.3f);
                     p.turns[DEMO_BONE_RIGHT_UPPER_ARM].x = -2.6f;
                     return p;
                 }});
    c.push_back({"Shoot", 12, 1.0f, 0.0f, [](float t) {
                     TPedPose p;
                     p.turns[DEMO_BONE_LEFT_UPPER_ARM].x = -1.5f;
                     // The right arm kicks up by 0.2 in the middle of the clip, as a recoil, and
                     // settles again.
                     p.turns[DEMO_BONE_RIGHT_UPPER_ARM].x = -1.5f - 0.2f * std::sin(PI * t);
                     return p;
                 }});
    // Without a leg: the figure stands and hops on the other one.
    for (int32_t leg = 0; leg < 2; ++leg)
    {
        // Gives the sign of the tilt, the one thing that differs between the two legs. The hop
        // below uses the same tilt, so the figure doesn't jump when changing between the two.
        const float side = leg == 0 ? -1.0f : 1.0f;
        const auto stand = [side](float) {
            TPedPose p;
            p.turns[DEMO_BONE_PELVIS].z = 0.08f * side;
            p.turns[DEMO_BONE_LEFT_UPPER_ARM].z = 0.5f;
            p.turns[DEMO_BONE_RIGHT_UPPER_ARM].z = -0.5f;
            return p;
        };
        c.push_back({leg == 0 ? "No left leg stand" : "No right leg stand", 2, 1.0f, 0.0f, stand});
    }
    for (int32_t leg = 0; leg < 2; ++leg)
    {
        const float side = leg == 0 ? -1.0f : 1.0f;
        c.push_back({leg == 0 ? "No left leg hop" : "No right leg hop", 12, 0.5f, 0.7f, [side](float t) {
                         TPedPose p;
                         p.turns[DEMO_BONE_PELVIS].z = 0.08f * side;
                         // One hop per pass, 0.15 high, leaving and reaching the ground at the
                         // ends of the clip.
                         p.shift.y = 0.15f * std::sin(PI * t);
                         return p;
                     }});
    }
    const char* legUps[4] = {"No left leg get up forward", "No right leg get up forward", "No left leg get up backward",
                             "No right leg get up backward"};
    for (int32_t i = 0; i < 4; ++i)
    {
        // The first two names get up from face down, the last two from face up. The motion is the
        // same for either leg.
        const int32_t side = i < 2 ? 0 : 2;
        c.push_back({legUps[i], 24, 1.5f, 0.0f, [side](float t) { return Mix(Lying(side, 0.0f), TPedPose(), t); }});
    }
    c.push_back({"Swim", 24, 1.2f, 0.8f, [](float t) {
                     TPedPose p = Lying(0, 0.0f);
                     // Replaces the height set by Lying, so the body floats higher than one lying
                     // on the ground.
                     p.shift.y = -0.5f;
                     // Each arm makes one full turn per pass, the right one half a turn apart from
                     // the left. First and last frames differ by exactly 2 PI and so look the
                     // same, which lets the clip loop.
                     p.turns[DEMO_BONE_LEFT_UPPER_ARM].x = -PI * 2.0f * t;
                     p.turns[DEMO_BONE_RIGHT_UPPER_ARM].x = -PI * 2.0f * t - PI;
                     p.turns[DEMO_BONE_LEFT_THIGH].x = 0.3f * std::sin(4.0f * PI * t);
                     p.turns[DEMO_BONE_RIGHT_THIGH].x = -0.3f * std::sin(4.0f * PI * t);
                     return p;
                 }});
    c.push_back({"Drown", 24, 1.0f, 0.0f, [](float t) {
                     TPedPose p = ArmsUp(t, 0.8f);
                     // Bobs between 0.4 and 0.8 below the standing height.
                     p.shift.y = -0.6f - 0.2f * std::sin(2.0f * PI * t);
                     return p;
                 }});
    // The non-standard animations a level file can give a waiter: a phone call and a stretch.
    c.push_back({"Non-standard animation", 24, 2.0f, 0.0f, [](float t) {
                     // The first of the two clips of this name. LevelPeds gives its phoning waiter
                     // animation 0, so the order of the two matters.
                     TPedPose p;
                     p.turns[DEMO_BONE_RIGHT_UPPER_ARM].x = -0.6f;
                     p.turns[DEMO_BONE_RIGHT_FOREARM].x = -2.4f;
                     p.turns[DEMO_BONE_HEAD].z = 0.2f + 0.05f * std::sin(2.0f * PI * t);
                     return p;
                 }});
    // The second of that name, the stretch, which LevelPeds asks for as animation 1.
    c.push_back({"Non-standard animation", 24, 2.0f, 0.0f, [](float t) { return ArmsUp(t, 0.2f); }});
    return c;
}

// Writes the frame count, the frame rate and the bone count, then one matrix per bone for each
// frame in turn.
std::vector<uint8_t> ClipFile(const TPedClip& clip)
{
    std::vector<uint8_t> out;
    le_PutI32(out, clip.frames);
    // Frames per second: "Wait" has 24 frames in 2 seconds and gets 12.
    le_PutF32(out, float(clip.frames) / clip.seconds);
    le_PutI32(out, DEMO_FIGURE_BONES);
    Mat44 bones[DEMO_FIGURE_BONES];
    for (int32_t k = 0; k < clip.frames; ++k)
    {
        // Dividing by frames - 1 puts the last frame at exactly t = 1, so blends reach their end
        // pose. A clip of one frame would divide by zero and takes t = 0 instead.
        const float t = clip.frames > 1 ? float(k) / float(clip.frames - 1) : 0.0f;
        const TPedPose p = clip.pose(t);
        demo_FigurePoseTurns(p.turns, p.shift, bones);
        for (const Mat44& m : bones)
            for (const float f : m.m)
                le_PutF32(out, f);
    }
    return out;
}

// Index 7 becomes "DemoPed_07.anm". The clip writer and the set files both take the name from
// here, which keeps them in step.
std::string ClipFileName(size_t i)
{
    char name[32];
    std::snprintf(name, sizeof name, "DemoPed_%02d.anm", int(i));
    return name;
}

// The 16 reals: the hands for throws, the chest-ward axis, no get-up offsets, the personal space.
std::string SetBlock()
{
    std::string s = "// throw point, explosive throw point, front axis, get-up offsets forward and backward, radius\n";
    // Five triples in the order of the heading, then the radius by itself.
    const float reals[16] = {-0.3f, 1.6f, 0.1f, 0.3f, 1.7f, 0.1f, 0.0f, 0.0f, 1.0f,
                             0.0f,  0.0f, 0.0f, 0.0f, 0.0f, 0.0f, DEMO_PED_RADIUS};
    // Breaks the line after each triple. Index 15 starts a new triple, so the final line needs its
    // own test to get a line end.
    for (int32_t i = 0; i < 16; ++i)
        s += demo_RealText(reals[i]) + (i % 3 == 2 || i == 15 ? "\n" : " ");
    return s;
}

// Writes one set's text, with a line per clip. The sets share the clip files and differ in their
// name and in whether plain drops some entries.
std::string SetFile(const char* setName, const std::vector<TPedClip>& clips, bool plain)
{
    std::string s = SetBlock();
    s += "// name, skeleton, default clip, body; then type, clip, cue (ground speed), rate\n";
    s += Quoted(setName) + " " + Quoted(DEMO_FIGURE_SKELETON) + " " + Quoted(DEMO_FIGURE_IDLE) + " " +
         Quoted(DEMO_FIGURE_BODY_DESCRIPTOR) + "\nANIMATIONS\n";
    for (size_t i = 0; i < clips.size(); ++i)
    {
        // A plain set goes without these two types. The file name still comes from the index in
        // the full list, so leaving out an entry doesn't shift the ones after it.
        if (plain && (std::strcmp(clips[i].type, "Taunt") == 0 || std::strcmp(clips[i].type, "Back up against wall") == 0))
            continue;
        s += Quoted(clips[i].type) + " " + Quoted(ClipFileName(i)) + " " + demo_RealText(clips[i].speed) + " 1.0\n";
    }
    return s + "END\n";
}

// --- skins ---------------------------------------------------------------------------------------------

void PutBlock(std::vector<uint8_t>& out, const std::vector<uint8_t>& block)
{
    // The size goes first, in bytes and without counting itself.
    le_PutI32(out, int32_t(block.size()));
    out.insert(out.end(), block.begin(), block.end());
}

// Several part blocks as one: the first's words, the summed polygon count, every block's polygons.
std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& blocks)
{
    // The block's first 28 bytes are seven words, the polygon count is at offset 28 and the
    // polygons start at 32. There must be at least one block, and each must be 32 bytes or longer.
    // The first block's words stand for the whole, so the order of the list matters.
    std::vector<uint8_t> out(blocks[0].begin(), blocks[0].begin() + 28);
    int32_t count = 0;
    for (const auto& b : blocks)
        count += le_ReadI32(b.data() + 28);
    le_PutI32(out, count);
    for (const auto& b : blocks)
        out.insert(out.end(), b.begin() + 32, b.end());
    return out;
}

// A body part's normal mesh and its stump, at a level of detail.
void PartPair(int32_t part, int32_t level, std::vector<uint8_t>& normal, std::vector<uint8_t>& stump)
{
    // The body texture's upper half is the shirt (v 0.5 to 1), its lower half the trousers (hips and
    // legs); a cut part takes its share of its bone's band.
    const auto band = [level](int32_t b, float from, float to, float v0, float v1) {
        return demo_FigurePartBlock(b, level, from, to, v0, v1);
    };
    const auto bone = [&band](int32_t b, float from, float to) {
        // Pelvis and leg bones take the lower half of the texture and the rest the upper. The test
        // needs the leg bones to be numbered after all the others.
        const float base = b >= DEMO_BONE_LEFT_THIGH || b == DEMO_BONE_PELVIS ? 0.0f : 0.5f;
        // Cutting a bone cuts its band in the same proportion, so the cloth isn't stretched: the
        // chest from 0 to 0.5 gets v 0.5 to 0.75, and a thigh's stump from 0.5 to 1 gets 0.25 to
        // 0.5.
        return band(b, from, to, base + 0.5f * from, base + 0.5f * to);
    };
    switch (part)
    {
    case 0:  // the neck and jaw, drawn with the body's texture (the collar); its stump a short neck
        normal = band(DEMO_BONE_HEAD, 0.0f, 0.3f, 0.9f, 1.0f);
        stump = band(DEMO_BONE_HEAD, 0.0f, 0.1f, 0.9f, 1.0f);
        return;
    case 1:  // the face and skull: the whole head texture
        // Begins at 0.3, where part 0 ends, so neck and head meet without a gap.
        normal = band(DEMO_BONE_HEAD, 0.3f, 1.0f, 0.0f, 1.0f);
        stump = band(DEMO_BONE_HEAD, 0.3f, 0.4f, 0.0f, 1.0f);
        return;
    case 2:  // pelvis and chest; torn across the middle of the chest
        // The pelvis comes first, so its header words are kept by Join.
        normal = Join({bone(DEMO_BONE_PELVIS, 0.0f, 1.0f), bone(DEMO_BONE_TORSO, 0.0f, 1.0f)});
        stump = Join({bone(DEMO_BONE_PELVIS, 0.0f, 1.0f), bone(DEMO_BONE_TORSO, 0.0f, 0.5f)});
        return;
    default:
        break;
    }
    // Limbs: parts 3 to 10 are the figure's bones 3 to 10; a stump is the half next to the joint.
    normal = bone(part, 0.0f, 1.0f);
    // A part runs from its bottom at 0 to its top at 1, so the upper half is the one at the
    // shoulder, elbow, hip or knee.
    stump = bone(part, 0.5f, 1.0f);
}

// The wound cap at a part's joint: a small square, the colour of flesh.
std::vector<uint8_t> Cap(const Vec3& at)
{
    // The joint's position opens the block, followed by three words and four corners of 36 bytes
    // each: 24 + 144 = 168 bytes in all.
    std::vector<uint8_t> block;
    for (const float f : {at.x, at.y, at.z})
        le_PutF32(block, f);
    le_PutI32(block, 0);
    le_PutI32(block, 1);
    le_PutU32(block, 4);
    // Half the side length, so the square measures 0.1 by 0.1. It lies level at the joint's
    // height, and 0, 1, 0 below is the direction straight up from it.
    const float h = 0.05f;
    for (const Vec3& p : {Vec3{at.x - h, at.y, at.z - h}, Vec3{at.x - h, at.y, at.z + h}, Vec3{at.x + h, at.y, at.z + h},
                          Vec3{at.x + h, at.y, at.z - h}})
    {
        for (const float f : {p.x, p.y, p.z, 0.0f, 1.0f, 0.0f})
            le_PutF32(block, f);
        le_PutU32(block, 0xFFB02020u);
        le_PutF32(block, 0.0f);
        le_PutF32(block, 0.0f);
    }
    return block;
}

// The prop in the right hand: a bat hanging from it, or the flag woman's pole and cloth.
std::vector<std::vector<uint8_t>> Props(bool flag)
{
    // Both kinds of prop hang on the right forearm bone, so they follow the hand in every clip
    // without keys of their own.
    const Vec3 hand{-0.26f, 0.0f, 0.04f};
    if (!flag)
        return {demo_FigurePrismBlock(DEMO_BONE_RIGHT_FOREARM, hand, 0.03f, 0.03f, 0.15f, 0.9f, 6)};
    return {demo_FigurePrismBlock(DEMO_BONE_RIGHT_FOREARM, hand, 0.012f, 0.012f, 0.7f, 1.9f, 4),
            demo_FigurePrismBlock(DEMO_BONE_RIGHT_FOREARM, Vec3{-0.26f, 0.0f, 0.3f}, 0.005f, 0.25f, 1.5f, 1.85f, 4)};
}

std::vector<uint8_t> Skin(const char* setName, bool flag)
{
    // The order of the writes is the file format: set name, levels of detail with their part
    // pairs, props, a zero word, then the caps. A reader has sizes and counts to go by but no
    // tags, so nothing may be moved or left out.
    std::vector<uint8_t> out;
    // The length counts the terminating zero: "DemoPedMale" gives 12. The loop below copies that
    // zero before it stops, and the two must agree.
    le_PutI32(out, int32_t(std::strlen(setName) + 1));
    for (const char* c = setName;; ++c)
    {
        out.push_back(uint8_t(*c));
        if (!*c)
            break;
    }
    le_PutI32(out, DEMO_FIGURE_LEVELS);
    for (int32_t d = 0; d < DEMO_FIGURE_LEVELS; ++d)
    {
        // The distance at which this level begins; level 0 begins at 0.
        le_PutI32(out, d * DEMO_FIGURE_LEVEL_DISTANCE);
        for (int32_t p = 0; p < DEMO_FIGURE_BONES; ++p)
        {
            std::vector<uint8_t> normal, stump;
            PartPair(p, d, normal, stump);
            PutBlock(out, normal);
            PutBlock(out, stump);
        }
    }
    const auto props = Props(flag);
    // One prop for the bat and two for the flag, so the count has to be written.
    le_PutI32(out, int32_t(props.size()));
    for (const auto& b : props)
        PutBlock(out, b);
    le_PutI32(out, 0);  // nothing kept
    // Each part's first cap sits at its bone's joint; there are no second caps.
    const int32_t capBone[DEMO_FIGURE_BONES] = {DEMO_BONE_HEAD, DEMO_BONE_HEAD, DEMO_BONE_TORSO, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int32_t p = 0; p < DEMO_FIGURE_BONES; ++p)
    {
        // Parts 0 and 1 both come from the head bone and share its joint; the trunk's cap sits at
        // the torso's joint, where the waist is.
        PutBlock(out, Cap(demo_FigureJoint(capBone[p])));
        // A size of zero stands for the empty second cap, in the same form that PutBlock would
        // write for an empty block.
        le_PutI32(out, 0);
    }
    return out;
}

// --- textures ------------------------------------------------------------------------------------------

struct TPedModel
{
    // Names the skin file and is also the start of the four texture names.
    const char* name;
    // The animation set whose name is written at the head of the skin.
    const char* set;
    // Colours for ModelTexture: skin for the head, clothes for the upper half of the body and legs
    // for the lower half.
    uint32_t skin, clothes, legs;
    // Chooses the pole and cloth instead of the bat.
    bool flag;
};

// The position here is the type number used by the description and by the level's placements, so
// the entries must stay in line with the DEMO_PED_TYPE constants and with kKinds.
const TPedModel kHumans[DEMO_PED_TYPES] = {
    {"M_BASIC", "DemoPedMale", 0xD8A07A, 0x2D5AA0, 0x303848, false},
    {"F_BASIC", "DemoPedFemale", 0xE8B896, 0xB03050, 0x404040, false},
    {"FLAG_WOMAN", "DemoPedFemale", 0xE0B090, 0xF0F0F0, 0x202020, true},
    {"HORSE", "DemoPedPlain", 0x8A5A30, 0x8A5A30, 0x5A3A20, false},
};
// The last two entries are copies of the human ones, names included, so both lists refer to the
// same files. kHumans has to be defined first for this to work.
const TPedModel kZombies[DEMO_PED_TYPES] = {
    {"M_ZOMBIE", "DemoPedMale", 0x7A9A60, 0x4A4A38, 0x303028, false},
    {"F_ZOMBIE", "DemoPedFemale", 0x8AA870, 0x604050, 0x303030, false},
    kHumans[2],
    kHumans[3],
};
// One row for each model table, humans first, with the columns in the order of the types. The flag
// woman shares the ordinary woman's kind.
const char* const kKinds[2][DEMO_PED_TYPES] = {{"M_BASIC", "F_BASIC", "F_BASIC", "HORSE"},
                                               {"M_ZOMBIE", "F_ZOMBIE", "F_ZOMBIE", "HORSE"}};

// which runs from 0 to 3: odd means body and 2 or more means bloodied. Number 2 of M_BASIC is
// "M_BASIC_HeadBlood".
std::string TextureName(const TPedModel& m, int32_t which)
{
    static const char* const kSuffix[4] = {"_Head", "_Body", "_HeadBlood", "_BodyBlood"};
    return std::string(m.name) + kSuffix[which];
}

// A model's texture: the skin (face with eyes under the hair) or the clothes (trousers, then the
// shirt), with splashes of blood when bloodied.
DemoCanvas ModelTexture(const TPedModel& m, int32_t which, uint32_t blood)
{
    DemoCanvas c(32, 32);
    const bool head = which % 2 == 0;
    // The skins' v runs from the image's first row (0) to its last (1), bottom of a part to its top.
    if (head)
    {
        // Later fills cover earlier ones, so the skin goes on first and then the hair in the top
        // quarter and the eyes.
        c.Fill(0, 0, 32, 32, m.skin, IMG_ALPHA_OPAQUE);
        c.Fill(0, 24, 32, 32, 0x3A2818, IMG_ALPHA_OPAQUE);
        c.Fill(10, 15, 13, 18, 0x101010, IMG_ALPHA_OPAQUE);
        c.Fill(19, 15, 22, 18, 0x101010, IMG_ALPHA_OPAQUE);
    }
    else
    {
        // The border in the middle matches the bands in PartPair, where trousers use v below 0.5
        // and the shirt v above it.
        c.Fill(0, 0, 32, 16, m.legs, IMG_ALPHA_OPAQUE);
        c.Fill(0, 16, 32, 32, m.clothes, IMG_ALPHA_OPAQUE);
    }
    if (which >= 2)
        for (int32_t k = 0; k < 6; ++k)
        {
            // Scatters six splashes by a fixed rule: k = 0 lands at (3, 5) and k = 3 at (8, 26).
            // The remainder is at most 27, so a splash of 4 by 3 stays within the 32 pixels.
            const int x = (k * 11 + 3) % 28, y = (k * 7 + 5) % 28;
            c.Fill(x, y, x + 4, y + 3, blood, IMG_ALPHA_OPAQUE);
        }
    return c;
}

void Append(std::vector<TDemoFile>& files, const std::vector<TDemoFile>& more)
{
    files.insert(files.end(), more.begin(), more.end());
}

// Arrays are taken by reference with their size, so a table of the wrong length doesn't compile.
std::string Description(const TPedModel (&models)[DEMO_PED_TYPES], const char* const (&kinds)[DEMO_PED_TYPES])
{
    std::string s = "// initial count, node file, level file\n";
    s += std::to_string(DEMO_LEVEL_PED_COUNT) + "\n" + Quoted(DEMO_PED_NODES) + "\n" + Quoted(DEMO_LEVEL_PEDS) + "\n";
    // The count and the three names must match the set files that demo_BuildPedFiles writes.
    s += "// animation sets\n3 \"DemoPedMale_Anims.txt\" \"DemoPedFemale_Anims.txt\" \"DemoPedPlain_Anims.txt\"\n";
    s += "// skinned models\n" + std::to_string(DEMO_PED_TYPES);
    for (const TPedModel& m : models)
        s += std::string(" ") + Quoted(m.name);
    s += "\n// types: head, body, bloodied head, bloodied body, model, kind\n" + std::to_string(DEMO_PED_TYPES) + "\n";
    for (int32_t i = 0; i < DEMO_PED_TYPES; ++i)
    {
        for (int32_t t = 0; t < 4; ++t)
            s += Quoted(TextureName(models[i], t)) + " ";
        // There is one model per type, so the model number is the type's own index. The first
        // human line ends in "0 M_BASIC" after its four texture names.
        s += std::to_string(i) + " " + kinds[i] + "\n";
    }
    return s;
}

// --- sounds and texts ---------------------------------------------------------------------------

std::string BonusStrings()
{
    return "COMBO                       \"COMBO\"\n"
           "BILLIARD_BONUS              \"Billiard bonus!\"\n"
           "PILE_DRIVER_BONUS           \"Pile driver! 100%\"\n"
           "DROPPED_LIKE_A_STONE_BONUS  \"Dropped like a stone!\"\n"
           "BBQ_BONUS                   \"Barbecue!\"\n"
           "ARTISTIC_IMPRESSION_BONUS   \"Artistic impression!\"\n"
           "WHAT_A_PUNT_BONUS           \"What a punt!\"\n"
           "STYLE_BONUS                 \"Style bonus!\"\n"
           "HIT_BY_MINE                 \"Hit by a mine!\"\n"
           "HIT_BY_MUTANT_TAIL          \"Hit by a mutant tail!\"\n";
}

// --- the walkways -------------------------------------------------------------------------------------

constexpr float RING = 27.5f;
}  // namespace

std::vector<TDemoPedNode> demo_PedNodes()
{
    // The ring is added first, so its points get the numbers 0 to 8 that the joins below use. The
    // result has 13 nodes.
    std::vector<TDemoPedNode> n;
    // Returns the new node's index. Nodes are referred to by index because adding one can move the
    // vector's contents.
    const auto add = [&n](float x, float z, int32_t kind) {
        n.push_back({Vec3{x, 0.0f, z}, kind, {}});
        return int32_t(n.size() - 1);
    };
    // Enters the link at both ends, with equal weight. A road of -1 marks a stretch that crosses
    // no road.
    const auto both = [&n](int32_t a, int32_t b, int32_t road) {
        n[size_t(a)].links.push_back({b, 1.0f, road});
        n[size_t(b)].links.push_back({a, 1.0f, road});
    };
    // The ring, anticlockwise seen from above, from its south-east corner; the alleys meet it at
    // x = 0.5 and z = -1, and the crossing leaves it at z = 10 on the east side.
    const float ring[][2] = {{RING, -RING}, {RING, -1.0f},  {RING, DEMO_PED_CROSSING_Z}, {RING, RING},
                             {0.5f, RING},  {-RING, RING},  {-RING, -1.0f},              {-RING, -RING},
                             {0.5f, -RING}};
    const int32_t count = int32_t(sizeof ring / sizeof ring[0]);
    for (const auto& p : ring)
        add(p[0], p[1], 0);
    // The remainder closes the ring by linking point 8 back to point 0.
    for (int32_t i = 0; i < count; ++i)
        both(i, (i + 1) % count, -1);
    // Positions in the ring table: 1 and 6 lie at z = -1, 4 and 8 at x = 0.5. Inserting a ring
    // point shifts these and also the 2 used for the crossing.
    const int32_t eastJoin = 1, northJoin = 4, westJoin = 6, southJoin = 8;
    // The alleys cross at a pass-through node; a door of the north-east building ends a spur.
    const int32_t cross = add(0.5f, -1.0f, 3);
    // Sits on the northern alley between the ring and the centre, so walkers pass it on the way
    // and can turn off to the door.
    const int32_t spur = add(0.5f, 15.0f, 0);
    const int32_t door = add(6.5f, 15.0f, 1);
    both(northJoin, spur, -1);
    both(spur, cross, -1);
    both(cross, southJoin, -1);
    both(cross, eastJoin, -1);
    both(cross, westJoin, -1);
    // Entered at one end only: the spur leads to the door, and the door has no links of its own.
    n[size_t(spur)].links.push_back({door, 1.0f, -1});
    // Over the east road to the grass and back.
    const int32_t far = add(44.0f, DEMO_PED_CROSSING_Z, 0);
    // Point 2 of the ring is the one at the crossing. This is the one link that carries a road
    // number, 0.
    both(2, far, 0);
    return n;
}

// Writes all the nodes first and the links after them in the same order, so a link's target can be
// a plain index. For the 13 nodes and 31 links above that makes 4 + 13 * 20 + 13 * 4 + 31 * 12 =
// 688 bytes.
std::vector<uint8_t> demo_PedNodeFile(const std::vector<TDemoPedNode>& nodes)
{
    std::vector<uint8_t> out;
    le_PutI32(out, int32_t(nodes.size()));
    for (const TDemoPedNode& n : nodes)
    {
        le_PutF32(out, n.position.x);
        le_PutF32(out, n.position.y);
        le_PutF32(out, n.position.z);
        le_PutI32(out, n.kind);
        le_PutI32(out, 0);
    }
    for (const TDemoPedNode& n : nodes)
    {
        // Written even when it is zero, as for the door, since the reader would otherwise lose its
        // place.
        le_PutI32(out, int32_t(n.links.size()));
        // A node's targets come together, followed by its weight and road pairs, so the two loops
        // can't be merged.
        for (const TDemoPedLink& l : n.links)
            le_PutI32(out, l.target);
        for (const TDemoPedLink& l : n.links)
        {
            le_PutF32(out, l.weight);
            le_PutI32(out, l.road);
        }
    }
    return out;
}

namespace
{
// The 40: walkers spread along the ring and the alleys, waiters (two on the crossing), throwers, a
// shooter (which loads as a waiter), wanderers in the park corners, smashers, a flag waver, one of
// no one's control and a horse (removed at load).
std::string LevelPeds()
{
    struct TEntry
    {
        // skin is a type number from the model tables. anim is -1 but for two waiters, whose 0 and
        // 1 pick the "Non-standard animation" clips in the order of Clips().
        int32_t behaviour, skin, anim;
        float x, z, dir;
    };
    std::vector<TEntry> e;
    const float walkers[][2] = {{RING, -20.0f}, {RING, -8.0f}, {RING, 4.0f},  {RING, 18.0f}, {20.0f, RING},
                                {10.0f, RING},  {-6.0f, RING}, {-18.0f, RING}, {-RING, 20.0f}, {-RING, 8.0f},
                                {-RING, -10.0f}, {-RING, -20.0f}, {-18.0f, -RING}, {-8.0f, -RING}, {8.0f, -RING},
                                {20.0f, -RING}, {0.5f, 22.0f}, {0.5f, 8.0f}, {0.5f, -10.0f}, {0.5f, -20.0f},
                                {-12.0f, -1.0f}, {-22.0f, -1.0f}, {12.0f, -1.0f}, {22.0f, -1.0f}, {RING, 25.0f},
                                {-RING, 26.0f}};
    int32_t k = 0;
    for (const auto& w : walkers)
    {
        // Alternates man and woman and spreads the headings: walker 5 faces 365 % 360 = 5 degrees.
        // As 73 and 360 have no common factor, the 26 walkers get 26 different headings.
        e.push_back({1, k % 2, -1, w[0], w[1], float((k * 73) % 360)});
        ++k;
    }
    e.push_back({0, 0, -1, 36.0f, DEMO_PED_CROSSING_Z, 180.0f});   // on the crossing, in the car's lane
    e.push_back({0, 1, -1, 38.5f, DEMO_PED_CROSSING_Z, 0.0f});
    e.push_back({0, 1, 0, -26.0f, 5.0f, 90.0f});                    // on the phone
    e.push_back({0, 0, 1, 26.0f, -26.0f, 45.0f});                   // stretching
    e.push_back({2, 0, -1, 26.5f, -14.0f, 0.0f});
    e.push_back({2, 1, -1, -26.5f, 14.0f, 180.0f});
    e.push_back({3, 0, -1, 26.5f, 12.5f, 0.0f});
    e.push_back({4, 1, -1, 2.5f, 2.0f, 0.0f});
    e.push_back({4, 0, -1, -2.0f, -4.0f, 90.0f});
    e.push_back({5, 0, -1, 26.0f, 22.0f, 0.0f});
    e.push_back({5, 0, -1, -26.0f, -24.0f, 180.0f});
    e.push_back({6, 1, -1, 28.0f, -28.5f, 90.0f});
    e.push_back({7, 0, -1, -3.0f, 26.0f, 270.0f});
    e.push_back({0, DEMO_PED_TYPE_HORSE, -1, -4.0f, 3.0f, 0.0f});
    // The count comes from the list, 26 walkers and 14 others, so entries can be added without
    // touching the heading.
    std::string s = "// Ped Placement Desc// nPeds\n" + std::to_string(e.size()) +
                    "\n// Type | Skin Type | Standard Ani | Pos(x, y, z) | Dir(deg)\n";
    for (const TEntry& p : e)
    {
        char line[160];
        // The height is 0 for everyone. The first walker becomes "1 0 -1 27.500000 0.000000
        // -20.000000 0.000000".
        std::snprintf(line, sizeof line, "%d %d %d %f %f %f %f\n", int(p.behaviour), int(p.skin), int(p.anim),
                      double(p.x), 0.0, double(p.z), double(p.dir));
        s += line;
    }
    return s;
}
}  // namespace

std::vector<TDemoFile> demo_BuildPedFiles()
{
    std::vector<TDemoFile> files;
    const std::string folder = std::string(DEMO_PEDS_FOLDER) + "/";
    // Built once and handed to the clip and set writers alike, so that the file numbers agree.
    const std::vector<TPedClip> clips = Clips();
    for (size_t i = 0; i < clips.size(); ++i)
        files.push_back({folder + ClipFileName(i), ClipFile(clips[i])});
    files.push_back({folder + "DemoPedMale_Anims.txt", Bytes(SetFile("DemoPedMale", clips, false))});
    files.push_back({folder + "DemoPedFemale_Anims.txt", Bytes(SetFile("DemoPedFemale", clips, false))});
    files.push_back({folder + "DemoPedPlain_Anims.txt", Bytes(SetFile("DemoPedPlain", clips, true))});

    // Compares the table's address further down to tell the zombies from the humans.
    for (const TPedModel* set : {kHumans, kZombies})
        for (int32_t i = 0; i < DEMO_PED_TYPES; ++i)
        {
            const TPedModel& m = set[i];
            // From here on the zombie table repeats the human entries, whose files have been added
            // already. Without the skip the same names would come up twice. It relies on the flag
            // woman and the horse being the last types.
            if (set == kZombies && i >= DEMO_PED_TYPE_FLAG_WOMAN)
                continue;
            files.push_back({folder + m.name, Skin(m.set, m.flag)});
            const uint32_t blood = set == kZombies ? 0x2A6A20u : 0x8A1010u;
            // Two clean textures and two bloodied ones per model. Texture returns a list of files,
            // so the result is appended whole.
            for (int32_t t = 0; t < 4; ++t)
                Append(files, ModelTexture(m, t, blood).Texture(TextureName(m, t).c_str(), DEMO_PEDS_FOLDER));
        }
    // The two descriptions name the same sets and placements, so a level works with either
    // population.
    files.push_back({folder + DEMO_PEDS_DESCRIPTION, Bytes(Description(kHumans, kKinds[0]))});
    files.push_back({folder + DEMO_ZOMBIES_DESCRIPTION, Bytes(Description(kZombies, kKinds[1]))});

    // The shared textures: the stumps' flesh by kind, the bat's wood, the starter's chequered flag.
    const std::pair<const char*, uint32_t> stumps[2] = {{"Human_Stumps", 0x9A2020u}, {"Zombie_Stumps", 0x3A7A28u}};
    for (const auto& [name, colour] : stumps)
    {
        DemoCanvas c(16, 16);
        c.Fill(0, 0, 16, 16, colour, IMG_ALPHA_OPAQUE);
        c.Fill(5, 5, 11, 11, 0xE0D0C0u, IMG_ALPHA_OPAQUE);
        Append(files, c.Texture(name, DEMO_PEDS_FOLDER));
    }
    {
        DemoCanvas c(16, 16);
        c.Fill(0, 0, 16, 16, 0x8A5A2Au, IMG_ALPHA_OPAQUE);
        // Dark lines on rows 0, 4, 8 and 12 as the grain.
        for (int y = 0; y < 16; y += 4)
            c.Fill(0, y, 16, y + 1, 0x6A4020u, IMG_ALPHA_OPAQUE);
        Append(files, c.Texture("Bat", DEMO_PEDS_FOLDER));
    }
    {
        DemoCanvas c(32, 32);
        // Four by four squares of 8 pixels. Both coordinates are multiples of 8, so the parity of
        // their sum in squares changes with each step: (0, 0) is light, (8, 0) dark and (8, 8)
        // light again.
        for (int y = 0; y < 32; y += 8)
            for (int x = 0; x < 32; x += 8)
                c.Fill(x, y, x + 8, y + 8, ((x + y) / 8) % 2 ? 0x101010u : 0xF0F0F0u, IMG_ALPHA_OPAQUE);
        Append(files, c.Texture("FlagStarter", DEMO_PEDS_FOLDER));
    }
    files.push_back({folder + "BloodDesc.txt",
                     Bytes("// bleed strength, splatter life (s), bloody-chunk life (s), bleeding speed\n"
                           "1.0 1.0 5.0 10.0\n")});

    demo_AddPedSampleFiles(files);
    // Each language gets a page of its own with the same English text.
    for (const char* language : DEMO_LANGUAGES)
        files.push_back({std::string(DEMO_TEXT_FOLDER) + "/" + DEMO_PED_BONUS_PAGE + "_" + language + ".txt",
                         Bytes(BonusStrings())});

    const std::string level = std::string(DEMO_LEVEL_PEDS_FOLDER) + "/";
    // These two belong to the level and go to its own folder. Their names are the same constants
    // that Description writes, so the two can't drift apart.
    files.push_back({level + DEMO_PED_NODES, demo_PedNodeFile(demo_PedNodes())});
    files.push_back({level + DEMO_LEVEL_PEDS, Bytes(LevelPeds())});
    return files;
}

std::string demo_PedTrackKeys()
{
    // Points a track at the human description; the zombie one is not named here.
    return std::string("PEDS_DESCRIPTOR ") + Quoted(DEMO_PEDS_DESCRIPTION) + "\n";
}
