// The help menu's definition and actions, the first-run default files and
// the UI class registry with its toolkit defaults, drop formats and the
// create functions the upper libraries set on its rows.
#include "app/default_files.h"
#include "app/main_menu.h"
#include "app/ui_class_registry.h"

#include "engine/settings/preferences.h"
#include "testsupport/test_support.h"
#include "ui/toolkit/control.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/toolkit.h"
#include "ui/toolkit/toolkit_settings.h"
#include "ui/window/clipboard_format.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The tests build their folders with std::filesystem while the code under test takes BPath, so the
// path is handed over as native text.
BPath folderPath(const fs::path& p)
{
    BPath path;
    path.setText(p.string(), BPath::kNativeStyle);
    return path;
}

// Holds what a menu asked to have opened, in call order for files and pages, and only a count for
// the about box.
struct Opened {
    std::vector<std::string> files;
    std::vector<std::string> pages;
    int abouts = 0;
};

// The three functions capture `opened` by reference, so the caller's record must outlive the menu
// that holds them. The tests declare it before the menu for that reason.
HelpMenu::Openers recordingOpeners(Opened& opened)
{
    HelpMenu::Openers openers;
    openers.openFile = [&](const BPath& file) { opened.files.push_back(file.toText(false, BPath::kNativeStyle)); };
    openers.openPage = [&](const std::string& address) { opened.pages.push_back(address); };
    openers.showAbout = [&] { ++opened.abouts; };
    return openers;
}

// Reduces the definition to its kinds in order, so one expectation pins the shape of the whole
// menu. In the lists below a 2 opens a submenu, a 3 closes it, a 0 is an item with an action and
// the 4 comes last.
std::vector<int32_t> kinds(const HelpMenu& menu)
{
    std::vector<int32_t> out;
    for (const auto& entry : menu.definition())
        out.push_back(entry->kind());
    return out;
}

TEST(HelpMenu, WithoutHelpFoldersTheManualSubmenuIsEmpty)
{
    zt::TempDir dir;
    Opened opened;
    const HelpMenu menu(folderPath(dir.path()), recordingOpeners(opened));
    // The leading 2 is followed directly by its 3: the manual submenu stays in the menu with
    // nothing in it, while no second submenu appears for videos.
    EXPECT_EQ(kinds(menu), (std::vector<int32_t>{2, 3, 1, 0, 0, 1, 0, 4}));
    EXPECT_EQ(menu.definition()[0]->text(), "Open Manual");
    EXPECT_EQ(menu.definition()[3]->text(), "Visit Zantrel on the web");
    EXPECT_EQ(menu.definition()[6]->text(), "About Zantrel");
    // Without documents the three fixed items are the only actions, so the last of them has id 2.
    // That id moves up as soon as documents or videos are found.
    EXPECT_EQ(menu.definition()[6]->id(), 2);
    menu.runHelpAction(2);
    // An id without an action has to be ignored; the count checked next is still the 1 from the
    // call before.
    menu.runHelpAction(99);
    EXPECT_EQ(opened.abouts, 1);
    menu.runHelpAction(0);
    EXPECT_EQ(opened.pages, std::vector<std::string>{kDefaultHomePage}) << "the address is a setting's default";
}

