// The libraries tab as the program makes it: tab 0 of the program's browser
// (form 125 from the program's resources) in the main window's form manager
// on the headless window layer, over libraries registered in the registry
// stand-in of the test's private HOME, their folders made here. Which
// libraries get banners and in what order, the reorder by drag with the
// order stored (read back from the registry file with sqlite3), "Add
// Library" with its three searches, the loading of a chosen file and the
// navigator toggle.
#include "ui/browser/browser_libraries.h"
#include "ui/browser/browser_view_libraries.h"
#include "ui/browser/browser_container.h"
#include "ui/browser/module_categories.h"
#include "ui/browser/instrument_navigator.h"

#include "browser_window_support.h"

#include "app/picture_cache.h"
#include "app/tests/file_dialog_script.h"
#include "database/scan_folders.h"
#include "engine/base/gui_calls.h"
#include "engine/files/file_kinds.h"
#include "engine/files/monolith_writer.h"
#include "engine/settings/content_libraries.h"
#include "engine/settings/preferences.h"
#include "platform/presenter/message_box_presenter.h"
#include "services/engine/communicator.h"
#include "ui/controls/library_list.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "varave/gp/clock.h"
#include "varave/gp/file_type.h"

#include "offline_instrument.h"
#include "testsupport/path_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;

BPath tabFolder(const fs::path& folder) { return BPath::fromFileName(QV::GP::FileName(folder.string() + "/")); }
BPath tabFile(const fs::path& file) { return BPath::fromFileName(QV::GP::FileName(file.string())); }

void tabTouch(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// "UserListIndex" of a library's key in the user hive, as sqlite3 reads it:
// the value's four bytes in hex (little-endian), empty when not stored.
std::string storedListIndex(const std::string& library)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    EXPECT_NE(config, nullptr);
    std::string fold;
    for (const char c : library)
        fold += char(std::tolower(uint8_t(c)));
    const std::string hive = std::string(config ? config : "") + "/Quorvane/registry-user.sqlite";
    std::string text = zt::runCommand("sqlite3 '" + hive
                                      + "' \"SELECT hex(data) FROM entries WHERE fold='userlistindex' AND key=(SELECT "
                                        "id FROM keys WHERE fold='"
                                      + fold + "' AND parent=(SELECT id FROM keys WHERE fold='quorvane'))\"")
                           .output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

class LibrariesTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QV::GP::registerPredefinedFileTypes());
        registerFileKinds();
        zt::startProgramServices();
        gPreferences.addFilesToDB = false;
        gPreferences.loadSamplesInBackground = false;
        ownQueue = guiThreadQueue() == nullptr;
        if (ownQueue)
            ASSERT_TRUE(startGuiThreadQueue());
        presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        scopedPresenter.emplace(presenter);
        setFileDialogBackEndFactory([this] { return std::make_unique<apptest::ScriptedBackEnd>(dialogs); });
        QV::DB::clearDatabaseRequests();
    }
    void TearDown() override
    {
        window.stop();
        deletePictureCache();
        releaseContentLibraries(0);
        setLibraryDescriptorReader(nullptr);
        setFileDialogBackEndFactory(nullptr);
        scopedPresenter.reset();
        if (ownQueue)
            stopGuiThreadQueue();
    }
    // A library of the info-file kind with its folder (and its
    // "Instruments" folder) made.
    ContentLibrary* addLibrary(int32_t id, const std::string& name)
    {
        const fs::path folder = home / name;
        fs::create_directories(folder / "Instruments");
        tabTouch(folder / (name + "_info.zqx"));
        EXPECT_TRUE(registerContentLibrary(id, name, tabFolder(folder), true)) << name;
        ContentLibrary* library = findContentLibrary(id, 0);
        EXPECT_NE(library, nullptr) << name;
        return library;
    }
    // The main window with the libraries tab shown.
    BrowserViewLibraries& open()
    {
        gPreferences.lastBrowserView = BrowserContainerForm::kLibraries;
        window.start();
        createPictureCache();
        auto* container = dynamic_cast<BrowserContainerForm*>(window.manager->browser());
        EXPECT_NE(container, nullptr);
        auto* view = container ? dynamic_cast<BrowserViewLibraries*>(container->view(0)) : nullptr;
        EXPECT_NE(view, nullptr) << "the program's libraries tab";
        EXPECT_NE(view ? view->list() : nullptr, nullptr);
        return *view;
    }
    static std::vector<std::string> names(const BrowserLibraries& list)
    {
        std::vector<std::string> shown;
        for (LibraryItemSFC* host : list.items())
            shown.push_back(host->item() && host->item()->library() ? host->item()->library()->name() : "?");
        return shown;
    }
    // A window point inside banner `index` (its picture, clear of buttons).
    std::pair<int32_t, int32_t> bannerPoint(const BrowserLibraries& list, int32_t index)
    {
        LibraryItem* item = list.itemAt(index);
        EXPECT_NE(item, nullptr);
        int32_t x = 100;
        int32_t y = 60;
        if (item)
            item->toWindow(x, y);
        return {x, y};
    }
    void moveTo(int32_t x, int32_t y)
    {
        QV::UIA::MouseEventData move;
        move.x = x;
        move.y = y;
        window.manager->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
    }
    // Ticks the list until its animation ended (the clock advancing 40 ms
    // a tick), at most `ticks` times.
    void animate(BrowserLibraries& list, int32_t ticks = 400)
    {
        for (int32_t i = 0; i < ticks && list.isMovingItem(); ++i) {
            window.clock.advance(40'000);
            list.handleEvent(QV::QGL::kTimerTickEvent, 0);
        }
        EXPECT_FALSE(list.isMovingItem());
    }
    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> texts;
        const auto shown = presenter->shown();
        for (std::size_t i = boxesSeen; i < shown.size(); ++i)
            texts.push_back(shown[i].text);
        return texts;
    }

    std::size_t boxesSeen = 0;
    // The tests register the product's own library too, whose stored
    // folder a later test's factory library would otherwise find.
    apptest::StoredFactoryFolderKept factoryFolder;
    // And libraries of their own, which a later test's scan would find.
    apptest::StoredLibraryListKept libraryList;
    zt::TempDir temp;
    fs::path home = temp.path();
    bool ownQueue = false;
    std::shared_ptr<qv::platform::HeadlessPresenter> presenter;
    std::optional<qv::platform::ScopedMessageBoxPresenter> scopedPresenter;
    apptest::ScriptedFileDialogs dialogs;
    browsertest::MainWindow window;
};

