/*
 * Runs the convolution effect's panel and the scrolling wave view embedded in it. The panel hands
 * itself to the wave form, which from then on asks it for the engine, the addresses and the
 * impulse's length. Edits go to the engine or a parameter first and are then recorded through
 * impulseEdited as an undo step. Display goes the other way: refreshOwn reads the chain's
 * parameter block and the engine, and sets labels, wave, envelope and menu marks in an order that
 * matters, as the wave depends on the length and the marks on rebuilt menus. Timer ticks pick up
 * changes flagged by the engine and also time the file path hint.
 */
#include "app/panels/effect_convolution.h"

#include "app/form_manager.h"
#include "app/parameter_controls.h"
#include "engine/base/message_box.h"
#include "engine/edit/undo_history.h"
#include "engine/effects/convolution/partition_plans.h"
#include "engine/effects/effect_irc.h"
#include "engine/files/file_type_detection.h"
#include "engine/model/engine.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/sample_file_header.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/ir_envelope.h"
#include "ui/controls/simple_wave_display.h"
#include "ui/quickload/browser_list_drop_data.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/drag_drop.h"
#include "ui/window/window_events.h"
#include "varave/gp/message_box.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

namespace {

constexpr const char* kNoImpulseText = " - ";
// Stands for a size that cannot be told, whereas kNoImpulseText means there is no impulse to
// describe.
constexpr const char* kUnreadableText = "???";
// acceptSampleDrop replaces the first "%s" by searching for it, not through printf, so the text
// must keep exactly that mark: the position found is used without a test.
constexpr const char* kNotAnImpulse =
    "\"%s\" could not be loaded as an impulse response.\n\nThe file format is not supported or corrupt.";
// The latency texts before the engine has a rate of its own.
constexpr float kFallbackRate = 44100.0f;

// Left and top edges belong to the rectangle, right and bottom do not. A point on the border of
// two adjoining rectangles is thus in one of them only, and an empty rectangle contains none.
bool containsPoint(const QV::GP::Rect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Null when the control is missing or is not a button menu, so callers test the result before
// filling or marking entries.
QV::QGL::PopupMenu* menuModel(QV::QGL::Form& form, int32_t id)
{
    auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(form.findControl(id));
    return menu ? &menu->model() : nullptr;
}

// Turns an entry's id into its position, which is what setItemState takes. Separators are passed
// over whatever id they carry, and -1 means no entry has the id.
int32_t indexOfId(const QV::QGL::PopupMenu& menu, int64_t id)
{
    for (int32_t i = 0; i < menu.itemCount(); ++i)
        if (const QV::QGL::PopupMenuItem* item = menu.item(i); item && !item->separator && item->id == id)
            return i;
    return -1;
}

void setChecked(QV::QGL::PopupMenu& menu, int32_t index, bool on)
{
    menu.setItemState(index, on ? QV::QGL::PopupMenuItem::kChecked : QV::QGL::PopupMenuItem::kUnchecked);
}

} // namespace

// --- IRWaveFormForm ---------------------------------------------------------------------------

QV::QGL::Form* IRWaveFormForm::create() { return new (std::nothrow) IRWaveFormForm; }

void IRWaveFormForm::buildForm()
{
    // The base is opened on each call, but the rest is set up once. A second pass would add this
    // form to the displays' listeners again.
    ScrollableForm::open();
    if (built_)
        return;
    built_ = true;
    setHorizontalThumbMode(3);
    setHorizontalTrackMode(3);
    setHorizontalThumbPicture(1116);
    setHorizontalTrackPicture(396);
    // The bar's arrow buttons: left and right.
    setArrowButtonPictures(2, 0, 0, 1124, 1120);
    setScrollbarButtonStyle(kArrowButtons);
    setHorizontalScrollbarPolicy(kAlways);
    setVerticalScrollbarPolicy(kNever);
    setScrollbarTrackInsets(0, 0, 0, 0);
    // Either pointer stays null if the form lacks the control or has another type there, so later
    // code tests both before use.
    wave_ = dynamic_cast<SimpleWaveFormDisplay*>(findControl(kWaveDisplay));
    envelope_ = dynamic_cast<IREnvelope*>(findControl(kEnvelopeEditor));
    if (wave_)
        wave_->addListener(this);
    if (envelope_)
        envelope_->addListener(this);
    // Comes after the lookups, since it sizes the two displays through the pointers just found.
    placeDisplays();
}

// Swaps in the second picture set for a panel in the output column. It has to follow the one-time
// part of buildForm, which would otherwise put the default pictures back.
void IRWaveFormForm::useOutputSectionPictures()
{
    setHorizontalThumbPicture(1117);
    setHorizontalTrackPicture(397);
    setArrowButtonPictures(2, 0, 0, 1125, 1121);
}

void IRWaveFormForm::setSize(int32_t width, int32_t height)
{
    // The base takes the new size first because placeDisplays works from the client rectangle.
    ScrollableForm::setSize(width, height);
    placeDisplays();
}

void IRWaveFormForm::placeDisplays()
{
    // Both span the content: the view above the bar, widened by the zoom.
    const QV::GP::Rect client = clientRect();
    // Multiplied in 64 bits, as a wide view at a high zoom could overflow 32, and then capped at
    // INT32_MAX. A client 400 wide at zoom 4 gives displays 1600 wide. A negative client width
    // counts as 0.
    const int64_t width = int64_t(std::max(client.width(), 0)) * zoom_;
    const QV::GP::Rect area{0, 0, int32_t(std::min<int64_t>(width, INT32_MAX)), std::max(client.height(), 0)};
    setContentSize(area.right, area.bottom);
    // Wave and envelope get the same rectangle so that envelope points lie over the part of the
    // impulse they shape. Missing controls and unchanged rectangles are skipped.
    for (QV::QGL::Control* c : {static_cast<QV::QGL::Control*>(wave_), static_cast<QV::QGL::Control*>(envelope_)})
        if (c && !(c->rect() == area))
            c->setRect(area);
    updateScrollRange();
    // Last, because refreshWave asks for one overview column per unit of the wave's width, which
    // setRect may just have changed.
    refreshWave();
}

// Returns true only if the zoom changed. It refuses the present zoom, a view without width, and a
// panel that is missing or has no impulse length.
bool IRWaveFormForm::setZoom(int32_t multiplier)
{
    if (multiplier == zoom_ || clientRect().width() <= 0 || !panel_ || panel_->impulseSeconds() <= 0.0)
        return false;
    // Taken before zoom_ changes: placeDisplays alters the content size, and the old scroll
    // position could not be worked out from it afterwards. The pane is scrolled back once the new
    // size stands.
    const WaveZoom::PaneScroll part = WaveZoom::paneScroll(*this);
    zoom_ = multiplier;
    placeDisplays();
    WaveZoom::scrollPaneTo(*this, part);
    invalidate();
    return true;
}

// Zoom halves in whole steps, 8 to 4 to 2 to 1. At 1 the first test fails, so setZoom is not
// called and zoom_ cannot reach 0.
bool IRWaveFormForm::zoomOutHorizontally() { return zoom_ >= 2 && setZoom(zoom_ / 2); }

bool IRWaveFormForm::zoomInHorizontally() { return zoom_ < kMaxZoom && setZoom(zoom_ * 2); }

bool IRWaveFormForm::handleEvent(int32_t code, intptr_t data)
{
    bool changed = false;
    // The wheel is offered to the zoom first, and its return value alone decides whether the event
    // ends here. An unclaimed wheel event goes on to the base class like the others.
    if (code == QV::UIA::kMouseWheelEvent && data &&
        wheelZoom(*this, *reinterpret_cast<const QV::UIA::WheelEventData*>(data), changed))
        return true;
    return ScrollableForm::handleEvent(code, data);
}

// Fills the display's own buffer from the engine and places the split marker. It may be called at
// any time: without a panel, an engine or an instrument the wave is flat and has no marker.
void IRWaveFormForm::refreshWave()
{
    if (!wave_)
        return;
    BEngine* e = panel_ ? panel_->engine() : nullptr;
    const int32_t columns = wave_->width();
    float* pairs = wave_->envelope();
    int32_t marker = -1;
    if (pairs && columns > 0) {
        // Each column takes two floats. They are cleared first so that nothing of the former
        // impulse stays if the engine is not asked or fills in nothing.
        std::fill(pairs, pairs + size_t(columns) * 2, 0.0f);
        if (e && panel_->instrumentAddress() >= 0)
            e->readEffectSampleOverview(panel_->instrumentAddress(), pairs, columns, &marker, panel_->moduleIndex(),
                                        panel_->column());
    }
    // The engine's marker is the split in milliseconds from the file's
    // start; the display's a place across the impulse as it plays, which a
    // reversed impulse ends with.
    const double seconds = panel_ ? panel_->impulseSeconds() : 0.0;
    if (marker >= 0 && seconds > 0.0) {
        // A marker at 500 ms in an impulse of 2 seconds gives 0.25, or 0.75 when reversed. A
        // marker past the end is held at 1.
        const double place = std::clamp(double(marker) / (seconds * 1000.0), 0.0, 1.0);
        wave_->markerPosition = float(playsReversed() ? 1.0 - place : place);
    } else {
        // -1 lies outside the 0 to 1 range of real places and stands for no marker, used when the
        // engine reports none or the length is unknown.
        wave_->markerPosition = -1.0f;
    }
    wave_->invalidate();
}

bool IRWaveFormForm::playsReversed() const
{
    const BParFX* fx = panel_ ? panel_->chainParameterBlock() : nullptr;
    // The type is tested before the irc part is read, because the block in the chain may belong to
    // another effect.
    return fx && fx->type == IRCModule::kEffectType && fx->irc.reverse;
}

bool IRWaveFormForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    (void)data;
    // Edits are dropped while the panel shows an effect other than its own, since the parameters
    // written below would not be that effect's.
    if (code != QV::QGL::kValueChangedEvent || !panel_ || !panel_->showsOwnEffect())
        return false;
    if (controlId == kWaveDisplay && wave_) {
        const double place = std::clamp(double(wave_->markerPosition), 0.0, 1.0);
        // Undoes the mapping in refreshWave: place 0.75 of a reversed impulse of 2 seconds is 0.25
        // from the file's start, so 500 ms. Both must treat reversal alike, or the marker would
        // jump after a drag. Fractions of a millisecond are cut off on writing.
        const double ms = (playsReversed() ? 1.0 - place : place) * panel_->impulseSeconds() * 1000.0;
        panel_->writeParameter(IRCModule::kCrossoverTag, BParValue::ofInt(int32_t(ms)), -1, true);
        panel_->impulseEdited(kFormId, kWaveDisplay);
        refreshWave();
    } else if (controlId == kEnvelopeEditor && envelope_) {
        float times[IREnvelope::kPoints], levels[IREnvelope::kPoints];
        for (int32_t i = 0; i < IREnvelope::kPoints; ++i) {
            times[i] = envelope_->times[size_t(i)];
            // The editor's level runs from 0 to 1, the engine's in decibels up to 0: 1 becomes 0
            // dB, 0.5 half of kEnvelopeRangeDb below, and 0 the whole range below. refreshEnvelope
            // holds the inverse.
            levels[i] = (envelope_->levels[size_t(i)] - 1.0f) * kEnvelopeRangeDb;
        }
        // A result of 0 means the engine took the envelope, and only then is an undo step
        // recorded. The wave is redrawn in either case.
        if (BEngine* e = panel_->engine();
            e && e->setImpulseEnvelope(panel_->instrumentAddress(), times, levels, panel_->moduleIndex(),
                                       panel_->column()) == 0)
            panel_->impulseEdited(kFormId, kEnvelopeEditor);
        refreshWave();
    }
    return false;
}

