// What happens when something hits a pedestrian: the dynamics marks its resting body as hit, and the
// pedestrian's update turns that into a ragdoll that tumbles, bleeds, loses limbs, gets up again or
// dies; the death operations the blasts and the power-ups call; and the local player's rewards for a
// kill (credits, time, combos and bonus texts).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Core/hud/TRadar.h"
#include "ai/PedData.h"
#include "ai/PedManager.h"
#include "ai/Pedestrian.h"
#include "effects/BloodSplatterManager.h"
#include "effects/TChunkEmitter.h"
#include "gamedata/BleakDB.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/PlayerInfo.h"
#include "library/anim/TAnimController.h"
#include "library/anim/TSkinnedModel.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/Random.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/TTyreMarks.h"
#include "vehicles/CarDriver.h"

// Row i is the key of bonus i. ped_LoadBonusStrings loads the texts in this order, ped_BonusText
// reads them back by the same index and AwardKill writes the key itself into its log line, so the
// rows must stay in step with the PED_BONUS_ values.
const char* const g_PedBonusKeys[PED_BONUS_COUNT] = {
    "COMBO",     "BILLIARD_BONUS",            "PILE_DRIVER_BONUS", "DROPPED_LIKE_A_STONE_BONUS",
    "BBQ_BONUS", "ARTISTIC_IMPRESSION_BONUS", "WHAT_A_PUNT_BONUS", "STYLE_BONUS",
    "HIT_BY_MINE", "HIT_BY_MUTANT_TAIL",
};

