#pragma once
// The program's main window for the browser lists' tests: the form manager
// with the program's own panels, opened on the headless window layer as
// the program's start opens it.

#include "ui/browser/model/tests/corpus_test.h"

#include "app/program/program_panels.h"
#include "app/tests/app_test_support.h"
#include "ui/toolkit/frame.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_description.h"
#include "ui/window/window_events.h"
#include "ui/window/direct_data_object.h"
#include "ui/window/drag_drop.h"
#include "platform/window/drag_drop.h"

#include "testsupport/test_support.h"
#include "varave/gp/library.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace browsertest {

// A value of the program's key as sqlite3 reads it from the user hive:
// "type|hex of the data" (a string's data is its UTF-16 text, an integer's
// its four bytes).
inline std::string hiveValue(const std::string& name)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    EXPECT_NE(config, nullptr);
    std::string fold;
    for (const char c : name)
        fold += char(std::tolower(uint8_t(c)));
    const std::string hive = std::string(config ? config : "") + "/Quorvane/registry-user.sqlite";
    return zt::runCommand("sqlite3 '" + hive + "' \"SELECT type, hex(data) FROM entries WHERE fold='" + fold
                          + "' AND key=(SELECT id FROM keys WHERE fold=lower('"
                          + std::string(QV::GP::applicationName() ? QV::GP::applicationName() : "")
                          + "') AND parent=(SELECT id FROM keys WHERE fold='quorvane'))\"")
        .output;
}

// A drag of this process carrying `payload`, as a browser list starts it.
class Drag {
public:
    explicit Drag(QV::UIA::InternalPayload& payload)
        : object_(new QV::UIA::DETAIL::DirectDataObject(QV::UIA::InternalClipBoardFormat(&payload, nullptr)))
    {
        data.dataObject = object_.get();
        data.offeredEffects = platform::window::DROPEFFECT_COPY;
    }
    QV::UIA::DragDropData data;

private:
    platform::window::ComPtr<platform::window::DataObject> object_;
};

// The main window of the program, opened as its start opens it.
class MainWindow : public apptest::FormManagerTest {
public:
    using FormManagerTest::engine;
    using FormManagerTest::manager;
    using FormManagerTest::backend;
    using FormManagerTest::clock;
    void TestBody() override { }
    void start()
    {
        SetUp();
        if (HasFatalFailure())
            return;
        engine = std::make_unique<BEngine>();
        manager.reset(new apptest::TestFormManager(hooks, makeProgramPanels));
        manager->setResourceManager(&resources);
        engine->setFormManager(manager.get());
        manager->setEngine(engine.get());
        manager->open();
        frame = std::make_unique<QV::QGL::Window<QV::UIA::StandaloneWindow>>(nullptr, manager.get());
        QV::UIA::WindowDescription description;
        description.flags
            = QV::UIA::WindowDescription::kPositionGiven | QV::UIA::WindowDescription::kSizeGiven;
        // As the program's main window: a target of drags, at the screen's
        // origin for the scripted ones.
        description.style |= QV::UIA::WindowDescription::kAcceptsDrops;
        description.right = 959;
        description.bottom = 640;
        ASSERT_TRUE(frame->open(description));
        backend.headlessDragDrop().setWindowRect(frame->getHandle(), {0, 0, 959, 640});
    }
    void stop()
    {
        frame.reset();
        if (manager)
            manager->setHostingFrame(nullptr);
        TearDown();
    }
    // A left-button event at a window point.
    void mouse(int32_t x, int32_t y, int32_t action, int32_t modifiers = 0,
        int32_t button = QV::UIA::MouseButton::Left)
    {
        QV::UIA::MouseButtonEventData event;
        event.x = x;
        event.y = y;
        event.modifiers = modifiers;
        event.button = button;
        event.action = action;
        manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&event));
    }
    void click(int32_t x, int32_t y, int32_t modifiers = 0)
    {
        mouse(x, y, QV::UIA::kMousePress, modifiers);
        mouse(x, y, QV::UIA::kMouseRelease, modifiers);
    }
    uint32_t shownAt(int32_t x, int32_t y)
    {
        frame->handleEvent(QV::QGL::kTimerTickEvent, 0);
        return frame->backBuffer().at(x, y);
    }
    // Keeps what the window shows now under build/artefacts: the area at
    // (x, y), or with a width of 0 the whole window.
    bool saveScreenshot(
        const std::string& name, int32_t x = 0, int32_t y = 0, int32_t width = 0, int32_t height = 0)
    {
        shownAt(0, 0);
        const QV::UIA::Picture& shown = frame->backBuffer();
        if (width == 0) {
            width = shown.width();
            height = shown.height();
        }
        std::vector<uint32_t> pixels;
        for (int32_t row = 0; row < height; ++row)
            for (int32_t column = 0; column < width; ++column)
                pixels.push_back(shown.at(x + column, y + row));
        return qgl_test::writePng(qgl_test::artefactFolder() / name, pixels.data(), width, height);
    }
    std::unique_ptr<QV::QGL::Window<QV::UIA::StandaloneWindow>> frame;
};

// The main window over a database scanned from the corpus's files. A
// fixture closes its forms before this TearDown.
class BrowserWindowTest : public CorpusTest {
protected:
    void SetUp() override
    {
        CorpusTest::SetUp();
        if (HasFatalFailure())
            return;
        window.start();
    }
    void TearDown() override
    {
        window.stop();
        CorpusTest::TearDown();
    }

    MainWindow window;
};

} // namespace browsertest
