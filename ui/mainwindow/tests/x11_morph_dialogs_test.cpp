// The morph map and morph layer dialogs over the main window on a private
// Xvfb server, from the program's form resources with its classes: xwd
// reads back the dialog's background, a layer list, an arrow and for the
// layer dialog its smoothing field and the root key shift hidden while
// tonal is off. Kept as build/artefacts/x11_morph_map_dialog.png and
// x11_morph_layer_dialog.png.
#include "ui/mainwindow/tests/x11_dialog_test.h"

#include "ui/mainwindow/tests/morph_test_support.h"

#include "app/tests/dialog_script.h"
#include "ui/mainwindow/morph_dialogs.h"

#include "ui/controls/dialog_list.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

namespace {

using morphtest::layer;

class X11MorphDialogsTest : public apptest::X11DialogTest {
protected:
    static QV::UIA::Point inForm(ResourceFormDialog& dialog, int32_t x, int32_t y)
    {
        dialog.form().toWindow(x, y);
        return {x, y};
    }
};

constexpr uint32_t kMorphDialogBackground = 0xFF243635u;
constexpr uint32_t kMorphFieldBackground = 0xFF141E1Du;
constexpr uint32_t kMorphListBackground = 0xFF2F2F2Fu;


TEST_F(X11MorphDialogsTest, TheMapDialogShowsItsListsOverTheMainWindow)
{
    std::vector<BDyxMorphGroup> layers{layer(0, "soft"), layer(1, "hard")};
    std::vector<BDyxMorphMap> maps(1);
    maps[0].type = BDyxMorphMap::kVelocity;
    maps[0].id = 0;
    maps[0].name = "velocity";
    std::fill(std::begin(maps[0].groupIds), std::end(maps[0].groupIds), -1);
    maps[0].groupIds[0] = 0;
    ASSERT_NO_FATAL_FAILURE(showWindow());
    std::string background, emptyList, arrowSpot;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog&) {}); // the first paint
    script.then([&](ResourceFormDialog& dialog) {
        const std::string id = windowOf(dialog);
        background = screenPixel(id, inForm(dialog, 420, 20));
        // Below the available list's two rows.
        emptyList = screenPixel(id, inForm(dialog, 336, 250));
        // The left arrow's plate, shown while a map exists.
        arrowSpot = screenPixel(id, inForm(dialog, 212, 190));
        keepScreenshot(id, "x11_morph_map_dialog.png");
        dialog.finish(MorphMapDialog::kOk);
    });
    MorphMapDialog dialog(&resources, layers, maps, 0);
    ASSERT_TRUE(dialog.runModal(frame.get(), "Create morph map", true));
    EXPECT_TRUE(script.done());
    EXPECT_EQ(dialog.availableList()->rowCount(), 1);
    EXPECT_EQ(background, rgb(kMorphDialogBackground));
    EXPECT_EQ(emptyList, rgb(kMorphListBackground));
    EXPECT_NE(arrowSpot, rgb(kMorphDialogBackground)) << "the arrows show while a map exists";
    EXPECT_FALSE(arrowSpot.empty());
}

// The name field is being typed in from the start, so that a user names a
// new map without clicking it; one Escape from the X server still closes
// the dialog (result 0, nothing kept), even over a velocity map that has no
// layer yet and so could not be left by OK.
TEST_F(X11MorphDialogsTest, OneEscapeClosesTheMapDialog)
{
    std::vector<BDyxMorphGroup> layers{layer(0, "soft")};
    std::vector<BDyxMorphMap> maps(1);
    maps[0].type = BDyxMorphMap::kVelocity;
    maps[0].id = 0;
    maps[0].name = "velocity";
    std::fill(std::begin(maps[0].groupIds), std::end(maps[0].groupIds), -1);
    ASSERT_NO_FATAL_FAILURE(showWindow());
    auto press = [&](const char* key) {
        ASSERT_TRUE(backend.synthesizeKey(key, true) && backend.synthesizeKey(key, false));
    };
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog&) {}); // the first paint
    script.then([&](ResourceFormDialog&) { press("Escape"); });
    script.then([](ResourceFormDialog&) {}); // the key's way through the server
    script.then([](ResourceFormDialog&) {});
    script.then([&](ResourceFormDialog& shown) {
        ADD_FAILURE() << "one Escape did not close the map dialog";
        shown.finish(MorphMapDialog::kOk);
    });
    MorphMapDialog dialog(&resources, layers, maps, 0);
    ASSERT_TRUE(dialog.runModal(frame.get(), "Create morph map", true));
    EXPECT_EQ(dialog.result(), MorphMapDialog::kClosed);
    EXPECT_FALSE(script.done());
}

TEST_F(X11MorphDialogsTest, TheLayerDialogHidesTheKeyShiftWhileNotTonal)
{
    ASSERT_NO_FATAL_FAILURE(showWindow());
    std::string background, field, shiftSpot;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog&) {});
    script.then([&](ResourceFormDialog& dialog) {
        const std::string id = windowOf(dialog);
        background = screenPixel(id, inForm(dialog, 286, 100));
        // Right of the smoothing's text.
        field = screenPixel(id, inForm(dialog, 121, 76));
        shiftSpot = screenPixel(id, inForm(dialog, 250, 49));
        keepScreenshot(id, "x11_morph_layer_dialog.png");
        dialog.finish(MorphGroupDialog::kCancel);
    });
    MorphLayerParameters start;
    start.tonal = false;
    MorphGroupDialog dialog(&resources, 4, start, nullptr, -1, -1);
    ASSERT_TRUE(dialog.runModal(frame.get(), "Create morph layer", true));
    EXPECT_TRUE(script.done());
    EXPECT_EQ(background, rgb(kMorphDialogBackground));
    EXPECT_EQ(field, rgb(kMorphFieldBackground));
    EXPECT_EQ(shiftSpot, rgb(kMorphDialogBackground)) << "the root key shift is hidden";
}

} // namespace
