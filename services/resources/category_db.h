#pragma once
// The maker's categories (Bass, Piano, ...) per kind of content, and the
// products that carry them.
//
// CategoryDB reads the maker's read-only category database; its item names
// are partly stored scrambled. JSONDistDBCategoryCache copies it, under the
// maker's own vendor name, into an in-memory table together with the rows
// of every "categories.json" that libraries bring, and answers the engine's
// category queries from that table.
//
// No lock: a cache is built completely in its constructor and then only
// read; SQLite's serialised connections keep concurrent reads apart.

#include "services/databases/sqlite_database.h"
#include "services/engine/engine_parts.h"
#include "services/support/service_log.h"

#include "varave/gp/file_name.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace QV::Pelvar {

// The device type names, by code 0 to 5; null for any other code.
const char* deviceTypeName(std::int32_t code);
inline constexpr std::int32_t kDeviceTypeCount = 6;
// The vendor name of the category database's own rows.
inline constexpr const char* kCategoryVendor = "Quorvane";

class CategoryDB : public SupportsLogging {
public:
    // Opens the file read-only and validates it; closed again when it fails.
    explicit CategoryDB(const GP::FileName& file);

    bool isOpen() const { return database_.isOpen(); }
    // Every device table's categories can be listed, no CategoryID repeats
    // and every CategoryID a device table names exists.
    bool validate();

    // 0, or 25 when the query failed. 12 for an unknown device type.
    std::uint32_t getCategories(std::int32_t deviceType, std::vector<std::string>& out);
    // 0 (not empty), 18 no item, 25 failed; scrambled items by their plain
    // names.
    std::uint32_t getItems(std::int32_t deviceType, std::vector<std::string>& out);
    // The item's categories, also from its scrambled rows: 0, 18, 25.
    std::uint32_t getCategoriesForItem(const std::string& item, std::int32_t deviceType,
                                       std::vector<std::string>& out);

private:
    void loadItemAliases();

    SQLiteDatabase database_;
    // Stored text to plain text, and back; each side occurs once.
    std::map<std::string, std::string> plainByStored_;
    std::map<std::string, std::string> storedByPlain_;
    // Scrambled items whose text does not decode: listed nowhere.
    std::set<std::string> undecodable_;
    bool aliasesLoaded_ = false;
};

class JSONDistDBCategoryCache : public CategoryCache, public SupportsLogging {
public:
    JSONDistDBCategoryCache(const GP::FileName& resourceRoot, const GP::FileName& categoryDatabase);
    ~JSONDistDBCategoryCache() override;

    // 0, 18 no category, 25 failed; only the maker's own rows are asked.
    std::uint32_t getCategoriesForProduct(const std::string& product, std::int32_t deviceType,
                                          std::vector<std::string>& out) override;
    // 0 (also for none), 25.
    std::uint32_t getCategories(std::int32_t deviceType, std::vector<std::string>& out) override;
    // "|vendor|product" with the vendor, else the product: 0, 18, 25.
    std::uint32_t getProducts(std::int32_t deviceType, bool withVendor, std::vector<std::string>& out) override;
    std::uint32_t getProductsInCategory(const std::string& category, std::int32_t deviceType, bool withVendor,
                                        std::vector<std::string>& out) override;

private:
    bool createSchema();
    bool insertCategory(const std::string& vendor, const std::string& product, const std::string& deviceType,
                        const std::string& category);
    void copyFromCategoryDB();
    void addDistributionFiles(const GP::FileName& resourceRoot);
    void readCategoriesFile(const std::string& path);

    CategoryDB categories_;
    SQLiteDatabase memory_;
};

} // namespace QV::Pelvar
