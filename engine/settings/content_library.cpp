#include "engine/settings/content_library.h"

#include "engine/settings/content_libraries.h"
#include "engine/files/file.h"
#include "engine/base/message_box.h"
#include "engine/files/monolith.h"
#include "engine/files/patch_header.h"
#include "engine/settings/preferences.h"
#include "engine/paths/program_folders.h"

#include "varave/gp/base64.h"
#include "varave/gp/file_info.h"
#include "varave/gp/file_name.h"
#include "varave/gp/file_system.h"
#include "varave/gp/file_url.h"
#include "varave/gp/memory_storage.h"
#include "varave/gp/message_box.h"
#include "varave/gp/registry_key.h"
#include "varave/gp/storage.h"
#include "varave/gp/stream.h"
#include "varave/gp/text_encoding.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <limits>

using QV::GP::RegistryKey;

namespace {

std::atomic<ContentProductService*> gProductService{nullptr};
std::atomic<PrebuiltDatabaseImport*> gDatabaseImport{nullptr};

constexpr uint32_t kUserRead = RegistryKey::rootUser | RegistryKey::modeRead;
constexpr uint32_t kUserFull = RegistryKey::rootUser | RegistryKey::modeCreate | RegistryKey::modeReadWrite
                               | RegistryKey::modeRead;
constexpr uint32_t kMachineFull = RegistryKey::rootMachine | RegistryKey::modeCreate | RegistryKey::modeReadWrite
                                  | RegistryKey::modeRead;
constexpr uint32_t kMergedRead = RegistryKey::modeRead | RegistryKey::modeAllViews;

constexpr const char* kStampSizeValue = "Z5DbCacheImportSize";
constexpr const char* kStampDataValue = "Z5DbCacheImportData";
constexpr const char* kDbCacheMember = "db.cache";
constexpr const char* kContentVersionMember = "contentversion.txt";

struct RemapRow {
    int32_t id;
    uint32_t product;
};
constexpr std::array<RemapRow, 22> kRemap{{
    {0x0010, 2352}, {0x0011, 370},  {0x0012, 369},  {0x0013, 1800}, {0x0101, 1923}, {0x0103, 1924},
    {0x0104, 1927}, {0x0105, 1928}, {0x0106, 1925}, {0x0107, 1929}, {0x0108, 1920}, {0x0109, 1913},
    {0x0110, 647},  {0x0111, 1360}, {0x0112, 1941}, {0x0113, 1936}, {0x0114, 1936}, {0x0115, 1940},
    {0x0116, 1938}, {0x0117, 1937}, {0x0119, 1939}, {0x0121, 1944},
}};

struct MinimumVersionRow {
    uint32_t product;
    uint32_t major, minor, patch, build;
};
constexpr std::array<MinimumVersionRow, 7> kMinimumVersions{{
    {1801, 1, 0, 0, 0}, {1864, 1, 0, 0, 0}, {2052, 1, 0, 0, 0}, {2323, 1, 0, 0, 0},
    {2327, 2, 1, 0, 0}, {2329, 2, 0, 0, 0}, {2353, 1, 0, 0, 0},
}};

struct OutdatedRow {
    int32_t libraryId;
    uint32_t major, minor;
};
constexpr std::array<OutdatedRow, 7> kOutdated{{
    {0x709, 1, 0}, {0x748, 1, 0}, {0x804, 1, 0}, {0x913, 1, 0}, {0x917, 2, 1}, {0x919, 2, 0}, {0x931, 1, 0},
}};

// Installed at most listed: major, minor and patch as numbers; with those
// equal, a version with a build and one without count as the same release,
// and otherwise the listed build must not be below the installed one.
bool versionAtMost(const qv::commons::VersionNumber& installed, const qv::commons::VersionNumber& listed)
{
    const std::array<uint32_t, 3> a{installed.getMajor(), installed.getMinor(), installed.getPatch()};
    const std::array<uint32_t, 3> b{listed.getMajor(), listed.getMinor(), listed.getPatch()};
    if (a != b)
        return a < b;
    return installed.hasBuild() != listed.hasBuild() || listed.getBuild() >= installed.getBuild();
}

// Ticks of a time, special values at the ends of the range, so that times
// compare as plain signed numbers.
int64_t timeTicks(const boost::posix_time::ptime& time)
{
    if (time.is_pos_infinity())
        return std::numeric_limits<int64_t>::max();
    if (time.is_neg_infinity())
        return std::numeric_limits<int64_t>::min();
    if (time.is_not_a_date_time())
        return std::numeric_limits<int64_t>::max() - 1;
    static const boost::posix_time::ptime origin(boost::gregorian::date(1400, 1, 1));
    return (time - origin).ticks();
}

bool isNameOnDisk(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The entry of `folder` named `name`, exactly or else without regard to
// case (library files come from other machines); `name` itself when none.
std::string entryNameOnDisk(const BPath& folder, const std::string& name)
{
    std::string folderText;
    if (!folder.toString(folderText, BPath::kNativeStyle) || folderText.empty())
        return name;
    const std::filesystem::path base(folderText);
    if (isNameOnDisk(base / name))
        return name;
    std::error_code error;
    for (std::filesystem::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
        const std::string candidate = it->path().filename().string();
        if (candidate.size() == name.size()
            && std::equal(candidate.begin(), candidate.end(), name.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               }))
            return candidate;
    }
    return name;
}

BPath childPath(const BPath& folder, const std::string& name, bool asFolder)
{
    BPath path(folder);
    path.addElement({entryNameOnDisk(folder, name), asFolder ? BPathElement::kFolder : BPathElement::kFile, 0});
    return path;
}

bool climbs(const BPath& path)
{
    return std::any_of(path.elements().begin(), path.elements().end(), [](const BPathElement& element) {
        return element.kind == BPathElement::kUp || element.text == ".." || element.text == ".";
    });
}

std::string decodeInfoBytes(const std::vector<uint8_t>& bytes, std::size_t length)
{
    if (length >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool bigEndian = bytes[0] == 0xFE;
        std::u16string units;
        for (std::size_t i = 2; i + 1 < length; i += 2) {
            const char16_t unit = bigEndian ? char16_t(bytes[i] << 8 | bytes[i + 1])
                                            : char16_t(bytes[i] | bytes[i + 1] << 8);
            if (unit == 0)
                break;
            units.push_back(unit);
        }
        return QV::GP::toUTF8String(units);
    }
    const auto end = std::find(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length), uint8_t{0});
    return std::string(bytes.begin(), end);
}

