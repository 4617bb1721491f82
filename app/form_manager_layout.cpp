// The main window's layout: the window size from the rack, the browser and
// the visible sections; the places of the five panels; the mini view and the
// rack view modes; the layout preferences in the registry.
#include "app/form_manager.h"

#include "app/shell_helpers.h"

#include "engine/model/engine.h"
#include "engine/model/program.h"

#include "ui/toolkit/frame.h"
#include "ui/window/screens.h"

#include "varave/gp/library.h"
#include "varave/gp/registry_key.h"

#include <algorithm>

namespace {

// The standalone program keeps the plain value names; the plug-in flavours
// keep their two numbers under names of their own.
constexpr const char* kBrowserWidthValue = "browserWidth";
constexpr const char* kGuiHeightValue = "totalGUIHeight";

// The seven layout flags in their stored order, with their defaults.
struct LayoutFlag {
    const char* name;
    bool ZantrelFormManager::*member;
    bool fallback;
};
constexpr LayoutFlag kLayoutFlags[] = {
    {"outputsVisible", &ZantrelFormManager::outputsVisible, false},
    {"insertsVisible", &ZantrelFormManager::insertsVisible, true},
    {"masterVisible", &ZantrelFormManager::masterVisible, false},
    {"keyboardVisible", &ZantrelFormManager::keyboardVisible, false},
    {"quickloadVisible", &ZantrelFormManager::quickloadVisible, false},
    {"showBrowser", &ZantrelFormManager::showBrowser, true},
    {"showInfoBar", &ZantrelFormManager::showInfoBar, true},
};

bool slotHoldsInstrument(const BEngine& engine, int32_t slot)
{
    return engine.rack().program(slot * BProgramContainer::kPrograms) != nullptr;
}

} // namespace

int32_t ZantrelFormManager::instrumentViewWidth(const BEngine& engine, int32_t slot)
{
    const BProgramContainer* container = engine.rack().slot(slot);
    if (!container || container->kind() != BProgramContainer::kSingle || container->programList.empty())
        return kPanelWidth;
    const int32_t address = slot * BProgramContainer::kPrograms + container->programList.front();
    // While an instrument is edited its edit view takes the rack's place,
    // and no performance view shows.
    if (engine.rack().currentInstrument() >= 0)
        return kPanelWidth;
    const BProgram* program = engine.rack().program(address);
    return program ? performanceViewWidth(*program) : kPanelWidth;
}

int32_t ZantrelFormManager::performanceViewWidth(const BProgram& program)
{
    // The width the script of the shown performance view asked for (its
    // init callback's set_ui_width_px); a hidden view takes no room.
    const int32_t view = program.editor.perfViewScriptIdx;
    if (!program.editor.viewFlag || view < 0 || view >= BProgram::kScriptSlots)
        return kPanelWidth;
    return std::max(program.scriptUiWidths[view], kPanelWidth);
}

std::string ZantrelFormManager::preferencesKey() { return QV::GP::applicationName(); }

void ZantrelFormManager::loadLayoutPreferences()
{
    for (const LayoutFlag& flag : kLayoutFlags)
        this->*flag.member = flag.fallback;
    browserWidth = kMinimumBrowserWidth;
    totalGUIHeight = kDefaultGuiHeight;
    QV::GP::RegistryKey key;
    if (openMakerRegistryKey(key, preferencesKey(), 0x9)) {
        for (const LayoutFlag& flag : kLayoutFlags)
            key.getBool(flag.name, this->*flag.member);
        key.getInt(kBrowserWidthValue, browserWidth);
        key.getInt(kGuiHeightValue, totalGUIHeight);
    }
    browserWidth = std::clamp(browserWidth, kMinimumBrowserWidth, kMaximumBrowserWidth);
}

void ZantrelFormManager::saveLayoutPreferences()
{
    QV::GP::RegistryKey key;
    if (!openMakerRegistryKey(key, preferencesKey(), 0xF))
        return;
    for (const LayoutFlag& flag : kLayoutFlags)
        key.setBool(flag.name, this->*flag.member);
    key.setInt(kBrowserWidthValue, browserWidth);
    key.setInt(kGuiHeightValue, totalGUIHeight);
}

