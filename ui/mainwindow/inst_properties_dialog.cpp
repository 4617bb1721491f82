/*
 * Runs the instrument properties dialog: a frame with tabs that hosts one page form at a time, and
 * the pages that show and change the settings of one instrument. The frame hands the engine and
 * the instrument's address through its host control to the page, and the page looks the instrument
 * up from these again whenever it needs it. An edit travels from the control event to the engine
 * or the instrument's own record, and markEdited then makes it an undo step. Build sets up ranges,
 * menus and listeners, and refresh then fills the controls from what is stored, so a refresh after
 * an edit shows the stored value and not the typed one.
 */
#include "ui/mainwindow/inst_properties_dialog.h"

#include "app/dialog_controls.h"
#include "app/form_manager.h"
#include "app/note_value_edit.h"
#include "app/picture_cache.h"

#include "engine/settings/content_libraries.h"
#include "engine/settings/content_library.h"

#include "engine/text/bstring.h"
#include "engine/settings/preferences.h"
#include "engine/edit/undo_history.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/patchio/resource_container.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/set_engine_parameter.h"

#include "ui/controls/multi_line_text_edit.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/toolkit/resource_part.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/value_edit_control.h"
#include "ui/window/picture.h"
#include "ui/window/shell.h"
#include "ui/window/window_events.h"

#include "varave/gp/localisation.h"
#include "varave/gp/message_box.h"
#include "varave/gp/stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace {

constexpr int32_t kInstMargin = 12;
constexpr int32_t kInstButtonHeight = 22;
constexpr int32_t kInstValueLeft = 300;
constexpr int32_t kInstEditWidth = 60;

// These numbers are indexes into kInstPages, so a number and its row there must move together. The
// last one shown is also kept in the preferences, so renumbering would open another page for a
// stored index.
constexpr int32_t kInstrumentPage = 0;
constexpr int32_t kInstInfoPage = 3;
constexpr int32_t kInstDfdPage = 1;
constexpr int32_t kInstControllerPage = 2;
constexpr int32_t kInstVoicePage = 5;
constexpr int32_t kInstSnapshotPage = 4;

// Tab switch and text by page index.
struct InstPageRow {
    int32_t tab;
    const char* formClass;
    int32_t formId;
};
// The row's position is the page index: row 3 has to be the info page, because pageClass and
// pageFormId replace exactly that row for library instruments.
constexpr std::array<InstPageRow, InstPropertiesDialogForm::kPageCount> kInstPages{{
    {3, "InstPropertyPageInst", InstPropertyPageInst::kFormId},
    {6, "InstPropertyPageDFD", InstPropertyPageDFD::kFormId},
    {4, "InstPropertyPageController", InstPropertyPageController::kFormId},
    {8, "InstPropertyPageInfo", InstPropertyPageInfo::kFormId},
    {9, "InstPropertyPageSnapshot", InstPropertyPageSnapshot::kFormId},
    {5, "InstPropertyPageVoiceHandling", InstPropertyPageVoiceHandling::kFormId},
}};

constexpr int32_t kLocatePictureDialog = 29;
constexpr int32_t kLocateResourceDialog = 30;
constexpr int32_t kCreateResourceDialog = 16;
// Preload sizes are whole multiples of this step, from 1 to kPreloadSteps of them: 6144 bytes at
// the least and 40 * 6144 = 245760 bytes at the most.
constexpr int32_t kPreloadStep = 6144;
constexpr int32_t kPreloadSteps = 40;

// Null without an engine or when the rack has no program at the address. The result is looked up
// again after anything that may run for long, such as a file dialog, instead of being kept,
// because the instrument can go away meanwhile.
BProgram* instrumentAt(const OptionDialogArguments& arguments)
{
    return arguments.engine ? arguments.engine->rack().program(arguments.address) : nullptr;
}

// The "Resources" folder beside a container file.
BPath resourcesFolderBeside(const BPath& container)
{
    BPath folder = container.parent();
    folder.append(BPath(kResourceFolderName, true));
    return folder;
}

// Null when the form has no such control or when it is of another type.
QV::QGL::LabelControl* labelAt(QV::QGL::Form& form, int32_t id)
{
    return dynamic_cast<QV::QGL::LabelControl*>(form.findControl(id));
}

// A form without the label is left alone, so callers need not check for it.
void setLabelText(QV::QGL::Form& form, int32_t id, const std::string& text)
{
    if (QV::QGL::LabelControl* label = labelAt(form, id))
        label->setTextString(text);
}

// The key edit in the place of the form's value edit `id`, read from the
// same record.
void replaceWithKeyEdit(QV::QGL::Form& form, int32_t id)
{
    // A missing control, one that is no value edit, and one that already is a key edit leave the
    // form as it is, so a second call changes nothing.
    QV::QGL::Control* given = form.findControl(id);
    if (!dynamic_cast<QV::QGL::ValueEditControl*>(given) || dynamic_cast<NoteValueEdit*>(given))
        return;
    auto edit = std::make_unique<NoteValueEdit>();
    QV::GP::MemoryStream record;
    record.memoryStorage().open(QV::GP::kModeWrite, 256, 2.0f);
    // The old edit writes its resource record into memory and the new one reads it, which is how
    // the place and look carry over. The old edit stays in the form until the reading has
    // succeeded, so a failure leaves a usable control.
    if (!given->writeResource(record))
        return;
    // The reader gets just the bytes written, up to the storage's position. They belong to the
    // local stream, which therefore has to outlive the reading below.
    QV::QGL::RecordReader reader(
        {record.memoryStorage().data(), std::size_t(record.memoryStorage().position())});
    if (!edit->readResource(reader))
        return;
    // Copied while the old edit is still in the form, since it may not be used after
    // removeControl. Listeners, limits and handlers are not carried over here, so build sets them
    // after the exchange.
    edit->setTypeName(given->typeName());
    form.removeControl(id);
    form.addControl(std::move(edit));
}

