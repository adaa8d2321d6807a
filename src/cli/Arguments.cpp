/*
 * Turns argv into an Arguments value, and supplies the help texts and the readers of numbers and
 * sizes that go with it. ParseArguments has a Reader sort argv into options and operands, then
 * takes the first operand as the command and the rest as its files. Options may come before the
 * command, so each is first looked up among those of every command and checked against the chosen
 * one only at the end. Wrong usage throws UsageError; --help and --version cut the reading short,
 * so nothing after them is checked.
 */
#include "cli/Arguments.h"

#include "engine/Job.h"
#include "platform/Language.h"

#include <algorithm>
#include <cctype>
#include <functional>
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
  // UTF-8 continuation bytes have the form 10xxxxxx and are left out, so a letter of two bytes
  // such as C3 A9 adds one blank, not two.
  return std::string(size_t(std::count_if(usage.begin(), usage.end(), [](char c) { return (c & 0xC0) != 0x80; })), ' ');
}

// A command's synopsis, its later lines under UsageIndent.
std::string SynopsisOf(const Command& c)
{
  std::string text = std::string("parvex-cli ") + c.name + " " + c.operands + "\n";
  // The text ends in a line feed, and the bound stops the loop there, before a search from beyond
  // it could return npos.
  for (size_t at = text.find('\n'); at + 1 < text.size(); at = text.find('\n', at + 1)) {
    const size_t blanks = text.find_first_not_of(' ', at + 1) - (at + 1);
    text.replace(at + 1, blanks, UsageIndent());
  }
  return text;
}

// --help and --version, which every command takes, end the reading where
// they stand.
constexpr Option kHelp{'h', "--help", false};
constexpr Option kVersion{'\0', "--version", false};

bool Takes(const Command& command, std::string_view name)
{
  return std::any_of(command.options.begin(), command.options.end(), [&](const Option& o) { return name == o.name; });
}

// The option of that long name or letter that some command takes.
const Option* Find(const std::function<bool(const Option&)>& matches)
{
  // These come back as the very objects kHelp and kVersion, which Take recognizes by address;
  // other options are told apart by name, since each command holds its own copy of a shared one.
  for (const Option* o : {&kHelp, &kVersion})
    if (matches(*o)) return o;
  for (const Command* c : kCommands)
    for (const Option& o : c->options)
      if (matches(o)) return &o;
  return nullptr;
}

