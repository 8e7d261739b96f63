/*
 * Turns the bytes of a credits text into timed words and runs them as an animated page with a
 * tumbling car behind. The constructor scans the text into tokens and lays them out as one
 * CreditsWord each; the words live as long as the page, while Open makes the car and Close frees
 * it. Open must come before the updates of a visit, since it rewinds the clocks of the words and
 * the page's elapsed time. From then on a word moves within the page by its own clock, the page
 * scrolls by elapsed time, and the last word's clock decides when to leave.
 */
#include "frontend/MenuCredits.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/game/kzGame.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "library/car/TCar.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/math/TFrame.h"
#include "library/render/TRender.h"

namespace
{
constexpr float kTwoPi = 6.28318530718f;
constexpr float kPi = 3.14159265359f;
// Spin rate of a word, before its own speed factor.
constexpr float SPIN = 7.0f;
// A word flies in from this many units per second of its clock before landing.
constexpr float SPIRAL_RADIUS = 200.0f;
// Menu units a counted blank moves the next word, and the spacing of two lines in line heights.
constexpr float SPACE_WIDTH = 10.0f;
constexpr float LINE_SPACING = 1.2f;
// A new line starts this much earlier per pixel of line height while the text is laid out.
constexpr float LINE_DELAY = 90.0f;
// Words within this many units of the current line's height belong to it.
constexpr float SAME_LINE = 1.0f;

// Depth range for drawing the car; MenuCredits::Update keeps its z between -10 and -70, well
// inside it.
constexpr float CAR_FAR = 600.0f;
constexpr float CAR_NEAR = 1.0f;
constexpr float CAR_ASPECT = 0.75f;
constexpr int32_t CREDITS_SORT_MODE = 1;
constexpr int32_t CREDITS_CLEAR_MODE = 1;
}  // namespace

// ---------------------------------------------------------------------------------------------------
// CreditsWord

bool CreditsWord::s_bSmallFont = false;

// The font is picked here from the shared flag and not changed later, so words must be made in
// reading order.
CreditsWord::CreditsWord(const char* text, float startTime, float x, float y)
    : MenuNode(MENUNODE_KIND_PLAIN), m_fX(x), m_fY(y), m_fTime(startTime)
{
    const char* shown = text != nullptr ? text : "";
    if (std::strstr(shown, CREDITS_SMALL_FONT_MARKER) != nullptr)
    {
        // The flag is set before the label is made, so the marker's own blank already uses font 0.
        s_bSmallFont = true;
        shown = " ";
    }
    m_pLabel = new MenuText(shown, MenuManager::GetMenuFont(s_bSmallFont ? 0 : 1));
    AddChild(m_pLabel);
    m_pLabel->SetPosition(x * GetScreenScaleX(), y * GetScreenScaleY(), 1.0f);
    // With a draw from 0 to RND_MAX the factor runs from 1 to 2, so that words spin at different
    // rates.
    m_fSpeed = float(rnd_Rand()) / float(RND_MAX) + 1.0f;
}

CreditsWord::~CreditsWord()
{
    // The label is a child node but belongs to the word, so it is freed here.
    delete m_pLabel;
}

float CreditsWord::GetWidth() const
{
    return m_pLabel->GetWidth();
}

float CreditsWord::GetHeight() const
{
    return m_pLabel->GetHeight();
}

