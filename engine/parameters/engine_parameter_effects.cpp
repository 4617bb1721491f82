// The effect-slot tags of the parameter getter: the described insert- and
// send-effect tags (the slot's class and the filter's type guard each
// parameter) and the raw fields of every sub-block, which a slot keeps
// whatever its class.
#include "engine/parameters/cutoff_display.h"
#include "engine/parameters/engine_parameter_read.h"
#include "engine/parameters/par_value_formatters.h"
#include "engine/model/engine.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <algorithm>

namespace parread {
namespace {

// The class an insert-effect tag asks of its slot: 0 for the head's tags
// (any class), -1 for a tag that is not an insert-effect tag here.
int32_t insertTagClass(BParTag tag, bool groupPath) noexcept
{
    if (tag == 16 || tag == 17)
        return 0;
    if ((tag >= 20 && tag <= 22) || (tag >= 24 && tag <= 34) || tag == 37 || (tag >= 40 && tag <= 42) ||
        (tag >= 45 && tag <= 53) || tag == 56 || tag == 57)
        return BParFX::kFilter;
    if (tag == 61 || tag == 62)
        return groupPath ? BParFX::kMorphFilter : -1;
    struct Range {
        BParTag first, last;
        int32_t cls;
    };
    static constexpr Range kRanges[] = {
        {65, 66, BParFX::kDistortion},   {69, 73, BParFX::kZeduzuvi},      {76, 81, BParFX::kRotator},
        {84, 87, BParFX::kTwang},        {90, 95, BParFX::kJump},          {98, 105, BParFX::kZaz51},
        {108, 114, BParFX::kACBox},      {117, 124, BParFX::kHotSolo},     {127, 130, BParFX::kCabinet},
        {133, 136, BParFX::kLoFi},       {139, 140, BParFX::kStereoSpread}, {143, 143, BParFX::kShaper},
        {146, 149, BParFX::kCompressor}, {152, 154, BParFX::kTape},        {157, 159, BParFX::kTrans},
        {162, 168, BParFX::kFBComp},     {171, 180, BParFX::kSSLGEQ},      {183, 188, BParFX::kSSLGBusComp},
        {238, 238, BParFX::kSSLGBusComp}, {191, 192, BParFX::kLimiter},    {195, 201, BParFX::kSurroundPanner},
        {204, 211, BParFX::kSendLevels}, {213, 220, BParFX::kSendLevels},  {237, 237, BParFX::kSendLevels},
    };
    for (const Range& range : kRanges)
        if (tag >= range.first && tag <= range.last)
            return range.cls;
    // The combined level and the side-chain levels to the buses have no
    // reading on an instrument's chains.
    if (tag == 212 || (tag >= 221 && tag <= 236))
        return groupPath ? BParFX::kSendLevels : -1;
    return -1;
}

// The filter types a filter tag reads on.
bool filterTypeFits(BParTag tag, int32_t f) noexcept
{
    if (tag == 20 || tag == 21)
        return f >= 2 && f <= 83;
    if (tag == 22)
        return (f >= 22 && f <= 33) || (f >= 62 && f <= 63);
    if (tag >= 24 && tag <= 34)
        return f == 19;
    if (tag == 37)
        return f >= 57 && f <= 59;
    if (tag >= 40 && tag <= 42)
        return f >= 66 && f <= 67;
    if (tag >= 45 && tag <= 53)
        return f >= 86 && f <= 88;
    if (tag == 56 || tag == 57)
        return f == 82;
    return true;
}

// The stored value of an insert-effect tag whose class guard holds, with its
// tempo-sync companion where it has one.
float insertFieldValue(const BParFX& fx, BParTag tag) noexcept
{
    const BParFXFilter& f = fx.filter;
    switch (tag) {
    case 16: return fx.outLevel;
    case 17: return fx.runtimeValues[0];
    case 20: return f.cutoff;
    case 21: return f.resonance;
    case 22: return f.gain;
    case 24: return f.shiftB;
    case 25: return f.shiftC;
    case 26: return f.resB;
    case 27: return f.resC;
    case 28: return f.typeA;
    case 29: return f.typeB;
    case 30: return f.typeC;
    case 31: return f.bypA;
    case 32: return f.bypB;
    case 33: return f.bypC;
    case 34: return f.versatileGain;
    case 37: return f.bandwidth;
    case 40: return f.talk;
    case 41: return f.sharp;
    case 42: return f.size;
    case 56: return f.lpCutoff;
    case 57: return f.hpCutoff;
    case 61: return fx.dyx.morph;
    case 62: return fx.dyx.dry;
    case 65: return fx.distortion.drive;
    case 66: return fx.distortion.damping;
    case 69: return fx.zeduzuvi.tone;
    case 70: return fx.zeduzuvi.drive;
    case 71: return fx.zeduzuvi.bass;
    case 72: return fx.zeduzuvi.bright;
    case 73: return fx.zeduzuvi.mix;
    case 76: return fx.rotator.speed;
    case 77: return fx.rotator.balance;
    case 78: return fx.rotator.accelHi;
    case 79: return fx.rotator.accelLo;
    case 80: return fx.rotator.distance;
    case 81: return fx.rotator.mix;
    case 84: return fx.twang.volume;
    case 85: return fx.twang.treble;
    case 86: return fx.twang.mid;
    case 87: return fx.twang.bass;
    case 90: return fx.jump.preamp;
    case 91: return fx.jump.master;
    case 92: return fx.jump.presence;
    case 93: return fx.jump.treble;
    case 94: return fx.jump.mid;
    case 95: return fx.jump.bass;
    case 98: return fx.zaz51.rhythm;
    case 99: return fx.zaz51.lead;
    case 100: return fx.zaz51.bass;
    case 101: return fx.zaz51.mid;
    case 102: return fx.zaz51.treble;
    case 103: return fx.zaz51.postGain;
    case 104: return fx.zaz51.resonance;
    case 105: return fx.zaz51.presence;
    case 108: return fx.acBox.normalVolume;
    case 109: return fx.acBox.brilliantVolume;
    case 110: return fx.acBox.bass;
    case 111: return fx.acBox.treble;
    case 112: return fx.acBox.toneCut;
    case 113: return fx.acBox.tremoloSpeed;
    case 114: return fx.acBox.tremoloDepth;
    case 117: return fx.hotSolo.normalPreamp;
    case 118: return fx.hotSolo.overdrivePreamp;
    case 119: return fx.hotSolo.master;
    case 120: return fx.hotSolo.presence;
    case 121: return fx.hotSolo.depth;
    case 122: return fx.hotSolo.treble;
    case 123: return fx.hotSolo.mid;
    case 124: return fx.hotSolo.bass;
    case 127: return fx.cabinet.size;
    case 128: return fx.cabinet.air;
    case 129: return fx.cabinet.treble;
    case 130: return fx.cabinet.bass;
    case 133: return fx.lofi.bits;
    case 134: return fx.lofi.downSample;
    case 135: return fx.lofi.noiseLevel;
    case 136: return fx.lofi.noiseColor;
    case 139: return fx.stereoSpread.spread;
    case 140: return fx.stereoSpread.pan;
    case 143: return fx.shaper.shape;
    case 146: return fx.compressor.attack;
    case 147: return fx.compressor.release;
    case 148: return fx.compressor.threshold;
    case 149: return fx.compressor.ratio;
    case 152: return fx.tape.gain;
    case 153: return fx.tape.warmth;
    case 154: return fx.tape.hfRollOff;
    case 157: return fx.trans.attack;
    case 158: return fx.trans.sustain;
    case 159: return fx.trans.input;
    case 162: return fx.fbComp.input;
    case 163: return fx.fbComp.makeup;
    case 164: return fx.fbComp.attack;
    case 165: return fx.fbComp.release;
    case 166: return fx.fbComp.ratio;
    case 167: return fx.fbComp.mix;
    case 168: return fx.fbComp.amount;
    case 171: return fx.sslGEQ.lowGain;
    case 172: return fx.sslGEQ.lowFreq;
    case 173: return fx.sslGEQ.lowMidGain;
    case 174: return fx.sslGEQ.lowMidFreq;
    case 175: return fx.sslGEQ.lowMidQ;
    case 176: return fx.sslGEQ.highMidGain;
    case 177: return fx.sslGEQ.highMidFreq;
    case 178: return fx.sslGEQ.highMidQ;
    case 179: return fx.sslGEQ.highGain;
    case 180: return fx.sslGEQ.highFreq;
    case 183: return fx.sslGBusComp.threshold;
    case 184: return fx.sslGBusComp.makeup;
    case 185: return fx.sslGBusComp.attack;
    case 186: return fx.sslGBusComp.release;
    case 187: return fx.sslGBusComp.ratio;
    case 188: return fx.sslGBusComp.mix;
    case 238: return fx.sslGBusComp.trailingValue;
    case 191: return fx.limiter.inGain;
    case 192: return fx.limiter.rlsTime;
    case 195: return fx.surroundPanner.offsetDistance;
    case 196: return fx.surroundPanner.offsetAzimuth;
    case 197: return fx.surroundPanner.offsetX;
    case 198: return fx.surroundPanner.offsetY;
    case 199: return fx.surroundPanner.lfeVolume;
    case 200: return fx.surroundPanner.size;
    case 201: return fx.surroundPanner.divergence;
    case 212: return fx.sendLevels.levels[1];
    case 237: return fx.sendLevels.sideChainLevels[16];
    default: break;
    }
    if (tag >= 45 && tag <= 53) {
        const BParFXFilter::Band& band = f.bands[(tag - 45) / 3];
        const float values[3] = {band.freq, band.bandWidth, band.gain};
        return values[(tag - 45) % 3];
    }
    if (tag >= 204 && tag <= 211)
        return fx.sendLevels.levels[tag - 204];
    if (tag >= 213 && tag <= 220)
        return fx.sendLevels.levels[tag - 213];
    if (tag >= 221 && tag <= 236)
        return fx.sendLevels.sideChainLevels[tag - 221];
    return 0.0f;
}

// The getter's own cutoff texts (tags 20, 56, 57); false for other tags.
bool cutoffText(const Read& r, const EffectPlace& place, float value, BParValue& out) noexcept
{
    float hz = 0.0f;
    if (r.tag() == 56)
        hz = cutoffHzLP(value);
    else if (r.tag() == 57)
        hz = cutoffHzHP(value);
    else if (r.tag() != 20)
        return false;
    else if (!cutoffHzByFilterType(place.fx->filter.type, value, hz))
        hz = r.engine.filterCutoffHz(r.address, place.groupIndex, place.bus, r.column);
    out = compactNumberText(hz);
    return true;
}

int32_t sendTagClass(BParTag tag) noexcept
{
    if (tag >= 244 && tag <= 247)
        return 0;
    if (tag >= 250 && tag <= 252)
        return BParFX::kChorus;
    if (tag >= 255 && tag <= 259)
        return BParFX::kFlanger;
    if (tag >= 262 && tag <= 265)
        return BParFX::kPhaser;
    if (tag == 268 || tag == 269)
        return BParFX::kGainer;
    if (tag >= 272 && tag <= 276)
        return BParFX::kReverb;
    if (tag >= 279 && tag <= 282)
        return BParFX::kDelay;
    if (tag >= 285 && tag <= 291)
        return BParFX::kConvolution;
    return -1;
}

float sendFieldValue(const BParFX& fx, BParTag tag, const BNoteValue*& note) noexcept
{
    switch (tag) {
    case 244: return fx.outLevel;
    case 245: return std::min(fx.outLevel, 4.0f);
    case 246: return fx.outLevelDry;
    case 247: return fx.runtimeValues[0];
    case 250: return fx.chorus.depth;
    case 251: note = &fx.chorus.noteValueSpeed; return fx.chorus.speed;
    case 252: return fx.chorus.phase;
    case 255: return fx.flanger.depth;
    case 256: note = &fx.flanger.noteValueSpeed; return fx.flanger.speed;
    case 257: return fx.flanger.phase;
    case 258: return fx.flanger.feedback;
    case 259: return fx.flanger.color;
    case 262: return fx.phaser.depth;
    case 263: note = &fx.phaser.noteValueSpeed; return fx.phaser.speed;
    case 264: return fx.phaser.phase;
    case 265: return fx.phaser.feedback;
    case 268: return fx.gainer.gain;
    case 269: return std::min(fx.gainer.gain, 4.0f);
    case 272: return fx.reverb.preDelay;
    case 273: return fx.reverb.roomsize;
    case 274: return fx.reverb.color;
    case 275: return fx.reverb.stereo;
    case 276: return fx.reverb.damping;
    case 279: note = &fx.delay.noteValueTime; return fx.delay.time;
    case 280: return fx.delay.damping;
    case 281: return fx.delay.panning;
    case 282: return fx.delay.feedback;
    case 285: return fx.irc.preDelay;
    case 286: return fx.irc.lengthRatio_ER;
    case 287: return fx.irc.freqLowPass_ER;
    case 288: return fx.irc.freqHighPass_ER;
    case 289: return fx.irc.lengthRatio_LR;
    case 290: return fx.irc.freqLowPass_LR;
    case 291: return fx.irc.freqHighPass_LR;
    default: return 0.0f;
    }
}

// A float field the raw table gives as an integer: truncated, NaN as 0 and
// out-of-range values at the int32 limits.
int32_t truncatedInt(float v) noexcept
{
    if (!(v == v))
        return 0;
    return int32_t(std::clamp(v, -2147483648.0f, 2147483520.0f));
}

BParValue byteAnswer(bool b) noexcept { return BParValue::ofInt(b ? 1 : 0); }

// The raw Table of the sub-blocks, tags 432..483, on a present slot.
// `ok` turns false for a speaker or source index outside 0..15.
BParValue subBlockField(const Read& r, BParFX& fx, bool& ok) noexcept
{
    BParFXSurroundPanner& sp = fx.surroundPanner;
    const int32_t point = r.selector >> 16;
    const bool pointOk = point >= 0 && point < SurroundPointList::kCapacity;
    switch (r.tag()) {
    case 432: return byteAnswer(fx.filter.ladderOption);
    case 433: return BParValue::ofInt(fx.distortion.type);
    case 434: return byteAnswer(fx.compressor.stereoLink);
    case 435: return BParValue::ofInt(fx.compressor.model);
    case 436: return byteAnswer(fx.tape.switch1);
    case 437: return BParValue::ofInt(fx.trans.mode);
    case 438: return byteAnswer(fx.fbComp.switch1);
    case 439: return byteAnswer(fx.fbComp.switch2);
    case 440: return byteAnswer(fx.fbComp.switch3);
    case 441: return byteAnswer(fx.sslGEQ.lowBandSwitch);
    case 442: return byteAnswer(fx.sslGEQ.highBandSwitch);
    case 443: return byteAnswer(fx.sslGBusComp.switch1);
    case 444: return byteAnswer(fx.sslGBusComp.switch2);
    case 445: return byteAnswer(fx.inverter.phase);
    case 446: return byteAnswer(fx.inverter.panorama);
    case 447: return byteAnswer(fx.stereoSpread.pseudo);
    case 448: return BParValue::ofInt(fx.shaper.type);
    case 449: return byteAnswer(fx.twang.bright);
    // The stored form calls the second switch "polyphonic", the opposite of
    // the member.
    case 450: return byteAnswer(!fx.twang.monophonic);
    case 451: return byteAnswer(fx.jump.boost);
    case 452: return byteAnswer(fx.jump.mono);
    case 453: return byteAnswer(fx.zaz51.channel);
    case 454: return byteAnswer(fx.zaz51.bright);
    case 455: return byteAnswer(fx.zaz51.voicingA);
    case 456: return byteAnswer(fx.zaz51.voicingB);
    case 457: return byteAnswer(fx.zaz51.mono);
    case 459: return byteAnswer(fx.acBox.mono);
    case 460: return byteAnswer(fx.hotSolo.channel);
    case 461: return byteAnswer(fx.hotSolo.mono);
    case 462: return BParValue::ofInt(fx.cabinet.cabinetType);
    case 463: return BParValue::ofInt(fx.dyx.morphMapIdx);
    case 464: return byteAnswer(fx.dyx.linearPhase);
    case 465: {
        // One reader consumes a change: the byte is answered, then cleared.
        const uint8_t changed = sp.changed;
        sp.changed = 0;
        return byteAnswer(changed != 0);
    }
    case 466: return byteAnswer(sp.useAirAbsorption);
    case 467: return byteAnswer(sp.useSpeakerDelays);
    case 468: return byteAnswer(sp.useDopplerEffect);
    // The block keeps these as floats: they are answered whole.
    case 469: return BParValue::ofFloat(sp.lfeXOverFreq);
    case 470: return BParValue::ofFloat(sp.amountAir);
    case 471: return BParValue::ofFloat(sp.amountDelay);
    case 472: return BParValue::ofFloat(sp.amountDoppler);
    case 473: return BParValue::ofInt(sp.volumeAlgorithm);
    case 474: return BParValue::ofInt(sp.layout);
    case 475: return BParValue::ofInt(sp.presetSpeakerSetup);
    case 476:
    case 477:
    case 478:
    case 480:
    case 481:
    case 482: {
        ok = pointOk;
        if (!ok)
            return BParValue();
        const bool speaker = r.tag() <= 478;
        const SurroundPoint& p = (speaker ? sp.speakers : sp.sources).points[point];
        const int32_t field = r.tag() - (speaker ? 476 : 480);
        if (field == 0)
            return BParValue::ofFloat(p.x);
        if (field == 1)
            return BParValue::ofFloat(p.y);
        return BParValue::ofInt(p.flags);
    }
    case 479: return BParValue::ofInt(sp.speakers.count);
    case 483: return BParValue::ofInt(sp.sources.count);
    default: ok = false; return BParValue();
    }
}

} // namespace

bool readInsertEffectTag(const Read& r, const EffectPlace& place, bool groupPath, int32_t groupVoices,
                         BParValue& out) noexcept
{
    const BParTag tag = r.tag();
    if (tag == 15) {
        out = BParValue::ofBool(place.fx == nullptr || !place.fx->bypass);
        return true;
    }
    const int32_t cls = insertTagClass(tag, groupPath);
    if (cls < 0)
        return false;
    if (tag == 134)
        recordParameterSampleRate(r.engine.sampleRate);
    BParFX* fx = place.fx;
    if (fx == nullptr || (cls != 0 && fx->type != cls) ||
        (cls == BParFX::kFilter && !filterTypeFits(tag, fx->filter.type))) {
        out = emptyAnswer(r.kind());
        return true;
    }
    if (r.wantsExistence()) {
        out = BParValue::ofBool(true);
        return true;
    }
    float value = insertFieldValue(*fx, tag);
    if (tag == 17 && groupPath && groupVoices < 1)
        value = -1.0f;
    if (r.wantsText()) {
        if (cutoffText(r, place, value, out))
            return true;
        if (tag == 143 && groupPath && (fx->shaper.type == 1 || fx->shaper.type == 2))
            value = (value + 1.0f) * 0.5f;
    }
    out = r.request.answer(value, nullptr);
    return true;
}

bool readSendEffectTag(const Read& r, BParFX* fx, BParValue& out) noexcept
{
    const BParTag tag = r.tag();
    if (tag == 243) {
        out = BParValue::ofBool(fx == nullptr || !fx->bypass);
        return true;
    }
    const int32_t cls = sendTagClass(tag);
    if (cls < 0)
        return false;
    if (fx == nullptr || (cls != 0 && fx->type != cls)) {
        out = emptyAnswer(r.kind());
        return true;
    }
    if (r.wantsExistence()) {
        out = BParValue::ofBool(true);
        return true;
    }
    const BNoteValue* note = nullptr;
    const float value = sendFieldValue(*fx, tag, note);
    out = r.request.answer(value, note);
    return true;
}

bool readEffectRawTag(const Read& r, BParFX* fx, bool groupPath, BParValue& out) noexcept
{
    const BParTag tag = r.tag();
    // 458 has no field; 463 and 464 belong to the group's morph filter.
    if (tag < 429 || tag > 483 || tag == 458 || ((tag == 463 || tag == 464) && !groupPath))
        return false;
    if (tag == 429) {
        out = fx ? BParValue::ofInt(fx->type) : zeroAnswer();
        return true;
    }
    if (tag == 430) {
        out = fx && fx->type == BParFX::kFilter ? BParValue::ofInt(fx->filter.type) : zeroAnswer();
        return true;
    }
    if (tag == 431) {
        out = byteAnswer(fx != nullptr && fx->bypass);
        return true;
    }
    if (fx == nullptr) {
        out = emptyAnswer(r.kind());
        return true;
    }
    bool ok = true;
    const BParValue field = subBlockField(r, *fx, ok);
    if (!ok) {
        out = emptyAnswer(r.kind());
        return true;
    }
    out = r.wantsExistence() ? BParValue::ofBool(true) : field;
    return true;
}

bool readSendRawTag(const Read& r, BParFX* fx, BParValue& out) noexcept
{
    const BParTag tag = r.tag();
    if (tag == 486) {
        out = fx ? BParValue::ofInt(fx->type) : zeroAnswer();
        return true;
    }
    if (tag == 487) {
        out = byteAnswer(fx != nullptr && fx->bypass);
        return true;
    }
    if (tag == 488) {
        out = BParValue::ofInt(fx ? fx->outPartition : -1);
        return true;
    }
    if (tag >= 489 && tag <= 492) {
        static constexpr int32_t kClasses[] = {BParFX::kChorus, BParFX::kFlanger, BParFX::kPhaser, BParFX::kDelay};
        if (fx == nullptr || fx->type != kClasses[tag - 489]) {
            out = emptyAnswer(r.kind());
            return true;
        }
        const BNoteValue* notes[] = {&fx->chorus.noteValueSpeed, &fx->flanger.noteValueSpeed,
                                     &fx->phaser.noteValueSpeed, &fx->delay.noteValueTime};
        out = r.wantsExistence() ? BParValue::ofBool(true) : BParValue::ofInt(notes[tag - 489]->noteIndex());
        return true;
    }
    if (tag >= 493 && tag <= 500) {
        if (fx == nullptr || fx->type != BParFX::kConvolution) {
            out = emptyAnswer(r.kind());
            return true;
        }
        const BParFXIRC& irc = fx->irc;
        const int32_t values[] = {irc.reverse ? 1 : 0,
                                  truncatedInt(irc.er_lr_XPoint),
                                  irc.bypassLatencyCompensation ? 1 : 0,
                                  irc.autoGain ? 1 : 0,
                                  irc.envActive ? 1 : 0,
                                  truncatedInt(irc.sampleRateDecFactor),
                                  irc.convolutionBlockSize,
                                  irc.preserveLengthIR ? 1 : 0};
        out = r.wantsExistence() ? BParValue::ofBool(true) : BParValue::ofInt(values[tag - 493]);
        return true;
    }
    return false;
}

} // namespace parread
