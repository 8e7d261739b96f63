/*
 * Drives the spline editor with scripted keys and fixed time steps, then checks its menu state,
 * the points it moves, the file it saves and the lines and arrows it draws. A path registers on
 * construction with the editor that SplineBezier::s_pEditor points at and leaves it on
 * destruction, so the pointer has to be set before a path is added and kept until the paths are
 * gone. Key changes take effect only at the next Update, and only while the debug switch is on.
 * Expected positions follow from the held time at 8 units a second.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/GameSwitches.h"
#include "library/math/SplineLinear.h"
#include "library/render/DebugArrows.h"
#include "library/render/font/FontWriter.h"
#include "library/render/font/TFont.h"
#include "library/scene/TSplineEditor.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"

namespace
{
using Points = std::vector<Vec3>;

// A key the test sets by hand, offering the editor both its level and a change that is reported
// once.
class FakeKey : public TSplineEditorKey
{
public:
    bool IsDown() const override { return down; }
    // Reading clears the change, so one press acts in one update, while IsDown stays true for as
    // long as the key is held.
    bool HasChanged() override
    {
        const bool c = changed;
        changed = false;
        return c;
    }
    void Set(bool d)
    {
        // Compares with the old level before overwriting it. Setting the same level twice between
        // updates drops the pending change.
        changed = d != down;
        down = d;
    }
    bool down = false;
    bool changed = false;
};

// A model that has line sets but no nodes or matrices, which is all a path needs here.
class LineModel : public TSplineModel
{
public:
    explicit LineModel(const std::vector<Points>& sets)
        : m_iCount(int32_t(sets.size())), m_pLines(new SplineLinear[sets.size()])
    {
        for (size_t i = 0; i < sets.size(); ++i)
        {
            m_pLines[i].Build(sets[i].data(), int32_t(sets[i].size()));
            // The names line0, line1 and so on are what the spline selection menu is expected to
            // list.
            m_pLines[i].m_Name = ("line" + std::to_string(i)).c_str();
        }
    }
    int32_t GetLineSetCount() const override { return m_iCount; }
    SplineLinear* GetLineSets() override { return m_pLines.get(); }
    int32_t GetNodeCount() const override { return 0; }
    Node GetNode(int32_t) const override { return Node{0, -1, -1, -1}; }
    int32_t GetMatrixCount() const override { return 0; }
    const Mat34& GetMatrix(int32_t) const override { return m_Identity; }

private:
    int32_t m_iCount;
    std::unique_ptr<SplineLinear[]> m_pLines;
    Mat34 m_Identity{};
};

// The two sets differ in length and lie 50 apart in y, so a mix-up of sequences shows in the
// values. Together they have eight points.
const Points kFive = {{0, 0, 0}, {10, 0, 0}, {20, 0, 5}, {30, 2, 5}, {40, 2, 0}};
const Points kThree = {{0, 50, 0}, {5, 50, 5}, {10, 50, 0}};

class SplineEditorTest : public ::testing::Test
{
protected:
    // Without the switch Update and Draw do nothing, and without the pointer AddPath would not
    // reach this editor.
    void SetUp() override
    {
        g_GameSwitches.DebugSwitches[SPLINE_EDITOR_DEBUG_SWITCH] = 1;
        SplineBezier::s_pEditor = &editor;
    }
    void TearDown() override
    {
        // Paths go first, while the editor they are registered with is still installed.
        paths.clear();
        SplineBezier::s_pEditor = nullptr;
        g_GameSwitches.DebugSwitches[SPLINE_EDITOR_DEBUG_SWITCH] = 0;
    }

    SplineBezier& AddPath(const char* name, const std::vector<Points>& sets = {kFive, kThree})
    {
        // Held by pointer, so the returned reference stays valid when the vector grows, until that
        // path is erased.
        paths.push_back(std::make_unique<SplineBezier>(name, new LineModel(sets)));
        return *paths.back();
    }
    // One press and release of the key, an update each.
    void Tap(FakeKey& key)
    {
        // The release gets an update of its own; otherwise the next Tap would find the key still
        // down and see no change. In a state where a held key moves points, the first update also
        // moves them by 0.04 * 8 = 0.32.
        key.Set(true);
        editor.Update(0.04f);
        key.Set(false);
        editor.Update(0.04f);
    }
    void Enter(int32_t state)
    {
        // Goes in through the menu, as a user would, instead of setting the state directly. This
        // works because a menu item's number is also the number of the state it opens. A failed
        // ASSERT leaves only this helper, not the calling test.
        editor.m_iState = TSplineEditor::STATE_MENU;
        editor.m_iMenuItem = state;
        Tap(select);
        ASSERT_EQ(editor.m_iState, state);
    }
    std::string UserFile(const std::string& relative) const { return sys_GetUserDir() + "/" + relative; }

    TestGameFolders folders{"bkn_splineed"};
    FakeKey finish, previous, next, select;
    // The keys are declared before the editor because it keeps their addresses. The last argument
    // is the font, absent here.
    TSplineEditor editor{&finish, &previous, &next, &select, nullptr};
    std::vector<std::unique_ptr<SplineBezier>> paths;
};
} // namespace

TEST_F(SplineEditorTest, MenuItemsStepAndWrap)
{
    struct Case
    {
        int32_t from;
        bool forward;
        // Item 0 is the menu's title: stepping from it reaches 1 or 8, but stepping around the
        // ends goes between 8 and 1 and passes over it.
        int32_t to;
    } cases[] = {{1, false, 8}, {8, true, 1}, {0, true, 1}, {0, false, 8}, {4, false, 3}, {4, true, 5}};
    for (const Case& c : cases)
    {
        editor.m_iState = TSplineEditor::STATE_MENU;
        editor.m_iMenuItem = c.from;
        Tap(c.forward ? next : previous);
        EXPECT_EQ(editor.m_iMenuItem, c.to) << "from " << c.from << (c.forward ? " next" : " previous");
    }
    EXPECT_STREQ(TSplineEditor::s_MenuTexts[8], "-Set Speed");
    // Select enters the highlighted item's state, select there leads back.
    Tap(select);
    // The last case stepped from 4 to 5, so item 5 is the highlighted one.
    EXPECT_EQ(editor.m_iState, 5);
    editor.m_iState = TSplineEditor::STATE_SET_SPEED;
    Tap(select);
    EXPECT_EQ(editor.m_iState, TSplineEditor::STATE_MENU);
}

TEST_F(SplineEditorTest, SpeedAndUpdateControlAreLimited)
{
    struct Case
    {
        int32_t state;
        int32_t from;
        bool forward;
        // Neither value wraps: previous at 0 stays at 0, and update control stays at 1 on next.
        // Next from speed 6 leads to 5.
        int32_t to;
    } cases[] = {
        {TSplineEditor::STATE_SET_SPEED, 6, true, 5},   {TSplineEditor::STATE_SET_SPEED, 0, false, 0},
        {TSplineEditor::STATE_SET_SPEED, 3, true, 4},   {TSplineEditor::STATE_SET_SPEED, 3, false, 2},
        {TSplineEditor::STATE_UPDATE_CONTROL, 1, true, 1}, {TSplineEditor::STATE_UPDATE_CONTROL, 0, false, 0},
        {TSplineEditor::STATE_UPDATE_CONTROL, 1, false, 0}, {TSplineEditor::STATE_UPDATE_CONTROL, 0, true, 1},
    };
    for (const Case& c : cases)
    {
        editor.m_iState = c.state;
        // A reference to the field that belongs to the state, so the same lines set it and see
        // what the keys did to it.
        int32_t& value = c.state == TSplineEditor::STATE_SET_SPEED ? editor.m_iSpeed : editor.m_iUpdateControl;
        value = c.from;
        Tap(c.forward ? next : previous);
        EXPECT_EQ(value, c.to) << "state " << c.state << " from " << c.from;
    }
    editor.m_iState = TSplineEditor::STATE_SET_SPEED;
    editor.m_iSpeed = 6;
    ASSERT_STREQ(TSplineEditor::s_SpeedTexts[editor.m_iSpeed], "-Warp Speed");
    Tap(next);
    EXPECT_STREQ(TSplineEditor::s_SpeedTexts[editor.m_iSpeed], "-Quad Speed");
}

TEST_F(SplineEditorTest, SelectionsWrapOverPathsAndSequences)
{
    SplineBezier& a = AddPath("a.hie");
    SplineBezier& b = AddPath("b.hie");
    SplineBezier& c = AddPath("c.hie");
    ASSERT_EQ(editor.m_iSplineCount, 3);
    Enter(TSplineEditor::STATE_SELECT_FILE);
    // Set away from 0 so that the reset on changing the file can be seen.
    editor.m_iSequence = 1;
    // Previous from path 0 wraps to the last one, index 2, and next from there returns to 0.
    Tap(previous);
    EXPECT_EQ(editor.GetSelectedSpline(), &c);
    EXPECT_EQ(editor.m_iSequence, 0);
    Tap(next);
    EXPECT_EQ(editor.GetSelectedSpline(), &a);

    editor.m_iSpline = 1;
    Enter(TSplineEditor::STATE_SELECT_SPLINE);
    // The path has two line sets, so previous from sequence 0 wraps to 1. The choice is also
    // applied to the path itself, not just kept in the editor.
    Tap(previous);
    EXPECT_EQ(editor.m_iSequence, 1);
    EXPECT_EQ(b.GetCurrentSequence(), 1);
    Tap(next);
    EXPECT_EQ(editor.m_iSequence, 0);

    // Removing a path keeps the others in order and the selection on a registered path.
    editor.m_iSpline = 2;
    // Destroys the selected path, which is also the tail of the list. Index 2 no longer exists, so
    // both the selection and the tail must fall back to b.
    paths.erase(paths.begin() + 2);
    EXPECT_EQ(editor.m_iSplineCount, 2);
    EXPECT_EQ(editor.m_pTail->spline, &b);
    EXPECT_EQ(editor.GetSelectedSpline(), &b);
}

TEST_F(SplineEditorTest, HeldKeysMoveAtEightUnitsASecond)
{
    SplineBezier& path = AddPath("route.hie");
    Enter(TSplineEditor::STATE_MOVE_VERTEX);
    editor.m_iControlPoint = 2;
    editor.NextAxis();  // y
    // Five updates of 0.1 s at 8 units a second make 4 units, and next moves towards negative
    // values, so y goes from 0 to -4.
    next.Set(true);
    for (int i = 0; i < 5; ++i)
        editor.Update(0.1f);
    next.Set(false);
    // The key is up in this update, so it must add no movement.
    editor.Update(0.1f);
    path.SetSequence(0);
    const Vec3* p = path.GetControlPoint(2);
    EXPECT_NEAR(p->x, kFive[2].x, 1e-5f);
    EXPECT_NEAR(p->y, kFive[2].y - 4.0f, 1e-5f);
    EXPECT_NEAR(p->z, kFive[2].z, 1e-5f);
    EXPECT_FLOAT_EQ(path.GetControlPoint(1)->y, kFive[1].y);

    // Index -1 is the last point; previous moves the other way.
    editor.m_iControlPoint = -1;
    previous.Set(true);
    // A quarter of a second gives 2 units upwards: the last point, index 4, goes from y = 2 to 4.
    // The check on point 0 shows that -1 was not taken as the first.
    editor.Update(0.25f);
    previous.Set(false);
    EXPECT_NEAR(path.GetControlPoint(4)->y, kFive[4].y + 2.0f, 1e-5f);
    EXPECT_NEAR(path.GetControlPoint(0)->y, kFive[0].y, 1e-5f);

    // Select switches the axis, finish leaves.
    Tap(select);
    // One step on from y, the axis chosen above, is z.
    EXPECT_EQ(editor.m_iAxis, 2);
    Tap(finish);
    EXPECT_EQ(editor.m_iState, TSplineEditor::STATE_MENU);
}

TEST_F(SplineEditorTest, MoveSplineMovesTheWholeSelectedSequenceOnly)
{
    SplineBezier& path = AddPath("route.hie");
    editor.m_iSequence = 1;
    Enter(TSplineEditor::STATE_MOVE_SPLINE);
    // The axis is still x, as nothing has switched it. Half a second moves the three points by +4,
    // so x = 0, 5, 10 becomes 4, 9, 14.
    previous.Set(true);
    editor.Update(0.5f);
    previous.Set(false);
    path.SetSequence(1);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(path.GetControlPoint(i)->x, kThree[size_t(i)].x + 4.0f, 1e-5f) << i;
    // The other sequence must be untouched, although it belongs to the same path.
    path.SetSequence(0);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(path.GetControlPoint(i)->x, kFive[size_t(i)].x) << i;
}

TEST_F(SplineEditorTest, SwitchOffLeavesEverythingAlone)
{
    SplineBezier& path = AddPath("route.hie");
    // Set directly because Enter relies on Update, which the next line turns off.
    editor.m_iState = TSplineEditor::STATE_MOVE_VERTEX;
    g_GameSwitches.DebugSwitches[SPLINE_EDITOR_DEBUG_SWITCH] = 0;
    next.Set(true);
    // With the switch on this would move a point by 8 units, and finish below would lead back to
    // the menu.
    editor.Update(1.0f);
    finish.Set(true);
    editor.Update(1.0f);
    EXPECT_EQ(editor.m_iState, TSplineEditor::STATE_MOVE_VERTEX);
    path.SetSequence(0);
    EXPECT_FLOAT_EQ(path.GetControlPoint(0)->y, kFive[0].y);
}

TEST_F(SplineEditorTest, SaveWritesEveryLineSetAndTheLoaderReadsItBack)
{
    SplineBezier& path = AddPath("route.hie");
    Enter(TSplineEditor::STATE_MOVE_VERTEX);
    editor.m_iControlPoint = -1;
    editor.NextAxis();
    // Half a second of next lowers the last point of the first set by 4, from y = 2 to -2, so the
    // saved file differs from the model in one value.
    next.Set(true);
    editor.Update(0.5f);
    next.Set(false);
    Enter(TSplineEditor::STATE_SAVE);
    // Entering the save state only shows the prompt; this second select saves and returns to the
    // menu.
    Tap(select);
    EXPECT_EQ(editor.m_iState, TSplineEditor::STATE_MENU);
    // Saving goes through all line sets, yet the path must end on the selected sequence.
    EXPECT_EQ(path.GetCurrentSequence(), editor.m_iSequence);

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(sys_ReadWholeFile(UserFile("assets/modifiedsplines/route.bin").c_str(), bytes));
    // Eight points of three 4-byte floats and no header: 8 * 12 = 96.
    ASSERT_EQ(bytes.size(), 96u);
    std::vector<Points> expect = {kFive, kThree};
    expect[0][4].y -= 4.0f;
    const uint8_t* q = bytes.data();
    // The sets lie one after another in model order, each point as x, y, z in little-endian
    // floats.
    for (const Points& set : expect)
        for (const Vec3& v : set)
        {
            EXPECT_NEAR(le_ReadF32(q), v.x, 1e-5f);
            EXPECT_NEAR(le_ReadF32(q + 4), v.y, 1e-5f);
            EXPECT_NEAR(le_ReadF32(q + 8), v.z, 1e-5f);
            q += 12;
        }

    // The next load of the path takes the saved points in place of its model's.
    AssetMgr_Create();
    AssetMgr_AddStandardSources("");
    // This path gets a fresh model with the unedited y = 2 at point 4, so reading -2 proves that
    // the value came from the file.
    SplineBezier& again = AddPath("route.hie");
    again.SetSequence(0);
    EXPECT_NEAR(again.GetControlPoint(4)->y, kFive[4].y - 4.0f, 1e-5f);
    EXPECT_NEAR(again.GetControlPoint(3)->y, kFive[3].y, 1e-5f);
    again.SetSequence(1);
    EXPECT_NEAR(again.GetControlPoint(1)->z, kThree[1].z, 1e-5f);
}

TEST_F(SplineEditorTest, PointFileNamesStayInsideTheFolder)
{
    // The limit applies to the name without its extension: 72 characters are accepted, 73 are not.
    const std::string longest(72, 'n');
    struct Case
    {
        std::string name;
        // The extension is replaced by .bin, or added if there is none. Slashes of both kinds, a
        // drive colon and a leading dot are each refused, and refusal is an empty result.
        std::string file;  // empty: refused
    } cases[] = {
        {"route.hie", "assets/modifiedsplines/route.bin"},
        {"route", "assets/modifiedsplines/route.bin"},
        {longest + ".hie", "assets/modifiedsplines/" + longest + ".bin"},
        {longest + "n.hie", ""},
        {"../escape.hie", ""},
        {".hidden", ""},
        {"sub/../../escape.hie", ""},
        {"levels\\route.hie", ""},
        {"/tmp/escape.hie", ""},
        {"c:escape.hie", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TSplineEditor::PointFileName(c.name.c_str()), c.file) << c.name;

    // A refused name writes nothing anywhere.
    AddPath("sub/../../escape.hie");
    EXPECT_FALSE(editor.SaveSelected());
    EXPECT_FALSE(sys_PathExists((sys_GetUserDir() + "/../escape.bin").c_str()));
    // Not even the folder may be created for a refused name.
    EXPECT_FALSE(sys_PathExists(UserFile("assets/modifiedsplines").c_str()));
}

TEST_F(SplineEditorTest, WithoutPathsKeysWorkAndNothingIsSaved)
{
    Enter(TSplineEditor::STATE_SAVE);
    // With no path there is nothing to save, but the state must still be left as after a real
    // save.
    Tap(select);
    EXPECT_EQ(editor.m_iState, TSplineEditor::STATE_MENU);
    EXPECT_FALSE(sys_PathExists(UserFile("assets/modifiedsplines").c_str()));
    Enter(TSplineEditor::STATE_SELECT_FILE);
    Tap(next);
    // A count of 0 has no range to wrap in, so the index has to stay at 0 and the selection is
    // null.
    EXPECT_EQ(editor.m_iSpline, 0);
    EXPECT_EQ(editor.GetSelectedSpline(), nullptr);
}

TEST_F(SplineEditorTest, DrawMarksTheSelectedPointAndKeepsTheCurrentSequence)
{
    SplineBezier& path = AddPath("route.hie");
    editor.m_iSequence = 1;
    editor.m_iControlPoint = -1;
    // The path is on sequence 0 while the editor has 1 selected. Draw needs the last point of
    // sequence 1 and must then put the path back on 0.
    path.SetSequence(0);
    // The arrow queue is global and may already hold entries, so the checks use the difference.
    const int32_t before = dbg_GetQueuedArrowCount();
    editor.Draw();
    // One arrow a world axis at the selected point; the path itself draws through its own hook.
    EXPECT_EQ(dbg_GetQueuedArrowCount() - before, 3);
    EXPECT_EQ(path.GetCurrentSequence(), 0);

    g_GameSwitches.DebugSwitches[SPLINE_EDITOR_DEBUG_SWITCH] = 0;
    editor.Draw();
    // Still 3 in total, so drawing with the switch off added none.
    EXPECT_EQ(dbg_GetQueuedArrowCount() - before, 3);
}

namespace
{
// Keeps the menu's lines in place of drawing them.
class LineRecorder : public TSplineEditor
{
public:
    using TSplineEditor::TSplineEditor;
    // Copies the text, so the recorded lines do not depend on the caller's buffer.
    void DrawLine(const char* text, uint32_t colour) override { lines.push_back({text, colour}); }
    struct Line
    {
        std::string text;
        uint32_t colour;
    };
    std::vector<Line> lines;
};
} // namespace

TEST_F(SplineEditorTest, MenuShowsEachStateWithItsSelectionHighlighted)
{
    // Detaches the fixture's own editor so that the paths below register with the recorder. It
    // also turns the switch off, which is why that is set again.
    SplineEditorTest::TearDown();
    LineRecorder menu(&finish, &previous, &next, &select, nullptr);
    SplineBezier::s_pEditor = &menu;
    g_GameSwitches.DebugSwitches[SPLINE_EDITOR_DEBUG_SWITCH] = 1;
    AddPath("first.hie");
    AddPath("second.hie");
    menu.m_iSpline = 1;
    menu.m_iSequence = 1;
    menu.m_iSpeed = 5;
    menu.m_iUpdateControl = 0;
    // Each selection gets a value that shows up as a known highlight below, for instance speed 5
    // for -Quad Speed and sequence 1 for line1.
    menu.m_iMenuItem = 8;

    struct Case
    {
        int32_t state;
        std::vector<std::string> texts;
        // For state 0 this is the menu item, 8; the heading and the path name after it bring the
        // list to eleven lines.
        int32_t highlighted;  // index into texts, -1 for none
    } cases[] = {
        {0, {"-Spline Editor", "-Select Spline File", "-Select Spline", "-Select Vertice", "-Move Spline",
             "-Move Vertice", "-Save Spline", "-Update Control", "-Set Speed", "--------- Current Spline:",
             "second.hie"}, 8},
        {1, {"first.hie", "second.hie"}, 1},
        {2, {"line0", "line1"}, 1},
        {3, {"Use PAGE UP/DOWN to select the ", "vertice you want. HOME to finish."}, -1},
        {6, {"Press HOME to save spline."}, -1},
        {7, {"-Dont Update Position", "-Update the Position"}, 0},
        {8, {"-Reverse", "-Stop", "-Half Speed", "-Normal Speed", "-Double Speed", "-Quad Speed", "-Warp Speed"}, 5},
    };
    for (const Case& c : cases)
    {
        menu.m_iState = c.state;
        menu.lines.clear();
        menu.Draw();
        // An ASSERT, because the loop below indexes the recorded lines by the expected count.
        ASSERT_EQ(menu.lines.size(), c.texts.size()) << "state " << c.state;
        for (size_t i = 0; i < c.texts.size(); ++i)
        {
            EXPECT_EQ(menu.lines[i].text, c.texts[i]) << "state " << c.state;
            // The two lines under the main menu are always bright.
            const bool bright = int32_t(i) == c.highlighted || (c.state == 0 && i >= 9);
            // The two colours differ only in the top byte, 0xFF for highlighted and 0 for the
            // rest.
            EXPECT_EQ(menu.lines[i].colour, bright ? 0xFFFFFFFFu : 0x00FFFFFFu) << "state " << c.state << " " << i;
        }
    }
    // The paths are registered with menu, a local, so they must go before it is destroyed. The
    // fixture's TearDown then finds an empty list.
    paths.clear();
}

namespace
{
// Keeps the screen rectangles the font draws, with their top-left corner's colour.
class RectRender : public RecordingRender
{
public:
    struct Rect
    {
        float x, y, w, h;
        uint32_t colour;
    };
    void DrawRect2D(float x, float y, float w, float h, const void* corners) override
    {
        uint32_t colour = 0;
        // The corner data arrives untyped with the first corner's colour in its first four bytes.
        std::memcpy(&colour, corners, 4);
        rects.push_back({x, y, w, h, colour});
    }
    std::vector<Rect> rects;
};
} // namespace

TEST_F(SplineEditorTest, MenuLinesAreScaledToTheViewport)
{
    RectRender render;
    // Twice 640 x 480 in both directions, so each expected coordinate is the menu's own value
    // times 2.
    render.Initialize(1280, 960, 32);
    TRender* saved = g_pRender;
    g_pRender = &render;
    TFontGlyph glyphs[FONT_GLYPH_COUNT] = {};
    for (int c = 32; c < 127; ++c)
        glyphs[c] = {0.0f, 0.0f, 0.01f, 0.01f, 4, 10, 0};
    const TBuffer descriptor = fnt_WriteDescriptor(glyphs);
    // Written before the asset manager is created and the font built, as the font loads its glyph
    // sizes from this asset.
    folders.WriteGame("assets/menu.ftc", std::vector<uint8_t>(descriptor.GetData(), descriptor.GetData() + descriptor.Size()));
    AssetMgr_Create();
    AssetMgr_AddStandardSources("");
    TFont font(&render, "menu");
    {
        TSplineEditor drawn(&finish, &previous, &next, &select, &font);
        drawn.m_iState = TSplineEditor::STATE_SELECT_VERTEX;
        drawn.Draw();
    }
    // Put back before the first ASSERT, which on failure would leave the test with the global
    // pointing at a local renderer.
    g_pRender = saved;

    // Two lines from (10, 100) in 640 x 480 units: twice that on this viewport, each 2 x 10 high,
    // neither highlighted.
    ASSERT_FALSE(render.rects.empty());
    float minX = 1e9f, minY = 1e9f, maxY = -1e9f, maxX = -1e9f;
    for (const RectRender::Rect& r : render.rects)
    {
        minX = std::min(minX, r.x);
        maxX = std::max(maxX, r.x + r.w);
        minY = std::min(minY, r.y);
        maxY = std::max(maxY, r.y + r.h);
        EXPECT_EQ(r.colour, 0x00FFFFFFu);
    }
    // The second line is the longer one: 33 characters of width 4, doubled, make 264, so the right
    // edge is at 284.
    const float widest = float(std::strlen("vertice you want. HOME to finish.") * 4 * 2);
    EXPECT_NEAR(minX, 20.0f, 0.5f);
    EXPECT_NEAR(maxX, 20.0f + widest, 0.5f);
    EXPECT_NEAR(minY, 200.0f, 0.5f);
    // The second line starts at 240 and its glyphs are 10 * 2 = 20 high.
    EXPECT_NEAR(maxY, 240.0f + 20.0f, 0.5f);
}
