// The viewer's car view, headless: a car of the car tool's crash drawn alone at the origin from its
// left, and the screen box it prints for the front half of the car's body box, which the picture
// bears out: before the crash the car's paint fills the box and ends at its front edge; after it the
// crushed front shows otherwise inside that box, as the stored picture of it does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// After a change meant to alter it, the picture of the crashed car is made again with the viewer
// (SDL_VIDEODRIVER=offscreen, an empty BKN_USER_DIR, CrashArguments(240, the reference's path)) and
// looked at before it is kept.
constexpr const char* kCrashReference = "car_view_crash_320x240.tga";
// As the viewer's other pictures: another CPU or driver build may round an edge differently.
constexpr int32_t kChannelThreshold = 24;
constexpr double kMaxMeanDifference = 0.5;
constexpr double kMaxShareOff = 0.002;

std::vector<std::string> CrashArguments(int frames, const std::string& shot)
{
    return {"--frames", std::to_string(frames), "--size", "320x240", "--windowed", "--no-text", "--car", "crash",
            "--car-view", "1", "--screenshot", shot};
}

struct Box
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The front box the run printed; false when it printed none.
bool ReadBox(const std::string& out, Box& box)
{
    const size_t at = out.find("car view: front=");
    return at != std::string::npos &&
           std::sscanf(out.c_str() + at, "car view: front=%d,%d,%d,%d", &box.x0, &box.y0, &box.x1, &box.y1) == 4;
}

bool IsPaint(const TImage& image, int x, int y)
{
    const uint8_t* rgba = image.m_Pixels.GetData() + 4 * (y * image.m_Width + x);
    const int r = rgba[0], g = rgba[1], b = rgba[2];
    // The deep blue of the selected skin; the sky is a paler blue.
    return b > 100 && r < 80 && b > r + 60 && b > g + 40;
}

int PaintIn(const TImage& image, int x0, int y0, int x1, int y1)
{
    int count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, image.m_Height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, image.m_Width); ++x)
            count += IsPaint(image, x, y) ? 1 : 0;
    return count;
}

// Pixels inside the box where the two pictures lie more than the threshold apart.
int DifferentIn(const TImage& a, const TImage& b, const Box& box)
{
    int count = 0;
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, a.m_Height); ++y)
        for (int x = std::max(box.x0, 0); x < std::min(box.x1, a.m_Width); ++x)
        {
            const uint8_t* pa = a.m_Pixels.GetData() + 4 * (y * a.m_Width + x);
            const uint8_t* pb = b.m_Pixels.GetData() + 4 * (y * b.m_Width + x);
            int worst = 0;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(pa[c]) - int(pb[c])));
            count += worst > kChannelThreshold ? 1 : 0;
        }
    return count;
}
}  // namespace

// Three frames in, long before the crash.
TEST(HieviewCarView, TheFrontBoxCoversTheFrontHalfOfTheCarDrawnAlone)
{
    TempDir user("bkn_e2e_hieview_car_view");
    const std::string shot = user.Path() + "/car1.tga";
    const ChildResult run = e2e::RunHieview(user.Path(), CrashArguments(3, shot));
    ASSERT_TRUE(run.Exited(0)) << run.Describe();
    Box box;
    ASSERT_TRUE(ReadBox(run.out, box)) << run.out;
    const int x0 = box.x0, y0 = box.y0, x1 = box.x1, y1 = box.y1;
    const TImage image = e2e::ReadTarga(shot);
    ASSERT_EQ(image.m_Width, kWidth);
    ASSERT_EQ(image.m_Height, kHeight);

    // Seen from its left the car's front is on the left; the body box's middle is the view's.
    EXPECT_GE(x0, 0);
    EXPECT_GE(y0, 0);
    EXPECT_LT(x0, x1);
    EXPECT_LT(y0, y1);
    EXPECT_LE(y1, kHeight);
    EXPECT_NEAR(x1, kWidth / 2, 1);
    // The paint fills a good part of the box, nothing of the car lies ahead of it, and its rear half
    // lies behind it.
    const int inside = PaintIn(image, x0, y0, x1, y1);
    EXPECT_GT(inside, (x1 - x0) * (y1 - y0) / 4) << run.out;
    EXPECT_EQ(PaintIn(image, 0, 0, x0 - 1, kHeight), 0);
    EXPECT_GT(PaintIn(image, x1 + 1, y0, kWidth, y1), inside / 2);
}

