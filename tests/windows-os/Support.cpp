/*
 * Runs a child process with its output captured, and builds and removes folder trees too deep for
 * ordinary paths. Run quotes the arguments into one command line, hands the child the write ends
 * of two pipes, reads both to their end and only then collects the exit status.
 */
#include "Support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include <windows.h>

namespace {

// The quoting that CommandLineToArgvW and the C runtime undo: backslashes
// are literal unless a quote follows them.
void AppendQuoted(std::wstring& line, const std::wstring& arg)
{
  // Quotes are added even when not needed, so an empty argument survives as "".
  line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes three and then the quote; before other characters it
    // stays single.
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // Doubled so that a trailing backslash, as in C:\dir\, doesn't escape the closing quote.
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

class Pipe {
public:
  Pipe()
  {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&read_, &write_, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    // Only the write end is for the child; the read end stays with this process.
    SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
  }
  ~Pipe()
  {
    CloseHandle(read_);
    CloseWriteEnd();
  }
  HANDLE WriteEnd() const { return write_; }
  void CloseWriteEnd()
  {
    if (write_) CloseHandle(write_);
    // Null marks it closed, so the destructor doesn't close it again.
    write_ = nullptr;
  }
  // All that comes until every write end is closed.
  std::string Drain() const
  {
    std::string text;
    char buf[4096];
    DWORD got;
    while (ReadFile(read_, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
    return text;
  }

private:
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

}  // namespace

Finished Run(const std::filesystem::path& program, const std::vector<std::filesystem::path>& args,
             const std::filesystem::path& folder)
{
  std::wstring line;
  AppendQuoted(line, program.native());
  for (const auto& arg : args) {
    line += L' ';
    AppendQuoted(line, arg.native());
  }
  Pipe out, err;
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = nullptr;
  start.hStdOutput = out.WriteEnd();
  start.hStdError = err.WriteEnd();
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &start, &process))
    throw std::runtime_error("cannot start " + program.string() + ": error " + std::to_string(GetLastError()));
  CloseHandle(process.hThread);
  // While this process holds a write end, Drain would never see the end of the output.
  out.CloseWriteEnd();
  err.CloseWriteEnd();
  Finished finished;
  // Both pipes are read at once, since a child blocked on a full one would never finish the other.
  std::thread errors([&] { finished.err = err.Drain(); });
  finished.out = out.Drain();
  errors.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &finished.status);
  CloseHandle(process.hProcess);
  return finished;
}

std::filesystem::path BesideTest(const std::filesystem::path& relative)
{
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), DWORD(self.size()));
    // A result equal to the buffer size means the path was cut off, so the buffer doubles, from
    // 260 to 520, and so on.
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    self.resize(2 * self.size());
  }
  return (std::filesystem::path(self).parent_path() / relative).lexically_normal();
}

std::filesystem::path Verbatim(const std::filesystem::path& path)
{
  return L"\\\\?\\" + path.native();
}

NestedFolders::NestedFolders(const std::filesystem::path& base, const std::filesystem::path& name, size_t length)
  : deepest_(base)
{
  do {
    deepest_ /= name;
    EXPECT_TRUE(CreateDirectoryW(Verbatim(deepest_).c_str(), nullptr)) << GetLastError();
    folders_.push_back(deepest_);
  } while (deepest_.native().size() <= length);
}

// The files that a test left go too.
NestedFolders::~NestedFolders()
{
  // Deepest first, because RemoveDirectoryW takes only empty folders.
  for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(Verbatim(*folder / "*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
          EXPECT_TRUE(DeleteFileW(Verbatim(*folder / entry.cFileName).c_str())) << GetLastError();
        }
      } while (FindNextFileW(find, &entry));
      FindClose(find);
    }
    EXPECT_TRUE(RemoveDirectoryW(Verbatim(*folder).c_str())) << GetLastError();
  }
}