// --- IRWaveFormSubFormCtrl ----------------------------------------------------------------------

QV::QGL::Control* IRWaveFormSubFormCtrl::create()
{
    // Null when memory runs out, hence the test before the form's class name and id are set.
    auto* control = new (std::nothrow) IRWaveFormSubFormCtrl;
    if (control) {
        control->setFormClassName(IRWaveFormForm::className());
        control->setFormId(IRWaveFormForm::kFormId);
    }
    return control;
}

void IRWaveFormSubFormCtrl::setRect(const QV::GP::Rect& rect)
{
    SubFormControl::setRect(rect);
    // Passes the control's size on, which makes the wave form lay out its displays again. There
    // may be no embedded form yet.
    if (QV::QGL::Form* form = embeddedForm())
        form->setSize(rect.width(), rect.height());
}

// --- IRCModule ------------------------------------------------------------------------------------

QV::QGL::Form* IRCModule::create() { return new (std::nothrow) IRCModule; }

IRCModule::IRCModule() : SendEffectModule(kEffectType, "Convolution", kReturnKnobId) {}

// Picks the unit by length. At 44100 Hz, 11025 frames read "250.0ms", 88200 read "2.00s" and
// 3969000 read "1m30.0s". Exactly half a second already counts as seconds. A rate of 0 or less, or
// a negative frame count, gives the unreadable text and avoids the division.
std::string IRCModule::lengthText(int64_t frames, int32_t rate)
{
    if (rate <= 0 || frames < 0)
        return kUnreadableText;
    const float seconds = float(frames) / float(rate);
    char text[48];
    if (seconds < 0.5f) {
        std::snprintf(text, sizeof text, "%.1fms", double(seconds * 1000.0f));
    } else if (seconds < 60.0f) {
        std::snprintf(text, sizeof text, "%.2fs", double(seconds));
    } else {
        // Cut to whole minutes, so that the remainder printed as seconds is not negative: 90
        // seconds give 1 minute and 30.
        const auto minutes = int32_t(seconds * (1.0f / 60.0f));
        std::snprintf(text, sizeof text, "%dm%.1fs", minutes, double(seconds - float(minutes) * 60.0f));
    }
    return text;
}

