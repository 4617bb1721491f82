/*
 * Runs two modal dialogs, one that sorts morph layers into maps and one that collects the
 * parameters of a layer's analysis. MorphMapDialog makes its changes through editor_, built on the
 * caller's vectors, and afterwards reloads menu, lists and switches from it; its menu and list
 * helpers call one another, so their order matters. MorphGroupDialog works on its controls and
 * replaces chosen_ only when accept() has passed its checks. ProgramMorphDialogs runs both over
 * the main window and turns their outcome into ids or layer fields for the caller.
 */
#include "ui/mainwindow/morph_dialogs.h"

#include "app/option_dialogs.h"

#include "engine/base/message_box.h"
#include "engine/edit/zone_display_caches.h"
#include "engine/model/engine.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/dialog_list.h"
#include "ui/controls/range_control.h"
#include "ui/controls/simple_wave_display.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/control.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

#include "ui/window/app_module.h"
#include "ui/window/application.h"

#include "varave/gp/message_box.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

namespace Icon = QV::GP::MessageBoxIcon;
namespace Buttons = QV::GP::MessageBoxButtons;
namespace Answer = QV::GP::MessageBoxResult;

constexpr const char* kLayerInUse = "the selected morph layer is referenced by one or more morph maps.\n"
                                    "These will be removed also, plus the\n"
                                    "referencing filters will be set to bypass\n\n"
                                    "Really remove morph layer?";
constexpr const char* kLayerUnused = "really remove morph layer?";
constexpr const char* kRemoveMap = "really remove morph map?\nreferencing filter modules will be bypassed";
constexpr const char* kDeleteOrphans = "Should orphaned morph-layers be deleted?";

int ask(const char* text, int buttons, int defaultButton)
{
    return BMessageBox().show(BString(text), Icon::question, buttons, defaultButton);
}

void styleLayerList(DialogList* list)
{
    if (!list)
        return;
    styleDialogList(list, true, kDialogListColour);
    list->setSelectionMode(QV::QGL::ListControl::kSelectOne);
    // The single column fills the list; the lower bound keeps a list of width 0 from getting a
    // width of -1.
    list->setHeaderText(0, "Name", std::max(list->width() - 1, 0));
    // Names longer than the column are cut, never scrolled sideways.
    list->setHorizontalScrollbarPolicy(QV::QGL::ListControl::kNever);
}

} // namespace

// --- MorphMapDialog ---------------------------------------------------------------------

MorphMapDialog::MorphMapDialog(QV::QGL::ResourceManager* resources, std::vector<BDyxMorphGroup>& layers,
                               std::vector<BDyxMorphMap>& maps, int32_t selectId)
    : ResourceFormDialog(resources, kFormId, kClosed), editor_(layers, maps)
{
    // This stands only while there are no maps; otherwise showSelection() sets the switch from the
    // selected map's type.
    if (auto* velocity = control<QV::QGL::SwitchControl>(kVelocityId, "Switch"))
        velocity->setValue(1);
    styleLayerList(mapList());
    styleLayerList(availableList());
    if (auto* caption = control<QV::QGL::LabelControl>(kMapListCaptionId, "Label"))
        caption->setText("morph layers in current map:");
    if (auto* caption = control<QV::QGL::LabelControl>(kAvailableCaptionId, "Label"))
        caption->setText("available morph layers:");
    // The map dialog keeps every edit: it has no Cancel.
    showControl(kCancelId, false);
    for (int32_t id : {kOkId, kRebuildId, kAddId, kMapMenuId, kRemoveId, kVelocityId, kArticulationId, kMapListId,
                       kAvailableListId, kPutLayerId, kTakeLayerId, kDeleteLayerId})
        listenTo(id);

    // selectId is a map's id, while the menu works with positions. An id that is not found selects
    // the first map, and an empty list gives -1.
    int32_t first = maps.empty() ? -1 : 0;
    for (size_t i = 0; i < maps.size(); ++i)
        if (maps[i].id == selectId) {
            first = int32_t(i);
            break;
        }
    rebuildMapMenu(first);
    for (int32_t id : {kDeleteLayerId, kRebuildId})
        if (QV::QGL::Control* button = form().findControl(id))
            button->setEnabled(false);
}

