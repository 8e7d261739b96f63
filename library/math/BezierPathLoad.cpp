// How a Bezier path comes into being and goes away: its model, the option file beside it, the node
// matrices baked into the control points, the spline editor's point file, and the preparation of
// every sequence.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/FileRoutines.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/math/SplineBezier.h"
#include "library/math/TSplineModelLoader.h"
#include "platform/sys/SysText.h"

// Builds and frees a Bezier path: it loads a model, reads an optional text file of settings,
// applies the model's node matrices to the control points, and lets a binary point file replace
// them. The constructor hands over to Construct, which runs these steps in a fixed order and then
// gives each line set its own tangent and handle arrays. The path owns its model, while
// m_pLineSets only points at that model's line sets, so point changes are made in place. A failure
// at any step throws, after the constructor has released what was built so far.
TSplineModelLoader* g_pSplineModelLoader = nullptr;
TSplineRegistry* SplineBezier::s_pEditor = nullptr;

namespace
{
enum : int32_t
{
    OPT_ALIGNMENT_MATRIX44 = 1,
    OPT_PATH_BANK_AMOUNT = 2,
    OPT_PATH_SEQUENCE = 3,
};

// The lookup starts at the second row and stops at the null text, so the first row never matches
// and its 0 stays free to mean an unknown word.
const SplineKeyword s_OptionKeywords[] = {
    {"", 0},
    {"OPT_ALIGNMENT_MATRIX44", OPT_ALIGNMENT_MATRIX44},
    {"OPT_PATH_BANK_AMOUNT", OPT_PATH_BANK_AMOUNT},
    {"OPT_PATH_SEQUENCE", OPT_PATH_SEQUENCE},
    {nullptr, 0},
};

// The option file's name (the path's name up to its first ".", then ".txt") is built in a work
// buffer of this size.
constexpr size_t OPTION_NAME_BUFFER = 400;

// An option number may be written as an integer or as a real.
double ReadNumber(TLex& lex)
{
    if (lex.TokenType() == TLEX_INTEGER)
        return double(lex.GetInt());
    return lex.GetFloat();
}

// Truncation toward zero that saturates, so that a wild number cannot overflow the conversion.
int32_t Truncate(double v)
{
    // Written as a negated test so that NaN also lands here and becomes 0. In range, 3.9 gives 3
    // and -3.9 gives -3, while 1e12 falls to the next test and gives INT32_MAX.
    if (!(v > -2147483648.0))
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return int32_t(v);
}

Mat34 Identity34()
{
    Mat34 m;
    m.SetIdentity();
    return m;
}

void SetBezierBasis(Mat44* basis)
{
    // Cubic Bezier coefficients, with rows for t cubed, t squared, t and 1. At t = 1 the columns
    // sum to 0, 0, 0 and 1, which is the last control point. The matrix is symmetric, so row or
    // column order makes no difference.
    static const float rows[16] = {-1.0f, 3.0f, -3.0f, 1.0f, 3.0f, -6.0f, 3.0f, 0.0f,
                                   -3.0f, 3.0f, 0.0f,  0.0f, 1.0f, 0.0f,  0.0f, 0.0f};
    std::memcpy(basis->m, rows, sizeof rows);
}

TSplineModel* LoadModel(const TString& name)
{
    if (!g_pSplineModelLoader)
        dbg_ThrowError("No model loader for the path <%s>\n", name.c_str());
    return g_pSplineModelLoader->LoadModel(name);
}
} // namespace

// Ignores case and answers 0 for no match, for a null word and for an empty table, so a real
// keyword must not use the id 0.
int32_t spline_FindKeyword(const char* word, const SplineKeyword* table)
{
    if (!word || !table || !table[0].text)
        return 0;
    for (const SplineKeyword* k = table + 1; k->text; ++k)
        if (sys_CompareNoCase(word, k->text) == 0)
            return k->id;
    return 0;
}

SplineBezier::SplineBezier(const TString& name) : SplineBezier(name, LoadModel(name)) {}

