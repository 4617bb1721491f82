// The library banner as the program makes it: two banner hosts made by class
// name from a form resource, shown by the main window's form manager (with
// the program's own panels) on the headless window layer, over library
// folders built in the test's temporary HOME. What the banner shows (its
// picture by the order of sources, the not-found look), its buttons and
// list modes, the documentation menu, the remembered folders, the dragged
// file kinds and the queued removal.
#include "ui/browser/library_item.h"

#include "browser_window_support.h"

#include "app/picture_cache.h"
#include "engine/base/gui_calls.h"
#include "engine/settings/content_library.h"
#include "testsupport/test_support.h"
#include "ui/controls/button_menu.h"
#include "ui/controls/library_list.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"

#include "database/patch_inspection.h"
#include "engine/files/file_kinds.h"
#include "varave/gp/file_type.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The resource behind this id holds two banner hosts, with control ids 1 (upper) and 2 (lower),
// which banner() looks up.
constexpr int32_t kBannersForm = 30812;
// The form's place in the window. Pixel checks add a point inside the form to it: (100, 50) in the
// upper banner is read at (140, 250).
constexpr int32_t kBannersX = 40;
constexpr int32_t kBannersY = 200;
// Distance from the form's top to the second banner. It has to agree with the form resource, as
// the not-found text is looked for relative to it: its first scanned line is 200 + 110 + 36 = 346
// in the window.
constexpr int32_t kSecondBannerTop = 110;
constexpr int32_t kFactoryId = 0;
// Has no picture in the built-in table, which the picture test needs for its last case. The folder
// hook takes 16-bit ids, so a value for these tests has to fit in that.
constexpr int32_t kUserId = 0x123;

// The factory folder, then the user folder. They are globals because libraryFolder is a free
// function that cannot reach the fixture; SetUp writes them anew for the running test.
fs::path gFolders[2];

// Appends the slash unconditionally, so pass a folder without one. Expected and actual folders are
// compared as BPath values, and building the expected ones here gives them the same closing slash
// as the folders handed to the libraries.
BPath folderPath(const fs::path& folder) { return BPath::fromFileName(QV::GP::FileName(folder.string() + "/")); }

// Stands in for the program's own folder lookup while the fixture is up. An id other than the two
// above gets an empty path; the second argument plays no part in the answer.
BPath libraryFolder(uint16_t id, int32_t)
{
    return id == kFactoryId ? folderPath(gFolders[0]) : id == kUserId ? folderPath(gFolders[1]) : BPath();
}

