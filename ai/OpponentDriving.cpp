// Routes, steering, recovery and travel out of view.
#include "ai/TAIOpponent.h"

// Placeholders until the driving lands.
void TAIOpponent::PushRouteSection(int32_t) {}
bool TAIOpponent::AppendRaceLine(int32_t)
{
    return false;
}
void TAIOpponent::ExtendRoute(int32_t) {}
bool TAIOpponent::RouteToRaceLine()
{
    return false;
}
int32_t TAIOpponent::RouteToCar(CarDriver*)
{
    return ROUTE_SEARCH_FAILED;
}
int32_t TAIOpponent::FollowRoute(bool)
{
    return ROUTE_FAILED;
}
int32_t TAIOpponent::SteerToPoint(bool, float, float)
{
    return 0;
}
void TAIOpponent::Reverse(const Vec3&) {}
void TAIOpponent::ReverseAlongRoute() {}
void TAIOpponent::CheckStuck() {}
void TAIOpponent::SampleStuck() {}
void TAIOpponent::UpdateSlowTimers() {}
void TAIOpponent::CountRecovery() {}
bool TAIOpponent::IsBlockedAhead()
{
    return false;
}
bool TAIOpponent::IsBlockedBehind()
{
    return false;
}
void TAIOpponent::SideStep(const Vec3&, bool) {}
bool TAIOpponent::ShouldWarp()
{
    return false;
}
void TAIOpponent::EnterWarp() {}
void TAIOpponent::LeaveWarp() {}
int32_t TAIOpponent::WarpAlongRoute()
{
    return 0;
}
int32_t TAIOpponent::WarpToPoint()
{
    return 0;
}
void TAIOpponent::FaceDirection(const Vec3&) {}
void TAIOpponent::SetBodyPose(const Vec3&, const Vec3&) {}
void TAIOpponent::SetBodyPosition(const Vec3&) {}
