// The form manager's construction, opening, busy phases, engine-side
// operations and teardown.
#include "app/form_manager.h"

#include "app/about_dialog.h"
#include "app/main_menu.h"

#include "app/cursor_kinds.h"

#include "database/bg_jobs.h"

#include "engine/base/gui_calls.h"
#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/resource_manager.h"
#include "ui/toolkit/toolkit_settings.h"

#include <algorithm>
#include <new>

// Builds the main window's five panels, opens them as forms, passes engine changes on to them and
// takes the whole set down again. The constructor takes over the panels and loads the layout
// preferences; open() then sets up the fonts, sizes the window and adds the panels while it holds
// the edit lock. Later changes reach the user interface in two ways: direct calls to the panels
// and changes queued on context_. The engine and each panel may be null, so the code tests them
// before use. The destructor depends on its order, since later steps remove what earlier ones
// still use.
MainPanels makeStandInPanels()
{
    MainPanels panels;
    panels.statusBar.reset(new (std::nothrow) StatusBarPanel);
    panels.infoBar.reset(new (std::nothrow) InfoBarPanel);
    panels.header.reset(new (std::nothrow) HeaderPanel);
    panels.browser.reset(new (std::nothrow) BrowserContainerPanel);
    panels.rack.reset(new (std::nothrow) RackContainerPanel);
    return panels;
}

ZantrelFormManager* ZantrelFormManager::createFormManager(FormManagerHooks hooks, MainPanelFactory panels)
{
    // A failed allocation gives null instead of throwing, so the caller has to test the result.
    return new (std::nothrow) ZantrelFormManager(std::move(hooks), std::move(panels));
}

ZantrelFormManager::ZantrelFormManager(FormManagerHooks hooks, MainPanelFactory panels) : hooks_(std::move(hooks))
{
    context_.setFormManager(this);
    // Address 0 is a real one (slot 0, program 0), so the zeroed arrays are refilled with -1 for
    // keys that have no note or target.
    keyNotes_.fill(-1);
    keyTargets_.fill(-1);
    // An empty factory leaves all five panel pointers null.
    if (panels) {
        MainPanels made = panels();
        statusBar_ = std::move(made.statusBar);
        infoBar_ = std::move(made.infoBar);
        header_ = std::move(made.header);
        browser_ = std::move(made.browser);
        rack_ = std::move(made.rack);
    }
    // Paired with the release in the destructor, which bgJobsHeld_ guards.
    QV::DB::SerialJobBGThread::acquireBrowserInstance();
    bgJobsHeld_ = true;
    setHintsOn(true);
    QV::QGL::toolkitSettings().pressDropsFocus = 0;
    QV::QGL::toolkitSettings().newFormManagerFlags = 1;
    // The base read the toolkit-wide flags before they were set: this
    // manager opens its added forms like every one made after it, so the
    // panels are built whether or not the window is open yet.
    setFlags(flags() | kOpenAddedForms);
    loadLayoutPreferences();
    mainMenu(0);
}

// The manager owns the menu; the pointer returned is good until the next call or teardown. Passing
// null just deletes the menu held.
QV::QGL::PopupMenuControl* ZantrelFormManager::setContextMenu(std::unique_ptr<QV::QGL::PopupMenuControl> menu)
{
    contextMenu_ = std::move(menu);
    return contextMenu_.get();
}