int32_t ZantrelFormManager::rackWidth() const
{
    BEngine* engine = context_.engine();
    if (!engine)
        return kPanelWidth;
    int32_t margin = (rack_ ? rack_->resourceWidth() : kPanelWidth) - kPanelWidth;
    if (!miniView_)
        margin += 15;
    int32_t panel = kPanelWidth;
    const BEngineGuiState& gui = engine->guiState;
    if (miniView_) {
        panel = instrumentViewWidth(*engine, gui.currentSlot);
    } else if (!fixedRackWidth_) {
        const int32_t first = std::clamp(gui.currentPage, 0, BEngineGuiState::kPages - 1) * BEngineGuiState::kSlotsPerPage;
        for (int32_t slot = first; slot < first + BEngineGuiState::kSlotsPerPage; ++slot)
            panel = std::max(panel, instrumentViewWidth(*engine, slot));
    }
    panel = viewWidthOnScreen(panel, margin);
    // The mini view's rack may need more than a panel: the keyboard's width.
    if (miniView_ && rack_ && !isMultiView())
        return std::max(panel + margin, rack_->preferredSize(true).x);
    return panel + margin;
}

void ZantrelFormManager::computeWindowSize()
{
    if (rackViewMode_ != kNormalView && opened_ && rack_) {
        const QV::UIA::Size size = rack_->preferredSize(false);
        windowWidth_ = size.x;
        windowHeight_ = size.y;
        return;
    }
    if (miniView_ && opened_ && rack_) {
        const QV::UIA::Size size = rack_->preferredSize(true);
        windowWidth_ = size.x;
        windowHeight_ = size.y + (header_ ? header_->height() : 0);
        return;
    }
    const int32_t rack = rackWidth();
    windowWidth_ = std::clamp(rack + (showBrowser ? browserWidth : 0), 664, 1600);
    int32_t minimum = outputsVisible ? (insertsVisible ? 652 : 382) : 212;
    if (masterVisible)
        minimum += 60;
    if (keyboardVisible)
        minimum += 90;
    if (showInfoBar)
        minimum += 50;
    minimum = std::max(minimum, 640);
    windowHeight_ = std::clamp(totalGUIHeight, minimum, 1200);
    // Every section shown can ask for more than the screen holds: the status
    // bar, the resize grip and the lower sections would lie below its edge,
    // out of reach. The window keeps to the screen it is on; the rack gives
    // up the height. The stored height stays, for a larger screen.
    const QV::UIA::Size room = screenRoomForClient();
    if (room.y > 0)
        windowHeight_ = std::min(windowHeight_, room.y);
    // A screen narrower than the browser and the rack side by side would
    // leave the rack's right edge (its meters, the page buttons, the
    // header's memory and quick view) beyond reach: the browser gives up
    // width instead, the rack stays whole. The stored browser width stays.
    if (room.x > 0 && showBrowser)
        windowWidth_ = std::max(std::min(windowWidth_, room.x), std::min(windowWidth_, rack));
}

int32_t ZantrelFormManager::viewWidthOnScreen(int32_t width, int32_t margin) const
{
    // A performance view wider than the screen would push the window's
    // right end (the header's quick view and mini view switch, the rack's
    // scroll bar) beyond reach: the view is cut at the screen's edge instead.
    const int32_t room = screenRoomForClient().x;
    if (room <= 0)
        return width;
    return std::min(width, std::max(room - margin, kPanelWidth));
}

QV::UIA::Size ZantrelFormManager::screenRoomForClient() const
{
    QV::QGL::Frame* frame = hostingFrame();
    if (!frame || !frame->window() || frame->hasNoWindow())
        return {0, 0};
    QV::UIA::WindowBase& window = *frame->window();
    const QV::UIA::Point at = window.getPosition(false);
    // The frame and the menu bar take their part of the screen.
    const QV::UIA::Size outer = window.getSize(false);
    const QV::UIA::Size client = window.getSize(true);
    const auto work = QV::UIA::findNearestMonitor(at.x, at.y).workArea;
    return {work.right - work.left - std::max(0, outer.x - client.x),
            work.bottom - work.top - std::max(0, outer.y - client.y)};
}

