/*
 * Shows a car's interior around the game camera. Construction parses the descriptor, finds the
 * body node to hide and loads the model, so the later calls only use stored values. Enter and
 * Leave form a pair: the first saves the node's render kind and the camera's near clip before
 * replacing them, the second puts them back. Update sets the wheel from the steering input, and
 * Draw sets it again during a replay before placing the model. Apart from EditPosition, the
 * methods leave the offsets read from the descriptor unchanged.
 */
#include "vehicles/TCarCockpit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Core/game/GameKeys.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "library/car/CarGameValues.h"
#include "library/car/TCarWheel.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TString.h"
#include "library/foundation/dbg.h"
#include "library/math/TFrame.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"
#include "platform/sys/SysText.h"
#include "vehicles/CarDriver.h"
#include "vehicles/TCamera.h"

namespace
{
// A fraction of pi: an input of 1 turns the wheel 0.35 * pi, about 1.10 radians or 63 degrees.
constexpr float kMaxWheelTurns = 0.35f;
// How the replay's wheel angle grows with the car's speed.
constexpr float kReplaySpeedGrowth = 0.035f;
// Every pass bit: the whole model.
constexpr uint32_t kAllPasses = 0x80000000u;

// The token type is tested first, so a quoted string with the same letters does not match.
bool IsWord(const TLex& lex, const char* word)
{
    return lex.TokenType() == TLEX_WORD && sys_CompareNoCase(lex.Token(), word) == 0;
}

// The descriptor's texts are outside input: a malformed cockpit block is refused with its name.
class CockpitReader
{
public:
    CockpitReader(const char* descriptorName, const TBuffer& text) : m_Name(descriptorName), m_Lex(text) {}

    [[noreturn]] void Fail(const char* what) const
    {
        dbg_ThrowError("Error in the cockpit of car descriptor %s: %s\n", m_Name, what);
    }

    TString ReadString(const char* what)
    {
        if (m_Lex.TokenType() != TLEX_STRING)
            Fail(TString::Format("%s must be a quoted name", what).c_str());
        return m_Lex.GetString();
    }

    // Whole numbers count as reals; a value that is not a finite number is refused.
    float ReadReal(const char* what)
    {
        // Nothing here calls NextToken: consecutive reads rely on the lexer's get calls stepping
        // past the token.
        float v = 0.0f;
        if (m_Lex.TokenType() == TLEX_INTEGER)
            v = float(m_Lex.GetInt());
        else if (m_Lex.TokenType() == TLEX_REAL)
            v = float(m_Lex.GetReal());
        else
            Fail(TString::Format("%s is missing", what).c_str());
        if (!std::isfinite(v))
            Fail(TString::Format("%s is not a finite number", what).c_str());
        return v;
    }

    Vec3 ReadVec3(const char* what)
    {
        // Separate statements fix the order in which the tokens are consumed, and let an error
        // name its axis.
        Vec3 v;
        v.x = ReadReal(TString::Format("%s x", what).c_str());
        v.y = ReadReal(TString::Format("%s y", what).c_str());
        v.z = ReadReal(TString::Format("%s z", what).c_str());
        return v;
    }

    // The header's words up to and including TOKENS_END, then the skin and model names.
    void SkipHeader()
    {
        // The header is optional: a text that opens with anything but a word goes straight to the
        // names.
        if (m_Lex.TokenType() == TLEX_WORD)
        {
            while (m_Lex.TokenType() != TLEX_END && !IsWord(m_Lex, "TOKENS_END"))
                m_Lex.NextToken();
            if (m_Lex.TokenType() == TLEX_END)
                Fail("the header has no TOKENS_END");
            m_Lex.NextToken();
        }
        // Steps over two tokens of whatever type and stops on the third. A text that ends right
        // after the second passes here and is refused by the ReadString that follows.
        for (int i = 0; i < 2; ++i)
        {
            if (m_Lex.TokenType() == TLEX_END)
                Fail("the file ends before the defines file name");
            m_Lex.NextToken();
        }
    }

    // Moves to the token after the word "cockpit"; false when there is none.
    bool FindCockpit()
    {
        while (m_Lex.TokenType() != TLEX_END)
        {
            // The match is remembered before stepping, so the lexer already stands on the model
            // name when this returns true.
            const bool found = IsWord(m_Lex, "cockpit");
            m_Lex.NextToken();
            if (found)
                return true;
        }
        return false;
    }

    TLex& Lex() { return m_Lex; }

private:
    const char* m_Name;
    TLex m_Lex;
};

// The index the defines text gives the name: the integer after the first word equal to it; -1 when
// the name is not there.
int32_t FindDefine(const char* descriptorName, const TString& definesFile, const TString& name)
{
    const TBuffer text = GetAsset(definesFile.c_str());
    // "#define NAME value": the hash is a character here, not a comment.
    TLex lex(text, true);
    while (lex.TokenType() != TLEX_END)
    {
        // For "#define SEAT 12" and the name SEAT, the hash and "define" are passed over, SEAT
        // matches, and the step after it lands on 12, which is returned.
        const bool found = IsWord(lex, name.c_str());
        lex.NextToken();
        if (!found)
            continue;
        if (lex.TokenType() != TLEX_INTEGER)
            dbg_ThrowError("Error in the cockpit of car descriptor %s: %s in %s is not followed by a node index\n",
                           descriptorName, name.c_str(), definesFile.c_str());
        return lex.GetInt();
    }
    return -1;
}
}  // namespace

