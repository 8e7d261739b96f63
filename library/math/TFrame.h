#pragma once
// A positioned, oriented frame with what a camera needs to project: zoom, view-plane width and clip
// distances. Every camera derives from it; like any camera it looks down its negative z axis.
#include <cstdint>

#include "library/math/MathTypes.h"

class TFrame
{
public:
    TFrame() { Reset(); }
    virtual ~TFrame() = default;
    TFrame(const TFrame&) = default;
    TFrame& operator=(const TFrame&) = default;

    // Per-frame update of a derived camera; nothing here.
    virtual void Update(float dt);
    // Camera mode switch of a derived camera; nothing here.
    virtual void SetMode(int32_t mode, int32_t arg1, int32_t arg2);

    // Position and orientation to the origin and identity, zoom and width 1, far clip 300, near 1.
    // The second spare distance and the mode are left alone.
    void Reset();

    void SetPosition(const Vec3& position) { m_position = position; }
    Vec3* GetPosition(Vec3* out) const
    {
        *out = m_position;
        return out;
    }
    void SetOrientation(const Quat& orientation) { m_orientation = orientation; }
    Pose* GetPose(Pose* out) const
    {
        out->q = m_orientation;
        out->pos = m_position;
        return out;
    }
    void SetZoom(float zoom, float width)
    {
        m_fZoom = zoom;
        m_fWidth = width;
    }

    // Rows are the frame's axes in world space.
    Mat33* GetRotationMatrix(Mat33* out) const;
    // The same with the axes in columns.
    void GetOrientationMatrix(Mat33* out) const;
    // Takes a matrix with the axes in columns.
    void SetOrientationMatrix(const Mat33& axesInColumns);

    // World to frame.
    Mat34* GetViewMatrix(Mat34* out) const;
    // The reverse of GetViewMatrix, from a rigid view Mat44.
    void SetFromViewMatrix(const Mat44& view);
    // Turns the frame to look down its -z toward target with its y toward up.
    void LookAt(const Vec3& target, const Vec3& up);
    // The view matrix of a frame at eye looking at target, its y toward up.
    static Mat34 LookingView(const Vec3& eye, const Vec3& target, const Vec3& up);

    void Translate(const Vec3& worldVector) { m_position += worldVector; }
    void TranslateLocal(const Vec3& localVector);
    // orientation = r orientation, r the rotation about the unit world axis; then normalised.
    void RotateUnitAxis(const Vec3& unitAxis, float angle);
    // As RotateUnitAxis with a normalised copy of the axis (a zero axis gives values that are not numbers).
    void RotateAxis(const Vec3& worldAxis, float angle);
    // The local axis is turned into world space (not normalised), then RotateUnitAxis.
    void RotateLocalAxis(const Vec3& localAxis, float angle);

    Quat m_orientation;
    Vec3 m_position;
    float m_fZoom;           // focal factor: the projection scales by 2 x zoom / width
    float m_fWidth;          // view-plane width
    float m_fSpareDistance;  // 300 after Reset; read by nothing here
    float m_fSpareDistance2 = 0.0f;  // not touched by Reset; the front end's camera node keeps 6000 here
    float m_fFarClip;
    float m_fNearClip;
    int32_t m_nMode = 0;  // current mode of a derived camera; not touched by Reset
};
