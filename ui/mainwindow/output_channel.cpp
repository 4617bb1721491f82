/*
 * Draws the mixer's output strips and turns their edits into engine operations. A row form holds
 * one sub-form host per channel in use; each host makes a strip form, which reads the engine's
 * output configuration on refresh and writes back through ops_. Changes are announced by a queued
 * change or a panel broadcast, and the row then compares its strips with the configuration,
 * rebuilding them only where shape or form differ. The timer tick drives meters, hover hints and
 * the layout-changed flag. The selected insert lives in the engine's GUI state, the selected strip
 * in the frames' visibility.
 */
#include "ui/mainwindow/output_channel.h"

#include "ui/mainwindow/edit_menu_support.h"
#include "ui/mainwindow/output_module.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_fader.h"
#include "ui/controls/level_meter.h"

#include "app/form_manager.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/output_configuration.h"
#include "engine/modulation/module_naming.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/drag_drop.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <new>

namespace {

// These are the control codes onControlEvent tells apart. An edit's start and end bracket the time
// in which hover hints are suppressed; the value change carries the edit itself.
constexpr int32_t kStripValueChanged = 100001;
constexpr int32_t kStripEditStarted = 100004;
constexpr int32_t kStripEditEnded = 100005;
// A physOutMapping entry of this value counts as unconnected, even on a device that has more than
// 128 channels.
constexpr int32_t kStripNotConnected = 128;
// Below this a level shows as minus infinity.
constexpr float kSilentLevel = 1e-6f;
// 6 / ln 2: six dB per doubling.
constexpr double kDecibelsPerNeper = 8.65617024533378;
// The meters show about the cube root of the level, so quiet signals stay visible: a level of
// 0.125 stands at about 0.5.
constexpr float kMeterExponent = 0.33333f;
// The name switch's background modes: none, and its picture.
constexpr int32_t kSlotNoBackground = 0;
// With the picture mode the name switch shows the picture set for its slot's state; empty slots go
// back to no background.
constexpr int32_t kSlotPictureBackground = 3;

// The insert menu's sub-menus of filters, by subtype; then the equalisers
// and the effects by class (0 a separator). The amplifier simulations
// (17, 18, 19) are not offered.
struct FilterSubMenu {
    const char* text;
    // Filter subtypes in menu order. Each must fit in the low byte of the entry's id, since
    // pickInsert keeps only 8 bits of it.
    std::initializer_list<int32_t> subtypes;
};
const FilterSubMenu kFilterSubMenus[] = {
    {"LowPass", {36, 40, 45, 22, 23, 24, 25, 70, 73, 76, 62, 16, 2, 6, 8, 12, 17}},
    {"HighPass", {37, 42, 47, 26, 27, 28, 29, 72, 75, 78, 63, 3, 7, 9}},
    {"BandPass", {41, 46, 30, 31, 71, 74, 77, 4, 10}},
    {"Peak/Notch ", {48, 32, 33, 11}},
    {"Multi", {57, 58, 59, 19, 82}},
    {"Effect", {66, 67, 13, 14, 15}},
};
// The equalisers are subtypes of the filter class too, so their entries are built like those of
// the filters and not like those of the effects.
constexpr int32_t kEqualiserSubtypes[] = {91, 86, 87, 88};
constexpr int32_t kEffectClasses[] = {22, 23, 25, 2,  3,  0,  21, 11, 9,  7,  20, 13, 15, 16, 0,
                                      14, 10, 0,  32, 30, 29, 28, 0,  33, 31, 0,  4};
// Effects that never go into an insert slot.
constexpr int32_t kNoInsertClasses[] = {5, 6, 12, 34};
// The one class whose subtype tells its effects apart; for the others the subtype part of a module
// id is 0.
constexpr int32_t kStripFilterClass = 8;

// Packs family, class and subtype into one id. Class 8 with subtype 36 gives 0x40824; class 22
// gives 0x41600 whatever subtype is passed. Bits 16 and up are then 4, which is what
// isInsertModule looks for.
int32_t stripModuleId(int32_t effectClass, int32_t subtype)
{
    return (effectClass | 0x400) << 8 | (effectClass == kStripFilterClass ? subtype : 0);
}

// Filters are named by subtype, other effects by class. An unknown id gives an empty string and
// not null, so callers can build a std::string from the result directly.
const char* insertName(int32_t effectClass, int32_t subtype, bool shortForm)
{
    const int32_t id = stripModuleId(effectClass, subtype);
    const char* name =
        effectClass == kStripFilterClass ? modulationSubtypeName(id, shortForm ? 1 : 0) : objectClassName(id, shortForm ? 1 : 0);
    return name ? name : "";
}

} // namespace

// --- OutputChannel: statics -----------------------------------------------------------------

QV::QGL::Form* OutputChannel::create() { return new (std::nothrow) OutputChannel; }

