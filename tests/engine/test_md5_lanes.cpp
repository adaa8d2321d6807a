// MD5 in lanes against the plain path on every instruction set that the
// machine has, and the digests of many files at once with their failures and cancel.
#include "Scratch.h"

#include "engine/digest/FileDigests.h"
#include "engine/digest/FileHash.h"
#include "engine/digest/Md5Lanes.h"
#include "platform/CacheProbe.h"
#include "platform/Errors.h"
#include "platform/Faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#define OPENSSL_SUPPRESS_DEPRECATED  // MD5() is the plain reference
#include <openssl/md5.h>

namespace faults = plat::faults;
using engine::LaneIsa;

namespace {

std::string Hex(const engine::Md5Digest& d)
{
  return std::string(engine::HexDigest(d).data());
}

// The digest of the file by the single-stream engine.
std::string FileMd5(const fs::path& file)
{
  engine::Md5 md5;
  engine::HashFile(file, md5);
  return Hex(md5.Final());
}

std::string OpenSslMd5(const std::string& bytes)
{
  engine::Md5Digest md;
  MD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), md.data());
  return Hex(md);
}

// "f<n>" (spelt so that GCC 12 sees no overlap in it).
std::string Numbered(int n)
{
  std::string name = "f";
  name += std::to_string(n);
  return name;
}

const char* Name(LaneIsa isa)
{
  switch (isa) {
  case LaneIsa::Scalar: return "Scalar";
  case LaneIsa::Sse2: return "Sse2";
  case LaneIsa::Avx2: return "Avx2";
  case LaneIsa::Avx512: return "Avx512";
  }
  return "?";
}

// The sets that this machine runs, each forced in turn; the scalar one always.
std::vector<LaneIsa> SupportedSets()
{
  std::vector<LaneIsa> sets;
  for (const LaneIsa isa : {LaneIsa::Scalar, LaneIsa::Sse2, LaneIsa::Avx2, LaneIsa::Avx512})
    if (engine::Supported(isa)) sets.push_back(isa);
  return sets;
}

class Lanes : public ::testing::TestWithParam<LaneIsa> {
protected:
  void TearDown() override { engine::ForceLaneIsa(std::nullopt); }
};

std::string IsaName(const ::testing::TestParamInfo<LaneIsa>& info)
{
  return Name(info.param);
}

}  // namespace

// Messages of lengths on and around the block and padding edges, then random
// ones, through every count of lanes in use. Each step gives each lane a
// random run of its whole blocks, or nothing, or the rest of its message
// with its end, so that lanes leave the lockstep at their own times and end
// alone; a lane that ended takes the next message. Every digest is the plain
// Md5's.
TEST_P(Lanes, UpdateMatchesThePlainPath)
{
  const LaneIsa isa = GetParam();
  std::mt19937 rng(1321);
  std::vector<size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 183, 184, 1000, 4096};
  for (int i = 0; i < 40; ++i) lengths.push_back(rng() % (i % 4 == 0 ? 20000 : 700));

  engine::Md5Lanes md5(isa);
  ASSERT_EQ(md5.Width(), engine::LaneWidth(isa));
  for (size_t used = 1; used <= md5.Width(); ++used) {
    SCOPED_TRACE(std::to_string(used) + " lanes");
    std::deque<std::string> queue;
    for (size_t i = 0; i < lengths.size(); ++i) queue.push_back(Pattern(int64_t(lengths[(i + used) % lengths.size()]), int(i)));
    std::vector<std::string> message(used);
    std::vector<size_t> at(used);
    std::vector<bool> busy(used, false);
    size_t checked = 0;
    for (;;) {
      for (size_t l = 0; l < used; ++l)
        if (!busy[l] && !queue.empty()) {
          message[l] = std::move(queue.front());
          queue.pop_front();
          at[l] = 0;
          busy[l] = true;
        }
      if (std::none_of(busy.begin(), busy.end(), [](bool b) { return b; })) break;
      engine::LaneBytes bytes[engine::kMaxLanes];
      for (size_t l = 0; l < used; ++l) {
        if (!busy[l]) continue;
        const auto* data = reinterpret_cast<const uint8_t*>(message[l].data()) + at[l];
        const size_t left = message[l].size() - at[l];
        switch (rng() % 4) {
        case 0:  // sits the step out, with no bytes or none at all
          if (rng() % 2) bytes[l] = {data, 0, false};
          break;
        case 1: bytes[l] = {data, left, true}; break;
        default:
          if (left < 64) bytes[l] = {data, left, true};
          else bytes[l] = {data, (1 + rng() % (left / 64)) * 64, false};
        }
      }
      engine::Md5Digest digests[engine::kMaxLanes];
      md5.Update({bytes, used}, digests);
      for (size_t l = 0; l < used; ++l) {
        if (!bytes[l].ends) {
          at[l] += bytes[l].size;
          continue;
        }
        ASSERT_EQ(Hex(digests[l]), Hex(engine::Md5::Hash(message[l].data(), message[l].size())))
            << "length " << message[l].size() << " in lane " << l;
        ++checked;
        busy[l] = false;
      }
    }
    EXPECT_EQ(checked, lengths.size());
  }
}