void ZantrelFormManager::setWindowSize(int32_t width, int32_t height)
{
    QV::QGL::FormManager::setWindowSize(width, height);
    QV::QGL::Frame* frame = hostingFrame();
    if (!frame || !frame->window())
        return;
    QV::UIA::WindowBase& window = *frame->window();
    window.setSize({width, height}, true);
    // The window grows to the right and down from where it is (leaving the
    // mini view, showing more sections); past the screen's edges its header
    // and rack would be out of reach, so it moves back inside.
    const QV::UIA::Point at = window.getPosition(false);
    const QV::UIA::Point inside = QV::UIA::cornerInsideWorkArea(at, window.getSize(false));
    if (inside.x != at.x || inside.y != at.y)
        window.setPosition(inside, false);
}

QV::UIA::Size ZantrelFormManager::windowClientSize() const
{
    QV::QGL::Frame* frame = hostingFrame();
    if (!frame || !frame->window() || frame->hasNoWindow())
        return {0, 0};
    return frame->window()->getSize(true);
}

void ZantrelFormManager::resizePanel(Module* panel, int32_t width, int32_t height)
{
    if (panel && (panel->width() != width || panel->height() != height))
        resizeForm(*panel, width, height);
}

void ZantrelFormManager::placePanel(Module* panel, QV::QGL::Form* asked, int32_t x, int32_t y)
{
    if (!panel || (asked && asked != panel))
        return;
    setFormPosition(*panel, x, y);
    panel->QV::QGL::Form::refresh(0);
}

void ZantrelFormManager::layoutForms(QV::QGL::Form* form)
{
    if (!opened_ || layingOut_ || !statusBar_ || !infoBar_ || !header_ || !browser_ || !rack_)
        return;
    layingOut_ = true;
    const int32_t w = windowWidth_;
    const int32_t h = windowHeight_;
    const int32_t r = rackWidth();
    const int32_t status = statusBar_->isVisible() ? statusBar_->height() : 0;
    const int32_t info = infoBar_->isVisible() ? infoBar_->height() : 0;
    const int32_t head = header_->isVisible() ? header_->height() : 0;
    if (browser_->isVisible()) {
        resizePanel(browser_.get(), w - r, h - statusBar_->height() - header_->height() - info);
        resizePanel(header_.get(), w, header_->height());
        header_->setBrowserHidden(false);
        // The header's strip starts beside the browser as it is shown: one
        // narrowed to fit a small screen moves the strip left with it.
        header_->setLayoutValues(std::min(browserWidth, w - r) + 101, r - 664);
        placePanel(browser_.get(), form, 0, header_->height());
    } else if (rackViewMode_ == kNormalView) {
        resizePanel(header_.get(), r, header_->height());
        header_->setBrowserHidden(true);
        header_->setLayoutValues(101, r - 664);
    }
    if (infoBar_->isVisible()) {
        resizePanel(infoBar_.get(), w, infoBar_->height());
        placePanel(infoBar_.get(), form, 0, h - infoBar_->height() - status);
    }
    if (statusBar_->isVisible()) {
        resizePanel(statusBar_.get(), w, statusBar_->height());
        placePanel(statusBar_.get(), form, 0, h - statusBar_->height());
    }
    if (rack_->isVisible()) {
        resizePanel(rack_.get(), r, h - status - info - head);
        placePanel(rack_.get(), form, browser_->isVisible() ? w - r : 0, head);
    }
    layingOut_ = false;
    QV::QGL::FormManager::layoutForms(nullptr);
}

void ZantrelFormManager::relayout(bool force)
{
    if (!statusBar_ || !infoBar_ || !header_ || !browser_ || !rack_)
        return;
    const bool normal = rackViewMode_ == kNormalView;
    browser_->setVisible(showBrowser && !miniView_ && normal);
    statusBar_->setVisible(!miniView_ && normal);
    infoBar_->setVisible(showInfoBar && !miniView_ && normal);
    header_->setVisible(normal);
    infoBar_->setBrowserShown(browser_->isVisible());
    header_->setInfoBarShown(infoBar_->isVisible());
    computeWindowSize();
    lastLayoutGuiHeight_ = totalGUIHeight;
    const QV::UIA::Size client = windowClientSize();
    if (force || client.x != windowWidth_ || client.y != windowHeight_) {
        layoutForms(nullptr);
        setWindowSize(windowWidth_, windowHeight_);
    }
    for (Module* panel : {static_cast<Module*>(statusBar_.get()), static_cast<Module*>(infoBar_.get()),
                          static_cast<Module*>(header_.get()), static_cast<Module*>(browser_.get()),
                          static_cast<Module*>(rack_.get())})
        panel->refresh();
}

