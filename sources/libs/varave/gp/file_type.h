#pragma once
// The process-wide registry of file types and file-type groups.
//
// A file type is a display name, a plural display name and the extensions that
// identify it; a group is a named list of types. Every FileName may carry a
// type, directory searches filter by a type or a group, and file lists pick
// their members by group.
//
// Types and groups are registered in batches. A registrant opens a batch,
// registers its types and groups, closes the batch and keeps the token; at
// shut-down it hands the token back and everything the batch created is
// freed. Batches are taken back in reverse order of opening only, and only one
// batch can be open at a time.
//
// Threads: registration, lookup by extension and group membership may run on
// any thread; one mutex guards the registry. A handle stays valid until its
// batch is taken back or the registry is cleared.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace QV::GP {

class FileTypeRegistry;
struct FileTypeRecord;
struct FileTypeGroupRecord;
class FileTypeHandle;

// A registered group of file types, or null. Compares by identity.
class FileTypeGroupHandle {
public:
    FileTypeGroupHandle() = default;

    bool isNull() const { return record_ == nullptr; }
    explicit operator bool() const { return record_ != nullptr; }
    bool operator==(const FileTypeGroupHandle&) const = default;

    // Display names; empty for a null handle.
    std::string name() const;
    std::string pluralName() const;
    // The member types in the order they were added; empty for a null handle.
    std::vector<FileTypeHandle> members() const;

private:
    friend class FileTypeRegistry;
    friend class FileTypeHandle;
    explicit FileTypeGroupHandle(FileTypeGroupRecord* record) : record_(record) {}
    FileTypeGroupRecord* record_ = nullptr;
};

// A registered file type, or null. Compares by identity.
class FileTypeHandle {
public:
    FileTypeHandle() = default;

    bool isNull() const { return record_ == nullptr; }
    explicit operator bool() const { return record_ != nullptr; }
    bool operator==(const FileTypeHandle&) const = default;

    // Display names; empty for a null handle.
    std::string name() const;
    std::string pluralName() const;
    // The extensions without their dot, in registration order ("*" for the
    // pseudo-types "Unknown", "Directory" and "Volume").
    std::vector<std::string> extensions() const;
    // The group created together with the type, holding just this type.
    FileTypeGroupHandle ownGroup() const;

private:
    friend class FileTypeRegistry;
    explicit FileTypeHandle(FileTypeRecord* record) : record_(record) {}
    FileTypeRecord* record_ = nullptr;
};

// What a registration batch hands back: the batch number and the type and
// group counts when it opened. All three are -1 for an invalid token.
struct FileTypeBatchToken {
    int32_t batch = -1;
    int32_t typeCount = -1;
    int32_t groupCount = -1;

    bool isValid() const { return batch >= 0 && typeCount >= 0 && groupCount >= 0; }
    bool operator==(const FileTypeBatchToken&) const = default;
};

// Indices of the predefined types (getFileType).
enum PredefinedFileType : int {
    kFileTypeUnknown = 0,
    kFileTypeDirectory = 1,
    kFileTypeVolume = 2,
    kFileTypeWav = 3,
    kFileTypeAiff = 4,
    kFileTypeSd2 = 5,
    kFileTypeMidi = 6,
    kFileTypeExecutable = 7,
    kFileTypeDll = 8,
    kFileTypeGif = 9,
    kFileTypeBitmap = 10,
    kFileTypePicture = 11,
    kFileTypeJpeg = 12,
    kFileTypePng = 13,
    kFileTypeTrueTypeFont = 14,
    kFileTypeXml = 15,
    kPredefinedFileTypeCount = 16,
};

// Indices of the predefined groups (getFileTypeGroup).
enum PredefinedFileTypeGroup : int {
    kFileTypeGroupAll = 0, // type 0's own group; stands for all files in a filter
    kFileTypeGroupAudio = 1,
    kFileTypeGroupSample = 2,
    kFileTypeGroupBitmap = 3,
    kFileTypeGroupMidiSequence = 4,
    kPredefinedFileTypeGroupCount = 5,
};

// One registry of types and groups. The program uses the process-wide one
// (global(), reached through the free functions below); a test may build its
// own to exercise batches without disturbing the process-wide state.
class FileTypeRegistry {
public:
    FileTypeRegistry();
    ~FileTypeRegistry();
    FileTypeRegistry(const FileTypeRegistry&) = delete;
    FileTypeRegistry& operator=(const FileTypeRegistry&) = delete;

    static FileTypeRegistry& global();

    // Registers the sixteen predefined types and five predefined groups in a
    // batch of their own. Runs once: later calls, and a call while another
    // batch is open, do nothing. Returns true when the registry is initialised
    // afterwards.
    bool registerPredefined();
    // Takes back the predefined batch, then frees every type and group that is
    // left and marks the registry as not initialised. Safe when never started.
    void clear();
    bool isInitialised() const;

