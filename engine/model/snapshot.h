#pragma once
// BSnapshot: the serialisable view of an instrument's sound settings (its
// groups, effect chains and script state) through which a snapshot is
// written and read back. Every program carries one; the snapshot reader also
// makes free-standing ones without a program. Chunk 79, version 1, not
// structured. The stored payload belongs to the snapshot files; this class
// holds the fields, the version check, the script-value hooks around a write
// and a read, and the re-synchronisation after a read.
//
// A process-wide counter is raised by every construction, so that the
// snapshot panel notices new snapshot objects.
//
// Threads: control thread.

#include "engine/text/bstring.h"
#include "engine/paths/path.h"
#include "engine/serialisation/serializable.h"
#include "sound/qvsound/item.h"
#include "sound/qvsound/sound_info_data.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class BProgram;

class BSnapshot : public SER::BSerializable {
public:
    // Script slots a snapshot keeps values for.
    static constexpr int32_t kScriptSlots = 5;

    // Null makes a free-standing snapshot. Raises the snapshot counter.
    explicit BSnapshot(BProgram* program);
    // path, text, the attachment, container, data; the program is untouched.
    ~BSnapshot() override;
    BSnapshot(const BSnapshot&) = delete;
    BSnapshot& operator=(const BSnapshot&) = delete;

    // The snapshot-list generation: raised by every snapshot constructed
    // (a new instrument) and by every snapshot file saved or deleted, so
    // that each strip showing a folder's files reads it again.
    static uint32_t counter() noexcept;
    static void noteFilesChanged() noexcept;

    uint16_t chunkId() const override;
    uint16_t version() const override;
    // For each of the first five script slots with a processor: its stored
    // variables become the processor's current values. Needs a program.
    void prepareWrite(SER::WriteContext& context) override;
    // Empties the stored variables of those script slots; nothing without a
    // program.
    void prepareRead(SER::ReadContext& context) override;
    // Rebuilds the program's modulator and effect objects from what was
    // read; nothing without a program.
    void finishRead(uint16_t storedVersion, SER::ReadContext& context) override;
    // Version 1 only (SER::BUnknownVersion otherwise); without a program
    // nothing is consumed. The payload (engine/patchio/records/snapshot_records.h)
    // goes straight into the program's groups, effect arrays, buses and
    // script slots.
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    // Writes nothing without a program.
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // The 16-byte identifier kept in the attachment; null clears it.
    void setIdentifier(const uint8_t* identifier);
    const uint8_t* identifier() const noexcept { return attachment ? attachment->data() : nullptr; }

    // --- Identity and folders (engine/patchio/snapshot_identity.cpp) ---
    // All need a program: without one the names are empty and the folders
    // false.
    // The name of the program's content library from the registry; without
    // a library id the product's name "Zantrel". A library that is not
    // registered gives the library name the program stored, else "Zantrel".
    std::string libraryName() const;
    // The program's name.
    std::string instrumentName() const;
    // userContentRoot / library name / instrument name. False when the
    // documents folder cannot be determined.
    bool userSnapshotFolder(BPath& out) const;
    // Library instruments only: the library's content folder / "Snapshots"
    // / the program's factory snapshot sub-path when it is set, else the
    // instrument name, and then the folder must exist. False, with `out`
    // cleared, otherwise.
    bool factorySnapshotFolder(BPath& out) const;
    // Appends the library name and the instrument name as two folders.
    bool appendLibraryAndInstrument(BPath& path) const;
    // The name of the snapshot last loaded or saved ("" when none).
    const char* currentName() const noexcept { return text.text() ? text.text() : ""; }
    // Sets it, and the program's copy.
    void setCurrentName(const char* name);

    QV::SOUND::SoundInfoData data;
    bool mark = false;
    QV::SOUND::Container container;
    std::unique_ptr<std::array<uint8_t, 16>> attachment;
    BProgram* program;
    // The snapshot's name.
    BString text;
    // The file last read from or written to.
    BPath path;
    int32_t flags = 0;
};