// The operations get a function that asks for the engine, not a pointer taken now, while the strip
// is still being constructed.
OutputChannel::OutputChannel() : engineOps_([this] { return engine(); })
{
    // A strip's fader sets an output channel's level, which no controller
    // is learned for or dropped on.
    acceptsModulation = false;
}

// A negative aux index means an ordinary output. needsRebuild compares this result with the
// strip's present resource, so rebuild must choose its forms by the same function.
int32_t OutputChannel::formFor(int32_t auxIndex, bool insertsVisible) noexcept
{
    if (auxIndex < 0)
        return insertsVisible ? kOrdinaryInsertsForm : kOrdinaryForm;
    return insertsVisible ? kAuxInsertsForm : kAuxForm;
}

// Level 1 gives "+0.0" and 0.5 gives "-6.0"; from four audio channels on, " dB" follows. The
// threshold also keeps zero and negative levels away from the logarithm.
std::string OutputChannel::levelText(float level, int32_t audioChannels)
{
    const char* unit = audioChannels >= 4 ? " dB" : "";
    char text[48];
    if (level >= kSilentLevel)
        std::snprintf(text, sizeof text, "%+4.1f%s", kDecibelsPerNeper * std::log(double(level)), unit);
    else
        std::snprintf(text, sizeof text, "-oo%s", unit);
    return text;
}

// The fader follows a cubic law: half travel gives an eighth of kFullTravelLevel. Positions
// outside 0 to 1 are clamped first.
float OutputChannel::levelOfPosition(double position) noexcept
{
    const double p = std::clamp(position, 0.0, 1.0);
    return float(kFullTravelLevel * p * p * p);
}

// Level 1 lands on kUnityPosition, and negative levels on 0. This undoes levelOfPosition only
// while kFullTravelLevel times the cube of kUnityPosition is 1, so the two constants must be
// changed together.
double OutputChannel::positionOfLevel(float level) noexcept
{
    return std::cbrt(double(std::max(level, 0.0f))) * kUnityPosition;
}

// Fills the menu from scratch, so it may be called again on the same menu. Items carry the id
// pickInsert decodes, while sub-menu headings carry -1.
void OutputChannel::buildInsertMenu(EasyPopupMenuControl& menu)
{
    menu.clearMenuTree();
    const QV::QGL::MenuPath top;
    addMenuItem(menu, top, "Empty", kEmptyMenuId);
    addMenuSeparator(menu, top);
    // The child count before an entry is added is the index that entry will get. The path must
    // therefore be taken before addMenuSubMenu; taken afterwards, it would point one past the
    // sub-menu.
    const QV::QGL::MenuPath filters{menu.childCount(top)};
    addMenuSubMenu(menu, top, "Filters ", -1);
    for (const FilterSubMenu& sub : kFilterSubMenus) {
        // The same count one level down: the path of the sub-menu about to be added below "Filters
        // ".
        const QV::QGL::MenuPath at = [&] {
            QV::QGL::MenuPath p = filters;
            p.push_back(menu.childCount(filters));
            return p;
        }();
        addMenuSubMenu(menu, filters, sub.text, -1);
        for (const int32_t subtype : sub.subtypes)
            addMenuItem(menu, at, insertName(kStripFilterClass, subtype, false), kFilterMenuBase | subtype);
    }
    const QV::QGL::MenuPath eq{menu.childCount(top)};
    addMenuSubMenu(menu, top, "EQ", -1);
    for (const int32_t subtype : kEqualiserSubtypes)
        addMenuItem(menu, eq, insertName(kStripFilterClass, subtype, false), kFilterMenuBase | subtype);
    const QV::QGL::MenuPath effects{menu.childCount(top)};
    addMenuSubMenu(menu, top, "Effects ", -1);
    for (const int32_t effectClass : kEffectClasses) {
        // A class id is shifted up a byte, which leaves subtype 0 in the low byte.
        if (effectClass == 0)
            addMenuSeparator(menu, effects);
        else
            addMenuItem(menu, effects, insertName(effectClass, 0, false), (effectClass | kEffectFamily) << 8);
    }
}

// Accepts an id of family 4 whose class is not excluded: 0x41600 (class 22) passes, 0x40500 (class
// 5) does not. The subtype in the low byte is not looked at.
bool OutputChannel::isInsertModule(int32_t id) noexcept
{
    if (id < 0 || (id >> 16) != 4)
        return false;
    const int32_t effectClass = (id >> 8) & 0xFF;
    return std::find(std::begin(kNoInsertClasses), std::end(kNoInsertClasses), effectClass) ==
           std::end(kNoInsertClasses);
}

// --- OutputChannel: build and refresh ----------------------------------------------------------

int32_t OutputChannel::instrumentAddress() const { return OutputModule::kFirstChannelAddress + channel_; }