// A name the user gave (a file or folder name) that stays in the folder it
// is put in: no path separator, not "." or "..".
bool isPlainName(const std::string& name)
{
    // "Lead" passes, and so does "..a"; "Lead/Pad", "Lead\Pad" and ".." do not. Both separators
    // are refused on every platform, so a name is judged the same way everywhere.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// A path with no ".." among its parts, so that its name stays in the folder
// it was chosen in.
bool staysInItsFolder(const BPath& path)
{
    // Whole parts between slashes are compared, so "a/../b" is refused while "a/b..c" passes. The
    // last part ends at the end of the text, and the step past it ends the loop; an empty path
    // gives one empty part and passes.
    const std::string text = path.toText(false, BPath::kPosix);
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('/', start), text.size());
        if (text.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

void showRefusal(const char* text)
{
    QV::GP::showMessageBox(text, QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok,
                           QV::GP::MessageBoxIcon::warning, nullptr);
}

// Visibility and enabling change together, so a hidden control is disabled as well.
void setShown(QV::QGL::Form& form, int32_t id, bool shown)
{
    if (QV::QGL::Control* control = form.findControl(id)) {
        control->setVisible(shown);
        control->setEnabled(shown);
    }
}

// The value an edit reports, none for another event.
bool editedValue(intptr_t data, int32_t& value)
{
    // The caller must already know that the event comes from a value edit, since the pointer is
    // taken for its record without any check but the one for null. Fractions go to the nearest
    // whole number: 63.6 becomes 64.
    const auto* record = reinterpret_cast<const QV::QGL::ValueEditRecord*>(data);
    if (!record)
        return false;
    value = int32_t(std::lround(record->value.number));
    return true;
}

bool isLibraryInstrument(const BProgram* program);

// An entry the edit cannot take is said on screen, with what it takes; the
// value stays as it was. A key edit takes a note name or a key number, and
// one that reaches below key 0 also "off".
void explainRefusedEntries(QV::QGL::ValueEditControl& edit)
{
    // The handler is kept by the edit it points to, and reads the limits when an entry is refused,
    // not when it is set. Limits set later therefore appear in the message. For a key switch edit
    // with the limits -1 and 127 the text names keys 0 to 127 and then adds "or off".
    QV::QGL::ValueEditControl* self = &edit;
    edit.setRefusalHandler([self](const std::string& typed) {
        const int32_t low = int32_t(std::lround(self->minimum()));
        const int32_t high = int32_t(std::lround(self->maximum()));
        std::string text = "\"" + typed + "\" is not a value this field takes.\n";
        if (dynamic_cast<NoteValueEdit*>(self)) {
            text += "Enter a note name from " + keyNoteName(std::max(low, 0)) + " to " + keyNoteName(high) +
                    ", or a key number from " + std::to_string(std::max(low, 0)) + " to " + std::to_string(high);
            text += low < 0 ? ", or off." : ".";
        } else {
            text += "Enter a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ".";
        }
        QV::GP::showMessageBox(text, QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok,
                               QV::GP::MessageBoxIcon::warning, nullptr);
    });
}

} // namespace

// ---------------------------------------------------------------------------
// The frame


namespace {

// A library instrument shows the library's information instead of its own.
bool isLibraryInstrument(const BProgram* program)
{
    // Either ground is enough: a library id that the lookup knows, or library information carried
    // by the instrument itself. An instrument can thus count as a library instrument while
    // libraryRecordOf finds no record for it, and the library page has to cope with that.
    if (!program)
        return false;
    return (program->libraryID != 0 && lookUpContentLibrary(int32_t(program->libraryID), 0).has_value()) ||
           program->hasLibraryInfo() != 0;
}

} // namespace

// Changes the engine and address and keeps the other arguments, such as the manager. It goes
// through setArguments instead of writing the field, so that a page which passes its arguments on
// to a nested form can do so.
void InstPropertyPage::setTarget(BEngine* engine, int32_t address)
{
    OptionDialogArguments arguments = arguments_;
    arguments.engine = engine;
    arguments.address = address;
    setArguments(arguments);
}

// Callers store the new value first and then call this. The form's resource id and the control id
// name the edit for the undo history; without an engine or an instrument at the address nothing is
// recorded.
void InstPropertyPage::markEdited(int32_t controlId)
{
    // An undo step of its own, as an edit in the panels is: without one an
    // undo of a later edit took this one back with it.
    if (arguments_.engine && instrumentAt(arguments_))
        arguments_.engine->instrumentChanged(arguments_.address, UndoStepKind::kValueChanged, resourceId(), controlId);
}


InstPropertiesDialogForm::InstPropertiesDialogForm(const OptionDialogArguments& arguments) : arguments_(arguments)
{
}

// The class and the form id must be chosen on the same ground, or a page object would be paired
// with another page's form. selectPage therefore uses isLibraryInstrument for both; the two differ
// from the table at the info page alone.
const char* InstPropertiesDialogForm::pageClass(int32_t index) const noexcept
{
    if (index < 0 || index >= kPageCount)
        return nullptr;
    if (index == kInstInfoPage && isLibraryInstrument(instrumentAt(arguments_)))
        return "InstPropertyPageLibraryInfo";
    return kInstPages[size_t(index)].formClass;
}

// Being static, it cannot look at the instrument, so the caller says whether it is a library
// instrument. An index outside the table gives -1.
int32_t InstPropertiesDialogForm::pageFormId(int32_t index, bool library) noexcept
{
    if (index < 0 || index >= kPageCount)
        return -1;
    return index == kInstInfoPage && library ? InstPropertyPageLibraryInfo::kFormId : kInstPages[size_t(index)].formId;
}

int32_t InstPropertiesDialogForm::tabId(int32_t index) noexcept
{
    return index >= 0 && index < kPageCount ? kInstPages[size_t(index)].tab : -1;
}

// Doubles as the range check for an index from the preferences: 0 to 5 pass, while -1 or 6 make
// open fall back to the instrument page.
bool InstPropertiesDialogForm::pageBuilt(int32_t index) const noexcept
{
    return index == kInstrumentPage || index == kInstDfdPage || index == kInstControllerPage ||
           index == kInstVoicePage || index == kInstSnapshotPage || index == kInstInfoPage;
}

void InstPropertiesDialogForm::open()
{
    // Taken before the base class opens the form, so that it tells about the state before this
    // call. The setup below runs on the first opening alone and so does not add the listeners
    // twice.
    const bool first = !wasOpened();
    OptionDialogForm::open();
    if (!first)
        return;
    host_ = dialogcontrols::typedControl<InstPropertyPageSubFormCtrl>(*this, kPageHostId, "InstPropertyPageSubFormCtrl");
    if (host_) {
        // The host needs the arguments before selectPage asks it for a page. A page it already
        // shows is given the target separately.
        host_->setArguments(arguments_);
        if (InstPropertyPage* shown = host_->page())
            shown->setTarget(arguments_.engine, arguments_.address);
    }
    for (int32_t index = 0; index < kPageCount; ++index) {
        if (QV::QGL::SwitchControl* tab = optionpages::switchAt(*this, tabId(index))) {
            // A tab toggles like any switch; that at most one is on comes from selectPage and
            // onControlEvent, not from the controls.
            tab->setToggles(true);
            tab->addListener(this);
        }
    }
    if (QV::QGL::Control* close = findControl(kCloseButtonId))
        close->addListener(this);
    const int32_t stored = gPreferences.tabIdxInstProperties;
    selectPage(pageBuilt(stored) ? stored : kInstrumentPage);
}

void InstPropertiesDialogForm::selectPage(int32_t index)
{
    // Selecting the page already shown does nothing, so its controls are not rebuilt and an entry
    // under way is not lost.
    if (!pageBuilt(index) || !host_ || index == host_->pageIndex())
        return;
    gPreferences.tabIdxInstProperties = index;
    for (int32_t other = 0; other < kPageCount; ++other)
        if (auto* tab = optionpages::switchAt(*this, tabId(other)))
            tab->setValue(other == index ? 1 : 0);
    // The page is created for the library or the plain form at this moment. Its refresh comes
    // after showPage, because until then host_->page() is not the new page.
    host_->showPage(index, pageClass(index), pageFormId(index, isLibraryInstrument(instrumentAt(arguments_))));
    if (InstPropertyPage* page = host_->page())
        page->refresh();
}

bool InstPropertiesDialogForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    if (controlId == kCloseButtonId) {
        finish(0);
        return true;
    }
    for (int32_t index = 0; index < kPageCount; ++index) {
        if (tabId(index) != controlId)
            continue;
        // A click on the tab of the shown page has just switched that tab off, so it is switched
        // on again; a click on another tab changes the page.
        if (index == pageIndex())
            optionpages::setSwitch(*this, controlId, true);
        else
            selectPage(index);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The instrument page

InstPropertyPageInst::InstPropertyPageInst(const OptionDialogArguments& arguments) : InstPropertyPage(arguments) {}

void InstPropertyPageInst::build()
{
    const struct {
        int32_t id;
        int32_t minimum, maximum;
        bool key;
    } rows[] = {
        // One step below the lowest key is off.
        {kKeySwitchId, -1, 127, true},   {kTransposeId, -24, 24, false}, {kLowKeyId, 0, 127, true},
        {kHighKeyId, 0, 127, true},      {kLowVelocityId, 1, 127, false}, {kHighVelocityId, 1, 127, false},
    };
    // The exchange for a key edit must come before valueEdit looks the control up. Otherwise the
    // listener, limits and refusal handler would go to the edit that has been removed.
    for (const auto& row : rows) {
        // Keys show as note names: the key edit takes the place of the
        // form's edit, with its look.
        if (row.key)
            replaceWithKeyEdit(*this, row.id);
        if (QV::QGL::ValueEditControl* edit = valueEdit(row.id)) {
            if (row.id == kKeySwitchId)
                if (auto* keySwitch = dynamic_cast<NoteValueEdit*>(edit))
                    keySwitch->setNoKeyText("off");
            edit->addListener(this);
            edit->setValueType(QV::QGL::EditValue::kInt32);
            edit->setMinimum(row.minimum);
            edit->setMaximum(row.maximum);
            explainRefusedEntries(*edit);
        }
    }
    // A wallpaper or container deep in folders keeps its own name in sight,
    // and the container its note on the "Resources" folder: the folders give
    // way to "..." before the dialog's edge would cut them off.
    for (int32_t id : {int32_t(kWallpaperId), int32_t(kContainerId)}) {
        if (QV::QGL::LabelControl* label = labelAt(*this, id)) {
            label->setElisionMode(QV::QGL::DETAIL::TextItem::kElidePath);
            label->setAlternateText("...");
        }
    }
}

// Reads the stored values into the controls and changes nothing in the instrument, so it can run
// after any edit or when the page is shown. Without an instrument the controls keep what they
// show.
void InstPropertyPageInst::refresh()
{
    const BProgram* program = instrumentAt(arguments_);
    if (!program)
        return;
    // A key-switch default below 0 is off: the edit holds one step below the
    // lowest key and reads "off", and a step up from there gives the lowest
    // key.
    if (QV::QGL::ValueEditControl* keySwitch = valueEdit(kKeySwitchId))
        keySwitch->setValue(std::max<int32_t>(program->defaultKeyKeySwitch, -1));
    setEditValue(kTransposeId, program->transpose);
    setEditValue(kLowKeyId, program->lowKey);
    setEditValue(kHighKeyId, program->highKey);
    setEditValue(kLowVelocityId, program->lowVelocity);
    setEditValue(kHighVelocityId, program->highVelocity);
    const BPath& wallpaper = program->editor.wallpaperFile;
    labelAt(*this, kWallpaperId)
        ->setTextString(wallpaper.isEmpty() ? "<none>" : wallpaper.toFileName().fullPath());
    const BPath& container = program->resourceContainerPath;
    std::string text = container.isEmpty() ? "<none>" : container.toFileName().fullPath();
    // The note tells the user that a "Resources" folder beside the container exists and is what
    // gets read. It is worked out anew on each refresh, so it follows a folder made or deleted
    // meanwhile.
    if (!container.isEmpty() && resourcesFolderBeside(container).exists())
        text += "  (read from the \"Resources\" folder)";
    setLabelText(*this, kContainerId, text);
}

bool InstPropertyPageInst::onPageEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent || !arguments_.engine || !instrumentAt(arguments_))
        return false;
    // The wallpaper and container buttons are handled before editedValue, since their events bring
    // no value record and data must not be read as one.
    if (controlId == kClearWallpaperId) {
        instrumentAt(arguments_)->editor.wallpaperFile = BPath();
        markEdited(controlId);
        refresh();
        return true;
    }
    if (controlId == kChooseWallpaperId) {
        chooseWallpaper();
        return true;
    }
    if (controlId == kChooseContainerId || controlId == kCreateContainerId || controlId == kClearContainerId) {
        if (controlId == kChooseContainerId)
            chooseContainer();
        else if (controlId == kCreateContainerId)
            createContainer();
        else
            clearContainer();
        return true;
    }
    int32_t value = 0;
    if (!editedValue(data, value))
        return false;
    const BProgram& program = *instrumentAt(arguments_);
    // The changed value is passed, -1 for every other. A range keeps its low
    // end at or below its high end: an end moved past the other stops there,
    // and the edit shows where it stopped.
    int32_t values[5] = {-1, -1, -1, -1, -1};
    // With a high key of 72, entering 80 as the low key stores 72: min(80, 72). The difference
    // between stored and value then makes the edit show 72. For the high ends max works the same
    // way against the low end.
    int32_t stored = value;
    switch (controlId) {
    case kTransposeId:
        // Transpose has its own flag as the last argument because -1 is a proper transposition and
        // cannot also mean "leave as it is", as it does for the five values before it. The other
        // edits pass 0 and false here.
        arguments_.engine->setInstrumentOptions(arguments_.address, -1, -1, -1, -1, -1, value, true);
        markEdited(controlId);
        return true;
    case kKeySwitchId:
        // Off cannot go through setInstrumentOptions, where -1 in the key switch's place means
        // unchanged, so it has a call of its own.
        if (value < 0) {
            // Stepped below the lowest key or emptied: off.
            arguments_.engine->clearDefaultKeySwitch(arguments_.address);
            markEdited(controlId);
            return true;
        }
        values[0] = value;
        break;
    case kLowKeyId: values[1] = stored = std::min<int32_t>(value, program.highKey); break;
    case kHighKeyId: values[2] = stored = std::max<int32_t>(value, program.lowKey); break;
    case kLowVelocityId: values[3] = stored = std::min<int32_t>(value, program.highVelocity); break;
    case kHighVelocityId: values[4] = stored = std::max<int32_t>(value, program.lowVelocity); break;
    default: return false;
    }
    // At most one of the five values differs from -1 here, so an edit of one end of a range never
    // rewrites the other end.
    arguments_.engine->setInstrumentOptions(arguments_.address, values[0], values[1], values[2], values[3], values[4],
                                            0, false);
    markEdited(controlId);
    // The edit is written again only when the limit changed the entry, so an accepted entry is
    // left as the user typed it.
    if (stored != value)
        setEditValue(controlId, stored);
    return true;
}

