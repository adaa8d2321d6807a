#include "cli/Arguments.h"

#include "engine/Job.h"
#include "engine/files/Volumes.h"
#include "platform/Language.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>

namespace cli {

namespace {

// Every command, in the order of the help.
const Command* const kCommands[] = {&kSplitCommand, &kJoinCommand, &kMd5Command, &kVerifyCommand, &kRepairCommand};

const char* const kEveryCommand = plat::TrNoop(
    "  -h, --help       this help; after a command, that command's alone\n"
    "      --version    the version\n");

const char* const kCommon = plat::TrNoop(
    "\n"
    "Options and files may come in any order; \"--\" ends the options, so that a\n"
    "file name after it may begin with a dash. --size=SIZE, --size SIZE, -sSIZE\n"
    "and -s SIZE are alike. A progress line is drawn on standard error only\n"
    "when it is a terminal.\n"
    "\n"
    "split prints nothing when it succeeds, but for a file of the older set\n"
    "that it could not remove, which it names on standard error; a checked\n"
    "join prints how many volumes matched the checksum file. Ctrl-C, SIGTERM\n"
    "or SIGHUP cancels a job and removes what it wrote.\n"
    "Exit status: 0 done, 1 failed, 2 wrong usage, 130 cancelled; verify also\n"
    "3 damaged but repairable, 4 beyond repair.\n");

// "Usage: " in the user's language, and blanks as wide for the lines below.
std::string UsagePrefix()
{
  return plat::Tr("Usage: ");
}

std::string UsageIndent()
{
  const std::string usage = UsagePrefix();
  return std::string(size_t(std::count_if(usage.begin(), usage.end(), [](char c) { return (c & 0xC0) != 0x80; })), ' ');
}

// A command's synopsis, its later lines under UsageIndent.
std::string SynopsisOf(const Command& c)
{
  std::string text = std::string("parvex-cli ") + c.name + " " + c.operands + "\n";
  for (size_t at = text.find('\n'); at + 1 < text.size(); at = text.find('\n', at + 1)) {
    const size_t blanks = text.find_first_not_of(' ', at + 1) - (at + 1);
    text.replace(at + 1, blanks, UsageIndent());
  }
  return text;
}

struct OptionName {
  std::optional<Option> option;  // none for --help and --version
  char letter;  // '\0': none
  const char* name;
  bool takesValue;
  Action action = Action::Run;  // what --help and --version ask instead
};

const OptionName kOptions[] = {
    {Option::Size, 's', "--size", true},
    {Option::Parts, 'p', "--parts", true},
    {Option::To, 't', "--to", true},
    {Option::Name, '\0', "--name", true},
    {Option::Recovery, 'r', "--recovery", true},
    {Option::SliceSize, '\0', "--slice-size", true},
    {Option::Quiet, 'q', "--quiet", false},
    {Option::Check, 'c', "--check", false},
    {Option::NoChecksums, '\0', "--no-checksums", false},
    {Option::NoCheck, '\0', "--no-check", false},
    {std::nullopt, 'h', "--help", false, Action::Help},
    {std::nullopt, '\0', "--version", false, Action::Version},
};

const OptionName* LongOption(std::string_view name)
{
  for (const OptionName& o : kOptions)
    if (name == o.name) return &o;
  return nullptr;
}

const OptionName* ShortOption(char letter)
{
  for (const OptionName& o : kOptions)
    if (o.letter != '\0' && letter == o.letter) return &o;
  return nullptr;
}

bool Takes(const Command& command, Option option)
{
  return std::find(command.options.begin(), command.options.end(), option) != command.options.end();
}

// "option '--size' is for split only", "... for split and join only".
std::string OnlyFor(Option option)
{
  const OptionName* o = std::find_if(std::begin(kOptions), std::end(kOptions), [&](const OptionName& n) { return n.option == option; });
  std::vector<std::string> takers;
  for (const Command* c : kCommands)
    if (Takes(*c, option)) takers.push_back(c->name);
  return plat::Format(plat::Tr("option '%1' is for %2 only"), {o->name, engine::ListOf(takers)});
}

// SIZE as 'split -b' reads it: digits, then K, M or G in either case, alone
// or with "iB" for powers of 1024, or with "B" for powers of 1000. Nothing
// else is taken, not even a blank or a sign. A size beyond what int64_t holds
// is kept as its largest value, which no file reaches.
int64_t SizeInBytes(const std::string& text)
{
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  const std::string_view unit = std::string_view(text).substr(digits);
  const size_t power = unit.empty() ? std::string_view::npos : std::string_view("KMG").find(char(std::toupper(static_cast<unsigned char>(unit[0]))));
  const std::string_view suffix = unit.empty() ? unit : unit.substr(1);
  const int64_t base = suffix.empty() || suffix == "iB" ? 1024 : suffix == "B" ? 1000 : 0;
  if (digits == 0 || power == std::string_view::npos || base == 0)
    throw UsageError(plat::Format(plat::Tr("invalid size '%1': give a whole number and a unit, as in 100M (K, M, G, "
                                           "KiB, MiB, GiB: powers of 1024; KB, MB, GB: powers of 1000)"),
                                  {text}));
  int64_t bytes = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int digit = text[i] - '0';
    bytes = bytes > (kMax - digit) / 10 ? kMax : bytes * 10 + digit;
  }
  for (size_t i = 0; i <= power; ++i) bytes = bytes > kMax / base ? kMax : bytes * base;
  return bytes;
}

// Whether every character of text is a decimal digit (true for none).
bool AllDigits(std::string_view text)
{
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A count of parts beyond what a set's names can number is refused here:
// the split would call a number beyond what int64_t holds no whole number.
// Any other text is the split's to judge.
void CheckPartCount(const std::string& text)
{
  if (text.empty() || !AllDigits(text)) return;
  int64_t n = 0;
  for (const char c : text) n = std::min<int64_t>(n * 10 + (c - '0'), engine::kMaxVolumes + 1);
  if (n > engine::kMaxVolumes)
    throw UsageError(plat::Format(plat::Tr("invalid number of parts '%1': too large (the limit is 65,535)"), {text}));
}

const Command& CommandNamed(const std::string& name)
{
  for (const Command* c : kCommands)
    if (name == c->name) return *c;
  throw UsageError(plat::Format(plat::Tr("unknown command '%1'"), {name}));
}

}  // namespace

// Elsewhere than on Windows a char8_t string is taken as bytes too.
bool IsStandardStream(const std::filesystem::path& path)
{
  return path.native() == std::filesystem::path("-").native();
}

std::filesystem::path Utf8Path(const std::string& text)
{
  return std::u8string(text.begin(), text.end());
}

std::string Usage()
{
  // The synopses under one another, after "Usage: ".
  std::string text;
  for (const Command* c : kCommands) text += (text.empty() ? UsagePrefix() : UsageIndent()) + SynopsisOf(*c);
  return text + UsageIndent() + "parvex-cli [COMMAND] --help | --version\n";
}

std::string HelpText(const Command* command)
{
  const std::string common = std::string(plat::Tr(kEveryCommand)) + plat::Tr(kCommon);
  if (command) return UsagePrefix() + SynopsisOf(*command) + "\n" + plat::Tr(command->about) + common;
  std::string text = Usage();
  for (const Command* c : kCommands) text += std::string("\n") + plat::Tr(c->about);
  return text + "\n" + common;
}

Arguments ParseArguments(int argc, const char* const* argv)
{
  Arguments args;
  std::vector<std::string> operands;
  std::optional<std::string> size, parts, name, recovery, sliceSize;
  std::vector<Option> givenOptions;  // in the order first given
  bool optionsEnded = false;
  // Takes one option, given as typed, with the value written in the same
  // argument if any; false when the reading ends here.
  auto take = [&](const OptionName& o, const std::string& given, const std::optional<std::string>& value,
                  int& i) {
    if (!o.option) {
      if (value) throw UsageError(plat::Format(plat::Tr("option '%1' takes no value"), {given}));
      args.action = o.action;
      if (o.action == Action::Help && !operands.empty()) args.command = &CommandNamed(operands.front());
      return false;
    }
    if (std::find(givenOptions.begin(), givenOptions.end(), *o.option) == givenOptions.end())
      givenOptions.push_back(*o.option);
    if (!o.takesValue) {
      if (value) throw UsageError(plat::Format(plat::Tr("option '%1' takes no value"), {given}));
      switch (*o.option) {
      case Option::Quiet: args.quiet = true; break;
      case Option::Check: args.checkLists = true; break;
      case Option::NoChecksums: args.checksums = false; break;
      case Option::NoCheck: args.check = false; break;
      default: break;
      }
      return true;
    }
    std::string text;
    if (value) text = *value;
    else if (i + 1 < argc) text = argv[++i];
    else throw UsageError(plat::Format(plat::Tr("option '%1' needs a value"), {given}));
    std::optional<std::string>* slot = o.option == Option::Size        ? &size
                                       : o.option == Option::Parts     ? &parts
                                       : o.option == Option::Name      ? &name
                                       : o.option == Option::Recovery  ? &recovery
                                       : o.option == Option::SliceSize ? &sliceSize
                                                                       : nullptr;
    if (slot ? slot->has_value() : args.to.has_value())
      throw UsageError(plat::Format(plat::Tr("option '%1' given twice"), {o.name}));
    if (slot) *slot = text;
    else args.to = Utf8Path(text);
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg[1] == '-') {
      const size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      const OptionName* o = LongOption(name);
      if (!o) throw UsageError(plat::Format(plat::Tr("unknown option '%1'"), {name}));
      const std::optional<std::string> value =
          equals == std::string::npos ? std::nullopt : std::optional<std::string>(arg.substr(equals + 1));
      if (!take(*o, name, value, i)) return args;
      continue;
    }
    // Letters bundle as getopt bundles them: "-qs1M" is "-q -s 1M".
    for (size_t k = 1; k < arg.size(); ++k) {
      const std::string given = std::string("-") + arg[k];
      const OptionName* o = ShortOption(arg[k]);
      if (!o) throw UsageError(plat::Format(plat::Tr("unknown option '%1'"), {given}));
      const bool valueFollows = o->takesValue && k + 1 < arg.size();
      if (!take(*o, given, valueFollows ? std::optional<std::string>(arg.substr(k + 1)) : std::nullopt, i))
        return args;
      if (o->takesValue) break;
    }
  }