// Reads the located bytes; empty when they cannot be read whole.
std::vector<uint8_t> readLocated(const InfoMemberLocation& where)
{
    if (where.length <= 0)
        return {};
    BFile file;
    if (file.open(where.file, false, false) != 0)
        return {};
    std::vector<uint8_t> bytes(static_cast<std::size_t>(where.length) + 2, 0);
    if (file.seek(static_cast<int32_t>(where.offset), false) != 0
        || file.read(bytes.data(), static_cast<uint32_t>(where.length)) != static_cast<uint32_t>(where.length))
        return {};
    return bytes;
}

} // namespace

// --- Product service ------------------------------------------------------------------

void setContentProductService(ContentProductService* service) { gProductService.store(service); }
ContentProductService* contentProductService() { return gProductService.load(); }
void setPrebuiltDatabaseImport(PrebuiltDatabaseImport* import) { gDatabaseImport.store(import); }

bool isOutdatedContentProduct(const InstalledContentProduct& product)
{
    if (!product.libraryId || !product.installedVersion)
        return false;
    const auto row = std::find_if(kOutdated.begin(), kOutdated.end(),
                                  [&](const OutdatedRow& r) { return r.libraryId == *product.libraryId; });
    return row != kOutdated.end()
           && versionAtMost(*product.installedVersion, qv::commons::VersionNumber(row->major, row->minor, 0, 0));
}

bool isValidContentProduct(const InstalledContentProduct& product)
{
    return product.hasIdentifier && product.kind != 0;
}

