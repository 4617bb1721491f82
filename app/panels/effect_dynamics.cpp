/*
 * Runs the compressor panel and the three panels whose meters show what the engine reports:
 * limiter, feedback compressor and bus compressor. Building a meter panel registers an engine-side
 * collector under a key made from the panel's place, and a refresh of the visible panel compares
 * that key with the present place. Timer ticks and label marks use the registered key rather than
 * the present place, so registration has to come before either. The subclasses supply the
 * collector kind, the control ids and, where needed, their own mapping from reading to meter
 * level.
 */
#include "app/panels/effect_dynamics.h"

#include "engine/model/engine.h"
#include "engine/render/fx_data_collector.h"
#include "engine/render/meter_attach.h"
#include "ui/controls/level_meter.h"
#include "ui/toolkit/label_control.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Instrument addresses end here; the output section's strips follow.
constexpr int32_t kLastInstrumentAddress = 8191;

// Hiding and disabling go together, so a hidden control is also switched off. A null control is
// skipped, which lets callers pass a findControl() result unchecked.
void showAndEnable(QV::QGL::Control* control, bool on)
{
    if (!control)
        return;
    QV::QGL::showControl(control, on);
    control->setEnabled(on);
}

} // namespace

// --- The compressor ----------------------------------------------------------------------------

CompModuleBase::CompModuleBase() : AmpEffectModule(kEffectType, "Compressor") {}

void CompModuleBase::buildForm()
{
    if (isOpen())
        return;
    AmpEffectModule::buildForm();
    // The last number of the "pro" entry has to stay equal to kProMode, since showStereoLink()
    // compares the mode parameter with that constant.
    static constexpr FxMenuEntry kModes[] = {{"classic", nullptr, 0}, {"enhanced", nullptr, 1}, {"pro", nullptr, 2}};
    fillChoiceMenu(kModeMenu, kModes);
}

// Decides from the mode parameter, not from the menu, so a refresh and a menu pick share one path:
// modes 0 and 1 show the link and its label, mode 2 hides both.
void CompModuleBase::showStereoLink()
{
    const bool shown = readPlainParameter(kModeTag).asInt() != kProMode;
    showAndEnable(Form::findControl(kStereoLinkSwitch), shown);
    showAndEnable(Form::findControl(kStereoLinkLabel), shown);
}

void CompModuleBase::refreshOwn() { showStereoLink(); }

// Updates the stereo link at once after a mode pick. The parameter must already hold the new mode
// here, because showStereoLink() reads it back.
void CompModuleBase::onControlWritten(int32_t id, intptr_t data)
{
    (void)data;
    if (id == kModeMenu)
        showStereoLink();
}

// A failed allocation gives null instead of an exception, here and in the other create() functions
// of the panels below, so the caller has to test the result.
QV::QGL::Form* CompModuleGroup::create() { return new (std::nothrow) CompModuleGroup; }
QV::QGL::Form* CompModuleInst::create() { return new (std::nothrow) CompModuleInst; }

// --- The meter panels -------------------------------------------------------------------------

MeterEffectModule::MeterEffectModule(int32_t type, const char* presetName, int32_t kind, int32_t markLabel,
                                     int32_t sideChainSwitch)
    : AmpEffectModule(type, presetName), kind_(kind), markLabel_(markLabel), sideChainSwitch_(sideChainSwitch),
      collector_(kind)
{
}

MeterEffectModule::~MeterEffectModule() { collector_.release(engine()); }

// A panel without an address or without a slot gets the empty key, -1 in all four fields; a key is
// never half filled, so testing the address alone is enough elsewhere.
FxMeterKey fxMeterKeyOf(const EffectBaseModule& panel)
{
    FxMeterKey key;
    const int32_t address = panel.instrumentAddress();
    if (address < 0 || panel.moduleIndex() < 0)
        return key;
    key.address = address;
    key.group = panel.groupIndex();
    const int32_t at = panel.column();
    // With the first bus column at 3, column 5 gives bus 2, while column 2 lies before the buses
    // and gives -1.
    key.bus = at >= InstEditModule::kFirstBusColumn ? at - InstEditModule::kFirstBusColumn : -1;
    key.slot = panel.moduleIndex();
    return key;
}

