// What only Windows has: share modes that the system enforces on every
// program, the read-only attribute, device names in any folder, byte-range
// locks, long paths and wide names.
#include "Scratch.h"
#include "Support.h"

#include "engine/set/Join.h"
#include "engine/set/Split.h"
#include "platform/Errors.h"
#include "platform/Faults.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/windows/DiskPath.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <optional>
#include <thread>

#include <windows.h>
#undef DeleteFile  // plat::DeleteFile, not the API's macro

using plat::FileAccess;
using plat::FileErrc;
using plat::FileStream;

namespace {

// What try_write.exe says of an attempt to open a file for writing.
enum class Attempt { Opened = 0, SharingViolation = 1, Failed = 2 };

// The child's exit status is cast straight to Attempt, so the enumerators must keep the values
// that try_write.cpp returns: 0, 1 and 2.
Attempt WriteFromAnotherProgram(const fs::path& path)
{
  return Attempt(Run(BesideTest("parvex_try_write.exe"), {path}, path.parent_path()).status);
}

// An empty code means that the open succeeded. The stream lives only inside the try block, so it
// is closed again before the caller sees the result. Exceptions other than FileError pass on to
// the test.
std::error_code CodeOfOpen(const fs::path& path, FileAccess access)
{
  try {
    FileStream stream(path, access);
  } catch (const plat::FileError& e) {
    return e.Code();
  }
  return {};
}

// INVALID_FILE_ATTRIBUTES has every bit set, so without the first comparison a missing file would
// count as read-only.
bool ReadOnly(const fs::path& path)
{
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY);
}

// SetFileAttributesW replaces the whole set of attributes rather than adding one. A failed ASSERT
// here returns from this helper alone; the calling test goes on.
void MakeReadOnly(const fs::path& path)
{
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY)) << path;
}

// Wine's ntdll exports this function and Windows' own does not. The library is loaded in every
// process, so asking for its handle is enough.
bool UnderWine()
{
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Volumes are measured in units of 1024 bytes: 2500 bytes split at 1 give volumes of 1024, 1024
// and 452 bytes.
engine::Outcome Split(const fs::path& source, int64_t kilobytes)
{
  return engine::RunSplit(engine::PlanSplit(source, {}, {kilobytes * 1024}), {}, [] { return false; });
}

// GoogleTest builds a new fixture for each test, so every test has its own Scratch. TearDown also
// runs after a fatal failure, which keeps an armed fault from reaching the next test.
class Windows : public ::testing::Test {
protected:
  void TearDown() override { plat::faults::Clear(); }
  Scratch dir;
};

}  // namespace

TEST_F(Windows, AnotherProgramMayWriteWhatNoReaderDeniesIt)
{
  const fs::path file = dir.Write("f.bin", "data");
  const struct {
    FileAccess held;
    Attempt writer;
  } cases[] = {
      {FileAccess::ReadDenyWrite, Attempt::SharingViolation},
      {FileAccess::ReadDenyNone, Attempt::Opened},
  };
  for (const auto& c : cases) {
    {
      FileStream held(file, c.held);
      EXPECT_EQ(WriteFromAnotherProgram(file), c.writer) << int(c.held);
      // This holds in the ReadDenyNone pass too, where a writer gets in: a file is in use when
      // someone has it open, not just when writing is denied.
      EXPECT_TRUE(plat::FileInUse(file));
      // Readers share with readers whatever they deny.
      FileStream denyWrite(file, FileAccess::ReadDenyWrite);
      FileStream denyNone(file, FileAccess::ReadDenyNone);
    }
    // The block above has closed its streams, so a success here shows that the refusal came from
    // the open handles and not from the file itself.
    EXPECT_EQ(WriteFromAnotherProgram(file), Attempt::Opened);
    EXPECT_FALSE(plat::FileInUse(file));
  }
  // The other program opens with OPEN_EXISTING and writes nothing, so even its successful attempts
  // must leave the content alone.
  EXPECT_EQ(ReadAll(file), "data");
}