// Null without an engine; the configuration belongs to the engine's rack and is asked for afresh
// on each use.
BOutputConfiguration* OutputChannel::outputs() const
{
    BEngine* e = engine();
    return e ? &e->rack().outputs : nullptr;
}

// The strip's channel count, held within 0 to kMeters so that loops up to it stay inside meters_.
// A channel out of range or a missing engine gives 0.
int32_t OutputChannel::audioChannels() const
{
    const BOutputConfiguration* o = outputs();
    return o && channel_ >= 0 && channel_ < BOutputConfiguration::kStrips
               ? std::clamp<int32_t>(o->strips[channel_].numChannels, 0, kMeters)
               : 0;
}

// Binds the controls of whichever form was loaded. A control the form lacks, or one of another
// class, leaves a null pointer, which is why the other methods test each pointer before use. An
// open form is left as it is.
void OutputChannel::buildForm()
{
    if (isOpen())
        return;
    Module::buildForm();
    // Kept before the row resizes the strip; refreshStrips takes the strip's height from here and
    // not from its current size.
    naturalHeight_ = height();
    QV::QGL::Control* found = nullptr;
    // Only controls of the meter class count as meters.
    for (int32_t i = 0; i < kMeters; ++i) {
        QV::QGL::Control* control = findControl(found, kFirstMeter + i);
        meters_[std::size_t(i)] =
            control && control->typeName() == LevelMeter3::className() ? dynamic_cast<LevelMeter3*>(control) : nullptr;
        if (LevelMeter3* m = meters_[std::size_t(i)])
            m->setVertical(true);
    }
    // Only the two forms with inserts have slot controls to bind, and each slot's menu is filled
    // once here.
    const int32_t form = resourceId();
    if (form == kOrdinaryInsertsForm || form == kAuxInsertsForm) {
        for (int32_t s = 0; s < kSlots; ++s) {
            slotNames_[std::size_t(s)] =
                dynamic_cast<QV::QGL::SwitchControl*>(bindControl(found, kSlotNameIds[std::size_t(s)]));
            auto* menu = dynamic_cast<ButtonMenuControl2*>(bindControl(found, kSlotMenuIds[std::size_t(s)]));
            slotMenus_[std::size_t(s)] = menu;
            if (menu) {
                menu->setTextInsets(0, 0, 0, 0);
                buildInsertMenu(menu->menuControl());
            }
        }
    }
    fader_ = dynamic_cast<ComboFader*>(bindControl(found, kFader));
    // The fader's default is the position of level 1, the same one positionOfLevel gives for it.
    if (fader_ && fader_->subForm() && fader_->subForm()->fader())
        fader_->subForm()->fader()->setDefaultValue(kUnityPosition);
    // The name is found without bindControl, so it is given its listener here; onControlEvent
    // depends on that to hear of a new name.
    name_ = dynamic_cast<QV::QGL::TextEditControl*>(Form::findControl(kName));
    if (name_) {
        name_->addListener(this);
        name_->setOwner(this);
    }
    routing_ = dynamic_cast<QV::QGL::SwitchControl*>(bindControl(found, kRouting));
    levelLabel_ = dynamic_cast<QV::QGL::LabelControl*>(findControl(found, kLevelText));
    if (form == kOrdinaryInsertsForm || form == kOrdinaryForm) {
        showFrame(true);
        layoutFrame(-8, 0, 8, 0, 1);
        for (int32_t e = 0; e < 4; ++e)
            if (QV::QGL::LabelControl* edge = frameEdge(e))
                edge->setBackgroundColour(kSelectionFrameColour);
    }
}

// Counts the unbroken run of visible meters from the first; a missing or hidden one ends it.
// needsRebuild compares the result with the configured channel count.
int32_t OutputChannel::meterCount() const noexcept
{
    // Meters beyond the channel's width are hidden.
    int32_t n = 0;
    while (n < kMeters && meters_[std::size_t(n)] && meters_[std::size_t(n)]->isVisible())
        ++n;
    return n;
}

LevelMeter3* OutputChannel::meter(int32_t index) const noexcept
{
    return index >= 0 && index < kMeters ? meters_[std::size_t(index)] : nullptr;
}

// Null for a slot out of range, and also for a strip whose form has no inserts.
QV::QGL::SwitchControl* OutputChannel::slotName(int32_t slot) const noexcept
{
    return slot >= 0 && slot < kSlots ? slotNames_[std::size_t(slot)] : nullptr;
}

ButtonMenuControl2* OutputChannel::slotMenu(int32_t slot) const noexcept
{
    return slot >= 0 && slot < kSlots ? slotMenus_[std::size_t(slot)] : nullptr;
}

// Reaches to the right edge of the widest-reaching meter in use, plus a margin. At least one meter
// is counted, so a strip without audio channels still gets a sensible width.
int32_t OutputChannel::stripWidth() const noexcept
{
    const int32_t used = std::max(audioChannels(), 1);
    int32_t right = 0;
    for (int32_t i = 0; i < used && i < kMeters; ++i)
        if (const LevelMeter3* m = meters_[std::size_t(i)])
            right = std::max(right, m->rect().right);
    return right + kRightMargin;
}

