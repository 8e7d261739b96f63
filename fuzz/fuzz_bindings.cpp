// The bindings file the program writes for the player: any bytes either load whole or change nothing,
// and a block that loads saves to bytes that load into a fresh manager to the same keys and save
// again to the same bytes.
#include <cstring>
#include <vector>

#include "fuzz/FuzzCommon.h"
#include "library/input/InputBindingsFile.h"
#include "library/input/TInputManager.h"
#include "platform/input/InputFake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static InpFakeBackend* s_pFake = [] {
        auto* fake = new InpFakeBackend;
        fake->AddJoystick("Pad");
        inp_SetBackend(fake);
        return fake;
    }();
    // The fake records every call; a long run must not keep them all.
    s_pFake->ClearRecords();
    TInputManager manager(nullptr, true);
    const char* names[] = {"Accelerate", "Brake", "Left", "Right", "Pause"};
    for (int i = 0; i < 5; ++i)
        manager.AddControl(0x10 + i, names[i], i != 4, false);
    TInputCarOptions options;
    if (!input_ApplyBindingsFile(manager, options, data, size))
    {
        for (int i = 0; i < 5; ++i)
            if (manager.GetControl(i)->GetKeyText()[0] != "QWERT"[i] || manager.GetControl(i)->GetKeyText()[1])
                fuzz::Broken("a refused file changed a binding");
        return 0;
    }
    for (int i = 0; i < 5; ++i)
    {
        TInputControl* c = manager.GetControl(i);
        (void)c->GetValue();
        (void)c->IsDown();
        (void)c->HasChanged();
    }
    manager.Poll(0.04f);
    std::vector<uint8_t> saved;
    if (!input_WriteBindingsFile(manager, options, saved))
        fuzz::Broken("loaded bindings cannot be saved");
    // Loaded into a fresh manager, the saved file gives the same controls, which save the same bytes.
    TInputManager fresh(nullptr, true);
    for (int i = 0; i < 5; ++i)
        fresh.AddControl(0x10 + i, names[i], i != 4, false);
    TInputCarOptions freshOptions;
    if (!input_ApplyBindingsFile(fresh, freshOptions, saved.data(), saved.size()))
        fuzz::Broken("saved bindings do not load");
    for (int i = 0; i < 5; ++i)
        if (fresh.IsControlBound(i) != manager.IsControlBound(i) ||
            (manager.IsControlBound(i) &&
             std::strcmp(fresh.GetControlKeyText(i), manager.GetControlKeyText(i)) != 0))
            fuzz::Broken("saved bindings load back to other keys");
    std::vector<uint8_t> again;
    if (!input_WriteBindingsFile(fresh, freshOptions, again) || again != saved)
        fuzz::Broken("saved bindings save again to other bytes");
    return 0;
}
