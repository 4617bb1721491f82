// The library folder list, on folders built in the test's temporary HOME:
// finding a library's Instruments and Multis folders, what a folder lists
// and with which icons, the content filter (a folder link back up is not
// followed), walking down and up with double clicks, the file and context
// notices, the selected look of the rows, and a folder or file gone
// meanwhile.
#include "controls_form_support.h"

#include "ui/controls/library_list.h"

#include "engine/files/file_kinds.h"

#include "varave/gp/file_name.h"
#include "varave/gp/file_type.h"

#include <filesystem>
#include <utility>

namespace {

namespace fs = std::filesystem;

constexpr int32_t kLibrary = 0x123;
fs::path gLibraryFolder;

BPath folderPath(const fs::path& folder)
{
    return BPath::fromFileName(QV::GP::FileName(folder.string() + "/"));
}

BPath libraryFolder(uint16_t id, int32_t)
{
    return id == kLibrary ? folderPath(gLibraryFolder) : BPath();
}

class LibraryListTest : public controlstest::ControlsFormTest {
protected:
    void SetUp() override
    {
        ControlsFormTest::SetUp();
        ASSERT_TRUE(QV::GP::registerPredefinedFileTypes());
        registerFileKinds();
        library = home.path() / "Library";
        gLibraryFolder = library;
        fs::create_directories(library / "Instruments" / "Pianos" / "Grand");
        fs::create_directories(library / "Multis");
        setContentLibraryFolderHook(&libraryFolder);
        list = &add(std::make_unique<LibraryList>(), 90, {10, 10, 210, 190});
        list->addListener(&heard);
    }
    void TearDown() override
    {
        setContentLibraryFolderHook(nullptr);
        ControlsFormTest::TearDown();
    }
    std::vector<std::pair<std::string, int32_t>> rows() const
    {
        std::vector<std::pair<std::string, int32_t>> out;
        for (int32_t r = 0; r < list->rowCount(); ++r)
            out.emplace_back(list->cellText(r, 0), list->cellIcon(r, 0));
        return out;
    }
    // A double click on a row (form coordinates of its middle).
    void doubleClick(int32_t row)
    {
        const int32_t y = 10 + 3 + row * list->rowHeight() + list->rowHeight() / 2;
        mouse(40, y, QV::UIA::kMousePress);
        mouse(40, y, QV::UIA::kMouseRelease);
        mouse(40, y, QV::UIA::kMouseDoubleClick);
        mouse(40, y, QV::UIA::kMouseRelease);
    }
    int32_t count(int32_t code) const { return int32_t(std::count(heard.codes.begin(), heard.codes.end(), code)); }