// "option '--size' is for split only", "... for split and join only".
std::string OnlyFor(const std::string& name)
{
  std::vector<std::string> takers;
  for (const Command* c : kCommands)
    if (Takes(*c, name)) takers.push_back(c->name);
  return plat::Format(plat::Tr("option '%1' is for %2 only"), {name, engine::ListOf(takers)});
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
  // char8_t tells the path constructor that the text is UTF-8; on Windows a plain std::string
  // would be read in the native narrow encoding.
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

std::optional<int64_t> Digits(std::string_view text)
{
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // all_of is true for an empty range, hence the separate test for empty text.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int64_t n = 0;
  // Tested before multiplying, because signed overflow is undefined. For 9223372036854775808, n is
  // 922337203685477580 when the last digit 8 comes, the limit is 922337203685477579, and so n
  // becomes kMax. Further digits keep it there.
  for (const char c : text) n = n > (kMax - (c - '0')) / 10 ? kMax : n * 10 + (c - '0');
  return n;
}

int64_t SizeInBytes(const std::string& text, bool bareIsBytes)
{
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
  const std::optional<int64_t> n = Digits(std::string_view(text).substr(0, digits));
  const std::string_view unit = std::string_view(text).substr(digits);
  if (n && unit.empty() && bareIsBytes) return *n;
  // The letter's place in "KMG" is the power less one: K 0, M 1, G 2. A bare number gets npos and
  // is refused below, though its base comes out as 1024. The cast is needed because toupper is
  // undefined for most negative values.
  const size_t power = unit.empty() ? std::string_view::npos
                                    : std::string_view("KMG").find(char(std::toupper(static_cast<unsigned char>(unit[0]))));
  const std::string_view suffix = unit.empty() ? unit : unit.substr(1);
  const int64_t base = suffix.empty() || suffix == "iB" ? 1024 : suffix == "B" ? 1000 : 0;
  if (!n || power == std::string_view::npos || base == 0)
    throw UsageError(plat::Format(plat::Tr("invalid size '%1': give a whole number and a unit, as in 100M (K, M, G, "
                                           "KiB, MiB, GiB: powers of 1024; KB, MB, GB: powers of 1000)"),
                                  {text}));
  int64_t bytes = *n;
  // Runs power + 1 times: "2MB" has power 1 and base 1000, which gives 2,000,000, while "2M" gives
  // 2,097,152. A product too large becomes kMax and stays there.
  for (size_t i = 0; i <= power; ++i) bytes = bytes > kMax / base ? kMax : bytes * base;
  return bytes;
}

bool Arguments::Has(const Option& option) const
{
  return options.contains(std::string_view(option.name));
}

std::optional<std::string> Arguments::Value(const Option& option) const
{
  const auto found = options.find(std::string_view(option.name));
  return found == options.end() ? std::nullopt : std::optional<std::string>(found->second);
}

std::optional<std::filesystem::path> Arguments::PathValue(const Option& option) const
{
  const std::optional<std::string> value = Value(option);
  return value ? std::optional(Utf8Path(*value)) : std::nullopt;
}

namespace {

// Reads the command line an argument at a time: the options into args, the
// rest into operands.
class Reader {
public:
  Reader(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

  // False when --help or --version ended the reading.
  bool Read()
  {
    bool optionsEnded = false;
    // i goes by reference to ReadLong and ReadLetters, as an option may take the next argument for
    // its value and move i past it.
    for (int i = 1; i < argc_; ++i) {
      const std::string arg = argv_[i];
      if (optionsEnded || arg.size() < 2 || arg[0] != '-') operands.push_back(arg);
      else if (arg == "--") optionsEnded = true;
      else if (!(arg[1] == '-' ? ReadLong(arg, i) : ReadLetters(arg, i))) return false;
    }
    return true;
  }

  Arguments args;
  std::vector<std::string> operands;
  std::vector<std::string> givenOptions;  // long names, in the order first given

private:
  bool ReadLong(const std::string& arg, int& i)
  {
    // Only the first "=" splits, so a value may hold more of them. "--size=" gives an empty value,
    // which is not the same as none.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const Option* o = Find([&](const Option& option) { return name == option.name; });
    if (!o) throw UsageError(plat::Format(plat::Tr("unknown option '%1'"), {name}));
    return Take(*o, name, equals == std::string::npos ? std::nullopt : std::optional(arg.substr(equals + 1)), i);
  }

  // Letters bundle as getopt bundles them: "-qs1M" is "-q -s 1M".
  bool ReadLetters(const std::string& arg, int& i)
  {
    for (size_t k = 1; k < arg.size(); ++k) {
      const std::string given = std::string("-") + arg[k];
      const Option* o = Find([&](const Option& option) { return option.letter != '\0' && option.letter == arg[k]; });
      if (!o) throw UsageError(plat::Format(plat::Tr("unknown option '%1'"), {given}));
      // "-sq" gives s the value "q", and the break below keeps that q from being read as a letter.
      // With nothing after the letter, Take turns to the next argument.
      const bool valueFollows = o->takesValue && k + 1 < arg.size();
      if (!Take(*o, given, valueFollows ? std::optional(arg.substr(k + 1)) : std::nullopt, i)) return false;
      if (o->takesValue) break;
    }
    return true;
  }

  // Takes one option, given as typed, with the value written in the same
  // argument if any; false when the reading ends here.
  bool Take(const Option& o, const std::string& given, const std::optional<std::string>& value, int& i)
  {
    if (value && !o.takesValue) throw UsageError(plat::Format(plat::Tr("option '%1' takes no value"), {given}));
    if (&o == &kHelp || &o == &kVersion) {
      args.action = &o == &kHelp ? Action::Help : Action::Version;
      // Only a command typed before --help counts: "split --help" is that command's help, "--help
      // split" the general one, and an unknown word before it throws.
      if (args.action == Action::Help && !operands.empty()) args.command = &CommandNamed(operands.front());
      return false;
    }
    if (std::find(givenOptions.begin(), givenOptions.end(), o.name) == givenOptions.end())
      givenOptions.push_back(o.name);
    if (!o.takesValue) {
      args.options[o.name];
      return true;
    }
    // The next argument is taken whatever it looks like, so "-s --" makes "--" the value and does
    // not end the options.
    std::string text;
    if (value) text = *value;
    else if (i + 1 < argc_) text = argv_[++i];
    else throw UsageError(plat::Format(plat::Tr("option '%1' needs a value"), {given}));
    // emplace leaves an existing entry alone and reports it, which catches a second value. The key
    // is the long name, so "-s 1M --size=2M" counts as twice.
    if (!args.options.emplace(o.name, text).second)
      throw UsageError(plat::Format(plat::Tr("option '%1' given twice"), {o.name}));
    return true;
  }

  int argc_;
  const char* const* argv_;
};

}  // namespace

Arguments ParseArguments(int argc, const char* const* argv)
{
  Reader reader(argc, argv);
  if (!reader.Read()) return reader.args;
  Arguments& args = reader.args;
  std::vector<std::string>& operands = reader.operands;
  if (operands.empty()) throw UsageError(plat::Tr("missing command"));
  const std::string command = operands.front();
  args.action = Action::Run;
  args.command = &CommandNamed(command);
  const bool md5 = args.command == &kMd5Command;
  operands.erase(operands.begin());
  // As md5sum: no file is standard input.
  if (operands.empty() && md5) operands.push_back("-");
  if (operands.empty()) throw UsageError(plat::Format(plat::Tr("missing file operand of %1"), {command}));
  if (!md5 && operands.size() > 1) throw UsageError(plat::Format(plat::Tr("extra operand '%1'"), {operands[1]}));
  for (const std::string& operand : operands) args.files.push_back(Utf8Path(operand));
  // Possible only now that the command is known: in "-t out md5 a" the option belongs to some
  // command, but not to md5. The first such option in the order typed is the one reported.
  for (const std::string& option : reader.givenOptions)
    if (!Takes(*args.command, option)) throw UsageError(OnlyFor(option));
  return args;
}

}  // namespace cli
