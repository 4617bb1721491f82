/*
 * Runs the browser's database tab: type switches and search text become query terms, and the rows
 * that come back are shown, loaded, dragged, tagged or edited. A tick drives what has to wait:
 * restoring the saved kind on first show, applying typed text after a pause and taking up database
 * requests. selectKind reads the kind's sets on the job thread, and jobFinished then applies the
 * type filter. While jobs run, the lists are emptied and locked, and the earlier results and
 * selection are held. JobState, shared with queued jobs, lets a destroyed tab cancel those still
 * waiting.
 */
#include "ui/browser/browser_view_database.h"

#include "ui/browser/browser_attribute_stack.h"
#include "ui/browser/browser_attributes_form.h"
#include "ui/browser/browser_preview.h"
#include "ui/browser/browser_results_list.h"
#include "ui/browser/browser_results_list_form.h"
#include "ui/browser/browser_save_forms.h"
#include "ui/browser/instrument_navigator.h"
#include "ui/browser/model/attributes_containers.h"
#include "ui/browser/model/item_attributes_map.h"
#include "ui/browser/model/set_containers.h"

#include "app/browser_names.h"
#include "app/module.h"
#include "app/db_job_progress_dialog.h"
#include "app/file_dialog.h"
#include "app/form_manager.h"
#include "app/shell_helpers.h"

#include "database/database.h"
#include "database/database_service.h"
#include "database/maintenance_jobs.h"
#include "database/xml_exporter.h"
#include "database/scan_folders.h"
#include "database/sound_database.h"
#include "database/file_kind_table.h"
#include "database/file_type_proxies.h"
#include "engine/base/gui_calls.h"
#include "engine/settings/content_libraries.h"
#include "engine/settings/content_library.h"
#include "engine/settings/preferences.h"

#include "ui/controls/draggable_separator.h"
#include "ui/controls/multi_state_switch.h"
#include "ui/controls/timer_tick_relay.h"
#include "ui/window/drag_drop.h"
#include "ui/window/timer_manager.h"
#include "ui/toolkit/frame.h"
#include "platform/window/drag_drop.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

#include "varave/gp/message_box.h"
#include "varave/gp/registry_key.h"
#include "varave/gp/string_utils.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

namespace {

using Criterion = QV::DB::Query::Criterion;
// Message boxes of the tab carry the maker's name as their title.
constexpr const char* kMakerTitle = "Quorvane";

// Null is accepted, so arrange can pass optional controls unchecked. An embedded form is resized
// only when its size really differs, which spares it a new layout on each arrange.
void placeDatabaseControl(QV::QGL::Control* control, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!control)
        return;
    control->setRect({left, top, right, bottom});
    // An embedded form (the attribute and results stacks) takes the size
    // of its host.
    if (auto* host = dynamic_cast<QV::QGL::SubFormControl*>(control))
        if (QV::QGL::Form* form = host->embeddedForm())
            if (form->width() != right - left || form->height() != bottom - top)
                form->setSize(right - left, bottom - top);
}

// Moves a control vertically and keeps its height: one spanning 100 to 106 and moved to 140 then
// spans 140 to 146.
void moveDatabasePaneTop(QV::QGL::Control& control, int32_t top)
{
    QV::GP::Rect r = control.rect();
    if (r.top == top)
        return;
    const int32_t height = r.height();
    r.top = top;
    r.bottom = top + height;
    control.setRect(r);
}

// The results list inside the results stack: the form's own controls
// first, then those of its sub-forms and held forms.
BRWS::BrowserResultsList* findDatabaseResultsList(QV::QGL::Form* form, int32_t depth = 0)
{
    // Depths 0 to 4 are searched, five levels in all; a list nested deeper counts as not found.
    if (!form || depth > 4)
        return nullptr;
    for (const auto& control : form->controls()) {
        if (control->typeName() == BRWS::BrowserResultsList::className())
            if (auto* list = dynamic_cast<BRWS::BrowserResultsList*>(control.get()))
                return list;
        if (auto* sub = dynamic_cast<QV::QGL::SubFormControl*>(control.get()))
            if (BRWS::BrowserResultsList* list = findDatabaseResultsList(sub->embeddedForm(), depth + 1))
                return list;
    }
    if (QV::QGL::FormContainer* inner = form->innerForms())
        for (int32_t i = 0; i < inner->formCount(); ++i)
            if (BRWS::BrowserResultsList* list = findDatabaseResultsList(inner->formAt(i), depth + 1))
                return list;
    return nullptr;
}

// Matched by index with kSwitchIds and switches_, so the orders must agree; the saved flags follow
// the same order. The number is the kind a switch belongs to: Multi, Bank and Instrument share
// kind 0 and can be on together, while Group (3), Sample (1) and Preset (2) each stand alone.
constexpr std::array<BrowserViewDatabase::TypeSwitch, BrowserViewDatabase::kSwitchCount> kSwitchTypes = {{
    {0, QV::DB::kKindMulti},
    {0, QV::DB::kKindBank},
    {0, QV::DB::kKindInstrument},
    {3, QV::DB::kKindGroup},
    {1, QV::DB::kKindSample},
    {2, QV::DB::kKindPreset},
}};

} // namespace

// --- The job state ----------------------------------------------------------------------------

void BrowserViewDatabase::JobState::set()
{
    {
        // The release is counted and not just signalled, so a set() that comes before wait() is
        // not lost. The lock ends before the notify, so the woken thread can take it at once.
        std::lock_guard guard(lock);
        ++released;
    }
    wake.notify_all();
}

// Returns true after using up one release, and false when the tab was cancelled without one. A
// release that is already counted wins over a cancel.
bool BrowserViewDatabase::JobState::wait()
{
    std::unique_lock guard(lock);
    wake.wait(guard, [this] { return released > 0 || cancelled; });
    if (released > 0) {
        --released;
        return true;
    }
    return false;
}

BrowserViewDatabase::PendingJob::PendingJob(std::shared_ptr<JobState> state) : jobs_(std::move(state))
{
    // The job counts from its creation, before it is queued, so the destructor's wait cannot
    // overlook one that has not started yet.
    jobs_->pending.fetch_add(1);
}

// The exchange makes a second call do nothing. Counting down twice for one job would let the
// destructor go on while another job still uses the tab's data.
void BrowserViewDatabase::PendingJob::done()
{
    if (!done_.exchange(true))
        jobs_->pending.fetch_sub(1);
}

// --- Construction -------------------------------------------------------------------------------

QV::QGL::Form* BrowserViewDatabase::create() { return new (std::nothrow) BrowserViewDatabase; }

// shown_ and saved_ start as empty workers, so they can be asked for size and rows without a null
// test; showResult keeps this up by turning a null result into an empty one.
BrowserViewDatabase::BrowserViewDatabase()
    : jobs_(std::make_shared<JobState>()), shown_(std::make_shared<QV::DB::Query::Vector::EmptyWorker>()),
      saved_(std::make_shared<QV::DB::Query::Vector::EmptyWorker>())
{
    origin_.tab = this;
    BRWS::ItemAttributesMap::setKeyPropertyNames({"Vendor", "Author", "Bank"});
    QV::DB::addJobListener(this);
}

bool BrowserViewDatabase::DragOrigin::handleEvent(int32_t code, intptr_t data)
{
    // Only the end of a drag is passed on to the tab. Other codes report false, and so does an
    // origin whose tab is not set.
    return tab && code == QV::UIA::kDragFinishedEvent && tab->handleEvent(code, data);
}

