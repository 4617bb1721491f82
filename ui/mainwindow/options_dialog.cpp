/*
 * Runs a tabbed options dialog whose pages put each choice in force as it is made, most of them
 * straight into the global gPreferences, so closing has nothing to apply or take back. The dialog
 * form picks a page by index and its host swaps the embedded form. The page base class listens to
 * the controls, builds the page once and routes events: menu buttons to menuChoices and
 * chooseMenuEntry, the rest to onPageEvent. Pages ask for later refreshes by raising flags, which
 * the dialog gathers before a page is replaced. The audio and MIDI pages embed a further form,
 * which finds its audio interface through two file-level pointers that are valid only while the
 * page is being opened.
 */
#include "ui/mainwindow/options_dialog.h"

#include "app/audio_setup_dialog.h"
#include "app/dialog_controls.h"
#include "app/file_dialog.h"
#include "app/form_manager.h"
#include "app/option_dialogs.h"
#include "app/ui_class_registry.h"

#include "database/scan_folders.h"

#include "engine/text/bstring.h"
#include "engine/memory/heap_mem.h"
#include "engine/paths/path.h"
#include "engine/settings/preferences.h"
#include "engine/paths/program_folders.h"
#include "engine/model/engine.h"
#include "engine/model/bank.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "services/statistics/application_statistics.h"

#include "ui/controls/dialog_list.h"
#include "ui/controls/multi_line_text_edit.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/value_edit_control.h"
#include "ui/window/app_module.h"
#include "ui/window/window_base.h"
#include "ui/window/window_events.h"

#include "varave/gp/localisation.h"
#include "varave/gp/message_box.h"
#include "varave/gp/registry.h"
#include "varave/gp/system_facts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The pages by index: tab switch, page class, form resource.
struct OptionsPageRow {
    int32_t tab;
    const char* formClass;
    int32_t formId;
};
// The row position is the page index, which gPreferences.idxCurOptionPane also keeps, so moving a
// row changes which page a stored index brings back. Tab ids follow no such order: index 1 is the
// engine page on tab 6, index 2 the handling page on tab 4.
constexpr std::array<OptionsPageRow, OptDialogForm::kPageCount> kOptionsPages{{
    {3, "OptAppearanceForm", OptAppearanceForm::kFormId},
    {6, "OptEngineForm", OptEngineForm::kFormId},
    {4, "OptHandlingForm", OptHandlingForm::kFormId},
    {5, "OptLoadSaveForm", OptLoadSaveForm::kFormId},
    {7, "OptSearchDBForm", OptSearchDBForm::kFormId},
    {8, "OptDFDForm", OptDFDForm::kFormId},
    {11, "OptUsageDataForm", OptUsageDataForm::kFormId},
    {9, "OptAudioForm", OptAudioForm::kFormId},
    {10, "OptMIDIForm", OptMIDIForm::kFormId},
}};

// These indexes name the row positions of kOptionsPages and must move together with its rows,
// because pageBuilt decides by them which pages can show.
constexpr int32_t kInterfacePage = 0;
constexpr int32_t kEnginePage = 1;
constexpr int32_t kHandlingPage = 2;
constexpr int32_t kLoadImportPage = 3;
constexpr int32_t kDatabasePage = 4;
constexpr int32_t kDfdPage = 5;
constexpr int32_t kUsageDataPage = 6;
constexpr int32_t kAudioPage = 7;
constexpr int32_t kMidiPage = 8;

// The width a list's rows get: the list less its margins, its vertical bar
// when one shows and its content insets. Columns as wide as this fill the
// rows without a horizontal bar that has nothing to scroll.
int32_t rowRoom(const QV::QGL::ListControl& list)
{
    // Elements 0 and 2 are the insets that take width. A list 300 wide with insets of 4 and 16
    // leaves 280; one narrower than its insets leaves 0 rather than a negative column width.
    const std::array<int32_t, 4>& insets = list.contentInsets();
    return std::max(list.clientRect().width() - insets[0] - insets[2], 0);
}

} // namespace



// ---------------------------------------------------------------------------
// OptSubForm and its host

OptSubForm::OptSubForm(const OptionDialogArguments& arguments) : arguments_(arguments) {}

// The listeners and the page's build run at the first opening only, before Form::open. Overrides
// that have first-time work of their own must read wasOpened() before they call this, since
// afterwards the form counts as opened.
void OptSubForm::open()
{
    if (!wasOpened()) {
        // The loop reaches the controls the form has at this moment. The popup menu that build may
        // add comes later and is handed this form when it is made.
        for (const auto& control : controls())
            control->addListener(this);
        build();
    }
    Form::open();
}

// The kinds are tried in turn. A missing control is a null pointer, which fails each cast, so an
// unknown id and a control of another kind both end in an empty string.
std::string OptSubForm::text(int32_t id)
{
    QV::QGL::Control* control = findControl(id);
    if (auto* label = dynamic_cast<QV::QGL::LabelControl*>(control))
        return label->text();
    if (auto* button = dynamic_cast<QV::QGL::SwitchControl*>(control))
        return button->text();
    if (auto* field = dynamic_cast<QV::QGL::TextEditControl*>(control))
        return field->text();
    if (auto* lines = dynamic_cast<MultiLineTextEdit*>(control))
        return lines->text();
    return std::string();
}

// The result -1 tells a missing switch apart from one that is off, whose value is 0.
int32_t OptSubForm::switchState(int32_t id)
{
    auto* button = optionpages::switchAt(*this, id);
    return button ? button->value() : -1;
}

QV::QGL::ValueEditControl* OptSubForm::valueEdit(int32_t id)
{
    return dynamic_cast<QV::QGL::ValueEditControl*>(findControl(id));
}

// An id without a value field is passed over, so a page can set its values without first checking
// what its form holds.
void OptSubForm::setEditValue(int32_t id, double value)
{
    if (QV::QGL::ValueEditControl* edit = valueEdit(id))
        edit->setValue(value);
}

// A page without menu buttons needs neither this nor chooseMenuEntry; a page that has them
// overrides both, and the two must agree on the positions.
std::vector<OptSubForm::MenuChoice> OptSubForm::menuChoices(int32_t) { return {}; }

void OptSubForm::chooseMenuEntry(int32_t, int32_t) {}

// All menu buttons of a page share one popup, made with the first of them. An id without a switch
// is not recorded, so it can never open a menu.
void OptSubForm::addMenuButton(int32_t id)
{
    if (!optionpages::switchAt(*this, id))
        return;
    menuButtons_.push_back(id);
    if (!menu_)
        menu_ = dialogcontrols::addControl<QV::QGL::PopupMenuControl>(*this, kMenuPopupId, {0, 0, 0, 0}, this);
}

void OptSubForm::setMenuButtonText(int32_t id, const std::string& text)
{
    if (auto* button = optionpages::switchAt(*this, id))
        button->setText(text.c_str());
}