// Copies the configuration into the controls and changes nothing in the engine. The channel is
// checked first because it indexes the strips directly.
void OutputChannel::refresh()
{
    const BOutputConfiguration* o = outputs();
    if (!o || channel_ < 0 || channel_ >= BOutputConfiguration::kStrips)
        return;
    const OutputPartition& strip = o->strips[channel_];
    // A channel read from a configuration file may have no name at all.
    if (name_) {
        const std::string shown = strip.name.text() ? strip.name.text() : "";
        name_->setTextString(shown);
        const QV::QGL::Font* font = name_->font();
        // Remembered for the hover hint: the full name is offered only when it is wider than its
        // field.
        nameTruncated_ = font && font->textWidth(shown) > name_->rect().width();
    }
    const int32_t count = audioChannels();
    // Output channels are numbered through all strips in order, so a strip starts after the
    // channels of those before it. With widths 2, 2 and 6 the third strip starts at 4. Negative
    // counts add nothing.
    int32_t first = 0;
    for (int32_t s = 0; s < channel_; ++s)
        first += std::max<int32_t>(o->strips[s].numChannels, 0);
    const int32_t devices = hostOutputChannelCount();
    for (int32_t i = 0; i < kMeters; ++i) {
        LevelMeter3* m = meters_[std::size_t(i)];
        if (!m)
            continue;
        // A meter in use is active only if its channel is mapped to an output the device has. With
        // two device outputs, a mapping of 1 is active, while 2 or 128 is not. Channels past the
        // mapping table count as unconnected.
        bool active = true;
        if (i < count) {
            const int32_t at = first + i;
            const int32_t output = at < BOutputConfiguration::kChannels ? o->physOutMapping[at] : kStripNotConnected;
            active = output >= 0 && output < devices && output != kStripNotConnected;
        }
        m->setActive(active);
        // meterCount reads this visibility back, so it has to follow the configured count exactly.
        m->setVisible(i < count);
        m->setEnabled(i < count);
    }
    if (fader_)
        fader_->setValue(float(positionOfLevel(strip.volume)));
    showLevelText(strip.volume);
    showInsertLooks();
    if (routing_)
        routing_->setTextString(outputRoutingText(channel_));
}

void OutputChannel::showLevelText(float level)
{
    if (levelLabel_)
        levelLabel_->setTextString(levelText(level, audioChannels()));
}

// Sets pictures and captions of all slots from the strip's effects. It is called on its own after
// an insert changes, without a full refresh.
void OutputChannel::showInsertLooks()
{
    const BOutputConfiguration* o = outputs();
    const BEngine* e = engine();
    if (!o || !e)
        return;
    const OutputPartition& strip = o->strips[channel_];
    const int32_t selected = e->guiState.selectedOutputInsert;
    for (int32_t s = 0; s < kSlots; ++s) {
        QV::QGL::SwitchControl* name = slotNames_[std::size_t(s)];
        ButtonMenuControl2* menu = slotMenus_[std::size_t(s)];
        const BParFX& fx = strip.effects[s];
        if (fx.type == BParFX::kNone) {
            if (menu)
                menu->setPicture(kEmptyMenuPicture);
            if (name) {
                name->setBackgroundMode(kSlotNoBackground);
                name->setTextString("");
            }
            continue;
        }
        // The selection is channel and slot in one number: slot 1 of channel 2 is 2 << 8 | 1, or
        // 513. A negative selection matches no slot, and the edited look also needs the editor to
        // be open.
        const bool edited = selected >= 0 && selected == (channel_ << 8 | s) && e->guiState.outputInsertEditorOpen;
        // Bypass wins over the edited look, so a bypassed slot looks bypassed even while its
        // editor is open.
        const int32_t menuPicture = fx.bypass ? kBypassedMenuPicture : edited ? kEditedMenuPicture : kFilledMenuPicture;
        const int32_t namePicture = fx.bypass ? kBypassedNamePicture : edited ? kEditedNamePicture : kFilledNamePicture;
        if (menu)
            menu->setPicture(menuPicture);
        if (!name)
            continue;
        name->setPicture(namePicture);
        name->setBackgroundMode(kSlotPictureBackground);
        const int32_t subtype = fx.type == kStripFilterClass ? fx.filter.type : 0;
        // The longest of the three names that fits the switch.
        const int32_t room = name->rect().width() - 4;
        std::string caption = insertName(fx.type, subtype, false);
        const QV::QGL::Font* font = name->font();
        if (font && font->textWidth(caption) > room)
            caption = insertName(fx.type, subtype, true);
        // Tried only if the short name is too wide as well. Without a tiny code the short name
        // stays, although it does not fit.
        if (font && font->textWidth(caption) > room)
            if (const char* tiny = effectTinyCode(stripModuleId(fx.type, subtype)))
                caption = tiny;
        name->setTextString(caption);
    }
}

