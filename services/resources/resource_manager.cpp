// Resource types, lookups and their cache.

#include "services/resources/resource_manager.h"

#include "services/databases/engine_db.h"
#include "services/resources/category_db.h"
#include "services/resources/resource_meta.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/special_folders.h"
#include "varave/gp/string_utils.h"
#include "varave/gp/text_encoding.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

namespace QV::Pelvar {

namespace fs = std::filesystem;

namespace {

std::string defaultResourceRoot()
{
    GP::FileName folder;
    if (!GP::getCommonDocumentsFolder(folder, false, ""))
        return {};
    std::string path = folder.fullPath();
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + "QV Resources/";
}

bool isRealFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

bool isRealFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error));
}

std::string lowerExtension(const fs::path& path)
{
    std::string extension = path.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    return boost::algorithm::to_lower_copy(extension);
}

// The entries directly in the folder, in the order the file system lists
// them; symbolic links are left out.
std::vector<fs::path> listFolder(const fs::path& folder, bool foldersOnly)
{
    std::vector<fs::path> out;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error || fs::is_symlink(status) || (foldersOnly && !fs::is_directory(status)))
            continue;
        out.push_back(it->path());
    }
    return out;
}

// The first entry directly in the folder (file or folder) with the
// extension "meta"; empty when there is none.
fs::path findMetaFile(const fs::path& folder)
{
    for (const fs::path& entry : listFolder(folder, false))
        if (lowerExtension(entry) == "meta")
            return entry;
    return {};
}

// One folder level of outside text that may be used as it stands.
bool isPlainComponent(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

std::string sanitizeResourcePath(const fs::path& relative)
{
    std::string out;
    for (const fs::path& component : relative) {
        const std::string text = component.string();
        if (!text.empty() && text != ".")
            out += sanitizeResourceName(text) + "/";
    }
    return out;
}

std::string resourceFolderPath(const ResourceEntry& entry)
{
    std::string out;
    if (!entry.vendor.empty())
        out = sanitizeResourceName(entry.vendor) + "/";
    return out + sanitizeResourceName(entry.name) + "/";
}

// Removes the folder and what it holds; a symbolic link inside is removed
// itself, never what it points to. True when the folder does not exist.
bool removeFolderTree(const fs::path& folder)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (!fs::exists(status))
        return true;
    if (!fs::is_directory(status))
        return false;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code entryError;
        if (fs::is_directory(it->symlink_status(entryError))) {
            if (!removeFolderTree(it->path()))
                return false;
        } else if (!fs::remove(it->path(), entryError)) {
            return false;
        }
    }
    if (error)
        return false;
    return fs::remove(folder, error);
}

// --- Library descriptor entries ------------------------------------------------

// The name of a table-of-contents entry record: UTF-16 units from byte 32 up
// to the first zero unit, as UTF-8.
std::string containerEntryName(const std::uint8_t* record, std::uint32_t size)
{
    std::u16string units;
    for (std::uint32_t at = 32; at + 1 < size; at += 2) {
        const char16_t unit = char16_t(record[at] | record[at + 1] << 8);
        if (unit == 0)
            break;
        units += unit;
    }
    return GP::toUTF8String(units);
}

struct ContainerEntry {
    std::string name;
    std::uint64_t offset = 0; // in the container's byte stream
    std::uint64_t size = 0;
};