TEST(HelpMenu, DocumentsAndVideosSortByteWiseAndMatchTheirExtensions)
{
    zt::TempDir dir;
    // A folder whose name ends like a document's must not be listed. Neither must notes.doc, whose
    // extension is not one the menu takes.
    fs::create_directories(dir / "Documentation" / "folder.pdf");
    for (const char* name : {"b.pdf", "A.txt", "notes.doc"})
        zt::writeFile(dir / "Documentation" / name, "x");
    fs::create_directories(dir / "Video Tutorials");
    // The mixed case of the extension shows that it is matched without regard to case.
    zt::writeFile(dir / "Video Tutorials" / "Intro.Mp4", "x");
    Opened opened;
    const HelpMenu menu(folderPath(dir.path()), recordingOpeners(opened));
    // Entries 0 to 3 are the manual submenu with two documents, 5 to 7 the video submenu with one
    // file, and the fixed items follow from entry 9.
    EXPECT_EQ(kinds(menu), (std::vector<int32_t>{2, 0, 0, 3, 1, 2, 0, 3, 1, 0, 0, 1, 0, 4}));
    // b.pdf was written first, so this order comes from sorting and not from creation. The texts
    // drop the extension.
    EXPECT_EQ(menu.definition()[1]->text(), "A");
    EXPECT_EQ(menu.definition()[2]->text(), "b");
    EXPECT_EQ(menu.definition()[5]->text(), "Open Video Tutorials");
    EXPECT_EQ(menu.definition()[6]->text(), "Intro");
    // The first document is action 0: command 31100.
    EXPECT_EQ(kFirstHelpCommand + menu.definition()[1]->id(), 31100);
    menu.runHelpAction(0);
    // Ids run on from one submenu to the next: A is 0, b is 1 and Intro is 2. In the menu without
    // help folders the same id 2 showed the about box.
    menu.runHelpAction(2);
    EXPECT_EQ(opened.files, (std::vector<std::string>{(dir / "Documentation" / "A.txt").string(),
                                                      (dir / "Video Tutorials" / "Intro.Mp4").string()}));
}

// Gives each test a small factory tree in a temporary folder. The documents and local folders are
// only named, not created, so a test can tell what the installation itself made.
class DefaultFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The installation changes these global preferences, which other tests share, so TearDown
        // puts this copy back.
        saved = gPreferences;
        folders = {folderPath(dir / "factory"), folderPath(dir / "documents"), folderPath(dir / "local")};
        fs::create_directories(dir / "factory" / "default");
        // Each file contains its own name, so a file copied under the wrong name shows up when its
        // text is compared.
        for (const char* name : kDefaultFileNames)
            zt::writeFile(dir / "factory" / "default" / name, name);
        // A nested folder and a file beside it tell apart a copy of the folder tree and a copy of
        // its contents.
        fs::create_directories(dir / "factory" / "presets" / "Effects" / "Delays");
        zt::writeFile(dir / "factory" / "presets" / "Effects" / "one.zqp", "preset");
    }
    void TearDown() override { gPreferences = saved; }

    Preferences saved;
    zt::TempDir dir;
    DefaultFileFolders folders;
};

TEST_F(DefaultFilesTest, FirstRunCopiesTheNineFilesAndLaterRunsOnlyWhatIsMissing)
{
    // The cleared flag is what marks a first run. The folder added next stands for an earlier
    // entry that such a run has to drop.
    gPreferences.searchScopeInitializedX = false;
    gPreferences.searchDBFolders.push_back(folderPath(dir / "old"));
    installDefaultFiles(folders);
    for (const char* name : kDefaultFileNames)
        EXPECT_EQ(zt::readTextFile(dir / "local" / "default" / name), name);
    EXPECT_TRUE(fs::is_directory(dir / "local" / "logging"));
    EXPECT_TRUE(fs::is_directory(dir / "documents" / "ir_samples"));
    EXPECT_TRUE(fs::is_directory(dir / "documents" / "presets" / "Effects" / "Delays"));
    EXPECT_FALSE(fs::exists(dir / "documents" / "presets" / "Effects" / "one.zqp")) << "folders only";
    EXPECT_TRUE(gPreferences.searchScopeInitializedX);
    EXPECT_TRUE(gPreferences.searchDBFolders.empty()) << "no factory library is registered";

    // A second start changes nothing; a deleted file alone comes back.
    const fs::path kept = dir / "local" / "default" / "zantrel_def.zqm";
    zt::writeFile(kept, "the user's own");
    // The time stamp catches a rewrite that would leave the same text behind.
    const auto stamp = fs::last_write_time(kept);
    fs::remove(dir / "local" / "default" / "outputs_sta.cfg");
    // The first call set the flag, so the second must leave this entry alone; the list was emptied
    // before, which makes the expected size 1.
    gPreferences.searchDBFolders.push_back(folderPath(dir / "mine"));
    installDefaultFiles(folders);
    EXPECT_EQ(zt::readTextFile(kept), "the user's own");
    EXPECT_EQ(fs::last_write_time(kept), stamp);
    EXPECT_EQ(zt::readTextFile(dir / "local" / "default" / "outputs_sta.cfg"), "outputs_sta.cfg");
    EXPECT_EQ(gPreferences.searchDBFolders.size(), 1u) << "the search folders are set once";
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir / "local" / "default")) {
        (void)entry;
        ++entries;
    }
    // Eight files were left in place and one was restored. A leftover from copying would make the
    // count ten.
    EXPECT_EQ(entries, 9u) << "no temporary file is left";
}

