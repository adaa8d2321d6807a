// The progress line's time left: when it is known, how it follows the rate,
// and how it reads.
#include "cli/ProgressLine.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr int64_t kMB = 1000000;

// Notes a steady rate from one moment to another, ten times a second, as the
// line redraws; returns the bytes done at the end.
int64_t RunSteady(cli::TimeLeft& left, double from, double to, int64_t doneAtFrom, double bytesPerSecond)
{
  int64_t done = doneAtFrom;
  for (double t = from + 0.1; t <= to + 1e-9; t += 0.1) {
    done = doneAtFrom + int64_t((t - from) * bytesPerSecond);
    left.Note(t, done);
  }
  return done;
}

TEST(TimeLeft, UnknownUntilACoupleOfSecondsAndSomeBytes)
{
  cli::TimeLeft left;
  RunSteady(left, 0, 1.9, 0, kMB);
  EXPECT_FALSE(left.Seconds(100 * kMB)) << "too early";

  cli::TimeLeft stuck;
  RunSteady(stuck, 0, 5, 0, 0);
  EXPECT_FALSE(stuck.Seconds(100 * kMB)) << "no bytes yet";

  cli::TimeLeft known;
  const int64_t done = RunSteady(known, 0, 3, 0, kMB);
  ASSERT_TRUE(known.Seconds(100 * kMB));
  EXPECT_NEAR(*known.Seconds(100 * kMB), double(100 * kMB - done) / kMB, 0.5);
  EXPECT_FALSE(known.Seconds(0)) << "a total that is not known";
  EXPECT_FALSE(known.Seconds(done)) << "done";
}

TEST(TimeLeft, FollowsTheRateSmoothly)
{
  cli::TimeLeft left;
  const int64_t total = 1000 * kMB;
  int64_t done = RunSteady(left, 0, 10, 0, 10 * kMB);
  const double steady = *left.Seconds(total);
  EXPECT_NEAR(steady, double(total - done) / (10 * kMB), 1);

  // A pause of a second lengthens it by less than a third, where the rate of
  // that second alone would say never.
  left.Note(11, done);
  const double afterPause = *left.Seconds(total);
  EXPECT_GT(afterPause, steady);
  EXPECT_LT(afterPause, steady * 1.3);

  // A lasting new rate is taken over within half a minute.
  done = RunSteady(left, 11, 40, done, 5 * kMB);
  EXPECT_NEAR(*left.Seconds(total), double(total - done) / (5 * kMB), 2);

  // A job that stalls for minutes has no estimate, rather than a wild one.
  left.Note(400, done);
  EXPECT_FALSE(left.Seconds(total));
}

TEST(TimeLeft, ReadsAsMinutesAndSecondsOrHours)
{
  const std::pair<double, const char*> cases[] = {
      {0.2, "0:01 left"},    {59, "0:59 left"},         {59.01, "1:00 left"},
      {61, "1:01 left"},     {3599, "59:59 left"},      {3600, "1:00:00 left"},
      {3723, "1:02:03 left"}, {99 * 3600 + 1, "99:00:01 left"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(cli::TimeLeftText(seconds), text) << seconds;
}

// The line names the stage of a job of several, and its bar never runs
// back, even when a stage starts counting from a total of its own.
TEST(ProgressText, NamesTheStageAndNeverRunsBack)
{
  using engine::Stage;
  struct Step {
    engine::Progress progress;
    const char* starts;
    int percent;
  };
  const Step steps[] = {
      {{0, 0, 0, 0, Stage::Checking}, "checking [", 0},
      {{0, 0, 49, 100, Stage::Checking}, "checking [", 49},
      {{0, 0, 98, 100, Stage::Checking}, "checking [", 98},
      {{0, 0, 83, 100, Stage::Rebuilding}, "rebuilding [", 98},
      {{0, 0, 100, 100, Stage::Rebuilding}, "rebuilding [", 100},
      {{0, 0, 1, 2, Stage::Recovery}, "recovery data [", 100},
  };
  double reached = 0;
  for (const Step& s : steps) {
    const std::string text = cli::ProgressText(s.progress, reached);
    EXPECT_EQ(text.rfind(s.starts, 0), 0u) << text;
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", s.percent);
    EXPECT_NE(text.find(percent), std::string::npos) << text;
  }
  double fresh = 0;
  EXPECT_EQ(cli::ProgressText({0, 0, 512, 2048, Stage::Copying}, fresh), "[######                  ]  25%  512 B / 2.0 KiB");
}

}  // namespace
