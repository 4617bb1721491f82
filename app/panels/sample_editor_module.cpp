#include "app/panels/sample_editor_module.h"

#include "app/panels/loop_edit_pages.h"
#include "app/panels/wave_form_form.h"

#include "app/form_manager.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/sample_view.h"
#include "ui/controls/selection_ctrl.h"
#include "ui/controls/simple_wave_display.h"
#include "ui/controls/value_edit.h"
#include "ui/controls/wave_form_display.h"
#include "ui/controls/zone_envelope_editor.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/value_edit_control.h"
#include "ui/window/window_events.h"

#include "engine/base/message_box.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/patchio/zone_file_steps.h"
#include "engine/samples/playback_state.h"
#include "engine/settings/preferences.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

constexpr const char* kNoZoneText = "<no zone selected>";
constexpr const char* kNoValueText = "-";
constexpr const char* kNotInEditMode = "Not possible in edit mode!";
constexpr const char* kNothingSelected = "Nothing selected!";
constexpr const char* kZeroLengthRefusal = "This operation would leave a zero-length sample, which is not allowed";

// The selection's colours: in the zone envelope page, elsewhere.
constexpr uint32_t kEnvelopeSelectionFill = 0x5AFF4343u;
constexpr uint32_t kEnvelopeSelectionFrame = 0xFFFF4343u;
constexpr uint32_t kSelectionFill = 0x40FFFFFFu;
constexpr uint32_t kSelectionFrame = 0xFFE02020u;

[[maybe_unused]] int waveEditorBox(const char* text, int icon, int buttons = QV::GP::MessageBoxButtons::ok)
{
    return BMessageBox().show(BString(text), icon, buttons, 0);
}

std::string sampleLeafName(const BPath& path)
{
    const int32_t count = path.elementCount();
    return count > 0 ? path.element(count - 1) : std::string();
}

} // namespace

QV::QGL::Form* SampleEditorModule::create() { return new (std::nothrow) SampleEditorModule; }

SampleEditorModule::SampleEditorModule() = default;

SampleEditorModule::~SampleEditorModule()
{
    // The wave view goes with the form's controls, after this panel is no
    // longer one: it must not ask it for the instrument.
    if (WaveFormForm* wave = waveForm())
        wave->setOwner(nullptr);
}

// --- Lookups ----------------------------------------------------------------------------------------

QV::QGL::Control* SampleEditorModule::lookup(int32_t id) const
{
    return const_cast<SampleEditorModule*>(this)->Form::findControl(id);
}

QV::QGL::SwitchControl* SampleEditorModule::switchAt(int32_t id) const
{
    return dynamic_cast<QV::QGL::SwitchControl*>(lookup(id));
}

bool SampleEditorModule::switchOn(int32_t id) const
{
    const QV::QGL::SwitchControl* s = switchAt(id);
    return s && s->value() > 0;
}

ValueEditEx* SampleEditorModule::valueEdit(int32_t id) const { return dynamic_cast<ValueEditEx*>(lookup(id)); }

ButtonMenuControl2* SampleEditorModule::menuAt(int32_t id) const
{
    return dynamic_cast<ButtonMenuControl2*>(lookup(id));
}

QV::QGL::LabelControl* SampleEditorModule::labelAt(int32_t id) const
{
    return dynamic_cast<QV::QGL::LabelControl*>(lookup(id));
}

WaveFormForm* SampleEditorModule::waveForm() const { return waveHost_ ? waveHost_->waveForm() : nullptr; }

BProgram* SampleEditorModule::program() const
{
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    return e && address >= 0 && e->hasInstrument(address) ? e->rack().program(address) : nullptr;
}

int32_t SampleEditorModule::currentZoneIndex() const
{
    const BProgram* p = program();
    if (!p)
        return -1;
    const int32_t zone = p->editor.masterZoneIdx;
    return zone >= 0 && p->zone(zone) ? zone : -1;
}