TEST_F(DefaultFilesTest, WithoutAFactoryFolderNothingIsMade)
{
    fs::remove_all(dir / "factory");
    installDefaultFiles(folders);
    EXPECT_FALSE(fs::exists(dir / "local"));
    EXPECT_FALSE(fs::exists(dir / "documents"));
    // An empty factory path has to behave like a factory folder that does not exist: the call
    // returns without making the other folders.
    installDefaultFiles({BPath(), folders.documents, folders.localAppData});
    EXPECT_FALSE(fs::exists(dir / "local"));
}

TEST_F(DefaultFilesTest, ACopyNeverReplacesAFileThatIsThere)
{
    zt::writeFile(dir / "target", "present");
    EXPECT_FALSE(copyFileIfMissing((dir / "factory" / "default" / "zantrel_def.zqi").string(), (dir / "target").string()));
    EXPECT_EQ(zt::readTextFile(dir / "target"), "present");
    // A missing source also answers false, and it must not leave an empty target behind.
    EXPECT_FALSE(copyFileIfMissing((dir / "missing").string(), (dir / "new").string()));
    EXPECT_FALSE(fs::exists(dir / "new"));
}

class UiClassRegistryTest : public ::testing::Test {
protected:
    // The rows set by an earlier test (the program's or this suite's own
    // classes) are forgotten on both sides, so each test starts from the
    // table alone and leaves no test class behind.
    void SetUp() override
    {
        clearUiClassFactories();
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // against a toolkit that did not start.
        ASSERT_TRUE(QV::QGL::initToolkit(QV::QGL::kInterfaceVersion, QV::QGL::kBuildWord));
    }
    void TearDown() override
    {
        QV::QGL::exitToolkit();
        clearUiClassFactories();
    }
};

TEST_F(UiClassRegistryTest, RegistrationFillsTheTablesAndTheToolkitDefaults)
{
    // Pins the size of the table, so adding or removing a row means changing this number too.
    EXPECT_EQ(uiClassTable().size(), 306u);
    RegisterUiClasses();
    EXPECT_NE(QV::QGL::createControl("List"), nullptr);
    EXPECT_EQ(QV::QGL::createControl("NoSuchClass"), nullptr);
    // Every name whose class is part of the program creates it.
    for (const UiClassEntry& entry : uiClassTable()) {
        // A row may have no create function until a library sets one, so such rows are skipped
        // here.
        if (entry.kind == UiClassEntry::kControl && entry.createControl) {
            EXPECT_NE(QV::QGL::createControl(entry.name), nullptr) << entry.name;
        }
        if (entry.kind == UiClassEntry::kForm && entry.createForm) {
            EXPECT_NE(QV::QGL::createForm(entry.name), nullptr) << entry.name;
        }
    }
    const QV::QGL::PopupMenuLook& look = QV::QGL::popupMenuDefaults();
    EXPECT_EQ(look.fontId, 56);
    EXPECT_EQ(look.colours, (std::array<uint32_t, 4>{0xFFF8F8F8u, 0xFFCFCFCFu, 0x73000000u, 0xFF000000u}));
    EXPECT_EQ(look.flag, 0);
    EXPECT_EQ(buttonMenuPlacement(), 1);
    // The drop formats: one id per name, the same on a second registration.
    for (size_t i = 0; i < kDropFormatNames.size(); ++i) {
        EXPECT_GE(gDropFormatIds[i], QV::UIA::kFirstInternalType);
        // Registering a known name gives back its existing id, so this call checks the stored id
        // without changing it.
        EXPECT_EQ(QV::UIA::registerInternalType(kDropFormatNames[i]), gDropFormatIds[i]);
    }
    EXPECT_NE(gDropFormatIds[0], gDropFormatIds[4]);
}

