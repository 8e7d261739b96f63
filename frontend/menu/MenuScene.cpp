/*
 * Both walks go depth first, parent before children, and bracket each visible node with Push and
 * Pop so that siblings start from the same parent matrix. Hit testing happens inside the update
 * walk, just before the node's own Update, so it uses the matrix from before that call. The best
 * hit gathers in statics that every scene shares; unless they are reset between frames, an old hit
 * keeps competing with new ones.
 */
#include "frontend/menu/MenuScene.h"

#include "library/foundation/dbg.h"
#include "library/render/TRender.h"

Mat34 MenuScene::s_CurrentMatrix = [] {
    Mat34 m;
    m.SetIdentity();
    return m;
}();
MenuNode* MenuScene::s_pHitNode = nullptr;
float MenuScene::s_fHitDepth = MENU_NO_HIT_DEPTH;

MenuScene::MenuScene() : MenuNode(MENUNODE_KIND_PLAIN)
{
    m_pStack = new Mat34[MENU_MATRIX_STACK_DEPTH];
    m_pStackTop = m_pStack;
    s_CurrentMatrix.SetIdentity();
}

MenuScene::~MenuScene()
{
    delete[] m_pStack;
}

void MenuScene::SetPosition(float x, float y, float z)
{
    // Only the translation is replaced. A call made during a walk lasts until the next Pop, which
    // restores the whole saved matrix.
    MenuNode::SetPosition(x, y, z);
    s_CurrentMatrix.pos = Vec3{x, y, z};
}

void MenuScene::Push()
{
    // A tree this deep is a fault of whoever built it; writing past the stack would hide it.
    if (m_pStackTop - m_pStack >= MENU_MATRIX_STACK_DEPTH)
        dbg_ThrowError("MenuScene: the menu tree is deeper than its %d matrices", MENU_MATRIX_STACK_DEPTH);
    *m_pStackTop++ = s_CurrentMatrix;
}

void MenuScene::Pop()
{
    if (m_pStackTop > m_pStack)
        s_CurrentMatrix = *--m_pStackTop;
}

void MenuScene::Compose(const MenuNode* n)
{
    Mat34 local;
    n->GetMatrix(&local);
    local.Multiply(&s_CurrentMatrix, s_CurrentMatrix);
}

void MenuScene::UpdateTree(MenuNode** link, float dt)
{
    MenuNode* n = link ? *link : nullptr;
    while (n)
    {
        // Remembered before the node runs: Update may unlink it.
        MenuNode* next = n->GetNextSibling();
        if (!n->TestFlags(MENUNODE_HIDDEN))
        {
            // Tested after the hidden flag, so a hidden node marked for deletion stays until it is
            // shown.
            if (n->TestFlags(MENUNODE_DELETE))
            {
                delete n;
                return;
            }
            Push();
            Compose(n);
            if (n->TestFlags(MENUNODE_UPDATE))
            {
                HitTest(n);
                n->Update(dt);
            }
            MenuNode** children = n->GetFirstChildLink();
            if (*children)
                UpdateTree(children, dt);
            Pop();
        }
        n = next;
    }
}

void MenuScene::DrawTree(MenuNode* first)
{
    for (MenuNode* n = first; n; n = n->GetNextSibling())
    {
        if (n->TestFlags(MENUNODE_HIDDEN))
            continue;
        Push();
        Compose(n);
        if (g_pRender)
            g_pRender->SetWorldMatrix(s_CurrentMatrix);
        if (n->TestFlags(MENUNODE_DRAW))
            n->Draw();
        DrawTree(*n->GetFirstChildLink());
        Pop();
    }
}

void MenuScene::HitTest(MenuNode* n)
{
    if (!m_bDragAll && !n->TestFlags(MENUNODE_TARGET))
        return;
    MenuBounds r;
    n->GetBounds(&r);
    // Only the translation moves the box; rotation and scale are ignored.
    r.x += static_cast<int32_t>(s_CurrentMatrix.pos.x);
    r.y += static_cast<int32_t>(s_CurrentMatrix.pos.y);
    const float px = m_fPointerX;
    const float py = m_fPointerY;
    if (px < float(r.x) || px > float(r.x + r.w) || py < float(r.y) || py > float(r.y + r.h))
        return;
    const float z = s_CurrentMatrix.pos.z;
    // Equal depth passes, so the node visited later wins: a child at its parent's depth takes the
    // hit from it.
    if (!(z >= s_fHitDepth))
        return;
    s_pHitNode = n;
    s_fHitDepth = z;
    // The grab offset is left alone during a drag. With the left edge at 100 and the pointer at
    // 112, it is 12.
    if ((m_bDragAll || n->TestFlags(MENUNODE_DRAGGABLE)) && !n->TestFlags(MENUNODE_DRAGGING))
        n->SetPointerHit(px - float(r.x), py - float(r.y), 0.0f);
}