BZone* SampleEditorModule::currentZone() const
{
    const BProgram* p = program();
    const int32_t zone = currentZoneIndex();
    return p && zone >= 0 ? p->zone(zone) : nullptr;
}

int32_t SampleEditorModule::currentFrames() const
{
    const BZone* z = currentZone();
    return z && z->sample ? std::max(z->sample->playback.frameCount, 0) : 0;
}

int32_t SampleEditorModule::currentPage() const
{
    const BZone* z = currentZone();
    return z ? z->editorState.curEditorTab : -1;
}

int32_t SampleEditorModule::currentSourceMode() const
{
    const BProgram* p = program();
    const BZone* z = currentZone();
    const BGroup* g = p && z ? p->group(z->groupIndex) : nullptr;
    return g ? g->sourceMode.type : -1;
}

BEngine* SampleEditorModule::zoneEngine(int32_t& address, int32_t& zone) const
{
    address = instrumentAddress();
    zone = currentZoneIndex();
    BEngine* e = engine();
    return e && zone >= 0 ? e : nullptr;
}

int32_t SampleEditorModule::clampFrame(int64_t frame) const
{
    const int32_t frames = currentFrames();
    if (frames <= 0)
        return 0;
    return int32_t(std::clamp<int64_t>(frame, 0, frames - 1));
}

int32_t SampleEditorModule::frameAtPixel(int32_t x) const
{
    const BZone* z = currentZone();
    const int32_t zoom = z ? std::max(z->editorState.zoomScaleX, 1) : 1;
    return clampFrame(int64_t(frameOfPixel(x, zoom)));
}

// --- Build ------------------------------------------------------------------------------------------

void SampleEditorModule::buildForm()
{
    if (isOpen())
        return;
    InstEditModule::buildForm();
    QV::QGL::Control* found = nullptr;
    setFrameControl(0, findControl(found, kLeftFrameLabel));
    setFrameControl(1, findControl(found, kRightFrameLabel));
    waveHost_ = dynamic_cast<WaveFormSubFormCtrl*>(bindControl(found, kWaveHost));
    bindWaveFormForm();
    bindLoopEditor();
    waveFrame_ = findControl(found, kWaveFrameLabel);
    sizeLabel_ = findControl(found, kSizeLabel);
    for (int32_t id : {kRubberBandSwitch, kJumpToStartSwitch, kJumpToEndSwitch, kJumpToLoopStartSwitch,
                       kJumpToLoopEndSwitch, kZoomOnLoopSwitch, kFollowPlaybackSwitch, kSampleStartEdit,
                       kSampleEndEdit, kStartModEdit, kPreviousSampleSwitch, kNextSampleSwitch, kSnapMenu,
                       kCommandMenu, kStopSwitch, kLoopSwitch, kPlaySwitch, kAutoPrelistenSwitch,
                       kExternalEditorSwitch, kSensitivityOverlay, kZoneEnvelopeEditor, kEnvelopeTransport,
                       kSelection, kCloseSwitch})
        bindControl(found, id);
    // The program's writes reach the three edits also while the user edits
    // one of them.
    for (int32_t id : {kSampleStartEdit, kSampleEndEdit, kStartModEdit})
        if (ValueEditEx* edit = valueEdit(id)) {
            edit->setIntRange("", 0.0, 0.0, 1.0f);
            edit->setValueFormat("%d");
            if (BasicValueEditSubForm* form = edit->editForm())
                form->forceWrite = true;
        }
    // The overlays read the shown zone through the panel.
    const auto engineOf = [](void* panel) -> BEngine* { return static_cast<SampleEditorModule*>(panel)->engine(); };
    const auto addressOf = [](void* panel) -> int32_t {
        return static_cast<SampleEditorModule*>(panel)->instrumentAddress();
    };
    if (auto* selection = dynamic_cast<SelectionCtrl*>(lookup(kSelection)))
        selection->binding = SampleViewBinding{this, engineOf, addressOf};
    if (auto* envelope = dynamic_cast<ZLEnvEditor*>(lookup(kZoneEnvelopeEditor))) {
        envelope->setLoopBar(dynamic_cast<ZoneEnvTransport*>(lookup(kEnvelopeTransport)));
        envelope->setEngine(engine(), instrumentAddress());
    }
    if (auto* bar = dynamic_cast<ZoneEnvTransport*>(lookup(kEnvelopeTransport)))
        bar->setEngine(engine(), instrumentAddress());
    if (waveHost_) {
        layout_[0] = width() - waveHost_->rect().right;
        layout_[1] = waveHost_->rect().left;
        layout_[2] = height() - waveHost_->rect().bottom;
    }
    if (waveFrame_) {
        layout_[3] = width() - waveFrame_->rect().right;
        layout_[4] = height() - waveFrame_->rect().bottom;
    }
    if (QV::QGL::Control* pages = lookup(kLoopEditor))
        layout_[5] = height() - pages->rect().top;
    built_ = true;
    layoutEditor();
}

