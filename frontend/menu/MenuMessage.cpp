/*
 * Shows a text in the menu scene and, once its ten seconds of frame time run out, asks the manager
 * to go back.
 */
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPage.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuText.h"

namespace
{
constexpr float MESSAGE_SECONDS = 10.0f;
constexpr int32_t MESSAGE_FONT = 3;
}  // namespace

MenuMessage::MenuMessage(const char* text, MenuManager* manager) : m_pManager(manager)
{
    if (text == nullptr)
        return;
    m_pLabel = new MenuText(text, GetMenuFont(MESSAGE_FONT));
    m_pLabel->SetPosition(100.0f * GetScreenScaleX(), 350.0f * GetScreenScaleY(), 1.0f);
    AddChild(m_pLabel);
    m_fRemaining = MESSAGE_SECONDS;
}

MenuMessage::~MenuMessage()
{
    Detach();
    // The message owns its label; deleting it here also unlinks it, so the base destructor finds
    // no freed child.
    delete m_pLabel;
    m_pLabel = nullptr;
}

void MenuMessage::Update(float dt)
{
    // Timed only with a text; a countdown that lands on exactly 0 still goes below it next frame.
    if (m_pLabel == nullptr || m_fRemaining < 0.0f)
        return;
    m_fRemaining -= dt;
    // Crossing below 0 happens once, so back is requested once: 0.01 left minus a 0.03 step gives
    // -0.02, and later calls return early.
    if (m_fRemaining < 0.0f && m_pManager != nullptr)
        m_pManager->RequestBack();
}

void MenuMessage::Open()
{
    MenuScene* scene = m_pManager != nullptr ? m_pManager->GetScene() : pMenuScene;
    if (scene != nullptr)
        scene->AddChildFirst(this);
}

void MenuMessage::Close() { Detach(); }
