#pragma once
// The main window's resource-form dialogs under test: a form manager with
// a real engine on the headless window layer, message boxes answered by a
// script, and the clicks, window closing and screenshots the tests need.

#include "app/resource_form_dialog.h"
#include "app/tests/app_test_support.h"
#include "app/tests/dialog_script.h"

#include "platform/presenter/message_box_presenter.h"
#include "platform/window/window_styles.h"

#include "ui/window/window_impl.h"

#include <memory>
#include <optional>

namespace apptest {

class ResourceDialogTest : public FormManagerTest {
protected:
    using Script = DialogScript<ResourceFormDialog>;

    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        scopedPresenter.emplace(presenter);
        make();
    }
    void TearDown() override
    {
        scopedPresenter.reset();
        FormManagerTest::TearDown();
    }
    // A click in the middle of the form's control.
    static void press(ResourceFormDialog& dialog, int32_t id)
    {
        const QV::GP::Rect at = dialog.form().findControl(id)->rect();
        qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    }
    void closeByWindow(ResourceFormDialog& dialog)
    {
        backend.windows().sendMessage(dialog.getHandle(), platform::window::WM_CLOSE, 0, 0);
    }
    void screenshot(const char* name)
    {
        const auto& frame = backend.queue().lastFrame();
        qgl_test::writePng(qgl_test::artefactFolder() / name, frame.pixels.data(), frame.width, frame.height);
    }
    std::string titleOf(ResourceFormDialog& dialog) { return backend.windows().getWindowText(dialog.getHandle()); }

    std::shared_ptr<qv::platform::HeadlessPresenter> presenter;
    std::optional<qv::platform::ScopedMessageBoxPresenter> scopedPresenter;
};

} // namespace apptest
