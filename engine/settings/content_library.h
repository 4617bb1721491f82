#pragma once
// ContentLibrary: one registered content library (a folder of instruments
// and samples that the installer or the user registered), its registry
// values, the paths derived from it, its info members and the import of its
// pre-built patch database ("db.cache").
//
// Every library has the key "Software\Quorvane\" + its name. "ContentDir"
// and "Visibility" live in the machine hive (the user hive for legacy
// libraries, id 0x7fff); the user's own settings ("UserRemoved",
// "UserListIndex", the last folders) and the import stamp always live in
// the user hive. Registry access goes through QV::GP::RegistryKey only.
//
// Info members are small files about the library: the member "Info\<name>"
// inside the info file "<library>_info.zqx" (a monolith) in the library's
// folder, or else the plain file "Info/<name>" in that folder.
//
// Threads: records are created and changed on the GUI thread. Fields that
// other threads read through the library map (name and folder) are written
// under the map's lock (contentLibraryLock, content_libraries.h).

#include "engine/paths/path.h"

#include "varave/gp/version_number.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Only named here: the sources that read or write a time include Boost's
// date_time header themselves, which is heavy and which most includers of
// the library records never need.
namespace boost::posix_time {
class ptime;
}

namespace QV::GP {
class FileName;
}

// Library ids with a meaning of their own.
inline constexpr int32_t kFactoryContentLibraryId = 0;
inline constexpr int32_t kUserPatchesLibraryId = 0x5000;
inline constexpr int32_t kVesk2LibraryId = 0x5001;
inline constexpr int32_t kLegacyContentLibraryId = 0x7fff;
// Ids above this one (but kLegacyContentLibraryId) are never registered or looked up.
inline constexpr int32_t kLastNumberedLibraryId = 0x5100;

// The application's own library and the key prefix of every library.
inline constexpr const char* kFactoryLibraryName = "Zantrel 5";
inline constexpr const char* kVendorRegistryPrefix = "Software\\Quorvane\\";

// Info members are short texts; a member larger than this is refused.
inline constexpr uint32_t kInfoMemberLimit = 1u << 20;
// A pre-built database kept as an info member is read up to this size.
inline constexpr uint32_t kDbCacheMemberLimit = 256u << 20;

// --- What the product service tells about installed content -----------------

// An installed product as the library registry sees it. Fields the product
// information cannot give stay empty.
struct InstalledContentProduct {
    bool hasIdentifier = false;  // its product identifier is not the nil identifier
    uint32_t kind = 0;           // kind word; 0 marks an unusable record
    std::optional<int32_t> libraryId;
    std::optional<std::string> name;          // UTF-8
    std::optional<std::string> contentFolder; // Windows text of its content folder
    std::optional<uint32_t> productNumber;
    std::optional<qv::commons::VersionNumber> installedVersion; // version kind 1
};

// The product service, installed by the product-information layer. Without
// one no product is installed and libraries report nothing.
class ContentProductService {
public:
    virtual ~ContentProductService() = default;
    // The installed products of content kind.
    virtual std::vector<InstalledContentProduct> installedContentProducts() = 0;
    // The installed product with the number; false when it is not installed
    // or its handle is not valid.
    virtual bool installedProduct(uint32_t productNumber, InstalledContentProduct& out) = 0;
    // The product number of the application's own product; 0 when unknown.
    virtual uint32_t ownProductNumber() = 0;
    // A library was added or changed.
    virtual void reportLibraryChange(int32_t id, uint32_t subId) = 0;
};
// Not owned; null takes it away. Set on the GUI thread.
void setContentProductService(ContentProductService* service);
ContentProductService* contentProductService();

// True for a product whose library id is listed as outdated and whose
// installed version is at most the listed one.
bool isOutdatedContentProduct(const InstalledContentProduct& product);
// True when the product has an identifier and a non-zero kind.
bool isValidContentProduct(const InstalledContentProduct& product);
// True when the product's number is in the minimum-version table and its
// installed version is at most the listed version.
bool isExcludedLibraryVersion(const InstalledContentProduct& product);

