/*
 * Builds the options dialog from a row of tab switches, a host control that holds one page at a
 * time, and a Close button. A tab click reaches OptDialogForm::onControlEvent, and showPage then
 * stores the index in gPreferences, lets the host swap its page and sets the tabs to match. The
 * usage-data and load/import pages write a choice as soon as it is clicked, so Close has nothing
 * to apply and just ends the dialog with the shown page's result flags. The audio and MIDI pages
 * wrap setup forms and need arguments.audio. A page index means the same in kOptionsPages,
 * pageBuilt and createForm, which must change together.
 */
#include "app/options_dialog.h"

#include "app/audio_setup_dialog.h"
#include "app/dialog_controls.h"

#include "engine/base/preferences.h"
#include "services/statistics/application_statistics.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/switch_control.h"

#include <array>

namespace {

constexpr int32_t kOptionsMargin = 12;
constexpr int32_t kOptionsButtonHeight = 22;
constexpr int32_t kOptionsPageWidth = OptDialogForm::kWidth;
// The 40 taken off at the bottom leaves room for the Close button: the page ends at kHeight - 40,
// the button starts at kHeight - 32 and ends at kHeight - 10.
constexpr int32_t kOptionsPageHeight = OptDialogForm::kHeight - OptDialogForm::kPageTop - 40;

// The pages by index: tab switch, tab text.
struct OptionsPageRow {
    int32_t tab;
    const char* text;
};
// The position in this table is the page index, and that index is what the preferences keep.
// Moving a row makes a stored index open a different page. Switch ids do not follow the index:
// Audio is page 7 with switch 9.
constexpr std::array<OptionsPageRow, OptDialogForm::kPageCount> kOptionsPages{{
    {3, "Interface"},
    {6, "Engine"},
    {4, "Handling"},
    {5, "Load / Import"},
    {7, "Database"},
    {8, "DFD"},
    {11, "Usage Data"},
    {9, "Audio"},
    {10, "MIDI"},
}};

// Positions of the pages in kOptionsPages that createForm has a form for. They must be adjusted by
// hand when rows are moved or inserted.
constexpr int32_t kLoadImportPage = 3;
constexpr int32_t kUsageDataPage = 6;
constexpr int32_t kAudioPage = 7;
constexpr int32_t kMidiPage = 8;

// Gives null for a control that is not a switch as well as for none at all. showPage tests for
// null because a page that is not built has no tab; showPair does not test.
QV::QGL::SwitchControl* switchAt(QV::QGL::Form& form, int32_t id)
{
    return dynamic_cast<QV::QGL::SwitchControl*>(form.findControl(id));
}

// A tick box: a toggling switch with its caption beside it.
QV::QGL::SwitchControl* addTickBox(QV::QGL::Form& form, int32_t id, int32_t top, const char* caption,
                                   QV::QGL::ControlListener* listener)
{
    auto* box = dialogcontrols::addButton(form, id, {kOptionsMargin, top, kOptionsMargin + 16, top + 16}, "", true,
                                          listener);
    // The caption gets an id of its own, 1000 above its box, so that looking up the box cannot
    // find the text: box 34 has caption 1034.
    dialogcontrols::addText(form, 1000 + id, {kOptionsMargin + 24, top, kOptionsPageWidth - kOptionsMargin, top + 16},
                            caption);
    return box;
}

// One of the two switches of an exclusive pair.
void addPairSwitch(QV::QGL::Form& form, int32_t id, int32_t left, int32_t top, const char* text,
                   QV::QGL::ControlListener* listener)
{
    // The two switches toggle independently of each other. The pair becomes exclusive through
    // showPair, which the page has to call after every click.
    dialogcontrols::addButton(form, id, {left, top, left + 80, top + kOptionsButtonHeight}, text, true, listener);
}

// Sets both switches from one flag, so a click that released the pressed switch is put right as
// well. Both ids must already be on the form, as the pointers are used unchecked.
void showPair(QV::QGL::Form& form, int32_t firstId, int32_t secondId, bool second)
{
    switchAt(form, firstId)->setValue(second ? 0 : 1);
    switchAt(form, secondId)->setValue(second ? 1 : 0);
}

} // namespace