// --- OutputChannel: events ----------------------------------------------------------------------

void OutputChannel::broadcastToAll()
{
    // Goes through the panel where the strip has one; a strip standing alone queues the change
    // itself.
    if (row_ && row_->panel())
        row_->panel()->broadcastToAll();
    else
        queueChange(nullptr, true);
}

// Choosing the selected slot again toggles its editor, while another slot always opens it. From
// nothing selected, slot 1 of channel 2 stores 513 and opens; a second click closes; slot 0 then
// stores 512 and opens. The old selection must be compared before it is overwritten.
void OutputChannel::selectInsert(int32_t slot)
{
    BEngine* e = engine();
    if (!e || slot < 0 || slot >= kSlots)
        return;
    const int32_t value = channel_ << 8 | slot;
    BEngineGuiState& gui = e->guiState;
    gui.outputInsertEditorOpen = gui.selectedOutputInsert == value ? !gui.outputInsertEditorOpen : true;
    gui.selectedOutputInsert = value;
    queueChange(nullptr, true);
}

// Splits a menu id into class and subtype: 0x40824 becomes class 8, subtype 36. The Empty entry is
// tested first and clears the slot; other negative ids do nothing.
void OutputChannel::pickInsert(int32_t slot, int64_t id)
{
    if (slot < 0 || slot >= kSlots)
        return;
    if (id == kEmptyMenuId)
        ops_->removeOutputEffect(channel_, slot);
    else if (id >= 0)
        ops_->setOutputEffectType(channel_, slot, int32_t((id >> 8) & 0xFF), int32_t(id & 0xFF));
    else
        return;
    // The section refreshes on the notice only for the selected slot's
    // channel: the strip names the slot's new effect itself.
    showInsertLooks();
    queueChange(nullptr, true);
}

// Takes window coordinates and gives the slot whose visible name switch lies there, or -1. The
// right and bottom edges are excluded, so touching switches never both match.
int32_t OutputChannel::slotAt(int32_t windowX, int32_t windowY) const
{
    int32_t x = windowX;
    int32_t y = windowY;
    windowToControls(x, y);
    for (int32_t s = 0; s < kSlots; ++s)
        if (const QV::QGL::SwitchControl* name = slotNames_[std::size_t(s)]; name && name->isVisible()) {
            const QV::GP::Rect r = name->rect();
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                return s;
        }
    return -1;
}

// Serves both dragging and dropping. With probeOnly it only answers whether the drop would be
// taken and changes nothing; otherwise it fills the slot. Both go through the same checks, so a
// drop follows the answer given while dragging.
bool OutputChannel::acceptInsertPreset(const QV::UIA::DragDropData& drag, bool probeOnly)
{
    if (!drag.hasInternalData(PresetDropData::typeId()))
        return false;
    const auto* payload = static_cast<const PresetDropData*>(drag.getInternalData(PresetDropData::typeId()));
    if (!payload)
        return false;
    const int32_t slot = slotAt(drag.x, drag.y);
    // The effect comes from the preset's path, not from what the slot holds now, so a drop may
    // replace the slot's effect with another class.
    const int32_t id = presetFolderClassId(payload->path);
    if (slot < 0 || !isInsertModule(id))
        return false;
    if (probeOnly)
        return true;
    // The slot gets the preset's effect first, so that the preset is then loaded into an effect of
    // its own kind.
    ops_->setOutputEffectType(channel_, slot, (id >> 8) & 0xFF, id & 0xFF);
    ops_->loadInsertPreset(channel_, slot, payload->path);
    showInsertLooks();
    queueChange(nullptr, true);
    return true;
}

bool OutputChannel::insertsVisible() const
{
    const ZantrelFormManager* manager = formManager();
    return manager && manager->insertsVisible;
}

// Gives the full name even where the switch shows a shortened one. It is empty when nothing is
// hovered, the slot is empty or the strip's name fits its field; tickHover then shows no hint.
std::string OutputChannel::hoverHintText() const
{
    const BOutputConfiguration* o = outputs();
    if (hoverTicks_ < 0 || !o || channel_ < 0 || channel_ >= BOutputConfiguration::kStrips)
        return {};
    const OutputPartition& strip = o->strips[channel_];
    if (hoverSlot_ < 0)
        return nameTruncated_ && strip.name.text() ? std::string(strip.name.text()) : std::string();
    const BParFX& fx = strip.effects[hoverSlot_];
    if (fx.type == BParFX::kNone)
        return {};
    return insertName(fx.type, fx.type == kStripFilterClass ? fx.filter.type : 0, false);
}

