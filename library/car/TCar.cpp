/*
 * Builds a car from its descriptor, puts it back at rest and takes it apart. The constructor's
 * order matters: the hierarchy comes first because lights and wheels read node matrices from it,
 * then the body, whose centre of mass the wheel mounts are measured from, then the wheels with
 * their probes, then Reset. The destructor and a failed construction share ReleaseCar, and each
 * frees the fire nodes, flame blocks and antenna itself. Cars share a list, a count and the flare
 * texture. The damage methods hand the wheels on to m_Damage.
 */
#include "library/car/TCar.h"

#include <cmath>
#include <utility>

#include "library/car/TCarHierarchyLoader.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TConstraint.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TSpringNet.h"
#include "library/render/TRender.h"
#include "library/render/font/Sprites.h"
#include "library/scene/TCarShadow.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundSample.h"

TPtrList TCar::s_LiveCars;
// Counts cars whose construction has got past the wheels, whereas s_LiveCars takes a car in before
// its descriptor is read. The two can differ while a car is being built.
int32_t TCar::s_LiveCount = 0;
TTextureRecord* TCar::s_pFlareTexture = nullptr;

namespace
{
const float kPi = float(std::acos(-1.0));
const float kDegToRad = kPi / 180.0f;

constexpr const char* FLARE_TEXTURE = "FlaresFX";
constexpr uint32_t SPIKE_COLOUR = 0xff44ffffu;

int32_t FindSample(const TString& name)
{
    return name == "NONE" ? -1 : Sound_FindSample(name.c_str());
}

// Both spike sets: [0] drawn at wheels with negative mount x, [1] at positive.
void BuildSpikeSets(TCarSpikeSet sets[2], float wheelWidth)
{
    static const float kUV[4][2] = {{0.15f, 0.65f}, {0.35f, 0.65f}, {0.35f, 0.85f}, {0.15f, 0.85f}};
    for (int32_t k = 0; k < 2; ++k)
    {
        const float side = k == 0 ? -1.0f : 1.0f;
        // The tip sits out along the axle: a wheel width of 0.3 gives 0.6 * 0.7 = 0.42. Each set
        // is two crossed quads that narrow from 0.6 at the wheel centre to 0.09 at the tip.
        const Vec3 c{side * 0.6f * (wheelWidth + 0.4f), 0.0f, 0.0f};
        const Vec3 positions[2][4] = {
            {c + Vec3{0.0f, 0.045f, 0.0f}, c - Vec3{0.0f, 0.045f, 0.0f}, Vec3{0.0f, -0.3f, 0.0f}, Vec3{0.0f, 0.3f, 0.0f}},
            {c + Vec3{0.0f, 0.0f, 0.045f}, c - Vec3{0.0f, 0.0f, 0.045f}, Vec3{0.0f, 0.0f, -0.3f}, Vec3{0.0f, 0.0f, 0.3f}},
        };
        const Vec3 normals[2] = {Vec3{0.0f, 1.0f, 0.0f}, Vec3{1.0f, 0.0f, 0.0f}};
        for (int32_t p = 0; p < 2; ++p)
        {
            for (int32_t v = 0; v < 4; ++v)
            {
                TCarSpikeVertex& out = sets[k].m_Vertices[p][v];
                out.m_Position = positions[p][v];
                out.m_Normal = normals[p];
                out.m_Colour = SPIKE_COLOUR;
                out.m_UV[0] = kUV[v][0];
                out.m_UV[1] = kUV[v][1];
            }
        }
    }
}

// Everything the car holds outside its members, in the order the destructor gives it up. Also undoes
// a construction that a broken asset stopped half way, so each step copes with what was never made.
void ReleaseCar(TCar& car)
{
    // Whole again first: the halves' hierarchies and bodies lean on the whole car's.
    car.Unsplit();
    // Must come before the count test below, or the last car would still find itself in the list
    // and leave the flare texture loaded.
    TCar::s_LiveCars.Remove(&car);
    if (car.m_pBrakeLightTexture && g_pRender)
        g_pRender->ReleaseTexture(car.m_pBrakeLightTexture);
    car.m_pBrakeLightTexture = nullptr;
    // The next car built loads the flares again.
    if (TCar::s_LiveCars.Count() == 0 && TCar::s_pFlareTexture)
    {
        if (g_pRender)
            g_pRender->ReleaseTexture(TCar::s_pFlareTexture);
        TCar::s_pFlareTexture = nullptr;
    }

    // The count is set before the array is allocated, so the pointer is tested too. A sprite not
    // made yet is null in the zeroed array.
    for (int32_t i = 0; car.m_pBrakeLights && i < car.m_BrakeLightCount; ++i)
    {
        if (TSprite* sprite = car.m_pBrakeLights[i].m_pSprite)
        {
            sprite->Release();
            delete sprite;
        }
    }
    delete[] car.m_pBrakeLights;
    car.m_pBrakeLights = nullptr;
    car.m_BrakeLightCount = 0;
    delete[] car.m_pDoors;
    car.m_pDoors = nullptr;
    car.m_DoorCount = 0;
    delete[] car.m_pBonnets;
    car.m_pBonnets = nullptr;
    car.m_BonnetCount = 0;
    car.m_Skins = TCarSkinList{};

    if (car.m_pBody && car.m_pBody->m_pArticulatedBody)
    {
        // The joints are reached through the body, so they go before it. They have to leave the
        // static list before deletion, or that list would keep a dead pointer.
        TArticulatedBody* joints = car.m_pBody->m_pArticulatedBody;
        TArticulatedBody::ArticulatedBodyList.Remove(joints);
        car.m_pBody->m_pArticulatedBody = nullptr;
        delete joints;
    }
    // A body of the hierarchy goes with the hierarchy.
    if (car.m_pBody && car.m_bOwnsBody)
        delete car.m_pBody;
    car.m_pBody = nullptr;
    delete car.m_pHierarchy;
    car.m_pHierarchy = nullptr;
    delete car.m_pShadow;
    car.m_pShadow = nullptr;

    delete[] car.m_pGearRatios;
    car.m_pGearRatios = nullptr;
    car.m_GearCount = 0;
    for (Math_Function& curve : car.m_Curves)
        curve.Free();

    for (int32_t i = 0; car.m_pWheels && i < car.m_WheelCount; ++i)
    {
        TCarWheel& wheel = car.m_pWheels[i];
        if (!wheel.m_pWheelBody)
            continue;
        // The constructor does not activate wheel bodies; only one that has come off is
        // deactivated before it is deleted.
        if (wheel.m_bDetached)
            wheel.m_pWheelBody->Deactivate();
        delete wheel.m_pWheelBody;
        wheel.m_pWheelBody = nullptr;
    }
    delete[] car.m_pWheels;
    car.m_pWheels = nullptr;
    car.m_WheelCount = 0;
}
}  // namespace

