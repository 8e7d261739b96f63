#pragma once
// The scripted dialog back end: a test queues what the user does (clicks, check boxes, list and combo
// picks, typing, track bar moves, page changes, OK, Cancel, the close box) and looks at the dialog on
// the way (Inspect); RunModal, RunSheet and Pump play the queue against the dialog that is up. A modal
// dialog or sheet still running when the queue runs out is closed, as if the user gave up, so a test
// never hangs. Every call and every step is recorded, with whether the dialog took it. When a dialog
// or sheet ends, the state of its controls is kept for the test to read. Install it with
// dlg_SetBackend.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog/Dialog.h"
#include "platform/fake/FakeCalls.h"

enum class DlgCall : uint8_t
{
    RunModal,
    RunSheet,
    Open,
    Close,
    Pump,
    Click,
    Check,
    Select,
    SelectText,
    Type,
    Move,
    CloseBox,
    SelectPage,
    Ok,
    Cancel,
    Inspect,
    Wait,
    Focus,
    Count
};
const char* dlg_CallName(DlgCall call);

struct DlgRecord
{
    DlgCall call = DlgCall::RunModal;
    int32_t dialog = 0;  // the template id of the dialog it went to (a sheet: its current page)
    int32_t control = 0; // the control id of a step
    intptr_t value = 0;  // a step's index, state or position; an end result
    std::string text;    // a step's text; a failed call's error
    bool accepted = true; // false: the dialog refused the step, or the call failed as scripted
    std::string ToString() const;
};

// OK and Cancel of a step go to a sheet's buttons, or to the modal dialog's controls 1 and 2.
class DialogFakeBackend : public DialogBackend
{
public:
    const char* GetName() const override { return "fake"; }
    bool RunModal(Dialog& dlg) override;
    bool RunSheet(DlgSheet& sheet) override;
    bool Open(Dialog& dlg) override;
    void Close(Dialog& dlg) override;
    void Pump() override;

    // Script steps, played in order. A step goes to the running modal dialog, the sheet's current
    // page, or (from Pump) the modeless dialog of template id `target` (0: the last one opened).
    DialogFakeBackend& Click(int32_t id, int32_t target = 0);
    DialogFakeBackend& Check(int32_t id, bool checked, int32_t target = 0);
    DialogFakeBackend& Select(int32_t id, int32_t index, int32_t target = 0);
    DialogFakeBackend& SelectText(int32_t id, std::string text, int32_t target = 0);
    DialogFakeBackend& Type(int32_t id, std::string text, int32_t target = 0);
    DialogFakeBackend& Move(int32_t id, int32_t pos, int32_t target = 0);
    DialogFakeBackend& CloseBox(int32_t target = 0);
    DialogFakeBackend& SelectPage(size_t index);
    DialogFakeBackend& PressOk();
    DialogFakeBackend& PressCancel();
    // Time passes on the dialog's clock (its timers fire as they come due, each period counted).
    DialogFakeBackend& Wait(int32_t ms, int32_t target = 0);
    DialogFakeBackend& Focus(int32_t id, int32_t target = 0);
    DialogFakeBackend& Inspect(std::function<void(Dialog&)> look, int32_t target = 0);
    size_t PendingSteps() const { return m_Steps.size(); }
    // Off: Pump plays no steps, so a whole script waits for the modal dialogs and sheets (a program
    // run from a script file shows a modeless notice before its first modal dialog).
    void SetModelessSteps(bool on) { m_ModelessSteps = on; }
    void ClearSteps() { m_Steps.clear(); }

    // RunModal, RunSheet and Open can fail as scripted (the dialog is then not shown).
    void FailNext(DlgCall call, std::string error, int times = 1) { m_Failures.FailNext(call, std::move(error), times); }
    void ClearFailures() { m_Failures.Clear(); }

    const std::vector<DlgRecord>& Records() const { return m_Recorder.Records(); }
    size_t Count(DlgCall call) const { return m_Recorder.Count(call); }
    std::vector<DlgRecord> Find(DlgCall call) const { return m_Recorder.Find(call); }
    std::string Log() const { return m_Recorder.Log(); }
    // How many steps a dialog refused.
    size_t Refused() const;

    // The last modal dialog or modeless dialog that closed, as it was then; a sheet keeps each page.
    const std::vector<Dialog::ControlState>& LastControls() const { return m_LastControls; }
    const Dialog::ControlState* LastControl(int32_t id) const;
    const std::string& LastTitle() const { return m_LastTitle; }
    int32_t LastResult() const { return m_LastResult; }
    const std::vector<std::vector<Dialog::ControlState>>& LastPages() const { return m_LastPages; }

private:
    friend bool dlg_ParseScript(const char* text, size_t size, DialogFakeBackend& fake, std::string& error);
    struct Step
    {
        DlgCall call = DlgCall::Click;
        int32_t id = 0;
        intptr_t value = 0;
        std::string text;
        int32_t target = 0;
        std::function<void(Dialog&)> look;
    };
    DialogFakeBackend& Queue(Step step);
    void Play(const Step& step, Dialog* dlg, DlgSheet* sheet);
    void Keep(const Dialog& dlg);

    std::deque<Step> m_Steps;
    std::vector<Dialog*> m_Open;
    bool m_ModelessSteps = true;
    FakeRecorder<DlgRecord> m_Recorder;
    FakeFailures<DlgCall, std::string> m_Failures;
    std::vector<Dialog::ControlState> m_LastControls;
    std::vector<std::vector<Dialog::ControlState>> m_LastPages;
    std::string m_LastTitle;
    int32_t m_LastResult = 0;
};

// A script file's steps, one a line; '#' starts a comment line, blank lines are skipped, words are
// separated by blanks and the keywords are matched without regard to case:
//   click ID | check ID 0|1 | select ID INDEX | selecttext ID TEXT | type ID TEXT | move ID POS |
//   focus ID | page INDEX | wait MS | ok | cancel | close
// TEXT is the rest of the line (type may leave it empty). Queued onto `fake`; false, with the line
// and what is wrong in `error` and nothing queued, for a line that is none of these.
constexpr int32_t DLG_SCRIPT_MAX_WAIT = 600000; // ms, one step
constexpr size_t DLG_SCRIPT_MAX_STEPS = 100000;
bool dlg_ParseScript(const char* text, size_t size, DialogFakeBackend& fake, std::string& error);
