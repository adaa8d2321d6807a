// The publish of a split over the set of an older one: a failure, a kill
// or a file that takes a name meanwhile, at each of its steps, leaves one
// whole set or none, and says what it could not put back.
#include "SplitRun.h"

#include "engine/set/Join.h"
#include "engine/files/Output.h"

#include <atomic>
#include <functional>
#include <map>
#include <thread>

using engine::Outcome;
using engine::SplitSettings;

#ifndef _WIN32  // faults spell paths with '/'

namespace {

// The folder after the split of a new source over the set of an older one
// that a failure or a kill stopped at some step of the publish.
class Publish : public SplitEngine {
protected:
  const std::string oldData = Pattern(5000, 1);
  const std::string newData = Pattern(3000, 2);
  const fs::path source = dir.Path("s");

  // The older set: five volumes and their checksum file, and recovery
  // files when the new set has them too.
  std::map<std::string, std::string> OlderSet(const SplitSettings& newer = {})
  {
    for (const auto& entry : fs::directory_iterator(dir.Dir())) fs::remove(entry.path());
    dir.Write("s", oldData);
    SplitSettings settings = Bytes(1024);
    settings.recovery = newer.recovery;
    EXPECT_EQ(Split(source, settings).failure, "");
    dir.Write("s", newData);
    return Files(dir.Dir());
  }

  static std::map<std::string, std::string> Files(const fs::path& folder)
  {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
      files[entry.path().filename().string()] = ReadAll(entry.path());
    return files;
  }

  // Runs step with the fault for each rename, then each removal, of the
  // split's folder in turn (with checksums, without, and with recovery
  // files), until it answers that the split went past the last of them.
  void EachStep(const std::function<bool(const SplitSettings&, plat::faults::Fault)>& step)
  {
    for (const int mode : {0, 1, 2}) {
      SplitSettings settings = Bytes(1024);
      settings.checksums = mode != 1;
      settings.recovery = mode == 2 ? 1 : 0;
      for (const plat::faults::Op op : {plat::faults::Op::Rename, plat::faults::Op::Remove})
        for (int n = 0;; ++n) {
          SCOPED_TRACE(std::to_string(n) + (op == plat::faults::Op::Rename ? " renames" : " removals") +
                       (mode == 1 ? ", no checksums" : mode == 2 ? ", with recovery files" : ""));
          ASSERT_LT(n, 40);
          plat::faults::Fault fault{.op = op, .pathPart = dir.Dir().string()};
          fault.afterOps = n;
          if (!step(settings, fault)) break;
        }
    }
  }

  // The file of the folder whose name begins with prefix; empty when none.
  fs::path Named(const std::string& prefix) const
  {
    for (const auto& entry : fs::directory_iterator(dir.Dir()))
      if (entry.path().filename().string().starts_with(prefix)) return entry.path();
    return {};
  }

  // What a join of the first volume in folder gives: the joined file, or
  // "refused".
  static std::string JoinOf(const fs::path& folder)
  {
    try {
      const fs::path first = folder / "s.00001";
      engine::CheckSource(first);
      const engine::JoinSet set = engine::FindJoinSet(first);
      if (engine::RunJoin(set, folder / "joined", {}, {}) != Outcome::Done) return "cancelled";
      return ReadAll(folder / "joined");
    } catch (const plat::FileError&) {
      return "refused";
    }
  }
};

}  // namespace

// A rename or removal that fails at any step leaves the older set whole
// with its checksum file; past the last of them the new set stands whole.
TEST_F(Publish, AFailureAtEachStepLeavesTheOlderSetWhole)
{
  EachStep([this](const SplitSettings& settings, plat::faults::Fault fault) {
    const auto older = OlderSet(settings);
    fault.code = std::make_error_code(std::errc::io_error);
    fault.once = true;
    plat::faults::Arm(fault);
    const JobRun run = Split(source, settings);
    plat::faults::Clear();
    if (run.failure.empty()) {
      // Removals after the rename that commits the set only leave a
      // temporary file behind.
      EXPECT_EQ(JoinOf(dir.Dir()), newData);
      EXPECT_EQ(Files(dir.Dir()).count("s.volumes.md5"), settings.checksums ? 1u : 0u);
      return false;
    }
    EXPECT_NE(run.failure.find("Input/output error"), std::string::npos) << run.failure;
    EXPECT_TRUE(Files(dir.Dir()) == older) << Listing(dir.Dir());
    return true;
  });
}

