// The block's sign in the viewer, headless: its texture-animation script stepped with the frames, the
// picture it leaves against the stored one, and that the sign changes nothing but its board.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/TempDir.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
// After a change meant to alter the picture, the reference is made again with the viewer itself
// (SDL_VIDEODRIVER=offscreen, an empty BKN_USER_DIR, the arguments below with --sign and
// --screenshot tests/e2e/reference/democity_sign_320x240.tga) and looked at before it is kept.
// Forty frames run 1.3 s: the script has stepped past its first texture.
constexpr const char* kReference = "democity_sign_320x240.tga";
std::vector<std::string> ShotArguments(const std::string& shot, bool sign)
{
    std::vector<std::string> a = {"--frames", "40", "--size", "320x240", "--windowed", "--screenshot", shot};
    if (sign)
        a.push_back("--sign");
    return a;
}

// As for the block's own picture: the tolerance only covers another build rounding an edge.
constexpr int32_t kChannelThreshold = 24;
constexpr double kMaxMeanDifference = 0.5;
constexpr double kMaxShareOff = 0.002;
// The board covers well under this share of the picture.
constexpr double kMaxBoardShare = 0.02;
}  // namespace

TEST(HieviewSign, TheSignRunsOnTheBlockAndLeavesTheStoredPicture)
{
    TempDir user("bkn_e2e_sign");
    const ChildResult r = e2e::RunHieview(user.Path(), ShotArguments(user / "sign.tga", true));
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const TImage shot = e2e::ReadTarga(user / "sign.tga");
    ASSERT_FALSE(shot.IsEmpty());
    const TImage reference = e2e::ReadTarga(e2e::ReferenceDir() + "/" + kReference);
    ASSERT_FALSE(reference.IsEmpty()) << "the reference picture " << kReference << " cannot be read";
    const e2e::ImageDifference d = e2e::CompareImages(shot, reference, kChannelThreshold);
    ASSERT_TRUE(d.comparable);
    if (d.meanChannel > kMaxMeanDifference || d.pixelsOff > int32_t(d.pixels * kMaxShareOff))
    {
        const std::string kept = std::string(BKN_E2E_OUTPUT_DIR) + "/sign.actual.tga";
        std::error_code ec;
        std::filesystem::copy_file(user / "sign.tga", kept, std::filesystem::copy_options::overwrite_existing, ec);
        ADD_FAILURE() << "the screenshot differs from " << kReference << ": " << d.Describe() << " (kept as " << kept << ")";
    }

    // The same frame without the sign: only the board's pixels differ.
    const ChildResult plain = e2e::RunHieview(user.Path(), ShotArguments(user / "plain.tga", false));
    ASSERT_TRUE(plain.Exited(0)) << plain.Describe();
    const e2e::ImageDifference board = e2e::CompareImages(shot, e2e::ReadTarga(user / "plain.tga"), kChannelThreshold);
    ASSERT_TRUE(board.comparable);
    EXPECT_GT(board.pixelsOff, 0) << "the sign is not drawn";
    EXPECT_LT(board.pixelsOff, int32_t(board.pixels * kMaxBoardShare)) << board.Describe();
}
