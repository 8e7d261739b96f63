// The spline editor's keys are the four placement actions of the game controls, in its order.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/controls/SplineEditorKeys.h"
#include "library/input/TInputManager.h"
#include "tests/core_controls/ControlsFixture.h"

namespace
{
class SplineEditorKeysTest : public ControlsFixture
{
protected:
    void Release() override { controls.reset(); }
    std::unique_ptr<GameControls> controls;
};
} // namespace

TEST_F(SplineEditorKeysTest, KeysAreThePlacementActions)
{
    controls = std::make_unique<GameControls>(nullptr);
    SplineEditorKeys keys(*controls);
    const struct
    {
        const SplineEditorInputKey& key;
        const char* name;
    } cases[] = {
        {keys.finish, "Movable object placement select"},
        {keys.previous, "Movable object placement up"},
        {keys.next, "Movable object placement down"},
        {keys.select, "Movable object place"},
    };
    for (const auto& c : cases)
    {
        ASSERT_NE(c.key.GetControl(), nullptr) << c.name;
        EXPECT_STREQ(c.key.GetControl()->GetName(), c.name);
        // Nothing is pressed in a test run.
        EXPECT_FALSE(c.key.IsDown()) << c.name;
    }
    // An unbound action never reports a key.
    SplineEditorInputKey none(nullptr);
    EXPECT_FALSE(none.IsDown());
    EXPECT_FALSE(none.HasChanged());
}