// Takes ownership of the model, even when construction fails. The pointers start as null so that
// FreeSequences can run at any stage of the build.
SplineBezier::SplineBezier(const TString& name, TSplineModel* model)
    : m_fBankAmount(0.0f),
      m_Param{0.0f, 0.0f, 0.0f, 0.0f},
      m_Control{},
      m_fLength(0.0f),
      m_fLastFrameT(-1.0f),
      m_iSequence(0),
      m_pSequences(nullptr),
      m_pTangents(nullptr),
      m_pHandles(nullptr),
      m_bClosed(0),
      m_iListCount(0),
      m_pListLines(nullptr),
      m_pListDurations(nullptr),
      m_Offset{0.0f, 0.0f, 0.0f},
      m_pModel(model),
      m_pLineSets(nullptr),
      m_iLineSetCount(0)
{
    m_Alignment.SetIdentity();
    // The basis is a constant; setting it here keeps it valid for paths without line sets too.
    SetBezierBasis(&m_Basis);
    // The destructor does not run for an object whose constructor threw, so the model and the raw
    // arrays must be released here before the error goes on.
    try
    {
        Construct(name);
    }
    catch (...)
    {
        FreeSequences();
        delete m_pModel;
        m_pModel = nullptr;
        throw;
    }
}

SplineBezier::~SplineBezier()
{
    // Done first, while the path is still whole. Paths that left Construct early were not added to
    // the editor, yet they are removed here too.
    if (s_pEditor)
        s_pEditor->RemoveSpline(this);
    FreeSequences();
    m_Name.Clear();
    delete m_pModel;
}

// Can be called on a half-built path and more than once, because each pointer is cleared after its
// delete and deleting null does nothing.
void SplineBezier::FreeSequences()
{
    delete[] m_pListLines;
    delete[] m_pListDurations;
    m_pListLines = nullptr;
    m_pListDurations = nullptr;
    m_iListCount = 0;
    if (m_pSequences)
    {
        // Needs m_iLineSetCount unchanged since the array was allocated, and the inner arrays must
        // go before the entries that hold their pointers.
        for (int32_t j = 0; j < m_iLineSetCount; ++j)
        {
            delete[] m_pSequences[j].pTangents;
            delete[] m_pSequences[j].pHandles;
        }
        delete[] m_pSequences;
        m_pSequences = nullptr;
    }
    // Only cleared: the tangent and handle arrays belong to the sequence entries freed above.
    m_pTangents = nullptr;
    m_pHandles = nullptr;
}

// The order matters. Options come first and need the line set count; the node matrices come before
// the point file, whose points are therefore taken as final; lengths and sequences are worked out
// once the points no longer move.
void SplineBezier::Construct(const TString& name)
{
    if (m_pModel)
    {
        m_pLineSets = m_pModel->GetLineSets();
        m_iLineSetCount = m_pLineSets ? m_pModel->GetLineSetCount() : 0;
        if (m_iLineSetCount < 0)
            m_iLineSetCount = 0;
    }
    // Such a path keeps its model but has no sequences, no stored name and no place in the editor.
    if (m_iLineSetCount <= 0 || name.IsEmpty())
        return;

    // Stored now rather than after the points are ready so that every error below can name the path.
    m_Name = name;
    ReadOptions(name);
    if (m_pModel->GetNodeCount() > 0)
        TransformLines(0, Identity34());
    ReadPointFile(name);

    m_pSequences = new SplineSequence[m_iLineSetCount];
    // Cleared before any inner allocation, so that if one throws, FreeSequences finds null in the
    // entries not yet reached.
    for (int32_t j = 0; j < m_iLineSetCount; ++j)
        m_pSequences[j] = SplineSequence{0, nullptr, nullptr};
    for (int32_t j = 0; j < m_iLineSetCount; ++j)
    {
        const int32_t n = m_pLineSets[j].m_iCount > 0 ? m_pLineSets[j].m_iCount : 0;
        m_pSequences[j].pTangents = new Vec3[n]();
        // Two floats for each point: a line set of 4 points gets 4 tangents and 8 handle values.
        m_pSequences[j].pHandles = new float[2 * size_t(n)]();
    }

    CalcLength();
    m_fLastFrameT = -1.0f;
    for (int32_t j = 0; j < m_iLineSetCount; ++j)
    {
        // PrepareSequence takes no argument and works on the current sequence, so each one is
        // selected first. Sequence 0 is selected again at the end.
        SetSequence(j);
        PrepareSequence();
    }
    if (s_pEditor)
        s_pEditor->AddSpline(this);
    SetSequence(0);
}

