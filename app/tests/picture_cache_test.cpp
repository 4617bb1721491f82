/*
 * Checks how picture files become shared, numbered entries of a PictureManager, and how the text
 * file beside a picture sets its properties. The fixture builds a cache over temporary user and
 * common folders plus a table of fake libraries, and the tests write small generated pictures
 * whose widths tell which file was loaded. Ids start at 50000; a picture stays while the cache or
 * another holder has a use on it, and giving up the cache's uses lets unused ids be handed out
 * again. Later tests call the information reader and writer directly, on plain files, monolith
 * entries and file container contents. The last one asks the program's own library lookup instead
 * of the fake.
 */
#include "app/picture_cache.h"

#include "engine/settings/content_libraries.h"

#include "engine/files/monolith.h"
#include "engine/files/monolith_writer.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/window/picture.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_system.h"
#include "varave/gp/file_type.h"


#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using QV::QGL::PictureManager;
using QV::UIA::Picture;
using QV::UIA::PictureProperties;
using zt::TempDir;

// An uncompressed 24-bit Targa picture of the size, every pixel one grey.
std::vector<uint8_t> targa(int width, int height, uint8_t grey = 0x80)
{
    // The zeroed 18-byte header means no id field and no colour map, so the pixels follow it at
    // once. Type 2 is uncompressed true colour.
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    // Targa sizes are little-endian 16-bit values, low byte first: a width of 300 (0x012C) is
    // stored as 0x2C, 0x01.
    bytes[12] = uint8_t(width);
    bytes[13] = uint8_t(width >> 8);
    bytes[14] = uint8_t(height);
    bytes[15] = uint8_t(height >> 8);
    bytes[16] = 24;
    // Three bytes per pixel and no row padding, so a 4 x 2 picture is 18 + 24 = 42 bytes long. The
    // product is taken in size_t to keep it out of int arithmetic.
    bytes.insert(bytes.end(), std::size_t(width) * std::size_t(height) * 3, grey);
    return bytes;
}

// A 2 x 1 RGB PNG (libpng's own output).
const std::vector<uint8_t> kTwoByOnePng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7b, 0x40, 0xe8, 0xdd, 0x00, 0x00, 0x00,
    0x06, 0x74, 0x52, 0x4e, 0x53, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0xc9, 0x4b, 0xab, 0xf5, 0x00, 0x00, 0x00,
    0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x64, 0x62, 0x3e, 0x91, 0x62, 0x04, 0x00, 0x03, 0x75,
    0x01, 0x65, 0x70, 0x56, 0x9b, 0x79, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The trailing slash marks the path as a folder; pictureFilePath leaves it out.
BPath pictureFolderPath(const fs::path& folder) { return pathFromText(folder.string() + "/", BPath::kPosix); }
BPath pictureFilePath(const fs::path& file) { return pathFromText(file.string(), BPath::kPosix); }

// Stands in for the program's library lookup with a table the test fills: id to description
// container and folder. An unknown id answers false and leaves both output paths untouched.
class FakeLibraries final : public PictureLibraries {
public:
    bool findLibrary(int32_t libraryId, BPath& infoFile, BPath& folder) const override
    {
        const auto it = libraries.find(libraryId);
        if (it == libraries.end())
            return false;
        infoFile = it->second.first;
        folder = it->second.second;
        return true;
    }
    std::map<int32_t, std::pair<BPath, BPath>> libraries;
};

// The members are built in the order they are declared. The cache's initializer calls user() and
// common(), which read dir, so dir must stay above it; being first, dir is also destroyed last,
// after everything that refers to its files. The cache gets the folder paths before the
// constructor body creates the folders.
class PictureCacheTest : public ::testing::Test {
protected:
    PictureCacheTest()
    {
        installMonolithServices(); // as the program's start does
        fs::create_directories(user());
        fs::create_directories(common());
    }
    fs::path user() const { return dir / "user" / "pictures"; }
    fs::path common() const { return dir / "common" / "pictures"; }
    // A Targa file in the folder; its path.
    BPath picture(const fs::path& file, int width = 4, int height = 2)
    {
        zt::writeFile(file, targa(width, height));
        return pictureFilePath(file);
    }
    // Answers -1 both for an id without an entry and for an entry without a picture, so one
    // comparison with a real width covers all three states.
    int32_t widthOf(int32_t id) const
    {
        const auto* entry = manager.entry(uint32_t(id));
        return entry && entry->picture() ? entry->picture()->width() : -1;
    }