// Puts the whole block in front of the records that are still free: its last record links to the
// old head. The list only borrows the records; m_FlameBlocks holds the memory to be freed.
void TCar::LinkFlameBlock(TCarBottleFlame* block, TCarBottleFlame** freeHead)
{
    // Back to front, so that the block's first record ends up at the head.
    for (int32_t i = CAR_BOTTLE_FLAMES_PER_BLOCK - 1; i >= 0; --i)
    {
        block[i].m_pPrev = nullptr;
        block[i].m_pNext = *freeHead;
        *freeHead = &block[i];
    }
}

// The catch block cleans up when anything in the try fails, since C++ runs no destructor for an
// object whose constructor throws. Anything new that the car owns must be freed in ReleaseCar, or
// both there and in the destructor.
TCar::TCar(const char* descriptorName, bool remote)
{
    const char* name = descriptorName ? descriptorName : "";
    m_DescriptorName = name;

    // 1. Registration, storage and defaults.
    m_ReplayClientId = GetClientId();
    HoverOff();
    SpikesOff();
    m_pAntennaNodes = new TSpringNode[CAR_ANTENNA_NODES]{};
    for (int32_t i = 0; i < CAR_ANTENNA_NODES; ++i)
    {
        TSpringNode& node = m_pAntennaNodes[i];
        node.mass = 1.0f;
        node.invMass = 1.0f;
        node.restDistance = 0.0f;
        node.force = Vec3{1.0f, 0.0f, 0.0f};
    }
    m_pAntenna = new TSpringNet(TSpringNodeSet{m_pAntennaNodes, CAR_ANTENNA_NODES});
    auto* block = new TCarBottleFlame[CAR_BOTTLE_FLAMES_PER_BLOCK]{};
    m_FlameBlocks.Append(block);
    LinkFlameBlock(block, &m_pFreeFlames);
    m_bHoverAllowed = 0;
    m_bSpikesAllowed = 0;
    m_bCustomSteering = 0;
    m_SkinFile = "";
    for (int32_t& channel : m_ReplayChannels)
        channel = g_pReplayStream ? g_pReplayStream->AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, m_ReplayClientId})
                                  : -1;
    s_LiveCars.Append(this);
    m_SteerMax = 1.0f;
    m_SteerSpeedDep = 1.0f;
    m_bRemote = remote ? 1 : 0;

    bool counted = false;
    try
    {
        // 2 to 11 and the items of 13 to 15: the descriptor, read against the hierarchy it loads.
        TCarDescriptor desc;
        TCarHierarchyLoader loader;
        desc.Read(name, loader);
        m_pHierarchy = loader.Release();

        for (int32_t i = 0; i < 2; ++i)
        {
            m_SmokeNodes[i] = desc.m_SmokeNodes[i];
            m_FlameNodes[i] = desc.m_FlameNodes[i];
            m_LastSmoke[i] = 0.0f;
            m_LastFlame[i] = 0.0f;
        }
        m_bHoverAllowed = desc.m_bHoverAllowed;
        m_bSpikesAllowed = desc.m_bSpikesAllowed;
        m_bCustomSteering = desc.m_bCustomSteering;
        m_SteerMax = desc.m_SteerMax;
        m_SteerSpeedDep = desc.m_SteerSpeedDep;
        m_bAntenna = 0;
        m_SkinFile = desc.m_SkinFile;
        m_Skins = std::move(desc.m_Skins);

        // 7. Sounds.
        m_SampleAux = FindSample(desc.m_HornSound);
        m_SampleLoop = FindSample(desc.m_EngineSound);
        m_SampleFire = Sound_FindSample("FIRE");
        m_OneShotSample = -1;
        for (int32_t& voice : m_Voices)
            voice = -1;
        m_SurfaceSound = -1;
        m_bHorn = 0;
        m_bSpikeGrind = 0;
        m_ImpactBits = 0;

        // 8. Brake lights.
        m_pBrakeLightTexture = g_pRender ? g_pRender->LoadTexture(desc.m_BrakeLightTexture.c_str()) : nullptr;
        m_BrakeLightSize = desc.m_BrakeLightSize;
        m_BrakeLightCount = int32_t(desc.m_BrakeLightNodes.size());
        m_pBrakeLights = new TCarBrakeLight[size_t(m_BrakeLightCount)]{};
        for (int32_t i = 0; i < m_BrakeLightCount; ++i)
        {
            TCarBrakeLight& light = m_pBrakeLights[i];
            // Without a renderer the sprite exists but is left uninitialised; Draw returns before
            // touching it in that case.
            light.m_pSprite = new TSprite();
            if (g_pRender)
                light.m_pSprite->Init(*g_pRender, m_pBrakeLightTexture, &desc.m_BrakeLightRect[0],
                                      &desc.m_BrakeLightRect[2]);
            light.m_Node = desc.m_BrakeLightNodes[size_t(i)];
            Mat34 m;
            m_pHierarchy->GetNodeMatrix(&m, light.m_Node);
            // Read once, in model space. Draw moves it by the model pose and does not ask the node
            // for its place again.
            light.m_Position = m.pos;
        }

        // 9. Doors and bonnets: whole until they are knocked loose.
        m_DoorCount = int32_t(desc.m_DoorNodes.size());
        m_pDoors = new TCarHingedPart[size_t(m_DoorCount)]{};
        for (int32_t i = 0; i < m_DoorCount; ++i)
            m_pDoors[i].m_PivotNode = desc.m_DoorNodes[size_t(i)];
        m_bDoorsOpen = 0;
        m_BonnetCount = int32_t(desc.m_BonnetNodes.size());
        m_pBonnets = new TCarHingedPart[size_t(m_BonnetCount)]{};
        for (int32_t i = 0; i < m_BonnetCount; ++i)
            m_pBonnets[i].m_PivotNode = desc.m_BonnetNodes[size_t(i)];

        // 10, 11. Body node and fire-smoke nodes.
        m_BodyNode = desc.m_BodyNode;
        m_FireNodeCount = int32_t(desc.m_FireNodes.size());
        m_pFireNodes = new TCarFireNode[size_t(m_FireNodeCount)]{};
        for (int32_t i = 0; i < m_FireNodeCount; ++i)
        {
            m_pFireNodes[i].m_Node = desc.m_FireNodes[size_t(i)];
            // -1 marks a node that is not burning. Draw looks at m_Effect and the destructor at
            // the flame's colour, so the two must be set together.
            m_pFireNodes[i].m_Effect = -1;
            m_pFireNodes[i].m_Flame.m_Colour = -1;
        }

        // 12. Body: the hierarchy's own when it has one, else one of the car's.
        if (TRigidBody* body = m_pHierarchy->GetBody(m_BodyNode))
        {
            m_pBody = body;
            m_pHierarchy->AttachChildBodies();
            // Tells ReleaseCar to leave the body to the hierarchy; deleting it there as well would
            // free it twice.
            m_bOwnsBody = 0;
        }
        else
        {
            m_pBody = new TRigidBody();
            m_bOwnsBody = 1;
            m_pBody->InitFromDescriptor(desc.m_BodyFile.c_str());
            m_pBody->m_pName = &m_DescriptorName;
        }
        if (!m_pBody->m_pShape)
            dbg_ThrowError("Error in descriptor file: %s\n Car body has no collision shape", name);
        // A copy, taken before the wheel probes are added, so damage and shadow are sized from the
        // bare body.
        const AABox box = m_pBody->m_pShape->m_localBox;
        m_pHierarchy->SetupDeformation(desc.m_DamageFile.c_str(), m_BodyNode);
        m_Damage.LoadDamageClauses(desc.m_DamageFile.c_str(), box.centre, box.half);
        m_pBody->Activate();
        // A car body keeps the contacts of each step: its impacts, bottle flames and impact bits are
        // made from them, whoever drives it.
        m_pBody->m_bKeepContactReports = true;
        m_pShadow = g_pCarShadowFactory ? g_pCarShadowFactory->Create(box.centre, box.half) : nullptr;

        // 13. Gears and engine.
        m_GearCount = int32_t(desc.m_GearRatios.size());
        m_pGearRatios = new float[size_t(m_GearCount)];
        for (int32_t g = 0; g < m_GearCount; ++g)
            m_pGearRatios[g] = desc.m_GearRatios[size_t(g)];
        m_FinalDrive = desc.m_FinalDrive;
        m_EngineReal1 = desc.m_EngineReals[0];
        m_EngineReal2 = desc.m_EngineReals[1];
        m_EngineReal3 = desc.m_EngineReals[2];
        m_IdleSpeed = desc.m_IdleSpeed;

        // 14. Curves.
        for (int32_t i = 0; i < CAR_CURVE_COUNT; ++i)
            m_Curves[i].Load(desc.m_CurveFiles[i].c_str());

        // 15. Wheels: mounts relative to the centre of mass, each with its own body and the probe it
        // stands on.
        const Vec3 com = m_pBody->m_centreOfMass;
        m_WheelWidth = desc.m_WheelWidth;
        m_WheelCount = int32_t(desc.m_Wheels.size());
        m_pWheels = new TCarWheel[size_t(m_WheelCount)];
        for (int32_t i = 0; i < m_WheelCount; ++i)
        {
            TCarWheel& wheel = m_pWheels[i];
            wheel = desc.m_Wheels[size_t(i)];
            m_pHierarchy->GetNodeMatrix(&wheel.m_Mount, wheel.m_OffsetNode);
            // Node matrices are in model space. Taking the centre of mass off gives the frame in
            // which Draw places the wheels and GetWheelPart judges them.
            wheel.m_Mount.pos -= com;
            wheel.m_Tilt.SetIdentity();
            wheel.m_Tilt.RotateZ(wheel.m_TiltDeg * kDegToRad);
            wheel.m_pWheelBody = new TRigidBody();
            wheel.m_pWheelBody->InitWheel(wheel.m_Radius, m_WheelWidth, wheel.m_Mass);

            // Row 1 of the tilt is the wheel's own up axis, so this leads to the lowest point of
            // the rim: without tilt and with radius 0.35 it is (0, -0.35, 0).
            const Vec3 down = Vec3{wheel.m_Tilt.rot.m[1][0], wheel.m_Tilt.rot.m[1][1], wheel.m_Tilt.rot.m[1][2]} *
                              -wheel.m_Radius;
            Vec3 p;
            wheel.m_Mount.TransformPoint(&p, down);
            p += com;
            // The probe runs along m_SuspDir from the rim's lowest point shifted by m_SuspTop to
            // the same point shifted by m_SuspBottom. Both ends are in model space, which is why
            // com was added back. One is added per wheel, in wheel order, and UpdateVisuals reads
            // probe i for wheel i.
            m_pBody->AddProbe(p + wheel.m_SuspDir * wheel.m_SuspTop, p + wheel.m_SuspDir * wheel.m_SuspBottom);
        }

        // 17. Live, at rest, undamaged, every mode off.
        ++s_LiveCount;
        counted = true;
        // Needs the wheels, the body and m_IdleSpeed, so it can't move up. It does not cover the
        // modes and power-ups, which the lines after it set.
        Reset();
        m_Collision = TCarCollisionState{};
        for (int32_t& part : m_Damage.m_PartDamage)
            part = 0;
        m_Damage.m_bWasted = 0;
        m_Damage.m_bJustGotWasted = 0;
        for (float& wear : m_WheelWear)
            wear = 0.0f;
        m_PowerScale = 1.0f;
        m_GripScale = 1.0f;
        m_DampingScale = 1.0f;
        m_StiffnessScale = 1.0f;
        m_bThrust = 0;
        m_bWallRide = 0;
        m_bFullThrottle = 0;
        m_bNoBrakes = 0;
        m_bStopDead = 0;
        m_bCustomGravity = 0;
        // Any negative value keeps the timer in Update from running.
        m_PopTimer = -1.0f;
        m_bMortarTail = 0;
        m_bMortarReleased = 0;
        m_bSplit = 0;
        m_bBent = 0;

        // 18. The constraint list the doors and bonnets will hang on.
        auto* joints = new TArticulatedBody();
        TArticulatedBody::ArticulatedBodyList.Append(joints);
        m_pBody->m_pArticulatedBody = joints;
        m_bDeactivated = 0;
        for (TCarUpgrade& track : m_Upgrades)
            track = TCarUpgrade{0, 4, 30};
        m_MaxEngineRpm = 8000.0f;
        m_NeutralRevs = 0.0f;
        // The box as the wheels' probes have grown it.
        m_BodyDiameter = 2.0f * m_pBody->m_pShape->m_localBox.half.Length();
        m_PrevGear = m_Gear;
        // Until the first Update clears this, UpdateVisuals takes no contacts from the probes.
        m_bVisualsCurrent = 1;
        if (!s_pFlareTexture && g_pRender)
            s_pFlareTexture = g_pRender->LoadTexture(FLARE_TEXTURE);

        // 19.
        BuildSpikeSets(m_SpikeQuads, m_WheelWidth);
        m_bBuilt = 1;
    }
    catch (...)
    {
        // The count is taken back only if it was raised; a failure while reading the descriptor
        // comes before that.
        if (counted)
            --s_LiveCount;
        // Gives up what ReleaseCar covers; the flame blocks, fire nodes and antenna follow here,
        // as they do in the destructor.
        ReleaseCar(*this);
        for (void* p : m_FlameBlocks)
            delete[] static_cast<TCarBottleFlame*>(p);
        m_FlameBlocks.Clear();
        delete[] m_pFireNodes;
        delete m_pAntenna;
        delete[] m_pAntennaNodes;
        throw;
    }
}

