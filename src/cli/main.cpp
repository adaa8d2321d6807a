// parvex-cli: the split, join and MD5 digests of Parvex from a shell.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#endif

#include "cli/Arguments.h"
#include "cli/Checksums.h"
#include "cli/ProgressLine.h"
#include "cli/RecoveryCommands.h"
#include "cli/Report.h"
#include "engine/Join.h"
#include "engine/Split.h"
#include "engine/Volumes.h"
#include "platform/FileSystem.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// The arguments in UTF-8, from the wide command line: the narrow argv is in
// the ANSI code page, which cannot hold every name.
std::vector<std::string> Utf8Arguments()
{
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(size_t(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), n, nullptr, nullptr);
    arg.pop_back();  // the terminating NUL
    args.push_back(std::move(arg));
  }
  LocalFree(argv);
  return args;
}
#endif

int ExitStatus(engine::Outcome outcome)
{
  return outcome == engine::Outcome::Done ? 0 : cli::kExitCancelled;
}

// The plan; a volume size above the file's is refused in the window's words,
// followed here by why and the way out.
engine::SplitPlan PlanWithReasons(const fs::path& source, const fs::path& folder, const engine::SplitSettings& settings)
{
  try {
    return engine::PlanSplit(source, folder, settings);
  } catch (const plat::FileError& e) {
    if (e.Code() != engine::Refused::TooBig) throw;
    const int64_t size = plat::FileSize(source);
    const std::string why = size == 0 ? "The file is empty, so it needs no splitting."
                                      : "It is larger than the file (" + engine::SizeText(size) +
                                            "): the file needs no splitting, or choose a smaller size.";
    throw engine::Refusal(e.Path(), engine::Refused::TooBig, e.what() + (" " + why));
  }
}

// Standard input, for `split -`.
size_t ReadIn(char* buffer, size_t size)
{
  size_t got = 0;
  // A pipe gives what it has; a volume wants its bytes whole.
  for (size_t n; got < size && (n = std::fread(buffer + got, 1, size - got, stdin)) > 0;) got += n;
  if (got == 0 && std::ferror(stdin)) throw plat::FileError("read", "standard input", plat::LastError());
  return got;
}

int Split(const cli::Arguments& args, const engine::CancelCheck& cancelled)
{
  const fs::path& source = args.files.front();
  engine::SplitSettings settings = args.split;
  settings.checksums = args.checksums;
  const fs::path folder = args.to.value_or(fs::path());
  engine::Warnings warnings;
  engine::Outcome outcome;
  if (args.name) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    const engine::SplitPlan plan = engine::PlanStreamSplit(*args.name, folder, settings);
    cli::ProgressLine line(!args.quiet, -1);
    outcome = engine::RunStreamSplit(plan, ReadIn, [&line](const engine::Progress& p) { line.Update(p); }, cancelled,
                                     &warnings);
  } else {
    engine::CheckSource(source);
    const engine::SplitPlan plan = PlanWithReasons(source, folder, settings);
    cli::ProgressLine line(!args.quiet, plan.sourceSize);
    outcome = engine::RunSplit(plan, [&line](const engine::Progress& p) { line.Update(p); }, cancelled, &warnings);
  }
  // A file left behind is news even with -q, which quiets only the progress.
  for (const std::string& warning : warnings) std::fputs(("parvex-cli: " + warning + "\n").c_str(), stderr);
  return ExitStatus(outcome);
}

// The joined bytes on standard output, for `-t -`.
void PutOut(const char* data, size_t size)
{
  if (std::fwrite(data, 1, size, stdout) != size || std::fflush(stdout) != 0)
    throw plat::FileError("write", "standard output", plat::LastError());
}