// Ticks of -1 mean that nothing is hovered. The hint is hidden only if this strip showed it, so a
// strip does not take away another's hint.
void OutputChannel::stopHover()
{
    hoverTicks_ = -1;
    hoverSlot_ = -1;
    if (hintShown_) {
        hintShown_ = false;
        if (ZantrelFormManager* manager = formManager())
            manager->hideHint();
    }
}

// The pointer moved over the strip: onto the name, onto a slot, or off both.
void OutputChannel::trackHover()
{
    const ZantrelFormManager* manager = formManager();
    if (!manager || !insertsVisible() || hintSuppressed_) {
        stopHover();
        return;
    }
    int32_t x = manager->lastPointerPosition().x;
    int32_t y = manager->lastPointerPosition().y;
    // slotAt converts from window coordinates itself, so it must be asked before x and y are
    // converted in place below.
    const int32_t slot = slotAt(x, y);
    windowToControls(x, y);
    bool onName = false;
    if (name_ && name_->isVisible() && nameTruncated_) {
        const QV::GP::Rect r = name_->rect();
        onName = x >= r.left + 3 && x < r.right && y >= r.top + 3 && y < r.bottom;
    }
    if (slot < 0 && !onName) {
        stopHover();
        return;
    }
    const int32_t hovered = slot >= 0 ? slot : -1;
    // Still on the same target: the count goes on. Without this return every small pointer
    // movement would restart the delay.
    if (hoverTicks_ >= 0 && hoverSlot_ == hovered)
        return;
    // Straight from one to another starts again.
    stopHover();
    hoverSlot_ = hovered;
    hoverTicks_ = 1;
}

// Counts timer ticks from the 1 set by trackHover up to kHintTicks and shows the hint once, on
// reaching it. Were kHintTicks 10, that would be the ninth tick. The count then stays there, so
// later ticks leave the hint alone.
void OutputChannel::tickHover()
{
    ZantrelFormManager* manager = formManager();
    if (hoverTicks_ < 0 || !manager || !insertsVisible() || hintSuppressed_)
        return;
    int32_t x = manager->lastPointerPosition().x;
    int32_t y = manager->lastPointerPosition().y;
    windowToControls(x, y);
    // The pointer is asked for on each tick, so leaving the strip ends the hover even if no
    // further mouse move arrives here.
    if (x < 0 || y < 0 || x >= width() || y >= height()) {
        stopHover();
        return;
    }
    if (hoverTicks_ >= kHintTicks)
        return;
    if (++hoverTicks_ < kHintTicks) {
        manager->hideHint();
        return;
    }
    const QV::QGL::Control* over = name_;
    if (hoverSlot_ >= 0)
        over = slotNames_[std::size_t(hoverSlot_)];
    const std::string text = hoverHintText();
    if (!over || text.empty())
        return;
    // The hint is placed in window coordinates, kHintRise above the top of the hovered control.
    const QV::GP::Rect r = toWindow(over->rect());
    manager->showHintAt({r.left, r.top - kHintRise}, {0, 0}, text);
    hintShown_ = true;
}

// Runs on each timer tick. Meter levels use the same running channel number as the output mapping
// in refresh: the channels of earlier strips, plus the index within this one.
void OutputChannel::updateMeters()
{
    const int32_t count = audioChannels();
    const BOutputConfiguration* o = outputs();
    if (!o)
        return;
    int32_t first = 0;
    for (int32_t s = 0; s < channel_; ++s)
        first += std::max<int32_t>(o->strips[s].numChannels, 0);
    for (int32_t i = 0; i < count; ++i) {
        LevelMeter3* m = meters_[std::size_t(i)];
        if (!m)
            continue;
        const float level = ops_->outputMeterLevel(first + i);
        // Negative levels are raised to 0 first, because a negative base with a fractional
        // exponent gives NaN.
        m->setTarget(std::pow(std::max(level, 0.0f), kMeterExponent));
        if (level >= 1.0f)
            m->signalClip();
    }
}

bool OutputChannel::handleEvent(int32_t code, intptr_t data)
{
    switch (code) {
    case QV::QGL::kTimerTickEvent:
        tickHover();
        updateMeters();
        // Reading and clearing in one step means that only the first strip to tick sees the flag,
        // giving one broadcast per change, while a change raised afterwards waits for the next
        // tick.
        if (BEngine* e = engine(); e && e->guiState.outputLayoutChanged.exchange(false))
            broadcastToAll();
        break;
    case QV::UIA::kMouseMoveEvent:
        trackHover();
        break;
    case QV::UIA::kDragOverEvent:
        if (data) {
            auto& drag = *reinterpret_cast<QV::UIA::DragDropData*>(data);
            if (acceptInsertPreset(drag, true)) {
                drag.acceptDrop(nullptr, platform::window::DROPEFFECT_COPY | platform::window::DROPEFFECT_MOVE);
                return true;
            }
        }
        break;
    case QV::UIA::kDropEvent:
        if (data && acceptInsertPreset(*reinterpret_cast<QV::UIA::DragDropData*>(data), false))
            return true;
        break;
    default:
        break;
    }
    // The base handles the event first. A left press then selects the strip whether or not a
    // control took it, so using a fader or a switch also selects its strip.
    const bool handled = Module::handleEvent(code, data);
    if (code == QV::UIA::kMouseButtonEvent && data && row_) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button == QV::UIA::MouseButton::Left && mouse.action != QV::UIA::kMouseRelease)
            row_->selectStrip(channel_);
    }
    return handled;
}