// The product number a numbered library id maps to (binary search); none
// when the id is not in the table.
std::optional<uint32_t> libraryProductRemap(int32_t id);

// --- What the content database offers the import ------------------------------

// Installed by the content database; without one every import fails.
class PrebuiltDatabaseImport {
public:
    virtual ~PrebuiltDatabaseImport() = default;
    // Imports the XML document `bytes`, resolving "librarydir" locations
    // against the file URL `baseUrl`. False when the document does not load
    // or has no top element.
    virtual bool importDocument(const std::vector<uint8_t>& bytes, const std::string& baseUrl) = 0;
};
void setPrebuiltDatabaseImport(PrebuiltDatabaseImport* import);

// --- Info members ------------------------------------------------------------------

// Where a member lies: the file that holds it, its first byte and its length
// (0 when it is missing, unreadable or larger than `limit`).
struct InfoMemberLocation {
    BPath file;
    uint32_t offset = 0;
    int32_t length = 0;
};
InfoMemberLocation locateInfoMember(const std::string& libraryName, const BPath& folder, const std::string& member,
                                    uint32_t limit = kInfoMemberLimit);
// The member's text: UTF-16 with its byte-order mark (either order) becomes
// UTF-8; other bytes are taken up to the first zero byte. Empty when the
// member is missing or empty.
std::string readInfoText(const std::string& libraryName, const BPath& folder, const std::string& member);
// The entry of the library's info container ("LibName.txt", "LibID.txt",
// "ContentVersion.txt").
inline std::string readInfoContainerEntry(const std::string& libraryName, const BPath& folder,
                                          const std::string& entry)
{
    return readInfoText(libraryName, folder, entry);
}

// The last-write time of the file (of the container file for a path into
// one); not-a-date-time when unknown.
boost::posix_time::ptime fileLastWriteTime(const BPath& path);

// The stored library folder text: the Windows form, a path from the file
// system's root written rooted without a drive ("\dir\sub").
std::string libraryFolderText(const BPath& folder);
// A folder read from the registry: the Windows text as a folder path; the
// empty path when the text is empty or climbs with "..".
BPath libraryFolderFromText(const std::string& text);

// --- The record ------------------------------------------------------------------

class ContentLibrary {
public:
    // Dirty flags.
    static constexpr uint32_t kContentDirDirty = 1;
    static constexpr uint32_t kVisibilityDirty = 2;
    // Visibility: listed in the libraries tab; 0 and 2 are not listed.
    static constexpr uint32_t kVisible = 3;
    static constexpr uint32_t kRestricted = 2;
    // Descriptor kinds: "<name>_info.zqx" or a product descriptor
    // "<name>.qvcnt" (libraries the product registry reports).
    static constexpr uint8_t kInfoFileDescriptor = 0;
    static constexpr uint8_t kProductDescriptor = 1;
    // Indexes of the last folders.
    static constexpr int kInstrumentFolder = 0;
    static constexpr int kMultiFolder = 1;
    static constexpr int kBrowseFolder = 2;

    ContentLibrary(int32_t id, std::string name, uint8_t descriptorKind, uint32_t subId);

    int32_t id() const { return id_; }
    uint32_t subId() const { return subId_; }
    const std::string& name() const { return name_; }
    uint32_t visibility() const { return visibility_; }
    void setVisibility(uint32_t visibility);
    const BPath& contentFolder() const { return contentFolder_; }
    const std::string& contentFolderText() const { return contentFolderText_; }
    uint32_t dirtyFlags() const { return dirty_; }
    uint8_t descriptorKind() const { return descriptorKind_; }
    // Reported by the product registry or added through a product descriptor.
    bool fromProductRegistry() const { return descriptorKind_ == kProductDescriptor; }
    void setFromProductRegistry(bool on) { descriptorKind_ = on ? kProductDescriptor : kInfoFileDescriptor; }
    uint8_t ready() const { return ready_; }
    bool refreshed() const { return refreshed_; }
    uint32_t userListIndex() const { return userListIndex_; }
    void setUserListIndex(uint32_t index) { userListIndex_ = index; }
    std::map<int, BPath>& lastFolders() { return lastFolders_; }
    const std::map<int, BPath>& lastFolders() const { return lastFolders_; }
    static const char* lastFolderName(int index);