// Ends without a change when there is no instrument or file dialog, or when the user cancels or
// chooses nothing. The start folder is a copy, so nothing read from the instrument is used after
// the dialog returns.
void InstPropertyPageInst::chooseWallpaper()
{
    BProgram* program = instrumentAt(arguments_);
    if (!program || !arguments_.manager || !arguments_.manager->hooks().fileDialog)
        return;
    // The folder of the wallpaper in use, else the user content's
    // "wallpaper" folder when that is known.
    BPath start;
    const BPath& current = program->editor.wallpaperFile;
    if (!current.isEmpty() && current.exists()) {
        start = current.parent();
    } else if (const BPath user = userContentFolder(); !user.isEmpty()) {
        start.setText(user.toFileName().fullPath() + "/wallpaper/", BPath::kNativeStyle);
    }
    BPath chosen;
    if (!arguments_.manager->hooks().fileDialog(kLocatePictureDialog, start, std::string(), chosen) || chosen.isEmpty())
        return;
    // The dialog may have ended with the instrument gone.
    if (BProgram* still = instrumentAt(arguments_)) {
        still->editor.wallpaperFile = chosen;
        markEdited(kChooseWallpaperId);
        refresh();
    }
}

void InstPropertyPageInst::clearContainer()
{
    BProgram* program = instrumentAt(arguments_);
    if (!program)
        return;
    program->resourceContainerPath = BPath();
    markEdited(kClearContainerId);
    refresh();
}

// The path in chosen may be used only when this returns true. False covers a missing instrument or
// dialog, a cancelled dialog, an empty choice, and a path with ".." among its parts, which is the
// one case that shows a message. Choosing and creating both come through here, so the same check
// holds for both.
bool InstPropertyPageInst::askForContainer(int32_t dialogKind, BPath& chosen)
{
    BProgram* program = instrumentAt(arguments_);
    if (!program || !arguments_.manager || !arguments_.manager->hooks().fileDialog)
        return false;
    const BPath& current = program->resourceContainerPath;
    if (!arguments_.manager->hooks().fileDialog(dialogKind, current.isEmpty() ? BPath() : current.parent(),
                                                std::string(), chosen) ||
        chosen.isEmpty())
        return false;
    if (!staysInItsFolder(chosen)) {
        showRefusal("The resource container's name may not lead out of its folder.");
        return false;
    }
    return true;
}

// The instrument is looked up again because dialogs ran since the caller last saw it; if it has
// gone, the path is dropped. The control id tells the undo history whether the container was
// chosen or newly made.
void InstPropertyPageInst::takeContainer(const BPath& container, int32_t controlId)
{
    if (BProgram* still = instrumentAt(arguments_)) {
        still->resourceContainerPath = container;
        markEdited(controlId);
        refresh();
    }
}

void InstPropertyPageInst::chooseContainer()
{
    BPath chosen;
    if (askForContainer(kLocateResourceDialog, chosen))
        takeContainer(chosen, kChooseContainerId);
}

// Settles the file name, makes sure a "Resources" folder lies beside it, packs the container, and
// stores the path in the instrument only if packing succeeded. A "No" or a failure on the way
// leaves the instrument's container as it was.
void InstPropertyPageInst::createContainer()
{
    BPath chosen;
    if (!askForContainer(kCreateResourceDialog, chosen))
        return;
    chosen.markAsFile();
    // The comparison is made in upper case, so a name already ending in ".zqr" or ".ZQR" is kept
    // as typed.
    if (chosen.extensionUpper() != "ZQR")
        chosen.shortenLeaf("zqr", 0);
    const BPath resources = resourcesFolderBeside(chosen);
    // When the folder exists, both questions are skipped and its content is packed at once. The
    // warning about overwriting belongs to the other case, where the folders have just been made
    // and an existing container would be replaced by an empty structure.
    if (!resources.exists()) {
        if (QV::GP::showMessageBox("No resource folder structure found.\nWould you like to create one?",
                                   QV::GP::MessageBoxButtons::yesNo, QV::GP::MessageBoxResult::yes,
                                   QV::GP::MessageBoxIcon::question, nullptr) != QV::GP::MessageBoxResult::yes)
            return;
        for (const char* sub : {"ir_samples", "pictures", "scripts", "data"}) {
            BPath folder = resources;
            folder.append(BPath(sub, true));
            folder.createFolderTree();
        }
        // This folder lies beside the container, next to "Resources", and is separate from the
        // "data" folder made inside "Resources" above.
        BPath data = chosen.parent();
        data.append(BPath("Data", true));
        data.createFolderTree();
        // The preselected answer is "No", unlike in the question before, since going on replaces
        // an existing file.
        if (chosen.exists() &&
            QV::GP::showMessageBox("You are going to overwrite an existing\nResource Container with the new created\n"
                                   "empty structure !\n\nContinue ?",
                                   QV::GP::MessageBoxButtons::yesNo, QV::GP::MessageBoxResult::no,
                                   QV::GP::MessageBoxIcon::warning, nullptr) != QV::GP::MessageBoxResult::yes)
            return;
    }
    // The packer reports what it wrote, or why it could not.
    if (packResourceContainer(chosen))
        takeContainer(chosen, kCreateContainerId);
}

// ---------------------------------------------------------------------------
// The direct-from-disk page

InstPropertyPageDFD::InstPropertyPageDFD(const OptionDialogArguments& arguments) : InstPropertyPage(arguments) {}