std::uint64_t load64(const std::uint8_t* p)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// Hands every entry record to the visitor, blocks and records in stored
// order, until it answers false; stops at the first record that cannot be
// read whole and before a block when the storage is in error.
template <typename Visitor>
void forEachContainerEntry(GP::FileContainerStorage& storage, Visitor&& visit)
{
    if (storage.tocs().empty())
        storage.listTocs();
    const std::vector<GP::TocInfo> tocs = storage.tocs();
    std::array<std::uint8_t, GP::container_format::kLargeRecord> record{};
    std::array<std::uint8_t, GP::container_format::kLargeRecord> next{};
    for (const GP::TocInfo& toc : tocs) {
        if (!storage.canTransfer())
            return;
        const std::uint32_t size = toc.recordSize();
        storage.seek(std::int64_t(std::min<std::uint64_t>(toc.firstEntry(), INT64_MAX)), GP::kSeekStart);
        if (toc.count == 0 || storage.read(next.data(), size) != size)
            continue;
        for (std::uint32_t i = 0; i < toc.count; ++i) {
            record = next;
            // The next record (or the trailer) says where this content ends.
            if (storage.read(next.data(), size) != size)
                return;
            const std::uint64_t own = load64(record.data());
            const std::uint64_t following = load64(next.data());
            const std::uint64_t end = i + 1 == toc.count && following == 0 ? toc.dataSize : following;
            ContainerEntry entry{containerEntryName(record.data(), size), toc.dataStart() + own,
                                 end > own ? end - own : 0};
            const std::int64_t resume = storage.position();
            if (!visit(entry))
                return;
            storage.seek(resume, GP::kSeekStart);
        }
    }
}

// Writes the resource entries of one descriptor below the extraction folder.
class ResourceExtractor {
public:
    ResourceExtractor(GP::FileContainerStorage& storage, fs::path folder)
        : storage_(storage)
        , folder_(std::move(folder))
    {
    }

    bool operator()(const ContainerEntry& entry)
    {
        static const std::string prefix = ".PAResources";
        if (entry.name.compare(0, prefix.size(), prefix) != 0)
            return true;
        // Only the resource tree is extracted; another name that merely
        // starts like it is no resource.
        std::vector<std::string> levels;
        boost::algorithm::split(levels, entry.name.substr(1), [](char c) { return c == '|'; });
        if (levels.size() < 2 || levels.front() != "PAResources")
            return true;
        ++found_;
        if (found_ > kMaxDescriptorEntries)
            return false;
        fs::path target = folder_;
        for (const std::string& level : levels) {
            if (!isPlainComponent(level))
                return true;
            target /= level;
        }
        if (entry.size > kMaxDescriptorBytes - bytes_ || entry.offset > storage_.totalSizeAtOpen() ||
            entry.size > storage_.totalSizeAtOpen() - entry.offset)
            return true;
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        if (error || !isRealFolder(target.parent_path()))
            return true;
        if (write(entry, target)) {
            bytes_ += entry.size;
            ++extracted_;
        } else {
            fs::remove(target, error);
        }
        return true;
    }

    std::uint64_t found() const { return found_; }
    std::uint64_t extracted() const { return extracted_; }

private:
    bool write(const ContainerEntry& entry, const fs::path& target)
    {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        storage_.seek(std::int64_t(entry.offset), GP::kSeekStart);
        std::vector<char> buffer(65536);
        for (std::uint64_t left = entry.size; left > 0;) {
            const std::uint64_t piece = std::min<std::uint64_t>(left, buffer.size());
            if (!storage_.canTransfer() || storage_.read(buffer.data(), piece) != piece)
                return false;
            out.write(buffer.data(), std::streamsize(piece));
            left -= piece;
        }
        out.close();
        return bool(out);
    }

    GP::FileContainerStorage& storage_;
    fs::path folder_;
    std::uint64_t found_ = 0;
    std::uint64_t extracted_ = 0;
    std::uint64_t bytes_ = 0;
};

} // namespace

std::string normalizeLocation(const std::string& location)
{
    static const std::string ownVendor = std::string("|") + kCategoryVendor + "|";
    if (boost::algorithm::starts_with(location, ownVendor))
        return location.substr(ownVendor.size());
    if (!location.empty() && location.front() == '|')
        return location.substr(1);
    return location;
}

ResourceManager::ResourceManager(std::shared_ptr<EngineDB> engineDb, std::string root)
    : SupportsLogging(0)
    , engineDb_(std::move(engineDb))
    , root_(root.empty() ? defaultResourceRoot() : std::move(root))
{
    if (!root_.empty() && root_.back() != '/')
        root_ += '/';
}

