// Lists in md5sum's format: the lines that we write, read back as
// 'md5sum -c' (GNU coreutils 9.1) reads them.
#include "engine/ChecksumFile.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

// The digest of "hello", in both cases.
const std::string kHex = "5d41402abc4b2a76b9719d911017c592";
const std::string kUpper = "5D41402ABC4B2A76B9719D911017C592";
const std::string kNotHex = "zd41402abc4b2a76b9719d911017c592";

struct Case {
  const char* name;
  std::string text;
  std::vector<std::pair<std::string, size_t>> entries;  // name, line
  std::vector<size_t> badLines;
};

void PrintTo(const Case& c, std::ostream* os)
{
  *os << c.name;
}

class ParseChecksums : public ::testing::TestWithParam<Case> {};

TEST_P(ParseChecksums, ReadsLinesAsMd5sumDoes)
{
  const Case& c = GetParam();
  const engine::ChecksumListing listing = engine::ParseChecksums(c.text);
  std::vector<std::pair<std::string, size_t>> entries;
  for (const engine::ChecksumEntry& e : listing.entries) {
    entries.emplace_back(e.name, e.line);
    EXPECT_EQ(std::string(engine::HexDigest(e.digest).data()), kHex) << e.name;
  }
  EXPECT_EQ(entries, c.entries);
  EXPECT_EQ(listing.badLines, c.badLines);
}

