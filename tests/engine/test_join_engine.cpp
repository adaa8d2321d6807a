// The join engine: the set it finds, the file it publishes, and what it
// leaves after a cancel or a failure (the destination as it was).
#include "Scratch.h"

#include "engine/set/Join.h"
#include "engine/set/Split.h"
#include "engine/files/Volumes.h"
#include "platform/Faults.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using engine::FindJoinSet;
using engine::Outcome;

namespace {

struct JobRun {
  Outcome outcome = Outcome::Cancelled;
  std::vector<engine::Progress> progress;
  std::string failure;
};

// Joins given into dest; cancelAfter >= 0 cancels after that many files.
JobRun Join(const fs::path& given, const fs::path& dest, int cancelAfter = -1)
{
  JobRun run;
  try {
    const engine::JoinSet set = FindJoinSet(given);
    run.outcome = engine::RunJoin(
        set, dest, [&](const engine::Progress& p) { run.progress.push_back(p); },
        [&] { return cancelAfter >= 0 && int(run.progress.size()) >= cancelAfter; });
  } catch (const std::exception& e) {
    run.failure = e.what();
  }
  return run;
}

class JoinEngine : public ::testing::Test {
protected:
  void TearDown() override { plat::faults::Clear(); }

  // Writes B.00001 ... B.0000n, volume k holding k * 100 bytes of its own.
  std::string WriteSet(int n, const std::string& stem = "B")
  {
    std::string all;
    for (int k = 1; k <= n; ++k) {
      const std::string bytes = Pattern(k * 100, k);
      dir.Write(stem + engine::VolumeExtension(k), bytes);
      all += bytes;
    }
    return all;
  }

  // Splits data, as the file s, into volumes of 1 KB with their checksum
  // file; returns the first volume.
  fs::path SplitSet(const std::string& data, int64_t recovery = 0)
  {
    const fs::path source = dir.Write("s", data);
    engine::SplitSettings settings{1024};
    settings.recovery = recovery;
    const engine::SplitPlan plan = engine::PlanSplit(source, {}, settings);
    EXPECT_EQ(engine::RunSplit(plan, {}, {}), Outcome::Done);
    fs::remove(source);
    return dir.Path("s.00001");
  }

  Scratch dir;
};

}  // namespace