TEST_F(LibrariesTab, OnlyListedLibrariesGetBannersInTheirUserOrder)
{
    ContentLibrary* a = addLibrary(0x121, "Alpha");
    ContentLibrary* b = addLibrary(0x122, "Bravo");
    ContentLibrary* c = addLibrary(0x123, "Charlie");
    ContentLibrary* hidden = addLibrary(0x124, "Hidden");
    ContentLibrary* removed = addLibrary(0x125, "Removed");
    // The factory library is never a banner, even when it is listed.
    ContentLibrary* factory = addLibrary(kFactoryContentLibraryId, kFactoryLibraryName);
    ASSERT_TRUE(a && b && c && hidden && removed && factory);
    factory->setVisibility(ContentLibrary::kVisible);
    a->setUserListIndex(1);
    b->setUserListIndex(0);
    c->setUserListIndex(0);
    hidden->setVisibility(ContentLibrary::kRestricted);
    removed->setUserRemoved(true);
    BrowserViewLibraries& view = open();
    BrowserLibraries& list = *view.list();
    // Equal indexes keep the libraries' order (id, then sub-id).
    EXPECT_EQ(names(list), (std::vector<std::string>{"Bravo", "Charlie", "Alpha"}));
    EXPECT_EQ(list.items()[0]->id(), BrowserLibraries::kFirstItemId + 1) << "made in the walk's order";
    // Stacked from the top, each below the one before, within the list.
    for (std::size_t i = 0; i < list.items().size(); ++i) {
        const QV::GP::Rect r = list.items()[i]->rect();
        EXPECT_EQ(r.top, i == 0 ? 0 : list.items()[i - 1]->rect().bottom) << i;
        EXPECT_EQ(r.height(), LibraryItem::kCollapsedHeight) << i;
    }
    ASSERT_NE(list.insertionLine(), nullptr);
    EXPECT_FALSE(list.insertionLine()->isVisible());
    // The first banner is drawn in the tab: its built-in picture (22), not
    // the list's colour.
    const auto [x, y] = bannerPoint(list, 0);
    EXPECT_NE(window.shownAt(x, y), BrowserLibraries::kListColour);
    const QV::QGL::Form* browser = window.manager->browser();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(window.saveScreenshot("libraries_tab.png", browser->x(), browser->y(), browser->width(),
                                      browser->height()));

    // Removing a banner's library (queued by the banner) takes it off the
    // list after the handler.
    list.removeLibrary(0x123, 0);
    EXPECT_TRUE(findContentLibrary(0x123, 0)->isUserRemoved());
    EXPECT_EQ(names(list), (std::vector<std::string>{"Bravo", "Alpha"}));
}

