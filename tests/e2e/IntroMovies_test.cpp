// The intro movies end to end: an unattended run skips them unless -introMovies asks for them; then
// the five movies of language 0 play in order, each to its end, before the front end opens.
#include <string>

#include <gtest/gtest.h>

#include "tests/common/InOrder.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
using namespace e2e;

TEST(IntroMovies, AFixedStepRunPlaysThemOnlyWhenAskedThenOpensTheFrontEnd)
{
    struct Case
    {
        bool movies;
    };
    for (const Case c : {Case{true}, Case{false}})
    {
        TempDir user("intro_movies");
        // The checks read the log: a small window draws the movies and the front end for less.
        ASSERT_NO_FATAL_FAILURE(MakeSmallWindowProfile(user));
        std::vector<std::string> args = {"-fixedStep", "0.0333333", "-frames", "400", "-seed", "1"};
        if (c.movies)
            args.push_back("-introMovies");
        const ChildResult r = RunChild(GamePath(), args, GameRunOptions(user.Path(), 200.0));
        ASSERT_TRUE(r.Exited(0)) << r.Describe();
        if (!c.movies)
        {
            EXPECT_EQ(r.out.find("movie: "), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("frontend: screen "), std::string::npos) << r.out;
            continue;
        }
        EXPECT_TRUE(InOrder(r.out, {"movie: VelName start\n", "movie: VelName end frames=",
                                    "movie: PellamName start\n", "movie: PellamName end frames=",
                                    "movie: Bkn2000Title start\n", "movie: Bkn2000Title end frames=",
                                    "movie: Bkn2000Narrative start\n", "movie: Bkn2000Narrative end frames=",
                                    "movie: Bkn2000Intro start\n", "movie: Bkn2000Intro end frames=45\n",
                                    "frontend: screen 0\n"}))
            << r.out;
        EXPECT_EQ(r.out.find("OndrelName"), std::string::npos) << "not in language 0's list";
        EXPECT_EQ(r.out.find("frontend: screen"), r.out.find("frontend: screen 0\n"))
            << "no screen opens before the movies end:\n"
            << r.out;
    }
}
} // namespace
