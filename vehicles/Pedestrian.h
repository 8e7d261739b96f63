#pragma once
// The pedestrian as the vehicles see it: whether it is in play, its model frame and its body. The
// pedestrians themselves live above the vehicles; they derive from this and keep these fields current.
#include <cstdint>

#include "library/math/MathTypes.h"

class TRigidBody;

class Pedestrian
{
public:
    virtual ~Pedestrian() = default;

    // An inactive pedestrian cannot be watched.
    uint8_t m_bActive = 0;
    // The model frame: rows are the pedestrian's axes in the world (its third axis faces forward),
    // then its position.
    Mat34 m_ModelFrame{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}};
    TRigidBody* m_pBody = nullptr;
};

// The level's pedestrians; the pedestrian module makes it when the level has any.
class PedManager
{
public:
    virtual ~PedManager() = default;
};

// Null while the level has no pedestrians.
extern PedManager* g_pPedManager;
