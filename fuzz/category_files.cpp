// The category database and the libraries' "categories.json" files: the
// first input byte picks whether the rest is the category database (an
// SQLite file, validated, its items listed with the scrambled ones restored
// and every item's categories read) or a "categories.json" joined with a
// small valid category database; the cache built over them is asked every
// query of every device type.

#include "fuzz_support.h"

#include "services/databases/sqlite_database.h"
#include "services/resources/category_db.h"

#include "varave/gp/file_type.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace QV::Pelvar;

// A valid category database of one scrambled-free item.
std::string validDatabase()
{
    static const std::string path = [] {
        const std::string file = fuzz::scratchFolder() + "/valid-categories.db";
        SQLiteDatabase db;
        db.open(QV::GP::FileName(file), SQLiteDatabase::kOpenReadWrite | SQLiteDatabase::kOpenCreate);
        db.execute("CREATE TABLE Categories(CategoryID INTEGER, CategoryName TEXT)");
        db.execute("INSERT INTO Categories VALUES (1, 'Bass')");
        for (std::int32_t code = 0; code < kDeviceTypeCount; ++code)
            db.execute(std::string("CREATE TABLE ") + deviceTypeName(code) +
                       "(Item TEXT, CategoryID INTEGER, seqidx INTEGER)");
        db.execute("INSERT INTO Instruments VALUES ('Zantrel', 1, 0)");
        return file;
    }();
    return path;
}

void askEverything(JSONDistDBCategoryCache& cache)
{
    std::vector<std::string> out;
    for (std::int32_t code = -1; code <= kDeviceTypeCount; ++code) {
        cache.getCategories(code, out);
        const std::vector<std::string> categories = out;
        cache.getProducts(code, true, out);
        cache.getProducts(code, false, out);
        for (const std::string& product : out)
            cache.getCategoriesForProduct(product, code, out);
        for (const std::string& category : categories)
            cache.getProductsInCategory(category, code, true, out);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    QV::GP::registerPredefinedFileTypes();
    validDatabase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    namespace fs = std::filesystem;
    const fs::path root = fs::path(fuzz::scratchFolder()) / "root";
    std::error_code error;
    fs::remove_all(root, error);
    if ((data[0] & 1) == 0) {
        const QV::GP::FileName path(fuzz::writeScratchFile("categories.db", data + 1, size - 1));
        CategoryDB database(path);
        std::vector<std::string> items;
        std::vector<std::string> names;
        for (std::int32_t code = 0; code < kDeviceTypeCount; ++code)
            if (database.getItems(code, items) == 0)
                for (const std::string& item : items)
                    database.getCategoriesForItem(item, code, names);
        JSONDistDBCategoryCache cache(QV::GP::FileName(root.string() + "/"), path);
        askEverything(cache);
    } else {
        fs::create_directories(root / "dist_database" / "acme", error);
        const std::string file = fuzz::writeScratchFile("categories.json", data + 1, size - 1);
        fs::copy_file(file, root / "dist_database" / "acme" / "categories.json", error);
        JSONDistDBCategoryCache cache(QV::GP::FileName(root.string() + "/"), QV::GP::FileName(validDatabase()));
        askEverything(cache);
    }
    return 0;
}
