/*
 * Gives the module panels of the edit view their shared behaviour: which instrument, group and
 * chain they address, when they refresh, and how their controls look. The host control keeps the
 * module index, column and bus-following flag itself, passes them to a panel that already exists
 * and hands them over again when it creates one, so they may be set before or after the panel is
 * made. The panel reads the engine and program at each query instead of caching an address. The
 * look is worked out from the selected group and the column, then applied control by control
 * through the picture tables and knob forms.
 */
#include "app/panels/inst_edit_module.h"

#include "ui/controls/combo_knob.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

namespace {

// A picture exchanged for another by a look.
struct PictureSwap {
    // The picture under the instrument look; `to` is its counterpart under the group look.
    int32_t from;
    int32_t to;
};

// Toward the group look; the instrument look swaps back.
constexpr PictureSwap kGroupSwitchPictures[] = {{892, 891}, {895, 896}, {898, 897}};
constexpr PictureSwap kGroupMenuPictures[] = {{894, 893}, {948, 303}, {973, 833}};
// Switches and button menus showing these keep their pictures.
constexpr int32_t kFixedPictures[] = {790, 792};
// The knob forms a look exchanges: what each look makes of them.
constexpr int32_t kLookKnobForms[] = {1, 2, 9, 111};
constexpr int32_t kInstrumentKnobForm = 194;
constexpr int32_t kGreyKnobForm = 111;
// The grey look moves the controls this far left.
constexpr int32_t kGreyShift = 7;
// The instrument look's caption settings: font, then the left, right, top
// and bottom insets.
constexpr int32_t kInstrumentCaptionFont = 70;
constexpr int32_t kInstrumentCaptionInsets[4] = {5, 1, 0, 0};

// A picture found on neither side being searched comes back unchanged, so repeating a look is
// harmless: forward, 892 becomes 891, and 891 then stays 891.
int32_t swappedPicture(int32_t picture, const PictureSwap* begin, const PictureSwap* end, bool back)
{
    for (const PictureSwap* s = begin; s != end; ++s) {
        if (!back && s->from == picture)
            return s->to;
        if (back && s->to == picture)
            return s->from;
    }
    return picture;
}

// The program's forms author a button menu as its wrapper.
bool isButtonMenu(const std::string& type)
{
    return type == "ButtonMenu" || type == "ButtonMenu2" || type == "ButtonMenuControlWrapper";
}

// The knob form a look gives a knob now on `form`; `form` itself when the
// look leaves it.
int32_t knobFormForLook(int32_t look, int32_t form)
{
    // Form 194 is not in the list, so a knob that has taken the instrument form keeps it under
    // later looks, while 9 and 111 can still be exchanged.
    if (std::find(std::begin(kLookKnobForms), std::end(kLookKnobForms), form) == std::end(kLookKnobForms))
        return form;
    // A knob on form 2 goes to 9 for the group look, 194 for the instrument look and 111 for the
    // grey look. Form 1 keeps its own form in the group look.
    switch (look) {
    case InstEditModule::kGroupLook: return form == 1 ? 1 : 9;
    case InstEditModule::kInstrumentLook: return kInstrumentKnobForm;
    default: return kGreyKnobForm;
    }
}

// Rebuilds the knob on another form, keeping its size, parameter, value
// and caption.
void moveKnobToForm(ComboKnob& knob, int32_t form)
{
    // Everything is copied out before setFormId, because the change of form rebuilds the knob and
    // the calls below put the state back.
    const QV::GP::Rect rect = knob.rect();
    const float value = knob.rawValue();
    const std::string caption = knob.labelText();
    const std::string text = knob.valueText();
    knob.setFormId(form);
    knob.setRect(rect);
    knob.setParameter(knob.parameterTag(), true);
    knob.setValue(value);
    knob.setValueText(text.c_str());
    if (!caption.empty())
        knob.setLabel(caption.c_str());
}

void applyButtonLook(QV::QGL::SwitchControl& button, bool menu, int32_t look)
{
    // Leaves before any setting is touched, so these buttons also keep their font, insets and
    // on-state display.
    if (std::find(std::begin(kFixedPictures), std::end(kFixedPictures), button.pictureId()) !=
        std::end(kFixedPictures))
        return;
    const PictureSwap* begin = menu ? std::begin(kGroupMenuPictures) : std::begin(kGroupSwitchPictures);
    const PictureSwap* end = menu ? std::end(kGroupMenuPictures) : std::end(kGroupSwitchPictures);
    switch (look) {
    case InstEditModule::kGroupLook:
        if (!menu)
            button.setShowOnState(true);
        button.setPicture(swappedPicture(button.pictureId(), begin, end, false));
        break;
    case InstEditModule::kInstrumentLook:
        button.setFont(kInstrumentCaptionFont);
        button.setTextInsets(kInstrumentCaptionInsets[0], kInstrumentCaptionInsets[1], kInstrumentCaptionInsets[2],
                             kInstrumentCaptionInsets[3]);
        button.setPicture(swappedPicture(button.pictureId(), begin, end, true));
        break;
    // The grey look has no picture table: pictures stay as they are, and a menu is not changed at
    // all.
    default:
        if (!menu)
            button.setShowOnState(true);
        break;
    }
}

} // namespace

// --- InstEditModule -------------------------------------------------------------------------

