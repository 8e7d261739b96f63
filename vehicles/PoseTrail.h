#pragma once
// A ring of the car's recent safe poses, newest on top, that a recovery pops back through. A pose is
// kept only when enough time has passed and the car has moved far enough since the last one.
#include <cstdint>
#include <vector>

#include "library/math/MathTypes.h"

class TCar;

class PoseTrail
{
public:
    // capacity slots (at least 1), interval seconds, distance units.
    PoseTrail(int32_t capacity, float interval, float distance);
    virtual ~PoseTrail() = default;
    PoseTrail(const PoseTrail&) = delete;
    PoseTrail& operator=(const PoseTrail&) = delete;

    // Stores the pose as the newest; a full ring drops its oldest.
    void Push(const Pose& pose);
    // The newest pose, taken off; false when none is left.
    bool Pop(Pose* out);
    virtual void Update(float dt);

    bool IsEmpty() const { return m_Head == m_Tail; }
    int32_t Capacity() const { return int32_t(m_Poses.size()) - 1; }

protected:
    int32_t Advance(int32_t slot) const { return slot + 1 == int32_t(m_Poses.size()) ? 0 : slot + 1; }
    int32_t StepBack(int32_t slot) const { return slot == 0 ? int32_t(m_Poses.size()) - 1 : slot - 1; }

    float m_Interval;
    float m_Time;
    float m_SpacingSq;
    // One slot more than the capacity: a head that meets the tail means empty.
    std::vector<Pose> m_Poses;
    int32_t m_Head = 0;
    int32_t m_Tail = 0;
    Vec3 m_LastPosition{0.0f, 0.0f, 0.0f};
};

// The trail a driver keeps of its car: a pose is taken when the car stands on its wheels, upright,
// out of water and clear of other bodies.
class CarPoseTrail : public PoseTrail
{
public:
    CarPoseTrail(TCar* car, int32_t capacity, float interval, float distance);
    ~CarPoseTrail() override = default;
    void Update(float dt) override;

private:
    TCar* m_pCar;
};