// Recovery files describe the set they were made with: a new split takes
// an older set's away, with recovery files of its own or without.
TEST_F(Publish, AnOlderSetsRecoveryFilesGoWithIt)
{
  SplitSettings recovery = Bytes(1024);
  recovery.recovery = 2;
  OlderSet(recovery);
  ASSERT_TRUE(fs::exists(dir.Path("s.vol3+4.par2")));
  dir.Write("s.vol.par2", "a file of the user's that only looks alike");
  recovery.recovery = 1;
  ASSERT_EQ(Split(source, recovery).failure, "");
  EXPECT_EQ(Listing(dir.Dir()),
            "s s.00001 s.00002 s.00003 s.par2 s.vol.par2 s.vol0+1.par2 s.vol1+2.par2 s.vol3+1.par2 s.volumes.md5");
  ASSERT_EQ(Split(source, Bytes(1024)).failure, "");
  EXPECT_EQ(Listing(dir.Dir()), "s s.00001 s.00002 s.00003 s.vol.par2 s.volumes.md5");
}

// A new volume that the undo cannot remove would stay under its name beside
// the older set that comes back, and join as one volume more of it: it is
// renamed aside instead. One that can be neither removed nor renamed is
// named as making the folder unsafe to join.
TEST_F(Publish, ANewVolumeThatTheUndoCannotRemoveJoinsNoMix)
{
  using plat::faults::Op;
  const auto io = std::make_error_code(std::errc::io_error);
  const auto nth = [](plat::faults::Fault fault, int n, bool once) {
    fault.afterOps = n;
    fault.once = once;
    return fault;
  };
  for (const bool renameFails : {false, true}) {
    SCOPED_TRACE(renameFails ? "nor renamed" : "renamed aside");
    // An older set shorter than the new one, without a checksum file.
    for (const auto& entry : fs::directory_iterator(dir.Dir())) fs::remove(entry.path());
    const std::string shorter = Pattern(2000, 1);
    dir.Write("s", shorter);
    SplitSettings plain = Bytes(1024);
    plain.checksums = false;
    ASSERT_EQ(Split(source, plain).failure, "");
    dir.Write("s", newData);
    // The commit fails (the first rename of s.00001 sets the older one
    // aside); the new third volume cannot be removed, nor renamed again.
    plat::faults::Arm(nth(FaultOn(Op::Rename, "/s.00001", 0, io), 1, true));
    plat::faults::Arm(FaultOn(Op::Remove, "/s.00003", 0, io));
    if (renameFails) plat::faults::Arm(nth(FaultOn(Op::Rename, "/s.00003", 0, io), 1, false));
    const JobRun run = Split(source, Bytes(1024));
    plat::faults::Clear();
    const std::string failed = "Cannot create " + Quoted(dir.Path("s.00001")) + ": Input/output error. ";
    if (renameFails) {
      EXPECT_EQ(run.failure, failed + "Cannot remove " + Quoted(dir.Path("s.00003")) +
                                 ": Input/output error. It is a file of the new set beside the older one, which was "
                                 "put back: the folder is unsafe to join until it is removed.");
      EXPECT_EQ(Listing(dir.Dir()), "s s.00001 s.00002 s.00003");
      continue;
    }
    const fs::path aside = Named("s.00003.parvex-");
    EXPECT_TRUE(engine::IsTemporaryName(aside)) << aside;
    EXPECT_EQ(Listing(dir.Dir()), "s s.00001 s.00002 " + aside.filename().string());
    EXPECT_EQ(run.failure, failed + "Cannot remove " + Quoted(aside) + ": Input/output error.");
    EXPECT_TRUE(JoinOf(dir.Dir()) == shorter);
  }
}