    zt::TempDir home;
    zt::ScopedEnv homeVariable{"HOME", home.path().c_str()};
    fs::path library;
    LibraryList* list = nullptr;
    qgl_test::Recorder heard;
};

TEST_F(LibraryListTest, TheLibrarysInstrumentsAndMultisFoldersAreFound)
{
    EXPECT_EQ(list->setLibraryFolder(folderPath(library), kLibrary, 0), 0);
    EXPECT_EQ(list->fullPath(LibraryList::kInstrumentsMode), folderPath(library / "Instruments"));
    EXPECT_EQ(list->fullPath(LibraryList::kMultisMode), folderPath(library / "Multis"));
    // Kept against the library's root: the root and the folder's name.
    EXPECT_EQ(list->folderOfMode(LibraryList::kInstrumentsMode).elementCount(), 2);
    EXPECT_EQ(list->mode(), LibraryList::kInstrumentsMode);

    // A second folder whose name begins with "Instruments": the mode-0
    // folder stays as it was.
    fs::create_directories(library / "Instruments 2");
    LibraryList other;
    EXPECT_EQ(other.setLibraryFolder(folderPath(library), kLibrary, 0), 0);
    EXPECT_TRUE(other.folderOfMode(LibraryList::kInstrumentsMode).isEmpty());
    EXPECT_EQ(other.fullPath(LibraryList::kMultisMode), folderPath(library / "Multis"));

    // An empty path: -1, the settings and the root taken, nothing else.
    EXPECT_EQ(list->setLibraryFolder(BPath(), 7, 8), -1);
    EXPECT_EQ(list->contentFilter(), 7);
    EXPECT_EQ(list->folderOfMode(LibraryList::kMultisMode).elementCount(), 2);
    // A folder that is not there cannot be scanned.
    EXPECT_EQ(list->setLibraryFolder(folderPath(home.path() / "nowhere"), kLibrary, 0), -1);
}

TEST_F(LibraryListTest, AFolderListsItsSubFoldersThenItsInstrumentAndMultiFiles)
{
    const fs::path pianos = library / "Instruments" / "Pianos";
    zt::writeFile(pianos / "Upright.zqi", std::string("x"));
    zt::writeFile(pianos / "Set.zqm", std::string("x"));
    zt::writeFile(pianos / "Strings.zqb", std::string("x"));
    zt::writeFile(pianos / "Hammer.wav", std::string("x"));
    zt::writeFile(pianos / ".Hidden.zqi", std::string("x"));
    zt::writeFile(pianos / "Grand" / "Concert.zqi", std::string("x"));
    ASSERT_EQ(list->setLibraryFolder(folderPath(library), kLibrary, 0), 0);
    EXPECT_EQ(list->refill(), 0);
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, int32_t>>{{"Pianos", LibraryList::kFolderIcon}}));
    EXPECT_FALSE(list->showsParentRow());

    doubleClick(0);
    EXPECT_EQ(count(LibraryList::kPathChangedEvent), 1);
    EXPECT_EQ(count(LibraryList::kFolderChangedEvent), 1);
    EXPECT_LT(std::find(heard.codes.begin(), heard.codes.end(), LibraryList::kPathChangedEvent),
              std::find(heard.codes.begin(), heard.codes.end(), LibraryList::kFolderChangedEvent));
    EXPECT_EQ(list->folderOfMode(LibraryList::kInstrumentsMode).elementCount(), 3);
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, int32_t>>{{"Pianos\\..", LibraryList::kParentIcon},
                                                                    {"Grand", LibraryList::kFolderIcon},
                                                                    {"Set.zqm", LibraryList::kMultiIcon},
                                                                    {"Strings.zqb", LibraryList::kInstrumentIcon},
                                                                    {"Upright.zqi", LibraryList::kInstrumentIcon}}));

    // A file row: 100202 with its path, and nothing else.
    heard.codes.clear();
    doubleClick(4);
    EXPECT_EQ(count(LibraryList::kFileActivatedEvent), 1);
    EXPECT_EQ(count(LibraryList::kFolderChangedEvent), 0);
    EXPECT_EQ(count(LibraryList::kPathChangedEvent), 0);
    std::vector<BPath> selected;
    ASSERT_TRUE(list->selectedPaths(selected));
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].toFileName().fullPath(), (pianos / "Upright.zqi").string());

    // The parent row at three elements goes up to two: no parent row then.
    doubleClick(0);
    EXPECT_EQ(list->folderOfMode(LibraryList::kInstrumentsMode).elementCount(), 2);
    EXPECT_FALSE(list->showsParentRow());
    EXPECT_EQ(list->cellText(0, 0), "Pianos");
}

TEST_F(LibraryListTest, TheContentFilterListsOnlyFoldersHoldingLibraryFilesAndIgnoresLinksBackUp)
{
    fs::create_directories(library / "Empty");
    fs::create_directories(library / "Kits" / "deep");
    zt::writeFile(library / "Kits" / "deep" / "Kit.zqb", std::string("x"));
    fs::create_directory_symlink(library, library / "Empty" / "loop");
    // Without the filter (browsing needs no library) every folder shows.
    ASSERT_EQ(list->setLibraryFolder(folderPath(library), 0, 0), 0);
    list->setMode(LibraryList::kBrowseMode);
    list->refill();
    EXPECT_EQ(list->rowCount(), 4); // Empty, Instruments, Kits, Multis
    // With it only Kits: Empty reaches a file only through its link back up.
    ASSERT_EQ(list->setLibraryFolder(folderPath(library), kLibrary, 0), 0);
    list->refill();
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, int32_t>>{{"Kits", LibraryList::kFolderIcon}}));

    // Browsing down from the library folder, then back up to it.
    doubleClick(0);
    EXPECT_EQ(list->folderOfMode(LibraryList::kBrowseMode).elementCount(), 1);
    EXPECT_TRUE(list->showsParentRow());
    doubleClick(0);
    EXPECT_EQ(list->folderOfMode(LibraryList::kBrowseMode).elementCount(), 0);
}