void MorphMapDialog::opened()
{
    // The new map's name is typed without a click; Escape still closes the
    // dialog at the first press instead of only ending that entry.
    beginOpeningEntry(control<QV::QGL::TextEditControl>(kNameId, "TextEdit"));
}

ButtonMenuControlWrapper* MorphMapDialog::mapMenu() const
{
    return control<ButtonMenuControlWrapper>(kMapMenuId, ButtonMenuControlWrapper::className());
}

DialogList* MorphMapDialog::mapList() const { return control<DialogList>(kMapListId, DialogList::className()); }

DialogList* MorphMapDialog::availableList() const
{
    return control<DialogList>(kAvailableListId, DialogList::className());
}

// The editor's checks return null when all is well and a message otherwise. True means that the
// user has been told and the caller must stop.
bool MorphMapDialog::refused(const char* message)
{
    if (!message)
        return false;
    BMessageBox().show(BString(message), Icon::error, Buttons::ok, Answer::ok);
    return true;
}

void MorphMapDialog::showControl(int32_t id, bool shown)
{
    if (QV::QGL::Control* control = form().findControl(id)) {
        control->setVisible(shown);
        control->setEnabled(shown);
    }
}

// Refills the menu from the editor and selects a map, with the position held in range: of three
// maps, 7 selects the last and -1 the first. Without maps a placeholder item is shown, and the
// controls for moving layers are hidden.
void MorphMapDialog::rebuildMapMenu(int32_t select)
{
    ButtonMenuControlWrapper* menu = mapMenu();
    if (menu) {
        menu->model().removeAllItems();
        menu->setShowSelection(true);
    }
    // The selection has to go before selectMap() is called below, because that checks first and
    // comes back here on a refusal. The old map then no longer stands in the way; a check() that
    // refused with nothing selected would make the two call each other without end.
    editor_.clearSelection();
    const auto& maps = editor_.maps();
    if (maps.empty()) {
        if (menu) {
            menu->model().addItem(kNoMaps, nullptr, -1);
            menu->setSelectedIndex(0);
        }
        showControl(kNoMapsLabelId, true);
        for (int32_t id : {kArticulationCaptionId, kPutLayerId, kTakeLayerId})
            showControl(id, false);
        // The other branch refills the lists through selectMap(); here it has to be done directly.
        refillLists();
    } else {
        if (menu) {
            // Items are added in map order, so a menu index is also the map's index in the editor.
            for (size_t i = 0; i < maps.size(); ++i)
                menu->model().addItemString(maps[i].name, nullptr, int32_t(i));
            menu->setSelectedIndex(std::clamp(select, 0, int32_t(maps.size()) - 1));
        }
        showControl(kNoMapsLabelId, false);
        for (int32_t id : {kArticulationCaptionId, kPutLayerId, kTakeLayerId})
            showControl(id, true);
        selectMap(std::clamp(select, 0, int32_t(maps.size()) - 1));
    }
    if (menu)
        menu->applyMenuSelection();
    form().invalidate();
}

// Checks the map being left before switching. On a refusal the requested index is dropped: the
// current position is read before rebuildMapMenu() clears it, so the menu returns to the refused
// map.
void MorphMapDialog::selectMap(int32_t index)
{
    if (refused(editor_.check())) {
        // A map that breaks its rule cannot be left.
        rebuildMapMenu(editor_.selected());
        return;
    }
    // The selection comes first, since the switches and lists below are filled from the editor's
    // selected map.
    editor_.select(index);
    showSelection();
    refillLists();
}

// Keeps the two switches exclusive by setting both from the one type; without a selected map both
// are off.
void MorphMapDialog::showSelection()
{
    const BDyxMorphMap* map = editor_.selectedMap();
    if (auto* velocity = control<QV::QGL::SwitchControl>(kVelocityId, "Switch"))
        velocity->setValue(map && map->type == BDyxMorphMap::kVelocity ? 1 : 0);
    if (auto* articulation = control<QV::QGL::SwitchControl>(kArticulationId, "Switch"))
        articulation->setValue(map && map->type == BDyxMorphMap::kArticulation ? 1 : 0);
}