bool isExcludedLibraryVersion(const InstalledContentProduct& product)
{
    if (!product.productNumber)
        return false;
    const auto row = std::lower_bound(kMinimumVersions.begin(), kMinimumVersions.end(), *product.productNumber,
                                      [](const MinimumVersionRow& r, uint32_t n) { return r.product < n; });
    if (row == kMinimumVersions.end() || row->product != *product.productNumber || !product.installedVersion)
        return false;
    return versionAtMost(*product.installedVersion,
                         qv::commons::VersionNumber(row->major, row->minor, row->patch, row->build));
}

std::optional<uint32_t> libraryProductRemap(int32_t id)
{
    const auto row = std::lower_bound(kRemap.begin(), kRemap.end(), id,
                                      [](const RemapRow& r, int32_t wanted) { return r.id < wanted; });
    if (row == kRemap.end() || row->id != id)
        return std::nullopt;
    return row->product;
}

// --- Folder texts -------------------------------------------------------------------

std::string libraryFolderText(const BPath& folder)
{
    BPath copy(folder);
    copy.markAsFolder();
    return rootedWindowsText(copy);
}

BPath libraryFolderFromText(const std::string& text)
{
    BPath folder;
    if (text.empty())
        return folder;
    folder.setText(text, BPath::kWindows);
    if (climbs(folder))
        return BPath();
    folder.markAsFolder();
    return folder;
}

boost::posix_time::ptime fileLastWriteTime(const BPath& path)
{
    BPath container;
    BPath inner;
    const BPath& file = path.splitContainerPath(container, inner) ? container : path;
    QV::GP::FileInfo info;
    if (!QV::GP::getFileInfo(file.toFileName(), info))
        return boost::posix_time::ptime(boost::date_time::not_a_date_time);
    return info.modified;
}

// --- Info members ---------------------------------------------------------------------

