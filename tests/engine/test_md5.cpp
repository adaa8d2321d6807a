// MD5 against RFC 1321, OpenSSL and md5sum: the algorithm, the classes of
// the first hashing code over it, and the file hash with its failures.
#include "Scratch.h"

#include "engine/digest/FileHash.h"
#include "engine/digest/Md5.h"
#include "engine/digest/Md5Values.h"
#include "platform/Errors.h"
#include "platform/Faults.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#define OPENSSL_SUPPRESS_DEPRECATED  // MD5_Transform is the only way to check one block
#include <openssl/md5.h>

#include <sys/stat.h>

namespace faults = plat::faults;

namespace {

std::string Hex(const TDigestStr& s)
{
  return std::string(s.data());
}

std::string OpenSslMd5(const void* data, size_t n)
{
  unsigned char md[MD5_DIGEST_LENGTH];
  MD5(static_cast<const unsigned char*>(data), n, md);
  std::string hex;
  for (unsigned char b : md) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  return hex;
}

std::string OpenSslMd5(const std::vector<uint8_t>& bytes)
{
  return OpenSslMd5(bytes.data(), bytes.size());
}

std::string DigestOf(const std::function<void(TMD5&)>& feed)
{
  TMD5 md5;
  feed(md5);
  return Hex(md5.DigestStr());
}

// What AddFile throws, or "" when it throws nothing.
std::string AddFileError(TMD5& md5, const fs::path& path)
{
  try {
    md5.AddFile(path);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

const std::string kEmpty = "d41d8cd98f00b204e9800998ecf8427e";
const std::string kAbc = "900150983cd24fb0d6963f7d28e17f72";

}  // namespace

// RFC 1321's suite, each message whole and cut at every point into two
// updates; the digest read before the end ends nothing, and Final starts a
// new message.
TEST(Md5Algorithm, Rfc1321SuiteWholeAndSplit)
{
  const std::pair<std::string, std::string> cases[] = {
      {"", kEmpty},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", kAbc},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  const auto hex = [](const engine::Md5Digest& d) { return std::string(engine::HexDigest(d).data()); };
  engine::Md5 md5;
  for (const auto& [message, expected] : cases) {
    EXPECT_EQ(hex(engine::Md5::Hash(message.data(), message.size())), expected) << message;
    for (size_t cut = 0; cut <= message.size(); ++cut) {
      md5.Update(message.data(), cut);
      const engine::Md5Digest before = md5.Result();
      EXPECT_EQ(md5.Result(), before);
      md5.Update(message.data() + cut, message.size() - cut);
      EXPECT_EQ(hex(md5.Result()), expected) << message << " cut at " << cut;
      EXPECT_EQ(hex(md5.Final()), expected) << message << " cut at " << cut;
    }
  }
  EXPECT_EQ(hex(md5.Final()), kEmpty);
}

TEST(Md5Algorithm, BlocksMatchOpenSslAtAnyAlignment)
{
  std::mt19937 rng(7);
  uint8_t buf[3 * 64 + 8];
  for (uint8_t& b : buf) b = uint8_t(rng());
  for (int offset = 0; offset < 8; ++offset) {
    MD5_CTX ctx;
    MD5_Init(&ctx);
    engine::Md5State state = engine::kMd5Start;
    for (int i = 0; i < 3; ++i) MD5_Transform(&ctx, buf + offset + 64 * i);
    engine::Md5Blocks(buf + offset, 3, state);
    EXPECT_EQ(state, (engine::Md5State{ctx.A, ctx.B, ctx.C, ctx.D})) << offset;
  }
}

TEST(Md5, Rfc1321Suite)
{
  const std::pair<std::u16string, std::string> cases[] = {
      {u"", kEmpty},
      {u"a", "0cc175b9c0f1b6a831c399e269772661"},
      {u"abc", kAbc},
      {u"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {u"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {u"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(DigestOf([&](TMD5& m) { m.Add(c.first); }), c.second) << c.first.size();
}

TEST(Md5, EmptyMessageThreeWays)
{
  EXPECT_EQ(Hex(TMD5().DigestStr()), kEmpty);

  TMD5 reset;
  reset.Add(u"something");
  (void)reset.Digest();
  reset.Reset();
  EXPECT_EQ(Hex(reset.DigestStr()), kEmpty);

  Scratch dir;
  EXPECT_EQ(Hex(FileDigestStr(dir.Write("empty", ""))), kEmpty);
}

TEST(Md5, AbcThreeWaysAndTheOtherForms)
{
  EXPECT_EQ(DigestOf([](TMD5& m) { m.Add(u"abc"); }), kAbc);
  EXPECT_EQ(DigestOf([](TMD5& m) {
              m.Add(uint8_t('a'));
              m.Add(uint8_t('b'));
              m.Add(uint8_t('c'));
            }),
            kAbc);
  EXPECT_EQ(DigestOf([](TMD5& m) { m.Add(std::vector<std::u16string>{u"a", u"b", u"c"}); }), kAbc);

  TMD5 md5;
  md5.Add(u"abc");
  const TDigest bytes = md5.Digest();
  EXPECT_EQ(bytes[0], 0x90);
  EXPECT_EQ(bytes[15], 0x72);
  const TDigestLongWord words = md5.DigestLongWord();
  EXPECT_EQ(words[0], 0x98500190u);
  EXPECT_EQ(words[3], 0x727fe128u);
  EXPECT_EQ(md5.DigestStr()[32], '\0');
}

TEST(Md5, LengthsAroundThePadding)
{
  // 55 bytes still take the length in the same block, 56 need a second one.
  for (int n : {55, 56, 57, 63, 64, 65, 119, 120, 127, 128}) {
    const std::vector<uint8_t> bytes(size_t(n), 'x');
    EXPECT_EQ(DigestOf([&](TMD5& m) { m.Add(std::u16string(size_t(n), u'x')); }), OpenSslMd5(bytes)) << n;
  }
}

TEST(Md5, BytesFedByEachAdd)
{
  struct Case {
    const char* what;
    std::function<void(TMD5&)> feed;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"char16_t", [](TMD5& m) { m.Add(u'A'); }, {0x41, 0x00}},
      {"char16_t above Latin-1", [](TMD5& m) { m.Add(char16_t(0x20AC)); }, {0xAC, 0x20}},
      {"uint8_t", [](TMD5& m) { m.Add(uint8_t(0xFE)); }, {0xFE}},
      {"uint16_t", [](TMD5& m) { m.Add(uint16_t(0x1234)); }, {0x34, 0x12}},
      {"int32_t -1", [](TMD5& m) { m.Add(int32_t(-1)); }, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"int32_t -2", [](TMD5& m) { m.Add(int32_t(-2)); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"int32_t", [](TMD5& m) { m.Add(int32_t(0x01020304)); }, {0x04, 0x03, 0x02, 0x01}},
      {"uint32_t", [](TMD5& m) { m.Add(uint32_t(0x89ABCDEF)); }, {0xEF, 0xCD, 0xAB, 0x89}},
      {"text", [](TMD5& m) { m.Add(u"Ab"); }, {'A', 'b'}},
      {"lines, nothing between them",
       [](TMD5& m) { m.Add(std::vector<std::u16string>{u"ab", u"", u"cd"}); },
       {'a', 'b', 'c', 'd'}},
      {"no lines", [](TMD5& m) { m.Add(std::vector<std::u16string>{}); }, {}},
      {"empty text", [](TMD5& m) { m.Add(std::u16string_view()); }, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(DigestOf(c.feed), OpenSslMd5(c.bytes)) << c.what;
}

TEST(Md5, TextsInWindows1252)
{
  const std::pair<std::u16string, std::vector<uint8_t>> cases[] = {
      {u"€", {0x80}},
      {u"‚ƒ„…†‡ˆ‰Š‹ŒŽ", {0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8E}},
      {u"‘’“”•–—˜™š›œžŸ", {0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9E, 0x9F}},
      {u"\u00a0é\u00ff\x7f", {0xA0, 0xE9, 0xFF, 0x7F}},
      // Bytes the code page leaves free convert back as Windows does.
      {{0x81, 0x8D, 0x8F, 0x90, 0x9D}, {0x81, 0x8D, 0x8F, 0x90, 0x9D}},
      {u"aĀ中b", {'a', '?', '?', 'b'}},
      {{0x80, 0x9F}, {'?', '?'}},          // C1 controls that 1252 lacks
      {u"x😀y", {'x', '?', 'y'}},           // one character, two code units
      {{0xD800, u'z'}, {'?', 'z'}},         // a lone high surrogate
      {{u'z', 0xDC00}, {'z', '?'}},         // a lone low surrogate
      {{0xDC00, 0xD800}, {'?', '?'}},       // a pair in the wrong order is two
  };
  for (const auto& c : cases) {
    std::string units;
    for (char16_t u : c.first) units += std::to_string(unsigned(u)) + " ";
    EXPECT_EQ(DigestOf([&](TMD5& m) { m.Add(c.first); }), OpenSslMd5(c.second)) << units;
  }
}

// Random messages in random pieces through every kind of Add, with the
// digest read at random points in between: reading must not end the message,
// and pieces that meet a partly filled block are hashed from odd addresses.
TEST(Md5, RandomPiecesMatchOpenSsl)
{
  std::mt19937 rng(20240601);
  const auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
  for (int round = 0; round < 300; ++round) {
    TMD5 md5;
    std::vector<uint8_t> fed;
    const size_t total = below(4) == 0 ? below(5000) : below(300);
    while (fed.size() < total) {
      const auto byte = [&] {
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
        std::u16string text;
        for (uint32_t n = below(4) == 0 ? below(700) : below(80); n > 0; --n) {
          const uint8_t b = byte();
          text += char16_t(b);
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

namespace {

class Md5File : public ::testing::Test {
protected:
  void TearDown() override { faults::Clear(); }

  // Until an operation waits on the armed hold; a failure after 20 s.
  static void WaitForTheHold()
  {
    for (int i = 0; i < 2000 && faults::Held() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(faults::Held(), 1);
  }

  Scratch dir;
};

}  // namespace

// Sizes around every read size worth choosing, so that a read that ends
// within a block, on a block or on the buffer's end is met whatever it is.
TEST_F(Md5File, SizesAroundTheReadsMatchMd5sum)
{
  for (int64_t n : {1, 63, 64, 65, 65535, 65536, 65537, 262143, 262144, 262145, (1 << 20) + 100}) {
    const fs::path path = dir.Write(std::to_string(n), Pattern(n, int(n)));
    EXPECT_EQ(Hex(FileDigestStr(path)), Md5sum(path)) << n;
  }
}

TEST_F(Md5File, ContinuesTheMessageFedBefore)
{
  const std::string content = Pattern(300000, 3);
  const fs::path path = dir.Write("f", content);
  TMD5 md5;
  md5.Add(u"abc");  // the file's blocks then start at an odd address
  md5.AddFile(path);
  const std::string all = "abc" + content;
  EXPECT_EQ(Hex(md5.DigestStr()), OpenSslMd5(all.data(), all.size()));
}

// As a job: progress after each read, and a cancel between reads ends it
// without a digest.
TEST_F(Md5File, TheHashJobReportsProgressAndCancels)
{
  const std::string content = Pattern(600000, 5);
  const fs::path path = dir.Write("f", content);
  std::vector<engine::Progress> seen;
  const auto digest = engine::RunHash(path, [&](const engine::Progress& p) { seen.push_back(p); }, {});
  ASSERT_TRUE(digest);
  EXPECT_EQ(Hex(engine::HexDigest(*digest)), OpenSslMd5(content.data(), content.size()));
  ASSERT_EQ(seen.size(), 3u);  // reads of 256 KiB
  EXPECT_EQ(seen.back().bytesDone, 600000);
  EXPECT_EQ(seen.back().bytesTotal, 600000);

  int reads = 0;
  EXPECT_FALSE(engine::RunHash(path, [&](const engine::Progress&) { ++reads; }, [&] { return reads == 2; }));
  EXPECT_EQ(reads, 2);
}

// The length counts past 32 bits, and the reads past 4 GiB. The digest is
// md5sum's of the same file: hashing it twice here would double the time.
TEST_F(Md5File, SparseFileBeyond4GiBMatchesMd5sum)
{
  const fs::path path = dir.Path("sparse");
  const int64_t size = (int64_t(1) << 32) + 65536 + 3;
  {
    std::ofstream(path, std::ios::binary);
    fs::resize_file(path, uint64_t(size));
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    for (int64_t at : {int64_t(0), int64_t(65535), int64_t(65536), (int64_t(1) << 32) - 1, int64_t(1) << 32,
                       size - 1}) {
      f.seekp(at);
      f.put(char(at * 37 + 1));
    }
    ASSERT_TRUE(f.good());
  }
  EXPECT_EQ(Hex(FileDigestStr(path)), "1b9d78216392292c9d91758b40ebb4b5");
}

// A file whose size says 0 has its content read all the same. Its content may
// change between two reads (the clock rates), so md5sum reads it before and
// after, until the two agree.
TEST_F(Md5File, ProcFileHashesItsContent)
{
  const fs::path cpuinfo = "/proc/cpuinfo";
  if (!fs::exists(cpuinfo)) GTEST_SKIP() << "no /proc/cpuinfo";
  ASSERT_EQ(fs::file_size(cpuinfo), 0u);
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string before = Md5sum(cpuinfo);
    const std::string ours = Hex(FileDigestStr(cpuinfo));
    if (before != Md5sum(cpuinfo)) continue;
    EXPECT_EQ(ours, before);
    EXPECT_NE(ours, kEmpty);
    return;
  }
  ADD_FAILURE() << "/proc/cpuinfo never read the same twice";
}

// The attribute files of /sys say 4096 bytes whatever they hold: the size is
// only a figure, where a shrink of a regular file below it is a failure (see
// below).
TEST_F(Md5File, SysfsAttributeHashesToItsEnd)
{
  const fs::path online = "/sys/devices/system/cpu/online";
  if (!fs::exists(online)) GTEST_SKIP() << "no " << online;
  ASSERT_LT(ReadAll(online).size(), fs::file_size(online));
  EXPECT_EQ(Hex(FileDigestStr(online)), Md5sum(online));
}

// Nothing that cannot be opened as a file is waited on or fed.
TEST_F(Md5File, WhatIsNoFileIsRefusedAtTheOpen)
{
  const fs::path fifo = dir.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Outcome {
    std::error_code code;
    std::string digest;  // of "abc" and what the file fed
  };
  // On a thread of its own, so that an open that waits fails the test
  // instead of hanging it; the thread owns all that it uses.
  const auto addFileAfterAbc = [](const fs::path& path) {
    auto outcome = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> result = outcome->get_future();
    std::thread([path, outcome] {
      TMD5 md5;
      md5.Add(u"abc");
      std::error_code code;
      try {
        md5.AddFile(path);
      } catch (const plat::FileError& e) {
        code = e.Code();
      }
      outcome->set_value({code, Hex(md5.DigestStr())});
    }).detach();
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return Outcome{{}, "blocked"};
    return result.get();
  };

  const Outcome missing = addFileAfterAbc(dir.Path("missing"));
  EXPECT_EQ(missing.code, std::errc::no_such_file_or_directory);
  EXPECT_EQ(missing.digest, kAbc);
  for (const fs::path& path : {dir.Dir(), fifo}) {  // a folder; a FIFO that no one writes
    const Outcome refused = addFileAfterAbc(path);
    EXPECT_EQ(refused.code, plat::FileErrc::NotRegularFile) << path;
    EXPECT_EQ(refused.digest, kAbc) << path;
  }
  EXPECT_THROW(FileDigestStr(dir.Path("missing")), plat::FileError);
}

// A file that gives not even its first bytes cannot be prepared; nothing of
// it is fed. A read that fails later, or a file that ends before the size it
// had at the open, fails as a read of the file.
TEST_F(Md5File, FailuresOfTheReadsNameTheFile)
{
  const fs::path path = dir.Write("data", Pattern(600000, 9));
  const std::error_code io = std::make_error_code(std::errc::io_error);
  const std::string readFailed = "MapViewOfFile Failed for " + plat::DisplayPath(path);

  TMD5 md5;
  md5.Add(u"abc");
  faults::Arm({faults::Op::Read, "data", 0, io});
  EXPECT_EQ(AddFileError(md5, path), "Error " + plat::Reason(io) + " Createing FileMap for " + plat::DisplayPath(path));
  EXPECT_EQ(Hex(md5.DigestStr()), kAbc);

  for (int64_t after : {1, 64, 65536, 300000, 599999}) {
    faults::Clear();
    faults::Arm({faults::Op::Read, "data", after, io});
    EXPECT_EQ(AddFileError(md5, path), readFailed) << after;
  }

  // Cut short after the open took its size: the reads end early.
  for (uintmax_t cut : {uintmax_t(0), uintmax_t(300000)}) {
    faults::Clear();
    dir.Write("data", Pattern(600000, 9));
    faults::Arm({.op = faults::Op::Read, .pathPart = "data", .hold = true});
    auto error = std::async(std::launch::async, [&] { return AddFileError(md5, path); });
    WaitForTheHold();
    fs::resize_file(path, cut);
    faults::Release();
    EXPECT_EQ(error.get(), readFailed) << cut;
  }

  // Grown after the open: the reads go on to the new end.
  faults::Clear();
  dir.Write("data", "abc");
  faults::Arm({.op = faults::Op::Read, .pathPart = "data", .hold = true});
  auto digest = std::async(std::launch::async, [&] { return Hex(FileDigestStr(path)); });
  WaitForTheHold();
  const std::string grown = "abc" + Pattern(100000, 4);
  std::ofstream(path, std::ios::binary | std::ios::app) << grown.substr(3);
  faults::Release();
  EXPECT_EQ(digest.get(), OpenSslMd5(grown.data(), grown.size()));
}
