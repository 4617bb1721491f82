// The instrument edit view in the main window on a private Xvfb server:
// the main window's form manager, with the program's classes registered as
// its start does, shows a rack panel that hosts the edit view (form 141 of
// the program's resources, in its "InstEditSubFormControl") for the
// instrument of slot 0, with test panels under the modulator and strip
// classes' names. The window's pixels, read by xwd, show the tab bar, and
// after a jump to modulator 3 has scrolled the column, that modulator's
// panel and its amplifier strip where the layout put them; the window is
// kept as build/artefacts/inst_edit_view_top.png before the jump and
// build/artefacts/inst_edit_view.png after it.
#include "inst_edit_support.h"

#include "app/panels/inst_header.h"
#include "app/module.h"
#include "app/tests/x11_main_window_support.h"

namespace {

constexpr uint32_t kTabBarColour = 0xFF1F2226u;

// The rack until the multi view comes: it hosts the edit view and is its
// owner.
class EditViewRackPanel : public RackContainerPanel {
public:
    void buildForm() override
    {
        if (isOpen())
            return;
        RackContainerPanel::buildForm();
        std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(InstEditSubFormControl::className());
        if (auto* c = dynamic_cast<InstEditSubFormControl*>(made.get())) {
            c->setId(500);
            c->setRect({0, 0, 660, 400});
            c->setFormClassName(InstEdit::className());
            c->setFormId(InstEdit::kFormId);
            control = c;
            addControl(std::move(made));
            c->setOwner(this);
        }
    }
    InstEditSubFormControl* control = nullptr;
};

class X11EditViewTest : public apptest::X11MainWindowTest {
protected:
    void SetUp() override
    {
        X11MainWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(enginetest::createTestPools());
        zt::startProgramServices();
        buildControlParameterIndex();
        registerProgramUiClasses();
        RegisterUiClasses();
        for (const char* name : editviewtest::stubClasses())
            replaced.push_back({name, QV::QGL::replaceFormFactory(name, &editviewtest::makeStubPanel)});
        pools = true;
    }
    void TearDown() override
    {
        for (const auto& [name, create] : replaced)
            if (create)
                QV::QGL::replaceFormFactory(name, create);
        if (pools)
            destroyGlobalPools();
        clearPresetFolderTable();
        X11MainWindowTest::TearDown();
    }
    static std::string rgb(uint32_t colour) { return std::to_string(colour & 0xFFFFFFu) + "\n"; }
    bool pools = false;
    // The program's classes the stubs stand in for while the test runs.
    std::vector<std::pair<const char*, QV::QGL::FormCreateFunction>> replaced;
};

TEST_F(X11EditViewTest, TheEditViewShowsItsTabBarAndScrollsToAModulatorPanel)
{
    BEngine engine;
    BProgram* program = engine.rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    program->name = BString("Edit view");
    if (program->groupCount() == 0)
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    BGroup& group = *program->group(0);
    BParInternalMod* lfo = group.internalModulators.resetSlot(3);
    ASSERT_NE(lfo, nullptr);
    lfo->type = BParInternalMod::kLFO;
    lfo->targetCount = 1;
    lfo->targets[0].destination = 2;
    program->storedEditor.ampRouterOpen = true;
    // The group editor open makes the column longer than the view.
    program->storedEditor.editorsOpen[2] = true;
    engine.rack().setCurrentInstrument(0);

    EditViewRackPanel* rack = nullptr;
    ZantrelFormManager manager({}, [&rack] {
        MainPanels panels = makeStandInPanels();
        rack = new EditViewRackPanel;
        panels.rack.reset(rack);
        return panels;
    });
    engine.setFormManager(&manager);
    manager.setEngine(&engine);
    QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
    ASSERT_NO_FATAL_FAILURE(openMainWindow(manager, frame));
    ASSERT_NE(rack, nullptr);
    ASSERT_NE(rack->control, nullptr);
    rack->control->setRect({0, 0, std::min(rack->width(), 660), rack->height()});
    InstEdit* view = rack->control->view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->editedAddress(), 0);
    view->rebuildPanels();
    view->layoutPanels();
    const std::vector<InstEditSubFormCtrl*> strips = view->amplifierStrips();
    ASSERT_EQ(strips.size(), 2u);
    InstEditSubFormCtrl* modulator = view->modulatorPanel(3);
    ASSERT_NE(modulator, nullptr);

    // The tab bar beside the switches, in the window.
    const auto viewPoint = [&](int32_t x, int32_t y) {
        const QV::GP::Rect origin = view->toWindow(QV::GP::Rect{0, 0, 0, 0});
        return QV::UIA::Point{origin.left + x, origin.top + y + view->scrollOffset().y};
    };
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, [&] { return viewPoint(5, 72); }, kTabBarColour));
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    EXPECT_EQ(screenPixel(id, viewPoint(5, 72)), rgb(kTabBarColour));
    const int32_t viewBottom = view->clientRect().height();
    ASSERT_GT(modulator->rect().top, viewBottom) << "the modulator starts below the view";
    // The big header's own colour beside its controls.
    EXPECT_EQ(screenPixel(id, viewPoint(620, 40)), rgb(InstHeaderBase::kDefaultColour));
    keepScreenshot(id, "inst_edit_view_top.png");

    // The jump scrolls the column on the ticks until the panel shows.
    view->jumpTo(InstEdit::kJumpToSource, 2, -1, 3, false);
    for (int32_t tick = 0; tick < 40 && view->jumpKind() != InstEdit::kJumpNone; ++tick)
        view->scrollStep();
    ASSERT_EQ(view->jumpKind(), InstEdit::kJumpNone);
    const QV::GP::Rect m = modulator->rect();
    ASSERT_LE(m.bottom + view->scrollOffset().y, viewBottom);
    const QV::UIA::Point inPanel = viewPoint(300, (m.top + m.bottom) / 2);
    // A point of the strip's form where no control lies (the stub loads the
    // strip's compiled form over its own background).
    const QV::UIA::Point inStrip = viewPoint(400, strips[0]->rect().top + 32);
    frame.update();
    uia_test::pumpUntil(*session.application, backend, [&] {
        return frame.backBuffer().at(inPanel.x, inPanel.y) == editviewtest::kPanelColour;
    });
    EXPECT_EQ(screenPixel(id, inPanel), rgb(editviewtest::kPanelColour));
    // The frame the jump switched on, along the panel's top edge.
    EXPECT_EQ(screenPixel(id, viewPoint(300, m.top + 1)), rgb(Module::kFrameColour));
    // The amplifier's strip, stacked above, where the layout put it.
    const QV::GP::Rect s = strips[0]->rect();
    if (s.top + view->scrollOffset().y >= 0)
        EXPECT_EQ(screenPixel(id, inStrip), rgb(editviewtest::kPanelColour));
    keepScreenshot(id, "inst_edit_view.png");
    manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

} // namespace
