#pragma once
// The viewer's skinned figure: the demo figure loaded as the pedestrians load theirs (its animation
// set from the set descriptor, its skin linked to the skeleton, one animation controller), standing
// idle for a moment, then blending into the walk and walking a circle in the open middle of the
// demo block. Its pose follows the viewer's clock, so a run of a fixed frame count always ends on the
// same stride.
#include <cstdint>
#include <memory>

#include "library/math/MathTypes.h"

class TAnimController;
class TAnimSet;
class TRender;
class TSkinnedModel;

// The circle it walks: centre on the ground, radius, and where on it the walk starts (radians from
// +x toward +z).
constexpr float HIEVIEW_FIGURE_CENTRE_X = 0.0f;
constexpr float HIEVIEW_FIGURE_CENTRE_Z = -1.0f;
constexpr float HIEVIEW_FIGURE_RADIUS = 3.0f;
constexpr float HIEVIEW_FIGURE_START_ANGLE = 0.6f;
// Seconds of idle before the walk starts (blended in over the controller's blend time).
constexpr double HIEVIEW_FIGURE_IDLE_SECONDS = 0.5;
// Where --figure watches it from, and what it looks at.
constexpr Vec3 HIEVIEW_FIGURE_EYE{5.5f, 2.2f, 4.0f};
constexpr Vec3 HIEVIEW_FIGURE_LOOK{0.0f, 0.9f, -1.0f};

class THieViewFigure
{
public:
    // Needs the asset manager on the game folder; a missing or damaged figure is fatal.
    THieViewFigure();
    ~THieViewFigure();
    THieViewFigure(const THieViewFigure&) = delete;
    THieViewFigure& operator=(const THieViewFigure&) = delete;

    // Poses and places the figure for time t (seconds since the start).
    void Advance(double t);
    // Draws it in the world, at the level of detail its distance from the eye asks for, and
    // leaves the world matrix at the identity.
    void Draw(TRender& render);

    // Where it stands and faces (its frame: x left, y up, z forward).
    const Mat34& Placement() const { return m_Placement; }

private:
    std::unique_ptr<TAnimSet> m_pSet;
    std::unique_ptr<TSkinnedModel> m_pModel;
    std::unique_ptr<TAnimController> m_pController;
    Mat34 m_Placement;
    double m_LastTime = 0.0;
    bool m_bWalking = false;
};
