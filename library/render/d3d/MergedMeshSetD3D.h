#pragma once
// The merged-mesh set of the hardware renderer: the opaque merged meshes are streamed through one
// vertex buffer of untransformed vertices (position, colour, one coordinate pair) and drawn as indexed
// triangle lists, one draw per material group unless the queue fills; translucent meshes go through
// the renderer's sorted path.
#include <cstdint>

#include "library/render/StaticMeshMerge.h"
#include "platform/gfx/Gfx.h"

class TD3DRender;

// Vertices and indices one queue holds.
constexpr int32_t MERGE_QUEUE_VERTICES = 3000;
constexpr int32_t MERGE_QUEUE_INDICES = 3000;
// Layout of the buffer's vertices: position, diffuse colour, one coordinate pair; the same 24 bytes
// as a vertex of an indexed coloured mesh record.
constexpr uint32_t MERGE_VERTEX_FORMAT = GFX_VERTEX_WORLD | GFX_VERTEX_DIFFUSE | GFX_VERTEX_TEX1;
constexpr uint32_t MERGE_VERTEX_BYTES_EXPECTED = 24;

struct TMergeVertexBufferState
{
    uint32_t vertexSize;   // bytes
    uint32_t vertexWords;  // 32-bit words
    int32_t indexCount;
    int32_t indexCapacity;
    int32_t vertexCount;
    int32_t vertexCapacity;
    uint16_t* indices;        // indexCapacity entries
    GfxVertexBuffer* buffer;  // owned; null when it could not be made
    GfxDevice* device;
};

class TMergedMeshSetD3D : public TMergedMeshSet
{
public:
    // deviceFlags: TDeviceCaps::deviceFlags of the render device (hardware transform and lighting
    // asks for the buffer in device memory).
    TMergedMeshSetD3D(TRender& render, GfxDevice* device, uint32_t deviceFlags);
    // On the hardware renderer's own device.
    explicit TMergedMeshSetD3D(TD3DRender& render);
    ~TMergedMeshSetD3D() override;

    void Draw() override;
    // Appends a visible batch to the queue, drawing the queue first when the batch would not fit
    // after what is queued. 1 when queued; 0 when the batch is hidden, the lock failed, or the batch
    // was drawn through the renderer's own mesh path (no buffer, or more than one queue holds).
    int32_t QueueBatch(TMergeMeshBatch& batch) override;
    // Draws whatever is queued and empties the queue.
    void DrawQueue();

    const TMergeVertexBufferState& GetVertexBufferState() const { return m_State; }

protected:
    // Streams the group's batches through the vertex buffer, one draw per material.
    void DrawOpaqueGroup(TMergeTextureGroup& group) override;

private:
    void CreateBuffer(uint32_t deviceFlags);

    TMergeVertexBufferState m_State;
};
