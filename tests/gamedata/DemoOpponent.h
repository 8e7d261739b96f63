#pragma once
// A computer opponent on the demo car, in play and wasted as given, for tests that look at only a
// few of its answers. The demo car's files must be found and the car's world be up (DemoDrivers
// brings it, as do the vehicle fixtures).
#include <cstdint>
#include <string>

#include "ai/TAIOpponent.h"
#include "gamedata/CarInfo.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "tools/demogen/DemoCity.h"

class DemoOpponent : public TAIOpponent
{
public:
    DemoOpponent(bool inPlay, bool wasted, bool cop = false) : TAIOpponent(0, &DemoCar(), nullptr, cop, false)
    {
        m_bInPlay = inPlay ? 1 : 0;
        m_bWasted = wasted ? 1 : 0;
    }
    // The demo car's database record.
    static CarInfo& DemoCar()
    {
        static CarInfo car = [] {
            const std::string record = std::string("NAME \"demo\" DESCRIPTOR \"") + DEMO_CAR_DESCRIPTOR + "\" END";
            const std::string strings = "DISPLAY_NAME \"Demo\" END";
            const TBuffer a(record.data(), int32_t(record.size()));
            const TBuffer b(strings.data(), int32_t(strings.size()));
            TLex la(a), lb(b);
            return CarInfo(la, lb);
        }();
        return car;
    }
};