// Looked up through the hosting control on each call, not kept. Null if the control or its form is
// missing.
IRWaveFormForm* IRCModule::waveForm() const
{
    auto* host = dynamic_cast<IRWaveFormSubFormCtrl*>(Form::findControl(kWaveSubForm));
    return host ? host->waveForm() : nullptr;
}

QV::QGL::LabelControl* IRCModule::label(int32_t id) const
{
    return dynamic_cast<QV::QGL::LabelControl*>(Form::findControl(id));
}

void IRCModule::buildForm()
{
    if (isOpen())
        return;
    SendEffectModule::buildForm();
    QV::QGL::Control* found = nullptr;
    setFrameControl(0, findControl(found, 18));
    setFrameControl(1, findControl(found, 20));
    for (int32_t id : {kEarlySwitch, kLateSwitch, kPreviousSwitch, kNextSwitch, kLatencyMenu, kSampleRateMenu,
                       kWaveSubForm})
        bindControl(found, id);
    if (QV::QGL::LabelControl* hidden = label(kHiddenLabel)) {
        QV::QGL::showControl(hidden, false);
        hidden->setEnabled(false);
    }
    if (IRWaveFormSubFormCtrl* host = dynamic_cast<IRWaveFormSubFormCtrl*>(Form::findControl(kWaveSubForm))) {
        if (IRWaveFormForm* wave = host->waveForm()) {
            // The panel must be set before the size: setSize leads to refreshWave, which asks the
            // panel for the engine and the impulse.
            wave->setPanel(this);
            wave->setSize(host->width(), host->height());
            if (column() == kOutputColumn)
                wave->useOutputSectionPictures();
        }
    }
    // The table binds the tone knobs to the late set.
    early_ = false;
    if (auto* s = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kEarlySwitch)))
        s->setValue(0);
    if (auto* s = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kLateSwitch)))
        s->setValue(1);
    // Fills the menus with unchecked entries. The marks follow with refreshMenuMarks once there is
    // a block to read.
    rebuildMenus();
}

