#pragma once
// SER::BinPatchData: the chunk stream of a binary patch file (instrument,
// multi, bank, group, preset, snapshot), whatever container holds it.
//
// The packed form is a 222-byte generation-3 patch header followed by the
// chunk stream compressed with FastLZ. Z42BinPatchData opens it, checks it and
// unpacks the stream into memory; readPatchPayload is that check and unpack on
// any open file, shared with the group and zone copy blocks.
//
// The container form is a sound-item container file whose patch item
// (BQVSoundPreset, sound_items.h) keeps the header in its header child and the
// chunk stream, unpacked, in its preset chunk; Z43BinPatchData loads it and
// hands out a read stream on that chunk.
//
// A patch data object does all its checking in its constructor and never
// throws; the status tells the outcome and never changes afterwards. Streams
// handed out by stream() live as long as the object. One thread at a time.

#include "engine/files/patch_header.h"
#include "engine/paths/path.h"

#include "engine/patchio/sound_items.h"

#include "varave/gp/stream.h"

#include <cstdint>
#include <memory>

class BEngine;
class BFileBase;

namespace QV::SND {
class SoundInfo;
}

namespace SER {

// The outcome of opening patch data. The numbers are those the main loader
// reports for a whole load.
namespace PatchDataStatus {
constexpr int32_t kValid = 0;
// Cannot be opened, second magic wrong, no container or no patch item.
constexpr int32_t kWrongKind = 2;
// Digest or CRC wrong, payload short or not unpacking to its stated size.
constexpr int32_t kDamaged = 3;
// Fewer than 222 header bytes, or a stored payload size of 0.
constexpr int32_t kShort = 5;
// The header's minimum reader version is above this program's.
constexpr int32_t kNewerProgramNeeded = 8;
constexpr int32_t kUnfinished = 11;
} // namespace PatchDataStatus

// The largest factor FastLZ expands a block by: a reference of 3 bytes can
// stand for up to 264 (level 1) or many more (level 2) bytes, but a stated
// size beyond this bound is refused before anything is allocated.
constexpr uint64_t kMaxUnpackFactor = 256;

// Reads a packed patch from the file's position: the 222-byte header into
// header (host byte order), then the payload, unpacked into out (opened
// here, rewound, byte order 2 when the header was stored swapped). Checks in
// this order: header length (5), second magic (2), digest (3), minimum
// reader version (8), stored size 0 (5), stored size beyond the bytes left
// or unpacked size 0 or above kMaxUnpackFactor x stored (3), CRC-32 of the
// stored bytes (3), unpack to exactly the stated size (3). Returns the
// status; out holds the stream only for kValid. The file is left just after
// the payload.
int32_t readPatchPayload(BFileBase& file, BPatchHeader& header, QV::GP::MemoryStream& out);

class BinPatchData {
public:
    explicit BinPatchData(BEngine* engine) : engine_(engine) {}
    virtual ~BinPatchData() = default;
    BinPatchData(const BinPatchData&) = delete;
    BinPatchData& operator=(const BinPatchData&) = delete;

    virtual bool isValid() const = 0;
    virtual int32_t status() const { return status_; }
    // Valid while the object lives; only meaningful when isValid.
    virtual QV::GP::Stream& stream() = 0;
    virtual const BPatchHeader& header() const { return header_; }
    // The patch item's sound-info item (its key-0 child); null for the
    // packed form or when the item has none.
    virtual QV::SOUND::SoundInfoItem* soundInfoItem() const { return nullptr; }
    // The 16-byte identifier of a container's patch item; null otherwise.
    virtual const QV::SOUND::Uuid* identifier() const { return nullptr; }

    BEngine* engine() const { return engine_; }

protected:
    BPatchHeader header_;
    int32_t status_ = PatchDataStatus::kUnfinished;
    BEngine* engine_ = nullptr; // not owned; may be null
};

// The packed form.
class Z42BinPatchData final : public BinPatchData {
public:
    // Opens the file the path names and checks it (readPatchPayload). With a
    // sound record, a valid patch's trailing sound-info block (tag
    // 0xB00EE1AE, under 1 MiB, a sound-info document) is read into it; a
    // missing or bad block leaves the record as it was.
    Z42BinPatchData(BEngine* engine, const BPath& path, QV::SND::SoundInfo* soundRecord = nullptr);
    // The same over an already open file (a memory file, a copy block),
    // read from its position.
    Z42BinPatchData(BEngine* engine, BFileBase& file, QV::SND::SoundInfo* soundRecord = nullptr);

    bool isValid() const override { return status_ == PatchDataStatus::kValid; }
    QV::GP::Stream& stream() override { return stream_; }

private:
    QV::GP::MemoryStream stream_;
};

// The container form. Checks in this order: the container loads and holds a
// patch item (2), second magic (2), digest (3), the item's chunk holds bytes
// (3), CRC-32 of those bytes (3), minimum reader version (8). A header stored
// in the other byte order gives a stream with byte order 2, as the packed form.
class Z43BinPatchData final : public BinPatchData {
public:
    Z43BinPatchData(BEngine* engine, const BPath& path);
    // With a target, a valid patch's sound information is copied into the
    // item-form record, or converted into the database record with the
    // header's library number (soundInfoItemToRecord).
    Z43BinPatchData(BEngine* engine, const BPath& path, QV::SOUND::SoundInfoData* infoRecord);
    Z43BinPatchData(BEngine* engine, const BPath& path, QV::SND::SoundInfo* soundRecord);
    ~Z43BinPatchData() override;

    bool isValid() const override { return status_ == PatchDataStatus::kValid && stream_ != nullptr; }
    // Only when isValid.
    QV::GP::Stream& stream() override { return *stream_; }
    QV::SOUND::SoundInfoItem* soundInfoItem() const override;
    const QV::SOUND::Uuid* identifier() const override;

    // The loaded container; its patch item is set once the container loaded.
    BQVSRepository& repository() { return repository_; }

private:
    void open(const BPath& path, QV::SOUND::SoundInfoData* infoRecord, QV::SND::SoundInfo* soundRecord);

    BQVSRepository repository_;
    QV::GP::Stream* stream_ = nullptr; // the patch item's chunk stream
};

// The checks of the container form on a loaded repository (patchItem found
// there): header copied into header in host order, then as Z43BinPatchData.
// The status; swapped tells whether the header was stored in the other order.
int32_t checkContainerPatch(BQVSRepository& repository, BPatchHeader& header, bool& swapped);

// The file class of a binary patch file: 1 to 3 for the generation of its
// patch header, 4 for a sound-item container file (its first bytes are a
// container item header, as the registered header reader sees it), else 0
// (not a patch file, cannot be opened, or a folder).
int patchFileClass(const BPath& path);

// The patch data of a file class: 3 (a generation-3 patch header) gives the
// packed form, 4 (a sound-item container file) the container form; any other
// class null. A sound record, when given, receives the patch's sound
// information (see the two constructors).
std::unique_ptr<BinPatchData> makeBinPatchData(int fileClass, BEngine* engine, const BPath& path,
                                               QV::SND::SoundInfo* soundRecord = nullptr);

} // namespace SER