// The entries are made anew at each opening, so check marks and choices follow the preferences as
// they are now. The result is false when there is nothing to show or no button to show it at.
bool OptSubForm::openMenu(int32_t menuId)
{
    if (!menu_)
        return false;
    // The popup may still be open for another button of the page, so it is closed before its
    // entries are cleared.
    menu_->close();
    menu_->clearMenuTree();
    const std::vector<MenuChoice> choices = menuChoices(menuId);
    // An entry's number is its index in the choices, separators included. With two entries, a
    // separator and a fourth choice, that last one reports 3, and chooseMenuEntry has to count in
    // the same way.
    for (size_t i = 0; i < choices.size(); ++i) {
        const MenuChoice& choice = choices[i];
        std::unique_ptr<QV::QGL::DETAIL::MenuEntry> entry;
        if (choice.separator)
            entry = std::make_unique<QV::QGL::DETAIL::SeparatorMenuEntry>();
        else if (choice.checkbox)
            entry = std::make_unique<QV::QGL::DETAIL::CheckboxMenuEntry>(choice.label, int32_t(i), choice.checked);
        else
            entry = std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>(choice.label, int32_t(i));
        menu_->addMenuEntry({}, std::move(entry));
    }
    // The popup reports picks under its own control id, so the button it was opened for is
    // remembered here for onControlEvent.
    openMenuId_ = menuId;
    QV::QGL::Control* button = findControl(menuId);
    if (choices.empty() || !button)
        return false;
    // The menu hangs from the lower left corner of its button. The point goes from form to window
    // coordinates in place, then to screen coordinates; without a host window the last step is
    // left out.
    int32_t x = button->rect().left, y = button->rect().bottom;
    toWindow(x, y);
    QV::UIA::Point at{x, y};
    if (QV::UIA::WindowBase* window = hostWindow())
        at = window->clientToScreen(at);
    // The menu takes its pick point 4 pixels in from its corner.
    return menu_->popupAt({at.x + 4, at.y + 4}, pictureManager());
}

// Popup picks and menu buttons are dealt with here and never reach onPageEvent. Other events go on
// to the page, which also gets codes other than a value change and has to filter them itself.
bool OptSubForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code == QV::QGL::kValueChangedEvent && menu_ && controlId == kMenuPopupId) {
        // The menus are flat, so a pick is a path of exactly one number. A null path or one of
        // another length chooses nothing, yet the event still counts as handled.
        if (const auto* path = reinterpret_cast<const QV::QGL::MenuPath*>(data); path && path->size() == 1)
            chooseMenuEntry(openMenuId_, (*path)[0]);
        return true;
    }
    if (code == QV::QGL::kValueChangedEvent &&
        std::find(menuButtons_.begin(), menuButtons_.end(), controlId) != menuButtons_.end()) {
        openMenu(controlId);
        return true;
    }
    return onPageEvent(controlId, code, data);
}

// The result is null while the form has no container or its container no frame, so callers have to
// check it.
QV::UIA::WindowBase* OptSubForm::hostWindow()
{
    QV::QGL::Frame* frame = container() ? container()->hostingFrame() : nullptr;
    return frame ? frame->window() : nullptr;
}

void OptSubForm::showRestartMessage()
{
    QV::GP::showMessageBox("Please close and restart Zantrel\nfor the changes to become effective.",
                           QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok,
                           QV::GP::MessageBoxIcon::information, nullptr);
}

// Asking for the page already shown does nothing, which keeps that page and its state instead of
// building it again.
void OptionPageHost::showPage(int32_t index, const char* formClass, int32_t formId)
{
    if (index == index_)
        return;
    index_ = index;
    // The class name is set ahead of the form id, so that a form made in answer to the new id
    // already finds its class. For a page at index 2 with a negative form id, the id becomes -4.
    setFormClassName(formClass ? formClass : "");
    // A page made in code has a negative form id of its own, so that the
    // host drops the old page all the same.
    setFormId(formId >= 0 ? formId : -2 - index);
    // A host that holds no page yet (none was shown) builds the first one.
    if (!embeddedForm())
        if (QV::QGL::Form* outer = form()) {
            detach();
            attach(*outer);
        }
}

// The arguments are handed over between making the page and opening it, since build and open
// already use them. For the audio and MIDI pages this call also sets the interface their inner
// form is made with.
std::unique_ptr<QV::QGL::Form> OptionPageHost::createForm()
{
    std::unique_ptr<QV::QGL::Form> page = SubFormControl::createForm();
    if (auto* options = dynamic_cast<OptSubForm*>(page.get()))
        options->setArguments(arguments_);
    return page;
}

// ---------------------------------------------------------------------------
// OptDialogForm

OptDialogForm::OptDialogForm(const OptionDialogArguments& arguments) : arguments_(arguments) {}

// This and the two lookups below accept any index: outside the table they give null or -1 instead
// of reading past its end.
const char* OptDialogForm::pageClass(int32_t index) noexcept
{
    return index >= 0 && index < kPageCount ? kOptionsPages[size_t(index)].formClass : nullptr;
}

int32_t OptDialogForm::pageFormId(int32_t index) noexcept
{
    return index >= 0 && index < kPageCount ? kOptionsPages[size_t(index)].formId : -1;
}

int32_t OptDialogForm::tabId(int32_t index) noexcept
{
    return index >= 0 && index < kPageCount ? kOptionsPages[size_t(index)].tab : -1;
}

// The audio and MIDI pages need an audio interface to work on; without one their tabs are hidden
// and showPage refuses them. The other pages can show in every case.
bool OptDialogForm::pageBuilt(int32_t index, const OptionDialogArguments& arguments) noexcept
{
    switch (index) {
    case kInterfacePage:
    case kDfdPage:
    case kEnginePage:
    case kHandlingPage:
    case kLoadImportPage:
    case kDatabasePage:
    case kUsageDataPage: return true;
    case kAudioPage:
    case kMidiPage: return arguments.audio != nullptr;
    default: return false;
    }
}

// The set-up below is done at the first opening only. Later openings keep the page and the
// listeners already in place.
void OptDialogForm::open()
{
    const bool first = !wasOpened();
    OptionDialogForm::open();
    if (!first)
        return;
    // The host must have its arguments before showPage makes the first page, because createForm
    // passes them on.
    host_ = dialogcontrols::typedControl<OptSubFormControl>(*this, kPageHostId, "OptSubFormControl");
    if (host_)
        host_->setArguments(arguments_);
    // The tabs latch; those of pages not made here are hidden.
    for (int32_t tab = 0; tab < kPageCount; ++tab) {
        // The loop counts page indexes; tabId turns each into the id of its switch. A form that
        // lacks one of the tabs is tolerated.
        if (QV::QGL::SwitchControl* button = optionpages::switchAt(*this, tabId(tab))) {
            button->setToggles(true);
            button->addListener(this);
            button->setVisible(pageBuilt(tab, arguments_));
            button->setEnabled(pageBuilt(tab, arguments_));
        }
    }
    if (QV::QGL::Control* close = findControl(kCloseButtonId))
        close->addListener(this);
    // The stored index may be out of range, in which case the engine page is taken.
    int32_t index = gPreferences.idxCurOptionPane;
    if (index < 0 || index >= kPageCount)
        index = 1;
    // An index whose page cannot show moves on to the next one that can, wrapping at the end: a
    // stored 7 without an audio interface goes by 8 to 0. The step count bounds the search.
    for (int32_t step = 0; step < kPageCount && !pageBuilt(index, arguments_); ++step)
        index = (index + 1) % kPageCount;
    showPage(index);
}