    TempDir dir;
    FakeLibraries libraries;
    PictureManager manager;
    PictureCache cache{pictureFolderPath(user()), pictureFolderPath(common()), libraries};
};

// Follows ids through loading, sharing and purging. The lowest free id from 50000 up is given to
// each new file, so a gap is filled before the range grows.
TEST_F(PictureCacheTest, IdsAreSharedPerFileAndReusedFromTheLowestAfterAPurge)
{
    const BPath a = picture(dir / "a.tga", 3);
    const int32_t first = cache.acquire(a, manager, false);
    EXPECT_EQ(first, 50000);
    EXPECT_EQ(widthOf(first), 3);
    // The second request neither loads again nor hands out a new id.
    zt::writeFile(dir / "a.tga", targa(5, 2));
    // The file on disk is now 5 wide; a width that is still 3 proves the picture came from memory.
    // The use count stays at 1 because repeated requests share the cache's single use.
    EXPECT_EQ(cache.acquire(a, manager, false), first);
    EXPECT_EQ(widthOf(first), 3);
    EXPECT_EQ(manager.entry(uint32_t(first))->useCount(), 1u);

    // Purged once nobody uses it: the next new picture gets 50000 again.
    cache.releaseReferences(manager);
    const BPath b = picture(dir / "b.tga");
    // The size of 1 below shows that the entry of a.tga is really gone, and not just hidden behind
    // a reused number.
    EXPECT_EQ(cache.acquire(b, manager, false), 50000);
    EXPECT_EQ(manager.size(), 1u);

    // 50000..50002 in use, 50001 given back: the next new one gets 50001.
    const BPath c = picture(dir / "c.tga");
    const BPath d = picture(dir / "d.tga");
    ASSERT_EQ(cache.acquire(c, manager, false), 50001);
    ASSERT_EQ(cache.acquire(d, manager, false), 50002);
    // These two uses stand for controls holding b and d. Once the cache drops its own uses, 50001
    // is the one id left without a user, so e.tga takes it, and f.tga must go past 50002 to 50003.
    manager.acquire(50000);
    manager.acquire(50002);
    cache.releaseReferences(manager);
    EXPECT_EQ(cache.acquire(picture(dir / "e.tga"), manager, false), 50001);
    EXPECT_EQ(cache.acquire(b, manager, false), 50000) << "held by a control, kept";
    EXPECT_EQ(cache.acquire(picture(dir / "f.tga"), manager, false), 50003);
}

// A first load that fails must leave no trace: no manager entry, and no id taken, so the next good
// file still gets 50000.
TEST_F(PictureCacheTest, MissingOrUndecodableFilesAnswerMinusOneAndLeaveNoManagerEntry)
{
    zt::writeFile(dir / "junk.png", std::string("not a picture at all"));
    std::vector<uint8_t> cut = targa(8, 8);
    // An 8 x 8 picture needs 18 + 192 = 210 bytes. Cut to 40, the header is whole but 22 bytes of
    // pixels remain, so the failure comes from the missing data and not from a bad header.
    cut.resize(40);
    zt::writeFile(dir / "short.tga", cut);
    for (const char* name : {"missing.png", "junk.png", "short.tga"}) {
        EXPECT_EQ(cache.acquire(pictureFilePath(dir / name), manager, false), -1) << name;
        EXPECT_EQ(manager.size(), 0u) << name;
    }
    EXPECT_EQ(cache.acquire(picture(dir / "good.tga"), manager, false), 50000) << "no id was used up";
}

// The path's text is the key: wood.tga and WOOD.tga get two ids, while a separately built path
// with the same text finds the first id again.
TEST_F(PictureCacheTest, PathsCompareExactlyIncludingCase)
{
    const BPath lower = picture(dir / "wood.tga");
    const BPath upper = picture(dir / "WOOD.tga");
    const int32_t a = cache.acquire(lower, manager, false);
    const int32_t b = cache.acquire(upper, manager, false);
    EXPECT_NE(a, b);
    EXPECT_EQ(cache.acquire(pictureFilePath(dir / "wood.tga"), manager, false), a);
}

