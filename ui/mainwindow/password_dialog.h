#pragma once
// PasswordDialog ("Enter Password"): asks for a script slot's password.
// In enter mode it takes the password that unlocks a protected slot; in set
// mode the new password twice, both fields left empty removing it (after a
// question). The dialog neither stores nor checks a password: it hands the
// typed text, in the system code page, to the opener, which gives it to the
// engine. OK gives 1, Cancel 2; closing the window leaves 0, which openers
// take as cancel. The password field takes the typing as the dialog opens,
// and again when OK was refused (two different texts are both emptied);
// Return there is OK (in set mode it goes on to the retyped field first).
//
// The text is at most kMaxPasswordBytes bytes, and the dialog wipes its
// copies when it goes.
//
// Threads: GUI thread.

#include "app/resource_form_dialog.h"

#include <string>

namespace QV::QGL {
class TextEditControl;
}

class PasswordDialog : public ResourceFormDialog {
public:
    enum ControlId : int32_t {
        kPasswordCaptionId = 26,
        kPasswordId = 16,
        kRetypeCaptionId = 27,
        kRetypeLabelId = 28,
        kRetypeId = 17,
        kRetypeFrameId = 19,
        kOkId = 29,
        kCancelId = 30,
    };
    enum class Mode { set = 0, enter = 1 };
    static constexpr int32_t kFormId = 110;
    static constexpr int32_t kClosed = 0;
    static constexpr int32_t kOk = 1;
    static constexpr int32_t kCancel = 2;
    static constexpr uint32_t kMaxPasswordBytes = 255;

    PasswordDialog(QV::QGL::ResourceManager* resources, Mode mode);
    ~PasswordDialog() override;

    Mode mode() const noexcept { return mode_; }
    // The password OK accepted, in the system code page ("" before OK).
    const std::string& password() const noexcept { return password_; }

protected:
    void opened() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    QV::QGL::TextEditControl* field(int32_t id) const;
    void accept();
    // Empties both fields, overwriting what they held first.
    void emptyFields();

    Mode mode_;
    std::string password_;
};

// Runs the dialog over `owner` titled "Enter Password": true with the text
// in `password` when the user chose OK, else false with it empty.
bool askScriptPassword(QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* owner, PasswordDialog::Mode mode,
                       std::string& password);

// Overwrites the string's bytes before emptying it, so no secret lingers in
// freed memory.
void wipeText(std::string& text) noexcept;
