/*
 * Drives the GUI thread's message loop and carries a quit from request to end. requestQuit sets
 * quit_ and posts a command; handleEvent puts the quit query to itself, then either closes the
 * main window or withdraws the quit; runLoop looks at quit_ after each dispatched message. The
 * platform back end is fetched anew on each use, and without one the loop returns at once. Apart
 * from quitting, setMenuBar rebuilds the accelerator table from the menu tree and parseCommandLine
 * replays the stored process arguments.
 */
#include "ui/window/application.h"

#include "ui/window/app_module.h"
#include "ui/window/command_line.h"
#include "ui/window/screens.h"
#include "ui/window/window_base.h"
#include "ui/window/window_platform.h"

#include <deque>

namespace QV::UIA {

namespace pw = platform::window;

const char* hostKindName(int32_t hostKind) noexcept
{
    switch (hostKind) {
    case 1:
        return "Standalone";
    case 2:
        return "VST";
    case 5:
        return "AU";
    case 8:
        return "AAX";
    default:
        return "undefined";
    }
}

Application::Application()
    : accelerators_(std::make_unique<AcceleratorManagerImplMap>()), timers_(kBaseTickMilliseconds)
{
}

Application::~Application() = default;

// Goes through the virtual handleWindowEvent, so an override there sees these events too. The
// window it gets is null before setMainWindow and after an accepted quit.
bool Application::send(int32_t code, intptr_t data) { return handleWindowEvent(code, data, mainWindow_); }

bool Application::handleWindowEvent(int32_t code, intptr_t data, WindowBase*) { return handleEvent(code, data); }

void Application::afterPaint(WindowBase*) {}

bool Application::onStart()
{
    refreshScreens();
    return true;
}

void Application::onExit(bool) { markScreenListStale(); }

const char* Application::hostTypeName() const { return "Standalone"; }

bool Application::handleEvent(int32_t code, intptr_t data)
{
    // The code is tested first because data is an address of a 32-bit command only for command
    // events; other events may carry anything there.
    if (code != kCommandEvent || data == 0 || *reinterpret_cast<const int32_t*>(data) != kQuitCommand)
        return false;
    uint8_t allowed = 1;
    // A virtual call, so a derived class's override answers the query. This version returns false
    // for it and leaves the byte at 1, which counts as consent.
    handleEvent(kQuitQueryEvent, reinterpret_cast<intptr_t>(&allowed));
    if (!allowed) {
        // Refused ("save changes?" answered Cancel): a quit already under way
        // through requestQuit is called off, or the loop would still end.
        if (quit_) {
            quit_ = false;
            if (pw::Backend* backend = windowPlatform())
                backend->messages().withdrawQuit();
        }
        return true;
    }
    // The member is cleared before close() runs, so a second quit command arriving during the
    // close finds no window and cannot close it twice.
    WindowBase* window = mainWindow_;
    mainWindow_ = nullptr;
    quit_ = true;
    if (window)
        window->close();
    return true;
}

void Application::requestQuit()
{
    quit_ = true;
    pw::Backend* backend = windowPlatform();
    if (!backend)
        return;
    const pw::WindowHandle window = mainWindow_ ? mainWindow_->getHandle() : pw::kNoWindow;
    // Without a window to take the quit command nobody could ask the quit
    // query, and the loop might wait for a message that never comes.
    if (window == pw::kNoWindow || !backend->messages().postMessage(window, pw::WM_COMMAND, kQuitCommand, 0))
        backend->messages().postQuitMessage(0);
}

int Application::runLoop()
{
    pw::Backend* backend = windowPlatform();
    if (!backend)
        return 0;
    pw::MessageQueue& queue = backend->messages();
    pw::Message message;
    for (;;) {
        // Zero is the quit message and ends the loop; a negative result is a failed fetch, which
        // leaves nothing to dispatch.
        const int result = queue.getMessage(message);
        if (result == 0)
            break;
        if (result < 0)
            continue;
        if (message.id >= pw::WM_USER && message.id <= 0x7FFF)
            timers_.checkStarvation();
        queue.translateMessage(message);
        queue.dispatchMessage(message);
        // Tested after the dispatch, because the handler just run may have set the flag or, on a
        // refusal, cleared it.
        if (quit_)
            queue.postQuitMessage(0);
    }
    return 0;
}

void Application::setMenuBar(const HMenuBar& bar)
{
    menuBar_ = bar;
    // Emptied before the back end is looked up, so codes of the previous bar never outlive it,
    // even when the new one cannot be walked.
    accelerators_->clear();
    pw::Backend* backend = windowPlatform();
    if (!backend)
        return;
    pw::MenuStore& menus = backend->menus();
    // A queue gives the breadth-first order. With File and Edit on the bar and Recent inside File,
    // the visits are bar, File, Edit, Recent, so a code in Recent replaces the same code in Edit.
    std::deque<pw::MenuHandle> walk{bar.handle()};
    while (!walk.empty()) {
        const pw::MenuHandle menu = walk.front();
        walk.pop_front();
        const int32_t count = menus.getMenuItemCount(menu);
        for (int32_t position = 0; position < count; ++position) {
            pw::MenuItemInfo info;
            info.mask = pw::MIIM_FTYPE | pw::MIIM_DATA | pw::MIIM_SUBMENU | pw::MIIM_ID;
            if (!menus.getMenuItemInfo(menu, static_cast<uint32_t>(position), true, info))
                continue;
            if (info.subMenu != pw::kNoMenu)
                walk.push_back(info.subMenu);
            else if (info.type == pw::MFT_STRING && info.data != 0)
                accelerators_->set(static_cast<uint32_t>(info.data), static_cast<int32_t>(info.id));
        }
    }
}

void Application::parseCommandLine(CommandLineInfo& info) const
{
    const std::vector<std::string>& arguments = processArguments();
    // Index 0 is the program's name. For {"app", "-p", "a.txt"} the calls are ("p", true, false)
    // and ("a.txt", false, true). A refused argument does not stop the later ones, and with the
    // name alone parseParam is never called.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool isSwitch = !argument.empty() && argument[0] == '-';
        info.parseParam(isSwitch ? argument.substr(1) : argument, isSwitch, i + 1 == arguments.size());
    }
}

void runMessageLoop()
{
    if (Application* application = getApplication())
        application->runLoop();
}

} // namespace QV::UIA
