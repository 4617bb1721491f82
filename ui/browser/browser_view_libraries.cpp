/*
 * Runs the browser's library tab: a list of content libraries above an instrument navigator, split
 * by a draggable separator. buildForm looks the controls up and listens to them; onControlEvent
 * then turns their events into adding a library, refreshing, toggling the navigator or moving the
 * separator. Layout goes through arrangePanes, which reads the separator's position and the
 * browserViewLibs_InfoVisible preference, so code that changes either calls it afterwards. A timer
 * tick refills the navigator's rows periodically while it is shown. The function that reads a
 * library's descriptor sits in a replaceable slot that addLibrary uses.
 */
#include "ui/browser/browser_view_libraries.h"

#include "ui/browser/browser_files_frame.h"
#include "ui/browser/browser_libraries.h"
#include "ui/browser/instrument_navigator.h"

#include "app/file_dialog.h"
#include "database/scan_folders.h"
#include "engine/settings/content_libraries.h"
#include "engine/settings/preferences.h"
#include "services/engine/content_product_service.h"
#include "ui/controls/draggable_separator.h"
#include "ui/controls/timer_tick_relay.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/switch_control.h"

#include "varave/gp/clock.h"
#include "varave/gp/message_box.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <new>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int32_t kLibrariesViewTickMs = 40;

uint32_t readWithProductService(const BPath& descriptor, std::vector<InstalledContentProduct>& out)
{
    return QV::PA::descriptorContentProducts(descriptor.toFileName().fullPath(), out);
}

// The static inside the function is set up on first use, so the slot already holds the default
// reader whichever caller comes first.
LibraryDescriptorReader& descriptorReaderSlot()
{
    static LibraryDescriptorReader reader = &readWithProductService;
    return reader;
}

void placeLibrariesPane(QV::QGL::Control* control, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (control)
        control->setRect({left, top, right, bottom});
}

// Keeps the height: the bottom is worked out from the new top, so a separator at 300 to 306 moved
// to 320 ends at 326.
void moveLibrariesSeparator(QV::QGL::Control& control, int32_t top)
{
    QV::GP::Rect r = control.rect();
    const int32_t h = r.height();
    r.top = top;
    r.bottom = top + h;
    control.setRect(r);
}

// The extension after the last '.' of the file name, upper-cased; empty
// without a dot.
std::string upperExtension(const BPath& path)
{
    const std::string name = fs::path(path.toFileName().fullPath()).filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    // Only the last dot counts: "a.b.zqm" gives "ZQM". A name ending in a dot gives an empty
    // string, the same as a name without one.
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return extension;
}

// Strips trailing slashes but leaves at least one character, so "/a/b//" becomes "/a/b" and the
// root "/" stays as it is.
std::string chosenFolderText(const BPath& folder)
{
    std::string text = folder.toFileName().fullPath();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Drops the cached copy ("<name>_info.zqc") of a library's description and
// reads the description again, which builds the cache anew.
void refreshLibrary(const ContentLibrary& library)
{
    // Only ids from 1 to kLastNumberedLibraryId, both included, are refreshed; other libraries
    // keep their cache.
    if (library.id() < 1 || library.id() > kLastNumberedLibraryId)
        return;
    BPath info;
    if (!library.infoFilePath(info))
        return;
    const std::string file = info.toFileName().fullPath();
    // The overloads taking an error code report failure instead of throwing, so one unreadable
    // library does not stop the refresh of the rest.
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return;
    fs::path cache(file);
    cache.replace_extension(".zqc");
    // The result is ignored because a cache that does not exist yet is a normal case. The removal
    // has to come before the read below, which is what rebuilds the cache.
    fs::remove(cache, error);
    (void)library.readInfoText("LibName.txt");
}

} // namespace

// An empty function restores the default reader, so the slot never holds an uncallable one.
void setLibraryDescriptorReader(LibraryDescriptorReader reader)
{
    descriptorReaderSlot() = reader ? std::move(reader) : LibraryDescriptorReader(&readWithProductService);
}

const LibraryDescriptorReader& libraryDescriptorReader() { return descriptorReaderSlot(); }

// --- BrowserViewLibraries -----------------------------------------------------------------

QV::QGL::Form* BrowserViewLibraries::create() { return new (std::nothrow) BrowserViewLibraries; }

BrowserLibraries* BrowserViewLibraries::list() const noexcept { return listHost_ ? listHost_->list() : nullptr; }

QV::QGL::Control* BrowserViewLibraries::upperSeparator() const { return separator_; }

