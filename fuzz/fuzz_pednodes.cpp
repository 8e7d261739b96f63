// Pedestrian navigation-node files: whatever the reader takes has every target inside the table and
// finite positions and weights; the network built from it holds at most its capacity of links a
// node, never two to the same node, and answers nearest-point queries on its own links.
#include <cmath>
#include <vector>

#include "ai/PedData.h"
#include "ai/PedNav.h"
#include "fuzz/FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Refusable([&] {
        std::vector<PedNodeRecord> nodes;
        ped_ReadNodeFile(data, int64_t(size), "fuzz_PedNodes.bin", nodes);
        if (nodes.size() > size_t(PED_MAX_NODES))
            fuzz::Broken("more nodes than the table holds");
        for (const PedNodeRecord& n : nodes)
        {
            if (!std::isfinite(n.position.x) || !std::isfinite(n.position.y) || !std::isfinite(n.position.z))
                fuzz::Broken("a position that is not finite");
            for (const PedNodeLink& l : n.links)
                if (l.target < 0 || l.target >= int32_t(nodes.size()) || !std::isfinite(l.weight))
                    fuzz::Broken("a link outside the table or of a weight that is not finite");
        }
        PedNavNetwork net;
        net.Init(0, nullptr, nullptr);
        ped_BuildNavNodes(nodes, net, nullptr);
        if (net.GetNodeCount() != int32_t(nodes.size()))
            fuzz::Broken("the network lost or gained nodes");
        for (int32_t i = 0; i < net.GetNodeCount(); ++i)
        {
            const PedNavNode* node = net.GetNode(i);
            if (node->m_iLinkCount < 0 || node->m_iLinkCount > PED_NAV_MAX_LINKS)
                fuzz::Broken("a node past its link capacity");
            for (int32_t a = 0; a < node->m_iLinkCount; ++a)
                for (int32_t b = a + 1; b < node->m_iLinkCount; ++b)
                    if (node->m_Links[a].m_pTarget == node->m_Links[b].m_pTarget)
                        fuzz::Broken("two links to the same node");
        }
        for (const Vec3& probe : {Vec3{0, 0, 0}, Vec3{27.5f, 0, 10}, Vec3{-1e6f, 0, 1e6f}})
        {
            Vec3 point = probe;
            if (net.NearestPoint(probe, &point) && !(std::isfinite(point.x) && std::isfinite(point.z)))
                fuzz::Broken("a nearest point that is not finite");
        }
    });
    return 0;
}
