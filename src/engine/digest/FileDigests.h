#pragma once
// The MD5 digests of many files at once: each file read front to back in
// chunks into the buffers of its lane, the lanes hashed in lockstep, a worker
// per core.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <variant>
#include <vector>

#include "engine/Job.h"
#include "engine/digest/Md5.h"
#include "platform/Errors.h"

namespace engine {

// What became of one file: its digest, or the failure that names it.
using FileDigest = std::variant<Md5Digest, plat::FileError>;

// Called as each file ends with its index in the list, on a worker's thread.
using FileDigestFn = std::function<void(size_t index, FileDigest result)>;

// Hashes every file of the list, on up to one worker per core, and reports
// each through done: files are taken in the order given, so they end about
// in that order. A file alone goes through the single-stream engine. The
// memory is fixed buffers a worker, whatever the number and size of the
// files. Every failure of a file is reported, and the others go on. Asks
// cancelled between chunks; once it says true, returns Cancelled with the
// files not yet ended never reported. done and cancelled are called from the
// workers' threads, one call at a time.
Outcome DigestFiles(const std::vector<std::filesystem::path>& files, const FileDigestFn& done,
                    const CancelCheck& cancelled = {});

}  // namespace engine
