// parvex-cli: the split, join, MD5 digests, verify and repair of Parvex from
// a shell. This file reads the command line, hands it to its command, and
// tells what ended it; each command has a file of its own.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#endif

#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/Report.h"
#include "platform/Language.h"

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

// The catalogues: <prefix>/share/locale beside <prefix>/bin once installed;
// in the build tree, the build's own share folder (PARVEX_BUILD_SHARE, from
// this program's folder).
fs::path CatalogueFolder()
{
#ifdef _WIN32
  return {};
#else
  std::error_code ignored;
  const fs::path folder = fs::read_symlink("/proc/self/exe", ignored).parent_path();
  const fs::path installed = folder / ".." / "share" / "locale";
  return fs::is_directory(installed, ignored) ? installed : folder / PARVEX_BUILD_SHARE / "locale";
#endif
}

int Run(const cli::Arguments& args)
{
  switch (args.action) {
  case cli::Action::Help:
    cli::StandardOutput().Put(cli::HelpText(args.command));
    return cli::StandardOutput().Finish(0);
  case cli::Action::Version:
    cli::StandardOutput().Put("parvex-cli " PARVEX_VERSION "\n");
    return cli::StandardOutput().Finish(0);
  case cli::Action::Run:
    break;
  }
  return args.command->run(args);
}

}  // namespace

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
  plat::UseUserLanguage(CatalogueFolder());
#ifdef _WIN32
  // Files, volumes and digests go through the standard streams byte for byte.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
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
    std::fprintf(stderr, "parvex-cli: %s\n%s%s\n", e.what(), cli::Usage().c_str(),
                 plat::Tr("Try 'parvex-cli --help' for more information."));
    return cli::kExitUsage;
  } catch (const plat::FileError& e) {
    const cli::Command* command = args.action == cli::Action::Run ? args.command : nullptr;
    return cli::Fail(e, command && command->advice ? command->advice(e) : "");
  } catch (const std::exception& e) {
    // Any other failure: named by the file given.
    return cli::Fail(args.files.empty() ? fs::path() : args.files.front(), e.what());
  }
}