int Join(const cli::Arguments& args, const engine::CancelCheck& cancelled)
{
  const fs::path& given = args.files.front();
  // "-t -" is standard output; a file named "-" is "-t ./-".
  const bool toStandardOutput = args.to && cli::IsStandardStream(*args.to);
  std::optional<fs::path> dest = args.to;
  if (!dest) dest = engine::ProposedJoinDestination(given);
  if (!dest)
    throw cli::UsageError(engine::Shown(plat::DisplayPath(given)) +
                          " is no first volume of a set, so give the joined file with --to FILE");
  if (toStandardOutput) {
    engine::CheckSource(given);
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
  } else {
    engine::CheckJoinInput(given, *dest);
  }
  engine::Outcome outcome;
  engine::Warnings warnings;
  try {
    const engine::JoinSet set =
        engine::FindJoinSet(given, args.check ? engine::JoinCheck::IfListed : engine::JoinCheck::Never);
    {
      cli::ProgressLine line(!args.quiet, set.TotalBytes());
      const auto progress = [&line](const engine::Progress& p) { line.Update(p); };
      outcome = toStandardOutput ? engine::StreamJoin(set, PutOut, progress, cancelled, &warnings)
                                 : engine::RunJoin(set, *dest, progress, cancelled, &warnings);
    }
    // What the check found is the news of a checked join; standard output
    // carries the bytes when they go there.
    if (const std::string note = engine::JoinNote(set);
        outcome == engine::Outcome::Done && !note.empty() && !args.quiet && !toStandardOutput)
      std::puts(note.c_str());
  } catch (const plat::FileError& e) {
    // Here the way to join a set without its checksum file is an option.
    if (e.Code() != engine::Refused::VolumeDiffers && e.Code() != engine::Refused::BadChecksumFile) throw;
    cli::Fail(e);
    std::fputs("parvex-cli: --no-check joins the volumes without checking them\n", stderr);
    return cli::kExitFailure;
  }
  // Warnings go out whether or not -q: something was left out or changed.
  for (const std::string& warning : warnings) std::fprintf(stderr, "parvex-cli: %s\n", warning.c_str());
  return ExitStatus(outcome);
}

int Run(const cli::Arguments& args)
{
  switch (args.command) {
  case cli::Command::Help:
    std::fputs(cli::HelpText(args.helpOn).c_str(), stdout);
    return 0;
  case cli::Command::Version:
    std::puts("parvex-cli " PARVEX_VERSION);
    return 0;
  case cli::Command::Split:
    return Split(args, engine::CancelOnStopSignals());
  case cli::Command::Join:
    return Join(args, engine::CancelOnStopSignals());
  case cli::Command::Verify:
    return cli::Verify(args, engine::CancelOnStopSignals());
  case cli::Command::Repair:
    return cli::Repair(args, engine::CancelOnStopSignals());
  case cli::Command::Md5:
    if (args.checkLists) {
      // Ctrl-C becomes a cancel once the hashing begins, so that until then
      // it still ends a wait for a terminal or a pipe.
      return cli::CheckChecksums(args.files, args.quiet, [] { return engine::CancelOnStopSignals()(); });
    }
    return cli::PrintChecksums(args.files, engine::CancelOnStopSignals());
  }
  return 0;
}

}  // namespace

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
  cli::Arguments args;
  try {
#ifdef _WIN32
    const std::vector<std::string> utf8 = Utf8Arguments();
    std::vector<const char*> pointers;
    for (const std::string& arg : utf8) pointers.push_back(arg.c_str());
    args = cli::ParseArguments(int(pointers.size()), pointers.data());
#else
    args = cli::ParseArguments(argc, argv);
#endif
    return Run(args);
  } catch (const cli::UsageError& e) {
    std::fprintf(stderr, "parvex-cli: %s\n%sTry 'parvex-cli --help' for more information.\n", e.what(),
                 cli::Usage().c_str());
    return cli::kExitUsage;
  } catch (const plat::FileError& e) {
    return cli::Fail(e);
  } catch (const std::exception& e) {
    // Any other failure: named by the file given.
    return cli::Fail(args.files.empty() ? fs::path() : args.files.front(), e.what());
  }
}
