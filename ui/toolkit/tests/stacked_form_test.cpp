// Stacked forms: pages added under form ids with a shown flag, one shown
// by id and the others hidden, what is drawn and who hears the events, a
// page loaded from a form resource, and the stacked form as the pages'
// container inside a form manager (window position, timers).
#include "toolkit_window_support.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/stacked_form.h"
#include "ui/toolkit/sub_form_control.h"

#include "ui/window/picture.h"

namespace {

using namespace QV::QGL;
using qgl_test::RecordingForm;

constexpr uint32_t kPageColours[] = {0, 0xFF802020u, 0xFF208020u, 0xFF202080u};

// Counts the timer ticks it is given.
class TickCounter : public Control {
public:
    bool handleEvent(int32_t code, intptr_t data) override
    {
        ticks += code == kTimerTickEvent ? 1 : 0;
        return Control::handleEvent(code, data);
    }
    int32_t ticks = 0;
};

// Holds the mouse from a press to its release, as a list or a slider
// does, and counts the captures taken from it.
class PressHolder : public Control {
public:
    bool handleEvent(int32_t code, intptr_t data) override
    {
        if (code == QV::UIA::kMouseButtonEvent && data) {
            const auto action = reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data)->action;
            if (action == QV::UIA::kMousePress)
                captureMouse();
            else if (action == QV::UIA::kMouseRelease)
                releaseMouse();
            return true;
        }
        lost += code == QV::UIA::kCaptureLostEvent ? 1 : 0;
        return Control::handleEvent(code, data);
    }
    int32_t lost = 0;
};

// A form whose one control is a press holder over all of it.
Form* makeHolderForm()
{
    auto* form = new Form;
    form->setSize(100, 60);
    auto holder = std::make_unique<PressHolder>();
    holder->setRect({0, 0, 100, 60});
    form->addControl(std::move(holder));
    return form;
}

// A form whose one control embeds the holder's form.
Form* makeHolderPageForm()
{
    auto* form = new Form;
    form->setSize(100, 60);
    auto sub = std::make_unique<SubFormControl>();
    sub->setRect({0, 0, 100, 60});
    sub->setFormClassName("PressHolderForm");
    form->addControl(std::move(sub));
    return form;
}

PressHolder* holderIn(Form& page)
{
    auto* sub = dynamic_cast<SubFormControl*>(page.controls().at(0).get());
    Form* inner = sub ? sub->embeddedForm() : nullptr;
    return inner ? dynamic_cast<PressHolder*>(inner->controls().at(0).get()) : nullptr;
}

class StackedFormTest : public qgl_test::ToolkitWindowTest {
protected:
    void SetUp() override
    {
        ToolkitWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        stacked.setSize(100, 60);
        stacked.setPosition(20, 10);
        for (int32_t id = 1; id <= 3; ++id) {
            auto page = qgl_test::makeForm(0, 0, 100, 60, kPageColours[id]);
            pages[id] = page.get();
            ASSERT_EQ(stacked.addForm(id, id == 1, std::move(page)), pages[id]);
        }
    }
    std::vector<bool> shown() const { return {pages[1]->isVisible(), pages[2]->isVisible(), pages[3]->isVisible()}; }
    uint32_t drawnAt(int32_t x, int32_t y)
    {
        QV::UIA::Picture picture;
        EXPECT_TRUE(picture.resize(160, 100, true));
        picture.fill(0xFF000000u);
        stacked.draw(picture);
        return picture.at(x, y);
    }

    StackedForm stacked;
    RecordingForm* pages[4] = {};
};