    bool isUserRemoved() const { return userRemoved_; }
    void setUserRemoved(bool removed) { userRemoved_ = removed; }
    void clearRemoved() { userRemoved_ = false; }

    // The "new" mark: set with a countdown of exits, stepped once per exit.
    bool isNew() const { return newMark_ != 0; }
    void markNew(uint8_t countdown);
    void stepNewMark();
    bool hasConflict() const { return conflictMark_ != 0; }
    void setConflict(bool on) { conflictMark_ = on ? 1 : 0; }

    // The product number of the library; false when it has none.
    bool productNumber(uint32_t& out) const;
    // Legacy libraries: the product number of the legacy table's row.
    bool legacyProduct(uint32_t& out) const;

    // Reads "ContentDir", "Visibility" and the user's settings.
    void loadFromRegistry();
    void refresh() { loadFromRegistry(); }
    // Writes the dirty values (and with `withInfo` the "ContentVersion"
    // member text); nothing without a dirty flag.
    void saveToRegistry(bool withInfo);
    // saveToRegistry, then the user's settings into the user hive.
    void saveUserSettings();
    void writeBack() { saveUserSettings(); }
    // Gives the library a folder, makes it visible and saves it.
    void setContentFolder(const BPath& folder);
    void setFolder(const BPath& folder) { setContentFolder(folder); }
    // Takes the folder the product service reports, without a registry write.
    void adoptProductContentFolder();
    // Takes another folder and marks it for the next save, without saving.
    void changeFolder(const BPath& folder);
    // Takes a folder the caller knows, without marking it for a save.
    void adoptFolder(const BPath& folder) { setContentFolderLocked(folder); }
    void updateContentFolderText();

    // The content folder lies in one of the content database's folders.
    bool isInDatabaseFolder() const;
    bool infoFilePath(BPath& out) const;
    bool descriptorPath(BPath& out) const;
    bool localDataFolder(BPath& out) const;
    bool documentsDataFolder(BPath& out) const;
    void deleteInfoFile() const;

    InfoMemberLocation locateInfoMember(const std::string& member, uint32_t limit = kInfoMemberLimit) const
    {
        return ::locateInfoMember(name_, contentFolder_, member, limit);
    }
    std::string readInfoText(const std::string& member) const { return ::readInfoText(name_, contentFolder_, member); }

    // The pre-built database: "<.db.cache" of the descriptor, else the info
    // member "db.cache". findDbCache gives the file whose time counts.
    bool dbCacheInDescriptor(QV::GP::FileName& out) const;
    bool findDbCache(BPath& out) const;
    // The db.cache is newer than the recorded import, or none is recorded.
    bool dbCacheImportNeeded() const;
    // Imports the db.cache and records the stamp; a library outside the
    // database's folders is imported only with `addFolder` (which adds its
    // folder), and gets the stamp either way.
    void importPrebuiltDatabase(bool addFolder);
    bool readImportStamp(boost::posix_time::ptime& out) const;
    void writeImportStamp(const boost::posix_time::ptime& time) const;

private:
    std::string keyPath() const { return std::string(kVendorRegistryPrefix) + name_; }
    bool isLegacy() const { return id_ == kLegacyContentLibraryId; }
    void setContentFolderLocked(const BPath& folder);

    uint32_t dirty_ = 0;
    int32_t id_;
    uint32_t subId_;
    std::string name_;
    uint32_t visibility_ = 0;
    BPath contentFolder_;
    std::string contentFolderText_;
    bool userRemoved_ = false;
    uint32_t userListIndex_ = 0;
    std::map<int, BPath> lastFolders_;
    uint8_t descriptorKind_;
    uint8_t ready_ = 0;
    uint8_t newMark_ = 0;
    uint8_t newCountdown_ = 0;
    uint8_t conflictMark_ = 0;
    bool refreshed_ = false;
};