BrowserViewDatabase::~BrowserViewDatabase()
{
    // Both registrations go first, so that no drag end and no job notice reaches the tab while it
    // is being taken down.
    QV::UIA::forgetDropTarget(&origin_);
    QV::DB::removeJobListener(this);
    // Request jobs still queued or waiting for their GUI part end without
    // it: nothing on the GUI thread is waited for here.
    {
        // The flag is set under the same lock that wait() holds while testing it. Otherwise a
        // thread between its test and its sleep could miss the wake-up, and the loop below would
        // wait for it without end.
        std::lock_guard guard(jobs_->lock);
        jobs_->cancelled = true;
    }
    jobs_->wake.notify_all();
    // Queued work uses plain pointers into this object, such as the one to the set containers, so
    // destruction has to wait until the count is 0. A job that has not started yet sees the cancel
    // flag and finishes without doing its work.
    while (jobs_->pending.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // terms() holds the address of typeFilter_, which ends with this object. It is taken out and
    // the query rebuilt without it.
    if (typeFilterActive()) {
        terms().erase(&typeFilter_);
        rebuildQuery(false);
    }
}

// --- Opening and closing ------------------------------------------------------------------------

void BrowserViewDatabase::buildForm()
{
    if (isOpen())
        return;
    BrowserViewFilesAndDB::buildForm();
    // The tab is a sub-form of the browser container, which passes no
    // ticks on: its own timer drives the first show, the search debounce
    // and the database requests. A close drops the timers, so every build
    // sets it again.
    if (!Form::findControl(TimerTickRelay::kId))
        addControl(std::make_unique<TimerTickRelay>(
            [this](intptr_t tick) { handleEvent(QV::QGL::kTimerTickEvent, tick); }));
    if (QV::QGL::Control* relay = Form::findControl(TimerTickRelay::kId))
        addTimer(relay, 1, QV::UIA::kBaseTickMilliseconds);
    BRWS::BrowserDBQueryResult::open();
    queryOpen_ = true;

    for (std::size_t i = 0; i < kSwitchIds.size(); ++i) {
        auto* control = dynamic_cast<MultiStateSwitch*>(Form::findControl(kSwitchIds[i]));
        switches_[i] = control;
        if (!control)
            continue;
        control->addListener(this);
        row1_[i] = control;
        if (i < 3)
            control->applyButtonFonts();
        else
            control->applySelectorFonts();
        // The three switches of kind 0 start on and the others off, the same state
        // restoreTypeSetting falls back to.
        control->setValue(i < 3 ? 1 : 0);
        control->updateStateFont();
        typeSwitches_[kSwitchIds[i]] = kSwitchTypes[i];
    }
    row1Count_ = kSwitchCount;

    optionsSwitch_ = dynamic_cast<MultiStateSwitch*>(Form::findControl(kOptionsSwitch));
    if (optionsSwitch_)
        optionsSwitch_->addListener(this);
    navigatorToggle_ = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kNavigatorToggle));
    if (navigatorToggle_) {
        navigatorToggle_->addListener(this);
        navigatorToggle_->setValue(gPreferences.browserViewDB_InfoVisible ? 1 : 0);
        setTrailingControl(navigatorToggle_);
    }
    row1_.fill(nullptr);
    row1_[0] = optionsSwitch_;
    row1Count_ = optionsSwitch_ ? 1 : 0;
    recordHeaderRows();

    searchEdit_ = dynamic_cast<QV::QGL::TextEditControl*>(Form::findControl(kSearchEdit));
    if (searchEdit_) {
        searchEdit_->addListener(this);
        searchEdit_->setText("");
    }
    open_ = true;

    auto* results = dynamic_cast<QV::QGL::SubFormControl*>(Form::findControl(kResultsHost));
    resultsStack_ = results ? dynamic_cast<BRWS::BrowserResultsListStackForm*>(results->embeddedForm()) : nullptr;
    if (resultsStack_)
        resultsStack_->setQueryResult(this, this);
    // The list is looked for twice: first through the stack form, then, if the embedded form is of
    // another type or names no list, by a search through its controls.
    resultsList_ = resultsStack_ ? resultsStack_->resultsList() : nullptr;
    if (!resultsList_ && results)
        resultsList_ = findDatabaseResultsList(results->embeddedForm());
    if (resultsList_) {
        resultsList_->setQueryResult(this);
        resultsList_->setActions(this);
        resultsList_->setSelectionManagerSource([this] { return &selectionManager(); });
    }
    auto* attributes = dynamic_cast<QV::QGL::SubFormControl*>(Form::findControl(kAttributesHost));
    attributesStack_ = attributes ? dynamic_cast<BRWS::BrowserAttributesStackForm*>(attributes->embeddedForm())
                                  : nullptr;
    if (attributesStack_)
        attributesStack_->setQueryResult(this, this);

    editSwitch_ = dynamic_cast<MultiStateSwitch*>(Form::findControl(kEditSwitch));
    if (editSwitch_)
        editSwitch_->addListener(this);
    cancelSwitch_ = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kCancelSwitch));
    if (cancelSwitch_) {
        cancelSwitch_->addListener(this);
        // This switch has two uses. While editing it is Cancel; otherwise it stays hidden, unless
        // the preferences enable the export, when it reads "ZDB" and writes the results to a file.
        // enterEditMode and leaveEditMode change it over, and onControlEvent tells the uses apart
        // by attributeEditing.
        cancelSwitch_->setEnabled(false);
        cancelSwitch_->setVisible(false);
        if (gPreferences.enableZDBExport) {
            cancelSwitch_->setText("ZDB");
            cancelSwitch_->setEnabled(true);
            cancelSwitch_->setVisible(true);
        }
    }
    clearSwitch_ = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kClearSwitch));
    if (clearSwitch_)
        clearSwitch_->addListener(this);
    countLabel_ = dynamic_cast<QV::QGL::LabelControl*>(Form::findControl(kCountLabel));
    if (countLabel_)
        countLabel_->setText("initializing");
    attributesBackground_ = Form::findControl(kAttributesBackground);
    resultsFrame_ = Form::findControl(kResultsFrame);
    singleFrame_ = Form::findControl(kSingleFrame);
    stateLabel_ = dynamic_cast<QV::QGL::LabelControl*>(Form::findControl(kStateLabel));
    showDatabaseState();
    computeContentRect();
    // The listener is added and then called once by hand, so that the edit switch and the file
    // information match a selection made before the tab was opened.
    selectionManager().addListener(this);
    selectionChanged(selectionManager());
}

// Read from the attribute stack and not kept as a flag, so it follows the page the stack really
// shows. Both save pages count, the one for a single item and the one for several.
bool BrowserViewDatabase::attributeEditing() const
{
    if (!attributesStack_)
        return false;
    const int32_t state = attributesStack_->state();
    return state == BRWS::BrowserAttributesStackForm::kSaveOneShown
        || state == BRWS::BrowserAttributesStackForm::kSaveSeveralShown;
}

// Layouts are filed under the kind they were shown for. Before a first kind is chosen there is
// nothing to file them under, so the call does nothing.
void BrowserViewDatabase::storeKindLayouts()
{
    if (kind_ < 0 || kind_ >= kKindCount)
        return;
    if (attributesStack_ && attributesStack_->searchForm())
        attributesStack_->searchForm()->storeLayout(kind_);
    if (resultsList_)
        resultsList_->storeLayout(kind_);
}

// Counterpart of storeKindLayouts, called after the sets of the new kind have been read.
void BrowserViewDatabase::restoreKindLayouts()
{
    if (kind_ < 0 || kind_ >= kKindCount)
        return;
    if (attributesStack_ && attributesStack_->searchForm())
        attributesStack_->searchForm()->selectLayout(kind_);
    if (resultsList_)
        resultsList_->selectLayout(kind_);
}

void BrowserViewDatabase::close()
{
    // Read first so that a second close, or the close of a form that was not built, stops after
    // the base's part.
    const bool wasOpen = open_;
    // Read first: the base's close takes the stacks back to their start.
    const bool editing = attributeEditing();
    BrowserViewFilesAndDB::close();
    if (!wasOpen)
        return;
    if (!editing && kind_ >= 0) {
        storeKindLayouts();
        saveTypeSetting();
    }
    selectionManager().removeListener(this);
    // These point into forms that belong to the two hosts, so they are cleared before the hosts
    // are removed.
    resultsList_ = nullptr;
    resultsStack_ = nullptr;
    queryOpen_ = false;
    attributesStack_ = nullptr;
    removeControl(kResultsHost);
    removeControl(kAttributesHost);
    BRWS::BrowserDBQueryResult::close();
    open_ = false;
}

// --- Events -------------------------------------------------------------------------------------

bool BrowserViewDatabase::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent && open_)
        tick();
    if (code == QV::UIA::kDragFinishedEvent) {
        // The event's data points to the drop effect; an event without data counts as not dropped.
        dragFinished(data ? *reinterpret_cast<const int32_t*>(data) : QV::UIA::kDragNotDropped);
        return true;
    }
    return BrowserViewFilesAndDB::handleEvent(code, data);
}

