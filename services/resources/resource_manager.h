#pragma once
// The registry of resource types and the lookups of their values: each type
// has one finder, and what the finders answer is cached under a key of
// type, location, name and fallback mode, letter case ignored.
//
// Locations of the maker's own products come as "|Quorvane|Product" or
// "Product", those of other vendors as "|Vendor|Product" or
// "Vendor|Product".
//
// Scans copy the resources that product folders and library descriptor
// files (".qvcnt") bring, in "PAResources/<type>/[<vendor>/]<name>/" with a
// meta file (resource_meta.h), into "<type>/[<vendor>/]<name>/" below the
// root, and record their versions in the engine database. Every folder
// level written below the root is one sanitized component, every target
// that is written, replaced or removed must lie inside the root (links
// resolved), and symbolic links of a source tree are never followed.
//
// Lookups arrive on the facade's threads while scans run on operation
// threads: one mutex guards the finders and the lookup cache (a lookup holds
// it while its finder searches). Scans themselves are not serialised.

#include "services/databases/resource_entry.h"
#include "services/engine/engine_parts.h"
#include "services/registry/monolith_resource_scanner.h"
#include "services/resources/resource_finders.h"
#include "services/support/service_log.h"

#include "varave/gp/file_name.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace QV::Pelvar {

class EngineDB;

// The most a library descriptor file may bring.
inline constexpr std::uint64_t kMaxDescriptorEntries = 10000;
inline constexpr std::uint64_t kMaxDescriptorBytes = 1ull << 30;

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

    // False when an update failed (the scan stops there), true otherwise,
    // also when the folder does not exist or holds nothing to scan.
    bool scan(const GP::FileName& folder);
    // Extracts the descriptor file's ".PAResources|..." entries into a fresh
    // folder below the temporary folder, scans that and removes it. False
    // when the temporary folder is unknown, an entry could not be extracted
    // (also one past the entry or byte bounds above) or the scan failed.
    bool scanMonolith(const GP::FileName& file);
    // Copies the resource folder below the root unless the engine database
    // holds its version already, then records the version.
    bool updateResources(const GP::FileName& sourceFolder, const ResourceEntry& entry);

    // The engine's five types.
    void registerResourceTypes() override;
    // Over the "database" resource "categories" of "pal"; null without it.
    std::shared_ptr<CategoryCache> makeCategoryCache() override;
    // scanMonolith for the product database: 0, or 12 when it failed.
    MonolithResourceScanner* monolithScanner() override { return &monolithScan_; }

private:
    // Both with the mutex held.
    void fillCache();
    void eraseCachePrefix(const std::string& prefix);
    bool readMetaFile(const std::filesystem::path& metaFile, ResourceEntry& entry) const;
    bool copyResourceFolder(const std::filesystem::path& source, const std::filesystem::path& target,
                            const ResourceEntry& entry) const;
    bool scanDescriptorFiles(const std::filesystem::path& folder);
    // Below the root (not the root itself), symbolic links resolved.
    bool insideRoot(const std::filesystem::path& path) const;

    class MonolithScan : public MonolithResourceScanner {
    public:
        explicit MonolithScan(ResourceManager& manager) : manager_(manager) {}
        std::uint32_t scanMonolith(const GP::FileName& file) override { return manager_.scanMonolith(file) ? 0 : 12; }

    private:
        ResourceManager& manager_;
    };

    std::shared_ptr<EngineDB> engineDb_;
    MonolithScan monolithScan_{*this};
    std::map<std::string, std::shared_ptr<ResourceFinder>> finders_;
    std::map<std::string, std::string> cache_;
    std::string root_;
    bool cacheFilled_ = false;
    std::mutex mutex_;
};

} // namespace QV::Pelvar