  if (operands.empty()) throw UsageError(plat::Tr("missing command"));
  const std::string command = operands.front();
  args.action = Action::Run;
  args.command = &CommandNamed(command);
  const bool md5 = args.command == &kMd5Command, split = args.command == &kSplitCommand;
  operands.erase(operands.begin());
  // As md5sum: no file is standard input.
  if (operands.empty() && md5) operands.push_back("-");
  if (operands.empty()) throw UsageError(plat::Format(plat::Tr("missing file operand of %1"), {command}));
  if (!md5 && operands.size() > 1) throw UsageError(plat::Format(plat::Tr("extra operand '%1'"), {operands[1]}));
  for (const std::string& operand : operands) args.files.push_back(Utf8Path(operand));

  for (const Option option : givenOptions)
    if (!Takes(*args.command, option)) throw UsageError(OnlyFor(option));
  if (split) {
    const bool stream = IsStandardStream(args.files.front());
    if (stream && !name) throw UsageError(plat::Tr("a split of standard input needs --name NAME for its volumes"));
    if (name && !stream) throw UsageError(plat::Tr("option '--name' is for a split of standard input ('-') only"));
    if (stream && parts)
      throw UsageError(
          plat::Tr("equal parts need the size of the whole, which standard input tells only at its end: give --size"));
    // A name, not a path: the volumes go into --to's folder.
    if (name && (name->empty() || Utf8Path(*name).native() != plat::NameOf(Utf8Path(*name)) || *name == "." || *name == ".."))
      throw UsageError(plat::Format(plat::Tr("invalid name '%1': give a file name, without a folder"), {*name}));
    if (name) args.name = Utf8Path(*name);
  }
  if (sliceSize && !recovery) throw UsageError(plat::Tr("option '--slice-size' goes with '--recovery'"));
  if (recovery) {
    // N volumes, or N% of the set's slices as par2 -rN counts them.
    std::string count = *recovery;
    args.split.recoveryPercent = count.ends_with('%');
    if (args.split.recoveryPercent) count.pop_back();
    if (count.empty() || count.size() > 9 || !AllDigits(count) ||
        std::stoll(count) < 1)
      throw UsageError(plat::Format(
          plat::Tr("invalid recovery '%1': give a number of volumes (2) or a share of the set (10%)"), {*recovery}));
    args.split.recovery = std::stoll(count);
  }
  // In bytes, as par2 -s takes it, or with a unit.
  if (sliceSize)
    args.split.sliceSize = !sliceSize->empty() && sliceSize->size() <= 18 &&
                                   AllDigits(*sliceSize)
                               ? std::stoll(*sliceSize)
                               : SizeInBytes(*sliceSize);
  if (size && parts) throw UsageError(plat::Tr("options '--size' and '--parts' exclude each other"));
  if (size) args.split.volumeBytes = SizeInBytes(*size);
  if (parts) {
    CheckPartCount(*parts);
    args.split.equalParts = true;
    args.split.partCount = *parts;
  }
  return args;
}

}  // namespace cli