// The clock splits the motion in two: below zero the word circles in, from zero on it sits at its
// resting place and finishes its turn. This runs while the label is hidden too, so a word still
// waiting for its line keeps spinning.
void CreditsWord::Update(float dt)
{
    m_fTime += dt;
    if (m_fTime < CREDITSWORD_FIRST_SHOWN || m_fTime > CREDITSWORD_LAST_SHOWN)
        m_pLabel->SetFlags(MENUNODE_HIDDEN);
    else
        m_pLabel->ClearFlags(MENUNODE_HIDDEN);

    const float X = GetScreenScaleX();
    const float Y = GetScreenScaleY();
    m_pLabel->SetAlpha(1.0f);
    if (m_fTime >= 0.0f)
    {
        m_pLabel->SetPosition(m_fX * X, m_fY * Y, 1.0f);
        // Eases into a whole turn, so that it rests upright.
        if (m_fAngle < kTwoPi)
        {
            // Each step covers a share of the turn that is left: 0.14 of it with speed 1 and dt
            // 0.02. A long frame can push the share past 1, as speed 2 and dt 0.1 give 1.4; the
            // check below then turns the word back by the excess.
            const float step = (kTwoPi - m_fAngle) * m_fSpeed * dt * SPIN;
            m_pLabel->RotateZ(step);
            m_fAngle += step;
        }
        if (m_fAngle > kTwoPi)
        {
            m_pLabel->RotateZ(kTwoPi - m_fAngle);
            m_fAngle = kTwoPi;
        }
        return;
    }

    // The distance from the resting place shrinks with the clock: 400 units at -2, 200 at -1 and
    // none at 0, so the landing has no jump. Meanwhile the direction turns by 3 radians a second.
    const float a = 0.9f * kPi + 3.0f * m_fTime;
    m_pLabel->SetPosition((m_fX + m_fTime * std::sin(a) * SPIRAL_RADIUS) * X,
                          (m_fY + m_fTime * std::cos(a) * SPIRAL_RADIUS) * Y, 1.0f);
    const float step = dt * m_fSpeed * SPIN;
    // m_fAngle follows the turns given to RotateZ, less whole ones, because the landing needs to
    // know how much is left. On a later visit it may start at a full turn and wraps on the first
    // step.
    m_fAngle += step;
    if (m_fAngle > kTwoPi)
        m_fAngle -= kTwoPi;
    m_pLabel->RotateZ(step);
}

void CreditsWord::Draw() {}

// ---------------------------------------------------------------------------------------------------
// MenuCredits

std::vector<CreditsToken> MenuCredits::ScanText(const uint8_t* data, size_t size)
{
    std::vector<CreditsToken> words;
    if (data == nullptr)
        return words;
    size_t at = 0;
    // Each pass takes at least one byte, of a word or a separator, so the loop ends. "AB
    // CD\r\n\r\nEF" gives AB with 2 spaces, CD with 2 breaks and EF with neither.
    while (at < size)
    {
        CreditsToken token;
        const size_t start = at;
        while (at < size && data[at] != ' ' && data[at] != '\r')
            ++at;
        // Only the stored text is cut. The position is already past the whole word, so the dropped
        // bytes do not come back as a word of their own.
        const size_t length = at - start < CREDITS_WORD_MAX ? at - start : CREDITS_WORD_MAX;
        token.text.assign(reinterpret_cast<const char*>(data + start), length);
        while (at < size)
        {
            if (data[at] == ' ')
            {
                ++token.spaces;
                ++at;
            }
            else if (data[at] == '\r')
            {
                ++token.breaks;
                ++at;
                if (at < size && data[at] == '\n')
                    ++at;
            }
            else
                break;
        }
        // Only the text's own leading separators make an empty word; they move nothing.
        if (!token.text.empty())
            words.push_back(std::move(token));
    }
    return words;
}

MenuCredits::MenuCredits(MenuManager* manager) : m_pManager(manager)
{
    if (g_pRender != nullptr)
        m_pEnvTexture = g_pRender->LoadTexture("enviro1");
    AddOwned(new MenuBackdrop("BridgeAlpha"));

    std::vector<CreditsToken> tokens;
    TBuffer text;
    if (g_pAssetMgr != nullptr && g_pAssetMgr->TryGet("Credits.txt", text) && text.Size() > 0)
        tokens = ScanText(text.GetData(), size_t(text.Size()));
    // Without a text the list is empty and no word is made; Update then times the stay by
    // m_fElapsed.
    BuildWords(tokens);
    std::printf("credits: %d words\n", int(m_Words.size()));
    std::fflush(stdout);
}