void InstPropertyPageDFD::build()
{
    if (auto* slider = dynamic_cast<QV::QGL::SelectorControl*>(findControl(kSliderId)))
        slider->setRange(0.0, 1.0);
}

// Maps step 1 to position 0 and step 40 to position 1, so there are 39 intervals. For 61440 bytes,
// which are 10 steps, the result is 9 / 39, about 0.23. Sizes outside the range stop at the ends:
// 0 bytes also gives 0.
double InstPropertyPageDFD::sliderPosition(int32_t bytes) noexcept
{
    return std::clamp((double(bytes) / kPreloadStep - 1.0) / (kPreloadSteps - 1), 0.0, 1.0);
}

// The inverse of sliderPosition, rounded to whole steps: 0.5 gives trunc(19.5 + 1.5) = 21 steps,
// or 129024 bytes. A position made from step n comes out as n + 0.5 before the truncation, so
// small rounding errors in the division cannot turn it into a neighbouring step.
int32_t InstPropertyPageDFD::sizeAt(double position) noexcept
{
    const double steps = std::trunc(std::clamp(position, 0.0, 1.0) * (kPreloadSteps - 1) + 1.5);
    return int32_t(std::clamp(steps, 1.0, double(kPreloadSteps))) * kPreloadStep;
}

void InstPropertyPageDFD::refresh()
{
    const BProgram* program = instrumentAt(arguments_);
    const bool overridden = gPreferences.overrideInstDFD;
    auto* slider = dynamic_cast<QV::QGL::SelectorControl*>(findControl(kSliderId));
    setShown(*this, kSliderId, !overridden);
    if (QV::QGL::Control* caption = findControl(kCaptionId))
        caption->setVisible(!overridden);
    if (QV::QGL::Control* note = findControl(kOverrideNoteId))
        note->setVisible(overridden);
    // With the override on, the text shows the size from the preferences and the slider is hidden,
    // since the instrument's own value is not the one in force. Without an instrument the default
    // size stands in.
    const int32_t size = overridden ? gPreferences.overrideInstPreloadSize
                                    : (program ? program->dfdChannelPreloadSize : BProgram::kDefaultPreloadBytes);
    // During a drag this puts the slider on the step just stored: dropped at 0.5 it moves to 20 /
    // 39, about 0.513.
    if (!overridden && slider)
        slider->setNormalisedValue(sliderPosition(size));
    // A negative size is raised to 0 before the cast, which would otherwise turn -1 into an
    // enormous unsigned number.
    setLabelText(*this, kSizeTextId, formatByteCount(uint64_t(std::max(size, 0)), false));
    optionpages::setSwitch(*this, kBackgroundLoadingId, program && program->autoLoadMode);
}

void InstPropertyPageDFD::sliderReleased()
{
    BEngine* engine = arguments_.engine;
    if (!engine || !instrumentAt(arguments_))
        return;
    // Every streamed sample of the instrument reads its preload again.
    EngineGuiNotifyGuard busy(*engine, true);
    EngineLock lock(*engine, -1);
    // Marking has to come before reloadSamples, which then works on the samples marked at this
    // address. The lock is declared after the notify guard and so is released first, when both
    // leave scope.
    engine->markSamplesForReload(arguments_.address, -1, BPath());
    engine->reloadSamples(BPath(), arguments_.address);
}

bool InstPropertyPageDFD::onPageEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId == kBackgroundLoadingId && code == QV::QGL::kValueChangedEvent && arguments_.engine) {
        // The switch has already changed when its event arrives, so its present state is the new
        // setting.
        arguments_.engine->setDfdSetting(arguments_.address, true,
                                         optionpages::switchOn(*this, kBackgroundLoadingId));
        markEdited(kBackgroundLoadingId);
        refresh();
        return true;
    }
    if (controlId != kSliderId || code != QV::QGL::kValueChangedEvent || !arguments_.engine)
        return false;
    auto* slider = dynamic_cast<QV::QGL::SelectorControl*>(findControl(kSliderId));
    // The size is stored on every move, so the text follows the drag; the costly reload waits for
    // the button's release.
    arguments_.engine->setDfdPreloadSize(arguments_.address, sizeAt(slider->normalisedValue()));
    markEdited(kSliderId);
    refresh();
    // The release of the primary button ends the drag: the samples load
    // again once, not on every move.
    const auto* mouse = reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
    if (mouse && mouse->button == 1 && mouse->action == QV::UIA::kMouseRelease)
        sliderReleased();
    return true;
}

// ---------------------------------------------------------------------------
// The info page

