// Lists in md5sum's format: the lines that we write, read back as
// 'md5sum -c' (GNU coreutils 9.1) reads them.
#include "engine/digest/ChecksumFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_literals;

namespace {

// The digest of "hello", in both cases.
const std::string kHex = "5d41402abc4b2a76b9719d911017c592";
// Reads to the same digest as kHex, so a case may mix both and still be compared against kHex
// alone.
const std::string kUpper = "5D41402ABC4B2A76B9719D911017C592";
// Keeps the length of 32 and spoils only the first digit, so that the digit check alone can turn
// it down.
const std::string kNotHex = "zd41402abc4b2a76b9719d911017c592";

// One text and what must come out of it. There is no field for digests, because every good line in
// the cases carries the digest of "hello".
struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> names;
  std::vector<size_t> badLines;  // their numbers, from 1
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
  *os << c.name;
}

// What a reader takes from text that its stream hands over `chunk` bytes at
// a time, so that lines cross the reads.
struct Listing {
  std::vector<engine::ChecksumEntry> entries;
  size_t badLines = 0;
  // Stays 0 when no line is bad, which can't be mistaken for a line because numbers start at 1.
  size_t firstBadLine = 0;
};

Listing Read(std::string_view text, size_t chunk = 65536,
             engine::ChecksumReader::OnBadLine onBadLine = engine::ChecksumReader::OnBadLine::Count)
{
  // The callback holds references to this function's own parameters and uses up text as it goes,
  // so the reader must not outlive the call.
  engine::ChecksumReader reader(
      [&](char* buffer, size_t size) {
        // Hands over the smallest of the reader's room, the chunk and what is left. Seven bytes in
        // chunks of 3 go out as 3, 3, 1 and then 0, and that 0 tells the reader that the text has
        // ended.
        const size_t n = std::min({size, chunk, text.size()});
        text.copy(buffer, n);
        text.remove_prefix(n);
        return n;
      },
      onBadLine);
  Listing listing;
  while (std::optional<engine::ChecksumEntry> entry = reader.Next()) listing.entries.push_back(std::move(*entry));
  // Taken only after Next has returned nothing, because bad lines are counted while it looks for
  // the next good one.
  listing.badLines = reader.BadLines();
  listing.firstBadLine = reader.FirstBadLine();
  return listing;
}

class ReadChecksums : public ::testing::TestWithParam<Case> {};

TEST_P(ReadChecksums, ReadsLinesAsMd5sumDoesInReadsOfAnySize)
{
  const Case& c = GetParam();
  // Reads of 1 byte part every "\r\n" and every escape pair, reads of 3 put the cuts at changing
  // places in the lines, and the last size delivers each of these texts whole.
  for (const size_t chunk : {size_t(1), size_t(3), size_t(65536)}) {
    const Listing listing = Read(c.text, chunk);
    std::vector<std::string> names;
    for (const engine::ChecksumEntry& e : listing.entries) {
      names.push_back(e.name);
      // The digest is turned back into lower-case hex first, so lines written with kUpper are held
      // to the same string.
      EXPECT_EQ(std::string(engine::HexDigest(e.digest).data()), kHex) << e.name;
    }
    EXPECT_EQ(names, c.names) << "reads of " << chunk;
    EXPECT_EQ(listing.badLines, c.badLines.size()) << "reads of " << chunk;
    EXPECT_EQ(listing.firstBadLine, c.badLines.empty() ? 0 : c.badLines.front()) << "reads of " << chunk;
  }
}