// Three knobs serve two sets of parameters. Switching changes the tags the knobs write to, keeps
// the two switches opposite, and refreshes last so that the refresh works with the new tags.
void IRCModule::showToneSet(bool early)
{
    early_ = early;
    const std::array<int32_t, 3>& tags = early ? kEarlyTags : kLateTags;
    // Same order as kEarlyTags and kLateTags, which are matched to the knobs by position.
    const int32_t knobs[3] = {kSizeKnob, kLowPassKnob, kHighPassKnob};
    for (int32_t i = 0; i < 3; ++i)
        if (auto* knob = dynamic_cast<ParameterKnob*>(Form::findControl(knobs[i])))
            knob->setParameterTag(tags[size_t(i)]);
    if (auto* s = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kEarlySwitch)))
        s->setValue(early ? 1 : 0);
    if (auto* s = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kLateSwitch)))
        s->setValue(early ? 0 : 1);
    refresh();
}

// The engine's path comes first, with the path stored in the block as a fallback, so an impulse
// that did not load can still be named. Empty without an engine or when the block is another
// effect's.
BPath IRCModule::shownImpulsePath() const
{
    BPath path;
    BEngine* e = engine();
    const BParFX* fx = chainParameterBlock();
    if (!e || !fx || fx->type != kEffectType)
        return path;
    e->convolutionImpulsePath(path, instrumentAddress(), moduleIndex(), column());
    if (path.isEmpty())
        path = fx->irc.irPath;
    return path;
}