void BrowserViewDatabase::showDatabaseState()
{
    // Remembered before the label test, so that tick does not call this again each time on a form
    // without the label. Corrupt is asked before read-only, so a database that is both is reported
    // as corrupt.
    stateShownEnabled_ = QV::DB::isDatabaseEnabled();
    if (!stateLabel_)
        return;
    if (QV::DB::isDatabaseCorrupt())
        stateLabel_->setText("Corrupt Database");
    else if (QV::DB::isDatabaseReadOnly())
        stateLabel_->setText("Readonly Database");
    else
        stateLabel_->setText("");
}

void BrowserViewDatabase::tick()
{
    // The program's start opens the database in the background, often
    // after the tab opened: a store not up yet counts as read-only.
    if (stateShownEnabled_ != QV::DB::isDatabaseEnabled())
        showDatabaseState();
    // Runs once, on the first tick that finds the tab shown. Restoring the kind starts reading its
    // sets, so a tab nobody opens spares that work.
    if (!firstShown_ && isShown()) {
        firstShown_ = true;
        restoreTypeSetting();
    }
    // The typed text is applied on the third tick after the last change. A change sets debounce_
    // to 0, two quiet ticks bring it to 2, and the next tick calls setSearchText and moves it on
    // to 3, where it rests. Each keystroke in between starts again at 0.
    if (debounce_ == 2)
        setSearchText(searchText(), toApply_);
    const std::string current = searchEdit_ ? searchEdit_->editText() : std::string();
    if (current == lastSeen_) {
        if (debounce_ < 3)
            ++debounce_;
    } else {
        // lastSeen_ keeps the text as typed, for the comparison with the field; toApply_ gets the
        // upper-case form that is searched.
        lastSeen_ = current;
        toApply_ = current;
        QV::GP::toUpperCase(toApply_);
        debounce_ = 0;
    }
    takeRequests();
    // The navigator's own close button asks for it to be hidden.
    if (auto* host = dynamic_cast<InstrumentNavigatorSFCtrl*>(navigatorHost()))
        if (InstrumentNavigator* navigator = host->navigator(); navigator && navigator->closeRequested()) {
            // Changing the preference is enough: arrange reads it and hides the navigator and its
            // separator and sets the toggle.
            gPreferences.browserViewDB_InfoVisible = false;
            arrange();
        }
}

bool BrowserViewDatabase::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (BrowserViewFilesAndDB::onControlEvent(controlId, code, data))
        return true;
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    switch (controlId) {
    case kMultiSwitch:
    case kBankSwitch:
    case kInstrSwitch:
    case kSampleSwitch:
    case kPresetSwitch:
    case kGroupSwitch:
        typeSwitchClicked(controlId);
        return true;
    case kEditSwitch:
        // The state decides what the click means: the same switch starts editing and, then
        // labelled "Save", ends it with the changes kept.
        if (attributeEditing())
            leaveEditMode(true);
        else
            enterEditMode();
        arrange();
        return true;
    case kOptionsSwitch:
        gPreferences.idxCurOptionPane = kDatabaseOptionsPane;
        if (ZantrelFormManager* manager = formManager())
            manager->showOptions();
        return true;
    case kCancelSwitch:
        if (attributeEditing()) {
            leaveEditMode(false);
            arrange();
        } else if (gPreferences.enableZDBExport) {
            exportResults();
        }
        return true;
    case kClearSwitch:
        clearSearch();
        return true;
    case kNavigatorToggle:
        gPreferences.browserViewDB_InfoVisible = !gPreferences.browserViewDB_InfoVisible;
        arrange();
        return true;
    default:
        return false;
    }
}

// --- Search text --------------------------------------------------------------------------------

int32_t BrowserViewDatabase::quotedSearchToken(const std::string& text, std::string& token, int32_t start)
{
    // Returns the position after the closing quote, or -1 with the token left as it was. An
    // opening quote without a closing one makes no phrase: the text then splits at blanks as
    // usual, and its first word keeps the quote character.
    if (start < 0 || std::size_t(start) >= text.size() || text[std::size_t(start)] != '"')
        return -1;
    const std::size_t close = text.find('"', std::size_t(start) + 1);
    if (close == std::string::npos)
        return -1;
    token = text.substr(std::size_t(start) + 1, close - std::size_t(start) - 1);
    return int32_t(close + 1);
}

// Returns where to go on, or -1 at the end of the text. With -1 the token may still hold the last
// word, so the caller has to look at it before stopping. For "piano soft" the first call gives
// piano and 5; the second skips the blank and gives soft and -1.
int32_t BrowserViewDatabase::nextSearchToken(const std::string& text, std::string& token, int32_t start)
{
    token.clear();
    std::size_t at = std::size_t(std::max(start, 0));
    while (at < text.size() && text[at] == ' ')
        ++at;
    const int32_t quoted = quotedSearchToken(text, token, int32_t(at));
    if (quoted >= 0)
        return quoted;
    if (at >= text.size())
        return -1;
    const std::size_t space = text.find(' ', at);
    if (space == std::string::npos) {
        token = text.substr(at);
        return -1;
    }
    token = text.substr(at, space - at);
    return int32_t(space);
}

// The text piano "grand hall" soft gives three tokens: piano, grand hall and soft. A text that
// ends with a phrase takes one more round, which finds nothing; nextSearchToken clears the token
// first, so the phrase is not added twice.
std::vector<std::string> BrowserViewDatabase::searchTokens(const std::string& text)
{
    std::vector<std::string> tokens;
    std::string token;
    int32_t at = 0;
    while (true) {
        at = nextSearchToken(text, token, at);
        if (at < 0) {
            if (!token.empty())
                tokens.push_back(token);
            break;
        }
        // A quoted phrase may be empty (""): it searches nothing.
        if (!token.empty())
            tokens.push_back(token);
    }
    return tokens;
}

// Joins the tokens so that an item must match each of them: three tokens a, b and c become
// all(all(a, b), c). A text without tokens, such as blanks alone, sets an empty criterion.
void BrowserViewDatabase::parseSearchText(BRWS::SearchTextHolder& holder, const std::string& text)
{
    const std::vector<std::string> tokens = searchTokens(text);
    if (tokens.empty()) {
        holder.subQuery = Criterion();
        return;
    }
    Criterion query = Criterion::fullText(tokens.front());
    for (std::size_t i = 1; i < tokens.size(); ++i)
        query = Criterion::node(QV::DB::Query::kAll, query, Criterion::fullText(tokens[i]));
    holder.subQuery = query;
}

// An unchanged text does nothing, so tick can call this without a test of its own. Terms are kept
// by address: parseSearchText writes into the registered criterion itself, and a rebuild is all
// that is needed. A criterion that is not among the owner's terms causes no rebuild.
void BrowserViewDatabase::setSearchText(BRWS::SearchTextHolder& holder, const std::string& text)
{
    if (holder.text == text)
        return;
    holder.text = text;
    parseSearchText(holder, text);
    if (holder.owner && holder.owner->terms().count(&holder.subQuery))
        holder.owner->rebuildQuery(false);
}

void BrowserViewDatabase::clearSearch()
{
    if (attributesStack_)
        if (BRWS::BrowserAttributesForm* form = attributesStack_->searchForm()) {
            form->clearAllTicks();
            form->scrollToStart();
        }
    if (searchEdit_)
        searchEdit_->setText("");
    // Both are emptied along with the field, so the next tick sees no change and starts no new
    // pause. The holder is cleared right here, so the results follow at once.
    lastSeen_.clear();
    toApply_.clear();
    BRWS::SearchTextHolder& holder = searchText();
    if (!holder.text.empty()) {
        holder.text.clear();
        parseSearchText(holder, holder.text);
        if (terms().count(&holder.subQuery))
            rebuildQuery(false);
    }
}

// --- Kinds and type switches ------------------------------------------------------------------

