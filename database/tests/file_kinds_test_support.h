#pragma once
// The program's file types as the database's file kinds find them (by
// extension and group name), registered once per process in a batch of
// their own, and a fixture with the definitions started, an empty
// file-kind table and the preferences the table reads put back afterwards.

#include "database/file_kind_table.h"
#include "database/file_type_proxies.h"

#include "definitions_test_support.h"

#include "engine/base/preferences.h"
#include "varave/gp/file_type.h"

namespace dbtest {

inline void registerProgramFileTypes()
{
    namespace GP = QV::GP;
    if (!GP::findFileTypeGroupByName("Monolith").isNull())
        return;
    GP::registerPredefinedFileTypes();
    const GP::FileTypeBatchToken token = GP::beginFileTypeRegistration();
    GP::registerFileType("ZQI File", "ZQI Files", "zqi");
    GP::registerFileTypeInGroup("ZQM File", "ZQM Files", "zqm", GP::registerFileTypeGroup("Multi", "Multis"));
    GP::registerFileTypeInGroup("ZQB File", "ZQB Files", "zqb", GP::registerFileTypeGroup("Bank", "Banks"));
    GP::registerFileType("ZQP File", "ZQP Files", "zqp");
    GP::registerFileType("ZQG File", "ZQG Files", "zqg");
    const GP::FileTypeGroupHandle monolith = GP::registerFileTypeGroup("Monolith", "Monoliths");
    for (const char* extension : {"zqs", "zqx", "zqr"})
        GP::registerFileTypeInGroup(std::string("Monolith ") + extension, "Monoliths", extension, monolith);
    const GP::FileTypeGroupHandle rex = GP::registerFileTypeGroup("Recycle File", "Recycle Files");
    for (const char* extension : {"rex", "rcy", "rx2"})
        GP::registerFileTypeInGroup(std::string("Loop ") + extension, "Loops", extension, rex);
    GP::endFileTypeRegistration(token);
}

class FileKindsTest : public DefinitionsTest {
public:
    void SetUp() override
    {
        DefinitionsTest::SetUp();
        registerProgramFileTypes();
        start();
        savedFolders = gPreferences.searchDBFoldersApplied;
        savedSamples = gPreferences.dbSearchSamples;
    }
    void TearDown() override
    {
        QV::DB::destroyFileTypeProxies();
        QV::DB::setSampleMarkerReader({});
        gPreferences.searchDBFoldersApplied = savedFolders;
        gPreferences.dbSearchSamples = savedSamples;
        DefinitionsTest::TearDown();
    }

    // A search folder (created) below the temporary folder.
    std::filesystem::path addSearchFolder(const std::string& name)
    {
        const std::filesystem::path folder = dir / name;
        std::filesystem::create_directories(folder);
        BPath path;
        path.setText(folder.string() + "/", BPath::kPosix);
        gPreferences.searchDBFoldersApplied.push_back(path);
        return folder;
    }
    QV::DB::PropertyValue value(int32_t item, const std::string& key)
    {
        const int32_t entry = db().itemEntryForKey(item, db().keyForPath(key));
        return entry < 0 ? QV::DB::PropertyValue() : db().entryValue(entry);
    }
    // The item of a file, made without running the per-file import.
    int32_t itemOf(const std::filesystem::path& file)
    {
        QV::DB::Database::setFileImport(nullptr);
        return db().itemForFile(QV::GP::FileName(file.string()), nullptr);
    }

    std::vector<PreferencePath> savedFolders;
    bool savedSamples = false;
};

} // namespace dbtest
