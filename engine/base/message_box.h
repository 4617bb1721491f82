#pragma once
// The engine's message box, callable from any thread.
//
// On the GUI thread a box is shown at once. Another thread hands its box to
// the GUI thread through the message relay and waits for the user's answer:
// one relayed box at a time, the others queue behind it. When the GUI loop
// no longer runs, or the relay has been stopped, a worker gets its button
// set's cancelling answer at once instead of waiting for a box that nobody
// can show.
//
// Codes (icon, button set, default button, answer) are those of
// QV::GP::showMessageBox.
//
// Threads: show from any thread; showNow, showInfoBox, startMessageRelay and
// stopMessageRelay on the GUI thread only. The GUI thread must keep pumping
// its loop while workers wait, and must never wait for a worker that may be
// inside show.

#include "engine/text/bstring.h"
#include "varave/gp/async_events.h"

#include <string>

namespace QV::GP {
class ThreadHandle;
}

class BMessageBox {
public:
    BMessageBox() = default;
    explicit BMessageBox(const BString& caption) : caption(caption) {}

    // Any thread; answers the user's answer (see the file comment for what
    // a worker gets when no box can be shown). The text is UTF-8; a text
    // without text shows an empty box text. A worker's text is copied, so
    // the caller's string need not outlive anything.
    int show(const BString& text, int icon, int buttons, int defaultButton) const;
    // Any thread; never waits for the user. Where show would show the box
    // at once (the GUI thread, no relay), it does so; elsewhere the box is
    // queued to the GUI thread (invokeInGuiThread) and the caller goes on.
    // False when the box could not be shown or queued (no process queue,
    // the relay stopped).
    bool post(const BString& text, int icon, int buttons, int defaultButton) const;
    // GUI thread. The title is the caption, or the default title when the
    // caption has no text or an empty one.
    int showNow(const BString& text, int icon, int buttons, int defaultButton) const;

    // UTF-8; without text or empty gives the default title.
    BString caption;
};

namespace BMessage {

// The command that asks the GUI thread to show the relayed box.
inline constexpr int32_t kShowBoxCommand = 20000;

// The answer that closes a box of the button set without choosing anything:
// Cancel where the set has it, No for Yes/No, Abort for Abort/Retry/Ignore,
// OK otherwise.
int cancellingAnswer(int buttons) noexcept;

// The relay's GUI-thread end.
class AsycnEventManager : public QV::UIA::AsyncEventTarget<QV::UIA::EventTarget> {
public:
    // Code kShowBoxCommand shows the waiting request and answers it (true);
    // any other code is not handled (false).
    bool handleEvent(int32_t code, intptr_t data) override;
};

} // namespace BMessage

// GUI thread, once at start: records the GUI thread and the application name
// (the default title from now on) and opens the relay. When the relay's
// target cannot be made, boxes are shown on the calling thread instead.
void startMessageRelay(const QV::GP::ThreadHandle& guiThread, std::string applicationName);
// GUI thread, once at exit: closes the relay. Workers waiting in it get their
// cancelling answer; later workers get it at once. The default title goes
// back to the platform library's.
void stopMessageRelay();

// GUI thread: the body of a closure that worker code queues to tell the user
// something: shows the text with OK alone, no icon and the default title.
void showInfoBox(const std::string& text);
