#pragma once
// Snapshots seen from outside the snapshot file format: which instrument a
// snapshot belongs to, where user and factory snapshots live, and the
// services through which snapshot files are read and applied (installed by
// the snapshot file layer; the defaults read nothing).
//
// The members of BSnapshot (engine/model/snapshot.h) and BSnapshotMetaData
// (engine/patchio/records/snapshot_records.h) declared for this are defined in
// snapshot_identity.cpp.
//
// Threads: control thread; the services' own rules below.

#include "engine/paths/path.h"

#include <cstdint>
#include <string>

class BEngine;
class BProgram;
class BSnapshotMetaData;

// The library name of an instrument that comes from no content library.
inline constexpr const char* kProductLibraryName = "Zantrel";
// Snapshot files: the extension, and the labels of the file dialogs.
inline constexpr const char* kSnapshotExtension = "zqsn";
inline constexpr const char* kSnapshotFileLabel = "ZQSN File";
inline constexpr const char* kSnapshotFilesLabel = "ZQSN Files";
// The library id under which extended library codes are registered.
inline constexpr uint16_t kExtendedLibraryId = 0x7FFF;

class SnapshotFileServices {
public:
    virtual ~SnapshotFileServices() = default;
    // The display name of the content library registered as (libraryId,
    // subId). Default: sub-id 0 through the patch code's registry lookup
    // (findContentLibrary), other sub-ids are not known.
    virtual bool contentLibraryName(uint32_t libraryId, int32_t subId, std::string& name);
    // Reads only the identity of the snapshot file at `path`. Default false.
    virtual bool readSnapshotFile(BEngine& engine, const BPath& path, BSnapshotMetaData& metadata);
    // Applies the snapshot file at `path` to the instrument at `address`.
    // Default -1 (nothing applied).
    virtual int32_t loadSnapshotFile(BEngine& engine, const BPath& path, int32_t address);
    // Lets the user look for a file that is missing, starting in the folder
    // of `path`; true with `path` set to the file found. Default false.
    virtual bool searchMissingFile(BEngine& engine, BPath& path);
};

// The installed services (the defaults when none is). Set once at start-up,
// or by a test; the caller keeps the object alive while it is installed.
SnapshotFileServices& snapshotFileServices();
void setSnapshotFileServices(SnapshotFileServices* services);

// The user's documents folder + "Quorvane" + "User Content", looked up once;
// the empty path when the documents folder cannot be determined.
BPath userContentRoot();

// The content folder of the instrument's library: (0x7FFF, extended code)
// when the instrument has an extended library code, else (library id, 0);
// the empty path when it has no library or that is not registered.
BPath instrumentLibraryFolder(const BProgram& program);

// The instrument file a snapshot of `program` names: its own file when that
// exists; else, for a library instrument whose library is registered, the
// library's "Instruments" folder / <instrument name>.zqi when that exists.
// False, with `out` cleared, otherwise.
bool locateInstrumentFile(const BProgram& program, BPath& out);

// True when the path's extension is "zqsn" in any mix of cases.
bool isSnapshotFilePath(const BPath& path);