// Many files: sizes around the reads of 16 lanes (64 KiB) and of a lane
// alone (1 MiB), more files than lanes, one file alone and three; each
// equals the single-stream engine's digest.
TEST_P(Lanes, ManyFilesMatchTheSingleStreamEngine)
{
  engine::ForceLaneIsa(GetParam());
  Scratch dir;
  constexpr int64_t kRead = 64 << 10;
  std::vector<fs::path> files;
  int n = 0;
  for (int64_t size : {int64_t(2 << 20) + 1, int64_t(0), int64_t(1), int64_t(63), int64_t(64), int64_t(65), kRead - 1,
                       kRead, kRead + 1, 3 * kRead + 100, int64_t(5000)})
    for (int copy = 0; copy < 4; ++copy, ++n)
      files.push_back(dir.Write(Numbered(n), Pattern(size + copy * 64, n)));

  for (const size_t count : {files.size(), size_t(1), size_t(3)}) {
    const std::vector<fs::path> some(files.begin(), files.begin() + ptrdiff_t(count));
    std::map<size_t, std::string> got;
    const engine::Outcome outcome = engine::DigestFiles(some, [&](size_t i, engine::FileDigest d) {
      EXPECT_FALSE(got.contains(i)) << i;
      got[i] = Hex(std::get<engine::Md5Digest>(d));
    });
    EXPECT_EQ(outcome, engine::Outcome::Done);
    ASSERT_EQ(got.size(), count);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(got[i], FileMd5(some[i])) << some[i];
  }
}

// Files that come off the disk go through larger chunks: put out of the
// system's cache, they give the digests that they give from it, with sizes
// around the chunks of every count of lanes.
TEST_P(Lanes, FilesOffTheDiskMatchTheSingleStreamEngine)
{
  engine::ForceLaneIsa(GetParam());
  Scratch dir;
  std::vector<fs::path> files;
  std::vector<std::string> expected;
  int n = 0;
  for (int64_t size : {int64_t(256 << 10) - 1, int64_t(256 << 10) + 1, int64_t(512 << 10) + 1, int64_t(1 << 20) - 64,
                       int64_t(1 << 20) + 1, int64_t(4 << 20) + 1, int64_t(0), int64_t(5000)})
    for (int copy = 0; copy < 2; ++copy, ++n) {
      files.push_back(dir.Write(Numbered(n), Pattern(size + copy * 64, n)));
      expected.push_back(FileMd5(files.back()));
    }
  for (const fs::path& file : files) {
    const int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fdatasync(fd), 0);
    ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    close(fd);
  }
  // The first file decides.
  if (!plat::ReadWouldWait(plat::FileStream(files[0], plat::FileAccess::ReadDenyNone), 0))
    GTEST_SKIP() << "the file system keeps the files in memory";

  std::map<size_t, std::string> got;
  EXPECT_EQ(engine::DigestFiles(files, [&](size_t i, engine::FileDigest d) { got[i] = Hex(std::get<engine::Md5Digest>(d)); }),
            engine::Outcome::Done);
  ASSERT_EQ(got.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(got[i], expected[i]) << files[i];
}

INSTANTIATE_TEST_SUITE_P(Md5, Lanes, ::testing::ValuesIn(SupportedSets()), IsaName);