namespace {

// An entry's position is the number stored in the instrument, so inserting or reordering would
// give existing instruments another category. The text is also the key handed to the localisation
// table, so its exact spelling, trailing blanks included, matters for finding a translation.
constexpr const char* kCategory1Texts[] = {"Other",       "Piano",   "Guitar",      "Bass",      "Drums",
                                           "Keyboard",    "Synthesizer", "Strings", "Brass",     "Organ",
                                           "Vocal",       "Mallet",  "Athmosphere", "Loop/Beat", "Pad",
                                           "Lead",        "Soundeffect", "Woodwinds", "Percussion"};
constexpr const char* kCategory2Texts[] = {"Other",     "Acoustic", "Electric", "Solo",     "Ensemble", "Analog",
                                           "Digital",   "Synthetic", "Mixed",   "Ethnic",   "Steel",    "Surround",
                                           "Synced",    "ZSP",      "Convoluted", "Sequenced", "Spacious"};
constexpr const char* kCategory3Texts[] = {"Other",  "Noisy",   "Metallic",  "Clean ",  "Distorted", "Dark",
                                           "Light",  "Groovy",  "Harmonic",  "Melodic", "Full",      "Hard",
                                           "Dissonant", "Intense", "Relaxed", "Big ",   "Small",     "Soft"};

// An unknown menu gives an empty span; its menu then has no entries, and no position passes the
// range check in chooseMenuEntry.
std::span<const char* const> categoryTexts(int32_t menuId)
{
    switch (menuId) {
    case InstPropertyPageInfo::kCategory1MenuId: return kCategory1Texts;
    case InstPropertyPageInfo::kCategory2MenuId: return kCategory2Texts;
    case InstPropertyPageInfo::kCategory3MenuId: return kCategory3Texts;
    default: return {};
    }
}


// The description's text (black on white, as the page's other fields);
// braces in it are plain text, not the script editor's comments.
constexpr int32_t kDescriptionFont = 49;
// White in every channel, alpha included.
constexpr uint32_t kDescriptionBackground = 0xFFFFFFFFu;

// A description as the editor shows it: line ends written as CR LF or a
// lone CR become line feeds.
std::string descriptionLines(const char* text)
{
    // "a", CR LF, "b", CR, "c" becomes three lines parted by single line feeds: a CR before a line
    // feed is dropped and the line feed is copied on the next turn. Looking at c[1] is allowed
    // even at the last character, where it is the terminating zero. Null text counts as empty.
    std::string out;
    for (const char* c = text ? text : ""; *c; ++c) {
        if (*c != '\r')
            out += *c;
        else if (c[1] != '\n')
            out += '\n';
    }
    return out;
}

// The first `count` characters of UTF-8 text.
std::string leadingCharacters(const std::string& text, size_t count)
{
    size_t at = 0;
    // Each turn takes one lead byte and the continuation bytes after it (binary 10xxxxxx), so a
    // cut never splits a character. Three characters of "Klänge" are "Klä", which is four bytes.
    // Code points are counted, so a combining accent counts as one more.
    for (size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}

} // namespace

InstPropertyPageInfo::InstPropertyPageInfo(const OptionDialogArguments& arguments) : InstPropertyPage(arguments) {}

void InstPropertyPageInfo::setArguments(const OptionDialogArguments& arguments)
{
    // The icon list is a form of its own with its own copy of the arguments and must follow every
    // change of target. Before the controls exist there is no host to tell, and build passes the
    // arguments on then.
    InstPropertyPage::setArguments(arguments);
    if (auto* host = dynamic_cast<CatIconListSubFormControl*>(findControl(kIconListId)))
        host->setArguments(arguments);
}

void InstPropertyPageInfo::build()
{
    if (auto* host = dynamic_cast<CatIconListSubFormControl*>(findControl(kIconListId)))
        host->setArguments(arguments_);
    for (int32_t id : {int32_t(kCategory1MenuId), int32_t(kCategory2MenuId), int32_t(kCategory3MenuId)})
        addMenuButton(id);
    if (MultiLineTextEdit* description = descriptionEdit()) {
        description->setPaneBackgroundColour(kDescriptionBackground);
        description->setTextFont(kDescriptionFont);
        description->setCommentFont(kDescriptionFont);
    }
}

MultiLineTextEdit* InstPropertyPageInfo::descriptionEdit() const
{
    return dynamic_cast<MultiLineTextEdit*>(findControl(kDescriptionId));
}

void InstPropertyPageInfo::refresh()
{
    const BProgram* program = instrumentAt(arguments_);
    if (!program)
        return;
    // The icon list refreshes itself from the same instrument, so this one call brings the whole
    // page up to date.
    if (CatIconListSubForm* list = icons())
        list->refresh();
    const auto setField = [this](int32_t id, const BString& text) {
        // A BString can hand out a null pointer, from which no std::string may be made, so null is
        // shown as an empty field.
        if (auto* field = dynamic_cast<QV::QGL::TextEditControl*>(findControl(id)))
            field->setTextString(text.text() ? text.text() : "");
    };
    // Set only when it differs, so that the caret and the scrolling stay
    // while the user types.
    if (MultiLineTextEdit* description = descriptionEdit()) {
        const std::string lines = descriptionLines(program->instrumentCredits.text());
        if (description->text() != lines)
            description->setText(lines);
    }
    setField(kAuthorId, program->instrumentAuthor);
    setField(kWebLinkId, program->instrumentURL);
    const int32_t values[] = {program->instrumentCat1, program->instrumentCat2, program->instrumentCat3};
    const int32_t menus[] = {kCategory1MenuId, kCategory2MenuId, kCategory3MenuId};
    for (int32_t i = 0; i < 3; ++i) {
        // A stored category outside its table, such as -1, leaves the button without text; the
        // stored number is not changed by showing it.
        const auto texts = categoryTexts(menus[i]);
        setMenuButtonText(menus[i], values[i] >= 0 && values[i] < int32_t(texts.size())
                                        ? QV::GP::getLocalizationTable().translate(texts[size_t(values[i])])
                                        : std::string());
    }
}

std::vector<OptSubForm::MenuChoice> InstPropertyPageInfo::menuChoices(int32_t menuId)
{
    std::vector<MenuChoice> out;
    for (const char* text : categoryTexts(menuId))
        out.push_back({QV::GP::getLocalizationTable().translate(text)});
    return out;
}

void InstPropertyPageInfo::chooseMenuEntry(int32_t menuId, int32_t position)
{
    const auto texts = categoryTexts(menuId);
    if (!arguments_.engine || position < 0 || position >= int32_t(texts.size()))
        return;
    // The position goes to the one category whose menu was used, and -1 leaves the other two
    // alone. The null first argument likewise stands for a web link that is not being changed.
    arguments_.engine->setInstrumentInfo(arguments_.address, nullptr, menuId == kCategory1MenuId ? position : -1,
                                         menuId == kCategory2MenuId ? position : -1,
                                         menuId == kCategory3MenuId ? position : -1);
    markEdited(menuId);
    refresh();
}

// The engine call for the texts takes the description and the author side by side, with null for
// the one that is not edited. Leaving the switch by break marks the edit and reads the fields
// back; the description marks it and returns without the reading back.
void InstPropertyPageInfo::enterText(int32_t id, const std::string& text)
{
    BEngine* engine = arguments_.engine;
    if (!engine || !instrumentAt(arguments_))
        return;
    switch (id) {
    case kDescriptionId:
        // An empty field leaves the stored description. Every change of the
        // editor comes here: the field keeps what the user typed (showing
        // the stored text again would undo a clearing made to type anew).
        engine->setInstrumentInfoTexts(arguments_.address, text.c_str(), nullptr);
        markEdited(id);
        return;
    case kAuthorId: {
        // The author is cut to kAuthorCharacters before storing, and the refresh afterwards shows
        // the shortened name. A name that is not empty also becomes the default author in the
        // preferences; clearing the field leaves that default alone.
        const std::string author = leadingCharacters(text, kAuthorCharacters);
        if (!author.empty())
            gPreferences.defInstAuthor = author;
        engine->setInstrumentInfoTexts(arguments_.address, nullptr, author.c_str());
        break;
    }
    case kWebLinkId: engine->setInstrumentInfo(arguments_.address, text.c_str(), -1, -1, -1); break;
    default: return;
    }
    markEdited(id);
    refresh();
}

bool InstPropertyPageInfo::onPageEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    // The description's text is asked of the editor itself, since its event is not read as a
    // TextEditResult. The two one-line fields take theirs from the event's record. All three
    // events count as handled even when no text could be had.
    if (controlId == kDescriptionId) {
        if (const MultiLineTextEdit* description = descriptionEdit())
            enterText(controlId, description->text());
        return true;
    }
    if (controlId == kAuthorId || controlId == kWebLinkId) {
        if (const auto* result = reinterpret_cast<const QV::QGL::TextEditResult*>(data))
            enterText(controlId, result->text);
        return true;
    }
    return false;
}

CatIconListSubForm* InstPropertyPageInfo::icons() const
{
    auto* host = dynamic_cast<CatIconListSubFormControl*>(findControl(kIconListId));
    return host ? host->icons() : nullptr;
}

void CatIconListSubFormControl::setArguments(const OptionDialogArguments& arguments)
{
    // The arguments are kept here as well as passed on, because the list form may not exist yet;
    // createForm then hands the kept ones to the new form. This way either order of the two calls
    // works.
    arguments_ = arguments;
    if (CatIconListSubForm* list = icons())
        list->setArguments(arguments);
}

std::unique_ptr<QV::QGL::Form> CatIconListSubFormControl::createForm()
{
    std::unique_ptr<QV::QGL::Form> form = SubFormControl::createForm();
    if (auto* list = dynamic_cast<CatIconListSubForm*>(form.get()))
        list->setArguments(arguments_);
    return form;
}

void CatIconListSubForm::open()
{
    // Size, scrolling and listeners are set up before the base class opens the form, and once, so
    // that a reopened form does not report a click twice.
    if (!wasOpened()) {
        // The view is the host's area, the content ends with the last icon.
        if (auto* host = dynamic_cast<QV::QGL::SubFormControl*>(container()))
            setSize(host->rect().width(), host->rect().height());
        setBackgroundMode(kBackgroundColour);
        setBackgroundColour(kColour);
        int32_t right = 0, bottom = 0;
        if (QV::QGL::Control* last = findControl(iconSwitchId(kIconCount - 1))) {
            right = last->rect().right;
            bottom = last->rect().bottom;
        }
        // The content must reach around every control, not just the last icon, or the rest could
        // not be scrolled into view. With the last icon ending at 900 and another control at 920
        // the content is 920 wide.
        for (const auto& control : controls()) {
            right = std::max(right, control->rect().right);
            bottom = std::max(bottom, control->rect().bottom);
        }
        setContentSize(right, bottom);
        setVerticalScrollbarPolicy(kNever);
        setHorizontalScrollbarPolicy(kWhenNeeded);
        for (int32_t index = 0; index < kIconCount; ++index)
            if (QV::QGL::SwitchControl* icon = optionpages::switchAt(*this, iconSwitchId(index)))
                icon->addListener(this);
    }
    ScrollableForm::open();
}

void CatIconListSubForm::refresh()
{
    const BProgram* program = instrumentAt(arguments_);
    QV::QGL::Control* shown = nullptr;
    // Writing every switch is what makes the icons exclude one another: the one with the stored
    // index goes on, the rest go off. Without an instrument, or with an index that fits none, all
    // go off and nothing scrolls.
    for (int32_t index = 0; index < kIconCount; ++index) {
        const bool on = program && index == program->catIconIdx;
        optionpages::setSwitch(*this, iconSwitchId(index), on);
        if (on)
            shown = findControl(iconSwitchId(index));
    }
    // An icon beyond the middle of the view is brought to its left edge, or
    // as far as the row goes: the last icons end at the view's right edge
    // instead of leaving an empty row after them.
    if (shown && shown->rect().left >= 0 && shown->rect().left > width() / 2)
        scrollTo({-shown->rect().left, 0});
}

// Gives -1 when the form has no such switch, so a missing icon can be told from one that is off.
int32_t CatIconListSubForm::switchState(int32_t index)
{
    auto* button = optionpages::switchAt(*this, iconSwitchId(index));
    return button ? button->value() : -1;
}

