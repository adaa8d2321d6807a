#pragma once
// The md5 command: digests of files as lines that md5sum -c checks, and the
// check of such lines (md5 --check).
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/Job.h"

namespace cli {

// Prints the line of each file in the order given, each as soon as it and
// those before it are done; the files are hashed in lanes on up to one
// thread per core. A file that fails is reported on standard error and the
// rest still print. A cancel stops it between whole lines. Returns the exit
// status.
int PrintChecksums(const std::vector<std::filesystem::path>& files, const engine::CancelCheck& cancelled);

// Checks the files that each list names, relative to the current folder, as
// 'md5sum -c' does and in its words: "NAME: OK" (none with quiet), "NAME:
// FAILED" or "NAME: FAILED open or read" on standard output in the order of
// the list, and after each list a warning for each kind of fault on standard
// error. "-" is standard input. A list is read as a stream and checked as it
// is read, so that its length costs no memory. A cancel stops it between
// whole lines. Returns the exit status: 0 when every list was read, had a
// proper line, and every file it names matched.
int CheckChecksums(const std::vector<std::filesystem::path>& lists, bool quiet, const engine::CancelCheck& cancelled);

}  // namespace cli
