/*
 * Moves and draws a chain of point masses. Step pins node 0, gathers spring and damper forces from
 * the links into the nodes, then walks outwards from node 1, integrating each node and putting it
 * back at its hard distance from the predecessor it has just settled. Links may join any two
 * nodes, but the hard distance runs between neighbours in the array, so array order is chain
 * order. Draw shows the positions the last Step left.
 */
#include "library/dynamics/TSpringNet.h"

#include <cmath>

#include "library/render/TRender.h"

namespace
{
constexpr float SPRING_GRAVITY = 9.81f;
const Vec3 s_Gravity{0.0f, -SPRING_GRAVITY, 0.0f};

// Shorter than this a link has no direction and pushes nothing; a node this close to the one before
// it is put back below it.
constexpr float SPRING_MIN_LENGTH = 1e-6f;

constexpr uint32_t SPRING_COLOUR = 0xFFFF00FFu;
constexpr float SPRING_STRIP_WIDTH = 0.02f;
constexpr uint32_t SPRING_FORMAT = VFMT_COUNTED | VFMT_COLOUR;

struct StripVertex
{
    Vec3 position;
    uint32_t colour;
};
struct StripPolygon
{
    int32_t count;
    StripVertex vertices[4];
};
// Position 12 and colour 4 bytes make 16; the count and four vertices make 4 + 4 x 16 = 68. The
// renderer reads the quad by SPRING_FORMAT, so padding would shift its fields.
static_assert(sizeof(StripVertex) == 16 && sizeof(StripPolygon) == 68);

void DrawStrip(TRender* render, const Vec3& from, const Vec3& to, const Vec3& widen)
{
    const StripPolygon quad{4,
                            {{from, SPRING_COLOUR},
                             {from + widen, SPRING_COLOUR},
                             {to + widen, SPRING_COLOUR},
                             {to, SPRING_COLOUR}}};
    render->DrawPolygons(&quad, 1);
}
}  // namespace

// Only the pointer and count are copied, so the node array must outlive the net. Five nodes give
// room for four links; one node or none gives no array.
TSpringNet::TSpringNet(const TSpringNodeSet& nodes)
    : m_nodes(nodes), m_linkCount(0), m_pLinks(nullptr), m_capacity(nodes.count > 1 ? nodes.count - 1 : 0)
{
    if (m_capacity > 0)
        m_pLinks = new TSpringLink[size_t(m_capacity)];
}

void TSpringNet::Free()
{
    delete[] m_pLinks;
    m_pLinks = nullptr;
    m_linkCount = 0;
    m_capacity = 0;
}

bool TSpringNet::AddLink(const TSpringLink& link)
{
    if (m_linkCount >= m_capacity)
        return false;
    if (link.nodeA < 0 || link.nodeA >= m_nodes.count || link.nodeB < 0 || link.nodeB >= m_nodes.count)
        return false;
    m_pLinks[m_linkCount++] = link;
    return true;
}

void TSpringNet::Step(float dt, const Vec3& anchorPosition, const Vec3& anchorVelocity, const Vec3& extraAcceleration)
{
    if (m_nodes.count <= 0)
        return;
    TSpringNode* nodes = m_nodes.nodes;
    // Set before the links are measured, so they stretch towards the anchor's new place. Its force
    // is cleared here because the integration loop starts at node 1.
    nodes[0].velocity = anchorVelocity;
    nodes[0].position = anchorPosition;
    nodes[0].force = Vec3{0, 0, 0};

    for (int32_t i = 0; i < m_linkCount; ++i)
    {
        const TSpringLink& link = m_pLinks[i];
        TSpringNode& a = nodes[link.nodeA];
        TSpringNode& b = nodes[link.nodeB];
        const Vec3 d = a.position - b.position;
        const float length = d.Length();
        // The negated test also skips a NaN length.
        if (!(length > SPRING_MIN_LENGTH))
            continue;
        const Vec3 u = d * (1.0f / length);
        // Positive means pull together: length 0.5, rest length 0.4 and stiffness 100 give 10
        // along u, taken from a and added to b. Nodes moving apart add to the pull through
        // damping.
        const float magnitude =
            (length - link.restLength) * link.stiffness + DotProduct(a.velocity - b.velocity, u) * link.damping;
        a.force -= u * magnitude;
        b.force += u * magnitude;
    }

    const Vec3 acceleration = s_Gravity + extraAcceleration;
    for (int32_t j = 1; j < m_nodes.count; ++j)
    {
        TSpringNode& node = nodes[j];
        const Vec3& previous = nodes[j - 1].position;
        node.velocity += (node.force * node.invMass + acceleration) * dt;
        node.position += node.velocity * dt;
        const Vec3 offset = node.position - previous;
        const float distance = offset.Length();
        const Vec3 direction = distance > SPRING_MIN_LENGTH ? offset * (1.0f / distance) : Vec3{0, -1, 0};
        // With the previous node at height 0, a rest distance of 0.2 and a fall to -0.3, the node
        // ends at -0.2. Its velocity stays as integrated.
        node.position = previous + direction * node.restDistance;
        node.force = Vec3{0, 0, 0};
    }
}

void TSpringNet::Draw() const
{
    TRender* render = g_pRender;
    if (!render || m_nodes.count < 2)
        return;
    const uint32_t format = render->GetVertexFormat();
    render->PushState();
    render->PushMatrices();
    render->SetWorldIdentity();
    render->SetTexture(nullptr);
    // Untextured, the vertex colour is the colour; a strip this thin must show from either side.
    render->AddStateBits(RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED);
    render->SetVertexFormat(SPRING_FORMAT);
    // Two strips at right angles: where one is seen edge-on, the other still shows its face.
    const Vec3 alongX{SPRING_STRIP_WIDTH, 0, 0};
    const Vec3 alongMinusZ{0, 0, -SPRING_STRIP_WIDTH};
    for (int32_t j = 1; j < m_nodes.count; ++j)
    {
        const Vec3& from = m_nodes.nodes[j].position;
        const Vec3& to = m_nodes.nodes[j - 1].position;
        DrawStrip(render, from, to, alongX);
        DrawStrip(render, from, to, alongMinusZ);
    }
    render->PopMatrices();
    render->PopState();
    render->SetVertexFormat(format);
}