void SampleEditorModule::bindWaveFormForm()
{
    if (!waveHost_)
        return;
    waveHost_->owner = this;
    if (WaveFormForm* wave = waveForm()) {
        wave->setOwner(this);
        wave->setSize(waveHost_->width(), waveHost_->height());
    }
}

void SampleEditorModule::bindLoopEditor()
{
    // The loop editor's pages reach the panel through the control's owner
    // (its own unit); a form without one shows the wave alone.
    if (QV::QGL::Control* c = lookup(kLoopEditor)) {
        c->addListener(this);
        if (auto* pages = dynamic_cast<LoopEditSubFormCtrl*>(c))
            pages->setOwner(this);
    }
}

void SampleEditorModule::setSize(int32_t width, int32_t height)
{
    InstEditModule::setSize(width, height);
    if (!built_)
        return;
    // A resized editor fits the sample anew.
    clearZoomFit();
    layoutEditor();
}

void SampleEditorModule::layoutEditor()
{
    if (!built_)
        return;
    const int32_t w = width(), h = height();
    if (waveHost_) {
        QV::GP::Rect r = waveHost_->rect();
        r.left = layout_[1];
        r.right = std::max(r.left, w - layout_[0]);
        r.bottom = std::max(r.top, h - layout_[2]);
        if (!(r == waveHost_->rect()))
            waveHost_->setRect(r);
    }
    if (waveFrame_) {
        QV::GP::Rect r = waveFrame_->rect();
        r.right = std::max(r.left, w - layout_[3]);
        r.bottom = std::max(r.top, h - layout_[4]);
        if (!(r == waveFrame_->rect()))
            waveFrame_->setRect(r);
    }
    // The overlays lie over the wave display's visible pane, below the time
    // scale and the marker strip.
    if (waveHost_) {
        const WaveFormForm* wave = waveForm();
        const QV::GP::Rect host = waveHost_->rect();
        const int32_t top = host.top + WaveFormForm::kTimeScaleHeight + WaveFormForm::kMarkerStrip;
        const int32_t right = host.left + (wave ? wave->viewWidth() : host.width());
        const int32_t bottom = std::max(top, host.top + (wave ? wave->viewHeight() : host.height()));
        const QV::GP::Rect pane{host.left, top, std::max(host.left, right), bottom};
        for (int32_t id : {kSensitivityOverlay, kZoneEnvelopeEditor, kSelection})
            if (QV::QGL::Control* c = lookup(id); c && !(c->rect() == pane))
                c->setRect(pane);
        if (QV::QGL::Control* bar = lookup(kEnvelopeTransport)) {
            QV::GP::Rect r = bar->rect();
            const int32_t barHeight = std::max(r.height(), 1);
            r = {pane.left, host.top + WaveFormForm::kTimeScaleHeight + 1, pane.right,
                 host.top + WaveFormForm::kTimeScaleHeight + 1 + barHeight};
            if (!(r == bar->rect()))
                bar->setRect(r);
        }
    }
    // The size label and the close switch keep their right and bottom
    // margins; the pages their bottom margin.
    if (QV::QGL::Control* pages = lookup(kLoopEditor)) {
        QV::GP::Rect r = pages->rect();
        const int32_t top = h - layout_[5];
        r = {r.left, top, r.right, top + r.height()};
        if (!(r == pages->rect()))
            pages->setRect(r);
    }
}