TEST_F(JoinEngine, TheSetOfAGivenFile)
{
  struct Case {
    const char* what;
    std::vector<const char*> files;  // in the folder
    const char* given;
    std::vector<const char*> read;
    int64_t progressFiles;
  };
  const Case cases[] = {
      {"a first volume", {"B.00001", "B.00002", "B.00003"}, "B.00001", {"B.00001", "B.00002", "B.00003"}, 4},
      {"one volume", {"B.00001"}, "B.00001", {"B.00001"}, 2},
      {"a file without a set", {"F.bin", "F.00002"}, "F.bin", {"F.bin", "F.00002"}, 1},
      {"a name without an extension", {"F", "F.00001", "F.00002"}, "F", {"F", "F.00002"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch folder;
    for (const char* f : c.files) folder.Write(f, f);
    const engine::JoinSet set = FindJoinSet(folder.Path(c.given));
    std::vector<fs::path> read;
    for (const char* f : c.read) read.push_back(folder.Path(f));
    EXPECT_EQ(set.files, read);
    EXPECT_EQ(set.progressFiles, c.progressFiles);
    // Each file holds its own name.
    int64_t bytes = 0;
    for (const char* f : c.read) bytes += int64_t(std::string(f).size());
    EXPECT_EQ(set.TotalBytes(), bytes);
  }
}

#ifndef _WIN32  // POSIX only: FIFOs, mode bits, symbolic links, the system's texts
TEST_F(JoinEngine, SetsThatWouldJoinWronglyAreRefused)
{
  WriteSet(5);
  fs::remove(dir.Path("B.00003"));
  ASSERT_EQ(mkfifo(dir.Path("P").c_str(), 0600), 0);
  const std::string before = Listing(dir.Dir());
  struct Case {
    const char* given;
    std::string text;
  };
  const Case cases[] = {
      {"B.00001", "The volume " + Quoted(dir.Path("B.00003")) + " is missing, although the set goes on with " +
                      Quoted(dir.Path("B.00004")) + ". Put the missing volume back before joining."},
      {"B.00002", Quoted(dir.Path("B.00002")) + " is not the first volume of a set: join it from " +
                      Quoted(dir.Path("B.00001")) + "."},
      {"P", "Cannot open " + Quoted(dir.Path("P")) + ": it is not a regular file."},
      {"none", "Cannot open " + Quoted(dir.Path("none")) + ": No such file or directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(Join(dir.Path(c.given), dir.Path("out")).failure, c.text);
  }
  EXPECT_EQ(Listing(dir.Dir()), before);
}

TEST_F(JoinEngine, JoinsTheSetWithTheFirstVolumesPermissions)
{
  const std::string all = WriteSet(5);
  fs::permissions(dir.Path("B.00001"), fs::perms(0600));
  dir.Write("B", "an older file");
  const JobRun run = Join(dir.Path("B.00001"), dir.Path("B"));
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.outcome, Outcome::Done);
  EXPECT_EQ(ReadAll(dir.Path("B")), all);
  EXPECT_EQ(fs::status(dir.Path("B")).permissions(), fs::perms(0600));
  ASSERT_EQ(run.progress.size(), 5u);
  int64_t done = 0;
  for (int k = 1; k <= 5; ++k) {
    done += k * 100;
    EXPECT_EQ(run.progress[k - 1].file, k);
    EXPECT_EQ(run.progress[k - 1].files, 6);
    EXPECT_EQ(run.progress[k - 1].bytesDone, done);
    EXPECT_EQ(run.progress[k - 1].bytesTotal, 1500);
  }
  EXPECT_EQ(Listing(dir.Dir()), "B B.00001 B.00002 B.00003 B.00004 B.00005");
}

TEST_F(JoinEngine, ADestinationLinkIsReplacedNotWrittenThrough)
{
  const std::string all = WriteSet(2);
  const fs::path notes = dir.Write("notes", "notes");
  fs::create_symlink(notes, dir.Path("out"));
  ASSERT_EQ(Join(dir.Path("B.00001"), dir.Path("out")).failure, "");
  EXPECT_FALSE(fs::is_symlink(dir.Path("out")));
  EXPECT_EQ(ReadAll(dir.Path("out")), all);
  EXPECT_EQ(ReadAll(notes), "notes");
}

TEST_F(JoinEngine, DestinationsThatTheJoinReadsAreRefused)
{
  WriteSet(3);
  fs::create_hard_link(dir.Path("B.00002"), dir.Path("hard"));
  fs::create_symlink(dir.Path("B.00003"), dir.Path("soft"));
  fs::create_directory(dir.Path("folder"));
  ASSERT_EQ(mkfifo(dir.Path("pipe").c_str(), 0600), 0);
  const std::string before = Listing(dir.Dir());
  const auto reads = [&](const char* dest, const char* file) {
    return "The destination " + Quoted(dir.Path(dest)) + " is " + Quoted(dir.Path(file)) +
           ", a file that the join reads. Please choose another destination file.";
  };
  struct Case {
    const char* dest;
    std::string text;
  };
  const Case cases[] = {
      {"B.00001", reads("B.00001", "B.00001")},
      {"hard", reads("hard", "B.00002")},
      {"soft", reads("soft", "B.00003")},
      {"B.00004", "The destination " + Quoted(dir.Path("B.00004")) + " would become " + Quoted(dir.Path("B.00004")) +
                      ", the next volume of the set, and be joined into itself. Please choose another destination "
                      "file."},
      {"folder", "Cannot create " + Quoted(dir.Path("folder")) + ": it is not a regular file."},
      {"pipe", "Cannot create " + Quoted(dir.Path("pipe")) + ": it is not a regular file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    EXPECT_EQ(Join(dir.Path("B.00001"), dir.Path(c.dest)).failure, c.text);
  }
  EXPECT_EQ(Listing(dir.Dir()), before);
}
#endif

TEST_F(JoinEngine, CancelAtEachFileLeavesTheDestinationAsItWas)
{
  WriteSet(3);
  dir.Write("B", "older");
  for (int k = 0; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const JobRun run = Join(dir.Path("B.00001"), dir.Path("B"), k);
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(run.outcome, Outcome::Cancelled);
    EXPECT_EQ(int(run.progress.size()), k);
    EXPECT_EQ(ReadAll(dir.Path("B")), "older");
    EXPECT_EQ(Listing(dir.Dir()), "B B.00001 B.00002 B.00003");
  }
}

#ifndef _WIN32  // POSIX only: faults and messages spell paths with '/'
TEST_F(JoinEngine, FailuresNameTheFileAndLeaveTheDestinationAsItWas)
{
  using plat::faults::Op;
  const auto io = std::make_error_code(std::errc::io_error);
  struct Case {
    const char* what;
    plat::faults::Fault fault;
    std::string message;  // %s: the scratch folder
  };
  const Case cases[] = {
      {"opening the first volume", FaultOn(Op::Open, "B.00001", 0, io), "Cannot open “%s/B.00001”: Input/output error."},
      {"reading a middle volume", FaultOn(Op::Read, "B.00002", 150, io), "Cannot read “%s/B.00002”: Input/output error."},
      {"writing the destination", FaultOn(Op::Write, "/B.parvex-", 250, std::make_error_code(std::errc::no_space_on_device)),
       "Cannot write “%s/B”: No space left on device."},
      {"syncing the destination", FaultOn(Op::Sync, "/B.parvex-", 0, io), "Cannot write “%s/B”: Input/output error."},
      {"publishing the destination", FaultOn(Op::Rename, "/B.parvex-", 0, std::make_error_code(std::errc::permission_denied)),
       "Cannot create “%s/B”: Permission denied."},
  };
  WriteSet(3);
  dir.Write("B", "older");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::faults::Arm(c.fault);
    std::string expected = c.message;
    expected.replace(expected.find("%s"), 2, dir.Dir().string());
    EXPECT_EQ(Join(dir.Path("B.00001"), dir.Path("B")).failure, expected);
    plat::faults::Clear();
    EXPECT_EQ(ReadAll(dir.Path("B")), "older");
    EXPECT_EQ(Listing(dir.Dir()), "B B.00001 B.00002 B.00003");
  }
}
#endif

#ifdef __linux__  // the write-behind of Linux
// Volumes smaller than the write-behind's chunk each: the destination's
// write-back goes on across them, so that its failure fails the join.
TEST_F(JoinEngine, TheWriteBackOfTheDestinationGoesOnAcrossSmallVolumes)
{
  for (int k = 1; k <= 5; ++k) dir.Write(std::string("B").append(engine::VolumeExtension(k)), Pattern(3 << 20, k));
  plat::faults::Arm(FaultOn(plat::faults::Op::WriteBack, "/B.parvex-", 0, std::make_error_code(std::errc::io_error)));
  std::string expected = "Cannot write %s: Input/output error.";
  expected.replace(expected.find("%s"), 2, Quoted(dir.Path("B")));
  EXPECT_EQ(Join(dir.Path("B.00001"), dir.Path("B")).failure, expected);
  EXPECT_EQ(Listing(dir.Dir()), "B.00001 B.00002 B.00003 B.00004 B.00005");
}
#endif

TEST_F(JoinEngine, AVolumeThatChangesAfterTheSetWasFoundIsAFailure)
{
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string message;
  };
  const Case cases[] = {
      {"shorter", [&] { fs::resize_file(dir.Path("B.00002"), 10); },
       "Cannot read " + Quoted(dir.Path("B.00002")) + ": the file changed while it was being read."},
      {"longer", [&] { fs::resize_file(dir.Path("B.00002"), 900); },
       "Cannot read " + Quoted(dir.Path("B.00002")) + ": the file changed while it was being read."},
      // As tar tells "file changed as we read it": by its times.
      {"rewritten in place at its size",
       [&] {
         std::fstream volume(dir.Path("B.00002"), std::ios::in | std::ios::out | std::ios::binary);
         volume.seekp(10);
         volume.put('!');
       },
       "Cannot read " + Quoted(dir.Path("B.00002")) + ": the file changed while it was being read."},
#ifndef _WIN32  // the system's text
      {"gone", [&] { fs::remove(dir.Path("B.00003")); },
       "Cannot open " + Quoted(dir.Path("B.00003")) + ": No such file or directory."},
#endif
      {"another file of the same size in its place",
       [&] {
         dir.Write("other", ReadAll(dir.Path("B.00002")));
         fs::rename(dir.Path("other"), dir.Path("B.00002"));
       },
       "Cannot read " + Quoted(dir.Path("B.00002")) + ": the file changed while it was being read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSet(3);
    const engine::JoinSet set = FindJoinSet(dir.Path("B.00001"));
    c.change();
    try {
      engine::RunJoin(set, dir.Path("out"), {}, [] { return false; });
      ADD_FAILURE() << "joined";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_FALSE(fs::exists(dir.Path("out")));
  }
}

#ifndef _WIN32  // POSIX only: mode bits and owners
// Joined by root, another user's set-user-ID program must not become a
// root-owned one: only the permission bits travel.
TEST_F(JoinEngine, TheJoinedFileTakesOnlyThePermissionBits)
{
  WriteSet(2);
  const fs::path first = dir.Path("B.00001");
  if (geteuid() == 0) {
    ASSERT_EQ(chown(first.c_str(), 65534, 65534), 0);  // nobody's file
  }
  ASSERT_EQ(chmod(first.c_str(), 06755 | S_ISVTX), 0);
  ASSERT_EQ(Join(first, dir.Path("B")).failure, "");
  struct stat st {};
  ASSERT_EQ(stat(dir.Path("B").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(st.st_uid, geteuid());
}
#endif

#ifndef _WIN32  // POSIX only: symbolic links
TEST_F(JoinEngine, ADestinationSwappedForALinkToAVolumeDuringTheJoinIsRefused)
{
  const std::string all = WriteSet(3);
  const std::string third = ReadAll(dir.Path("B.00003"));
  // The join waits at the last volume's open while the destination's name
  // comes to lead to that volume.
  plat::faults::Arm({.op = plat::faults::Op::Open, .pathPart = "B.00003", .hold = true});
  std::string failure;
  std::thread job([&] { failure = Join(dir.Path("B.00001"), dir.Path("out")).failure; });
  while (plat::faults::Held() == 0) std::this_thread::yield();
  fs::create_symlink(dir.Path("B.00003"), dir.Path("out"));
  plat::faults::Release();
  job.join();
  EXPECT_EQ(failure, "The destination " + Quoted(dir.Path("out")) + " is " + Quoted(dir.Path("B.00003")) +
                         ", a file that the join reads. Please choose another destination file.");
  EXPECT_EQ(ReadAll(dir.Path("B.00003")), third);
  EXPECT_TRUE(fs::is_symlink(dir.Path("out")));
  EXPECT_EQ(Listing(dir.Dir()), "B.00001 B.00002 B.00003 out");
}
#endif

// A set with its checksum file is checked as it is joined, in batches of
// lanes and a part of one, and the news of the success says so; the
// checksum file, not the folder, says where the set ends.
TEST_F(JoinEngine, ASetWithItsChecksumFileIsCheckedAndSaysSo)
{
  const std::string data = Pattern(21 * 1024 + 5);
  const fs::path first = SplitSet(data);
  const engine::JoinSet set = FindJoinSet(first);
  EXPECT_EQ(set.files.size(), 22u);
  EXPECT_EQ(set.progressFiles, 23);
  const std::string matched =
      "The bytes joined from all 22 volumes matched the checksum file " + Quoted(dir.Path("s.volumes.md5")) + ".";
  EXPECT_EQ(engine::JoinNote(set), matched);
  engine::Warnings warnings;
  ASSERT_EQ(engine::RunJoin(set, dir.Path("s"), {}, {}, &warnings), Outcome::Done);
  EXPECT_EQ(ReadAll(dir.Path("s")), data);
  EXPECT_TRUE(warnings.empty());

  // Numbered files after the listed set are left out, and named in a
  // warning.
  dir.Write("s.00023", "extra");
  dir.Write("s.00030", "extra");
  const engine::JoinSet withMore = FindJoinSet(first);
  EXPECT_EQ(engine::JoinNote(withMore), matched);
  ASSERT_EQ(engine::RunJoin(withMore, dir.Path("s"), {}, {}, &warnings), Outcome::Done);
  EXPECT_EQ(ReadAll(dir.Path("s")), data);
  EXPECT_EQ(warnings, engine::Warnings{"The numbered files " + Quoted(dir.Path("s.00023")) + " and " +
                                       Quoted(dir.Path("s.00030")) +
                                       ", which the checksum file does not list, were not joined."});

  // Told not to check, the join is what it is without a checksum file.
  fs::remove(dir.Path("s.00030"));
  const engine::JoinSet unchecked = FindJoinSet(first, engine::JoinCheck::Never);
  EXPECT_FALSE(unchecked.Checked());
  EXPECT_EQ(unchecked.files.size(), 23u);
  EXPECT_EQ(engine::JoinNote(unchecked), "");
}

// Each way that a set can differ from its checksum file, or the file be
// wrong itself: a message that names the files, and the destination as it
// was, with nothing of the join left.
TEST_F(JoinEngine, ASetThatItsChecksumFileDisownsIsRefused)
{
  const std::string data = Pattern(5 * 1024);
  const fs::path sums = dir.Path("s.volumes.md5");
  const auto flip = [this](const char* name) {
    std::string bytes = ReadAll(dir.Path(name));
    bytes[bytes.size() / 2] ^= 1;
    dir.Write(name, bytes);
  };
  const auto differs = [&](const char* name) {
    return "The volume " + Quoted(dir.Path(name)) + " does not match the checksum file " + Quoted(sums) +
           ": its content is not what was split. Nothing was joined. Copy it again from the source, or remove the "
           "checksum file to join without checking.";
  };
  const std::string remove = " Remove it to join the volumes without checking them.";
  struct Case {
    const char* what;
    std::function<void()> spoil;
    std::string message;
  };
  const Case cases[] = {
      {"a byte of the first volume", [&] { flip("s.00001"); }, differs("s.00001")},
      {"a byte of a middle volume", [&] { flip("s.00003"); }, differs("s.00003")},
      {"a byte of the last volume", [&] { flip("s.00005"); }, differs("s.00005")},
      {"two volumes", [&] { flip("s.00002"); flip("s.00004"); },
       "The volumes " + Quoted(dir.Path("s.00002")) + " and " + Quoted(dir.Path("s.00004")) +
           " do not match the checksum file " + Quoted(sums) +
           ": their content is not what was split. Nothing was joined. Copy them again from the source, or remove the "
           "checksum file to join without checking."},
      {"a shorter volume", [&] { fs::resize_file(dir.Path("s.00002"), 1000); }, differs("s.00002")},
      {"a longer volume", [&] { std::ofstream(dir.Path("s.00002"), std::ios::app) << "x"; }, differs("s.00002")},
      {"a missing volume", [&] { fs::remove(dir.Path("s.00003")); },
       "The volume " + Quoted(dir.Path("s.00003")) + " is missing, although the checksum file " + Quoted(sums) +
           " lists it. Put it back before joining."},
      {"the missing last volumes", [&] { fs::remove(dir.Path("s.00004")); fs::remove(dir.Path("s.00005")); },
       "The volumes " + Quoted(dir.Path("s.00004")) + " and " + Quoted(dir.Path("s.00005")) +
           " are missing, although the checksum file " + Quoted(sums) + " lists them. Put them back before joining."},
      {"a damaged line", [&] { dir.Write("s.volumes.md5", "# set\n" + ReadAll(sums).substr(8, 100)); },
       "The checksum file " + Quoted(sums) + " is damaged: its line 2 is no checksum line." + remove},
      {"other names", [&] { dir.Write("s.volumes.md5", "0123456789abcdef0123456789abcdef  t.00001\n"); },
       "The checksum file " + Quoted(sums) + " lists " + Quoted("t.00001") + ", which is no volume of the set." + remove},
      {"a volume twice", [&] { dir.Write("s.volumes.md5", ReadAll(sums) + ReadAll(sums).substr(ReadAll(sums).rfind("\n", ReadAll(sums).size() - 2) + 1)); },
       "The checksum file " + Quoted(sums) + " lists " + Quoted("s.00005") + " twice." + remove},
      {"an empty checksum file", [&] { dir.Write("s.volumes.md5", ""); },
       "The checksum file " + Quoted(sums) + " lists no volume." + remove},
      {"a folder in its place", [&] { fs::remove(sums); fs::create_directory(sums); },
       "The checksum file " + Quoted(sums) + " cannot be read: it is not a regular file." + remove},
#ifndef _WIN32  // the system's text
      {"a link that leads nowhere", [&] { fs::remove(sums); fs::create_symlink("nowhere", sums); },
       "The checksum file " + Quoted(sums) + " cannot be read: No such file or directory." + remove},
      {"a link that loops", [&] { fs::remove(sums); fs::create_symlink(sums.filename(), sums); },
       "The checksum file " + Quoted(sums) + " cannot be read: Too many levels of symbolic links." + remove},
#endif
      {"more volumes than a set can have",
       [&] {
         std::string list;
         for (int n = 1; n <= 65536; ++n) list += "0123456789abcdef0123456789abcdef  s." + std::to_string(100000 + n).substr(1) + "\n";
         dir.Write("s.volumes.md5", list);
       },
       "The checksum file " + Quoted(sums) + " lists more volumes than a set can have (65535)." + remove},
      // A message of thousands of names would bury what it says.
      {"far more volumes than there are",
       [&] {
         std::string list;
         for (int n = 1; n <= 65535; ++n) list += "0123456789abcdef0123456789abcdef  s." + std::to_string(100000 + n).substr(1) + "\n";
         dir.Write("s.volumes.md5", list);
       },
       "The volumes " + Quoted(dir.Path("s.00006")) + ", " + Quoted(dir.Path("s.00007")) + ", " +
           Quoted(dir.Path("s.00008")) + ", " + Quoted(dir.Path("s.00009")) + ", " + Quoted(dir.Path("s.00010")) +
           " and 65525 more are missing, although the checksum file " + Quoted(sums) +
           " lists them. Put them back before joining."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir.Dir())) fs::remove_all(entry.path());
    const fs::path first = SplitSet(data);
    dir.Write("out", "before");
    c.spoil();
    const std::string before = Listing(dir.Dir());
    EXPECT_EQ(Join(first, dir.Path("out")).failure, c.message);
    EXPECT_EQ(ReadAll(dir.Path("out")), "before");
    EXPECT_EQ(Listing(dir.Dir()), before);
  }
}

#ifndef _WIN32  // GNU split and md5sum
// A set that GNU split made joins as ever; with md5sum's listing of it under
// the set's name, it is checked too.
TEST_F(JoinEngine, ASetThatGnuSplitMadeJoinsAndAPlainListingChecksIt)
{
  const std::string data = Pattern(2500);
  dir.Write("f", data);
  const std::string in = "cd " + ShellWord(dir.Dir().string()) + " && ";
  ASSERT_EQ(std::system((in + "split -b 1000 -d -a 5 --numeric-suffixes=1 f f. && rm f").c_str()), 0);
  ASSERT_EQ(Join(dir.Path("f.00001"), dir.Path("f")).failure, "");
  EXPECT_EQ(ReadAll(dir.Path("f")), data);
  ASSERT_EQ(std::system((in + "md5sum f.0* > f.volumes.md5").c_str()), 0);
  EXPECT_TRUE(FindJoinSet(dir.Path("f.00001")).Checked());
  ASSERT_EQ(Join(dir.Path("f.00001"), dir.Path("f")).failure, "");
  EXPECT_EQ(ReadAll(dir.Path("f")), data);
}

// A volume rewritten in place, at its size, while a checked join waits to
// open it is caught before its bytes count.
TEST_F(JoinEngine, AVolumeRewrittenInPlaceDuringACheckedJoinIsCaught)
{
  const fs::path first = SplitSet(Pattern(3000));
  plat::faults::Arm({.op = plat::faults::Op::Open, .pathPart = "s.00001", .hold = true});
  std::string failure;
  std::thread job([&] { failure = Join(first, dir.Path("out")).failure; });
  while (plat::faults::Held() == 0) std::this_thread::yield();
  {
    std::fstream volume(dir.Path("s.00002"), std::ios::in | std::ios::out | std::ios::binary);
    volume.seekp(10);
    volume.put('!');
  }
  plat::faults::Release();
  job.join();
  EXPECT_EQ(failure, "Cannot read " + Quoted(dir.Path("s.00002")) + ": the file changed while it was being read.");
  EXPECT_FALSE(fs::exists(dir.Path("out")));
}
#endif

#ifndef _WIN32  // GNU split
// Sets that other tools cut, by their first name: the whole run joins, up
// to its first missing name, into the name less its suffix; a later name is
// refused for the first; and a checksum file of the set's name checks it.
TEST_F(JoinEngine, SetsOfOtherToolsJoinWhole)
{
  struct Case {
    const char* what;
    const char* split;  // GNU split's options after -b
    size_t bytes;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"7-Zip's .001", "100 -a 3 -d --numeric-suffixes=1 f f.", 1050, "f.001", "f.002"},
      {"split -d, widened past .89", "1 -d f f.", 95, "f.00", "f.01"},
      {"split's letters, widened past yz", "1 f x", 660, "xaa", "xab"},
      {".0000 from 0", "100 -a 4 -d f f.", 250, "f.0000", "f.0001"},
      {".000001 from 1", "100 -a 6 -d --numeric-suffixes=1 f f.", 250, "f.000001", "f.000002"},
      {".01 from 1", "100 -a 2 -d --numeric-suffixes=1 f f.", 250, "f.01", "f.02"},
  };
  const std::string in = "cd " + ShellWord(dir.Dir().string()) + " && ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir.Dir())) fs::remove_all(entry.path());
    const std::string data = Pattern(c.bytes);
    dir.Write("f", data);
    ASSERT_EQ(std::system((in + "split -b " + c.split + " && rm f").c_str()), 0);
    const std::string origin = c.first[0] == 'x' ? "x" : "f";
    EXPECT_EQ(engine::ProposedJoinDestination(dir.Path(c.first)), dir.Path(origin));
    const engine::JoinSet set = FindJoinSet(dir.Path(c.first));
    EXPECT_EQ(set.progressFiles, int64_t(set.files.size()));
    ASSERT_EQ(Join(dir.Path(c.first), dir.Path(origin)).failure, "");
    EXPECT_EQ(ReadAll(dir.Path(origin)), data);
    fs::remove(dir.Path(origin));

    EXPECT_EQ(Join(dir.Path(c.second), dir.Path("out")).failure,
              Quoted(dir.Path(c.second)) + " is not the first volume of a set: join it from " +
                  Quoted(dir.Path(c.first)) + ".");

    ASSERT_EQ(std::system((in + "md5sum " + origin + "* > list && mv list " + origin + ".volumes.md5").c_str()), 0);
    EXPECT_TRUE(FindJoinSet(dir.Path(c.first)).Checked());
    ASSERT_EQ(Join(dir.Path(c.first), dir.Path("out")).failure, "");
    EXPECT_EQ(ReadAll(dir.Path("out")), data);
  }
}

// Names of a fixed width that go on where the names of a widening split
// widen (split -a 2 past "xyz", -a 3 past "xayz") are refused with what
// was found, never joined short.
TEST_F(JoinEngine, NamesOfAFixedWidthPastTheWideningAreRefused)
{
  struct Case {
    const char* split;  // GNU split's options after -b
    size_t bytes;
    const char* first;
    const char* found;
    const char* more;
    const char* last;
    const char* next;
  };
  const Case cases[] = {
      {"1 -a 2 f x", 660, "xaa", "xza", " and 9 more names of its width follow ", "xyz", "xzaaa"},
      {"1 -a 3 f x", 700, "xaaa", "xaza", " and 49 more names of its width follow ", "xayz", "xazaaa"},
      {"1 -d -a 2 f f.", 91, "f.00", "f.90", " follows ", "f.89", "f.9000"},
  };
  const std::string in = "cd " + ShellWord(dir.Dir().string()) + " && ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.split);
    for (const auto& entry : fs::directory_iterator(dir.Dir())) fs::remove_all(entry.path());
    dir.Write("f", Pattern(c.bytes));
    ASSERT_EQ(std::system((in + "split -b " + c.split + " && rm f").c_str()), 0);
    const std::string width = std::string(c.more) == " follows " ? " at its width" : "";
    EXPECT_EQ(Join(dir.Path(c.first), dir.Path("out")).failure,
              Quoted(dir.Path(c.found)) + c.more + Quoted(dir.Path(c.last)) + width +
                  ", where the names of a widening split go on with " + Quoted(dir.Path(c.next)) +
                  ": the set would be joined short. Join the volumes with cat, in the order of their names.");
    EXPECT_FALSE(fs::exists(dir.Path("out")));
  }
}

// A volume replaced after it was read leaves the bytes joined as they were
// read, and the success says that it changed.
TEST_F(JoinEngine, AVolumeReplacedAfterItWasJoinedIsNamed)
{
  const std::string data = Pattern(3000);
  const fs::path first = SplitSet(data);
  plat::faults::Arm({.op = plat::faults::Op::Rename, .pathPart = "out", .hold = true});
  engine::Warnings warnings;
  Outcome outcome = Outcome::Cancelled;
  std::thread job([&] { outcome = engine::RunJoin(FindJoinSet(first), dir.Path("out"), {}, {}, &warnings); });
  while (plat::faults::Held() == 0) std::this_thread::yield();
  dir.Write("other", "another file");
  fs::rename(dir.Path("other"), dir.Path("s.00002"));
  plat::faults::Release();
  job.join();
  EXPECT_EQ(outcome, Outcome::Done);
  EXPECT_EQ(ReadAll(dir.Path("out")), data);
  EXPECT_EQ(warnings, engine::Warnings{Quoted(dir.Path("s.00002")) +
                                       " was changed or replaced after it was joined: the joined file holds it as it was read."});
}
#endif

// A checked set with recovery files beside it: what is missing or damaged
// is rebuilt beside the destination and joined, the volumes stay as they
// are, and the success says what was rebuilt; too little recovery data is a
// refusal that says how much more is needed.
TEST_F(JoinEngine, ASetWithRecoveryFilesRebuildsWhatIsLost)
{
  const std::string data = Pattern(6 * 1024 + 100);
  const auto flip = [this](const char* name, size_t at) {
    std::string bytes = ReadAll(dir.Path(name));
    bytes[at] ^= 1;
    dir.Write(name, bytes);
  };
  struct Case {
    const char* what;
    std::function<void()> harm;
    std::string news;  // the first warning, or the refusal
    bool joins;
  };
  const Case cases[] = {
      {"one volume missing", [&] { fs::remove(dir.Path("s.00003")); },
       "Volume 3 was missing; it was rebuilt from the recovery files.", true},
      {"one damaged", [&] { flip("s.00007", 10); }, "Volume 7 was damaged; it was rebuilt from the recovery files.", true},
      {"one missing and one damaged", [&] { fs::remove(dir.Path("s.00002")); flip("s.00005", 700); },
       "Volume 2 was missing and volume 5 was damaged; both were rebuilt from the recovery files.", true},
      // The first recovery slice is damaged: what it rebuilds is wrong, and
      // the join goes again without it.
      {"a damaged recovery slice", [&] {
         fs::remove(dir.Path("s.00003"));
         const std::string bytes = ReadAll(dir.Path("s.vol0+1.par2"));
         flip("s.vol0+1.par2", bytes.find(std::string("PAR 2.0\0RecvSlic", 16)) + 100);
       },
       "Volume 3 was missing; it was rebuilt from the recovery files.", true},
      {"more than the recovery data covers", [&] { fs::remove(dir.Path("s.00002")); fs::remove(dir.Path("s.00004")); flip("s.00006", 1); },
       "The recovery files cannot rebuild", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir.Dir())) fs::remove_all(entry.path());
    const fs::path first = SplitSet(data, 2);
    ASSERT_TRUE(fs::exists(dir.Path("s.par2")));
    c.harm();
    const std::string before = Listing(dir.Dir());
    engine::Warnings warnings;
    try {
      ASSERT_EQ(engine::RunJoin(FindJoinSet(first), dir.Path("out"), {}, {}, &warnings), Outcome::Done);
      EXPECT_TRUE(c.joins);
      EXPECT_EQ(ReadAll(dir.Path("out")), data);
      ASSERT_FALSE(warnings.empty());
      EXPECT_EQ(warnings.front(), c.news);
      fs::remove(dir.Path("out"));
    } catch (const std::exception& e) {
      EXPECT_FALSE(c.joins) << e.what();
      EXPECT_TRUE(std::string(e.what()).starts_with(c.news)) << e.what();
      EXPECT_NE(std::string(e.what()).find(" more recovery slice"), std::string::npos) << e.what();
    }
    // Nothing of the rebuild is left, and no volume was touched.
    EXPECT_EQ(Listing(dir.Dir()), before);
  }

  // An intact set joins even when its recovery files cannot be read.
  for (const auto& entry : fs::directory_iterator(dir.Dir())) fs::remove_all(entry.path());
  const fs::path first = SplitSet(data, 1);
  plat::faults::Arm({.op = plat::faults::Op::Open, .pathPart = ".par2"});
  ASSERT_EQ(Join(first, dir.Path("out")).failure, "");
  EXPECT_EQ(ReadAll(dir.Path("out")), data);
}

