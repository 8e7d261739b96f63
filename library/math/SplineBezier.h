#pragma once
// Smooth paths through the control points of a model's line sets. Traffic drones, path followers,
// animated props and mission scripts ask for the point and the oriented frame at a parameter t in
// [0, 1). Each line set is one sequence: a chain of cubic Bezier segments with automatic tangents,
// parameterised by chord length. An option file beside the path sets an alignment, a bank amount
// and a list of sequences played one after another; a point file saved by the spline editor
// replaces the control points.
//
// The path is made from a model hierarchy, which lives in a library above this one. It reaches the
// model through TSplineModel: the hierarchy library installs g_pSplineModelLoader, which makes the
// model of a name, and the path owns what it returns.
#include <cstdint>

#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"
#include "library/math/SplineLinear.h"

class SplineBezier;

// What a path needs of its model: the line sets and, to bake node matrices into the points and to
// resolve the node numbers of an option file, the node tree and the matrix pool.
class TSplineModel
{
public:
    static constexpr uint32_t NODE_TRANSFORM = 1;
    static constexpr uint32_t NODE_LINESET = 6;

    struct Node
    {
        uint32_t kind;
        int32_t index;        // into the pool of its kind
        int32_t firstChild;   // node number, -1 for none
        int32_t nextSibling;  // node number, -1 for none
    };

    virtual ~TSplineModel() = default;
    virtual int32_t GetLineSetCount() const = 0;
    // The line sets as one array of GetLineSetCount() entries; the path changes their points.
    virtual SplineLinear* GetLineSets() = 0;
    virtual int32_t GetNodeCount() const = 0;
    virtual Node GetNode(int32_t i) const = 0;
    virtual int32_t GetMatrixCount() const = 0;
    virtual const Mat34& GetMatrix(int32_t i) const = 0;
};

// The spline editor as the paths see it: every path registers while an editor exists.
class TSplineRegistry
{
public:
    virtual ~TSplineRegistry() = default;
    virtual void AddSpline(SplineBezier* spline) = 0;
    virtual void RemoveSpline(SplineBezier* spline) = 0;
};

// One option-file keyword; a table ends with an entry whose text is null.
struct SplineKeyword
{
    const char* text;
    int32_t id;
};

// Case-insensitive lookup of word in table; the first entry is not searched. 0 when absent.
int32_t spline_FindKeyword(const char* word, const SplineKeyword* table);

// Per-sequence evaluation data.
struct SplineSequence
{
    int32_t closed;
    Vec3* pTangents;  // one per control point, pointing backwards along the path
    float* pHandles;  // two per control point: out length, in length
};

class SplineBezier
{
public:
    // Loads the model of the name through g_pSplineModelLoader and prepares the path.
    explicit SplineBezier(const TString& name);
    // Prepares the path on a model made by the caller; the path owns it (null: no line sets).
    SplineBezier(const TString& name, TSplineModel* model);
    virtual ~SplineBezier();
    SplineBezier(const SplineBezier&) = delete;
    SplineBezier& operator=(const SplineBezier&) = delete;

    // Selects a sequence; an index outside the line sets selects none (-1). Returns the index.
    int32_t SetSequence(int32_t index);
    int32_t GetPointCount() const;
    // Control point i (taken modulo the count) of the current sequence; null without one.
    Vec3* GetControlPoint(int32_t i);
    void PrepareSequence();
    float SequenceLength(int32_t sequence);
    float CalcLength();
    float GetTotalDuration() const;
    void SetBankAmount(float amount) { m_fBankAmount = amount; }
    void SetOffset(float x, float y, float z) { m_Offset.Set(x, y, z); }

    Vec3* GetPoint(Vec3* out, float t);
    Mat34* GetFrame(Mat34* out, float t, float upX, float upY, float upZ);
    Mat34* GetMatrix(Mat34* out, float t) { return GetFrame(out, t, 0.0f, 1.0f, 0.0f); }

    // Queues debug arrows for the current sequence through g_pSplineArrows: the curve itself when
    // detailed, with the tangent handles; else the control polygon.
    void DrawDebug(bool detailed);

    // Loading steps, public for the spline editor and the tools.
    void ReadOptions(const TString& name);
    void TransformLines(int32_t node, const Mat34& accumulated);

    TSplineModel* GetModel() const { return m_pModel; }
    int32_t GetLineSetCount() const { return m_iLineSetCount; }
    SplineLinear* GetLineSets() const { return m_pLineSets; }
    int32_t GetCurrentSequence() const { return m_iSequence; }
    float GetCurrentLength() const { return m_fLength; }
    bool IsClosed() const { return m_bClosed != 0; }
    const TString& GetName() const { return m_Name; }

    // The spline editor while one exists.
    static TSplineRegistry* s_pEditor;

    float m_fBankAmount;
    Mat34 m_Alignment;
    Mat44 m_Basis;
    float m_Param[4];          // u^3, u^2, u, 1
    float m_Control[4][4];     // the four control points of the segment being evaluated
    float m_fLength;           // current length
    float m_fLastFrameT;       // -1 until the first GetFrame
    int32_t m_iSequence;       // current sequence, -1 for none
    SplineSequence* m_pSequences;
    Vec3* m_pTangents;         // of the current sequence
    float* m_pHandles;
    uint8_t m_bClosed;
    int32_t m_iListCount;      // sequence list
    int32_t* m_pListLines;
    float* m_pListDurations;
    TString m_Name;
    Vec3 m_Offset;

private:
    void Construct(const TString& name);
    void FreeSequences();
    void ReadPointFile(const TString& name);

    TSplineModel* m_pModel;
    SplineLinear* m_pLineSets;
    int32_t m_iLineSetCount;
};