// Creates the missing parent folders too, so touching Instruments/Grand.zqi also makes the
// Instruments folder that the banner's buttons depend on. An existing file is cut down to the
// single letter. The stream is a temporary, so the file is closed and on disk when this returns.
void touch(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// The list that owns the banners, reduced to a recorder: requests are counted or stored and
// nothing is carried out, so a removed library still exists afterwards. Tests set moving by hand
// to play a reorder in progress.
struct RecordingOwner : LibraryItemOwner {
    void layoutItems() override { ++layouts; }
    void resetDrag() override { ++resets; }
    bool isMovingItem() const override { return moving; }
    void openFile(const BPath& path) override { opened.push_back(path); }
    void removeLibrary(int32_t id, uint32_t subId) override { removed.emplace_back(id, subId); }
    void locateLibrary(int32_t id, uint32_t subId) override { located.emplace_back(id, subId); }
    void showFileDescription(const QV::DB::PatchInfo& info) override { described.push_back(info.title); }
    int32_t scrollOffset() const override { return offset; }
    int32_t visibleHeight() const override { return 300; }
    void setScrollOffset(int32_t to) override { offset = to; }

    int32_t layouts = 0;
    int32_t resets = 0;
    bool moving = false;
    int32_t offset = 0;
    std::vector<BPath> opened;
    std::vector<std::pair<int32_t, uint32_t>> removed;
    std::vector<std::pair<int32_t, uint32_t>> located;
    std::vector<std::string> described;
};

class LibraryBanner : public ::testing::Test {
protected:
    // Leaves the library folders uncreated; a test makes what it needs, and one that makes nothing
    // gets a missing library. The hook, the queue, the window and the picture cache are up before
    // the form is added, because adding it creates the banners.
    void SetUp() override
    {
        ASSERT_TRUE(QV::GP::registerPredefinedFileTypes());
        registerFileKinds();
        factory = home.path() / "Factory";
        user = home.path() / "User";
        gFolders[0] = factory;
        gFolders[1] = user;
        setContentLibraryFolderHook(&libraryFolder);
        // Another part of the test process may already run the queue. It is started here, and
        // stopped in TearDown, when there was none before, so a queue that someone else started is
        // left running.
        ownQueue = guiThreadQueue() == nullptr;
        if (ownQueue)
            ASSERT_TRUE(startGuiThreadQueue());
        window.start();
        // A fatal failure inside start() returns from start() alone. Without this check SetUp
        // would go on and use a window manager that may not exist.
        ASSERT_FALSE(HasFatalFailure());
        createPictureCache();
        form = std::make_unique<QV::QGL::Form>();
        form->setResourceManager(window.manager->resourceManager());
        ASSERT_TRUE(window.manager->addForm(*form, kBannersForm, true));
        window.manager->setFormPosition(*form, kBannersX, kBannersY);
        ASSERT_TRUE(form->isOpen());
    }
    // Runs even when SetUp stopped early, hence the null checks. The form leaves the manager and
    // is destroyed before the picture cache and the window, since its banners use both. The hook
    // goes last.
    void TearDown() override
    {
        if (form && window.manager)
            window.manager->removeForm(*form, true);
        form.reset();
        deletePictureCache();
        window.stop();
        if (ownQueue)
            stopGuiThreadQueue();
        setContentLibraryFolderHook(nullptr);
    }
    // The cast fails for a missing id as well as for a control of another class. The checks are
    // EXPECT because ASSERT returns without a value, which a function returning a reference does
    // not allow.
    LibraryItem& banner(int32_t id)
    {
        auto* host = dynamic_cast<LibraryItemSFC*>(form->findControl(id));
        EXPECT_NE(host, nullptr);
        EXPECT_NE(host->item(), nullptr) << "the host makes its banner when attached";
        return *host->item();
    }
    // A library of the info-file kind with its descriptor in its folder.
    std::unique_ptr<ContentLibrary> library(int32_t id, const std::string& name, const fs::path& folder,
                                            bool withDescriptor = true)
    {
        // The descriptor's name is built from the library's name: "Full" gets Full_info.zqx.
        // Writing it also creates the folder, so withDescriptor = false on an untouched folder
        // gives a library whose folder does not exist. The caller owns the record and the banner
        // gets a plain pointer, so keep the record alive while the banner is in use.
        auto record = std::make_unique<ContentLibrary>(id, name, ContentLibrary::kInfoFileDescriptor, 0);
        if (withDescriptor)
            touch(folder / (name + "_info.zqx"));
        // This is what points the record at its folder. The picture test relies on it, as its
        // folders are not among those the hook knows.
        record->adoptFolder(folderPath(folder));
        return record;
    }
    // Fails on a wrong control type as well as on a missing id, and prints the id in both cases.
    template <class T> T& control(LibraryItem& item, int32_t id)
    {
        T* c = dynamic_cast<T*>(item.findControl(id));
        EXPECT_NE(c, nullptr) << id;
        return *c;
    }
    // Delivers the notice a control sends after a click, straight to the banner's handler. The
    // switch's own value is not changed here, so a value that a test reads afterwards was set by
    // the banner and not by the simulated click.
    void press(LibraryItem& item, int32_t id)
    {
        QV::QGL::Control* c = item.findControl(id);
        item.onControlEvent(id, QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(c));
    }
    // The first column of the list in row order, for the mode the list is in at the moment. Folder
    // rows are included.
    std::vector<std::string> listed(LibraryItem& item)
    {
        std::vector<std::string> rows;
        for (int32_t r = 0; r < item.fileList()->rowCount(); ++r)
            rows.push_back(item.fileList()->cellText(r, 0));
        return rows;
    }

    zt::TempDir home;
    // Must stay below home: members are initialised in the order of declaration and this one reads
    // home's path. Destruction runs the other way, so the variable's scope ends before the folder
    // is deleted.
    zt::ScopedEnv homeVariable{"HOME", home.path().c_str()};
    fs::path factory;
    fs::path user;
    bool ownQueue = false;
    browsertest::MainWindow window;
    std::unique_ptr<QV::QGL::Form> form;
    // Declared last and therefore destroyed first among the members, although the banners in the
    // form hold a pointer to it. TearDown resets the form before that, so the pointer does not
    // outlive the owner.
    RecordingOwner owner;
};

TEST_F(LibraryBanner, TwoBannersInTheMainWindowShowTheFolderPictureAndTheNotFoundText)
{
    // The factory library has a built-in picture, but its folder's own
    // wallpaper wins.
    fs::create_directories(factory / "Info");
    // Opaque red in 0xAARRGGBB order, the same value that the window check below expects back from
    // the screen.
    std::vector<uint32_t> red(587 * 98, 0xFFC83218u);
    ASSERT_TRUE(qgl_test::writePng(factory / "Info" / "wallpaper.png", red.data(), 587, 98));
    fs::create_directories(factory / "Instruments");
    auto first = library(kFactoryId, "Factory Sounds", factory);
    // The second library's folder is gone.
    auto second = library(kUserId, "Lost Strings", user, false);
    LibraryItem& a = banner(1);
    LibraryItem& b = banner(2);
    a.setLibrary(first.get(), &owner);
    b.setLibrary(second.get(), &owner);
    // The rest of the test reads two different looks, so it stops here if the banners do not
    // differ in this.
    ASSERT_TRUE(a.contentFound());
    ASSERT_FALSE(b.contentFound());

    // Ids from kFirstId up belong to pictures the cache loaded from files; the built-in picture of
    // this library is 44. The id shows that a file won, and the pixel check after it shows which
    // one.
    EXPECT_GE(control<QV::QGL::LabelControl>(a, LibraryItem::kPictureLabel).pictureId(), PictureCache::kFirstId);
    EXPECT_EQ(window.shownAt(kBannersX + 100, kBannersY + 50), 0xFFC83218u) << "the folder's wallpaper";
    EXPECT_EQ(control<QV::QGL::LabelControl>(a, LibraryItem::kNameLabel).text(), "Factory Sounds");

    // The missing library: its text drawn in the text colour, no file
    // buttons, Locate and Remove offered.
    int32_t textPixels = 0;
    // Scans 215 by 36 pixels of the lower banner and adds 1 for each exact match. Smoothed letter
    // edges have other colours and do not count, so the limit of 20 is low enough not to depend on
    // the font's exact shapes.
    for (int32_t y = 36; y < 72; ++y)
        for (int32_t x = 0; x < 215; ++x)
            textPixels += window.shownAt(kBannersX + x, kBannersY + kSecondBannerTop + y) == 0xFFE6E6E6u;
    EXPECT_GT(textPixels, 20) << "the not-found text is drawn";
    EXPECT_FALSE(control<QV::QGL::SwitchControl>(b, LibraryItem::kInstrumentsButton).isVisible());
    EXPECT_FALSE(control<QV::QGL::SwitchControl>(b, LibraryItem::kMultisButton).isVisible());
    EXPECT_TRUE(control<QV::QGL::SwitchControl>(b, LibraryItem::kLocateButton).isVisible());
    EXPECT_TRUE(control<QV::QGL::SwitchControl>(b, LibraryItem::kRemoveButton).isVisible());
    EXPECT_FALSE(b.optionsButton()->isEnabled()) << "no options menu for a missing library";
    // The height of 220 takes in both banners, as the second starts at 110.
    EXPECT_TRUE(window.saveScreenshot("library_banners.png", kBannersX, kBannersY, 215, 220));
}

// Three banners are built one after another without a host, each for a library in a folder of its
// own, so that what one case puts on disk cannot be found by the next.
TEST_F(LibraryBanner, ThePictureComesFromTheFolderTheBuiltInTableOrElsePicture22)
{
    struct Case {
        int32_t id;
        bool wallpaper;
        int32_t picture; // 0: one of the cache's ids
    };
    const Case cases[] = {
        {kFactoryId, true, 0}, // the folder's picture before the built-in one
        {kFactoryId, false, 44},
        {kUserId, false, LibraryItem::kDefaultPicture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Gives L0w, L0 and L291 (0x123). The w keeps the two factory cases apart; in a shared
        // folder the second would find the first one's picture and not fall through to the
        // built-in 44.
        const fs::path folder = home.path() / ("L" + std::to_string(c.id) + (c.wallpaper ? "w" : ""));
        if (c.wallpaper) {
            fs::create_directories(folder / "Info");
            std::vector<uint32_t> blue(20 * 20, 0xFF2040C0u);
            // A second accepted file name, next to the wallpaper.png of the test above. The size
            // does not matter here because the case looks at the picture id and not at pixels.
            ASSERT_TRUE(qgl_test::writePng(folder / "Info" / "LibBrowser.png", blue.data(), 20, 20));
        }
        // Declared before the banner, so it is destroyed after the banner that points to it.
        auto record = library(c.id, "Pictured", folder);
        auto item = std::unique_ptr<QV::QGL::Form>(LibraryItem::create());
        auto* banner = static_cast<LibraryItem*>(item.get());
        banner->setResourceManager(window.manager->resourceManager());
        ASSERT_TRUE(window.manager->addForm(*banner, LibraryItem::kFormId, true));
        banner->setLibrary(record.get(), &owner);
        const auto& picture = control<QV::QGL::LabelControl>(*banner, LibraryItem::kPictureLabel);
        const auto& fallback = control<QV::QGL::LabelControl>(*banner, LibraryItem::kDefaultPictureLabel);
        // The default picture has a label of its own, which has to be visible. The other two
        // sources set the id of the ordinary picture label, so those branches read that one.
        if (c.picture == LibraryItem::kDefaultPicture) {
            EXPECT_TRUE(fallback.isVisible());
            EXPECT_EQ(fallback.pictureId(), LibraryItem::kDefaultPicture);
        } else if (c.picture == 0) {
            EXPECT_GE(picture.pictureId(), PictureCache::kFirstId);
        } else {
            EXPECT_EQ(picture.pictureId(), c.picture);
        }
        // The banner is a local of this loop round, so the manager has to let go of it before the
        // round ends and destroys it.
        window.manager->removeForm(*banner, true);
    }
    // Keys 17 and 371 are in the table. 370 lies directly below 371, so a sorted search that took
    // the nearest entry without comparing the key would answer 52 in place of -1.
    EXPECT_EQ(builtInLibraryPicture(17, 0), 43);
    EXPECT_EQ(builtInLibraryPicture(371, 0), 52);
    EXPECT_EQ(builtInLibraryPicture(370, 0), -1) << "a hit needs an equal key";
}

TEST_F(LibraryBanner, ButtonsFollowTheFoldersAndTheListModes)
{
    // No Instruments folder: "Browse" lists the library folder itself; an
    // empty Multis folder hides the Multis button.
    fs::create_directories(user / "Multis");
    touch(user / "Loose.zqi");
    auto browsing = library(kUserId, "Browsing", user);
    LibraryItem& b = banner(2);
    b.setLibrary(browsing.get(), &owner);
    EXPECT_EQ(control<QV::QGL::SwitchControl>(b, LibraryItem::kInstrumentsButton).text(), "Browse");
    EXPECT_FALSE(control<QV::QGL::SwitchControl>(b, LibraryItem::kMultisButton).isVisible());
    press(b, LibraryItem::kInstrumentsButton);
    EXPECT_TRUE(b.isExpanded());
    EXPECT_EQ(b.fileList()->mode(), LibraryList::kBrowseMode);
    const std::vector<std::string> rows = listed(b);
    // Looks for the one file and leaves the rest of the list open, because the empty Multis folder
    // lies in the same place.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Loose.zqi"), rows.end()) << testing::PrintToString(rows);
    press(b, LibraryItem::kInstrumentsButton);
    EXPECT_FALSE(b.isExpanded());

    // Instruments twice collapses; Multis while Instruments shows switches.
    touch(factory / "Instruments" / "Grand.zqi");
    touch(factory / "Multis" / "Band.zqm");
    auto full = library(kFactoryId, "Full", factory);
    LibraryItem& a = banner(1);
    a.setLibrary(full.get(), &owner);
    EXPECT_EQ(control<QV::QGL::SwitchControl>(a, LibraryItem::kInstrumentsButton).text(), "Instruments");
    ASSERT_TRUE(control<QV::QGL::SwitchControl>(a, LibraryItem::kMultisButton).isVisible());
    press(a, LibraryItem::kInstrumentsButton);
    EXPECT_TRUE(a.isExpanded());
    EXPECT_GT(a.targetHeight(), LibraryItem::kCollapsedHeight) << "the banner grows by animation";
    EXPECT_EQ(control<QV::QGL::SwitchControl>(a, LibraryItem::kInstrumentsButton).value(), 1);
    press(a, LibraryItem::kMultisButton);
    EXPECT_TRUE(a.isExpanded());
    EXPECT_EQ(a.fileList()->mode(), LibraryList::kMultisMode);
    EXPECT_EQ(control<QV::QGL::SwitchControl>(a, LibraryItem::kMultisButton).value(), 1);
    EXPECT_EQ(control<QV::QGL::SwitchControl>(a, LibraryItem::kInstrumentsButton).value(), 0);
    // Multis is showing at this point, so the first of these two presses switches back to the
    // instruments and the second, on the mode already shown, folds the banner.
    press(a, LibraryItem::kInstrumentsButton);
    press(a, LibraryItem::kInstrumentsButton);
    EXPECT_FALSE(a.isExpanded());
    EXPECT_EQ(a.targetHeight(), LibraryItem::kCollapsedHeight);
    // The animation reaches the target on the timer and then stops.
    for (int i = 0; i < 400 && a.targetHeight() != 0; ++i)
        a.handleEvent(QV::QGL::kTimerTickEvent, 0);
    // targetHeight() drops to 0 when no animation is running, which ends the loop above. The limit
    // of 400 ticks turns an animation that does not finish into a failure here and not into an
    // endless loop.
    EXPECT_EQ(a.height(), LibraryItem::kCollapsedHeight);

    // While the list animates a reorder, presses are ignored.
    owner.moving = true;
    // The banner is folded before this press, so staying folded shows that the press had no
    // effect.
    press(a, LibraryItem::kInstrumentsButton);
    EXPECT_FALSE(a.isExpanded());
}

// A press on a folder with nothing to list leaves the banner folded with its
// button up, so that the first press after a file arrived unfolds it (the
// banner used to count itself unfolded: that press folded it again and
// showed nothing, and only a third one listed the file).
TEST_F(LibraryBanner, APressOnAnEmptyFolderLeavesTheBannerFoldedForTheNextPress)
{
    // The folder's existence decides the caption, not its content: this empty one still gives
    // "Instruments". The other library has no such folder and gets "Browse"; its own folder holds
    // just the descriptor, which does not count as something to list.
    fs::create_directories(factory / "Instruments");
    auto empty = library(kFactoryId, "Empty", factory);
    auto bare = library(kUserId, "Bare", user);
    LibraryItem& a = banner(1);
    LibraryItem& b = banner(2);
    a.setLibrary(empty.get(), &owner);
    b.setLibrary(bare.get(), &owner);
    struct Case {
        LibraryItem& banner;
        const char* caption;
        fs::path file;
    } cases[] = {{a, "Instruments", factory / "Instruments" / "Grand.zqi"}, {b, "Browse", user / "Loose.zqi"}};
    for (const Case& c : cases) {
        auto& button = control<QV::QGL::SwitchControl>(c.banner, LibraryItem::kInstrumentsButton);
        ASSERT_EQ(button.text(), c.caption);
        button.setValue(1); // the switch shows itself pressed before it reports
        press(c.banner, LibraryItem::kInstrumentsButton);
        EXPECT_FALSE(c.banner.isExpanded()) << c.caption;
        // press() leaves the value alone, so the 1 set above can go back to 0 only through the
        // banner.
        EXPECT_EQ(button.value(), 0) << c.caption;
        touch(c.file);
        // The library is not set again in between, so the banner has to read the folder afresh on
        // this press.
        press(c.banner, LibraryItem::kInstrumentsButton);
        EXPECT_TRUE(c.banner.isExpanded()) << c.caption;
        const std::vector<std::string> rows = listed(c.banner);
        EXPECT_NE(std::find(rows.begin(), rows.end(), c.file.filename().string()), rows.end())
            << c.caption << ": " << testing::PrintToString(rows);
    }
}

// A file saved into the folder an unfolded banner lists shows on the timer,
// without folding the banner and unfolding it again; the picked row stays
// picked.
TEST_F(LibraryBanner, AFileSavedIntoTheUnfoldedFolderIsListedOnTheTimer)
{
    const fs::path folder = factory / "Instruments";
    touch(folder / "Grand.zqi");
    auto full = library(kFactoryId, "Full", factory);
    LibraryItem& a = banner(1);
    a.setLibrary(full.get(), &owner);
    press(a, LibraryItem::kInstrumentsButton);
    ASSERT_TRUE(a.isExpanded());
    LibraryList& list = *a.fileList();
    ASSERT_EQ(listed(a), std::vector<std::string>{"Grand.zqi"});
    list.selectRow(0, false);

    touch(folder / "Saved.zqi");
    // Coarse file times must not hide the change.
    fs::last_write_time(folder, fs::last_write_time(folder) + std::chrono::seconds(2));
    // Ticks are handed in directly, so no real time passes. This many are enough for the banner to
    // reach its next look at the folder, wherever its count stood.
    for (int32_t i = 0; i < LibraryItem::kFolderCheckTicks; ++i)
        a.handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(listed(a), (std::vector<std::string>{"Grand.zqi", "Saved.zqi"}));
    // Saved.zqi sorts after Grand.zqi, so row 0 is the same file before and after the list is
    // refilled.
    EXPECT_EQ(list.selectedRows(), std::vector<int32_t>{0});
}

// Picking rows of the unfolded list, as the list itself reports them (the
// row index as the notice's data): each picked file is described in the
// info bar, also past the first row; a folder row is not.
TEST_F(LibraryBanner, EachPickedFileOfTheListIsDescribedInTheInfoBar)
{
    touch(factory / "Instruments" / "Grand.zqi");
    touch(factory / "Instruments" / "Spinet.zqi");
    touch(factory / "Instruments" / "Upright.zqi");
    fs::create_directories(factory / "Instruments" / "Keys");
    auto full = library(kFactoryId, "Full", factory);
    LibraryItem& a = banner(1);
    a.setLibrary(full.get(), &owner);
    press(a, LibraryItem::kInstrumentsButton);
    ASSERT_TRUE(a.isExpanded());
    const std::vector<std::string> rows = listed(a);
    // Finds rows by name, so the test does not depend on where the Keys folder is sorted. A
    // missing name fails and gives the row count, one past the last row.
    const auto rowOf = [&](const std::string& name) {
        const auto at = std::find(rows.begin(), rows.end(), name);
        EXPECT_NE(at, rows.end()) << name << " in " << testing::PrintToString(rows);
        return int32_t(at - rows.begin());
    };
    // Starts with the last file on purpose: a handler that ignored the reported index and took the
    // first row would describe Grand.zqi.
    for (const char* name : {"Upright.zqi", "Spinet.zqi", "Keys"}) {
        a.fileList()->clearSelection();
        a.fileList()->selectRow(rowOf(name));
    }
    // The files contain a single letter, and the title that comes back for them is the file name
    // with its extension.
    EXPECT_EQ(owner.described, (std::vector<std::string>{"Upright.zqi", "Spinet.zqi"}));
    // Shows that the folder row really was picked, so its absence from the descriptions is not due
    // to a pick that failed.
    EXPECT_TRUE(a.fileList()->isRowSelected(rowOf("Keys")));
}

TEST_F(LibraryBanner, TheDocumentationMenuListsPdfsThenFoldersThenOtherFiles)
{
    fs::create_directories(factory / "Instruments");
    // b.pdf is created before a.pdf, so the order in the menu has to come from sorting. The file
    // in Extras has an upper-case extension and makes the folder worth a submenu.
    for (const char* name : {"b.pdf", "a.pdf", "readme.txt", "Extras/inner.PDF"})
        touch(factory / "Documentation" / name);
    // A link out of the library is not offered.
    touch(home.path() / "outside.pdf");
    fs::create_symlink(home.path() / "outside.pdf", factory / "Documentation" / "link.pdf");
    auto record = library(kFactoryId, "Documented", factory);
    LibraryItem& a = banner(1);
    a.setLibrary(record.get(), &owner);
    QV::QGL::PopupMenu& menu = a.optionsButton()->model();
    std::vector<std::string> items;
    // Flattens the top level into strings: "-" for a separator and a closing slash for an entry
    // with a submenu. What is inside a submenu is checked through the entries below.
    for (int32_t i = 0; i < menu.itemCount(); ++i) {
        const QV::QGL::PopupMenuItem& item = *menu.item(i);
        items.push_back(item.separator ? "-" : item.text + (item.subMenu ? "/" : ""));
    }
    const std::vector<std::string> expected
        = {"Open containing folder", "Remove library", "-", "a.pdf", "b.pdf", "-", "Extras/", "-", "readme.txt"};
    EXPECT_EQ(items, expected);
    // The entries are a.pdf, b.pdf, inner.PDF and readme.txt, numbered 0 to 3. The Extras folder
    // has no entry of its own, but the file inside it has.
    ASSERT_EQ(a.documentationEntries().size(), 4u);
    // Menu positions count the two commands, the separators and the folder; ids do not. So a.pdf
    // is at position 3 with id 0, and readme.txt at position 8 with id 3.
    EXPECT_EQ(menu.item(3)->id, 0);
    EXPECT_EQ(menu.item(8)->id, 3) << "ids are the documents' indexes";
    EXPECT_EQ(fs::path(a.documentationEntries()[2].fullPath()).filename(), "inner.PDF");
}

TEST_F(LibraryBanner, RememberedFoldersInsideTheLibraryAreRestoredOthersIgnored)
{
    fs::create_directories(factory / "Instruments" / "Pianos");
    // The folder really exists, so it can be refused for its place alone and not for being
    // missing.
    fs::create_directories(home.path() / "Elsewhere");
    auto record = library(kFactoryId, "Remembering", factory);
    // Set before setLibrary, which is when the banner takes over the remembered folders.
    record->lastFolders()[ContentLibrary::kBrowseFolder] = folderPath(factory / "Instruments" / "Pianos");
    record->lastFolders()[ContentLibrary::kInstrumentFolder] = folderPath(home.path() / "Elsewhere");
    LibraryItem& a = banner(1);
    a.setLibrary(record.get(), &owner);
    EXPECT_TRUE(a.fileList()->fullPath(LibraryList::kBrowseMode) == folderPath(factory / "Instruments" / "Pianos"));
    EXPECT_TRUE(a.fileList()->fullPath(LibraryList::kInstrumentsMode) == folderPath(factory / "Instruments"))
        << "the folder outside the library is ignored";
}

TEST_F(LibraryBanner, ADragCarriesTheFileKindsAndRemoveRunsAfterTheHandler)
{
    touch(factory / "Instruments" / "Grand.zqi");
    // A multi among the instruments, so that one drag carries two different kinds.
    touch(factory / "Instruments" / "Band.zqm");
    auto record = library(kFactoryId, "Dragging", factory);
    LibraryItem& a = banner(1);
    a.setLibrary(record.get(), &owner);
    press(a, LibraryItem::kInstrumentsButton);
    LibraryList& list = *a.fileList();
    for (int32_t r = 0; r < list.rowCount(); ++r)
        list.setRowSelected(r, true);
    ASSERT_TRUE(a.startFileDrag());
    std::vector<std::pair<std::string, uint16_t>> kinds;
    for (const BrowserDragPath* entry : a.dragPayload().paths())
        kinds.emplace_back(entry->path.toFileName().getBaseName(), entry->fileKind);
    // Sorted so that the comparison does not depend on the order of the paths in the payload.
    std::sort(kinds.begin(), kinds.end());
    const std::vector<std::pair<std::string, uint16_t>> expected = {{"Band", 51}, {"Grand", 17}};
    EXPECT_EQ(kinds, expected);
    // The extension compared whole and case-free; a text file has no kind.
    const std::pair<const char*, uint16_t> names[]
        = {{"A.ZQI", 17}, {"b.Zqb", 54}, {"a.zqix", 0}, {"zqi", 0}, {"notes.txt", 0}};
    // The bare name "zqi" has no dot and therefore no extension, which gives 0 although the
    // letters match.
    for (const auto& [name, kind] : names)
        EXPECT_EQ(libraryFileKind(BPath::fromFileName(QV::GP::FileName(std::string("/x/") + name))), kind) << name;

    // The options menu's Remove is queued: nothing happens inside the
    // handler, the queue then removes the library.
    a.optionsButton()->model().setSelectedIndex(1);
    // Index 1 is "Remove library", after "Open containing folder". The choice travels through two
    // pointers: the event carries the notice, the notice carries the pick, and the pick names the
    // menu whose selected index tells the command. These objects are locals, valid until the test
    // ends.
    ButtonMenuPick pick;
    pick.menu = &a.optionsButton()->model();
    ButtonMenuNotice notice;
    notice.data = reinterpret_cast<intptr_t>(&pick);
    a.onControlEvent(LibraryItem::kOptionsButton, QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    EXPECT_TRUE(owner.removed.empty());
    // Runs the waiting calls here on the test's own thread, so the removal has happened when this
    // returns.
    guiThreadQueue()->queue().runAll();
    const std::vector<std::pair<int32_t, uint32_t>> removed = {{kFactoryId, 0u}};
    EXPECT_EQ(owner.removed, removed);
}

} // namespace
