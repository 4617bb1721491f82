#pragma once
// Snapshot files (".zqsn"): a sound-item container whose patch item (patch
// kind 7, the instrument's library id) holds three chunks: the snapshot's
// metadata (81: instrument file, library text, instrument name), the
// instrument's BSnapshot (79) and the file table (75). The item's sound
// information names the snapshot and carries its bank chain.
//
// SnapshotFiles is the production SnapshotFileServices (snapshot_identity.h):
// installSnapshotFiles puts it in place of the defaults at start-up.
//
// Threads: the caller's. Saves run under the repository lock and take no
// engine lock; loads hold the rack slot's engine lock from the first read to
// the last follow-up.

#include "engine/patchio/snapshot_identity.h"

#include <cstdint>
#include <string>
#include <vector>

class BEngine;
class BQVSRepository;
class BSnapshotMetaData;

namespace SER {
class BSerializable;
}

inline constexpr const char* kSnapshotNotSavedText = "could not save snapshot";
inline constexpr const char* kSnapshotNotAllowedText = "This snapshot could not be loaded!";
inline constexpr const char* kSnapshotUnreadableText = "Could not read snapshot";
// The library whose snapshots show under the product's name.
inline constexpr const char* kSnapshotFactoryLibrary = "Zantrel Factory Library";

// The sound information's bank chain of a snapshot: library text (the
// product's name for the factory library), the first bank of the
// instrument unless it is empty or equals the library, the instrument name.
// `library` becomes the text the metadata stores.
std::vector<std::string> snapshotBankChain(std::string& library, const std::string& firstBank,
                                           const std::string& instrument);

// Fills a fresh repository with the snapshot item of the instrument at
// `address` without saving it; false when nothing was written (no
// instrument, no instrument file on disk, a record that failed).
bool writeSnapshotData(BEngine& engine, int32_t address, BQVSRepository& repository, const std::string& name);
// Writes the snapshot of the instrument at `address` to `path` (complete or
// not at all). Always 0; on failure no file is left at the path and the user
// sees "could not save snapshot".
int32_t saveSnapshotFile(BEngine& engine, const BPath& path, int32_t address);
// Applies the snapshot file to the instrument at `address` (0 .. 8191). 0
// when applied; -1 for a missing file, another address, a file that is not
// a snapshot, or a read that failed (with its message).
int32_t loadSnapshotFile(BEngine& engine, const BPath& path, int32_t address);
// Whether the file is a snapshot file the loader can take: a sound-item
// container whose patch data is valid and of the snapshot kind. Reads only
// the header; tells nothing to the user.
bool holdsSnapshot(BEngine& engine, const BPath& path);
// Reads the snapshot file's first chunk into `object` (its metadata). False
// for a missing file, a patch of another kind or a read that failed; true,
// with `object` untouched, for a file that is no sound-item container or
// whose patch data is not valid.
bool readSnapshotFile(BEngine& engine, const BPath& path, SER::BSerializable& object);

// What the host is told after snapshot loads: the sound information of the
// only loaded instrument (event 17; no bytes when the rack holds another
// number of instruments, or a bank), and that all parameters changed (event
// 6). The default tells nothing; the host installs its own.
class SnapshotHostEvents {
public:
    virtual ~SnapshotHostEvents() = default;
    virtual void soundInformation(const uint8_t* bytes, uint32_t count);
    virtual void snapshotApplied();
};
SnapshotHostEvents* snapshotHostEvents();
void setSnapshotHostEvents(SnapshotHostEvents* events);

// Sends event 17 (see SnapshotHostEvents); `skip` sends it without data.
// `useSnapshotItem`: the snapshot's sound-info item instead of the
// instrument's own, when the snapshot holds one.
void publishSoundInfo(BEngine& engine, bool skip, bool useSnapshotItem);

class SnapshotFiles final : public SnapshotFileServices {
public:
    bool readSnapshotFile(BEngine& engine, const BPath& path, BSnapshotMetaData& metadata) override;
    int32_t loadSnapshotFile(BEngine& engine, const BPath& path, int32_t address) override;
};

// Installs one process-wide SnapshotFiles.
void installSnapshotFiles() noexcept;