// Each case as md5sum -c of coreutils 9.1 took it.
INSTANTIATE_TEST_SUITE_P(
    Checksums, ReadChecksums,
    ::testing::Values(
        Case{"Empty", "", {}, {}},
        Case{"Plain", kHex + "  a\n", {"a"}, {}},
        Case{"NoLastLineFeed", kHex + "  a\n" + kHex + "  b", {"a", "b"}, {}},
        Case{"BinaryMark", kHex + " *a\n", {"a"}, {}},
        Case{"UpperCase", kUpper + "  a\n", {"a"}, {}},
        Case{"LeadingBlanks", " \t" + kHex + "  a\n", {"a"}, {}},
        Case{"TabAfterTheDigest", kHex + "\t a\n", {"a"}, {}},
        Case{"CarriageReturns", kHex + "  a\r\n" + kHex + "  b\r" , {"a", "b"}, {}},
        Case{"OnlyOneCarriageReturnGoes", kHex + "  a\r\r\n", {"a\r"}, {}},
        Case{"TrailingBlanksBelongToTheName", kHex + "  a \n", {"a "}, {}},
        Case{"EmptyLinesAreSkipped", "\n\r\n" + kHex + "  a\n\n", {"a"}, {}},
        Case{"BlankLineIsBad", " \n" + kHex + "  a\n", {"a"}, {1}},
        Case{"Comments", "# set\r\n #x\n#" + kHex + "  a\n" + kHex + "  #b\n", {"#b"}, {2}},
        Case{"DigestTooShortOrLong",
             kHex.substr(1) + "  a\n" + kHex + "0  a\n" + kHex + "\n" + kHex + " \n",
             {},
             {1, 2, 3, 4}},
        Case{"NotHex", kNotHex + "  a\n" + kHex.substr(0, 31) + "g  a\n", {}, {1, 2}},
        Case{"NoBlankAfterTheDigest", kHex + "-a\n", {}, {1}},
        Case{"Bsd",
             "MD5 (a) = " + kHex + "\nMD5(b)= " + kUpper + "\n\tMD5 (c)\t=\t" + kHex + "\nMD5 (d) (e) = " + kHex +
                 "\nMD5 () = " + kHex + "\n",
             {"a", "b", "c", "d) (e", ""},
             {}},
        Case{"BadBsd",
             "MD5  (a) = " + kHex + "\nMD5 (a) =" + kHex + " \nMD5 (a = " + kHex + "\nMD5 (a) " + kHex +
                 "\nmd5 (a) = " + kHex + "\nSHA1 (a) = " + kHex + "\n",
             {},
             {1, 2, 3, 4, 5, 6}},
        Case{"Escaped",
             "\\" + kHex + "  a\\\\b\n\\" + kHex + "  a\\nb\n\\" + kHex + " *a\\rb\n \\" + kHex + "  c\n",
             {"a\\b", "a\nb", "a\rb", "c"},
             {}},
        Case{"BadEscapes",
             "\\" + kHex + "  a\\tb\n\\" + kHex + "  a\\\n\\\\" + kHex + "  a\n\\ " + kHex + "  a\n\\" + kHex +
                 "  a\0b\n"s,
             {},
             {1, 2, 3, 4, 5}},
        Case{"BackslashesWithoutTheMark", kHex + "  a\\tb\\\n" + kHex + "  \\\n", {"a\\tb\\", "\\"}, {}},
        Case{"EscapedBsd", "\\MD5 (a\\\\b\\n) = " + kHex + "\n\\MD5 (a\\qb) = " + kHex + "\nMD5 (a\\qb) = " + kHex,
             {"a\\b\n", "a\\qb"},
             {2}},
        // One blank is BSD's 'md5 -r'; the first line of either form
        // decides for the rest, a line with a bad digest does not.
        Case{"ReversedFirst", kHex + " a\n" + kHex + "  b\n" + kHex + " *c\n", {"a", " b", "*c"}, {}},
        Case{"ReversedAfterOurs", kHex + "  a\n" + kHex + " b\n" + kHex + "  c\n", {"a", "c"}, {2}},
        Case{"ReversedOnlyByItsLength", kHex + "  \n" + kHex + "  b\n", {" ", " b"}, {}},
        Case{"BadDigestDecidesNothing", kNotHex + " a\n" + kHex + "  b\n", {"b"}, {1}},
        Case{"BadEscapeDecides", "\\" + kHex + " a\\q\n" + kHex + "  b\n", {" b"}, {1}},
        Case{"BsdDecidesNothing", "MD5 (a) = " + kHex + "\n" + kHex + " b\n", {"a", "b"}, {}},
        // md5sum reads a line as a C string.
        Case{"Nul",
             kHex + "  a\0b\n"s + kHex + "\0 a\n"s + kHex + " \0a\n"s + "MD5 (c) = "s + kHex + "\0x\n"s +
                 "MD5 (d\0e) = "s + kHex + "\n\\MD5 (d\0e) = "s + kHex + "\n",
             {"a", "c", "d"},
             {2, 3, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

// Writes a line for each awkward name and reads it back twice: alone, and as part of one list.
TEST(Checksums, LinesReadBackAsWritten)
{
  // Names that resemble the syntax around them: leading blanks could pass for the separator, a
  // star for the binary mark, a # for a comment, a backslash for an escape, and one name looks
  // like a whole BSD line.
  std::vector<std::string> names = {"plain",    "with space", " leading space", "  two", "*star", "a # b",
                                    "#hash",    "back\\slash", "trailing\\",    "\\",    "MD5 (x) = y",
                                    "tab\there", "ünïcode"};
#ifndef _WIN32
  // Elsewhere a name may hold line breaks, which the lines escape.
  for (const char* name : {"new\nline", "carriage\rreturn", "\n", "both\\\r\n"}) names.push_back(name);
#endif
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // The first byte makes each digest unique, and being small it also needs its leading zero in
    // hex. For i = 3 the digest starts with 03 and ends with f3, so lost or swapped ends would
    // show.
    engine::Md5Digest digest{};
    digest[0] = uint8_t(i);
    digest[15] = uint8_t(0xf0 | i);
    const std::string line = engine::ChecksumLine(engine::HexDigest(digest), names[i]);
    text += line;

    // The first line of a list settles the form for those after it, so reading each line alone
    // makes sure that it is understood without help from its neighbours.
    const Listing alone = Read(line);
    ASSERT_EQ(alone.entries.size(), 1u) << line;
    EXPECT_EQ(alone.entries[0].name, names[i]);
    EXPECT_EQ(alone.entries[0].digest, digest) << line;
    EXPECT_EQ(alone.badLines, 0u) << line;
  }
  // Together, each on its own line.
  const Listing all = Read("# a comment\n" + text);
  // An assertion that ends the test, because the loop below indexes entries by the positions of
  // names.
  ASSERT_EQ(all.entries.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(all.entries[i].name, names[i]);
  EXPECT_EQ(all.badLines, 0u);
}

// A list that must be whole (a set's) stops at its first bad line: the lines
// after it are not read, whatever they hold.
TEST(Checksums, ReadingStopsAtTheFirstBadLineWhenAsked)
{
  const std::string text = kHex + "  a\n" + "# note\n" + "bad\n" + kHex + "  b\n" + "also bad\n";
  // With the large chunk the reader already holds the lines after the bad one when it meets it, so
  // it has to stop within its buffer and not merely ask for no more.
  for (const size_t chunk : {size_t(1), size_t(65536)}) {
    const Listing listing = Read(text, chunk, engine::ChecksumReader::OnBadLine::Stop);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].name, "a");
    EXPECT_EQ(listing.badLines, 1u);
    EXPECT_EQ(listing.firstBadLine, 3u);
  }
}

}  // namespace
