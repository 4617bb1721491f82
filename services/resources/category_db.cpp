// The category database and its in-memory cache.

#include "services/resources/category_db.h"

#include "services/resources/field_scrambling.h"
#include "services/support/json.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace QV::Pelvar {

namespace {

constexpr const char* kDeviceTypeNames[kDeviceTypeCount] = {"Projects", "Groups",  "Instruments",
                                                            "FX",       "Sounds",  "Samples"};

std::string withTable(const char* pattern, const char* table)
{
    return (boost::format(pattern) % table).str();
}

bool lessIgnoringCase(const std::string& a, const std::string& b)
{
    return boost::algorithm::to_lower_copy(a) < boost::algorithm::to_lower_copy(b);
}

// The distribution files below the resource root; symbolic links are not
// followed, so a link cannot lead the walk out of the root.
constexpr const char* kDistributionFolder = "dist_database";
constexpr const char* kCategoriesFileName = "categories.json";

} // namespace

const char* deviceTypeName(std::int32_t code)
{
    return code >= 0 && code < kDeviceTypeCount ? kDeviceTypeNames[code] : nullptr;
}

CategoryDB::CategoryDB(const GP::FileName& file)
    : SupportsLogging(0)
{
    if (database_.open(file, SQLiteDatabase::kOpenReadOnly) && !validate())
        database_.close();
}

bool CategoryDB::validate()
{
    std::vector<std::string> names;
    for (std::int32_t code = 0; code < kDeviceTypeCount; ++code)
        if (getCategories(code, names) != 0)
            return false;
    std::vector<std::int32_t> all;
    std::vector<std::int32_t> distinct;
    if (!database_.queryInts("SELECT COUNT(CategoryID) from Categories", all) || all.size() != 1 ||
        !database_.queryInts("SELECT COUNT(DISTINCT CategoryID) from Categories", distinct) ||
        distinct.size() != 1 || all[0] != distinct[0])
        return false;
    for (const char* table : kDeviceTypeNames) {
        std::vector<std::int32_t> used;
        std::int32_t known = 0;
        if (!database_.queryInts(withTable("SELECT COUNT (DISTINCT CategoryID) FROM %1%", table), used) ||
            used.size() != 1 ||
            !database_.queryInt(withTable("SELECT COUNT (DISTINCT %1%.CategoryID) FROM %1% INNER JOIN Categories "
                                          "ON %1%.CategoryID = Categories.CategoryID",
                                          table),
                                known) ||
            used[0] != known)
            return false;
    }
    return true;
}

std::uint32_t CategoryDB::getCategories(std::int32_t deviceType, std::vector<std::string>& out)
{
    const char* table = deviceTypeName(deviceType);
    if (!table)
        return 12;
    return database_.queryStrings(withTable("SELECT DISTINCT Categories.CategoryName FROM Categories, [%1%] "
                                            "WHERE Categories.CategoryID = [%1%].CategoryID "
                                            "ORDER BY Categories.CategoryName ASC;",
                                            table),
                                  out)
               ? 0
               : 25;
}

void CategoryDB::loadItemAliases()
{
    for (const char* table : kDeviceTypeNames) {
        std::vector<std::pair<std::string, std::int32_t>> rows;
        if (!database_.queryTextIntRows(withTable("SELECT Item, seqidx FROM [%1%] WHERE seqidx > 0;", table), rows))
            continue;
        for (const auto& [stored, index] : rows) {
            const std::string plain = descrambleField(stored, static_cast<std::uint32_t>(index));
            // A text that does not decode names nothing.
            if (plain.empty()) {
                undecodable_.insert(stored);
                continue;
            }
            if (plainByStored_.count(stored) || storedByPlain_.count(plain))
                continue;
            plainByStored_.emplace(stored, plain);
            storedByPlain_.emplace(plain, stored);
        }
    }
    aliasesLoaded_ = true;
}