void IRCModule::refreshOwn()
{
    SendEffectModule::refreshOwn();
    // The labels first: the wave's marker needs the impulse's length.
    refreshLabels();
    if (IRWaveFormForm* wave = waveForm()) {
        wave->refreshWave();
        if (IREnvelope* envelope = wave->envelope()) {
            // The envelope editor lies over the wave, so it is both hidden and disabled when the
            // envelope is off.
            const bool on = readPlainParameter(kEnvelopeOnTag).asInt() != 0;
            QV::QGL::showControl(envelope, on);
            envelope->setEnabled(on);
        }
    }
    // Rebuilt on each refresh because the texts contain rates and times derived from the engine's
    // sample rate. Rebuilding clears all check marks, so refreshMenuMarks has to come after it.
    rebuildMenus();
    refreshEnvelope();
    refreshMenuMarks();
}

void IRCModule::refreshLabels()
{
    BEngine* e = engine();
    const BParFX* fx = chainParameterBlock();
    // Cleared before the early returns below, so that a missing or unreadable impulse does not
    // keep the length of the one before.
    seconds_ = 0.0;
    if (!e || !fx || fx->type != kEffectType)
        return;
    BPath loaded;
    e->convolutionImpulsePath(loaded, instrumentAddress(), moduleIndex(), column());
    const BPath shown = loaded.isEmpty() ? fx->irc.irPath : loaded;
    const auto set = [this](int32_t id, const std::string& text) {
        if (QV::QGL::LabelControl* l = label(id))
            l->setTextString(text);
    };
    QV::QGL::LabelControl* placeholder = label(kPlaceholderLabel);
    if (placeholder) {
        QV::QGL::showControl(placeholder, shown.isEmpty());
        placeholder->setEnabled(shown.isEmpty());
    }
    if (shown.isEmpty()) {
        for (int32_t id : {kNameLabel, kLengthLabel, kBitsLabel, kChannelsLabel})
            set(id, kNoImpulseText);
        return;
    }
    set(kNameLabel, shown.element(shown.elementCount() - 1));
    // A file the effect could not load, or whose header can no longer be
    // read, shows its name and no sizes.
    PlaybackState header(0, 0);
    if (loaded.isEmpty() || readSampleFileHeader(header, loaded, nullptr) != SampleFileHeader::kOk ||
        header.sampleRate <= 0) {
        for (int32_t id : {kLengthLabel, kBitsLabel, kChannelsLabel})
            set(id, kUnreadableText);
        return;
    }
    // A file cut short plays the frames it holds: its length, and the split
    // marker placed along it, go by those, not by the header's claim.
    const int64_t held = impulseFileFrames(loaded, QV::DSP::kMaxImpulseLength);
    // If the header claims 96000 frames at 48000 Hz but the file holds 48000, the length is 1
    // second, not 2. When no held count is available the header's stands.
    const int64_t frames = held > 0 ? std::min<int64_t>(header.frameCount, held) : header.frameCount;
    seconds_ = double(frames) / double(header.sampleRate);
    set(kLengthLabel, lengthText(frames, header.sampleRate));
    set(kChannelsLabel, std::to_string(header.channelCount));
    set(kBitsLabel, std::to_string(sampleFormatBits(header.formatCode)));
}

// Entry ids carry the meaning of a pick: in the rate menu an index into kDivisors, in the latency
// menu the number of samples itself. The two switch ids must therefore stay apart from all those
// values, as writeMenuPick and refreshMenuMarks tell entries apart by id.
void IRCModule::rebuildMenus()
{
    BEngine* e = engine();
    const float engineRate = e ? e->sampleRate : 0.0f;
    if (QV::QGL::PopupMenu* rates = menuModel(*this, kSampleRateMenu)) {
        rates->removeAllItems();
        for (size_t i = 0; i < kDivisors.size(); ++i) {
            const float d = kDivisors[i];
            char text[64] = "auto", shown[32] = "auto";
            // A divisor of 0 or less keeps the text "auto" and is not divided by. A divisor of 2
            // at 48000 Hz gives "1 / 2 (24000 Hz)" with "1 / 2" as the short text.
            if (d > 0.0f) {
                std::snprintf(text, sizeof text, "1 / %g (%d Hz)", double(d), int32_t(engineRate / d));
                std::snprintf(shown, sizeof shown, "1 / %g", double(d));
            }
            setChecked(*rates, rates->addItem(text, shown, int32_t(i)), false);
        }
        rates->addSeparator();
        setChecked(*rates, rates->addItem("preserve length", nullptr, kPreserveLengthId), false);
    }
    if (QV::QGL::PopupMenu* latency = menuModel(*this, kLatencyMenu)) {
        latency->removeAllItems();
        // Without a rate from the engine the fallback keeps the division below valid. At 48000 Hz,
        // 480 samples read "10.0ms".
        const float rate = engineRate > 0.0f ? engineRate : kFallbackRate;
        for (int32_t samples : kLatencies) {
            char text[32] = "0 ms (latency free)";
            if (samples > 0)
                std::snprintf(text, sizeof text, "%.1fms", double(float(samples) / rate * 1000.0f));
            setChecked(*latency, latency->addItem(text, nullptr, samples), false);
        }
        latency->addSeparator();
        setChecked(*latency, latency->addItem("disable compensation", nullptr, kNoCompensationId), false);
    }
}

