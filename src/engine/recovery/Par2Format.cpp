/*
 * Turns packet structures into bytes and back. Packet puts a header before a finished body and
 * then fills in the MD5 of everything from the set ID on; a recovery slice gets only its header
 * and exponent here, and its MD5 through SetPacketMd5 once the slice has been hashed. For reading,
 * ReadHeader picks out the fields, Frames judges the length, and the Parse functions check a
 * body's size before they touch its fields. The packet MD5 is read but not compared here.
 */
#include "engine/recovery/Par2Format.h"

#include <algorithm>
#include <cstring>

namespace engine::par2 {

namespace {


// The rows stand in the order of PacketType, because TypeField indexes them by the enum's value
// and TypeOf turns the index back into one. The explicit 16 keeps the zeros inside the literals,
// where a length found by scanning would stop.
constexpr std::string_view kTypes[] = {
    {"PAR 2.0\0Main\0\0\0\0", 16}, {"PAR 2.0\0FileDesc", 16}, {"PAR 2.0\0IFSC\0\0\0\0", 16},
    {"PAR 2.0\0RecvSlic", 16},     {"PAR 2.0\0Creator\0", 16},
};

void Put64(std::vector<uint8_t>& out, uint64_t v)
{
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void PutDigest(std::vector<uint8_t>& out, const Md5Digest& d)
{
  out.insert(out.end(), d.begin(), d.end());
}

// Text padded with zeros to a multiple of 4 bytes.
void PutPadded(std::vector<uint8_t>& out, std::string_view text)
{
  out.insert(out.end(), text.begin(), text.end());
  // The outer remainder keeps a text of 8 bytes at 8 instead of 12; one of 5 gets 3 zeros. The
  // padding counts from the text's own start.
  out.resize(out.size() + (4 - text.size() % 4) % 4, 0);
}

Md5Digest GetDigest(const uint8_t* p)
{
  Md5Digest d;
  std::memcpy(d.data(), p, d.size());
  return d;
}

// The header with everything but the packet MD5, which covers the set ID, the
// type and the body.
std::vector<uint8_t> HeaderWithoutMd5(const Md5Digest& setId, PacketType type, uint64_t bodySize)
{
  std::vector<uint8_t> header(kMagic.begin(), kMagic.end());
  Put64(header, kHeaderSize + bodySize);
  // Leaves 16 zero bytes from kPacketMd5At on, which SetPacketMd5 overwrites later without moving
  // anything.
  header.resize(kSetIdAt, 0);
  PutDigest(header, setId);
  const std::string_view field = TypeField(type);
  header.insert(header.end(), field.begin(), field.end());
  return header;
}

}  // namespace

uint64_t Get64(const uint8_t* p)
{
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

uint32_t Get32(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string_view TypeField(PacketType type)
{
  return kTypes[size_t(type)];
}

PacketType TypeOf(const uint8_t* field)
{
  for (size_t t = 0; t < std::size(kTypes); ++t)
    if (std::memcmp(field, kTypes[t].data(), 16) == 0) return PacketType(t);
  return PacketType::Unknown;
}

bool IdLess(const Md5Digest& a, const Md5Digest& b)
{
  // Compared from the last byte down, as the last is the most significant: an ID ending in 01
  // sorts before one ending in 02, whatever their first bytes are.
  return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
}

Md5Digest FileId(const Md5Digest& md5First, uint64_t length, std::string_view name)
{
  Md5 md5;
  md5.Update(md5First.data(), md5First.size());
  uint8_t size[8];
  for (int i = 0; i < 8; ++i) size[i] = uint8_t(length >> (8 * i));
  md5.Update(size, sizeof size);
  // The name goes in without the zeros that pad it in the description's body, so an ID must be
  // checked against the parsed name.
  md5.Update(name.data(), name.size());
  return md5.Final();
}

std::vector<uint8_t> MainBody(const MainPacket& main)
{
  std::vector<uint8_t> body;
  Put64(body, main.sliceSize);
  // Only the recoverable files are counted; ParseMain finds the number of the others from the
  // body's size.
  Put32(body, uint32_t(main.files.size()));
  for (const Md5Digest& id : main.files) PutDigest(body, id);
  for (const Md5Digest& id : main.otherFiles) PutDigest(body, id);
  return body;
}

std::vector<uint8_t> FileDescriptionBody(const FileDescription& file)
{
  std::vector<uint8_t> body;
  PutDigest(body, file.id);
  PutDigest(body, file.md5);
  PutDigest(body, file.md5First);
  Put64(body, file.length);
  PutPadded(body, file.name);
  return body;
}

std::vector<uint8_t> SliceChecksumsBody(const SliceChecksums& checksums)
{
  std::vector<uint8_t> body;
  PutDigest(body, checksums.file);
  for (const SliceChecksum& s : checksums.slices) {
    PutDigest(body, s.md5);
    Put32(body, s.crc);
  }
  return body;
}

std::vector<uint8_t> CreatorBody(std::string_view creator)
{
  std::vector<uint8_t> body;
  PutPadded(body, creator);
  return body;
}

std::vector<uint8_t> Packet(const Md5Digest& setId, PacketType type, const std::vector<uint8_t>& body)
{
  std::vector<uint8_t> packet = HeaderWithoutMd5(setId, type, body.size());
  packet.insert(packet.end(), body.begin(), body.end());
  SetPacketMd5(packet, Md5::Hash(packet.data() + kSetIdAt, packet.size() - kSetIdAt));
  return packet;
}

std::vector<uint8_t> RecoverySliceHeader(const Md5Digest& setId, uint32_t exponent, uint64_t sliceSize)
{
  // The length counts the exponent's 4 bytes and the whole slice, although the slice is not
  // appended here.
  std::vector<uint8_t> header = HeaderWithoutMd5(setId, PacketType::RecoverySlice, 4 + sliceSize);
  Put32(header, exponent);
  return header;
}

void SetPacketMd5(std::vector<uint8_t>& header, const Md5Digest& md5)
{
  std::copy(md5.begin(), md5.end(), header.begin() + kPacketMd5At);
}

std::optional<MainPacket> ParseMain(const std::vector<uint8_t>& body)
{
  // 12 bytes of slice size and count precede the IDs: a body of 60 bytes holds (60 - 12) / 16 = 3.
  if (body.size() < 12 || (body.size() - 12) % 16 != 0) return std::nullopt;
  MainPacket main;
  main.sliceSize = Get64(body.data());
  const uint32_t count = Get32(body.data() + 8);
  const size_t ids = (body.size() - 12) / 16;
  // With 3 IDs and a count of 2 the third goes to otherFiles, while a count of 4 is refused. A
  // slice size of zero would end in a division by zero when offsets are turned into slices.
  if (count > ids || main.sliceSize == 0 || main.sliceSize % 4 != 0) return std::nullopt;
  for (size_t i = 0; i < ids; ++i)
    (i < count ? main.files : main.otherFiles).push_back(GetDigest(body.data() + 12 + 16 * i));
  return main;
}

std::optional<FileDescription> ParseFileDescription(const std::vector<uint8_t>& body)
{
  if (body.size() < 56 || body.size() % 4 != 0) return std::nullopt;
  FileDescription file;
  file.id = GetDigest(body.data());
  file.md5 = GetDigest(body.data() + 16);
  file.md5First = GetDigest(body.data() + 32);
  file.length = Get64(body.data() + 48);
  const auto* name = reinterpret_cast<const char*>(body.data() + 56);
  // The length is bounded because a name that fills its body to the last byte has no zero after
  // it.
  file.name.assign(name, strnlen(name, body.size() - 56));
  if (file.name.empty()) return std::nullopt;
  return file;
}

std::optional<SliceChecksums> ParseSliceChecksums(const std::vector<uint8_t>& body)
{
  if (body.size() < 16 || (body.size() - 16) % 20 != 0) return std::nullopt;
  SliceChecksums checksums;
  checksums.file = GetDigest(body.data());
  for (size_t at = 16; at < body.size(); at += 20)
    checksums.slices.push_back({GetDigest(body.data() + at), Get32(body.data() + at + 16)});
  return checksums;
}

void AddZeros(Md5& md5, uint64_t n)
{
  static const uint8_t zeros[4096] = {};
  for (; n > 0;) {
    const size_t step = n < sizeof zeros ? size_t(n) : sizeof zeros;
    md5.Update(zeros, step);
    n -= step;
  }
}

bool PacketHeader::Frames(uint64_t room) const
{
  // The shortest length that passes is 68. ReadHeader takes the length as it finds it, so this
  // must hold before the length is relied on.
  return magic && length >= kHeaderSize + 4 && length % 4 == 0 && length <= room;
}

PacketHeader ReadHeader(const uint8_t* bytes)
{
  PacketHeader h;
  h.magic = std::memcmp(bytes, kMagic.data(), kMagic.size()) == 0;
  h.length = Get64(bytes + kLengthAt);
  std::memcpy(h.packetMd5.data(), bytes + kPacketMd5At, h.packetMd5.size());
  std::memcpy(h.setId.data(), bytes + kSetIdAt, h.setId.size());
  h.type = TypeOf(bytes + kTypeAt);
  return h;
}

}  // namespace engine::par2