TEST_F(StackedFormTest, ShowingAPageByIdHidesTheOthersAndAnUnknownIdChangesNothing)
{
    EXPECT_EQ(stacked.shownFormId(), 1);
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(drawnAt(50, 40), kPageColours[1]);

    EXPECT_TRUE(stacked.showForm(2));
    EXPECT_EQ(stacked.shownFormId(), 2);
    EXPECT_EQ(stacked.shownForm(), pages[2]);
    EXPECT_EQ(shown(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(drawnAt(50, 40), kPageColours[2]);
    EXPECT_EQ(drawnAt(10, 5), 0xFF000000u); // outside the stacked form

    EXPECT_FALSE(stacked.showForm(9));
    EXPECT_EQ(stacked.shownFormId(), 2);
    EXPECT_EQ(shown(), (std::vector<bool>{false, true, false}));
    // An id already taken is refused.
    EXPECT_EQ(stacked.addForm(3, true, qgl_test::makeForm(0, 0, 10, 10)), nullptr);
    EXPECT_EQ(stacked.formCount(), 3);
    EXPECT_EQ(stacked.shownFormId(), 2);

    // Only the shown page hears the mouse, in its own coordinates.
    QV::UIA::MouseButtonEventData press{30, 25, 0, 1, QV::UIA::kMousePress};
    stacked.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    EXPECT_EQ(pages[2]->count(QV::UIA::kMouseButtonEvent), 1);
    EXPECT_EQ(pages[1]->count(QV::UIA::kMouseButtonEvent) + pages[3]->count(QV::UIA::kMouseButtonEvent), 0);
}

TEST_F(StackedFormTest, PagesComeFromFormResourcesAndLiveInsideTheStackedForm)
{
    // Without a form of its own the page is the form resource of the id.
    Form* loaded = stacked.addForm(900, false);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->resourceId(), 900);
    EXPECT_NE(loaded->findControl(3), nullptr);
    EXPECT_FALSE(loaded->isVisible());
    EXPECT_EQ(loaded->width(), 100); // sized to the stacked form
    EXPECT_EQ(stacked.formById(900), loaded);

    // The pages' container is the stacked form: their points reach the
    // window through it, and it follows the stacked form's size.
    EXPECT_EQ(pages[2]->container(), &stacked);
    EXPECT_EQ(stacked.formAt(1), pages[2]);
    EXPECT_EQ(stacked.innerForms(), &stacked);
    int32_t x = 5;
    int32_t y = 6;
    pages[2]->toWindow(x, y);
    EXPECT_EQ(x, 25);
    EXPECT_EQ(y, 16);
    stacked.setSize(120, 70);
    EXPECT_EQ(pages[3]->width(), 120);
    EXPECT_EQ(pages[3]->height(), 70);

    // In a form manager the pages open with the stacked form and the shown
    // timers run.
    FormManager manager;
    manager.setFlags(FormManager::kOpenAddedForms);
    manager.setResourceManager(&resources);
    auto* counter = static_cast<TickCounter*>(pages[1]->addControl(std::make_unique<TickCounter>()));
    pages[1]->addTimer(counter, 1, 10);
    manager.addForm(stacked, -1, true);
    EXPECT_TRUE(pages[1]->isOpen());
    EXPECT_TRUE(loaded->isOpen());
    EXPECT_EQ(loaded->resourceManager(), &resources);
    manager.tick(20);
    EXPECT_GE(counter->ticks, 1);
    manager.removeForm(stacked, true);
}

// A control pressed inside a sub-form of a page hears that it lost the
// mouse when its page is hidden, and when the form holding the stacked form
// takes the capture; one that lets go of it itself is not told.
TEST_F(StackedFormTest, APressHeldOnAPageIsToldWhenThePageLosesTheMouse)
{
    registerFormFactory("PressHolderForm", &makeHolderForm);
    const auto press = [](Form& form, int32_t action) {
        QV::UIA::MouseButtonEventData mouse{30, 25, 0, 1, action};
        form.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&mouse));
    };
    stacked.setResourceManager(&resources);
    stacked.open();
    Form* page = stacked.addForm(4, true, std::unique_ptr<Form>(makeHolderPageForm()));
    ASSERT_NE(page, nullptr);
    PressHolder* holder = holderIn(*page);
    ASSERT_NE(holder, nullptr);

    press(stacked, QV::UIA::kMousePress);
    ASSERT_TRUE(holder->hasCapture());
    press(stacked, QV::UIA::kMouseRelease);
    EXPECT_FALSE(holder->hasCapture());
    EXPECT_EQ(holder->lost, 0) << "its own release";

    press(stacked, QV::UIA::kMousePress);
    ASSERT_TRUE(holder->hasCapture());
    stacked.showForm(2);
    EXPECT_FALSE(holder->hasCapture());
    EXPECT_EQ(holder->lost, 1) << "its page hidden";
    EXPECT_EQ(page->capturingControl(), nullptr);

    // The stacked form itself in a sub-form: the outer form's capture taken.
    Form outer;
    outer.setSize(100, 60);
    outer.setResourceManager(&resources);
    auto sub = std::make_unique<SubFormControl>();
    sub->setRect({0, 0, 100, 60});
    sub->setFormClassName("HolderStack");
    registerFormFactory("HolderStack", [] {
        auto* inner = new StackedForm;
        inner->setSize(100, 60);
        inner->addForm(1, true, std::unique_ptr<Form>(makeHolderPageForm()));
        return static_cast<Form*>(inner);
    });
    auto* host = static_cast<SubFormControl*>(outer.addControl(std::move(sub)));
    outer.open();
    auto* inner = dynamic_cast<StackedForm*>(host->embeddedForm());
    ASSERT_NE(inner, nullptr);
    PressHolder* deep = holderIn(*inner->shownForm());
    ASSERT_NE(deep, nullptr);
    press(outer, QV::UIA::kMousePress);
    ASSERT_TRUE(deep->hasCapture());
    ASSERT_EQ(outer.capturingControl(), host);
    outer.releaseCapture();
    EXPECT_FALSE(deep->hasCapture());
    EXPECT_EQ(deep->lost, 1);
    EXPECT_EQ(inner->shownForm()->capturingControl(), nullptr);
}

} // namespace