namespace
{
// Impacts at or below this do nothing; the kill threshold blows the pedestrian apart.
constexpr float kDamageThreshold = 2.0f;
constexpr float kKillThreshold = 24.0f;
// Damage added per unit of impact. An impact of 5 adds 2.0, enough to take a whole limb to level 2
// in one go, while one just above the threshold of 2 adds about 0.8.
constexpr float kDamagePerImpact = 0.4f;
// Damage is kept as a float and its whole part is the level drawn, so the caps are the last levels
// ped_DrawnParts tells apart: 3 for a limb, 2 for the head.
constexpr float kMaxLimbDamage = 3.0f;
constexpr float kMaxHeadDamage = 2.0f;
// Unseen and farther than this (squared) from the eye, a ragdoll's body is not stepped.
constexpr float kSkipEyeDistSq = 100.0f;
// A body at rest this long has landed.
constexpr float kRestSeconds = 0.5f;
// Least vertical share of the front axis for a body that counts as lying on its face or back,
// about 45 degrees. Below it the body lies on its side.
constexpr float kUprightY = 0.7f;
constexpr float kTumbleAfter = 0.5f;
constexpr float kFallingAfter = 1.0f;
// Squared, like the spin below: a bounce clip needs more than 5 units of speed, and the topple
// push is given below a spin of 2.
constexpr float kBounceSpeedSq = 25.0f;
constexpr float kToppleSpinSq = 4.0f;
constexpr float kPartLife = 3.0f;
// Awards.
constexpr float kBilliardAge = 10.0f;
constexpr float kComboGap = 2.0f;
constexpr int32_t kMaxCombo = 10;
constexpr int32_t kBonusFactor = 5;
constexpr float kDroppedFall = -7.0f;
// Squared as well: the body must fly faster than 20.
constexpr float kPuntSpeedSq = 400.0f;
constexpr float kPileDriverAge = 1.0f;
constexpr float kPileDriverNormalY = 0.5f;
constexpr float kStyleSideways = 1.0f;
// The two timing conditions the award leaves to us: the punt needs the pedestrian's last contact
// stamped after the level's first 7 s of dynamics time (the start grid's scramble is no punt); the
// style needs the contact less than 1 s old (the slide that touched it is the one that killed it).
constexpr float kPuntAfterStamp = 7.0f;
constexpr float kStyleContactAge = 1.0f;

// The damage reference points in the pedestrian's own frame (x to its left, y up), limbs then head.
constexpr int32_t kHeadPoint = PED_LIMB_COUNT;
// The order is that of PED_LIMB_ with the head last, because ApplyDamage uses the index of the
// nearest point directly as the limb index. The torso has no point of its own, so a hit on the
// belly goes to whichever of these five is closest.
const Vec3 kDamagePoints[PED_LIMB_COUNT + 1] = {
    {0.3f, 1.3f, 0.0f}, {-0.3f, 1.3f, 0.0f}, {0.15f, 0.3f, 0.0f}, {-0.15f, 0.3f, 0.0f}, {0.0f, 1.8f, 0.0f},
};
// Upper and lower part of each limb.
constexpr int32_t kLimbUpper[PED_LIMB_COUNT] = {PED_PART_LEFT_ARM_UPPER, PED_PART_RIGHT_ARM_UPPER,
                                                PED_PART_LEFT_LEG_UPPER, PED_PART_RIGHT_LEG_UPPER};
constexpr int32_t kLimbLower[PED_LIMB_COUNT] = {PED_PART_LEFT_ARM_LOWER, PED_PART_RIGHT_ARM_LOWER,
                                                PED_PART_LEFT_LEG_LOWER, PED_PART_RIGHT_LEG_LOWER};

// Null until ped_LoadBonusStrings and again after ped_FreeBonusStrings; in between this module
// holds the array.
TStringArray* s_pBonusStrings = nullptr;

float U()
{
    return float(rnd_Rand()) / 32768.0f;
}

// Uniform in -x..x.
float Spread(float x)
{
    // A draw of 0 gives -x, 0.5 gives 0, and values near 1 come close to x.
    return (U() * 2.0f - 1.0f) * x;
}

// Each axis is drawn on its own, so the vector fills a cube, not a ball: with x = 3 it can be up
// to about 5.2 long.
Vec3 Spread3(float x)
{
    const float a = Spread(x);
    const float b = Spread(x);
    const float c = Spread(x);
    return Vec3{a, b, c};
}

// BlowApart throws nothing from a body whose position has become infinite or not a number.
bool Finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float LevelTime()
{
    return kzGame::s_fLevelTime;
}

// Null without a car. Compare a body's last hitter with the result only after testing it, since a
// body nothing has hit may hold null there too.
TRigidBody* CarBody(const CarDriver* car)
{
    return car ? car->m_Car.m_pBody : nullptr;
}

// The running game's player comes first, then the one the database finds. With neither the result
// is null and AwardKill pays nothing.
PlayerInfo* LocalPlayer()
{
    if (kzGame::s_pLocalPlayer)
        return kzGame::s_pLocalPlayer;
    return g_pBleakDB ? g_pBleakDB->FindLocalPlayer() : nullptr;
}

void Popup(const char* text)
{
    // Empty text is dropped because ped_BonusText gives "" while no strings are loaded; the bonus
    // is then still paid, just not announced.
    if (g_pHudMessages && text && *text)
        g_pHudMessages->AddPopupText(text);
}

// A pedestrian of no type gives -1, which RequestSound ignores, so callers need no test of their
// own.
int32_t Sample(const Pedestrian& p, int32_t which)
{
    return p.m_pType ? p.m_pType->m_iSamples[which] : -1;
}

bool InWater(const TRigidBody& body)
{
    return (body.m_flags & RB_IN_WATER) != 0;
}

// The body's size of the blood it throws: its speed squared, scaled, held within (0.0001, 1).
float BleedSize(const TRigidBody& body)
{
    // A product of speed squared and factor of 400 gives 0.4; from 1000 upward the size stays at
    // 1, and a body at rest still gets the small lower bound instead of zero.
    return std::clamp(body.m_velocity.LengthSq() * g_PedBlood.bleedFactor * 0.001f, 0.0001f, 1.0f);
}

// The pedestrian's frame as its model is drawn: the body's model pose for a ragdoll, else its own.
void DrawFrame(const Pedestrian& p, Mat34* out)
{
    if (p.m_bRagdoll && p.m_pBody)
        p.m_pBody->m_renderModelPose.GetMatrix(out);
    else
        *out = p.m_ModelFrame;
}

// The bone that moves a part: the first bone of the first vertex of the part's mesh, or -1.
int32_t PartBone(const TSkinnedModel& model, int32_t part)
{
    const uint8_t* block = model.GetPartBlock(0, part, false);
    if (!block || TSkinnedModel::PartPolygonCount(block) < 1)
        return -1;
    const uint8_t* polygon = TSkinnedModel::PartPolygons(block);
    // A polygon starts with its vertex count. With no vertex there is no bone byte to read.
    if (le_ReadU32(polygon) < 1)
        return -1;
    // The bone byte sits 24 bytes into the first vertex, after the 4-byte count. Bones are stored
    // counting from 1, so a byte of 3 means bone 2 and a byte of 0 becomes -1, no bone.
    const int32_t bone = int32_t(polygon[4 + 24]) - 1;
    const TAnimSet* set = model.GetAnimSet();
    // The upper bound keeps ThrowPart from indexing past the controller's matrices; it can be
    // checked only when the model has an animation set.
    return bone >= 0 && (!set || bone < set->GetBoneCount()) ? bone : -1;
}

// A part thrown off as a flying piece trailing blood: its bone's matrix followed by the frame, its
// centre's velocity turned by the frame plus a random push and the body's velocity, lifted.
void ThrowPart(Pedestrian& p, int32_t part, const Mat34& frame, float push, float lift)
{
    if (!g_pBloodSplatterManager || !p.m_pAnim || !p.m_pType || !p.m_pType->m_pModel)
        return;
    const TSkinnedModel& model = *p.m_pType->m_pModel;
    if (!model.GetPartBlock(0, part, false))
        return;
    const Vec3 spin = Spread3(3.0f);
    Mat34 bone;
    bone.SetIdentity();
    const int32_t b = PartBone(model, part);
    // Without a usable bone the identity stays, and the piece starts from the pedestrian's frame
    // itself.
    if (b >= 0 && p.m_pAnim->GetMatrices())
        mat34_FromMat44(&bone, p.m_pAnim->GetMatrices()[b]);
    Mat34 M;
    bone.Multiply(&M, frame);
    TPedBodyPart shape;
    Vec3 pivot{0.0f, 0.0f, 0.0f};
    // The pivot is the part's centre in its bone's space. When the manager has no such part it
    // stays zero and the bone's origin serves as the centre.
    if (g_pPedManager && g_pPedManager->GetBodyPart(uint32_t(p.m_iSkinIndex), part, &shape))
        pivot = shape.pivot;
    Vec3 centre;
    bone.TransformPoint(&centre, pivot);
    Vec3 V;
    // The centre's offset from the model's origin, turned into the world, is used as a speed, so
    // high and outlying parts fly off fastest. For an upright pedestrian a centre 1.5 up gives 1.5
    // upward; with BlowApart's lift of 2.5 that makes 4.0 before the random push and the body's
    // own velocity.
    frame.RotateVector(&V, centre);
    V += Spread3(push);
    if (p.m_pBody)
        V += p.m_pBody->m_velocity;
    V.y += lift;
    // Only pieces the manager really took are counted for the log.
    if (g_pBloodSplatterManager->Spawn(LevelTime(), kPartLife, M, V, spin, uint32_t(p.m_iSkinIndex), part))
        ++p.m_iPartsThrown;
}

void LogBlood(const Pedestrian& p)
{
    dbg_Printf("ped-blood: t=%.2f ped=%d bursts=%d parts=%d pool=%d\n", double(LevelTime()), int(p.ManagerIndex()),
                int(p.m_iBloodBursts), int(p.m_iPartsThrown), p.m_bBloodPool ? 1 : 0);
}

// The body takes the pedestrian's pose in all its frames and lies where the grid sees it.
void SyncBody(Pedestrian& p)
{
    TRigidBody* body = p.m_pBody;
    Pose pose;
    quat_FromMat33(&pose.q, p.m_ModelFrame.rot);
    // The body's position is its centre of mass, the model's is its origin. With a centre of (0,
    // 0.9, 0) a pedestrian at (5, 0, 3) puts its body at (5, 0.9, 3). The get-up code in Update
    // subtracts the same offset.
    pose.pos = p.m_ModelFrame.pos + body->m_centreOfMass;
    body->SetPose(pose);
    // The bounds are taken from the model pose after SetPose, so they match the new place. This
    // order must stay, or the grid would hold the obstacle where it stood before.
    if (!body->IsSimulated())
    {
        Mat34 model;
        body->m_modelPose.GetMatrix(&model);
        body->UpdateWorldBounds(model);
    }
}

// Kill, telling the log how (the first cause stands).
void KillAs(Pedestrian& p, const char* how)
{
    // Kill ignores a dead pedestrian, so calling this again does no harm and a corpse keeps its
    // first cause. ApplyDamage relies on that, as one hit can meet several of its death
    // conditions.
    if (!p.m_bDead)
        p.m_pHowKilled = how;
    p.Kill();
}

// Back to an obstacle frozen in the grid.
void FreezeBody(TRigidBody& body)
{
    // The old motion is cleared before freezing so that none of it is left when Ragdoll wakes the
    // body again.
    body.m_velocity = Vec3{0.0f, 0.0f, 0.0f};
    body.m_angularVelocity = Vec3{0.0f, 0.0f, 0.0f};
    body.Freeze();
    body.SetInGrid(true);
}
}  // namespace