TEST_F(LibrariesTab, APressPicksABannerUpOnlyAfterMoreThanFivePixels)
{
    addLibrary(0x131, "One");
    BrowserViewLibraries& view = open();
    BrowserLibraries& list = *view.list();
    ASSERT_EQ(list.items().size(), 1u);
    EXPECT_FALSE(list.pickUp(0, false)) << "a single banner cannot be picked up";
    EXPECT_EQ(list.draggedIndex(), -1);

    addLibrary(0x132, "Two");
    addLibrary(0x133, "Three");
    list.rebuild();
    ASSERT_EQ(list.items().size(), 3u);
    struct Case {
        int32_t dx;
        int32_t dy;
        bool picked;
    };
    for (const Case step : {Case{5, 0, false}, Case{0, 5, false}, Case{-5, 5, false}, Case{6, 0, true}, Case{0, -6, true}}) {
        SCOPED_TRACE(testing::Message() << step.dx << "," << step.dy);
        const auto [x, y] = bannerPoint(list, 1);
        window.mouse(x, y, QV::UIA::kMousePress);
        EXPECT_EQ(list.pressedIndex(), 1);
        // The reorder drag (no one takes it here) returns with nothing dropped.
        moveTo(x + step.dx, y + step.dy);
        EXPECT_EQ(list.draggedControl() != nullptr || list.draggedIndex() >= 0, step.picked);
        window.mouse(x + step.dx, y + step.dy, QV::UIA::kMouseRelease);
        animate(list);
        EXPECT_EQ(list.pressedIndex(), -1);
        EXPECT_EQ(list.draggedIndex(), -1);
        // A drag dropped nowhere slides the banner back to its place.
        EXPECT_EQ(names(list), (std::vector<std::string>{"One", "Two", "Three"}));
        for (LibraryItemSFC* host : list.items())
            EXPECT_TRUE(host->isVisible());
    }
}

TEST_F(LibrariesTab, DroppingBelowTheLastAppendsAndStoresTheNewOrder)
{
    for (int32_t i = 0; i < 3; ++i)
        addLibrary(0x141 + i, "Lib" + std::to_string(i));
    BrowserViewLibraries& view = open();
    BrowserLibraries& list = *view.list();
    ASSERT_EQ(names(list), (std::vector<std::string>{"Lib0", "Lib1", "Lib2"}));

    // Another payload over the list: no line, not taken.
    DragDropDataModule module(5);
    browsertest::Drag other(module);
    const auto [x, y] = bannerPoint(list, 2);
    other.data.x = x;
    other.data.y = y;
    EXPECT_FALSE(list.handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&other.data)));
    EXPECT_FALSE(list.insertionLine()->isVisible());

    // The first banner picked up: the others close its gap.
    ASSERT_TRUE(list.pickUp(0, false));
    EXPECT_EQ(list.animationMode(), BrowserLibraries::kClosingGap);
    EXPECT_FALSE(list.draggedControl()->isVisible());
    animate(list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"Lib1", "Lib2"}));
    EXPECT_EQ(list.items()[0]->rect().top, 0) << "the gap is closed";
    EXPECT_EQ(list.draggedIndex(), 0) << "still picked up after the closing";

    // Dragged below the last banner: the line sits at its bottom.
    DragDropDataLibrary payload;
    payload.index = 0;
    browsertest::Drag reorder(payload);
    int32_t bx = 50;
    int32_t by = list.items()[1]->rect().bottom + 20;
    list.toWindow(bx, by);
    reorder.data.x = bx;
    reorder.data.y = by;
    EXPECT_TRUE(list.handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&reorder.data)));
    EXPECT_EQ(list.insertionIndex(), 2);
    EXPECT_TRUE(list.insertionLine()->isVisible());
    EXPECT_EQ(list.insertionLine()->rect().top, list.items()[1]->rect().bottom - 2);
    EXPECT_EQ(reorder.data.effect & platform::window::DROPEFFECT_COPY, platform::window::DROPEFFECT_COPY);
    // Over the first banner the line moves to the top.
    int32_t tx = 50;
    int32_t ty = 10;
    list.toWindow(tx, ty);
    reorder.data.x = tx;
    reorder.data.y = ty;
    EXPECT_TRUE(list.handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&reorder.data)));
    EXPECT_EQ(list.insertionIndex(), 0);
    EXPECT_EQ(list.insertionLine()->rect().top, 0);
    reorder.data.x = bx;
    reorder.data.y = by;
    list.handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&reorder.data));
    EXPECT_TRUE(list.handleEvent(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&reorder.data)));
    EXPECT_EQ(names(list), (std::vector<std::string>{"Lib1", "Lib2", "Lib0"})) << "appended at once";
    EXPECT_FALSE(list.insertionLine()->isVisible());
    EXPECT_TRUE(list.items()[2]->isVisible());
    for (std::size_t i = 0; i < list.items().size(); ++i)
        EXPECT_EQ(list.itemAt(int32_t(i))->library()->userListIndex(), i);

    // The order reaches the registry when the libraries are written back.
    window.stop();
    releaseContentLibraries(1);
    EXPECT_EQ(storedListIndex("Lib1"), "00000000");
    EXPECT_EQ(storedListIndex("Lib2"), "01000000");
    EXPECT_EQ(storedListIndex("Lib0"), "02000000");
}