ZantrelFormManager::~ZantrelFormManager()
{
    // 1-3: the layout first, then the engine lets go of the manager and the
    // mini view goes back into the preferences.
    saveLayoutPreferences();
    BEngine* engine = context_.engine();
    // The engine may have been given another manager meanwhile; that one must stay set.
    if (engine && engine->formManager() == this)
        engine->setFormManager(nullptr);
    gPreferences.z2PMiniView = miniView_;
    // 4.
    contextMenu_.reset();
    // 5-6.
    closing_ = true;
    // A thread blocked in a locate request has to leave before the mutexes and the condition
    // variable it waits on are destroyed.
    wakeLocateWaiters();
    if (!QV::QGL::toolkitSettings().openPopupMenu)
        QV::QGL::FormManager::hideHint();
    // 7: the quick-load menus, only when they were started.
    if (quickLoadStarted_) {
        if (hooks_.quickLoadMenusTeardown)
            hooks_.quickLoadMenusTeardown(*this);
        // Closures still queued run here, while the panels exist; run later, they could reach
        // panels already deleted.
        if (ClosureQueue* queue = guiThreadQueue() ? &guiThreadQueue()->queue() : nullptr)
            queue->runAll();
    }
    // 8.
    if (bgJobsHeld_)
        QV::DB::SerialJobBGThread::releaseBrowserInstance();
    // 9: the panels, status bar first.
    for (Module* panel : {static_cast<Module*>(statusBar_.get()), static_cast<Module*>(infoBar_.get()),
                          static_cast<Module*>(header_.get()), static_cast<Module*>(browser_.get()),
                          static_cast<Module*>(rack_.get())})
        if (panel)
            panel->close();
    // Deleting starts after every panel has been closed, so no panel closes while another is
    // already gone.
    statusBar_.reset();
    infoBar_.reset();
    header_.reset();
    browser_.reset();
    rack_.reset();
    // 11-12: the fonts before the quick-load system.
    releaseFonts();
    // The start needed an engine; the program lets go of the engine before
    // the manager goes, and what was started is released all the same.
    if (quickLoadStarted_ && hooks_.quickLoadRelease)
        hooks_.quickLoadRelease(*this);
    // Called while the members, such as the hint label, still exist; they are destroyed after this
    // body ends.
    teardown();
}

void ZantrelFormManager::setEngine(BEngine* engine) { context_.setEngine(engine); }

// Waiting locate requests are ended first, then the engine pointer is cleared. From then on
// engineChanged still refreshes the rack panel and queues the whole-rack change, but skips the
// slots.
void ZantrelFormManager::releaseEngine()
{
    wakeLocateWaiters();
    context_.setEngine(nullptr);
}

// --- Opening ----------------------------------------------------------------------------------

void ZantrelFormManager::setupFonts()
{
    QV::QGL::ResourceManager* resources = resourceManager();
    if (!resources)
        return;
    // Each font acquired here is given back under the same id in releaseFonts.
    for (std::size_t i = 0; i < kFontIds.size(); ++i)
        fonts_[i] = resources->fonts().acquire(kFontIds[i]);
    for (QV::QGL::Font* font : {fonts_[0], fonts_[1]}) {
        if (!font)
            continue;
        font->setStyle(3, 0);
        font->setSize(12);
        font->setKind(2);
        font->setRendering(QV::QGL::Font::kRenderAntialiased);
    }
    // The fourth colour is read back and passed in again, so only the first three change. The last
    // loop does the reverse and replaces the fourth alone.
    if (fonts_[0])
        fonts_[0]->setColours(0xFF181818u, 0xFF181818u, 0xFFF8F8F8u, fonts_[0]->colour(3));
    if (fonts_[1])
        fonts_[1]->setColours(0xFFFFFFFFu, 0xFF000000u, 0u, fonts_[1]->colour(3));
    for (QV::QGL::Font* font : {fonts_[2], fonts_[3]})
        if (font)
            font->setColours(font->colour(0), font->colour(1), font->colour(2), 0xFFFAFAFAu);
    fontsSetUp_ = true;
}

// Clearing each pointer makes a second call harmless: it finds nothing left to release. Without a
// resource manager the pointers are dropped with no release.
void ZantrelFormManager::releaseFonts()
{
    QV::QGL::ResourceManager* resources = resourceManager();
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        if (fonts_[i] && resources)
            resources->fonts().release(kFontIds[i]);
        fonts_[i] = nullptr;
    }
    fontsSetUp_ = false;
}