void MorphMapDialog::fillList(DialogList* list, const std::vector<int32_t>& ids)
{
    if (!list)
        return;
    list->clearSelection(false);
    list->clearRows();
    for (int32_t id : ids) {
        // The row carries the layer's id, so selectedLayer() does not depend on row positions.
        // Going through uint32_t keeps the sign from spreading into the upper 32 bits.
        const int32_t row = list->addRow(uint64_t(uint32_t(id)));
        list->setCellText(row, 0, editor_.layerName(id));
    }
    list->refreshListData();
}

// Filling drops the selection in both lists, so the buttons that need a chosen layer are disabled
// afterwards until a row is picked again.
void MorphMapDialog::refillLists()
{
    fillList(mapList(), editor_.mapLayerIds());
    fillList(availableList(), editor_.availableLayerIds());
    updateLayerButtons();
}

int32_t MorphMapDialog::selectedLayer(DialogList* list) const
{
    if (!list)
        return -1;
    const int32_t row = list->selectedRow();
    // -1 stands for no chosen layer, which the callers test with a comparison against 0.
    return row >= 0 ? int32_t(uint32_t(list->rowValue(row))) : -1;
}

void MorphMapDialog::updateLayerButtons()
{
    const bool chosen = selectedLayer(mapList()) >= 0 || selectedLayer(availableList()) >= 0;
    for (int32_t id : {kDeleteLayerId, kRebuildId})
        if (QV::QGL::Control* button = form().findControl(id))
            button->setEnabled(chosen);
}

void MorphMapDialog::deleteLayer()
{
    int32_t layer = selectedLayer(availableList());
    if (layer < 0)
        layer = selectedLayer(mapList());
    if (layer < 0)
        return;
    // Asked before the deletion, while the layer still exists; the answer picks the question here
    // and the menu position below.
    const bool used = editor_.layerInUse(layer);
    if (ask(used ? kLayerInUse : kLayerUnused, Buttons::okCancel, Answer::ok) != Answer::ok)
        return;
    const int32_t before = editor_.selected();
    editor_.deleteLayer(layer);
    refillLists();
    // Deleting a layer in use can remove maps as well, so the old position may belong to another
    // map and the first one is selected. For an unused layer the position is kept.
    rebuildMapMenu(used ? 0 : before);
}

// Only the first question can stop the removal. Answering no to the second one still removes the
// map and just keeps the orphaned layers.
void MorphMapDialog::removeMap()
{
    if (!editor_.selectedMap() || ask(kRemoveMap, Buttons::okCancel, Answer::ok) != Answer::ok)
        return;
    const bool orphans = ask(kDeleteOrphans, Buttons::yesNo, Answer::yes) == Answer::yes;
    editor_.removeSelectedMap(orphans);
    rebuildMapMenu(0);
}

