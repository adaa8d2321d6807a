// The split engine: volume sizes, refusals, the volumes it writes, its
// checksum file, and what it leaves after a cancel or a failure (nothing of
// its own). Its publish over an older set and its hashed copy have files of
// their own.
#include "SplitRun.h"

#include "engine/digest/ChecksumFile.h"
#include "engine/digest/Md5Lanes.h"
#include "engine/set/Split.h"
#include "engine/files/Volumes.h"

#include <limits>
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <fstream>
#include <thread>
#include <tuple>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using engine::Outcome;
using engine::PlanSplit;
using engine::SplitSettings;

namespace {

SplitSettings Parts(int64_t count)
{
  SplitSettings settings;
  settings.partCount = count;
  return settings;
}

// The text of the refusal, or "" when the plan was made.
std::string RefusalOf(const fs::path& source, const fs::path& folder, const SplitSettings& settings)
{
  try {
    PlanSplit(source, folder, settings);
    return "";
  } catch (const plat::FileError& e) {
    return engine::IsRefusal(e) ? e.what() : "not a refusal: " + std::string(e.what());
  }
}

}  // namespace

TEST_F(SplitEngine, VolumeSizesAndCounts)
{
  struct Case {
    int64_t size;
    SplitSettings settings;
    int64_t volumeSize, volumes;
  };
  const Case cases[] = {
      {10240, Bytes(1024), 1024, 10},
      {10241, Bytes(1024), 1024, 11},
      {1048576, Bytes(1048576), 1048576, 1},  // a volume as large as the file
      {5000, Bytes(2048), 2048, 3},
      {100, Parts(2), 51, 2},  // 100 / 2 + 1
      {100, Parts(3), 34, 3},  // 33.3 rounds to 33
      {10, Parts(4), 3, 4},    // 2.5 rounds to the even 2
      {14, Parts(4), 5, 3},    // 3.5 rounds to the even 4
      {12, Parts(4), 4, 3},
      {3, Parts(2), 3, 1},
      {999, Parts(999), 2, 500},
      {0, Parts(3), 1, 0},  // an empty file splits into no volume
      {int64_t(65535) * 1024, Bytes(1024), 1024, 65535},
  };
  for (const Case& c : cases) {
    const fs::path source = dir.Path("s");
    fs::resize_file(dir.Write("s", ""), uintmax_t(c.size));
    SCOPED_TRACE(c.size);
    const engine::SplitPlan plan = PlanSplit(source, {}, c.settings);
    EXPECT_EQ(plan.volumeSize, c.volumeSize);
    EXPECT_EQ(plan.volumes, c.volumes);
    EXPECT_EQ(plan.sourceSize, c.size);
  }
}