bool OutputChannel::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // While a control is being edited, hints are hidden and kept from starting again until the
    // edit ends. Both codes are still passed on to the base.
    if (code == kStripEditStarted) {
        stopHover();
        hintSuppressed_ = true;
        if (ZantrelFormManager* manager = formManager())
            manager->hideHint();
        return Module::onControlEvent(controlId, code, data);
    }
    if (code == kStripEditEnded) {
        hintSuppressed_ = false;
        return Module::onControlEvent(controlId, code, data);
    }
    if (code != kStripValueChanged)
        return Module::onControlEvent(controlId, code, data);
    // The text is set from the level just computed, so it follows the fader without waiting for a
    // refresh.
    if (controlId == kFader && fader_) {
        const float level = levelOfPosition(fader_->value());
        ops_->setOutputVolume(channel_, level);
        showLevelText(level);
        return true;
    }
    if (controlId == kName && name_) {
        ops_->setOutputName(channel_, name_->text().c_str());
        broadcastToAll();
        return true;
    }
    if (controlId == kRouting) {
        if (row_ && row_->panel())
            row_->panel()->openOutputDialog(channel_);
        broadcastToAll();
        return true;
    }
    for (int32_t s = 0; s < kSlots; ++s) {
        if (controlId == kSlotNameIds[std::size_t(s)]) {
            selectInsert(s);
            return true;
        }
        if (controlId == kSlotMenuIds[std::size_t(s)]) {
            // The notice carries the path of the picked entry, which is looked up in this slot's
            // own menu to get its id. A missing notice, path or entry changes nothing, but the
            // event still counts as handled.
            const auto* notice = reinterpret_cast<const ButtonMenuNotice*>(data);
            ButtonMenuControl2* menu = slotMenus_[std::size_t(s)];
            if (notice && notice->data && menu) {
                const auto& path = *reinterpret_cast<const QV::QGL::MenuPath*>(notice->data);
                if (const QV::QGL::DETAIL::MenuEntry* entry = menu->menuControl().entryAt(path))
                    pickInsert(s, entry->id());
            }
            return true;
        }
    }
    return Module::onControlEvent(controlId, code, data);
}

// --- OutputChannelSubFormCtrl -------------------------------------------------------------------

OutputChannel* OutputChannelSubFormCtrl::strip() const noexcept
{
    return dynamic_cast<OutputChannel*>(embeddedForm());
}

// Channel and row are set before the form is handed back, since the strip needs both to find its
// data and its panel. A form of another class is passed on unchanged.
std::unique_ptr<QV::QGL::Form> OutputChannelSubFormCtrl::createForm()
{
    std::unique_ptr<QV::QGL::Form> form = SubFormControl::createForm();
    if (auto* s = dynamic_cast<OutputChannel*>(form.get())) {
        s->setChannel(channel_);
        s->setRow(row_);
    }
    return form;
}

// --- Outputs ------------------------------------------------------------------------------------

QV::QGL::Form* Outputs::create() { return new (std::nothrow) Outputs; }

void Outputs::open()
{
    ScrollableForm::open();
    setBackgroundMode(QV::QGL::Form::kBackgroundColour);
    setBackgroundColour(kBackgroundColour);
    setHorizontalScrollbarPolicy(kAlways);
    setVerticalScrollbarPolicy(kNever);
}

BEngine* Outputs::engine() const
{
    return panel_ ? panel_->engine() : nullptr;
}

bool Outputs::insertsVisible() const
{
    const ZantrelFormManager* manager = panel_ ? panel_->formManager() : nullptr;
    return manager && manager->insertsVisible;
}

// Null for a channel out of range, one without a host, or a host whose form is not a strip.
OutputChannel* Outputs::strip(int32_t channel) const noexcept
{
    if (channel < 0 || channel >= kStrips)
        return nullptr;
    const OutputChannelSubFormCtrl* host = hosts_[std::size_t(channel)];
    return host ? host->strip() : nullptr;
}

