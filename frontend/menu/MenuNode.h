#pragma once
// The front end's scene graph: every screen, widget, the pointer, the doors and the loading overlay
// hang in one tree of MenuNodes under the MenuScene. A node carries a local transform (row vectors,
// world = local x parent), a velocity and an acceleration; positions and bounds are in pixels (menu
// units times the screen scale factors).
#include <cstdint>

#include "library/math/MathTypes.h"

class Task;

// Node flags.
enum : uint32_t
{
    MENUNODE_UPDATE = 0x1,         // the tree update calls Update and hit-tests the node
    MENUNODE_DRAW = 0x2,           // the tree draw calls Draw
    MENUNODE_HIDDEN = 0x4,         // the node and its whole subtree are skipped
    MENUNODE_TARGET = 0x8,         // the hit test considers the node
    MENUNODE_DRAG_X = 0x10,
    MENUNODE_DRAG_Y = 0x20,
    MENUNODE_DRAG_TURN = 0x40,
    MENUNODE_DRAGGABLE = MENUNODE_DRAG_X | MENUNODE_DRAG_Y | MENUNODE_DRAG_TURN,
    MENUNODE_DRAGGING = 0x80,
    MENUNODE_HOVER = 0x100,        // the pointer is over it this frame
    MENUNODE_PRESSED = 0x200,
    MENUNODE_DELETE = 0x400,       // destroyed by the next tree update
    MENUNODE_HOVER_SOUND = 0x800,
};

// Node kinds.
enum : int32_t
{
    MENUNODE_KIND_PLAIN = 0,
    MENUNODE_KIND_PAGE = 1,
    MENUNODE_KIND_CONTROL = 2,
};

// A rectangle in pixels relative to a node's origin.
struct MenuBounds
{
    int32_t x, y, w, h;
};

class MenuNode
{
public:
    explicit MenuNode(int32_t kind);
    MenuNode(const MenuNode&) = delete;
    MenuNode& operator=(const MenuNode&) = delete;
    // Detaches the node; its children lose their parent but live on (their owners destroy them).
    virtual ~MenuNode();

    // velocity += acceleration x dt; the position moves by the mean of the old and new velocity x dt.
    virtual void Update(float dt);
    virtual void Draw();
    virtual void Activate();
    virtual void GetMatrix(Mat34* out) const;
    virtual Mat34* GetMatrixPtr();
    virtual void GetPosition(Vec3* out) const;
    virtual float GetX() const;
    virtual float GetY() const;
    virtual float GetZ() const;
    virtual void GetVelocity(Vec3* out) const;
    virtual void GetAcceleration(Vec3* out) const;
    virtual void GetPointerHit(Vec3* out) const;
    virtual MenuNode* GetParent() const;
    virtual MenuNode** GetFirstChildLink();
    virtual MenuNode* GetNextSibling() const;
    virtual void GetBounds(MenuBounds* out);
    // The local matrix composed with every ancestor's up to the root.
    virtual void GetWorldMatrix(Mat34* out) const;
    virtual void GetDrawMatrix(Mat34* out) const;
    virtual void SetMatrix(const Mat34& m);
    virtual void SetPosition(float x, float y, float z);
    virtual void SetPosition(const Vec3& v);
    virtual void SetX(float x);
    virtual void SetY(float y);
    virtual void SetZ(float z);
    virtual void MoveX(float d);
    virtual void MoveY(float d);
    virtual void MoveZ(float d);
    virtual void SetVelocity(float x, float y, float z);
    virtual void SetAcceleration(float x, float y, float z);
    virtual void SetPointerHit(float x, float y, float z);
    virtual void SetFlags(uint32_t mask);
    virtual void ClearFlags(uint32_t mask);
    virtual uint32_t TestFlags(uint32_t mask) const;
    virtual void MarkForDelete();
    virtual void AddChild(MenuNode* n);
    virtual void AddChildFirst(MenuNode* n);
    // Detaches n and links it in front of before; when before is not a child of this node, AddChild.
    virtual void InsertChildBefore(MenuNode* n, MenuNode* before);
    // Links n after the last node of this node's sibling chain, under this node's parent.
    virtual void AddSibling(MenuNode* n);
    // Sets the parent of this node and of every node after it in its sibling chain.
    virtual void SetParent(MenuNode* p);

    // False, with nothing done, when the node has no parent.
    bool Detach();
    // Detaches the node and hands its child chain to its former parent.
    bool DetachKeepChildren();
    // Turns the node about its own origin (radians).
    void RotateX(float angle);
    void RotateY(float angle);
    void RotateZ(float angle);

    int32_t GetKind() const { return m_iKind; }
    MenuNode* GetFirstChild() const { return m_pFirstChild; }

protected:
    MenuNode* m_pParent = nullptr;
    MenuNode* m_pFirstChild = nullptr;
    MenuNode* m_pNextSibling = nullptr;
    int32_t m_iKind;
    uint32_t m_uFlags = MENUNODE_UPDATE | MENUNODE_DRAW;
    Mat34 m_Matrix;
    Vec3 m_Acceleration{};
    Vec3 m_Velocity{};
    Vec3 m_PointerHit{};
};

// Called with the node when its glide is over.
using MenuArriveCallback = void (*)(MenuNode* node);

constexpr int32_t TASK_MENU_MOVE_NODE = 500;

// Plans a glide of node from where it is to target, starting at speed and arriving at endSpeed (units
// a second along the path), with onArrive (may be null) called on arrival. The task that drives it is
// in the game core's task list under TASK_MENU_MOVE_NODE; null when node is null, nothing has to move
// (onArrive has then been called already) or no task could be made.
Task* MoveNodeTo(MenuNode* node, const Vec3& target, float speed, float endSpeed, float ignored,
                 MenuArriveCallback onArrive);