TEST_F(LibrariesTab, PickingUpTheLastBannerNeedsNoClosingAndADropInsideSlidesItIn)
{
    for (int32_t i = 0; i < 3; ++i)
        addLibrary(0x151 + i, "Row" + std::to_string(i));
    BrowserViewLibraries& view = open();
    BrowserLibraries& list = *view.list();
    ASSERT_TRUE(list.pickUp(2, false));
    EXPECT_FALSE(list.isMovingItem()) << "nothing to close below the last banner";
    EXPECT_EQ(list.animationMode(), BrowserLibraries::kNoAnimation);
    DragDropDataLibrary payload;
    browsertest::Drag reorder(payload);
    int32_t x = 50;
    int32_t y = 10;
    list.toWindow(x, y);
    reorder.data.x = x;
    reorder.data.y = y;
    ASSERT_TRUE(list.handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&reorder.data)));
    ASSERT_TRUE(list.handleEvent(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&reorder.data)));
    EXPECT_EQ(list.animationMode(), BrowserLibraries::kOpeningGap) << "the others make room";
    animate(list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"Row2", "Row0", "Row1"}));
    EXPECT_EQ(list.items()[1]->rect().top, list.items()[0]->rect().bottom);
    EXPECT_EQ(list.itemAt(0)->library()->userListIndex(), 0u);
    EXPECT_EQ(list.itemAt(2)->library()->userListIndex(), 2u);
}

TEST_F(LibrariesTab, TheNavigatorToggleTwiceRestoresThePanes)
{
    addLibrary(0x161, "Navigated");
    gPreferences.browserViewLibs_InfoVisible = true;
    BrowserViewLibraries& view = open();
    ASSERT_NE(view.navigatorHost(), nullptr);
    ASSERT_NE(view.separator(), nullptr);
    EXPECT_TRUE(view.navigatorHost()->isVisible());
    const QV::GP::Rect list = view.listHost()->rect();
    const QV::GP::Rect navigator = view.navigatorHost()->rect();
    EXPECT_EQ(list.bottom, view.separator()->rect().top - 2);
    EXPECT_EQ(navigator.top, view.separator()->rect().bottom);
    EXPECT_EQ(navigator.bottom, view.height() - 6);
    EXPECT_EQ(view.listFrame()->rect(), (QV::GP::Rect{list.left - 2, list.top - 2, list.right + 2, list.bottom + 2}));

    // The user clicks the toggle.
    const QV::GP::Rect toggle = view.toWindow(view.QV::QGL::Form::findControl(BrowserViewLibraries::kNavigatorToggle)->rect());
    window.click((toggle.left + toggle.right) / 2, (toggle.top + toggle.bottom) / 2);
    EXPECT_FALSE(gPreferences.browserViewLibs_InfoVisible);
    EXPECT_FALSE(view.navigatorHost()->isVisible());
    EXPECT_FALSE(view.separator()->isVisible());
    EXPECT_EQ(view.listHost()->rect().bottom, view.height() - 8) << "the list reaches down";

    view.onControlEvent(BrowserViewLibraries::kNavigatorToggle, QV::QGL::kValueChangedEvent, 0);
    EXPECT_TRUE(view.navigatorHost()->isVisible());
    EXPECT_EQ(view.listHost()->rect(), list);
    EXPECT_EQ(view.navigatorHost()->rect(), navigator);
    // The navigator's own close button toggles it the same way.
    ASSERT_NE(view.navigatorHost()->navigator(), nullptr);
    view.navigatorHost()->navigator()->onControlEvent(InstrumentNavigator::kCloseButton, QV::QGL::kValueChangedEvent, 0);
    EXPECT_FALSE(view.navigatorHost()->isVisible());
}

TEST_F(LibrariesTab, TheSeparatorDragsTheListsBottomWithinItsBounds)
{
    addLibrary(0x165, "Separated");
    gPreferences.browserViewLibs_InfoVisible = true;
    BrowserViewLibraries& view = open();
    QV::QGL::Control& separator = *view.separator();
    const auto drag = [&](int32_t dy) {
        const QV::GP::Rect r = view.toWindow(separator.rect());
        const int32_t x = (r.left + r.right) / 2;
        const int32_t y = (r.top + r.bottom) / 2;
        window.mouse(x, y, QV::UIA::kMousePress);
        moveTo(x, y + dy);
        window.mouse(x, y + dy, QV::UIA::kMouseRelease);
    };
    const int32_t before = separator.rect().top;
    drag(-30);
    EXPECT_EQ(separator.rect().top, before - 30);
    EXPECT_EQ(view.listHost()->rect().bottom, separator.rect().top - 2);
    EXPECT_EQ(view.navigatorHost()->rect().top, separator.rect().bottom);
    // Held 64 pixels below the list's top, and 72 above the view's bottom.
    drag(-1000);
    EXPECT_EQ(separator.rect().top, view.listHost()->rect().top + 64);
    drag(2000);
    EXPECT_EQ(separator.rect().bottom, view.height() - 72);
}

