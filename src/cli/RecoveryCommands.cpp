// parvex-cli verify and repair: a set's state, and its damaged and missing
// volumes rebuilt, from the PAR 2.0 recovery files beside it.
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/Report.h"
#include "cli/StopSignals.h"
#include "engine/set/SetCheck.h"
#include "platform/Language.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// What verify returns beside 0 (whole) and kExitFailure (not checked).
constexpr int kExitRepairable = 3;
// 3 and 4 keep clear of 1 (failure), 2 (wrong usage) and 130 (cancelled), so a script can tell the
// results apart.
constexpr int kExitBeyondRepair = 4;

// With --quiet, nothing: the exit status tells.
int Verify(const Arguments& args)
{
  // An empty result is a cancel: it ends with 130 before a line is written.
  const std::optional<engine::SetCheck> check = engine::CheckSet(args.files.front(), {}, CancelOnStopSignals());
  if (!check) return kExitCancelled;
  // Whole is asked first, so a whole set gives 0 whatever its recovery files are worth.
  const int status = check->Whole() ? 0 : check->Repairable() ? kExitRepairable : kExitBeyondRepair;
  Output& out = StandardOutput();
  // Put's result can be ignored here, as Output keeps the first failure for Finish.
  const auto line = [&out](const std::string& text) { out.Put(text + "\n"); };
  const bool quiet = args.Has(kQuiet);
  if (!quiet)
    for (const engine::VolumeFinding& v : check->volumes)
      line(engine::Shown(plat::DisplayPath(plat::NameOf(v.path))) + ": " + engine::ConditionText(v));
  // Before the quiet return, as the notes go to standard error even with -q.
  Warn(check->notes);
  if (quiet) return status;
  const uint64_t usable = check->recoverySlices;
  // Files without a usable slice still get the count, as 0; with no files at all, slices go
  // unmentioned.
  const bool recovery = !check->recoveryFiles.empty();
  if (check->Whole()) {
    line(recovery ? plat::Format(plat::TrN("The set is whole; %1 recovery slice usable.",
                                           "The set is whole; %1 recovery slices usable.", usable),
                                 {std::to_string(usable)})
                  : plat::Tr("The set is whole."));
  } else {
    line(engine::CheckSummary(*check));
    // Two counts: the sentence of the first count's plural, then the second's.
    const uint64_t lost = check->SlicesToRebuild();
    // The inner sentence fills %2 of the outer one, each with its own plural: 1 lost and 5 usable
    // read "1 damaged or missing slice, 5 recovery slices usable."
    if (recovery)
      line(plat::Format(plat::TrN("%1 damaged or missing slice, %2", "%1 damaged or missing slices, %2", lost),
                        {std::to_string(lost),
                         plat::Format(plat::TrN("%1 recovery slice usable.", "%1 recovery slices usable.", usable),
                                      {std::to_string(usable)})}));
  }
  // A failed write replaces the status: a repairable set then ends with 1, not 3.
  return out.Finish(status);
}

// Unlike Verify, the status does not tell whether damage was found: 0 once there is a result, 130
// on a cancel, 1 when the report cannot be written.
int Repair(const Arguments& args)
{
  const std::optional<engine::RepairResult> repaired = engine::RepairSet(args.files.front(), {}, CancelOnStopSignals());
  if (!repaired) return kExitCancelled;
  Warn(repaired->before.notes);
  if (args.Has(kQuiet)) return 0;
  Output& out = StandardOutput();
  if (repaired->before.Whole()) out.Put(std::string(plat::Tr("The set is whole: nothing to repair.")) + "\n");
  // Goes by the state before the repair, so a volume that was whole then gets no line.
  for (const engine::VolumeFinding& v : repaired->before.volumes)
    if (v.condition != engine::VolumeCondition::Whole)
      out.Put(engine::Shown(plat::DisplayPath(plat::NameOf(v.path))) + ": " + engine::RepairText(v) + "\n");
  return out.Finish(0);
}

}  // namespace

// The statuses in this text repeat the values that Verify returns, so change both together.
const Command kVerifyCommand{
    "verify", "FIRST_VOLUME [-q]",
     plat::TrNoop("verify Checks the set that FIRST_VOLUME begins against its recovery files\n"
     "       (NAME.par2 beside it) and tells each volume's state, writing\n"
     "       nothing. Exit status: 0 whole, 3 damaged but repairable, 4 beyond\n"
     "       repair, 1 when the set cannot be checked.\n"
     "  -q, --quiet      nothing on standard output: the exit status tells\n"),
    {kQuiet},
    Verify};

const Command kRepairCommand{
    "repair", "FIRST_VOLUME [-q]",
     plat::TrNoop("repair Rebuilds the damaged and missing volumes of the set that\n"
     "       FIRST_VOLUME begins from its recovery files, in place, so that\n"
     "       the set can be passed on whole.\n"
     "  -q, --quiet      no line of what was rebuilt: only failures\n"),
    {kQuiet},
    Repair};

}  // namespace cli