// ---------------------------------------------------------------------------
// OptSubForm and its host

OptSubForm::OptSubForm(const OptionDialogArguments& arguments) : arguments_(arguments)
{
    setSize(kOptionsPageWidth, kOptionsPageHeight);
    setBackgroundMode(kBackgroundColour);
    setBackgroundColour(dialogcontrols::kPanelColour);
}

// Reads a label's or a switch's text. A missing control and one of another kind both give an empty
// string, the same as a control without text.
std::string OptSubForm::text(int32_t id)
{
    QV::QGL::Control* control = findControl(id);
    if (auto* label = dynamic_cast<QV::QGL::LabelControl*>(control))
        return label->text();
    if (auto* button = dynamic_cast<QV::QGL::SwitchControl*>(control))
        return button->text();
    return std::string();
}

int32_t OptSubForm::switchState(int32_t id)
{
    auto* button = switchAt(*this, id);
    // -1 keeps a missing switch apart from one that is off, which gives 0.
    return button ? button->value() : -1;
}

void OptSubFormControl::showPage(int32_t index)
{
    // Asking for the current page again keeps the page object and its state.
    if (index == index_)
        return;
    // The index has to be stored before the form id changes, because createForm reads index_ to
    // choose the page. Page 0 gets form id -2 and page 8 gets -10, so a different page always
    // means a different id.
    index_ = index;
    // The pages are made in code: a negative form id per page makes the
    // host drop the old page and build the new one without a form resource.
    setFormId(-2 - index);
    // A host that holds no page yet (none was shown) builds the first one.
    if (!embeddedForm())
        if (QV::QGL::Form* outer = form()) {
            detach();
            attach(*outer);
        }
}