void SampleEditorModule::prepareForPopup()
{
    for (const std::unique_ptr<QV::QGL::Control>& c : controls())
        if (c) {
            QV::GP::Rect r = c->rect();
            r.left -= kPopupShift;
            r.right -= kPopupShift;
            c->setRect(r);
        }
    layout_[1] -= kPopupShift;
    layout_[0] -= kPopupShift;
    layout_[3] -= kPopupShift;
    layout_[0] = std::max(layout_[0], 0);
    layout_[3] = std::max(layout_[3], 0);
    setBackgroundMode(kBackgroundPicture);
    setBackgroundPicture(kPopupBackgroundPicture);
    for (int32_t id : {kBottomFrameLabel, kRightFrameLabel, kLeftFrameLabel, kCloseSwitch, kTitleLabel, kTitleLabel2})
        QV::QGL::showControl(lookup(id), false);
    inPopup_ = true;
    layoutEditor();
}

// --- Refresh ----------------------------------------------------------------------------------------

void SampleEditorModule::refresh()
{
    if (!canRefreshNow())
        return;
    if (inPopup_ && host() && (host()->width() != width() || host()->height() != height()))
        setSize(host()->width(), host()->height());
    if (QV::QGL::SwitchControl* s = switchAt(kFollowPlaybackSwitch))
        s->setValue(gPreferences.playbackAutoScroll ? 1 : 0);
    const BProgram* p = program();
    const bool seamView = p && p->editor.loopSeamView;
    if (QV::QGL::SwitchControl* band = switchAt(kRubberBandSwitch))
        band->setEnabled(!seamView);
    refreshLoopEditor();
    refreshSampleValueEdits(nullptr);
    refreshSnapMenu();
    refreshCommandMenu();
    refreshSliceOverlay();
    layoutEditor();
    for (int32_t id : {kSampleNameLabel, kBitsLabel, kRateLabel, kLengthLabel})
        if (QV::QGL::LabelControl* l = labelAt(id))
            l->setText(kNoValueText);
    const BZone* z = currentZone();
    const bool rubberBand = switchOn(kRubberBandSwitch);
    if (z) {
        const int32_t page = z->editorState.curEditorTab;
        auto* envelope = dynamic_cast<ZLEnvEditor*>(lookup(kZoneEnvelopeEditor));
        if (envelope) {
            envelope->setEngine(engine(), instrumentAddress());
            QV::QGL::showControl(envelope, page == kZoneEnvelopePage);
            envelope->setEnabled(page == kZoneEnvelopePage && !rubberBand);
        }
        if (auto* selection = dynamic_cast<SelectionCtrl*>(lookup(kSelection))) {
            const bool envelopes = page == kZoneEnvelopePage;
            selection->fillColour = envelopes ? kEnvelopeSelectionFill : kSelectionFill;
            selection->cursorColour = envelopes ? kEnvelopeSelectionFrame : kSelectionFrame;
            const bool visible = page == kZoneEnvelopePage || page == kSampleEditPage;
            QV::QGL::showControl(selection, visible);
            selection->setEnabled(visible && !rubberBand && !(envelope && envelope->drawMode()));
        }
        if (z->sample) {
            const BSamplePoolItem& s = *z->sample;
            if (QV::QGL::LabelControl* l = labelAt(kSampleNameLabel))
                l->setTextString(sampleLeafName(s.path));
            if (QV::QGL::LabelControl* l = labelAt(kBitsLabel))
                l->setTextString(std::to_string(sampleFormatBits(s.playback.formatCode)));
            if (QV::QGL::LabelControl* l = labelAt(kRateLabel))
                l->setTextString(std::to_string(int32_t(s.playback.sampleRate)));
            if (QV::QGL::LabelControl* l = labelAt(kLengthLabel))
                l->setTextString(durationText(s.playback.frameCount, int32_t(s.playback.sampleRate)));
        }
        refreshEnvelopeTools();
    } else {
        for (int32_t id : {kZoneEnvelopeEditor, kSelection, kSensitivityOverlay})
            QV::QGL::showControl(lookup(id), false);
    }
    if (WaveFormForm* wave = waveForm())
        wave->refreshFromZone();
    if (waveHost_)
        waveHost_->invalidate();
}

