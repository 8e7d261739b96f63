#pragma once
// Car descriptor texts for the car tests, written section by section.
#include <string>

namespace cartest
{
// The skin list and defines file that DescText names: the second skin is selected and has no
// damaged texture.
constexpr const char* kSkins = "2 \"base\" \"base_d\" 0 \"Base\" \"blue\" \"NONE\" 1 \"Blue\"";
constexpr const char* kDefines = "#define BODY 2\n#define LIGHT_L 3\n#define WHEEL_FL 9\n#define FIRE 8\n"
                                 "#define EXHAUST 17\n#define body 5\n";

// One wheel's fifteen values: centred node, offset node, placement, steering, mass, spin inertia,
// suspension direction, top, bottom, tilt, radius, stiffness, damping.
inline std::string Wheel(const std::string& centred, const std::string& offset, int placement, int steering,
                  const std::string& massInertia = "20.0 1.5", const std::string& dir = "0.0 2.0 0.0",
                  const std::string& radius = "0.35")
{
    return centred + " " + offset + " " + std::to_string(placement) + " " + std::to_string(steering) + " " +
           massInertia + " " + dir + " -0.1 0.2 5.0 " + radius + " 30000.0 2000.0\n";
}

// A descriptor in sections; each test changes the one it is about.
struct DescText
{
    std::string header;
    std::string skins = "\"car.skins\"\n";
    std::string hierarchy = "\"car.hie\"\n";
    std::string defines = "\"car.h\"\n";
    std::string names = "\"car.dcol\" \"unused\" \"car.dmg\" \"horn\" \"NONE\"\n";
    std::string brakeLights = "\"lights\" 0.0 0.0 0.5 0.5 0.25\n2 \"LIGHT_L\" 4\n";
    std::string doorsBonnets = "1 6\n0\n";
    std::string body = "\"BODY\" \"x\" \"y\"\n";
    std::string fires = "2 7 \"FIRE\"\n";
    std::string gears = "3 -3.5 3.2 2.1\n";
    std::string engine = "3.9 1.0 2.0 3.0 900.0\n";
    std::string curves = "\"c1\" \"c2\" \"c3\" \"c4\" \"c5\" \"c6\" \"c7\" \"c8\"\n";
    std::string wheels = "4 0.3\n" + Wheel("\"WHEEL_FL\"", "10", 1, 1) + Wheel("11", "12", 1, 1) +
                         Wheel("13", "14", 3, 0) + Wheel("15", "16", 3, 0);

    std::string Text() const
    {
        return header + skins + hierarchy + defines + names + brakeLights + doorsBonnets + body + fires + gears +
               engine + curves + wheels;
    }
};
}  // namespace cartest
