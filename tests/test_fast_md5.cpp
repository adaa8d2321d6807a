// The MD5 engine against RFC 1321, OpenSSL and md5sum, and the file mapping
// it reads files through.
#include "TestSupport.h"

#include "Fast_MD5.h"
#include "platform/FileMapping.h"
#include "platform/FileStream.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#define OPENSSL_SUPPRESS_DEPRECATED  // MD5_Transform is the only way to check one block
#include <openssl/md5.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The text ends at the NUL that DigestStr puts after its 32 digits, as the pointer alone carries
// no length.
std::string Hex(const TDigestStr& s)
{
  return std::string(s.data());
}

// The reference that most tests compare with: OpenSSL's one-shot digest over the whole message, in
// lower-case hex so that it can be compared with DigestStr as text.
std::string OpenSslMd5(const void* data, size_t n)
{
  unsigned char md[MD5_DIGEST_LENGTH];
  MD5(static_cast<const unsigned char*>(data), n, md);
  return QByteArray(reinterpret_cast<const char*>(md), sizeof md).toHex().toStdString();
}

std::string OpenSslMd5(const std::vector<uint8_t>& bytes)
{
  return OpenSslMd5(bytes.data(), bytes.size());
}

// The path is passed as an argument without a shell, so it needs no quoting. The wait has no limit
// because one caller hashes more than 4 GiB. Output is the digest followed by the file's name, and
// the first 32 characters keep just the digest.
std::string Md5sum(const QString& path)
{
  QProcess p;
  p.start(QStringLiteral("md5sum"), {path});
  EXPECT_TRUE(p.waitForFinished(-1));
  EXPECT_EQ(p.exitCode(), 0);
  return p.readAllStandardOutput().left(32).toStdString();
}

// Each call feeds a fresh engine, so no case can depend on what an earlier one left in the buffer
// or the length count.
std::string DigestOf(const std::function<void(TMD5&)>& feed)
{
  TMD5 md5;
  feed(md5);
  return Hex(md5.DigestStr());
}

const std::string kEmpty = "d41d8cd98f00b204e9800998ecf8427e";
const std::string kAbc = "900150983cd24fb0d6963f7d28e17f72";

}  // namespace