// Marking for reload keeps the id, so holders of it stay valid, but the next acquire reads the
// file again. It also forgets that properties were applied, since they belonged to the earlier
// picture.
TEST_F(PictureCacheTest, ReloadReadsTheChangedFileUnderTheSameId)
{
    const BPath a = picture(dir / "a.tga", 3);
    const int32_t id = cache.acquire(a, manager, false);
    cache.applyProperties(manager, id, PictureProperties());
    ASSERT_TRUE(cache.hasProperties(id));
    zt::writeFile(dir / "a.tga", targa(7, 2));
    cache.markAllForReload();
    EXPECT_FALSE(cache.hasProperties(id));
    EXPECT_EQ(cache.acquire(a, manager, false), id);
    EXPECT_EQ(widthOf(id), 7);
    EXPECT_EQ(manager.entry(uint32_t(id))->useCount(), 1u) << "the cache holds one use, not two";

    // A reload that fails gives the id back.
    zt::writeFile(dir / "a.tga", std::string("broken"));
    cache.markAllForReload();
    EXPECT_EQ(cache.acquire(a, manager, false), -1);
    // Unlike a failed first load, a failed reload leaves the entry in the manager, with the
    // cache's use given back.
    EXPECT_EQ(manager.entry(uint32_t(id))->useCount(), 0u);
}

// Giving up the cache's uses and purging are separate steps, and the purge spares what others
// still use. The kept picture is still known by its path, so acquiring it again answers the same
// id.
TEST_F(PictureCacheTest, ReleasedReferencesArePurgedUnlessSomeoneElseHoldsThePicture)
{
    const int32_t held = cache.acquire(picture(dir / "held.tga"), manager, false);
    const int32_t loose = cache.acquire(picture(dir / "loose.tga"), manager, false);
    manager.acquire(held); // a control's own reference
    cache.releaseReferences(manager);
    cache.purgeUnused(manager);
    EXPECT_EQ(manager.entry(uint32_t(loose)), nullptr);
    ASSERT_NE(manager.entry(uint32_t(held)), nullptr);
    EXPECT_NE(manager.entry(uint32_t(held))->picture(), nullptr);
    EXPECT_EQ(cache.acquire(pictureFilePath(dir / "held.tga"), manager, false), held);
}

// The third argument of acquire asks for the stretched form. For a width of 120 the left inset is
// 119, which fixes columns 0 to 118 and leaves column 119 to stretch.
TEST_F(PictureCacheTest, AStretchedBannerStretchesOnlyItsLastColumn)
{
    const int32_t id = cache.acquire(picture(dir / "banner.tga", 120, 3), manager, true);
    const Picture* banner = manager.entry(uint32_t(id))->picture();
    EXPECT_EQ(banner->leftInset(), 119);
    // Tested with a mask, so further border flags may be set without failing here.
    EXPECT_NE(banner->borderFlags() & PictureProperties::kLeftRightBorders, 0);
}

TEST_F(PictureCacheTest, TheAlphaSwitchChangesOnlyTheHeldPicture)
{
    const int32_t a = cache.acquire(picture(dir / "a.tga"), manager, false);
    const int32_t b = cache.acquire(picture(dir / "b.tga"), manager, false);
    // No picture has the id 60000; the call must neither fail nor create an entry for it.
    PictureCache::setHasAlphaChannel(manager, 60000, true);
    EXPECT_EQ(manager.entry(60000), nullptr);
    EXPECT_EQ(manager.size(), 2u);
    PictureCache::setHasAlphaChannel(manager, a, true);
    EXPECT_EQ(manager.entry(uint32_t(a))->picture()->transparent(), 1);
    EXPECT_EQ(manager.entry(uint32_t(b))->picture()->transparent(), 0);
    // Switching alpha does not count as applying an information file, so the cache still reports
    // no properties for the picture.
    EXPECT_FALSE(cache.hasProperties(a));
    PictureCache::setHasAlphaChannel(manager, a, false);
    EXPECT_EQ(manager.entry(uint32_t(a))->picture()->transparent(), 0);
}