void BrowserViewDatabase::typeSwitchClicked(int32_t controlId)
{
    auto* control = dynamic_cast<MultiStateSwitch*>(Form::findControl(controlId));
    const auto found = typeSwitches_.find(controlId);
    if (!control || found == typeSwitches_.end())
        return;
    control->updateStateFont();
    // Switching on selects the switch's kind. Switching off narrows the filter: with Multi, Bank
    // and Instrument on, turning Multi off leaves the other two searched. The last switch still on
    // cannot be turned off by a click; it is set back to 1, because a search needs at least one
    // type.
    if (control->value() == 1) {
        selectKind(found->second.kind);
        return;
    }
    const bool anyOn
        = std::any_of(switches_.begin(), switches_.end(), [](MultiStateSwitch* s) { return s && s->value() == 1; });
    if (anyOn) {
        applyTypeFilter();
        return;
    }
    control->setValue(1);
    control->updateStateFont();
}

void BrowserViewDatabase::selectKind(int32_t kind)
{
    if (kind < 0 || kind >= kKindCount)
        return;
    // The layouts must be stored before kind_ changes, or those of the old kind would be filed
    // under the new one.
    if (kind_ >= 0)
        storeKindLayouts();
    kind_ = kind;
    // Switches of the chosen kind keep their values: choosing Bank leaves Instrument on but turns
    // Sample off.
    for (std::size_t i = 0; i < switches_.size(); ++i)
        if (switches_[i] && kSwitchTypes[i].kind != kind && switches_[i]->value() != 0) {
            switches_[i]->setValue(0);
            switches_[i]->updateStateFont();
        }
    QV::DB::AttributeContext& filter = kindFilter();
    filter.mode = kKinds[std::size_t(kind)].name;
    filter.kinds = {kKinds[std::size_t(kind)].value};
    {
        // The old kind's containers are removed under a hold. The block ends the hold before
        // runRequested, which then answers in one run what the removals asked for.
        Hold hold(*this);
        setContainers().removeSetContainers();
        setContainers().removeTreeContainers();
        setContainers().broadcast();
    }
    runRequested();
    // The kind's sets are read on the job thread; jobFinished applies them.
    std::shared_ptr<JobState> jobs = jobs_;
    // The job gets the filter as a copy, since the tab's own may change while the job waits. The
    // containers go in as a plain pointer, which stays valid because the destructor waits for
    // pending jobs.
    BRWS::SetContainers* containers = &setContainers();
    const QV::DB::AttributeContext context = filter;
    auto pending = std::make_shared<PendingJob>(jobs);
    const bool queued = QV::DB::queueBackgroundJob([jobs, containers, context, pending] {
        bool cancelled = false;
        {
            std::lock_guard guard(jobs->lock);
            cancelled = jobs->cancelled;
        }
        if (!cancelled) {
            std::lock_guard guard(containers->lock());
            containers->reloadSetContainers(context, false);
            // Leaves the rest to jobFinished, which takes this flag and applies layouts and type
            // filter; the job itself touches no controls.
            jobs->kindChangePending.store(true);
        }
        pending->done();
    });
    if (!queued) {
        // No job thread: the kind's sets are read here.
        setContainers().reloadSetContainers(context, false);
        restoreKindLayouts();
        applyTypeFilter();
    }
}

// Turns the switches that are on into one criterion that matches any of their types, used both as
// a query term and as the restriction of the sets. With Bank and Instrument on, items of either
// type pass.
void BrowserViewDatabase::applyTypeFilter()
{
    std::vector<std::string> types;
    for (std::size_t i = 0; i < switches_.size(); ++i)
        if (switches_[i] && switches_[i]->value() == 1)
            types.push_back(kSwitchTypes[i].type);
    if (!types.empty()) {
        typeFilter_ = Criterion::node(QV::DB::Query::kAny, Criterion::attributeCriteria(types));
        // The term is registered by address, and only once. Later calls just overwrite
        // typeFilter_, and the rebuildQuery at the end takes up the new content.
        if (!typeFilterActive()) {
            terms().insert(&typeFilter_);
            rebuildQuery(false);
        }
        auto restriction = std::make_shared<std::vector<Criterion>>();
        restriction->push_back(typeFilter_);
        setContainers().setRestriction(restriction);
        // The refresh is left out while the busy page shows. jobFinished leaves that page before
        // it applies the filter, so the sets are refreshed then.
        if (!attributesStack_ || attributesStack_->state() != BRWS::BrowserAttributesStackForm::kBusyShown)
            setContainers().refresh();
    } else if (typeFilterActive()) {
        terms().erase(&typeFilter_);
        rebuildQuery(false);
    }
    rebuildQuery(true);
    arrange();
}

// --- The saved type setting ---------------------------------------------------------------------

void BrowserViewDatabase::saveTypeSetting()
{
    // The text is the version, the kind and one flag for each switch, separated by blanks: kind 0
    // with only Bank on gives the version followed by 0 0 1 0 0 0 0.
    std::string text = std::to_string(kTypeSettingVersion) + " " + std::to_string(kind_) + " ";
    for (MultiStateSwitch* control : switches_)
        text += std::string(control && control->value() == 1 ? "1" : "0") + " ";
    QV::GP::RegistryKey key;
    if (openMakerRegistryKey(key, ZantrelFormManager::preferencesKey(), 0xF))
        key.setString(browsernames::kDbTypeSelectionKey, text);
}

void BrowserViewDatabase::restoreTypeSetting()
{
    // Used when no readable setting or an unknown kind is stored. The switches are set before
    // selectKind, which leaves those of its own kind as they are.
    auto defaults = [this] {
        for (std::size_t i = 0; i < switches_.size(); ++i)
            if (switches_[i]) {
                switches_[i]->setValue(i < 3 ? 1 : 0);
                switches_[i]->updateStateFont();
            }
        selectKind(0);
    };
    QV::GP::RegistryKey key;
    std::string text;
    if (!openMakerRegistryKey(key, ZantrelFormManager::preferencesKey(), 0x9)
        || !key.getString(browsernames::kDbTypeSelectionKey, text)) {
        defaults();
        return;
    }
    std::istringstream in(text);
    int32_t version = 0;
    if (!(in >> version)) {
        defaults();
        return;
    }
    if (version > kTypeSettingVersion)
        return;
    int32_t kind = -1;
    if (!(in >> kind))
        return;
    // A kind the table does not know has no kind filter: the defaults.
    if (kind < 0 || kind >= kKindCount) {
        defaults();
        return;
    }
    // The switches are set from the flags first and selectKind comes last, so a stored choice of
    // Bank alone comes back as it was: selectKind clears only switches of other kinds. It runs
    // only after the full number of flags was read.
    int32_t read = 0;
    for (MultiStateSwitch* control : switches_) {
        int32_t value = 0;
        if (!(in >> value))
            break;
        if (control) {
            control->setValue(value == 1 ? 1 : 0);
            control->updateStateFont();
        }
        ++read;
    }
    if (read == kSwitchCount)
        selectKind(kind);
}

// --- Results ------------------------------------------------------------------------------------