bool CatIconListSubForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    for (int32_t index = 0; index < kIconCount; ++index) {
        if (iconSwitchId(index) == controlId) {
            if (arguments_.engine && instrumentAt(arguments_)) {
                arguments_.engine->setCategoryIcon(arguments_.address, index);
                // Saved with the instrument and an undo step, as the pages' edits are.
                arguments_.engine->instrumentChanged(arguments_.address, UndoStepKind::kValueChanged, kFormId,
                                                     controlId);
            }
            // Runs even when nothing could be stored: the click has toggled the switch by itself,
            // and this puts the row back in line with the stored icon. A second click on the
            // chosen icon thus leaves it on.
            refresh();
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// The controller page

namespace {

// Engine parameter numbers, used with read and write. The first two hold whole numbers and the
// last two a switch, a difference that write has to know.
constexpr int32_t kSustainModeTag = 378;
constexpr int32_t kVolumeRangeTag = 379;
constexpr int32_t kVolumePanTag = 380;
constexpr int32_t kAllNotesOffTag = 381;

// The label is the menu's entry, shown is the shorter text on the button, and value is what the
// engine stores. The volume ranges leave shown empty, and their button uses the label.
struct ControllerChoice {
    const char* label;
    const char* shown;
    int32_t value;
};
// There is no sustain mode 2.
constexpr ControllerChoice kSustainChoices[] = {{"Sustain Pedal + Controller", "Pedal + CC", 0},
                                                {"Sustain Pedal without Controller", "Pedal w/o CC", 1},
                                                {"Controller only", "CC only", 3}};
constexpr ControllerChoice kVolumeRangeChoices[] = {{"-oo .. -12 dB", "", -12},
                                                    {"-oo .. -6 dB", "", -6},
                                                    {"-oo .. 0 dB", "", 0},
                                                    {"-oo .. 6 dB", "", 6},
                                                    {"-oo .. 12 dB", "", 12}};

} // namespace

InstPropertyPageController::InstPropertyPageController(const OptionDialogArguments& arguments)
    : InstPropertyPage(arguments)
{
}

void InstPropertyPageController::build()
{
    addMenuButton(kSustainMenuId);
    addMenuButton(kVolumeRangeMenuId);
}

float InstPropertyPageController::read(int32_t tag) const
{
    if (!arguments_.engine)
        return 0.0f;
    // Modes and switches both come back as a float, which holds these small whole numbers exactly.
    // Without an engine the answer is 0, which reads as the first sustain mode and as switches
    // that are off.
    return float(GetEngineParameter(*arguments_.engine, arguments_.address, BParTag(tag), BParValueRequest::kPhysical,
                                    0, -1, 0)
                     .asInt());
}

void InstPropertyPageController::write(int32_t tag, float value)
{
    if (!arguments_.engine || !instrumentAt(arguments_))
        return;
    // Raw fields take their own width: the two modes are integers, the two
    // switches bytes.
    const int32_t whole = int32_t(value);
    const uint8_t byte = value != 0.0f ? 1 : 0;
    // The engine gets a bare pointer, so it must point to data of the field's own width: for "-oo
    // .. 6 dB" the integer 6, for a switch turned on the byte 1. Any new parameter written through
    // here has to be sorted into one of the two kinds.
    const void* data = tag == kVolumePanTag || tag == kAllNotesOffTag ? static_cast<const void*>(&byte)
                                                                      : static_cast<const void*>(&whole);
    SetEngineParameter(*arguments_.engine, arguments_.address, BParTag(tag), BParValueRequest::kPhysical, data, 0, -1, 0,
                       true, false, true);
    // The tag tells the four settings apart.
    markEdited(tag);
}

void InstPropertyPageController::refresh()
{
    const int32_t sustain = int32_t(read(kSustainModeTag));
    const int32_t range = int32_t(read(kVolumeRangeTag));
    std::string shown;
    // A stored value that matches no choice, such as sustain mode 2, leaves the button empty
    // instead of naming a wrong mode.
    for (const ControllerChoice& choice : kSustainChoices)
        if (choice.value == sustain)
            shown = choice.shown;
    setMenuButtonText(kSustainMenuId, shown);
    shown.clear();
    for (const ControllerChoice& choice : kVolumeRangeChoices)
        if (choice.value == range)
            shown = choice.label;
    setMenuButtonText(kVolumeRangeMenuId, shown);
    optionpages::setSwitch(*this, kVolumePanId, read(kVolumePanTag) != 0.0f);
    optionpages::setSwitch(*this, kAllNotesOffId, read(kAllNotesOffTag) != 0.0f);
}

std::vector<OptSubForm::MenuChoice> InstPropertyPageController::menuChoices(int32_t menuId)
{
    std::vector<MenuChoice> out;
    if (menuId == kSustainMenuId)
        for (const ControllerChoice& choice : kSustainChoices)
            out.push_back({choice.label});
    else if (menuId == kVolumeRangeMenuId)
        for (const ControllerChoice& choice : kVolumeRangeChoices)
            out.push_back({choice.label});
    return out;
}

void InstPropertyPageController::chooseMenuEntry(int32_t menuId, int32_t position)
{
    // The menu position is turned into the choice's value and is not stored itself: the third
    // sustain entry, position 2, writes 3. The tables differ in length, and since each is taken as
    // an array, std::size gives its own length for the range check.
    const auto pick = [&](const auto& choices, int32_t tag) {
        if (position >= 0 && position < int32_t(std::size(choices)))
            write(tag, float(choices[size_t(position)].value));
    };
    if (menuId == kSustainMenuId)
        pick(kSustainChoices, kSustainModeTag);
    else if (menuId == kVolumeRangeMenuId)
        pick(kVolumeRangeChoices, kVolumeRangeTag);
    refresh();
}

bool InstPropertyPageController::onPageEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent || (controlId != kVolumePanId && controlId != kAllNotesOffId))
        return false;
    // The state is read back from the switch, which has already changed. Write also records the
    // undo step, so none is added here.
    write(controlId == kVolumePanId ? kVolumePanTag : kAllNotesOffTag,
          optionpages::switchOn(*this, controlId) ? 1.0f : 0.0f);
    return true;
}

// ---------------------------------------------------------------------------
// The voice handling page

namespace {

// Here the value must equal the position in the table, because refresh uses the stored mode
// directly as an index. A new mode has to go to the end, and the limit of 5 in refresh has to grow
// with it.
constexpr ControllerChoice kStealingChoices[] = {{"kill any  ", "any", 0},
                                                 {"kill oldest  ", "oldest", 1},
                                                 {"kill newest  ", "newest", 2},
                                                 {"kill highest  ", "highest", 3},
                                                 {"kill lowest  ", "lowest", 4}};
// The time-stretch pool's limits by type.
constexpr int32_t kStandardStretchType = 0;
constexpr int32_t kHqStretchType = 1;

} // namespace

InstPropertyPageVoiceHandling::InstPropertyPageVoiceHandling(const OptionDialogArguments& arguments)
    : InstPropertyPage(arguments)
{
}

void InstPropertyPageVoiceHandling::build()
{
    addMenuButton(kStealingMenuId);
    // The fade time goes up to 1000 and both voice limits up to 128. The edits allow 0 as the
    // lowest entry for all three.
    for (const auto& [id, maximum] : {std::pair{int32_t(kFadeOutId), 1000}, std::pair{int32_t(kStandardLimitId), 128},
                                      std::pair{int32_t(kHqLimitId), 128}}) {
        if (QV::QGL::ValueEditControl* edit = valueEdit(id)) {
            edit->setValueType(QV::QGL::EditValue::kInt32);
            edit->setMinimum(0);
            edit->setMaximum(maximum);
            explainRefusedEntries(*edit);
        }
    }
}

void InstPropertyPageVoiceHandling::refresh()
{
    const BProgram* program = instrumentAt(arguments_);
    if (!program)
        return;
    // The page shows and edits the first set of voice limits; a mode outside the table leaves the
    // button empty.
    const int32_t mode = program->voiceLimits[0].mode;
    setMenuButtonText(kStealingMenuId, mode >= 0 && mode < 5 ? kStealingChoices[mode].shown : "");
    setEditValue(kFadeOutId, program->voiceLimits[0].msFadeTime);
    setEditValue(kStandardLimitId, arguments_.engine->timeStretchVoiceLimit(arguments_.address, kStandardStretchType));
    setEditValue(kHqLimitId, arguments_.engine->timeStretchVoiceLimit(arguments_.address, kHqStretchType));
}

std::vector<OptSubForm::MenuChoice> InstPropertyPageVoiceHandling::menuChoices(int32_t menuId)
{
    std::vector<MenuChoice> out;
    if (menuId == kStealingMenuId)
        for (const ControllerChoice& choice : kStealingChoices)
            out.push_back({choice.label});
    return out;
}

void InstPropertyPageVoiceHandling::chooseMenuEntry(int32_t menuId, int32_t position)
{
    if (menuId != kStealingMenuId || position < 0 || position >= int32_t(std::size(kStealingChoices)) ||
        !arguments_.engine)
        return;
    // The -1 leaves the fade time as it is, just as the fade edit below passes -1 for the mode.
    arguments_.engine->setVoiceHandling(arguments_.address, kStealingChoices[size_t(position)].value, -1);
    markEdited(menuId);
    refresh();
}

