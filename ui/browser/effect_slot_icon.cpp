/*
 * Draws one module tile and ties it to a slot of an instrument. A packed class id is split into
 * three bytes and looked up in constant tables that give a plain and a highlighted picture;
 * updateIcon then paints name, picture, background and remove switch from the stored class and
 * highlight. While the engine profiles, the picture gives way to a load figure that timer ticks
 * keep current. The address, group, slot and place set by bindSlot steer both that figure and the
 * removal of the module, so they must be set before either can reach the right slot.
 */
#include "ui/browser/effect_slot_icon.h"

#include "app/edit_context.h"
#include "app/module.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/modulation/module_naming.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/parameters/par_value_formatters.h"
#include "engine/text/bstring.h"

#include "ui/controls/timer_tick_relay.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"

#include <cstdio>
#include <new>
#include <string>

namespace {

// The figure follows every tick of the window's update timer.
constexpr int32_t kFigureTickMs = 0;
// Background, font and remove picture each have a plain and a highlighted id, and updateIcon
// switches all three together. The higher id is not always the highlighted one: the remove picture
// goes from 765 to 764.
constexpr int32_t kPlainBackground = 130;
constexpr int32_t kHighlightedBackground = 131;
constexpr int32_t kPlainFont = 18;
constexpr int32_t kHighlightedFont = 19;
constexpr int32_t kPlainRemove = 765;
constexpr int32_t kHighlightedRemove = 764;
// The slot's CPU load: the group and insert chains keep it under one tag,
// the send slots and buses under another.
constexpr BParTag kChainLoadTag = 17;
constexpr BParTag kBusLoadTag = 247;
// What the engine hears after a removal: a group, an instrument or bus
// insert, a send slot.
constexpr int32_t kGroupEffectRemoved = 27;
constexpr int32_t kInsertEffectRemoved = 28;
constexpr int32_t kSendEffectRemoved = 29;

// Both ids are stored because the highlighted one cannot be computed from the plain one: most
// pairs are neighbours, but 49 goes with 388 and 395 with 398.
struct PicturePair {
    int32_t plain;
    int32_t highlighted;
};

struct SubtypePictures {
    // The key the table is searched by. In the filter table it is the id's lowest byte, in the
    // effect table and in kOther it is the middle (class) byte.
    int32_t subtype;
    PicturePair pictures;
};

// Filters (family 4, class 8) draw by their type.
constexpr SubtypePictures kFilterPictures[] = {
    {2, {558, 559}},   {6, {558, 559}},   {8, {558, 559}},   {12, {558, 559}},  {16, {558, 559}},
    {17, {558, 559}},  {22, {558, 559}},  {23, {558, 559}},  {24, {558, 559}},  {25, {558, 559}},
    {36, {558, 559}},  {40, {558, 559}},  {45, {558, 559}},  {51, {558, 559}},  {62, {558, 559}},
    {70, {558, 559}},  {73, {558, 559}},  {76, {558, 559}},  {3, {538, 539}},   {7, {538, 539}},
    {9, {538, 539}},   {26, {538, 539}},  {27, {538, 539}},  {28, {538, 539}},  {29, {538, 539}},
    {37, {538, 539}},  {42, {538, 539}},  {47, {538, 539}},  {53, {538, 539}},  {63, {538, 539}},
    {72, {538, 539}},  {75, {538, 539}},  {78, {538, 539}},  {4, {512, 513}},   {10, {512, 513}},
    {30, {512, 513}},  {31, {512, 513}},  {41, {512, 513}},  {46, {512, 513}},  {52, {512, 513}},
    {71, {512, 513}},  {74, {512, 513}},  {77, {512, 513}},  {11, {560, 561}},  {33, {560, 561}},
    {48, {560, 561}},  {54, {560, 561}},  {13, {562, 563}},  {14, {576, 577}},  {15, {576, 577}},
    {19, {510, 511}},  {32, {241, 242}},  {57, {368, 369}},  {58, {366, 367}},  {59, {243, 244}},
    {66, {245, 246}},  {67, {245, 246}},  {82, {395, 398}},  {86, {526, 527}},  {87, {528, 529}},
    {88, {530, 531}},  {91, {247, 251}},
};

// The other effects (family 4) draw by their class.
constexpr SubtypePictures kEffectPictures[] = {
    {2, {516, 517}},    {25, {516, 517}},   {3, {1023, 1024}},  {4, {542, 543}},    {5, {192, 193}},
    {6, {570, 571}},    {7, {568, 569}},    {9, {556, 557}},    {10, {572, 573}},   {11, {522, 523}},
    {12, {625, 633}},   {13, {1074, 1075}}, {14, {1072, 1073}}, {15, {1070, 1071}}, {16, {1070, 1071}},
    {17, {1070, 1071}}, {18, {1070, 1071}}, {19, {1070, 1071}}, {20, {1076, 1077}}, {21, {362, 363}},
    {22, {364, 365}},   {23, {49, 388}},    {24, {247, 251}},   {28, {564, 565}},   {29, {534, 535}},
    {30, {514, 515}},   {31, {566, 567}},   {32, {520, 521}},   {33, {540, 541}},   {34, {1021, 1022}},
};

// These two arrays are indexed directly by subtype, so the order of entries matters and their
// lengths must agree with the bounds 6 and 3 tested in picturesOf.
constexpr PicturePair kLfoPictures[] = {{552, 553}, {548, 549}, {554, 555}, {550, 551}, {546, 547}, {544, 545}};
constexpr PicturePair kEnvelopePictures[] = {{524, 525}, {536, 537}, {518, 519}};

// Linear search where the first match wins. On a miss the output is left as it was, so callers
// must go by the return value.
template <std::size_t N> bool lookUpPictures(const SubtypePictures (&table)[N], int32_t key, PicturePair& out)
{
    for (const SubtypePictures& entry : table)
        if (entry.subtype == key) {
            out = entry.pictures;
            return true;
        }
    return false;
}

// Splits the id into family, class and subtype bytes. For example 0x040802 is family 4, class 8,
// subtype 2 and gives 558/559 from the filter table, while 0x040200 is family 4, class 2 and gives
// 516/517 from the effect table whatever its subtype.
bool picturesOf(int32_t classId, PicturePair& out)
{
    const int32_t family = (classId >> 16) & 0xFF;
    const int32_t kind = (classId >> 8) & 0xFF;
    const int32_t subtype = classId & 0xFF;
    if (family == 1) {
        if (kind == 1 && subtype < 6) {
            out = kLfoPictures[subtype];
            return true;
        }
        if (kind == 2 && subtype < 3) {
            out = kEnvelopePictures[subtype];
            return true;
        }
        // Keyed by class, so the subtype plays no part here. A class 1 id with subtype 6 or above
        // also arrives here, finds no entry and yields false.
        static constexpr SubtypePictures kOther[] = {{3, {574, 575}}, {4, {609, 612}}, {5, {620, 624}}};
        return lookUpPictures(kOther, kind, out);
    }
    if (family == 2 && kind == 1) {
        out = {532, 533};
        return true;
    }
    if (family == 4)
        return kind == 8 ? lookUpPictures(kFilterPictures, subtype, out) : lookUpPictures(kEffectPictures, kind, out);
    return false;
}

// Gives null both when the form has no control with this id and when that control is of another
// type, which is why users of the stored pointers test them first.
template <class T> T* bound(QV::QGL::Form& form, int32_t id)
{
    return dynamic_cast<T*>(form.findControl(id));
}

} // namespace