// --- bonus texts -------------------------------------------------------------------------------------

void ped_LoadBonusStrings()
{
    // A second call keeps the loaded array. To load the texts anew, ped_FreeBonusStrings must come
    // first.
    if (s_pBonusStrings)
        return;
    s_pBonusStrings = TStringsDatabase::LoadStringArray("PedBonusStrings", g_PedBonusKeys, PED_BONUS_COUNT);
}

void ped_FreeBonusStrings()
{
    TStringsDatabase::FreeStringArray(s_pBonusStrings);
    s_pBonusStrings = nullptr;
}

const char* ped_BonusText(int32_t index)
{
    // Gives an empty string, not null, so the result can go straight into a format or Popup. A
    // real text belongs to the array and is valid only until ped_FreeBonusStrings.
    if (!s_pBonusStrings || index < 0 || index >= s_pBonusStrings->Count())
        return "";
    return (*s_pBonusStrings)[index].c_str();
}

// --- drawing by damage level ----------------------------------------------------------------------

int32_t ped_DrawnParts(const Pedestrian& p, PedDrawnPart (&out)[PED_PART_COUNT])
{
    const PedType* t = p.m_pType;
    TTextureRecord* first = t ? t->m_pFirstTexture : nullptr;
    TTextureRecord* second = t ? t->m_pSecondTexture : nullptr;
    TTextureRecord* third = t ? t->m_pThirdTexture : nullptr;
    TTextureRecord* fourth = t ? t->m_pFourthTexture : nullptr;
    TTextureRecord* stump = t ? t->m_pStumpTexture : nullptr;
    // The count cannot pass the array: at most two entries for the head, one for the torso and two
    // for each of four limbs make 11, which is PED_PART_COUNT.
    int32_t n = 0;
    switch (p.m_HeadLevel)
    {
        case 0:
            out[n++] = {PED_PART_FACE, false, first};
            out[n++] = {PED_PART_HEAD, false, second};
            break;
        case 1:
            out[n++] = {PED_PART_FACE, false, third};
            out[n++] = {PED_PART_HEAD, false, fourth};
            break;
        // A lost head is one stump entry, and the face is no longer drawn.
        default:
            out[n++] = {PED_PART_HEAD, true, stump};
            break;
    }
    if (p.m_BodyLevel == 0)
        out[n++] = {PED_PART_TORSO, false, second};
    else if (p.m_BodyLevel == 1)
        out[n++] = {PED_PART_TORSO, false, fourth};
    else
        out[n++] = {PED_PART_TORSO, true, stump};
    for (int32_t j = 0; j < PED_LIMB_COUNT; ++j)
    {
        const int32_t u = kLimbUpper[j], l = kLimbLower[j];
        // The damage climbs from the far end of the limb: level 1 marks the lower part, level 2
        // replaces it with a stump and marks the upper, level 3 leaves only the upper stump.
        // ApplyDamage throws off the matching parts.
        switch (p.m_LimbLevel[j])
        {
            case 0:
                out[n++] = {u, false, second};
                out[n++] = {l, false, second};
                break;
            case 1:
                out[n++] = {u, false, second};
                out[n++] = {l, false, fourth};
                break;
            case 2:
                out[n++] = {u, false, fourth};
                out[n++] = {l, true, stump};
                break;
            default:
                out[n++] = {u, true, stump};
                break;
        }
    }
    return n;
}

// --- the update ------------------------------------------------------------------------------------

int32_t Pedestrian::ManagerIndex() const
{
    if (!g_pPedManager)
        return -1;
    const int32_t n = g_pPedManager->NumPeds();
    for (int32_t i = 0; i < n; ++i)
        if (g_pPedManager->GetPed(i) == this)
            return i;
    return -1;
}