void ZantrelFormManager::requestRelayout(bool now)
{
    if (relayoutRunning_)
        return;
    if (now)
        relayout(false);
    else
        relayoutRequested_ = true;
}

void ZantrelFormManager::refreshLayout(bool a, bool b)
{
    if (a || b)
        relayout(false);
    if (rack_)
        rack_->update();
    if (a && miniView_ && !relayoutRunning_)
        relayout(false);
}

void ZantrelFormManager::revealBrowser()
{
    if (browser_)
        browser_->prepareDisplay();
    showBrowser = true;
    relayout(false);
}

void ZantrelFormManager::setFixedRackWidth(bool on)
{
    if (fixedRackWidth_ == on)
        return;
    fixedRackWidth_ = on;
    if (!relayoutRunning_)
        relayout(false);
}

void ZantrelFormManager::setMiniView(bool on)
{
    if (miniView_ == on)
        return;
    miniView_ = on;
    if (browser_)
        browser_->setVisible(showBrowser && !miniView_);
    if (infoBar_)
        infoBar_->setBrowserShown(showBrowser && !miniView_);
    if (statusBar_)
        statusBar_->setVisible(!miniView_);
    if (infoBar_)
        infoBar_->setVisible(showInfoBar && !miniView_);
    if (rack_)
        rack_->setMiniView(miniView_);
    if (header_)
        header_->setMiniView(miniView_);
    relayout(false);
    computeWindowSize();
    setWindowSize(windowWidth_, windowHeight_);
}

void ZantrelFormManager::adoptWindowSize(int32_t width, int32_t height)
{
    browserWidth = std::clamp(width - rackWidth(), kMinimumBrowserWidth, kMaximumBrowserWidth);
    totalGUIHeight = height;
}

bool ZantrelFormManager::setRackViewMode(int32_t mode)
{
    rackViewMode_ = mode;
    BEngine* engine = context_.engine();
    if (mode != kNormalView && engine) {
        engine->guiState.selectInstrument(-1);
        int32_t count = 0;
        int32_t only = -1;
        for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
            if (slotHoldsInstrument(*engine, slot)) {
                ++count;
                only = slot;
            }
        severalInstruments_ = count != 1;
        if (count == 1)
            engine->guiState.currentSlot = only;
    }
    if (rack_)
        rack_->rebuildAfterViewModeChange();
    relayout(true);
    computeWindowSize();
    setWindowSize(windowWidth_, windowHeight_);
    return true;
}

void ZantrelFormManager::selectFirstOccupiedPage()
{
    BEngine* engine = context_.engine();
    if (rackViewMode_ == kNormalView || !engine)
        return;
    BEngineGuiState& gui = engine->guiState;
    for (int32_t step = 0; step < BEngineGuiState::kPages; ++step) {
        const int32_t page = (std::clamp(gui.currentPage, 0, BEngineGuiState::kPages - 1) + step) % BEngineGuiState::kPages;
        int32_t count = 0;
        int32_t only = -1;
        for (int32_t slot = page * BEngineGuiState::kSlotsPerPage; slot < (page + 1) * BEngineGuiState::kSlotsPerPage;
             ++slot)
            if (slotHoldsInstrument(*engine, slot)) {
                ++count;
                only = slot;
            }
        if (count == 0)
            continue;
        gui.currentPage = page;
        severalInstruments_ = count > 1;
        if (count == 1) {
            gui.currentSlot = only;
            gui.slotFlags[std::size_t(only)] = false;
        }
        return;
    }
}

void ZantrelFormManager::setInfoBarShown(bool on)
{
    showInfoBar = on && infoBar_ && !miniView_;
    setHintsOn(showInfoBar);
    relayout(true);
}
