#pragma once
// ComboKnob ("ComboKnob"): the program's parameter knob, a smart control
// embedding a ComboKnobSubForm ("ComboKnobSubForm", form resource 115):
//
//   1 the knob (a selector, 0 .. 1)      5 hidden when the form opens
//   2 the value text (editable)          6 the alternative label (hidden and
//   3 the unit button and its menu         disabled until the main control is
//   4 the label                            disabled), optional
//                                        7 a second drawing of the value (the
//                                          modulation display), disabled
//                                        8 shown only while the unit menu
//                                          stands on "<default>" or on nothing
//
// Every change goes to the listeners as 100001 with a ControlNotice: kind 1
// the knob moved (final on the release), 2 a unit was chosen, 3 the right
// button was released on the knob, 4 a text was typed. The tuning knob (tag
// 296) snaps to semitones unless Shift is held. A knob with a secondary key
// in the control-to-parameter table offers a tempo-unit menu ("<default>",
// note values, with the zone option "zone"); a send knob offers the
// destinations instead (addDestinationMenu).
//
// Texts shown come from the engine and the descriptors as UTF-8; a text
// that is not valid UTF-8 is taken as Windows-1252.
//
// Threads: GUI thread.

#include "ui/controls/smart_control.h"

#include "ui/toolkit/form.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QV::QGL {
class LabelControl;
class SelectorControl;
class SwitchControl;
class TextEditControl;
} // namespace QV::QGL
namespace QV::UIA {
struct MouseButtonEventData;
}

class ComboKnob;

class ComboKnobSubForm : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    static constexpr int32_t kKnob = 1;
    static constexpr int32_t kValueText = 2;
    static constexpr int32_t kUnitButton = 3;
    static constexpr int32_t kLabel = 4;
    static constexpr int32_t kHiddenPart = 5;
    static constexpr int32_t kAlternativeLabel = 6;
    static constexpr int32_t kSecondKnob = 7;
    static constexpr int32_t kDefaultUnitMark = 8;
    static constexpr int32_t kFormId = 115;

    static const char* className() noexcept { return "ComboKnobSubForm"; }
    // No owner control yet.
    static QV::QGL::Form* create();

    ComboKnobSubForm();
    ~ComboKnobSubForm() override;

    ComboKnob* owner() const noexcept { return owner_; }
    void setOwner(ComboKnob* owner) noexcept { owner_ = owner; }
    // The controls by role, null where the form has none (or of another
    // class).
    QV::QGL::SelectorControl* knob() const noexcept { return knob_; }
    QV::QGL::TextEditControl* valueField() const noexcept { return valueText_; }
    QV::QGL::SwitchControl* unitButton() const noexcept { return unitButton_; }
    QV::QGL::LabelControl* label() const noexcept { return label_; }
    QV::QGL::SelectorControl* secondKnob() const noexcept { return secondKnob_; }
    // The unit (or destination) menu that the unit button opens.
    PopupMenuWrapper& unitMenu() noexcept { return unitMenu_; }
    const PopupMenuWrapper& unitMenu() const noexcept { return unitMenu_; }
    // The background the form's resource gave it.
    int32_t resourceBackgroundMode() const noexcept { return resourceBackground_; }

    // A note value's name needs a wider unit button than a unit: `wide`
    // takes the room from the value field's right end, false gives both
    // back the places the form's resource gave them.
    void widenUnitButton(bool wide);
    // Opens the unit menu below the unit button; false when it cannot show.
    bool openUnitMenu();
    // The knob's picture, redrawn.
    void setKnobPicture(int32_t id);

    void open() override;
    void close() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    class UnitMenuListener : public QV::QGL::ControlListener {
    public:
        explicit UnitMenuListener(ComboKnobSubForm& form) noexcept : form_(form) {}
        bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    private:
        ComboKnobSubForm& form_;
    };

    void knobMoved(const QV::UIA::MouseButtonEventData& mouse, intptr_t data);
    void unitChosen(const QV::QGL::PopupMenu& menu);

    ComboKnob* owner_ = nullptr;
    QV::QGL::SelectorControl* knob_ = nullptr;
    QV::QGL::TextEditControl* valueText_ = nullptr;
    QV::QGL::SwitchControl* unitButton_ = nullptr;
    QV::QGL::LabelControl* label_ = nullptr;
    QV::QGL::SelectorControl* secondKnob_ = nullptr;
    int32_t resourceBackground_ = kBackgroundNone;
    QV::GP::Rect valueRect_{};
    QV::GP::Rect unitRect_{};
    PopupMenuWrapper unitMenu_;
    UnitMenuListener unitListener_{*this};
};