// The owner must be set before ReadDescriptor runs, because the driver node is checked against the
// owner's hierarchy.
TCarCockpit::TCarCockpit(const char* descriptorName, CarDriver* owner)
    : m_MaxWheelAngle(kMaxWheelTurns * std::numbers::pi_v<float>), m_pOwner(owner)
{
    m_ModelMatrix.SetIdentity();
    ReadDescriptor(descriptorName ? descriptorName : "");
}

TCarCockpit::~TCarCockpit()
{
    delete m_pModel;
}

void TCarCockpit::ReadDescriptor(const char* descriptorName)
{
    CockpitReader reader(descriptorName, GetAsset(descriptorName));
    reader.SkipHeader();
    const TString definesFile = reader.ReadString("the defines file name");

    // Stays in force when there is no cockpit block; the eye, look-at and offset then remain zero.
    TString modelName = COCKPIT_STANDALONE_WHEEL;
    TString driverNode;
    m_bHasCockpit = reader.FindCockpit();
    if (m_bHasCockpit)
    {
        modelName = reader.ReadString("the cockpit model name");
        if (modelName.IsEmpty())
            reader.Fail("the cockpit model name is empty");
        m_EyePosition = reader.ReadVec3("eye");
        m_LookAt = reader.ReadVec3("look-at");
        m_ModelOffset = reader.ReadVec3("model offset");
        // The driver node is optional, but if the text goes on after the offset, the next token
        // has to be a quoted name.
        if (reader.Lex().TokenType() != TLEX_END)
            driverNode = reader.ReadString("the driver node name");
    }

    if (!driverNode.IsEmpty())
    {
        m_DriverNode = FindDefine(descriptorName, definesFile, driverNode);
        // Without an owner or hierarchy the count is 0, so every index found is refused. With 20
        // nodes, 0 to 19 pass; -1 also passes and means there is nothing to hide.
        const THierarchy* body = m_pOwner ? m_pOwner->m_Car.m_pHierarchy : nullptr;
        const int32_t nodes = body ? body->m_iNodeCount : 0;
        if (m_DriverNode != -1 && (m_DriverNode < 0 || m_DriverNode >= nodes))
            reader.Fail(TString::Format("driver node %s is %d, outside the car's %d nodes", driverNode.c_str(),
                                        m_DriverNode, nodes)
                            .c_str());
    }

    try
    {
        m_pModel = new THierarchy(modelName.c_str(), "", "", "", "");
    }
    catch (const ErrorException&)
    {
        // Logged by the loader; the cockpit goes on without a model.
        m_pModel = nullptr;
        return;
    }
    // TurnWheel writes to this node's matrix, so the node has to be a transform. The check comes
    // after the early return above because it needs a loaded model.
    if (!m_pModel->IsTransformNode(COCKPIT_WHEEL_NODE))
    {
        // Freed by hand because the constructor is still running: when it exits by an exception,
        // the destructor is not called.
        delete m_pModel;
        m_pModel = nullptr;
        reader.Fail(TString::Format("model %s has no steering wheel (node %d is not a transform)", modelName.c_str(),
                                    COCKPIT_WHEEL_NODE)
                        .c_str());
    }
}

// Looked up afresh on each call instead of being cached, so no node pointer is kept between Enter
// and Leave. Callers test the index for -1 first.
THierarchyNode* TCarCockpit::DriverNode() const
{
    THierarchy* body = m_pOwner ? m_pOwner->m_Car.m_pHierarchy : nullptr;
    return body ? body->GetNode(m_DriverNode) : nullptr;
}

void TCarCockpit::Enter()
{
    // A second pass would save the hidden kind and the 0.25 near clip as if they were the
    // originals, and Leave would then restore those.
    if (m_bActive)
        return;
    if (m_DriverNode != -1)
    {
        if (THierarchyNode* node = DriverNode())
        {
            m_SavedNodeKind = int32_t(node->m_uKind);
            node->m_uKind = COCKPIT_HIDDEN_KIND;
        }
    }
    if (TCamera* camera = TCamera::s_pGameCamera)
    {
        camera->m_CockpitEye = m_EyePosition;
        camera->m_CockpitLookAt = m_LookAt;
        m_SavedNearClip = camera->m_fNearClip;
        camera->m_fNearClip = COCKPIT_NEAR_CLIP;
    }
    m_bActive = 1;
}