// Parses into locals and stores them only after the whole text is read, so an error halfway leaves
// the members as they were. A missing file is no error and keeps the defaults.
void SplineBezier::ReadOptions(const TString& name)
{
    const char* text = name.c_str();
    if (text[0] == '\0' || text[0] == '.')
        return;
    const char* dot = std::strchr(text, '.');
    const size_t stem = dot ? size_t(dot - text) : std::strlen(text);
    // The sizeof counts the terminating zero, 5 in all, so a stem of up to 395 characters passes.
    if (stem + sizeof(".txt") > OPTION_NAME_BUFFER)
        dbg_ThrowError("Bezier path name too long for its option file <%s>", text);
    const std::string optionName = std::string(text, stem) + ".txt";

    TBuffer options;
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(optionName.c_str(), options))
        return;

    Mat34 alignment = m_Alignment;
    float bank = m_fBankAmount;
    bool haveList = false;
    std::vector<int32_t> lines;
    std::vector<float> durations;

    TLex lex(options);
    while (lex.TokenType() != TLEX_END)
    {
        const TString word = lex.GetWord();
        switch (spline_FindKeyword(word.c_str(), s_OptionKeywords))
        {
        case OPT_ALIGNMENT_MATRIX44:
        {
            // Written for column vectors: the rotation is the transposed upper 3x3 and the
            // translation the fourth column; the fourth row is not used.
            double v[16];
            for (double& x : v)
                x = ReadNumber(lex);
            // Transposes while copying: v[1], first row and second column in the text, goes to
            // m[1][0].
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    alignment.rot.m[i][j] = float(v[j * 4 + i]);
            alignment.pos.Set(float(v[3]), float(v[7]), float(v[11]));
            break;
        }
        case OPT_PATH_BANK_AMOUNT:
            bank = float(ReadNumber(lex));
            break;
        // The text holds a count, then that many node numbers, then as many durations. A later
        // list replaces an earlier one.
        case OPT_PATH_SEQUENCE:
        {
            const int32_t n = Truncate(ReadNumber(lex));
            if (n < 1)
                dbg_ThrowError("Bad number of sequences in bezier option file <%s>", text);
            const int32_t nodeCount = m_pModel->GetNodeCount();
            // Grown as the numbers arrive: a count the text cannot back ends in the tokenizer's error.
            lines.clear();
            durations.clear();
            for (int32_t k = 0; k < n; ++k)
            {
                const int32_t number = Truncate(ReadNumber(lex));
                if (number < 0 || number >= nodeCount)
                    dbg_ThrowError("Node number out of range (%d). <%s>", number, text);
                const TSplineModel::Node node = m_pModel->GetNode(number);
                int32_t line = -1;
                // The number may name a line set node itself or a node whose first child is one;
                // other children are not looked at.
                if (node.kind == TSplineModel::NODE_LINESET)
                    line = node.index;
                else if (node.firstChild >= 0 && node.firstChild < nodeCount &&
                         m_pModel->GetNode(node.firstChild).kind == TSplineModel::NODE_LINESET)
                    line = m_pModel->GetNode(node.firstChild).index;
                else
                    dbg_ThrowError("Node doesnt have a line attached (%d). <%s>", number, text);
                if (line < 0 || line >= m_iLineSetCount)
                    dbg_ThrowError("Node names a line set out of range (%d). <%s>", number, text);
                lines.push_back(line);
            }
            // Durations are scaled as they are stored: a written 50 becomes 2.0.
            for (int32_t k = 0; k < n; ++k)
                durations.push_back(float(ReadNumber(lex) * 0.04));
            haveList = true;
            break;
        }
        default:
            // Unknown words are skipped; the next token is read as a keyword.
            break;
        }
    }

    m_Alignment = alignment;
    m_fBankAmount = bank;
    if (haveList)
    {
        // Both new arrays exist before the old ones are deleted, so a failed allocation leaves the
        // previous list intact and leaks nothing.
        std::unique_ptr<int32_t[]> listLines(new int32_t[lines.size()]);
        std::unique_ptr<float[]> listDurations(new float[durations.size()]);
        std::memcpy(listLines.get(), lines.data(), lines.size() * sizeof(int32_t));
        std::memcpy(listDurations.get(), durations.data(), durations.size() * sizeof(float));
        delete[] m_pListLines;
        delete[] m_pListDurations;
        m_pListLines = listLines.release();
        m_pListDurations = listDurations.release();
        m_iListCount = int32_t(lines.size());
    }
}