void InstEditModule::buildForm()
{
    if (isOpen())
        return;
    Module::buildForm();
    // Checked apart from isOpen, so a panel built again while still subscribed does not subscribe
    // twice.
    if (!isSubscribed())
        subscribeUpdates(kNoticeChannel);
}

int32_t InstEditModule::instrumentAddress() const
{
    const BEngine* e = engine();
    return e ? e->rack().currentInstrument() : -1;
}

// A negative index means the instrument itself is edited. Without a program the result is 0, which
// lookForScope treats as a group.
int32_t InstEditModule::groupIndex() const
{
    const BProgram* p = program();
    return p ? p->editor.activeGroupIdx : 0;
}

// When following the bus, the column is derived at each call, so a new bus selection takes effect
// without setColumn. The stored column is the fallback when there is no program.
int32_t InstEditModule::chainId() const
{
    if (!followSelectedBus_)
        return column_;
    const BProgram* p = program();
    return p ? p->storedEditor.selectedBus + kFirstBusColumn : column_;
}

void InstEditModule::onChange(const ChangeRecord& record, int32_t)
{
    const int32_t address = instrumentAddress();
    // instrumentAddress gives -1 without an engine; the sign test keeps a record whose id is -1
    // from matching then.
    if (address >= 0 && record.id == address)
        refresh();
}

// A selected group takes precedence over the column, so the output column turns grey only while
// the instrument itself is edited.
int32_t InstEditModule::lookForScope() const
{
    if (groupIndex() >= 0)
        return kGroupLook;
    return column() == kOutputColumn ? kGreyLook : kInstrumentLook;
}

void InstEditModule::applyPanelLook(int32_t look)
{
    // The look indexes the colour and label picture tables below, so it is brought into range
    // first.
    look = std::clamp(look, kGroupLook, kGreyLook);
    for (QV::QGL::Control* frame : frames_)
        if (frame)
            frame->setVisible(look != kGreyLook);
    setBackgroundColour(kLookColours[look]);
    if (look != kGreyLook)
        if (QV::QGL::Control* label = Form::findControl(kLookLabelId); label && label->typeName() == "Label")
            if (auto* l = dynamic_cast<QV::QGL::LabelControl*>(label))
                l->setPicture(kLookLabelPictures[look]);

    // By index: a knob's new form leaves the list as it is.
    for (std::size_t i = 0; i < controls().size(); ++i) {
        QV::QGL::Control& control = *controls()[i];
        const std::string& type = control.typeName();
        if (type == ComboKnob::className()) {
            if (auto* knob = dynamic_cast<ComboKnob*>(&control)) {
                // Compared first so that a knob already on the right form is not rebuilt.
                const int32_t form = knobFormForLook(look, knob->formId());
                if (form != knob->formId())
                    moveKnobToForm(*knob, form);
            }
        } else if (type == "Switch" || isButtonMenu(type)) {
            if (auto* button = dynamic_cast<QV::QGL::SwitchControl*>(&control))
                applyButtonLook(*button, isButtonMenu(type), look);
        }
        // The shift is relative to the current rectangle and therefore adds up: a left edge at 100
        // goes to 93 after one grey pass and 86 after a second. It comes after the knob exchange,
        // which restores the old rectangle.
        if (look == kGreyLook) {
            QV::GP::Rect r = control.rect();
            r.left -= kGreyShift;
            r.right -= kGreyShift;
            control.setRect(r);
        }
    }
}

// --- InstEditSubFormCtrl ------------------------------------------------------------------

QV::QGL::Control* InstEditSubFormCtrl::create()
{
    return new (std::nothrow) InstEditSubFormCtrl;
}

// Null while no form is embedded or when the embedded form is of another class; the setters below
// then only store their value.
InstEditModule* InstEditSubFormCtrl::panel() const noexcept
{
    return dynamic_cast<InstEditModule*>(embeddedForm());
}

void InstEditSubFormCtrl::setModuleIndex(int32_t index)
{
    moduleIndex_ = index;
    if (InstEditModule* p = panel())
        p->setModuleIndex(index);
}

void InstEditSubFormCtrl::setColumn(int32_t column)
{
    column_ = column;
    if (InstEditModule* p = panel())
        p->setColumn(column);
}

void InstEditSubFormCtrl::setFollowSelectedBus(bool on)
{
    followSelectedBus_ = on;
    if (InstEditModule* p = panel())
        p->setFollowSelectedBus(on);
}

void InstEditSubFormCtrl::setVisible(bool visible)
{
    SubFormControl::setVisible(visible);
    // Enabling follows visibility, so a hidden host is also disabled.
    setEnabled(visible);
    if (InstEditModule* p = panel())
        p->setVisible(visible);
}

std::unique_ptr<QV::QGL::Form> InstEditSubFormCtrl::createForm()
{
    std::unique_ptr<QV::QGL::Form> form = SubFormControl::createForm();
    // A null form or one of another class fails the cast and is returned just as the base made it.
    // A module panel gets its addressing and host before the caller receives it.
    if (auto* p = dynamic_cast<InstEditModule*>(form.get())) {
        p->setModuleIndex(moduleIndex_);
        p->setColumn(column_);
        p->setFollowSelectedBus(followSelectedBus_);
        p->setHost(this);
    }
    return form;
}

// Returns true only when the form id really changed, so a caller can tell whether the control was
// given a new form.
bool switchSubForm(QV::QGL::SubFormControl& control, int32_t formId)
{
    if (control.formId() == formId)
        return false;
    control.setFormId(formId);
    return true;
}
