#pragma once
// The program's file types as the program hands them to the file kinds,
// registered by the program's own registration, and a fixture with the
// definitions started, an empty file-kind table and the preferences the
// table reads put back afterwards.

#include "database/file_kind_table.h"
#include "database/file_type_proxies.h"

#include "definitions_test_support.h"

#include "engine/files/file_kinds.h"
#include "engine/settings/preferences.h"
#include "varave/gp/file_type.h"

namespace dbtest {

// The program's own registration of its file kinds (kept for the rest of
// the process, as the program's), so that every test of the process that
// finds a type by its extension finds the same one. The types are found by
// extension; only the groups are handed over.
inline void registerProgramFileTypes()
{
    QV::GP::registerPredefinedFileTypes();
    registerFileKinds();
    QV::DB::ProgramFileKinds kinds;
    kinds.multi = gMultiGroup;
    kinds.bank = gBankGroup;
    kinds.monolith = gMonolithGroup;
    kinds.recycle = gRecycleFileGroup;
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
