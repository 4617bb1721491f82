// The database's view of the process's content libraries and the import of
// a library's pre-built database, through the installed adapter.

#include "import_test_support.h"

#include "database/content_libraries.h"
#include "database/registered_libraries.h"
#include "engine/settings/content_libraries.h"
#include "engine/settings/preferences.h"
#include "platform/registry/registry_store.h"
#include "varave/gp/message_box.h"

#include <cstdlib>

namespace {

namespace reg = platform::registry;

// Runs each test with private configuration directories, message boxes collected in a vector and
// the library adapter installed. Tests register a library, import its database and then look at
// both the store and the collected boxes.
class RegisteredLibraries : public dbtest::ImportTest {
public:
    void SetUp() override
    {
        dbtest::ImportTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("QV_MACHINE_DIR", (dir / "machine").c_str(), 1);
        // Closed after the variables are set, so that the next use opens the store with the test's
        // directories in place.
        reg::closeStore();
        releaseContentLibraries(0);
        // The replacement answers ok at once, so an import that reports a problem neither waits
        // for a user nor loses its text.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            boxes.emplace_back(text);
            return QV::GP::MessageBoxResult::ok;
        });
        QV::DB::installRegisteredLibraries();
    }
    void TearDown() override
    {
        QV::DB::removeRegisteredLibraries();
        releaseContentLibraries(0);
        // The tests append to this global list, which would otherwise carry a library folder into
        // the next test.
        gPreferences.searchDBFoldersApplied.clear();
        // The installed lambda captures this fixture, so it must be gone before the fixture is
        // destroyed.
        QV::GP::setMessageBoxReplacement({});
        reg::closeStore();
        dbtest::ImportTest::TearDown();
    }

    // The closing slash makes the path a folder; the record's full path is expected to end with it
    // too.
    BPath libraryPath() const
    {
        BPath folder;
        folder.setText(library().string() + "/", BPath::kPosix);
        return folder;
    }

    std::vector<std::string> boxes;
};

TEST_F(RegisteredLibraries, TheDatabaseSeesTheMapAndImportsAPrebuiltDatabase)
{
    std::filesystem::create_directories(library() / "Info");
    // The url is relative to the library: with the root "librarydir", "Pads/a.zqi" names a file
    // below the folder being registered.
    zt::writeFile(library() / "Info" / "db.cache",
                  dbtest::dump("<item><url root=\"librarydir\">Pads/a.zqi</url>" + dbtest::soundInfo("Alpha")
                               + "</item>"));
    ASSERT_TRUE(registerContentLibrary(0x4210, "Strings", libraryPath(), false));

    const QV::DB::ContentLibraries& libraries = QV::DB::contentLibraries();
    const auto record = libraries.find(0x4210, 0);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "Strings");
    EXPECT_EQ(record->folder.fullPath(), library().string() + "/");
    // Passing nullptr starts the walk and passing a record asks for the one after it. With one
    // library registered, the second step finds nothing.
    ASSERT_TRUE(libraries.next(nullptr));
    EXPECT_EQ(libraries.next(nullptr)->id, 0x4210);
    EXPECT_FALSE(libraries.next(&*record));
    EXPECT_EQ(libraries.olderLibraryName(8766u << 16), legacyLibraryName(8766u << 16));
    EXPECT_TRUE(libraries.dbCacheImportNeeded(*record));

    gPreferences.searchDBFoldersApplied.push_back(libraryPath());
    findContentLibrary(0x4210, 0)->importPrebuiltDatabase(false);
    EXPECT_TRUE(boxes.empty());
    const int32_t imported = item("Pads/a.zqi");
    ASSERT_GE(imported, 0);
    EXPECT_EQ(text(imported, "Name"), "Alpha");
    // The same record that answered true before the import now answers false, so the state is
    // worked out at the call and not fixed when the record is found.
    EXPECT_FALSE(libraries.dbCacheImportNeeded(*record));
}

TEST_F(RegisteredLibraries, ADocumentThatDoesNotParseIsReportedAndNotStamped)
{
    std::filesystem::create_directories(library() / "Info");
    // The root tag is never closed, so the text fails as XML before any item is looked at.
    zt::writeFile(library() / "Info" / "db.cache", std::string("<soundinfos"));
    ASSERT_TRUE(registerContentLibrary(0x4211, "Broken", libraryPath(), false));
    gPreferences.searchDBFoldersApplied.push_back(libraryPath());
    findContentLibrary(0x4211, 0)->importPrebuiltDatabase(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("\"Broken\""), std::string::npos);
    // The failed import leaves the library marked as still needing one, so it is not taken for
    // done.
    EXPECT_TRUE(QV::DB::contentLibraries().dbCacheImportNeeded(*QV::DB::contentLibraries().find(0x4211, 0)));
}

TEST(LibraryUrls, TheLibraryRootJoinsTheBaseAndOtherRootsGoToTheDatabase)
{
    QV::GP::FileName out;
    // Both parts are percent-decoded as they are joined: "My%20Lib" becomes "My Lib" and
    // "a%20b.zqi" becomes "a b.zqi".
    ASSERT_TRUE(QV::DB::resolveLibraryUrl("file:///lib/My%20Lib/", "librarydir", "Pads/a%20b.zqi", out));
    EXPECT_EQ(out.fullPath(), "/lib/My Lib/Pads/a b.zqi");
    // With both hooks emptied, no resolver set earlier in the process can answer for the root
    // "unknown".
    QV::DB::installLocationHooks({}, {});
    EXPECT_FALSE(QV::DB::resolveLibraryUrl("file:///lib/", "unknown", "a.zqi", out));
}

} // namespace
