// The volume-name rule: what a split writes and what a join looks for.
#include "engine/files/Volumes.h"

#include <gtest/gtest.h>

using engine::IsFirstVolume;
using engine::JoinVolumeName;
using engine::ProposedJoinDestination;
using engine::SplitVolumeName;
using engine::VolumeNumber;

TEST(Volumes, Names)
{
  EXPECT_EQ(SplitVolumeName("/d/film.mkv", 1), "/d/film.mkv.00001");
  EXPECT_EQ(SplitVolumeName("/d/film.mkv", 65535), "/d/film.mkv.65535");
  EXPECT_EQ(SplitVolumeName("film", 42), "film.00042");
  // A join replaces the extension, so for a first volume both rules agree.
  EXPECT_EQ(JoinVolumeName("/d/film.mkv.00001", 2), "/d/film.mkv.00002");
  EXPECT_EQ(JoinVolumeName("/d/film.mkv", 2), "/d/film.00002");
  EXPECT_EQ(JoinVolumeName("/d.x/film", 2), "/d.x/film.00002");
  EXPECT_EQ(JoinVolumeName("/d/f.00001", 123456), "/d/f.123456");
}

TEST(Volumes, NumbersAndTheFirstVolume)
{
  struct Case {
    const char* path;
    std::optional<int64_t> number;
    std::optional<const char*> proposed;
  };
  const Case cases[] = {
      {"/d/film.mkv.00001", 1, "/d/film.mkv"},
      {"/d/film.mkv.00002", 2, std::nullopt},
      {"/d/f.123456", 123456, std::nullopt},
      {"/d/f.000007", std::nullopt, std::nullopt},  // not written as volume names are
      {"/d/f.0001", std::nullopt, std::nullopt},    // four digits
      {"/d/f.0000a", std::nullopt, std::nullopt},
      {"/d/.00001", 1, "/d/"},
      {"/d.00001/film", std::nullopt, std::nullopt},  // the full stop is in a folder
      {"film", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(VolumeNumber(c.path), c.number);
    EXPECT_EQ(IsFirstVolume(c.path), c.number == 1);
    const auto proposed = ProposedJoinDestination(c.path);
    ASSERT_EQ(proposed.has_value(), c.proposed.has_value());
    if (proposed) {
      EXPECT_EQ(*proposed, std::filesystem::path(*c.proposed));
    }
  }
}