// Runs in two halves. A standing pedestrian that was not hit only keeps its body in place; one
// that was hit becomes a ragdoll and goes on into the second half in the same call. There the
// ragdoll bleeds, is stepped, and then either has come to rest (get up, die or spill its pool) or
// has its latest contact turned into tumbling and damage. Several paths end in Remove and must
// return right after it.
void Pedestrian::Update(float dt)
{
    TRigidBody* body = m_pBody;
    if (!body)
        return;
    TRigidBody* car = CarBody(m_pCar);
    // Latched before the skip below, so a hit on a distant, unseen pedestrian is not lost: it is
    // answered on the first update that is no longer skipped.
    if (body->m_bHitByBody)
        m_bHitMark = true;

    m_bBodySkipped = !m_bVisible && m_fEyeDistSq > kSkipEyeDistSq;

    if (!m_bRagdoll)
    {
        if (m_bBodySkipped)
            return;
        if (!m_bHitMark)
        {
            // With a period of 4 three updates pass and the fourth moves the body. The counter
            // starts far above any usual period, so a new pedestrian's body is placed on its first
            // update.
            if (++m_iBodySyncCounter >= m_iBodySyncPeriod)
            {
                m_iBodySyncCounter = 0;
                SyncBody(*this);
            }
            return;
        }
        // Tests the body's fresh mark, not the kept one. The smasher gets its blow in first and
        // then falls like any other.
        if (m_iState == PED_STATE_SMASH && body->m_bHitByBody)
            ped_SmashContact(this, car && body->m_pLastHitBy == car);

        // A spin about its own axes, so that it topples rather than slides.
        if (body->m_angularVelocity.LengthSq() < kToppleSpinSq)
        {
            // The spin is set in world space, so the body's own axes are turned into the world
            // first. From rest this gives 2 about its x axis and 1 about its z axis, both
            // negative.
            Vec3 x, z;
            body->m_pose.Rotate(&x, Vec3{1.0f, 0.0f, 0.0f});
            body->m_pose.Rotate(&z, Vec3{0.0f, 0.0f, 1.0f});
            body->m_angularVelocity -= x * 2.0f;
            body->m_angularVelocity -= z;
        }
        if (ped_ModeOn(PED_MODE_TRANSLUCENT))
        {
            // Cars pass through: the touch is undone.
            FreezeBody(*body);
            SyncBody(*this);
            m_bHitMark = false;
            return;
        }
        // Only a direct hit by the car is recorded here; AwardKill records the pedestrian itself
        // when another body passed the hit on.
        if (car && body->m_pLastHitBy == car && m_pCar)
            m_pCar->RecordPedHit(this);
        if (ped_ModeOn(PED_MODE_INSTANT_KILL))
        {
            m_pHowKilled = "shattered";
            // Shattered where it stands, without becoming a ragdoll. The award reads the body's
            // last hitter, so it comes before Remove.
            Shatter();
            AwardKill();
            Remove();
            return;
        }
        Ragdoll();
        if (!m_bRagdoll)
        {
            // The flag woman dies on her feet and waves on; her body stays an obstacle.
            FreezeBody(*body);
            SyncBody(*this);
            m_bHitMark = false;
            return;
        }
        // The contact point seen from the body's centre, flattened, tells the side that was
        // struck. More than 0.5 forward is the front, within 60 degrees of straight ahead. A
        // contact at (0.3, 0.2, 0.1) becomes about (0.95, 0, 0.32), which is the left. A point
        // straight above or below has no direction and counts as the front.
        Vec3 c;
        body->m_pose.InverseTransformPoint(&c, body->m_hitPoint);
        c.y = 0.0f;
        const float length = c.Length();
        if (length > 0.0f)
            c = c * (1.0f / length);
        int32_t clip = PED_ANIM_HIT_FROM_FRONT;
        if (length > 0.0f && !(c.z > 0.5f))
        {
            if (c.z < -0.5f)
                clip = PED_ANIM_HIT_FROM_BACK;
            else
                clip = c.x > 0.0f ? PED_ANIM_HIT_FROM_LEFT : PED_ANIM_HIT_FROM_RIGHT;
        }
        PlayAnimation(clip, PED_PLAY_BLEND | PED_PLAY_LOOP);
        // Restarting the state time makes Tumble leave this clip alone for its first half second.
        m_fStateTime = 0.0f;
    }

    // Bleeding.
    const bool wasBleeding = m_fBleedTimer > 0.0f;
    m_fBleedTimer -= dt;
    // Hits further down set the timer to 1.0, so each gives about a second of blood. While the
    // pedestrian burns the timer runs on but no chunks are thrown.
    if (m_fBleedTimer > 0.0f && m_iState != PED_STATE_BURNING)
    {
        const float t = LevelTime();
        const float s = BleedSize(*body);
        const Vec3 up = body->m_velocity + Vec3{0.0f, 1.0f, 0.0f};
        if (g_pSplatterChunks)
        {
            g_pSplatterChunks->Spawn(t, t + g_PedBlood.splatterLife, body->m_pose.pos, up * 0.9f, 0.4f, s, 3);
            ++m_iBloodBursts;
        }
        // About one frame in five also throws a bigger chunk.
        if (U() > 0.8f && g_pBloodyChunks)
        {
            g_pBloodyChunks->Spawn(t, t + g_PedBlood.chunkLife, body->m_pose.pos, up * 0.8f, 2.8f, s, 1);
            ++m_iBloodBursts;
        }
    }
    else if (wasBleeding)
    {
        LogBlood(*this);
    }

    if (!m_bBodySkipped)
        body->Step(dt);
    // Kept after the step because the award judges a fall by this velocity.
    m_BodyVelocity = body->m_velocity;

    // Landed (at rest, or frozen at rest by the dynamics) or never touched: get up or die.
    if (body->m_restTime > kRestSeconds || !body->IsSimulated() || !m_bHitMark)
    {
        m_fStateTime = 0.0f;
        if (!m_bDead)
        {
            const bool water = InWater(*body);
            Vec3 front{0.0f, 0.0f, 1.0f};
            if (m_pType)
                body->m_pose.Rotate(&front, m_pType->m_FrontAxis);
            // Water is deadly in whatever way the body lies. On land a front axis with y = 0.95
            // means it lies on its back and gets up, -0.95 on its face likewise, and 0.3 means it
            // lies on its side and dies.
            if (!water && std::fabs(front.y) >= kUprightY)
            {
                const bool faceUp = front.y >= 0.0f;
                // Recorded while it is still a ragdoll; the second forced record below holds the
                // new standing frame.
                RecordPose(true);
                m_bRagdoll = false;
                FreezeBody(*body);
                m_bHitMark = false;
                Vec3 primary, secondary;
                body->m_pose.Rotate(&primary, Vec3{0.0f, 0.0f, 1.0f});
                body->m_pose.Rotate(&secondary, Vec3{0.0f, 1.0f, 0.0f});
                if (!faceUp)
                    secondary = -secondary;
                if (m_pType && m_pType->m_FrontAxis.z < 0.0f)
                    std::swap(primary, secondary);
                // A lying body's axis may stand upright: the other one gives the way then.
                Vec3 h = primary;
                // Less than 0.01 of horizontal length is too little to give a direction.
                if (h.x * h.x + h.z * h.z < 1.0e-4f)
                    h = secondary;
                if (h.x * h.x + h.z * h.z < 1.0e-4f)
                    h = m_Facing;
                // The new heading is copied to the facing at once, so the pedestrian does not turn
                // gradually while it gets up.
                FaceGround(h.x, h.z);
                m_Facing = m_Heading;
                // The floor under the root keeps a zero facing from dividing by zero.
                const float k = 1.0f / std::sqrt(std::max(m_Facing.x * m_Facing.x + m_Facing.z * m_Facing.z, 1.0e-12f));
                Mat34 frame;
                // An upright frame built from the facing alone: left, up, forward. Facing (0, 0,
                // 1) gives the identity; facing (1, 0, 0) gives the rows (0, 0, -1), (0, 1, 0),
                // (1, 0, 0).
                frame.rot.SetRow(0, Vec3{m_Facing.z * k, 0.0f, -m_Facing.x * k});
                frame.rot.SetRow(1, Vec3{0.0f, 1.0f, 0.0f});
                frame.rot.SetRow(2, Vec3{m_Facing.x * k, 0.0f, m_Facing.z * k});
                frame.pos = body->m_pose.pos - body->m_centreOfMass;
                // On the ground below the body when there is any within reach.
                const TCollisionHit ground =
                    TDynamics::LineTestWorld(body->m_pose.pos, body->m_pose.pos - Vec3{0.0f, 2.5f, 0.0f});
                // A fraction below 1 means the line met something; otherwise the height derived
                // from the body stands.
                if (ground.m_fraction < 1.0f)
                    frame.pos.y = ground.m_point.y;
                // The style picks the clips, so a one-legged pedestrian gets up in its own way.
                // The clamp keeps the index inside the table.
                const PedWalkStyle& style = g_PedWalkStyles[std::clamp(m_iStyle, 0, PED_STYLE_COUNT - 1)];
                Vec3 offset{0.0f, 0.0f, 0.0f};
                if (m_pType)
                    frame.RotateVector(&offset, faceUp ? m_pType->m_GetUpBackward : m_pType->m_GetUpForward);
                frame.pos += offset;
                m_ModelFrame = frame;
                Mat34 root;
                // The body's own pose, still lying, goes along as the matrix for the blend. It has
                // to be read before SyncBody stands the body up.
                body->m_modelPose.GetMatrix(&root);
                PlayAnimation(faceUp ? style.getUpBackward : style.getUpForward, PED_PLAY_BLEND | PED_PLAY_MATRIX,
                              &root);
                SetState(PED_STATE_GET_UP, false);
                RecordPose(true);
                m_fWalkSpeed = ClipSpeed();
                // Set after PlayAnimation, since it is the end of this clip that leads out of the
                // getting-up state.
                if (m_pAnim)
                    m_pAnim->SetEndCallback(ped_OnAnimEndRun, this);
                // Last, because the body was frozen lying down and must now take the finished
                // upright frame as an obstacle.
                SyncBody(*this);
            }
            else
            {
                // It stays a ragdoll. A later update finds it dead and at rest and may spill the
                // blood pool.
                KillAs(*this, water ? "water" : "side");
            }
        }
        else if (m_iState != PED_STATE_BURNING && !m_bBloodPool && g_pOilSpillEmitter && !InWater(*body))
        {
            // The flag allows one pool per death, however long the body lies there.
            m_bBloodPool = true;
            g_pOilSpillEmitter->Spawn(this, body->m_pose.pos, 0xFFFFFFFFu,
                                      m_pType ? m_pType->m_uBloodColour : PED_BLOOD_RED, 0.2f, 0.6f, 1.5f);
            LogBlood(*this);
        }
        return;
    }

    // A ragdoll on the move.
    RecordPose(false);
    const AABox here{body->m_pose.pos, Vec3{0.1f, 0.1f, 0.1f}};
    // A ragdoll that left the world's box is taken out of play, with neither a kill nor an award.
    if (!here.Overlaps(TStaticCollision::GetWorldBounds()))
    {
        Remove();
        return;
    }
    const float recorded = body->m_hitImpulse;
    // An impulse above zero means a contact in the latest step. Both modes act on the first such
    // contact whatever its strength, and a burning pedestrian is exempt from them.
    if (m_iState != PED_STATE_BURNING && recorded > 0.0f)
    {
        if (ped_ModeOn(PED_MODE_EXPLODING))
        {
            if (g_pExplodeAnimManager)
                g_pExplodeAnimManager->SpawnBurst(body->m_pose.pos, 2.0f, 1);
            TDynamics::AddExplosion(body->m_pose.pos, 25.0f, 100000.0f, nullptr);
            if (!m_bDead)
                m_pHowKilled = "exploded";
            BlowApart();
            return;
        }
        if (ped_ModeOn(PED_MODE_INSTANT_KILL))
        {
            Shatter();
            RequestSound(1, Sample(*this, PED_SAMPLE_IMPACT));
            if (!m_bDead)
                RequestSound(3, Sample(*this, PED_SAMPLE_EXCLAIM));
            else
                RequestSound(2, Sample(*this, PED_SAMPLE_SPLAT));
            if (!m_bDead)
                m_pHowKilled = "shattered";
            AwardKill();
            Remove();
            return;
        }
    }
    // Called without a contact too: an impulse of zero is what lets Tumble choose the falling or
    // drowning clip.
    Tumble(recorded, body->m_hitNormal);
    // In the fragile mode any contact with an impulse is enough to blow it apart.
    const float threshold = ped_ModeOn(PED_MODE_FRAGILE) ? 0.0f : kKillThreshold;
    if (recorded > 0.0f && body->m_velocity.LengthSq() > g_PedBlood.bleedThresholdSq)
        m_fBleedTimer = 1.0f;
    // Placed after the tumbling and bleeding, so an invulnerable pedestrian still shows both and
    // only escapes the damage.
    if (ped_ModeOn(PED_MODE_INVULNERABLE))
        return;
    // Impulse times inverse mass is the change of speed, so heavy and light bodies are judged
    // alike. An impulse of 800 on a mass of 80 gives 10: above 2 and not above 24, so ApplyDamage
    // gets it and adds 4.0 before the caps.
    const float impact = recorded * body->m_invMass;
    if (impact > threshold)
    {
        BlowApart();
        return;
    }
    if (impact > kDamageThreshold)
    {
        m_fBleedTimer = 1.0f;
        // Chosen before ApplyDamage, which may kill it, so the deadly hit itself still brings the
        // cry and only later ones the splat.
        if (!m_bDead)
        {
            RequestSound(1, Sample(*this, PED_SAMPLE_IMPACT));
            RequestSound(3, Sample(*this, PED_SAMPLE_EXCLAIM));
        }
        else
        {
            RequestSound(2, Sample(*this, PED_SAMPLE_SPLAT));
        }
        ApplyDamage(impact, body->m_hitPoint);
    }
}