// A lost volume is solved from sums taken as the copy passes, the last
// volume's odd byte among them.
TEST_F(JoinEngine, ALostVolumeOfASetOfOddLengthIsRebuilt)
{
  for (const size_t size : {size_t(5 * 1024 + 101), size_t(4 * 1024 + 1)}) {
    SCOPED_TRACE(size);
    for (const auto& entry : fs::directory_iterator(dir.Dir())) fs::remove_all(entry.path());
    const std::string data = Pattern(size);
    const fs::path first = SplitSet(data, 1);
    fs::remove(dir.Path("s.00002"));
    ASSERT_EQ(Join(first, dir.Path("out")).failure, "");
    EXPECT_EQ(ReadAll(dir.Path("out")), data);
  }
}

// A folder that cannot be listed may hide a gap: the set is refused, not
// taken to end where its names in a row end.
TEST_F(JoinEngine, ASetInAFolderThatCannotBeListedIsRefused)
{
  WriteSet(3);
  const std::string before = Listing(dir.Dir());
  plat::faults::Arm({.op = plat::faults::Op::List, .pathPart = dir.Dir().filename().string()});
  const std::string failure = Join(dir.Path("B.00001"), dir.Path("out")).failure;
  EXPECT_TRUE(failure.starts_with("Cannot list " + Quoted(plat::FolderPart(dir.Path("B.00001"))) + ": ")) << failure;
  EXPECT_EQ(Listing(dir.Dir()), before);
}
