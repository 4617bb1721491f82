#pragma once
// The about dialog: the program's file version, the application title, the
// registered user ("UserName", empty when unset), the processor line ("x64"
// and the SSE levels present) and the import library's file version (empty
// when the library is not loaded). Control 3 closes it.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/dialog.h"
#include "ui/toolkit/form.h"

#include <functional>
#include <string>

namespace QV::QGL {
class ResourceManager;
}
namespace QV::UIA {
class WindowBase;
}

// "x64", then the SSE levels present in parentheses: "x64 (SSE, SSE2)".
std::string processorLine(bool sse, bool sse2, bool sse3);

class ZantrelAboutForm : public QV::QGL::Form, private QV::QGL::ControlListener {
public:
    enum ControlId : int32_t {
        kCloseId = 3,
        kVersionId = 4,
        kUserNameId = 5,
        kProcessorId = 9,
        kTitleId = 13,
        kImportLibraryVersionId = 16,
    };
    ZantrelAboutForm();
    std::string text(int32_t id);
    std::function<void()> onEnd;
    // Return is its OK button, as in the program's other dialogs.
    bool handleEvent(int32_t code, intptr_t data) override;

private:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
};

class ZantrelAboutDialog : public QV::QGL::Dialog {
public:
    explicit ZantrelAboutDialog(QV::QGL::ResourceManager* resources);
    ZantrelAboutForm& form() noexcept { return form_; }
    static ZantrelAboutDialog* running() noexcept;
    bool runModal(QV::UIA::WindowBase* owner);

private:
    ZantrelAboutForm form_;
    ZantrelAboutDialog* outer_ = nullptr;
};

// Shows the dialog modally over `owner`; nothing without an owner.
void showAboutDialog(QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* owner);