std::uint32_t CategoryDB::getItems(std::int32_t deviceType, std::vector<std::string>& out)
{
    const char* table = deviceTypeName(deviceType);
    if (!table)
        return 12;
    if (!aliasesLoaded_)
        loadItemAliases();
    if (!database_.queryStrings(withTable("SELECT DISTINCT [%1%].Item FROM [%1%] ORDER BY [%1%].Item ASC;", table),
                                out))
        return 25;
    out.erase(std::remove_if(out.begin(), out.end(),
                             [this](const std::string& item) { return undecodable_.count(item) != 0; }),
              out.end());
    if (out.empty())
        return 18;
    if (!plainByStored_.empty()) {
        for (std::string& item : out)
            if (const auto it = plainByStored_.find(item); it != plainByStored_.end())
                item = it->second;
        std::sort(out.begin(), out.end(), lessIgnoringCase);
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    return 0;
}

std::uint32_t CategoryDB::getCategoriesForItem(const std::string& item, std::int32_t deviceType,
                                               std::vector<std::string>& out)
{
    const char* table = deviceTypeName(deviceType);
    if (!table)
        return 12;
    if (!aliasesLoaded_)
        loadItemAliases();
    SQLiteDatabase::Parameters items{item};
    if (const auto it = storedByPlain_.find(item); it != storedByPlain_.end())
        items.push_back(it->second);
    const std::string in = items.size() == 1 ? "?1" : "?1, ?2";
    const std::string sql = (boost::format("SELECT DISTINCT Categories.CategoryName FROM Categories, [%1%] "
                                           "WHERE Categories.CategoryID = [%1%].CategoryID AND [%1%].Item IN (%2%) "
                                           "ORDER BY Categories.CategoryName ASC;") %
                             table % in)
                                .str();
    if (!database_.queryStrings(sql, out, items))
        return 25;
    return out.empty() ? 18 : 0;
}

JSONDistDBCategoryCache::JSONDistDBCategoryCache(const GP::FileName& resourceRoot,
                                                 const GP::FileName& categoryDatabase)
    : SupportsLogging(0)
    , categories_(categoryDatabase)
{
    if (!memory_.open(GP::FileName(":memory:"), SQLiteDatabase::kOpenReadWrite | SQLiteDatabase::kOpenCreate))
        return;
    if (createSchema() && categories_.isOpen()) {
        copyFromCategoryDB();
        addDistributionFiles(resourceRoot);
    }
}

JSONDistDBCategoryCache::~JSONDistDBCategoryCache()
{
    memory_.close();
}

bool JSONDistDBCategoryCache::createSchema()
{
    return memory_.execute("CREATE TABLE categories(vendor TEXT COLLATE NOCASE, product TEXT COLLATE NOCASE, "
                           "device_type TEXT COLLATE NOCASE, category TEXT)") &&
           memory_.execute("CREATE INDEX categories_1 ON categories(device_type, category)");
}

bool JSONDistDBCategoryCache::insertCategory(const std::string& vendor, const std::string& product,
                                             const std::string& deviceType, const std::string& category)
{
    return memory_.execute("INSERT INTO categories(vendor, product, device_type, category) VALUES (?1, ?2, ?3, ?4)",
                           {vendor, product, deviceType, category});
}

void JSONDistDBCategoryCache::copyFromCategoryDB()
{
    for (std::int32_t code = 0; code < kDeviceTypeCount; ++code) {
        std::vector<std::string> items;
        if (categories_.getItems(code, items) != 0)
            continue;
        for (const std::string& item : items) {
            std::vector<std::string> names;
            if (categories_.getCategoriesForItem(item, code, names) != 0)
                continue;
            for (const std::string& name : names)
                insertCategory(kCategoryVendor, item, deviceTypeName(code), name);
        }
    }
}

void JSONDistDBCategoryCache::addDistributionFiles(const GP::FileName& resourceRoot)
{
    namespace fs = std::filesystem;
    std::string root = resourceRoot.fullPath();
    std::replace(root.begin(), root.end(), '\\', '/');
    const fs::path folder = fs::path(root) / kDistributionFolder;
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        if (it->is_symlink(error)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(error) && it->path().filename() == kCategoriesFileName)
            readCategoriesFile(it->path().string());
    }
}

void JSONDistDBCategoryCache::readCategoriesFile(const std::string& path)
{
    std::unique_ptr<JSON::ObjectBase> root;
    if (!JSON::parseFile(root, GP::FileName(path)))
        return;
    const auto* object = dynamic_cast<const JSON::Object*>(root.get());
    if (!object)
        return;
    const std::string* vendor = object->getString("Vendor");
    const std::string* product = object->getString("Product");
    const auto entries = object->getArray("CategoryDB");
    if (!vendor || !product || !entries)
        return;
    for (const JSON::Value& element : entries->elements()) {
        const auto entry = JSON::objectOf(element);
        const std::string* fileType = entry ? entry->getString("FileType") : nullptr;
        const auto names = entry ? entry->getArray("Categories") : nullptr;
        if (!fileType || !names)
            continue;
        for (const JSON::Value& name : names->elements())
            if (const std::string* category = JSON::stringOf(name))
                insertCategory(*vendor, *product, *fileType, *category);
    }
}

std::uint32_t JSONDistDBCategoryCache::getCategoriesForProduct(const std::string& product, std::int32_t deviceType,
                                                               std::vector<std::string>& out)
{
    const char* name = deviceTypeName(deviceType);
    if (!name)
        return 12;
    if (!memory_.queryStrings("SELECT DISTINCT category FROM categories WHERE device_type == ?1 AND product == ?2 "
                              "AND vendor == ?3",
                              out, {name, product, kCategoryVendor}))
        return 25;
    return out.empty() ? 18 : 0;
}

std::uint32_t JSONDistDBCategoryCache::getCategories(std::int32_t deviceType, std::vector<std::string>& out)
{
    const char* name = deviceTypeName(deviceType);
    if (!name)
        return 12;
    return memory_.queryStrings("SELECT DISTINCT category FROM categories WHERE device_type == ?1", out, {name})
               ? 0
               : 25;
}

std::uint32_t JSONDistDBCategoryCache::getProductsInCategory(const std::string& category, std::int32_t deviceType,
                                                             bool withVendor, std::vector<std::string>& out)
{
    const char* name = deviceTypeName(deviceType);
    if (!name)
        return 12;
    const std::string select = withVendor ? "SELECT ('|' || vendor || '|' || product)" : "SELECT product";
    if (!memory_.queryStrings(select + " FROM categories WHERE device_type == ?1 AND category == ?2", out,
                              {name, category}))
        return 25;
    return out.empty() ? 18 : 0;
}

std::uint32_t JSONDistDBCategoryCache::getProducts(std::int32_t deviceType, bool withVendor,
                                                   std::vector<std::string>& out)
{
    const char* name = deviceTypeName(deviceType);
    if (!name)
        return 12;
    const std::string select =
        withVendor ? "SELECT DISTINCT ('|' || vendor || '|' || product)" : "SELECT DISTINCT product";
    if (!memory_.queryStrings(select + " FROM categories WHERE device_type == ?1 ORDER BY vendor, product ASC", out,
                              {name}))
        return 25;
    return out.empty() ? 18 : 0;
}

} // namespace QV::Pelvar
