// Where the Dear ImGui back end's windows open: the place it asks the window layer for, and where they
// lie on an X display without a window manager (the outer test runs the inner one in a virtual X
// server of its own).
#include <gtest/gtest.h>

#include <string>

#include "platform/dialog/Dialog.h"
#include "platform/dialog/DialogImGui.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/WindowFake.h"
#include "tests/common/XvfbWindows.h"

namespace
{
constexpr const char* kInsideMarker = "BKN_TEST_DIALOG_ON_X";
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

DlgTemplate Page(const char* title)
{
    DlgTemplate t;
    t.title = title;
    t.width = 420;
    t.height = 310;
    t.Add(DlgControlKind::Button, 1, "&Play", 320, 270, 90, 24, DLG_DEFAULT_BUTTON);
    return t;
}

// The window layer's fake stands in for the whole test; it makes windows of no SDL window, so that each
// dialog fails to show once it has asked for its window.
class FakeWindowLayer
{
public:
    FakeWindowLayer() { wnd_SetBackend(&m_Fake); }
    ~FakeWindowLayer() { wnd_SetBackend(nullptr); }
    FakeWindowLayer(const FakeWindowLayer&) = delete;
    FakeWindowLayer& operator=(const FakeWindowLayer&) = delete;
    WndFakeBackend& Fake() { return m_Fake; }

private:
    WndFakeBackend m_Fake;
};

TEST(DialogPlacement, EveryDialogWindowIsAskedForCentred)
{
    FakeWindowLayer layer;
    dlg_SetBackend(nullptr);
    // A test driving the frames: the dialogs are shown even headless.
    dlg_ImGuiSetFrameHook([](const DlgFrame&) {});
    DlgSheet sheet("Options", {DlgPage{Page("Video"), nullptr, 0}});
    const int32_t modal = dlg_RunModal(Page("Display set-up"), nullptr);
    const int32_t sheetResult = dlg_RunSheet(sheet);
    const bool modeless = dlg_CreateModeless(Page("Console"), nullptr) != nullptr;
    dlg_ImGuiSetFrameHook(nullptr);
    EXPECT_EQ(modal, DLG_FAILED);
    EXPECT_EQ(sheetResult, DLG_FAILED);
    EXPECT_FALSE(modeless);

    const std::vector<WndRecord> made = layer.Fake().Find(WndCall::Create);
    ASSERT_EQ(made.size(), 3u) << layer.Fake().Log();
    const char* titles[] = {"Display set-up", "Options", "Console"};
    for (size_t i = 0; i < made.size(); ++i)
    {
        EXPECT_EQ(made[i].text, titles[i]);
        EXPECT_TRUE(made[i].flags & WND_CENTERED) << made[i].ToString();
    }
}

TEST(InsideXvfbDialog, ModalDialogsAndSheetsOpenCentred)
{
    if (!std::getenv(kInsideMarker))
        GTEST_SKIP() << "runs inside the virtual X server only (DialogOnX.*)";
    const XWindowGeometry root = XRootGeometry();
    ASSERT_EQ(root.width, kScreenWidth) << root.info;
    ASSERT_EQ(root.height, kScreenHeight) << root.info;

    // Looked at once the window has been drawn a few times, then closed.
    XWindowGeometry seen;
    auto lookThenClose = [&](const char* title) {
        return [&seen, title](const DlgFrame& f) {
            if (f.frame != 3)
                return;
            seen = XWindowNamed(title, 10.0);
            if (f.sheet)
                f.sheet->UserCancel();
            else
                f.dialog->UserClose();
        };
    };
    auto expectCentred = [](const XWindowGeometry& g) {
        ASSERT_TRUE(g.found) << g.info;
        EXPECT_TRUE(g.OnScreen(kScreenWidth, kScreenHeight)) << g.info;
        EXPECT_LE(g.OffCentreX(kScreenWidth), 1) << g.info;
        EXPECT_LE(g.OffCentreY(kScreenHeight), 1) << g.info;
    };

    dlg_ImGuiSetFrameHook(lookThenClose("Display set-up"));
    EXPECT_EQ(dlg_RunModal(Page("Display set-up"), nullptr), DLG_CANCEL);
    {
        SCOPED_TRACE("modal dialog");
        expectCentred(seen);
        EXPECT_EQ(seen.width, 420);
        EXPECT_EQ(seen.height, 310);
    }

    seen = XWindowGeometry();
    dlg_ImGuiSetFrameHook(lookThenClose("Options"));
    DlgSheet sheet("Options", {DlgPage{Page("Video"), nullptr, 0}, DlgPage{Page("Sound"), nullptr, 0}});
    EXPECT_EQ(dlg_RunSheet(sheet), 0);
    {
        SCOPED_TRACE("property sheet");
        expectCentred(seen);
    }
    dlg_ImGuiSetFrameHook(nullptr);
}

TEST(DialogOnX, OpensCentredOnTheScreen)
{
    const std::string missing = MissingXvfbTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    const ChildResult run = RunTestsUnderX("InsideXvfbDialog.*", kInsideMarker, kScreenWidth, kScreenHeight);
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
}
} // namespace
