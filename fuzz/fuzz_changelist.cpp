// A body change list as the replay hands it back: played forward and backward over a fixed car of two
// damage nodes with a deformable mesh each and no bodies. Whatever the list holds, playback writes no
// record, leaves every vertex where a sound entry or nothing put it (a finite place), and leaves each
// damage node shut, open all the way or as it was.
#include <cmath>
#include <cstring>
#include <memory>

#include "fuzz/FuzzCommon.h"
#include "library/render/MeshRecord.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tests/common/RecordingRender.h"

namespace
{
// Must differ from 0 and 1.0e20, the other two angles Check accepts, or an untouched node could
// not be told from a changed one. 0.25 is exact in binary, which suits the exact comparison there.
constexpr float kStartAngle = 0.25f;

void WriteAnimator(fuzz::Assets& assets, const char* name)
{
    // Field order matters: counting from 0, the start angle is field 3, the one Check reads back
    // with GetFieldFloat(3).
    assets.Put(name, hie_WriteAnimator(HSUB_TEXTUREPAIR, {THieAnimatorField::Float(1.0f), THieAnimatorField::Int(0),
                                                          THieAnimatorField::Float(1.0e26f),
                                                          THieAnimatorField::Float(kStartAngle),
                                                          THieAnimatorField::Int(0), THieAnimatorField::Int(0),
                                                          THieAnimatorField::Float(0.5f),
                                                          THieAnimatorField::Text("panel"),
                                                          THieAnimatorField::Text("panel_d")}));
}

// Writes a single triangle over positions 0, 1 and 2, so at least three are needed. The roof's
// fourth position is a vertex that no triangle uses.
void WriteMesh(fuzz::Assets& assets, const char* name, const std::vector<Vec3>& positions)
{
    std::vector<uint8_t> mesh;
    const Vec3 n{0.0f, 1.0f, 0.0f};
    hie_AppendIndexedCornerMesh(mesh, positions,
                                {THieMeshTriangle{{{0, 0xFFFFFF, 0.0f, 0.0f, n}, {1, 0xFFFFFF, 1.0f, 0.0f, n},
                                                   {2, 0xFFFFFF, 0.0f, 1.0f, n}}}});
    assets.Put(name, mesh.data(), mesh.size());
}

// Node 0 a group over the body transform (node 1), under which two damage nodes (2 and 4) with a mesh
// each (3: four vertices, 5: three).
void WriteCar(fuzz::Assets& assets)
{
    WriteAnimator(assets, "fuzz_panel.anim");
    WriteMesh(assets, "fuzz_roof.msh", {{0, 1, 0}, {0.5f, 1, 0}, {0, 1, 0.5f}, {0.5f, 1, 0.5f}});
    WriteMesh(assets, "fuzz_door.msh", {{0.9f, 0.5f, 0}, {0.9f, 0, 0}, {0.9f, 0.5f, 0.5f}});
    THieWriteDesc desc;
    Mat34 identity;
    identity.SetIdentity();
    // Matrix 0 is the body's; 1 and 2 belong to the damage nodes, which name the same animator but
    // have a matrix each.
    desc.matrices = {THieWriteDesc::Matrix{identity, ""}, THieWriteDesc::Matrix{identity, "fuzz_panel.anim"},
                     THieWriteDesc::Matrix{identity, "fuzz_panel.anim"}};
    desc.meshCount = 2;
    desc.meshNames = {"fuzz_roof.msh", "fuzz_door.msh"};
    // The last two numbers of a node are its first child and next sibling, -1 for none. Node 2 has
    // child 3 and sibling 4, so both damage nodes hang under node 1. The second number picks the
    // matrix or the mesh.
    desc.nodes = {THieWriteDesc::Node{HNODE_GROUP, 0, 1, -1},     THieWriteDesc::Node{HNODE_TRANSFORM, 0, 2, -1},
                  THieWriteDesc::Node{HNODE_TRANSFORM, 1, 3, 4},  THieWriteDesc::Node{HNODE_MESH, 0, -1, -1},
                  THieWriteDesc::Node{HNODE_TRANSFORM, 2, 5, -1}, THieWriteDesc::Node{HNODE_MESH, 1, -1, -1}};
    assets.Put("fuzz_changecar.hie", hie_WriteDescriptor(desc));
    assets.Put("fuzz_changedamage.txt", std::string("\"None\" 1 1 1 1 1 1 0 -1.2 1.4 1 0"));
}

// Runs after each playback pass; length is the size of the list as loaded, so a record appended or
// dropped during playback shows as a difference.
void Check(THierarchy& car, int32_t length)
{
    if (THierarchy::GetChangeRecordLength() != length)
        fuzz::Broken("a playback changed the record's length");
    for (int32_t m = 0; m < car.m_iMeshCount; ++m)
    {
        // The mesh data starts with a 32-bit vertex count, followed by three floats per vertex.
        // The roof's 4 vertices give 12 floats, at byte offsets 4 to 48. memcpy reads them without
        // assuming alignment.
        const uint8_t* data = static_cast<const uint8_t*>(car.m_ppMeshes[m]->Data());
        uint32_t count;
        std::memcpy(&count, data, 4);
        for (uint32_t i = 0; i < count * 3; ++i)
        {
            float f;
            std::memcpy(&f, data + 4 + i * 4, 4);
            if (!std::isfinite(f))
                fuzz::Broken("a vertex was put at a place that is not finite");
        }
    }
    // Nodes 2 and 4 are the damage nodes laid out in WriteCar; a change to the node order there
    // must be made here too.
    for (const int node : {2, 4})
    {
        const float angle = car.m_pNodes[node].GetFieldFloat(3);
        if (angle != 0.0f && angle != 1.0e20f && angle != kStartAngle)
            fuzz::Broken("a damage node took an angle no change gives");
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    // Runs for the first input only. The render is not deleted, since it stays set for the inputs
    // that follow.
    static const bool s_bReady = [&] {
        auto* render = new RecordingRender();
        render->Initialize(64, 48, 32);
        hie_SetRender(render);
        WriteCar(assets);
        return true;
    }();
    (void)s_bReady;
    // Longer input is cut to the limit, so LoadChangeRecord has no reason of size to refuse it and
    // a refusal below is reported.
    const int32_t length = int32_t(size < size_t(HIERARCHY_CHANGE_LIST_MAX) ? size : size_t(HIERARCHY_CHANGE_LIST_MAX));
    THierarchy car("fuzz_changecar.hie", "", "", "", "");
    car.SetupDeformation("fuzz_changedamage.txt", 1);
    if (!THierarchy::LoadChangeRecord(data, length))
        fuzz::Broken("a list that fits was refused");
    const Vec3 zero{0.0f, 0.0f, 0.0f};
    Mat34 identity;
    identity.SetIdentity();
    // The second forward pass plays the list over a car that has already been played both ways.
    // Checking after each pass ties a bad vertex or angle to the pass that made it.
    for (const int32_t mode : {HIE_REPLAY_FORWARD, HIE_REPLAY_BACKWARD, HIE_REPLAY_FORWARD})
    {
        if (car.ApplyImpact(zero, zero, 1.0f, zero, identity, 0, mode, true))
            fuzz::Broken("a playback asked for a bend or a split");
        Check(car, length);
    }
    return 0;
}
