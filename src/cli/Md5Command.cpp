// parvex-cli md5: digests of files as lines that md5sum -c checks, and the
// check of such lines (md5 --check).
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/Report.h"
#include "cli/StopSignals.h"
#include "engine/digest/ChecksumFile.h"
#include "engine/digest/FileDigests.h"
#include "engine/digest/Md5.h"
#include "platform/Language.h"
#include "platform/Signals.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

using DigestFn = std::function<void(size_t index, const engine::FileDigest& result)>;

// The digest of standard input read to its end; none when cancelled.
std::optional<engine::FileDigest> DigestStandardInput(const engine::CancelCheck& cancelled)
{
  engine::Md5 md5;
  std::vector<char> buffer(size_t(1) << 20);
  try {
    for (size_t n; (n = plat::ReadStandardInput(buffer.data(), buffer.size(), cancelled)) > 0;)
      md5.Update(buffer.data(), n);
  } catch (const plat::CopyStopped&) {
    return std::nullopt;
  } catch (const plat::FileError& failure) {
    return failure;
  }
  if (cancelled()) return std::nullopt;
  return md5.Final();
}

// Hashes the files and hands each result to take in the order of the list,
// as soon as it and those before it have ended; "-" is standard input, as
// md5sum reads it. Cancelled when a cancel stopped it first.
engine::Outcome DigestInOrder(const std::vector<fs::path>& files, const DigestFn& take, const engine::CancelCheck& cancelled)
{
  for (size_t from = 0; from < files.size();) {
    if (IsStandardStream(files[from])) {
      const std::optional<engine::FileDigest> result = DigestStandardInput(cancelled);
      if (!result) return engine::Outcome::Cancelled;
      take(from++, *result);
      continue;
    }
    // The files up to the next "-" go on the lanes together.
    size_t to = from;
    while (to < files.size() && !IsStandardStream(files[to])) ++to;
    const std::vector<fs::path> run(files.begin() + std::ptrdiff_t(from), files.begin() + std::ptrdiff_t(to));
    // The files that ended before one still running wait here for their turn.
    std::vector<std::optional<engine::FileDigest>> ended(run.size());
    size_t next = 0;
    const auto done = [&](size_t index, engine::FileDigest result) {
      ended[index] = std::move(result);
      for (; next < run.size() && ended[next] && !cancelled(); ++next) {
        take(from + next, *ended[next]);
        ended[next].reset();
      }
    };
    if (engine::DigestFiles(run, done, cancelled) == engine::Outcome::Cancelled || next != run.size())
      return engine::Outcome::Cancelled;
    from = to;
  }
  return engine::Outcome::Done;
}

// A listed name as md5sum -c shows it: escaped, after a backslash, only when
// it holds a line feed, which would start a forged line.
std::string ListedName(const std::string& name)
{
  if (name.find('\n') == std::string::npos) return name;
  return std::string(1, '\\').append(engine::EscapedName(name));
}

// md5sum's "WARNING: 1 line is ..." and "WARNING: 2 lines are ...": sentence
// is the one for count, with %1 for it.
void WarnOfCount(size_t count, const char* sentence)
{
  if (count == 0) return;
  Warn({plat::Format(sentence, {std::to_string(count)})});
}

std::FILE* OpenToRead(const fs::path& file)
{
#ifdef _WIN32
  return _wfopen(file.c_str(), L"rb");
#else
  return std::fopen(file.c_str(), "rb");
#endif
}

// Entries of a list hashed together: enough to keep every lane busy, few
// enough that a list of any length takes little memory.
constexpr size_t kBatch = 1024;

// Prints the line of each file in the order given, each as soon as it and
// those before it are done; the files are hashed in lanes on up to one
// thread per core. A file that fails is reported on standard error and the
// rest still print. A cancel stops it between whole lines. Returns the exit
// status.
int PrintChecksums(const std::vector<fs::path>& files, const engine::CancelCheck& cancelled)
{
  int status = 0;
  Output& out = StandardOutput();
  const auto print = [&](size_t index, const engine::FileDigest& result) {
    if (const auto* failure = std::get_if<plat::FileError>(&result))
      status = Fail(*failure);
    else
      out.Put(engine::ChecksumLine(engine::HexDigest(std::get<engine::Md5Digest>(result)), plat::DisplayPath(files[index])));
  };
  if (DigestInOrder(files, print, cancelled) == engine::Outcome::Cancelled) return kExitCancelled;
  return out.Finish(status);
}