InfoMemberLocation locateInfoMember(const std::string& libraryName, const BPath& folder, const std::string& member,
                                    uint32_t limit)
{
    InfoMemberLocation where;
    if (folder.isEmpty())
        return where;
    BPath container = childPath(folder, libraryName + "_info.zqx", false);
    BPath inner;
    inner.addElement({"Info", BPathElement::kFolder, 0});
    inner.addElement({member, BPathElement::kFile, 0});
    {
        BFile file;
        BMonolith::ItemInfo item;
        if (file.open(container, false, false) == 0 && BMonolith::locateItem(file, patchHeaderSize(file), inner, item)) {
            if (item.size > limit || item.size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
                return where;
            where.file = container;
            where.offset = item.offset;
            where.length = static_cast<int32_t>(item.size);
            return where;
        }
    }
    const BPath plain = childPath(childPath(folder, "Info", true), member, false);
    BFile file;
    if (file.open(plain, false, false) != 0)
        return where;
    const uint32_t size = file.size();
    if (size > limit || size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return where;
    where.file = plain;
    where.length = static_cast<int32_t>(size);
    return where;
}

std::string readInfoText(const std::string& libraryName, const BPath& folder, const std::string& member)
{
    const InfoMemberLocation where = locateInfoMember(libraryName, folder, member);
    const std::vector<uint8_t> bytes = readLocated(where);
    return bytes.empty() ? std::string() : decodeInfoBytes(bytes, static_cast<std::size_t>(where.length));
}

// --- The record -----------------------------------------------------------------------

ContentLibrary::ContentLibrary(int32_t id, std::string name, uint8_t descriptorKind, uint32_t subId)
    : id_(id), subId_(subId), name_(std::move(name)), descriptorKind_(descriptorKind)
{
}

const char* ContentLibrary::lastFolderName(int index)
{
    static constexpr const char* names[] = {"CurInstrDir", "CurMultiDir", "CurBrowseDir"};
    return index >= 0 && index < 3 ? names[index] : nullptr;
}

void ContentLibrary::setVisibility(uint32_t visibility)
{
    if (visibility_ != visibility) {
        visibility_ = visibility;
        dirty_ |= kVisibilityDirty;
    }
}

void ContentLibrary::markNew(uint8_t countdown)
{
    newMark_ = 1;
    newCountdown_ = countdown;
}

void ContentLibrary::stepNewMark()
{
    if (id_ > kLastNumberedLibraryId || newMark_ == 0)
        return;
    if (newCountdown_ > 0)
        --newCountdown_;
    if (newCountdown_ == 0)
        newMark_ = 0;
}

bool ContentLibrary::productNumber(uint32_t& out) const
{
    out = 0;
    ContentProductService* service = contentProductService();
    if (id_ == kFactoryContentLibraryId) {
        if (service)
            out = service->ownProductNumber();
    } else if (id_ == kLegacyContentLibraryId) {
        const uint32_t number = legacyLibraryProduct(subId_ << 16);
        out = number < 50736 ? number : 0;
    } else {
        const uint32_t number = libraryProductRemap(id_).value_or(static_cast<uint32_t>(id_));
        if (number >= 1 && number <= 4095)
            out = number;
    }
    return out != 0;
}

bool ContentLibrary::legacyProduct(uint32_t& out) const
{
    out = 0;
    if (!isLegacy())
        return false;
    out = legacyLibraryProduct(subId_ << 16);
    return out != 0;
}

void ContentLibrary::setContentFolderLocked(const BPath& folder)
{
    BRWLock::ScopedLock hold(contentLibraryLock(), BRWLock::ScopedLock::kExclusive);
    contentFolder_ = folder;
    contentFolder_.markAsFolder();
    contentFolderText_ = contentFolder_.isEmpty() ? std::string() : contentFolder_.toText(false, BPath::kPosix);
}

void ContentLibrary::updateContentFolderText()
{
    setContentFolderLocked(BPath(contentFolder_));
}

void ContentLibrary::loadFromRegistry()
{
    RegistryKey key;
    const bool opened = key.open(keyPath(), isLegacy() ? kUserRead : kMergedRead);
    std::string folderText;
    int32_t visibility = 0;
    if (opened) {
        key.getString("ContentDir", folderText);
        if (!key.getInt("Visibility", visibility))
            visibility = 0;
    }
    key.close();
    setContentFolderLocked(libraryFolderFromText(folderText));
    visibility_ = static_cast<uint32_t>(visibility);
    if (id_ == kFactoryContentLibraryId) {
        visibility_ = 0;
        ready_ = 1;
    } else if (isLegacy()) {
        const bool hidden = subId_ == 8766 && !name_.empty() && (name_[0] == 'h' || name_[0] == 'H');
        visibility_ = hidden ? kRestricted : kVisible;
        ready_ = 1;
    } else {
        ready_ = opened ? 1 : 0;
        if (id_ == 0x11 || id_ == 0x12 || id_ == 0x173)
            visibility_ = kVisible;
    }

    userRemoved_ = false;
    lastFolders_.clear();
    if (key.open(keyPath(), kUserRead)) {
        int32_t value = 0;
        userRemoved_ = key.getInt("UserRemoved", value) && value != 0;
        if (key.getInt("UserListIndex", value))
            userListIndex_ = static_cast<uint32_t>(value);
        for (int index = 0; index < 3; ++index) {
            std::string text;
            if (!key.getString(lastFolderName(index), text))
                continue;
            const BPath folder = libraryFolderFromText(text);
            // A stored folder is kept only inside the library, without any
            // climbing element, and while it is on disk.
            if (!folder.isEmpty() && !contentFolder_.isEmpty() && folder.startsWith(contentFolder_)
                && folder.isFolderOnDisk())
                lastFolders_[index] = folder;
        }
    }
    refreshed_ = true;
}

void ContentLibrary::saveToRegistry(bool withInfo)
{
    if (dirty_ == 0)
        return;
    const uint32_t mode = isLegacy() ? kUserFull : kMachineFull;
    const std::string version = withInfo ? readInfoText(kContentVersionMember) : std::string();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1 && !confirmPermanentChanges())
            return;
        RegistryKey key;
        if (!key.open(keyPath(), attempt == 0 ? mode : mode | RegistryKey::modeElevated))
            continue;
        if ((dirty_ & kContentDirDirty) && key.setString("ContentDir", libraryFolderText(contentFolder_)))
            dirty_ &= ~kContentDirDirty;
        if ((dirty_ & kVisibilityDirty) && key.setInt("Visibility", static_cast<int32_t>(visibility_)))
            dirty_ &= ~kVisibilityDirty;
        const bool infoWritten = version.empty() || key.setString("ContentVersion", version);
        // Done once nothing is left to write: a second, confirmed attempt
        // would find nothing to do.
        if (dirty_ == 0 && infoWritten)
            return;
    }
}