TCar::~TCar()
{
    // A fitted tail's hitch joint holds the body, which goes next.
    FreeMortarTail();
    ReleaseCar(*this);
    --s_LiveCount;
    for (int32_t i = 0; m_pFireNodes && i < m_FireNodeCount; ++i)
    {
        // StopFireNode writes to the array, so burning nodes are stopped before it is freed.
        if (m_pFireNodes[i].m_Flame.m_Colour != -1)
            StopFireNode(i);
    }
    delete[] m_pFireNodes;
    m_pFireNodes = nullptr;
    m_FireNodeCount = 0;
    for (void* p : m_FlameBlocks)
        delete[] static_cast<TCarBottleFlame*>(p);
    m_FlameBlocks.Clear();
    m_pFreeFlames = nullptr;
    m_pCurrentFlame = nullptr;
    // The net was built over the node array, so it goes before the array does.
    delete m_pAntenna;
    m_pAntenna = nullptr;
    delete[] m_pAntennaNodes;
    m_pAntennaNodes = nullptr;
}

// Puts wheels, pose, controls, gear and engine back to the start. Misalignment is updated after
// the wheels' own Reset, and the engine takes the idle speed, which must have been loaded by then.
// Modes and power-up timers are not changed here; the constructor sets them itself.
void TCar::Reset()
{
    m_bBrakeLightsOn = 0;
    for (int32_t i = 0; i < m_WheelCount; ++i)
        m_pWheels[i].Reset();
    UpdateWheelMisalignment();
    if (m_pBody)
        m_pBody->ResetPose();
    m_StepRemainder = 0.0f;
    ClearControls();
    m_Gear = 1;
    m_EngineSpeed = m_IdleSpeed;
    m_Collision.m_HitImpulse = 0.0f;
    m_Collision.m_pSurface = nullptr;
    m_bHorn = 0;
    m_ImpactBits = 0;
}