// Flags of pages already left are in lastingFlags_, while those of the page on show are still in
// the page itself, so both are joined. The mask lets only the lasting kinds through.
int32_t OptDialogForm::lastingFlags() const noexcept
{
    const OptSubForm* shown = page();
    return lastingFlags_ | (shown ? shown->resultFlags() & kLastingPageFlags : 0);
}

// The order matters: the leaving page's flags must be read before the host replaces it, and the
// new page can be given its callback only once the host has made it.
void OptDialogForm::showPage(int32_t index)
{
    if (!pageBuilt(index, arguments_) || !host_)
        return;
    gPreferences.idxCurOptionPane = index;
    // The page about to go asked for refreshes its changes need: they stay
    // asked for once another page shows.
    if (const OptSubForm* leaving = host_->page())
        lastingFlags_ |= leaving->resultFlags() & kLastingPageFlags;
    host_->showPage(index, pageClass(index), pageFormId(index));
    // Every tab is set, not just the new one, because the tabs latch separately and the old one
    // would otherwise stay down.
    for (int32_t other = 0; other < kPageCount; ++other)
        if (auto* tab = optionpages::switchAt(*this, tabId(other)))
            tab->setValue(other == index ? 1 : 0);
    if (OptSubForm* shown = host_->page()) {
        // This lets a page end the whole dialog, as the database page does once it has asked for
        // an update or a reset. Pages test the callback before they use it, since it is empty
        // until this line has run.
        shown->closeDialog = [this](int32_t flags) { finish(flags); };
        // The audio and MIDI pages raise this flag as they open, so it is taken as soon as the
        // page shows and not only when it is left.
        lastingFlags_ |= shown->resultFlags() & kOptionsCheckSampleRate;
    }
}

bool OptDialogForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    // Only the current page's flags are passed on here; what earlier pages asked for is found
    // through lastingFlags().
    if (controlId == kCloseButtonId) {
        finish(page() ? page()->resultFlags() : 0);
        return true;
    }
    for (int32_t index = 0; index < kPageCount; ++index) {
        if (tabId(index) != controlId)
            continue;
        if (index == pageIndex())
            optionpages::switchAt(*this, controlId)->setValue(1); // a tab stays down while its page shows
        else
            showPage(index);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The audio and MIDI pages

namespace {

// The inner setup form is made by its host without any arguments, so the interface waits here for
// it. These pointers own nothing. setArguments fills them and the page's open clears them, so no
// stale interface stays behind.
QV::AB::InterfaceQSA* gCurrentAudio = nullptr;
QV::AB::HostConfigurationStore* gCurrentAudioConfiguration = nullptr;

// The pages' choices are in force as soon as they are made; Esc, or Close
// from another page, ends the dialog without flags, so the page itself
// stores them as it closes, as the audio setup's OK does.
void storeAudioSetup(const QV::QGL::Form& page, const OptionDialogArguments& arguments)
{
    // The open check limits the store to a page that was really shown, which is why close calls
    // this before the base class closes the form.
    if (page.isOpen() && arguments.audio)
        arguments.audio->saveConfiguration();
}

} // namespace

void setCurrentAudioInterface(QV::AB::InterfaceQSA* audio, QV::AB::HostConfigurationStore* configuration)
{
    gCurrentAudio = audio;
    gCurrentAudioConfiguration = configuration;
}

template <class Page>
std::unique_ptr<QV::QGL::Form> AudioSetupSubForm<Page>::createForm()
{
    // Without a current interface no inner form is made, and page() then returns null.
    if (!gCurrentAudio)
        return nullptr;
    return std::make_unique<Page>(*gCurrentAudio, gCurrentAudioConfiguration, 0);
}

template <class Page>
Page* AudioSetupSubForm<Page>::page() const noexcept
{
    return dynamic_cast<Page*>(embeddedForm());
}

// The member functions are defined in this source file only, so the two instantiations give other
// files something to link against. A further setup page type needs its own line here.
template class AudioSetupSubForm<QV::AB::ImpQSASoundCardForm>;
template class AudioSetupSubForm<QV::AB::ImpQSAMidiForm>;

OptAudioForm::OptAudioForm(const OptionDialogArguments& arguments) : OptSubForm(arguments) {}

// The interface must be current before open, because the inner form is made in the course of
// opening. Doing it here covers that, as the page host sets the arguments right after making the
// page.
void OptAudioForm::setArguments(const OptionDialogArguments& arguments)
{
    OptSubForm::setArguments(arguments);
    setCurrentAudioInterface(arguments.audio, arguments.audioConfiguration);
}

void OptAudioForm::open()
{
    OptSubForm::open();
    // Its setup page is made: no later sub-form takes the interface.
    setCurrentAudioInterface(nullptr, nullptr);
    raiseFlags(kOptionsCheckSampleRate);
}

// The configuration is stored first: once the base class has closed the form, the open check in
// storeAudioSetup would hold it back.
void OptAudioForm::close()
{
    storeAudioSetup(*this, arguments_);
    OptSubForm::close();
}

OptMIDIForm::OptMIDIForm(const OptionDialogArguments& arguments) : OptSubForm(arguments) {}

void OptMIDIForm::setArguments(const OptionDialogArguments& arguments)
{
    OptSubForm::setArguments(arguments);
    setCurrentAudioInterface(arguments.audio, arguments.audioConfiguration);
}

void OptMIDIForm::open()
{
    // This is read ahead of OptSubForm::open, after which the form counts as opened and the column
    // would never be fitted.
    const bool first = !wasOpened();
    OptSubForm::open();
    setCurrentAudioInterface(nullptr, nullptr);
    if (first) {
        // The port column takes what the name column leaves of the list.
        auto* host = dialogcontrols::typedControl<MidiConfigSubForm>(*this, kSubFormId, "ABMidiConfigSF");
        // With room for 400, a name column of 150 and a gap of 2, the port column becomes 248
        // wide. A missing host, inner form or list, or a list with a single column, leaves the
        // widths as they are.
        if (QV::AB::ImpQSAMidiForm* page = host ? host->page() : nullptr)
            if (auto* list = dynamic_cast<QV::QGL::ListControl*>(page->control(QV::AB::ImpQSAMidiForm::kListId));
                list && list->columnCount() > 1)
                list->setColumnWidth(1, rowRoom(*list) - list->columnWidth(0) - list->columnGap());
    }
    raiseFlags(kOptionsCheckSampleRate);
}

void OptMIDIForm::close()
{
    storeAudioSetup(*this, arguments_);
    OptSubForm::close();
}

// ---------------------------------------------------------------------------
// The usage-data page

OptUsageDataForm::OptUsageDataForm(const OptionDialogArguments& arguments) : OptSubForm(arguments) {}

void OptUsageDataForm::build() { show(); }

void OptUsageDataForm::show()
{
    const bool allowed = qv::tovk::getUsageDataTransferAllowed();
    // The last argument picks the second switch of the pair, so the value is turned round:
    // transfer allowed shows the enable switch as down.
    optionpages::showPair(*this, kEnableId, kDisableId, !allowed);
}

bool OptUsageDataForm::onPageEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent || (controlId != kEnableId && controlId != kDisableId))
        return false;
    // The choice is stored and then read back by show(), so the pair displays what is in force,
    // and a click on the switch already down does not release it.
    qv::tovk::setUsageDataTransferAllowed(controlId == kEnableId);
    show();
    return true;
}

