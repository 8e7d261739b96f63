#include "frontend/menu/MenuNode.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "frontend/menu/MenuScene.h"
#include "library/render/api/TRenderProfile.h"

MenuNode::MenuNode(int32_t kind) : m_iKind(kind)
{
    m_Matrix.SetIdentity();
}

namespace
{
void ForgetGlidesOf(const MenuNode* node);
}

MenuNode::~MenuNode()
{
    ForgetGlidesOf(this);
    if (MenuScene::s_pHitNode == this)
        MenuScene::ResetHit();
    Detach();
    for (MenuNode* child = m_pFirstChild; child; child = child->m_pNextSibling)
        child->m_pParent = nullptr;
    m_pFirstChild = nullptr;
}

void MenuNode::Update(float dt)
{
    // The position moves by the step's mean velocity, exact under the glides' constant acceleration.
    // Moved by the new velocity alone, a glide braking to rest came up short by half of one step's
    // travel at its start speed (16 units for a 1000-unit-a-second glide at 30 frames a second).
    const Vec3 before = m_Velocity;
    m_Velocity += m_Acceleration * dt;
    m_Matrix.pos += (before + m_Velocity) * (0.5f * dt);
}

void MenuNode::Draw() {}
void MenuNode::Activate() {}
void MenuNode::GetMatrix(Mat34* out) const { *out = m_Matrix; }
Mat34* MenuNode::GetMatrixPtr() { return &m_Matrix; }
void MenuNode::GetPosition(Vec3* out) const { *out = m_Matrix.pos; }
float MenuNode::GetX() const { return m_Matrix.pos.x; }
float MenuNode::GetY() const { return m_Matrix.pos.y; }
float MenuNode::GetZ() const { return m_Matrix.pos.z; }
void MenuNode::GetVelocity(Vec3* out) const { *out = m_Velocity; }
void MenuNode::GetAcceleration(Vec3* out) const { *out = m_Acceleration; }
void MenuNode::GetPointerHit(Vec3* out) const { *out = m_PointerHit; }
MenuNode* MenuNode::GetParent() const { return m_pParent; }
MenuNode** MenuNode::GetFirstChildLink() { return &m_pFirstChild; }
MenuNode* MenuNode::GetNextSibling() const { return m_pNextSibling; }
void MenuNode::GetBounds(MenuBounds* out) { *out = MenuBounds{0, 0, 0, 0}; }

void MenuNode::GetWorldMatrix(Mat34* out) const
{
    *out = m_Matrix;
    for (const MenuNode* p = m_pParent; p; p = p->m_pParent)
        out->Multiply(out, p->m_Matrix);
}

void MenuNode::GetDrawMatrix(Mat34* out) const { GetMatrix(out); }
void MenuNode::SetMatrix(const Mat34& m) { m_Matrix = m; }
void MenuNode::SetPosition(float x, float y, float z) { m_Matrix.pos = Vec3{x, y, z}; }
void MenuNode::SetPosition(const Vec3& v) { SetPosition(v.x, v.y, v.z); }
void MenuNode::SetX(float x) { m_Matrix.pos.x = x; }
void MenuNode::SetY(float y) { m_Matrix.pos.y = y; }
void MenuNode::SetZ(float z) { m_Matrix.pos.z = z; }
void MenuNode::MoveX(float d) { m_Matrix.pos.x += d; }
void MenuNode::MoveY(float d) { m_Matrix.pos.y += d; }
void MenuNode::MoveZ(float d) { m_Matrix.pos.z += d; }
void MenuNode::SetVelocity(float x, float y, float z) { m_Velocity = Vec3{x, y, z}; }
void MenuNode::SetAcceleration(float x, float y, float z) { m_Acceleration = Vec3{x, y, z}; }
void MenuNode::SetPointerHit(float x, float y, float z) { m_PointerHit = Vec3{x, y, z}; }
void MenuNode::SetFlags(uint32_t mask) { m_uFlags |= mask; }
void MenuNode::ClearFlags(uint32_t mask) { m_uFlags &= ~mask; }
uint32_t MenuNode::TestFlags(uint32_t mask) const { return m_uFlags & mask; }
void MenuNode::MarkForDelete() { SetFlags(MENUNODE_DELETE); }

