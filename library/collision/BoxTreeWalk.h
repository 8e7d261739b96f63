#pragma once
// The depth-first walk shared by the box trees of collision meshes and breakable objects.
#include <cstddef>
#include <vector>

#include "library/math/MathTypes.h"

// Calls visit(node) for every node whose box overlaps box: the node first, then its first child's
// subtree, then its second child's. A node whose box misses is skipped with its whole subtree. Node has
// box, first and second; stack holds the pending second children and grows when a tree is deeper than
// it was sized for.
template <typename Node, typename Visit>
void col_WalkBoxTree(Node* root, const AABox& box, std::vector<Node*>& stack, Visit&& visit)
{
    size_t top = 0;
    Node* node = root;
    for (;;)
    {
        while (node)
        {
            if (!node->box.Overlaps(box))
                break;
            visit(node);
            if (node->second)
            {
                if (top == stack.size())
                    stack.resize(top * 2 + 16);
                stack[top++] = node->second;
            }
            node = node->first;
        }
        if (top == 0)
            return;
        node = stack[--top];
    }
}
