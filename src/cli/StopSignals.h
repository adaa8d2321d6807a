#pragma once
// Ctrl-C, SIGTERM and a hang-up of the terminal as a cancel of a job.
#include "engine/Job.h"

namespace cli {

// A cancel check that the stop requests of the user or the system trip: from
// the first call on, such a signal cancels the job, which then removes what
// it wrote, instead of ending the program at once.
engine::CancelCheck CancelOnStopSignals();

}  // namespace cli
