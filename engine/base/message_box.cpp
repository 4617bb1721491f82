#include "engine/base/message_box.h"

#include "engine/base/gui_calls.h"

#include "varave/gp/critical_section.h"
#include "varave/gp/error_handler.h"
#include "varave/gp/message_box.h"
#include "varave/gp/thread.h"

#include <atomic>
#include <mutex>
#include <new>
#include <string_view>

namespace {

namespace Buttons = QV::GP::MessageBoxButtons;
namespace Result = QV::GP::MessageBoxResult;

// How often a waiting worker looks whether the relay or the GUI loop has
// gone away. Only a worker whose box can no longer be shown waits this long.
constexpr int32_t kCheckIntervalMs = 20;

enum RelayState { kNotStarted, kRunning, kStopped };
// The request slot: empty, posted and waiting for the GUI thread, or taken
// by the GUI thread (which will answer it).
enum RequestState { kEmpty, kPosted, kTaken };

struct Relay {
    std::atomic<int> state{kNotStarted};
    std::atomic<uint32_t> guiThreadId{0};
    std::atomic<int32_t> targetId{0};
    BMessage::AsycnEventManager* target = nullptr;
    std::atomic<int> workersInside{0};

    std::mutex titleMutex;
    std::string defaultTitle; // empty: the platform library's default

    QV::GP::Event free; // signalled while no request is pending
    QV::GP::Event done; // signalled when the GUI thread answered

    std::atomic<int> request{kEmpty};
    const BMessageBox* box = nullptr;
    BString text;
    int icon = 0;
    int buttons = 0;
    int defaultButton = 0;
    int answer = 0;
};

Relay& relay()
{
    static Relay instance;
    return instance;
}

uint32_t currentThreadId() noexcept
{
    QV::GP::ThreadHandle self;
    self.setToCurrentThread();
    return self.id();
}

// True once no relayed box can be shown any more.
bool relayClosed(const Relay& r) noexcept
{
    return r.state.load() != kRunning || !QV::UIA::asyncEventsRunning();
}

} // namespace

int BMessage::cancellingAnswer(int buttons) noexcept
{
    switch (buttons) {
    case Buttons::okCancel:
    case Buttons::yesNoCancel:
    case Buttons::retryCancel: return Result::cancel;
    case Buttons::yesNo: return Result::no;
    case Buttons::abortRetryIgnore: return Result::abort;
    default: return Result::ok;
    }
}

int BMessageBox::showNow(const BString& text, int icon, int buttons, int defaultButton) const
{
    std::string title = caption.isNull() ? std::string() : std::string(caption.text());
    if (title.empty()) {
        Relay& r = relay();
        std::lock_guard lock(r.titleMutex);
        title = r.defaultTitle;
    }
    return QV::GP::showMessageBox(text.isNull() ? std::string_view() : std::string_view(text.text()), buttons,
                                  defaultButton, icon, title.empty() ? nullptr : title.c_str());
}

namespace {

// Boxes are shown on the calling thread: it is the GUI thread, or no relay
// can carry them there.
bool showsOnCallingThread(const Relay& r) noexcept
{
    const int state = r.state.load();
    return state == kNotStarted || (state == kRunning && r.targetId.load() == 0)
        || currentThreadId() == r.guiThreadId.load();
}

} // namespace

bool BMessageBox::post(const BString& text, int icon, int buttons, int defaultButton) const
{
    Relay& r = relay();
    if (showsOnCallingThread(r)) {
        showNow(text, icon, buttons, defaultButton);
        return true;
    }
    if (relayClosed(r))
        return false;
    return invokeInGuiThread([box = *this, copy = std::string(text.isNull() ? "" : text.text()), icon, buttons,
                              defaultButton] { box.showNow(BString(copy.c_str()), icon, buttons, defaultButton); });
}

int BMessageBox::show(const BString& text, int icon, int buttons, int defaultButton) const
{
    Relay& r = relay();
    if (showsOnCallingThread(r))
        return showNow(text, icon, buttons, defaultButton);
    if (relayClosed(r))
        return BMessage::cancellingAnswer(buttons);

    // Counted before the state is read again: stopMessageRelay either sees
    // this worker and waits for it to leave, or the worker sees the relay
    // stopped and never touches its events.
    r.workersInside.fetch_add(1);
    struct Leave {
        std::atomic<int>& inside;
        ~Leave() { inside.fetch_sub(1); }
    } leave{r.workersInside};
    if (relayClosed(r))
        return BMessage::cancellingAnswer(buttons);

#ifndef NDEBUG
    // The thread that runs the GUI loop would wait here for itself.
    if (currentThreadId() == QV::UIA::asyncEventThreadId())
        QV::GP::assertionFailed(__FILE__, __LINE__, "the GUI loop's thread asked the message relay for a box");
#endif

    while (!r.free.waitFor(kCheckIntervalMs)) {
        if (relayClosed(r))
            return BMessage::cancellingAnswer(buttons);
    }
    if (relayClosed(r)) {
        r.free.set();
        return BMessage::cancellingAnswer(buttons);
    }

    r.box = this;
    r.text = text;
    r.icon = icon;
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    r.request.store(kPosted);
    QV::UIA::postCommand(r.targetId.load(), BMessage::kShowBoxCommand);

    for (;;) {
        if (r.done.waitFor(kCheckIntervalMs))
            break;
        int posted = kPosted;
        // Withdraw the request unless the GUI thread has taken it; once
        // taken it will be answered.
        if (relayClosed(r) && r.request.compare_exchange_strong(posted, kEmpty)) {
            r.free.set();
            return BMessage::cancellingAnswer(buttons);
        }
    }
    const int answer = r.answer;
    r.request.store(kEmpty);
    r.free.set();
    return answer;
}

bool BMessage::AsycnEventManager::handleEvent(int32_t code, intptr_t)
{
    if (code != kShowBoxCommand)
        return false;
    Relay& r = relay();
    int posted = kPosted;
    // A request withdrawn by its worker, or one already answered, is not
    // shown again.
    if (!r.request.compare_exchange_strong(posted, kTaken))
        return true;
    r.answer = r.box->showNow(r.text, r.icon, r.buttons, r.defaultButton);
    r.done.set();
    return true;
}

void startMessageRelay(const QV::GP::ThreadHandle& guiThread, std::string applicationName)
{
    Relay& r = relay();
    {
        std::lock_guard lock(r.titleMutex);
        r.defaultTitle = std::move(applicationName);
    }
    r.guiThreadId.store(guiThread.id());
    r.free.create();
    r.done.create();
    r.request.store(kEmpty);
    r.free.set();
    if (!r.target) {
        r.target = new (std::nothrow) BMessage::AsycnEventManager();
        if (r.target && r.target->targetId() == 0) {
            delete r.target;
            r.target = nullptr;
        }
    }
    r.targetId.store(r.target ? r.target->targetId() : 0);
    r.state.store(kRunning);
}

void stopMessageRelay()
{
    Relay& r = relay();
    r.state.store(kStopped);
    // Waiting workers notice within one check interval and leave; none can
    // be inside a box, since boxes are shown on this thread.
    while (r.workersInside.load() != 0)
        QV::GP::sleep(1);
    delete r.target;
    r.target = nullptr;
    r.targetId.store(0);
    r.done.close();
    r.free.close();
    std::lock_guard lock(r.titleMutex);
    r.defaultTitle.clear();
}

void showInfoBox(const std::string& text)
{
    QV::GP::showMessageBox(text, Buttons::ok, Result::noDefault, QV::GP::MessageBoxIcon::none, nullptr);
}