TEST_F(SplitEngine, RefusalsNameTheProblemAndWriteNothing)
{
  const fs::path source = dir.Write("s", Pattern(3000));
  const fs::path big = dir.Write("big", "");
  fs::resize_file(big, uintmax_t(65535) * 1024 + 1);
  const fs::path empty = dir.Write("empty", "");
#ifndef _WIN32  // FIFOs
  ASSERT_EQ(mkfifo(dir.Path("pipe").c_str(), 0600), 0);
#endif
  const std::string before = Listing(dir.Dir());
  const std::string badSize = "The volume size must be a whole number greater than 0.";
  const std::string badParts = "The number of parts must be a whole number greater than 0.";
  const std::string tooBig = "The split volume size is too big.";
  struct Case {
    fs::path source;
    fs::path folder;
    SplitSettings settings;
    std::string text;
  };
  const Case cases[] = {
      {source, {}, Bytes(0), badSize},
      {source, {}, Bytes(-1), badSize},
      {source, {}, Parts(0), badParts},
      {source, {}, Parts(-2), badParts},
      {source, {}, Bytes(3072), tooBig},
      {source, {}, Bytes(3001), tooBig},
      {source, {}, Bytes(std::numeric_limits<int64_t>::max()), tooBig},
      {empty, {}, Bytes(1024), tooBig},
      {big, {}, Bytes(1024), "This split would need more than 65535 volumes. Choose a larger volume size or fewer parts."},
      {dir.Path("gone"), {}, Bytes(1024),
       "Cannot read the size of " + Quoted(dir.Path("gone")) + ": it no longer exists as a file or cannot be examined."},
      {source, dir.Path("nowhere"), Bytes(1024),
       "The destination folder " + Quoted(dir.Path("nowhere")) + " does not exist or is not a folder."},
      {source, source, Bytes(1024),
       "The destination folder " + Quoted(source) + " does not exist or is not a folder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RefusalOf(c.source, c.folder, c.settings), c.text);
  }
  // A size above the file's carries the file's size, for the advice.
  try {
    PlanSplit(source, {}, Bytes(3001));
    ADD_FAILURE() << "not refused";
  } catch (const engine::SizeRefusal& e) {
    EXPECT_EQ(e.Code(), engine::Refused::TooBig);
    EXPECT_EQ(std::tuple(e.asked, e.possible, e.limit), std::tuple(int64_t(3001), int64_t(3000), int64_t(3000)));
  }
  // The folder is judged before the size.
  EXPECT_EQ(RefusalOf(source, dir.Path("nowhere"), Bytes(0)),
            "The destination folder " + Quoted(dir.Path("nowhere")) + " does not exist or is not a folder.");
#ifndef _WIN32
  // A pipe or a pseudo file is no file to split, whatever the settings say
  // (their sizes say nothing), and nothing waits for a writer.
  for (const fs::path& odd : {dir.Path("pipe"), fs::path("/proc/self/status")}) {
    for (const SplitSettings& settings : {Parts(2), Bytes(1024), Bytes(0)}) {
      EXPECT_EQ(Split(odd, settings, -1, dir.Path("nowhere")).failure,
                "Cannot open " + Quoted(odd) + ": it is not a regular file.");
    }
  }
#endif
  EXPECT_EQ(Listing(dir.Dir()), before);
}

#ifndef _WIN32  // a sparse file of 5 GiB
// FAT (most memory sticks and cards) holds files of at most 4 GiB - 1 byte:
// volumes that reach 4 GiB are refused before anything is written, with the
// size they would have.
TEST_F(SplitEngine, VolumesOf4GiBAreRefusedOnFat)
{
  constexpr int64_t GiB = int64_t(1) << 30;
  const fs::path source = SparseFile(dir.Path("s"), 5 * GiB);
  const fs::path stick = dir.Path("stick");
  fs::create_directory(stick);
  const std::string limit = ": its file system (FAT) holds files of at most 4 GiB \u2212 1 byte. Use a size of at most 4095M.";
  struct Case {
    fs::path folder;
    SplitSettings settings;
    std::string text;
  };
  const Case cases[] = {
      {stick, Bytes(4 * GiB), "Volumes of 4 GiB do not fit on " + Quoted(stick) + limit},
      {stick, Bytes(4 * GiB + GiB / 2), "Volumes of 4.5 GiB do not fit on " + Quoted(stick) + limit},
      // One part is the whole file; beside the source when no folder is given.
      {{}, Parts(1), "Volumes of 5 GiB do not fit on " + Quoted(dir.Dir()) + limit},
      {stick, Bytes(4 * GiB - 1), ""},
      {stick, Bytes(4095 * (GiB >> 10)), ""},
      {stick, Parts(2), ""},  // 2.5 GiB each
  };
  plat::faults::Arm({.op = plat::faults::Op::FileSystemKind, .pathPart = plat::DisplayPath(dir.Dir())});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RefusalOf(source, c.folder, c.settings), c.text);
  }
  // The figures that a front end words its own advice with.
  try {
    PlanSplit(source, stick, Bytes(4 * GiB + GiB / 2));
    ADD_FAILURE() << "not refused";
  } catch (const engine::SizeRefusal& e) {
    EXPECT_EQ(e.Code(), engine::Refused::TooLargeForFileSystem);
    EXPECT_EQ(e.reason, "Volumes of 4.5 GiB do not fit on " + Quoted(stick) +
                            ": its file system (FAT) holds files of at most 4 GiB \u2212 1 byte.");
    EXPECT_EQ(std::tuple(e.asked, e.possible, e.limit), std::tuple(4 * GiB + GiB / 2, 4 * GiB - 1, 4 * GiB));
  }
  plat::faults::Clear();
  // Elsewhere 4 GiB is a size like any other.
  EXPECT_EQ(RefusalOf(source, stick, Bytes(4 * GiB)), "");
  EXPECT_EQ(Listing(dir.Dir()), "s stick");
  EXPECT_EQ(Listing(stick), "");
}
#endif

