#pragma once
// File-system operations on FileName records: existence, information and
// size (information with times: file_info.h), folders, deleting, copying and moving, the trash, empty files,
// whole-file locks, free space and the elevated write channel.
//
// Nothing here throws or reports text: each operation returns false, 0 for
// sizes and free space, on failure. Names in POSIX form reach the disk as they
// are; a name in Windows form reaches it with "/" separators once its drive
// (when it has one) is in the volume list, and never touches the disk when the
// drive is missing, so absent removable media raise no prompt.
// All operations are reentrant; the elevated write channel serialises its
// callers itself.

#include "varave/gp/file_name.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace QV::GP {

class IStorage;

enum FileAttributeBits : uint32_t {
    kAttributeReadOnly = 1u << 0,
    kAttributeHidden = 1u << 1, // the name starts with "."
    kAttributeSystem = 1u << 2, // never set here
};

// --- Hooks for the services this layer calls but does not own ---------------

// The volume list: which drive roots ("C:", upper-case) exist, and whether a
// name's volume is ready.
class IVolumeList {
public:
    virtual ~IVolumeList() = default;
    virtual bool isDriveListed(const std::string& upperRoot) = 0;
    virtual bool volumeIsReady(const FileName& name) = 0;
};

// The elevated file object and the decision whether elevation is in use.
// Each operation answers 0 on success.
class IElevatedFileObject {
public:
    virtual ~IElevatedFileObject() = default;
    virtual int32_t createFolder(const std::u16string& path) = 0;
    // mode 34 creates a new file for writing, 33 opens an existing file.
    virtual int32_t open(const std::u16string& path, int32_t mode) = 0;
    virtual int32_t write(const int8_t* bytes, uint32_t count) = 0;
    virtual int32_t close() = 0;
};

class IElevation {
public:
    virtual ~IElevation() = default;
    // Makes sure the elevated file object exists when elevation is in use;
    // false when it cannot be made.
    virtual bool createElevatedFileObject() = 0;
    virtual bool elevationInUse() = 0;
    // Null while none exists.
    virtual IElevatedFileObject* elevatedFileObject() = 0;
    // Lets the elevated file object go (library exit); the next use creates
    // it again.
    virtual void releaseElevatedFileObject() {}
};

// Contents inside container files, named by a file name with a sub-path.
class IContainerAccess {
public:
    virtual ~IContainerAccess() = default;
    // The container file opens and holds the content the sub-path names.
    virtual bool contentExists(const FileName& name) = 0;
    // The content's size; 0 when the container or the content does not open.
    virtual uint64_t contentSize(const FileName& name) = 0;
    // A storage positioned at the content's first byte and limited to it, and
    // the content's size; null when it cannot be opened.
    virtual std::unique_ptr<IStorage> openContent(const FileName& name, int32_t mode, uint64_t& size) = 0;
};

// Installed at start-up by the owners of these services; null restores the
// stand-alone behaviour: no drive letters, no elevation, no containers.
void setVolumeList(IVolumeList* volumes);
void setElevation(IElevation* elevation);
void setContainerAccess(IContainerAccess* containers);
IContainerAccess* containerAccess();

// --- Existence and information ------------------------------------------------

// True when the path exists exactly as it stands: a trailing separator fails,
// so this tests files and folders named without their separator. A file with
// a container sub-path must also name a content the container holds.
bool exists(const FileName& name);
// True when root + folder is an existing folder (for a file: its folder).
bool folderExists(const FileName& name);
// The size in bytes, 0 on failure and for folders. For a file with a
// container sub-path, the size of the content it names.
uint64_t getSize(const FileName& name);

// --- Folders --------------------------------------------------------------------

// Creates root + folder; recursive creation makes every missing level from the
// root and stops with false at the first that can be neither found nor made.
bool createFolder(const FileName& name, bool recursive);
// True at once when the folder exists.
bool createSingleFolder(const FileName& name);
// Through the elevated file object when elevation is in use; otherwise
// directly, when the name's volume is ready.
bool createFolderElevated(const FileName& name);
// Removes the empty folder root + folder.
bool removeFolder(const FileName& name);

// --- Files ------------------------------------------------------------------------

bool deleteFile(const FileName& name);
// Overwrites an existing target unless failIfExists.
bool copyFile(const FileName& source, const FileName& target, bool failIfExists);
// Renames within one volume; never replaces an existing target.
bool moveFile(const FileName& source, const FileName& target);
// As moveFile, copying and deleting when the target is on another volume.
bool moveFileAnywhere(const FileName& source, const FileName& target);
// Renames a folder (root + folder of each name); never replaces a target.
bool moveFolder(const FileName& source, const FileName& target);
// Moves exactly the named file or folder into the user's trash
// ($XDG_DATA_HOME/Trash, with its info record so it can be restored). When
// the trash cannot take it and deleteOnFailure is set, the result is that of
// deleteFile. On success trashedName (when given) receives the original path.
bool moveToRecycleBin(const FileName& name, bool deleteOnFailure, FileName* trashedName);
// For a file name with a file type only. True when the file exists already
// (left unchanged); otherwise creates it empty.
bool createEmptyFile(const FileName& name);

// --- Whole-file locks on an open stdio file ------------------------------------
//
// The locks belong to the open file: a second open of the same file cannot
// take one, in this process or another.

// Waits until the exclusive lock is granted.
bool lockFileExclusive(std::FILE* file);
// Fails at once when another open file holds the lock.
bool tryLockFileExclusive(std::FILE* file);
bool unlockFile(std::FILE* file);

// --- Free space -------------------------------------------------------------------

// Bytes available to the calling user on the volume of the path; 0 on failure.
uint64_t freeSpaceForCaller(const std::string& path);
uint64_t freeSpaceForCallerKiB(const std::string& path);

// --- Elevated write channel ------------------------------------------------------
//
// Writes one file at a time into folders that may need administrator rights.
// Process-wide; calls from several threads are serialised.

// create: a new file for writing (replacing one that exists); otherwise an
// existing file is opened. True when the file is open.
bool openElevatedFile(const FileName& name, bool create);
// Appends the bytes; true when all of them were written.
bool writeElevatedFile(const void* bytes, uint32_t count);
// True when nothing was open or the file was closed with all its bytes.
bool closeElevatedFile();
// Library exit: closes a file still open on the channel, then lets the
// elevated file object go.
void releaseElevatedFileObject();

// The path a name has on this system's disk. False for a Windows drive path
// whose drive is not in the volume list.
bool diskPathOf(const FileName& name, std::string& path);

// Creates a new empty file beside the disk path target (same folder), named
// so that it clashes with nothing, with the target's permissions when the
// target is a regular file (else the process's defaults). Savers write it and
// rename it over the target, so the old file stays whole until the new one
// is. False when no such file could be created.
bool createTemporaryFileBeside(const std::string& target, std::string& temporary);
// Removes the temporaries createTemporaryFileBeside made for `target` that
// are still there: what a writer left when the program was killed before it
// renamed or removed its file. Only for a writer that knows no other one
// writes the same target meanwhile.
void removeTemporariesBeside(const std::string& target);
// Writes every byte to the descriptor, resuming after interruptions; false
// when the system stops taking them.
bool writeFully(int fd, const void* data, std::size_t size);

} // namespace QV::GP
