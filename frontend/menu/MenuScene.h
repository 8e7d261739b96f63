#pragma once
// The root of the menu tree. It walks the tree once a frame to update it (deleting nodes marked for
// it and finding the node under the pointer on the way) and once to draw it, composing each node's
// transform into the current matrix on its own stack.
#include <cstdint>

#include "frontend/menu/MenuNode.h"

constexpr int32_t MENU_MATRIX_STACK_DEPTH = 1024;
constexpr float MENU_NO_HIT_DEPTH = -100000.0f;

class MenuScene : public MenuNode
{
public:
    MenuScene();
    ~MenuScene() override;

    // Updates the sibling chain that starts at *link; a node marked for deletion is destroyed and
    // ends the walk of its chain for this frame.
    void UpdateTree(MenuNode** link, float dt);
    // Draws the sibling chain that starts at first, each node under its composed matrix.
    void DrawTree(MenuNode* first);
    // Makes n this frame's hit node when the pointer is inside its bounds at a depth no nearer
    // than the best so far.
    void HitTest(MenuNode* n);

    using MenuNode::SetPosition;
    // Also moves the current matrix, so the scene's translation applies to everything below it.
    void SetPosition(float x, float y, float z) override;

    void SetPointer(float x, float y)
    {
        m_fPointerX = x;
        m_fPointerY = y;
    }
    float GetPointerX() const { return m_fPointerX; }
    float GetPointerY() const { return m_fPointerY; }
    void SetDragAll(bool on) { m_bDragAll = on ? 1 : 0; }
    bool GetDragAll() const { return m_bDragAll != 0; }
    int32_t GetStackDepth() const { return static_cast<int32_t>(m_pStackTop - m_pStack); }

    // The matrix the walks compose into.
    static Mat34 s_CurrentMatrix;
    // The node under the pointer found this frame (null for none) and its depth; the menu manager
    // reads and resets them every frame.
    static MenuNode* s_pHitNode;
    static float s_fHitDepth;
    static void ResetHit()
    {
        s_pHitNode = nullptr;
        s_fHitDepth = MENU_NO_HIT_DEPTH;
    }

private:
    void Push();
    void Pop();
    static void Compose(const MenuNode* n);

    Mat34* m_pStack;
    Mat34* m_pStackTop;
    float m_fPointerX = 0.0f;
    float m_fPointerY = 0.0f;
    uint8_t m_bDragAll = 0;
};
