#pragma once
// What the program controls' tests share: the program's classes registered
// as its start does, a panel on a real engine shown by the main window's
// form manager in a headless window, a recording stand-in for the engine
// operations of the smart controls, and a listener that keeps the notices.

#include "ui/controls/combo_fader.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/script_controls.h"

#include "app/control_parameter_table.h"
#include "app/program/program_ui_classes.h"
#include "app/tests/app_test_support.h"
#include "app/tests/module_value_support.h"
#include "app/ui_class_registry.h"

#include "engine/model/automation_object.h"

#include "platform/presenter/message_box_presenter.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/frame.h"

#include "ui/window/key_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace controlstest {

// Every operation a smart control asks of the engine, recorded; the
// assignments are kept in a list that the walk and the removal use.
class RecordingEngineOps : public SmartControlEngineOps {
public:
    struct Call {
        std::string what;
        std::vector<int32_t> args;
    };

    // An assignment of a MIDI controller at a place.
    void assign(int32_t controller, int32_t tag, int32_t address, int32_t group, int32_t slot, int32_t column = 0)
    {
        BAutomationObject a;
        a.adressMode = BAutomationObject::kModeMidiController;
        a.adress = uint16_t(controller);
        a.parTag = tag;
        a.ownerAddress = address;
        a.ownerGroup = group;
        a.objIdx = slot;
        a.chain = column;
        assignments.push_back(a);
    }
    int32_t count(const std::string& what) const
    {
        return int32_t(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.what == what; }));
    }
    const Call* last(const std::string& what) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->what == what)
                return &*it;
        return nullptr;
    }

    const BAutomationObject* nextAutomationObject(const BAutomationObject* previous, int32_t number,
                                                  int32_t kind) override
    {
        bool after = previous == nullptr;
        for (const BAutomationObject& a : assignments) {
            if (!after) {
                after = &a == previous;
                continue;
            }
            if (a.adressMode == kind && a.adress == number)
                return &a;
        }
        return nullptr;
    }
    bool isGroupSelected(int32_t, int32_t group) override { return selectedGroups.count(group) != 0; }
    void lockEngine() override
    {
        ++lockDepth;
        calls.push_back({"lock", {}});
    }
    void releaseEngine() override
    {
        --lockDepth;
        calls.push_back({"release", {}});
    }
    void removeAutomation(int32_t address, int32_t group, int32_t slot, int32_t column, int32_t tag, int32_t kind,
                          int32_t controller) override
    {
        calls.push_back({"remove", {address, group, slot, column, tag, kind, controller}});
        if (!removalsRefused)
            for (auto it = assignments.begin(); it != assignments.end(); ++it)
                if (it->adress == controller && it->ownerGroup == group && it->parTag == tag) {
                    assignments.erase(it);
                    break;
                }
    }
    bool addAutomation(int32_t address, int32_t group, int32_t slot, int32_t column, int32_t tag, int32_t kind,
                       int32_t controller) override
    {
        calls.push_back({"automation", {address, group, slot, column, tag, kind, controller, lockDepth}});
        assign(controller, tag, address, group, slot, column);
        return true;
    }
    int32_t addInternalModulator(int32_t address, int32_t group, int32_t kind, int32_t subKind, int32_t destination,
                                 int32_t slot) override
    {
        calls.push_back({"modulator", {address, group, kind, subKind, destination, slot}});
        return 0;
    }
    int32_t addExternalModulation(int32_t address, int32_t group, int32_t source, int32_t value, int32_t destination,
                                  int32_t slot) override
    {
        calls.push_back({"source", {address, group, source, value, destination, slot}});
        return 0;
    }
    int32_t addModulationTarget(int32_t address, int32_t group, int32_t modulator, int32_t destination,
                                int32_t slot) override
    {
        calls.push_back({"target", {address, group, modulator, destination, slot}});
        return targetAnswer;
    }
    void instrumentChanged(int32_t address, int32_t notice) override
    {
        calls.push_back({"changed", {address, notice}});
    }
    bool controllerReceived(int32_t controller) override { return received.count(controller) != 0; }
    void clearReceivedControllers() override
    {
        received.clear();
        calls.push_back({"clear", {}});
    }

    std::vector<BAutomationObject> assignments;
    std::set<int32_t> selectedGroups;
    std::set<int32_t> received;
    int32_t targetAnswer = 0;
    bool removalsRefused = false;
    int32_t lockDepth = 0;
    std::vector<Call> calls;
};

// Keeps copies of the notices a control tells.
template <class Notice>
class NoticeRecorder : public QV::QGL::ControlListener {
public:
    bool onControlEvent(int32_t, int32_t code, intptr_t data) override
    {
        if (code == QV::QGL::kValueChangedEvent && data)
            notices.push_back(*reinterpret_cast<const Notice*>(data));
        return true;
    }
    std::vector<Notice> notices;
};

// A panel that may show a modulation target, and whose form resource id
// chooses the table rows its controls find.
class ControlsPanel : public apptest::PlacedPanel {
public:
    bool extendedHints() const override { return modulationTarget; }
    bool modulationTarget = false;
};

// A mouse button record for a control's handleEvent (its form's
// coordinates).
inline QV::UIA::MouseButtonEventData mouseButton(int32_t x, int32_t y, int32_t button, int32_t action,
                                                 int32_t modifiers = 0)
{
    return {x, y, modifiers, button, action};
}

