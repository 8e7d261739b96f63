// The commands of a mission that act on the world at once: explosions, smoke, sparks and the other
// effects, the animated props, the camera and the cut-scene's start.
#include <cstring>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "ai/PedManager.h"
#include "ai/Pedestrian.h"
#include "effects/BlastManager.h"
#include "effects/TEffectManager.h"
#include "library/props/AnimatedProp.h"
#include "library/props/AnimatedPropList.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/TSmokeEmitter.h"
#include "library/scene/TSparkEmitter.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "rules/MissionCommandsInternal.h"
#include "vehicles/CarDriver.h"
#include "vehicles/TCamera.h"
#include "vehicles/TPedCamera.h"

namespace
{
using namespace mission;

constexpr int32_t kArrowEffect = 4;  // the effect manager's arrow
// Start value for an arrow's m_fArrowTimer, used both when an arrow is added and when the slots
// are cleared.
constexpr float kArrowRespawn = 10.0f;

// --- effects ----------------------------------------------------------------------------------------

void CreateNuclearExplosion(Mission& m)
{
    // The operands are read before the blast manager is tested, so the reader moves past them even
    // when there is nothing to add the blast to. The position comes first in the script, then the
    // radius.
    const Vec3 position = m.GetPosition(m.m_PosRefs[Mission::POSREF_A]);
    const float radius = m.GetFloat();
    if (BlastManager* blasts = kzGame::s_pBlastManager)
        blasts->AddBlast(position, radius);
}

// Reads a position, a velocity and a size; the sign of the size chooses the emitter, and either
// one may be absent without an error.
void CreateFireball(Mission& m)
{
    const Vec3 position = m.GetPosition(m.m_PosRefs[Mission::POSREF_A]);
    const Vec3 velocity = m.GetPosition(m.m_PosRefs[Mission::POSREF_B]);
    const float size = m.GetFloat();
    // A negative size asks for grey smoke instead of fire.
    if (size < 0.0f)
    {
        // The size is negated back, so a script size of -2 spawns smoke of size 2. The colour is
        // opaque, with 191 in each of its three channels.
        if (g_pSmokeEmitter2)
            g_pSmokeEmitter2->Spawn(&position, &velocity, -size, 0xFFBFBFBFu);
    }
    else if (g_pExplodeAnimManager)
    {
        g_pExplodeAnimManager->SpawnAt(position, velocity, size, 0);
    }
}

// The script gives only a position and a velocity; the upward direction and the two numbers after
// the velocity are fixed here, whereas EFF_SPARKS lets its size option replace the second one.
void CreateSparks(Mission& m)
{
    const Vec3 position = m.GetPosition(m.m_PosRefs[Mission::POSREF_A]);
    const Vec3 velocity = m.GetPosition(m.m_PosRefs[Mission::POSREF_B]);
    if (g_pSparkEmitter)
        g_pSparkEmitter->Spawn(position, Vec3{0.0f, 1.0f, 0.0f}, velocity, 5.0f, 0.2f, 0);
}

// Spawns the arrow once and records its ends and timer in the next free slot. The three arrow
// arrays share one index, so they must be filled together.
void CreateArrow(Mission& m, const Vec3& start, const Vec3& end)
{
    // With all slots taken a further arrow is dropped silently, which keeps the index below within
    // the arrays.
    if (m.m_nArrows >= Mission::kSlots)
        return;
    // The comparison is exact: only identical ends are refused. An EFF_ARROW given neither OPT_POS
    // nor OPT_VEL arrives with both ends at zero and is reported here.
    if (start.x == end.x && start.y == end.y && start.z == end.z)
    {
        m.ReportError(TString::Format("TOKEN_CREATE_EFFECT: EFF_ARROW <%f,%f,%f> Zero length", double(start.x),
                                      double(start.y), double(start.z)));
        return;
    }
    // The arrow is recorded below even without an effect manager; only the immediate spawn depends
    // on it.
    if (TEffectManager* effects = TEffectManager::s_pInstance)
        effects->Spawn(kArrowEffect, start, end);
    const int32_t i = m.m_nArrows++;
    m.m_vArrowStart[i] = start;
    m.m_vArrowEnd[i] = end;
    m.m_fArrowTimer[i] = kArrowRespawn;
}

// Resets every slot, not just the first m_nArrows, so no old end point stays behind the new count
// of 0.
void ClearArrows(Mission& m)
{
    for (int32_t i = 0; i < Mission::kSlots; ++i)
    {
        m.m_vArrowStart[i] = Vec3{0.0f, 0.0f, 0.0f};
        m.m_vArrowEnd[i] = Vec3{0.0f, 0.0f, 0.0f};
        m.m_fArrowTimer[i] = kArrowRespawn;
    }
    m.m_nArrows = 0;
}

// Reads a kind word, then options in any order up to CREATE_END, and spawns only after the whole
// list has been read. An option given twice keeps its last value.
void CreateEffect(Mission& m)
{
    const TString kindWord = m.GetString();
    const int32_t kind = Mission::LookupKeyword(kindWord.c_str(), Mission::s_EffectKinds);
    // These values stand for options the script leaves out: size 1, no time, zero position and
    // velocity, white.
    float size = 1.0f, time = 0.0f;
    Vec3 position{0.0f, 0.0f, 0.0f}, velocity{0.0f, 0.0f, 0.0f}, colour{255.0f, 255.0f, 255.0f};
    TString name;

    for (;;)
    {
        // The end of the text ends the options as an error would: nothing more can come.
        if (TokenKind(m) == TLEX_END)
            break;
        const TString optionWord = m.GetString();
        const int32_t option = Mission::LookupKeyword(optionWord.c_str(), Mission::s_EffectOptions);
        // The error test also covers a token that is not text: GetString leaves such a token in
        // place, and the loop must not try it again.
        if (option == Mission::CREATE_END || m.m_nError != 0)
            break;
        switch (option)
        {
        case Mission::OPT_POS: position = m.GetPosition(m.m_PosRefs[Mission::POSREF_A]); break;
        // Velocity and colour go through the same position reference. That works because the
        // vectors are copied into locals, so the second read replaces only the reference.
        case Mission::OPT_VEL: velocity = m.GetPosition(m.m_PosRefs[Mission::POSREF_B]); break;
        case Mission::OPT_COLOUR: colour = m.GetPosition(m.m_PosRefs[Mission::POSREF_B]); break;
        case Mission::OPT_SIZE: size = m.GetFloat(); break;
        case Mission::OPT_TIME: time = m.GetFloat(); break;
        case Mission::OPT_NAME: name = m.GetString(); break;
        default: m.ReportError(TString::Format("TOKEN_CREATE_EFFECT: Unknown Option %s", optionWord.c_str())); break;
        }
    }
    // After an error no effect is made, not even from the options that were read correctly.
    if (m.m_nError != 0)
        return;
    // Drops the fraction and keeps the low eight bits, so values wrap instead of being clamped:
    // 300 becomes 44.
    const auto channel = [](float value) { return uint32_t(int32_t(value)) & 0xFFu; };
    // Red, green and blue come from x, y and z under a full alpha: 255 128 0 gives 0xFFFF8000.
    const uint32_t argb = 0xFF000000u | channel(colour.x) << 16 | channel(colour.y) << 8 | channel(colour.z);

    switch (kind)
    {
    case Mission::EFF_FIREBALL:
        if (g_pExplodeAnimManager)
            g_pExplodeAnimManager->SpawnAt(position, velocity, size, 0);
        break;
    case Mission::EFF_SMOKE:
        if (g_pSmokeEmitter)
            g_pSmokeEmitter->Spawn(&position, &velocity, size, argb);
        break;
    case Mission::EFF_SPARKS:
        if (g_pSparkEmitter)
            g_pSparkEmitter->Spawn(position, Vec3{0.0f, 1.0f, 0.0f}, velocity, 10.0f, size, 0);
        break;
    case Mission::EFF_BOMB:
        if (BlastManager* blasts = kzGame::s_pBlastManager)
            blasts->DropBigBomb(position, size, time);
        break;
    case Mission::EFF_SFX: SendSoundMsg2D(Sound_FindSample(name.c_str()), size, 1, 0.0f, -1); break;
    case Mission::EFF_NUKE_CONTROL:
        // Changes only the bombs that exist now; a bomb dropped later gets its own time. FREEZE is
        // compared with its case, unlike the kind and option words.
        if (BlastManager* blasts = kzGame::s_pBlastManager)
        {
            // 0 sets the pending bombs off now; the large value holds them.
            const float fuse = std::strcmp(name.c_str(), "FREEZE") == 0 ? 1.0e9f : 0.0f;
            for (int32_t i = 0; i < blasts->NumBombs(); ++i)
                blasts->Bomb(i)->fuseLeft = fuse;
        }
        break;
    case Mission::EFF_ARROW:
        // The name CLEAR empties the arrow list. Otherwise OPT_POS is the start and OPT_VEL is the
        // end point itself, not a direction from the start.
        if (std::strcmp(name.c_str(), "CLEAR") == 0)
            ClearArrows(m);
        else
            CreateArrow(m, position, velocity);
        break;
    // An unknown kind is noticed only here, after its options have been read.
    default: m.ReportError(TString::Format("TOKEN_CREATE_EFFECT: Unknown Effect %s", kindWord.c_str())); break;
    }
}

// --- props ------------------------------------------------------------------------------------------

AnimatedProp* FindProp(const TString& name)
{
    return kzGame::s_pAnimatedProps ? kzGame::s_pAnimatedProps->FindByName(name) : nullptr;
}

// The number is truncated before the test, so 1 starts the prop while 0 or 0.5 stops it. A name
// that is not found changes nothing.
void SetPropStatus(Mission& m)
{
    const TString name = m.GetString();
    const int32_t on = m.GetInt();
    if (AnimatedProp* prop = FindProp(name))
    {
        if (on != 0)
            prop->Start();
        else
            prop->Stop();
    }
}

// Starts the prop and lets it run up to the given key. Both operands are read before the prop is
// looked up.
void SetPropPause(Mission& m)
{
    const TString name = m.GetString();
    const int32_t key = m.GetInt();
    if (AnimatedProp* prop = FindProp(name))
        prop->StartUntilKey(key);
}

// --- camera -----------------------------------------------------------------------------------------

void LookAtCamera(Mission& m, TCamera& camera, bool withTarget)
{
    // Marks the camera as driven by the script; the chase and spin modes take the mark off again.
    m.m_bScriptCamera = 1;
    camera.SetMode(CAMERA_LOOK_AT, 0, 1);
    // The eye and target have references of their own, so commands that read into POSREF_A and
    // POSREF_B leave them alone.
    const Vec3 eye = m.GetPosition(m.m_PosRefs[Mission::POSREF_CAMERA_EYE]);
    camera.SetEyePoint(eye.x, eye.y, eye.z);
    MissionPosRef& targetRef = m.m_PosRefs[Mission::POSREF_CAMERA_TARGET];
    // CAR_LOOK reads no target, so without this reset the reference of an earlier LOOK_AT would
    // remain.
    targetRef = MissionPosRef{};
    // A zero target looks at the player's car.
    const Vec3 target = withTarget ? m.GetPosition(targetRef) : Vec3{0.0f, 0.0f, 0.0f};
    camera.SetLookAtPoint(target.x, target.y, target.z);
}

// The word selects the mode and how many operands follow: CAR_LOOK takes an eye, LOOK_AT an eye
// and a target, FARCLIP a number, and the others nothing.
void SetCamera(Mission& m)
{
    const TString word = m.GetString();
    TCamera* camera = Camera();
    if (!camera)
        return;
    if (SameWord(word, "PED_CAM"))
    {
        if (TPedCamera* pedCamera = kzGame::s_pPedCamera)
        {
            // The pedestrian camera becomes current even if the search below finds nobody; it then
            // gets no new target.
            kzGame::s_pCurrentCamera = pedCamera;
            if (PedManager* peds = kzGame::s_pPedManager)
                for (int32_t i = 0; i < peds->NumPeds(); ++i)
                    if (Pedestrian* ped = peds->GetPed(i); ped && ped->m_bActive && !ped->m_bDead)
                    {
                        // The first active, living pedestrian in list order is taken, whatever its
                        // distance.
                        pedCamera->SetTarget(ped);
                        break;
                    }
        }
    }
    else if (SameWord(word, "CAR_LOOK"))
        LookAtCamera(m, *camera, false);
    else if (SameWord(word, "LOOK_AT"))
        LookAtCamera(m, *camera, true);
    else if (SameWord(word, "CHASE_LOW") || SameWord(word, "CHASE_HIGH") || SameWord(word, "SPIN_VIEW"))
    {
        m.m_bScriptCamera = 0;
        // The enclosing test admits just three words, so the last arm can only be SPIN_VIEW.
        const int32_t mode = SameWord(word, "CHASE_LOW")    ? CAMERA_CHASE_LOW
                             : SameWord(word, "CHASE_HIGH") ? CAMERA_CHASE_HIGH
                                                            : CAMERA_SPIN_VIEW;
        camera->SetMode(mode, 0, 0);
    }
    else if (SameWord(word, "FARCLIP"))
    {
        // The distance is kept in the mission as well as set on the camera.
        m.m_fFarClip = m.GetFloat();
        camera->m_fFarClip = m.m_fFarClip;
    }
    else
        m.ReportError(TString::Format("TOKEN_SET_CAMERA: Unknown camera mode %s.", word.c_str()));
}

void SetObjectiveCamera(Mission& m)
{
    const Vec3 eye = m.GetPosition(m.m_PosRefs[Mission::POSREF_OBJECTIVE_EYE]);
    const Vec3 target = m.GetPosition(m.m_PosRefs[Mission::POSREF_OBJECTIVE_TARGET]);
    // The objective camera is switched off by giving zeros for both points; one non-zero component
    // in either is enough to switch it on.
    m.m_bObjectiveCamera = IsZero(eye) && IsZero(target) ? 0 : 1;
}

// Starts the cut-scene and keeps the state it will disturb. SET_HANDBRAKE acts on the car itself
// only while m_bCutscene is set, so in a script it has to come after this command.
void SaveCamera(Mission& m)
{
    m.m_bCutscene = 1;
    // The car's invincibility is its driver's ignoring of impacts (the power-up's, or none).
    CarDriver* car = PlayerCar();
    m.m_bSavedInvincible = car ? car->m_bIgnoreImpacts : 0;
    kzGame::RequestGameState(GAMESTATE_INGAME_CUTSCENE);
    // Without a camera the saved values stay as they were.
    if (TCamera* camera = Camera())
    {
        m.m_SavedCamera.eye = camera->m_FixedEye;
        m.m_SavedCamera.lookAt = camera->m_FixedLookAt;
        m.m_SavedCamera.heading = camera->m_Heading;
        m.m_SavedCamera.mode = camera->m_nMode;
        m.m_SavedCamera.farDistance = camera->m_fFarClip;
    }
}
}  // namespace

namespace mission
{
// True means that the command belongs to this group, even if its handler reported an error or
// found nothing to act on; false means that it does not.
bool ExecuteWorldCommand(Mission& m, int32_t command)
{
    switch (command)
    {
    case Mission::TOKEN_CREATE_NUCLEAR_EXPLOSION: CreateNuclearExplosion(m); return true;
    case Mission::TOKEN_CREATE_EFFECT: CreateEffect(m); return true;
    case Mission::TOKEN_CREATE_FIREBALL: CreateFireball(m); return true;
    case Mission::TOKEN_CREATE_SPARKS: CreateSparks(m); return true;
    case Mission::TOKEN_SET_PROP_STATUS: SetPropStatus(m); return true;
    case Mission::TOKEN_SET_PROP_PAUSE: SetPropPause(m); return true;
    case Mission::TOKEN_SET_CAMERA: SetCamera(m); return true;
    case Mission::TOKEN_SET_OBJECTIVE_CAMERA: SetObjectiveCamera(m); return true;
    case Mission::TOKEN_CAMERA_SAVE: SaveCamera(m); return true;
    default: return false;
    }
}
}  // namespace mission