std::uint32_t ResourceManager::addResourceTypeFromDescriptor(const ResourceTypeDescriptor& descriptor)
{
    if (descriptor.name.empty())
        return 12;
    std::shared_ptr<ResourceFinder> finder;
    switch (descriptor.storage) {
    case ResourceTypeDescriptor::kFile:
        if (descriptor.extensions.empty()) {
            log("ResourceManager::addResourceTypeFromDescriptor : fatal error: file extension(s) missing for file "
                "resource type",
                1);
            return 12;
        }
        finder = std::make_shared<FileResourceFinder>(descriptor, root_);
        break;
    case ResourceTypeDescriptor::kDatabase:
        finder = std::make_shared<DatabaseResourceFinder>(descriptor, root_);
        break;
    case ResourceTypeDescriptor::kJsonDistDatabase:
        finder = std::make_shared<JSONDistDBResourceFinder>(descriptor, root_);
        break;
    default:
        log((boost::format("ResourceManager::addResourceTypeFromDescriptor : fatal error: unsupported storage type: "
                           "%1%") %
             descriptor.storage)
                .str(),
            1);
        return 12;
    }
    {
        const std::lock_guard lock(mutex_);
        finders_[descriptor.name] = std::move(finder);
    }
    log((boost::format("ResourceManager::addResourceTypeFromDescriptor : %1% added to ResourceManager") %
         descriptor.name)
            .str(),
        5);
    return 0;
}

void ResourceManager::fillCache()
{
    for (const auto& [type, finder] : finders_)
        for (auto& [key, value] : finder->list())
            cache_.emplace(key, value);
    cacheFilled_ = true;
}

void ResourceManager::invalidateCache(const std::string& prefix)
{
    const std::lock_guard lock(mutex_);
    eraseCachePrefix(prefix);
}

void ResourceManager::eraseCachePrefix(const std::string& prefix)
{
    const std::string lower = boost::algorithm::to_lower_copy(prefix);
    bool erased = false;
    for (auto it = cache_.lower_bound(lower); it != cache_.end() && boost::algorithm::starts_with(it->first, lower);) {
        it = cache_.erase(it);
        erased = true;
    }
    if (erased)
        cacheFilled_ = false;
}

std::uint32_t ResourceManager::getResource(const std::string& type, const std::string& location,
                                           const std::string& name, std::string& value, bool fallback)
{
    const std::string normalized = normalizeLocation(location);
    const std::lock_guard lock(mutex_);
    const auto found = finders_.find(type);
    if (!cacheFilled_)
        fillCache();
    if (found == finders_.end())
        return 18;
    ResourceFinder& finder = *found->second;
    const std::string key =
        boost::algorithm::to_lower_copy(type + "|" + normalized + "|" + name + "|" + (fallback ? "1" : "0"));
    if (const auto cached = cache_.find(key); cached != cache_.end() && finder.isValid(cached->second)) {
        value = cached->second;
        return 0;
    }
    const std::uint32_t result = finder.find(normalized, name, value, fallback);
    if (result == 0)
        cache_[key] = value;
    return result;
}

void ResourceManager::registerResourceTypes()
{
    using D = ResourceTypeDescriptor;
    for (const D& descriptor : {D{"image", D::kFile, {"png", "jpg"}}, D{"database", D::kFile, {"db"}},
                                D{"dist_database", D::kFile, {"json"}}, D{"color", D::kJsonDistDatabase, {}},
                                D{"shortname", D::kJsonDistDatabase, {}}})
        addResourceTypeFromDescriptor(descriptor);
}

std::shared_ptr<CategoryCache> ResourceManager::makeCategoryCache()
{
    std::string file;
    if (getResource("database", "pal", "categories", file, false) != 0)
        return nullptr;
    return std::make_shared<JSONDistDBCategoryCache>(GP::FileName(root_), GP::FileName(file));
}

// --- Scans ------------------------------------------------------------------------

