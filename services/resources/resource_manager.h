#pragma once
// The registry of resource types and the lookups of their values: each type
// has one finder, and what the finders answer is cached under a key of
// type, location, name and fallback mode, letter case ignored.
//
// Locations of the maker's own products come as "|Quorvane|Product" or
// "Product", those of other vendors as "|Vendor|Product" or
// "Vendor|Product".
//
// No lock: the engine calls it from the threads of its lookups, one at a
// time per manager.

#include "services/engine/engine_parts.h"
#include "services/resources/resource_finders.h"
#include "services/support/service_log.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace QV::Pelvar {

class EngineDB;

// The location without the maker's own vendor, or without a leading "|".
std::string normalizeLocation(const std::string& location);

class ResourceManager : public ResourceStore, public SupportsLogging {
public:
    // An empty root is the public documents folder's "QV Resources".
    ResourceManager(std::shared_ptr<EngineDB> engineDb, std::string root);

    const std::string& getResourceRoot() const { return root_; }
    // 0, or 12 for a descriptor that names no type, no extension for a file
    // type, or an unknown storage. A type registered again replaces its
    // finder.
    std::uint32_t addResourceTypeFromDescriptor(const ResourceTypeDescriptor& descriptor);
    // 0 and the value, 18 not found or unknown type, 25 database failure.
    std::uint32_t getResource(const std::string& type, const std::string& location, const std::string& name,
                              std::string& value, bool fallback);
    // Drops the cached values whose key starts with the prefix.
    void invalidateCache(const std::string& prefix);

    // The engine's five types.
    void registerResourceTypes() override;
    // Over the "database" resource "categories" of "pal"; null without it.
    std::shared_ptr<CategoryCache> makeCategoryCache() override;

private:
    void fillCache();

    std::shared_ptr<EngineDB> engineDb_;
    std::map<std::string, std::shared_ptr<ResourceFinder>> finders_;
    std::map<std::string, std::string> cache_;
    std::string root_;
    bool cacheFilled_ = false;
};

} // namespace QV::Pelvar
