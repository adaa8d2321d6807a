// The journal of a publish: a run killed at any step of a split over an
// older set, or of a repair, is rolled back or forward by the next run, and
// no temporary file is left. The kill is real: the job runs in a child
// process that the fault seam ends at the chosen step.
#include "Scratch.h"

#include "engine/set/Join.h"
#include "engine/files/Journal.h"
#include "engine/files/Output.h"
#include "engine/recovery/Rebuild.h"
#include "engine/set/Split.h"
#include "platform/Faults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Files = std::map<std::string, std::string>;

Files FilesOf(const fs::path& folder)
{
  Files files;
  for (const auto& entry : fs::directory_iterator(folder)) files[entry.path().filename().string()] = ReadAll(entry.path());
  return files;
}

enum class Ended { Killed, Done };

// Runs job in a child process with a kill armed for the nth rename or
// removal in folder (after the faults given, which strike first): whether
// the kill struck or the job went past it. A job that fails counts as one
// that went past it unless it was to fail.
Ended RunKilled(const std::function<void()>& job, plat::faults::Op op, const fs::path& folder, int n,
                const std::vector<plat::faults::Fault>& before = {})
{
  const pid_t pid = fork();
  if (pid == 0) {
    for (const plat::faults::Fault& fault : before) plat::faults::Arm(fault);
    plat::faults::Fault kill{.op = op, .pathPart = folder.string()};
    kill.afterOps = n;
    kill.kill = true;
    plat::faults::Arm(kill);
    try {
      job();
    } catch (...) {
      std::_Exit(before.empty() ? 2 : 0);
    }
    std::_Exit(0);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "the job failed";
  return WEXITSTATUS(status) == plat::faults::kKilledStatus ? Ended::Killed : Ended::Done;
}

engine::SplitSettings KilobyteVolumes(int64_t recovery)
{
  engine::SplitSettings settings{1024};
  settings.recovery = recovery;
  return settings;
}

class Journal : public ::testing::Test {
protected:
  void TearDown() override { plat::faults::Clear(); }

  // Splits data as the file s of folder.
  static engine::Warnings SplitInto(const fs::path& folder, const std::string& data, int64_t recovery)
  {
    const fs::path source = folder / "s";
    { std::ofstream(source, std::ios::binary) << data; }
    engine::Warnings warnings;
    EXPECT_EQ(engine::RunSplit(engine::PlanSplit(source, {}, KilobyteVolumes(recovery)), {}, {}, &warnings),
              engine::Outcome::Done);
    return warnings;
  }

  // Joins the set of folder into "joined", which it then removes: the bytes
  // and the join's warnings.
  static std::pair<std::string, engine::Warnings> JoinOf(const fs::path& folder)
  {
    engine::Warnings warnings;
    const engine::JoinSet set = engine::FindJoinSet(folder / "s.00001");
    EXPECT_EQ(engine::RunJoin(set, folder / "joined", {}, {}, &warnings), engine::Outcome::Done);
    std::string joined = ReadAll(folder / "joined");
    fs::remove(folder / "joined");
    return {joined, warnings};
  }

  static bool AnyTemporary(const fs::path& folder)
  {
    for (const auto& entry : fs::directory_iterator(folder))
      if (engine::IsTemporaryName(entry.path()) || entry.path().filename() == "s.parvex-journal") return true;
    return false;
  }

  Scratch dir;
};

}  // namespace

// A kill at each rename and removal of a split over an older set (longer
// than the new one, with and without recovery files): the next join finds
// the older set back under its names or the new one complete, says what
// was done, and leaves no temporary file; so does the next split, which
// then publishes its own set.
TEST_F(Journal, AKilledSplitOverAnOlderSetIsRolledBackOrForward)
{
  const std::string oldData = Pattern(5000, 1), newData = Pattern(3000, 2);
  for (const int64_t recovery : {0, 1}) {
    Scratch newer;
    SplitInto(newer.Dir(), newData, recovery);
    const Files newSet = FilesOf(newer.Dir());
    int killed = 0;
    for (const plat::faults::Op op : {plat::faults::Op::Rename, plat::faults::Op::Remove})
      for (int n = 0;; ++n) {
        SCOPED_TRACE(std::to_string(n) + (op == plat::faults::Op::Rename ? " renames" : " removals") +
                     (recovery ? ", with recovery files" : ""));
        ASSERT_LT(n, 40);
        for (const auto& entry : fs::directory_iterator(dir.Dir())) fs::remove(entry.path());
        SplitInto(dir.Dir(), oldData, recovery);
        { std::ofstream(dir.Path("s"), std::ios::binary) << newData; }
        const Files oldSet = FilesOf(dir.Dir());
        const auto split = [&] {
          engine::RunSplit(engine::PlanSplit(dir.Path("s"), {}, KilobyteVolumes(recovery)), {}, {});
        };
        if (RunKilled(split, op, dir.Dir(), n) == Ended::Done) break;
        ++killed;
        ASSERT_TRUE(fs::exists(dir.Path("s.parvex-journal")));
        Scratch copy;
        for (const auto& [name, bytes] : FilesOf(dir.Dir())) copy.Write(name, bytes);

        const auto [joined, warnings] = JoinOf(dir.Dir());
        const Files now = FilesOf(dir.Dir());
        if (joined == oldData) {
          EXPECT_TRUE(now == oldSet) << Listing(dir.Dir());
          ASSERT_FALSE(warnings.empty());
          // Before the first rename there is nothing to put back.
          EXPECT_EQ(warnings.front(), "A split of " + Quoted(dir.Path("s")) +
                                          " was interrupted before its new set was complete; " +
                                          (n == 0 && op == plat::faults::Op::Rename
                                               ? "what it had written was removed."
                                               : "the older set is back under its names."));
        } else {
          EXPECT_TRUE(joined == newData);
          Files expected = newSet;
          expected["s"] = newData;
          EXPECT_TRUE(now == expected) << Listing(dir.Dir());
          ASSERT_FALSE(warnings.empty());
          EXPECT_EQ(warnings.front().rfind("A split of " + Quoted(dir.Path("s")) + " was interrupted after its new set",
                                           0),
                    0u)
              << warnings.front();
        }
        EXPECT_FALSE(AnyTemporary(dir.Dir())) << Listing(dir.Dir());

        // The next split instead: it rolls the dead run's moves back or
        // forward before it looks at the folder, then publishes.
        const engine::Warnings splitWarnings = SplitInto(copy.Dir(), newData, recovery);
        EXPECT_EQ(splitWarnings.size(), 1u);
        Files expected = newSet;
        expected["s"] = newData;
        EXPECT_TRUE(FilesOf(copy.Dir()) == expected) << Listing(copy.Dir());
      }
    // Every rename of the publish, and the removals after the commit.
    EXPECT_GE(killed, recovery ? 20 : 12);
  }
}