inline bool sendTo(QV::QGL::Control& control, int32_t code, const void* record)
{
    return control.handleEvent(code, reinterpret_cast<intptr_t>(record));
}

// The index of the first item of a menu (not its sub-menus) with an id.
inline int32_t itemWithId(const QV::QGL::PopupMenu& menu, int64_t id)
{
    for (int32_t i = 0; i < menu.itemCount(); ++i)
        if (menu.item(i)->id == id && !menu.item(i)->subMenu)
            return i;
    return -1;
}

// The program's classes, a real engine with instrument 0 and the main
// window's form manager shown in a headless window, and a panel of the
// test's on it (at kPanelX, kPanelY of the window).
class ControlsPanelTest : public apptest::FormManagerTest {
protected:
    static constexpr int32_t kPanelX = 20;
    static constexpr int32_t kPanelY = 300;

    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        gPreferences.disableUndo = true;
        presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        qv::platform::setMessageBoxPresenter(presenter);
        buildControlParameterIndex();
        registerProgramUiClasses();
        RegisterUiClasses();
        make();
        program = addInstrument(0);
        ASSERT_NE(program, nullptr);
        frame = std::make_unique<QV::QGL::Window<QV::UIA::StandaloneWindow>>(nullptr, manager.get());
        QV::UIA::WindowDescription description;
        description.flags = QV::UIA::WindowDescription::kPositionGiven | QV::UIA::WindowDescription::kSizeGiven;
        description.left = 10;
        description.top = 10;
        description.right = 10 + 959;
        description.bottom = 10 + 640;
        ASSERT_TRUE(frame->open(description));
    }
    void TearDown() override
    {
        if (panel && manager)
            manager->removeForm(*panel, true);
        panel.reset();
        frame.reset();
        if (manager)
            manager->setHostingFrame(nullptr);
        clearPresetFolderTable();
        qv::platform::setMessageBoxPresenter(nullptr);
        FormManagerTest::TearDown();
    }

    // A panel of the size for a form resource id (its controls' pairs) at a
    // group, built bound to the manager's edit context and shown.
    ControlsPanel& makePanel(int32_t formId, int32_t group = -1, int32_t width = 300, int32_t height = 160)
    {
        if (panel)
            manager->removeForm(*panel, true);
        panel = std::make_unique<ControlsPanel>();
        panel->form = formId;
        panel->group = group;
        panel->setBackgroundMode(QV::QGL::Form::kBackgroundColour);
        panel->setBackgroundColour(0xFF101010u);
        panel->setResourceManager(manager->resourceManager());
        apptest::buildBound(manager->editContext(), *panel, width, height);
        EXPECT_TRUE(manager->addForm(*panel, -1, true));
        manager->setFormPosition(*panel, kPanelX, kPanelY);
        return *panel;
    }
    // A control of a class made by its name, with its embedded form, added
    // to the panel at an id and rectangle and bound to the panel.
    template <class T>
    T& addControl(const char* className, const char* formClass, int32_t formId, int32_t id, const QV::GP::Rect& rect)
    {
        std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(className);
        EXPECT_NE(made, nullptr) << className;
        auto* typed = dynamic_cast<T*>(made.get());
        EXPECT_NE(typed, nullptr) << className;
        typed->setId(id);
        typed->setRect(rect);
        typed->setFormClassName(formClass);
        typed->setFormId(formId);
        panel->addControl(std::move(made));
        QV::QGL::Control* bound = nullptr;
        panel->bindControl(bound, id);
        return *typed;
    }
    ComboKnob& addKnob(int32_t id, const QV::GP::Rect& rect = {10, 10, 70, 88})
    {
        return addControl<ComboKnob>("ComboKnob", "ComboKnobSubForm", ComboKnobSubForm::kFormId, id, rect);
    }
    ComboFader& addFader(int32_t id, bool bipolar = false, const QV::GP::Rect& rect = {100, 40, 220, 58})
    {
        return addControl<ComboFader>("ComboFader", bipolar ? "ComboFaderSubFormBi" : "ComboFaderSubFormUni",
                                      bipolar ? ComboFaderSubFormBi::kFormId : ComboFaderSubFormUni::kFormId, id,
                                      rect);
    }
    // The window point of a point of the panel.
    QV::UIA::Point windowPoint(int32_t x, int32_t y) const { return {kPanelX + x, kPanelY + y}; }
    // Sends a mouse button event to the manager at a point of the panel.
    bool press(int32_t x, int32_t y, int32_t button, int32_t action, int32_t modifiers = 0)
    {
        const QV::UIA::Point at = windowPoint(x, y);
        auto record = mouseButton(at.x, at.y, button, action, modifiers);
        return manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&record));
    }
    void moveTo(int32_t x, int32_t y, int32_t modifiers = 0)
    {
        const QV::UIA::Point at = windowPoint(x, y);
        QV::UIA::MouseEventData record{at.x, at.y, modifiers};
        manager->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&record));
    }
    // Draws the window and answers a pixel of the panel.
    uint32_t pixel(int32_t x, int32_t y)
    {
        const QV::UIA::Point at = windowPoint(x, y);
        frame->handleEvent(QV::QGL::kTimerTickEvent, 0);
        return frame->backBuffer().at(at.x, at.y);
    }

    std::shared_ptr<qv::platform::HeadlessPresenter> presenter;
    BProgram* program = nullptr;
    std::unique_ptr<QV::QGL::Window<QV::UIA::StandaloneWindow>> frame;
    std::unique_ptr<ControlsPanel> panel;
};

} // namespace controlstest