void ZantrelFormManager::open()
{
    if (opened_)
        return;
    acquireGlobalBusyCount();
    QV::QGL::toolkitSettings().newTextEditByte = 0;
    setupFonts();
    // The size is computed and set before any panel is added; the panels are placed by layoutForms
    // further down.
    computeWindowSize();
    setWindowSize(windowWidth_, windowHeight_);
    {
        // The lock covers the adding of the panels and ends with this block, before the layout
        // runs.
        EditLock lock(context_);
        const std::pair<Module*, int32_t> order[] = {
            {header_.get(), 52}, {browser_.get(), 128}, {rack_.get(), 142}, {infoBar_.get(), 200}, {statusBar_.get(), 49}};
        for (const auto& [panel, resource] : order)
            if (panel)
                addForm(*panel, resource, true);
    }
    // Set before the layout calls below, because relayoutAfterResize refreshes the panels only
    // once this is true.
    opened_ = true;
    // Takes the opposite of the stored value, so that setMiniView always meets a change: stored
    // true makes miniView_ false, then asks for true.
    miniView_ = !gPreferences.z2PMiniView;
    setMiniView(gPreferences.z2PMiniView);
    layoutForms(nullptr);
    if (browser_)
        browser_->refreshTab(5);
    hintLabel_.setFont(kHintFontId);
    hintLabel_.setPicture(kHintPictureId);
    hintLabel_.setBackgroundMode(QV::QGL::LabelControl::kBackgroundPictureFitted);
    hintLabel_.setTextLayout(1, 1);
    hintLabel_.setTextColour(0xFFFFFFFFu);
    setHintsOn(true);
    dialogDetached_ = false;
    releaseGlobalBusyCount();
}

// --- Busy phases and rack changes -------------------------------------------------------------

void ZantrelFormManager::setBusy(bool busy)
{
    int32_t before = 0;
    int32_t after = 0;
    context_.changeBusy(busy, before, after);
    // Only the edges of the busy count act. With nested phases 0 to 1 hides the panels, 1 to 2 and
    // 2 to 1 do nothing, and 1 to 0 shows them and refreshes.
    if (before <= 0 && after > 0) {
        if (rackViewMode_ != kNormalView) {
            if (header_)
                header_->setVisible(false);
            if (rack_)
                rack_->setVisible(false);
        }
    } else if (before > 0 && after <= 0) {
        if (rackViewMode_ != kNormalView) {
            if (header_)
                header_->setVisible(true);
            if (rack_)
                rack_->setVisible(true);
        }
        // Runs in every view mode, so rack changes made during the busy phase show once it ends.
        engineChanged(0, 0, 0);
    }
}

void ZantrelFormManager::refreshViews() { engineChanged(0, 0, 0); }

void ZantrelFormManager::engineChanged(int64_t a, int64_t b, int64_t c)
{
    BEngine* engine = context_.engine();
    // Cleared before the refresh: a change flagged while the refresh runs stays flagged instead of
    // being wiped at the end.
    if (engine)
        engine->guiState.rackChanged.store(false);
    if (rack_)
        rack_->refreshRack(a, b, c);
    // Address -1 stands for the whole rack. It is queued even without an engine.
    context_.queueChange({-1, 0}, nullptr);
    if (!engine)
        return;
    for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot) {
        const BProgramContainer* container = engine->rack().slot(slot);
        if (!container || container->kind() == BProgramContainer::kEmpty)
            continue;
        // Programs are numbered through all slots: slot 2 with current program 5 gives 2 *
        // kPrograms + 5.
        const int32_t address = slot * BProgramContainer::kPrograms + engine->slotCurrentProgram(slot);
        context_.queueChange({address, 0}, nullptr);
        // Marks only the current instrument of a single-instrument slot, and only while that
        // slot's flag is clear.
        if (container->kind() == BProgramContainer::kSingle && !engine->guiState.slotFlags[std::size_t(slot)])
            engine->guiState.instrument(address).mark = 1;
    }
}

void ZantrelFormManager::refreshAfterExternalChange(int64_t a, int64_t b, int64_t)
{
    refreshAfterResize(int32_t(a), int32_t(b));
}

void ZantrelFormManager::refreshAfterResize(int32_t a, int32_t b)
{
    relayoutAfterResize(nullptr, a, b);
    if (QV::QGL::Frame* frame = hostingFrame())
        frame->update();
    if (BEngine* engine = context_.engine())
        engine->setStatusMessage("");
}

void ZantrelFormManager::resizeFromGrip(int32_t width, int32_t height)
{
    // What the rack leaves over goes to the browser, within its limits. With a rack of 633, a
    // width of 1000 gives 367, 900 gives 267 and is raised to 326, and 1300 gives 667 and is cut
    // to 549.
    if (showBrowser)
        browserWidth = std::clamp(width - rackWidth(), kMinimumBrowserWidth, kMaximumBrowserWidth);
    totalGUIHeight = height;
    // The new sizes must be stored before this, as the layout works from them.
    relayout(false);
    refreshAfterResize(width, height);
}

