#include "cli/Report.h"

#include "engine/Job.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace cli {

namespace {

// A name with control characters quoted as the shell would read it back, as
// coreutils does, so that a line feed cannot start a forged line:
// 'a'$'\n''b'. Other names stay as they are.
std::string Shown(const std::string& name)
{
  const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
  if (std::none_of(name.begin(), name.end(), control)) return name;
  std::string out = "'";
  bool quoted = true;  // inside '...', else inside $'...'
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (control(c) != !quoted) {
      out += quoted ? "'$'" : "''";
      quoted = !quoted;
    }
    if (!control(c)) {
      out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
      continue;
    }
    static const char letters[] = "abtnvfr";  // \a (7) to \r (13)
    char text[8];
    if (c >= 7 && c <= 13) std::snprintf(text, sizeof text, "\\%c", letters[c - 7]);
    else std::snprintf(text, sizeof text, "\\%03o", c);
    out += text;
  }
  return out + "'";
}

}  // namespace

int Fail(const std::filesystem::path& name, const std::string& reason)
{
  const std::string line = "parvex-cli: " + Shown(plat::DisplayPath(name)) + ": " + reason + "\n";
  std::fputs(line.c_str(), stderr);
  return kExitFailure;
}

int Fail(const plat::FileError& e)
{
  // A refusal's own text says it all; a system's reason is told bare, as
  // coreutils tells it.
  Fail(e.Path(), engine::IsRefusal(e) ? std::string(e.what()) : plat::Reason(e.Code()));
  if (const plat::FileError* cleanup = e.Cleanup()) Fail(*cleanup);
  return kExitFailure;
}

}  // namespace cli
