#include "ai/TAIPath.h"

// Placeholders until the network lands.
TAIPath::TAIPath(const char* fileName, int32_t, bool bothDirections, int32_t)
    : THierarchy(fileName, nullptr, nullptr, nullptr, nullptr)
{
    m_bBothDirections = bothDirections;
}
TAIPath::~TAIPath() = default;
int32_t TAIPath::NearestSection(const Vec3&, float*, int32_t*, float*) const
{
    return -1;
}
int32_t TAIPath::NearestRaceLineIndex(const Vec3&, float*, int32_t*, float*) const
{
    return -1;
}
int32_t TAIPath::NearestRoutePoint(const int32_t*, int32_t, const Vec3&, int32_t*, int32_t*, float*, float*, float*) const
{
    return -1;
}
void TAIPath::SignedDistanceToSegment(const Vec3&, const Vec3&, const Vec3&, float* distance)
{
    *distance = 0.0f;
}
int32_t TAIPath::NearestIntersection(const Vec3&) const
{
    return -1;
}
int32_t TAIPath::GetRaceLineSection(int32_t) const
{
    return -1;
}
bool TAIPath::IsOnRaceLine(int32_t) const
{
    return false;
}
int32_t TAIPath::GetTwin(int32_t section) const
{
    return section;
}
const Vec3& TAIPath::GetSectionPoint(int32_t section, int32_t point) const
{
    return m_pSections[section].m_pPoints[point];
}
int32_t TAIPath::GetSectionPointCount(int32_t section) const
{
    return m_pSections[section].m_iPointCount;
}
Vec3 TAIPath::GetVecNormalised(int32_t section, int32_t segment) const
{
    return m_pSections[section].m_pDirections[segment];
}
int32_t TAIPath::RandomNextSection(int32_t) const
{
    return -1;
}
int32_t TAIPath::GetNextSection(int32_t) const
{
    return -1;
}
bool TAIPath::IsSuccessor(int32_t, int32_t) const
{
    return false;
}
bool TAIPath::SectionMayGo(int32_t) const
{
    return true;
}
bool TAIPath::pedsCanCross(int32_t) const
{
    return false;
}
void TAIPath::UpdateIntersections(float) {}
void TAIPath::InsertObstacle(TRigidBody*, TAIObstacleLinks*) {}
void TAIPath::RemoveObstacle(TRigidBody*, TAIObstacleLinks*) {}
void TAIPath::DebugDraw() {}