// Handles events in three stages: row selection in the lists, then the buttons that work without a
// selected map, then those that need one.
bool MorphMapDialog::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (controlId == kMapListId || controlId == kAvailableListId) {
        if (code != QV::QGL::kRowSelectedEvent)
            return false;
        // One layer is chosen at a time, in either list.
        if (DialogList* other = controlId == kMapListId ? availableList() : mapList())
            other->clearSelection(false);
        updateLayerButtons();
        return false;
    }
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    switch (controlId) {
    case kOkId:
        // The dialog stays open while the selected map breaks a rule, so OK cannot leave an
        // incomplete one behind unnoticed.
        if (!refused(editor_.check()))
            finish(kOk);
        return true;
    case kCancelId:
        finish(kCancel);
        return true;
    case kRebuildId: {
        int32_t layer = selectedLayer(availableList());
        if (layer < 0)
            layer = selectedLayer(mapList());
        if (layer >= 0) {
            // Stored before finish(), because runMapDialog() reads the chosen layer once the
            // dialog has ended.
            chosenLayer_ = layer;
            finish(kReanalyse);
        }
        return true;
    }
    case kAddId: {
        // The current map has to be in order before another one is added, as adding moves the
        // selection away from it.
        if (refused(editor_.check()))
            return true;
        auto* name = control<QV::QGL::TextEditControl>(kNameId, "TextEdit");
        // Ends an open entry first, so that the text read below includes what has just been typed.
        if (name && name->isEditing())
            name->endEdit(true);
        if (refused(editor_.addMap(name ? name->text() : std::string()))) {
            // The name asked for is typed at once, without a click.
            beginOpeningEntry(name);
            return true;
        }
        // addMap() leaves the new map selected. Its position is saved before the selection is
        // cleared, and rebuildMapMenu() then selects it again in the refilled menu.
        const int32_t added = editor_.selected();
        editor_.clearSelection();
        rebuildMapMenu(added);
        if (name)
            name->setText("");
        return true;
    }
    // Stands before the test for a selected map, because layers can be deleted even when no map
    // exists.
    case kDeleteLayerId:
        deleteLayer();
        updateLayerButtons();
        return true;
    default:
        break;
    }
    // The rest needs a selected map.
    if (!editor_.selectedMap()) {
        // Picking the placeholder lands here and restores it; should maps exist without a
        // selection, -1 selects the first.
        if (controlId == kMapMenuId)
            rebuildMapMenu(-1);
        updateLayerButtons();
        return true;
    }
    switch (controlId) {
    case kMapMenuId:
        if (ButtonMenuControlWrapper* menu = mapMenu())
            selectMap(menu->selectedIndex());
        break;
    case kRemoveId:
        removeMap();
        break;
    case kVelocityId:
    case kArticulationId:
        // Showing the selection afterwards switches the other type off, and pressing the active
        // switch again leaves it on.
        editor_.setSelectedType(controlId == kVelocityId ? BDyxMorphMap::kVelocity : BDyxMorphMap::kArticulation);
        showSelection();
        break;
    case kPutLayerId:
        // The layer moves from one list to the other, so both are refilled. Without a chosen row
        // the editor is not called.
        if (const int32_t layer = selectedLayer(availableList()); layer >= 0)
            editor_.putLayer(layer);
        refillLists();
        break;
    case kTakeLayerId:
        if (const int32_t layer = selectedLayer(mapList()); layer >= 0)
            editor_.takeLayer(layer);
        refillLists();
        break;
    default:
        return false;
    }
    updateLayerButtons();
    return true;
}

// --- MorphGroupDialog -------------------------------------------------------------------

MorphGroupDialog::MorphGroupDialog(QV::QGL::ResourceManager* resources, int32_t zoneCount,
                                   const MorphLayerParameters& start, BEngine* engine, int32_t address,
                                   int32_t referenceZone)
    : ResourceFormDialog(resources, kFormId, kClosed), chosen_(start), engine_(engine), address_(address)
{
    if (auto* tonal = control<QV::QGL::SwitchControl>(kTonalId, "Switch"))
        tonal->setValue(start.tonal ? 1 : 0);
    showShift(start.tonal);
    char text[64];
    // accept() reads this text back, so the value is returned with two decimals even if the field
    // is not touched: 0.333 shows as "0.33" and comes back as 0.33.
    std::snprintf(text, sizeof text, "%.2f", double(start.smoothing));
    if (auto* smoothing = control<QV::QGL::TextEditControl>(kSmoothingId, "TextEdit"))
        smoothing->setText(text);
    std::snprintf(text, sizeof text, "%d", int(zoneCount));
    if (auto* count = control<QV::QGL::TextEditControl>(kZoneCountId, "TextEdit")) {
        count->setText(text);
        count->setReadOnly(true);
    }
    if (!start.name.empty())
        if (auto* name = control<QV::QGL::TextEditControl>(kNameId, "TextEdit")) {
            // A name given at the start means an existing layer, so the field is locked. accept()
            // uses the same sign: an empty start name means a new layer.
            name->setTextString(start.name);
            name->setEnabled(false);
        }
    if (auto* range = control<RangeControl>(kRangeId, RangeControl::className()))
        if (range->start() != start.rangeStart || range->end() != start.rangeEnd)
            range->setRange(start.rangeStart, start.rangeEnd);
    fillOverview(engine, address, referenceZone);
    for (int32_t id : {kOkId, kCancelId, kTonalId})
        listenTo(id);
}