void Pedestrian::Ragdoll()
{
    // Leaves m_bRagdoll false, which is how Update knows to freeze the body again instead of going
    // on with a ragdoll.
    if (m_iBehaviour == PED_BEHAVIOUR_FLAG_WAVER)
    {
        KillAs(*this, "hit");
        return;
    }
    ReleaseOverlapQuery();
    SetState(PED_STATE_RAGDOLL, false);
    m_fStateTime = 0.0f;
    m_bRagdoll = true;
    m_bFollowTarget = false;
    if (TRigidBody* body = m_pBody)
    {
        // The previous and the drawn poses are set to the present one, so that drawing does not
        // start from a place the resting body held earlier.
        body->m_prevPose = body->m_pose;
        body->m_renderPose = body->m_pose;
        body->m_renderModelPose = body->m_modelPose;
        m_BodyVelocity = body->m_velocity;
        // Its contacts tell a pile driver from a plain hit.
        body->m_bKeepContactReports = true;
        // The reverse of FreezeBody: out of the grid of obstacles first, then awake.
        body->SetInGrid(false);
        body->Wake();
    }
}

void Pedestrian::Tumble(float impact, const Vec3& normal)
{
    // Each clip change restarts the state time, so a ragdoll bouncing quickly keeps a clip for at
    // least half a second.
    if (!(m_fStateTime > kTumbleAfter) || !m_pBody)
        return;
    int32_t clip = -1;
    uint32_t flags = PED_PLAY_BLEND;
    if (impact > 0.0f)
    {
        Vec3 c;
        m_pBody->m_pose.InverseRotate(&c, normal);
        // The largest component of the normal in the body's own frame names the side that struck.
        // (0.1, 0.2, 0.9) picks the back pair of clips. On a tie z wins, then x.
        const float ax = std::fabs(c.x), ay = std::fabs(c.y), az = std::fabs(c.z);
        int32_t bounce;
        if (az >= ax && az >= ay)
        {
            bounce = c.z >= 0.0f ? PED_ANIM_BOUNCE_BACK : PED_ANIM_BOUNCE_FRONT;
            clip = c.z >= 0.0f ? PED_ANIM_HIT_GROUND_BACK : PED_ANIM_HIT_GROUND_FRONT;
        }
        else if (ax >= ay)
        {
            bounce = c.x > 0.0f ? PED_ANIM_BOUNCE_RIGHT : PED_ANIM_BOUNCE_LEFT;
            clip = c.x > 0.0f ? PED_ANIM_HIT_GROUND_RIGHT : PED_ANIM_HIT_GROUND_LEFT;
        }
        else
        {
            bounce = c.y >= 0.0f ? PED_ANIM_BOUNCE_BOTTOM : PED_ANIM_BOUNCE_TOP;
            clip = c.y >= 0.0f ? PED_ANIM_HIT_GROUND_BOTTOM : PED_ANIM_HIT_GROUND_TOP;
        }
        // Fast bodies with a bounce clip of their own loop it; the others play the ground hit
        // once.
        if (HasClip(bounce) && m_pBody->m_velocity.LengthSq() > kBounceSpeedSq)
        {
            clip = bounce;
            flags = PED_PLAY_BLEND | PED_PLAY_LOOP;
        }
    }
    else if (m_fStateTime > kFallingAfter)
    {
        clip = InWater(*m_pBody) ? PED_ANIM_DROWN : PED_ANIM_FALLING;
        flags = PED_PLAY_BLEND | PED_PLAY_LOOP;
    }
    // Leaving here keeps a clip that already plays from starting over, and leaves its state time
    // running.
    if (clip < 0 || (m_pAnim && m_pAnim->GetTypeIndex() == clip))
        return;
    PlayAnimation(clip, flags);
    m_fStateTime = 0.0f;
}