bool modulePicturePair(int32_t classId, int32_t& plain, int32_t& highlighted) noexcept
{
    // Negative ids mean no module and are refused before any bytes are taken from them. Whenever
    // false is returned, both outputs keep the caller's values.
    if (classId < 0)
        return false;
    PicturePair pair{};
    if (!picturesOf(classId, pair))
        return false;
    plain = pair.plain;
    highlighted = pair.highlighted;
    return true;
}

// --- IFXIconForm ---------------------------------------------------------------------

QV::QGL::Form* IFXIconForm::create()
{
    return new (std::nothrow) IFXIconForm;
}

// The listeners are taken off here, before the Form base is destroyed, so that neither switch
// keeps a pointer to a form that is gone.
IFXIconForm::~IFXIconForm()
{
    unbindSwitches();
}

void IFXIconForm::unbindSwitches()
{
    if (remove_)
        remove_->removeListener(this);
    if (figure_)
        figure_->removeListener(this);
}

void IFXIconForm::open()
{
    if (isOpen())
        return;
    Form::open();
    // A close drops the timers: every open sets the figure's tick again.
    if (!relay_)
        relay_ = static_cast<TimerTickRelay*>(addControl(std::make_unique<TimerTickRelay>(
            [this](intptr_t tick) { handleEvent(QV::QGL::kTimerTickEvent, tick); })));
    // Each tick of the relay reaches handleEvent as kTimerTickEvent, and that is what refreshes
    // the figure. The relay itself is created once and reused when the form opens again.
    if (relay_)
        addTimer(relay_, 1, kFigureTickMs);
    // The lookups and listener registrations below belong to the first open only; repeating them
    // would register this form with its switches again.
    if (built_)
        return;
    built_ = true;
    name_ = bound<QV::QGL::LabelControl>(*this, kNameId);
    background_ = bound<QV::QGL::LabelControl>(*this, kBackgroundId);
    picture_ = bound<QV::QGL::LabelControl>(*this, kPictureId);
    remove_ = bound<QV::QGL::SwitchControl>(*this, kRemoveId);
    figure_ = bound<QV::QGL::SwitchControl>(*this, kFigureId);
    if (remove_)
        remove_->addListener(this);
    if (figure_) {
        figure_->addListener(this);
        figure_->setText("");
    }
    QV::QGL::showControl(remove_, false);
}

