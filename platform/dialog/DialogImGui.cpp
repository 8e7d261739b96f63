#include "platform/dialog/DialogImGui.h"

namespace
{
class ImGuiBackend : public DialogBackend
{
public:
    const char* GetName() const override { return "imgui"; }
    bool RunModal(Dialog&) override { return false; }
    bool RunSheet(DlgSheet&) override { return false; }
    bool Open(Dialog&) override { return false; }
    void Close(Dialog&) override {}
    void Pump() override {}
};
} // namespace

DialogBackend* dlg_ImGuiBackend()
{
    static ImGuiBackend backend;
    return &backend;
}

void dlg_ImGuiSetFrameHook(DlgFrameHook) {}
bool dlg_ImGuiReadPixels(std::vector<uint8_t>&, int32_t&, int32_t&) { return false; }
void dlg_ImGuiSetMouse(bool, float, float, bool) {}
bool dlg_ImGuiControlRect(int32_t, float&, float&, float&, float&) { return false; }
