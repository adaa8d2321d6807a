// The recovery files that a split makes from the bytes as it copies them
// are those that reading the volumes back makes, byte for byte, on every
// instruction set that the machine has and on the plain code.
#include <gtest/gtest.h>

#include <map>

#include "Scratch.h"
#include "engine/recovery/Gf16.h"
#include "engine/digest/Md5Lanes.h"
#include "engine/set/Split.h"
#include "engine/recovery/Create.h"
#include "platform/Paths.h"

namespace {

using engine::GfIsa;
using engine::LaneIsa;

struct Shape {
  const char* what;
  int64_t size;
  int64_t volume;
  int64_t recovery;
  bool percent = false;
  int64_t sliceSize = 0;  // the default when 0
  // On every instruction set; the limits, which test the slices' places and
  // not the kernels, on the fastest alone.
  bool everySet = true;
};

// The recovery files of a folder, by name.
std::map<std::string, std::string> RecoveryFiles(const fs::path& folder)
{
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".par2") files[entry.path().filename().string()] = ReadAll(entry.path());
  return files;
}

// What reading the split's volumes back makes, on the plain code.
std::map<std::string, std::string> ReadBack(const engine::SplitPlan& plan, const Scratch& dir)
{
  engine::ForceGfIsa(GfIsa::Plain);
  engine::ForceLaneIsa(LaneIsa::Scalar);
  std::vector<engine::par2::SetFile> files;
  for (int64_t n = 1; n <= plan.volumes; ++n)
    files.push_back({plan.VolumeName(n), plat::DisplayPath(plat::NameOf(plan.VolumeName(n)))});
  engine::par2::CreateOptions options;
  options.sliceSize = uint64_t(plan.sliceSize);
  options.recoverySlices = plan.recoverySlices;
  fs::create_directory(dir.Path("back"));
  auto made = engine::par2::CreateRecoveryFiles(files, dir.Path("back") / "f", options);
  engine::ForceGfIsa(std::nullopt);
  engine::ForceLaneIsa(std::nullopt);
  std::map<std::string, std::string> back;
  for (const auto& out : *made) back[out->FinalName().filename().string()] = ReadAll(out->TempName());
  return back;
}

TEST(OnePassRecovery, FilesAsReadingTheVolumesBackMakesThem)
{
  const Shape shapes[] = {
      {"the last volume short, slices of whole blocks", 3 * 65536 + 5, 65536, 2, false, 16384},
      {"slices not of whole blocks, an odd size", 1000003, 100000, 3},
      {"one volume", 5000, 5000, 1},
      {"a slice size that does not divide the volume", 10 * 1002 + 7, 1002, 2},
      {"slices of a chunk and a half", 5 * 98304 + 100, 98304 * 2, 1, false, 98304},
      {"the most input slices", 32768 * 64, 65536, 1, true, 64, false},
      {"the most recovery slices", 64, 16, 20000, false, 0, false},
      {"a share of the slices", 40 * 4096 + 12, 4096, 10, true},
  };
  std::vector<GfIsa> gf;
  for (const GfIsa isa : {GfIsa::Plain, GfIsa::Ssse3, GfIsa::Avx2, GfIsa::Avx512, GfIsa::Gfni})
    if (engine::Supported(isa)) gf.push_back(isa);
  std::vector<LaneIsa> lanes;
  for (const LaneIsa isa : {LaneIsa::Scalar, LaneIsa::Sse2, LaneIsa::Avx2, LaneIsa::Avx512})
    if (engine::Supported(isa)) lanes.push_back(isa);
  // Each field set with the widest lanes, each lane set with the fastest
  // field set.
  std::vector<std::pair<GfIsa, LaneIsa>> sets;
  for (const GfIsa isa : gf) sets.emplace_back(isa, lanes.back());
  for (const LaneIsa isa : lanes) sets.emplace_back(gf.back(), isa);

  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    Scratch dir;
    const fs::path source = dir.Write("f", Pattern(shape.size, int(shape.size % 97)));
    engine::SplitSettings settings;
    settings.volumeBytes = shape.volume;
    settings.recovery = shape.recovery;
    settings.recoveryPercent = shape.percent;
    settings.sliceSize = shape.sliceSize;
    fs::create_directory(dir.Path("split"));
    const engine::SplitPlan plan = engine::PlanSplit(source, dir.Path("split"), settings);
    ASSERT_GT(plan.recoverySlices, 0u);
    engine::par2::CreateOptions options;
    options.sliceSize = uint64_t(plan.sliceSize);
    options.recoverySlices = plan.recoverySlices;
    ASSERT_TRUE(engine::par2::OnePassRecovery::Fits(options));
    ASSERT_EQ(engine::RunSplit(plan, {}, {}), engine::Outcome::Done);
    const std::map<std::string, std::string> back = ReadBack(plan, dir);
    ASSERT_FALSE(back.empty());
    for (const auto& [gfIsa, laneIsa] : shape.everySet ? sets : decltype(sets){{gf.back(), lanes.back()}}) {
      SCOPED_TRACE("field " + std::to_string(int(gfIsa)) + ", lanes " + std::to_string(int(laneIsa)));
      engine::ForceGfIsa(gfIsa);
      engine::ForceLaneIsa(laneIsa);
      const engine::Outcome outcome = engine::RunSplit(plan, {}, {});
      engine::ForceGfIsa(std::nullopt);
      engine::ForceLaneIsa(std::nullopt);
      ASSERT_EQ(outcome, engine::Outcome::Done);
      const std::map<std::string, std::string> made = RecoveryFiles(dir.Path("split"));
      ASSERT_EQ(made.size(), back.size());
      for (const auto& [name, bytes] : back) {
        ASSERT_TRUE(made.contains(name)) << name;
        EXPECT_TRUE(made.at(name) == bytes) << name << " differs";
      }
    }
  }
}

}  // namespace

namespace {

// Without a checksum file the volumes still go through memory, once, and
// their recovery files are the same.
TEST(OnePassRecovery, WithoutChecksumsTheSameFiles)
{
  Scratch dir;
  const fs::path source = dir.Write("f", Pattern(300000, 3));
  engine::SplitSettings settings;
  settings.volumeBytes = 65536;
  settings.recovery = 2;
  settings.checksums = false;
  fs::create_directory(dir.Path("split"));
  const engine::SplitPlan plan = engine::PlanSplit(source, dir.Path("split"), settings);
  ASSERT_EQ(engine::RunSplit(plan, {}, {}), engine::Outcome::Done);
  EXPECT_EQ(Listing(dir.Path("split")),
            "f.00001 f.00002 f.00003 f.00004 f.00005 f.par2 f.vol0+1.par2 f.vol1+2.par2 f.vol3+4.par2 f.vol7+1.par2");
  EXPECT_TRUE(RecoveryFiles(dir.Path("split")) == ReadBack(plan, dir));
}

}  // namespace