FxMeterKey MeterEffectModule::currentKey() const { return fxMeterKeyOf(*this); }

// Releasing first means at most one collector is held, even when the same key is attached twice.
// An empty key therefore ends with nothing registered.
void FxMeterRegistration::attach(BEngine& engine, const FxMeterKey& key)
{
    release(&engine);
    if (key.address < 0)
        return;
    key_ = key;
    switch (kind_) {
    case kFXTypeLimiter:
        attachLimiterMeter(engine, key.address, key.group, key.bus, key.slot);
        break;
    case kFXTypeFeedbackCompressor:
        attachFeedbackCompMeter(engine, key.address, key.group, key.bus, key.slot);
        break;
    case kFXTypeBusCompressor:
        attachBusCompMeter(engine, key.address, key.group, key.bus, key.slot);
        break;
    case kFXTypeSendLevels:
        attachSendLevelsMeter(engine, key.address, key.group, key.bus, key.slot);
        break;
    case kFXTypeSurroundPanner:
        attachSurroundPannerMeter(engine, key.address, key.group, key.bus, key.slot);
        break;
    default:
        // Nothing was registered for this kind, so the key set above is taken back; otherwise
        // release() would try to return a collector that was never attached.
        key_ = {};
        break;
    }
}

void FxMeterRegistration::keep(BEngine& engine, const FxMeterKey& key)
{
    // The output section binds the engine's own collectors, which no
    // instrument holds.
    const bool lost = key_.address >= 0 && key_.address < kOutputSectionAddress &&
                      !findMeterCollector(engine, key_.address, key_.group, key_.bus, key_.slot, kind_);
    // Two empty keys compare equal and an empty key is never lost, so a panel without a place does
    // nothing here. When the key is unchanged but the collector is gone, attach() registers the
    // same place again.
    if (key != key_ || lost)
        attach(engine, key);
}

// Without an engine the key is only cleared. A second call finds address -1 and does not reach the
// engine, so the destructor can follow an earlier release.
void FxMeterRegistration::release(BEngine* engine)
{
    // Once per registration: the key is cleared with it.
    if (engine && key_.address >= 0)
        releaseMeterCollector(*engine, key_.address, key_.group, key_.bus, key_.slot, kind_);
    key_ = {};
}

void MeterEffectModule::buildForm()
{
    if (isOpen())
        return;
    AmpEffectModule::buildForm();
    meter_ = dynamic_cast<LevelMeter2*>(Form::findControl(kMeter));
    if (meter_)
        meter_->setInsets(0, 0);
    // A side chain is fed by another chain of the instrument: a group slot
    // or the output section has none to offer.
    if (sideChainSwitch_ >= 0) {
        const int32_t address = instrumentAddress();
        if (groupIndex() >= 0 || address < 0 || address > kLastInstrumentAddress)
            showAndEnable(Form::findControl(sideChainSwitch_), false);
    }
    // A panel built without an engine keeps the empty key; the first refresh that has one
    // registers it through keep(), because the keys then differ.
    if (!engine())
        return;
    // A form opened again keeps one registration.
    collector_.attach(*engine(), currentKey());
    applyMarks();
}

// The empty key also has group -1, so a panel with nothing registered shows the instrument frame.
void MeterEffectModule::applyMarks()
{
    if (auto* mark = dynamic_cast<QV::QGL::LabelControl*>(Form::findControl(markLabel_)))
        mark->setFrame(meterKey().group < 0 ? 1 : 0);
}

// The collector moves before the common refresh. A hidden panel leaves its old registration in
// place until it is refreshed while visible.
void MeterEffectModule::refresh()
{
    // A panel re-pointed to another place takes its collector along.
    if (isVisible() && isOpen() && engine())
        collector_.keep(*engine(), currentKey());
    EffectBaseModule::refresh();
}

