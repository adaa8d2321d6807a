#pragma once
// The verify and repair commands: a set's state, and its damaged and missing
// volumes rebuilt, from the PAR 2.0 recovery files beside it.
#include "cli/Arguments.h"
#include "engine/Job.h"

namespace cli {

// What verify returns beside 0 (whole) and kExitFailure (not checked).
inline constexpr int kExitRepairable = 3;
inline constexpr int kExitBeyondRepair = 4;

int Verify(const Arguments& args, const engine::CancelCheck& cancelled);
int Repair(const Arguments& args, const engine::CancelCheck& cancelled);

}  // namespace cli