    // The predefined type (0 to 15) or group (0 to 4); null when the index is
    // out of range or the registry is not initialised.
    FileTypeHandle fileType(int index) const;
    FileTypeGroupHandle fileTypeGroup(int index) const;

    // Opens a batch. While another batch is open the result is an invalid
    // token and nothing changes.
    FileTypeBatchToken beginRegistration();
    // Closes the open batch when the token is the one that opened it; any
    // other token does nothing.
    void endRegistration(const FileTypeBatchToken& token);
    // Frees every type and group the batch created. Acts only for a valid
    // token of the most recent batch while no batch is open; returns whether
    // it acted.
    bool unregister(const FileTypeBatchToken& token);

    // Creation needs an open batch and an initialised registry; otherwise it
    // registers nothing and returns a null handle.
    FileTypeGroupHandle registerGroup(const std::string& name, const std::string& pluralName);
    // The new type gets a group of its own (same names) holding just itself.
    FileTypeHandle registerType(const std::string& name, const std::string& pluralName,
                                const std::string& extension);
    // registerType, then the new type is appended to the group.
    FileTypeHandle registerTypeInGroup(const std::string& name, const std::string& pluralName,
                                       const std::string& extension, FileTypeGroupHandle group);
    // Appends a further extension (without its dot) to a type. Null: nothing.
    void addExtension(FileTypeHandle type, const std::string& extension);
    // Appends the type to the group's members. Either null: nothing.
    void addTypeToGroup(FileTypeHandle type, FileTypeGroupHandle group);

    // Type 0 when no type lists the extension (given without its dot), null
    // when two types list it (or one type lists it twice): an ambiguous
    // extension has no type. Case does not matter.
    FileTypeHandle findByExtension(const std::string& extension) const;
    // The first extension the type lists; for a null handle that of type 0.
    std::string primaryExtension(FileTypeHandle type) const;
    // True when the group's members hold the type.
    bool groupContains(FileTypeGroupHandle group, FileTypeHandle type) const;
    // Snapshots of a group's members and a type's extensions.
    std::vector<FileTypeHandle> groupMembers(FileTypeGroupHandle group) const;
    std::vector<std::string> typeExtensions(FileTypeHandle type) const;

    std::size_t typeCount() const;
    std::size_t groupCount() const;

private:
    FileTypeGroupHandle registerGroupLocked(const std::string& name, const std::string& pluralName);
    FileTypeHandle registerTypeLocked(const std::string& name, const std::string& pluralName,
                                      const std::string& extension);
    void addExtensionLocked(FileTypeHandle type, const std::string& extension);
    FileTypeBatchToken beginLocked();
    void endLocked(const FileTypeBatchToken& token);
    bool canCreateLocked() const;
    bool unregisterLocked(const FileTypeBatchToken& token);

    mutable std::mutex mutex_;
    std::vector<FileTypeRecord*> types_;
    std::vector<FileTypeGroupRecord*> groups_;
    FileTypeHandle predefinedTypes_[kPredefinedFileTypeCount];
    FileTypeGroupHandle predefinedGroups_[kPredefinedFileTypeGroupCount];
    bool initialised_ = false;
    int32_t openTypeCount_ = -1;
    int32_t openGroupCount_ = -1;
    int32_t batchCounter_ = 0;
    FileTypeBatchToken predefinedToken_;
};

// The same services on the process-wide registry.
FileTypeHandle getFileType(int index);
FileTypeGroupHandle getFileTypeGroup(int index);
FileTypeBatchToken beginFileTypeRegistration();
void endFileTypeRegistration(const FileTypeBatchToken& token);
bool unregisterFileTypes(const FileTypeBatchToken& token);
FileTypeGroupHandle registerFileTypeGroup(const std::string& name, const std::string& pluralName);
FileTypeHandle registerFileType(const std::string& name, const std::string& pluralName,
                                const std::string& extension);
FileTypeHandle registerFileTypeInGroup(const std::string& name, const std::string& pluralName,
                                       const std::string& extension, FileTypeGroupHandle group);
void addFileTypeExtension(FileTypeHandle type, const std::string& extension);
void addFileTypeToGroup(FileTypeHandle type, FileTypeGroupHandle group);
FileTypeHandle findFileTypeByExtension(const std::string& extension);
std::string primaryExtension(FileTypeHandle type);

// Group membership in the process-wide registry.
struct FileTypeGroup {
    static bool contains(FileTypeHandle type, FileTypeGroupHandle group);
};

// Library start-up and shut-down steps for the process-wide registry.
bool registerPredefinedFileTypes();
void clearFileTypes();

} // namespace QV::GP