void IFXIconForm::showRemoveButton(bool show)
{
    QV::QGL::showControl(remove_, show);
}

void IFXIconForm::setHighlight(bool on)
{
    highlight_ = on;
    updateIcon();
}

void IFXIconForm::setModuleClass(int32_t classId)
{
    classId_ = classId;
    updateIcon();
}

// Only stores the binding and repaints nothing. The next tick or press reads the new values.
void IFXIconForm::bindSlot(int32_t address, int32_t group, int32_t slot, int32_t place) noexcept
{
    address_ = address;
    group_ = group;
    slot_ = slot;
    place_ = place;
}

// The figure needs an owner with an engine, a current instrument and profiling switched on; if one
// of them is missing the picture is shown.
bool IFXIconForm::profilingShown() const
{
    const BEngine* engine = owner_ ? owner_->engine() : nullptr;
    return engine && engine->rack().currentInstrument() >= 0 && engine->cpuProfiling();
}

// With a negative class the name text, the picture and the choice between picture and figure stay
// as they were; only the highlight-dependent parts are updated.
void IFXIconForm::updateIcon()
{
    PicturePair pair{-1, -1};
    bool hasPictures = false;
    if (classId_ >= 0) {
        // The subtype's name is preferred, and the class name stands in when that is null or
        // empty.
        const char* shortName = modulationSubtypeName(classId_, 1);
        if (!shortName || !*shortName)
            shortName = objectClassName(classId_, 1);
        if (name_) {
            std::string text;
            ansiToUtf8(text, shortName ? shortName : "");
            name_->setTextString(text);
        }
        // The swap between picture and figure is made here, not on a tick, so a change of the
        // profiling state shows only after another call of updateIcon.
        if (profilingShown()) {
            QV::QGL::showControl(picture_, false);
            QV::QGL::showControl(figure_, true);
        } else {
            if (picture_)
                picture_->setVisible(true);
            QV::QGL::showControl(figure_, false);
            hasPictures = picturesOf(classId_, pair);
        }
    }
    if (background_)
        background_->setPicture(highlight_ ? kHighlightedBackground : kPlainBackground);
    // Skipped while the figure is shown and for a class without pictures, so the label then keeps
    // its previous picture.
    if (picture_ && hasPictures)
        picture_->setPicture(highlight_ ? pair.highlighted : pair.plain);
    if (name_)
        name_->setFont(highlight_ ? kHighlightedFont : kPlainFont);
    if (remove_)
        remove_->setPicture(highlight_ ? kHighlightedRemove : kPlainRemove);
}

void IFXIconForm::setProfileText(const char* text)
{
    if (!figure_)
        return;
    std::string utf8;
    ansiToUtf8(utf8, text ? text : "");
    figure_->setTextString(utf8);
}

// Copies what the other icon currently shows, not the class or highlight behind it. A later
// updateIcon on this icon paints from its own state again, replacing at least the background and
// the font.
void IFXIconForm::copyLook(const IFXIconForm& other)
{
    // The setters repaint only what changed.
    if (name_ && other.name_)
        name_->setTextString(other.name_->text());
    if (background_ && other.background_)
        background_->setPicture(other.background_->pictureId());
    if (picture_ && other.picture_)
        picture_->setPicture(other.picture_->pictureId());
    if (name_ && other.name_)
        name_->setFont(other.name_->fontId());
}