void Pedestrian::ApplyDamage(float impact, const Vec3& point)
{
    Vec3 c;
    // The reference points are in the model's frame, which for a ragdoll is the body's model pose,
    // as m_ModelFrame does not follow the tumbling body.
    if (m_bRagdoll && m_pBody)
    {
        m_pBody->m_modelPose.InverseTransformPoint(&c, point);
    }
    else
    {
        Mat34 inverse;
        m_ModelFrame.GetRigidInverse(&inverse);
        inverse.TransformPoint(&c, point);
    }
    int32_t nearest = 0;
    float best = (c - kDamagePoints[0]).LengthSq();
    for (int32_t k = 1; k <= kHeadPoint; ++k)
    {
        const float d = (c - kDamagePoints[k]).LengthSq();
        if (d < best)
        {
            best = d;
            nearest = k;
        }
    }

    // An impact of 6 adds 2.4: a whole arm goes to level 2 and its lower part flies off. An impact
    // of 8 adds 3.2, capped to 3.0, and both parts go.
    const float added = impact * kDamagePerImpact;
    if (nearest < kHeadPoint)
    {
        const int32_t j = nearest;
        const float old = m_fLimbDamage[j];
        m_fLimbDamage[j] = std::min(old + added, kMaxLimbDamage);
        // Counts the whole levels this hit crossed, not the level reached. The event carries this
        // difference.
        const int32_t d = int32_t(std::floor(m_fLimbDamage[j])) - int32_t(std::floor(old));
        if (d > 1)
        {
            RecordEvent(uint16_t(PED_EVENT_LIMB_LEVEL + j), uint16_t(d));
            const int32_t level = int32_t(m_fLimbDamage[j]);
            if (level == 2)
                DetachPart(kLimbLower[j]);
            else if (level == 3)
            {
                if (d > 2)
                    DetachPart(kLimbLower[j]);
                DetachPart(kLimbUpper[j]);
            }
        }
    }
    else
    {
        const float old = m_fHeadDamage;
        m_fHeadDamage = old + added;
        if (m_fHeadDamage > kMaxHeadDamage)
        {
            m_fHeadDamage = kMaxHeadDamage;
            // Only the hit that passes the cap throws the head off; a head already at the cap is
            // not thrown again.
            if (old < kMaxHeadDamage)
                DetachPart(PED_PART_HEAD);
        }
        const int32_t d = int32_t(std::floor(m_fHeadDamage)) - int32_t(std::floor(old));
        if (d > 0)
            RecordEvent(PED_EVENT_HEAD_LEVEL, uint16_t(d));
    }
    // The first damaging hit anywhere bloodies the torso, once.
    if (m_fBodyBlood < 1.0f)
    {
        m_fBodyBlood = 1.0f;
        RecordEvent(PED_EVENT_BODY_LEVEL, 1);
    }

    m_HeadLevel = uint8_t(m_fHeadDamage);
    m_BodyLevel = uint8_t(m_fBodyBlood);
    // The limbs count by whole levels, the head with its fraction. Bloodied torso 1, an arm at 2
    // and a leg at 2 make 5, which it survives; one more limb at level 1 makes 6 and kills, and a
    // sum above 9 blows it apart.
    float sum = m_fHeadDamage + m_fBodyBlood;
    for (int32_t j = 0; j < PED_LIMB_COUNT; ++j)
    {
        m_LimbLevel[j] = uint8_t(m_fLimbDamage[j]);
        sum += float(m_LimbLevel[j]);
    }
    // From an unhurt head this takes an impact above 2.5.
    if (m_fHeadDamage > 1.0f)
        KillAs(*this, "hit");
    if (sum > 5.0f)
    {
        KillAs(*this, "hit");
        if (sum > 9.0f)
        {
            BlowApart();
            // BlowApart may already have removed the pedestrian, so no walking style may be set
            // after it.
            return;
        }
    }

    const bool left = m_fLimbDamage[PED_LIMB_LEFT_LEG] >= 2.0f;
    const bool right = m_fLimbDamage[PED_LIMB_RIGHT_LEG] >= 2.0f;
    if (!left && !right)
        return;
    // Damage of 2 is a lost lower leg. With one gone it hops on if its set has the clip; without
    // both legs, or without the clip, it dies.
    if (left && right)
        KillAs(*this, "hit");
    else if (left && HasClip(PED_ANIM_NO_LEFT_LEG_HOP))
        SetLocomotionStyle(PED_STYLE_NO_LEFT_LEG);
    else if (right && !left && HasClip(PED_ANIM_NO_RIGHT_LEG_HOP))
        SetLocomotionStyle(PED_STYLE_NO_RIGHT_LEG);
    else
        KillAs(*this, "hit");
}

