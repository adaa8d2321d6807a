// parvex-cli run as a program: what it prints, how it ends, what it leaves on
// the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Child.h"
#include "Scratch.h"
#include "engine/files/Output.h"
#include "engine/files/Volumes.h"
#include "platform/FileStream.h"

namespace {

using Args = std::vector<std::string>;

constexpr uintmax_t kMiB = 1024 * 1024;

// 2.5 MiB and 100 bytes: volumes of 1 MiB leave a short last one.
const std::string& Source()
{
  static const std::string bytes = Pattern(2621540);
  return bytes;
}

// The sizes of the volumes of stem, from the first for as long as they run.
std::vector<uintmax_t> VolumeSizes(const fs::path& stem)
{
  std::vector<uintmax_t> sizes;
  for (int64_t n = 1; fs::exists(engine::SplitVolumeName(stem, n)); ++n)
    sizes.push_back(fs::file_size(engine::SplitVolumeName(stem, n)));
  return sizes;
}

std::string Describe(const Ended& e)
{
  return "status " + std::to_string(e.status) + "\nstdout: " + e.out + "\nstderr: " + e.err;
}

// A case of a table shows as its name, in test names as in failures.
template <class Case>
  requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os)
{
  *os << c.name;
}

struct SplitCase {
  const char* name;
  Args split;
  std::vector<uintmax_t> sizes;
};

class SplitThenJoin : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitThenJoin, GivesTheFileBackByteForByte)
{
  const SplitCase& c = GetParam();
  Scratch s;
  s.Write("f", Source());

  const Ended split = RunCli(c.split, s.Dir());
  ASSERT_EQ(split.status, 0) << Describe(split);
  // Silent on success, and no progress line where standard error is no
  // terminal.
  EXPECT_EQ(split.out, "");
  EXPECT_EQ(split.err, "");
  EXPECT_EQ(VolumeSizes(s.Path("f")), c.sizes);

  fs::remove(s.Path("f"));
  const Ended join = RunCli({"join", "f.00001"}, s.Dir());
  ASSERT_EQ(join.status, 0) << Describe(join);
  // A checked join says what the check found.
  const bool listed = fs::exists(s.Path("f.volumes.md5"));
  EXPECT_EQ(listed, std::string(c.name) != "NoChecksums");
  EXPECT_EQ(join.out, listed ? "The bytes joined from all " + std::to_string(c.sizes.size()) +
                                   " volumes matched the checksum file \u201cf.volumes.md5\u201d.\n"
                             : "");
  // Without a list, what the join could not check is said.
  EXPECT_EQ(join.err, listed ? "" : "parvex-cli: No checksum file beside the set: its end was taken from the names found; " +
                                        std::to_string(c.sizes.size()) + " volumes joined.\n");
  EXPECT_TRUE(ReadAll(s.Path("f")) == Source());
  EXPECT_EQ(VolumeSizes(s.Path("f")), c.sizes);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, SplitThenJoin,
    ::testing::Values(SplitCase{"SizeInM", {"split", "f", "--size", "1M"}, {kMiB, kMiB, 524388}},
                      SplitCase{"OptionFirstWithEqualsInKiB", {"--size=1024KiB", "split", "f"}, {kMiB, kMiB, 524388}},
                      // Powers of 1000, as split -b reads them.
                      SplitCase{"SizeInMB", {"split", "f", "--size", "1MB"}, {1000000, 1000000, 621540}},
                      SplitCase{"ShortOptionsBundled", {"-qs1000kB", "split", "f"}, {1000000, 1000000, 621540}},
                      SplitCase{"ShortSizeApart", {"split", "-s", "2m", "f"}, {2 * kMiB, 524388}},
                      SplitCase{"Parts", {"split", "--parts", "4", "f"}, {655386, 655386, 655386, 655382}},
                      SplitCase{"NoChecksums", {"split", "f", "--no-checksums", "-s1M"}, {kMiB, kMiB, 524388}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cli, ToPutsTheVolumesInAFolderAndTheJoinedFileWhereAsked)
{
  Scratch s;
  s.Write("f", Source());
  fs::create_directory(s.Path("volumes"));
  fs::create_directory(s.Path("out"));

  const Ended split = RunCli({"split", "f", "--size", "1M", "--to", "volumes"}, s.Dir());
  ASSERT_EQ(split.status, 0) << Describe(split);
  EXPECT_EQ(Listing(s.Dir()), "f out volumes");
  EXPECT_EQ(Listing(s.Path("volumes")), "f.00001 f.00002 f.00003 f.volumes.md5");

  const Ended join = RunCli({"join", "--to=out/g", "volumes/f.00001"}, s.Dir());
  ASSERT_EQ(join.status, 0) << Describe(join);
  EXPECT_EQ(Listing(s.Path("out")), "g");
  EXPECT_TRUE(ReadAll(s.Path("out/g")) == Source());
}

TEST(Cli, DoubleDashLetsANameBeginWithADash)
{
  Scratch s;
  const std::string bytes = Pattern(3000);
  s.Write("-f", bytes);

  const Ended split = RunCli({"split", "--size", "1K", "--", "-f"}, s.Dir());
  ASSERT_EQ(split.status, 0) << Describe(split);
  EXPECT_EQ(Listing(s.Dir()), "-f -f.00001 -f.00002 -f.00003 -f.volumes.md5");

  fs::remove(s.Path("-f"));
  const Ended join = RunCli({"join", "--", "-f.00001"}, s.Dir());
  ASSERT_EQ(join.status, 0) << Describe(join);
  EXPECT_TRUE(ReadAll(s.Path("-f")) == bytes);

  // Without it, the name is taken for an option.
  EXPECT_EQ(RunCli({"md5", "-f"}, s.Dir()).status, 2);
}

struct FailureCase {
  const char* name;
  Args args;
  std::string start;  // how standard error begins: the program and the file
  std::string reason;
  bool holdSource = false;  // "f" held open by another program
};

class Failure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failure, NamesTheFileAndTheReasonAndChangesNothing)
{
  const FailureCase& c = GetParam();
  Scratch s;
  s.Write("f", Pattern(3000));
  s.Write("f.00001", Pattern(1000, 1));
  s.Write("f.00002", Pattern(1000, 2));
  s.Write("empty", "");
  fs::create_directory(s.Path("dir"));
  ASSERT_EQ(mkfifo(s.Path("pipe").c_str(), 0600), 0);
  const std::string before = Listing(s.Dir());

  std::optional<plat::FileStream> holder;
  if (c.holdSource) holder.emplace(s.Path("f"), plat::FileAccess::ReadDenyWrite);
  const Ended e = RunCli(c.args, s.Dir());
  holder.reset();

