// The garage end to end: from the free-driving hub's To Garage the garage opens with the player's car,
// the pointer buys an armour slot after the price question, and the fill that follows is refused for
// want of credits, in red on the message bar.
#include <string>

#include <gtest/gtest.h>

#include "tests/common/InOrder.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
using namespace e2e;

TEST(GarageSlots, TheHubsGarageBuysASlotAndRefusesAFillItCannotPay)
{
    TempDir user("garage_slots");
    // Nothing here looks at a picture: the run is drawn small (the pointer's counts move it in the
    // menus' own units, the same on any screen).
    ASSERT_NO_FATAL_FAILURE(MakeSmallWindowProfile(user));
    const ChildResult r =
        RunChild(GamePath(),
                 {"-fixedStep", "0.0333333", "-frames", "900", "-seed", "1", "-inputScript",
                  std::string(BKN_E2E_DATA_DIR) + "/garage_slots.txt"},
                 GameRunOptions(user.Path()));
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    // In this order.
    ASSERT_TRUE(InOrder(r.out, {
        "frontend: screen 11\n",
        "dialog: \"Buy a new Armour slot for $1500?\" -> 4\n",
        "garage: slot category=0 result=0 credits=3500\n",
        "dialog: \"Fill an empty Armour slot for $5000?\" -> 4\n",
        "garage: fill category=0 result=1 credits=3500\n",
        "message: \"Failed to fill Armour slot\" red\n",
        "message: \"Not enough cash\" red\n",
    }));
}
}  // namespace