// Four threads request the same 50 files in different orders. Which file gets which id depends on
// timing, so the test checks agreement between threads and the set of ids, not single values.
TEST_F(PictureCacheTest, AcquiresFromFourThreadsAgreeOnTheIds)
{
    std::vector<BPath> paths;
    for (int i = 0; i < 50; ++i)
        paths.push_back(picture(dir / ("p" + std::to_string(i) + ".tga"), 1 + i % 5, 1));
    // The start value -2 is neither an id nor the failure answer -1, so a slot that was never
    // filled would stand out.
    std::vector<std::vector<int32_t>> ids(4, std::vector<int32_t>(paths.size(), -2));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index t is captured by value because the loop changes it while the threads run. The
        // rest is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            std::vector<std::size_t> order(paths.size());
            for (std::size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            // Seeding with the thread's index gives each thread its own order, the same on every
            // run.
            std::shuffle(order.begin(), order.end(), std::mt19937(unsigned(t)));
            for (std::size_t i : order) {
                BPath own = paths[i]; // paths are values of one thread each
                // Each thread writes to its own row of a table whose size no longer changes, so
                // the results need no lock.
                ids[std::size_t(t)][i] = cache.acquire(own, manager, false);
            }
        });
    }
    // The rows may be read only after all threads have been joined.
    for (auto& thread : threads)
        thread.join();
    std::vector<int32_t> seen = ids[0];
    for (int t = 1; t < 4; ++t)
        EXPECT_EQ(ids[std::size_t(t)], ids[0]) << t;
    // Sorting puts equal ids side by side for adjacent_find. Fifty different values from 50000 to
    // 50049 leave no gap, so no id was wasted on a race.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "one id per file";
    EXPECT_EQ(seen.front(), 50000);
    EXPECT_EQ(seen.back(), 50049);
}

// --- Named pictures ---------------------------------------------------------------

TEST_F(PictureCacheTest, NamedPicturesTryTheUserFolderBeforeTheCommonFolder)
{
    // The widths tell the candidates apart: 6 for the user's Targa file, 2 for the common PNG.
    // Library id 0 means no library, so the user folder is tried first.
    picture(user() / "wood.tga", 6);
    zt::writeFile(common() / "wood.png", kTwoByOnePng);
    const int32_t id = cache.loadNamedPicture(manager, "wood", 0);
    EXPECT_EQ(widthOf(id), 6) << "the user folder's Targa file, not the common PNG";

    // The common folder's PNG is found when the user folder lacks the name,
    // also for a library id that is not registered.
    zt::writeFile(common() / "grain.png", kTwoByOnePng);
    // Library 77 is not in the fake table. The search then goes on to the common folder but skips
    // the user folder, which is why knot, present there alone, answers -1 below.
    EXPECT_EQ(widthOf(cache.loadNamedPicture(manager, "grain", 77)), 2);
    picture(user() / "knot.tga", 9);
    EXPECT_EQ(cache.loadNamedPicture(manager, "knot", 77), -1) << "no user-folder try for a library";
    EXPECT_EQ(widthOf(cache.loadNamedPicture(manager, "knot", 20481)), 9) << "beyond the library ids";
}

// The first load of a user picture writes the default text beside it without applying it; the
// second load finds that file and applies it to the same picture.
TEST_F(PictureCacheTest, AUserPictureGetsTheDefaultInformationWrittenAndAppliedNextTime)
{
    picture(user() / "wood.tga");
    const int32_t id = cache.loadNamedPicture(manager, "wood", 0);
    ASSERT_GE(id, 0);
    EXPECT_EQ(zt::readTextFile(user() / "wood.txt"), PictureCache::kDefaultInformation);
    EXPECT_FALSE(cache.hasProperties(id)) << "the defaults are not applied now";
    // A marker value: the file says 0 for this inset, so 5 turning into 0 proves the second load
    // applied the file.
    manager.entry(uint32_t(id))->picture()->setRightInset(5);
    EXPECT_EQ(cache.loadNamedPicture(manager, "wood", 0), id);
    EXPECT_TRUE(cache.hasProperties(id));
    EXPECT_EQ(manager.entry(uint32_t(id))->picture()->rightInset(), 0);

    // The common folder gets no file of ours.
    picture(common() / "oak.tga");
    ASSERT_GE(cache.loadNamedPicture(manager, "oak", 0), 0);
    EXPECT_FALSE(fs::exists(common() / "oak.txt"));
}

