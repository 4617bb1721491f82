/*
 * Shows a message box and answers with the code of the pressed button. An installed replacement
 * function takes the whole call; otherwise the integer codes are translated into a request for the
 * platform presenter and its answer is translated back. The replacement is guarded by a mutex and
 * the source of the default title is an atomic, so both can be set while another thread shows a
 * box.
 */
#include "varave/gp/message_box.h"

#include "platform/presenter/message_box_presenter.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace QV::GP {

namespace {

using qv::platform::BoxButton;
using qv::platform::BoxIcon;

std::mutex g_replacementMutex;
MessageBoxReplacement g_replacement;
std::atomic<ApplicationNameSource> g_nameSource{nullptr};

// The order here is what the default index counts into, so a change to a set needs the same change
// in defaultIndexOf. An unknown code gives a single OK button.
std::vector<BoxButton> buttonsOf(int buttons)
{
    switch (buttons) {
    case MessageBoxButtons::okCancel: return {BoxButton::ok, BoxButton::cancel};
    case MessageBoxButtons::yesNo: return {BoxButton::yes, BoxButton::no};
    case MessageBoxButtons::yesNoCancel: return {BoxButton::yes, BoxButton::no, BoxButton::cancel};
    case MessageBoxButtons::retryCancel: return {BoxButton::retry, BoxButton::cancel};
    case MessageBoxButtons::abortRetryIgnore: return {BoxButton::abort, BoxButton::retry, BoxButton::ignore};
    default: return {BoxButton::ok};
    }
}

// Only a later button can be made the default: a code that names the first
// button, a button the set does not show, or no button leaves the first one.
std::size_t defaultIndexOf(int buttons, int defaultButton)
{
    using namespace MessageBoxResult;
    switch (buttons) {
    case MessageBoxButtons::okCancel:
    case MessageBoxButtons::retryCancel:
        return defaultButton == cancel ? 1 : 0;
    case MessageBoxButtons::yesNo:
        return defaultButton == no ? 1 : 0;
    // The buttons are yes, no, cancel, so no gives 1, cancel gives 2 and anything else falls back
    // to yes at 0.
    case MessageBoxButtons::yesNoCancel:
        return defaultButton == no ? 1 : defaultButton == cancel ? 2 : 0;
    case MessageBoxButtons::abortRetryIgnore:
        return defaultButton == retry ? 1 : defaultButton == ignore ? 2 : 0;
    default:
        return 0;
    }
}

BoxIcon iconOf(int icon)
{
    switch (icon) {
    case MessageBoxIcon::error: return BoxIcon::error;
    case MessageBoxIcon::warning: return BoxIcon::warning;
    case MessageBoxIcon::question: return BoxIcon::question;
    case MessageBoxIcon::information: return BoxIcon::information;
    default: return BoxIcon::none;
    }
}

int resultOf(BoxButton button)
{
    switch (button) {
    case BoxButton::cancel: return MessageBoxResult::cancel;
    case BoxButton::yes: return MessageBoxResult::yes;
    case BoxButton::no: return MessageBoxResult::no;
    case BoxButton::abort: return MessageBoxResult::abort;
    case BoxButton::retry: return MessageBoxResult::retry;
    case BoxButton::ignore: return MessageBoxResult::ignore;
    // OK leaves the switch and shares the final return with values outside the enumeration.
    case BoxButton::ok: break;
    }
    return MessageBoxResult::ok;
}

} // namespace

int showMessageBox(std::string_view text, int buttons, int defaultButton, int icon, const char* title)
{
    // The function is copied under the lock and called after its release, so it may show another
    // box or install a different replacement without deadlock.
    MessageBoxReplacement replacement;
    {
        std::lock_guard lock(g_replacementMutex);
        replacement = g_replacement;
    }
    // The replacement gets the arguments as passed, so a null title reaches it without the default
    // filled in.
    if (replacement)
        return replacement(text, buttons, defaultButton, icon, title);

    qv::platform::MessageBoxRequest request;
    request.text = text;
    request.title = title ? title : defaultMessageBoxTitle();
    request.buttons = buttonsOf(buttons);
    request.defaultButton = defaultIndexOf(buttons, defaultButton);
    request.icon = iconOf(icon);

    const auto pressed = qv::platform::messageBoxPresenter()->present(request);
    // With no button pressed the answer is ok, even for a set without an OK button, so a yesNo
    // caller can receive something other than yes or no.
    return pressed ? resultOf(*pressed) : MessageBoxResult::ok;
}

// An empty function brings the presenter back. A call that has already taken its copy finishes
// with the old one.
void setMessageBoxReplacement(MessageBoxReplacement replacement)
{
    std::lock_guard lock(g_replacementMutex);
    g_replacement = std::move(replacement);
}

void setApplicationNameSource(ApplicationNameSource source) noexcept
{
    g_nameSource.store(source);
}

const char* defaultMessageBoxTitle() noexcept
{
    // Loaded once, so the pointer tested is the one called even if another thread changes it. The
    // source must not throw, since this function is noexcept. A missing source and a null name
    // both end at the built-in title.
    if (const ApplicationNameSource source = g_nameSource.load()) {
        if (const char* name = source())
            return name;
    }
    return "Quorvane";
}

} // namespace QV::GP