TEST_F(Windows, ANewFileIsOpenToNoOneElse)
{
  const fs::path file = dir.Path("new.bin");
  FileStream created(file, FileAccess::CreateNew);
  created.Write("abc", 3);
  // Even the reader that denies nothing is refused, since it is the creator's handle that
  // withholds sharing.
  EXPECT_EQ(CodeOfOpen(file, FileAccess::ReadDenyNone), FileErrc::SharingViolation);
  EXPECT_EQ(CodeOfOpen(file, FileAccess::ReadDenyWrite), FileErrc::SharingViolation);
  EXPECT_EQ(WriteFromAnotherProgram(file), Attempt::SharingViolation);
  EXPECT_TRUE(plat::FileInUse(file));
  // Whatever holds the name, a second creation never opens it.
  EXPECT_EQ(CodeOfOpen(file, FileAccess::CreateNew), std::errc::file_exists);
  // The creator must let go first; until then the read below would meet the same sharing
  // violation.
  created.Close();
  EXPECT_EQ(ReadAll(file), "abc");
  // A folder's name counts as taken as well, so creation reports an existing file here, whereas
  // opening a folder for reading gives NotRegularFile.
  EXPECT_EQ(CodeOfOpen(dir.Dir(), FileAccess::CreateNew), std::errc::file_exists);
}