void TCar::ClearControls()
{
    m_Steer = 0.0f;
    m_Throttle = 0.0f;
    m_Brake = 0.0f;
    m_Control3 = 0.0f;
    m_bHandbrake = 0;
    m_bHandbrake2 = 0;
}

// The part follows from where the wheel is mounted relative to the centre of mass, not from its
// index. An index out of range gives -1.
int32_t TCar::GetWheelPart(int32_t wheel) const
{
    if (wheel < 0 || wheel >= m_WheelCount)
        return -1;
    return car_WheelPart(m_pWheels[wheel].m_Mount.pos);
}

int32_t TCar::LoadSkins()
{
    return m_Skins.LoadSkins(m_SkinFile.c_str());
}

// m_Damage is given the wheel array with each call, and the car stays its owner; the two methods
// below work the same way.
void TCar::DamagePartScaled(int32_t part, float amount, float factor)
{
    m_Damage.DamagePartScaled(part, amount, factor, m_pWheels, m_WheelCount);
}

void TCar::AddPartDamage(int32_t part, int32_t damage)
{
    m_Damage.AddPartDamage(part, damage, m_pWheels, m_WheelCount);
}

void TCar::UpdateWheelMisalignment()
{
    m_Damage.UpdateWheelMisalignment(m_pWheels, m_WheelCount);
}
