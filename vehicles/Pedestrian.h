#pragma once
// The pedestrian as the vehicles and the effects see it: whether it is in play, its model frame and its
// body, and the operations the blasts, the explosions and the flying body parts ask of it. The
// pedestrians themselves live above the vehicles; they derive from this, keep these fields current and
// give the operations their work. Until then every operation does nothing and a manager holds nobody.
#include <cstdint>

#include "library/math/MathTypes.h"

class TRigidBody;
struct TTextureRecord;

// The state of a pedestrian set alight: final, it ignores every later request.
constexpr int32_t PED_STATE_BURNING = 27;

class Pedestrian
{
public:
    virtual ~Pedestrian() = default;

    virtual Vec3 GetPosition() const { return m_ModelFrame.pos; }
    // Killed, and its body parts thrown off as flying pieces trailing blood.
    virtual void BlowApart() {}
    // The behaviour state; force enters it again when the pedestrian is in it already.
    virtual void SetState(int32_t /*state*/, bool /*force*/ = false) {}

    // An inactive pedestrian cannot be watched.
    uint8_t m_bActive = 0;
    // The model frame: rows are the pedestrian's axes in the world (its third axis faces forward),
    // then its position.
    Mat34 m_ModelFrame{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}};
    TRigidBody* m_pBody = nullptr;
};

// One mesh of a body part: polygons of the counted vertex format 0x4D and the texture they are drawn
// with; no polygons when the part has none of this kind.
struct TPedPartMesh
{
    const void* polygons = nullptr;
    int32_t count = 0;
    TTextureRecord* texture = nullptr;
};

// A body part as a flying part draws it: the offset it turns about, its first and second meshes, and
// the head's own mesh (node 0 only).
struct TPedBodyPart
{
    Vec3 pivot{0.0f, 0.0f, 0.0f};
    TPedPartMesh first;
    TPedPartMesh second;
    TPedPartMesh head;
};

// The level's pedestrians; the pedestrian module makes it when the level has any.
class PedManager
{
public:
    virtual ~PedManager() = default;

    // The pedestrians in creation order.
    virtual int32_t NumPeds() const { return 0; }
    // Null for an index outside 0 to NumPeds() - 1.
    virtual Pedestrian* GetPed(int32_t /*index*/) const { return nullptr; }
    // The body a flying part names by its identifier (replays carry the identifier, never a pointer):
    // its part `node` into out. False, out untouched, for a body or node the manager does not know.
    virtual bool GetBodyPart(uint32_t /*body*/, int32_t /*node*/, TPedBodyPart* /*out*/) const { return false; }
};

// Null while the level has no pedestrians.
extern PedManager* g_pPedManager;
