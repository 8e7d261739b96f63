#pragma once
// A second, simple camera that watches one pedestrian instead of a car: mode 1 follows it from
// behind and above, mode 2 stands still and looks at it with a clear line of sight. Missions and the
// replay viewer make it current for their pedestrian shots.
#include <cstdint>

#include "library/math/MathTypes.h"
#include "library/math/TFrame.h"

class Pedestrian;

enum : int32_t
{
    PEDCAMERA_NONE = 0,
    PEDCAMERA_FOLLOW = 1,
    PEDCAMERA_FIXED_EYE = 2,
};

class TPedCamera : public TFrame
{
public:
    TPedCamera();
    ~TPedCamera() override = default;
    TPedCamera(const TPedCamera&) = delete;
    TPedCamera& operator=(const TPedCamera&) = delete;

    void Update(float dt) override;
    // The frame's mode slot: nothing here; SetMode (mode) chooses the view.
    void SetMode(int32_t /*mode*/, int32_t /*arg1*/, int32_t /*arg2*/) override {}
    // Stored with a target; without one the mode becomes 0.
    void SetMode(int32_t mode);

    void Reset();
    // The pedestrian is stored even when it is inactive; only an active one is followed.
    void SetTarget(Pedestrian* pedestrian);

    // --- fields ---
    float m_Heading = 0.0f;
    float m_Distance = 12.0f;
    Vec3 m_Eye{0, 0, 0};
    Vec3 m_LookAt{0, 0, 0};
    // Not owned: whoever removes the pedestrian clears the target first.
    Pedestrian* m_pTarget = nullptr;
};