MenuCredits::~MenuCredits()
{
    // Close leaves the pointer null, so this frees a car only when no Close followed the last
    // Open.
    delete m_pCar;
    if (m_pEnvTexture != nullptr && g_pRender != nullptr)
        g_pRender->ReleaseTexture(m_pEnvTexture);
}

void MenuCredits::BuildWords(const std::vector<CreditsToken>& tokens)
{
    // A text read again (a new front end) starts in the large font, as it did the first time.
    CreditsWord::s_bSmallFont = false;
    const float X = GetScreenScaleX();
    float x = CREDITS_LINE_X;
    float y = CREDITS_FIRST_Y;
    float time = CREDITSWORD_FIRST_SHOWN;
    for (const CreditsToken& token : tokens)
    {
        // The word has to exist before the next place is known, since its label supplies the width
        // and height that move x and y on.
        auto* word = new CreditsWord(token.text.c_str(), time, x, y);
        AddOwned(word);
        m_Words.push_back(word);
        if (m_pFirstWord == nullptr)
            m_pFirstWord = word;
        m_pLastWord = word;

        // The label's width is in pixels, so the scale is divided out.
        x += word->GetWidth() / X;
        if (token.breaks == 0)
        {
            x += SPACE_WIDTH * X * float(token.spaces);
            continue;
        }
        // These start times hold only until Open, which sets the clocks anew from the words'
        // heights on the page.
        time -= word->GetHeight() / LINE_DELAY;
        x = CREDITS_LINE_X;
        // Smaller y lies further down. Two breaks after a word of height 20 lower the next line by
        // 48, which leaves an empty line between. Blanks counted in a token that also has breaks
        // are ignored, so a line cannot be indented.
        y -= float(token.breaks) * word->GetHeight() * LINE_SPACING;
    }
}

void MenuCredits::PickCar()
{
    delete m_pCar;
    m_pCar = nullptr;
    const int32_t count = g_pBleakDB != nullptr ? g_pBleakDB->m_Cars.Count() : 0;
    // Returning here also keeps the modulo below from dividing by zero.
    if (count <= 0)
        return;
    const int32_t pick = rnd_Rand() % count;
    const CarInfo* car = nullptr;
    int32_t i = 0;
    for (void* item : g_pBleakDB->m_Cars)
        if (i++ == pick)
            car = static_cast<const CarInfo*>(item);
    if (car == nullptr || car->m_Descriptor.IsEmpty())
        return;
    if (g_pAssetMgr == nullptr)
    {
        m_pCar = new TCar(car->m_Descriptor.c_str(), false);
        return;
    }
    // The search location is changed only while the car loads, and both ways out restore it. If
    // the constructor throws, m_pCar is still null.
    g_pAssetMgr->PushSearchState();
    g_pAssetMgr->StartSearchingAt("assets\\cars", false);
    try
    {
        m_pCar = new TCar(car->m_Descriptor.c_str(), false);
    }
    catch (...)
    {
        g_pAssetMgr->PopSearchState();
        throw;
    }
    g_pAssetMgr->PopSearchState();
}

void MenuCredits::Open()
{
    // Each line starts later the further down it lies, so that the lines arrive as they scroll in.
    float lineY = m_pFirstWord != nullptr ? m_pFirstWord->m_fY : 0.0f;
    float offset = 0.0f;
    for (CreditsWord* word : m_Words)
    {
        const float drop = std::fabs(word->m_fY - lineY);
        if (drop > SAME_LINE)
        {
            offset += drop / CREDITS_SCROLL_SPEED;
            lineY = word->m_fY;
        }
        word->m_fTime = CREDITSWORD_FIRST_SHOWN - offset;
    }
    SetPosition(0.0f, 0.0f, 0.0f);
    m_fElapsed = 0.0f;
    m_bLeaving = false;

    if (m_pManager != nullptr)
    {
        m_pManager->SetClearMode(CREDITS_CLEAR_MODE);
        if (MenuPointer* pointer = m_pManager->GetPointer())
            pointer->SetFlags(MENUNODE_HIDDEN);
        m_pManager->ShowTitle(
            TStringsDatabase::SetSection(MenuManager::GetMiscStrings(), "STR_CreditsScreen").GetText(), false);
        if (MenuTiledBackground* frame = m_pManager->GetFrameBackground())
            frame->ClearFlags(MENUNODE_HIDDEN);
        if (MenuScene* scene = m_pManager->GetScene())
        {
            // The page leaves any parent it still has before it joins the scene.
            Detach();
            scene->AddChildFirst(this);
        }
        m_pManager->SetMusic("STRUCTSTART");
    }
    if (g_pRender != nullptr)
        g_pRender->SetBackgroundImage(nullptr);
    PickCar();
    SetBackCallback(MenuManager::OpenScreenCallback, m_pManager, MENUSCREEN_START);
}

