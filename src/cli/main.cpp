// parvex-cli: the split, join and MD5 digests of Parvex from a shell.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "cli/Arguments.h"
#include "cli/Checksums.h"
#include "cli/ProgressLine.h"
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

int Split(const cli::Arguments& args, const engine::CancelCheck& cancelled)
{
  const fs::path& source = args.files.front();
  engine::CheckSource(source);
  engine::SplitSettings settings = args.split;
  settings.checksums = args.checksums;
  const engine::SplitPlan plan = PlanWithReasons(source, args.to.value_or(fs::path()), settings);
  engine::Warnings warnings;
  engine::Outcome outcome;
  {
    cli::ProgressLine line(!args.quiet, plan.sourceSize);
    outcome = engine::RunSplit(plan, [&line](const engine::Progress& p) { line.Update(p); }, cancelled, &warnings);
  }
  // A file left behind is news even with -q, which quiets only the progress.
  for (const std::string& warning : warnings) std::fputs(("parvex-cli: " + warning + "\n").c_str(), stderr);
  return ExitStatus(outcome);
}

int Join(const cli::Arguments& args, const engine::CancelCheck& cancelled)
{
  const fs::path& given = args.files.front();
  std::optional<fs::path> dest = args.to;
  if (!dest) dest = engine::ProposedJoinDestination(given);
  if (!dest)
    throw cli::UsageError("'" + plat::DisplayPath(given) +
                          "' does not end in .00001, so give the joined file with --to FILE");
  engine::CheckJoinInput(given, *dest);
  const engine::JoinSet set =
      engine::FindJoinSet(given, args.check ? engine::JoinCheck::IfListed : engine::JoinCheck::Never);
  engine::Outcome outcome;
  {
    cli::ProgressLine line(!args.quiet, set.TotalBytes());
    outcome = engine::RunJoin(set, *dest, [&line](const engine::Progress& p) { line.Update(p); }, cancelled);
  }
  // What the check found is the news of a checked join.
  if (const std::string note = engine::JoinNote(set); outcome == engine::Outcome::Done && !note.empty() && !args.quiet)
    std::puts(note.c_str());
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
  case cli::Command::Md5:
    if (args.checkLists) {
      // The lists are read before Ctrl-C becomes a cancel, so that it still
      // ends a wait for a terminal or a pipe.
      const std::vector<cli::ChecksumList> lists = cli::ReadChecksumLists(args.files);
      return cli::CheckChecksums(lists, args.quiet, engine::CancelOnStopSignals());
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