TEST_F(LibrariesTab, TheRefreshButtonDropsTheCachedDescriptionsAndRebuildsTheList)
{
    addLibrary(0x175, "Cached");
    const fs::path cache = home / "Cached" / "Cached_info.zqc";
    tabTouch(cache);
    BrowserViewLibraries& view = open();
    EXPECT_EQ(names(*view.list()), std::vector<std::string>{"Cached"});
    // A library registered meanwhile shows after the refresh.
    addLibrary(0x176, "Later");
    EXPECT_EQ(names(*view.list()).size(), 1u);
    view.onControlEvent(BrowserViewLibraries::kRefreshButton, QV::QGL::kValueChangedEvent, 0);
    EXPECT_FALSE(fs::exists(cache)) << "the cached copy is dropped";
    EXPECT_TRUE(fs::exists(home / "Cached" / "Cached_info.zqx")) << "the description itself stays";
    EXPECT_EQ(names(*view.list()), (std::vector<std::string>{"Cached", "Later"}));
}

TEST_F(LibrariesTab, AddLibrarySearchesDescriptorsThenDescriptionsThenTheFolder)
{
    addLibrary(0x171, "Present");
    BrowserViewLibraries& view = open();
    BrowserLibraries& list = *view.list();
    const fs::path products = home / "Products";
    const fs::path productFolder = home / "Installed";
    fs::create_directories(productFolder);
    tabTouch(products / "A.qvcnt");
    tabTouch(products / "B.qvcnt");
    tabTouch(products / "Zulu_info.zqx");
    std::vector<std::string> read;
    setLibraryDescriptorReader([&](const BPath& descriptor, std::vector<InstalledContentProduct>& out) {
        const std::string name = fs::path(descriptor.toFileName().fullPath()).filename().string();
        read.push_back(name);
        InstalledContentProduct product;
        product.hasIdentifier = true;
        product.kind = name == "A.qvcnt" ? 1 : 0; // B's product is unusable
        product.libraryId = 0x181;
        product.name = "Product A";
        product.contentFolder = libraryFolderText(tabFolder(productFolder));
        out.push_back(product);
        return 0u;
    });
    const auto add = [&](const fs::path& folder) {
        dialogs.answer = {tabFolder(folder)};
        boxesSeen = presenter->shown().size();
        view.onControlEvent(BrowserViewLibraries::kAddButton, QV::QGL::kValueChangedEvent, 0);
    };

    // Two descriptors, one failing: nothing more is tried. A's product was
    // registered: it is listed and its content imported.
    add(products);
    EXPECT_EQ(read, (std::vector<std::string>{"A.qvcnt", "B.qvcnt"}));
    EXPECT_NE(findContentLibrary(0x181, 0), nullptr) << "A's product was registered";
    EXPECT_EQ(names(list), (std::vector<std::string>{"Present", "Product A"}));
    EXPECT_TRUE(QV::DB::libraryCacheImportRequested());
    QV::DB::clearDatabaseRequests();
    bool zulu = false;
    for (ContentLibrary* l = nextContentLibrary(nullptr); l; l = nextContentLibrary(l))
        zulu = zulu || l->name() == "Zulu";
    EXPECT_FALSE(zulu) << "the description pass is not tried";
    ASSERT_EQ(dialogs.runs.size(), 1u);
    EXPECT_EQ(dialogs.runs[0].kind, kLocateFolderDialog);

    // A folder with a description only: registered, rebuilt, the library
    // caches' import requested.
    const fs::path described = home / "Described";
    tabTouch(described / "Delta_info.zqx");
    fs::create_directories(described / "Info");
    std::ofstream(described / "Info" / "LibID.txt") << "456";
    fs::create_directories(described / "Instruments");
    ASSERT_TRUE(fs::exists(described / "Info" / "LibID.txt"));
    add(described);
    EXPECT_EQ(names(list), (std::vector<std::string>{"Present", "Product A", "Delta"}));
    EXPECT_NE(findContentLibrary(0x456, 0), nullptr);
    EXPECT_TRUE(QV::DB::libraryCacheImportRequested());

    // Nothing there, and a folder that does not exist.
    const fs::path empty = home / "Empty";
    fs::create_directories(empty / "sub");
    tabTouch(empty / ".hidden.qvcnt");
    read.clear();
    add(empty);
    EXPECT_TRUE(read.empty()) << "names beginning with a dot are passed over";
    EXPECT_EQ(boxTexts(), std::vector<std::string>{kNoLibraryFoundMessage});
    // A description without a library id, beside instruments that name no
    // library: refused without a message of its own, so the search says so.
    const fs::path unnamed = home / "Unnamed";
    tabTouch(unnamed / "Unnamed_info.zqx");
    tabTouch(unnamed / "Instruments" / "Cello.zqi");
    add(unnamed);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{kNoLibraryFoundMessage});
    EXPECT_EQ(names(list), (std::vector<std::string>{"Present", "Product A", "Delta"}));
    // A registration that explains its refusal is not followed by a second
    // message.
    add(described);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"'Delta' already exists within the Zantrel Libraries tab"});
    add(home / "Gone");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{BrowserViewLibraries::kPathNotFoundMessage});
    // Cancelled: nothing.
    dialogs.answer.clear();
    boxesSeen = presenter->shown().size();
    view.addLibrary();
    EXPECT_TRUE(boxTexts().empty());
    EXPECT_EQ(names(list).size(), 3u);
}

