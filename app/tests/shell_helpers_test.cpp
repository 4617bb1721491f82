// The shell's helpers and cursors: translated texts of the four domains, the
// maker's registry key, opening with the desktop (a recording xdg-open), and
// the cursor kinds with the own cursor images and the busy cursor.
#include "app/cursor_kinds.h"
#include "app/shell_helpers.h"

#include "ui/toolkit/tests/toolkit_window_support.h"

#include "ui/window/cursors.h"

#include "varave/gp/library.h"
#include "varave/gp/localisation.h"
#include "varave/gp/registry_key.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(ShellTexts, OneLiteralIsOneObjectAndAnUntranslatedTextIsItsOwn)
{
    // One pointer serves both calls, because the language does not promise that two equal literals
    // share an address.
    static const char* const kLiteral = "A text nobody translated";
    const std::string& first = LocalizedText::application().get(kLiteral);
    const std::string& second = LocalizedText::application().get(kLiteral);
    // Compares addresses, not texts: both calls must return a reference to the same stored string.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first, kLiteral);
    EXPECT_EQ(LocalizedText::resources().getByText("Form text"), "Form text");
    EXPECT_EQ(LocalizedText::application().domain(), "application");
    EXPECT_EQ(LocalizedText::resources().domain(), "resources");
    EXPECT_EQ(LocalizedText::keys().domain(), "keys");
    EXPECT_EQ(LocalizedText::helpTags().domain(), "HELP_TAGS");
}

