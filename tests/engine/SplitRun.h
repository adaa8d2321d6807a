#pragma once
// What the tests of the split and of its publish share: settings by size, a
// split run to its end with what it told, and a fixture whose faults end
// with each test.
#include "Scratch.h"

#include "engine/Job.h"
#include "engine/set/Split.h"
#include "platform/Faults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Volumes of volumeBytes each.
engine::SplitSettings Bytes(int64_t volumeBytes);

struct JobRun {
  engine::Outcome outcome = engine::Outcome::Cancelled;
  std::vector<engine::Progress> progress;
  std::string failure;
  engine::Warnings warnings;
};

// Splits with the settings; cancelAfter > 0 cancels after that many volumes.
JobRun Split(const fs::path& source, const engine::SplitSettings& settings, int cancelAfter = -1,
             const fs::path& folder = {});

class SplitEngine : public ::testing::Test {
protected:
  void TearDown() override { plat::faults::Clear(); }
  Scratch dir;
};
