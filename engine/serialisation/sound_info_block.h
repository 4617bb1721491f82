#pragma once
// The sound-info block that patch files carry after their patch data:
//   0 u32 0xB00EE1AE, 4 u16 0x0101, 6 u16 12 (the head's size),
//   8 u32 n (below 0x100000), 12 n bytes: a "soundinfo" document.
// Written little-endian; read in either byte order of its head.
//
// Threads: any; the XML layer must be started.

#include <cstdint>

class BFileBase;

namespace QV::SND {
class SoundInfo;
}

constexpr uint32_t kSoundInfoBlockMagic = 0xB00EE1AE;
constexpr uint32_t kSoundInfoBlockHeadSize = 12;
// Documents of this many bytes or more are refused.
constexpr uint32_t kSoundInfoBlockLimit = 0x100000;

// Appends a block with the record's document at the stream's position;
// byteCount becomes 12 + n. 0, or 4 (byteCount 0) when the stream did not
// take every byte.
int32_t writeSoundInfoBlock(const QV::SND::SoundInfo& info, BFileBase& stream, uint32_t& byteCount);
// Reads a block at the file's position into the record: 0, or 3 when its
// head, its length (at least 0x100000, or past the end of the file) or its
// document is bad; the record is left as it was then.
int32_t readSoundInfoBlock(BFileBase& file, QV::SND::SoundInfo& info);