void MenuCredits::Close()
{
    if (m_pManager != nullptr)
    {
        if (MenuPointer* pointer = m_pManager->GetPointer())
            pointer->ClearFlags(MENUNODE_HIDDEN);
        m_pManager->SetClearMode(MENU_CLEAR_DEFAULT);
    }
    TMenu::Close();
    if (m_pManager != nullptr)
        m_pManager->SetMusic("none");
    // The car lasts for one visit; the null pointer makes Update and Draw pass over it afterwards.
    delete m_pCar;
    m_pCar = nullptr;
}

void MenuCredits::Update(float dt)
{
    m_fElapsed += dt;
    // Without words there is nothing to wait for but the stay itself.
    const bool over = m_pLastWord != nullptr ? m_pLastWord->m_fTime > CREDITS_HOLD : m_fElapsed > CREDITS_HOLD;
    if (over)
    {
        if (!m_bLeaving && m_pManager != nullptr)
        {
            m_bLeaving = true;
            m_pManager->OpenScreen(MENUSCREEN_START);
        }
    }
    else
        SetPosition(0.0f, CREDITS_SCROLL_SPEED * m_fElapsed * GetScreenScaleY(), 0.0f);

    TRigidBody* body = m_pCar != nullptr ? m_pCar->m_pBody : nullptr;
    if (body == nullptr)
        return;
    const float t = m_fElapsed;
    Pose pose = body->m_pose;
    // The position is worked out afresh from the elapsed time, while the rotation builds on the
    // body's last pose. The depth goes from -10 to -70 and back every 3.14 s; x and y drift
    // together by at most 1 unit.
    pose.pos = Vec3{std::sin(0.05f * t), std::sin(0.05f * t), -std::fabs(60.0f * std::sin(t)) - 10.0f};
    pose.q.RotateAxis(Vec3{0.0f, 1.0f, 0.0f}, 6.0f * dt);
    pose.q.RotateAxis(Vec3{0.0f, 0.0f, 1.0f}, dt);
    pose.q.RotateAxis(Vec3{1.0f, 0.0f, 0.0f}, 3.0f * dt);
    body->SetPose(pose);
    // The pose is dictated here each frame, so motion held by the body is cleared after the
    // placement.
    body->ResetMotion();
}

void MenuCredits::Draw()
{
    if (g_pRender == nullptr)
        return;
    TRender& render = *g_pRender;
    const TFrame frame;
    render.SetEnvironmentTexture(m_pEnvTexture);
    Mat34 view;
    render.SetViewMatrix(*frame.GetViewMatrix(&view));
    render.SetPerspective(1.0f, 1.0f, CAR_ASPECT, CAR_NEAR, CAR_FAR);
    render.SetState(MENUQUAD_STATE_COLOURED);
    render.SetFarPlane(CAR_FAR);
    render.SetNearPlane(CAR_NEAR);
    render.SetRenderFlags(0);
    // The car draws itself in the view just set; the words after it go back to the flat one.
    if (m_pCar != nullptr)
        m_pCar->Draw(false);
    kzGame::SetUiViewFrame();
    render.SetSortMode(CREDITS_SORT_MODE);
    // Set again, since drawing the car may have changed the state.
    render.SetState(MENUQUAD_STATE_COLOURED);
}

MenuPage* MenuCredits_Make(MenuManager* manager)
{
    return new MenuCredits(manager);
}