// Checks the files that each list names, relative to the current folder, as
// 'md5sum -c' does and in its words: "NAME: OK" (none with quiet), "NAME:
// FAILED" or "NAME: FAILED open or read" on standard output in the order of
// the list, and after each list a warning for each kind of fault on standard
// error. "-" is standard input. A list is read as a stream and checked as it
// is read, so that its length costs no memory. A cancel stops it between
// whole lines. Returns the exit status: 0 when every list was read, had a
// proper line, and every file it names matched.
int CheckChecksums(const std::vector<fs::path>& lists, bool quiet, const engine::CancelCheck& cancelled)
{
  int status = 0;
  Output& out = StandardOutput();
  for (const fs::path& list : lists) {
    const bool standardInput = IsStandardStream(list);
    const fs::path name = standardInput ? fs::path(plat::Tr("standard input")) : list;
    std::FILE* stream = standardInput ? stdin : OpenToRead(list);
    if (!stream) {
      status = Fail(name, plat::Reason(std::error_code(errno, std::generic_category())));
      continue;
    }
    std::error_code readError;
    const auto read = [&](char* buffer, size_t size) {
      const size_t got = std::fread(buffer, 1, size, stream);
      if (got == 0 && std::ferror(stream)) readError = std::error_code(errno, std::generic_category());
      return got;
    };

    std::vector<engine::ChecksumEntry> batch;
    size_t entries = 0, unreadable = 0, mismatched = 0;
    const auto check = [&](size_t index, const engine::FileDigest& result) {
      const engine::ChecksumEntry& entry = batch[index];
      const char* verdict = "OK";
      if (const auto* failure = std::get_if<plat::FileError>(&result)) {
        Fail(*failure);
        ++unreadable;
        verdict = "FAILED open or read";
      } else if (std::get<engine::Md5Digest>(result) != entry.digest) {
        ++mismatched;
        verdict = "FAILED";
      } else if (quiet) {
        return;
      }
      out.Put(ListedName(entry.name) + ": " + verdict + "\n");
    };
    const auto checkBatch = [&] {
      std::vector<fs::path> files;
      for (const engine::ChecksumEntry& entry : batch) files.push_back(Utf8Path(entry.name));
      const bool whole = DigestInOrder(files, check, cancelled) == engine::Outcome::Done;
      batch.clear();
      return whole;
    };
    engine::ChecksumReader reader(read);
    bool stopped = false;
    for (bool more = true; more && !stopped;) {
      std::optional<engine::ChecksumEntry> entry = reader.Next();
      more = entry.has_value();
      if (more) {
        ++entries;
        batch.push_back(std::move(*entry));
      }
      if (batch.size() == kBatch || (!more && !batch.empty())) stopped = !checkBatch();
    }
    if (!standardInput) std::fclose(stream);
    if (stopped) return kExitCancelled;
    if (readError) {
      status = Fail(name, plat::Reason(readError));
      continue;
    }
    if (entries == 0) {
      status = Fail(name, plat::Tr("no properly formatted checksum lines found"));
      continue;
    }
    WarnOfCount(reader.BadLines(), plat::TrN("WARNING: %1 line is improperly formatted",
                                             "WARNING: %1 lines are improperly formatted", reader.BadLines()));
    WarnOfCount(unreadable, plat::TrN("WARNING: %1 listed file could not be read",
                                      "WARNING: %1 listed files could not be read", unreadable));
    WarnOfCount(mismatched, plat::TrN("WARNING: %1 computed checksum did NOT match",
                                      "WARNING: %1 computed checksums did NOT match", mismatched));
    if (unreadable + mismatched > 0) status = kExitFailure;
  }
  return out.Finish(status);
}

constexpr Option kCheck{'c', "--check", false};

int Md5(const Arguments& args)
{
  if (args.Has(kCheck)) {
    // Ctrl-C becomes a cancel once the hashing begins, so that until then
    // it still ends a wait for a terminal or a pipe.
    return CheckChecksums(args.files, args.Has(kQuiet), [] { return CancelOnStopSignals()(); });
  }
  return PrintChecksums(args.files, CancelOnStopSignals());
}

}  // namespace

const Command kMd5Command{
    "md5", "[FILE...] | -c [-q] [LIST...]",
     plat::TrNoop("md5    Prints the MD5 digest of each FILE, in the order given, as lines\n"
     "       that 'md5sum -c' checks; \"-\" or no FILE is standard input.\n"
     "  -c, --check      reads each LIST (\"-\": standard input) as 'md5sum -c'\n"
     "                   reads it and checks the files that it names: a line\n"
     "                   NAME: OK or NAME: FAILED each, as md5sum prints them\n"
     "  -q, --quiet      with --check: no line for a file that is OK\n"),
    {kCheck, kQuiet},
    Md5};

}  // namespace cli
