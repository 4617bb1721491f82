#include "app/mod_name_dialog.h"

#include "engine/text/bstring.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "varave/gp/text_encoding.h"

ModNameDialog::ModNameDialog(QV::QGL::ResourceManager* resources, const char* currentName)
    : ResourceFormDialog(resources, kFormId, kNoChange)
{
    if (auto* field = control<QV::QGL::TextEditControl>(kNameId, "TextEdit")) {
        std::string text;
        if (currentName)
            ansiToUtf8(text, currentName);
        field->setTextString(text);
    }
    listenTo(kNameId);
    listenTo(kOkId);
    listenTo(kCancelId);
    setDefaultButton(kOkId);
}

void ModNameDialog::opened()
{
    beginOpeningEntry(control<QV::QGL::TextEditControl>(kNameId, "TextEdit"));
}

std::string ModNameDialog::name() const
{
    const auto* field = control<QV::QGL::TextEditControl>(kNameId, "TextEdit");
    return field ? field->text() : std::string();
}

bool ModNameDialog::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    if (controlId == kNameId) {
        const auto* entry = data ? reinterpret_cast<const QV::QGL::TextEditResult*>(data) : nullptr;
        if (!entry || !entry->key || (entry->key->key & QV::UIA::KeyCode::KeyMask) != QV::UIA::KeyCode::Enter)
            return false;
        finish(kOk);
    } else if (controlId == kOkId)
        finish(kOk);
    else if (controlId == kCancelId)
        finish(kCancel);
    else
        return false;
    return true;
}

bool askModuleName(QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* owner, const char* currentName,
                   std::string& name)
{
    ModNameDialog dialog(resources, currentName);
    if (!dialog.runModal(owner, "Enter Name", false) || dialog.result() != ModNameDialog::kOk)
        return false;
    // Back in the code page the name came in: stored as typed, an accented
    // name would read back as two characters on the next opening.
    name = QV::GP::makeEncodedString(dialog.name(), QV::GP::kEncodingSystemAnsi);
    return true;
}