// Runs in two parts: the timer is set on each build of a form that is not open, while the lookup
// and wiring of the controls happen once, guarded by built_.
void BrowserViewLibraries::buildForm()
{
    if (isOpen())
        return;
    BrowserView::buildForm();
    // A close drops the timers: every build sets the tick again.
    if (!Form::findControl(TimerTickRelay::kId))
        addControl(std::make_unique<TimerTickRelay>(
            [this](intptr_t tick) { handleEvent(QV::QGL::kTimerTickEvent, tick); }));
    if (QV::QGL::Control* relay = Form::findControl(TimerTickRelay::kId))
        addTimer(relay, 1, kLibrariesViewTickMs);
    // Without this guard a second build would register the view as a listener again and restart
    // the navigator's period.
    if (built_)
        return;
    built_ = true;
    listHost_ = dynamic_cast<BrowserLibrariesSFC*>(Form::findControl(kListHost));
    navigatorHost_ = dynamic_cast<InstrumentNavigatorSFCtrl*>(Form::findControl(kNavigatorHost));
    separator_ = Form::findControl(kSeparator);
    refresh_ = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kRefreshButton));
    addButton_ = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kAddButton));
    toggle_ = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kNavigatorToggle));
    for (QV::QGL::Control* c : std::initializer_list<QV::QGL::Control*>{listHost_, navigatorHost_, separator_, refresh_,
                                                                          addButton_, toggle_})
        if (c)
            c->addListener(this);
    if (auto* grip = dynamic_cast<DraggableSeparator*>(separator_))
        grip->setPicture(kSeparatorPicture);
    frame_ = Form::findControl(kListFrame);
    if (BrowserLibraries* libraries = list())
        libraries->setOwnerView(this);
    row1_[0] = addButton_;
    row1Count_ = 1;
    setTrailingControl(toggle_);
    recordHeaderRows();
    // The handler is a plain function with an untyped owner, so the view passes itself and
    // navigatorClosed casts it back.
    if (navigatorHost_)
        if (InstrumentNavigator* navigator = navigatorHost_->navigator())
            navigator->setCloseHandler(&BrowserViewLibraries::navigatorClosed, this);
    navigatorStartUs_ = currentClock().nowMicros();
    arrangePanes();
}

void BrowserViewLibraries::navigatorClosed(void* owner)
{
    if (auto* view = static_cast<BrowserViewLibraries*>(owner))
        view->toggleNavigator();
}

// The separators are restored first because arrangePanes derives the list's and navigator's
// heights from the separator's position.
void BrowserViewLibraries::initView()
{
    restoreSeparators();
    arrangePanes();
    if (BrowserLibraries* libraries = list())
        libraries->rebuild();
}

// Lays out the panes from the form's size, the separator's top and the visibility preference. The
// refresh button's bottom edge sets where the list starts, so without that button nothing is
// placed.
void BrowserViewLibraries::arrangePanes()
{
    if (!refresh_)
        return;
    const int32_t w = width();
    const int32_t h = height();
    // Leaves at least 64 pixels below the list's top and 72 below the separator. With a height of
    // 600 and a separator 6 high, its top may be at most 600 - 6 - 72 = 522.
    if (separator_ && listHost_)
        clampSeparatorTop(*separator_, listHost_->rect().top + 64,
                          h + separator_->rect().top - separator_->rect().bottom - 72);
    const bool show = gPreferences.browserViewLibs_InfoVisible;
    if (toggle_)
        toggle_->setValue(show ? 1 : 0);
    if (navigatorHost_ && navigatorHost_->isVisible() != show) {
        if (separator_)
            separator_->setVisible(show);
        navigatorHost_->setVisible(show);
    }
    // With a visible separator at 400 the list ends at 398; with it hidden the list runs down to 8
    // pixels above the form's bottom.
    const bool separated = separator_ && separator_->isVisible();
    const int32_t top = refresh_->rect().bottom + 3;
    const int32_t bottom = separated ? separator_->rect().top - 2 : h - 8;
    placeLibrariesPane(listHost_, 8, top, w - 5, bottom);
    if (separator_) {
        const QV::GP::Rect s = separator_->rect();
        separator_->setRect({s.left, s.top, s.left + w - 13, s.bottom});
    }
    // The frame lies 2 pixels outside the list on all four sides.
    placeLibrariesPane(frame_, 6, top - 2, w - 3, bottom + 2);
    if (navigatorHost_ && separator_)
        placeLibrariesPane(navigatorHost_, 6, separator_->rect().bottom, w - 5 + 2, h - 6);
}

