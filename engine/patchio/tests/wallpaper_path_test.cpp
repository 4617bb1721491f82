// The wallpaper's place relative to the instrument file: the writer's
// relocate flag, the reader's re-derivation, and stored paths that try to
// leave the instrument's folder tree.

#include "engine/patchio/wallpaper_path.h"

#include "engine/serialisation/file_table.h"
#include "engine/serialisation/serializable.h"

#include "patchio_test_support.h"

namespace {

using patchiotest::TreeTest;
using sertest::Buffer;
using sertest::Reader;

// Parses with POSIX rules whatever the host's own path style, so the expected texts hold on each
// platform.
BPath posixWallpaperPath(const char* text)
{
    BPath p;
    p.setText(text, BPath::kPosix);
    return p;
}

std::string textWallpaperPath(const BPath& p)
{
    return p.toText(false, BPath::kPosix);
}

// relocateWallpaper() changes its second argument in place and returns whether the path was
// accepted. A refused path comes back empty, so a caller that ignores the result has nothing to
// open.
TEST(WallpaperPath, RelocationStaysInsideTheInstrumentsFolder)
{
    struct Case {
        const char* programFile;
        const char* stored;
        bool accepted;
        const char* want; // "": cleared
    };
    const Case cases[] = {
        { "/lib/inst/piano.zqi", "pictures/wall.png", true, "/lib/inst/pictures/wall.png" },
        { "/lib/inst/piano.zqi", "pictures/../wall.png", true, "/lib/inst/wall.png" },
        { "/lib/inst/piano.zqi", "../../etc/passwd", false, "" },
        { "/lib/inst/piano.zqi", "pictures/../../secret.png", false, "" },
        { "/lib/inst/piano.zqi", "/elsewhere/wall.png", true, "/elsewhere/wall.png" }, // absolute: as stored
        { "", "pictures/wall.png", true, "pictures/wall.png" }, // no instrument file: as stored
    };
    // Climbing is judged on the resolved path. "pictures/../wall.png" goes down one level and up
    // one, ending in /lib/inst, and is accepted; "pictures/../../secret.png" goes up once more
    // than down and is cleared.
    for (const Case& c : cases) {
        BPath wallpaper = posixWallpaperPath(c.stored);
        EXPECT_EQ(SER::relocateWallpaper(posixWallpaperPath(c.programFile), wallpaper), c.accepted) << c.stored;
        EXPECT_EQ(textWallpaperPath(wallpaper), c.want) << c.stored;
    }

    // An element whose own text names the parent passes normalise() and
    // would climb on the disk.
    BPath crafted = posixWallpaperPath("pictures");
    // Built element by element, because setText() might read ".." as a step to the parent. Here it
    // is an ordinary folder element that happens to carry that name.
    crafted.addElement(BPathElement { "..", BPathElement::kFolder, 0 });
    crafted.addElement(BPathElement { "x.png", BPathElement::kFile, 0 });
    EXPECT_FALSE(SER::relocateWallpaper(posixWallpaperPath("/lib/inst/piano.zqi"), crafted));
    EXPECT_TRUE(crafted.isEmpty());
}

// Decides whether a wallpaper can be stored relative to the instrument. Subfolders count, siblings
// do not, and an empty path on either side gives false.
TEST(WallpaperPath, OnlyAWallpaperInTheInstrumentsFolderTreeIsRelocatable)
{
    const BPath file = posixWallpaperPath("/lib/inst/piano.zqi");
    EXPECT_TRUE(SER::wallpaperIsRelocatable(file, posixWallpaperPath("/lib/inst/wall.png")));
    EXPECT_TRUE(SER::wallpaperIsRelocatable(file, posixWallpaperPath("/lib/inst/pictures/wall.png")));
    EXPECT_FALSE(SER::wallpaperIsRelocatable(file, posixWallpaperPath("/lib/other/wall.png")));
    // The text begins with /lib/inst/ but resolves to /lib/other/wall.png, so comparing prefixes
    // alone would give the wrong answer.
    EXPECT_FALSE(SER::wallpaperIsRelocatable(file, posixWallpaperPath("/lib/inst/../other/wall.png")));
    EXPECT_FALSE(SER::wallpaperIsRelocatable(BPath(), posixWallpaperPath("/lib/inst/wall.png")));
    EXPECT_FALSE(SER::wallpaperIsRelocatable(file, BPath()));
}

class WallpaperRecordTest : public TreeTest { };

TEST_F(WallpaperRecordTest, AWallpaperBesideTheInstrumentFollowsItsFile)
{
    struct Case {
        const char* wallpaper;
        int32_t wantFlag;
        const char* wantRead; // with the instrument file moved to /moved/inst
    };
    const Case cases[] = {
        { "/lib/inst/pictures/wall.png", 1, "/moved/inst/pictures/wall.png" },
        { "/elsewhere/wall.png", 0, "/elsewhere/wall.png" },
    };
    for (const Case& c : cases) {
        BProgram& p = makeProgram(0);
        // Set before writing, since the relocate flag and the relative path both depend on where
        // the instrument file lies.
        p.path = posixWallpaperPath("/lib/inst/piano.zqi");
        p.editor.wallpaperFile = posixWallpaperPath(c.wallpaper);
        auto wc = writeContext();
        Buffer out;
        SER::writeObject(out, p, *wc);
        ASSERT_EQ(wc->table3.size(), 1u) << c.wallpaper;
        // The flag sits in extraValues at the index of the wallpaper's table3 entry. 1 marks a
        // path stored relative to the instrument, 0 one that is kept as it is.
        EXPECT_EQ(wc->extraValues[0], c.wantFlag) << c.wallpaper;
        if (c.wantFlag == 1) {
            EXPECT_EQ(textWallpaperPath(wc->table3[0]), "pictures/wall.png");
        }

        auto rc = readContext(*wc, 128);
        ASSERT_EQ(rc->table1.size(), 1u);
        // Stands in for moving the instrument file. It has to happen before readObject(), which
        // joins the stored relative path to the folder named here.
        rc->table1[0] = posixWallpaperPath("/moved/inst/piano.zqi");
        BProgram& back = *rc->beginInstrument(128);
        Reader in(out.bytes());
        SER::readObject(in, back, *rc);
        EXPECT_EQ(textWallpaperPath(back.editor.wallpaperFile), c.wantRead) << c.wallpaper;
    }
}

TEST_F(WallpaperRecordTest, AStoredWallpaperClimbingOutOfTheFolderIsDropped)
{
    BProgram& p = makeProgram(0);
    p.name = "Kept";
    p.path = posixWallpaperPath("/lib/inst/piano.zqi");
    // An ordinary path inside the folder, so the writer marks it relocatable. Only then does the
    // replacement made in table3 below go through relocation on reading.
    p.editor.wallpaperFile = posixWallpaperPath("/lib/inst/wall.png");
    auto wc = writeContext();
    Buffer out;
    SER::writeObject(out, p, *wc);
    auto rc = readContext(*wc, 128);
    ASSERT_EQ(rc->table3.size(), 1u);
    rc->table3[0] = posixWallpaperPath("../../../home/user/.ssh/id.png");
    BProgram& back = *rc->beginInstrument(128);
    Reader in(out.bytes());
    SER::readObject(in, back, *rc);
    // Three steps up from /lib/inst would leave the folder, so the wallpaper ends up empty while
    // the read itself carries on.
    EXPECT_TRUE(back.editor.wallpaperFile.isEmpty());
    EXPECT_STREQ(back.name.text(), "Kept"); // the rest of the instrument reads
}

} // namespace