void MenuNode::AddChild(MenuNode* n)
{
    if (!n)
        return;
    if (m_pFirstChild)
    {
        m_pFirstChild->AddSibling(n);
        return;
    }
    m_pFirstChild = n;
    n->SetParent(this);
}

void MenuNode::AddChildFirst(MenuNode* n)
{
    if (!n)
        return;
    MenuNode* old = m_pFirstChild;
    m_pFirstChild = n;
    n->SetParent(this);
    if (old)
        n->AddSibling(old);
}

void MenuNode::InsertChildBefore(MenuNode* n, MenuNode* before)
{
    if (!n)
        return;
    n->Detach();
    MenuNode** link = &m_pFirstChild;
    while (*link && *link != before)
        link = &(*link)->m_pNextSibling;
    if (!before || !*link)
    {
        AddChild(n);
        return;
    }
    n->m_pNextSibling = before;
    *link = n;
    n->m_pParent = this;
}

void MenuNode::AddSibling(MenuNode* n)
{
    if (!n)
        return;
    MenuNode* last = this;
    while (last->m_pNextSibling)
        last = last->m_pNextSibling;
    last->m_pNextSibling = n;
    n->SetParent(m_pParent);
}

void MenuNode::SetParent(MenuNode* p)
{
    for (MenuNode* n = this; n; n = n->m_pNextSibling)
        n->m_pParent = p;
}

bool MenuNode::Detach()
{
    if (!m_pParent)
        return false;
    MenuNode** link = &m_pParent->m_pFirstChild;
    while (*link && *link != this)
        link = &(*link)->m_pNextSibling;
    if (*link)
        *link = m_pNextSibling;
    m_pParent = nullptr;
    m_pNextSibling = nullptr;
    return true;
}

bool MenuNode::DetachKeepChildren()
{
    MenuNode* parent = m_pParent;
    if (!Detach())
        return false;
    if (m_pFirstChild)
    {
        parent->AddChild(m_pFirstChild);
        m_pFirstChild = nullptr;
    }
    return true;
}

void MenuNode::RotateX(float angle)
{
    const Vec3 saved = m_Matrix.pos;
    m_Matrix.pos = Vec3{};
    m_Matrix.RotateX(angle);
    m_Matrix.pos = saved;
}

void MenuNode::RotateY(float angle)
{
    const Vec3 saved = m_Matrix.pos;
    m_Matrix.pos = Vec3{};
    m_Matrix.RotateY(angle);
    m_Matrix.pos = saved;
}

void MenuNode::RotateZ(float angle)
{
    const Vec3 saved = m_Matrix.pos;
    m_Matrix.pos = Vec3{};
    m_Matrix.RotateZ(angle);
    m_Matrix.pos = saved;
}

// ---------------------------------------------------------------------------------------------------
// Glides