// A library's description as the libraries ship it: "<name>_info.zqx", a
// monolith holding Info/LibName.txt and Info/LibID.txt.
void writeDescription(const fs::path& folder, const std::string& name, const std::string& id)
{
    const fs::path sources = folder / ("." + name + "-members");
    fs::create_directories(sources);
    MonolithWriter writer;
    MonolithWriter::FolderNode info{"Info", {}, {}};
    for (const auto& [member, text] : {std::pair<std::string, std::string>{"LibName.txt", name}, {"LibID.txt", id}}) {
        std::ofstream(sources / member, std::ios::binary) << text;
        MonolithWriter::FileNode file;
        file.name = member;
        file.source = tabFile(sources / member);
        info.files.push_back(file);
    }
    writer.root.folders.push_back(info);
    ASSERT_EQ(writer.write(tabFile(folder / (name + "_info.zqx"))), MonolithWriter::Result::kOk);
    fs::remove_all(sources);
}

// A folder that ships two libraries, one of them already in the tab: the
// user is told of that one, and the other is listed at once, its content
// imported. It used to be registered without a banner, so that a second try
// said it "already exists" while no banner showed it.
TEST_F(LibrariesTab, AddLibraryListsTheLibrariesOfAFolderThatItAddedBesideOneItRefused)
{
    const fs::path pair = home / "Pair";
    fs::create_directories(pair / "Instruments");
    writeDescription(pair, "Present", "171");
    writeDescription(pair, "Echo", "172");
    ASSERT_TRUE(registerContentLibrary(0x171, "Present", tabFolder(home / "Elsewhere"), true));
    tabTouch(home / "Elsewhere" / "Present_info.zqx");
    BrowserViewLibraries& view = open();
    BrowserLibraries& list = *view.list();
    ASSERT_EQ(names(list), std::vector<std::string>{"Present"});

    dialogs.answer = {tabFolder(pair)};
    boxesSeen = presenter->shown().size();
    view.onControlEvent(BrowserViewLibraries::kAddButton, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"'Present' already exists within the Zantrel Libraries tab"});
    ASSERT_NE(findContentLibrary(0x172, 0), nullptr) << "Echo is registered";
    EXPECT_EQ(names(list), (std::vector<std::string>{"Present", "Echo"})) << "and shows without a refresh";
    EXPECT_TRUE(QV::DB::libraryCacheImportRequested());
    ASSERT_NE(list.itemAt(1), nullptr);
    EXPECT_TRUE(list.itemAt(1)->contentFound());
}