void IFXIconForm::refreshFigure()
{
    BEngine* engine = owner_ ? owner_->engine() : nullptr;
    if (!engine || !engine->hasInstrument(address_))
        return;
    // A group index of 0 or more decides first, whatever the place. Group 2 gives tag 17, group -1
    // with place 1 also gives 17, and group -1 with place 0 or 3 gives 247.
    const BParTag tag = (group_ >= 0 || place_ == kInsertPlace) ? kChainLoadTag : kBusLoadTag;
    // Availability is asked before the text; when there is no figure to read, the caption keeps
    // its last value.
    if (!GetEngineParameter(*engine, address_, tag, BParValueRequest::kAvailability, slot_, group_, place_).asBool())
        return;
    const char* shown = GetEngineParameter(*engine, address_, tag, BParValueRequest::kText, slot_, group_, place_)
                            .asText();
    setProfileText(percentOffFigure(shown ? shown : "").c_str());
}

bool IFXIconForm::handleEvent(int32_t code, intptr_t data)
{
    // updateIcon hides the figure outside profiling, so the visibility test spares the engine
    // queries on every tick. The event goes on to the base class in either case.
    if (code == QV::QGL::kTimerTickEvent && owner_ && figure_ && figure_->isVisible())
        refreshFigure();
    return Form::handleEvent(code, data);
}

void IFXIconForm::removeModule()
{
    BEngine* engine = owner_ ? owner_->engine() : nullptr;
    if (engine) {
        // Stays -1 when neither the group nor the place matches a branch, for instance place 2;
        // then nothing is removed and the engine gets no notice.
        int32_t notice = -1;
        // Tested before the place, because a slot inside a group is addressed by group and slot
        // alone.
        if (group_ >= 0) {
            engine->removeGroupEffect(address_, group_, slot_, true);
            notice = kGroupEffectRemoved;
        } else if (place_ == kInsertPlace) {
            engine->removeInstrumentEffect(address_, slot_);
            notice = kInsertEffectRemoved;
        } else if (place_ >= kBusPlace && place_ <= kLastBusPlace) {
            // The bus the instrument edits, or all of them while it edits
            // its buses together.
            engine->removeBusEffect(address_, slot_, -1);
            notice = kInsertEffectRemoved;
        } else if (place_ == kSendPlace) {
            engine->removeSendEffect(address_, slot_);
            notice = kSendEffectRemoved;
        }
        if (notice >= 0)
            engine->instrumentChanged(address_, notice, 0, 0);
    }
    // Queued after the engine call, so that listeners reading the engine find the module already
    // removed.
    if (owner_) {
        const ChangeRecord record{address_, 0};
        owner_->queueChange(&record, true);
    }
}

bool IFXIconForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    // Only a press acts: a hover's hint request or a focus change must not
    // take a module out of the instrument.
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    if (controlId == kFigureId) {
        // A press on the figure starts its measurement again.
        if (BEngine* engine = owner_ ? owner_->engine() : nullptr) {
            // Has to choose the tag the same way as refreshFigure, otherwise the press would write
            // zero to a different parameter from the one displayed.
            const BParTag tag = (group_ >= 0 || place_ == kInsertPlace) ? kChainLoadTag : kBusLoadTag;
            const float zero = 0.0f;
            SetEngineParameter(*engine, address_, tag, BParValueRequest::kPhysical, &zero, slot_, group_, place_, true,
                               false, true);
        }
        return false;
    }
    if (controlId == kRemoveId) {
        removeModule();
        return true;
    }
    return false;
}

// --- IFXIcon ------------------------------------------------------------------------

QV::QGL::Control* IFXIcon::create()
{
    return new (std::nothrow) IFXIcon;
}

std::unique_ptr<QV::QGL::Form> IFXIcon::createForm()
{
    std::unique_ptr<QV::QGL::Form> form = SubFormControl::createForm();
    // A borrowed pointer into the form whose ownership passes to the caller. It is null if the
    // base class made no form or one of another type.
    icon_ = dynamic_cast<IFXIconForm*>(form.get());
    return form;
}