std::string SampleEditorModule::durationText(int64_t frames, int32_t rate)
{
    if (rate <= 0 || frames < 0)
        return kNoValueText;
    const float seconds = float(frames) / float(rate);
    char text[48];
    if (seconds < 0.5f) {
        std::snprintf(text, sizeof text, "%.1fms", double(seconds * 1000.0f));
    } else if (seconds < 60.0f) {
        std::snprintf(text, sizeof text, "%.2fs", double(seconds));
    } else {
        const auto minutes = int32_t(seconds / 60.0f);
        std::snprintf(text, sizeof text, "%dm%.1fs", minutes, double(seconds - float(minutes) * 60.0f));
    }
    return text;
}

void SampleEditorModule::refreshLoopEditor()
{
    // The pages refresh with the loop editor's own control.
    if (auto* pages = dynamic_cast<SESubFormBaseCtrl*>(lookup(kLoopEditor)))
        pages->refreshTab();
    else if (QV::QGL::Control* c = lookup(kLoopEditor))
        c->invalidate();
}

void SampleEditorModule::refreshSampleValueEdits(const QV::QGL::Control* edited)
{
    const BZone* z = currentZone();
    ValueEditEx* edits[3] = {valueEdit(kSampleStartEdit), valueEdit(kSampleEndEdit), valueEdit(kStartModEdit)};
    if (!z || !z->sample) {
        for (ValueEditEx* edit : edits)
            if (edit)
                if (ValueEditField* field = edit->valueField())
                    field->setUndefined(true);
        return;
    }
    if (WaveFormForm* wave = waveForm())
        wave->placeHandles();
    if (z->editorState.curEditorTab == kSampleEditPage)
        return;
    const int32_t frames = std::max(z->sample->playback.frameCount, 0);
    const int32_t values[3] = {z->sampleStartWork, frames + z->sampleEndWork, z->sampleStartModRangeWork};
    for (int32_t i = 0; i < 3; ++i) {
        ValueEditEx* edit = edits[i];
        if (!edit || edit == edited)
            continue;
        if (ValueEditField* field = edit->valueField())
            field->setUndefined(false);
        edit->setRange(0.0, double(frames));
        edit->setValue(double(values[i]));
    }
}

void SampleEditorModule::refreshSnapMenu()
{
    auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(menuAt(kSnapMenu));
    if (!menu)
        return;
    QV::QGL::PopupMenu& m = menu->model();
    m.clear(true);
    const BZone* z = currentZone();
    if (!z) {
        m.addItem(kNoZoneText, nullptr, -1);
        return;
    }
    const int32_t zero = m.addItem("snap loop to zero crossing  ", nullptr, kSnapZeroEntry);
    const int32_t value = m.addItem("snap loop to value crossing  ", nullptr, kSnapValueEntry);
    const int32_t mode = z->editorState.loopSnapMode;
    m.setItemState(zero, mode == BZoneEditorState::kLoopSnapZero ? QV::QGL::PopupMenuItem::kChecked
                                                                   : QV::QGL::PopupMenuItem::kUnchecked);
    m.setItemState(value, mode == BZoneEditorState::kLoopSnapMatch ? QV::QGL::PopupMenuItem::kChecked
                                                                     : QV::QGL::PopupMenuItem::kUnchecked);
}