void ContentLibrary::saveUserSettings()
{
    saveToRegistry(false);
    RegistryKey key;
    if (!key.open(keyPath(), kUserFull))
        return;
    key.setInt("UserRemoved", userRemoved_ ? 1 : 0);
    key.setInt("UserListIndex", static_cast<int32_t>(userListIndex_));
    for (const auto& [index, folder] : lastFolders_) {
        if (const char* name = lastFolderName(index))
            key.setString(name, libraryFolderText(folder));
    }
}

void ContentLibrary::setContentFolder(const BPath& folder)
{
    dirty_ |= kContentDirDirty;
    setContentFolderLocked(folder);
    if (visibility_ != kVisible) {
        visibility_ = kVisible;
        dirty_ |= kVisibilityDirty;
    }
    saveToRegistry(true);
    userRemoved_ = false;
}

void ContentLibrary::changeFolder(const BPath& folder)
{
    dirty_ |= kContentDirDirty;
    setContentFolderLocked(folder);
}

void ContentLibrary::adoptProductContentFolder()
{
    uint32_t number = 0;
    ContentProductService* service = contentProductService();
    InstalledContentProduct product;
    if (!productNumber(number) || !service || !service->installedProduct(number, product) || !product.contentFolder)
        return;
    const BPath folder = libraryFolderFromText(*product.contentFolder);
    if (!folder.isEmpty())
        setContentFolderLocked(folder);
}

bool ContentLibrary::isInDatabaseFolder() const
{
    return !contentFolder_.isEmpty() && searchDBFolderIndex(contentFolder_) >= 0;
}

bool ContentLibrary::infoFilePath(BPath& out) const
{
    if (isLegacy())
        return false;
    out = childPath(contentFolder_, name_ + "_info.zqx", false);
    return true;
}

bool ContentLibrary::descriptorPath(BPath& out) const
{
    if (isLegacy())
        return false;
    if (descriptorKind_ == kInfoFileDescriptor)
        return infoFilePath(out);
    out = childPath(contentFolder_, name_ + ".qvcnt", false);
    return true;
}

bool ContentLibrary::localDataFolder(BPath& out) const
{
    out = localAppDataFolder();
    if (out.isEmpty())
        return false;
    out.addElement({name_, BPathElement::kFolder, 0});
    return true;
}

bool ContentLibrary::documentsDataFolder(BPath& out) const
{
    out = documentsFolder();
    if (out.isEmpty())
        return false;
    out.addElement({name_, BPathElement::kFolder, 0});
    return true;
}

void ContentLibrary::deleteInfoFile() const
{
    BPath file;
    if (id_ >= 1 && id_ <= kLastNumberedLibraryId && infoFilePath(file) && file.exists())
        file.deleteFile();
}

// --- The pre-built database ---------------------------------------------------------

bool ContentLibrary::dbCacheInDescriptor(QV::GP::FileName& out) const
{
    if (contentFolder_.isEmpty())
        return false;
    out = childPath(contentFolder_, name_ + ".qvcnt", false).toFileName();
    out.setSubPath("<.db.cache");
    return QV::GP::exists(out);
}

bool ContentLibrary::findDbCache(BPath& out) const
{
    QV::GP::FileName descriptor;
    if (dbCacheInDescriptor(descriptor)) {
        out = childPath(contentFolder_, name_ + ".qvcnt", false);
        return true;
    }
    const InfoMemberLocation where = locateInfoMember(kDbCacheMember, kDbCacheMemberLimit);
    if (where.length <= 0)
        return false;
    out = where.file;
    return true;
}