// Strips in use are the leading run with at least one audio channel. For counts 2, 2, 0, 2 only
// the first two are shown, as the gap ends the run. Without an engine the present strips are kept.
bool Outputs::needsRebuild() const
{
    const BEngine* e = engine();
    if (!e)
        return false;
    const BOutputConfiguration& o = e->rack().outputs;
    int32_t used = 0;
    while (used < kStrips && o.strips[used].numChannels > 0)
        ++used;
    for (int32_t n = 0; n < kStrips; ++n) {
        const bool shown = hosts_[std::size_t(n)] != nullptr;
        if (shown != (n < used))
            return true;
        if (!shown)
            continue;
        const OutputChannel* s = strip(n);
        // Hosts match the configuration here; what can still differ is the number of meters shown,
        // or the form, after an aux change or when the inserts are shown or hidden.
        if (!s || s->meterCount() != std::min<int32_t>(o.strips[n].numChannels, OutputChannel::kMeters))
            return true;
        if (s->resourceId() != OutputChannel::formFor(o.strips[n].auxIdx, insertsVisible()))
            return true;
    }
    return false;
}

// Removes all strips before looking for an engine, so the row ends up empty without one. New
// strips have only a provisional size and no content until refreshStrips goes over them.
void Outputs::rebuild()
{
    for (int32_t n = 0; n < kStrips; ++n)
        if (hosts_[std::size_t(n)]) {
            // A hint of a strip that goes would stay over the one that
            // takes its place.
            if (OutputChannel* s = strip(n))
                s->stopHover();
            // hosts_ does not own the hosts, the form does. The pointer is cleared before the
            // control is removed, so it never refers to a removed host.
            hosts_[std::size_t(n)] = nullptr;
            removeControl(n);
        }
    BEngine* e = engine();
    if (!e || !panel_ || !panel_->editContext())
        return;
    ++rebuilds_;
    const BOutputConfiguration& o = e->rack().outputs;
    const bool inserts = insertsVisible();
    EditLock lock(*panel_->editContext());
    for (int32_t n = 0; n < kStrips && o.strips[n].numChannels > 0; ++n) {
        auto host = std::make_unique<OutputChannelSubFormCtrl>(n);
        // The id is the channel number, by which the next rebuild removes the host again.
        host->setId(n);
        host->setTypeName(OutputChannelSubFormCtrl::className());
        host->setFormClassName(OutputChannel::className());
        host->setFormId(OutputChannel::formFor(o.strips[n].auxIdx, inserts));
        host->setRow(this);
        host->setRect({0, 0, 20, 20});
        hosts_[std::size_t(n)] = static_cast<OutputChannelSubFormCtrl*>(addControl(std::move(host)));
        if (OutputChannel* s = strip(n))
            s->setEngineOps(ops_);
    }
}

// Brings the row up to date and sets the strips side by side. Strip widths of 40, 15 and 60 give
// left edges 0, 40 and 60 and a content width of 120, since 15 is raised to the minimum of 20. The
// tallest strip sets the row height.
void Outputs::refreshStrips()
{
    if (needsRebuild())
        rebuild();
    int32_t x = 0;
    rowHeight_ = 0;
    for (OutputChannelSubFormCtrl* host : hosts_) {
        if (!host)
            continue;
        OutputChannel* s = host->strip();
        if (!s)
            continue;
        s->refresh();
        const int32_t w = std::max(s->stripWidth(), 20);
        const int32_t h = std::max(s->naturalHeight(), 20);
        host->setRect({x, 0, x + w, h});
        if (s->width() != w || s->height() != h)
            s->setSize(w, h);
        s->layoutFrame(-8, 0, 8, 0, 1);
        x += w;
        rowHeight_ = std::max(rowHeight_, h);
    }
    setContentSize(x, rowHeight_);
    updateScrollRange();
    invalidate();
}

// The selection is read back from the strips' frames: the first strip with a visible frame, or -1.
int32_t Outputs::selectedChannel() const noexcept
{
    for (int32_t n = 0; n < kStrips; ++n)
        if (const OutputChannel* s = strip(n); s && s->frameVisible())
            return n;
    return -1;
}

// Shows the frame of one strip and hides the others; a channel without a strip leaves none
// selected. The panel's buttons are updated last, once the frames show the new selection.
void Outputs::selectStrip(int32_t channel)
{
    for (int32_t n = 0; n < kStrips; ++n)
        if (OutputChannel* s = strip(n))
            s->setFrameVisible(n == channel);
    if (panel_)
        panel_->updateButtonStates();
}

bool Outputs::handleEvent(int32_t code, intptr_t data) { return ScrollableForm::handleEvent(code, data); }

// --- OutputsSubFormControl ----------------------------------------------------------------------

QV::QGL::Control* OutputsSubFormControl::create() { return new (std::nothrow) OutputsSubFormControl; }

Outputs* OutputsSubFormControl::row() const noexcept { return dynamic_cast<Outputs*>(embeddedForm()); }

void OutputsSubFormControl::attach(QV::QGL::Form& form)
{
    // The row is asked for after the base has attached, and may still be null then.
    SubFormControl::attach(form);
    if (QV::QGL::Form* inner = embeddedForm())
        inner->setMinimumSize(true, 10, 10);
}
