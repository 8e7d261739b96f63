#include "frontend/GarageDisplayCar.h"

#include "library/car/TCar.h"

GarageDisplayCar::GarageDisplayCar(const char* descriptorName)
    : MenuNode(MENUNODE_KIND_PLAIN), m_pCar(new TCar(descriptorName, false))
{
}

GarageDisplayCar::~GarageDisplayCar()
{
    delete m_pCar;
}

void GarageDisplayCar::Update(float dt)
{
    m_fSpin = dt * GARAGE_CAR_TURN_RATE;
    RotateY(m_fSpin);
}

void GarageDisplayCar::Draw()
{
}