void IRCModule::refreshMenuMarks()
{
    const BParFX* fx = chainParameterBlock();
    if (!fx || fx->type != kEffectType)
        return;
    // The divisor is read from the block: the tag reads it as an integer.
    const float divisor = fx->irc.sampleRateDecFactor;
    if (auto* button = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kSampleRateMenu))) {
        QV::QGL::PopupMenu& rates = button->model();
        int32_t chosen = -1;
        for (size_t i = 0; i < kDivisors.size(); ++i) {
            // Exact comparison of floats works here because writeMenuPick stores values from this
            // same table. A divisor found nowhere in it leaves all entries unmarked and the menu's
            // selection as it was.
            const bool on = kDivisors[i] == divisor;
            setChecked(rates, indexOfId(rates, int32_t(i)), on);
            if (on)
                chosen = int32_t(i);
        }
        setChecked(rates, indexOfId(rates, kPreserveLengthId), readPlainParameter(kPreserveLengthTag).asInt() != 0);
        if (chosen >= 0)
            rates.selectItemById(chosen);
        button->applyMenuSelection();
    }
    if (auto* button = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kLatencyMenu))) {
        QV::QGL::PopupMenu& latency = button->model();
        // The latency in samples is also the entry's id, so it needs no table search before it is
        // selected below.
        const int32_t samples = readPlainParameter(kLatencyTag).asInt();
        for (int32_t id : kLatencies)
            setChecked(latency, indexOfId(latency, id), id == samples);
        setChecked(latency, indexOfId(latency, kNoCompensationId),
                   readPlainParameter(kNoCompensationTag).asInt() != 0);
        latency.selectItemById(samples);
        button->applyMenuSelection();
    }
}

void IRCModule::refreshEnvelope()
{
    const BParFX* fx = chainParameterBlock();
    IRWaveFormForm* wave = waveForm();
    IREnvelope* envelope = wave ? wave->envelope() : nullptr;
    if (!fx || fx->type != kEffectType || !envelope)
        return;
    for (size_t i = 0; i < size_t(IREnvelope::kPoints); ++i) {
        envelope->times[i] = std::clamp(fx->irc.envTimes[i], 0.0f, 1.0f);
        // The inverse of the mapping in the wave form's onControlEvent: 0 dB becomes 1, and a
        // level kEnvelopeRangeDb below becomes 0. Levels outside that range are held at the
        // editor's edges.
        envelope->levels[i] = std::clamp(fx->irc.envLevels[i] / IRWaveFormForm::kEnvelopeRangeDb + 1.0f, 0.0f, 1.0f);
    }
    envelope->invalidate();
}

void IRCModule::writeMenuPick(int32_t menuId)
{
    QV::QGL::PopupMenu* menu = menuModel(*this, menuId);
    // A negative index means nothing is picked, so there is no entry whose id or state could be
    // read.
    if (!menu || menu->selectedIndex() < 0)
        return;
    const int64_t id = menu->selectedId();
    // The switch entries write whether the pick left them checked.
    const BParValue checked =
        BParValue::ofBool(menu->itemState(menu->selectedIndex()) == QV::QGL::PopupMenuItem::kChecked);
    // The menu is told apart before the id, as a sample count from the latency menu could equal an
    // index into kDivisors.
    if (menuId == kLatencyMenu) {
        if (id == kNoCompensationId)
            writeParameter(kNoCompensationTag, checked, -1, true);
        else
            writeParameter(kLatencyTag, BParValue::ofInt(int32_t(id)), -1, true);
    } else if (id == kPreserveLengthId) {
        writeParameter(kPreserveLengthTag, checked, -1, true);
    } else if (id >= 0 && id < int64_t(kDivisors.size())) {
        writeParameter(kDivisorTag, BParValue::ofFloat(kDivisors[size_t(id)]), -1, true);
    } else {
        // An id that belongs to no entry writes nothing, and so must not leave an undo step
        // either.
        return;
    }
    // A pick is an undo step of its own, as a knob's turn is.
    impulseEdited(formResourceId(), menuId);
}