void SampleEditorModule::refreshCommandMenu()
{
    auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(menuAt(kCommandMenu));
    if (!menu)
        return;
    QV::QGL::PopupMenu& m = menu->model();
    m.clear(true);
    const BZone* z = currentZone();
    if (!z) {
        m.addItem(kNoZoneText, nullptr, -1);
        return;
    }
    if (z->editorState.curEditorTab == kSampleEditPage)
        return;
    if (z->editorState.selectedLoopIdx >= 0 && z->editorState.selectedLoopIdx < 8) {
        m.addItem("find loop end (short)  ", nullptr, kFindLoopEndShortEntry);
        m.addItem("find loop end (long)  ", nullptr, kFindLoopEndLongEntry);
        m.addSeparator();
    }
    m.addItem("restore loops from sample  ", nullptr, kRestoreLoopsEntry);
    auto sub = std::make_unique<QV::QGL::PopupMenu>();
    sub->addItem("restore loops from samples  ", nullptr, kRestoreAllLoopsEntry);
    sub->addItem("copy current zone's loop settings  ", nullptr, kCopyLoopsEntry);
    sub->addItem("copy current sample-start settings  ", nullptr, kCopyStartEntry);
    sub->addItem("copy current start-mod settings  ", nullptr, kCopyStartModEntry);
    sub->addItem("adjust loop starts - 1  ", nullptr, kLoopStartsDownEntry);
    sub->addItem("adjust loop starts + 1  ", nullptr, kLoopStartsUpEntry);
    sub->addItem("adjust loop ends - 1  ", nullptr, kLoopEndsDownEntry);
    sub->addItem("adjust loop ends + 1  ", nullptr, kLoopEndsUpEntry);
    sub->addSeparator();
    sub->addItem("DC removal  ", nullptr, kDcRemovalEntry);
    const int32_t index = m.addItem("to all selected zones  ", nullptr, kAllZonesMenu);
    m.setSubMenu(index, std::move(sub));
}

void SampleEditorModule::refreshEnvelopeTools()
{
    const BZone* z = currentZone();
    bool pen = false;
    if (z && z->editorState.curEditorTab == kZoneEnvelopePage) {
        const int32_t slot = z->editorState.zleIdxDisplayed;
        if (slot >= 0 && slot < 16 && (z->editorState.penToolMask & (1u << slot)) != 0)
            if (BEngine* e = engine())
                pen = e->zoneEnvelopeModulator(instrumentAddress(), currentZoneIndex(), slot) >= 0;
    }
    const bool rubberBand = switchOn(kRubberBandSwitch);
    if (QV::QGL::Control* selection = lookup(kSelection)) {
        selection->setEnabled(!pen && !rubberBand);
        if (pen)
            QV::QGL::showControl(selection, false);
        selection->invalidate();
    }
    if (auto* envelope = dynamic_cast<ZLEnvEditor*>(lookup(kZoneEnvelopeEditor))) {
        envelope->setDrawMode(pen);
        envelope->invalidate();
    }
    if (QV::QGL::Control* bar = lookup(kEnvelopeTransport))
        bar->setEnabled(!pen);
}

void SampleEditorModule::refreshSliceOverlay()
{
    auto* overlay = dynamic_cast<SliceSensOverlay*>(lookup(kSensitivityOverlay));
    if (!overlay)
        return;
    const BZone* z = currentZone();
    const bool automatic = z && z->gridMode == BZone::kGridModeAuto;
    QV::QGL::showControl(overlay, automatic);
    overlay->setEnabled(automatic);
    if (automatic)
        overlay->setValue(z->slicerSens);
}

void SampleEditorModule::clearZoomFit()
{
    if (BZone* z = currentZone())
        z->editorState.zoomFitted = false;
}