#ifndef _WIN32  // POSIX only: mode bits and symbolic links
TEST_F(SplitEngine, WritesVolumesThatJoinBackAndReplacesTheOlderSet)
{
  const std::string data = Pattern(10241);
  const fs::path source = dir.Write("s.bin", data);
  fs::permissions(source, fs::perms(0640));
  // An older set of the same name, longer than the new one, with a gap
  // after its run; and a volume name that is a link to an unrelated file.
  for (int n : {1, 3, 11, 12, 13, 15}) dir.Write("s.bin" + engine::VolumeExtension(n), "old");
  const fs::path notes = dir.Write("notes.txt", "notes");
  fs::create_symlink(notes, dir.Path("s.bin.00002"));

  const JobRun run = Split(source, Bytes(1024));
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.outcome, Outcome::Done);
  std::string joined;
  for (int n = 1; n <= 11; ++n) {
    const fs::path v = engine::SplitVolumeName(source, n);
    EXPECT_FALSE(fs::is_symlink(v)) << v;
    EXPECT_EQ(fs::status(v).permissions(), fs::perms(0640)) << v;
    joined += ReadAll(v);
  }
  EXPECT_EQ(joined, data);
  EXPECT_EQ(ReadAll(source), data);
  EXPECT_EQ(ReadAll(notes), "notes");
  // The run right above the new set goes; what stands beyond its gap stays.
  EXPECT_FALSE(fs::exists(dir.Path("s.bin.00012")));
  EXPECT_FALSE(fs::exists(dir.Path("s.bin.00013")));
  EXPECT_EQ(ReadAll(dir.Path("s.bin.00015")), "old");

  ASSERT_EQ(run.progress.size(), 11u);
  for (size_t k = 0; k < 11; ++k) {
    EXPECT_EQ(run.progress[k].file, int64_t(k + 1));
    EXPECT_EQ(run.progress[k].files, 11);
    EXPECT_EQ(run.progress[k].bytesDone, std::min<int64_t>(int64_t(k + 1) * 1024, 10241));
    EXPECT_EQ(run.progress[k].bytesTotal, 10241);
  }
}

// With recovery data the progress counts the copy, then the recovery data
// as a stage of its own: it rises, and reaches its total once, at the end.
TEST_F(SplitEngine, RecoveryDataHasAStageOfItsOwnInTheProgress)
{
  const fs::path source = dir.Write("r.bin", Pattern(10241));
  SplitSettings settings = Bytes(1024);
  settings.recovery = 2;
  const JobRun run = Split(source, settings);
  ASSERT_EQ(run.failure, "");
  ASSERT_EQ(run.outcome, Outcome::Done);
  ASSERT_FALSE(run.progress.empty());
  // The copy, then the recovery files written.
  const int64_t total = run.progress.front().bytesTotal;
  EXPECT_GT(total, 10241);
  int64_t before = 0;
  size_t copying = 0;
  for (const engine::Progress& p : run.progress) {
    EXPECT_EQ(p.bytesTotal, total);
    EXPECT_GE(p.bytesDone, before);
    before = p.bytesDone;
    if (p.stage == engine::Stage::Copying) {
      ++copying;
      EXPECT_LE(p.bytesDone, 10241);
    } else {
      EXPECT_EQ(p.stage, engine::Stage::Recovery);
    }
  }
  EXPECT_EQ(copying, 11u) << "a step after each volume";
  EXPECT_EQ(run.progress.back().stage, engine::Stage::Recovery);
  EXPECT_EQ(run.progress.back().bytesDone, total);
  EXPECT_EQ(std::count_if(run.progress.begin(), run.progress.end(),
                          [](const engine::Progress& p) { return p.bytesDone == p.bytesTotal; }),
            1);
}

