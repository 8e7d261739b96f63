// The order in which the hardware renderer paints a widget's pieces: the menu is drawn through the
// renderer's depth buckets (sort mode 1) in the front end's view, which paint far to near and, of
// two polygons at one depth, the later one first. A piece meant to show over another must lie in
// front of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Core/game/kzGame.h"
#include "frontend/menu/MenuDifficultySelector.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuTextBox.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/frontend/MenuTestSupport.h"

namespace
{
// The texture-naming recorder as the hardware renderer: quads go down the polygon pipeline, whose
// deferred polygons it records in the order the buckets give them back.
class HardwareOrderRender : public NamingRender
{
public:
    HardwareOrderRender()
    {
        Initialize(640, 480, 32);
        SetViewport(0, 0, 640, 480);
        // The front end's view: the UI camera over the middle of the screen, near 0.25 and far 20.
        SetOrthographic(640.0f, 480.0f, 9.0f, 0.25f, 20.0f);
        Mat34 view;
        view.SetIdentity();
        view.pos = Vec3{-320.0f, -240.0f, 0.0f};
        SetViewMatrix(view);
    }
    bool IsSoftware() override { return false; }

    // The names of the textures of the polygons painted, in the order painted; a glyph, whose page
    // these tests' fonts do not have, is "glyph".
    std::vector<std::string> Painted() const
    {
        std::vector<std::string> names;
        for (const Polygon& p : polygons)
            names.push_back(p.state.flags == MENUFONT_STATE ? "glyph" : NameOf(p.state.texture));
        return names;
    }
};

class MenuDrawOrderTest : public ::testing::Test
{
protected:
    void SetUp() override { MenuScene::ResetHit(); }
    void TearDown() override
    {
        MenuControl::s_pFocused = nullptr;
        MenuScene::ResetHit();
    }

    // The node drawn as the menu manager draws its scene: the scene where the manager puts it, the
    // node at the frame background's depth, every polygon deferred and then painted.
    std::vector<std::string> Paint(MenuNode* node)
    {
        MenuScene scene;
        scene.SetPosition(0.0f, 0.0f, -19.5f);
        node->SetPosition(100.0f, 100.0f, 10.0f);
        scene.AddChild(node);
        render.Clear();
        render.SetSortMode(1);
        scene.DrawTree(scene.GetFirstChild());
        render.Flush();
        render.FlushSortedPolygons();
        render.SetSortMode(0);
        node->Detach();
        return render.Painted();
    }

    HardwareOrderRender render;
    ScopedGlobal<TRender*> useRender{g_pRender, &render};
    ScopedGlobal<float> scaleX{kzGame::s_fScreenScaleX, 1.0f};
    ScopedGlobal<float> scaleY{kzGame::s_fScreenScaleY, 1.0f};
};

// Where names first and last occur among the painted; -1 when they do not.
int FirstOf(const std::vector<std::string>& painted, const std::string& name)
{
    for (size_t i = 0; i < painted.size(); ++i)
        if (painted[i] == name)
            return int(i);
    return -1;
}

int LastOf(const std::vector<std::string>& painted, const std::string& name)
{
    for (size_t i = painted.size(); i-- > 0;)
        if (painted[i] == name)
            return int(i);
    return -1;
}

std::string Describe(const std::vector<std::string>& painted)
{
    std::string text;
    for (const std::string& name : painted)
        text += name + " ";
    return text;
}

// Every polygon of `under` is painted before every polygon of `over`.
void ExpectPaintedUnder(const std::vector<std::string>& painted, const std::string& under, const std::string& over)
{
    const int lastUnder = LastOf(painted, under), firstOver = FirstOf(painted, over);
    ASSERT_GE(lastUnder, 0) << under << " is not painted: " << Describe(painted);
    ASSERT_GE(firstOver, 0) << over << " is not painted: " << Describe(painted);
    EXPECT_LT(lastUnder, firstOver) << over << " must show over " << under << ": " << Describe(painted);
}

// --- the difficulty dial ---------------------------------------------------------------------------

class DifficultyDrawOrderTest : public MenuDrawOrderTest
{
protected:
    void SetUp() override
    {
        MenuDrawOrderTest::SetUp();
        // The unlocked names need no text page; without the menu system the names draw nothing.
        const char* unlock = std::getenv("BKN_UNLOCK");
        m_bHadUnlock = unlock != nullptr;
        if (unlock)
            m_SavedUnlock = unlock;
        setenv("BKN_UNLOCK", "1", 1);
    }
    void TearDown() override
    {
        if (m_bHadUnlock)
            setenv("BKN_UNLOCK", m_SavedUnlock.c_str(), 1);
        else
            unsetenv("BKN_UNLOCK");
        MenuDrawOrderTest::TearDown();
    }

private:
    bool m_bHadUnlock = false;
    std::string m_SavedUnlock;
};

TEST_F(DifficultyDrawOrderTest, EachPieceShowsOverThePiecesMadeBeforeIt)
{
    MenuDifficultySelector selector;
    // Green is lit, red and yellow dark: the title, the panel, the lamps, then the needle.
    const std::vector<std::string> painted = Paint(&selector);
    ExpectPaintedUnder(painted, "difficulty_title", "difficulty_main");
    for (const char* lamp : {"difficulty_red_off", "difficulty_yello_off", "difficulty_green_on"})
    {
        SCOPED_TRACE(lamp);
        ExpectPaintedUnder(painted, "difficulty_main", lamp);
        ExpectPaintedUnder(painted, lamp, "difficulty_pointer");
    }
}

// --- the text box ----------------------------------------------------------------------------------

struct TextBoxCase
{
    const char* name;
    uint32_t options;
    const char* frame;  // a texture of its frame
};

void PrintTo(const TextBoxCase& c, std::ostream* os)
{
    *os << c.name;
}

class TextBoxDrawOrderTest : public MenuDrawOrderTest, public ::testing::WithParamInterface<TextBoxCase>
{
};

TEST_P(TextBoxDrawOrderTest, TheTextAndTheCaretShowOverTheFrame)
{
    const TextBoxCase& c = GetParam();
    std::unique_ptr<MenuFont> font = MakeMenuTestFont();
    MenuTextBox box(0.0f, 0.0f, 128.0f, 32.0f, 15, 0, c.options);
    box.SetFont(font.get());
    box.SetText("easy");
    box.SetCaret(2);
    MenuControl::s_pFocused = &box;
    const std::vector<std::string> painted = Paint(&box);
    ExpectPaintedUnder(painted, c.frame, "glyph");
    EXPECT_EQ(std::count(painted.begin(), painted.end(), "glyph"), 4) << Describe(painted);
    if (c.options & MENUTEXTBOX_EDITABLE)
        ExpectPaintedUnder(painted, "glyph", "Red");
}

INSTANTIATE_TEST_SUITE_P(
    FramesAndFields, TextBoxDrawOrderTest,
    ::testing::Values(TextBoxCase{"SelectorField", 0, "panel_TL"},
                      TextBoxCase{"EditableField", MENUTEXTBOX_EDITABLE, "panel_TL"},
                      TextBoxCase{"EditableTitleStrip", MENUTEXTBOX_EDITABLE | MENUTEXTBOX_TITLE_STRIP,
                                  "titleslider_middle"}),
    [](const ::testing::TestParamInfo<TextBoxCase>& info) { return std::string(info.param.name); });
}  // namespace
