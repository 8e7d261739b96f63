#pragma once
// The viewer's car view (--car-view K with --car): car K of the car tool's drive drawn alone as it is
// at the frame's time, seen from 6 units to its left in its own frame (the picture of the car at the
// origin), so that what an impact did to its body is seen without the road around it; the last frame
// prints where on the screen the front half of its body box lies.
#include <cstdint>
#include <string>

class TCarsimScene;
class TRender;

// From this far to the car's left (+x of the car frame).
constexpr float HIEVIEW_CAR_VIEW_DISTANCE = 6.0f;

class THieViewCarView
{
public:
    explicit THieViewCarView(int32_t car) : m_Car(car) {}

    int32_t Car() const { return m_Car; }
    // The view from the car's left, level with its body box's centre and looking at it.
    void SetCamera(TRender& render, const TCarsimScene& scene) const;
    // The car's body (and its second half, in its place, while the car is split) where it stands,
    // with the view set again onto it; the parts that hang loose are drawn where their bodies are.
    void Draw(TRender& render, const TCarsimScene& scene) const;
    // "car view: front=x0,y0,x1,y1": the screen box, in pixels from the top left, of the body box's
    // front half (its corners projected through the current view).
    std::string Line(TRender& render, const TCarsimScene& scene) const;

private:
    int32_t m_Car;
};