bool ContentLibrary::dbCacheImportNeeded() const
{
    BPath cache;
    if (id_ > kLastNumberedLibraryId || !findDbCache(cache))
        return false;
    const int64_t written = timeTicks(fileLastWriteTime(cache));
    boost::posix_time::ptime stamp;
    return !readImportStamp(stamp) || timeTicks(stamp) < written;
}

bool ContentLibrary::readImportStamp(boost::posix_time::ptime& out) const
{
    if (isLegacy())
        return false;
    RegistryKey key;
    int32_t size = 0;
    std::string text;
    if (!key.open(keyPath(), kUserRead) || !key.getInt(kStampSizeValue, size) || !key.getString(kStampDataValue, text)
        || size < 0)
        return false;
    std::vector<uint8_t> bytes;
    try {
        bytes = QV::GP::base64Decode(text);
    } catch (const std::exception&) {
        return false;
    }
    if (bytes.size() > static_cast<std::size_t>(size))
        return false;
    QV::GP::MemoryStorage storage;
    storage.openExternal(QV::GP::kModeRead, bytes.data(), bytes.size());
    QV::GP::Stream stream(&storage);
    boost::posix_time::ptime time(boost::date_time::pos_infin);
    stream.readDateTime(time);
    if (storage.state() == QV::GP::kStateError || time.is_pos_infinity())
        return false;
    out = time;
    return true;
}

void ContentLibrary::writeImportStamp(const boost::posix_time::ptime& time) const
{
    QV::GP::MemoryStorage storage;
    if (!storage.open(QV::GP::kModeReadWrite, 512, 1.0f))
        return;
    QV::GP::Stream stream(&storage);
    stream.writeDateTime(time);
    const auto count = static_cast<std::size_t>(storage.position());
    std::string text = QV::GP::base64Encode(storage.data(), count);
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
    RegistryKey key;
    if (!key.open(keyPath(), kUserFull))
        return;
    key.setInt(kStampSizeValue, static_cast<int32_t>(count));
    key.setString(kStampDataValue, text);
}

void ContentLibrary::importPrebuiltDatabase(bool addFolder)
{
    bool import = true;
    if (searchDBFolderIndex(contentFolder_) < 0) {
        if (addFolder) {
            gPreferences.searchDBFolders.push_back(contentFolder_);
            gPreferences.searchDBFoldersApplied = gPreferences.searchDBFolders;
        } else {
            import = false;
        }
    }
    if (import) {
        std::vector<uint8_t> bytes;
        bool opened = false;
        QV::GP::FileName descriptor;
        if (dbCacheInDescriptor(descriptor)) {
            uint64_t size = 0;
            QV::GP::IContainerAccess* containers = QV::GP::containerAccess();
            std::unique_ptr<QV::GP::IStorage> storage =
                containers ? containers->openContent(descriptor, QV::GP::kModeRead, size) : nullptr;
            if (storage && size <= kDbCacheMemberLimit) {
                bytes.resize(static_cast<std::size_t>(size));
                opened = storage->read(bytes.data(), size) == size;
            }
        } else {
            const InfoMemberLocation where = locateInfoMember(kDbCacheMember, kDbCacheMemberLimit);
            bytes = readLocated(where);
            opened = !bytes.empty();
            if (opened)
                bytes.resize(static_cast<std::size_t>(where.length));
        }
        BPath folder(contentFolder_);
        folder.markAsFolder();
        const std::string base = QV::GP::fileUrlFromPath(folder.toFileName());
        PrebuiltDatabaseImport* importer = gDatabaseImport.load();
        if (!opened || !importer || !importer->importDocument(bytes, base)) {
            char text[1024];
            std::snprintf(text, sizeof text,
                          "The import of the pre-built patch database for library \"%s\" failed.\n", name_.c_str());
            BMessageBox().show(BString(text), QV::GP::MessageBoxIcon::warning, QV::GP::MessageBoxButtons::ok,
                               QV::GP::MessageBoxResult::ok);
            return;
        }
    }
    BPath cache;
    if (findDbCache(cache))
        writeImportStamp(fileLastWriteTime(cache));
}