namespace
{
struct MoveNodeData
{
    MenuArriveCallback onArrive;
    MenuNode* node;
    float time;
    Vec3 target;
    Vec3 startVelocity;
    Vec3 endVelocity;
    Vec3 offset;
    float length;
    Vec3 direction;
    Vec3 acceleration;
};

float& Component(Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// Every glide task alive, so that a node destroyed while it glides ends its glide instead of leaving
// the task a dangling node. A task leaves the list through its last call, however it goes.
std::vector<Task*>& Glides()
{
    // Never destroyed: a task list may go after the statics at exit.
    static auto* glides = new std::vector<Task*>();
    return *glides;
}

void ForgetGlidesOf(const MenuNode* node)
{
    for (Task* task : Glides())
    {
        auto* data = static_cast<MoveNodeData*>(task->GetData(0));
        if (data && data->node == node)
        {
            data->node = nullptr;
            task->m_bDone = 1;
        }
    }
}

void MoveNodeTask(Task* task, void* /*userData*/, int32_t /*value*/)
{
    if (task->m_uSignals & TASK_SIGNAL_DESTROYED)
    {
        std::vector<Task*>& glides = Glides();
        glides.erase(std::remove(glides.begin(), glides.end(), task), glides.end());
        return;
    }
    auto* data = static_cast<MoveNodeData*>(task->GetData(0));
    task->m_bDone = 1;
    if (!data || !data->node)
        return;
    MenuNode* node = data->node;
    node->SetVelocity(data->endVelocity.x, data->endVelocity.y, data->endVelocity.z);
    node->SetAcceleration(0.0f, 0.0f, 0.0f);
    // The software renderer draws unrotated quads on whole pixels, where the integration's last
    // fraction of a pixel shows.
    if (g_pRenderProfile && g_pRenderProfile->GetCurrentAPI() == int32_t(RENDER_API_SOFTWARE))
        node->SetPosition(data->target);
    if (data->onArrive)
        data->onArrive(node);
}
}  // namespace

Task* MoveNodeTo(MenuNode* node, const Vec3& target, float speed, float endSpeed, float /*ignored*/,
                 MenuArriveCallback onArrive)
{
    if (!node)
        return nullptr;
    Vec3 p;
    node->GetPosition(&p);
    TaskList* tasks = kzGame::s_pTaskList;
    if (!tasks)
        return nullptr;

    if (Task* pending = tasks->FindById(TASK_MENU_MOVE_NODE))
    {
        auto* old = static_cast<MoveNodeData*>(pending->GetData(0));
        if (old && old->node == node)
            tasks->Remove(pending);
    }

    Task* task = tasks->Add(TASK_MENU_MOVE_NODE, MoveNodeTask, 0.0f, nullptr, 0);
    if (!task)
        return nullptr;
    void* raw = task->AllocData(int32_t(sizeof(MoveNodeData)));
    if (!raw)
    {
        tasks->Remove(task);
        return nullptr;
    }
    Glides().push_back(task);
    auto* data = new (raw) MoveNodeData{};
    data->onArrive = onArrive;
    data->node = node;
    data->target = target;
    data->offset = target - p;
    data->length = std::sqrt(DotProduct(data->offset, data->offset));

    if (data->length <= 0.01f)
    {
        Glides().pop_back();
        tasks->Remove(task);
        if (onArrive)
            onArrive(node);
        return nullptr;
    }

    data->direction = data->offset * (1.0f / data->length);
    data->startVelocity = data->direction * speed;
    data->endVelocity = data->direction * endSpeed;
    node->SetVelocity(data->startVelocity.x, data->startVelocity.y, data->startVelocity.z);

    // Every moving axis gets the same share of the path, so each comes to rest (or to the end
    // velocity) at the same moment: the glide's time is that moment, taken from the axis that moves
    // most. Combining the axes' times as a vector would wait sqrt(n) times too long, while the
    // acceleration carries the node back along its path.
    float time = 0.0f;
    int longest = -1;
    for (int i = 0; i < 3; ++i)
    {
        const float vs = Component(data->startVelocity, i);
        const float ve = Component(data->endVelocity, i);
        const float d = Component(data->offset, i);
        float a = ve * ve - vs * vs;
        if (d != 0.0f)
            a /= d;
        a *= 0.5f;
        Component(data->acceleration, i) = a;
        if (d != 0.0f && (longest < 0 || std::fabs(d) > std::fabs(Component(data->offset, longest))))
            longest = i;
    }
    if (longest >= 0)
    {
        const float a = Component(data->acceleration, longest);
        const float dv = Component(data->endVelocity, longest) - Component(data->startVelocity, longest);
        if (a != 0.0f)
            time = std::fabs(dv / a);
        else if (speed > 0.0f)
            time = data->length / speed;  // even speed all the way
    }
    data->time = time;
    node->SetAcceleration(data->acceleration.x, data->acceleration.y, data->acceleration.z);
    // A time-out of 0 would clear the wait masks, and with them the last call that unlists the task.
    task->WaitFor(TASK_SIGNAL_TIMEOUT | TASK_SIGNAL_LAST_CALL, 0, std::max(time, 1e-6f));
    return task;
}