// ---------------------------------------------------------------------------
// The load/import page

namespace {

// One row ties a switch to its preference. The pointer to member lets the same loop read and write
// any of the bool settings without a case for each.
struct LoadSaveSwitch {
    int32_t id;
    const char* caption;
    bool Preferences::*preference;
};
// Both show() and onPageEvent walk this table, so a plain on/off option needs a row here and a
// control with that id in the form. The WAV and AIFF choice stays outside because its two switches
// share one preference.
constexpr LoadSaveSwitch kLoadSaveSwitches[] = {
    {34, "Limit file names to 31 characters", &Preferences::importLimitFNames31},
    {33, "Load samples in background", &Preferences::loadSamplesInBackground},
    {27, "Import keyswitched sources into separate instruments", &Preferences::importDistKeySW},
    {25, "Write absolute paths instead of relative paths", &Preferences::importWriteAbsPaths},
    {50, "Show \"Replace Multi\" dialog", &Preferences::showReplaceMultiDialog},
    {42, "Map bulk-converted single samples", &Preferences::importMapBulkSamples},
    {47, "Force-load pre-2.0 patches in DFD mode", &Preferences::importPreV2ForceDFD_X},
    {53, "Convert 3rd party samples (e.g. REX files) to WAV when saving", &Preferences::reWriteWAV},
    {51, "Unwind automation IDs for additionally loaded patches", &Preferences::unwindAutomationIDs},
};

} // namespace

OptLoadSaveForm::OptLoadSaveForm(const OptionDialogArguments& arguments) : OptSubForm(arguments) {}

void OptLoadSaveForm::build() { show(); }

void OptLoadSaveForm::show()
{
    for (const LoadSaveSwitch& row : kLoadSaveSwitches)
        optionpages::setSwitch(*this, row.id, gPreferences.*row.preference);
    // The AIFF switch is the second of the pair and is down when the preference is true; otherwise
    // the WAV switch is.
    optionpages::showPair(*this, kWavId, kAiffId, gPreferences.importSamplesAsAIF);
}

