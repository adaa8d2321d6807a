#pragma once
// Helpers of the Windows tests: another program run as a user runs it, and
// folders nested beyond MAX_PATH.
#include <filesystem>
#include <string>
#include <vector>

struct Finished {
  unsigned long status = ~0ul;
  std::string out;
  std::string err;
};

// Runs program with args (each passed as one argument, whatever it holds)
// in folder and waits for its end.
Finished Run(const std::filesystem::path& program, const std::vector<std::filesystem::path>& args,
             const std::filesystem::path& folder);

// A program built beside the running test.
std::filesystem::path BesideTest(const std::filesystem::path& relative);

// path (absolute) with the "\\?\" prefix, which lifts the length limit: the
// tests' own file work on long paths goes through it.
std::filesystem::path Verbatim(const std::filesystem::path& path);

// Folders nested inside base until the deepest one's path is longer than
// length; removed with all they hold at the end.
class NestedFolders {
public:
  NestedFolders(const std::filesystem::path& base, const std::filesystem::path& name, size_t length);
  ~NestedFolders();
  NestedFolders(const NestedFolders&) = delete;
  NestedFolders& operator=(const NestedFolders&) = delete;

  const std::filesystem::path& Deepest() const { return deepest_; }

private:
  std::vector<std::filesystem::path> folders_;  // the top one first
  std::filesystem::path deepest_;
};
