// The platform layer: path rules, messages, opens and share modes, copies,
// file system queries and the fault seam.
#include "Scratch.h"

#include "platform/Faults.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#ifdef __linux__
#include "platform/linux/CopyMethods.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using plat::FileAccess;
using plat::FileErrc;
using plat::FileError;
using plat::FileStream;
namespace faults = plat::faults;

namespace {

// A default-made error_code is value 0 in the system category. Comparing two error codes checks
// the category as well as the value, so a zero in the generic category would not equal this one.
const std::error_code kNone;

// Puts errno values in the generic category. The tests compare whole codes, so the platform layer
// has to report system failures in that category too; the same number under another category would
// not match.
std::error_code Errno(int e)
{
  return {e, std::generic_category()};
}

#ifndef _WIN32  // POSIX only: used by the tests below
// The code that refused the open, or none when it succeeded.
std::error_code OpenError(const fs::path& path, FileAccess access)
{
  // The stream lives only inside the try block, so a successful probe holds no share once the
  // function returns. A probe with CreateNew does leave the new file behind. Exceptions other than
  // FileError pass through and fail the test.
  try {
    FileStream s(path, access);
    return {};
  } catch (const FileError& e) {
    return e.Code();
  }
}

// A scratch folder on tmpfs, for copies between file systems.
class ShmScratch {
public:
  ShmScratch()
  {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal. If it fails, dir_ stays empty and the test that uses the folder
    // must check for that.
    char name[] = "/dev/shm/parvex-test-XXXXXX";
    if (mkdtemp(name)) dir_ = name;
  }
  ~ShmScratch()
  {
    // The error_code overload keeps a failed removal from throwing out of the destructor. An empty
    // dir_ means that no folder was made, so there is nothing to remove.
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  const fs::path& Dir() const { return dir_; }

private:
  fs::path dir_;
};
#endif

}  // namespace

#ifndef _WIN32  // POSIX only: '/' alone separates; Windows path rules are tested in tests/windows
// The folder part keeps its trailing slash, so folder and name joined give the path back. An
// extension runs from the last dot of the name alone: the dot in "/data.d/disk" belongs to the
// folder, so that file has no extension and ChangeExtension appends one.
TEST(Paths, FolderNameExtensionAndChange)
{
  struct Case {
    std::string path, folder, name, ext, changed;
  };
  // ChangeExtension drops only the last extension: "disk.img.00001" becomes "disk.img.00002", with
  // ".img" kept. A name that is all extension, such as ".00001", is replaced whole, and an empty
  // name receives the extension alone.
  const Case cases[] = {
      {"/data/disk.img", "/data/", "disk.img", ".img", "/data/disk.00002"},
      {"/data/disk.img.00001", "/data/", "disk.img.00001", ".00001", "/data/disk.img.00002"},
      {"/data/.00001", "/data/", ".00001", ".00001", "/data/.00002"},
      {"/data.d/disk", "/data.d/", "disk", "", "/data.d/disk.00002"},
      {"disk", "", "disk", "", "disk.00002"},
      {"C:\\dir\\f.bin", "", "C:\\dir\\f.bin", ".bin", "C:\\dir\\f.00002"},  // only '/' separates here
      {"/data/", "/data/", "", "", "/data/.00002"},
      {"", "", "", "", ".00002"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::FolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(plat::NameOf(c.path), c.name) << c.path;
    EXPECT_EQ(plat::FileExtension(c.path), c.ext) << c.path;
    EXPECT_EQ(plat::ChangeExtension(c.path, ".00002"), c.changed) << c.path;
  }
  EXPECT_EQ(plat::Append("/data/disk.img", ".part"), "/data/disk.img.part");
}

TEST(FileSystem, PathIsValid)
{
  Scratch dir;
  const std::string file = dir.Write("file", "x");
  // One byte over the longest name accepted here: the cases below take 255 bytes and refuse 256,
  // whether the long name comes last or is a folder on the way.
  const std::string longName(256, 'n');
  // The explicit length keeps the NUL and the byte after it; built from the literal alone, the
  // string would end at "f".
  const std::string nul("f\0x", 3);
  struct Case {
    std::string path;
    bool valid;
  };
  // Folders that do not exist yet are no objection, nor are doubled or trailing slashes after a
  // folder. What is refused is a name that is too long, a NUL byte, or a path that leads through
  // something that exists and is not a folder.
  const Case cases[] = {
      {"", true},
      {"name", true},
      {dir.Path("new.bin"), true},
      {file, true},  // an existing destination is replaced
      {dir.Path("missing/dir/f"), true},
      {dir.Dir().string() + "/dir//f", true},
      {dir.Path("trailing/"), true},
      {std::string(255, 'n'), true},
      {longName, false},
      {dir.Path(longName + "/f"), false},
      {dir.Dir().string() + "/" + nul, false},
      {file + "/below", false},
      {file + "/", false},
      {file + "/a/b", false},
      {"/dev/null/f", false},  // not a folder either
  };
  for (const Case& c : cases) EXPECT_EQ(plat::PathIsValid(c.path), c.valid) << c.path;
}
#endif

TEST(Errors, MessageNamesActionFileAndReason)
{
  struct Case {
    std::error_code code;
    std::string reason;
  };
  const Case cases[] = {
      {Errno(ENOENT), "No such file or directory"},
      {FileErrc::SharingViolation, "the file is in use by another program"},
      {FileErrc::UnexpectedEnd, "the file ended before the expected size"},
      {FileErrc::NotRegularFile, "it is not a regular file"},
      {FileErrc::Changed, "the file changed while it was being read"},
  };
  for (const Case& c : cases) {
    const FileError e("read", "/data/f.00001", c.code);
    // The message is built from the action, the path in curly quotes and the reason, closed by a
    // full stop. The reasons in the table therefore carry no full stop of their own.
    EXPECT_STREQ(e.what(), ("Cannot read \u201c/data/f.00001\u201d: " + c.reason + ".").c_str());
    EXPECT_EQ(e.Path(), "/data/f.00001");
    EXPECT_EQ(e.Code(), c.code);
  }
  // Our own reasons are never mistaken for the system's codes of equal value.
  EXPECT_NE(std::error_code(FileErrc::SharingViolation), Errno(1));
  // This comparison is with an error condition, which goes through the categories' own equivalence
  // rules instead of comparing category and value directly. Both ways of comparing must keep the
  // two apart.
  EXPECT_NE(std::error_code(FileErrc::SharingViolation), std::errc::operation_not_permitted);
}

#ifndef _WIN32  // POSIX only: links, FIFOs, sockets, fork, mode bits, /dev/shm; tests/windows has their Windows side
// Opens each file twice in one process, first as held and then as wanted. Readers of either kind
// get along in both orders, while a stream that is creating a file shuts out every reader until it
// closes.
TEST(FileStream, ShareRulesInThisProcess)
{
  Scratch dir;
  struct Case {
    FileAccess held, wanted;
    bool allowed;
  };
  const Case cases[] = {
      {FileAccess::ReadDenyWrite, FileAccess::ReadDenyWrite, true},
      {FileAccess::ReadDenyWrite, FileAccess::ReadDenyNone, true},
      {FileAccess::ReadDenyNone, FileAccess::ReadDenyWrite, true},
      {FileAccess::ReadDenyNone, FileAccess::ReadDenyNone, true},
      {FileAccess::CreateNew, FileAccess::ReadDenyWrite, false},
      {FileAccess::CreateNew, FileAccess::ReadDenyNone, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path path = dir.Path(std::to_string(n++));
    // CreateNew refuses a name that exists, so only the cases held by a reader get their file
    // beforehand.
    if (c.held != FileAccess::CreateNew) dir.Write(path.filename(), "content");
    {
      FileStream held(path, c.held);
      EXPECT_EQ(OpenError(path, c.wanted), c.allowed ? kNone : std::error_code(FileErrc::SharingViolation))
          << int(c.held) << " then " << int(c.wanted);
    }
    // The inner block has destroyed the held stream by now, so even the pairs that were refused
    // above must open. For CreateNew this also shows that the created file stays in place.
    EXPECT_EQ(OpenError(path, c.wanted), kNone) << "the share ends with the stream";
  }
}

// The share belongs to the file and not to the name it was opened by: a hard link and a symbolic
// link made while the writer is open both meet the same refusal.
TEST(FileStream, LinksLeadToTheSameFile)
{
  Scratch dir;
  const fs::path path = dir.Path("new");
  FileStream writer(path, FileAccess::CreateNew);
  fs::create_hard_link(path, dir.Path("hard"));
  fs::create_symlink(path, dir.Path("soft"));
  EXPECT_EQ(OpenError(dir.Path("hard"), FileAccess::ReadDenyNone), FileErrc::SharingViolation);
  EXPECT_EQ(OpenError(dir.Path("soft"), FileAccess::ReadDenyWrite), FileErrc::SharingViolation);
  EXPECT_TRUE(plat::FileInUse(dir.Path("soft")));
}

namespace {

// A child process that holds path open (through FileStream, or through a
// plain read-only descriptor as another program would) until it is killed.
class Holder {
public:
  // The constructor's int carries either a FileAccess or this value, which is tested for before
  // the cast to FileAccess.
  static constexpr int kPlainOpen = -1;

  // Forks a child that opens the file and then sends one byte through a pipe. The constructor
  // waits for that byte, so once it returns the file is open in the child and the test can probe
  // it without a race.
  Holder(const fs::path& path, int how)  // a FileAccess, or kPlainOpen
  {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_ = fork();
    // The child never goes back into the test: it either pauses in Ready or leaves through _exit,
    // which skips the destructors and exit handlers copied from the parent. Otherwise it would run
    // the remaining tests a second time and delete the parent's scratch folder.
    if (pid_ == 0) {
      close(ready[0]);
      try {
        if (how == kPlainOpen) {
          // The descriptor is left open on purpose and lasts as long as the child does. Ready does
          // not return, so this branch cannot fall through to the FileStream below.
          if (open(path.c_str(), O_RDONLY) < 0) _exit(2);
          Ready(ready[1]);
        }
        FileStream s(path, FileAccess(how));
        Ready(ready[1]);
      } catch (...) {
        _exit(3);
      }
    }
    // The parent has to close its own write end before it reads. If the child exits without
    // sending its byte, the read then sees the end of the pipe and returns 0; with this end still
    // open it would wait for ever.
    close(ready[1]);
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1) << "the child could not open " << path;
    close(ready[0]);
  }
  ~Holder()
  {
    // The child gets no chance to close anything itself, so the kernel drops its descriptors and
    // any locks held through them. Waiting for it makes sure that this has happened before the
    // test looks at the file again, and leaves no zombie.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

private:
  [[noreturn]] static void Ready(int fd)
  {
    (void)!write(fd, "k", 1);
    // A signal that is handled makes pause return, hence the loop. Staying here keeps the caller's
    // stream alive, since its destructor would end the share.
    for (;;) pause();
  }

  pid_t pid_;
};

}  // namespace

// The same rules as within one process, now with the holder in another. Each Holder ends with its
// block, so the last check runs after the writer was killed and not closed in good order.
TEST(FileStream, ShareRulesBetweenProcesses)
{
  Scratch dir;
  const fs::path path = dir.Write("f", "content");
  {
    Holder reader(path, int(FileAccess::ReadDenyWrite));
    EXPECT_EQ(OpenError(path, FileAccess::ReadDenyWrite), kNone);
    EXPECT_EQ(OpenError(path, FileAccess::ReadDenyNone), kNone);
  }
  {
    Holder writer(dir.Path("new"), int(FileAccess::CreateNew));
    EXPECT_EQ(OpenError(dir.Path("new"), FileAccess::ReadDenyWrite), FileErrc::SharingViolation);
    EXPECT_EQ(OpenError(dir.Path("new"), FileAccess::ReadDenyNone), FileErrc::SharingViolation);
  }
  EXPECT_EQ(OpenError(dir.Path("new"), FileAccess::ReadDenyWrite), kNone) << "the share ends with the holder";
}

TEST(FileStream, OpenRefusesAtOnceWhatIsNoRegularFile)
{
  Scratch dir;
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);  // no writer: a blocking open would wait
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address was zeroed and one byte is held back, so the copied path ends in a NUL even if it
  // had to be cut.
  std::strncpy(addr.sun_path, dir.Path("sock").c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  struct Case {
    fs::path path;
    std::error_code code;
  };
  // The last path holds a NUL byte. Handed on as a C string it would shrink to "a" and give
  // ENOENT, or create that file, so EINVAL shows that it was refused before it could be cut.
  const Case cases[] = {
      {dir.Path("fifo"), FileErrc::NotRegularFile},
      {dir.Path("sock"), FileErrc::NotRegularFile},
      {"/dev/null", FileErrc::NotRegularFile},
      {dir.Dir(), FileErrc::NotRegularFile},
      {dir.Path("missing"), Errno(ENOENT)},
      {dir.Path(std::string("a\0b", 3)), Errno(EINVAL)},
  };
  // SIGALRM keeps its default action, which ends the process; alarm(0) after the loop calls the
  // timer off so that it cannot hit a later test.
  alarm(20);  // an open that waits fails the run instead of hanging it
  for (const Case& c : cases)
    for (FileAccess access : {FileAccess::ReadDenyWrite, FileAccess::ReadDenyNone})
      EXPECT_EQ(OpenError(c.path, access), c.code) << c.path << " " << int(access);
  alarm(0);
  close(sock);

  const fs::path missing = dir.Path("missing");
  try {
    FileStream s(missing, FileAccess::ReadDenyWrite);
    ADD_FAILURE();
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), ("Cannot open \u201c" + missing.native() + "\u201d: No such file or directory.").c_str());
  }
  EXPECT_EQ(OpenError(dir.Path(std::string("a\0b", 3)), FileAccess::CreateNew), Errno(EINVAL));
  // A creation that cut the name at its NUL byte would have left this file behind.
  EXPECT_FALSE(fs::exists(dir.Path("a")));
}

// The name itself must be free: a link counts as taken whether or not it leads anywhere. The
// listing, the content and the link's target are compared afterwards to show that a refusal
// changed nothing.
TEST(FileStream, CreateNewRefusesEveryExistingNameAndLeavesItAlone)
{
  Scratch dir;
  const fs::path target = dir.Write("target", "content");
  fs::create_symlink(target, dir.Path("link"));
  fs::create_symlink(dir.Path("nowhere"), dir.Path("dangling"));
  fs::create_directory(dir.Path("folder"));
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  const std::string before = Listing(dir.Dir());
  for (const char* name : {"target", "link", "dangling", "folder", "fifo"}) {
    try {
      FileStream s(dir.Path(name), FileAccess::CreateNew);
      ADD_FAILURE() << name;
    } catch (const FileError& e) {
      EXPECT_EQ(e.Code(), Errno(EEXIST)) << name;
      // rfind with position 0 can match only at the very start, so this asks whether the message
      // begins with the given words.
      EXPECT_EQ(std::string(e.what()).rfind("Cannot create \u201c" + dir.Path(name).native(), 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(Listing(dir.Dir()), before);
  EXPECT_EQ(ReadAll(target), "content");
  EXPECT_EQ(fs::read_symlink(dir.Path("link")), target);
  // Had the open followed the dangling link, it would have created the file that the link points
  // to.
  EXPECT_FALSE(fs::exists(dir.Path("nowhere")));
}

TEST(FileStream, PermissionsRoundTrip)
{
  Scratch dir;
  FileStream out(dir.Path("f"), FileAccess::CreateNew);
  EXPECT_EQ(out.GetPermissions(), 0600u) << "a new file starts private";
  // Set-user-ID, set-group-ID and sticky bits never travel.
  for (const auto& [given, kept] : {std::pair{0640u, 0640u}, {06751u, 0751u}, {01755u, 0755u}, {0400u, 0400u}}) {
    // For example, 06751 is set-user-ID and set-group-ID (06000) with 0751, and only 0751 may
    // arrive. The last value, 0400, takes away the owner's write bit while the stream is open for
    // writing, which works because the mode is checked when a file is opened.
    out.SetPermissions(given);
    EXPECT_EQ(out.GetPermissions(), kept);
    // Asks the file system by path, so that a value merely remembered by the stream would not
    // pass.
    EXPECT_EQ(uint32_t(fs::status(dir.Path("f")).permissions()), kept);
  }
  out.Close();
  FileStream in(dir.Path("f"), FileAccess::ReadDenyNone);
  EXPECT_EQ(in.GetPermissions(), 0400u);
}

TEST(FileStream, CopiesWithinAndAcrossFileSystems)
{
  Scratch dir;
  ShmScratch shm;
  // The helper reports a failed mkdtemp only through an empty path; going on would build paths
  // such as "src" in the current folder.
  ASSERT_FALSE(shm.Dir().empty());
  const std::string data = Pattern((17 << 20) + 17);  // chunks and a ragged end
  const fs::path onDisk = dir.Write("src", data);
  const fs::path inMemory = shm.Dir() / "src";
  fs::copy_file(onDisk, inMemory);
  struct Case {
    fs::path src, dst;
  };
  // Covers each direction between the two file systems and a copy within each, because the way a
  // copy is done may depend on the pair.
  const Case cases[] = {
      {onDisk, dir.Path("same-fs")},
      {inMemory, shm.Dir() / "same-fs"},
      {inMemory, dir.Path("from-memory")},
      {onDisk, shm.Dir() / "from-disk"},
  };
  const int64_t size = int64_t(data.size());
  for (const Case& c : cases) {
    FileStream in(c.src, FileAccess::ReadDenyWrite);
    FileStream out(c.dst, FileAccess::CreateNew);
    in.AdviseSequential();
    // Starting at 5 and copying size - 10 bytes leaves 5 bytes unread at the end. The source must
    // therefore stop at 5 + (size - 10) = size - 5, while the destination, which began at 0,
    // stands at size - 10.
    in.Seek(5);
    out.CopyFrom(in, size - 10);
    EXPECT_EQ(in.Position(), size - 5);
    EXPECT_EQ(out.Position(), size - 10);
    EXPECT_EQ(out.Size(), size - 10);
    out.Sync();
    out.Close();
    // Compared inside EXPECT_TRUE so that a mismatch does not print some 17 MiB of data; the names
    // of the two files are printed instead.
    EXPECT_TRUE(ReadAll(c.dst) == data.substr(5, data.size() - 10)) << c.src << " to " << c.dst;
  }
}
#endif

TEST(FileStream, CopyFailsOnAShortSourceAndStopsWhenCancelled)
{
  Scratch dir;
  const std::string data = Pattern(20 << 20);
  const fs::path src = dir.Write("src", data);
  {
    FileStream in(src, FileAccess::ReadDenyWrite);
    FileStream out(dir.Path("short"), FileAccess::CreateNew);
    try {
      // Asks for one byte more than the source has. The error must name the source, since that is
      // the file that ended too early.
      out.CopyFrom(in, int64_t(data.size()) + 1);
      ADD_FAILURE() << "a short source went unnoticed";
    } catch (const FileError& e) {
      EXPECT_EQ(e.Code(), FileErrc::UnexpectedEnd);
      EXPECT_EQ(e.Path(), src);
    }
  }
  for (int stopAt : {1, 2}) {
    FileStream in(src, FileAccess::ReadDenyWrite);
    FileStream out(dir.Path("stopped" + std::to_string(stopAt)), FileAccess::CreateNew);
    int asked = 0;
    // The callback stops the copy by returning true. It is asked once before the first chunk and
    // again before the second, so stopAt 1 leaves an empty file and stopAt 2 leaves one that is
    // started but not complete.
    EXPECT_THROW(out.CopyFrom(in, int64_t(data.size()), [&] { return ++asked == stopAt; }), plat::CopyStopped);
    EXPECT_EQ(asked, stopAt);
    EXPECT_EQ(out.Size() == 0, stopAt == 1) << "stopped before the first chunk, or after it";
    EXPECT_LT(out.Size(), int64_t(data.size()));
  }
}

#ifndef _WIN32  // POSIX only: symbolic links, /dev/null, fork
TEST(FileSystem, QueriesFollowLinks)
{
  Scratch dir;
  const fs::path file = dir.Write("file", "12345");
  fs::create_symlink(file, dir.Path("link"));
  fs::create_symlink(dir.Path("nowhere"), dir.Path("dangling"));
  fs::create_directory(dir.Path("folder"));
  struct Case {
    fs::path path;
    plat::FileKind kind;
    std::optional<int64_t> size;  // none: FileSize throws, for the reason given
    std::error_code why;
  };
  // FileExists is true for a device as well as for a regular file, but not for a folder, which has
  // IsFolder. A link is judged by what it leads to, so a dangling one counts as missing.
  const Case cases[] = {
      {file, plat::FileKind::Regular, 5, {}},
      {dir.Path("link"), plat::FileKind::Regular, 5, {}},
      {dir.Path("dangling"), plat::FileKind::Missing, std::nullopt, Errno(ENOENT)},
      {dir.Path("folder"), plat::FileKind::Folder, std::nullopt, Errno(EISDIR)},
      {"/dev/null", plat::FileKind::Other, 0, {}},
      {file.native() + std::string(1, '\0'), plat::FileKind::Missing, std::nullopt, Errno(EINVAL)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::KindOf(c.path), c.kind) << c.path;
    EXPECT_EQ(plat::FileExists(c.path), c.kind == plat::FileKind::Regular || c.kind == plat::FileKind::Other);
    EXPECT_EQ(plat::IsFolder(c.path), c.kind == plat::FileKind::Folder);
    EXPECT_EQ(plat::IdentityOf(c.path).has_value(), c.kind != plat::FileKind::Missing);
    // A size that cannot be read is no size.
    try {
      // When a size comes back where none is expected, it is compared with an empty optional and
      // fails, so a call that should throw cannot slip through.
      EXPECT_EQ(std::optional(plat::FileSize(c.path)), c.size) << c.path;
    } catch (const FileError& e) {
      EXPECT_FALSE(c.size) << c.path;
      EXPECT_EQ(e.Code(), c.why) << c.path;
      EXPECT_EQ(e.Path(), c.path);
    }
  }
  // Identity belongs to the file that is reached, not to the path, so a file and a link to it
  // compare equal.
  EXPECT_EQ(plat::IdentityOf(file), plat::IdentityOf(dir.Path("link")));
  EXPECT_NE(plat::IdentityOf(file), plat::IdentityOf(dir.Path("folder")));
}

// The questions of a name itself, not followed: whether it is free, and what
// a link holds, as it is written.
TEST(FileSystem, NamesAndLinksThemselves)
{
  Scratch dir;
  const fs::path file = dir.Write("file", "12345");
  fs::create_symlink(file, dir.Path("link"));
  fs::create_symlink("nowhere", dir.Path("dangling"));
  std::string far;  // longer than a first guess of its length
  // Makes a target of 700 bytes, 703 with "end", so reading the link has to cope with a long text
  // and must return it uncut.
  for (int i = 0; i < 100; ++i) far += "folder/";
  fs::create_symlink(far + "end", dir.Path("far"));
  struct Case {
    fs::path path;
    bool free;
    std::optional<fs::path> target;
  };
  // A name that cannot be examined is reported as not free, which keeps a caller from taking it
  // for usable. LinkTarget gives no value for whatever is not a link, and returns a relative
  // target as written, not resolved against the link's folder.
  const Case cases[] = {
      {file, false, std::nullopt},
      {dir.Path("link"), false, file},
      {dir.Path("dangling"), false, fs::path("nowhere")},
      {dir.Path("far"), false, fs::path(far + "end")},
      {dir.Dir(), false, std::nullopt},
      {dir.Path("missing"), true, std::nullopt},
      {file / "below", true, std::nullopt},  // a file is no folder: nothing can be there
      {file.native() + std::string(1, '\0'), false, std::nullopt},  // cannot be examined
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::NameIsFree(c.path), c.free) << c.path;
    EXPECT_EQ(plat::LinkTarget(c.path), c.target) << c.path;
  }
}

TEST(FileSystem, ListDeleteRenameAndSync)
{
  Scratch dir;
  dir.Write("a", "1");
  dir.Write("b", "2");
  const fs::path other = dir.Write("other", "3");
  fs::create_symlink(other, dir.Path("link"));
  auto names = plat::ListFolder(dir.Dir());
  // A folder is listed in no set order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "link", "other"}));
  // A folder that cannot be listed is no empty folder.
  for (const auto& [path, why] : {std::pair{dir.Path("missing"), Errno(ENOENT)}, std::pair{other, Errno(ENOTDIR)}}) {
    try {
      plat::ListFolder(path);
      ADD_FAILURE() << path << " listed";
    } catch (const FileError& e) {
      EXPECT_EQ(e.Code(), why) << path;
      EXPECT_EQ(std::string(e.what()), "Cannot list \u201c" + path.native() + "\u201d: " + plat::Reason(why) + ".");
    }
  }

  // A rename replaces the link itself, not the file that it leads to.
  EXPECT_EQ(plat::RenameReplacing(dir.Path("a"), dir.Path("link")), kNone);
  // The content of "a" now stands under the name "link" as a regular file, and the file that the
  // link led to is untouched.
  EXPECT_EQ(ReadAll(dir.Path("link")), "1");
  EXPECT_FALSE(fs::is_symlink(dir.Path("link")));
  EXPECT_EQ(ReadAll(other), "3");
  // The first rename used up "a", so this one has no source and must fail without harming "b",
  // which is deleted next.
  EXPECT_EQ(plat::RenameReplacing(dir.Path("a"), dir.Path("b")), Errno(ENOENT));

  EXPECT_EQ(plat::DeleteFile(dir.Path("b")), kNone);
  EXPECT_EQ(plat::DeleteFile(dir.Path("b")), Errno(ENOENT));
  EXPECT_EQ(Listing(dir.Dir()), "link other");
  EXPECT_EQ(plat::SyncFolder(dir.Dir()), kNone);
  EXPECT_EQ(plat::SyncFolder(dir.Path("missing")), Errno(ENOENT));

  // The empty path is the current folder.
  const fs::path cwd = fs::current_path();
  // The current folder belongs to the whole process. It is set back below before the scratch
  // folder is removed, or later tests would start in a folder that is gone.
  fs::current_path(dir.Dir());
  EXPECT_EQ(plat::ListFolder("").size(), 2u);
  EXPECT_EQ(plat::SyncFolder(""), kNone);
  fs::current_path(cwd);
}

TEST(FileSystem, FileInUse)
{
  Scratch dir;
  const fs::path path = dir.Write("f", "x");
  // A path that is missing, empty, a folder or not a legal name counts as not in use; the question
  // gives an answer and does not throw.
  EXPECT_FALSE(plat::FileInUse(path));
  EXPECT_FALSE(plat::FileInUse(dir.Path("missing")));
  EXPECT_FALSE(plat::FileInUse(""));
  EXPECT_FALSE(plat::FileInUse(dir.Dir()));
  EXPECT_FALSE(plat::FileInUse(path.native() + std::string(1, '\0')));
  {
    // A stream of this same process counts as a use, even one that denies nothing to others.
    FileStream own(path, FileAccess::ReadDenyNone);
    EXPECT_TRUE(plat::FileInUse(path));
  }
  {
    Holder other(path, Holder::kPlainOpen);  // another program, reading only
    EXPECT_TRUE(plat::FileInUse(path));
  }
  EXPECT_FALSE(plat::FileInUse(path));
  // Asking whether a file is in use must leave its content alone.
  EXPECT_EQ(ReadAll(path), "x");
}
#endif

namespace {

class Faults : public ::testing::Test {
protected:
  // Armed faults are shared by the whole process, so they are cleared after each test, also after
  // one that failed, and cannot reach into the next.
  void TearDown() override { faults::Clear(); }
  Scratch dir_;
};

}  // namespace

// Exactly the bytes before the fault pass; the error names the faulty file.
TEST_F(Faults, FailAfterBytesOnTheFaultyFile)
{
  const std::string data = Pattern(20 << 20);
  const fs::path src = dir_.Write("in.bin", data);
  enum class How { Read, Write, Copy };
  struct Case {
    How how;
    faults::Op op;
    int64_t after;
  };
  // The first copy case lets 8388608 + 12345 = 8400953 bytes through before its fault, and the
  // last one fails before a single byte is written.
  const Case cases[] = {
      {How::Read, faults::Op::Read, 100000},
      {How::Write, faults::Op::Write, 100000},
      {How::Copy, faults::Op::Read, (8 << 20) + 12345},  // in the second chunk
      {How::Copy, faults::Op::Write, 12345},
      {How::Copy, faults::Op::Write, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path dst = dir_.Path("out" + std::to_string(n++) + ".bin");
    const fs::path& faulty = c.op == faults::Op::Read ? src : dst;
    faults::Clear();
    faults::Arm({c.op, faulty.filename().string(), c.after, Errno(EIO)});
    std::string got;
    try {
      FileStream in(src, FileAccess::ReadDenyWrite);
      FileStream out(dst, FileAccess::CreateNew);
      if (c.how == How::Copy) out.CopyFrom(in, int64_t(data.size()));
      // Runs only for the write cases, and the fault's exception is what ends it. With the fault
      // at 100000, the first block of 65536 passes whole and only 34464 bytes of the second reach
      // the file.
      for (size_t k = 0; c.how == How::Write; k += 65536) out.Write(data.data() + k, 65536);
      // The bytes ahead of the fault must be handed out before the error is thrown: 65536 and then
      // 34464 make the 100000 that the case expects in got.
      char buf[65536];
      while (size_t r = in.Read(buf, sizeof buf)) got.append(buf, r);
      ADD_FAILURE() << "the fault did not fire";
    } catch (const FileError& e) {
      EXPECT_EQ(e.Code(), Errno(EIO));
      EXPECT_EQ(e.Path(), faulty);
      EXPECT_EQ(std::string(e.what()).rfind(c.op == faults::Op::Read ? "Cannot read" : "Cannot write", 0), 0u)
          << e.what();
    }
    // Both streams were closed when the exception left the try block, so the destination can be
    // read back here.
    if (c.how != How::Read) got = ReadAll(dst);
    EXPECT_EQ(int64_t(got.size()), c.after) << n;
    EXPECT_TRUE(got == data.substr(0, got.size())) << n;
  }
}

#ifndef _WIN32  // POSIX only: the messages spell paths in bytes
TEST_F(Faults, FailAtOnceOnOpenSyncAndRename)
{
  const fs::path file = dir_.Write("file", "data");
  faults::Arm({faults::Op::Open, "file", 0, Errno(EACCES)});
  EXPECT_EQ(OpenError(file, FileAccess::ReadDenyNone), Errno(EACCES));
  EXPECT_EQ(OpenError(dir_.Path("other"), FileAccess::CreateNew), kNone) << "other paths are not affected";

  faults::Clear();
  // Creating and writing "new" still work, as only the sync is armed. Its failure must be worded
  // as a failed write, because that is what it means for the data.
  faults::Arm({faults::Op::Sync, "new", 0, Errno(ENOSPC)});
  FileStream out(dir_.Path("new"), FileAccess::CreateNew);
  out.Write("x", 1);
  try {
    out.Sync();
    ADD_FAILURE();
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write \u201c" + dir_.Path("new").native() + "\u201d: No space left on device.");
  }

  // The fault is armed on the destination's name here. After the failed rename both names must
  // still be there, and the destination must keep its old content.
  faults::Arm({faults::Op::Rename, "file", 0, Errno(EIO)});
  EXPECT_EQ(plat::RenameReplacing(dir_.Path("new"), file), Errno(EIO));
  EXPECT_EQ(ReadAll(file), "data");
  EXPECT_TRUE(fs::exists(dir_.Path("new")));
}
#endif

// A listing that fails on the way fails whole: no names in part.
TEST_F(Faults, AListingFailsAsAWhole)
{
  dir_.Write("a", "1");
  // A listing is matched by the name of the folder, not by the names found in it.
  faults::Arm({faults::Op::List, dir_.Dir().filename().string(), 0, Errno(EIO)});
  try {
    plat::ListFolder(dir_.Dir());
    ADD_FAILURE() << "listed";
  } catch (const FileError& e) {
    EXPECT_EQ(e.Code(), Errno(EIO));
    EXPECT_EQ(e.Path(), dir_.Dir());
  }
  faults::Clear();
  // With the fault cleared the same call succeeds. The expected name is taken from a path's native
  // form, so the comparison holds on Windows as well.
  EXPECT_EQ(plat::ListFolder(dir_.Dir()), std::vector<plat::PathString>{plat::PathString(fs::path("a").native())});
}

TEST_F(Faults, AHoldWaitsUntilReleasedThenGoesOn)
{
  // The last argument makes this a hold: the write blocks until it is released. The empty code
  // means that it then goes on instead of failing.
  faults::Arm({faults::Op::Write, "held", 0, {}, true});
  const fs::path path = dir_.Path("held");
  std::thread writer([&] {
    FileStream out(path, FileAccess::CreateNew);
    out.Write("data", 4);
  });
  // Waits for the writer to arrive at the hold, for about 10 seconds (1000 times 10 ms) at the
  // least before giving up.
  for (int i = 0; i < 1000 && faults::Held() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // An ASSERT would return from the test here, and destroying a thread that was not joined ends
  // the whole program. With EXPECT the release and the join below still run, and they must come in
  // that order, since the held writer cannot finish by itself.
  EXPECT_EQ(faults::Held(), 1);
  EXPECT_EQ(fs::file_size(path), 0u) << "the write waits";
  faults::Release();
  writer.join();
  EXPECT_EQ(faults::Held(), 0);
  EXPECT_EQ(ReadAll(path), "data");
  EXPECT_FALSE(faults::Armed());
}

#ifdef __linux__  // the copy methods and the write-behind are Linux's
// Each method that the system refuses hands the copy on to the next one, and
// the pair of file systems keeps to it; other failures name the file.
TEST_F(Faults, CopyMethodsStepDownWhenRefused)
{
  using plat::os::CopyMethod;
  const std::string data = Pattern((3 << 20) + 5);  // several pipes' worth and a ragged end
  const fs::path src = dir_.Write("in.bin", data);
  struct Case {
    std::vector<faults::Fault> faults;
    CopyMethod after;
    std::error_code failure;  // on in.bin for a failed splice out of it, on out.bin otherwise
    bool onSource = false;
  };
  const auto fault = [](faults::Op op, const char* file, int e) { return FaultOn(op, file, 0, Errno(e)); };
  // Refusals such as EXDEV, EOPNOTSUPP, ENOSYS and EINVAL move the copy from CopyRange to Splice
  // to ReadWrite. EIO and ENOSPC are real failures: they leave the remembered method as it was.
  const Case cases[] = {
      {{}, CopyMethod::CopyRange, kNone},
      {{fault(faults::Op::CopyRange, "in.bin", EXDEV)}, CopyMethod::Splice, kNone},
      {{fault(faults::Op::CopyRange, "out", EOPNOTSUPP), fault(faults::Op::Splice, "in.bin", EINVAL)},
       CopyMethod::ReadWrite, kNone},
      // The destination refuses what the pipe already holds.
      {{fault(faults::Op::CopyRange, "in.bin", ENOSYS), fault(faults::Op::Splice, "out", EINVAL)},
       CopyMethod::ReadWrite, kNone},
      // A failure that is no refusal is done again by halves, here without one.
      {{fault(faults::Op::CopyRange, "in.bin", EIO)}, CopyMethod::CopyRange, kNone},
      {{fault(faults::Op::CopyRange, "in.bin", EXDEV), fault(faults::Op::Splice, "in.bin", EIO)},
       CopyMethod::Splice, Errno(EIO), true},
      {{fault(faults::Op::CopyRange, "out", EXDEV), fault(faults::Op::Splice, "out", ENOSPC)}, CopyMethod::Splice,
       Errno(ENOSPC)},
  };
  int n = 0;
  for (const Case& c : cases) {
    faults::Clear();
    for (const faults::Fault& f : c.faults) faults::Arm(f);
    const fs::path dst = dir_.Path("out" + std::to_string(n++));
    const int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    // The table is made anew for each case, so a step down in one case cannot decide where the
    // next one starts.
    const plat::os::CopyEnd inEnd{in, src, {1, 1}, 0}, outEnd{out, dst, {2, 2}, 0};
    // A table that takes every pair of file systems for one that offloads.
    plat::os::CopyMethods methods([](int, int) { return true; });
    try {
      plat::os::MethodCopier copier(inEnd, outEnd, methods);
      size_t pos = 0;
      // Starting done at 1 lets the loop begin. Each Step reports how far it got, and a 0 ends the
      // loop, so a copy that stalls shows up as a short pos in the check below and does not spin.
      for (size_t done = 1; pos < data.size() && done > 0; pos += done) done = copier.Step(pos, pos, data.size() - pos);
      EXPECT_EQ(pos, data.size()) << n;
      EXPECT_EQ(c.failure, kNone) << n;
    } catch (const FileError& e) {
      EXPECT_EQ(e.Code(), c.failure) << n;
      EXPECT_EQ(e.Path(), c.onSource ? src : dst) << n;
    }
    close(in);
    close(out);
    // Checked after failed copies too: the method remembered for the pair must be the one that was
    // in use when the error came.
    EXPECT_EQ(methods.For(inEnd, outEnd), c.after) << n;
    if (!c.failure) {
      EXPECT_TRUE(ReadAll(dst) == data) << n;
    }
  }
}

// The write-back that follows a copy: a failure is the destination's failed
// write, a refusal only ends the write-back.
TEST_F(Faults, WriteBehindFailsAsAWriteOfTheDestination)
{
  const std::string data = Pattern((20 << 20) + 3);
  const fs::path src = dir_.Write("in.bin", data);
  // EIO must surface as a failed write of the destination. EINVAL means that write-back is not to
  // be had there, so the copy has to finish with all its data.
  for (int e : {EIO, EINVAL}) {
    faults::Clear();
    faults::Arm(FaultOn(faults::Op::WriteBack, "out", 0, Errno(e)));
    const fs::path dst = dir_.Path("out" + std::to_string(e));
    FileStream in(src, FileAccess::ReadDenyWrite);
    FileStream out(dst, FileAccess::CreateNew);
    try {
      out.CopyFrom(in, int64_t(data.size()));
      // Only the refusal may get this far; with EIO the copy should have thrown already.
      EXPECT_EQ(e, EINVAL) << "the failure went unnoticed";
      out.Sync();
      out.Close();
      EXPECT_TRUE(ReadAll(dst) == data);
    } catch (const FileError& err) {
      EXPECT_EQ(e, EIO) << err.what();
      EXPECT_EQ(err.Path(), dst);
      EXPECT_EQ(err.Code(), Errno(EIO));
      EXPECT_EQ(std::string(err.what()).rfind("Cannot write", 0), 0u) << err.what();
    }
  }
}
#endif
