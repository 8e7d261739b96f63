/*
 * Parses a car descriptor's text, token by token, into the record a car is built from. A reader
 * object serves one call: it walks its lexer once from front to back and writes straight into the
 * caller's record, so the order of the reads is the file format. The node source is told of the
 * hierarchy as soon as the skins and the model name are known, because later node numbers are
 * checked against its node count. Node names are looked up in a second text, the defines list,
 * loaded midway; names met in the header are parked until then. Values that fail a check end the
 * reading with a fatal error.
 */
#include "library/car/TCarDescriptor.h"

#include <cctype>
#include <cstdint>
#include <cmath>
#include <utility>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"

namespace
{
const float kPi = float(std::acos(-1.0));
// One turn is 2 pi and a minute is 60 seconds, hence pi / 30: an idle speed written as 900 is kept
// as about 94.2 rad/s.
const float kRpmToRadPerSec = kPi / 30.0f;

// Every token of the text takes a byte at least.
constexpr int32_t WHEEL_TOKENS = 15;

bool SameNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
    {
        // The casts matter: tolower is undefined for a negative char, which bytes above 127 can
        // be.
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    // The loop stops at the first terminator reached, so the strings match only if both end there:
    // "SPIKE" does not equal "SPIKES".
    return *a == *b;
}

// Designers write whole numbers where reals are expected.
float ReadReal(TLex& lex)
{
    if (lex.TokenType() == TLEX_INTEGER)
        return float(lex.GetInt());
    return float(lex.GetFloat());
}

struct Define
{
    TString m_Name;
    int32_t m_Value;
};

class Reader
{
public:
    Reader(TCarDescriptor& out, const char* fileName, TCarNodeSource& nodes)
        : m_Out(out), m_Name(fileName), m_Nodes(nodes), m_Text(GetAsset(fileName)), m_Lex(m_Text)
    {
    }

    void Run();

private:
    [[noreturn]] void Fail(const char* item) const { dbg_ThrowError("Error in descriptor file: %s\n %s", m_Name, item); }

    void ReadHeader();
    void ReadDefines();
    // An integer, or a quoted name through the defines list (-1 when it is not defined).
    int32_t ReadNodeRef();
    int32_t Resolve(const TString& name) const;
    // A node of the hierarchy, else fatal with the item's message.
    int32_t ReadNode(const TString& message);
    // A count of entries written with tokensEach tokens each: negative counts, and counts the rest
    // of the text cannot hold, are refused before anything is made for them.
    // Above limit gives tooMany, whatever the text holds.
    int32_t ReadCount(const char* what, int32_t tokensEach, int32_t limit = INT32_MAX, const char* tooMany = nullptr);
    void ReadWheel(TCarWheel& wheel, int32_t number);