// A split whose publish fails at a rename puts the older set back; killed
// at any step of that, it leaves the next run to finish the roll-back.
TEST_F(Journal, AKillDuringTheRollBackOfAFailedSplitIsRolledBack)
{
  const std::string oldData = Pattern(5000, 1), newData = Pattern(3000, 2);
  for (int failAt = 1; failAt < 8; ++failAt)
    for (int n = 0;; ++n) {
      SCOPED_TRACE("rename " + std::to_string(failAt) + " fails, kill after " + std::to_string(n) + " more");
      ASSERT_LT(n, 20);
      for (const auto& entry : fs::directory_iterator(dir.Dir())) fs::remove(entry.path());
      SplitInto(dir.Dir(), oldData, 0);
      { std::ofstream(dir.Path("s"), std::ios::binary) << newData; }
      const Files oldSet = FilesOf(dir.Dir());
      plat::faults::Fault fail = FaultOn(plat::faults::Op::Rename, dir.Dir().string(), 0,
                                         std::make_error_code(std::errc::io_error));
      fail.afterOps = failAt;
      fail.once = true;
      const auto split = [&] {
        engine::RunSplit(engine::PlanSplit(dir.Path("s"), {}, KilobyteVolumes(0)), {}, {});
      };
      if (RunKilled(split, plat::faults::Op::Rename, dir.Dir(), n, {fail}) == Ended::Done) {
        // Every roll-back has a rename to put an older file back.
        EXPECT_GT(n, 0);
        EXPECT_TRUE(FilesOf(dir.Dir()) == oldSet) << Listing(dir.Dir());
        break;
      }
      EXPECT_EQ(JoinOf(dir.Dir()).first, oldData);
      EXPECT_TRUE(FilesOf(dir.Dir()) == oldSet) << Listing(dir.Dir());
    }
}