void IRCModule::onControlWritten(int32_t id, intptr_t data)
{
    IRWaveFormForm* wave = waveForm();
    switch (id) {
    case kSizeKnob:
    case kLowPassKnob:
    case kHighPassKnob:
        // The impulse is shaped again once the gesture has ended.
        if (wave && data && reinterpret_cast<const ControlNotice*>(data)->final)
            wave->refreshWave();
        break;
    // A switch has no gesture to wait for, so the wave is redrawn at once.
    case kAutoGainSwitch:
    case kReverseSwitch:
        if (wave)
            wave->refreshWave();
        break;
    // Needs the whole refresh, not just the wave, because refreshOwn is what shows or hides the
    // envelope editor.
    case kEnvelopeSwitch: refresh(); break;
    default: break;
    }
}

bool IRCModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // The base class goes first, and an event it claims does not reach the cases below.
    if (SendEffectModule::onControlEvent(controlId, code, data))
        return true;
    if (code != QV::QGL::kValueChangedEvent || !showsOwnEffect())
        return false;
    BEngine* e = engine();
    switch (controlId) {
    case kEarlySwitch: showToneSet(true); return true;
    case kLateSwitch: showToneSet(false); return true;
    case kPreviousSwitch:
    case kNextSwitch:
        if (e) {
            const BParFX* fx = chainParameterBlock();
            // A copy, because fx points at the chain's block and is read again after the step.
            // Comparing the two paths shows whether the step found another file, and only then is
            // an undo step recorded.
            const BPath before = fx ? fx->irc.irPath : BPath();
            // A folder without another sample file leaves the impulse.
            if (e->stepImpulseFile(instrumentAddress(), moduleIndex(), column(), controlId == kNextSwitch) == 0 &&
                fx && !(fx->irc.irPath == before))
                impulseEdited(formResourceId(), controlId);
        }
        refresh();
        return true;
    case kLatencyMenu:
    case kSampleRateMenu:
        writeMenuPick(controlId);
        // Marks are read back from the parameters, so the menu shows what was stored and not
        // merely what was clicked.
        refreshMenuMarks();
        return true;
    default: return false;
    }
}

// Call it after the value has been written. The form and control ids name the source of the step,
// which is why the wave form passes its own. Without an engine or an instrument nothing is
// recorded.
void IRCModule::impulseEdited(int32_t formId, int32_t controlId)
{
    if (BEngine* e = engine(); e && instrumentAddress() >= 0)
        e->instrumentChanged(instrumentAddress(), UndoStepKind::kValueChanged, formId, controlId);
}

// With testOnly it answers whether the drag holds a suitable item and changes nothing. The loading
// test and its message box wait for the real drop, so that hovering does not raise them.
bool IRCModule::acceptSampleDrop(const QV::UIA::DragDropData& drag, bool testOnly)
{
    BPath taken;
    // A drag with a file list is judged by that list alone, even if no file in it fits. The first
    // sample file wins and the rest are ignored.
    if (QV::UIA::FileListClipBoardFormat files; drag.getData(files)) {
        for (const QV::GP::FileName& name : files.files())
            if (BPath path = BPath::fromFileName(name); isSampleFile(path)) {
                taken = path;
                break;
            }
    } else if (const BrowserListDropData* items = BrowserListDropData::find(drag)) {
        // The browser's sample kinds.
        for (const BrowserDragPath* item : items->paths())
            if (item && item->fileKind >= 2 && item->fileKind <= 8) {
                taken = item->path;
                break;
            }
    }
    if (taken.isEmpty())
        return false;
    if (testOnly)
        return true;
    BEngine* e = engine();
    if (!e)
        return false;
    // A file the effect cannot read would leave it silent and lose the
    // impulse it has: the user is told, and the impulse stays.
    if (!impulseFileLoadable(taken, QV::DSP::kMaxImpulseLength)) {
        std::string text = kNotAnImpulse;
        text.replace(text.find("%s"), 2, taken.element(taken.elementCount() - 1));
        BMessageBox().show(BString(text.c_str()), QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok, 0);
        return false;
    }
    // Any result but 0 is a failure, which leaves no undo step and reports the drop as not taken.
    if (e->setImpulseResponseFile(instrumentAddress(), taken, moduleIndex(), column()) != 0)
        return false;
    impulseEdited(formResourceId(), kWaveSubForm);
    const ChangeRecord record{instrumentAddress(), 0};
    queueChange(&record, true);
    return true;
}