// Set-user-ID, set-group-ID and sticky bits never reach a volume or the
// checksum file: split by root, another user's program would become a
// root-owned one.
TEST_F(SplitEngine, VolumesTakeOnlyThePermissionBits)
{
  const fs::path source = dir.Write("s.bin", Pattern(3000));
  if (geteuid() == 0) {
    ASSERT_EQ(chown(source.c_str(), 65534, 65534), 0);  // nobody's file
  }
  ASSERT_EQ(chmod(source.c_str(), 06755 | S_ISVTX), 0);
  ASSERT_EQ(Split(source, Bytes(1024)).failure, "");
  // The checksum file too: whoever may read the set may check it.
  for (const fs::path& file : {engine::SplitVolumeName(source, 1), engine::SplitVolumeName(source, 2),
                               engine::SplitVolumeName(source, 3), engine::ChecksumFileName(source)}) {
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << file;
  }
}

// A source that grows while it is read is no longer the file whose size cut
// the volumes: a failure, as one that shrinks is, and nothing is left.
TEST_F(SplitEngine, ASourceThatGrowsDuringTheSplitFails)
{
  const std::string data = Pattern(3000);
  const fs::path source = dir.Write("s", data);
  plat::faults::Arm({.op = plat::faults::Op::Open, .pathPart = "s.00002", .hold = true});
  std::string failure;
  std::thread job([&] { failure = Split(source, Bytes(1024)).failure; });
  while (plat::faults::Held() == 0) std::this_thread::yield();
  { std::ofstream(source, std::ios::app) << "more"; }
  plat::faults::Release();
  job.join();
  EXPECT_EQ(failure, "Cannot read " + Quoted(source) + ": the file changed while it was being read.");
  EXPECT_EQ(Listing(dir.Dir()), "s");
}
#endif

