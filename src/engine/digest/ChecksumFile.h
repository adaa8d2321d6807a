#pragma once
// Lists of MD5 digests in md5sum's format: the lines that md5sum writes, and
// the reading of such a list as 'md5sum -c' reads it.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Job.h"
#include "engine/digest/Md5.h"

namespace engine {

// "<32 hex digits>  <name>\n" as md5sum writes it: a name that holds a
// backslash, a line feed or a carriage return has them escaped (\\, \n, \r)
// and the line begins with a backslash. On Windows a backslash only parts
// folders, and no name holds a line break: the name stays as given.
std::string ChecksumLine(const Md5Hex& digest, const std::string& name);

// A digest from its 32 hex digits, in either case; none for anything else.
std::optional<Md5Digest> DigestFromHex(std::string_view hex);

// The name with md5sum's escapes: \\, \n and \r for a backslash, a line feed
// and a carriage return.
std::string EscapedName(const std::string& name);

struct ChecksumEntry {
  std::string name;  // the name as md5sum -c would open it (unescaped)
  Md5Digest digest;
};

// A list read as 'md5sum -c' of GNU coreutils 9.1 reads it, as a stream: a
// line at a time, so that a list of any length takes the memory of its
// longest line. Its lines:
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
class ChecksumReader {
public:
  enum class OnBadLine {
    Count,  // pass over it, as md5sum -c does
    Stop,   // end the reading there: the list is damaged
  };

  explicit ChecksumReader(ReadFn read, OnBadLine onBadLine = OnBadLine::Count);

  // The entry of the next line that holds one, in the order of the text;
  // none at the end of the text, or at a bad line when the reading stops
  // there. Throws what read throws.
  std::optional<ChecksumEntry> Next();
  size_t BadLines() const { return badLines_; }
  // The number of the first bad line, from 1; 0 while there is none.
  size_t FirstBadLine() const { return firstBadLine_; }

private:
  // The next line, without its line feed, into line; false at the end.
  bool NextLine(std::string& line);

  ReadFn read_;
  OnBadLine onBadLine_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0, end_ = 0;  // what is read and not yet taken
  bool ended_ = false;          // read has said that the text ends
  int reversed_ = 0;            // the form that the first line decided
  size_t number_ = 0;           // of the line taken last, from 1
  size_t badLines_ = 0;
  size_t firstBadLine_ = 0;
};

}  // namespace engine