    TCarDescriptor& m_Out;
    // Borrowed from the caller and quoted in the error messages, so it has to outlive the reader.
    const char* m_Name;
    TCarNodeSource& m_Nodes;
    // Must stay declared before m_Lex: members are initialised in declaration order, and the lexer
    // is built from this buffer.
    TBuffer m_Text;
    TLex m_Lex;
    std::vector<Define> m_Defines;
    // Header node names wait for the defines list.
    TString m_PendingNames[4];
    // True while the last form given for that slot was a name. The order smoke 1, smoke 2, flame
    // 1, flame 2 is shared by m_PendingNames and the slot tables of ReadHeader and Run; change
    // them together.
    bool m_bPending[4] = {};
};

// Runs for as long as the next token is a bare word, so a descriptor without a header falls
// straight through to the quoted skin file name. Keywords count only between TOKENS_START and
// TOKENS_END, and the block can be opened once.
void Reader::ReadHeader()
{
    enum
    {
        BEFORE,
        INSIDE,
        AFTER
    } state = BEFORE;
    while (m_Lex.TokenType() == TLEX_WORD)
    {
        // Taken while the word is still the next token, so that the message below can show where
        // it stood.
        const TString context = m_Lex.GetContext();
        const TString word = m_Lex.GetWord();
        const char* w = word.c_str();
        // Starts as "inside the block" and is corrected by the branches: a start word is in place
        // only before the block, and a keyword outside it falls through to the last branch with
        // this still false.
        bool placed = state == INSIDE;
        if (SameNoCase(w, "TOKENS_START"))
        {
            placed = state == BEFORE;
            if (placed)
                state = INSIDE;
        }
        else if (SameNoCase(w, "TOKENS_END"))
        {
            if (placed)
                state = AFTER;
        }
        else if (placed && SameNoCase(w, "HOVERMODE"))
            m_Out.m_bHoverAllowed = true;
        else if (placed && SameNoCase(w, "SPIKES"))
            m_Out.m_bSpikesAllowed = true;
        else if (placed && SameNoCase(w, "STEERING_MAX_ANGLE"))
        {
            // Degrees over 90, not 180: the cars were tuned against it.
            m_Out.m_SteerMax = ReadReal(m_Lex) * kPi / 90.0f;
            // Either steering keyword raises this flag; the value that is not given keeps its
            // default of 1. By the formula above, 30 in the text becomes about 1.05.
            m_Out.m_bCustomSteering = true;
        }
        else if (placed && SameNoCase(w, "STEERING_SPEED_DEPENDENCY"))
        {
            m_Out.m_SteerSpeedDep = ReadReal(m_Lex);
            m_Out.m_bCustomSteering = true;
        }
        else
        {
            static const char* const kNodeWords[4] = {"SMOKE_NULL1", "SMOKE_NULL2", "FLAME_NULL1", "FLAME_NULL2"};
            int32_t* const slots[4] = {&m_Out.m_SmokeNodes[0], &m_Out.m_SmokeNodes[1], &m_Out.m_FlameNodes[0],
                                       &m_Out.m_FlameNodes[1]};
            int32_t which = -1;
            for (int32_t i = 0; i < 4; ++i)
            {
                if (SameNoCase(w, kNodeWords[i]))
                    which = i;
            }
            placed = placed && which >= 0;
            if (placed)
            {
                // The last one given counts, whichever form it takes.
                m_bPending[which] = m_Lex.TokenType() == TLEX_STRING;
                if (m_bPending[which])
                    m_PendingNames[which] = m_Lex.GetString();
                else
                    *slots[which] = m_Lex.GetInt();
            }
        }
        // An unknown or misplaced word is reported in a box and the reading goes on, unlike the
        // errors raised through Fail.
        if (!placed)
        {
            // The box writes its text to the log as well.
            const TString text =
                TString::Format("Error in car Descriptor\nLINE: %s\nTOKEN: %s\n", context.c_str(), word.c_str());
            dbg_MessageBox(text.c_str(), m_Name, SYS_MB_OK);
        }
    }
}

void Reader::ReadDefines()
{
    dbg_Printf("%s\n", m_Out.m_DefinesFile.c_str());
    const TBuffer text = GetAsset(m_Out.m_DefinesFile.c_str());
    // "#define NAME value": the hash is a character here, not a comment.
    TLex lex(text, true);
    while (lex.TokenType() != TLEX_END)
    {
        if (lex.TokenType() != TLEX_WORD)
        {
            // Tokens that are not words, the hash among them, have to be stepped over here or the
            // loop would never advance.
            lex.NextToken();
            continue;
        }
        if (!SameNoCase(lex.GetWord().c_str(), "define"))
            continue;
        Define d;
        d.m_Name = lex.GetWord();
        d.m_Value = lex.GetInt();
        m_Defines.push_back(std::move(d));
    }
}

// The first definition wins when a name is defined twice. The -1 for an unknown name is fatal in
// ReadNode but means "none" for an exhaust node.
int32_t Reader::Resolve(const TString& name) const
{
    for (const Define& d : m_Defines)
    {
        if (d.m_Name == name)
            return d.m_Value;
    }
    return -1;
}

// Needs ReadDefines to have run: before that the list is empty and a quoted name would give -1.
int32_t Reader::ReadNodeRef()
{
    if (m_Lex.TokenType() == TLEX_STRING)
        return Resolve(m_Lex.GetString());
    return m_Lex.GetInt();
}

// Valid only after OnHierarchy, which makes the node count known. An undefined name arrives as -1
// and is refused by the same range test.
int32_t Reader::ReadNode(const TString& message)
{
    const int32_t node = ReadNodeRef();
    if (node < 0 || node >= m_Nodes.NodeCount())
        Fail(message.c_str());
    return node;
}

int32_t Reader::ReadCount(const char* what, int32_t tokensEach, int32_t limit, const char* tooMany)
{
    const int32_t n = m_Lex.GetInt();
    // With the default limit this can't be true, so tooMany may stay null unless a limit is
    // passed.
    if (n > limit)
        Fail(tooMany);
    // The product is taken in 64 bits because a large count would overflow 32. Three wheels of 15
    // tokens need at least 45 bytes, so with 44 left the count is refused before a vector is sized
    // from it.
    if (n < 0 || int64_t(n) * tokensEach > m_Lex.BytesLeft())
        Fail(TString::Format("%d is not a valid number of %s", n, what).c_str());
    return n;
}

// Reads 15 tokens in file order; WHEEL_TOKENS has to follow when a value is added or removed.
void Reader::ReadWheel(TCarWheel& wheel, int32_t number)
{
    wheel.m_CentredNode = ReadNode(TString::Format("Wheel %d Centered hierarchy node is invalid", number));
    wheel.m_OffsetNode = ReadNode(TString::Format("Wheel %d Offset instance node is invalid", number));
    const int32_t placement = m_Lex.GetInt();
    const int32_t steering = m_Lex.GetInt();
    wheel.m_Flags = car_PlacementFlags(placement) | car_SteeringFlags(steering);
    wheel.m_Mass = ReadReal(m_Lex);
    wheel.m_SpinInertia = ReadReal(m_Lex);
    Vec3 dir;
    dir.x = ReadReal(m_Lex);
    dir.y = ReadReal(m_Lex);
    dir.z = ReadReal(m_Lex);
    wheel.m_SuspTop = ReadReal(m_Lex);
    wheel.m_SuspBottom = ReadReal(m_Lex);
    wheel.m_TiltDeg = ReadReal(m_Lex);
    wheel.m_Radius = ReadReal(m_Lex);
    wheel.m_Stiffness = ReadReal(m_Lex);
    wheel.m_Damping = ReadReal(m_Lex);
    // The step divides by each of these.
    if (!(wheel.m_Mass > 0.0f))
        Fail(TString::Format("Wheel %d mass must be above 0", number).c_str());
    // The negated comparison also refuses not-a-number, which "<= 0" would let pass.
    if (!(wheel.m_SpinInertia > 0.0f))
        Fail(TString::Format("Wheel %d spin inertia must be above 0", number).c_str());
    if (!(wheel.m_Radius > 0.0f))
        Fail(TString::Format("Wheel %d radius must be above 0", number).c_str());
    // A number past the float range reads as infinite, and would make the direction not-a-number.
    if (!std::isfinite(dir.x) || !std::isfinite(dir.y) || !std::isfinite(dir.z))
        Fail(TString::Format("Wheel %d suspension direction is not finite", number).c_str());
    // Also catches a direction so short that its squares underflow to zero, such as one of length
    // 1e-30.
    if (!(dir.LengthSq() > 0.0f))
        Fail(TString::Format("Wheel %d suspension direction is zero", number).c_str());
    if (std::isfinite(dir.LengthSq()))
        wheel.m_SuspDir = vec3_NormalizeInPlace(dir);
    else
    {
        // A long direction's float square overflows: its length is taken in doubles.
        const double length =
            std::sqrt(double(dir.x) * dir.x + double(dir.y) * dir.y + double(dir.z) * dir.z);
        // For (3e20, 4e20, 0) the squares pass the float range, but the double length is 5e20 and
        // the result (0.6, 0.8, 0).
        wheel.m_SuspDir = Vec3{float(dir.x / length), float(dir.y / length), float(dir.z / length)};
    }
    wheel.m_InvMass = 1.0f / wheel.m_Mass;
}

void Reader::Run()
{
    ReadHeader();

    m_Out.m_SkinFile = m_Lex.GetString();
    m_Out.m_Skins.LoadSkins(m_Out.m_SkinFile.c_str());
    m_Out.m_HierarchyFile = m_Lex.GetString();
    // Comes after the skins are loaded and before any node is checked, since the source is handed
    // the record as filled so far.
    m_Nodes.OnHierarchy(m_Out);

    m_Out.m_DefinesFile = m_Lex.GetString();
    ReadDefines();
    int32_t* const slots[4] = {&m_Out.m_SmokeNodes[0], &m_Out.m_SmokeNodes[1], &m_Out.m_FlameNodes[0],
                               &m_Out.m_FlameNodes[1]};
    static const char* const kExhaust[4] = {"Smoke node 1", "Smoke node 2", "Flame node 1", "Flame node 2"};
    for (int32_t i = 0; i < 4; ++i)
    {
        // Only now can header names be resolved. An undefined one becomes -1 and simply leaves the
        // car without that exhaust node.
        if (m_bPending[i])
            *slots[i] = Resolve(m_PendingNames[i]);
        // Negative means none; past the hierarchy's nodes it would be read from nowhere.
        if (*slots[i] >= m_Nodes.NodeCount())
            Fail(TString::Format("%s is invalid", kExhaust[i]).c_str());
    }

    m_Out.m_BodyFile = m_Lex.GetString();
    // Read and dropped to keep the position; the two strings after the body node are treated
    // likewise.
    m_Lex.GetString();
    m_Out.m_DamageFile = m_Lex.GetString();
    m_Out.m_HornSound = m_Lex.GetString();
    m_Out.m_EngineSound = m_Lex.GetString();

    m_Out.m_BrakeLightTexture = m_Lex.GetString();
    for (float& corner : m_Out.m_BrakeLightRect)
        corner = ReadReal(m_Lex);
    m_Out.m_BrakeLightSize = ReadReal(m_Lex);
    const int32_t lights = ReadCount("brake lights", 1);
    m_Out.m_BrakeLightNodes.resize(size_t(lights));
    for (int32_t i = 0; i < lights; ++i)
        m_Out.m_BrakeLightNodes[size_t(i)] = ReadNode(TString::Format("BrakeLight %d node is invalid", i + 1));

    const int32_t doors = ReadCount("doors", 1);
    m_Out.m_DoorNodes.resize(size_t(doors));
    for (int32_t i = 0; i < doors; ++i)
        m_Out.m_DoorNodes[size_t(i)] = ReadNode(TString::Format("Door %d node is invalid", i + 1));
    const int32_t bonnets = ReadCount("bonnets", 1);
    m_Out.m_BonnetNodes.resize(size_t(bonnets));
    for (int32_t i = 0; i < bonnets; ++i)
        m_Out.m_BonnetNodes[size_t(i)] = ReadNode(TString::Format("Bonnet %d node is invalid", i + 1));

    m_Out.m_BodyNode = ReadNode("Car body node is invalid");
    m_Lex.GetString();
    m_Lex.GetString();

    const int32_t fires =
        ReadCount("firesmoke nodes", 1, CAR_MAX_FIRE_NODES, "4 is the maximum number of firesmoke nodes");
    m_Out.m_FireNodes.resize(size_t(fires));
    for (int32_t& node : m_Out.m_FireNodes)
    {
        node = ReadNodeRef();
        // The range test stands first, so IsMatrixNode is asked only about nodes that exist.
        if (node < 0 || node >= m_Nodes.NodeCount() || !m_Nodes.IsMatrixNode(node))
            dbg_ThrowError("Error in car, the fire node isn't a matrix node! descriptor file: %s\n", m_Name);
    }

    // Reverse, then the forward gears; neutral is not written.
    const int32_t gears = ReadCount("gears", 1);
    // The count includes reverse, so 1 is the least that can be read.
    if (gears < 1)
        Fail(TString::Format("%d is not a valid number of gears", gears).c_str());
    // One slot more than the count, filled with zeros, leaves index 1 as neutral. A count of 6
    // gives seven ratios: reverse at 0, neutral at 1 and five forward gears at 2 to 6.
    m_Out.m_GearRatios.assign(size_t(gears) + 1, 0.0f);
    m_Out.m_GearRatios[0] = ReadReal(m_Lex);
    for (int32_t g = 2; g <= gears; ++g)
        m_Out.m_GearRatios[size_t(g)] = ReadReal(m_Lex);
    m_Out.m_FinalDrive = ReadReal(m_Lex);
    for (float& v : m_Out.m_EngineReals)
        v = ReadReal(m_Lex);
    m_Out.m_IdleSpeed = ReadReal(m_Lex) * kRpmToRadPerSec;

    for (TString& curve : m_Out.m_CurveFiles)
        curve = m_Lex.GetString();

    const int32_t wheels = ReadCount("wheels", WHEEL_TOKENS, CAR_MAX_WHEELS, "14 is the maximum number of wheels");
    m_Out.m_WheelWidth = ReadReal(m_Lex);
    // Starts from default wheels, so fields that ReadWheel does not set keep their initial values.
    m_Out.m_Wheels.assign(size_t(wheels), TCarWheel{});
    for (int32_t i = 0; i < wheels; ++i)
        ReadWheel(m_Out.m_Wheels[size_t(i)], i + 1);
}
}  // namespace

void TCarDescriptor::Read(const char* fileName, TCarNodeSource& nodes)
{
    *this = TCarDescriptor{};
    // The record was reset just above, so nothing of an earlier descriptor survives. A null name
    // becomes an empty string because the reader prints it in its messages.
    Reader reader(*this, fileName ? fileName : "", nodes);
    reader.Run();
}