TEST_F(LibraryListTest, ARightClickSelectsTheRowAndItsReleaseAsksForTheContextMenu)
{
    fs::create_directories(library / "Instruments" / "Organs");
    zt::writeFile(library / "Instruments" / "Organs" / "Church.zqi", std::string("x"));
    zt::writeFile(library / "Instruments" / "Pianos" / "Grand.zqi", std::string("x"));
    ASSERT_EQ(list->setLibraryFolder(folderPath(library), kLibrary, 0), 0);
    list->refill();
    ASSERT_EQ(list->rowCount(), 2);
    const int32_t y = 10 + 3 + list->rowHeight() + 4;
    mouse(40, y, QV::UIA::kMousePress, QV::UIA::MouseButton::Right);
    EXPECT_EQ(list->selectedRow(), 1);
    EXPECT_EQ(count(LibraryList::kContextEvent), 0);
    mouse(40, y, QV::UIA::kMouseRelease, QV::UIA::MouseButton::Right);
    EXPECT_EQ(count(LibraryList::kContextEvent), 1);

    // The selected look of the rows: folders 0 <-> 1, the parent 5 <-> 2.
    list->markRowSelected(1, true);
    EXPECT_EQ(list->cellIcon(1, 0), LibraryList::kSelectedFolderIcon);
    list->markRowSelected(1, false);
    EXPECT_EQ(list->cellIcon(1, 0), LibraryList::kFolderIcon);
    list->markRowSelected(7, true); // no such row: nothing
}

TEST_F(LibraryListTest, AFolderGoneMeanwhileListsNothing)
{
    zt::writeFile(library / "Instruments" / "Solo.zqi", std::string("x"));
    ASSERT_EQ(list->setLibraryFolder(folderPath(library), kLibrary, 0), 0);
    ASSERT_EQ(list->refill(), 0);
    fs::remove_all(library / "Instruments");
    EXPECT_EQ(list->refill(), -1);
    EXPECT_EQ(list->rowCount(), 0);
}

TEST_F(LibraryListTest, ADoubleClickOnARowGoneMeanwhileListsAgainAndStillHandsOnTheFile)
{
    const fs::path pianos = library / "Instruments" / "Pianos";
    zt::writeFile(pianos / "Upright.zqi", std::string("x"));
    zt::writeFile(pianos / "Set.zqm", std::string("x"));
    zt::writeFile(pianos / "Grand" / "Concert.zqi", std::string("x"));
    ASSERT_EQ(list->setLibraryFolder(folderPath(library), kLibrary, 0), 0);
    ASSERT_EQ(list->refill(), 0);
    doubleClick(0);
    ASSERT_EQ(rows(), (std::vector<std::pair<std::string, int32_t>>{{"Pianos\\..", LibraryList::kParentIcon},
                                                                    {"Grand", LibraryList::kFolderIcon},
                                                                    {"Set.zqm", LibraryList::kMultiIcon},
                                                                    {"Upright.zqi", LibraryList::kInstrumentIcon}}));
    // The notices live only while they are told: the paths are kept then.
    struct FileNotices : QV::QGL::ControlListener {
        bool onControlEvent(int32_t, int32_t code, intptr_t data) override
        {
            if (code == LibraryList::kFileActivatedEvent && data)
                paths.push_back(reinterpret_cast<const LibraryListNotice*>(data)->path.toFileName().fullPath());
            return true;
        }
        std::vector<std::string> paths;
    } files;
    list->addListener(&files);
    const auto activated = [&] { return std::exchange(files.paths, {}); };

    // A file deleted outside the program: handed on under the path it had,
    // and its row is gone.
    fs::remove(pianos / "Upright.zqi");
    heard.codes.clear();
    doubleClick(3);
    EXPECT_EQ(activated(), std::vector<std::string>{(pianos / "Upright.zqi").string()});
    EXPECT_EQ(count(LibraryList::kFolderChangedEvent), 1);
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, int32_t>>{{"Pianos\\..", LibraryList::kParentIcon},
                                                                    {"Grand", LibraryList::kFolderIcon},
                                                                    {"Set.zqm", LibraryList::kMultiIcon}}));

    // A folder moved away: listed again without it, nothing handed on.
    fs::rename(pianos / "Grand", library / "Grand");
    heard.codes.clear();
    doubleClick(1);
    EXPECT_TRUE(activated().empty());
    EXPECT_EQ(list->folderOfMode(LibraryList::kInstrumentsMode).elementCount(), 3) << "the list stays in Pianos";
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, int32_t>>{{"Pianos\\..", LibraryList::kParentIcon},
                                                                    {"Set.zqm", LibraryList::kMultiIcon}}));

    // The whole folder moved: the multi's row still says it is not there.
    fs::rename(pianos, library / "Pianos moved");
    heard.codes.clear();
    doubleClick(1);
    EXPECT_EQ(activated(), std::vector<std::string>{(pianos / "Set.zqm").string()});
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, int32_t>>{{"Pianos\\..", LibraryList::kParentIcon}}));
    list->removeListener(&files);
}

} // namespace