// Each case as md5sum -c of coreutils 9.1 took it.
INSTANTIATE_TEST_SUITE_P(
    Checksums, ParseChecksums,
    ::testing::Values(
        Case{"Empty", "", {}, {}},
        Case{"Plain", kHex + "  a\n", {{"a", 1}}, {}},
        Case{"NoLastLineFeed", kHex + "  a\n" + kHex + "  b", {{"a", 1}, {"b", 2}}, {}},
        Case{"BinaryMark", kHex + " *a\n", {{"a", 1}}, {}},
        Case{"UpperCase", kUpper + "  a\n", {{"a", 1}}, {}},
        Case{"LeadingBlanks", " \t" + kHex + "  a\n", {{"a", 1}}, {}},
        Case{"TabAfterTheDigest", kHex + "\t a\n", {{"a", 1}}, {}},
        Case{"CarriageReturns", kHex + "  a\r\n" + kHex + "  b\r" , {{"a", 1}, {"b", 2}}, {}},
        Case{"OnlyOneCarriageReturnGoes", kHex + "  a\r\r\n", {{"a\r", 1}}, {}},
        Case{"TrailingBlanksBelongToTheName", kHex + "  a \n", {{"a ", 1}}, {}},
        Case{"EmptyLinesAreSkipped", "\n\r\n" + kHex + "  a\n\n", {{"a", 3}}, {}},
        Case{"BlankLineIsBad", " \n" + kHex + "  a\n", {{"a", 2}}, {1}},
        Case{"Comments", "# set\r\n #x\n#" + kHex + "  a\n" + kHex + "  #b\n", {{"#b", 4}}, {2}},
        Case{"DigestTooShortOrLong",
             kHex.substr(1) + "  a\n" + kHex + "0  a\n" + kHex + "\n" + kHex + " \n",
             {},
             {1, 2, 3, 4}},
        Case{"NotHex", kNotHex + "  a\n" + kHex.substr(0, 31) + "g  a\n", {}, {1, 2}},
        Case{"NoBlankAfterTheDigest", kHex + "-a\n", {}, {1}},
        Case{"Bsd",
             "MD5 (a) = " + kHex + "\nMD5(b)= " + kUpper + "\n\tMD5 (c)\t=\t" + kHex + "\nMD5 (d) (e) = " + kHex +
                 "\nMD5 () = " + kHex + "\n",
             {{"a", 1}, {"b", 2}, {"c", 3}, {"d) (e", 4}, {"", 5}},
             {}},
        Case{"BadBsd",
             "MD5  (a) = " + kHex + "\nMD5 (a) =" + kHex + " \nMD5 (a = " + kHex + "\nMD5 (a) " + kHex +
                 "\nmd5 (a) = " + kHex + "\nSHA1 (a) = " + kHex + "\n",
             {},
             {1, 2, 3, 4, 5, 6}},
        Case{"Escaped",
             "\\" + kHex + "  a\\\\b\n\\" + kHex + "  a\\nb\n\\" + kHex + " *a\\rb\n \\" + kHex + "  c\n",
             {{"a\\b", 1}, {"a\nb", 2}, {"a\rb", 3}, {"c", 4}},
             {}},
        Case{"BadEscapes",
             "\\" + kHex + "  a\\tb\n\\" + kHex + "  a\\\n\\\\" + kHex + "  a\n\\ " + kHex + "  a\n\\" + kHex +
                 "  a\0b\n"s,
             {},
             {1, 2, 3, 4, 5}},
        Case{"BackslashesWithoutTheMark", kHex + "  a\\tb\\\n" + kHex + "  \\\n", {{"a\\tb\\", 1}, {"\\", 2}}, {}},
        Case{"EscapedBsd", "\\MD5 (a\\\\b\\n) = " + kHex + "\n\\MD5 (a\\qb) = " + kHex + "\nMD5 (a\\qb) = " + kHex,
             {{"a\\b\n", 1}, {"a\\qb", 3}},
             {2}},
        // One blank is BSD's 'md5 -r'; the first line of either form
        // decides for the rest, a line with a bad digest does not.
        Case{"ReversedFirst", kHex + " a\n" + kHex + "  b\n" + kHex + " *c\n", {{"a", 1}, {" b", 2}, {"*c", 3}}, {}},
        Case{"ReversedAfterOurs", kHex + "  a\n" + kHex + " b\n" + kHex + "  c\n", {{"a", 1}, {"c", 3}}, {2}},
        Case{"ReversedOnlyByItsLength", kHex + "  \n" + kHex + "  b\n", {{" ", 1}, {" b", 2}}, {}},
        Case{"BadDigestDecidesNothing", kNotHex + " a\n" + kHex + "  b\n", {{"b", 2}}, {1}},
        Case{"BadEscapeDecides", "\\" + kHex + " a\\q\n" + kHex + "  b\n", {{" b", 2}}, {1}},
        Case{"BsdDecidesNothing", "MD5 (a) = " + kHex + "\n" + kHex + " b\n", {{"a", 1}, {"b", 2}}, {}},
        // md5sum reads a line as a C string.
        Case{"Nul",
             kHex + "  a\0b\n"s + kHex + "\0 a\n"s + kHex + " \0a\n"s + "MD5 (c) = "s + kHex + "\0x\n"s +
                 "MD5 (d\0e) = "s + kHex + "\n\\MD5 (d\0e) = "s + kHex + "\n",
             {{"a", 1}, {"c", 4}, {"d", 5}},
             {2, 3, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Checksums, LinesReadBackAsWritten)
{
  std::vector<std::string> names = {"plain",    "with space", " leading space", "  two", "*star", "a # b",
                                    "#hash",    "back\\slash", "trailing\\",    "\\",    "MD5 (x) = y",
                                    "tab\there", "ünïcode"};
#ifndef _WIN32
  // Elsewhere a name may hold line breaks, which the lines escape.
  for (const char* name : {"new\nline", "carriage\rreturn", "\n", "both\\\r\n"}) names.push_back(name);
#endif
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    engine::Md5Digest digest{};
    digest[0] = uint8_t(i);
    digest[15] = uint8_t(0xf0 | i);
    const std::string line = engine::ChecksumLine(engine::HexDigest(digest), names[i]);
    text += line;

    const engine::ChecksumListing alone = engine::ParseChecksums(line);
    ASSERT_EQ(alone.entries.size(), 1u) << line;
    EXPECT_EQ(alone.entries[0].name, names[i]);
    EXPECT_EQ(alone.entries[0].digest, digest) << line;
    EXPECT_TRUE(alone.badLines.empty()) << line;
  }
  // Together, each on its own line.
  const engine::ChecksumListing all = engine::ParseChecksums("# a comment\n" + text);
  ASSERT_EQ(all.entries.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(all.entries[i].name, names[i]);
    EXPECT_EQ(all.entries[i].line, i + 2);
  }
  EXPECT_TRUE(all.badLines.empty());
}

}  // namespace