void SampleEditorModule::leaveEditMode()
{
    clearZoomFit();
    notifyChange();
    if (WaveFormForm* wave = waveForm())
        wave->setBackgroundColour(kNormalBackground);
}

int32_t SampleEditorModule::enterEditMode()
{
    if (!currentZone())
        return -1;
    if (WaveFormForm* wave = waveForm())
        wave->setBackgroundColour(kEditModeBackground);
    return 0;
}

// --- Notices ----------------------------------------------------------------------------------------

void SampleEditorModule::notifyChange() { queueChange(nullptr, true); }

void SampleEditorModule::reportChange(int32_t code, int32_t loop)
{
    int32_t address = -1, zone = -1;
    if (BEngine* e = zoneEngine(address, zone))
        e->instrumentChanged(address, code, zone, loop);
}

// --- Stubs filled by later steps --------------------------------------------------------------------

bool SampleEditorModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    (void)controlId;
    (void)code;
    (void)data;
    return false;
}

bool SampleEditorModule::handleEvent(int32_t code, intptr_t data) { return InstEditModule::handleEvent(code, data); }

void SampleEditorModule::sliceAction(int32_t action, int32_t slice, intptr_t event)
{
    (void)event;
    sliceCommand(action, slice);
}

void SampleEditorModule::loopAction(int32_t loop, intptr_t event)
{
    (void)event;
    selectLoop(loop);
}

void SampleEditorModule::toggleLoopPreview(int32_t loop)
{
    (void)loop;
    togglePrelisten();
}

void SampleEditorModule::selectLoop(int32_t) {}
void SampleEditorModule::deactivateLoops(int32_t) {}
void SampleEditorModule::setLoopMode(int32_t, int32_t, bool) {}
void SampleEditorModule::setCurrentLoopMode(int32_t, bool) {}
bool SampleEditorModule::isLoopActive(int32_t) const { return false; }
void SampleEditorModule::setLoopStart(int32_t, bool, bool) {}
void SampleEditorModule::setLoopEnd(int32_t, bool, bool) {}
void SampleEditorModule::setLoopCount(int32_t, bool) {}
void SampleEditorModule::setLoopTune(float, bool) {}
void SampleEditorModule::setLoopCrossfade(int32_t, bool) {}
void SampleEditorModule::toggleLoopEditView() {}
void SampleEditorModule::setSampleStart(int32_t, bool) {}
void SampleEditorModule::setSampleEnd(int32_t, bool) {}
void SampleEditorModule::setStartModRange(int32_t, bool) {}
void SampleEditorModule::toggleSnapMode(int32_t) {}
void SampleEditorModule::setSliceSensitivity(float, bool) {}
int32_t SampleEditorModule::setGridMode(int32_t) { return -1; }
void SampleEditorModule::setZoneTempo(float, bool) {}
void SampleEditorModule::dragTempo(int32_t) {}
void SampleEditorModule::runCommand(int32_t) {}
void SampleEditorModule::jumpTo(int32_t) {}
void SampleEditorModule::editExternally() {}
void SampleEditorModule::sliceCommand(int32_t, int32_t) {}
void SampleEditorModule::clearSliceMarkers() {}
void SampleEditorModule::autoPrelisten(int32_t) {}
void SampleEditorModule::startPrelisten(int32_t, int32_t) {}
void SampleEditorModule::togglePrelisten() {}
void SampleEditorModule::updateTransport() {}
void SampleEditorModule::closeEditor() {}
void SampleEditorModule::showMappingEditor() {}
void SampleEditorModule::stepZone(bool) {}
bool SampleEditorModule::sampleEditCommand(int32_t) { return false; }
bool SampleEditorModule::transformSelection(int32_t) { return false; }
bool SampleEditorModule::stepEditHistory(int32_t) { return false; }
void SampleEditorModule::setSelectionStart(double) {}
void SampleEditorModule::setSelectionLength(double) {}
void SampleEditorModule::setSelectionEnd(double) {}
bool SampleEditorModule::checkEditable() { return false; }