// Default mapping, for readings that already run from 0 to 1; a reading of 1.3 shows as a full
// meter.
float MeterEffectModule::meterLevel(float reading) const { return std::clamp(reading, 0.0f, 1.0f); }

// The tick is passed on to the base class as well, so its own timer work still runs. With no meter
// control, engine or registered place, the meter is left as it was.
bool MeterEffectModule::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent && meter_)
        if (const BEngine* e = engine(); e && meterKey().address >= 0) {
            const FxMeterKey& key = meterKey();
            float reading = 0.0f;
            switch (kind_) {
            case kFXTypeLimiter:
                reading = e->limiterGainReduction(key.address, key.group, key.bus, key.slot);
                break;
            case kFXTypeFeedbackCompressor:
                reading = e->fbCompGainReduction(key.address, key.group, key.bus, key.slot);
                break;
            case kFXTypeBusCompressor:
                reading = e->busCompGainReduction(key.address, key.group, key.bus, key.slot);
                break;
            default:
                break;
            }
            meter_->setTarget(meterLevel(reading));
        }
    return EffectBaseModule::handleEvent(code, data);
}

void MeterEffectModule::onControlWritten(int32_t id, intptr_t data)
{
    (void)data;
    // The instrument's send levels panels re-map their knobs to the side
    // chains in use.
    if (id == sideChainSwitch_ && sideChainSwitch_ >= 0) {
        const ChangeRecord record{instrumentAddress(), 0};
        queueChange(&record, false);
    }
}

// --- The limiter ------------------------------------------------------------------------------

LimiterModuleBase::LimiterModuleBase() : MeterEffectModule(kEffectType, "Limiter", kFXTypeLimiter, kMarkLabel, -1) {}

// Halves the level for each 6 dB of reduction: 0 dB gives 1, -6 dB gives 0.5 and -12 dB gives
// 0.25. Readings above 0 count as 0 dB, a full meter.
float LimiterModuleBase::meterLevel(float reading) const
{
    return std::clamp(std::exp2(std::min(reading, 0.0f) / 6.0f), 0.0f, 1.0f);
}

// The caption's font follows the same group test as the mark, so both agree on which kind of panel
// is shown.
void LimiterModuleBase::applyMarks()
{
    MeterEffectModule::applyMarks();
    if (auto* caption = dynamic_cast<QV::QGL::LabelControl*>(Form::findControl(kCaptionLabel)))
        caption->setFont(meterKey().group < 0 ? kInstrumentFont : kGroupFont);
}

QV::QGL::Form* LimiterModuleGroup::create() { return new (std::nothrow) LimiterModuleGroup; }
QV::QGL::Form* LimiterModuleInst::create() { return new (std::nothrow) LimiterModuleInst; }

// --- The feedback compressor ------------------------------------------------------------------

FBCompModuleBase::FBCompModuleBase()
    : MeterEffectModule(kEffectType, "Feedback Compressor", kFXTypeFeedbackCompressor, kMarkLabel, kSideChainSwitch)
{
}

QV::QGL::Form* FBCompModuleGroup::create() { return new (std::nothrow) FBCompModuleGroup; }
QV::QGL::Form* FBCompModuleInst::create() { return new (std::nothrow) FBCompModuleInst; }

// --- The bus compressor -----------------------------------------------------------------------

SSLGBusCompModuleBase::SSLGBusCompModuleBase()
    : MeterEffectModule(kEffectType, "Kalvo Bus Comp", kFXTypeBusCompressor, kMarkLabel, kSideChainSwitch)
{
}

// The core's meter is its reduction in bels of amplitude (0 .. 1, 20 dB
// filling the meter): the meter shows it as it is.
float SSLGBusCompModuleBase::meterLevel(float reading) const { return reading; }

QV::QGL::Form* SSLGBusCompModuleGroup::create() { return new (std::nothrow) SSLGBusCompModuleGroup; }
QV::QGL::Form* SSLGBusCompModuleInst::create() { return new (std::nothrow) SSLGBusCompModuleInst; }
