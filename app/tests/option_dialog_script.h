#pragma once
// Scripts an option dialog for the shell's tests: steps run one per timer
// tick on the GUI thread, each given the dialog that is showing and its form
// as the dialog's own form class.

#include "app/option_dialogs.h"
#include "app/tests/dialog_script.h"

#include <functional>

namespace apptest {

template <class FormType>
class OptionDialogScript : public DialogScript<OptionDialog> {
public:
    using Step = std::function<void(OptionDialog&, FormType&)>;

    void then(Step step)
    {
        DialogScript<OptionDialog>::then(
            [step = std::move(step)](OptionDialog& dialog) { step(dialog, static_cast<FormType&>(dialog.form())); });
    }
};

} // namespace apptest
