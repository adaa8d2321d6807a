// The packets of PAR 2.0: bodies read back as written, and malformed bodies
// and packets refused without a read past their end (run under
// -DPARVEX_SANITIZE=address to see that).
#include "Scratch.h"

#include "engine/digest/Crc32.h"
#include "engine/Job.h"
#include "engine/recovery/Par2Format.h"
#include "engine/recovery/Create.h"
#include "engine/recovery/Rebuild.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace par2 = engine::par2;
using Bytes = std::vector<uint8_t>;

namespace {

engine::Md5Digest DigestOf(const std::string& text)
{
  return engine::Md5::Hash(text.data(), text.size());
}

// Writes v least significant byte first, the byte order of PAR 2.0, whatever the machine's own
// order is: 3 becomes 03 00 00 00. The bytes must exist already, since operator[] neither checks
// nor grows.
void Put32At(Bytes& bytes, size_t at, uint32_t v)
{
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The same for 8 bytes; v is 64 bits wide so that a length such as 2^64 - 4 fits.
void Put64At(Bytes& bytes, size_t at, uint64_t v)
{
  for (int i = 0; i < 8; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The first n bytes as a buffer of their own; n must not exceed the size, or the end iterator
// would lie past the source.
Bytes Cut(const Bytes& bytes, size_t n)
{
  return Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(n));
}

// Takes its bytes by value, so the caller's body stays as it was and only the copy gets the n
// zeros.
Bytes Grown(Bytes bytes, size_t n)
{
  bytes.resize(bytes.size() + n, 0);
  return bytes;
}

// One volume "v.00001" of 8 bytes in slices of 4: its packets as a writer
// makes them.
struct OneVolumeSet {
  const std::string content = "abcdefgh";
  par2::FileDescription file;
  par2::MainPacket main;
  par2::SliceChecksums checksums;
  engine::Md5Digest setId;

  // The order of the steps matters: the file ID is made from the digest, length and name, the main
  // packet lists that ID, and the set ID is the digest of the finished main body.
  OneVolumeSet()
  {
    // PAR 2.0 keeps a second digest of just the first 16 KiB; 8 bytes lie wholly within that, so
    // both are the same.
    file.md5 = file.md5First = DigestOf(content);
    file.length = content.size();
    file.name = "v.00001";
    file.id = par2::FileId(file.md5First, file.length, file.name);
    main.sliceSize = 4;
    main.files = {file.id};
    checksums.file = file.id;
    // Steps by the slice size, giving "abcd" and "efgh". The length is a multiple of 4, so the CRC
    // never reads past the content.
    for (size_t at = 0; at < content.size(); at += 4)
      checksums.slices.push_back({DigestOf(content.substr(at, 4)), engine::Crc32(0, content.data() + at, 4)});
    // Pointer and size come from two separate temporaries; they agree because main does not change
    // between the calls, and both live until Hash returns.
    setId = engine::Md5::Hash(par2::MainBody(main).data(), par2::MainBody(main).size());
  }

  Bytes Packets() const
  {
    Bytes all;
    for (const Bytes& p : {par2::Packet(setId, par2::PacketType::Main, par2::MainBody(main)),
                           par2::Packet(setId, par2::PacketType::FileDescription, par2::FileDescriptionBody(file)),
                           par2::Packet(setId, par2::PacketType::SliceChecksums, par2::SliceChecksumsBody(checksums))})
      all.insert(all.end(), p.begin(), p.end());
    return all;
  }
};

}  // namespace

TEST(Par2Format, BodiesReadBackAsWritten)
{
  const OneVolumeSet set;
  par2::MainPacket main = set.main;
  // With one file counted and two IDs in the body, the parser has to use the count to tell the two
  // lists apart.
  main.otherFiles = {DigestOf("other")};
  const auto readMain = par2::ParseMain(par2::MainBody(main));
  ASSERT_TRUE(readMain);
  EXPECT_EQ(readMain->sliceSize, 4u);
  EXPECT_EQ(readMain->files, main.files);
  EXPECT_EQ(readMain->otherFiles, main.otherFiles);

  // A name of a multiple of 4 bytes has no zero after it.
  for (const std::string name : {"v.00001", "abcd"}) {
    // Only the name changes: the ID still belongs to "v.00001", and the parser is expected to hand
    // it back as written. That name has 7 bytes and so takes one zero of padding, which must not
    // come back as part of it.
    par2::FileDescription file = set.file;
    file.name = name;
    const auto read = par2::ParseFileDescription(par2::FileDescriptionBody(file));
    ASSERT_TRUE(read) << name;
    EXPECT_EQ(read->id, file.id);
    EXPECT_EQ(read->md5, file.md5);
    EXPECT_EQ(read->md5First, file.md5First);
    EXPECT_EQ(read->length, file.length);
    EXPECT_EQ(read->name, name);
  }

  const auto readChecksums = par2::ParseSliceChecksums(par2::SliceChecksumsBody(set.checksums));
  ASSERT_TRUE(readChecksums);
  EXPECT_EQ(readChecksums->file, set.file.id);
  ASSERT_EQ(readChecksums->slices.size(), 2u);
  // The second slice shows that the entries are read 20 bytes apart, 16 of MD5 and 4 of CRC, after
  // the 16 bytes of the file ID.
  EXPECT_EQ(readChecksums->slices[1].md5, set.checksums.slices[1].md5);
  EXPECT_EQ(readChecksums->slices[1].crc, set.checksums.slices[1].crc);
}

// Each body exactly as long as it is, so that a read past its end is one
// past its buffer; lengths cut short keep to multiples of 4, so that only
// the check of the fields' room refuses them.
TEST(Par2Format, MalformedBodiesAreRefused)
{
  const OneVolumeSet set;
  par2::MainPacket two = set.main;
  two.files.push_back(DigestOf("second"));
  const Bytes main = par2::MainBody(two);  // 12 + 2 * 16
  const Bytes file = par2::FileDescriptionBody(set.file);
  const Bytes checksums = par2::SliceChecksumsBody(set.checksums);  // 16 + 2 * 20

  Bytes countPastIds = main, hugeCount = main, noSliceSize = main, oddSliceSize = main;
  // The count stands at offset 8, behind the 8-byte slice size. Three IDs would need 12 + 3 * 16 =
  // 60 bytes, and the body has 44.
  Put32At(countPastIds, 8, 3);
  Put32At(hugeCount, 8, 0xFFFFFFFF);
  // Zero is a multiple of 4, so it needs a refusal of its own, apart from that of 1022 = 4 * 255 +
  // 2.
  Put64At(noSliceSize, 0, 0);
  Put64At(oddSliceSize, 0, 1022);
  // The name starts at 56, after three 16-byte fields and the 8-byte length. With 8 zeros the body
  // is again 64 bytes, as long as the valid one, so only the empty name can refuse it.
  const Bytes noName = Cut(file, 56), zerosForName = Grown(Cut(file, 56), 8);

  enum class Parser { Main, FileDescription, SliceChecksums };
  struct Case {
    const char* what;
    Parser parser;
    Bytes body;
  };
  const Case cases[] = {
      {"main: empty", Parser::Main, {}},
      {"main: shorter than its fixed fields", Parser::Main, Cut(main, 8)},
      {"main: an ID cut short", Parser::Main, Cut(main, main.size() - 4)},
      {"main: a length not a multiple of 4", Parser::Main, Cut(main, main.size() - 1)},
      {"main: more files counted than IDs", Parser::Main, countPastIds},
      {"main: a count of 2^32 - 1", Parser::Main, hugeCount},
      {"main: no slice size", Parser::Main, noSliceSize},
      {"main: a slice size not a multiple of 4", Parser::Main, oddSliceSize},
      {"description: empty", Parser::FileDescription, {}},
      {"description: its digests cut short", Parser::FileDescription, Cut(file, 40)},
      {"description: its length cut short", Parser::FileDescription, Cut(file, 52)},
      {"description: no name", Parser::FileDescription, noName},
      {"description: a name of zeros", Parser::FileDescription, zerosForName},
      {"description: a length not a multiple of 4", Parser::FileDescription, Cut(file, file.size() - 1)},
      {"checksums: empty", Parser::SliceChecksums, {}},
      {"checksums: the file ID cut short", Parser::SliceChecksums, Cut(checksums, 12)},
      {"checksums: a slice cut short", Parser::SliceChecksums, Cut(checksums, checksums.size() - 4)},
      {"checksums: a length not a multiple of 4", Parser::SliceChecksums, Cut(checksums, checksums.size() - 2)},
      {"checksums: a slice and a part", Parser::SliceChecksums, Grown(checksums, 4)},
  };
  for (const Case& c : cases) {
    switch (c.parser) {
    case Parser::Main: EXPECT_FALSE(par2::ParseMain(c.body)) << c.what; break;
    case Parser::FileDescription: EXPECT_FALSE(par2::ParseFileDescription(c.body)) << c.what; break;
    case Parser::SliceChecksums: EXPECT_FALSE(par2::ParseSliceChecksums(c.body)) << c.what; break;
    }
  }
}

// A damaged packet ahead of a whole set is passed over, and the set is read
// from the packets after it; a file of nothing but damaged packets is
// refused as no description of a set.
TEST(Par2Format, DamagedPacketsArePassedOver)
{
  const OneVolumeSet set;
  const Bytes whole = set.Packets();
  const Bytes first = par2::Packet(set.setId, par2::PacketType::Main, par2::MainBody(set.main));

  // Changes the length field alone, in a fresh copy of the main packet at each call.
  const auto withLength = [&](uint64_t length) {
    Bytes p = first;
    Put64At(p, par2::kLengthAt, length);
    return p;
  };
  Bytes badMagic = first, badMd5 = first, unknownType = first, otherSet = first;
  // Flipping one bit makes sure that the byte differs from the valid one, whatever it was.
  badMagic[3] ^= 1;
  badMd5[par2::kHeaderSize] ^= 1;
  // The type lies within the bytes that the packet MD5 covers, so this flip breaks that digest
  // too.
  unknownType[par2::kTypeAt + 9] ^= 1;
  otherSet[par2::kSetIdAt] ^= 1;  // its packet MD5 no longer holds either

  struct Case {
    const char* what;
    Bytes damaged;
    // A packet cut short has to come last, or the bytes of the next packet would fill its missing
    // end.
    bool atEnd;  // after the whole set, not before it
  };
  // The length past the end counts both parts of the file and 4 bytes more, so it is still a
  // multiple of 4 and only the file's size rules it out. Added to an offset of 4 or more, 2^64 - 4
  // would wrap round in 64 bits.
  const Case cases[] = {
      {"a wrong magic", badMagic, false},
      {"a length of 0", withLength(0), false},
      {"a length shorter than a header", withLength(par2::kHeaderSize - 4), false},
      {"a length not a multiple of 4", withLength(first.size() + 2), false},
      {"a length past the file's end", withLength(first.size() + whole.size() + 4), false},
      {"a length of 2^64 - 4", withLength(~uint64_t(3)), false},
      {"a wrong packet MD5", badMd5, false},
      {"an unknown type", unknownType, false},
      {"another set's ID", otherSet, false},
      {"a header cut short at the end", Cut(first, 40), true},
      {"a body cut short at the end", Cut(first, first.size() - 4), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch dir;
    Bytes bytes = c.atEnd ? whole : c.damaged;
    // Both operands are const Bytes lvalues, so the conditional copies nothing and the two
    // iterators belong to the same vector.
    bytes.insert(bytes.end(), (c.atEnd ? c.damaged : whole).begin(), (c.atEnd ? c.damaged : whole).end());
    const fs::path file = dir.Write("v.par2", std::string(bytes.begin(), bytes.end()));
    const auto report = par2::ReadRecoveryFiles({file});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->setId, set.setId);
    EXPECT_EQ(report->sliceSize, 4u);
    ASSERT_EQ(report->volumes.size(), 1u);
    EXPECT_EQ(report->volumes[0].name, "v.00001");
    // The checksums come from the last packet of the set, so finding both slices shows that
    // reading went on through all three.
    EXPECT_EQ(report->volumes[0].checksums.size(), 2u);

    const fs::path alone = dir.Write("alone.par2", std::string(c.damaged.begin(), c.damaged.end()));
    // The same damage without a set beside it must throw; a normal return is recorded as a
    // failure, and the remaining cases still run.
    try {
      par2::ReadRecoveryFiles({alone});
      ADD_FAILURE() << "read a set from nothing but a damaged packet";
    } catch (const plat::FileError& e) {
      EXPECT_EQ(e.Code(), engine::Refused::CannotRecover) << e.what();
    }
  }
}