// The first line is valid and asks for alpha, the second has no digits. The load must still
// succeed, must not overwrite the user's text with the defaults, and must not apply the half that
// was understood.
TEST_F(PictureCacheTest, AMalformedUserInformationFileIsLeftAsItIs)
{
    picture(user() / "wood.tga");
    const std::string own = "Has Alpha Channel: yes\nNumber of Animations: lots\n";
    zt::writeFile(user() / "wood.txt", own);
    const int32_t id = cache.loadNamedPicture(manager, "wood", 0);
    ASSERT_GE(id, 0);
    EXPECT_EQ(zt::readTextFile(user() / "wood.txt"), own);
    EXPECT_FALSE(cache.hasProperties(id));
    EXPECT_EQ(manager.entry(uint32_t(id))->picture()->transparent(), 0) << "keeps its current properties";
}

TEST_F(PictureCacheTest, LibraryPicturesComeFromTheDescriptionContainerOrTheFolder)
{
    // The container holds Info/pictures/banner.tga with its information.
    fs::create_directories(dir / "src");
    zt::writeFile(dir / "src" / "banner.tga", targa(11, 1));
    // Offset 19 is just behind "Has Alpha Channel: ", so the "no" there becomes "yes". That makes
    // the applied text distinguishable from the defaults.
    zt::writeFile(dir / "src" / "banner.txt",
                             std::string(PictureCache::kDefaultInformation).replace(19, 2, "yes"));
    MonolithWriter writer;
    MonolithWriter::FolderNode info{"Info", {}, {}};
    MonolithWriter::FolderNode pictures{"pictures", {}, {}};
    for (const char* name : {"banner.tga", "banner.txt"}) {
        MonolithWriter::FileNode file;
        file.name = name;
        file.source = pictureFilePath(dir / "src" / name);
        pictures.files.push_back(file);
    }
    // push_back stores a copy, so each node must be complete before it is added to its parent:
    // files into pictures, pictures into Info, Info into the root.
    info.folders.push_back(pictures);
    writer.root.folders.push_back(info);
    const BPath container = pictureFilePath(dir / "lib" / "Library.zqx");
    fs::create_directories(dir / "lib" / "Info" / "pictures");
    ASSERT_EQ(writer.write(container), MonolithWriter::Result::kOk);
    picture(dir / "lib" / "Info" / "pictures" / "logo.tga", 13);
    // The cache was built with this table and must see an entry added afterwards, so it looks
    // libraries up when a picture is requested.
    libraries.libraries[12] = {container, pictureFolderPath(dir / "lib")};

    // The banner is inside the container and not in the library's folder, while the logo below is
    // in the folder and not in the container, so each name proves one of the two sources.
    const int32_t banner = cache.loadNamedPicture(manager, "banner", 12);
    EXPECT_EQ(widthOf(banner), 11);
    EXPECT_TRUE(cache.hasProperties(banner));
    EXPECT_EQ(manager.entry(uint32_t(banner))->picture()->transparent(), 1);
    EXPECT_EQ(widthOf(cache.loadNamedPicture(manager, "logo", 12)), 13) << "from the library's folder";
    EXPECT_FALSE(fs::exists(dir / "lib" / "Info" / "pictures" / "logo.txt")) << "nothing written into a library";

    // Names cannot leave the library's pictures folder.
    picture(dir / "lib" / "escape.tga");
    for (const char* name : {"../../escape", "..", "sub/logo", "sub\\logo", ""})
        EXPECT_EQ(cache.loadNamedPicture(manager, name, 12), -1) << name;
}

// --- The information reader --------------------------------------------------------