TEST(Md5LaneSets, TheWidestIsActiveAndAnyOtherCanBeForced)
{
  const std::vector<LaneIsa> sets = SupportedSets();
  EXPECT_EQ(engine::ActiveLaneIsa(), sets.back());
  engine::ForceLaneIsa(LaneIsa::Scalar);
  EXPECT_EQ(engine::ActiveLaneIsa(), LaneIsa::Scalar);
  engine::ForceLaneIsa(std::nullopt);
  EXPECT_EQ(engine::ActiveLaneIsa(), sets.back());
  if (!engine::Supported(LaneIsa::Avx512)) {
    EXPECT_THROW(engine::ForceLaneIsa(LaneIsa::Avx512), std::invalid_argument);
  }
}

namespace {

class ManyFiles : public ::testing::Test {
protected:
  void TearDown() override { faults::Clear(); }

  // Every file's digest or failure text, by index.
  std::map<size_t, std::string> Digests(const std::vector<fs::path>& files, const engine::CancelCheck& cancelled = {},
                                        engine::Outcome expected = engine::Outcome::Done)
  {
    std::map<size_t, std::string> got;
    const engine::Outcome outcome = engine::DigestFiles(
        files,
        [&](size_t i, engine::FileDigest d) {
          if (const auto* e = std::get_if<plat::FileError>(&d)) got[i] = e->what();
          else got[i] = Hex(std::get<engine::Md5Digest>(d));
        },
        cancelled);
    EXPECT_EQ(outcome, expected);
    return got;
  }

  Scratch dir;
};

}  // namespace

// A file that fails in the middle of many is reported with its reason; the
// others, in the lanes beside it and after it, still end right.
TEST_F(ManyFiles, AFailedFileIsReportedAndTheOthersGoOn)
{
  std::vector<fs::path> files;
  for (int i = 0; i < 40; ++i) files.push_back(dir.Write(Numbered(i), Pattern(300000 + i * 1000, i)));
  files.insert(files.begin() + 20, dir.Path("missing"));
  const std::error_code io = std::make_error_code(std::errc::io_error);
  faults::Arm(FaultOn(faults::Op::Read, "/f7", 100000, io));
  faults::Arm(FaultOn(faults::Op::Read, "/f33", 300000, io));

  const std::map<size_t, std::string> got = Digests(files);
  ASSERT_EQ(got.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string name = files[i].filename().string();
    if (name == "f7" || name == "f33") {
      EXPECT_EQ(got.at(i), plat::FileError("read", files[i], io).what());
    } else if (name == "missing") {
      EXPECT_EQ(got.at(i), plat::FileError("open", files[i], std::make_error_code(std::errc::no_such_file_or_directory)).what());
    } else {
      faults::Clear();
      EXPECT_EQ(got.at(i), FileMd5(files[i])) << name;
    }
  }
}

// The attribute files of /sys say 4096 bytes whatever they hold: the size
// is only a figure, and the file is hashed to its end.
TEST_F(ManyFiles, APseudoFileIsHashedToItsEnd)
{
  const fs::path online = "/sys/devices/system/cpu/online";
  if (!fs::exists(online)) GTEST_SKIP() << "no " << online;
  const std::string content = ReadAll(online);
  ASSERT_LT(content.size(), fs::file_size(online));
  const fs::path other = dir.Write("other", Pattern(100000, 2));
  const std::map<size_t, std::string> got = Digests({online, other});
  EXPECT_EQ(got.at(0), OpenSslMd5(content));
  EXPECT_EQ(got.at(1), FileMd5(other));
}

// Once the check has said cancel, nothing more is reported.
TEST_F(ManyFiles, ACancelStopsBetweenChunks)
{
  std::vector<fs::path> files;
  for (int i = 0; i < 40; ++i) files.push_back(dir.Write(Numbered(i), Pattern(1 << 20, i)));
  int reported = 0;  // the reports and the checks come under one lock
  bool said = false;
  const engine::Outcome outcome = engine::DigestFiles(
      files,
      [&](size_t, engine::FileDigest) {
        EXPECT_FALSE(said);
        ++reported;
      },
      [&] { return said = said || reported > 0; });
  EXPECT_EQ(outcome, engine::Outcome::Cancelled);
  EXPECT_GE(reported, 1);
  EXPECT_LT(reported, 40);
}