// A failure that comes after the user asked to cancel ends the split as a
// cancelled one: what it wrote is gone either way, and the user asked it to
// stop. The read of the source waits while the cancel is asked; the write
// that follows fails.
TEST_F(SplitEngine, AFailureAfterACancelRequestIsACancel)
{
  using plat::faults::Op;
  const fs::path source = dir.Write("s", Pattern(3000));
  plat::faults::Arm({.op = Op::Read, .pathPart = plat::DisplayPath(source), .hold = true});
  plat::faults::Arm(FaultOn(Op::Write, "s.00001", 0, std::make_error_code(std::errc::io_error)));
  std::atomic<bool> cancel{false};
  engine::Outcome outcome = engine::Outcome::Done;
  std::string failure;
  std::thread job([&] {
    try {
      outcome = engine::RunSplit(PlanSplit(source, {}, Bytes(1024)), {}, [&] { return cancel.load(); });
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  while (plat::faults::Held() == 0) std::this_thread::yield();
  cancel = true;
  plat::faults::Release();
  job.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(outcome, engine::Outcome::Cancelled);
  EXPECT_EQ(Listing(dir.Dir()), "s");
}

TEST_F(SplitEngine, VolumesGoIntoTheChosenFolder)
{
  const std::string data = Pattern(3000);
  const fs::path source = dir.Write("s.bin", data);
  fs::create_directory(dir.Path("out"));
  const JobRun run = Split(source, Bytes(1024), -1, dir.Path("out"));
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(Listing(dir.Path("out")), "s.bin.00001 s.bin.00002 s.bin.00003 s.bin.volumes.md5");
  EXPECT_EQ(ReadAll(dir.Path("out/s.bin.00001")) + ReadAll(dir.Path("out/s.bin.00002")) +
                ReadAll(dir.Path("out/s.bin.00003")),
            data);
  EXPECT_EQ(Listing(dir.Dir()), "out s.bin");
}

TEST_F(SplitEngine, ANameThatLeadsToTheSourceIsRefused)
{
  const std::string data = Pattern(3000);
  const fs::path source = dir.Write("s", data);
  fs::create_hard_link(source, dir.Path("s.00002"));
  EXPECT_EQ(Split(source, Bytes(1024)).failure,
            "Cannot create " + Quoted(dir.Path("s.00002")) + ": the name leads to the file being split.");
  EXPECT_EQ(Listing(dir.Dir()), "s s.00002");
  EXPECT_EQ(ReadAll(source), data);
}

TEST_F(SplitEngine, CancelAtEachVolumeLeavesTheFolderAsItWas)
{
  const std::string data = Pattern(3000);
  const fs::path source = dir.Write("s", data);
  dir.Write("s.00001", "old 1");
  dir.Write("s.00004", "old 4");
  for (int k = 0; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const JobRun run = Split(source, Bytes(1024), k);
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(run.outcome, Outcome::Cancelled);
    EXPECT_EQ(int(run.progress.size()), k);
    EXPECT_EQ(Listing(dir.Dir()), "s s.00001 s.00004");
    EXPECT_EQ(ReadAll(dir.Path("s.00001")), "old 1");
    EXPECT_EQ(ReadAll(dir.Path("s.00004")), "old 4");
  }
  EXPECT_EQ(ReadAll(source), data);
}

#ifndef _WIN32  // POSIX only: faults and messages spell paths with '/'
TEST_F(SplitEngine, FailuresNameTheFileAndLeaveTheFolderAsItWas)
{
  using plat::faults::Op;
  const std::string data = Pattern(3000);
  const fs::path source = dir.Write("s", data);
  dir.Write("s.00002", "old 2");
  const std::string full = "No space left on device";
  struct Case {
    const char* what;
    plat::faults::Fault fault;
    std::string message;
  };
  const Case cases[] = {
      {"reading the source", FaultOn(Op::Read, "/s", 1500, std::make_error_code(std::errc::io_error)),
       "Cannot read " + Quoted(source) + ": Input/output error."},
      {"writing the first volume", FaultOn(Op::Write, "s.00001", 100, std::make_error_code(std::errc::no_space_on_device)),
       "Cannot write " + Quoted(dir.Path("s.00001")) + ": " + full + "."},
      {"writing the last volume", FaultOn(Op::Write, "s.00003", 0, std::make_error_code(std::errc::no_space_on_device)),
       "Cannot write " + Quoted(dir.Path("s.00003")) + ": " + full + "."},
      {"syncing a volume", FaultOn(Op::Sync, "s.00002", 0, std::make_error_code(std::errc::io_error)),
       "Cannot write " + Quoted(dir.Path("s.00002")) + ": Input/output error."},
      // The new file exists already when the steps after its open fail.
      {"readying a new volume", FaultOn(Op::OpenSetUp, "s.00002", 0, std::make_error_code(std::errc::io_error)),
       "Cannot create " + Quoted(dir.Path("s.00002")) + ": Input/output error."},
      {"publishing the last volume", FaultOn(Op::Rename, "s.00003", 0, std::make_error_code(std::errc::permission_denied)),
       "Cannot create " + Quoted(dir.Path("s.00003")) + ": Permission denied."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::faults::Arm(c.fault);
    const JobRun run = Split(source, Bytes(1024));
    plat::faults::Clear();
    EXPECT_EQ(run.failure, c.message);
    EXPECT_EQ(Listing(dir.Dir()), "s s.00002");
    EXPECT_EQ(ReadAll(source), data);
    // A failed publish puts the older volume that it had set aside back.
    EXPECT_EQ(ReadAll(dir.Path("s.00002")), "old 2");
  }
}
#endif

#ifndef _WIN32  // md5sum and its escaping of names
engine::Md5Hex DigestText(const std::string& hex)
{
  engine::Md5Hex text{};
  std::copy_n(hex.begin(), std::min<size_t>(hex.size(), 32), text.begin());
  return text;
}

// The checksum file lists the digests of what went into each volume, on
// every lane set that the machine has (a batch of lanes full, one part
// full, pieces of several rounds), and md5sum -c takes it as it stands,
// whatever the name holds.
TEST_F(SplitEngine, TheChecksumFileListsEachVolumeAndMd5sumChecksIt)
{
  struct Case {
    const char* name;
    int64_t size;
    int64_t volume;
  };
  const Case cases[] = {
      {"s.bin", 21 * 1024 + 17, 1024},       // 22 volumes of 1 KB
      {"a b", 3 * 1300 * 1024 + 5, 1300 * 1024},  // rounds of whole chunks and a tail
      {"back\\slash", 5000, 1024},
      {"line\nfeed", 3000, 1024},
  };
  for (const engine::LaneIsa isa :
       {engine::LaneIsa::Scalar, engine::LaneIsa::Sse2, engine::LaneIsa::Avx2, engine::LaneIsa::Avx512}) {
    if (!engine::Supported(isa)) continue;
    engine::ForceLaneIsa(isa);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on lanes " + std::to_string(engine::LaneWidth(isa)));
      Scratch folder;
      const fs::path source = folder.Write(c.name, Pattern(c.size, int(c.size)));
      const bool kilobytes = c.volume == 1024;
      ASSERT_EQ(Split(source, Bytes(c.volume)).failure, "");
      const engine::SplitPlan plan = PlanSplit(source, {}, Bytes(c.volume));
      std::string listed;
      for (int64_t n = 1; n <= plan.volumes; ++n)
        listed += engine::ChecksumLine(DigestText(Md5sum(plan.VolumeName(n))), plat::NameOf(plan.VolumeName(n)));
      const std::string text = ReadAll(plan.ChecksumName());
      EXPECT_EQ(text.substr(text.find("\n# volumes: ")),
                "\n# volumes: " + std::to_string(plan.volumes) + "\n" + listed);
      EXPECT_NE(text.find("\n# size: " + std::to_string(c.size) + "\n"), std::string::npos);
      EXPECT_NE(text.find("\n# volume size: " + std::to_string(kilobytes ? 1024 : 1300 * 1024) + "\n"), std::string::npos);
      const std::string check = "cd " + ShellWord(folder.Dir().string()) + " && md5sum --quiet --strict -c " +
                                ShellWord(plat::NameOf(plan.ChecksumName())) + " >/dev/null 2>&1";
      EXPECT_EQ(std::system(check.c_str()), 0);
    }
  }
  engine::ForceLaneIsa(std::nullopt);
}
#endif

// Without checksums no checksum file is written, and an older one goes with
// the older set that it described.
TEST_F(SplitEngine, WithoutChecksumsNoneIsWrittenAndAnOlderOneGoes)
{
  const fs::path source = dir.Write("s", Pattern(5000));
  ASSERT_EQ(Split(source, Bytes(1024)).failure, "");
  EXPECT_EQ(Listing(dir.Dir()), "s s.00001 s.00002 s.00003 s.00004 s.00005 s.volumes.md5");
  SplitSettings settings = Bytes(2048);
  settings.checksums = false;
  ASSERT_EQ(Split(source, settings).failure, "");
  EXPECT_EQ(Listing(dir.Dir()), "s s.00001 s.00002 s.00003");

  // A name with room for the volumes' numbers but not for the checksum
  // file's ending splits without one.
  const std::string stem(255 - 6, 'n');
  ASSERT_EQ(Split(dir.Write(stem, Pattern(1500)), Bytes(1024)).failure, "");
  EXPECT_EQ(Listing(dir.Dir()), stem + " " + stem + ".00001 " + stem + ".00002 s s.00001 s.00002 s.00003");
}
