// parvex-cli verify and repair: a set's state, and its damaged and missing
// volumes rebuilt, from the PAR 2.0 recovery files beside it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/Report.h"
#include "cli/StopSignals.h"
#include "engine/Recovery.h"
#include "engine/Volumes.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// What verify returns beside 0 (whole) and kExitFailure (not checked).
constexpr int kExitRepairable = 3;
constexpr int kExitBeyondRepair = 4;

// The recovery files' index of the set that the given first volume begins.
fs::path RecoveryIndexOf(const fs::path& given)
{
  // The volumes after the first may be the very ones lost, so the name
  // alone says which set it begins.
  std::vector<fs::path> origins;
  if (const std::optional<fs::path> own = engine::VolumeRun(given).Origin()) origins.push_back(*own);
  for (const engine::VolumeRun& run : engine::VolumeRun::OthersStartingAt(given)) origins.push_back(*run.Origin());
  if (origins.empty()) throw UsageError(engine::Shown(plat::DisplayPath(given)) + " is no first volume of a set");
  for (const fs::path& origin : origins)
    if (plat::FileExists(plat::Append(origin, ".par2"))) return plat::Append(origin, ".par2");
  const fs::path index = plat::Append(origins.front(), ".par2");
  throw engine::Refusal(index, engine::Refused::CannotRecover,
                        "The set has no recovery files: " + engine::Quoted(index) + " does not exist.");
}

// The report's volumes in the order of their names, which is the set's.
std::vector<const engine::par2::VolumeReport*> InOrder(const engine::par2::SetReport& report)
{
  std::vector<const engine::par2::VolumeReport*> volumes;
  for (const auto& v : report.volumes) volumes.push_back(&v);
  std::sort(volumes.begin(), volumes.end(), [](auto* a, auto* b) { return a->name < b->name; });
  return volumes;
}

std::string StateOf(const engine::par2::VolumeReport& v)
{
  switch (v.state) {
  case engine::par2::VolumeState::Whole: return "whole";
  case engine::par2::VolumeState::Missing: return "missing";
  case engine::par2::VolumeState::Damaged: break;
  }
  return "damaged (" + std::to_string(v.badSlices.size()) + " of " + std::to_string(v.slices) + " slices)";
}

void Put(const std::string& line)
{
  std::fputs((line + "\n").c_str(), stdout);
}

int Verify(const Arguments& args)
{
  const std::optional<engine::par2::SetReport> report =
      engine::par2::VerifySet(RecoveryIndexOf(args.files.front()), {}, CancelOnStopSignals());
  if (!report) return kExitCancelled;
  for (const auto* v : InOrder(*report)) Put(engine::Shown(v->name) + ": " + StateOf(*v));
  const std::string usable = std::to_string(report->recovery.size()) + " recovery slices usable";
  for (const fs::path& other : report->otherFiles)
    Fail(other, "holds nothing of this set's recovery data (damaged, or of another set)");
  if (report->Whole()) {
    Put("The set is whole; " + usable + ".");
    return 0;
  }
  if (report->SlicesShort() == 0) {
    Put("The set can be repaired: " + std::to_string(report->BadSlices()) + " slices to rebuild, " + usable + ".");
    return kExitRepairable;
  }
  Put("The set cannot be repaired: " + std::to_string(report->BadSlices()) + " slices to rebuild, " + usable + "; " +
      std::to_string(report->SlicesShort()) + " more are needed.");
  return kExitBeyondRepair;
}

int Repair(const Arguments& args)
{
  const engine::CancelCheck cancelled = CancelOnStopSignals();
  const std::optional<engine::par2::SetReport> report =
      engine::par2::VerifySet(RecoveryIndexOf(args.files.front()), {}, cancelled);
  if (!report) return kExitCancelled;
  if (report->Whole()) {
    Put("The set is whole: nothing to repair.");
    return 0;
  }
  // A rebuilt volume is readable by whoever may read the others.
  std::optional<plat::Permissions> permissions;
  for (const auto& v : report->volumes)
    if (v.state == engine::par2::VolumeState::Whole) {
      permissions = plat::FileStream(v.path, plat::FileAccess::ReadDenyNone).GetPermissions();
      break;
    }
  std::vector<engine::par2::RebuildTarget> targets;
  for (size_t v = 0; v < report->volumes.size(); ++v)
    if (report->volumes[v].state != engine::par2::VolumeState::Whole)
      targets.push_back({v, report->volumes[v].path, permissions});
  std::optional<engine::par2::PendingOutputs> rebuilt = engine::par2::RebuildVolumes(*report, targets, {}, cancelled);
  if (!rebuilt) return kExitCancelled;
  // Each is whole and checked against its digest before it takes its name.
  for (auto& volume : *rebuilt) volume->Publish();
  (void)plat::SyncFolder(plat::FolderPart(report->volumes.front().path));
  for (const auto* v : InOrder(*report))
    if (v->state != engine::par2::VolumeState::Whole) Put(engine::Shown(v->name) + ": rebuilt (it was " + StateOf(*v) + ")");
  return 0;
}

}  // namespace

const Command kVerifyCommand{
    "verify", "FIRST_VOLUME",
     "verify Checks the set that FIRST_VOLUME begins against its recovery files\n"
     "       (NAME.par2 beside it) and tells each volume's state, writing\n"
     "       nothing. Exit status: 0 whole, 3 damaged but repairable, 4 beyond\n"
     "       repair, 1 when the set cannot be checked.\n",
    {},
    Verify};

const Command kRepairCommand{
    "repair", "FIRST_VOLUME",
     "repair Rebuilds the damaged and missing volumes of the set that\n"
     "       FIRST_VOLUME begins from its recovery files, in place, so that\n"
     "       the set can be passed on whole.\n",
    {},
    Repair};

}  // namespace cli
