#pragma once
// ModNameDialog ("Enter Name"): asks for a new name of an instrument
// editor module, starting from its current one, typed at once into its
// field and ended with Return as with OK. OK gives 1, Cancel 2;
// closing the window leaves 0, which the opener takes as no change. It
// runs without raising the open-modal-dialog count.
//
// Threads: GUI thread.

#include "app/resource_form_dialog.h"

#include <string>

class ModNameDialog : public ResourceFormDialog {
public:
    enum ControlId : int32_t { kCaptionId = 26, kNameId = 16, kOkId = 29, kCancelId = 30, kFrameId = 18 };
    static constexpr int32_t kFormId = 213;
    static constexpr int32_t kNoChange = 0;
    static constexpr int32_t kOk = 1;
    static constexpr int32_t kCancel = 2;

    // `currentName` in the system code page, or null for a module without
    // a name; the field shows it in UTF-8.
    ModNameDialog(QV::QGL::ResourceManager* resources, const char* currentName);

    // The name field's text (UTF-8).
    std::string name() const;

protected:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // The field takes the keyboard, its name selected; Return there is OK.
    void opened() override;
};

// Runs the dialog over `owner`: the new name, in the system code page as
// `currentName`, when the user chose OK, else false with `name` unchanged.
bool askModuleName(QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* owner, const char* currentName,
                   std::string& name);