// A run that lives holds its record: the set is refused to every other run
// (in another process, by the lock) until it ends; a record that another
// process held until it was killed is then rolled back.
TEST_F(Journal, ALiveRunsRecordIsRefusedAndADeadOnesRecovered)
{
  SplitInto(dir.Dir(), Pattern(3000), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    engine::Journal journal(dir.Path("s"));
    engine::PendingOutput begun(dir.Path("s.00002"), &journal);
    (void)!write(ready[1], "x", 1);
    pause();
    std::_Exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const std::string busy =
      "Another Parvex is changing the set of " + Quoted(dir.Path("s")) + " now. Try again once it has ended.";
  for (const std::function<void()>& run : std::vector<std::function<void()>>{
           [&] { engine::FindJoinSet(dir.Path("s.00001")); },
           [&] { engine::RunSplit(engine::PlanSplit(dir.Path("s"), {}, KilobyteVolumes(0)), {}, {}); },
           [&] { engine::RecoverInterrupted(dir.Path("s")); }}) {
    try {
      run();
      ADD_FAILURE() << "not refused";
    } catch (const plat::FileError& e) {
      EXPECT_EQ(e.Code(), engine::Refused::SetBusy);
      EXPECT_EQ(e.what(), busy);
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(engine::RecoverInterrupted(dir.Path("s")),
            engine::Warnings{"An interrupted run of Parvex on the set of " + Quoted(dir.Path("s")) +
                             " had changed nothing of it yet; the files it had begun were removed."});
  EXPECT_EQ(Listing(dir.Dir()), "s s.00001 s.00002 s.00003 s.volumes.md5");
  EXPECT_TRUE(engine::RecoverInterrupted(dir.Path("s")).empty());
}

namespace {

// A set of five volumes with recovery files, two of them damaged.
class Repair : public Journal {
protected:
  const std::string data = Pattern(5000, 3);
  Files whole, damaged;

  void SetUp() override
  {
    SplitInto(dir.Dir(), data, 2);
    fs::remove(dir.Path("s"));
    whole = FilesOf(dir.Dir());
    for (const char* name : {"s.00002", "s.00004"}) {
      std::string bytes = ReadAll(dir.Path(name));
      bytes[10] ^= 0x55;
      dir.Write(name, bytes);
    }
    damaged = FilesOf(dir.Dir());
  }

  // The repair as the engine's callers run it: the journal first, the
  // rebuild, then the publish.
  std::vector<fs::path> RunRepair(engine::Warnings* warnings) const
  {
    engine::Journal journal(dir.Path("s"));
    auto report = engine::par2::VerifySet(dir.Path("s.par2"));
    std::vector<engine::par2::RebuildTarget> targets;
    for (size_t v = 0; v < report->volumes.size(); ++v)
      if (report->volumes[v].state != engine::par2::VolumeState::Whole)
        targets.push_back({v, report->volumes[v].path});
    auto rebuilt = engine::par2::RebuildVolumes(*report, targets, {}, {}, engine::par2::kDefaultMemoryCap, &journal);
    return engine::PublishRepaired(journal, *rebuilt, warnings);
  }
};

}  // namespace

// A kill at each rename and removal of a repair's publish leaves each
// volume as it was or mended once the next run has recovered the set, and
// no temporary file.
TEST_F(Repair, AKillAtEachStepLeavesEachVolumeAsItWasOrMended)
{
  int killed = 0;
  for (const plat::faults::Op op : {plat::faults::Op::Rename, plat::faults::Op::Remove})
    for (int n = 0;; ++n) {
      SCOPED_TRACE(std::to_string(n) + (op == plat::faults::Op::Rename ? " renames" : " removals"));
      ASSERT_LT(n, 20);
      for (const auto& [name, bytes] : damaged) dir.Write(name, bytes);
      if (RunKilled([&] { RunRepair(nullptr); }, op, dir.Dir(), n) == Ended::Done) break;
      ++killed;
      const engine::Warnings done = engine::RecoverInterrupted(dir.Path("s"));
      ASSERT_EQ(done.size(), 1u);
      EXPECT_EQ(done.front().rfind("A repair of the set of " + Quoted(dir.Path("s")) + " was interrupted: ", 0), 0u)
          << done.front();
      const Files now = FilesOf(dir.Dir());
      ASSERT_EQ(now.size(), whole.size()) << Listing(dir.Dir());
      for (const auto& [name, bytes] : now) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(bytes == whole.at(name) || bytes == damaged.at(name));
      }
    }
  EXPECT_GE(killed, 6);
  // Undisturbed, both are mended and the folder holds the set alone.
  for (const auto& [name, bytes] : damaged) dir.Write(name, bytes);
  engine::Warnings warnings;
  EXPECT_EQ(RunRepair(&warnings), (std::vector<fs::path>{dir.Path("s.00002"), dir.Path("s.00004")}));
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(FilesOf(dir.Dir()) == whole);
}

// A kill during the rebuild, before any volume is replaced, leaves the
// rebuilt files noted: the next run removes them.
TEST_F(Repair, AKillDuringTheRebuildLeavesNothingAfterTheNextRun)
{
  const pid_t pid = fork();
  if (pid == 0) {
    engine::Journal journal(dir.Path("s"));
    engine::PendingOutput rebuilding(dir.Path("s.00002"), &journal);
    rebuilding.Stream().Write("part", 4);
    std::_Exit(plat::faults::kKilledStatus);
  }
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(AnyTemporary(dir.Dir()));
  EXPECT_EQ(engine::RecoverInterrupted(dir.Path("s")).size(), 1u);
  EXPECT_TRUE(FilesOf(dir.Dir()) == damaged);
}

// A failure of the publish puts the volume at hand back as it was and
// names the volumes mended before it.
TEST_F(Repair, AFailureNamesTheVolumesMendedBeforeIt)
{
  // The second rename of s.00004's, after the one that sets it aside.
  plat::faults::Fault publish = FaultOn(plat::faults::Op::Rename, "/s.00004", 0, std::make_error_code(std::errc::io_error));
  publish.afterOps = 1;
  publish.once = true;
  plat::faults::Arm(publish);
  std::string failure;
  try {
    RunRepair(nullptr);
  } catch (const plat::FileError& e) {
    failure = e.what();
  }
  plat::faults::Clear();
  EXPECT_EQ(failure, "Cannot create " + Quoted(dir.Path("s.00004")) + ": Input/output error. Mended before it: " +
                         Quoted(dir.Path("s.00002")) + ".");
  Files expected = whole;
  expected["s.00004"] = damaged["s.00004"];
  EXPECT_TRUE(FilesOf(dir.Dir()) == expected) << Listing(dir.Dir());
}
#endif
