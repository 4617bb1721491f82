#include "ui/mainwindow/password_dialog.h"

#include "engine/base/message_box.h"
#include "engine/paths/path.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "varave/gp/message_box.h"

#include <cstring>

void wipeText(std::string& text) noexcept
{
    if (!text.empty()) {
        // Through a volatile pointer, so the stores are not dropped as dead.
        volatile char* bytes = text.data();
        for (std::size_t i = 0; i < text.size(); ++i)
            bytes[i] = 0;
    }
    text.clear();
}

PasswordDialog::PasswordDialog(QV::QGL::ResourceManager* resources, Mode mode)
    : ResourceFormDialog(resources, kFormId, kClosed), mode_(mode)
{
    for (int32_t id : {kPasswordId, kRetypeId})
        if (auto* edit = field(id)) {
            edit->setMaxLength(kMaxPasswordBytes);
            edit->setMasked(true);
        }
    if (mode_ == Mode::enter) {
        for (int32_t id : {kRetypeCaptionId, kRetypeLabelId, kRetypeId, kRetypeFrameId})
            if (QV::QGL::Control* control = form().findControl(id)) {
                control->setVisible(false);
                control->setEnabled(false);
            }
    }
    listenTo(kPasswordId);
    listenTo(kRetypeId);
    listenTo(kOkId);
    listenTo(kCancelId);
    setDefaultButton(kOkId);
}

void PasswordDialog::opened()
{
    // The password is typed at once, without a click into its field.
    beginOpeningEntry(field(kPasswordId));
}

PasswordDialog::~PasswordDialog()
{
    wipeText(password_);
    // The fields' texts go with the form; what they held is overwritten
    // by empty texts first.
    emptyFields();
}

void PasswordDialog::emptyFields()
{
    for (int32_t id : {kPasswordId, kRetypeId})
        if (auto* edit = field(id)) {
            std::string blank(edit->text().size(), '\0');
            edit->setTextString(blank);
            edit->setTextString(std::string());
        }
}

QV::QGL::TextEditControl* PasswordDialog::field(int32_t id) const
{
    return control<QV::QGL::TextEditControl>(id, "TextEdit");
}

bool PasswordDialog::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    if (controlId == kPasswordId || controlId == kRetypeId) {
        // Return in a field: in set mode the first goes on to the retyped
        // one, and the last one is OK, as in the system's dialogs.
        const auto* entry = data ? reinterpret_cast<const QV::QGL::TextEditResult*>(data) : nullptr;
        if (!entry || !entry->key || (entry->key->key & QV::UIA::KeyCode::KeyMask) != QV::UIA::KeyCode::Enter)
            return false;
        QV::QGL::TextEditControl* retype = field(kRetypeId);
        if (mode_ == Mode::set && controlId == kPasswordId && retype)
            retype->beginEdit();
        else
            accept();
        return true;
    }
    if (controlId == kOkId)
        accept();
    else if (controlId == kCancelId)
        finish(kCancel);
    else
        return false;
    return true;
}

void PasswordDialog::accept()
{
    namespace Icon = QV::GP::MessageBoxIcon;
    namespace Buttons = QV::GP::MessageBoxButtons;
    const auto* first = field(kPasswordId);
    const auto* second = field(kRetypeId);
    const std::string empty;
    const std::string& text = first ? first->text() : empty;
    if (mode_ == Mode::set) {
        const std::string& retyped = second ? second->text() : empty;
        if (text != retyped) {
            BMessageBox().show(BString("The two passwords do not match!"), Icon::error, Buttons::ok,
                               QV::GP::MessageBoxResult::ok);
            // Masked, neither text can be told wrong: both are typed again,
            // from the password field, which takes the typing at once.
            emptyFields();
            beginOpeningEntry(field(kPasswordId));
            return;
        }
        if (text.empty() &&
            BMessageBox().show(BString("Leaving this empty will remove your password.\nReally remove the password?"),
                               Icon::question, Buttons::yesNo, QV::GP::MessageBoxResult::yes) !=
                QV::GP::MessageBoxResult::yes) {
            beginOpeningEntry(field(kPasswordId));
            return;
        }
    }
    wipeText(password_);
    utf8ToAnsi(password_, text);
    finish(kOk);
}

bool askScriptPassword(QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* owner, PasswordDialog::Mode mode,
                       std::string& password)
{
    wipeText(password);
    PasswordDialog dialog(resources, mode);
    if (!dialog.runModal(owner, "Enter Password", true) || dialog.result() != PasswordDialog::kOk)
        return false;
    password = dialog.password();
    return true;
}