class ComboKnob : public SmartControl, public ParameterKnob {
public:
    // The tuning parameter, in semitones: 7200 steps, snapped to 1/72.
    static constexpr int32_t kTuningTag = 296;
    static constexpr int32_t kTuningSteps = 7200;
    static constexpr double kTuningFineFactor = 0.004;
    static constexpr int32_t kTuningQuantSteps = 72;
    // The unit letters the panels give a knob's unit button ("o" dB, "p"
    // Hz, "q" %, "r" semitones, "s" ms, "t" octaves, "O" degrees). The
    // program has no symbol font to draw them as unit marks, so the button
    // spells the unit out (unitCaptionText).
    static constexpr const char* kDecibelGlyph = "o";
    static constexpr const char* kPercentGlyph = "q";
    static constexpr const char* kSemitoneGlyph = "r";
    static constexpr const char* kMillisecondGlyph = "s";
    // The zone entry of the unit menu.
    static constexpr int32_t kZoneUnit = 22;
    // The unit-menu keys: a tempo-unit menu, the output-routing menu.
    static constexpr int32_t kUnitMenuKey = 1;
    static constexpr int32_t kRoutingMenuKey = 2;
    // Bits of setHideFlags.
    static constexpr uint32_t kHideBackground = 0x1;
    static constexpr uint32_t kHideLabel = 0x2;
    static constexpr uint32_t kHideValueText = 0x4;
    static constexpr uint32_t kHideSecondKnob = 0x8;

    static const char* className() noexcept { return "ComboKnob"; }
    static QV::QGL::Control* create();

    ComboKnob();

    ComboKnobSubForm* subForm() const noexcept;

    // --- SmartControl -------------------------------------------------------------------------
    // A new tag (or force): the label from the descriptor ("unknown"
    // outside 1 .. 363), the knob's default position, the tuning steps.
    void setParameter(int32_t tag, bool force) override;
    // On the knob and the second drawing.
    void setValue(float value) override;
    // The knob's position, snapped to 1/quantSteps unless Shift was held.
    float value() const override;
    // Into the value field: the override text when set, else the text.
    void setValueText(const char* text) override;
    // And the label reads "Learn" meanwhile.
    void startLearn() override;
    void learnDone(int32_t controller) override;
    // The value field's text, "" without one.
    virtual std::string valueText() const;

    // --- What the panels call -----------------------------------------------------------------
    // A script knob: the label, an integer range shown divided by `scale`
    // (the value text's decimals follow the scale), maximum - minimum steps
    // and fine factor 0.1.
    void setRange(const char* label, float minimum, float maximum, float scale);
    // A value in the script knob's range: the position (x − minimum) ÷
    // (maximum − minimum) and the text, the value format applied to x ÷
    // scale. A range of no width puts the knob at 0.
    void setScaledValue(float value);
    // The position back in the range.
    float scaledValue() const;
    // Stores the mode when it differs (or with force); a non-zero one
    // builds the unit menu.
    void setUnitMenuMode(int32_t mode, bool force);
    // Shows the text, keeping the label it replaces.
    void setLabel(const char* text);
    // Keeps the label unless it is empty, then shows the text.
    void showTemporaryLabel(const char* text);
    void buildUnitMenu();
    // The output-routing menu: unit-menu key 2, the unit button enabled
    // with caption insets −1 (left) and 3 (right), and its menu
    // "<instrument>" (shown "I", id -1), a separator, "aux 1" to "aux 4"
    // (shown "A1" to "A4", ids 0 to 3); the secondary kind becomes the
    // send-output choice.
    void setupRoutingMenu();
    // Unit-menu key 2 only: selects the entry of that id and applies the
    // menu whether it had one or not.
    void setRoutingChoice(int32_t id);
    // Unit-menu key 1 only: selects the entry of that id and applies it,
    // when there is one.
    void setUnitChoice(int32_t id);
    // The default unit's text (system code page): the first entry's display
    // text of a built unit or routing menu, else the unit button's caption
    // (null: an empty caption).
    void setUnitText(const char* text);
    // The knob (control 1) enabled; control 5 shown while it is not.
    void setKnobEnabled(bool on);
    // Control 8 shown and the value text enabled, or neither.
    void showDefaultUnitMarker(bool on);
    // The inner form's background picture.
    void setBackgroundPicture(int32_t id);
    // Rebuilds the inner form from another form resource, keeping the
    // knob's and the second drawing's values, the value text and label and
    // control 5's visibility, then binds the parameter again.
    void setFormResource(int32_t formId);
    // The second drawing (control 7) at x, marked as showing a second value.
    void showSecondValue(float value);
    // While marked: the second drawing takes the knob's value again.
    void clearSecondValue();
    bool showsSecondValue() const noexcept { return secondValueShown_; }
    void setCaptionText(const char* text) { setLabel(text); }
    // The unit button's caption (null: none); a unit letter shows as its
    // unit's text.
    void setUnitCaption(const char* text);
    // The text a unit letter stands for ("o" -> "dB"); any other caption as
    // it is.
    static const char* unitCaptionText(const char* caption) noexcept;
    // The short code the unit button shows for "<default>": the first
    // entry's display text of a parameter or destination menu of eight
    // entries or more, else the button's caption.
    void setCaptionCode(const char* code);
    // Bit 0 hides the form's background, 1 the label, 2 the value text, 3
    // the second drawing.
    void setHideFlags(uint32_t flags);
    void setOverrideText(std::string text);
    void setDefaultUnitText(std::string text) { defaultUnitText_ = std::move(text); }
    // Offers the zone's tempo in the unit menu; a menu built already, when
    // the knob was attached, is built again to show the choice.
    void setZoneUnit(bool on);

