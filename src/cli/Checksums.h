#pragma once
// The md5 command: digests of files as lines that md5sum -c checks.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Fast_MD5.h"
#include "engine/Job.h"

namespace cli {

// Prints the line of each file in the order given, each as soon as it and
// those before it are done; the files are hashed in lanes on up to one
// thread per core. A file that fails is reported on standard error and the
// rest still print. A cancel stops it between whole lines. Returns the exit
// status.
int PrintChecksums(const std::vector<std::filesystem::path>& files, const engine::CancelCheck& cancelled);

}  // namespace cli