// Changes the control points in place, so it must run just once per model. An explicit stack
// replaces recursion, and every entry carries its own copy of the matrix, so one branch cannot
// affect its siblings.
void SplineBezier::TransformLines(int32_t node, const Mat34& accumulated)
{
    if (!m_pModel)
        return;
    const int32_t nodeCount = m_pModel->GetNodeCount();
    const int32_t matrixCount = m_pModel->GetMatrixCount();

    // Depth first, a node before its children and each child subtree before the next sibling. A
    // tree visits each node once, so more visits than nodes means the links loop.
    struct Pending
    {
        int32_t node;
        Mat34 accumulated;
    };
    std::vector<Pending> stack;
    stack.push_back(Pending{node, accumulated});
    std::vector<int32_t> children;
    int32_t visits = 0;
    while (!stack.empty())
    {
        // A copy, since the pop destroys the entry and the pushes below may move the stack's
        // storage.
        Pending item = stack.back();
        stack.pop_back();
        if (item.node < 0 || item.node >= nodeCount || ++visits > nodeCount)
            dbg_ThrowError("Bezier path <%s>: bad node tree\n", m_Name.c_str());
        const TSplineModel::Node n = m_pModel->GetNode(item.node);

        if (n.kind == TSplineModel::NODE_TRANSFORM)
        {
            if (n.index < 0 || n.index >= matrixCount)
                dbg_ThrowError("Bezier path <%s>: node %d names matrix %d of %d\n", m_Name.c_str(), item.node,
                               n.index, matrixCount);
            // The product is what the children receive further down; nodes of other kinds pass on
            // their parent's matrix unchanged.
            item.accumulated.Multiply(&item.accumulated, m_pModel->GetMatrix(n.index));
        }
        else if (n.kind == TSplineModel::NODE_LINESET)
        {
            if (n.index < 0 || n.index >= m_iLineSetCount)
                dbg_ThrowError("Bezier path <%s>: node %d names line set %d of %d\n", m_Name.c_str(), item.node,
                               n.index, m_iLineSetCount);
            SplineLinear& line = m_pLineSets[n.index];
            for (int32_t i = 0; i < line.m_iCount; ++i)
                item.accumulated.TransformPoint(&line.m_pPoints[i], line.m_pPoints[i]);
        }

        children.clear();
        // Only -1 ends the chain. The size test stops a sibling list that loops back on itself,
        // which the visit count above could not catch from inside this loop.
        for (int32_t c = n.firstChild; c != -1; c = m_pModel->GetNode(c).nextSibling)
        {
            if (c < 0 || c >= nodeCount || int32_t(children.size()) >= nodeCount)
                dbg_ThrowError("Bezier path <%s>: bad node tree\n", m_Name.c_str());
            children.push_back(c);
        }
        // Pushed in reverse because the stack gives back the last entry first: children 4 and 7 go
        // in as 7, 4 and come out as 4, 7.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(Pending{*it, item.accumulated});
    }
}

// The file has no header or counts: it is x, y, z floats for each line set in turn, so the model's
// own point counts decide where each set begins.
void SplineBezier::ReadPointFile(const TString& name)
{
    if (!g_pAssetMgr)
        return;
    const TString fileName = file_GetBaseName(name.c_str()) + ".bin";
    TBuffer points;
    g_pAssetMgr->PushSearchState();
    g_pAssetMgr->StartSearchingAt("assets\\modifiedsplines", false);
    const bool found = g_pAssetMgr->TryGet(fileName.c_str(), points);
    // Restored before the result is tested, so a missing file does not leave the search folder
    // changed.
    g_pAssetMgr->PopSearchState();
    if (!found)
        return;

    const uint8_t* p = points.GetData();
    int64_t left = points.Size();
    for (int32_t j = 0; j < m_iLineSetCount && left > 0; ++j)
    {
        SplineLinear& line = m_pLineSets[j];
        // 12 bytes for each point, so 100 points need 1200; the 64-bit product cannot overflow. A
        // file that ends exactly between two sets stops the loop without a message.
        const int64_t need = int64_t(line.m_iCount) * 12;
        if (need > left)
        {
            // The editor writes whole line sets: a short file is damaged, and a partial line set
            // would leave it half moved.
            dbg_Printf("Point file <%s> is shorter than its path; the remaining line sets keep their points\n",
                       fileName.c_str());
            return;
        }
        for (int32_t i = 0; i < line.m_iCount; ++i)
        {
            line.m_pPoints[i].Set(le_ReadF32(p), le_ReadF32(p + 4), le_ReadF32(p + 8));
            p += 12;
        }
        left -= need;
    }
}