  EXPECT_EQ(e.status, 1) << Describe(e);
  EXPECT_EQ(e.out, "");
  EXPECT_TRUE(e.err.starts_with(c.start)) << e.err;
  EXPECT_NE(e.err.find(c.reason), std::string::npos) << e.err;
  EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << e.err;
  EXPECT_EQ(Listing(s.Dir()), before);
  EXPECT_TRUE(ReadAll(s.Path("f")) == Pattern(3000));
  EXPECT_TRUE(ReadAll(s.Path("f.00001")) == Pattern(1000, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Failure,
    ::testing::Values(
        // The window's words, then why and the way out.
        FailureCase{"SizeAboveTheFile", {"split", "f", "--size", "1G"}, "parvex-cli: f: ",
                    "The split volume size is too big. It is larger than the file (2.9 KiB): the file needs no "
                    "splitting, or choose a smaller size.\n"},
        FailureCase{"SizeBeyondAnyNumber", {"split", "f", "-s", "99999999999999999999G"}, "parvex-cli: f: ",
                    "too big. It is larger than the file (2.9 KiB)"},
        FailureCase{"EmptyFileWithASize", {"split", "empty", "--size", "1K"}, "parvex-cli: empty: ",
                    "The split volume size is too big. The file is empty, so it needs no splitting.\n"},
        FailureCase{"NoSize", {"split", "f", "--size", "0K"}, "parvex-cli: f: ", "whole number greater than 0"},
        FailureCase{"NoParts", {"split", "f", "--parts", "0"}, "parvex-cli: f: ", "whole number"},
        FailureCase{"PartsNoNumber", {"split", "f", "--parts", "2x"}, "parvex-cli: f: ", "whole number greater than 0"},
        FailureCase{"SplitMissingFile", {"split", "nothing"}, "parvex-cli: nothing: ", "No such file or directory"},
        FailureCase{"SplitFolder", {"split", "dir", "--size", "1K"}, "parvex-cli: dir: ", "Is a directory"},
        FailureCase{"SourceInUse", {"split", "f", "--size", "1K"}, "parvex-cli: f: ", "in use", true},
        FailureCase{"JoinMissingFile", {"join", "nothing.00001"}, "parvex-cli: nothing.00001: ",
                    "No such file or directory"},
        FailureCase{"JoinLaterVolume", {"join", "f.00002", "--to", "g"}, "parvex-cli: f.00002: ",
                    "not the first volume"},
        FailureCase{"DestinationBelowAFile", {"join", "f.00001", "--to", "f/g"}, "parvex-cli: f/g: ",
                    "The destination file has invalid path."},
        FailureCase{"DestinationIsAVolume", {"join", "f.00001", "--to", "f.00002"}, "parvex-cli: f.00002: ",
                    "a file that the join reads"},
        FailureCase{"MissingDestinationFolder", {"split", "f", "--to", "nowhere"}, "parvex-cli: nowhere: ",
                    "does not exist or is not a folder"},
        // What a file is comes before what the settings say of its size.
        FailureCase{"SplitPseudoFile", {"split", "/proc/self/status", "--size", "1K"}, "parvex-cli: /proc/self/status: ",
                    "it is not a regular file"},
        FailureCase{"SplitPipe", {"split", "pipe", "--size", "1G"}, "parvex-cli: pipe: ", "it is not a regular file"},
        // Held open by many, but no file at all.
        FailureCase{"JoinDevice", {"join", "/dev/null", "--to", "g"}, "parvex-cli: /dev/null: ",
                    "it is not a regular file"},
        FailureCase{"NameTooLong", {"split", std::string(300, 'n')}, "parvex-cli: " + std::string(300, 'n') + ": ",
                    "File name too long"},
        // A line feed in a name cannot forge a second line.
        FailureCase{"NameWithALineFeed", {"split", "a\nparvex-cli: b"}, "parvex-cli: 'a'$'\\n''parvex-cli: b': ",
                    "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
  const char* name;
  Args args;
  std::string says;
};

class WrongUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(WrongUsage, ExitsWithTwoAndTheUsage)
{
  const UsageCase& c = GetParam();
  Scratch s;
  s.Write("f", Pattern(3000));
  s.Write("f.00001", Pattern(1000));

  const Ended e = RunCli(c.args, s.Dir());
  EXPECT_EQ(e.status, 2) << Describe(e);
  EXPECT_EQ(e.out, "");
  EXPECT_TRUE(e.err.starts_with("parvex-cli: " + c.says + "\nUsage: parvex-cli")) << e.err;
  EXPECT_EQ(Listing(s.Dir()), "f f.00001");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, WrongUsage,
    ::testing::Values(
        UsageCase{"NoCommand", {}, "missing command"},
        UsageCase{"UnknownCommand", {"cut", "f"}, "unknown command 'cut'"},
        UsageCase{"NoFile", {"split", "--size", "1M"}, "missing file operand of split"},
        UsageCase{"ExtraFile", {"split", "f", "f.00001"}, "extra operand 'f.00001'"},
        UsageCase{"SizeAndParts", {"split", "f", "--size", "1M", "--parts", "2"},
                  "options '--size' and '--parts' exclude each other"},
        // A set's names number at most 65,535 volumes.
        UsageCase{"PartsBeyondAnyNumber", {"split", "f", "-p", "99999999999999999999"},
                  "invalid number of parts '99999999999999999999': too large (the limit is 65,535)"},
        UsageCase{"PartsAboveTheLimit", {"split", "f", "--parts=65536"},
                  "invalid number of parts '65536': too large (the limit is 65,535)"},
        UsageCase{"SizeWithoutUnit", {"split", "f", "--size", "10"},
                  "invalid size '10': give a whole number and a unit, as in 100M (K, M, G, KiB, MiB, GiB: powers "
                  "of 1024; KB, MB, GB: powers of 1000)"},
        UsageCase{"OptionWithoutValue", {"split", "f", "--size"}, "option '--size' needs a value"},
        UsageCase{"ShortOptionWithoutValue", {"split", "f", "-t"}, "option '-t' needs a value"},
        UsageCase{"LongAndShortOfOneOption", {"split", "f", "-t", "a", "--to=b"}, "option '--to' given twice"},
        UsageCase{"OptionTwice", {"split", "f", "--to", "a", "--to", "b"}, "option '--to' given twice"},
        UsageCase{"ValueOnAFlag", {"--quiet=yes", "md5", "f"}, "option '--quiet' takes no value"},
        UsageCase{"UnknownLongOption", {"split", "f", "--verbose"}, "unknown option '--verbose'"},
        UsageCase{"UnknownShortOption", {"split", "-f"}, "unknown option '-f'"},
        UsageCase{"UnknownShortOptionInABundle", {"split", "f", "-qx"}, "unknown option '-x'"},
        UsageCase{"HelpOnAnUnknownCommand", {"cut", "--help"}, "unknown command 'cut'"},
        UsageCase{"JoinWithoutDestination", {"join", "f"},
                  "f is no first volume of a set, so give the joined file with --to FILE"},
        UsageCase{"PartsForJoin", {"join", "f.00001", "--parts", "2"}, "option '--parts' is for split only"},
        UsageCase{"ToForMd5", {"md5", "f", "--to", "g"}, "option '--to' is for split and join only"},
        UsageCase{"CheckForSplit", {"split", "f", "-c"}, "option '--check' is for md5 only"},
        UsageCase{"NoChecksumsForJoin", {"join", "f.00001", "--no-checksums"},
                  "option '--no-checksums' is for split only"},
        UsageCase{"NoCheckForSplit", {"split", "f", "--no-check"}, "option '--no-check' is for join only"},
        UsageCase{"NoCheckForMd5", {"md5", "-c", "f", "--no-check"}, "option '--no-check' is for join only"},
        // verify and repair take no option of a job's, rather than pass it over.
        UsageCase{"SizeForVerify", {"verify", "f.00001", "-s", "1M"}, "option '--size' is for split only"},
        UsageCase{"ToForRepair", {"repair", "f.00001", "--to", "g"}, "option '--to' is for split and join only"},
        UsageCase{"ValueOnNoCheck", {"join", "f.00001", "--no-check=1"}, "option '--no-check' takes no value"}),
    [](const auto& info) { return std::string(info.param.name); });

// A size is digits and a unit, nothing else; whatever else is wrong usage.
class RefusedSize : public ::testing::TestWithParam<std::string> {};

TEST_P(RefusedSize, IsWrongUsage)
{
  Scratch s;
  s.Write("f", Pattern(3000));
  const Ended e = RunCli({"split", "f", "--size", GetParam()}, s.Dir());
  EXPECT_EQ(e.status, 2) << Describe(e);
  EXPECT_TRUE(e.err.starts_with("parvex-cli: invalid size '" + GetParam() + "': ")) << e.err;
  EXPECT_EQ(Listing(s.Dir()), "f");
}

INSTANTIATE_TEST_SUITE_P(Cli, RefusedSize,
                         ::testing::Values("", "M", "10", " 1M", "1M ", "1 M", "+1M", "-1M", "1.5M", "0x1M", "1T",
                                           "1mb", "1Mb", "1MIB", "1MiBB", "1KBi", "1MM", "١M"));

TEST(Cli, HelpAndVersionGoToStandardOutput)
{
  Scratch s;
  for (const Args& args : {Args{"--help"}, Args{"-h"}}) {
    const Ended e = RunCli(args, s.Dir());
    EXPECT_EQ(e.status, 0) << Describe(e);
    EXPECT_TRUE(e.out.starts_with("Usage: parvex-cli split FILE")) << e.out;
    for (const char* each : {"\nsplit ", "\njoin ", "\nmd5 ", "KiB", "powers of 1000", "Exit status"})
      EXPECT_NE(e.out.find(each), std::string::npos) << each;
    EXPECT_EQ(e.err, "");
  }
  // After a command, that command's help alone, whatever else is given.
  struct {
    Args args;
    std::string synopsis;
    const char* options;
  } commands[] = {{{"split", "--help"},
                   "Usage: parvex-cli split FILE [-s SIZE | -p N] [-t FOLDER] [-r N|N%] [--slice-size SIZE] "
                   "[--no-checksums] [-q]\n"
                   "       parvex-cli split - --name NAME",
                   "--no-checksums"},
                  {{"join", "nothing", "-qh", "--bad"}, "Usage: parvex-cli join FIRST_VOLUME", "--no-check"},
                  {{"md5", "nothing", "--help"}, "Usage: parvex-cli md5 [FILE...] | -c [-q] [LIST...]\n\nmd5 ", "--check"}};
  for (const auto& c : commands) {
    const Ended e = RunCli(c.args, s.Dir());
    EXPECT_EQ(e.status, 0) << Describe(e);
    EXPECT_TRUE(e.out.starts_with(c.synopsis)) << e.out;
    EXPECT_NE(e.out.find(c.options), std::string::npos) << e.out;
    EXPECT_EQ(e.out.find("parvex-cli", c.synopsis.size()), std::string::npos) << "other commands in " << e.out;
    EXPECT_EQ(e.err, "");
  }
  const Ended e = RunCli({"--version"}, s.Dir());
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out, "parvex-cli " PARVEX_VERSION "\n");
  EXPECT_EQ(e.err, "");
}

// An option as a help lists it: "  -s, --size=SIZE  ..." or
// "      --no-checksums".
struct HelpOption {
  std::string letter;  // "-s", or empty
  std::string name;    // "--size"
  bool takesValue;
};

// The options that a help lists, but --help and --version.
std::vector<HelpOption> HelpOptions(const std::string& help)
{
  std::vector<HelpOption> options;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  -") && !line.starts_with("      --")) continue;
    const size_t dashes = line.find("--");
    const size_t end = line.find_first_of("= ", dashes);
    const std::string name = line.substr(dashes, end - dashes);
    if (name == "--help" || name == "--version") continue;
    const bool known = std::any_of(options.begin(), options.end(), [&](const HelpOption& o) { return o.name == name; });
    if (!known) options.push_back({line.starts_with("  -") ? line.substr(2, 2) : "", name, line[end] == '='});
  }
  return options;
}

// Each command's help lists exactly the options that it takes, and its
// synopsis names each of them, by its letter or its name; --help and
// --version have a line of their own.
TEST(Cli, EachCommandsHelpAndSynopsisNameTheOptionsItTakes)
{
  Scratch s;
  const std::vector<HelpOption> every = HelpOptions(RunCli({"--help"}, s.Dir()).out);
  ASSERT_GE(every.size(), 10u);
  for (const char* command : {"split", "join", "md5", "verify", "repair"}) {
    SCOPED_TRACE(command);
    const std::string help = RunCli({command, "--help"}, s.Dir()).out;
    const std::string synopsis = help.substr(0, help.find("\n\n"));
    ASSERT_TRUE(synopsis.starts_with(std::string("Usage: parvex-cli ") + command)) << help;
    const std::vector<HelpOption> listed = HelpOptions(help);
    for (const HelpOption& o : every) {
      const bool isListed =
          std::any_of(listed.begin(), listed.end(), [&](const HelpOption& l) { return l.name == o.name; });
      const Ended e = RunCli({command, "nothing.00001", o.name + (o.takesValue ? "=1" : "")}, s.Dir());
      // "option '--to' is for split and join only": taken by those it names.
      const size_t refusal = e.err.find("option '" + o.name + "' is for ");
      const std::string takers = refusal == std::string::npos ? "" : e.err.substr(refusal, e.err.find('\n', refusal) - refusal);
      const bool taken = refusal == std::string::npos || takers.find(command) != std::string::npos;
      EXPECT_EQ(isListed, taken) << o.name << ": " << e.err;
      const auto named = [&](const std::string& option) {
        return !option.empty() && (synopsis.find(option + " ") != std::string::npos ||
                                   synopsis.find(option + "]") != std::string::npos);
      };
      EXPECT_TRUE(!isListed || named(o.letter) || named(o.name)) << o.name << " not in " << synopsis;
    }
    EXPECT_EQ(Listing(s.Dir()), "");
  }
}

// The names in the order given; more files than cores and lanes, the largest
// first so that later ones finish before it.
TEST(Cli, Md5PrintsWhatMd5sumPrintsInTheOrderGiven)
{
  Scratch s;
  s.Write("big", Pattern(6 * kMiB));
  s.Write("back\\slash", Pattern(1000, 1));
  s.Write("new\nline", Pattern(1000, 2));
  s.Write("carriage\rreturn", Pattern(64, 3));
  s.Write("empty", "");
  s.Write("with space", Pattern(65, 4));
  s.Write("-dash", Pattern(70000, 5));
  Args names = {"big", "back\\slash", "new\nline", "carriage\rreturn", "empty", "with space", "--", "-dash", "big"};
  for (int n = 0; n < 40; ++n) {
    const std::string name = "many " + std::to_string(n) + (n % 3 == 0 ? "\\" : "");
    s.Write(name, Pattern(int64_t(n % 7) * 100000 + n, n));
    names.push_back(name);
  }

  Args md5 = {"md5"};
  md5.insert(md5.end(), names.begin(), names.end());
  const Ended ours = RunCli(md5, s.Dir());
  const Ended theirs = Child("md5sum", names, s.Dir()).Wait();
  ASSERT_EQ(theirs.status, 0) << Describe(theirs);
  EXPECT_EQ(ours.status, 0) << Describe(ours);
  EXPECT_EQ(ours.out, theirs.out);
  EXPECT_EQ(ours.err, "");
}

TEST(Cli, Md5ReportsAFailedFileAndGoesOn)
{
  Scratch s;
  s.Write("a", Pattern(1000, 1));
  s.Write("b", Pattern(1000, 2));
  fs::create_directory(s.Path("dir"));

  const Ended ours = RunCli({"md5", "a", "missing", "dir", "b"}, s.Dir());
  const Ended theirs = Child("md5sum", {"a", "b"}, s.Dir()).Wait();
  EXPECT_EQ(ours.status, 1);
  EXPECT_EQ(ours.out, theirs.out);
  EXPECT_TRUE(ours.err.starts_with("parvex-cli: missing: No such file or directory\nparvex-cli: dir: ")) << ours.err;
  EXPECT_EQ(std::count(ours.err.begin(), ours.err.end(), '\n'), 2) << ours.err;
}

// md5sum's messages, with parvex-cli's name in place of its own.
std::string AsOurs(std::string md5sumErr)
{
  for (size_t at = 0; (at = md5sumErr.find("md5sum: ", at)) != std::string::npos;)
    md5sumErr.replace(at, 8, "parvex-cli: ");
  return md5sumErr;
}

// Files and lists of their digests, some of them stale, some lines bad.
class Check : public ::testing::TestWithParam<Args> {
protected:
  void SetUp() override
  {
    const Args good = {"a", "back\\slash", "new\nline", "carriage\rreturn", " leading space", "-dash", "big"};
    for (size_t n = 0; n < good.size(); ++n) s.Write(good[n], Pattern(int64_t(n) * 1000, int(n)));
    s.Write("big", Pattern(5 * kMiB));
    s.Write("changed", Pattern(1000));
    s.Write("missing", Pattern(1000, 1));
    Args all = good;
    all.insert(all.end(), {"changed", "missing"});
    const std::string lines = Md5sumOf(all);
    s.Write("good", Md5sumOf(good));
    s.Write("changed", Pattern(1000, 9));
    fs::remove(s.Path("missing"));
    // Comments, lines that end in CR LF, BSD's forms, bad lines.
    const std::string hex = Md5sum(s.Path("a"));
    s.Write("faults", "# a comment\n" + lines + "junk\n" + hex.substr(1) + "  a\r\n\\" + hex + "  a\\q\n" +
                          "MD5 (a) = " + hex + "\r\n");
    // BSD's 'md5 -r' decides for the whole list: " leading space" below.
    s.Write("reversed", hex + " a\n" + Md5sum(s.Path(" leading space")) + "  leading space\n");
    s.Write("junk", "\n# only\nzz\n");
  }

  std::string Md5sumOf(const Args& names) const
  {
    Args args = {"--"};
    args.insert(args.end(), names.begin(), names.end());
    return Child("md5sum", args, s.Dir()).Wait().out;
  }

  Scratch s;
};

// What md5sum -c prints, byte for byte, and its exit status.
TEST_P(Check, SaysWhatMd5sumSays)
{
  Args ours = {"md5"};
  ours.insert(ours.end(), GetParam().begin(), GetParam().end());
  const Ended e = RunCli(ours, s.Dir());
  const Ended theirs = Child("md5sum", GetParam(), s.Dir()).Wait();
  EXPECT_EQ(e.status, theirs.status) << Describe(e);
  EXPECT_EQ(e.out, theirs.out);
  EXPECT_EQ(e.err, AsOurs(theirs.err));
}

INSTANTIATE_TEST_SUITE_P(Cli, Check,
                         ::testing::Values(Args{"-c", "good"}, Args{"--check", "faults"},
                                           Args{"good", "--quiet", "faults", "-c"}, Args{"-c", "junk", "good"},
                                           Args{"-c", "nothing", "good"}, Args{"-c", "reversed"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(Check, ReadsStandardInputAndTakesShortQuiet)
{
  const Ended e = Child("sh", {"-c", "\"$0\" md5 -cq - < faults", PARVEX_CLI}, s.Dir()).Wait();
  const Ended theirs = Child("sh", {"-c", "md5sum -c --quiet - < faults"}, s.Dir()).Wait();
  EXPECT_EQ(e.status, 1) << Describe(e);
  EXPECT_EQ(e.out, theirs.out);
  EXPECT_EQ(e.err, AsOurs(theirs.err));

  // Standard input read twice is empty the second time.
  const Ended twice = Child("sh", {"-c", "\"$0\" md5 -c - - < good", PARVEX_CLI}, s.Dir()).Wait();
  EXPECT_EQ(twice.status, 1) << Describe(twice);
  EXPECT_EQ(twice.out, Child("md5sum", {"-c", "good"}, s.Dir()).Wait().out);
  EXPECT_EQ(twice.err, "parvex-cli: standard input: no properly formatted checksum lines found\n");
}

TEST(Cli, ProgressLineOnATerminal)
{
  Scratch s;
  // Above the default volume size of 100 MiB.
  SparseFile(s.Path("big"), 101 * kMiB);

  const Ended split = RunCli({"split", "big"}, s.Dir(), Stderr::Terminal);
  ASSERT_EQ(split.status, 0) << Describe(split);
  EXPECT_EQ(VolumeSizes(s.Path("big")), (std::vector<uintmax_t>{100 * kMiB, kMiB}));
  EXPECT_EQ(split.out, "");
  EXPECT_TRUE(split.err.starts_with("\r[")) << split.err;
  EXPECT_NE(split.err.find("] 100%  101.0 MiB / 101.0 MiB"), std::string::npos) << split.err;
  EXPECT_TRUE(split.err.ends_with("\n")) << split.err;
  EXPECT_EQ(std::count(split.err.begin(), split.err.end(), '\n'), 1) << split.err;

  fs::remove(s.Path("big"));
  const Ended join = RunCli({"join", "big.00001"}, s.Dir(), Stderr::Terminal);
  ASSERT_EQ(join.status, 0) << Describe(join);
  EXPECT_EQ(fs::file_size(s.Path("big")), 101 * kMiB);
  EXPECT_NE(join.err.find("] 100%  101.0 MiB / 101.0 MiB"), std::string::npos) << join.err;
  EXPECT_TRUE(join.err.ends_with("\n")) << join.err;

  // --quiet silences it.
  s.Write("small", Pattern(3000));
  const Ended quietSplit = RunCli({"split", "small", "--size", "1K", "--quiet"}, s.Dir(), Stderr::Terminal);
  EXPECT_EQ(quietSplit.status, 0) << Describe(quietSplit);
  EXPECT_EQ(quietSplit.err, "");
  fs::remove(s.Path("small"));
  const Ended quietJoin = RunCli({"--quiet", "join", "small.00001"}, s.Dir(), Stderr::Terminal);
  EXPECT_EQ(quietJoin.status, 0) << Describe(quietJoin);
  EXPECT_EQ(quietJoin.err, "");
  EXPECT_TRUE(ReadAll(s.Path("small")) == Pattern(3000));
}

bool HoldsTemporaryFile(const fs::path& folder)
{
  for (const auto& entry : fs::directory_iterator(folder))
    if (engine::IsTemporaryName(entry.path())) return true;
  return false;
}

bool HasEnded(pid_t pid)
{
  siginfo_t info{};
  return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

struct CancelCase {
  const char* name;
  bool join;
  int signal;
};

class Cancel : public ::testing::TestWithParam<CancelCase> {};

// Stopped once its first temporary file is there, the job removes what it
// wrote and exits with 130.
TEST_P(Cancel, MidJobLeavesTheFolderAsItWas)
{
  const CancelCase& c = GetParam();
  Scratch s;
  Args args;
  if (c.join) {
    for (int n = 1; n <= 4; ++n) SparseFile(engine::SplitVolumeName(s.Path("big"), n), 256 * kMiB);
    args = {"join", "big.00001"};
  } else {
    SparseFile(s.Path("big"), 1024 * kMiB);
    args = {"split", "big", "--size", "1M"};
  }
  const std::string before = Listing(s.Dir());

  Child job(PARVEX_CLI, args, s.Dir());
  while (!HoldsTemporaryFile(s.Dir()))
    if (HasEnded(job.Pid())) FAIL() << "ended before it was stopped: " << Describe(job.Wait());
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(job.Pid(), c.signal);
  const Ended e = job.Wait();

  EXPECT_EQ(e.status, 130) << Describe(e);
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.err, "");
  EXPECT_EQ(Listing(s.Dir()), before);
}

INSTANTIATE_TEST_SUITE_P(Cli, Cancel,
                         ::testing::Values(CancelCase{"SplitByCtrlC", false, SIGINT},
                                           CancelCase{"JoinBySigterm", true, SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether pid has a file open whose name begins with prefix.
bool HasOpen(pid_t pid, const std::string& prefix)
{
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    if (fs::read_symlink(fd.path(), ec).filename().string().starts_with(prefix)) return true;
  return false;
}

// Every answer on standard output (help, version, md5's lines, join's note
// and its bytes with -t -, verify and repair) tells a standard output that
// took nothing, rather than end as if it had been read.
TEST(Cli, AnAnswerThatGoesNowhereIsAFailure)
{
  Scratch s;
  s.Write("film", Pattern(5000));
  ASSERT_EQ(RunCli({"split", "film", "-s", "1K", "-r", "1"}, s.Dir()).status, 0);
  for (const char* command : {"--help", "split --help", "--version", "md5 film", "join film.00001 -t copy",
                              "join film.00001 -t -", "verify film.00001", "repair film.00001"}) {
    SCOPED_TRACE(command);
    Child job("bash", {"-c", std::string("exec \"$0\" ") + command + " > /dev/full", PARVEX_CLI}, s.Dir());
    const Ended e = job.Wait();
    EXPECT_EQ(e.status, 1) << Describe(e);
    EXPECT_EQ(e.err, "parvex-cli: standard output: No space left on device\n");
  }
}

// Stopped while it waits for standard input (a terminal, or a pipe that
// sends nothing), a stream split and md5 of standard input end at once and
// write nothing, as GNU split does.
TEST(Cli, AStopIsHeardWhileStandardInputWaits)
{
#if !defined(__x86_64__)
  GTEST_SKIP() << "the wait is seen by x86-64's system call numbers";
#endif
  for (const char* command : {"split - --name x -s 1K", "md5 -"}) {
    SCOPED_TRACE(command);
    Scratch s;
    const fs::path fifo = s.Path("in");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing, so that the input never ends.
    const int writer = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "abc", 3), 3);
    const std::string before = Listing(s.Dir());
    Child job("bash", {"-c", std::string("exec \"$0\" ") + command + " < in", PARVEX_CLI}, s.Dir());
    // Waiting in its read of standard input (read or poll of fd 0), by
    // which time its stop handler is in place.
    const auto reading = [&] {
      std::ifstream call("/proc/" + std::to_string(job.Pid()) + "/syscall");
      long number = -1;
      std::string fd;
      call >> number >> fd;
      return (number == 0 && fd == "0x0") || ((number == 7 || number == 271) && HasOpen(job.Pid(), "in"));
    };
    while (!reading())
      if (HasEnded(job.Pid())) FAIL() << "ended before it was stopped: " << Describe(job.Wait());
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(job.Pid(), SIGINT);
    // A job that would wait for more input is ended after a while, so that
    // the test fails rather than hangs.
    for (int n = 0; n < 5000 && !HasEnded(job.Pid()); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!HasEnded(job.Pid())) kill(job.Pid(), SIGKILL);
    const Ended e = job.Wait();
    close(writer);
    EXPECT_EQ(e.status, 130) << Describe(e);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(Listing(s.Dir()), before);
  }
}

// Stopped while it reads the large files, md5 exits with 130 and leaves only
// whole lines: at most the one of the small file before them. So does a
// check of them.
TEST(Cli, Md5CancelledByCtrlCLeavesOnlyWholeLines)
{
  Scratch s;
  s.Write("first", Pattern(1000));
  Args names = {"first"};
  for (int n = 1; n <= 16; ++n) {
    SparseFile(s.Path("large" + std::to_string(n)), 4096 * kMiB);
    names.push_back("large" + std::to_string(n));
  }
  const std::string firstLine = Child("md5sum", {"first"}, s.Dir()).Wait().out;
  std::string list;
  for (const std::string& name : names) list += firstLine.substr(0, 34) + name + "\n";
  s.Write("list", list);

  for (const Args& args : {Args{"md5"}, Args{"md5", "-c", "list"}}) {
    SCOPED_TRACE(args.back());
    Args all = args;
    if (args.size() == 1) all.insert(all.end(), names.begin(), names.end());
    Child job(PARVEX_CLI, all, s.Dir());
    while (!HasOpen(job.Pid(), "large"))
      if (HasEnded(job.Pid())) FAIL() << "ended before it was stopped: " << Describe(job.Wait());
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(job.Pid(), SIGINT);
    const Ended e = job.Wait();

    EXPECT_EQ(e.status, 130) << Describe(e);
    EXPECT_EQ(e.err, "");
    EXPECT_TRUE(e.out.empty() || e.out == (args.size() == 1 ? firstLine : "first: OK\n")) << e.out;
  }
}

}  // namespace

// A volume that differs from the checksum file fails the join and names it;
// --no-check joins what is there; --quiet keeps the checked join's line in.
TEST(Cli, JoinChecksTheVolumesUnlessToldNot)
{
  Scratch s;
  s.Write("f", Source());
  ASSERT_EQ(RunCli({"split", "f", "-s", "1M"}, s.Dir()).status, 0);
  fs::remove(s.Path("f"));
  EXPECT_EQ(RunCli({"join", "-q", "f.00001"}, s.Dir()).out, "");
  std::string second = ReadAll(s.Path("f.00002"));
  second[7] ^= 1;
  s.Write("f.00002", second);
  fs::remove(s.Path("f"));

  const Ended checked = RunCli({"join", "f.00001"}, s.Dir());
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.out, "");
  EXPECT_EQ(checked.err, "parvex-cli: f.00002: The volume \u201cf.00002\u201d does not match the checksum file "
                         "\u201cf.volumes.md5\u201d: its content is not what was split. Nothing was joined. Copy it "
                         "again from the source, or remove the checksum file to join without checking.\n"
                         "parvex-cli: --no-check joins the volumes without checking them\n");
  EXPECT_FALSE(fs::exists(s.Path("f")));

  const Ended unchecked = RunCli({"join", "--no-check", "f.00001"}, s.Dir());
  EXPECT_EQ(unchecked.status, 0) << Describe(unchecked);
  EXPECT_EQ(unchecked.out, "");
  EXPECT_EQ(ReadAll(s.Path("f")).size(), Source().size());
}

// Sets that other tools cut join whole into the name less their suffix,
// and what a join leaves out is a warning that -q keeps.
TEST(Cli, ASetOfAnotherToolJoinsWholeAndWarnsOfWhatItLeftOut)
{
  Scratch s;
  s.Write("film.mkv", Source());
  const std::string in = "cd '" + s.Dir().string() + "' && ";
  ASSERT_EQ(std::system((in + "split -b 1M -a 3 -d --numeric-suffixes=1 film.mkv film.mkv. && rm film.mkv").c_str()), 0);
  const Ended joined = RunCli({"join", "film.mkv.001"}, s.Dir());
  ASSERT_EQ(joined.status, 0) << Describe(joined);
  EXPECT_TRUE(ReadAll(s.Path("film.mkv")) == Source());
  fs::remove(s.Path("film.mkv"));

  ASSERT_EQ(std::system((in + "md5sum film.mkv.00? > list && mv list film.mkv.volumes.md5").c_str()), 0);
  s.Write("film.mkv.007", "extra");
  const Ended listed = RunCli({"join", "-q", "film.mkv.001"}, s.Dir());
  ASSERT_EQ(listed.status, 0) << Describe(listed);
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(listed.err, "parvex-cli: The numbered file \u201c" "film.mkv.007\u201d, which the checksum file does not "
                        "list, was not joined.\n");
  EXPECT_TRUE(ReadAll(s.Path("film.mkv")) == Source());
}

// A later volume is told once which volume to join from, with or without
// --to, and nothing is written; a set whose second name is missing is told
// that it is missing, as one with a later gap is.
TEST(Cli, ALaterVolumeNamesTheFirstAndAMissingSecondIsNamed)
{
  struct Case {
    const char* split;  // GNU split's options and prefix, or empty for Parvex's
    const char* removed;  // a volume taken away first, or empty
    const char* later;
    const char* first;
  };
  const Case cases[] = {
      {"", "", "f.00002", "f.00001"},
      {"f", "", "xab", "xaa"},
      {"-a 3 -d --numeric-suffixes=1 f f.", "", "f.002", "f.001"},
      {"-d f f.", "", "f.01", "f.00"},
      {"", "f.00002", "f.00003", "f.00001"},
      {"f", "xab", "xac", "xaa"},
      {"-a 3 -d --numeric-suffixes=1 f f.", "f.002", "f.003", "f.001"},
      {"-d f f.", "f.01", "f.02", "f.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.later) + " without " + c.removed);
    Scratch s;
    s.Write("f", Pattern(3000));
    if (*c.split) ASSERT_EQ(std::system(("cd '" + s.Dir().string() + "' && split -b 1000 " + c.split).c_str()), 0);
    else ASSERT_EQ(RunCli({"split", "f", "-s", "1K", "--no-checksums"}, s.Dir()).status, 0);
    fs::remove(s.Path("f"));
    if (*c.removed) fs::remove(s.Path(c.removed));
    const std::string before = Listing(s.Dir());
    for (const Args& args : {Args{"join", c.later}, Args{"join", c.later, "--to", "out"}}) {
      const Ended e = RunCli(args, s.Dir());
      EXPECT_EQ(e.status, 1) << Describe(e);
      EXPECT_EQ(e.err, std::string("parvex-cli: ") + c.later + ": \u201c" + c.later +
                           "\u201d is not the first volume of a set: join it from \u201c" + c.first + "\u201d.\n");
    }
    if (*c.removed) {
      const Ended e = RunCli({"join", c.first, "--to", "out"}, s.Dir());
      EXPECT_EQ(e.status, 1) << Describe(e);
      EXPECT_EQ(e.err, std::string("parvex-cli: ") + c.removed + ": The volume \u201c" + c.removed +
                           "\u201d is missing, although the set goes on with \u201c" + c.later +
                           "\u201d. Put the missing volume back before joining.\n");
    }
    EXPECT_EQ(Listing(s.Dir()), before);
  }
}

// A name in a message cannot steer the terminal: control characters are
// quoted as a shell reads them back.
TEST(Cli, NamesInMessagesAreQuoted)
{
  Scratch s;
  s.Write("f", Source());
  ASSERT_EQ(RunCli({"split", "f", "-s", "1M"}, s.Dir()).status, 0);
  s.Write("f.volumes.md5", "0123456789abcdef0123456789abcdef  \x1b[2J\n");
  const Ended e = RunCli({"join", "f.00001", "-t", "out"}, s.Dir());
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "parvex-cli: f.volumes.md5: The checksum file \u201c" "f.volumes.md5\u201d lists \u201c''$'\\033''[2J'\u201d, "
                   "which is no volume of the set. Remove it to join the volumes without checking them.\n"
                   "parvex-cli: --no-check joins the volumes without checking them\n");
}

// Standard input and output as GNU tools take them: join -t - writes the
// bytes out, each checked volume before its bytes; a reader that stops
// early ends it quietly, as SIGPIPE ends cat; md5 reads standard input for
// "-" or no file, and md5 -c a list from it.
TEST(Cli, StreamsGoInAndOutAsGnuToolsTakeThem)
{
  Scratch s;
  s.Write("f", Source());
  ASSERT_EQ(RunCli({"split", "f", "-s", "1M"}, s.Dir()).status, 0);
  const std::string cli = std::string("'") + PARVEX_CLI + "'";
  const auto bash = [&](const std::string& script) { return Child("bash", {"-c", script}, s.Dir()).Wait(); };

  const Ended out = bash(cli + " join f.00001 -t - > joined");
  ASSERT_EQ(out.status, 0) << Describe(out);
  EXPECT_EQ(out.err, "");
  EXPECT_TRUE(ReadAll(s.Path("joined")) == Source());
  ASSERT_EQ(RunCli({"join", "f.00001", "-t", "./-"}, s.Dir()).status, 0);
  EXPECT_TRUE(ReadAll(s.Path("-")) == Source());

  const Ended head = bash(cli + " join f.00001 -t - | head -c 10 > /dev/null; exit ${PIPESTATUS[0]}");
  EXPECT_EQ(head.status, 128 + SIGPIPE) << Describe(head);
  EXPECT_EQ(head.err, "");

  const Ended md5 = bash(cli + " md5 < f && " + cli + " md5 - < f && md5sum < f && md5sum - < f");
  ASSERT_EQ(md5.status, 0) << Describe(md5);
  const std::string line = md5.out.substr(0, md5.out.size() / 4);
  EXPECT_EQ(md5.out, line + line + line + line);
  const Ended check = bash("cat f.volumes.md5 | " + cli + " md5 -c");
  EXPECT_EQ(check.status, 0) << Describe(check);
  EXPECT_EQ(check.out, "f.00001: OK\nf.00002: OK\nf.00003: OK\n");

  std::string second = ReadAll(s.Path("f.00002"));
  second[7] ^= 1;
  s.Write("f.00002", second);
  const Ended stopped = bash(cli + " join f.00001 -t - > part");
  EXPECT_EQ(stopped.status, 1) << Describe(stopped);
  EXPECT_TRUE(ReadAll(s.Path("part")) == ReadAll(s.Path("f.00001")));
  EXPECT_TRUE(stopped.err.starts_with("parvex-cli: f.00002: The volume \u201c" "f.00002\u201d does not match")) << stopped.err;
}

// A stream splits as a file does, its size told at its end; equal parts and
// a stream without a name are refused.
TEST(Cli, AStreamSplitsAsAFileDoes)
{
  Scratch s;
  s.Write("f", Source());
  const std::string cli = std::string("'") + PARVEX_CLI + "'";
  const auto bash = [&](const std::string& script) { return Child("bash", {"-c", script}, s.Dir()).Wait(); };
  fs::create_directory(s.Path("out"));
  const Ended split = bash("cat f | " + cli + " split - -s 1M -t out --name backup.bin");
  ASSERT_EQ(split.status, 0) << Describe(split);
  EXPECT_EQ(split.err, "");
  EXPECT_EQ(Listing(s.Path("out")), "backup.bin.00001 backup.bin.00002 backup.bin.00003 backup.bin.volumes.md5");
  EXPECT_NE(ReadAll(s.Path("out/backup.bin.volumes.md5")).find("# size: " + std::to_string(Source().size()) + "\n"),
            std::string::npos);
  EXPECT_EQ(bash("cd out && md5sum --strict -c backup.bin.volumes.md5").status, 0);
  ASSERT_EQ(RunCli({"join", "out/backup.bin.00001"}, s.Dir()).status, 0);
  EXPECT_TRUE(ReadAll(s.Path("out/backup.bin")) == Source());

  // An empty stream writes nothing and leaves what is there.
  const Ended empty = bash(cli + " split - -s 1M -t out --name backup.bin < /dev/null");
  EXPECT_EQ(empty.status, 0) << Describe(empty);
  EXPECT_EQ(empty.err, "parvex-cli: The stream was empty: no volumes were written.\n");
  EXPECT_EQ(Listing(s.Path("out")), "backup.bin backup.bin.00001 backup.bin.00002 backup.bin.00003 backup.bin.volumes.md5");

  const struct {
    Args args;
    std::string says;
  } refused[] = {{{"split", "-", "-s", "1M"}, "a split of standard input needs --name NAME for its volumes"},
                 {{"split", "-", "-p", "2", "--name", "b"},
                  "equal parts need the size of the whole, which standard input tells only at its end: give --size"},
                 {{"split", "f", "--name", "b"}, "option '--name' is for a split of standard input ('-') only"},
                 {{"split", "-", "--name", "out/b"}, "invalid name 'out/b': give a file name, without a folder"}};
  for (const auto& r : refused) {
    const Ended e = RunCli(r.args, s.Dir());
    EXPECT_EQ(e.status, 2) << Describe(e);
    EXPECT_TRUE(e.err.starts_with("parvex-cli: " + r.says + "\n")) << e.err;
  }
}

// A stream split with recovery data reads the stream once and makes the
// recovery files once it has ended: par2 verifies and repairs the set.
// Slices that the volume size cannot hold are refused before a byte.
TEST(Cli, AStreamSplitCarriesRecoveryFiles)
{
  Scratch s;
  s.Write("f", Source());
  const std::string cli = std::string("'") + PARVEX_CLI + "'";
  const auto bash = [&](const std::string& script) { return Child("bash", {"-c", script}, s.Dir()).Wait(); };
  const Ended split = bash("cat f | " + cli + " split - -s 1M --name b -r 1");
  ASSERT_EQ(split.status, 0) << Describe(split);
  EXPECT_EQ(Listing(s.Dir()), "b.00001 b.00002 b.00003 b.par2 b.vol0+1.par2 b.vol1+2.par2 b.vol3+1.par2 b.volumes.md5 f");
  if (HavePar2()) {
    EXPECT_EQ(Par2(s.Dir(), "verify -q b.par2"), 0);
    fs::remove(s.Path("b.00002"));
    EXPECT_EQ(Par2(s.Dir(), "repair -q b.par2"), 0);
  } else {
    fs::remove(s.Path("b.00002"));
  }
  ASSERT_EQ(RunCli({"join", "b.00001", "-t", "joined"}, s.Dir()).status, 0);
  EXPECT_TRUE(ReadAll(s.Path("joined")) == Source());

  const Ended odd = bash("cat f | " + cli + " split - -s 1M --name c -r 1 --slice-size 1000");
  EXPECT_EQ(odd.status, 1) << Describe(odd);
  EXPECT_NE(odd.err.find("The slice size must be a multiple of 4 that divides the volume size"), std::string::npos)
      << odd.err;
  EXPECT_FALSE(fs::exists(s.Path("c.00001")));
}

// Recovery files: split --recovery writes them with the set, par2 reads
// them, a join rebuilds a lost volume from them, verify tells the state
// with its exit status, and repair mends the set in place, a set whose
// recovery files par2 made (over GNU split's volumes) included.
TEST(Cli, RecoveryFilesMendTheSet)
{
  Scratch s;
  s.Write("film", Source());
  ASSERT_EQ(RunCli({"split", "film", "-s", "1M", "--recovery", "1"}, s.Dir()).status, 0);
  EXPECT_EQ(Listing(s.Dir()), "film film.00001 film.00002 film.00003 film.par2 film.vol0+1.par2 film.vol1+2.par2 "
                              "film.vol3+1.par2 film.volumes.md5");
  EXPECT_NE(ReadAll(s.Path("film.volumes.md5")).find("\n# recovery: 4 slices of 262144 bytes in film.par2"), std::string::npos);
  fs::remove(s.Path("film"));
  const bool par2 = std::system("command -v par2 > /dev/null") == 0;
  if (par2) {
    EXPECT_EQ(Child("par2", {"verify", "-q", "film.par2"}, s.Dir()).Wait().status, 0);
  }

  fs::remove(s.Path("film.00002"));
  const Ended verify = RunCli({"verify", "film.00001"}, s.Dir());
  EXPECT_EQ(verify.status, 3) << Describe(verify);
  EXPECT_EQ(verify.out, "film.00001: whole\nfilm.00002: missing\nfilm.00003: whole\n"
                        "1 volume is missing; the recovery files can rebuild it.\n"
                        "4 damaged or missing slices, 4 recovery slices usable.\n");
  const Ended join = RunCli({"join", "film.00001"}, s.Dir());
  ASSERT_EQ(join.status, 0) << Describe(join);
  EXPECT_EQ(join.err, "parvex-cli: Volume 2 was missing; it was rebuilt from the recovery files.\n");
  EXPECT_TRUE(ReadAll(s.Path("film")) == Source());
  EXPECT_FALSE(fs::exists(s.Path("film.00002")));  // a join touches no volume
  const Ended repair = RunCli({"repair", "film.00001"}, s.Dir());
  EXPECT_EQ(repair.status, 0) << Describe(repair);
  EXPECT_EQ(repair.out, "film.00002: rebuilt: it was missing\n");
  EXPECT_EQ(fs::status(s.Path("film.00002")).permissions(), fs::status(s.Path("film.00001")).permissions());
  EXPECT_EQ(Child("md5sum", {"--quiet", "-c", "film.volumes.md5"}, s.Dir()).Wait().status, 0);
  EXPECT_EQ(RunCli({"verify", "film.00001"}, s.Dir()).status, 0);

  // Quiet, for a script: the status alone tells.
  fs::remove(s.Path("film.00002"));
  const std::pair<Args, int> quiet[] = {{{"verify", "-q", "film.00001"}, 3},
                                        {{"repair", "--quiet", "film.00001"}, 0},
                                        {{"verify", "--quiet", "film.00001"}, 0}};
  for (const auto& [args, status] : quiet) {
    const Ended e = RunCli(args, s.Dir());
    EXPECT_EQ(e.status, status) << Describe(e);
    EXPECT_EQ(e.out + e.err, "");
  }

  // Beyond repair, and asked for what no set can carry.
  fs::remove(s.Path("film.00001"));
  fs::remove(s.Path("film.00003"));
  EXPECT_EQ(RunCli({"verify", "film.00001"}, s.Dir()).status, 4);
  EXPECT_EQ(RunCli({"verify", "-q", "film.00001"}, s.Dir()).out, "");
  const Ended slice = RunCli({"split", "film", "-s", "1M", "-r", "1", "--slice-size", "1000"}, s.Dir());
  EXPECT_EQ(slice.status, 1);
  EXPECT_EQ(slice.err, "parvex-cli: film: The slice size must be a multiple of 4 that divides the volume size "
                       "(1048576 bytes); 1000 is not. The nearest that do are 512 and 1024.\n");
  EXPECT_EQ(RunCli({"split", "film", "-r", "x"}, s.Dir()).status, 2);

  if (!par2) GTEST_SKIP() << "no par2 here to make recovery files";
  Scratch g;
  g.Write("data.bin", Source());
  ASSERT_EQ(Child("bash", {"-c", "split -b 1M -a 3 -d --numeric-suffixes=1 data.bin data.bin. && "
                                 "par2 create -q -q -r40 -n1 data.bin.par2 data.bin.0?? && rm data.bin data.bin.002"},
                  g.Dir()).Wait().status, 0);
  const Ended mended = RunCli({"repair", "data.bin.001"}, g.Dir());
  EXPECT_EQ(mended.status, 0) << Describe(mended);
  ASSERT_EQ(RunCli({"join", "data.bin.001"}, g.Dir()).status, 0);
  EXPECT_TRUE(ReadAll(g.Path("data.bin")) == Source());
}
