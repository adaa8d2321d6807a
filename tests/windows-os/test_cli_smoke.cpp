// parvex-cli.exe as a user runs it: split, join back, and the digests of
// both, for a plain name, a name outside any ANSI code page, and a path
// beyond MAX_PATH.
#include "Scratch.h"
#include "Support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// 10123 bytes: nine volumes of 1 KiB and a shorter tenth.
std::string Content()
{
  std::string bytes(10123, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + i / 997) & 0xFF);
  return bytes;
}
// What md5sum says of it.
constexpr char kDigest[] = "2386ecebe3dee0e3f7ef00dc89f3a1ec";

void WriteFile(const fs::path& path, const std::string& bytes)
{
  std::ofstream out(Verbatim(path), std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

Finished Cli(const std::vector<fs::path>& args, const fs::path& folder)
{
  return Run(BesideTest(PARVEX_CLI), args, folder);
}

std::string Utf8(const fs::path& path)
{
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

struct ChecksumLine {
  std::string digest;
  std::string name;
};

// md5sum's lines, whatever their ends. On Windows a backslash only parts
// folders: the name is as given, and no line is marked as escaped.
std::vector<ChecksumLine> ChecksumLines(const std::string& out)
{
  std::vector<ChecksumLine> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back({line.substr(0, 32), line.size() > 34 ? line.substr(34) : ""});
  }
  return lines;
}

std::string Volume(const fs::path& source, int n)
{
  char ext[16];
  std::snprintf(ext, sizeof ext, ".%05d", n);
  return ReadAll(Verbatim(source.native() + fs::path(ext).native()));
}

}  // namespace

TEST(CliSmoke, SplitJoinAndDigests)
{
  Scratch dir;
  const NestedFolders nested(dir.Dir(), "nested-folder-" + std::string(40, 'n'), 280);
  const struct {
    const char* what;
    fs::path source;
  } cases[] = {
      {"plain name", dir.Path("film.mkv")},
      {"wide name", dir.Dir() / fs::path(u8"Grüße—ファイル.bin")},
      {"long path", nested.Deepest() / fs::path(u8"Grüße—ファイル.bin")},
  };
  const std::string bytes = Content();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path joined = c.source.native() + L".joined";
    WriteFile(c.source, bytes);

    const Finished split = Cli({"split", c.source, "--size", "1K"}, dir.Dir());
    ASSERT_EQ(split.status, 0u) << split.err;
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(Volume(c.source, n), bytes.substr(size_t(n - 1) * 1024, 1024)) << n;
    EXPECT_EQ(Volume(c.source, 11), "");

    const Finished join = Cli({"join", c.source.native() + L".00001", "--to", joined}, dir.Dir());
    ASSERT_EQ(join.status, 0u) << join.err;
    EXPECT_EQ(ReadAll(Verbatim(joined)), bytes);

    const Finished md5 = Cli({"md5", c.source, joined}, dir.Dir());
    ASSERT_EQ(md5.status, 0u) << md5.err;
    const std::vector<ChecksumLine> lines = ChecksumLines(md5.out);
    ASSERT_EQ(lines.size(), 2u) << md5.out;
    EXPECT_EQ(lines[0].digest, kDigest);
    EXPECT_EQ(lines[1].digest, kDigest);
    EXPECT_EQ(lines[0].name, Utf8(c.source));
    EXPECT_EQ(lines[1].name, Utf8(joined));
  }
}
