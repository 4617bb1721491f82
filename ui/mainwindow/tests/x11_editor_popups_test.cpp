// The mapping editor popup over the main window on a private Xvfb server,
// made with the main window's form manager and edit context as its owner
// makes it, from the program's form resource with its classes: xwininfo
// reads back its title and size, xwd the panel's popup background picture
// (between the mapping editor's rows) and its size menu. Kept as
// build/artefacts/x11_map_popup.png.
#include "ui/mainwindow/tests/x11_dialog_test.h"

#include "ui/controls/button_menu.h"
#include "ui/mainwindow/editor_popups.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

class X11EditorPopupTest : public apptest::X11DialogTest {
protected:
    using X11DialogTest::X11DialogTest;
    void SetUp() override
    {
        X11DialogTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        if (!zt::haveProgram("xwininfo"))
            GTEST_SKIP() << "xwininfo (x11-utils) is not installed";
    }
    // A number xwininfo prints after `label`, -1 when it prints none.
    static int32_t infoValue(const std::string& info, const std::string& label)
    {
        std::smatch m;
        return std::regex_search(info, m, std::regex(label + R"(:\s+(-?\d+))")) ? std::stoi(m[1].str()) : -1;
    }
};

// The panel lies on its popup background picture (477), not the window's grey.
constexpr uint32_t kPopupBackground = 0xFF2B3035u;
constexpr uint32_t kMenuColour = 0xFFD8D4C8u;

TEST_F(X11EditorPopupTest, TheMappingEditorOpensAtSizeAOnItsBackgroundWithItsSizeMenu)
{
    gPreferences = Preferences();
    ASSERT_NO_FATAL_FAILURE(showWindow());

    MapPopup popup(&resources, frame.get(), manager->editContext());
    ASSERT_NE(popup.getHandle(), platform::window::kNoWindow);
    popup.showPopup(true);
    // Between the mapping editor's second and third rows.
    const QV::UIA::Point inside{300, 43};
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
        return popup.backBuffer().width() == 633 && popup.backBuffer().at(inside.x, inside.y) == kPopupBackground;
    })) << "the popup shows its background at its full width";
    popup.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);

    const std::string id = std::to_string(backend.nativeWindow(popup.getHandle()));
    const std::string info = run("xwininfo -id " + id).output;
    EXPECT_NE(info.find("\"Mapping Editor\""), std::string::npos) << info;
    EXPECT_NE(info.find("IsViewable"), std::string::npos) << info;
    EXPECT_EQ(infoValue(info, "Width"), 633) << info;
    EXPECT_EQ(infoValue(info, "Height"), 353) << info;
    EXPECT_EQ(screenPixel(id, inside), rgb(kPopupBackground));
    // The size menu's plate, beside its caption "size A".
    ButtonMenuControlWrapper* menu = popup.sizeMenu();
    ASSERT_NE(menu, nullptr);
    const QV::GP::Rect r = menu->rect();
    EXPECT_GT(pixelsOf(id, kMenuColour & 0xFFFFFF, r.left, r.top, r.right - r.left, r.bottom - r.top),
              (r.right - r.left) * (r.bottom - r.top) / 2);
    // The caption is whole: its first letter stands clear of the plate's
    // left edge, which stays plain, and its ink lies just beside it.
    EXPECT_EQ(pixelsOf(id, kMenuColour & 0xFFFFFF, r.left, r.top, 3, r.bottom - r.top), 3 * (r.bottom - r.top))
        << "the caption's first letter is cut by the plate's edge";
    EXPECT_LT(pixelsOf(id, kMenuColour & 0xFFFFFF, r.left + 3, r.top, 8, r.bottom - r.top), 8 * (r.bottom - r.top))
        << "the caption shows beside the plate's edge";
    keepScreenshot(id, "x11_map_popup.png");

    // Size B from the menu: the server's window follows at once.
    menu->setSelectedIndex(1);
    popup.chooseSize(menu->selectedIndex());
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
        return popup.backBuffer().width() == 800;
    })) << "the popup takes its new width";
    const std::string resized = run("xwininfo -id " + id).output;
    EXPECT_EQ(infoValue(resized, "Width"), 800) << resized;
    EXPECT_EQ(infoValue(resized, "Height"), 600) << resized;
    popup.showPopup(false);
}