std::unique_ptr<QV::QGL::Form> OptSubFormControl::createForm()
{
    // The cases must cover the pages for which pageBuilt can answer true. Any other index yields
    // no form.
    switch (index_) {
    case kLoadImportPage: return std::make_unique<OptLoadSaveForm>(arguments_);
    case kUsageDataPage: return std::make_unique<OptUsageDataForm>(arguments_);
    case kAudioPage: return std::make_unique<OptAudioForm>(arguments_);
    case kMidiPage: return std::make_unique<OptMIDIForm>(arguments_);
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// OptDialogForm

OptDialogForm::OptDialogForm(const OptionDialogArguments& arguments) : arguments_(arguments)
{
    setSize(kWidth, kHeight);
    int32_t left = kOptionsMargin;
    // Pages that are not built get no tab, and the remaining tabs close up: left advances only
    // when a button was added. Without audio, Load / Import stands at 12 and Usage Data at 108;
    // with audio, Audio follows at 204 and MIDI at 300.
    for (int32_t index = 0; index < kPageCount; ++index) {
        if (!pageBuilt(index, arguments_))
            continue;
        dialogcontrols::addButton(*this, kOptionsPages[size_t(index)].tab,
                                  {left, 8, left + 92, 8 + kOptionsButtonHeight}, kOptionsPages[size_t(index)].text,
                                  true, this);
        left += 96;
    }
    auto host = std::make_unique<OptSubFormControl>(arguments_);
    host->setId(kPageHostId);
    host->setRect({0, kPageTop, kWidth, kPageTop + kOptionsPageHeight});
    // The form takes ownership of the host; host_ is a plain pointer to it for later calls.
    host_ = static_cast<OptSubFormControl*>(addControl(std::move(host)));
    dialogcontrols::addButton(*this, kCloseButtonId,
                              {kWidth - kOptionsMargin - 100, kHeight - 32, kWidth - kOptionsMargin,
                               kHeight - 32 + kOptionsButtonHeight},
                              "Close", false, this);
}

int32_t OptDialogForm::tabId(int32_t index) noexcept
{
    return index >= 0 && index < kPageCount ? kOptionsPages[size_t(index)].tab : -1;
}

// Decides which tabs exist, which page open may choose and what showPage accepts. The audio test
// matters because OptAudioForm and OptMIDIForm dereference arguments.audio in their constructors.
bool OptDialogForm::pageBuilt(int32_t index, const OptionDialogArguments& arguments) noexcept
{
    switch (index) {
    case kLoadImportPage:
    case kUsageDataPage: return true;
    case kAudioPage:
    case kMidiPage: return arguments.audio != nullptr;
    default: return false;
    }
}

void OptDialogForm::open()
{
    // Has to be read before the base class opens the form, since afterwards a first opening can no
    // longer be told from a repeated one. A repeated opening keeps the page that is showing.
    const bool first = !wasOpened();
    OptionDialogForm::open();
    if (!first)
        return;
    int32_t index = gPreferences.idxCurOptionPane;
    if (index < 0 || index >= kPageCount)
        index = 1;
    // Walks forward, wrapping at the end, to the nearest page that is built. The fallback index 1
    // moves through 2 to 3, and a stored 8 without audio goes 0, 1, 2, 3. Page 3 is always built,
    // so the walk finds one within kPageCount steps.
    for (int32_t step = 0; step < kPageCount && !pageBuilt(index, arguments_); ++step)
        index = (index + 1) % kPageCount;
    showPage(index);
}

void OptDialogForm::showPage(int32_t index)
{
    if (!pageBuilt(index, arguments_))
        return;
    // Stored at once, so the next first opening starts on this page however the dialog is ended.
    gPreferences.idxCurOptionPane = index;
    host_->showPage(index);
    for (int32_t other = 0; other < kPageCount; ++other)
        if (auto* tab = switchAt(*this, tabId(other)))
            tab->setValue(other == index ? 1 : 0);
    // The callback belongs to the page object, so it is set again after each switch to a new page.
    // It lets a page end the whole dialog with flags of its own.
    if (OptSubForm* shown = host_->page())
        shown->closeDialog = [this](int32_t flags) { finish(flags); };
}

bool OptDialogForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    if (controlId == kCloseButtonId) {
        // The result comes from the page showing at this moment, or is 0 when the host holds none.
        finish(host_->page() ? host_->page()->resultFlags() : 0);
        return true;
    }
    for (int32_t index = 0; index < kPageCount; ++index) {
        if (tabId(index) != controlId)
            continue;
        if (index == host_->pageIndex())
            switchAt(*this, controlId)->setValue(1); // a tab stays down while its page shows
        else
            showPage(index);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The audio and MIDI pages

OptAudioForm::OptAudioForm(const OptionDialogArguments& arguments) : OptSubForm(arguments)
{
    // Dereferences arguments.audio, so the form may be made only when it is not null; pageBuilt
    // sees to that for the dialog.
    auto page = std::make_unique<QV::AB::EmbeddedSubFormControl<QV::AB::ImpQSASoundCardForm>>(
        *arguments.audio, arguments.audioConfiguration, 0);
    page->setId(kSubFormId);
    page->setRect({kOptionsMargin, 0, kOptionsMargin + QV::AB::SetupPage::kWidth, QV::AB::SetupPage::kHeight});
    addControl(std::move(page));
}

void OptAudioForm::open()
{
    OptSubForm::open();
    // The flag is raised by opening the page, whether or not a setting is changed on it.
    raiseFlags(kOptionsCheckSampleRate);
}

OptMIDIForm::OptMIDIForm(const OptionDialogArguments& arguments) : OptSubForm(arguments)
{
    auto page = std::make_unique<QV::AB::EmbeddedSubFormControl<QV::AB::ImpQSAMidiForm>>(
        *arguments.audio, arguments.audioConfiguration, 0);
    page->setId(kSubFormId);
    page->setRect({kOptionsMargin, 0, kOptionsMargin + QV::AB::SetupPage::kWidth, QV::AB::SetupPage::kHeight});
    addControl(std::move(page));
}

void OptMIDIForm::open()
{
    const bool first = !wasOpened();
    OptSubForm::open();
    // The width is set on the first opening only, and later ones leave the columns alone. The cast
    // below relies on the constructor having added exactly this control type under kSubFormId.
    if (first) {
        // The port column takes what the name column leaves of the list.
        auto* host = static_cast<QV::AB::EmbeddedSubFormControl<QV::AB::ImpQSAMidiForm>*>(findControl(kSubFormId));
        // For a list 400 wide with a name column of 250, the port column gets 400 - 250 - 1 = 149.
        // A missing page or list, or a list with a single column, is left as it is.
        if (QV::AB::ImpQSAMidiForm* page = host ? host->page() : nullptr)
            if (auto* list = dynamic_cast<QV::QGL::ListControl*>(page->control(QV::AB::ImpQSAMidiForm::kListId));
                list && list->columnCount() > 1)
                list->setColumnWidth(1, list->rect().width() - list->columnWidth(0) - 1);
    }
    raiseFlags(kOptionsCheckSampleRate);
}

// ---------------------------------------------------------------------------
// The usage-data page

OptUsageDataForm::OptUsageDataForm(const OptionDialogArguments& arguments) : OptSubForm(arguments)
{
    using dialogcontrols::addText;
    const char* lines[] = {"Zantrel can track and send information about",
                           "how you use it to help improve our products.",
                           "This data is 100% anonymous and won't affect performance."};
    int32_t top = 16;
    for (const char* line : lines) {
        addText(*this, 0, {kOptionsMargin, top, kOptionsPageWidth - kOptionsMargin, top + 16}, line);
        top += 18;
    }
    top += 14;
    addText(*this, 0, {kOptionsMargin, top, kOptionsPageWidth - kOptionsMargin, top + 16}, "Send anonymous usage data:");
    top += 26;
    addTickBox(*this, kEnableId, top, "Yes, enable using data tracking", this);
    addTickBox(*this, kDisableId, top + 24, "No, I don't want to contribute", this);
    show();
}

void OptUsageDataForm::show()
{
    // Reads the stored permission back, so the boxes show the setting in force and not merely the
    // last click.
    const bool allowed = qv::tovk::getUsageDataTransferAllowed();
    showPair(*this, kEnableId, kDisableId, !allowed);
}

bool OptUsageDataForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent || (controlId != kEnableId && controlId != kDisableId))
        return false;
    // The choice follows from which box was clicked, not from its new state. Clicking the box that
    // is already ticked unticks it, writes the same choice again, and show ticks it once more.
    qv::tovk::setUsageDataTransferAllowed(controlId == kEnableId);
    show();
    return true;
}

// ---------------------------------------------------------------------------
// The load/import page

namespace {

// One row ties a switch to its preference through a member pointer. The constructor, show and
// onControlEvent all loop over the table, so a new option needs just a new row with an unused id.
struct LoadSaveSwitch {
    int32_t id;
    const char* caption;
    bool Preferences::*preference;
};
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

OptLoadSaveForm::OptLoadSaveForm(const OptionDialogArguments& arguments) : OptSubForm(arguments)
{
    int32_t top = 10;
    for (const LoadSaveSwitch& row : kLoadSaveSwitches) {
        addTickBox(*this, row.id, top, row.caption, this);
        top += 21;
    }
    // With nine rows of 21 starting at 10, the format pair lands at 10 + 189 + 6 = 205. Each added
    // row pushes it down by 21.
    top += 6;
    dialogcontrols::addText(*this, 0, {kOptionsMargin, top + 3, 300, top + 19},
                            "Browser Import: Destination file format");
    addPairSwitch(*this, kWavId, 310, top, "*.Wav", this);
    addPairSwitch(*this, kAiffId, 394, top, "*.Aiff", this);
    // Comes last because show uses every switch unchecked, the pair included.
    show();
}

void OptLoadSaveForm::show()
{
    for (const LoadSaveSwitch& row : kLoadSaveSwitches)
        switchAt(*this, row.id)->setValue(gPreferences.*row.preference ? 1 : 0);
    showPair(*this, kWavId, kAiffId, gPreferences.importSamplesAsAIF);
}

bool OptLoadSaveForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    if (controlId == kWavId || controlId == kAiffId) {
        // As with the usage-data pair, the id decides, and show then releases the other switch.
        gPreferences.importSamplesAsAIF = controlId == kAiffId;
        show();
        return true;
    }
    for (const LoadSaveSwitch& row : kLoadSaveSwitches) {
        if (row.id == controlId) {
            // The box has already toggled when the event arrives, so its value is the new setting
            // and is copied as it stands.
            gPreferences.*row.preference = switchAt(*this, controlId)->value() != 0;
            return true;
        }
    }
    return false;
}