// A library that "Add Library" lists goes below the banners the user
// ordered, and stays there after a restart; so does one the user removed
// and adds again. A new record's list index 0 sorted it among them, by its
// id: Alpha, whose id is the lowest, came first.
TEST_F(LibrariesTab, AnAddedLibraryGoesBelowTheOrderedBannersAndStaysThere)
{
    for (int32_t i = 0; i < 3; ++i)
        addLibrary(0x151 + i, "Lib" + std::to_string(i));
    // The order the user dragged the banners into in an earlier run.
    findContentLibrary(0x153, 0)->setUserListIndex(0);
    findContentLibrary(0x151, 0)->setUserListIndex(1);
    findContentLibrary(0x152, 0)->setUserListIndex(2);
    BrowserViewLibraries& view = open();
    BrowserLibraries& list = *view.list();
    ASSERT_EQ(names(list), (std::vector<std::string>{"Lib2", "Lib0", "Lib1"}));
    const auto add = [&](const fs::path& folder) {
        dialogs.answer = {tabFolder(folder)};
        boxesSeen = presenter->shown().size();
        view.onControlEvent(BrowserViewLibraries::kAddButton, QV::QGL::kValueChangedEvent, 0);
        EXPECT_TRUE(boxTexts().empty());
    };
    const fs::path alpha = home / "Alpha";
    fs::create_directories(alpha / "Instruments");
    writeDescription(alpha, "Alpha", "101");
    add(alpha);
    EXPECT_EQ(names(list), (std::vector<std::string>{"Lib2", "Lib0", "Lib1", "Alpha"}));

    // Removed, and added again from its folder: at the end too.
    list.removeLibrary(0x151, 0);
    ASSERT_EQ(names(list), (std::vector<std::string>{"Lib2", "Lib1", "Alpha"}));
    const fs::path again = home / "Again";
    fs::create_directories(again / "Instruments");
    writeDescription(again, "Lib0", "151");
    add(again);
    EXPECT_EQ(names(list), (std::vector<std::string>{"Lib2", "Lib1", "Alpha", "Lib0"}));

    // Written back at exit and read at the next start: the same order.
    window.stop();
    releaseContentLibraries(1);
    scanContentLibraries(1);
    BrowserViewLibraries& reopened = open();
    ASSERT_NE(reopened.list(), nullptr);
    EXPECT_EQ(names(*reopened.list()), (std::vector<std::string>{"Lib2", "Lib1", "Alpha", "Lib0"}));
}

// A library described by a product descriptor (".qvcnt"), read by the
// program's own product service: "Add Library" lists it, and a second try
// says it is there. It used to be registered without a banner and without a
// word, and the second try called it already there.
TEST_F(LibrariesTab, AddLibraryListsTheLibraryOfAProductDescriptor)
{
    // The product service as the program starts it.
    ASSERT_EQ(QV::PA::communicatorInit(), 0u);
    struct Stopped {
        ~Stopped() { (void)QV::PA::communicatorExit(); }
    } stopped;
    (void)QV::PA::communicatorRunStartupScan(std::chrono::milliseconds(5000));
    const fs::path brass = home / "Brass";
    tabTouch(brass / "Instruments" / "Horn.zqi");
    zt::writeFile(home / "hints.xml", std::string("<ProductHints><Product version=\"1\"><Name>Brass</Name>"
                                                  "<UPID>6a1c0b1e-2f4d-4c55-9a77-0000000000b1</UPID><Type>Content</Type>"
                                                  "<RegKey>Brass</RegKey><SNPID>073</SNPID></Product></ProductHints>"));
    const auto script = zt::sourceDir() / "services/registry/tests/make_monolith.py";
    ASSERT_EQ(zt::runCommand("python3 '" + script.string() + "' '" + (brass / "Brass.qvcnt").string() + "' 1.0.0 '"
                             + (home / "hints.xml").string() + "'")
                  .exitCode,
              0);
    BrowserViewLibraries& view = open();
    BrowserLibraries& list = *view.list();
    ASSERT_TRUE(names(list).empty());

    const auto add = [&] {
        dialogs.answer = {tabFolder(brass)};
        boxesSeen = presenter->shown().size();
        view.onControlEvent(BrowserViewLibraries::kAddButton, QV::QGL::kValueChangedEvent, 0);
    };
    add();
    EXPECT_TRUE(boxTexts().empty()) << testing::PrintToString(boxTexts());
    ASSERT_EQ(names(list), std::vector<std::string>{"Brass"});
    LibraryItem* banner = list.itemAt(0);
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->contentFound());
    EXPECT_TRUE(QV::DB::libraryCacheImportRequested());
    // Its "Instruments" folder is found (it used to offer only "Browse").
    ASSERT_NE(banner->fileList(), nullptr);
    EXPECT_EQ(banner->fileList()->mode(), LibraryList::kInstrumentsMode);
    ASSERT_EQ(banner->showListMode(LibraryList::kInstrumentsMode), 0);
    ASSERT_EQ(banner->fileList()->rowCount(), 1);
    EXPECT_EQ(banner->fileList()->cellText(0, 0), "Horn.zqi");
    add();
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"'Brass' already exists within the Zantrel Libraries tab"});
    EXPECT_EQ(names(list), std::vector<std::string>{"Brass"});
}

