#include "library/render/d3d/MergedMeshSetD3D.h"

#include <cstring>
#include <new>

#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"
#include "library/render/MeshRecord.h"
#include "library/render/d3d/TD3DRender.h"
#include "library/render/TRender.h"
#include "library/render/device/TRenderDevice.h"

namespace
{
uint32_t DeviceFlagsOf(TD3DRender& render)
{
    TRenderDevice* device = render.GetDevice();
    const TDeviceCaps* caps = device ? device->GetCaps() : nullptr;
    return caps ? caps->deviceFlags : 0;
}
}  // namespace

TMergedMeshSetD3D::TMergedMeshSetD3D(TRender& render, GfxDevice* device, uint32_t deviceFlags)
    : TMergedMeshSet(render), m_State{}
{
    m_State.indexCapacity = MERGE_QUEUE_INDICES;
    m_State.vertexCapacity = MERGE_QUEUE_VERTICES;
    m_State.device = device;
    CreateBuffer(deviceFlags);
}

TMergedMeshSetD3D::TMergedMeshSetD3D(TD3DRender& render)
    : TMergedMeshSetD3D(render, render.GetGfxDevice(), DeviceFlagsOf(render))
{
}

TMergedMeshSetD3D::~TMergedMeshSetD3D()
{
    delete m_State.buffer;
    delete[] m_State.indices;
}

void TMergedMeshSetD3D::CreateBuffer(uint32_t /*deviceFlags*/)
{
    // The layer has one kind of vertex buffer: the device-memory request of hardware transform and
    // lighting and the system-memory one are the same call here.
    if (!m_State.device)
        return;
    GfxResult result = GfxResult::Ok;
    std::unique_ptr<GfxVertexBuffer> buffer =
        m_State.device->CreateVertexBuffer(MERGE_VERTEX_FORMAT, uint32_t(m_State.vertexCapacity), result);
    if (!buffer || !gfx_Succeeded(result))
    {
        dbg_Printf("Merged meshes: no vertex buffer (%s); they are drawn one by one\n", gfx_ResultName(result));
        return;
    }
    m_State.indices = new (std::nothrow) uint16_t[size_t(m_State.indexCapacity)]();
    if (!m_State.indices)
        dbg_OutOfMemory(long(sizeof(uint16_t) * size_t(m_State.indexCapacity)));

    // One lock tells the size of a vertex.
    void* data = nullptr;
    uint32_t size = 0;
    if (!gfx_Succeeded(buffer->Lock(GFX_LOCK_NOOVERWRITE | GFX_LOCK_WRITEONLY, data, size)))
    {
        dbg_Printf("Merged meshes: the vertex buffer cannot be locked; they are drawn one by one\n");
        return;
    }
    buffer->Unlock();
    m_State.vertexSize = size / uint32_t(m_State.vertexCapacity);
    m_State.vertexWords = size / (uint32_t(m_State.vertexCapacity) * 4);
    // Mesh vertices are copied as they are: the buffer must lay them out the same way.
    if (m_State.vertexSize != MERGE_VERTEX_BYTES_EXPECTED)
    {
        dbg_Printf("Merged meshes: vertex buffer vertices of %u bytes; they are drawn one by one\n",
                   m_State.vertexSize);
        return;
    }
    m_State.buffer = buffer.release();
}

void TMergedMeshSetD3D::DrawQueue()
{
    if (m_State.vertexCount > 0 && m_State.buffer && m_State.device)
    {
        m_State.device->DrawIndexedPrimitiveVB(GfxPrimitive::TriangleList, m_State.buffer, 0,
                                               uint32_t(m_State.vertexCount), m_State.indices,
                                               uint32_t(m_State.indexCount));
    }
    m_State.vertexCount = 0;
    m_State.indexCount = 0;
}

int32_t TMergedMeshSetD3D::QueueBatch(TMergeMeshBatch& batch)
{
    const TMeshRecord* record = batch.GetRecord();
    if (!record)
        return 0;
    const Vec3 centre{record->centre[0], record->centre[1], record->centre[2]};
    if (m_Render.SphereVisibleWorld(centre, record->radius) == VIS_HIDDEN)
        return 0;

    const uint8_t* data = static_cast<const uint8_t*>(record->Data());
    const uint32_t vertices = mem_LoadU32(data);
    const uint32_t indices = record->Count() * 3;
    if (!m_State.buffer || vertices > uint32_t(m_State.vertexCapacity) || indices > uint32_t(m_State.indexCapacity))
    {
        // More than one queue holds (or no buffer at all): the renderer's own path draws it, with the
        // group's texture, which the opaque pass has made the requested one.
        m_Render.DrawMesh(record, VIS_PARTIAL);
        return 0;
    }

    if ((m_State.indexCount + int32_t(indices) > m_State.indexCapacity ||
         m_State.vertexCount + int32_t(vertices) > m_State.vertexCapacity) &&
        m_State.vertexCount > 0)
        DrawQueue();

    const uint32_t lockFlags = GFX_LOCK_WRITEONLY | (m_State.vertexCount > 0 ? GFX_LOCK_NOOVERWRITE : GFX_LOCK_DISCARD);
    void* target = nullptr;
    uint32_t size = 0;
    if (!gfx_Succeeded(m_State.buffer->Lock(lockFlags, target, size)))
        return 0;
    const size_t offset = size_t(m_State.vertexCount) * m_State.vertexSize;
    const size_t bytes = size_t(vertices) * m_State.vertexSize;
    if (!target || offset + bytes > size)
    {
        m_State.buffer->Unlock();
        return 0;
    }
    std::memcpy(static_cast<uint8_t*>(target) + offset, data + 4, bytes);

    // Index words were checked against the vertex count when the batch was made.
    const uint8_t* words = data + 4 + bytes;
    const uint16_t base = uint16_t(m_State.vertexCount);
    for (uint32_t i = 0; i < indices; ++i)
        m_State.indices[m_State.indexCount + int32_t(i)] = uint16_t(uint16_t(mem_LoadU32(words + 4 * i)) + base);
    m_State.indexCount += int32_t(indices);
    m_State.vertexCount += int32_t(vertices);
    m_State.buffer->Unlock();
    return 1;
}

void TMergedMeshSetD3D::Draw()
{
    DrawGroups();
}

void TMergedMeshSetD3D::DrawOpaqueGroup(TMergeTextureGroup& group)
{
    // The group's texture is also made the requested one, so that the renderer's applied state
    // names the texture the stage really holds and later draws rebind theirs.
    m_Render.SetTexture(m_Render.GetTextureRecord(group.m_Handle));
    m_Render.SetStageTexture(0, group.m_Handle);
    for (TMergeMaterialGroup* m = group.m_pFirstMaterial; m; m = m->Next())
    {
        m->Execute(*this);
        m_Render.FlushState();
        for (TMergeMeshBatch* b = m->m_pFirstBatch; b; b = b->Next())
            b->Execute(*this);
        DrawQueue();
    }
}