void BrowserViewLibraries::setSize(int32_t newWidth, int32_t newHeight)
{
    BrowserView::setSize(newWidth, newHeight);
    // A size set before the controls have been looked up is only stored by the base; buildForm
    // arranges the panes itself later.
    if (built_)
        arrangePanes();
}

bool BrowserViewLibraries::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent) {
        const int64_t now = currentClock().nowMicros();
        // Ticks come every 40 ms, but the rows are refilled only once kNavigatorPeriodMs has
        // passed; the clock counts microseconds, hence the factor 1000.
        if (now - navigatorStartUs_ >= kNavigatorPeriodMs * 1000) {
            if (navigatorHost_ && navigatorHost_->isVisible() && isShown())
                if (InstrumentNavigator* navigator = navigatorHost_->navigator())
                    navigator->fillRows();
            // The period restarts even when the navigator was hidden, so one shown again waits for
            // the current period to end. The tick still goes on to the base class.
            navigatorStartUs_ = now;
        }
    }
    return BrowserView::handleEvent(code, data);
}

bool BrowserViewLibraries::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // Focus and edit-start events also arrive from the buttons; dropped here, they cannot set off
    // a button's action below.
    if (code == QV::QGL::kEditStartEvent || code == BrowserView::kFocusMovedEvent)
        return false;
    switch (controlId) {
    case kSeparator: {
        const auto* grip = dynamic_cast<const DraggableSeparator*>(separator_);
        const int32_t offset = grip ? grip->dragDeltaY() : 0;
        if (offset != 0 && separator_) {
            moveLibrariesSeparator(*separator_, separator_->rect().top + offset);
            // The drag offset is applied unchecked; arrangePanes then clamps the separator and
            // fits the panes to it.
            arrangePanes();
        }
        return true;
    }
    case kAddButton:
        addLibrary();
        return true;
    case kNavigatorToggle:
        toggleNavigator();
        return true;
    case kRefreshButton:
        refreshLibraries();
        return true;
    default:
        return BrowserView::onControlEvent(controlId, code, data);
    }
}

// The preference is the state itself: arrangePanes copies it to the toggle button and the panes.
// The navigator's own close handler comes through here too, so both ways stay in step.
void BrowserViewLibraries::toggleNavigator()
{
    gPreferences.browserViewLibs_InfoVisible = !gPreferences.browserViewLibs_InfoVisible;
    arrangePanes();
}

// All descriptions are read anew before the list is rebuilt, so the rebuild finds fresh caches.
void BrowserViewLibraries::refreshLibraries()
{
    for (ContentLibrary* library = nextContentLibrary(nullptr); library; library = nextContentLibrary(library))
        refreshLibrary(*library);
    if (BrowserLibraries* libraries = list())
        libraries->rebuild();
    arrangePanes();
}

void BrowserViewLibraries::addLibrary()
{
    QV::QGL::Frame* frame = container() ? container()->hostingFrame() : nullptr;
    CustomFileDialog dialog(frame ? frame->window() : nullptr);
    dialog.setKind(kLocateFolderDialog);
    if (!dialog.run(BPath()) || dialog.selectedCount() < 1)
        return;
    const BPath chosen = dialog.selectedPath(0);
    std::error_code error;
    // A failing existence check also yields false, so a folder that cannot be examined is reported
    // as not found.
    if (chosen.isEmpty() || !fs::exists(chosenFolderText(chosen), error)) {
        QV::GP::showMessageBox(kPathNotFoundMessage, QV::GP::MessageBoxButtons::ok,
                               QV::GP::MessageBoxResult::noDefault, QV::GP::MessageBoxIcon::error, nullptr);
        return;
    }
    // A folder of several libraries where one was refused still added the
    // others: they are listed (and their content imported) now, not only
    // after a refresh, and a second try does not call them already there
    // while no banner shows them.
    int32_t registered = 0;
    // If two of three libraries were added and one refused, the call fails with registered at 2
    // and the code goes on; a failure with 0 leaves the list untouched.
    if (!addLibraryFromFolder(chosen, libraryDescriptorReader(), &registered) && registered == 0)
        return;
    if (BrowserLibraries* libraries = list())
        libraries->rebuild();
    QV::DB::requestLibraryCacheImport();
}

// Picks the loader by extension, ignoring case: "Bass.zqm" goes to loadMulti. An empty path or
// another extension returns false; otherwise the result is the loader's own.
bool BrowserViewLibraries::openFile(const BPath& path)
{
    if (path.isEmpty())
        return false;
    const std::string extension = upperExtension(path);
    if (extension == "ZQI" || extension == "ZQB")
        return loadFilesIntoSlot({path}, -1);
    if (extension == "ZQM")
        return loadMulti(path);
    return false;
}