// A library folder the user may not list, and a library whose description
// the user may not read, say why instead of "No library found.". Root reads
// every file, so as root the tries run in a child process as another user.
TEST_F(LibrariesTab, AddLibraryOnAFolderOrDescriptionTheUserMayNotReadSaysWhy)
{
    const fs::path closed = home / "Closed";
    tabTouch(closed / "Closed_info.zqx");
    const fs::path locked = home / "Locked";
    tabTouch(locked / "Locked_info.zqx");
    tabTouch(locked / "Instruments" / "Horn.zqi");
    BrowserViewLibraries& view = open();
    fs::permissions(temp.path().parent_path(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    for (const fs::path& dir : {temp.path(), closed, locked, locked / "Instruments"})
        fs::permissions(dir, fs::perms::all);
    fs::permissions(closed, fs::perms::none);
    fs::permissions(locked / "Locked_info.zqx", fs::perms::none);
    const auto check = [&] {
        const auto told = [&](const fs::path& folder) {
            dialogs.answer = {tabFolder(folder)};
            boxesSeen = presenter->shown().size();
            view.onControlEvent(BrowserViewLibraries::kAddButton, QV::QGL::kValueChangedEvent, 0);
            const std::vector<std::string> texts = boxTexts();
            std::fprintf(stderr, "%s: %s\n", folder.filename().c_str(), texts.empty() ? "-" : texts.back().c_str());
            return texts;
        };
        return told(closed) == std::vector<std::string>{"The folder \"Closed\" cannot be read: Permission denied."}
            && told(locked)
            == std::vector<std::string>{"The file \"Locked_info.zqx\" cannot be read: Permission denied."}
            && names(*view.list()).empty();
    };
    EXPECT_TRUE(passesAsOrdinaryUser(check));
    fs::permissions(closed, fs::perms::all);
}

TEST_F(LibrariesTab, AChosenFileLoadsByItsExtensionAloneIntoTheFirstFreeSlot)
{
    ContentLibrary* library = addLibrary(0x191, "Pianos");
    ASSERT_NE(library, nullptr);
    BrowserViewLibraries& view = open();
    BEngine& engine = *window.engine;
    // A real instrument file, saved by the engine's saver, under three names.
    BProgram* program = engine.rack().createInstrument(20 * BProgramContainer::kPrograms);
    ASSERT_NE(program, nullptr);
    program->name = BString("Grand");
    const fs::path instruments = home / "Pianos" / "Instruments";
    ASSERT_EQ(engine.savePatchFile(20, tabFile(instruments / "Grand.ZQI"), BPath(), 0, false, -1, false, false,
                                   nullptr),
              0);
    engine.rack().removeBank(20);
    fs::copy_file(instruments / "Grand.ZQI", instruments / "Grand.zqix");
    fs::copy_file(instruments / "Grand.ZQI", instruments / "zqi");
    engine.rack().createInstrument(0);
    const auto occupied = [&] {
        int32_t count = 0;
        for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
            if (const BProgramContainer* c = engine.rack().slot(slot); c && c->kind() != BProgramContainer::kEmpty)
                ++count;
        return count;
    };
    EXPECT_FALSE(view.openFile(tabFile(instruments / "Grand.zqix")));
    EXPECT_FALSE(view.openFile(tabFile(instruments / "zqi")));
    EXPECT_FALSE(view.openFile(BPath()));
    EXPECT_EQ(occupied(), 1);

    // The user unfolds the banner's instruments and double-clicks the
    // instrument's row: the banner hands the file to the tab.
    LibraryItem* banner = view.list()->itemAt(0);
    ASSERT_NE(banner, nullptr);
    QV::QGL::Control* button = banner->findControl(LibraryItem::kInstrumentsButton);
    ASSERT_NE(button, nullptr);
    QV::GP::Rect at = banner->toWindow(button->rect());
    window.click((at.left + at.right) / 2, (at.top + at.bottom) / 2);
    ASSERT_TRUE(banner->isExpanded());
    // The banner grows on the list's ticks, timed by the steady clock.
    for (int i = 0; i < 300 && banner->targetHeight() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        view.list()->handleEvent(QV::QGL::kTimerTickEvent, 0);
    }
    LibraryList& files = *banner->fileList();
    ASSERT_GE(files.rowCount(), 1);
    int32_t row = -1;
    for (int32_t r = 0; r < files.rowCount(); ++r)
        if (files.cellText(r, 0) == "Grand.ZQI")
            row = r;
    ASSERT_GE(row, 0);
    at = banner->toWindow(files.rect());
    const int32_t rowX = at.left + 20;
    const int32_t rowY = at.top + files.headerHeight() + row * files.rowHeight() + files.rowHeight() / 2;
    ASSERT_LT(rowY, banner->toWindow(QV::GP::Rect{0, 0, banner->width(), banner->height()}).bottom);
    window.mouse(rowX, rowY, QV::UIA::kMousePress);
    window.mouse(rowX, rowY, QV::UIA::kMouseRelease);
    window.mouse(rowX, rowY, QV::UIA::kMouseDoubleClick);
    window.mouse(rowX, rowY, QV::UIA::kMouseRelease);
    EXPECT_EQ(occupied(), 2);
    const BProgram* loaded = engine.rack().program(1 * BProgramContainer::kPrograms);
    ASSERT_NE(loaded, nullptr) << "the first free slot of the page";
    EXPECT_EQ(std::string(loaded->name.text()), "Grand");
}

} // namespace