// After the crash (at 6.48 s) the computer car's front is crushed in: inside the same front box the
// picture is another, with less of the paint, and it is the stored one.
TEST(HieviewCarView, TheCrashedFrontShowsOtherwiseInsideTheFrontBox)
{
    TempDir user("bkn_e2e_hieview_car_view_crash");
    const std::string before = user.Path() + "/before.tga", after = user.Path() + "/after.tga";
    const ChildResult early = e2e::RunHieview(user.Path(), CrashArguments(3, before));
    const ChildResult late = e2e::RunHieview(user.Path(), CrashArguments(240, after));
    ASSERT_TRUE(early.Exited(0)) << early.Describe();
    ASSERT_TRUE(late.Exited(0)) << late.Describe();
    Box box, lateBox;
    ASSERT_TRUE(ReadBox(early.out, box)) << early.out;
    ASSERT_TRUE(ReadBox(late.out, lateBox)) << late.out;
    // The body box is the collision shape's, which the dents leave alone.
    EXPECT_EQ(lateBox.x0, box.x0);
    EXPECT_EQ(lateBox.y0, box.y0);
    EXPECT_EQ(lateBox.x1, box.x1);
    EXPECT_EQ(lateBox.y1, box.y1);

    const TImage a = e2e::ReadTarga(before), b = e2e::ReadTarga(after);
    ASSERT_EQ(a.m_Width, kWidth);
    ASSERT_EQ(b.m_Width, kWidth);
    ASSERT_EQ(a.m_Height, kHeight);
    ASSERT_EQ(b.m_Height, kHeight);
    const int area = (box.x1 - box.x0) * (box.y1 - box.y0);
    EXPECT_GT(DifferentIn(a, b, box), area / 8);
    EXPECT_LT(PaintIn(b, box.x0, box.y0, box.x1, box.y1), PaintIn(a, box.x0, box.y0, box.x1, box.y1) / 2);

    const TImage reference = e2e::ReadTarga(e2e::ReferenceDir() + "/" + kCrashReference);
    ASSERT_FALSE(reference.IsEmpty()) << "the reference picture " << kCrashReference << " cannot be read";
    const e2e::ImageDifference d = e2e::CompareImages(b, reference, kChannelThreshold);
    ASSERT_TRUE(d.comparable);
    if (d.meanChannel > kMaxMeanDifference || d.pixelsOff > int32_t(d.pixels * kMaxShareOff))
    {
        const std::string kept = std::string(BKN_E2E_OUTPUT_DIR) + "/car_view_crash.actual.tga";
        std::error_code ec;
        std::filesystem::copy_file(after, kept, std::filesystem::copy_options::overwrite_existing, ec);
        ADD_FAILURE() << "the crashed car differs from " << kCrashReference << ": " << d.Describe() << " (kept as "
                      << kept << ")";
    }
}

TEST(HieviewCarView, ACarTheDriveDoesNotHaveIsRefused)
{
    TempDir user("bkn_e2e_hieview_car_view_bad");
    const std::vector<std::vector<std::string>> bad = {
        {"--car", "throttle", "--car-view", "1"}, {"--car-view", "0"}, {"--car", "crash", "--car-view", "2"}};
    for (const auto& arguments : bad)
    {
        std::vector<std::string> all = arguments;
        all.insert(all.end(), {"--frames", "1"});
        const ChildResult run = e2e::RunHieview(user.Path(), all);
        EXPECT_TRUE(run.Exited(2)) << arguments[0] << ": " << run.Describe();
    }
}