// --- death -----------------------------------------------------------------------------------------

void Pedestrian::Kill()
{
    // Everything below counts, so it must run once per pedestrian: the kill count, the award and
    // the mission totals. Setting m_bDead first keeps a repeated call out.
    if (m_bDead)
        return;
    m_bDead = true;
    if (!m_pHowKilled || !*m_pHowKilled)
        m_pHowKilled = "killed";
    if (g_pPedManager)
        ++g_pPedManager->m_iKillCount;
    AwardKill();
    if (m_bMissionMarked)
    {
        // Moves the pedestrian from the living to the killed of the mission; clearing the mark
        // keeps it from being counted again.
        m_bMissionMarked = false;
        --g_PedModule.markedAlive;
        ++g_PedModule.markedKilled;
    }
    if (m_pRadarMarker && kzGame::s_pRadar)
        kzGame::s_pRadar->RemoveMarker(m_pRadarMarker);
    // Cleared even without a radar, so no marker is kept past the death.
    m_pRadarMarker = nullptr;
}

void Pedestrian::BlowApart()
{
    KillAs(*this, "blown apart");
    // It can be blown apart only once: the state set below marks it as done.
    if (m_iState == PED_STATE_GONE)
        return;
    // The frame it was last drawn in, taken while a ragdoll is still one.
    Mat34 frame;
    DrawFrame(*this, &frame);
    SetState(PED_STATE_GONE, false);
    TRigidBody* body = m_pBody;
    if (!body || !Finite(body->m_pose.pos))
        return;
    if (m_pAnim)
    {
        // Brings the bone matrices up to date, since ThrowPart places each piece by them.
        m_pAnim->Evaluate();
        for (int32_t part = 0; part < PED_PART_COUNT; ++part)
            if (part != PED_PART_FACE)
                ThrowPart(*this, part, frame, 3.0f, 2.5f);
    }
    if (g_pSplatterChunks)
    {
        const float t = LevelTime();
        const Vec3 v = (body->GetPointVelocity(body->m_pose.pos) + Vec3{0.0f, 1.0f, 0.0f}) * 0.2f;
        g_pSplatterChunks->Spawn(t, t + 0.5f, body->m_pose.pos, v, 2.0f, BleedSize(*body), 20);
        ++m_iBloodBursts;
    }
    RequestSound(1, Sample(*this, PED_SAMPLE_IMPACT));
    RequestSound(2, Sample(*this, PED_SAMPLE_SPLAT));
    // Started at once, because Remove follows and the requests would otherwise wait in their
    // slots.
    UpdateSounds();
    RecordPose(true);
    LogBlood(*this);
    Remove();
}