TEST(Md5, Rfc1321Suite)
{
  // The 62-character message leaves too little room for the padding byte and the 8-byte length (62
  // + 9 > 64) and so takes a second block. The 80-character one fills a block and leaves 16 bytes,
  // which share the second block with the padding.
  const std::pair<QString, std::string> cases[] = {
      {"", kEmpty},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", kAbc},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : cases)
    EXPECT_EQ(DigestOf([&](TMD5& m) { m.Add(text); }), digest) << qPrintable(text);
}

TEST(Md5, EmptyMessageThreeWays)
{
  EXPECT_EQ(Hex(TMD5().DigestStr()), kEmpty);

  TMD5 reset;
  reset.Add(QStringLiteral("something"));
  (void)reset.Digest();
  // Text has been fed and the digest read by now. Reset has to drop both the buffered bytes and
  // the length count, since either would change the digest of the empty message.
  reset.Reset();
  EXPECT_EQ(Hex(reset.DigestStr()), kEmpty);

  // mmap refuses a length of zero, so an empty file is an edge case for code that reads through
  // mappings. It must give the digest of no bytes, not an error.
  ScratchDir dir;
  EXPECT_EQ(Hex(FileDigestStr(dir.Write("empty", {}))), kEmpty);
}

TEST(Md5, AbcThreeWaysAndTheOtherForms)
{
  EXPECT_EQ(DigestOf([](TMD5& m) { m.Add(QStringLiteral("abc")); }), kAbc);
  EXPECT_EQ(DigestOf([](TMD5& m) {
              m.Add(uint8_t('a'));
              m.Add(uint8_t('b'));
              m.Add(uint8_t('c'));
            }),
            kAbc);
  EXPECT_EQ(DigestOf([](TMD5& m) { m.Add(QStringList{"a", "b", "c"}); }), kAbc);

  TMD5 md5;
  md5.Add(QStringLiteral("abc"));
  const TDigest bytes = md5.Digest();
  EXPECT_EQ(bytes[0], 0x90);
  EXPECT_EQ(bytes[15], 0x72);
  // The words are the digest's bytes in little-endian order: 90 01 50 98 reads as 0x98500190, and
  // the last four, 28 e1 7f 72, as 0x727fe128. They are read from the same engine after Digest, so
  // reading one form must not spoil the next.
  const TDigestLongWord words = md5.DigestLongWord();
  EXPECT_EQ(words[0], 0x98500190u);
  EXPECT_EQ(words[3], 0x727fe128u);
  EXPECT_EQ(md5.DigestStr()[32], '\0');
}

TEST(Md5, LengthsAroundThePadding)
{
  // 55 bytes still take the length in the same block, 56 need a second one.
  for (int n : {55, 56, 57, 63, 64, 65, 119, 120, 127, 128}) {
    // The larger lengths repeat the edge one block later: 119 is 64 + 55 and 120 is 64 + 56. At 64
    // and 128 the message ends with a full block, so the padding gets a block to itself.
    const std::vector<uint8_t> bytes(size_t(n), 'x');
    EXPECT_EQ(DigestOf([&](TMD5& m) { m.Add(QString(n, u'x')); }), OpenSslMd5(bytes)) << n;
  }
}

TEST(Md5, BytesFedByEachAdd)
{
  // An Add is checked by what it hashes: feed goes to the engine, bytes to OpenSSL, and a missing,
  // extra or swapped byte makes the digests differ.
  struct Case {
    const char* what;
    std::function<void(TMD5&)> feed;
    std::vector<uint8_t> bytes;
  };
  // Integers go in with the low byte first, so 0x1234 is 34 12. A QChar feeds both bytes of its
  // code unit, whereas a QString feeds one byte for each of these letters: 'A' is 41 00 as the
  // first and 41 as the second.
  const Case cases[] = {
      {"QChar", [](TMD5& m) { m.Add(QChar(u'A')); }, {0x41, 0x00}},
      {"QChar above Latin-1", [](TMD5& m) { m.Add(QChar(0x20AC)); }, {0xAC, 0x20}},
      {"uint8_t", [](TMD5& m) { m.Add(uint8_t(0xFE)); }, {0xFE}},
      {"uint16_t", [](TMD5& m) { m.Add(uint16_t(0x1234)); }, {0x34, 0x12}},
      {"int32_t -1", [](TMD5& m) { m.Add(int32_t(-1)); }, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"int32_t -2", [](TMD5& m) { m.Add(int32_t(-2)); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"int32_t", [](TMD5& m) { m.Add(int32_t(0x01020304)); }, {0x04, 0x03, 0x02, 0x01}},
      {"uint32_t", [](TMD5& m) { m.Add(uint32_t(0x89ABCDEF)); }, {0xEF, 0xCD, 0xAB, 0x89}},
      {"QString", [](TMD5& m) { m.Add(QStringLiteral("Ab")); }, {'A', 'b'}},
      {"list, nothing between lines", [](TMD5& m) { m.Add(QStringList{"ab", "", "cd"}); }, {'a', 'b', 'c', 'd'}},
      {"empty list", [](TMD5& m) { m.Add(QStringList{}); }, {}},
      {"empty text", [](TMD5& m) { m.Add(QString()); }, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(DigestOf(c.feed), OpenSslMd5(c.bytes)) << c.what;
}

TEST(Md5, TextsInWindows1252)
{
  // A character the code page lacks becomes one '?', with no nearest match: Ā does not turn into
  // A. A surrogate pair counts as one character and gives a single '?', so the length hashed can
  // be less than the string's size().
  const std::pair<QString, std::vector<uint8_t>> cases[] = {
      {QString::fromUtf8("€"), {0x80}},
      {QString::fromUtf8("‚ƒ„…†‡ˆ‰Š‹ŒŽ"),
       {0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8E}},
      {QString::fromUtf8("‘’“”•–—˜™š›œžŸ"),
       {0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9E, 0x9F}},
      {QString::fromUtf8("\u00a0é\u00ff\x7f"), {0xA0, 0xE9, 0xFF, 0x7F}},
      // Bytes the code page leaves free convert back as Windows does.
      {QString(QChar(0x81)) + QChar(0x9D), {0x81, 0x9D}},
      {QString::fromUtf8("aĀ中b"), {'a', '?', '?', 'b'}},
      {QString(QChar(0x80)) + QChar(0x9F), {'?', '?'}},  // C1 controls that 1252 lacks
      {QString::fromUtf8("x😀y"), {'x', '?', 'y'}},       // one character, two code units
      {QString(QChar(0xD800)) + QChar(u'z'), {'?', 'z'}},  // a lone surrogate
  };
  // A failing text is shown as the hex of its UTF-8, because several cases hold control characters
  // or a lone surrogate that would not print.
  for (const auto& [text, bytes] : cases)
    EXPECT_EQ(DigestOf([&](TMD5& m) { m.Add(text); }), OpenSslMd5(bytes)) << qPrintable(text.toUtf8().toHex());
}

TEST(Md5, TransformBlockMatchesOpenSslAtAnyAlignment)
{
  std::mt19937 rng(7);
  // The 8 spare bytes keep every offset inside the buffer: at offset 7 the block ends at byte 70
  // of 72.
  uint8_t buf[64 + 8];
  for (uint8_t& b : buf) b = uint8_t(rng());
  for (int offset = 0; offset < 8; ++offset) {
    MD5_CTX ctx;
    MD5_Init(&ctx);
    // The starting state is copied before MD5_Transform changes ctx in place, so both sides hash
    // the same block from the same state.
    TDigestLongWord state{ctx.A, ctx.B, ctx.C, ctx.D};
    MD5_Transform(&ctx, buf + offset);
    TransformBlock(buf + offset, state);
    EXPECT_EQ(state, (TDigestLongWord{ctx.A, ctx.B, ctx.C, ctx.D})) << offset;
  }
}

// Random messages in random pieces through every kind of Add, with the
// digest read at random points in between: reading must not end the message,
// and pieces that meet a partly filled block are hashed from odd addresses.
TEST(Md5, RandomPiecesMatchOpenSsl)
{
  // The fixed seed makes each run feed the same pieces, so a round number in a failure is enough
  // to reproduce it.
  std::mt19937 rng(20240601);
  const auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
  for (int round = 0; round < 300; ++round) {
    TMD5 md5;
    std::vector<uint8_t> fed;
    // About one round in four may reach 4999 bytes, the others 299. A total of 0 skips the loop
    // and checks the empty message, and the last piece may carry fed past total.
    const size_t total = below(4) == 0 ? below(5000) : below(300);
    while (fed.size() < total) {
      const auto byte = [&] {
        // One of 224 values is drawn and the upper part shifted over the gap: 127 stays 127, 128
        // becomes 160 and 223 becomes 255. Text can then be mirrored in fed byte for byte.
        const uint8_t b = uint8_t(below(256 - 32));
        return b < 0x80 ? b : uint8_t(b + 32);  // 0x80..0x9F are not Latin-1 in 1252
      };
      switch (below(4)) {
      case 0: {
        const uint8_t b = byte();
        md5.Add(b);
        fed.push_back(b);
        break;
      }
      case 1: {
        const uint16_t v = uint16_t(below(65536));
        md5.Add(v);
        // The expected bytes are cut out with shifts, low byte first, so they do not depend on the
        // byte order of the machine running the test.
        fed.insert(fed.end(), {uint8_t(v), uint8_t(v >> 8)});
        break;
      }
      case 2: {
        const uint32_t v = rng();
        md5.Add(v);
        fed.insert(fed.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        break;
      }
      default: {
        QString text;
        for (uint32_t n = below(4) == 0 ? below(700) : below(80); n > 0; --n) {
          const uint8_t b = byte();
          text += QChar(char16_t(b));
          fed.push_back(b);
        }
        md5.Add(text);
      }
      }
      if (below(8) == 0) {
        const std::string expected = OpenSslMd5(fed);
        ASSERT_EQ(Hex(md5.DigestStr()), expected) << "round " << round << " after " << fed.size();
        ASSERT_EQ(Hex(md5.DigestStr()), expected) << "read twice";
      }
    }
    ASSERT_EQ(Hex(md5.DigestStr()), OpenSslMd5(fed)) << "round " << round;
  }
}

TEST(Md5File, SizesAroundTheViewMatchMd5sum)
{
  ScratchDir dir;
  // The sizes lie one byte below, at and above 65536, and the last leaves 100 bytes after three
  // such stretches. Using the size as the seed gives each file its own pattern.
  for (qint64 n : {1, 63, 65535, 65536, 65537, 3 * 65536 + 100}) {
    const QString path = dir.Write(QString::number(n), Pattern(n, int(n)));
    EXPECT_EQ(Hex(FileDigestStr(path)), Md5sum(path)) << n;
  }
}

TEST(Md5File, ContinuesTheMessageFedBefore)
{
  ScratchDir dir;
  const QByteArray content = Pattern(70000, 3);
  const QString path = dir.Write("f", content);
  TMD5 md5;
  // With 3 bytes waiting, the file's first 61 bytes complete a block. At file offset 65536 the
  // message is 65539 bytes long, so 3 bytes are again left over and must be joined to what
  // follows.
  md5.Add(QStringLiteral("abc"));  // the file's blocks then start at an odd address
  md5.AddFile(path);
  const QByteArray all = "abc" + content;
  EXPECT_EQ(Hex(md5.DigestStr()), OpenSslMd5(all.constData(), size_t(all.size())));
}

TEST(Md5File, SparseFileBeyond4GiBMatchesMd5sumInFlatMemory)
{
  ScratchDir dir;
  const QString path = dir.Path("sparse");
  // Cut to 32 bits this size would be 65539, so a length or offset kept in too narrow a type gives
  // another digest.
  const int64_t size = (int64_t(1) << 32) + 65536 + 3;
  {
    const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    // Marks stand on both sides of offset 65536 and of 4 GiB, and on the last byte. Without them
    // the file would be all zeros, and reading from a wrong offset would go unnoticed.
    for (int64_t at : {int64_t(0), int64_t(65535), int64_t(65536), (int64_t(1) << 32) - 1, int64_t(1) << 32,
                       size - 1}) {
      // Neighbours across an edge get different values: 65535 gives 220 and 65536 gives 1, as
      // unsigned bytes.
      const char b = char(at * 37 + 1);
      ASSERT_EQ(pwrite(fd, &b, 1, at), 1);
    }
    close(fd);
  }
  // Peak resident memory, reset, must not follow the file's size.
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::string digest = Hex(FileDigestStr(path));
  std::ifstream status("/proc/self/status");
  int64_t peakKiB = -1;
  // The figure follows the 6 characters of the label; stoll skips the blanks before it and stops
  // at the unit.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) peakKiB = std::stoll(line.substr(6));
  EXPECT_LT(peakKiB, 256 * 1024);

  EXPECT_EQ(digest, Md5sum(path));
}

TEST(Md5File, FailuresRaiseAndFeedNothing)
{
  ScratchDir dir;
  TMD5 md5;
  // These three bytes are in the engine before every failing AddFile. The check at the end finds
  // their digest unchanged, which shows that a failure neither feeds bytes nor resets the message.
  md5.Add(QStringLiteral("abc"));

  EXPECT_THROW(md5.AddFile(dir.Path("missing")), plat::FileError);
  EXPECT_THROW(md5.AddFile(dir.Path("")), plat::FileError);  // a folder, unreadable even for root
  EXPECT_THROW(FileDigestStr(dir.Path("missing")), std::exception);

  // A file of sysfs has a size but cannot be mapped.
  const QString sysfs = QStringLiteral("/sys/kernel/address_bits");
  if (QFile::exists(sysfs)) {
    try {
      md5.AddFile(sysfs);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      // The whole text is compared, letter by letter. ENODEV is what mmap reports for a file whose
      // file system cannot map it.
      EXPECT_STREQ(e.what(), ("Error " + std::string(std::strerror(ENODEV)) +
                              " Createing FileMap for /sys/kernel/address_bits")
                                 .c_str());
    }
  }
  EXPECT_EQ(Hex(md5.DigestStr()), kAbc);
}

TEST(FileMapping, ViewOfAShrunkFileFaultsIntoFalse)
{
  ScratchDir dir;
  const QString path = dir.Write("f", Pattern(2 * 65536, 5));
  const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const plat::FileMapping mapping(fd);
  ASSERT_EQ(mapping.Error(), 0);
  plat::MappedView view;
  // The view covers the second half of the file. Its offset has to be a multiple of the page size,
  // which 65536 is for pages of 4, 16 and 64 KiB.
  ASSERT_EQ(mapping.MapView(65536, 65536, view), 0);

  // The sum goes through a void pointer because a lambda without captures is what converts to a
  // plain function pointer.
  const auto sum = [](void* total, const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) *static_cast<uint64_t*>(total) += data[i];
  };
  uint64_t total = 0;
  EXPECT_TRUE(view.ReadGuarded(sum, &total));
  EXPECT_GT(total, 0u);

  // The file now ends 100 bytes into the view. The rest of that page still reads as zeros, but
  // touching a later page raises SIGBUS, which ReadGuarded has to turn into false.
  ASSERT_EQ(truncate(QFile::encodeName(path).constData(), 65536 + 100), 0);
  EXPECT_FALSE(view.ReadGuarded(sum, &total));
  // A fault outside a guarded read still ends the program as it would have.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With 4 KiB pages, byte 8192 is on the view's third page, which no longer has file data behind
  // it. The volatile read keeps the compiler from dropping an access whose value is unused.
  EXPECT_DEATH((void)*(volatile const uint8_t*)(view.Data() + 8192), "");
  view.Unmap();
  close(fd);
}