void ZantrelFormManager::refreshBrowser()
{
    if (browser_)
        browser_->refreshTab(0);
}

void ZantrelFormManager::refreshBrowserFiles()
{
    if (browser_)
        browser_->rescanFiles();
}

void ZantrelFormManager::refreshDatabaseResults()
{
    if (browser_)
        browser_->refreshDatabaseResults();
}

void ZantrelFormManager::outputConfigurationChanged()
{
    outputReset_ = false;
    // Both flags are raised together; takeSecondOutputFlag clears the second on its own, so the
    // first stays set after that read.
    outputFlags_ = {true, true};
    // The output strips show which of the device's outputs their channels
    // reach: another device, or the same one with other outputs, changes
    // what they show.
    context_.queueChange({-1, 0}, nullptr);
}

void ZantrelFormManager::setDialogParent(bool detached) { dialogDetached_ = detached; }

void ZantrelFormManager::showWaitCursor(int32_t)
{
    if (QV::QGL::Frame* frame = hostingFrame())
        frame->setCursor(cursorForKind(kWaitCursor));
}

void ZantrelFormManager::showArrowCursor(int32_t)
{
    if (QV::QGL::Frame* frame = hostingFrame())
        frame->setCursor(cursorForKind(kArrowCursor));
}

void* ZantrelFormManager::nativeWindow(int32_t)
{
    QV::QGL::Frame* frame = hostingFrame();
    if (!frame || !frame->window())
        return nullptr;
    // The handle is an integer, so it is brought to pointer size before it becomes a pointer.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(frame->window()->getHandle()));
}

int32_t ZantrelFormManager::mainMenu(int32_t)
{
    helpMenu();
    return 0;
}

HelpMenu& ZantrelFormManager::helpMenu()
{
    // Built on first use and then kept, so the install folder is read from the preferences once.
    // The callback holds this manager's address, which is sound because the manager owns the menu.
    if (!helpMenu_) {
        BPath install;
        install.setText(gPreferences.installFolderPathText, BPath::kNativeStyle);
        helpMenu_ = std::make_unique<HelpMenu>(install, programHelpOpeners([this] { showAbout(); }));
    }
    return *helpMenu_;
}

void ZantrelFormManager::buildMenuBar(QV::UIA::HMenuBar& bar)
{
    helpMenu().buildMenuBar(bar);
}

void ZantrelFormManager::showAbout()
{
    QV::QGL::Frame* frame = hostingFrame();
    showAboutDialog(resourceManager(), frame ? frame->window() : nullptr);
}

// showOptions: option_dialogs.cpp.

// --- Toolkit overrides ---------------------------------------------------------------------------

void ZantrelFormManager::refreshPanels()
{
    // The qualified call runs the toolkit form's own refresh, even where a panel class overrides
    // it.
    for (Module* panel : {static_cast<Module*>(header_.get()), static_cast<Module*>(infoBar_.get()),
                          static_cast<Module*>(browser_.get()), static_cast<Module*>(statusBar_.get()),
                          static_cast<Module*>(rack_.get())})
        if (panel)
            panel->QV::QGL::Form::refresh(0);
}

void ZantrelFormManager::relayoutAfterResize(QV::QGL::Form* form, int32_t a, int32_t b)
{
    QV::QGL::FormManager::relayoutAfterResize(form, a, b);
    if (opened_)
        refreshPanels();
}

void ZantrelFormManager::setModalForm(QV::QGL::Form* form, bool on)
{
    modalActive_ = on;
    // Held notes, the selection and open text edits are dealt with before the toolkit learns of
    // the modal form. Switching it off needs none of this.
    if (on) {
        endComputerKeyNotes();
        // The flag is up only during deselectAll, so code reached from there can tell that edits
        // are being ended for a modal form.
        endingEdits = true;
        context_.deselectAll();
        endingEdits = false;
        endTextEditsIn(*this, nullptr, form);
    }
    QV::QGL::FormManager::setModalForm(form, on);
}

bool ZantrelFormManager::dropFocusedForm()
{
    // During teardown the answer is true without asking the toolkit, so its focus handling is not
    // entered while the panels go away.
    if (closing_)
        return true;
    return QV::QGL::FormManager::dropFocusedForm();
}
