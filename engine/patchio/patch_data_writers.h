#pragma once
// The writers of patch data outside whole patch files:
// - packed patch data: a 222-byte patch header followed by the chunk stream
//   compressed with FastLZ, and optionally a sound-info block, as group and
//   zone copies and plain patch files carry it (read back by
//   readPatchPayload);
// - the patch item of a sound-item container: its chunk stream is the
//   item's data, its header lives in the item's header child;
// - the undo snapshot: a container file holding one instrument, written each
//   time the instrument changes.
//
// Control thread; never while the audio thread reads the objects written.

#include "engine/paths/path.h"
#include "engine/files/patch_header.h"

#include "varave/gp/stream.h"

#include <cstdint>

class BEngine;
class BFileBase;
class BQVSoundPreset;

namespace QV::SND {
class SoundInfo;
}
namespace QV::SOUND {
class SoundInfoData;
}

namespace SER {

// The work buffer the compressor gets for a stream of length bytes:
// max(66, length x 1.05 in single precision, truncated). Every FastLZ block
// of such a stream fits.
uint32_t compressedWorkBufferSize(uint32_t length);

// Compresses the length bytes of the chunk stream (level 1 below 65,536
// bytes, level 2 from there on), fills the header's stored size (4), minimum
// reader version (46), CRC-32 of the compressed bytes (182), unpacked size
// (186) and last its digest, then writes the 222 header bytes and the
// compressed bytes to output at its position. A sound record that is given
// and not empty follows as a sound-info block (writeSoundInfoBlock: u32
// 0xB00EE1AE, u16 0x0101, u16 12, u32 n and the n bytes of its sound-info
// document, n below 1 MiB, the most a reader accepts). False, with the header unchanged, for an empty stream;
// false when output did not take every byte or the document is too large.
bool writeCompressedPatchData(BFileBase& output, BPatchHeader& header, const uint8_t* stream, uint32_t length,
                              const QV::SND::SoundInfo* soundInfo = nullptr);
// The same for the bytes written so far into a memory stream (its data up
// to its position).
bool writeCompressedPatchData(BFileBase& output, BPatchHeader& header, QV::GP::MemoryStream& source,
                              const QV::SND::SoundInfo* soundInfo = nullptr);

// Completes a container patch item whose data (the chunk stream in its
// preset chunk) the caller has written and finished: when the content
// library the header names (library id appVersionHex, sub-id 0) is
// registered, sets the minimum reader version (46), the CRC-32 of the item's
// data (182, when it has data) and the digest, copies the 222 header bytes
// into the item's header child, and copies the sound information, when
// given, into the item's sound-info entry. False, with the item and header
// unchanged, when no such library is registered or the item has no header
// child.
bool finishPatchItem(BEngine* engine, BQVSoundPreset& item, BPatchHeader& header,
                     const QV::SOUND::SoundInfoData* soundInfo);

// finishPatchItem, but the item's sound information is derived from the
// content library: the record's fields with the library's bank chain
// (soundInfoFromLibrary with the header's library number), when the record
// is given and the item has a sound-info entry. True also when that
// conversion fails (the item keeps its sound information then).
bool finishPatchItemWithLibraryInfo(BEngine* engine, BQVSoundPreset& item, BPatchHeader& header,
                                    const QV::SND::SoundInfo* soundInfo);

// The header part of finishPatchItem without the library check: 46, 182
// and the digest, copied into the item's header child. False, changing
// nothing, when the item has no header child.
bool sealPatchItemHeader(BQVSoundPreset& item, BPatchHeader& header);

// Writes the undo snapshot of the instrument at `address` (0 .. 8191) to
// `undoFile`: a sound-item container with one patch item (an instrument
// patch) holding the instrument, its rack slot's save settings and the file
// table. The header carries the library id and flags of the last instrument
// of the rack that has a library id (both 0 when none has). The file is
// written beside its place and renamed over it when complete, so a failed
// write leaves the previous undo file as it was. The instrument's library
// flags and snapshot mark are the same afterwards on every path. Runs under
// the repository lock. 0 on success, -1 when there is no instrument there,
// a record cannot be written or the file cannot be saved.
int32_t writeUndoSnapshot(BEngine& engine, int32_t address, const BPath& undoFile);

} // namespace SER