TEST(PictureInformationTest, ValuesAreFoundByTheirKeysAndParsedByTheirKind)
{
    const std::string defaults = PictureCache::kDefaultInformation;
    // One text and what the reader must leave behind: its answer, then the expected properties.
    // The frames column is compared with the frame count.
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        int32_t transparent, layout, flags, frames, top, right;
    };
    // Changes the first match in the default text. If the searched part were not there, find would
    // give npos and replace would throw, so a case cannot silently test the unchanged defaults.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = defaults;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    constexpr int32_t kSide = PictureProperties::kFramesSideBySide;
    constexpr int32_t kStacked = PictureProperties::kFramesStacked;
    // A 9 in the expected columns means the reader never got to that value. In the "true" case the
    // frame count stays 9 although its line says 3 and stands before the failing one: the reader
    // takes that number after Vertical Resizable, not in the order of the text. With Fixed Top
    // missing, the frame count is already 0 while top and right are still 9.
    const std::vector<Case> cases = {
        {"the default text, two spaces before the last 0", defaults, true, 0, kStacked, 0, 0, 0, 0},
        {"Y directly after the colon", with("Channel: no ", "Channel:Y"), true, 1, kStacked, 0, 0, 0, 0},
        {"maybe is yes", with("Animation:  no", "Animation: maybe"), true, 0, kSide, 0, 0, 0, 0},
        {"numbers skip what comes before the digits", with("Top: 0", "Top: about 12px"), true, 0, kStacked, 0, 0, 12, 0},
        {"carriage returns alone end the lines", [&] {
             std::string text = defaults;
             std::replace(text.begin(), text.end(), '\n', '\r');
             return text;
         }(), true, 0, kStacked, 0, 0, 0, 0},
        {"true fails at its key, earlier ones applied",
         with("Channel: no \nNumber of Animations: 0\nHorizontal Animation:  no\nVertical Resizable: no",
              "Channel: Y\nNumber of Animations: 3\nHorizontal Animation: yes\nVertical Resizable: true"),
         false, 1, kSide, 0, 9, 9, 9},
        {"a missing key fails instead of borrowing another colon",
         with("Fixed Top: 0\n", ""), false, 0, kStacked, 0, 0, 9, 9},
        {"an empty value does not run into the next line",
         with("Fixed Right:  0", "Fixed Right:\n 4"), false, 0, kStacked, 0, 0, 0, 9},
        {"the last key without a line end", defaults.substr(0, defaults.size() - 1), false, 0, kStacked, 0, 0, 0, 9},
    };
    for (const Case& c : cases) {
        PictureProperties properties;
        // Start values that differ from the 0 in the default text, so a value that was read can be
        // told from one left alone.
        properties.setFrameCount(9);
        properties.setTopInset(9);
        properties.setRightInset(9);
        EXPECT_EQ(parsePictureInformation(c.text, properties), c.ok) << c.what;
        EXPECT_EQ(properties.transparent(), c.transparent) << c.what;
        EXPECT_EQ(properties.frameLayout(), c.layout) << c.what;
        EXPECT_EQ(properties.borderFlags(), c.flags) << c.what;
        EXPECT_EQ(properties.topInset(), c.top) << c.what;
        EXPECT_EQ(properties.rightInset(), c.right) << c.what;
        EXPECT_EQ(properties.frameCount(), c.frames) << c.what;
    }
}

// Plain files are read up to a limit of 600 bytes, and one byte more is refused outright. The
// limit does not apply to monolith entries, and the three kinds of storage must give equal
// properties for the same text.
TEST(PictureInformationTest, PlainFilesStopAt600BytesAndMonolithEntriesReadAlike)
{
    TempDir dir;
    std::string text = PictureCache::kDefaultInformation;
    // The replacement has the same 7 characters, so the length is unchanged, and the 8 shows that
    // the file was read, since untouched properties hold 0.
    text.replace(text.find("Left: 0"), 7, "Left: 8");
    // Fills up with spaces to exactly 600 bytes. The default text must stay shorter than that, or
    // the unsigned subtraction would wrap to a huge count.
    const std::string padded = text + std::string(600 - text.size(), ' ');
    zt::writeFile(dir / "at600.txt", padded);
    zt::writeFile(dir / "at601.txt", padded + " ");
    PictureProperties read600;
    EXPECT_TRUE(PictureCache::readProperties(pictureFilePath(dir / "at600.txt"), read600));
    EXPECT_EQ(read600.leftInset(), 8);
    PictureProperties read601;
    EXPECT_FALSE(PictureCache::readProperties(pictureFilePath(dir / "at601.txt"), read601));
    EXPECT_EQ(read601.leftInset(), 0) << "nothing read";
    EXPECT_FALSE(PictureCache::readProperties(pictureFilePath(dir / "none.txt"), read601));

    // The same text as an entry of a monolith, larger than 600 bytes there.
    fs::create_directories(dir / "src");
    zt::writeFile(dir / "src" / "wood.txt", padded + std::string(400, ' '));
    MonolithWriter writer;
    MonolithWriter::FileNode file;
    file.name = "wood.txt";
    file.source = pictureFilePath(dir / "src" / "wood.txt");
    writer.root.files.push_back(file);
    const BPath container = pictureFilePath(dir / "pack.zqx");
    ASSERT_EQ(writer.write(container), MonolithWriter::Result::kOk);
    BPath entry;
    ASSERT_TRUE(entry.setContainerPath(container, BPath("wood.txt")));
    PictureProperties fromEntry;
    EXPECT_TRUE(PictureCache::readProperties(entry, fromEntry));
    // Flattens the properties into a list so that one comparison covers them all.
    const auto fields = [](const PictureProperties& p) {
        return std::vector<int32_t>{p.transparent(), p.frameLayout(), p.frameCount(), p.borderFlags(),
                                    p.topInset(),    p.bottomInset(), p.leftInset(),  p.rightInset()};
    };
    EXPECT_EQ(fields(fromEntry), fields(read600));
    BPath missing;
    // Building a path to an entry that does not exist succeeds; the failure shows when it is read.
    ASSERT_TRUE(missing.setContainerPath(container, BPath("oak.txt")));
    EXPECT_FALSE(PictureCache::readProperties(missing, fromEntry));

    // And as a content of a file container, with the services start-up
    // installs.
    QV::GP::registerPredefinedFileTypes();
    // The container access is shared by the whole process, so the previous one is remembered here
    // and put back at the end for other tests.
    QV::GP::IContainerAccess* before = QV::GP::containerAccess();
    QV::GP::setContainerAccess(&QV::GP::fileContainerAccess());
    // The "<" separates the container file from the name of the content inside it.
    const QV::GP::FileName contentName((dir / "bundle.zqx").string() + "<wood.txt");
    ASSERT_EQ(QV::GP::writeContainerContent(contentName, padded.data(), padded.size()), QV::GP::ContentWrite::kWritten);
    BPath content = BPath::fromFileName(contentName);
    // Makes sure the read below goes through the file container and not through a plain file or a
    // monolith.
    ASSERT_EQ(content.kind(), BPath::kInFileContainer);
    PictureProperties fromContent;
    EXPECT_TRUE(PictureCache::readProperties(content, fromContent));
    EXPECT_EQ(fields(fromContent), fields(read600));
    content = BPath::fromFileName(QV::GP::FileName((dir / "bundle.zqx").string() + "<oak.txt"));
    EXPECT_FALSE(PictureCache::readProperties(content, fromContent));
    QV::GP::setContainerAccess(before);
}

