#pragma once
// The message box on a desktop: a toolkit dialog with the box's icon, its
// text and a row of buttons, the default one highlighted. A click on a
// button answers it; Enter answers the default button; Escape and the close
// box answer Cancel when the box shows Cancel, OK when OK is its only
// button, and are ignored otherwise (a Yes/No box must be answered).
//
// The program installs it as the process's presenter once the window layer
// runs (platform/presenter). It draws with the fonts of resource set 1.
//
// Threads: present() on the GUI thread (the message-box relay brings other
// threads' boxes there).

#include "platform/presenter/message_box_presenter.h"

#include <optional>

namespace QV::QGL {

class DesktopMessageBoxPresenter final : public qv::platform::MessageBoxPresenter {
public:
    // Nothing when the window layer is not running or the box has no
    // buttons; otherwise the button that closed the box (nothing when it
    // could not be made).
    std::optional<qv::platform::BoxButton> present(const qv::platform::MessageBoxRequest& request) override;
};

// The answer Escape (or the close box) gives a box with these buttons,
// nothing when it gives none.
std::optional<qv::platform::BoxButton> escapeAnswer(const std::vector<qv::platform::BoxButton>& buttons);

} // namespace QV::QGL