TEST_F(Windows, NoOtherProgramWritesTheSourceOfARunningSplit)
{
  const std::string bytes = Pattern(3000);
  const fs::path source = dir.Write("s.bin", bytes);
  // The split waits before it writes its first volume, with the source open.
  plat::faults::Arm({.op = plat::faults::Op::Write, .pathPart = "s.bin.00001", .hold = true});
  // The worker thread writes these two and the test reads them only after join, so they need no
  // lock. The outcome stays empty if the split throws.
  std::optional<engine::Outcome> outcome;
  std::string failure;
  std::thread split([&] {
    // An exception that left the thread's function would end the whole test program, so its text
    // is kept and compared after the join.
    try {
      outcome = Split(source, 1);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  // The limit keeps the test from waiting forever if the split ends or fails before it reaches the
  // held write.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (plat::faults::Held() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // This must not be an ASSERT: returning before join would destroy a running std::thread, which
  // calls std::terminate.
  EXPECT_EQ(plat::faults::Held(), 1);
  EXPECT_EQ(WriteFromAnotherProgram(source), Attempt::SharingViolation);
  EXPECT_TRUE(plat::FileInUse(source));
  // The release has to come before join, or the split would stay at its held write and join would
  // not return.
  plat::faults::Release();
  split.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(outcome, engine::Outcome::Done);
  EXPECT_EQ(WriteFromAnotherProgram(source), Attempt::Opened);
  EXPECT_EQ(ReadAll(source), bytes);
  // 3000 bytes at 1024 a volume make 1024, 1024 and 952, and joined in order they must give the
  // source back.
  EXPECT_EQ(ReadAll(dir.Path("s.bin.00001")) + ReadAll(dir.Path("s.bin.00002")) + ReadAll(dir.Path("s.bin.00003")),
            bytes);
}

// The attribute guards a file's data; the names of the files that a job
// writes are replaced and removed as on POSIX.
TEST_F(Windows, ReadOnlyVolumesAreReplacedAndRemovedLikeOthers)
{
  // At 2048 bytes a volume this makes two volumes (2048 and 452), at 1024 it makes three (1024,
  // 1024 and 452). The three runs below therefore leave two, three and again two volumes.
  const std::string bytes = Pattern(2500);
  const fs::path source = dir.Write("s.bin", bytes);
  MakeReadOnly(source);
  ASSERT_EQ(Split(source, 2), engine::Outcome::Done);
  // Nothing here marks the volumes themselves: they come out read-only because the source is.
  EXPECT_TRUE(ReadOnly(dir.Path("s.bin.00001")));
  EXPECT_TRUE(ReadOnly(dir.Path("s.bin.00002")));
  // Again, in three volumes: the two read-only ones are replaced.
  ASSERT_EQ(Split(source, 1), engine::Outcome::Done);
  // The full listing also shows that no temporary file was left behind.
  EXPECT_EQ(Listing(dir.Dir()), "s.bin s.bin.00001 s.bin.00002 s.bin.00003 s.bin.volumes.md5");
  EXPECT_EQ(ReadAll(dir.Path("s.bin.00003")), bytes.substr(2048));
  // Back to one volume: the two above it go, read-only as they are.
  ASSERT_EQ(Split(source, 2), engine::Outcome::Done);
  EXPECT_EQ(Listing(dir.Dir()), "s.bin s.bin.00001 s.bin.00002 s.bin.volumes.md5");

  // A join replaces a read-only destination.
  const fs::path dest = dir.Write("joined", "old");
  MakeReadOnly(dest);
  const engine::JoinSet set = engine::FindJoinSet(dir.Path("s.bin.00001"));
  ASSERT_EQ(engine::RunJoin(set, dest, {}, [] { return false; }), engine::Outcome::Done);
  EXPECT_EQ(ReadAll(dest), bytes);

  // DeleteFile and RenameReplacing return a value that tests true on failure, so EXPECT_FALSE is
  // the check for success.
  EXPECT_FALSE(plat::DeleteFile(dest));
  EXPECT_EQ(plat::KindOf(dest), plat::FileKind::Missing);
  // A rename that fails for another reason leaves the attribute as it was.
  const fs::path held = dir.Path("s.bin.00002");
  {
    // The open reader is what makes the rename fail; it is closed before the attribute is looked
    // at.
    FileStream reader(held, FileAccess::ReadDenyWrite);
    EXPECT_TRUE(plat::RenameReplacing(dir.Path("s.bin.00001"), held));
  }
  EXPECT_TRUE(ReadOnly(held));
}

// A volume's temporary name is its name and 20 more characters; where that
// is too long for NTFS the job takes a short one.
TEST_F(Windows, NamesNearTheLengthLimitAreWritten)
{
  const std::string bytes = Pattern(1500);
  // The stem has 245 characters and the source's name 249, so a volume's name with its six more,
  // such as .00001, reaches exactly 255, the longest that NTFS takes.
  const std::string stem(249 - 4, 's');
  const fs::path source = dir.Write(stem + ".bin", bytes);
  // 249 and 20 make 269 characters, so this shows that the usual temporary name really cannot be
  // created here.
  EXPECT_EQ(CodeOfOpen(plat::Append(source, ".parvex-00000000.tmp"), FileAccess::CreateNew),
            std::errc::filename_too_long);
  ASSERT_EQ(Split(source, 1), engine::Outcome::Done);
  EXPECT_EQ(ReadAll(dir.Path(stem + ".bin.00002")), bytes.substr(1024));
  // No room is left for the checksum file's name: the set goes without one.
  const std::string names = Listing(dir.Dir());
  // Listing puts a space between names and these names contain none, so two spaces mean three
  // files: the source and its volumes of 1024 and 476 bytes. The checksum file's name would need
  // 249 + 12 = 261 characters.
  EXPECT_EQ(std::count(names.begin(), names.end(), ' '), 2) << names;
  // The destination uses all 255 characters itself, so the join cannot append anything to it for a
  // temporary name either.
  const fs::path dest = dir.Path(std::string(255, 'j'));
  ASSERT_EQ(engine::RunJoin(engine::FindJoinSet(dir.Path(stem + ".bin.00001")), dest, {}, [] { return false; }),
            engine::Outcome::Done);
  EXPECT_EQ(ReadAll(dest), bytes);
}

TEST_F(Windows, DevicesAndPipesAreRefusedWithoutBeingOpened)
{
  // The process id keeps the name apart from that of another test run at the same time.
  const std::wstring pipeName = L"\\\\.\\pipe\\parvex-test-" + std::to_wstring(GetCurrentProcessId());
  // A live server end can tell afterwards whether a client came. PIPE_NOWAIT makes
  // ConnectNamedPipe return at once instead of waiting for one.
  const HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096,
                                       4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  // Reserved names stand for devices in any folder and with an extension too, hence con and
  // com1.txt inside the scratch folder.
  const fs::path devices[] = {pipeName, L"NUL", dir.Path("con"), dir.Path("com1.txt"), L"\\\\?\\pipe\\nothing"};
  for (const fs::path& device : devices) {
    EXPECT_EQ(CodeOfOpen(device, FileAccess::ReadDenyWrite), FileErrc::NotRegularFile) << device;
    EXPECT_EQ(CodeOfOpen(device, FileAccess::CreateNew), FileErrc::NotRegularFile) << device;
    EXPECT_EQ(plat::KindOf(device), plat::FileKind::Other) << device;
    EXPECT_THROW(plat::FileSize(device), plat::FileError) << device;
    EXPECT_FALSE(plat::IdentityOf(device)) << device;
    EXPECT_FALSE(plat::FileInUse(device)) << device;
    // A device is neither in use nor free: its name must not be offered for a new file.
    EXPECT_FALSE(plat::NameIsFree(device)) << device;
    EXPECT_TRUE(plat::DeleteFile(device)) << device;
  }
  // No client ever connected to the pipe.
  EXPECT_FALSE(ConnectNamedPipe(pipe, nullptr));
  // ERROR_PIPE_LISTENING means the pipe still waits for its first client. One that had connected,
  // even if it closed again, would give a different error.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PIPE_LISTENING));
  CloseHandle(pipe);

  EXPECT_EQ(CodeOfOpen(dir.Dir(), FileAccess::ReadDenyWrite), FileErrc::NotRegularFile);
  EXPECT_EQ(plat::KindOf(dir.Dir()), plat::FileKind::Folder);
}

TEST_F(Windows, ALockedRangeReadsAsASharingViolation)
{
  if (UnderWine()) GTEST_SKIP() << "Wine does not enforce byte-range locks on reads";
  const fs::path file = dir.Write("locked.bin", Pattern(8192));
  // Sharing both reading and writing lets the stream below open the file, so that the failure
  // comes from the lock and not from the open.
  const HANDLE other = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  // The zeroed structure puts the lock at offset 0. It covers bytes 0 to 4095, and the read of the
  // first 100 bytes falls inside.
  OVERLAPPED at{};
  ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 4096, 0, &at));
  // It has to be ReadDenyNone: the other handle has write access, which a reader that denies
  // writing would conflict with at the open.
  FileStream stream(file, FileAccess::ReadDenyNone);
  char buf[100];
  try {
    stream.Read(buf, sizeof buf);
    ADD_FAILURE() << "read a locked range";
  } catch (const plat::FileError& e) {
    EXPECT_EQ(e.Code(), FileErrc::SharingViolation);
    EXPECT_EQ(e.Path(), file);
  }
  UnlockFileEx(other, 0, 4096, 0, &at);
  CloseHandle(other);
  // The same stream is used again, so a refused read must leave it usable and still at the start
  // of the file.
  EXPECT_EQ(stream.Read(buf, sizeof buf), sizeof buf);
}

// Folders nested beyond MAX_PATH, in names with letters outside any ANSI
// code page; the platform gets the paths as a user gives them.
TEST_F(Windows, LongPathsAndWideNames)
{
  const NestedFolders nested(dir.Dir(), fs::path(u8"Ordner-Grüße—ファイル-" + std::u8string(20, u8'x')), 300);
  const fs::path& folder = nested.Deepest();
  const fs::path file = folder / fs::path(u8"Grüße—ファイル.bin");
  const fs::path renamed = folder / fs::path(u8"Grüße—ファイル.00001");

  EXPECT_TRUE(plat::PathIsValid(file));
  {
    FileStream out(file, FileAccess::CreateNew);
    out.Write("12345", 5);
    EXPECT_TRUE(plat::FileInUse(file));
    // The identity found by name must equal the one taken from the open stream.
    EXPECT_EQ(plat::IdentityOf(file), out.Identity());
    out.Sync();
    out.Close();
  }
  EXPECT_EQ(plat::KindOf(file), plat::FileKind::Regular);
  EXPECT_FALSE(plat::NameIsFree(file));
  EXPECT_FALSE(plat::LinkTarget(file));
  EXPECT_EQ(plat::FileSize(file), 5);
  // Entries are bare names, without the folder in front.
  EXPECT_EQ(plat::ListFolder(folder), std::vector<plat::PathString>{file.filename().native()});
  EXPECT_FALSE(plat::RenameReplacing(file, renamed));
  {
    FileStream in(renamed, FileAccess::ReadDenyWrite);
    char buf[8];
    // Eight bytes are asked for and five exist: the end of the file shows as a short count, not as
    // an error.
    EXPECT_EQ(in.Read(buf, sizeof buf), 5u);
    EXPECT_EQ(std::string(buf, 5), "12345");
  }
  // Cutting off the folder's text leaves the separator and the name in UTF-8. The literal is
  // broken before the e because a hex escape would otherwise take that letter as another digit.
  EXPECT_EQ(plat::DisplayPath(renamed).substr(plat::DisplayPath(folder).size()),
            "\\Gr\xC3\xBC\xC3\x9F" "e\xE2\x80\x94\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.00001");
  EXPECT_FALSE(plat::DeleteFile(renamed));
  EXPECT_EQ(plat::KindOf(renamed), plat::FileKind::Missing);
  EXPECT_TRUE(plat::NameIsFree(renamed));
}

TEST(WindowsPaths, SeparatorsAndNames)
{
  for (const wchar_t c : {L'\\', L'/', L':'}) EXPECT_TRUE(plat::IsPathSeparator(c)) << int(c);
  EXPECT_FALSE(plat::IsPathSeparator(L'a'));
  // The colon separates as a slash does, so a path relative to a drive's current folder splits
  // after C: with no backslash present.
  EXPECT_EQ(plat::NameOf(L"C:film.mkv"), L"film.mkv");
  EXPECT_EQ(plat::FolderPart(L"C:film.mkv"), fs::path(L"C:"));
  EXPECT_EQ(plat::FolderPart(L"D:\\a/b\\film.mkv"), fs::path(L"D:\\a/b\\"));
  // The dot belongs to the folder v1.0, and the search for an extension must not go beyond the
  // last separator.
  EXPECT_EQ(plat::FileExtension(L"C:\\v1.0\\film"), L"");

  // The limit is 255 characters: that length passes and 256 does not. The last name is given its
  // length of 8, since without it the string would end at the null and hold just "nul".
  const struct {
    std::wstring name;
    bool invalid;
  } names[] = {
      {L"film.mkv", false},
      {std::wstring(255, L'x'), false},
      {std::wstring(256, L'x'), true},
      {L"Gr\u00fc\u00dfe\u2014\u30d5\u30a1\u30a4\u30eb", false},
      {L"tab\there", true},
      {std::wstring(L"nul\0here", 8), true},
  };
  for (const auto& n : names) EXPECT_EQ(plat::IsInvalidComponent(n.name), n.invalid) << fs::path(n.name);
  for (const wchar_t c : std::wstring(L"<>\"|?*")) EXPECT_TRUE(plat::IsInvalidComponent(std::wstring(L"a") + c));
}

// Wine takes long paths without the prefix, so this is what shows there
// that a path reaches the API in a form that Windows takes.
TEST(WindowsPaths, TheApiGetsAbsolutePathsAndLongOnesPrefixed)
{
  const std::wstring cwd = fs::current_path().native();
  // This path has 305 characters, beyond MAX_PATH (260), which is what calls for the prefix.
  const std::wstring deep = L"C:\\" + std::wstring(300, L'd') + L"\\f";
  const std::wstring share = L"\\\\server\\share\\" + std::wstring(300, L's');
  // An empty result means that the path names a device rather than a file on disk. Slashes and
  // dots are resolved before the prefix goes on, so C:/ddd…/f ends up equal to deep. A share's two
  // leading backslashes give way to the UNC form of the prefix.
  const struct {
    std::wstring given;
    std::optional<std::wstring> api;
  } cases[] = {
      {L"C:\\dir\\film.mkv", L"C:\\dir\\film.mkv"},
      {L"C:/dir/./x/../film.mkv", L"C:\\dir\\film.mkv"},
      {L"film.mkv", cwd + L"\\film.mkv"},
      {deep, L"\\\\?\\" + deep},
      {L"C:/" + std::wstring(300, L'd') + L"/f", L"\\\\?\\" + deep},
      {share, L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L's')},
      {L"\\\\?\\C:\\a\\..\\nul", L"\\\\?\\C:\\a\\..\\nul"},  // taken as it is
      {L"\\\\.\\C:\\film.mkv", L"\\\\.\\C:\\film.mkv"},
      {L"C:\\dir\\NUL", std::nullopt},
      {L"C:\\dir\\aux.txt", std::nullopt},
      {L"\\\\.\\pipe\\p", std::nullopt},
      {L"\\\\?\\GLOBALROOT\\Device\\Null", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::DiskPath(c.given), c.api) << fs::path(c.given);
}

TEST_F(Windows, FailuresNameTheFileAndTheSystemsReasonInUtf8)
{
  const fs::path missing = dir.Dir() / fs::path(u8"ファイル.bin");
  try {
    FileStream stream(missing, FileAccess::ReadDenyWrite);
    FAIL() << "opened a missing file";
  } catch (const plat::FileError& e) {
    EXPECT_EQ(e.Code(), std::errc::no_such_file_or_directory);
    const std::string what = e.what();
    // The bytes spell the file's name in UTF-8, then a closing quotation mark, a colon and a
    // space; the system's reason follows.
    EXPECT_NE(what.find("\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.bin\xE2\x80\x9D: "), std::string::npos) << what;
    // One full stop at the end, and none of the system's line breaks.
    EXPECT_EQ(what.back(), '.');
    EXPECT_NE(what[what.size() - 2], '.');
    EXPECT_EQ(what.find_first_of("\r\n"), std::string::npos) << what;
  }
}
