// Byte layout of a DAT archive file: header, block chains, directory nodes
// and entries. docs/formats.md draws the same layout; the reader and the
// writer both take their numbers from here.
#pragma once

#include <cstdint>

#include "stavemoor/dat/directory.h"

namespace stavemoor::dat::format {

// The header sits after 320 bytes that nothing reads.
inline constexpr std::uint64_t kHeaderOffset = 320;
// 15 u32 fields + 16-byte version_string + u32 version_minor.
inline constexpr std::uint64_t kHeaderSize = 15 * 4 + 16 + 4;
inline constexpr std::uint64_t kBlockSizeFieldOffset = kHeaderOffset + 4;
inline constexpr std::uint64_t kRootOffsetFieldOffset = kHeaderOffset + 32;

// Every block starts with a u32 link: the file offset of the next block, 0 in the last.
inline constexpr std::uint32_t kBlockLinkSize = 4;
// Smallest block that carries payload; smaller ones are refused at open.
inline constexpr std::uint32_t kMinBlockSize = kBlockLinkSize + 1;

// A directory node: 62 branch pointers, an entry count, room for 61 entries.
inline constexpr std::uint32_t kBranchCount = 62;
inline constexpr std::uint32_t kMaxNodeEntries = kBranchCount - 1;
inline constexpr std::uint32_t kEntrySize = 6 * 4;
inline constexpr std::uint32_t kEntryCountOffset = kBranchCount * 4;
inline constexpr std::uint32_t kFirstEntryOffset = kEntryCountOffset + 4;
inline constexpr std::uint32_t kNodeSize = kFirstEntryOffset + kMaxNodeEntries * kEntrySize;
static_assert(kNodeSize == 1716);

// Field offsets inside one 24-byte entry.
inline constexpr std::uint32_t kEntryFlagsOffset = 0;
inline constexpr std::uint32_t kEntryIdOffset = 4;
inline constexpr std::uint32_t kEntryOffsetOffset = 8;
inline constexpr std::uint32_t kEntrySizeOffset = 12;

using dat::kCompressedFlag;  // in directory.h, beside the entry it marks

}  // namespace stavemoor::dat::format
