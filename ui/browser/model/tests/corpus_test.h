#pragma once
// A content database made for each test on the database tests' fixtures:
// the definitions layer started on private folders, the corpus's factory
// and user definitions read, and the corpus's instrument files copied into a
// search folder and scanned by the folder scan, then committed so that
// python3 reads what the store holds.

#include "browser_fixtures.h"

#include "database/content_tables.h"
#include "database/file_kind_table.h"
#include "database/file_scan.h"
#include "database/tests/file_kinds_test_support.h"
#include "engine/settings/preferences.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/samples/sample_pool.h"
#include "offline_instrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace browsertest {

// The corpus's files, built once per process in an engine of their own.
inline const std::filesystem::path& corpusFiles()
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path made = zt::sandboxRoot() / "browsercorpus";
        const int32_t threads = gPreferences.numCPUsInUse;
        gPreferences.numCPUsInUse = 1;
        EXPECT_TRUE(enginetest::createTestPools());
        zt::startProgramServices();
        {
            auto engine = std::make_unique<BEngine>();
            writeCorpus(*engine, made);
        }
        samplePool().releaseAll();
        destroyGlobalPools();
        gPreferences.numCPUsInUse = threads;
        return made;
    }();
    return folder;
}

class CorpusTest : public dbtest::FileKindsTest {
public:
    void SetUp() override
    {
        FileKindsTest::SetUp();
        ASSERT_TRUE(zt::haveProgram("sox")) << "sox writes the corpus's sample";
        const std::filesystem::path files = corpusFiles();
        ASSERT_FALSE(HasFailure()) << "the corpus could not be written";
        zt::writeFile(factory() / QV::DB::kDefaultDefinitionsFile, factoryText);
        zt::writeFile(user() / QV::DB::kUserDefinitionsFile, userDefinitions());
        QV::DB::loadAttributeDefinitions();
        const std::filesystem::path scan = addSearchFolder("scan");
        for (const Sound& sound : corpus())
            std::filesystem::copy_file(files / (sound.name + ".zqi"), scan / (sound.name + ".zqi"));
        QV::DB::Database::setFileImport(&QV::DB::FileScanImport::instance());
        QV::DB::BuildFileKindTable();
        QV::DB::SearchFilesJob job(nullptr, false);
        ASSERT_TRUE(job.start());
        for (int steps = 0; job.step() && steps < 1000; ++steps) {
        }
        for (const Sound& sound : corpus()) {
            const int32_t entry = db().findValueEntry(db().keyForPath("URL"),
                                                      QV::DB::PropertyValue((scan / (sound.name + ".zqi")).string()));
            ASSERT_GE(entry, 0) << sound.name;
            items_[sound.name] = db().itemForEntry(entry);
        }
        db().commit();
    }
    void TearDown() override
    {
        QV::DB::Database::setFileImport(nullptr);
        FileKindsTest::TearDown();
    }

    // The factory definitions read at SetUp: the fixture's own unless a test
    // sets the program's before.
    std::string factoryText = factoryDefinitions();

    std::string storage() const { return (dir / QV::DB::kDataStorageFileName).string(); }
    int32_t item(const std::string& name) const { return items_.at(name); }
    std::vector<int32_t> items(const std::vector<std::string>& names) const
    {
        std::vector<int32_t> out;
        for (const std::string& name : names)
            out.push_back(item(name));
        return out;
    }
    // The same, ascending, as the store and python3 list items.
    std::vector<int32_t> sortedItems(const std::vector<std::string>& names) const
    {
        std::vector<int32_t> out = items(names);
        std::sort(out.begin(), out.end());
        return out;
    }
    int32_t key(const std::string& name) { return db().keyForPath(name); }
    // The property id of a text value of a key.
    int32_t entry(const std::string& keyName, const std::string& text)
    {
        return db().findValueEntry(key(keyName), QV::DB::PropertyValue(text));
    }

private:
    std::map<std::string, int32_t> items_;
};

} // namespace browsertest
