#pragma once
// The records of an instrument's state outside its object tree: the group
// snapshot, the snapshot metadata and the snapshot's group list. The
// instrument snapshot (BSnapshot, engine/model/snapshot.h) and the save
// settings (SaveSettings, engine/model/bank.h) keep their classes; their
// payloads are read and written in snapshot_records.cpp.
//
// BSnapshot payload (only with an instrument): the group list chunk, the
// instrument's own insert effect array, its send effect array, its 16
// buses, then the persistent-variable lists of its first five script slots.
//
// Threads: the thread of the read or write; the instrument is locked by the
// caller (slot lock) or not live.

#include "engine/paths/path.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/serializable.h"

#include "varave/gp/stream.h"

#include <cstdint>
#include <string>

class BGroup;
class BSnapshot;

// The part of a group's state a snapshot holds. Chunk 80, versions 1 and 2:
// f32 volume, f32 pan, f32 tune (an exponent of 2), bool keyTracking,
// reverse, releaseTrigger, releaseTriggerNoteMonophonic, i32 rlsTrigCounter,
// i32 interpQuality (0 .. 2), the group's insert effect array, source mode,
// bool flagA, flagB, its internal and external modulator arrays, and
// (version 2) bool groupPurged. Everything but the first three and the last
// is read straight into the group; those four are this object's members,
// taken from the group before a write and given to it after a read.
class BGroupSnapshot final : public SER::BSerializable {
public:
    // Null: a snapshot bound to no group, which can be neither read nor
    // written (SER::BWrongValue).
    explicit BGroupSnapshot(BGroup* group) noexcept
        : group_(group)
    {
    }

    uint16_t chunkId() const override;
    uint16_t version() const override;
    // Volume and pan as they are, the tune factor as its base-2 logarithm,
    // the purge state.
    void prepareWrite(SER::WriteContext& context) override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    BGroup* group() const noexcept { return group_; }

    float volume = 0.5f;
    float pan = 0.0f;
    float tune = 0.0f; // log2 of the group's tune factor
    bool groupPurged = false;

private:
    BGroup* group_;
};

// Chunk 81, version 1: the instrument file path (a reference into file table
// 1 under the path-saving mode), the library text and the instrument name
// (wide texts).
class BSnapshotMetaData final : public SER::BSerializable {
public:
    uint16_t chunkId() const override;
    uint16_t version() const override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Sets both names (null: "").
    void setNames(const char* library, const char* instrument);
    // True when both names equal these byte for byte (null: "").
    bool matches(const char* library, const char* instrument) const;

    BPath instrumentPath;
    std::string libraryName; // UTF-8
    std::string instrumentName; // UTF-8
};

namespace SER {

// Chunk 51 of a snapshot: i32 count, then one BGroupSnapshot record per
// group of the instrument, in index order. Reading binds each stored record
// to the group of that index; records beyond the instrument's groups are
// read into a temporary group and dropped, and groups beyond the stored
// count keep their settings. A negative count, or one the chunk cannot
// hold, throws SER::BWrongValue or SER::BStreamBadRead.
void writeSnapshotGroups(BSnapshot& snapshot, QV::GP::Stream& stream, WriteContext& context);
void readSnapshotGroups(QV::GP::Stream& stream, BSnapshot& snapshot, ReadContext& context);

} // namespace SER
