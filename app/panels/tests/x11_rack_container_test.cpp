// The program's rack in the real main window on a private Xvfb server: F3
// shows the keyboard section at the rack's bottom and F4 the master section
// at its top, each at the rectangle its form resource gives it, read back
// with xwd; the window is kept as build/artefacts/main_window_rack.png. A
// section whose class is registered draws its panel there; one whose class
// is not yet holds an empty sub-form, which shows the rack's background.
#include "app/panels/inst_list.h"
#include "app/panels/rack_container.h"

#include "app/program/program_panels.h"
#include "app/tests/x11_main_window_support.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/window/window_events.h"

#include <gtest/gtest.h>

namespace {

using apptest::X11MainWindowTest;

constexpr int32_t kF3 = 65539;
constexpr int32_t kF4 = 65540;

TEST_F(X11MainWindowTest, F3AndF4ShowTheKeyboardAndMasterSectionsInTheRack)
{
    apptest::installProgramUiClasses();
    gPreferences.z2PMiniView = false;
    ZantrelFormManager manager({}, makeProgramPanels);
    manager.keyboardVisible = false;
    manager.masterVisible = false;
    manager.quickloadVisible = false;
    manager.outputsVisible = false;
    QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
    openMainWindow(manager, frame);
    ASSERT_FALSE(HasFatalFailure());
    auto* rack = dynamic_cast<RackContainerForm*>(manager.rack());
    ASSERT_NE(rack, nullptr);
    // Where no section shows, the rack keeps its background.
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, [&] { return insideRack(manager); }, kStandInRackColour));
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const uint32_t background = kStandInRackColour & 0xFFFFFFu;

    const auto key = [&](int32_t word) {
        QV::UIA::KeyEventData event{word, -1, true};
        manager.header()->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&event));
        frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    };
    key(kF3);
    key(kF4);
    ASSERT_TRUE(manager.keyboardVisible);
    ASSERT_TRUE(manager.masterVisible);
    const QV::QGL::SubFormControl* keyboard = rack->section(RackContainerForm::kKeyboardId);
    const QV::QGL::SubFormControl* master = rack->section(RackContainerForm::kMasterId);
    ASSERT_TRUE(keyboard->isVisible());
    ASSERT_TRUE(master->isVisible());
    const QV::GP::Rect k = rack->toWindow(keyboard->rect());
    const QV::GP::Rect m = rack->toWindow(master->rect());
    const QV::GP::Rect r = rack->toWindow(QV::GP::Rect{0, 0, rack->width(), rack->height()});
    // The keyboard at the rack's bottom with its own height, the master at
    // its top with its own, both the rack's width.
    EXPECT_EQ(k, (QV::GP::Rect{r.left, r.bottom - 74, r.right, r.bottom}));
    EXPECT_EQ(m, (QV::GP::Rect{r.left, r.top, r.right, r.top + 55}));
    // The info bar's colour just below the rack: the rack ends where the
    // window's layout says.
    EXPECT_NE(screenPixel(id, {r.left + 5, r.bottom + 1}), std::to_string(background) + "\n");
    const struct {
        const char* className;
        const QV::QGL::SubFormControl* host;
        QV::GP::Rect rect;
    } sections[] = {{"KeyboardModuleSubFormControl", keyboard, k}, {"MasterModuleSubFormControl", master, m}};
    for (const auto& s : sections) {
        const int32_t area = s.rect.width() * s.rect.height();
        const int32_t plain = pixelsOf(id, background, s.rect.left, s.rect.top, s.rect.width(), s.rect.height());
        if (!QV::QGL::hasControlFactory(s.className)) {
            EXPECT_EQ(plain, area) << s.className << " is an empty section";
            continue;
        }
        EXPECT_LT(plain, area) << s.className << " draws its panel";
        // The panel's own background, from its form resource, just inside
        // its top-left corner.
        const QV::QGL::Form* panel = s.host->embeddedForm();
        ASSERT_NE(panel, nullptr) << s.className;
        EXPECT_EQ(panel->width(), s.rect.width()) << s.className;
        if (panel->backgroundMode() == QV::QGL::Form::kBackgroundColour)
            EXPECT_EQ(screenPixel(id, {s.rect.left + 1, s.rect.top + 1}),
                      std::to_string(panel->backgroundColour() & 0xFFFFFFu) + "\n")
                << s.className;
    }
    // The multi view between them shows the page list's dark background
    // (the rack's own while the multi view's class is not registered).
    const uint32_t between = QV::QGL::hasControlFactory("MultiSubFormControl") ? InstList::kBackgroundColour & 0xFFFFFFu
                                                                               : background;
    EXPECT_EQ(screenPixel(id, {r.left + r.width() / 2, (m.bottom + k.top) / 2}), std::to_string(between) + "\n");
    keepScreenshot(id, "main_window_rack.png");
}

} // namespace
