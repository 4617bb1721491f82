/*
 * Builds a small fixed-size form of text labels with one OK button and runs it as a modal dialog.
 * The form's constructor gathers the values once, so the labels do not change while the dialog is
 * up. A press of the button and a plain Return key both end in onControlEvent, which calls onEnd,
 * and the dialog has bound that callback to its own close(). During the modal run a file-level
 * pointer names the dialog in progress.
 */
#include "app/about_dialog.h"

#include "app/app_module.h"
#include "app/dialog_controls.h"

#include "engine/import/sample_import_library.h"
#include "ui/toolkit/label_control.h"
#include "ui/window/app_module.h"
#include "ui/window/return_key.h"
#include "varave/gp/registry.h"

namespace {

ZantrelAboutDialog* gRunningAbout = nullptr;

constexpr int32_t kAboutWidth = 360;
constexpr int32_t kAboutHeight = 200;

} // namespace

std::string processorLine(bool sse, bool sse2, bool sse3)
{
    std::string features;
    for (const auto& [present, name] : {std::pair{sse, "SSE, "}, std::pair{sse2, "SSE2, "}, std::pair{sse3, "SSE3, "}})
        if (present)
            features += name;
    if (features.empty())
        return "x64";
    // Each name brings its own trailing comma and space, so the last two characters are cut: sse
    // and sse2 give "SSE, SSE2, " and then "SSE, SSE2". The empty case has already returned, so
    // size() - 2 cannot wrap.
    features.resize(features.size() - 2);
    return "x64 (" + features + ")";
}

ZantrelAboutForm::ZantrelAboutForm()
{
    using namespace dialogcontrols;
    setBackgroundMode(kBackgroundColour);
    setBackgroundColour(kPanelColour);
    Form::setSize(kAboutWidth, kAboutHeight);
    std::string version;
    QV::UIA::OSModule().getFileVersion(version);
    std::string user;
    QV::GP::readRegistryString("UserName", "", user, 0);
    __builtin_cpu_init();
    const std::string processor = processorLine(__builtin_cpu_supports("sse"), __builtin_cpu_supports("sse2"),
                                                __builtin_cpu_supports("sse3"));
    addText(*this, kTitleId, {12, 12, kAboutWidth - 12, 30}, kProductName);
    addText(*this, kVersionId, {12, 36, kAboutWidth - 12, 52}, version);
    addText(*this, kUserNameId, {12, 58, kAboutWidth - 12, 74}, user);
    addText(*this, kProcessorId, {12, 80, kAboutWidth - 12, 96}, processor);
    addText(*this, kImportLibraryVersionId, {12, 102, kAboutWidth - 12, 118}, sampleImportLibraryVersion());
    addButton(*this, kCloseId, {kAboutWidth - 112, kAboutHeight - 34, kAboutWidth - 12, kAboutHeight - 12}, "OK",
              false, this);
}

std::string ZantrelAboutForm::text(int32_t id)
{
    auto* label = dynamic_cast<QV::QGL::LabelControl*>(findControl(id));
    return label ? label->text() : std::string();
}

bool ZantrelAboutForm::handleEvent(int32_t code, intptr_t data)
{
    // The base form sees the event first; Return acts as the button only when nothing there has
    // used it.
    if (QV::QGL::Form::handleEvent(code, data))
        return true;
    if (!QV::UIA::isPlainReturnKeyDown(code, data))
        return false;
    return onControlEvent(kCloseId, QV::QGL::kValueChangedEvent, 0);
}

bool ZantrelAboutForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (controlId != kCloseId || code != QV::QGL::kValueChangedEvent)
        return false;
    if (onEnd)
        onEnd();
    return true;
}

ZantrelAboutDialog::ZantrelAboutDialog(QV::QGL::ResourceManager* resources)
{
    setResourceManager(resources);
    form_.onEnd = [this] { close(); };
}

ZantrelAboutDialog* ZantrelAboutDialog::running() noexcept { return gRunningAbout; }

bool ZantrelAboutDialog::runModal(QV::UIA::WindowBase* owner)
{
    if (!openForm(form_, -1))
        return false;
    QV::UIA::WindowDescription description = dialogcontrols::modalDescription(owner, 136, kProductName);
    // The previous pointer is kept and put back after the run, so when a nested about dialog ends,
    // running() names the outer one again, or null when there was none.
    outer_ = gRunningAbout;
    gRunningAbout = this;
    const bool ran = createWindow(description);
    gRunningAbout = outer_;
    return ran;
}

void showAboutDialog(QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* owner)
{
    if (!owner)
        return;
    ZantrelAboutDialog dialog(resources);
    dialog.runModal(owner);
}