// Past the commit the new set stands whole whatever fails: an older file
// that cannot be removed is a warning that names it, and a folder that
// cannot be synced fails the job, whose text says where the set stands.
TEST_F(Publish, WhatFailsAfterTheCommitIsTold)
{
  using plat::faults::Op;
  const auto io = std::make_error_code(std::errc::io_error);
  plat::faults::Fault folderSync = FaultOn(Op::Sync, plat::DisplayPath(dir.Dir()), 0, io);
  // The three volumes' and the checksum file's syncs pass, and the journal's
  // (its record and the folder) before the first rename.
  folderSync.afterOps = 6;
  struct Case {
    const char* what;
    plat::faults::Fault fault;
    std::string failure;
  };
  const Case cases[] = {
      {"removing an older volume", FaultOn(Op::Remove, "/s.00004.parvex-", 0, io), ""},
      {"syncing the folder", folderSync,
       "Cannot sync " + Quoted(dir.Dir()) +
           ": Input/output error. The new files are in place, but may not be on the disk yet: a crash could still "
           "undo that."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OlderSet();
    plat::faults::Arm(c.fault);
    const JobRun run = Split(source, Bytes(1024));
    plat::faults::Clear();
    EXPECT_EQ(run.failure, c.failure);
    const fs::path left = Named("s.00004.parvex-");
    if (!c.failure.empty()) {
      EXPECT_EQ(Listing(dir.Dir()), "s s.00001 s.00002 s.00003 s.volumes.md5");
      EXPECT_TRUE(run.warnings.empty());
    } else {
      EXPECT_EQ(run.outcome, Outcome::Done);
      EXPECT_EQ(Listing(dir.Dir()), "s s.00001 s.00002 s.00003 " + left.filename().string() + " s.volumes.md5");
      EXPECT_EQ(run.warnings, engine::Warnings{"Cannot remove " + Quoted(left) +
                                               ", the older \u201cs.00004\u201d that the new set replaced: "
                                               "Input/output error. It is no longer needed."});
    }
    EXPECT_TRUE(JoinOf(dir.Dir()) == newData);
  }
}

// A file that takes a new volume's free name while the split runs is set
// aside as an older volume would be, and is back when the publish fails.
TEST_F(Publish, AFileThatTakesAFreeNameMeanwhileComesBackAfterAFailure)
{
  dir.Write("s", newData);
  const engine::SplitPlan plan = PlanSplit(source, {}, Bytes(1024));
  plat::faults::Arm(FaultOn(plat::faults::Op::Rename, "s.00003", 0, std::make_error_code(std::errc::io_error)));
  std::string failure;
  try {
    engine::RunSplit(
        plan,
        [&](const engine::Progress&) {
          if (!fs::exists(dir.Path("s.00002"))) dir.Write("s.00002", "the user's");
        },
        {}, nullptr);
  } catch (const plat::FileError& e) {
    failure = e.what();
  }
  plat::faults::Clear();
  EXPECT_NE(failure.find("Input/output error"), std::string::npos) << failure;
  EXPECT_EQ(Listing(dir.Dir()), "s s.00002");
  EXPECT_EQ(ReadAll(dir.Path("s.00002")), "the user's");
}

// A kill at any rename or removal of the publish: what the folder holds then
// joins into the older file or the new one, or is refused; never into a mix.
TEST_F(Publish, AKillAtEachStepLeavesOneSetOrNone)
{
  EachStep([this](const SplitSettings& settings, plat::faults::Fault hold) {
    OlderSet(settings);
    hold.hold = true;
    plat::faults::Arm(hold);
    std::atomic<bool> ended{false};
    std::thread job([&] {
      Split(source, settings);
      ended = true;
    });
    while (plat::faults::Held() == 0 && !ended) std::this_thread::yield();
    const bool held = !ended;
    // What a kill would leave: the folder as it is now.
    Scratch left;
    for (const auto& [name, bytes] : Files(dir.Dir())) left.Write(name, bytes);
    plat::faults::Clear();
    job.join();
    const std::string joined = JoinOf(left.Dir());
    EXPECT_TRUE(joined == oldData || joined == newData || joined == "refused") << joined.substr(0, 40);
    return held;
  });
}

#endif
