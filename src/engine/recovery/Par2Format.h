#pragma once
// The packets of PAR 2.0 recovery files: what each holds, how it is written
// (header, packet MD5) and read back. Every number is little-endian; every
// packet is a 64-byte header and a body of a multiple of 4 bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/digest/Md5.h"

namespace engine::par2 {

inline constexpr size_t kHeaderSize = 64;
// Magic, length, packet MD5, recovery set ID, type: where each begins.
inline constexpr size_t kLengthAt = 8, kPacketMd5At = 16, kSetIdAt = 32, kTypeAt = 48;
inline constexpr std::string_view kMagic{"PAR2\0PKT", 8};
// The bytes that a file ID and the first-bytes digest of a file cover.
inline constexpr uint64_t kFirstBytes = 16384;

enum class PacketType { Main, FileDescription, SliceChecksums, RecoverySlice, Creator, Unknown };

// The 16 bytes of the type field.
std::string_view TypeField(PacketType type);
PacketType TypeOf(const uint8_t* field);

// A packet's header as read: the fields of its first kHeaderSize bytes.
struct PacketHeader {
  bool magic = false;  // it begins with kMagic
  uint64_t length = 0;  // of the whole packet, header included
  Md5Digest packetMd5{};  // over what follows setId, the body included
  Md5Digest setId{};
  PacketType type = PacketType::Unknown;

  // Whether it frames a packet of at least a 4-byte body within room bytes
  // from its start.
  bool Frames(uint64_t room) const;
};
// The header of the kHeaderSize bytes at bytes.
PacketHeader ReadHeader(const uint8_t* bytes);

// The order par2cmdline sorts file IDs in: as 128-bit little-endian numbers.
bool IdLess(const Md5Digest& a, const Md5Digest& b);

struct MainPacket {
  uint64_t sliceSize = 0;
  std::vector<Md5Digest> files;       // of the recovery set, sorted by IdLess
  std::vector<Md5Digest> otherFiles;  // described but not recoverable
};

struct FileDescription {
  Md5Digest id{};
  Md5Digest md5{};       // of the whole file
  Md5Digest md5First{};  // of its first kFirstBytes (the whole file if shorter)
  uint64_t length = 0;
  std::string name;    // UTF-8, '/' between folders
};

// The file ID: the MD5 of the first bytes' digest, the length and the name.
Md5Digest FileId(const Md5Digest& md5First, uint64_t length, std::string_view name);

struct SliceChecksum {
  Md5Digest md5{};  // of the slice, zero-padded to the slice size
  uint32_t crc = 0;
};

struct SliceChecksums {
  Md5Digest file{};
  std::vector<SliceChecksum> slices;
};

// Bodies of the packets.
std::vector<uint8_t> MainBody(const MainPacket& main);
std::vector<uint8_t> FileDescriptionBody(const FileDescription& file);
std::vector<uint8_t> SliceChecksumsBody(const SliceChecksums& checksums);
std::vector<uint8_t> CreatorBody(std::string_view creator);

// A whole packet: the header before body.
std::vector<uint8_t> Packet(const Md5Digest& setId, PacketType type, const std::vector<uint8_t>& body);

// The header of a recovery-slice packet and the exponent that begins its
// body; the slice follows. Its packet MD5 runs over what follows
// kSetIdAt and the slice, fed as the slice is made: SetPacketMd5 puts it in.
std::vector<uint8_t> RecoverySliceHeader(const Md5Digest& setId, uint32_t exponent, uint64_t sliceSize);
void SetPacketMd5(std::vector<uint8_t>& header, const Md5Digest& md5);

// The bodies read back; none when a body is malformed.
std::optional<MainPacket> ParseMain(const std::vector<uint8_t>& body);
std::optional<FileDescription> ParseFileDescription(const std::vector<uint8_t>& body);
std::optional<SliceChecksums> ParseSliceChecksums(const std::vector<uint8_t>& body);

// Little-endian fields, as every number of the format is written.
uint64_t Get64(const uint8_t* p);
uint32_t Get32(const uint8_t* p);

// n zero bytes, as a slice is padded.
void AddZeros(Md5& md5, uint64_t n);

}  // namespace engine::par2
