#pragma once
// Toolkit tests that need the window layer: the toolkit started on the
// headless back end with a manual clock and a recording application, the
// program's resource set 1 open, and helpers that build forms and send the
// events the window layer sends.

#include "toolkit_test_support.h"

#include "ui/toolkit/form_manager.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/resource_manager.h"

#include "ui/window/app_module.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/drag_drop.h"
#include "ui/window/window_description.h"
#include "ui/window/tests/window_test_support.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qgl_test {

// A label with a plain colour background added to a form.
inline QV::QGL::LabelControl* addColourLabel(QV::QGL::Form& form, int32_t id, const QV::GP::Rect& rect,
                                             uint32_t colour)
{
    auto label = std::make_unique<QV::QGL::LabelControl>();
    label->setId(id);
    label->setRect(rect);
    label->setBackgroundMode(QV::QGL::LabelControl::kBackgroundColour);
    label->setBackgroundColour(colour);
    return static_cast<QV::QGL::LabelControl*>(form.addControl(std::move(label)));
}

// A form that keeps the codes of the events it gets and counts its opens
// and draws.
class RecordingForm : public QV::QGL::Form {
public:
    void open() override
    {
        ++opens;
        Form::open();
    }
    bool handleEvent(int32_t code, intptr_t data) override
    {
        codes.push_back(code);
        return Form::handleEvent(code, data);
    }
    void draw(QV::UIA::Picture& picture) override
    {
        ++draws;
        Form::draw(picture);
    }
    int32_t count(int32_t code) const { return int32_t(std::count(codes.begin(), codes.end(), code)); }

    int32_t opens = 0;
    int32_t draws = 0;
    std::vector<int32_t> codes;
};

// A form of the size at the place, with a background colour.
template <class FormType = RecordingForm>
std::unique_ptr<FormType> makeForm(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour = 0xFF202020u)
{
    auto form = std::make_unique<FormType>();
    form->setSize(width, height);
    form->setPosition(x, y);
    form->setBackgroundMode(QV::QGL::Form::kBackgroundColour);
    form->setBackgroundColour(colour);
    return form;
}

inline QV::UIA::MouseButtonEventData button(int32_t x, int32_t y, int32_t action, int32_t which = 1)
{
    return {x, y, 0, which, action};
}

// Sends a press and a release at a point to a form manager.
inline void click(QV::QGL::FormManager& manager, int32_t x, int32_t y, int32_t which = 1)
{
    auto press = button(x, y, QV::UIA::kMousePress, which);
    manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    auto release = button(x, y, QV::UIA::kMouseRelease, which);
    manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
}

inline void moveTo(QV::QGL::FormManager& manager, int32_t x, int32_t y)
{
    QV::UIA::MouseEventData at{x, y, 0};
    manager.handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&at));
}

// A control that takes file drags and keeps the names dropped on it.
class FileDropTarget : public QV::QGL::Control {
public:
    class Receiver : public QV::UIA::EventTarget {
    public:
        explicit Receiver(FileDropTarget& owner) : owner_(owner) {}
        bool handleEvent(int32_t code, intptr_t data) override { return owner_.take(code, data); }

    private:
        FileDropTarget& owner_;
    };
    FileDropTarget() : receiver(*this) {}
    ~FileDropTarget() override { QV::UIA::forgetDropTarget(&receiver); }
    bool handleEvent(int32_t code, intptr_t data) override
    {
        if (code == QV::UIA::kDragOverEvent && data) {
            auto& drag = *reinterpret_cast<QV::UIA::DragDropData*>(data);
            drag.acceptDrop(&receiver, platform::window::DROPEFFECT_COPY);
            return true;
        }
        return take(code, data) || Control::handleEvent(code, data);
    }
    bool take(int32_t code, intptr_t data)
    {
        if (code != QV::UIA::kDropEvent || !data)
            return false;
        QV::UIA::FileListClipBoardFormat files;
        if (reinterpret_cast<const QV::UIA::DragDropData*>(data)->getData(files))
            for (const auto& name : files.files())
                dropped.push_back(name.fullPath());
        return true;
    }

    Receiver receiver;
    std::vector<std::string> dropped;
};

// Opens a frame that takes drops at the screen's origin, where the headless
// back end's scripted drags find it over `size`.
inline bool openDropFrame(QV::QGL::Window<QV::UIA::PopupWindow>& frame, platform::headless::HeadlessBackend& backend,
                          int32_t width, int32_t height)
{
    QV::UIA::WindowDescription description;
    description.flags = QV::UIA::WindowDescription::kPositionGiven;
    description.style |= QV::UIA::WindowDescription::kAcceptsDrops;
    if (!frame.open(description))
        return false;
    backend.headlessDragDrop().setWindowRect(frame.getHandle(), {0, 0, width, height});
    return true;
}

// The folder CI keeps: build/artefacts of the checkout.
inline std::filesystem::path artefactFolder()
{
    const auto folder = zt::sourceDir() / "build" / "artefacts";
    std::filesystem::create_directories(folder);
    return folder;
}

// Writes 0xAARRGGBB pixels (rows top-down) as a PNG through Pillow; true
// when the file was written.
inline bool writePng(const std::filesystem::path& png, const uint32_t* pixels, int32_t width, int32_t height)
{
    zt::TempDir work;
    std::vector<uint8_t> rgb;
    rgb.reserve(std::size_t(width) * std::size_t(height) * 3);
    for (int64_t i = 0; i < int64_t(width) * height; ++i) {
        const uint32_t p = pixels[i];
        rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    }
    zt::writeFile(work / "pixels.raw", rgb);
    const auto result = zt::runCommand(python() +
                                       " -c \"import sys\nfrom PIL import Image\n"
                                       "Image.frombytes('RGB', (int(sys.argv[3]), int(sys.argv[4])), "
                                       "open(sys.argv[1], 'rb').read()).save(sys.argv[2])\" '" +
                                       (work / "pixels.raw").string() + "' '" + png.string() + "' " +
                                       std::to_string(width) + " " + std::to_string(height));
    return result.exitCode == 0 && std::filesystem::exists(png);
}

// The toolkit on the headless window layer.
class ToolkitWindowTest : public ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        if (HasFatalFailure())
            return;
        session.start(backend);
        if (HasFatalFailure())
            return;
        application = session.application;
        ASSERT_TRUE(resources.open(1, 1));
    }
    void TearDown() override
    {
        resources.close();
        session.stop();
        QV::UIA::setModalFormActive(false);
        QV::UIA::setKeyboardCaptured(false);
        ToolkitTest::TearDown();
    }

    BManualClock clock{0};
    ScopedClock installedClock{clock};
    platform::headless::HeadlessBackend backend;
    uia_test::LayerSession session;
    uia_test::TestApplication* application = nullptr;
    QV::QGL::ResourceManager resources;
};

} // namespace qgl_test