bool ResourceManager::insideRoot(const fs::path& path) const
{
    std::error_code error;
    const fs::path root = fs::weakly_canonical(fs::absolute(root_, error), error);
    if (error)
        return false;
    const fs::path target = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error)
        return false;
    auto r = root.begin();
    auto t = target.begin();
    for (; r != root.end() && !r->empty(); ++r, ++t)
        if (t == target.end() || *t != *r)
            return false;
    for (; t != target.end(); ++t)
        if (!t->empty())
            return true;
    return false;
}

bool ResourceManager::scan(const GP::FileName& folderName)
{
    const fs::path folder(folderName.fullPath());
    if (folderName.fullPath().empty() || !isRealFolder(folder))
        return true;
    std::string shown = folderName.fullPath();
    if (shown.back() != '/')
        shown += '/';
    log((boost::format("ResourceManager::scan : %1% ") % shown).str(), 5);
    if (!scanDescriptorFiles(folder))
        return false;
    const fs::path resources = folder / "PAResources";
    if (!isRealFolder(resources))
        return true;
    for (const fs::path& typeFolder : listFolder(resources, true)) {
        const std::string type = typeFolder.filename().string();
        if (!isPlainComponent(type))
            continue;
        for (const fs::path& level : listFolder(typeFolder, true)) {
            const std::string levelName = level.filename().string();
            auto update = [&](const fs::path& meta, const fs::path& source, ResourceEntry candidate) {
                return !readMetaFile(meta, candidate) || updateResources(GP::FileName(source.string() + "/"), candidate);
            };
            if (const fs::path meta = findMetaFile(level); !meta.empty()) {
                if (!update(meta, level, ResourceEntry{{}, "", levelName, type}))
                    return false;
                continue;
            }
            for (const fs::path& resource : listFolder(level, true))
                if (const fs::path meta = findMetaFile(resource); !meta.empty())
                    if (!update(meta, resource, ResourceEntry{{}, levelName, resource.filename().string(), type}))
                        return false;
        }
    }
    return true;
}

bool ResourceManager::scanDescriptorFiles(const fs::path& folder)
{
    for (const fs::path& entry : listFolder(folder, false))
        if (isRealFile(entry) && lowerExtension(entry) == "qvcnt" && !scanMonolith(GP::FileName(entry.string())))
            return false;
    return true;
}

bool ResourceManager::readMetaFile(const fs::path& metaFile, ResourceEntry& entry) const
{
    if (!isRealFile(metaFile))
        return false;
    XML::XmlDocument document;
    if (!XML::loadXmlDocumentFromFile(document, GP::FileName(metaFile.string())))
        return false;
    ResourceEntry copy = entry;
    copy.version = {};
    if (!resourceEntryFromXml(document, copy) || !(copy.version > qv::commons::VersionNumber()))
        return false;
    entry.version = copy.version;
    return true;
}

bool ResourceManager::updateResources(const GP::FileName& sourceFolder, const ResourceEntry& entry)
{
    const std::string key = makeResourceCacheKey(entry);
    const std::string version = qv::commons::VersionNumber::toString(entry.version, 4);
    if (engineDb_ && engineDb_->isResourceUpToDate(entry)) {
        log((boost::format("ResourceManager::updateResources : %1%(%2%) resources already up-to-date (v.%3%)") % key %
             entry.type % version)
                .str(),
            5);
        return true;
    }
    const fs::path target = fs::path(root_) / entry.type / resourceFolderPath(entry);
    if (!isPlainComponent(entry.type) || !copyResourceFolder(fs::path(sourceFolder.fullPath()), target, entry)) {
        log((boost::format("ResourceManager::updateResources : ERROR - could not update resources for %1%(%2%)") %
             key % entry.type)
                .str(),
            1);
        return false;
    }
    log((boost::format("ResourceManager::updateResources : updating %1%(%2%) to v.%3%") % key % entry.type % version)
            .str(),
        5);
    {
        const std::lock_guard lock(mutex_);
        if (!cache_.empty())
            eraseCachePrefix(entry.type + "|" + key + "|");
    }
    if (!engineDb_ || engineDb_->setResourceVersion(entry) != 0) {
        log((boost::format("ResourceManager::updateResources : ERROR - could not update engine database for "
                           "%1%(%2%)") %
             key % entry.type)
                .str(),
            1);
        return false;
    }
    return true;
}

