#pragma once
// The program's file types as the program hands them to the file kinds,
// registered once per process in a batch of their own, and a fixture with the definitions started, an empty
// file-kind table and the preferences the table reads put back afterwards.

#include "database/file_kind_table.h"
#include "database/file_type_proxies.h"

#include "definitions_test_support.h"

#include "engine/settings/preferences.h"
#include "varave/gp/file_type.h"

namespace dbtest {

// The types are found by extension; only the groups are handed over.
inline void registerProgramFileTypes()
{
    namespace GP = QV::GP;
    static const QV::DB::ProgramFileKinds kinds = [] {
        GP::registerPredefinedFileTypes();
        QV::DB::ProgramFileKinds k;
        const GP::FileTypeBatchToken token = GP::beginFileTypeRegistration();
        GP::registerFileType("ZQI File", "ZQI Files", "zqi");
        k.multi = GP::registerFileTypeGroup("Multi", "Multis");
        GP::registerFileTypeInGroup("ZQM File", "ZQM Files", "zqm", k.multi);
        k.bank = GP::registerFileTypeGroup("Bank", "Banks");
        GP::registerFileTypeInGroup("ZQB File", "ZQB Files", "zqb", k.bank);
        GP::registerFileType("ZQP File", "ZQP Files", "zqp");
        GP::registerFileType("ZQG File", "ZQG Files", "zqg");
        k.monolith = GP::registerFileTypeGroup("Monolith", "Monoliths");
        for (const char* extension : {"zqs", "zqx", "zqr"})
            GP::registerFileTypeInGroup(std::string("Monolith ") + extension, "Monoliths", extension, k.monolith);
        k.recycle = GP::registerFileTypeGroup("Recycle File", "Recycle Files");
        for (const char* extension : {"rex", "rcy", "rx2"})
            GP::registerFileTypeInGroup(std::string("Loop ") + extension, "Loops", extension, k.recycle);
        GP::endFileTypeRegistration(token);
        return k;
    }();
    QV::DB::setProgramFileKinds(kinds);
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