void MorphGroupDialog::opened()
{
    // The value edit's field exists once its form is open.
    if (auto* shift = control<BasicValueEdit>(kShiftId, BasicValueEdit::className())) {
        shift->setIntRange("", -kShiftLimit, kShiftLimit, 1.0f);
        // chosen_ still holds the start parameters at this point, as only accept() replaces them.
        shift->setValue(std::clamp<int32_t>(chosen_.rootKeyShift, -kShiftLimit, kShiftLimit));
    }
    // A new layer's name is typed without a click, as the map dialog's is;
    // a layer analysed again keeps its name, which takes no typing.
    if (auto* name = control<QV::QGL::TextEditControl>(kNameId, "TextEdit"); name && name->isEnabled())
        beginOpeningEntry(name);
}

// Affects display and input only. The shift keeps its value while hidden, and accept() reads it in
// either case.
void MorphGroupDialog::showShift(bool tonal)
{
    for (int32_t id : {kShiftId, kShiftFrameId, kShiftCaptionId})
        if (QV::QGL::Control* control = form().findControl(id)) {
            control->setVisible(tonal);
            control->setEnabled(tonal);
        }
}

// Fills the wave display in two reads of the same request. Any failure returns early and leaves
// the display without new data, which does not keep the dialog from working.
void MorphGroupDialog::fillOverview(BEngine* engine, int32_t address, int32_t zone)
{
    auto* wave = control<SimpleWaveFormDisplay>(kWaveId, SimpleWaveFormDisplay::className());
    if (!wave)
        return;
    // Laid out at its rectangle, the display holds a column pair per pixel.
    wave->setRect(wave->rect());
    if (!engine || !wave->envelope() || wave->width() <= 0)
        return;
    BWaveformOverviewRequest request;
    request.address = address;
    request.zone = zone;
    request.columns = wave->width();
    request.merge = true;
    // The first read tells the channel count; the second is the cache's.
    if (engine->readWaveformOverview(request) != 0 || request.channelsDone <= 0)
        return;
    // Two floats per column and channel: 2 channels over 300 columns need 1200. The vector has to
    // live until the copy below, since the request only holds a pointer into it.
    std::vector<float> pairs(size_t(request.channelsDone) * size_t(request.columns) * 2);
    request.pairs = pairs.data();
    if (engine->readWaveformOverview(request) != 0)
        return;
    // Copies just the first block of columns * 2 floats, 600 in that example, as the display holds
    // a single pair per column.
    std::copy(pairs.begin(), pairs.begin() + std::ptrdiff_t(request.columns) * 2, wave->envelope());
    wave->invalidate();
}

void MorphGroupDialog::accept()
{
    // Works on a copy, so a refusal leaves chosen_ as it was. Its empty name must survive a failed
    // attempt, because the test for a taken name relies on it at the next OK.
    MorphLayerParameters chosen = chosen_;
    if (auto* range = control<RangeControl>(kRangeId, RangeControl::className())) {
        chosen.rangeStart = range->start();
        chosen.rangeEnd = range->end();
    }
    if (auto* name = control<QV::QGL::TextEditControl>(kNameId, "TextEdit")) {
        if (name->isEditing())
            name->endEdit(true);
        chosen.name = name->text();
    }
    // After a refusal the field at fault takes the typing at once, its text
    // selected, so that the user types the new value without a click.
    const auto refuse = [this](const char* text, int32_t field) {
        BMessageBox().show(BString(text), Icon::error, Buttons::ok, Answer::ok);
        beginOpeningEntry(control<QV::QGL::TextEditControl>(field, "TextEdit"));
    };
    if (chosen.name.empty()) {
        refuse(kNameMissing, kNameId);
        return;
    }
    // A new layer's name is checked here, where what was entered is kept.
    if (chosen_.name.empty() && engine_ && engine_->morphLayerNameTaken(address_, chosen.name)) {
        refuse(kNameTaken, kNameId);
        return;
    }
    // Starting at 0 makes a missing field fail the range test below. Both limits are excluded, so
    // "20" is refused, while "1.5x" is read as 1.5.
    double smoothing = 0.0;
    if (auto* field = control<QV::QGL::TextEditControl>(kSmoothingId, "TextEdit")) {
        if (field->isEditing())
            field->endEdit(true);
        smoothing = std::strtod(field->text().c_str(), nullptr);
    }
    // Also refuses a text that is no number (read as 0) and NaN.
    if (!(smoothing > 0.0 && smoothing < 20.0)) {
        refuse(kSmoothingRange, kSmoothingId);
        return;
    }
    chosen.smoothing = float(smoothing);
    if (auto* tonal = control<QV::QGL::SwitchControl>(kTonalId, "Switch"))
        chosen.tonal = tonal->value() != 0;
    // Clamped before the narrowing to int16_t, which also cuts off a fraction.
    if (auto* shift = control<BasicValueEdit>(kShiftId, BasicValueEdit::className()))
        chosen.rootKeyShift = int16_t(std::clamp<double>(shift->value(), -kShiftLimit, kShiftLimit));
    // Reached only after all checks have passed, and set before finish() so that the caller finds
    // the new values.
    chosen_ = chosen;
    finish(kOk);
}