// Size C (1024 x 700) from the popup's place at (400, 300) would run past
// the right and bottom edges of the 1280 x 800 screen, its size menu at the
// top right out of reach: the popup moves back onto the screen, whole, and
// is shown so again when it opens at that size. Kept as
// build/artefacts/x11_map_popup_size_c.png.
TEST_F(X11EditorPopupTest, TheMappingEditorAtSizeCStaysOnTheScreen)
{
    gPreferences = Preferences();
    ASSERT_NO_FATAL_FAILURE(showWindow());
    MapPopup popup(&resources, frame.get(), manager->editContext());
    ASSERT_NE(popup.getHandle(), platform::window::kNoWindow);
    popup.showPopup(true);
    const std::string id = std::to_string(backend.nativeWindow(popup.getHandle()));
    // Where the screen shows the window, as xwininfo reads it.
    struct Place {
        int32_t left, top, width, height;
    };
    auto place = [&] {
        const std::string info = run("xwininfo -id " + id).output;
        return Place{infoValue(info, "Absolute upper-left X"), infoValue(info, "Absolute upper-left Y"),
                     infoValue(info, "Width"), infoValue(info, "Height")};
    };
    ButtonMenuControlWrapper* menu = popup.sizeMenu();
    ASSERT_NE(menu, nullptr);
    menu->setSelectedIndex(2);
    popup.chooseSize(menu->selectedIndex());
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
        return popup.backBuffer().width() == 1024;
    })) << "the popup takes its new width";
    popup.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    for (int pass = 0; pass < 2; ++pass) {
        const Place p = place();
        EXPECT_EQ(p.width, 1024);
        EXPECT_EQ(p.height, 700);
        EXPECT_GE(p.left, 0);
        EXPECT_GE(p.top, 0);
        EXPECT_LE(p.left + p.width, 1280) << "the popup runs off the screen's right edge (pass " << pass << ")";
        EXPECT_LE(p.top + p.height, 800) << "the popup runs off the screen's bottom edge (pass " << pass << ")";
        // The size menu's plate, on the screen where the window lies.
        const QV::GP::Rect r = menu->rect();
        EXPECT_GT(pixelsOf(id + " -screen", kMenuColour & 0xFFFFFF, r.left, r.top, r.right - r.left,
                           r.bottom - r.top),
                  (r.right - r.left) * (r.bottom - r.top) / 2);
        if (pass == 0) {
            run("xwd -silent -root | convert xwd:- png:'" +
                (qgl_test::artefactFolder() / "x11_map_popup_size_c.png").string() + "'");
            popup.showPopup(false);
            popup.showPopup(true);
            uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
        }
    }
    popup.showPopup(false);
}

// The same on an 800 x 600 screen, smaller than size C (1024 x 700): the
// popup takes the whole screen instead, its size menu at the top right and
// its keyboard at the bottom on it, so size A can be chosen again, and the
// choice of size C stays. Kept as build/artefacts/x11_map_popup_size_c_small_screen.png.
class X11SmallScreenPopupTest : public X11EditorPopupTest {
protected:
    X11SmallScreenPopupTest() : X11EditorPopupTest("800x600x24") {}
};

TEST_F(X11SmallScreenPopupTest, TheMappingEditorAtSizeCKeepsToASmallScreen)
{
    gPreferences = Preferences();
    ASSERT_NO_FATAL_FAILURE(showWindow());
    MapPopup popup(&resources, frame.get(), manager->editContext());
    ASSERT_NE(popup.getHandle(), platform::window::kNoWindow);
    popup.showPopup(true);
    const std::string id = std::to_string(backend.nativeWindow(popup.getHandle()));
    ButtonMenuControlWrapper* menu = popup.sizeMenu();
    ASSERT_NE(menu, nullptr);
    menu->setSelectedIndex(2);
    popup.chooseSize(menu->selectedIndex());
    uia_test::pumpUntil(*session.application, backend, [&] { return popup.backBuffer().width() == 800; });
    popup.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    const std::string info = run("xwininfo -id " + id).output;
    const int32_t left = infoValue(info, "Absolute upper-left X"), top = infoValue(info, "Absolute upper-left Y");
    EXPECT_GE(left, 0);
    EXPECT_GE(top, 0);
    EXPECT_LE(left + infoValue(info, "Width"), 800) << "the popup runs off the screen's right edge";
    EXPECT_LE(top + infoValue(info, "Height"), 600) << "the popup runs off the screen's bottom edge";
    EXPECT_EQ(gPreferences.lastViewSizeMapPopup, 2) << "size C stays chosen";
    const QV::GP::Rect r = menu->rect();
    EXPECT_LE(left + r.right, 800) << "the size menu lies off the screen";
    EXPECT_GT(pixelsOf(id + " -screen", kMenuColour & 0xFFFFFF, r.left, r.top, r.right - r.left, r.bottom - r.top),
              (r.right - r.left) * (r.bottom - r.top) / 2)
        << "the size menu's plate on the screen";
    run("xwd -silent -root | convert xwd:- png:'" +
        (qgl_test::artefactFolder() / "x11_map_popup_size_c_small_screen.png").string() + "'");
    // Size A from the menu, in reach: the popup takes it.
    menu->setSelectedIndex(0);
    popup.chooseSize(menu->selectedIndex());
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] { return popup.backBuffer().width() == 633; }));
    popup.showPopup(false);
}

} // namespace