void Pedestrian::DetachPart(int32_t part)
{
    if (!m_pAnim || !m_pBody)
        return;
    m_pAnim->Evaluate();
    // The model frame of the body (its pose less the centre of mass), where the bones' parts are.
    Mat34 frame;
    m_pBody->m_modelPose.GetMatrix(&frame);
    // A gentler push and lift than in BlowApart: the part drops off while the body goes on.
    ThrowPart(*this, part, frame, 1.0f, 0.5f);
}

// Only makes the flying fragments. It neither kills nor removes the pedestrian, so the caller does
// the award and Remove itself.
void Pedestrian::Shatter()
{
    if (!m_pAnim)
        return;
    m_pAnim->Evaluate();
    Mat34 frame;
    DrawFrame(*this, &frame);
    const Vec3 push = m_pBody ? m_pBody->m_velocity : Vec3{0.0f, 0.0f, 0.0f};
    const float length = push.Length();
    // The fragments fly the way the body moves, or straight up when it hardly moves.
    const Vec3 direction = length > 0.001f ? push * (1.0f / length) : Vec3{0.0f, 1.0f, 0.0f};
    PedDrawnPart parts[PED_PART_COUNT];
    // Takes the parts as they are drawn now, so a limb lost earlier is not shattered again and
    // stumps keep their texture.
    const int32_t n = ped_DrawnParts(*this, parts);
    for (int32_t i = 0; i < n; ++i)
        m_pAnim->ShatterPart(0, parts[i].part, parts[i].stump, frame, direction, push, parts[i].texture);
}

// --- the award -----------------------------------------------------------------------------------

void Pedestrian::AwardKill()
{
    // Pays only when the local player's car caused the death, directly or through one other body.
    // Kill calls it once for a death, and the instant-kill paths in Update call it without Kill.
    TRigidBody* P = CarBody(m_pCar);
    PlayerInfo* player = LocalPlayer();
    if (!P || !m_pBody || !player)
        return;
    TRigidBody* B = m_pBody->m_pLastHitBy;
    const float now = TDynamics::GetTime();
    const int32_t perPed = diff_Value(g_DifficultyTables.PedCredits);
    const int32_t seconds = diff_Value(g_DifficultyTables.PedTime);
    int32_t paid = 0;
    std::string bonuses;
    // Each bonus is worth five times the credits of one pedestrian: at 100 each it pays 500. It
    // also adds to the total and the list for the log line.
    const auto bonus = [&](int32_t key) {
        Popup(ped_BonusText(key));
        player->AddCredits(kBonusFactor * perPed, false);
        paid += kBonusFactor * perPed;
        if (!bonuses.empty())
            bonuses += ",";
        bonuses += g_PedBonusKeys[key];
    };

    const bool direct = B == P;
    if (!direct)
    {
        // Not hit by the car itself: the body that hit it must have been last hit by the car less
        // than 10 s ago. Anything else earns nothing at all.
        if (!B || B->m_pLastHitBy != P || !(now - B->m_lastHitTime < kBilliardAge))
            return;
        if (m_pCar)
            m_pCar->RecordPedHit(this);
        bonus(PED_BONUS_BILLIARD);
    }

    // A kill within 2 of the last on the combo clock raises the factor by one, a later one starts
    // again at 1. The fourth in a row at 100 each pays 400, and the factor stops at 10.
    if (player->m_fPedComboClock > kComboGap)
        player->m_iPedCombo = 1;
    else
        player->m_iPedCombo = std::min(player->m_iPedCombo + 1, kMaxCombo);
    const int32_t combo = player->m_iPedCombo;
    if (combo > 1)
    {
        char text[256];
        std::snprintf(text, sizeof text, "x%d %s", int(combo), ped_BonusText(PED_BONUS_COMBO));
        Popup(text);
    }
    player->AddCredits(perPed * combo, false);
    paid += perPed * combo;
    player->AwardTime(seconds);
    // Restarts the gap for the next kill; it must come after the test above has read the old
    // value.
    player->m_fPedComboClock = 0.0f;
    ++player->m_iPedsKilled;

    if (direct)
    {
        const float stamp = m_pBody->m_lastHitTime;
        // Falling faster than 7 takes precedence, so one death cannot earn both the drop and the
        // punt.
        if (m_BodyVelocity.y < kDroppedFall)
            bonus(PED_BONUS_DROPPED_LIKE_A_STONE);
        else if (stamp > kPuntAfterStamp && m_pBody->m_velocity.LengthSq() > kPuntSpeedSq)
            bonus(PED_BONUS_WHAT_A_PUNT);
        // The car itself must have been hit within the last second before the contacts are
        // searched.
        if (now - P->m_lastHitTime < kPileDriverAge)
        {
            // Pinned against something by the car: the first touch of another thing from the side.
            for (const TContactReport* r = m_pBody->m_pContactReports; r; r = r->next)
            {
                if (r->other == P)
                    continue;
                // A normal this level belongs to something beside the pedestrian, not to the
                // ground under it. One such contact is enough, so the bonus is paid once.
                if (std::fabs(r->normal.y) < kPileDriverNormalY)
                {
                    bonus(PED_BONUS_PILE_DRIVER);
                    break;
                }
            }
        }
        if (m_iState == PED_STATE_BURNING)
            bonus(PED_BONUS_BBQ);
        if (now - stamp < kStyleContactAge)
        {
            Vec3 local;
            // The car's velocity in its own axes: x is the sideways part, so this is a car that
            // slides more than 1 across its heading.
            P->m_pose.InverseRotate(&local, P->m_velocity);
            if (std::fabs(local.x) > kStyleSideways)
                bonus(PED_BONUS_STYLE);
        }
    }

    dbg_Printf("ped-award: t=%.2f ped=%d direct=%d combo=%d credits=%d seconds=%d bonus=\"%s\"\n", double(LevelTime()),
                int(ManagerIndex()), direct ? 1 : 0, int(combo), int(paid), int(seconds), bonuses.c_str());
}