bool InstPropertyPageVoiceHandling::onPageEvent(int32_t controlId, int32_t code, intptr_t data)
{
    int32_t value = 0;
    if (code != QV::QGL::kValueChangedEvent || !arguments_.engine || !editedValue(data, value))
        return false;
    switch (controlId) {
    case kFadeOutId:
        arguments_.engine->setVoiceHandling(arguments_.address, -1, value);
        markEdited(controlId);
        return true;
    case kStandardLimitId:
    case kHqLimitId:
        // Both limits are read from their edits, so with either edit missing nothing is stored and
        // the event still counts as handled.
        if (!valueEdit(kHqLimitId) || !valueEdit(kStandardLimitId))
            return true;
        // Both edits set the pool's two limits together.
        arguments_.engine->setTimeStretchVoiceLimit(
            arguments_.address, kHqStretchType, int32_t(valueEdit(kHqLimitId)->value().number));
        arguments_.engine->setTimeStretchVoiceLimit(
            arguments_.address, kStandardStretchType, int32_t(valueEdit(kStandardLimitId)->value().number));
        // The values are read back below only after both limits have been set, since one may
        // affect what the pool grants the other.
        markEdited(controlId);
        // The pool keeps one voice at least and may hold fewer than asked:
        // the edits show what it holds.
        for (const auto& [id, type] : {std::pair{int32_t(kStandardLimitId), kStandardStretchType},
                                       std::pair{int32_t(kHqLimitId), kHqStretchType}})
            setEditValue(id, arguments_.engine->timeStretchVoiceLimit(arguments_.address, type));
        return true;
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// The snapshot page

namespace {

constexpr const char* kNoFactorySnapshots = "No factory snapshots available.";
constexpr const char* kNoUnencodedSnapshots = "No factory snapshots available for unencoded instruments.";

} // namespace

InstPropertyPageSnapshot::InstPropertyPageSnapshot(const OptionDialogArguments& arguments)
    : InstPropertyPage(arguments)
{
}

void InstPropertyPageSnapshot::build()
{
    // Decided once, when the page is built, and used later by showFactoryFolder to choose its
    // message. The reset button needs both a library instrument and the developer mode.
    library_ = isLibraryInstrument(instrumentAt(arguments_));
    setShown(*this, kResetId, library_ && gPreferences.SnapshotDeveloperMode);
}

void InstPropertyPageSnapshot::splitOver(QV::QGL::LabelControl& first, QV::QGL::LabelControl& second,
                                         const std::string& text)
{
    const int32_t width = first.textWidth(text);
    const int32_t room = first.rect().width();
    if (width <= room) {
        first.setTextString(text);
        second.setTextString(std::string());
        return;
    }
    // The share of the text that fits is estimated from its total width, less a tenth because
    // characters differ in width. With 300 of 400 pixels and 80 bytes the cut is at 300 / 400 * 80
    // * 0.9 = 54: bytes 0 to 53 go on the first line and the rest on the second. The width exceeds
    // the room here, so the division cannot be by zero.
    auto cut = std::min(text.size(), std::size_t(double(room) / double(width) * double(text.size()) * 0.9));
    // The share is counted in bytes: a cut inside a character of a folder
    // name such as "Klänge" would leave both lines with half a character.
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    first.setTextString(text.substr(0, cut));
    second.setTextString(text.substr(cut));
}

// Chooses a text first and then decides whether it may be shown. In developer mode it always is.
// Otherwise a path appears only if it was found and the folder exists, and a known path to a
// missing folder gives way to the message that there are no snapshots. Forced shows the path even
// when the instrument reports none found, as after a reset.
void InstPropertyPageSnapshot::showFactoryFolder(bool forced)
{
    const BProgram* program = instrumentAt(arguments_);
    if (!program)
        return;
    BPath folder;
    const bool found = program->snapshot.factorySnapshotFolder(folder);
    std::string text;
    if (program->libraryID == 0)
        text = kNoUnencodedSnapshots;
    else if (found || forced)
        text = folder.toFileName().fullPath();
    else
        text = kNoFactorySnapshots;
    auto* first = labelAt(*this, kFactoryLine1Id);
    auto* second = labelAt(*this, kFactoryLine2Id);
    if (gPreferences.SnapshotDeveloperMode || (found && folder.exists())) {
        splitOver(*first, *second, text);
        return;
    }
    first->setTextString(library_ ? kNoFactorySnapshots : kNoUnencodedSnapshots);
    second->setTextString(std::string());
}

void InstPropertyPageSnapshot::showUserFolder()
{
    const BProgram* program = instrumentAt(arguments_);
    BPath folder;
    // The condition is evaluated before the chosen branch, so the folder is already filled in when
    // its path is taken.
    const std::string text = program && program->snapshot.userSnapshotFolder(folder)
                                 ? folder.toFileName().fullPath()
                                 : std::string("<no user path>");
    splitOver(*labelAt(*this, kUserLine1Id), *labelAt(*this, kUserLine2Id), text);
}

void InstPropertyPageSnapshot::refresh()
{
    const BProgram* program = instrumentAt(arguments_);
    if (!program)
        return;
    showFactoryFolder(false);
    showUserFolder();
    optionpages::setSwitch(*this, kShowFactoryId, program->showFactorySnapshots);
}

bool InstPropertyPageSnapshot::onPageEvent(int32_t controlId, int32_t code, intptr_t)
{
    BProgram* program = instrumentAt(arguments_);
    if (code != QV::QGL::kValueChangedEvent || !program)
        return false;
    switch (controlId) {
    case kShowFactoryId:
        program->showFactorySnapshots = optionpages::switchOn(*this, kShowFactoryId);
        return true;
    case kShowUserFolderId: {
        BPath folder;
        // Without a user path there is nothing to open or create, and the click counts as handled.
        if (!program->snapshot.userSnapshotFolder(folder))
            return true;
        if (!folder.exists()) {
            if (QV::GP::showMessageBox("There are no User snapshots saved yet. Do you want to create a path?",
                                       QV::GP::MessageBoxButtons::yesNo, QV::GP::MessageBoxResult::yes,
                                       QV::GP::MessageBoxIcon::question, nullptr) != QV::GP::MessageBoxResult::yes)
                return true;
            folder.createFolderTree();
        }
        // Without a file browser to take it the button would do nothing at
        // all: the user learns why, and where the folder is.
        if (folder.exists() && !QV::UIA::openFile(folder.toFileName()))
            QV::GP::showMessageBox("The folder could not be opened in a file browser:\n" +
                                       folder.toFileName().fullPath(),
                                   QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok,
                                   QV::GP::MessageBoxIcon::warning, nullptr);
        return true;
    }
    case kResetId: {
        // The factory folder follows the instrument's name again, when that
        // names a folder inside the library's snapshot folder.
        const std::string name = program->snapshot.instrumentName();
        if (!isPlainName(name)) {
            showRefusal("The instrument's name cannot name its snapshot folder.");
            return true;
        }
        program->factorySnapshotSubPath = BPath(name.c_str(), true).toStoredString();
        // The flag tells that the sub path was set on purpose; it goes with the path, and both are
        // in place before the line showing the folder is renewed.
        program->factorySnapshotSubPathSet = true;
        showFactoryFolder(true);
        return true;
    }
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// The library info page

namespace {

// A library's text as its info file holds it, lines ended by CR LF or LF and
// often one at the very end, as the page's boxes show it: lines split at
// line feeds alone, none after the last. A one-line box gets the lines
// joined by spaces.
std::string shownLibraryText(std::string text, bool oneLine)
{
    // "A", CR LF, "B", CR LF becomes "A", line feed, "B"; for a one-line box it becomes "A B". The
    // line feeds at the end go before the joining, or they would turn into trailing spaces.
    std::erase(text, '\r');
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (oneLine)
        std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Empty for an instrument without a library id or with one the lookup does not know. Callers must
// test it, since the library page is also shown for instruments that merely carry library
// information.
std::optional<ContentLibraryInfo> libraryRecordOf(const BProgram* program)
{
    if (!program || program->libraryID == 0)
        return std::nullopt;
    return lookUpContentLibrary(int32_t(program->libraryID), 0);
}

// The picture drawn at the size given, nearest pixel.
std::unique_ptr<QV::UIA::Picture> scaledPicture(QV::UIA::Picture& source, int32_t width, int32_t height)
{
    auto out = std::make_unique<QV::UIA::Picture>();
    if (source.width() <= 0 || source.height() <= 0 || width <= 0 || height <= 0 || !out->resize(width, height, true))
        return nullptr;
    const uint32_t* from = source.pixels();
    uint32_t* to = out->pixels();
    for (int32_t y = 0; y < height; ++y) {
        // Multiplying before dividing keeps the precision, and 64 bits keep the product from
        // overflowing. Going from 100 rows to 50, row 49 takes source row 98; as y stays below the
        // new height, the result stays below the source height. Columns work the same way.
        const int32_t sy = int32_t(int64_t(y) * source.height() / height);
        for (int32_t x = 0; x < width; ++x)
            to[int64_t(y) * width + x] = from[int64_t(sy) * source.width() + int64_t(x) * source.width() / width];
    }
    return out;
}

} // namespace

InstPropertyPageLibraryInfo::InstPropertyPageLibraryInfo(const OptionDialogArguments& arguments)
    : InstPropertyPage(arguments)
{
}

void InstPropertyPageLibraryInfo::build()
{
    setShown(*this, kReadmeId, false);
    const BProgram* program = instrumentAt(arguments_);
    const std::optional<ContentLibraryInfo> record = libraryRecordOf(program);
    // Stands for an instrument without a library record. With a record it is replaced by the
    // library's version text, and if that is empty the version and its caption are both hidden.
    std::string version = "0.0";
    if (record) {
        setLabelText(*this, kTitleId, record->name);
        // The folder that holds the library's content folder.
        BPath above = record->folder;
        // When no folder above can be formed, the line is left empty instead of showing the
        // content folder itself.
        if (!above.dropTrailing(1))
            above = BPath();
        above.markAsFolder();
        setLabelText(*this, kFolderId, above.isEmpty() ? std::string() : above.toFileName().fullPath());
        version = readInfoText(record->name, record->folder, "ContentVersion.txt");
    } else {
        setLabelText(*this, kTitleId, "TEST TAB");
        setLabelText(*this, kFolderId, "< no path >");
    }
    version = shownLibraryText(version, true);
    setLabelText(*this, kVersionId, version);
    for (int32_t id : {int32_t(kVersionId), int32_t(kVersionCaptionId)})
        setShown(*this, id, !version.empty());
    // The instrument's own texts, else the library's.
    std::string copyright, description;
    if (program) {
        program->libraryNoticeText(copyright);
        program->libraryDescription(description);
    }
    // The library's files are read only for a text the instrument does not bring itself, so each
    // of the two texts is decided on its own.
    if (record && copyright.empty())
        copyright = readInfoText(record->name, record->folder, "LibCopyright.txt");
    if (record && description.empty())
        description = readInfoText(record->name, record->folder, "LibDescription.txt");
    setLabelText(*this, kCopyrightId, shownLibraryText(copyright, true));
    setLabelText(*this, kDescriptionId, shownLibraryText(description, false));
}

InstPropertyPageLibraryInfo::~InstPropertyPageLibraryInfo()
{
    // The labels let go of their pictures first, so that none names a picture id that has left the
    // manager. Then the ids this page added are removed, and pictures of others stay. A page that
    // never got a picture manager has nothing to remove.
    for (int32_t id : {int32_t(kPictureOneId), int32_t(kPictureTwoId)})
        if (auto* label = labelAt(*this, id))
            label->setPicture(0);
    if (pictures_)
        for (uint32_t id : ownIds_)
            pictures_->remove(id);
}

// Wrapping needs the font and the width of the open page and so cannot be done in build. It
// happens on the first opening alone, since a repeat would wrap lines already broken and would
// take further picture ids.
void InstPropertyPageLibraryInfo::open()
{
    const bool first = !wasOpened();
    InstPropertyPage::open();
    if (!first)
        return;
    // A description is a paragraph: it goes on over the box's lines, in the
    // font the open page now has.
    if (QV::QGL::LabelControl* label = labelAt(*this, kDescriptionId))
        label->setTextString(dialogcontrols::wrapText(label->text(), label->font(), label->rect().width()));
    showPictures();
}

QV::UIA::Picture* InstPropertyPageLibraryInfo::shownPicture(int32_t labelId) const
{
    auto* label = dynamic_cast<QV::QGL::LabelControl*>(const_cast<InstPropertyPageLibraryInfo*>(this)->findControl(labelId));
    // Null also when the label has no picture, or when the pictures were never set up. The picture
    // stays the manager's and may not be kept beyond this page.
    if (!label || label->pictureId() <= 0 || !pictures_)
        return nullptr;
    QV::QGL::PictureEntry* entry = pictures_->entry(uint32_t(label->pictureId()));
    return entry ? entry->picture() : nullptr;
}

bool InstPropertyPageLibraryInfo::place(int32_t labelId, std::unique_ptr<QV::UIA::Picture> picture)
{
    if (!picture || !pictures_)
        return false;
    // A free id of the dialog's manager, given back with the page.
    for (uint32_t id = 70000; id < 70100; ++id) {
        // Ids already taken are skipped, so two pages or two pictures do not share one; when all
        // hundred are in use the picture is not shown.
        if (pictures_->entry(id))
            continue;
        auto [entry, isNew] = pictures_->add(id);
        if (!entry || !isNew)
            return false;
        // Ownership passes to the manager's entry here; on each earlier way out the unique_ptr
        // still frees the picture. The entry is filled before the label gets the id, so the label
        // never names an entry without a picture.
        entry->setPicture(picture.release());
        ownIds_.push_back(id);
        if (QV::QGL::LabelControl* label = labelAt(*this, labelId))
            label->setPicture(int32_t(id));
        return true;
    }
    return false;
}

bool InstPropertyPageLibraryInfo::showStoredPicture(int32_t labelId, const std::string& name)
{
    const BProgram* program = instrumentAt(arguments_);
    if (!program)
        return false;
    // The name is looked for among the instrument's picture resources.
    BPath found;
    // The folder and extension of the stored name are dropped, so "Pics/Cover.tga" is looked for
    // as "Cover". A name without any part ends the search at once.
    const BPath leaf = BPath(name.c_str()).withoutExtension();
    if (leaf.elementCount() < 1)
        return false;
    const std::string stem = leaf.element(leaf.elementCount() - 1);
    if (!findInstrumentResourceFile(found, program->path, stem, ResourceKind::kPicture))
        return false;
    auto picture = std::make_unique<QV::UIA::Picture>();
    if (!loadPictureFile(found, picture.get(), false))
        return false;
    QV::QGL::LabelControl* label = labelAt(*this, labelId);
    if (!label)
        return false;
    QV::GP::Rect rect = label->rect();
    // A picture wider or higher than the page allows narrows the label to the limit, with its
    // upper left corner kept. A smaller one leaves the label's size alone. The picture itself is
    // not scaled here, unlike a library picture.
    if (picture->width() > kPictureWidth)
        rect.right = rect.left + kPictureWidth;
    if (picture->height() > kPictureHeight)
        rect.bottom = rect.top + kPictureHeight;
    label->setRect(rect);
    return place(labelId, std::move(picture));
}

bool InstPropertyPageLibraryInfo::showLibraryPicture(int32_t labelId, const char* stem)
{
    const std::optional<ContentLibraryInfo> record = libraryRecordOf(instrumentAt(arguments_));
    if (!record)
        return false;
    QV::QGL::LabelControl* label = labelAt(*this, labelId);
    if (!label)
        return false;
    // The extension is the outer order and the place the inner one: the .tga in the description
    // container, the .tga in the folder, then .png in both, then .jpg. A file that is missing or
    // cannot be decoded or placed just moves the search on to the next.
    for (const char* extension : {".tga", ".png", ".jpg"}) {
        const std::string name = std::string(stem) + extension;
        // Inside the library's description container, then in its folder.
        std::vector<BPath> places;
        BPath inner("Info", true);
        inner.append(BPath(name.c_str()));
        BPath contained;
        if (!record->infoFile.isEmpty() && contained.setContainerPath(record->infoFile, inner) && contained.exists())
            places.push_back(contained);
        BPath plain = record->folder;
        if (!plain.isEmpty() && plain.append(BPath(name.c_str())))
            places.push_back(plain);
        for (const BPath& path : places) {
            QV::UIA::Picture decoded;
            if (!path.exists() || !loadPictureFile(path, &decoded, false))
                continue;
            // The scaled copy has its own pixels, so the decoded picture may end with this turn of
            // the loop.
            if (place(labelId, scaledPicture(decoded, label->rect().width(), label->rect().height())))
                return true;
        }
    }
    return false;
}

void InstPropertyPageLibraryInfo::showPictures()
{
    // Place and shownPicture depend on this pointer, and the destructor uses it to give the
    // pictures back, so it is set before any picture is loaded.
    pictures_ = pictureManager();
    const BProgram* program = instrumentAt(arguments_);
    if (!pictures_ || !program)
        return;
    const bool library = libraryRecordOf(program).has_value();
    std::string one, two;
    program->libraryImageOne(one);
    program->libraryImageTwo(two);
    const struct {
        int32_t label;
        const std::string& stored;
        const char* stem;
        const char* failure;
    } rows[] = {
        {kPictureOneId, one, "AboutIconLibrary", "Library Picture One not found or not loadable"},
        {kPictureTwoId, two, "AboutIconLibAuthor", "Library Picture Two not found or not loadable"},
    };
    for (const auto& row : rows) {
        // A picture the instrument names takes precedence. If it cannot be shown, the status line
        // says so and the library's picture is not tried in its place; that one is used when no
        // name is stored, and its absence is not reported.
        if (!row.stored.empty()) {
            if (!showStoredPicture(row.label, row.stored) && arguments_.engine)
                arguments_.engine->setStatusMessage(row.failure);
        } else if (library) {
            showLibraryPicture(row.label, row.stem);
        }
    }
}
