// Resource types, lookups and their cache.

#include "services/resources/resource_manager.h"

#include "services/resources/category_db.h"

#include "varave/gp/special_folders.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

namespace QV::Pelvar {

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
    finders_[descriptor.name] = std::move(finder);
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

} // namespace QV::Pelvar
