/*
 * Supplies tests with scratch folders, repeatable data, ways to read results back, fault records
 * and the outside tools md5sum and par2. A Scratch object owns a folder under the system's
 * temporary folder and removes it when destroyed, so files made in it must not be needed later.
 * Paths given to the tools pass through a shell and are quoted by ShellWord first. On Windows no
 * tool is run: par2 is reported as absent and the digest stays empty.
 */
#include "TestFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace support {

Scratch::Scratch()
{
  std::random_device rd;
  for (;;) {
    dir_ = fs::temp_directory_path() / ("parvex-test-" + std::to_string(rd()));
    // create_directory returns false when the folder already exists, so a number taken by another
    // run leads to a new try and a folder is never shared.
    if (fs::create_directory(dir_)) break;
  }
}

Scratch::~Scratch()
{
  std::error_code ec;
  // A test may have taken permissions away from the folder; without the owner's rights its entries
  // could not be removed.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(dir_, ec);
}

fs::path Scratch::Write(const std::string& name, const std::string& bytes) const
{
  const fs::path path = Path(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  EXPECT_TRUE(out.good()) << path;
  return path;
}

std::string ReadAll(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A xorshift generator: the same seed gives the same bytes each time, and a shorter pattern is the
// beginning of a longer one.
std::string Pattern(int64_t n, int seed)
{
  std::string b(size_t(n), '\0');
  uint32_t x = 2463534242u + uint32_t(seed) * 7919u;
  for (auto& c : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x);
  }
  return b;
}

std::string Listing(const fs::path& folder)
{
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

plat::faults::Fault FaultOn(plat::faults::Op op, std::string pathPart, int64_t afterBytes, std::error_code code)
{
  plat::faults::Fault fault;
  fault.op = op;
  fault.pathPart = std::move(pathPart);
  fault.afterBytes = afterBytes;
  fault.code = code;
  return fault;
}

fs::path SparseFile(const fs::path& path, int64_t size, char marker)
{
  { std::ofstream(path, std::ios::binary | std::ios::trunc); }
  // Growing the file by resizing writes no data; only the marker, put at offset size - 1, is
  // written.
  fs::resize_file(path, uintmax_t(size));
  if (size > 0) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(size - 1);
    f.put(marker);
    EXPECT_TRUE(f.good()) << path;
  }
  return path;
}

std::string Quoted(const fs::path& path)
{
  return "\u201c" + path.string() + "\u201d";
}

std::string ShellWord(const std::string& text)
{
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so it closes them, adds an escaped
  // quote and opens them again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Md5sum([[maybe_unused]] const fs::path& path)
{
  std::string digest;
#ifndef _WIN32
  if (FILE* p = popen(("md5sum " + ShellWord(path.string())).c_str(), "r")) {
    char line[64] = {};
    // A name that md5sum escapes puts a backslash before the digest.
    if (std::fgets(line, sizeof line, p)) {
      const char* hex = line[0] == '\\' ? line + 1 : line;
      digest.assign(hex, std::min<size_t>(32, std::strlen(hex)));
    }
    EXPECT_EQ(pclose(p), 0) << path;
  }
#endif
  return digest;
}

#ifdef _WIN32
bool HavePar2()
{
  return false;
}

int Par2(const fs::path&, const std::string&)
{
  return -1;
}
#else
bool HavePar2()
{
  return std::system("par2 -V >/dev/null 2>&1") == 0;
}

int Par2(const fs::path& folder, const std::string& arguments)
{
  const std::string command = "cd " + ShellWord(folder.string()) + " && par2 " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // A shell that did not exit normally has no exit status, so -1 is returned.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace support

#if defined(__SANITIZE_THREAD__)
// Every test program linked with this library runs under ThreadSanitizer
// with these. Debian's Qt is not built with it, so its thread pool and event
// dispatch show as races between its own threads: a report is passed over
// only when a Qt library is in its stacks. Some tests start child processes
// after threads have run.
extern "C" const char* __tsan_default_suppressions()
{
  return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\n";
}
extern "C" const char* __tsan_default_options()
{
  return "die_after_fork=0";
}
#endif