bool OptLoadSaveForm::onPageEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    // Either switch of the pair sets the one preference outright instead of toggling it, and
    // show() then brings both into line.
    if (controlId == kWavId || controlId == kAiffId) {
        gPreferences.importSamplesAsAIF = controlId == kAiffId;
        show();
        return true;
    }
    for (const LoadSaveSwitch& row : kLoadSaveSwitches) {
        if (row.id == controlId) {
            // The switch has already changed when the event arrives, so its state is copied;
            // inverting the preference instead could drift away from what is displayed.
            gPreferences.*row.preference = optionpages::switchOn(*this, controlId);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// The handling page

namespace {

struct HandlingSwitch {
    int32_t id;
    const char* caption;
    bool Preferences::*preference;
    // The refresh to ask for when the switch changes. A 0 asks for none, while the order of files
    // and folders needs the browser drawn again.
    int32_t flags;
};
constexpr HandlingSwitch kHandlingSwitches[] = {
    {OptHandlingForm::kComputerKeyboardId, "Use computer keyboard for MIDI playback", &Preferences::useKBForMIDI, 0},
    {OptHandlingForm::kBrowserDoubleClickId, "Browser: Double click loads instrument",
     &Preferences::doubleClickOnSampleCreatesInstrument, 0},
    {OptHandlingForm::kFilesBeforeFoldersId, "Browser: Show files before folders",
     &Preferences::showFilesBeforeFoldersInBrowser, kOptionsRefreshBrowser},
};

// The index is the value of midiChannelAssignment.
constexpr const char* kMidiChannelTexts[] = {"1st free", "omni"};

} // namespace

OptHandlingForm::OptHandlingForm(const OptionDialogArguments& arguments) : OptSubForm(arguments) {}

void OptHandlingForm::build()
{
    // Sets a field to whole numbers between two limits; an id without a value field is skipped.
    const auto range = [this](int32_t id, int32_t minimum, int32_t maximum) {
        if (QV::QGL::ValueEditControl* edit = valueEdit(id)) {
            edit->setValueType(QV::QGL::EditValue::kInt32);
            edit->setMinimum(minimum);
            edit->setMaximum(maximum);
        }
    };
    // Velocity starts at 1 because a MIDI note-on with velocity 0 counts as a note-off. The root
    // key may be any of the 128 MIDI notes, 0 included.
    range(kVelocityId, 1, 127);
    range(kRootKeyId, 0, 127);
    addMenuButton(kMidiChannelMenuId);
    // A program deep in folders keeps its own name in sight: the folders
    // give way to "..." before the Choose button would cut it off.
    if (auto* label = dynamic_cast<QV::QGL::LabelControl*>(findControl(kWaveEditorId))) {
        label->setElisionMode(QV::QGL::DETAIL::TextItem::kElidePath);
        label->setAlternateText("...");
    }
    show();
}

void OptHandlingForm::show()
{
    for (const HandlingSwitch& row : kHandlingSwitches)
        optionpages::setSwitch(*this, row.id, gPreferences.*row.preference);
    // The preference says that undo is disabled while the switch says that it is enabled, so the
    // value is turned round here and again in onPageEvent.
    optionpages::setSwitch(*this, kUndoId, !gPreferences.disableUndo);
    // Only a soloMode of 1 shows the latch switch as down; any other stored value shows solo in
    // place.
    optionpages::showPair(*this, kSoloInPlaceId, kSoloLatchId, gPreferences.soloMode == 1);
    setEditValue(kVelocityId, gPreferences.kbForMIDIVelo);
    setEditValue(kRootKeyId, gPreferences.defaultRootKey);
    // The clamp keeps a stray stored value inside the text table: a 5 shows "omni". The preference
    // itself stays as it is until the user picks something.
    const int32_t assignment = std::clamp(gPreferences.midiChannelAssignment, 0, 1);
    setMenuButtonText(kMidiChannelMenuId, kMidiChannelTexts[assignment]);
    const BPath editor = waveEditorPath();
    if (auto* label = dynamic_cast<QV::QGL::LabelControl*>(findControl(kWaveEditorId)))
        label->setTextString(editor.isEmpty() ? "< not set >" : editor.toText(false, BPath::kNativeStyle));
}

// The picker starts in the folder of the current program. A choice is stored only after it has
// passed the checks below, so each early return leaves the old program in force.
void OptHandlingForm::chooseWaveEditor()
{
    if (!arguments_.manager || !arguments_.manager->hooks().fileDialog)
        return;
    const BPath current = waveEditorPath();
    BPath chosen;
    if (!arguments_.manager->hooks().fileDialog(kLocateProgramDialog, current.isEmpty() ? BPath() : current.parent(),
                                                std::string(), chosen) ||
        chosen.isEmpty())
        return; // cancelled: the old program stays
    // A file that cannot be run would fail only at the first external edit,
    // with no word of why: it is refused now and the old program stays.
    const std::string native = chosen.toText(false, BPath::kNativeStyle);
    struct stat info {};
    // Folders usually carry the execute permission too, so the test for a regular file is needed
    // beside the one for access. Since stat follows symbolic links, a link to a program passes.
    if (::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(native.c_str(), X_OK) != 0) {
        const std::string text = "\"" + native + "\" cannot be run as a program.\n"
                                 "Please choose the wave editor's program file.";
        QV::GP::showMessageBox(text, QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok,
                               QV::GP::MessageBoxIcon::error, nullptr);
        return;
    }
    setWaveEditorPath(chosen);
    show();
}

std::vector<OptSubForm::MenuChoice> OptHandlingForm::menuChoices(int32_t menuId)
{
    if (menuId != kMidiChannelMenuId)
        return {};
    // The order here fixes the positions chooseMenuEntry receives: 0 and 1 are the two
    // assignments, 2 is the separator and 3 the check entry.
    return {{"assign 1st free  "},
            {"assign to omni  "},
            {"", true},
            {"keep channel from Z1.x patches ", false, true, gPreferences.keepZ1MIDIChannel}};
}

void OptHandlingForm::chooseMenuEntry(int32_t menuId, int32_t position)
{
    if (menuId != kMidiChannelMenuId)
        return;
    // For the first two entries the position is also the value to store. The check entry flips its
    // own preference and leaves the assignment alone.
    if (position == 0 || position == 1)
        gPreferences.midiChannelAssignment = position;
    else if (position == 3)
        gPreferences.keepZ1MIDIChannel = !gPreferences.keepZ1MIDIChannel;
    show();
}

bool OptHandlingForm::onPageEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    switch (controlId) {
    case kSoloInPlaceId:
    case kSoloLatchId:
        gPreferences.soloMode = controlId == kSoloLatchId ? 1 : 0;
        show();
        return true;
    case kChooseWaveEditorId: chooseWaveEditor(); return true;
    case kUndoId:
        gPreferences.disableUndo = !optionpages::switchOn(*this, kUndoId);
        // Undo turned on: each instrument's history starts from its state now, so the
        // first edit after this can be undone.
        if (!gPreferences.disableUndo && arguments_.engine)
            arguments_.engine->startUndoHistory(-1);
        raiseFlags(kOptionsRefreshPanels);
        return true;
    case kVelocityId:
    case kRootKeyId:
        // The number is taken from the event's record and not from the field. Without a record the
        // preference keeps its value, though the event still counts as handled.
        if (const auto* record = reinterpret_cast<const QV::QGL::ValueEditRecord*>(data))
            (controlId == kVelocityId ? gPreferences.kbForMIDIVelo : gPreferences.defaultRootKey) =
                int32_t(record->value.toInteger());
        return true;
    default: break;
    }
    for (const HandlingSwitch& row : kHandlingSwitches) {
        if (row.id == controlId) {
            gPreferences.*row.preference = optionpages::switchOn(*this, controlId);
            raiseFlags(row.flags);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// The engine page

namespace {

// The core menu never offers more than this many, whatever the machine has.
constexpr int32_t kMaxCoreChoices = 16;
// The value of defaultVolume while the kMinus6dBId switch is down; the other switch stores 0.
constexpr int32_t kReducedVolume = 600;

// Menu labels and the texts the buttons show for them.
struct EngineChoice {
    const char* label;
    const char* shown;
};
// The index is the value of interpQualityOffline. The menu puts a separator before the last entry,
// so value 3 sits at menu position 4.
constexpr EngineChoice kInterpolationChoices[] = {
    {"standard  ", "standard"}, {"high  ", "high"}, {"perfect  ", "perfect"}, {"same as realtime  ", "like realtime"}};
// The index is the overload mode itself, and it is also the menu position.
constexpr EngineChoice kOverloadChoices[] = {
    {"disabled  ", "disabled"},
    {"relaxed (start killing voices if CPU load is very high)  ", "relaxed"},
    {"medium (start killing voices if CPU load is high)  ", "medium"},
    {"strict (start killing voices if CPU load is somewhat high)  ", "strict"}};
// The index is a bit number in midiOutMode: index 2, the script generated notes, stands for the
// value 4.
constexpr const char* kMidiOutChoices[] = {"GUI keyboard  ", "script generated CC's  ", "script generated notes  ",
                                           "incoming CC's  ", "incoming notes  "};

// A count of 1 or less reads "off  " and 4 reads "4 cores  ". The trailing blanks are for the
// menu; show() strips them for the button.
std::string coreText(int32_t count)
{
    if (count <= 1)
        return "off  ";
    char text[32];
    std::snprintf(text, sizeof text, "%i cores  ", count);
    return text;
}

} // namespace

int32_t OptEngineForm::coreChoices(uint32_t processors) noexcept
{
    // For example 0 gives 1, 8 gives 8 and 32 gives 16. The clamp runs on the unsigned number
    // before the cast, so a very large count cannot turn negative.
    return int32_t(std::clamp<uint32_t>(processors, 1, kMaxCoreChoices));
}

// A count of 0 asks the system for its logical processors, and the result is at least 1 even if
// the system reports none.
OptEngineForm::OptEngineForm(const OptionDialogArguments& arguments, uint32_t processors)
    : OptSubForm(arguments),
      processors_(processors ? processors : std::max<uint32_t>(QV::GP::processorTopology().logicalProcessors, 1))
{
}

void OptEngineForm::build()
{
    for (int32_t id : {int32_t(kCoresMenuId), int32_t(kInterpolationMenuId), int32_t(kOverloadMenuId),
                       int32_t(kMidiOutMenuId)})
        addMenuButton(id);
    // The suffix is added in build, which runs once; in show() it would grow with every change on
    // the page.
    if (auto* caption = dynamic_cast<QV::QGL::LabelControl*>(findControl(kCoresCaptionId)))
        caption->setTextString(caption->text() + "  (Standalone)");
    // With a single processor there is no choice to make, so the caption and the button are both
    // hidden and disabled.
    if (processors_ <= 1) {
        for (int32_t id : {int32_t(kCoresCaptionId), int32_t(kCoresMenuId)}) {
            if (QV::QGL::Control* control = findControl(id)) {
                control->setVisible(false);
                control->setEnabled(false);
            }
        }
    }
    // Several of these options can be checked at once, so the button keeps a fixed text and show()
    // does not touch it.
    setMenuButtonText(kMidiOutMenuId, "choose options");
    show();
}

void OptEngineForm::show()
{
    // Any stored volume other than kReducedVolume shows the 0 dB switch as down, not just 0.
    optionpages::showPair(*this, kMinus6dBId, kZerodBId, gPreferences.defaultVolume != kReducedVolume);
    // Only the display is limited: a stored 32 on a machine with 8 processors reads "8 cores" and
    // stays 32 until another count is picked.
    std::string cores = coreText(std::clamp(gPreferences.numCPUs, 1, coreChoices(processors_)));
    cores.erase(cores.find_last_not_of(' ') + 1);
    setMenuButtonText(kCoresMenuId, cores);
    setMenuButtonText(kInterpolationMenuId,
                      kInterpolationChoices[std::clamp(gPreferences.interpQualityOffline, 0, 3)].shown);
    setMenuButtonText(kOverloadMenuId, kOverloadChoices[std::clamp(gPreferences.overloadVoiceKillMode, 0, 3)].shown);
}

std::vector<OptSubForm::MenuChoice> OptEngineForm::menuChoices(int32_t menuId)
{
    std::vector<MenuChoice> out;
    switch (menuId) {
    case kCoresMenuId:
        // Entry positions start at 0 and counts at 1, so chooseMenuEntry adds 1 to what it gets.
        if (processors_ > 1)
            for (int32_t count = 1; count <= coreChoices(processors_); ++count)
                out.push_back({coreText(count)});
        break;
    case kInterpolationMenuId:
        for (int32_t i = 0; i < 3; ++i)
            out.push_back({kInterpolationChoices[i].label});
        out.push_back({"", true});
        out.push_back({kInterpolationChoices[3].label});
        break;
    case kOverloadMenuId:
        for (const EngineChoice& choice : kOverloadChoices)
            out.push_back({choice.label});
        break;
    case kMidiOutMenuId:
        // Each entry shows one bit: a midiOutMode of 5 checks the first and the third.
        for (int32_t bit = 0; bit < int32_t(std::size(kMidiOutChoices)); ++bit)
            out.push_back({kMidiOutChoices[bit], false, true, (gPreferences.midiOutMode & (1 << bit)) != 0});
        break;
    default: break;
    }
    return out;
}

void OptEngineForm::chooseMenuEntry(int32_t menuId, int32_t position)
{
    switch (menuId) {
    case kCoresMenuId:
        // The position is checked against the same limit the menu was built with. Position 3
        // stores 4 cores.
        if (position >= 0 && position < coreChoices(processors_) && processors_ > 1) {
            const int32_t old = gPreferences.numCPUs;
            gPreferences.numCPUs = position + 1;
            // The page shows the new count behind the message.
            show();
            // The message appears only when the count really changed, so picking the current one
            // again stays silent.
            if (old != gPreferences.numCPUs)
                showRestartMessage();
        }
        return;
    // The first three positions are stored as they are, and position 4 is stored as 3.
    case kInterpolationMenuId:
        // The separator lies at position 3.
        if (position >= 0 && position <= 4 && position != 3)
            gPreferences.interpQualityOffline = position == 4 ? 3 : position;
        break;
    case kOverloadMenuId:
        if (position >= 0 && position < 4) {
            gPreferences.overloadVoiceKillMode = position;
            // The render took its mode as the engine was made: the pick
            // reaches it now, not only at the next start.
            if (arguments_.engine)
                arguments_.engine->setOverloadKillMode(position);
        }
        break;
    case kMidiOutMenuId:
        // The exclusive or flips the picked option only: with a mode of 5, a pick at position 2
        // gives 5 ^ 4 = 1, which clears that option and keeps the first.
        if (position >= 0 && position < int32_t(std::size(kMidiOutChoices)))
            // The mode is rebuilt from the five check states alone.
            gPreferences.midiOutMode = (gPreferences.midiOutMode & 0x1F) ^ (1 << position);
        break;
    default: return;
    }
    show();
}

bool OptEngineForm::onPageEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent || (controlId != kMinus6dBId && controlId != kZerodBId))
        return false;
    const int32_t old = gPreferences.defaultVolume;
    gPreferences.defaultVolume = controlId == kMinus6dBId ? kReducedVolume : 0;
    // This runs even when the volume stays the same, because a click on the switch already down
    // has to be put back.
    show();
    if (old != gPreferences.defaultVolume)
        showRestartMessage();
    return true;
}

// ---------------------------------------------------------------------------
// The interface page

namespace {

struct AppearanceSwitch {
    int32_t id;
    const char* caption;
    bool Preferences::*preference;
};
// The table stores the preferences alone. What a switch must bring about beyond that is tied to
// its id in onPageEvent.
constexpr AppearanceSwitch kAppearanceSwitches[] = {
    {OptAppearanceForm::kShowMappingId, "Show mapping and keyswitches on keyboard", &Preferences::showMappingOnMasterKB},
    {OptAppearanceForm::kSelectedGroupsOnlyId, "Suppress drawing of unselected groups in mapping editor",
     &Preferences::onlyDrawSelectedGroupsInMapEditor},
    {OptAppearanceForm::kAutoRefreshId, "Auto-refresh browser ", &Preferences::autoRefreshBrowserX},
};

// An instrument marks the keys its zones map only while the keyboard shows
// the mapping: switched on, every instrument of the rack marks them now, as
// a load would, instead of at its next load or map edit.
void markMappedKeysOfRack(BEngine& engine)
{
    // The lock is held across the whole walk, so that the slots and their programs stay put while
    // they are visited.
    EngineLock lock(engine, -1);
    for (int32_t index = 0; index < BBank::kSlotCount; ++index)
        if (const BProgramContainer* slot = engine.rack().slot(index))
            for (const int16_t number : slot->programList)
                if (BProgram* program = slot->program(number))
                    program->markMappedKeys();
}

// The mapping editors read the switch only as they paint the other groups'
// zones: a notice for each loaded instrument has its editor, and so its map,
// drawn again with the switch as it now is.
void redrawInstrumentEditors(ZantrelFormManager& manager, BEngine& engine)
{
    for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot) {
        const BProgramContainer* container = engine.rack().slot(slot);
        // Empty slots have no instrument to draw, so no notice is queued for them.
        if (!container || container->kind() == BProgramContainer::kEmpty)
            continue;
        // Programs are numbered through all slots. If a container held 128 programs, program 5 of
        // slot 2 would have the address 2 * 128 + 5 = 261. Only the current program of a slot gets
        // a notice.
        const int32_t address = slot * BProgramContainer::kPrograms + engine.slotCurrentProgram(slot);
        manager.editContext().queueChange({address, 0}, nullptr);
    }
}

} // namespace

OptAppearanceForm::OptAppearanceForm(const OptionDialogArguments& arguments) : OptSubForm(arguments) {}

void OptAppearanceForm::build()
{
    for (const AppearanceSwitch& row : kAppearanceSwitches)
        optionpages::setSwitch(*this, row.id, gPreferences.*row.preference);
    addMenuButton(kLanguageMenuId);
    std::map<std::string, std::string> names;
    QV::GP::getLanguageNames(names);
    // The empty code stands for following the system's language. It sorts before every other code,
    // so "Automatic" is the first entry of the list, which showLanguage relies on.
    names[std::string()] = QV::GP::getLocalizationTable().translate("Automatic");
    languages_.assign(names.begin(), names.end()); // the map orders them by code
    showLanguage();
}

void OptAppearanceForm::showLanguage()
{
    std::string stored;
    QV::GP::readRegistryString("Locale", "", stored, 0);
    // The first entry is the fallback: a stored code that matches no listed language shows as
    // "Automatic".
    std::string shown = languages_.empty() ? std::string() : languages_.front().second;
    for (const auto& [code, name] : languages_)
        if (code == stored)
            shown = name;
    setMenuButtonText(kLanguageMenuId, shown);
}

std::vector<OptSubForm::MenuChoice> OptAppearanceForm::menuChoices(int32_t menuId)
{
    std::vector<MenuChoice> out;
    if (menuId != kLanguageMenuId)
        return out;
    std::string stored;
    QV::GP::readRegistryString("Locale", "", stored, 0);
    // This is settled before the loop so that exactly one entry gets the mark: the stored language
    // if it is listed, otherwise the entry with the empty code.
    const bool known = std::any_of(languages_.begin(), languages_.end(),
                                   [&](const auto& language) { return language.first == stored; });
    // The entries keep the order of languages_, so the position of a pick indexes that vector
    // directly.
    for (const auto& [code, name] : languages_)
        out.push_back({name, false, true, known ? code == stored : code.empty()});
    return out;
}

void OptAppearanceForm::chooseMenuEntry(int32_t menuId, int32_t position)
{
    if (menuId != kLanguageMenuId)
        return;
    // A pick beyond the list writes nothing; either way the language only
    // changes at the next start.
    if (position >= 0 && position < int32_t(languages_.size()))
        QV::UIA::storeLanguage(languages_[size_t(position)].first);
    showLanguage();
    showRestartMessage();
}

bool OptAppearanceForm::onPageEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    if (controlId == kResetSizeId) {
        if (arguments_.manager)
            arguments_.manager->resetLayoutSizes();
        return true;
    }
    for (const AppearanceSwitch& row : kAppearanceSwitches) {
        if (row.id == controlId) {
            // The preference is stored before the steps below, since they or the drawing they
            // cause read it.
            gPreferences.*row.preference = optionpages::switchOn(*this, controlId);
            // Marks are needed only when the mapping is switched on, so switching it off does no
            // work on the rack.
            if (controlId == kShowMappingId && gPreferences.showMappingOnMasterKB && arguments_.engine)
                markMappedKeysOfRack(*arguments_.engine);
            // The editors have to be drawn again in both directions, as the other groups' zones
            // either vanish or come back.
            if (controlId == kSelectedGroupsOnlyId && arguments_.manager && arguments_.engine)
                redrawInstrumentEditors(*arguments_.manager, *arguments_.engine);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// The database page

OptSearchDBForm::OptSearchDBForm(const OptionDialogArguments& arguments) : OptSubForm(arguments) {}

void OptSearchDBForm::build()
{
    optionpages::setSwitch(*this, kSamplesId, gPreferences.dbSearchSamples);
    optionpages::setSwitch(*this, kAutoAddId, gPreferences.addFilesToDB);
    // The folder list counts only as the program's dialog list.
    if (auto* list = dialogcontrols::typedControl<QV::QGL::DETAIL::ListControlDefImpl>(*this, kListId,
                                                                                       DialogList::className())) {
        list->setHeaderHidden(false);
        styleDialogList(list, true, kListColour);
    }
}

void OptSearchDBForm::open()
{
    const bool first = !wasOpened();
    OptSubForm::open();
    // Filled once the list is attached: only then does it know the room its
    // rows get, which the column fills.
    if (first)
        fillList();
}

// The list is emptied and filled from the edited folders in their order. The selected rows handed
// to removeScanFolders are positions in that order, so the rows must not be sorted or filtered
// here.
void OptSearchDBForm::fillList()
{
    auto* list = dynamic_cast<QV::QGL::ListControl*>(findControl(kListId));
    if (!list)
        return;
    list->clearRows();
    int32_t widest = 0;
    for (const BPath& folder : QV::DB::editedScanFolders()) {
        const std::string text = folder.toText(false, BPath::kNativeStyle);
        list->setCellText(list->addRow(), 0, text);
        if (QV::QGL::Font* font = list->font())
            widest = std::max(widest, font->textWidth(text));
    }
    // The column takes the wider of the longest path plus 16 and the room of a row. With room for
    // 250, a path 100 wide gives 250 and one 300 wide gives 316, which the list can scroll to.
    list->setHeaderText(0, "Folder / Volume", std::max(widest + 16, rowRoom(*list)));
    list->refreshListData();
}

void OptSearchDBForm::addFolder()
{
    BPath folder;
    // A missing file dialog, a cancelled one and an empty path all leave the folder list as it
    // was, without a message.
    if (!arguments_.manager || !arguments_.manager->hooks().fileDialog ||
        !arguments_.manager->hooks().fileDialog(kLocateFolderDialog, BPath(), std::string(), folder) ||
        folder.isEmpty())
        return;
    // The path is marked as a folder before it is added, so that it is entered as one whatever
    // form the picker returned.
    folder.markAsFolder();
    // A refusal means that another entry already covers the folder, so the user is told and the
    // list stays the same.
    if (!QV::DB::addScanFolder(folder))
        QV::GP::showMessageBox("this folder is covered already by another folder / volume",
                               QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok,
                               QV::GP::MessageBoxIcon::information, nullptr);
}

void OptSearchDBForm::resetAndScan()
{
    // This check comes before the question, so nobody confirms a reset that cannot be carried out
    // while another instance writes to the database.
    if (QV::DB::anotherInstanceWritesDatabase()) {
        QV::GP::showMessageBox("Please close all other instances of Zantrel before using this feature",
                               QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok,
                               QV::GP::MessageBoxIcon::information, nullptr);
        return;
    }
    // Anything but OK, closing the box included, leaves the database alone.
    if (QV::GP::showMessageBox("Reset and full scan\n\nNote that samples will lose their attributes.",
                               QV::GP::MessageBoxButtons::okCancel, QV::GP::MessageBoxResult::ok,
                               QV::GP::MessageBoxIcon::warning, nullptr) != QV::GP::MessageBoxResult::ok)
        return;
    // Running jobs are stopped first, so that none is still working on the database when the reset
    // is requested.
    QV::DB::stopRunningDatabaseJobs();
    QV::DB::requestDatabaseReset();
    if (closeDialog)
        closeDialog(0);
}

bool OptSearchDBForm::onPageEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    switch (controlId) {
    case kSamplesId:
        gPreferences.dbSearchSamples = optionpages::switchOn(*this, kSamplesId);
        // The scanned kinds follow the switch.
        QV::DB::rebuildFileKindTableWhenIdle();
        return true;
    case kAutoAddId: gPreferences.addFilesToDB = optionpages::switchOn(*this, kAutoAddId); return true;
    case kAddId:
    case kRemoveId:
        // Adding and removing both change the edited folder list, and the two calls below serve
        // either. They also run after a cancelled picker, when the list is simply filled again.
        if (controlId == kAddId)
            addFolder();
        else if (auto* list = dynamic_cast<QV::QGL::ListControl*>(findControl(kListId)))
            QV::DB::removeScanFolders(list->selectedRows());
        QV::DB::applyScanFolders();
        fillList();
        return true;
    case kUpdateId:
        // A running job is stopped before the update is requested, and the dialog then closes, as
        // it does after a reset.
        QV::DB::stopRunningDatabaseJobs();
        QV::DB::requestDatabaseUpdate();
        if (closeDialog)
            closeDialog(0);
        return true;
    case kResetId: resetAndScan(); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// The direct-from-disk page

namespace {

// Preload sizes, in bytes, come in 40 steps of this size, from 6144 up to 245760.
constexpr int32_t kGlobalPreloadStep = 6144;
constexpr int32_t kGlobalPreloadSteps = 40;

} // namespace

OptDFDForm::OptDFDForm(const OptionDialogArguments& arguments) : OptSubForm(arguments) {}

void OptDFDForm::build()
{
    // The slider runs from 0 to 1, the range that sliderPosition returns and sizeAt expects.
    if (auto* slider = dynamic_cast<QV::QGL::SelectorControl*>(findControl(kSliderId)))
        slider->setRange(0.0, 1.0);
    // The memory figure is worked out once, as the page is built; show() leaves it alone.
    if (auto* memory = dynamic_cast<QV::QGL::LabelControl*>(findControl(kMemoryTextId)))
        memory->setTextString(memoryText(memoryPageSize(), lockablePages()));
    show();
}

std::string OptDFDForm::memoryText(uint64_t unitSize, uint64_t units)
{
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    // A unit size of 0 counts as 1, since the next step divides by it.
    const uint64_t size = std::max<uint64_t>(unitSize, 1);
    // The count is raised to at least 512 MB worth of units, so the text never falls below 0.5 GB.
    // With units of 4096 bytes that minimum is 131072, and 1048576 units read as 4.0 GB.
    const uint64_t counted = std::max<uint64_t>(units, (uint64_t(1) << 29) / size);
    char text[32];
    // The product is formed in floating point, where two large 64-bit numbers cannot wrap round.
    std::snprintf(text, sizeof text, "%5.1f GB", double(counted) * double(size) / kGiB);
    return text;
}

double OptDFDForm::sliderPosition(int32_t bytes) noexcept
{
    // The first step lies at 0 and the last at 1, hence the 39 intervals: 61440 bytes are 10 steps
    // and give 9 / 39, about 0.23. Sizes below one step or above 40 end up at the nearest end.
    return std::clamp((double(bytes) / kGlobalPreloadStep - 1.0) / (kGlobalPreloadSteps - 1), 0.0, 1.0);
}

int32_t OptDFDForm::sizeAt(double position) noexcept
{
    // The position is rounded down to a whole step: 0.5 gives 0.5 * 39 + 1 = 20.5, so 20 steps or
    // 122880 bytes. Both ends are reached, 0 giving one step and 1 giving 40.
    const double steps = std::floor(std::clamp(position, 0.0, 1.0) * (kGlobalPreloadSteps - 1) + 1.0);
    return int32_t(std::clamp(steps, 1.0, double(kGlobalPreloadSteps))) * kGlobalPreloadStep;
}

void OptDFDForm::show()
{
    optionpages::setSwitch(*this, kOverrideId, gPreferences.overrideInstDFD);
    // As this also runs after each slider move, the knob is set to the position of the stepped
    // size and not left where the mouse put it.
    if (auto* slider = dynamic_cast<QV::QGL::SelectorControl*>(findControl(kSliderId)))
        slider->setNormalisedValue(sliderPosition(gPreferences.overrideInstPreloadSize));
    // A negative stored size shows as 0 bytes; converted to unsigned as it is, it would turn into
    // a huge number.
    if (auto* size = dynamic_cast<QV::QGL::LabelControl*>(findControl(kSizeTextId)))
        size->setTextString(formatByteCount(uint64_t(std::max(gPreferences.overrideInstPreloadSize, 0)), false));
}

void OptDFDForm::reloadAll()
{
    // The counter goes up before the engine is looked for, so it counts requests, those without an
    // engine included.
    ++reloads_;
    BEngine* engine = arguments_.engine;
    if (!engine)
        return;
    // The guard is made before the lock, so the lock is released first when the function ends.
    // Both span the marking and the reading.
    EngineGuiNotifyGuard busy(*engine, true);
    EngineLock lock(*engine, -1);
    // The override changes the preload of every streamed sample in the
    // rack: each is marked, then all are read again with the size now due.
    engine->markSamplesForReload(-1, -1, BPath());
    engine->reloadSamples(BPath(), -1);
}

bool OptDFDForm::onPageEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    if (controlId == kOverrideId) {
        // The new state is stored before the reload, and switching off reloads as well, because
        // the samples then go back to their own preload sizes.
        gPreferences.overrideInstDFD = optionpages::switchOn(*this, kOverrideId);
        reloadAll();
        return true;
    }
    if (controlId != kSliderId)
        return false;
    auto* slider = dynamic_cast<QV::QGL::SelectorControl*>(findControl(kSliderId));
    if (!slider)
        return false;
    // The size is stored on every move, even while the override is off, so it is ready when the
    // override is switched on.
    gPreferences.overrideInstPreloadSize = sizeAt(slider->normalisedValue());
    show();
    const auto* mouse = reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
    // A drag sends many value changes, and reading the whole rack again for each would be slow, so
    // the reload waits for the release of button 1. While the override is off, the new size
    // affects no sample and nothing is reloaded.
    if (mouse && mouse->button == 1 && mouse->action == QV::UIA::kMouseRelease && gPreferences.overrideInstDFD)
        reloadAll();
    return true;
}