bool MorphGroupDialog::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    switch (controlId) {
    case kTonalId:
        // Shows or hides the shift at once; the switch's value itself is not taken over until
        // accept().
        if (auto* tonal = control<QV::QGL::SwitchControl>(kTonalId, "Switch"))
            showShift(tonal->value() != 0);
        form().invalidate();
        return true;
    case kOkId:
        accept();
        return true;
    case kCancelId:
        finish(kCancel);
        return true;
    default:
        return false;
    }
}

// --- The dialogs of Module::editMorphMaps --------------------------------------------------

namespace {

QV::UIA::WindowBase* mainWindow()
{
    // Gives null without an application, and runModal() then gets no parent window.
    QV::UIA::Application* application = QV::UIA::getApplication();
    return application ? application->getMainWindow() : nullptr;
}

} // namespace

MorphDialogRunner::MapChoice ProgramMorphDialogs::runMapDialog(Module& opener, std::vector<BDyxMorphGroup>& layers,
                                                               std::vector<BDyxMorphMap>& maps, int32_t selectId)
{
    MapChoice choice;
    MorphMapDialog dialog(opener.resourceManager(), layers, maps, selectId);
    // If the dialog does not run, the caller gets the default choice, untouched.
    if (!dialog.runModal(mainWindow(), "Create morph map", true))
        return choice;
    choice.result = dialog.result();
    const int32_t selected = dialog.selectedMap();
    // The position is turned into an id, since edits can move maps within the vector. maps is read
    // after the dialog, so a map just added is found; no selection or a position out of range
    // gives -1.
    choice.mapId = selected >= 0 && selected < int32_t(maps.size()) ? maps[size_t(selected)].id : -1;
    choice.layerId = dialog.chosenLayer();
    return choice;
}

bool ProgramMorphDialogs::runLayerDialog(Module& opener, BDyxMorphGroup& layer, int32_t zoneCount,
                                         int32_t referenceZone)
{
    // Initialised by position, so the order here has to follow the members of
    // MorphLayerParameters.
    const MorphLayerParameters start{layer.name, layer.tonal, layer.smoothing, layer.rootKeyShift, layer.left,
                                     layer.right};
    MorphGroupDialog dialog(opener.resourceManager(), zoneCount, start, opener.engine(),
                            opener.engine() ? opener.engine()->rack().currentInstrument() : -1, referenceZone);
    // Either a dialog that did not run or one ended without OK returns false, with the layer
    // unchanged.
    if (!dialog.runModal(mainWindow(), "Re-Analyze morph layer", true) || dialog.result() != MorphGroupDialog::kOk)
        return false;
    const MorphLayerParameters& chosen = dialog.parameters();
    // The name is not copied back: the dialog locks the name of a layer that already has one.
    layer.tonal = chosen.tonal;
    layer.smoothing = chosen.smoothing;
    layer.rootKeyShift = chosen.rootKeyShift;
    layer.left = chosen.rangeStart;
    layer.right = chosen.rangeEnd;
    return true;
}