// The tables are built once per process, so each language runs in a child.
TEST(ShellTexts, EnglishAnswersTheKeyAndAGermanCatalogueTranslates)
{
    // A failed expectation inside the child would not reach this process, so both lookups are
    // folded into the exit code, 0 for right.
    EXPECT_EXIT(
        {
            QV::GP::setLanguage(nullptr, "ENG");
            QV::GP::setCatalogueSource({nullptr, [] { return "ENG"; }});
            const bool right = LocalizedText::helpTags().getByText("HELP_VOLUME") == "HELP_VOLUME" &&
                               LocalizedText::application().get("Really quit? (changes will be lost)") ==
                                   std::string("Really quit? (changes will be lost)");
            std::exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The expected texts are UTF-8 bytes. A hex escape takes in every hex digit after it, which
    // works here because the letters that follow, r and n, are not hex digits.
    EXPECT_EXIT(
        {
            QV::GP::setLanguage(nullptr, "DEU");
            QV::GP::setCatalogueSource({nullptr, [] { return "DEU"; }});
            const bool right =
                LocalizedText::helpTags().getByText("HELP_VOLUME") == "Lautst\xC3\xA4rke des Instruments" &&
                LocalizedText::application().get("Really quit? (changes will be lost)") ==
                    "Wirklich beenden? (\xC3\x84nderungen gehen verloren)";
            std::exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ShellRegistry, AnEmptySubKeyOpensTheMakersKeyItself)
{
    {
        // The writing key goes out of scope before the value is read back, so the check below goes
        // through a key of its own.
        QV::GP::RegistryKey key;
        ASSERT_TRUE(openMakerRegistryKey(key, "", 0xF));
        EXPECT_TRUE(key.setInt("shellProbe", 7));
    }
    QV::GP::RegistryKey maker;
    // Opening by the full path shows where the value landed: in the maker's key and not in some
    // key below it.
    ASSERT_TRUE(maker.open("Software\\Quorvane\\", 0x9));
    int32_t value = 0;
    EXPECT_TRUE(maker.getInt("shellProbe", value));
    EXPECT_EQ(value, 7);
    QV::GP::RegistryKey product;
    EXPECT_TRUE(openMakerRegistryKey(product, "Zantrel 5", 0xF));
}

class ShellOpen : public uia_test::WindowLayerTest {};

TEST_F(ShellOpen, TheDesktopOpenerGetsTheFileAsOneArgument)
{
    // The opener is a real process: its answer takes real time.
    setCurrentClock(nullptr);
    zt::TempDir dir;
    const auto bin = dir / "bin";
    std::filesystem::create_directories(bin);
    const auto log = dir / "args.txt";
    // The script logs each argument in brackets on its own line, so a path split at a space or
    // semicolon would give several lines.
    zt::writeFile(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" +
                                        log.string() + "'\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    // PATH may be unset, and a std::string must not be built from a null pointer.
    const std::string path = std::string(std::getenv("PATH") ? std::getenv("PATH") : "");
    // The folder goes in front so that this xdg-open is found before an installed one, while the
    // rest of PATH stays usable.
    zt::ScopedEnv env("PATH", (bin.string() + ":" + path).c_str());
    const auto file = dir / "A file; with spaces.zqi";
    zt::writeFile(file, "x");
    QV::GP::FileName name;
    ASSERT_TRUE(name.setPathChecked(file.string()));
    EXPECT_TRUE(openWithShell(name));
    // The log is read straight after the call, so the test depends on the opener having finished
    // by the time openWithShell returns.
    EXPECT_EQ(zt::readTextFile(log), "[" + file.string() + "]\n");
}

// --- Cursors ----------------------------------------------------------------------------

class CursorKinds : public qgl_test::ToolkitWindowTest {};

TEST_F(CursorKinds, StandardKindsAreTheWindowLayersAndOthersHaveNone)
{
    // Kinds are a numbering of their own and do not equal the window layer's numbers: kind 1 is
    // its cursor 0 and kind 5 its 9, while 11 happens to be the same in both.
    EXPECT_EQ(cursorForKind(1), QV::UIA::getCursor(0));
    EXPECT_EQ(cursorForKind(5), QV::UIA::getCursor(9));
    EXPECT_EQ(cursorForKind(11), QV::UIA::getCursor(11));
    for (int32_t kind : {0, 16, -1})
        EXPECT_EQ(cursorForKind(kind), platform::window::kNoCursor) << kind;
}

TEST_F(CursorKinds, OwnCursorsLiveFromTheFirstCreateToTheLastRelease)
{
    // These six kinds have no cursor until the own images are created, and unlike the standard
    // kinds they lose it again at the end.
    for (int32_t kind : {8, 9, 12, 13, 14, 15})
        EXPECT_EQ(cursorForKind(kind), platform::window::kNoCursor) << kind;
    createOwnCursors();
    for (int32_t kind : {8, 9, 12, 13, 14, 15})
        EXPECT_NE(cursorForKind(kind), platform::window::kNoCursor) << kind;
    const auto first = cursorForKind(8);
    // The second create only adds a use, which is why the handle stays the same and two releases
    // are needed.
    createOwnCursors(); // builds nothing
    EXPECT_EQ(cursorForKind(8), first);
    releaseOwnCursors();
    // One use is left after the first release, so the cursor must still be there.
    EXPECT_EQ(cursorForKind(8), first);
    releaseOwnCursors();
    for (int32_t kind : {8, 9, 12, 13, 14, 15})
        EXPECT_EQ(cursorForKind(kind), platform::window::kNoCursor) << kind;
    EXPECT_EQ(ownCursorUseCount(), 0);
}

TEST(CursorImages, EveryBlackCellIsOutlinedAndTheHotSpotsLieOnTheFigure)
{
    // Checks every image cell by cell. The cells lie row by row, so x,y is at y * kOwnCursorSize +
    // x, and the value 0 is black.
    for (int32_t image = 0; image < kOwnCursorCount; ++image) {
        const uint8_t* cells = ownCursorImage(image);
        ASSERT_NE(cells, nullptr);
        int32_t black = 0;
        for (int32_t y = 0; y < kOwnCursorSize; ++y)
            for (int32_t x = 0; x < kOwnCursorSize; ++x) {
                if (cells[y * kOwnCursorSize + x] != 0)
                    continue;
                ++black;
                for (int32_t ny = y - 1; ny <= y + 1; ++ny)
                    for (int32_t nx = x - 1; nx <= x + 1; ++nx) {
                        // Neighbours beyond the image are skipped, so a black cell in a corner has
                        // 4 cells checked, itself included, instead of 9.
                        if (nx < 0 || ny < 0 || nx >= kOwnCursorSize || ny >= kOwnCursorSize)
                            continue;
                        // Next to black only 0 and 1 may stand, so any higher value touching the
                        // figure is a gap in its outline.
                        EXPECT_LE(cells[ny * kOwnCursorSize + nx], 1)
                            << "kind " << ownCursorKind(image) << " at " << x << "," << y;
                    }
            }
        // An image without black cells would pass the loop above unchecked, so a minimum is
        // required.
        EXPECT_GT(black, 20) << ownCursorKind(image);
    }
    EXPECT_EQ(ownCursorImage(kOwnCursorCount), nullptr);
}

// Records the cursor a form manager's window is asked to show.
class CursorRecorder : public QV::QGL::FormManager {
public:
    // Notes the cursor and then passes the call on, so the form still gets it as it would from the
    // plain manager.
    void setFormCursor(QV::QGL::Form& form, platform::window::CursorHandle cursor) override
    {
        shown = cursor;
        QV::QGL::FormManager::setFormCursor(form, cursor);
    }
    platform::window::CursorHandle shown = platform::window::kNoCursor;
};

TEST_F(CursorKinds, NestedWaitCursorsEndOnTheArrow)
{
    // Declared before the form, so the manager is destroyed after it; the form is also taken out
    // again at the end of the test.
    CursorRecorder manager;
    auto form = qgl_test::makeForm(0, 0, 100, 100);
    manager.addForm(*form, -1, true);
    {
        ScopedCursor outer(kWaitCursor, form.get());
        EXPECT_EQ(manager.shown, cursorForKind(kWaitCursor));
        {
            ScopedCursor inner(kWaitCursor, form.get());
        }
        // Ending the inner cursor shows the arrow although the outer one is still alive: the end
        // sets the arrow and does not bring back what was shown before.
        EXPECT_EQ(manager.shown, cursorForKind(kArrowCursor));
    }
    EXPECT_EQ(manager.shown, cursorForKind(kArrowCursor));
    // With the condition false no object is made, so the arrow from before stays.
    EXPECT_EQ(makeScopedCursor(kWaitCursor, false, form.get()), nullptr);
    // The caller owns this object, and its cursor lasts until deleteScopedCursor ends it.
    ScopedCursor* heap = makeScopedCursor(kWaitCursor, true, form.get());
    EXPECT_EQ(manager.shown, cursorForKind(kWaitCursor));
    deleteScopedCursor(heap);
    EXPECT_EQ(manager.shown, cursorForKind(kArrowCursor));
    manager.removeForm(*form, true);
}

} // namespace
