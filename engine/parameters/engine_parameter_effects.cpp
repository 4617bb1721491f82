// The effect-slot tags of the parameter getter: the described insert- and
// send-effect tags (the slot's class and the filter's type guard each
// parameter) and the raw fields of every sub-block, which a slot keeps
// whatever its class.
#include "engine/parameters/cutoff_display.h"
#include "engine/parameters/effect_fields.h"
#include "engine/parameters/engine_parameter_read.h"
#include "engine/parameters/par_value_formatters.h"
#include "engine/model/engine.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <algorithm>
#include <type_traits>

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

// The stored value of an insert-effect tag whose class guard holds.
float insertFieldValue(const BParFX& fx, BParTag tag) noexcept
{
    // The shown load is the copy: a group's block end moves its running sum
    // there and clears the sum, so the sum itself reads "not measured"
    // whenever the editor looks.
    if (tag == 17)
        return fx.runtimeValues[1];
    // The lookup serves the setter too; the getter only reads through it.
    const float* field = insertEffectField(const_cast<BParFX&>(fx), tag);
    return field ? *field : 0.0f;
}

// The cutoff of a filter type whose shown frequency only its object knows.
// Before an audio device gives the engine its rate the live filter has none
// (its frequency is 0 or not a number): the text is then the filter's at the
// common rate, as the value display shows it.
float liveFilterCutoffHz(const Read& r, const EffectPlace& place, float cutoff) noexcept
{
    const BParFXFilter& filter = place.fx->filter;
    if (r.engine.sampleRate > 0.0f || !filterSubtypeNeedsObject(filter.type))
        return r.engine.filterCutoffHz(r.address, place.groupIndex, place.bus, r.column);
    return filterSubtypeDisplayHz(filter.type, r.engine.sampleRate, cutoff, filter.resonance);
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
        hz = liveFilterCutoffHz(r, place, value);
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
    if (tag == 247)
        return fx.runtimeValues[0];
    BNoteValue* companion = nullptr;
    const float* field = sendEffectField(const_cast<BParFX&>(fx), tag, &companion);
    if (companion)
        note = companion;
    if (!field)
        return 0.0f;
    // The return level and the gainer's gain read at most +12 dB.
    return tag == 245 || tag == 269 ? std::min(*field, 4.0f) : *field;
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
    if (r.tag() == 465) {
        // One reader consumes a change: the byte is answered, then cleared.
        const uint8_t changed = fx.surroundPanner.changed;
        fx.surroundPanner.changed = 0;
        return byteAnswer(changed != 0);
    }
    BParValue out;
    ok = visitRawEffectField(fx, r.tag(), r.selector >> 16, [&](auto& field, bool inverted) {
        using Field = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, bool>)
            out = byteAnswer(field != inverted);
        else if constexpr (std::is_floating_point_v<Field>)
            out = BParValue::ofFloat(field); // the block keeps these as floats: answered whole
        else
            out = BParValue::ofInt(int32_t(field));
    });
    return out;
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
        (cls == BParFX::kFilter && !filterTagFits(tag, fx->filter.type))) {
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