// Classes of the test's own for rows no library has set in this test. A
// row keeps what it is set to until the rows are cleared.
class FirstTestControl : public QV::QGL::Control {};
// A second type with its own function, needed to show that a row already set turns away a
// different one.
class SecondTestControl : public QV::QGL::Control {};
QV::QGL::Control* makeFirstTestControl() { return new FirstTestControl; }
QV::QGL::Control* makeSecondTestControl() { return new SecondTestControl; }
QV::QGL::Form* makeTestForm() { return new QV::QGL::Form; }

TEST_F(UiClassRegistryTest, ARowTakesOneCreateFunctionOfItsKind)
{
    // Refused, changing nothing: a name the table lacks, a function of the
    // other kind or none at all.
    EXPECT_FALSE(setUiClassFactory("NoSuchClass", &makeFirstTestControl));
    EXPECT_FALSE(setUiClassFactory("HeaderControls", &makeFirstTestControl));
    // Passing both kinds at once is refused as a whole; the row does not pick the function that
    // would fit.
    EXPECT_FALSE(setUiClassFactory("HeaderControls", &makeFirstTestControl, &makeTestForm));
    // A row no library has set yet.
    EXPECT_FALSE(setUiClassFactory("BrowserMultisaveList", nullptr, &makeTestForm));
    EXPECT_FALSE(setUiClassFactory("BrowserMultisaveList", nullptr));
    // A set row refuses another function and takes the same one again.
    EXPECT_TRUE(setUiClassFactory("BrowserMultisaveList", &makeFirstTestControl));
    EXPECT_FALSE(setUiClassFactory("BrowserMultisaveList", &makeSecondTestControl));
    // Accepting the same function again lets a library repeat its registration without an error.
    EXPECT_TRUE(setUiClassFactory("BrowserMultisaveList", &makeFirstTestControl));
    EXPECT_TRUE(setUiClassFactory("MonitorListFormParameters", nullptr, &makeTestForm));
    // This function makes the same type of form as the one already set, yet is refused: the
    // functions are compared, not what they create.
    EXPECT_FALSE(setUiClassFactory("MonitorListFormParameters", nullptr, [] { return new QV::QGL::Form; }));

    RegisterUiClasses();
    const std::unique_ptr<QV::QGL::Control> set = QV::QGL::createControl("BrowserMultisaveList");
    // A null pointer stays null through the cast, so this check fails without crashing; the
    // assertion after it protects the access to the type name.
    EXPECT_NE(dynamic_cast<FirstTestControl*>(set.get()), nullptr);
    ASSERT_NE(set, nullptr);
    // The test class sets no name of its own, so the control got the one it was created under.
    EXPECT_EQ(set->typeName(), "BrowserMultisaveList");
    EXPECT_NE(QV::QGL::createForm("MonitorListFormParameters"), nullptr);
    // Controls and forms are looked up separately, so a form's name finds no control.
    EXPECT_EQ(QV::QGL::createControl("MonitorListFormParameters"), nullptr);
    // The refused calls left nothing behind that registration could have picked up.
    for (const char* refused : {"NoSuchClass", "HeaderControls"}) {
        EXPECT_EQ(QV::QGL::createControl(refused), nullptr) << refused;
        EXPECT_EQ(QV::QGL::createForm(refused), nullptr) << refused;
    }
}

} // namespace