bool ResourceManager::copyResourceFolder(const fs::path& source, const fs::path& target,
                                         const ResourceEntry& entry) const
{
    const fs::path targetFolder = target.parent_path(); // target ends in "/"
    const fs::path staging =
        fs::path(targetFolder.string() + "_" + qv::commons::VersionNumber::toString(entry.version, 4));
    if (!isRealFolder(source) || !insideRoot(targetFolder) || !insideRoot(staging))
        return false;
    std::error_code error;
    fs::create_directories(staging, error);
    if (error || !isRealFolder(staging))
        return false;
    // The default options neither follow nor enter symbolic links.
    for (fs::recursive_directory_iterator it(source, error), end; it != end; it.increment(error)) {
        if (error)
            return false;
        const fs::file_status status = it->symlink_status(error);
        if (error)
            return false;
        if (fs::is_symlink(status) || lowerExtension(it->path()) == "meta")
            continue;
        const fs::path folder = staging / sanitizeResourcePath(it->path().parent_path().lexically_relative(source));
        if (fs::is_directory(status)) {
            const fs::path created = folder / sanitizeResourceName(it->path().filename().string());
            if (!insideRoot(created) || (fs::create_directories(created, error), error))
                return false;
        } else if (fs::is_regular_file(status)) {
            const fs::path name = it->path().filename();
            const fs::path copied =
                folder / (name.stem().string() + boost::algorithm::to_lower_copy(name.extension().string()));
            if (!insideRoot(copied) || (fs::create_directories(folder, error), error) ||
                !fs::copy_file(it->path(), copied, fs::copy_options::overwrite_existing, error))
                return false;
        }
    }
    if (error || !removeFolderTree(targetFolder))
        return false;
    fs::rename(staging, targetFolder, error);
    if (error)
        return false;
    XML::XmlDocument document;
    if (!resourceEntryToXml(entry, document))
        return false;
    return XML::saveXmlDocumentToFile(
        document, GP::FileName((targetFolder / (sanitizeResourceName(entry.name) + ".meta")).string()));
}

bool ResourceManager::scanMonolith(const GP::FileName& file)
{
    GP::FileName temp;
    if (!GP::getTempFolder(temp)) {
        log("ResourceManager::scanMonolith : Unable to get TEMP folder location", 1);
        return false;
    }
    log((boost::format("ResourceManager::scanMonolith : %1% ") % file.fullPath()).str(), 5);
    const fs::path descriptor(file.fullPath());
    // A fresh folder of our own, so that nothing planted under the shared
    // temporary folder is written through or removed.
    std::string pattern = (fs::path(temp.fullPath()) / (descriptor.stem().string() + ".XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        log((boost::format("ResourceManager::scanMonolith : Unable to extract part of the content of %1% ") %
             file.fullPath())
                .str(),
            1);
        return false;
    }
    const fs::path folder(buffer.data());
    std::uint64_t found = 0;
    std::uint64_t extracted = 0;
    {
        GP::FileContainerStorage storage;
        storage.open(file, GP::kModeRead, 0, GP::FileContainerStorage::kWholeFile);
        ResourceExtractor extractor(storage, folder);
        if (storage.isOpen())
            forEachContainerEntry(storage, extractor);
        found = extractor.found();
        extracted = extractor.extracted();
    }
    log((boost::format("ResourceManager::scanMonolith : %1% out of %2% resource files extracted from %3%") %
         extracted % found % descriptor.filename().string())
            .str(),
        5);
    if (found == extracted) {
        const bool result = scan(GP::FileName(folder.string() + "/"));
        removeFolderTree(folder);
        return result;
    }
    log((boost::format("ResourceManager::scanMonolith : Unable to extract part of the content of %1% ") %
         file.fullPath())
            .str(),
        1);
    removeFolderTree(folder);
    return false;
}

} // namespace QV::Pelvar
