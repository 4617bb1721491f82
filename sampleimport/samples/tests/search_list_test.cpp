#include "sampleimport/samples/search_list.h"

#include "sampleimport/session/session_entry.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/settings_file.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/writer/sample_paths.h"

#include "platform/registry/registry_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace morvex {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using Options = super_private_interface_to_sample_import_lib::CImportOptions;
using test::u16;

// Each test starts in a new process state: no list, no done flag, no
// registry, no settings file, a log of its own.
class SearchList : public ::testing::Test {
protected:
    SearchList()
    {
        ResetSessionForTests();
        ResetSettingsForTests();
        clearRegistry();
        SetAppPathOverride(u16(dir_ / "app" / "zantrel"));
        fs::create_directories(dir_ / "app");
        fs::create_directories(dir_ / "inst");
        OpenSessionLog(u"search list", u16(dir_ / "logs"));
    }
    ~SearchList() override
    {
        SetAppPathOverride(u"");
        ResetSettingsForTests();
        ResetSessionForTests();
        clearRegistry();
    }

    static void clearRegistry()
    {
        reg::closeStore();
        fs::remove(fs::path(std::getenv("XDG_CONFIG_HOME")) / "Quorvane" / "registry-user.sqlite");
    }
    // The program's sample-search values, written through its own settings
    // store: (index, folder text).
    static void setSearchValues(const std::vector<std::pair<int, std::u16string>>& values)
    {
        reg::Key key;
        ASSERT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, "SOFTWARE\\Quorvane\\Zantrel2", key),
                  reg::Status::ok);
        for (const auto& [index, text] : values) {
            char name[32];
            std::snprintf(name, sizeof name, "searchDBFolderCustom_%04d", index);
            ASSERT_EQ(key.setValue(name, reg::ValueType::sz, reg::valueDataFromText(text)), reg::Status::ok);
        }
    }
    void writeIni(const std::string& text) { zt::writeFile(dir_ / "app" / "morvex.ini", text); }
    // A folder below the test's own, created with its parents.
    std::u16string folder(const std::string& relative)
    {
        fs::create_directories(dir_ / relative);
        return u16(dir_ / relative);
    }
    std::string log() const { return test::readText(test::utf8(SessionLogPath())); }
    std::u16string base() const { return u16(dir_ / "inst") + u"/"; }

    test::FreshSessionLog freshLog_;
    zt::TempDir dir_;
};

TEST_F(SearchList, RegistryFoldersUpToTheFirstGapWithTheirTreesLinksNotEntered)
{
    // reg0, stored in the program's "@" form, holds a, a/x, b and a link
    // back to itself; reg1 is named relative to the instrument's folder;
    // index 2 is missing, so reg3 is never read.
    const std::u16string reg0 = folder("reg0");
    const std::u16string a = folder("reg0/a");
    const std::u16string x = folder("reg0/a/x");
    const std::u16string b = folder("reg0/b");
    fs::create_directory_symlink(dir_ / "reg0", dir_ / "reg0" / "loop");
    const std::u16string reg1 = folder("reg1");
    folder("reg3/below");
    const std::u16string stored = EncodeSamplePath(reg0, -1, u"");
    ASSERT_EQ(stored.front(), u'@');
    ASSERT_NO_FATAL_FAILURE(setSearchValues({ { 0, stored }, { 1, u"../reg1" }, { 3, u16(dir_ / "reg3") } }));

    StringVector list;
    CheckSearchDB(nullptr, base(), list);
    EXPECT_EQ(list, (StringVector { reg0, a, x, b, reg0 + u"/loop", reg1 }))
        << "pre-order, the link listed but not entered";
    const std::string text = log();
    EXPECT_NE(text.find("In checking SearchDB\r\nChecking " + test::utf8(reg0) + "\r\nChecking " + test::utf8(reg1)
                        + "\r\nOut of checking SearchDB\r\n"),
              std::string::npos)
        << text;
}

TEST_F(SearchList, HostFoldersReplaceTheRegistryAndResolveAgainstTheInstrument)
{
    ASSERT_NO_FATAL_FAILURE(setSearchValues({ { 0, folder("registry") } }));
    const std::u16string relative = folder("rel");
    const std::u16string below = folder("rel/below");
    const std::u16string plain = folder("plain");
    std::u16string first = u"../rel";
    std::u16string second = plain;
    char16_t* folders[] = { first.data(), nullptr, second.data() };
    Options options {};
    options.searchFolders = folders;
    options.searchFolderCount = 3;

    StringVector list;
    CheckSearchDB(&options, base(), list);
    EXPECT_EQ(list, (StringVector { relative, below, plain })) << "a missing entry names no folder";
    const std::string text = log();
    EXPECT_NE(text.find("In checking SearchDB\r\nOut of checking SearchDB\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Checking "), std::string::npos) << text;
}

TEST_F(SearchList, SettingsFoldersThatExistAreAddedOnceTheirTreesEachTime)
{
    const std::u16string shared = folder("shared");
    const std::u16string sub = folder("shared/sub");
    const std::u16string own = folder("own");
    const std::u16string ownSub = folder("own/sub");
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::u16string>> registry;
        std::string ini;
        StringVector expected;
    };
    const Case cases[] = {
        { "a folder and a missing one", {},
          "CustomSearchPaths = " + test::utf8(own) + "; " + (dir_ / "missing").string() + "\r\n",
          { own, ownSub } },
        { "a folder in both sources", { { 0, shared } },
          "CustomSearchPaths=" + test::utf8(shared) + ";" + test::utf8(own) + "\r\n",
          { shared, sub, sub, own, ownSub } },
        { "no key", { { 0, shared } }, "Other = x\r\n", { shared, sub } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSessionForTests();
        ResetSettingsForTests();
        clearRegistry();
        if (!c.registry.empty()) {
            ASSERT_NO_FATAL_FAILURE(setSearchValues(c.registry));
        }
        writeIni(c.ini);
        StringVector list;
        CheckSearchDB(nullptr, base(), list);
        EXPECT_EQ(list, c.expected);
    }
}

TEST_F(SearchList, OnlyTheFirstCallReadsUntilTheSessionStateIsReset)
{
    const std::u16string later = folder("later");
    ASSERT_TRUE(SampleSearchList().empty());
    CheckSearchDB(nullptr, base(), SampleSearchList());
    EXPECT_TRUE(SampleSearchList().empty()) << "nothing configured";

    ASSERT_NO_FATAL_FAILURE(setSearchValues({ { 0, later } }));
    writeIni("CustomSearchPaths = " + test::utf8(later) + "\r\n");
    ResetSettingsForTests();
    CheckSearchDB(nullptr, base(), SampleSearchList());
    EXPECT_TRUE(SampleSearchList().empty()) << "a second call reads nothing, even after an empty first one";

    ResetSessionForTests();
    EXPECT_TRUE(SampleSearchList().empty());
    CheckSearchDB(nullptr, base(), SampleSearchList());
    EXPECT_EQ(SampleSearchList(), (StringVector { later }));
}

} // namespace
} // namespace morvex