void TCarCockpit::Leave()
{
    if (!m_bActive)
        return;
    if (m_DriverNode != -1)
    {
        // Uses the same index as Enter, so the saved kind goes back to the node it came from as
        // long as the hierarchy is unchanged.
        if (THierarchyNode* node = DriverNode())
            node->m_uKind = uint32_t(m_SavedNodeKind);
    }
    if (TCamera::s_pGameCamera)
        TCamera::s_pGameCamera->m_fNearClip = m_SavedNearClip;
    m_bActive = 0;
}

void TCarCockpit::TurnWheel(float angle)
{
    THierarchyNode* node = m_pModel ? m_pModel->GetNode(COCKPIT_WHEEL_NODE) : nullptr;
    if (!node)
        return;
    // The angle is absolute: the rotation is rebuilt from it each time, so repeated calls do not
    // add up.
    mat33_RotationZ(&m_pModel->m_pMatrices[node->m_iIndex].rot, angle);
}

void TCarCockpit::Update()
{
    if (!m_pModel)
        return;
    // Needs an owner, as Draw does. An input of 0.5 gives about 0.55 radians.
    TurnWheel(m_pOwner->m_Car.m_Steer * m_MaxWheelAngle);
}

float TCarCockpit::ReplayWheelAngle() const
{
    const TCar& car = m_pOwner->m_Car;
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
    {
        const TCarWheel& wheel = car.m_pWheels[i];
        if (!(wheel.m_Flags & (CARWHEEL_STEERED | CARWHEEL_STEERED_OPPOSITE)) || wheel.m_bDetached)
            continue;
        // The clamp keeps a rounding excess such as 1.0000001 from turning the arc cosine into
        // NaN. The result has no sign, so another matrix element supplies it below.
        float angle = std::acos(std::clamp(wheel.m_Matrix.rot.m[0][0], -1.0f, 1.0f));
        if (wheel.m_Matrix.rot.m[0][2] < 0.0f)
            angle = -angle;
        const float speed = car.m_pBody ? car.m_pBody->m_velocity.Length() : 0.0f;
        // At speed 20 the factor is exp(0.7), about 2.01, so 0.2 radians shows as 0.40; at
        // standstill the factor is 1.
        return std::min(angle * std::exp(kReplaySpeedGrowth * speed), m_MaxWheelAngle);
    }
    return 0.0f;
}

void TCarCockpit::Draw()
{
    TRender* render = g_pRender;
    const TRigidBody* body = m_pOwner->m_Car.m_pBody;
    const TFrame* camera = TCamera::s_pGameCamera;
    if (!m_pModel || !m_bActive || !render || !body || !camera)
        return;
    // The steering input is not played back: the wheel follows the car's own wheels.
    if (g_CarGameValues.bReplayPlayback)
        TurnWheel(ReplayWheelAngle());

    const Pose& pose = body->m_renderModelPose;
    pose.GetMatrix(&m_ModelMatrix);
    Vec3 local;
    // The camera position is taken into car space, shifted by the offset there and taken back, so
    // the offset tilts with the car. With a zero offset the model's origin lands on the camera.
    // This replaces the position GetMatrix wrote and keeps its rotation.
    pose.InverseTransformPoint(&local, camera->m_position);
    pose.TransformPoint(&m_ModelMatrix.pos, local + m_ModelOffset);
    render->SetWorldMatrix(m_ModelMatrix);
    m_pModel->Draw(0, kAllPasses);
}

void TCarCockpit::EditPosition()
{
    TFrame* freeCamera = kzGame::s_pFreeCamera;
    const auto held = g_pfnCockpitEditControlHeld;
    if (kzGame::GetDebugSwitch(kzGame::DEBUG_SWITCH_COCKPIT_EDITOR) == 0 || !freeCamera ||
        kzGame::s_pCurrentCamera != freeCamera || !held)
        return;
    // Indexed by the COCKPIT_EDIT_ values, so the rows must stay in the order of that enum.
    static const Vec3 kSteps[] = {
        {0.0f, COCKPIT_EDIT_STEP, 0.0f},  {0.0f, -COCKPIT_EDIT_STEP, 0.0f}, {-COCKPIT_EDIT_STEP, 0.0f, 0.0f},
        {COCKPIT_EDIT_STEP, 0.0f, 0.0f},  {0.0f, 0.0f, -COCKPIT_EDIT_STEP}, {0.0f, 0.0f, COCKPIT_EDIT_STEP},
    };
    for (int32_t control = COCKPIT_EDIT_UP; control <= COCKPIT_EDIT_FORWARD; ++control)
    {
        if (!held(control))
            continue;
        const Vec3& step = kSteps[control];
        // The modifier moves the model's offset, which the next Draw uses; without it the free
        // camera moves. Only the first held control counts, so up and left together move up. A
        // step is applied per call: 60 calls add 0.15 units.
        if (held(COCKPIT_EDIT_MODIFIER))
            m_ModelOffset += step;
        else
            freeCamera->TranslateLocal(step);
        return;
    }
}