void IRCModule::hideHint()
{
    // The counter is 0 when idle, 1 to kHintTicks while waiting, and one above that while the hint
    // is up. Only in the last case is there something to hide, but the count is reset in all of
    // them.
    if (hintCounter_ > kHintTicks)
        if (ZantrelFormManager* manager = formManager())
            manager->hideHint();
    hintCounter_ = 0;
}

bool IRCModule::handleEvent(int32_t code, intptr_t data)
{
    BEngine* e = engine();
    QV::QGL::LabelControl* name = label(kNameLabel);
    switch (code) {
    case QV::QGL::kTimerTickEvent:
        // Counts only after the mouse has started it, and stops one past kHintTicks. The hint is
        // thus shown on a single tick and not again until hideHint resets the counter.
        if (hintCounter_ > 0 && hintCounter_ <= kHintTicks && ++hintCounter_ > kHintTicks && name) {
            const BPath path = shownImpulsePath();
            ZantrelFormManager* manager = formManager();
            if (!path.isEmpty() && manager) {
                std::string text;
                path.toStdString(text, BPath::kNativeStyle);
                // Placed 16 above the label's top edge, then converted in place to window
                // coordinates.
                int32_t x = name->rect().left, y = name->rect().top - 16;
                toWindow(x, y);
                manager->showHintAt({x, y}, {56, 22}, text);
            }
        }
        if (e && instrumentAddress() >= 0 && showsOwnEffect()) {
            if (QV::QGL::LabelControl* mismatch = label(kMismatchLabel)) {
                const bool on = e->convolutionChannelMismatch(instrumentAddress(), moduleIndex(), column());
                QV::QGL::showControl(mismatch, on);
                mismatch->setEnabled(on);
            }
            // A changed impulse calls for the full refresh, which redraws the wave too, so the
            // single tags need no look in that case.
            if (e->isParameterFlagSet(instrumentAddress(), kImpulseChangedTag)) {
                refresh();
            } else {
                for (int32_t tag = 285; tag <= 291; ++tag)
                    if (e->isParameterFlagSet(instrumentAddress(), tag)) {
                        if (IRWaveFormForm* wave = waveForm())
                            wave->refreshWave();
                        // One redraw covers all the flagged tags, so the search ends at the first.
                        break;
                    }
            }
        }
        break;
    case QV::UIA::kMouseMoveEvent:
        if (data && name) {
            const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
            // Leaving the label cancels the wait or the hint. Moves inside it start the count only
            // from 0, so they neither restart a running wait nor bring up a second hint.
            if (!containsPoint(name->rect(), mouse.x, mouse.y))
                hideHint();
            else if (hintCounter_ == 0)
                hintCounter_ = 1;
        }
        break;
    case QV::UIA::kMouseLeaveEvent:
    case QV::UIA::kKeyDownEvent: hideHint(); break;
    case QV::UIA::kDragOverEvent:
    case QV::UIA::kDropEvent:
        if (data) {
            auto& drag = *reinterpret_cast<QV::UIA::DragDropData*>(data);
            // Copies are converted to the controls' coordinates, leaving the drag's own position
            // as it came for the base class.
            int32_t x = drag.x, y = drag.y;
            windowToControls(x, y);
            const QV::QGL::Control* host = Form::findControl(kWaveSubForm);
            // Only the wave's area takes drops, and only while the panel shows its own effect. A
            // drag elsewhere, or one that is refused, goes on to the base class.
            if (host && containsPoint(host->rect(), x, y) && showsOwnEffect()) {
                if (code == QV::UIA::kDragOverEvent) {
                    if (acceptSampleDrop(drag, true)) {
                        // Forms are no event targets: the drop comes back
                        // through the form manager.
                        drag.acceptDrop(nullptr, platform::window::DROPEFFECT_COPY);
                        return true;
                    }
                } else if (acceptSampleDrop(drag, false)) {
                    return true;
                }
            }
        }
        break;
    default: break;
    }
    return SendEffectModule::handleEvent(code, data);
}
