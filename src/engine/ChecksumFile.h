#pragma once
// Lists of MD5 digests in md5sum's format: the lines that md5sum writes, and
// the reading of such a list as 'md5sum -c' reads it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Job.h"
#include "engine/Md5.h"

namespace engine {

// "<32 hex digits>  <name>\n" as md5sum writes it: a name that holds a
// backslash, a line feed or a carriage return has them escaped (\\, \n, \r)
// and the line begins with a backslash. On Windows a backslash only parts
// folders, and no name holds a line break: the name stays as given.
std::string ChecksumLine(const Md5Hex& digest, const std::string& name);

// The name with md5sum's escapes: \\, \n and \r for a backslash, a line feed
// and a carriage return.
std::string EscapedName(const std::string& name);

struct ChecksumEntry {
  std::string name;  // the name as md5sum -c would open it (unescaped)
  Md5Digest digest;
  size_t line = 0;  // its line number, from 1
};

struct ChecksumListing {
  std::vector<ChecksumEntry> entries;  // in the order of the text
  std::vector<size_t> badLines;        // improperly formatted lines (numbers from 1)
};

// The lines of a list as 'md5sum -c' of GNU coreutils 9.1 reads them:
//  - "<hex>  name" or "<hex> *name" (the binary mark), after blanks or tabs
//    if any; "MD5 (name) = <hex>" (BSD's form, its name up to the last ')');
//    the hex 32 digits in either case;
//  - a backslash before the line's hex or "MD5" says that the name is
//    escaped (\\, \n, \r; any other escape, a last lone backslash or a NUL
//    make the line bad); an unescaped name ends at a NUL;
//  - "<hex> name", with one blank, is the form of BSD's 'md5 -r'; the first
//    line read as one form decides it for the text, so that a name that
//    begins with a blank or '*' cannot pass for the other form;
//  - a line that begins with '#' is a comment; a line's last carriage
//    return is dropped (even on a last line with no line feed), and a line
//    left empty is skipped; the text may or may not end in a line feed.
// Any other line is bad. Windows reads lists alike: ChecksumLine's lines
// there never begin with a backslash, so theirs read back as written.
ChecksumListing ParseChecksums(std::string_view text);

// The lines of a list one at a time, read as ParseChecksums reads them, so
// that a list of any length takes the memory of one line.
class ChecksumReader {
public:
  // The entry of the next line (without its line feed); none for a comment,
  // an empty line or a bad line, which BadLines counts.
  std::optional<ChecksumEntry> Take(std::string_view line);
  size_t BadLines() const { return badLines_; }
  // The number of the first bad line, from 1; 0 while there is none.
  size_t FirstBadLine() const { return firstBadLine_; }
  // The number of the line taken last, from 1.
  size_t LineNumber() const { return number_; }

private:
  int reversed_ = 0;  // the form that the first line decided
  size_t number_ = 0;
  size_t badLines_ = 0;
  size_t firstBadLine_ = 0;
};

// Takes an entry; false stops the reading.
using ChecksumEntryFn = std::function<bool(ChecksumEntry&& entry)>;
// Reads a list through read to its end, line by line through reader, and
// hands each entry to take as soon as its line is read.
void ReadChecksums(const ReadFn& read, ChecksumReader& reader, const ChecksumEntryFn& take);

}  // namespace engine