void BrowserViewDatabase::setCountText(int32_t rows)
{
    if (!countLabel_)
        return;
    // An empty result blanks the label instead of showing "0 results".
    if (rows == 0) {
        countLabel_->setText("");
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%i results", int(rows));
    countLabel_->setText(text);
}

void BrowserViewDatabase::showResult(std::shared_ptr<Worker> result)
{
    if (!result)
        result = std::make_shared<QV::DB::Query::Vector::EmptyWorker>();
    shown_ = result;
    if (resultsList_)
        resultsList_->setWorker(result);
}

// Each delivery is counted, empty ones too; jobQueued and jobFinished compare the count to learn
// whether a result arrived while a job ran. The size is read from shown_, since result has been
// moved away and may have been null.
void BrowserViewDatabase::queryFinished(std::shared_ptr<Worker> result)
{
    ++deliveries_;
    showResult(std::move(result));
    setCountText(shown_->size());
}

// True means that the item has a "URL" value, but name is filled only when that value is text.
// Callers therefore test both the result and whether name is empty.
bool BrowserViewDatabase::itemLocation(int32_t item, std::string& name)
{
    name.clear();
    if (item < 0)
        return false;
    QV::DB::Database& db = QV::DB::Database::instance();
    const int32_t entry = db.itemEntryForKey(item, db.keyForPath("URL"));
    if (entry < 0)
        return false;
    const QV::DB::PropertyValue value = db.entryValue(entry);
    if (value.isEmpty())
        return false;
    if (value.kind() == QV::DB::PropertyValue::kText)
        name = value.text();
    return true;
}

BrowserViewDatabase::PathRecord BrowserViewDatabase::itemFilePath(int32_t item)
{
    PathRecord record;
    std::string name;
    if (itemLocation(item, name) && !name.empty())
        record.path = BPath::fromFileName(QV::GP::FileName(name));
    // The first type the item carries, in this order, names its file kind.
    static const std::pair<const char*, int16_t> kCodes[] = {
        {QV::DB::kKindMulti, 51}, {QV::DB::kKindInstrument, 17}, {QV::DB::kKindBank, 54},
        {QV::DB::kKindGroup, 60}, {QV::DB::kKindPreset, 60},     {QV::DB::kKindSample, 8}};
    // Stays when the item carries none of the types in the table. The order of the table matters
    // for items with several types: one that is both Instrument and Bank gets 17, because
    // Instrument stands first.
    record.kind = 60;
    QV::DB::Database& db = QV::DB::Database::instance();
    for (const auto& [type, code] : kCodes)
        if (db.itemHasAttribute(item, type)) {
            record.kind = code;
            break;
        }
    return record;
}

void BrowserViewDatabase::selectionChanged(BRWS::ItemSelectionManager& selection)
{
    const std::vector<int32_t> items = selection.items();
    // Only the first selected item is described. The comparison with preview_ keeps a selection
    // that grows but starts with the same item from showing the same information again.
    if (!items.empty()) {
        const PathRecord record = itemFilePath(items.front());
        if (!(record.path == preview_.path) || record.kind != preview_.kind) {
            preview_ = record;
            showFileInformation(&preview_.path, preview_.kind, true);
        }
        if (editSwitch_ && !QV::DB::isDatabaseReadOnly())
            editSwitch_->setEnabled(true);
    } else {
        if (editSwitch_)
            editSwitch_->setEnabled(false);
        // A job empties the rows only while it runs and selects them again
        // after it: the file stays described, so that the info bar, which
        // may be showing another tab's file, is left alone meanwhile.
        if (!heldSelection_.empty())
            return;
        preview_ = PathRecord{};
        showFileInformation(nullptr, 0, false);
    }
}

bool BrowserViewDatabase::loadFileList(const std::vector<std::string>& names)
{
    std::vector<BPath> files;
    for (const std::string& name : names)
        files.push_back(BPath::fromFileName(QV::GP::FileName(name)));
    return loadFilesIntoSlot(files, -1);
}

bool BrowserViewDatabase::load(const ItemList& items)
{
    std::vector<std::string> names;
    names.reserve(items.size());
    QV::DB::Database& db = QV::DB::Database::instance();
    // A multi replaces the rack: it wins over every other item.
    for (const int32_t item : items)
        if (db.itemHasAttribute(item, QV::DB::kKindMulti)) {
            std::string name;
            if (!itemLocation(item, name) || name.empty())
                return false;
            return loadMulti(BPath::fromFileName(QV::GP::FileName(name)));
        }
    // Presets and groups are passed over here. One loadable item without a file location ends the
    // call before anything is loaded, so a selection is not loaded in part. False also comes back
    // when no loadable item was among them.
    for (const int32_t item : items) {
        if (!db.itemHasAttribute(item, QV::DB::kKindInstrument) && !db.itemHasAttribute(item, QV::DB::kKindBank)
            && !db.itemHasAttribute(item, QV::DB::kKindSample))
            continue;
        std::string name;
        if (!itemLocation(item, name) || name.empty())
            return false;
        names.push_back(name);
    }
    return !names.empty() && loadFileList(names);
}

// The inner block destroys the dialog before the commit, so the database is committed once the
// job's dialog is gone. An empty list opens no dialog and commits nothing.
bool BrowserViewDatabase::saveFiles(const ItemList& items)
{
    if (items.empty())
        return false;
    {
        DBJobProgressDialog dialog(resourceManager(), false);
        dialog.run(nullptr, kMakerTitle, std::make_unique<QV::DB::SaveZantrelFilesJob>(&dialog, items));
    }
    QV::DB::commitDatabase();
    return true;
}

// The kind chooses the payload: a preset drag carries the first item alone, a group drag the paths
// of the whole selection, the other kinds a list of paths with file kinds. The payloads are
// members, so the raw pointers given to startDragWithOrigin outlive this call. tagging_ is cleared
// before the drag starts, because beginTagging may set it while the drag runs.
void BrowserViewDatabase::drag(const ItemList& items)
{
    tagging_ = false;
    if (kind_ < 0 || items.empty())
        return;
    const auto locationPath = [](int32_t item) {
        std::string name;
        return itemLocation(item, name) && !name.empty() ? BPath::fromFileName(QV::GP::FileName(name)) : BPath();
    };
    QV::QGL::Frame* frame = container() ? container()->hostingFrame() : nullptr;
    QV::UIA::WindowBase* window = frame ? frame->window() : nullptr;
    constexpr uint32_t kCopy = platform::window::DROPEFFECT_COPY;
    if (kind_ == 2) {
        presetDrag_ = std::make_unique<PresetDropData>(locationPath(items.front()));
        QV::UIA::startDragWithOrigin(&origin_, presetDrag_.get(), kCopy, window);
        return;
    }
    if (kind_ == 3) {
        std::vector<BPath> paths;
        for (const int32_t item : items)
            paths.push_back(locationPath(item));
        groupDrag_ = std::make_unique<GroupDropData>(std::move(paths));
        QV::UIA::startDragWithOrigin(&origin_, groupDrag_.get(), kCopy, window);
        return;
    }
    dragRecords_.clear();
    for (const int32_t item : items) {
        const PathRecord record = itemFilePath(item);
        dragRecords_.push_back({record.path, uint16_t(record.kind)});
    }
    std::vector<const BrowserDragPath*> records;
    // The pointers are taken in a second loop, once dragRecords_ has its final size. Taken while
    // it still grows, they would dangle as soon as the vector moved its elements.
    for (const BrowserDragPath& record : dragRecords_)
        records.push_back(&record);
    listDrag_.setKind(BrowserListDropData::kFromDatabase);
    listDrag_.setPaths(std::move(records));
    QV::UIA::startDragWithOrigin(&origin_, &listDrag_, kCopy, window);
}

void BrowserViewDatabase::dragFinished(int32_t effect)
{
    BRWS::ItemSelectionManager& selection = selectionManager();
    // A drop that copied while the selection holds unsaved changes writes the items' files first.
    // A drag that did no tagging is finished after that.
    if (effect == int32_t(platform::window::DROPEFFECT_COPY) && selection.isDirty())
        saveFiles(selection.items());
    if (!tagging_)
        return;
    BRWS::BrowserAttributesForm* form = attributesStack_ ? attributesStack_->searchForm() : nullptr;
    // From here on the preparations of beginTagging are undone: cascading goes on again, the sets
    // are read anew under their lock, and the layout stored before the tagging is selected once
    // the sets are back.
    if (form)
        form->setCascade(true);
    {
        std::lock_guard guard(setContainers().lock());
        setContainers().reloadSetContainers(kindFilter(), false);
    }
    if (form && kind_ >= 0)
        form->selectLayout(kind_);
    selection.recount();
    setContainers().refresh();
    BRWS::BrowserDBQueryResult::refresh(false);
    // What the tagging asked for while the drag ran is answered by one run
    // with the lists as they are now.
    taggingHold_.reset();
    if (rebuildPending())
        rebuildQuery(false);
    else
        runPending(false);
}

void BrowserViewDatabase::edit()
{
    // enterEditMode leaves the layout to its callers, so arrange has to follow here, as it does
    // after a click on the edit switch.
    enterEditMode();
    arrange();
}

void BrowserViewDatabase::enterEditMode()
{
    if (!attributesStack_ || attributeEditing())
        return;
    // The search page's layout is stored before showSave replaces the page; leaveEditMode selects
    // it again.
    if (attributesStack_->searchForm() && kind_ >= 0)
        attributesStack_->searchForm()->storeLayout(kind_);
    // The "Info" values the selected items carry may be newer than the
    // set's last read (typed into another item's page meanwhile).
    BRWS::ItemSelectionManager& selection = selectionManager();
    if (auto* info = dynamic_cast<BRWS::InfoSetContainer*>(
            setContainers().findContainer(BRWS::SetContainers::kInfoContainerId)))
        for (BRWS::PropertyVariantContainer* property : info->allValues()) {
            // Only properties that the selection uses are read again. A property without a
            // definition or a known key, or one missing from the selection's counts, is skipped.
            const QV::DB::AttributeSetDefinition* definition = property ? property->definition() : nullptr;
            const int32_t key = definition ? QV::DB::Database::instance().keyForPath(definition->property) : -1;
            if (key >= 0 && selection.keyPropertyCounts().count(key) != 0)
                property->loadValues();
        }
    attributesStack_->showSave(selection.itemCount() > 1);
    if (resultsStack_)
        resultsStack_->showSavePage();
    if (editSwitch_)
        editSwitch_->setText("Save");
    // The type switches are locked while editing: a new kind would remove and reload the sets
    // under the open save page.
    for (MultiStateSwitch* control : switches_)
        if (control)
            control->setEnabled(false);
    if (cancelSwitch_) {
        cancelSwitch_->setEnabled(true);
        cancelSwitch_->setVisible(true);
        // Only the export use changes the label to "ZDB", so only then does it have to be set back
        // to "Cancel".
        if (gPreferences.enableZDBExport)
            cancelSwitch_->setText("Cancel");
    }
    if (countLabel_)
        countLabel_->setVisible(false);
    for (QV::QGL::Control* control : {static_cast<QV::QGL::Control*>(searchEdit_),
                                      static_cast<QV::QGL::Control*>(clearSwitch_)})
        if (control) {
            control->setVisible(false);
            control->setEnabled(false);
        }
}

void BrowserViewDatabase::leaveEditMode(bool save)
{
    if (!attributeEditing()) {
        arrange();
        return;
    }
    BRWS::ItemSelectionManager& selection = selectionManager();
    // The order matters when saving: typing still in progress is ended first, then the single
    // item's page is committed, and only then does applyChanges take over the collected changes,
    // which saveFiles writes to the files. A later endTyping would leave the last entry out of the
    // save.
    if (save) {
        if (BRWS::BrowserSaveAttributesBGForm* page = attributesStack_->saveForm())
            if (BRWS::BrowserSaveAttributesForm* attributes = page->saveAttributesForm())
                attributes->endTyping();
        if (resultsStack_ && resultsStack_->state() == BRWS::BrowserResultsListStackForm::kSingleShown)
            resultsStack_->commitSingleSave();
        selection.applyChanges();
        saveFiles(selection.items());
    } else {
        selection.discardChanges();
    }
    attributesStack_->showSearch();
    if (resultsStack_)
        resultsStack_->showResults();
    {
        // Saved edits can change which values the sets hold, so they are read again here. The lock
        // keeps a reload of the same containers on the job thread out meanwhile.
        std::lock_guard guard(setContainers().lock());
        setContainers().reloadSetContainers(kindFilter(), false);
    }
    if (attributesStack_->searchForm() && kind_ >= 0)
        attributesStack_->searchForm()->selectLayout(kind_);
    selection.recount();
    setContainers().refresh();
    BRWS::BrowserDBQueryResult::refresh(false);
    if (editSwitch_) {
        editSwitch_->setText("Edit");
        editSwitch_->setValue(0);
    }
    for (MultiStateSwitch* control : switches_)
        if (control)
            control->setEnabled(true);
    if (cancelSwitch_) {
        cancelSwitch_->setEnabled(false);
        cancelSwitch_->setVisible(false);
        if (gPreferences.enableZDBExport) {
            cancelSwitch_->setText("ZDB");
            cancelSwitch_->setEnabled(true);
            cancelSwitch_->setVisible(true);
        }
    }
    if (countLabel_)
        countLabel_->setVisible(true);
    for (QV::QGL::Control* control : {static_cast<QV::QGL::Control*>(searchEdit_),
                                      static_cast<QV::QGL::Control*>(clearSwitch_)})
        if (control) {
            control->setVisible(true);
            control->setEnabled(true);
        }
    arrange();
}

void BrowserViewDatabase::exportResults()
{
    CustomFileDialog dialog(nullptr);
    dialog.setKind(13);
    if (!dialog.run(BPath("database cache")) || dialog.selectedCount() == 0)
        return;
    const BPath chosen = dialog.selectedPath(0);
    if (chosen.isEmpty())
        return;
    QV::DB::XMLExporter exporter;
    // The exporter receives the shown results the way a finished query delivers them, so the dump
    // covers the current results and not the whole database. finishDump is reached only when the
    // file could be opened, and a failure of either step leads to the same message.
    bool written = exporter.openDump(chosen.toFileName());
    if (written) {
        exporter.queryFinished(shown_);
        written = exporter.finishDump();
    }
    if (!written)
        QV::GP::showMessageBox("The database dump could not be written to\n" + chosen.toFileName().fullPath(),
                               QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok,
                               QV::GP::MessageBoxIcon::error, kMakerTitle);
}

// False means that the database is read-only and the caller must not tag. A further call during
// the same drag returns true at once, so the layout is not stored a second time with cascading
// already off. The hold lasts until dragFinished, which then answers the collected requests.
bool BrowserViewDatabase::beginTagging()
{
    if (QV::DB::isDatabaseReadOnly())
        return false;
    if (tagging_)
        return true;
    taggingHold_.emplace(*this);
    if (BRWS::BrowserAttributesForm* form = attributesStack_ ? attributesStack_->searchForm() : nullptr) {
        if (kind_ >= 0)
            form->storeLayout(kind_);
        form->setCascade(false);
    }
    setContainers().resetShownValues();
    tagging_ = true;
    return true;
}

// Prepares the tab for a job that rewrites the database, or shows a message and returns false.
// Open edits are discarded. Layout and type setting are stored because runUpdateJob ends with
// restoreTypeSetting, which reads the setting back. A reset is also let through on a read-only
// database if a corrupt one may be reset.
bool BrowserViewDatabase::checkWritable(bool forReset)
{
    if (!QV::DB::isDatabaseReadOnly() || (forReset && QV::DB::corruptDatabaseMayBeReset())) {
        if (attributeEditing())
            leaveEditMode(false);
        if (kind_ >= 0) {
            if (attributesStack_ && attributesStack_->searchForm())
                attributesStack_->searchForm()->storeLayout(kind_);
            saveTypeSetting();
        }
        return true;
    }
    QV::GP::showMessageBox(kReadOnlyMessage, QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok,
                           QV::GP::MessageBoxIcon::information, kMakerTitle);
    return false;
}

// --- Database jobs ------------------------------------------------------------------------------

void BrowserViewDatabase::jobQueued()
{
    // Only the first of several overlapping jobs saves results and selection; a later one would
    // save the empty list that is shown while busy.
    if (busy_ == 0) {
        saved_ = shown_;
        // The busy state's empty list drops the rows' selection: the items
        // come back selected with the results.
        heldSelection_ = resultsList_ ? resultsList_->selectedItems() : std::vector<int32_t>();
    }
    ++busy_;
    queryFinished(std::make_shared<QV::DB::Query::Vector::EmptyWorker>());
    // Taken after the empty delivery: with 7 deliveries before, that one makes 8, and a count
    // still at 8 in jobFinished means that no query has answered meanwhile.
    busySnapshot_ = deliveries_;
    for (MultiStateSwitch* control : switches_)
        if (control)
            control->setEnabled(false);
    // Set after queryFinished, which has just blanked the label for the empty result.
    if (countLabel_)
        countLabel_->setText("loading");
    if (attributesStack_ && attributesStack_->state() != BRWS::BrowserAttributesStackForm::kBusyShown)
        attributesStack_->showBusy();
    if (resultsList_)
        resultsList_->setJobBusy(true);
    if (clearSwitch_)
        clearSwitch_->setEnabled(false);
    if (searchEdit_)
        searchEdit_->setEnabled(false);
}

void BrowserViewDatabase::jobFinished()
{
    // A finish without a matching start is ignored, which covers a job that was already queued
    // when the tab registered as listener. The controls come back only with the last of the
    // overlapping jobs.
    if (busy_ <= 0)
        return;
    if (--busy_ > 0)
        return;
    {
        Hold hold(*this);
        // The saved results return only if no newer ones were delivered. saved_ is then emptied,
        // so that it does not keep the old results alive.
        if (deliveries_ == busySnapshot_)
            queryFinished(saved_);
        saved_ = std::make_shared<QV::DB::Query::Vector::EmptyWorker>();
        if (attributesStack_)
            attributesStack_->showSearch();
        if (resultsList_)
            resultsList_->setJobBusy(false);
        if (clearSwitch_)
            clearSwitch_->setEnabled(true);
        if (searchEdit_)
            searchEdit_->setEnabled(true);
        // Taking the flag with exchange applies one kind change exactly once. The two steps are
        // the same ones selectKind runs itself when there is no job thread.
        if (jobs_->kindChangePending.exchange(false)) {
            restoreKindLayouts();
            applyTypeFilter();
        }
        for (MultiStateSwitch* control : switches_)
            if (control)
                control->setEnabled(true);
    }
    restoreHeldSelection();
    runRequested();
}

void BrowserViewDatabase::restoreHeldSelection()
{
    // The swap empties heldSelection_ before anything is selected. selectionChanged leaves the
    // preview alone as long as items are held, so with the member still filled it would not clear
    // the preview for an empty selection.
    std::vector<int32_t> held;
    held.swap(heldSelection_);
    if (!resultsList_ || held.empty() || !resultsList_->selectedItems().empty())
        return;
    // Rows are found by item, since positions may differ after the job. first ends as the lowest
    // row whatever the order of the items: rows 9, 4 and 12 give 4, which is scrolled into view.
    int32_t first = -1;
    for (const int32_t item : held)
        if (const int32_t row = shown_->indexOf(item); row >= 0) {
            resultsList_->setRowSelected(row, true);
            if (first < 0 || row < first)
                first = row;
        }
    if (first < 0) {
        // The held rows are gone from the results: nothing is selected now.
        selectionManager().setItems({});
        return;
    }
    resultsList_->ensureRowVisible(first);
    selectionManager().setItems(resultsList_->selectedItems());
    resultsList_->invalidate();
}

void BrowserViewDatabase::runRequested()
{
    // A rebuild asked for while held runs here too: the terms changed.
    if (rebuildPending())
        rebuildQuery(true);
    else
        runPending(true);
}

// Runs work on the GUI thread while keeping its turn in the job queue: the job posts the closure
// and then sleeps until work calls jobs_->set(). A work function therefore has to call set() on
// each of its paths, or the job thread stays blocked until the tab is destroyed.
void BrowserViewDatabase::queueRequest(std::function<void()> work)
{
    std::shared_ptr<JobState> jobs = jobs_;
    auto pending = std::make_shared<PendingJob>(jobs);
    // The closure acts only while the tab waits for it; a cancelled job
    // leaves it without effect.
    auto closure = [jobs, work = std::move(work)] {
        // The closure shares ownership of JobState, so this test works even after the tab is gone.
        // work captures the tab itself and must not run then.
        bool cancelled = false;
        {
            std::lock_guard guard(jobs->lock);
            cancelled = jobs->cancelled;
        }
        if (!cancelled)
            work();
    };
    QV::DB::queueBackgroundJob([jobs, closure, pending] {
        bool cancelled = false;
        {
            std::lock_guard guard(jobs->lock);
            cancelled = jobs->cancelled;
        }
        InvokeInGuiThread* queue = guiThreadQueue();
        // Without a GUI queue, or when the closure is not accepted, no set() will come, so the job
        // must not wait.
        if (!cancelled && queue && queue->post(closure))
            jobs->wait();
        pending->done();
    });
}

void BrowserViewDatabase::takeRequests()
{
    // The requests are read into locals before they are cleared together, so each is taken up by
    // one tick only. Update, reset and import become separate jobs, queued in that order.
    const bool update = QV::DB::databaseUpdateRequested();
    const bool reset = QV::DB::databaseResetRequested();
    const bool import = QV::DB::libraryCacheImportRequested();
    const bool corrupt = QV::DB::corruptDatabaseNoticeRequested();
    if (!update && !reset && !import && !corrupt)
        return;
    QV::DB::clearDatabaseRequests();
    if (update && checkWritable())
        queueRequest([this] { runUpdateJob(false); });
    if (reset && checkWritable(true))
        queueRequest([this] { runUpdateJob(true); });
    if (import)
        queueRequest([this] { runImportCacheJob(); });
    // The message is posted to the GUI queue and not shown from here, because an open box would
    // hold up the tick that shows it.
    if (corrupt && QV::DB::isDatabaseCorrupt())
        if (InvokeInGuiThread* queue = guiThreadQueue())
            queue->post([] {
                QV::GP::showMessageBox(QV::DB::databaseWarningText(), QV::GP::MessageBoxButtons::ok,
                                       QV::GP::MessageBoxResult::ok, 0, kMakerTitle);
            });
}

void BrowserViewDatabase::runUpdateJob(bool reset)
{
    if (reset) {
        // The results held since jobQueued belong to the database about to be reset. Emptying them
        // keeps jobFinished from showing them again.
        saved_ = std::make_shared<QV::DB::Query::Vector::EmptyWorker>();
        QV::DB::resetDatabase();
        QV::DB::BuildFileKindTable();
        // The store was closed and opened again within this call: no tick
        // saw it switched off, so the state label would keep telling of the
        // store before the reset (a corrupt one among them).
        showDatabaseState();
    }
    DBJobProgressDialog dialog(resourceManager(), true);
    auto job = std::make_unique<QV::DB::UpdateZantrelJob>(&dialog, reset);
    // The plain pointer is kept for the cancel handler, since the job itself moves into run.
    QV::DB::UpdateZantrelJob* running = job.get();
    dialog.setCancelHandler([running](int32_t, int32_t) { running->cancel(); });
    dialog.run(nullptr, kMakerTitle, std::move(job));
    QV::DB::commitDatabase();
    // Releases the waiting job thread before restoreTypeSetting, whose selectKind queues a job of
    // its own behind this one.
    jobs_->set();
    restoreTypeSetting();
}

void BrowserViewDatabase::runImportCacheJob()
{
    if (QV::DB::isDatabaseReadOnly()) {
        // This early exit has to release the job thread as well, or it would go on waiting for an
        // import that does not take place.
        jobs_->set();
        return;
    }
    {
        DBJobProgressDialog dialog(resourceManager(), false);
        dialog.run(nullptr, kMakerTitle, std::make_unique<QV::DB::ImportCacheFilesJob>(&dialog));
    }
    for (ContentLibrary* library = nextContentLibrary(nullptr); library; library = nextContentLibrary(library))
        if (library->dbCacheImportNeeded())
            library->importPrebuiltDatabase(true);
    // The factory library follows the same rule: without a pre-built
    // database of its own (no factory content installed) there is nothing to
    // import, and trying would report a failure after every added library.
    if (ContentLibrary* own = findContentLibrary(kFactoryContentLibraryId, 0); own && own->dbCacheImportNeeded())
        own->importPrebuiltDatabase(true);
    jobs_->set();
    setContainers().refresh();
    BRWS::BrowserDBQueryResult::refresh(false);
    arrange();
}

// --- Layout -------------------------------------------------------------------------------------

int32_t BrowserViewDatabase::computeContentRect()
{
    // The area begins 3 below the first type switch, or at the pane top if there is none. A form
    // 300 wide gives a pane from 8 to 295. The bottom keeps previewReserve() free for the bar with
    // the edit switch, the preview and the state label.
    const MultiStateSwitch* multi = switches_[0];
    const int32_t top = multi ? multi->rect().bottom + 3 : paneTop();
    paneArea_ = {8, top, width() - 5, height() - previewReserve()};
    return paneArea_.right;
}

// Places the panes from the top down: attributes above the upper separator, search row and results
// below it, the navigator under the lower one. It reads paneArea_, so after a change of size
// computeContentRect has to run first. Without the first type switch nothing is placed.
void BrowserViewDatabase::arrange()
{
    if (!switches_[0])
        return;
    const QV::GP::Rect c = paneArea_;
    QV::QGL::Control* upper = upperSeparator();
    QV::QGL::Control* lower = lowerSeparator();
    QV::QGL::Control* attributes = Form::findControl(kAttributesHost);
    QV::QGL::Control* results = Form::findControl(kResultsHost);
    QV::QGL::Control* navigator = navigatorHost();
    const bool single = resultsStack_ && resultsStack_->state() == BRWS::BrowserResultsListStackForm::kSingleShown;
    const bool editing = attributeEditing();

    if (topFrame())
        topFrame()->setVisible(true);
    if (upper)
        upper->setVisible(true);
    if (resultsFrame_)
        resultsFrame_->setVisible(!single);
    if (singleFrame_)
        singleFrame_->setVisible(single);
    // The preference alone decides whether the navigator shows; toggle, separator and pane are set
    // from it on each call, so other methods change only the preference.
    const bool showNavigator = gPreferences.browserViewDB_InfoVisible;
    if (navigatorToggle_)
        navigatorToggle_->setValue(showNavigator ? 1 : 0);
    if (lower)
        lower->setVisible(showNavigator);
    if (navigator)
        navigator->setVisible(showNavigator);

    const int32_t attributesTop = c.top;
    // The upper separator is clamped first, because the lower one's limit starts from its bottom
    // edge. With the navigator shown, its lowest position also leaves kPaneMinimum and the lower
    // separator's height free, so that the range for the lower one does not come out empty.
    if (upper) {
        int32_t high = c.bottom - kNavigatorRoom - upper->height();
        if (showNavigator && lower)
            high -= kPaneMinimum + lower->height();
        clampSeparatorTop(*upper, attributesTop + kPaneMinimum, high);
    }
    if (showNavigator && lower && upper)
        clampSeparatorTop(*lower, upper->rect().bottom + kNavigatorRoom, c.bottom - kPaneMinimum);

    int32_t attributesBottom = c.bottom;
    if (upper && upper->isVisible())
        attributesBottom = upper->rect().top - 2;
    else if (showNavigator && lower)
        attributesBottom = lower->rect().top - 2;
    int32_t right = c.right;
    int32_t bottom = attributesBottom;
    // Each scrollbar the attribute stack shows takes 15 from its pane, so that the bar has room
    // beside or below it.
    if (attributesStack_ && attributesStack_->hasSideScrollbar())
        right -= 15;
    if (attributesStack_ && attributesStack_->hasBottomScrollbar())
        bottom -= 15;
    placeDatabaseControl(attributes, c.left, attributesTop, right, bottom);
    placeDatabaseControl(attributesBackground_, c.left, attributesTop, right, bottom);

    const int32_t below = upper ? upper->rect().bottom : attributesBottom;
    // The search field and the separators reach 2 past the pane on both sides: a pane from 8 to
    // 295 gives a width of 291, from 6 to 297. The clear button then starts at 297 - 18 = 279, and
    // the count label ends 4 before it, at 275.
    const int32_t wide = c.right - c.left + 4;
    int32_t resultsTop = below + 2;
    if (searchEdit_)
        searchEdit_->setVisible(!editing);
    if (clearSwitch_)
        clearSwitch_->setVisible(!editing);
    if (countLabel_)
        countLabel_->setVisible(!editing);
    if (!editing && searchEdit_) {
        const int32_t h = searchEdit_->height();
        placeDatabaseControl(searchEdit_, c.left - 2, below, c.left - 2 + wide, below + h);
        if (clearSwitch_) {
            const int32_t cw = clearSwitch_->width();
            const int32_t ch = clearSwitch_->height();
            const int32_t left = searchEdit_->rect().right - 18;
            placeDatabaseControl(clearSwitch_, left, below + 4, left + cw, below + 4 + ch);
        }
        if (countLabel_) {
            const int32_t lw = countLabel_->width();
            const int32_t lh = countLabel_->height();
            const int32_t lr = (clearSwitch_ ? clearSwitch_->rect().left : searchEdit_->rect().right) - 4;
            placeDatabaseControl(countLabel_, lr - lw, below + 2, lr, below + 2 + lh);
        }
        // With the search row the results start 3 below the field; while editing the row is hidden
        // and they start 2 below the upper separator.
        resultsTop = searchEdit_->rect().bottom + 3;
    }
    const int32_t resultsBottom = (showNavigator && lower ? lower->rect().top : c.bottom) - 2;
    placeDatabaseControl(results, c.left, resultsTop, c.right, resultsBottom);
    if (showNavigator && lower && navigator)
        placeDatabaseControl(navigator, c.left - 2, lower->rect().bottom, c.right + 2, c.bottom);
    // Only the left and right edges change here; top and bottom stay as clamped above.
    for (QV::QGL::Control* control : {upper, lower}) {
        if (!control)
            continue;
        const QV::GP::Rect r = control->rect();
        placeDatabaseControl(control, c.left - 2, r.top, c.left - 2 + wide, r.bottom);
    }

    // The bottom bar: Edit, Cancel, then the preview (samples) or the state.
    const bool samples = kind_ == 1;
    if (BrowserPreviewSubFormControl* preview = previewHost()) {
        preview->setVisible(samples);
        preview->setEnabled(samples);
        moveDatabasePaneTop(*preview, c.bottom + 1);
    }
    for (QV::QGL::Control* control : {static_cast<QV::QGL::Control*>(editSwitch_),
                                      static_cast<QV::QGL::Control*>(cancelSwitch_)})
        if (control)
            moveDatabasePaneTop(*control, c.bottom + 1);
    if (stateLabel_) {
        stateLabel_->setVisible(!samples);
        // Beside switch 22 while it shows, so that it stays clickable.
        const int32_t left = !cancelSwitch_ ? c.left
            : cancelSwitch_->isVisible()    ? cancelSwitch_->rect().right + 4
                                            : cancelSwitch_->rect().left;
        placeDatabaseControl(stateLabel_, left, c.bottom + 1, c.right + 2, c.bottom + 1 + stateLabel_->height());
    }

    // The frames come last, since they lie 2 outside the finished panes. The results frame and the
    // single frame get the same rectangle, as only one of them is visible at a time.
    placeDatabaseControl(topFrame(), c.left - 2, attributesTop - 2, c.right + 2, attributesBottom + 2);
    const QV::GP::Rect r = results ? results->rect() : QV::GP::Rect{c.left, resultsTop, c.right, resultsBottom};
    placeDatabaseControl(resultsFrame_, r.left - 2, r.top - 2, r.right + 2, r.bottom + 2);
    placeDatabaseControl(singleFrame_, r.left - 2, r.top - 2, r.right + 2, r.bottom + 2);
}

// The direction picks the limit: upwards the smallest attributes pane, downwards the lower
// separator while the navigator shows, or else the pane's bottom. The separator is moved before
// arrange, which reads its position, clamps it once more and places the other panes around it.
void BrowserViewDatabase::moveUpperSeparator(int32_t offset)
{
    QV::QGL::Control* upper = upperSeparator();
    if (!upper)
        return;
    const int32_t t = upper->rect().top;
    int32_t top = t + offset;
    if (offset < 0) {
        top = std::max(top, paneArea_.top + kPaneMinimum);
    } else {
        QV::QGL::Control* lower = lowerSeparator();
        const int32_t limit = isNavigatorVisible() && lower ? lower->rect().top - kPaneMinimum - upper->height()
                                                            : paneArea_.bottom - upper->height();
        top = std::min(top, limit);
    }
    moveDatabasePaneTop(*upper, top);
    arrange();
}

// The upward limit here does not look at the upper separator. arrange does: it clamps the lower
// one to at least kNavigatorRoom below the upper one, so that the results keep their room.
void BrowserViewDatabase::moveLowerSeparator(int32_t offset)
{
    QV::QGL::Control* lower = lowerSeparator();
    if (!lower)
        return;
    int32_t top = lower->rect().top + offset;
    if (offset < 0)
        top = std::max(top, paneArea_.top + kPaneMinimum);
    else
        top = std::min(top, paneArea_.bottom - kPaneMinimum);
    moveDatabasePaneTop(*lower, top);
    arrange();
}
