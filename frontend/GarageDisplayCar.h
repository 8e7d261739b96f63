#pragma once
// The turning car the car screens show: a stand-alone TCar built from its descriptor, hung in the menu
// tree under a MenuCamera, fading toward a target opacity and turning slowly about its own Y axis.
// The garage, the purchase, paint-shop, new-game and race-select screens build one each; a screen
// that swaps cars fades the old one out and the new one in by writing the target and the rate.
#include <cstdint>

#include "frontend/menu/MenuNode.h"

class TCar;

class GarageDisplayCar : public MenuNode
{
public:
    // Builds the car from its descriptor (search the car folder first around the call). A broken
    // descriptor raises the car's fatal error and no node is made.
    explicit GarageDisplayCar(const char* descriptorName);
    ~GarageDisplayCar() override;

    // Turns the node by dt x GARAGE_CAR_TURN_RATE radians about its own Y axis.
    void Update(float dt) override;
    // Steps the fade one frame and draws the car in the node's place unless it is all but invisible.
    void Draw() override;

    // Read and written by the screens that show the car.
    TCar* m_pCar;
    float m_fAlpha = 0.0f;
    float m_fTargetAlpha = 1.0f;
    // Fraction of the remaining opacity difference covered per drawn frame.
    float m_fFadeRate = 0.05f;
    // The angle the last update turned the node by.
    float m_fSpin = 0.0f;
};

// Radians a second.
constexpr float GARAGE_CAR_TURN_RATE = 1.2f;