// The old file's 1000 bytes are longer than the default text, so a write that did not shorten the
// file would leave a tail of x. The passed properties are reset to the defaults as well.
TEST(PictureInformationTest, TheDefaultFileReplacesTheOldOneWhole)
{
    TempDir dir;
    zt::writeFile(dir / "wood.txt", std::string(1000, 'x'));
    PictureProperties properties;
    properties.setTransparent(1);
    properties.setLeftInset(4);
    ASSERT_TRUE(PictureCache::writeDefaultProperties(pictureFilePath(dir / "wood.txt"), properties));
    EXPECT_EQ(zt::readTextFile(dir / "wood.txt"), PictureCache::kDefaultInformation);
    EXPECT_EQ(properties.transparent(), 0);
    EXPECT_EQ(properties.leftInset(), 0);
    // Counts the folder's entries: wood.txt alone may remain, with no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no leftovers";
    // Missing parent folders are not created; the write answers false.
    EXPECT_FALSE(PictureCache::writeDefaultProperties(pictureFilePath(dir / "no" / "such" / "wood.txt"), properties));
}

} // namespace

namespace {

// The program's lookup answers a registered library's description container
// and folder; an unregistered id answers nothing.
TEST(RegisteredPictureLibrariesTest, ARegisteredLibraryGivesItsDescriptionContainerAndFolder)
{
    TempDir dir;
    BPath libraryFolder = pictureFolderPath(dir / "Strings Lib");
    // The test creates neither the folder nor the description file, so the lookup has to answer
    // from the registration alone.
    ASSERT_TRUE(registerContentLibrary(0x123, "Strings Lib", libraryFolder, false));
    BPath infoFile, folder;
    ASSERT_TRUE(registeredPictureLibraries().findLibrary(0x123, infoFile, folder));
    // The description container's name is the library's name followed by "_info.zqx", inside the
    // library's folder.
    EXPECT_EQ(nativeText(infoFile), (dir / "Strings Lib" / "Strings Lib_info.zqx").string());
    EXPECT_EQ(nativeText(folder), (dir / "Strings Lib").string() + "/");
    EXPECT_FALSE(registeredPictureLibraries().findLibrary(0x124, infoFile, folder));
    // The registration is held outside this test's objects, so it is released here and does not
    // reach other tests.
    releaseContentLibraries(0);
}

} // namespace