    int32_t unitMenuKey() const noexcept { return unitMenuKey_; }
    bool unitMenuBuilt() const noexcept { return unitMenuBuilt_; }
    bool destinationMode() const noexcept { return destinationMode_; }
    float scale() const noexcept { return scale_; }
    float minimum() const noexcept { return minimum_; }
    float maximum() const noexcept { return maximum_; }
    const std::string& valueFormat() const noexcept { return valueFormat_; }
    const std::string& savedLabel() const noexcept { return savedLabel_; }
    std::string labelText() const;
    int32_t quantSteps() const noexcept { return quantSteps_; }
    bool fine() const noexcept { return fine_; }
    void setFine(bool on) noexcept { fine_ = on; }
    uint32_t hideFlags() const noexcept { return hideFlags_; }
    // The knob's position without snapping.
    float rawValue() const;
    // Applies what the unit menu shows: the button's caption and, for a
    // unit menu, the value field and control 8.
    void showUnitChoice();
    // Whether the knob's own value counts: no unit menu, or one standing
    // on "<default>" or on nothing.
    bool showsFreeValue() const;

    // --- ParameterKnob ------------------------------------------------------------------------
    QV::QGL::Control& knobControl() noexcept override { return *this; }
    float knobValue() const noexcept override { return value(); }
    void setKnobValue(float position) override { setValue(position); }
    void setKnobText(const std::string& text) override { setValueText(text.c_str()); }
    void setSecondaryValue(int32_t value) override;
    // The knob enabled or not; the alternative label shows while it is not.
    void setMainEnabled(bool on) override;
    void showModulation(float amount) override;
    void hideModulation() override;

    // --- Toolkit ------------------------------------------------------------------------------
    std::unique_ptr<QV::QGL::Form> createForm() override;
    void attach(QV::QGL::Form& form) override;
    // A right-button release tells the listeners (kind 3) before the smart
    // control sees it.
    bool handleEvent(int32_t code, intptr_t data) override;

private:
    friend class ComboKnobSubForm;
    void showLabel(const std::string& text);
    void applyHideFlags();

    int32_t unitMenuKey_ = 0;
    bool unitMenuBuilt_ = false;
    bool destinationMode_ = false;
    std::string defaultUnitText_;
    float scale_ = 1.0f;
    float minimum_ = 0.0f;
    float maximum_ = 1.0f;
    std::string valueFormat_;
    std::string overrideText_;
    std::string savedLabel_;
    int32_t quantSteps_ = 0;
    bool fine_ = false;
    bool zoneUnit_ = false;
    uint32_t hideFlags_ = 0;
    bool secondValueShown_ = false;
};

// The event a panel hands Module::onKnobEvent for a knob's or fader's
// notice: false for a notice that is none (kind 3, no parameter knob).
// The first event of a drag is the press; kind 4 carries the typed text.
bool knobEventOf(const ControlNotice& notice, KnobEvent& event);

// The decimals of a script knob's value text for a display scale: 0 up to
// a scale of 1, else 1 - trunc(-log10(scale - 1)), at most 3 (negative for
// scales just above 1).
int32_t rangeDecimals(float scale) noexcept;
