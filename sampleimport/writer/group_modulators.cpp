/*
 * Builds the XML text of a group's internal and external modulators from a zone and its routings.
 * WriteGroupModulators creates one ModulatorWriter per group and calls it in a fixed order:
 * envelopes and glide, internal routings, external routings, velocity, bend. Each step appends to
 * one of two buffers and advances that list's counter, which serves as the next index attribute.
 * The early steps record the indexes of the envelopes and LFOs they wrote, and external modulators
 * later cite these as their target, so the order cannot be changed freely. Some steps also alter
 * the zone.
 */
#include "sampleimport/writer/group_modulators.h"

#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/envelope_writer.h"
#include "sampleimport/writer/mod_names.h"
#include "sampleimport/writer/xml_emitter.h"
#include "sampleimport/writer/xml_values.h"
#include "sampleimport/writer/zantrel_struct.h"
#include "sampleimport/writer/zantrel_writer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvex {

namespace {

// Held as text, so it goes out digit for digit instead of passing through the float formatting.
constexpr const char16_t* kAttackCurving = u"-0.33199998736381531";

// Source kinds of the internal routings.
constexpr int32_t kLfo1 = 7;
constexpr int32_t kLfo2 = 8;
// The three envelope kinds must stay consecutive, amplitude first and pitch last, because
// isEnvelopeSource tests them as a range.
constexpr int32_t kAmpEnvelope = 9;
constexpr int32_t kFilterEnvelope = 10;
constexpr int32_t kPitchEnvelope = 11;
// Lies above 12, inside the range WriteGroupModulators treats as external sources, so that loop
// has to leave it out explicitly.
constexpr int32_t kLfo3 = 26;

bool isLfoSource(int32_t source) { return source == kLfo1 || source == kLfo2 || source == kLfo3; }
bool isEnvelopeSource(int32_t source) { return source >= kAmpEnvelope && source <= kPitchEnvelope; }

// Maps 127 to 1.0 and 64 to about 0.504. Nothing is clamped, so a negative amount keeps its sign.
float levelRatio(int32_t level) { return static_cast<float>(level) / 127.0f; }

// Modulators with one of these targets also carry a targetObjIdx of 0.
bool isFilterTarget(const std::u16string& name) { return name == u"filterCutoff" || name == u"filterQ"; }

// The values an envelope is written with.
struct Ahdsr {
    // The times are in seconds here; milliseconds() converts them when they are written.
    float attack;
    float hold;
    float decay;
    // A level on the scale 0 to 127, written as a fraction through levelRatio.
    int32_t sustain;
    float release;
    int32_t retrigger;
};

// Takes a snapshot of the zone as it is now. For a one-shot zone, fixedEnvelopes overwrites these
// fields first, so a later routing with the amplitude envelope as its source gets the changed
// values.
Ahdsr ampValues(const CZantrelStruct& z)
{
    return {z.ampAttack, z.ampHold, z.ampDecay, z.ampSustain, z.ampRelease, z.ampRetrigger};
}
Ahdsr filterValues(const CZantrelStruct& z)
{
    return {z.filterAttack, z.filterHold, z.filterDecay, z.filterSustain, z.filterRelease, z.filterRetrigger};
}
Ahdsr pitchValues(const CZantrelStruct& z)
{
    return {z.pitchAttack, z.pitchHold, z.pitchDecay, z.pitchSustain, z.pitchRelease, z.pitchRetrigger};
}

// Limits first and scales after: with a lowest of 0.004, 0 seconds gives 4 ms, and 30 seconds
// gives 25000 ms.
float milliseconds(float seconds, float lowest)
{
    return 1000.0f * std::clamp(seconds, lowest, 25.0f);
}

// The atk line and the AHDSR values; the release's lower bound differs
// between the fixed envelopes and those used as modulation sources.
void writeAhdsr(CTextBuffer& b, const Ahdsr& e, float releaseLowest)
{
    AddValue(b, u"atkCurving", kAttackCurving);
    AddValueFloat(b, u"attack", milliseconds(e.attack, 0.0f));
    AddValueFloat(b, u"decay", milliseconds(e.decay, 0.0f));
    AddValueFloat(b, u"hold", milliseconds(e.hold, 0.0f));
    AddValueFloat(b, u"sustain", levelRatio(e.sustain));
    // A NaN time must not reach the clamp's comparisons unguarded.
    AddValueFloat(b, u"release", std::isnan(e.release) ? 0.0f : milliseconds(e.release, releaseLowest));
}

// Leaves the element open; the caller appends the closing tag after the envelope's values.
void openEnvelope(CTextBuffer& b, const std::u16string& version)
{
    OpenElement(b, u"Envelope", -1, u"ahdsr", version, kElementTyped);
}

// The state of one group's two lists.
class ModulatorWriter {
public:
    // Keeps references only, so the writer, zone and buffers must outlive the object. The counters
    // start at 0, which is why one object serves exactly one group and its two empty buffers.
    ModulatorWriter(CZantrel& writer, CZantrelStruct& zone, CTextBuffer& internal, CTextBuffer& external)
        : writer_(writer), zone_(zone), int_(internal), ext_(external)
    {
    }

    void fixedEnvelopes();
    void glide();
    void internalRouting(CMod& routing);
    void externalRouting(CMod& routing);
    void velocity(const std::u16string& target, int32_t amount, bool useTable, const double* table, bool filter);
    void bend();

private:
    // To be asked before open(), which writes to the buffer at once and cannot be taken back.
    bool internalFull() const { return intCount_ >= kMaxInternalModulators; }
    bool externalFull() const { return extCount_ >= kMaxExternalModulators; }

    // Opening, the Targets block and the "target" pair.
    void open(CTextBuffer& b, bool internal, const std::u16string& target)
    {
        // Uses the current count as the index without advancing it; the close functions do that.
        // The Target element stays open so that the caller can add intensity and target values
        // before endTargets.
        OpenElement(b, internal ? u"Z2_IntMod" : u"Z2_ExtMod", internal ? intCount_ : extCount_, u"",
                    internal ? u"0.80" : u"1.0", kElementGroupIdx);
        b.Append(u"<Targets>").Append(kLineEnd);
        b.Append(u"<Target index=\"0\">").Append(kLineEnd);
        AddValue(b, u"target", target);
    }
    static void targetValues(CTextBuffer& b, const std::u16string& name = u"", int32_t flags = 20,
                             int32_t smoothing = 0)
    {
        AddValue(b, u"slotIdx", u"-1");
        AddValue(b, u"flags", IntToStr(flags));
        AddValue(b, u"smoothingCoef", IntToStr(smoothing));
        AddValue(b, u"name", name);
        AddValue(b, u"tableOpen", u"no");
    }
    static void endTargets(CTextBuffer& b)
    {
        b.Append(u"</Target>").Append(kLineEnd).Append(u"</Targets>").Append(kLineEnd);
    }
    // The count moves only here, so between open() and this call intCount_ is still the index of
    // the modulator being written. Code that needs the index afterwards must save it first.
    void closeInternal()
    {
        int_.Append(u"</Z2_IntMod>").Append(kLineEnd);
        ++intCount_;
    }
    void closeExternal()
    {
        ext_.Append(u"</Z2_ExtMod>").Append(kLineEnd);
        ++extCount_;
    }

    // Any source other than the first two LFO kinds yields lfo3, so callers pass LFO kinds only.
    const LfoSettings& lfo(int32_t source) const
    {
        return source == kLfo1 ? zone_.lfo1 : source == kLfo2 ? zone_.lfo2 : zone_.lfo3;
    }
    // The LFO body after "bypass": its rate, pulse width, retrigger and the
    // LFO element. Waveform indexes outside the writer's 15 names read as
    // the triangle.
    void lfoBody(int32_t source, const std::u16string& pulseWidth)
    {
        writer_.AddLFOFrequency(int_, zone_, source);
        AddValue(int_, u"pulseWidth", pulseWidth);
        const LfoSettings& settings = lfo(source);
        AddValue(int_, u"retrigger", YesNo(settings.retrigger));
        const int32_t wave = settings.waveform >= 0 && settings.waveform < 15 ? settings.waveform : 1;
        OpenElement(int_, u"LFO", -1, writer_.lfoWaveNames[static_cast<std::size_t>(wave)], u"0.50", 6);
        AddValueFloat(int_, u"delay", settings.delay);
        int_.Append(u"</LFO>").Append(kLineEnd);
    }
    void noteLfo(int32_t source, int32_t index)
    {
        // Stored one higher than the index so that 0 can mean that no LFO has been written yet.
        lastLfo_ = index + 1;
        const bool listed = std::any_of(lfoIndexes_.begin(), lfoIndexes_.end(),
                                        [&](const std::pair<int32_t, int32_t>& e) { return e.first == source; });
        // Only the first modulator of an LFO kind is listed. With two routings from the same LFO
        // at indexes 3 and 5, rate modulation goes to 3, while lastLfo_ points to 5.
        if (!listed)
            lfoIndexes_.emplace_back(source, index);
    }
    int32_t lfoIndex(int32_t source) const
    {
        for (const auto& entry : lfoIndexes_)
            if (entry.first == source)
                return entry.second;
        // Becomes the targetObjIdx of a rate modulator whose LFO is not in the list.
        return -1;
    }
    // Turns a routing's target number into the index of the envelope that fixedEnvelopes wrote:
    // 1030 gives the amplitude envelope, 1100 the filter envelope and 1160 the pitch envelope. The
    // result is -1 when that envelope was not written.
    int32_t envelopeIndexForTarget(int32_t target) const
    {
        if (target == 5 || target == 6 || target == 7 || target == 56 || (target >= 1024 && target <= 1055))
            return ampIndex_;
        if (target == 8 || target == 9 || target == 10 || target == 57 || (target >= 1088 && target <= 1119))
            return filterIndex_;
        if (target == 11 || target == 12 || target == 13 || target == 58 || (target >= 1152 && target <= 1183))
            return pitchIndex_;
        return 0;
    }
    void setEnvelopeTimeOfFirstModulator(const std::u16string& pair, float seconds);
    // The values of the velocity and pitch-bend modulators after their
    // targets.
    void fixedSourceValues(const char16_t* source)
    {
        AddValue(ext_, u"tableOpen", u"no");
        AddValue(ext_, u"source", source);
        AddValue(ext_, u"bypass", u"no");
        AddValue(ext_, u"legacyStatModBehaviour", u"yes");
        AddValue(ext_, u"type", u"extMod");
        AddValue(ext_, u"classID", u"-1");
        AddValue(ext_, u"name", u"External Mod.");
        AddValue(ext_, u"initialValue", u"-1");
    }

    // The filter and pitch envelopes: what tells them apart.
    struct FixedEnvelope {
        const char16_t* target;
        const char16_t* name;
        const char16_t* version;
        int32_t intensity;
        // A value of 1 takes the envelope from the zone's GetFlexEnv(role) and leaves the AHDSR
        // times and levels unused.
        int32_t flex;
        int32_t role;
        bool filterTarget;
    };
    // Writes one of them as the next internal modulator; its index.
    int32_t modulationEnvelope(const FixedEnvelope& e, const Ahdsr& values)
    {
        // Saved before closeInternal advances the count; external modulators need this number to
        // address the envelope.
        const int32_t index = intCount_;
        open(int_, true, e.target);
        AddValueFloat(int_, u"intensity", levelRatio(e.intensity));
        if (e.filterTarget)
            AddValue(int_, u"targetObjIdx", u"0");
        targetValues(int_, e.name);
        endTargets(int_);
        AddValue(int_, u"routersOpen", u"no");
        AddValue(int_, u"bypass", u"no");
        AddValue(int_, u"retrigger", YesNo(values.retrigger));
        AddValue(int_, u"legacyVolumeEnvBehaviour", u"no");
        AddValue(int_, u"classID", u"-1");
        // Both branches share the closing Envelope tag below, so neither may write it itself.
        if (e.flex != 1) {
            AddValue(int_, u"name", u"envelope (ahdsr)");
            openEnvelope(int_, e.version);
            writeAhdsr(int_, values, 0.004f);
            AddValue(int_, u"noteOffLessMode", u"no");
        } else {
            writer_.AddEnvelope(int_, *zone_.GetFlexEnv(e.role), e.role);
        }
        int_.Append(u"</Envelope>").Append(kLineEnd);
        closeInternal();
        return index;
    }

    CZantrel& writer_;
    CZantrelStruct& zone_;
    CTextBuffer& int_;
    CTextBuffer& ext_;
    int32_t intCount_ = 0;
    int32_t extCount_ = 0;
    // These three stay at -1 until fixedEnvelopes writes the envelope, and that -1 is what an
    // external modulator then cites.
    int32_t filterIndex_ = -1;
    int32_t pitchIndex_ = -1;
    int32_t ampIndex_ = -1;
    int32_t lastLfo_ = 0;
    // Pairs of LFO source kind and internal index, at most one pair per kind.
    std::vector<std::pair<int32_t, int32_t>> lfoIndexes_;
};

// Has to run before the routings, which look up the indexes recorded here. When all three
// envelopes are written into the empty list, filter gets 0, pitch 1 and amplitude 2.
void ModulatorWriter::fixedEnvelopes()
{
    WriteLog(u"Filter Envelope");
    const Ahdsr filter = filterValues(zone_);
    // Leaves the envelope out when attack is 0, sustain is 127 and release is not 0; a release of
    // 0 is enough to have it written. The retrigger value is forced to 1 here, whereas the pitch
    // envelope keeps the zone's own.
    if (zone_.filterEnvOn && (filter.attack != 0 || filter.sustain != 127 || filter.release == 0) && !internalFull())
        filterIndex_ = modulationEnvelope({u"filterCutoff", u"ENV_AHDSR_CUTOFF", u"0.80", zone_.filterEnvIntensity,
                                           zone_.filterFlex, CZantrelStruct::kFilterEnv, true},
                                          Ahdsr{filter.attack, filter.hold, filter.decay, filter.sustain, filter.release, 1});

    const Ahdsr pitch = pitchValues(zone_);
    if (zone_.pitchEnvOn && (pitch.attack != 0 || pitch.sustain != 127 || pitch.release == 0) && !internalFull())
        pitchIndex_ = modulationEnvelope({u"pitch", u"ENV_AHDSR_PITCH", u"0.60", zone_.pitchEnvIntensity,
                                          zone_.pitchFlex, CZantrelStruct::kPitchEnv, false},
                                         pitch);

    WriteLog(u"Amp Envelope");
    // This shape is written even when the envelope is switched off, and the same switch then
    // decides its bypass value. An envelope that is off and has another shape is not written, so
    // ampIndex_ stays -1.
    const bool plain = zone_.ampAttack == 0 && zone_.ampSustain == 127 && zone_.ampRelease == 0;
    if ((plain || zone_.ampEnvOn) && !internalFull()) {
        // The change is made in the zone itself, not in a copy, and remains after this call.
        if (zone_.oneShot == 1)
            zone_.ampEnvIntensity = 127;
        open(int_, true, u"volume");
        AddValueFloat(int_, u"intensity", levelRatio(zone_.ampEnvIntensity));
        targetValues(int_, u"ENV_AHDSR_VOLUME");
        endTargets(int_);
        AddValue(int_, u"routersOpen", u"no");
        AddValue(int_, u"bypass", NoYes(zone_.ampEnvOn));
        AddValue(int_, u"retrigger", YesNo(zone_.ampRetrigger));
        AddValue(int_, u"classID", u"-1");
        if (zone_.ampFlex != 1) {
            // Flattens the envelope to full level and lengthens the release so that the sound
            // carries on after the key is let go. A release of 0.3 becomes 25.3 seconds, which
            // milliseconds() cuts to 25000 ms.
            if (zone_.oneShot == 1) {
                zone_.ampAttack = 0;
                zone_.ampHold = 0;
                zone_.ampDecay = 0;
                zone_.ampSustain = 127;
                zone_.ampRelease += 25.0f;
            }
            openEnvelope(int_, u"0.60");
            writeAhdsr(int_, ampValues(zone_), 0.004f);
            AddValue(int_, u"noteOffLessMode", zone_.oneShot == 1 ? u"yes" : u"no");
        } else {
            // Works on a copy, so lengthening a one-shot's stage does not touch the zone's own
            // envelope, unlike the AHDSR branch above.
            CEnv envelope = *zone_.GetFlexEnv(CZantrelStruct::kVolumeEnv);
            // The bounds keep the index within the stages 1 to 8; with any other loop index the
            // times stay as they are.
            if (zone_.oneShot == 1 && envelope.loopIndex >= 1 && envelope.loopIndex <= 8)
                envelope.times[static_cast<std::size_t>(envelope.loopIndex)] += 25.0f;
            writer_.AddEnvelope(int_, envelope, CZantrelStruct::kVolumeEnv);
        }
        int_.Append(u"</Envelope>").Append(kLineEnd);
        // Must come before closeInternal, which would make the count refer to the next modulator.
        ampIndex_ = intCount_;
        closeInternal();
    }
}

void ModulatorWriter::glide()
{
    WriteLog(u"Glide");
    // Returns before open(), so a zone without glide uses up no index.
    if (!zone_.glideOn || zone_.glideTime == 0 || internalFull())
        return;
    open(int_, true, u"pitch");
    AddValue(int_, u"intensity", u"1");
    targetValues(int_, u"GLIDE");
    endTargets(int_);
    AddValue(int_, u"routersOpen", u"no");
    AddValue(int_, u"bypass", u"no");
    AddValue(int_, u"retrigger", u"yes");
    AddValue(int_, u"legacyVolumeEnvBehaviour", u"no");
    AddValue(int_, u"classID", u"-1");
    AddValue(int_, u"name", u"glide");
    int_.Append(u"<Glide type=\"time\" version=\"0.50\">").Append(kLineEnd);
    // NaN gives 0 and 3000 gives 2500. Unlike the envelope times, the value is not multiplied by
    // 1000.
    const double coefficient = std::isnan(zone_.glideTime) ? 0.0 : std::clamp(static_cast<double>(zone_.glideTime), 0.0, 2500.0);
    int_.Append(u"<V name=\"coef\" value=\"" + CStrDouble(coefficient) + u"\"/>").Append(kLineEnd);
    int_.Append(u"</Glide>").Append(kLineEnd);
    closeInternal();
}

// Writes one internal modulator for an LFO or envelope source and, where a second source takes
// part, an external modulator that drives its intensity.
void ModulatorWriter::internalRouting(CMod& routing)
{
    if (internalFull())
        return;
    int32_t controller = 0;
    const std::u16string target = GetModName(routing.target, true, controller);
    // Saved now because closeInternal advances the count before the external modulator names this
    // one as its target.
    const int32_t m = intCount_;
    open(int_, true, target);
    float x = RoutingIntensity(routing.amountMin, routing.amountSpan, routing.amount, target == u"pitch");
    // May invert the routing's curve, so it has to run before the intensity or a curve table is
    // written from the routing.
    NormalizeModCurve(routing, x);

    if (isLfoSource(routing.source)) {
        // With a second source the LFO starts at intensity 0, and the external modulator written
        // further down supplies its depth.
        const bool depthModulated = routing.source2 != 0;
        if (depthModulated) {
            AddValue(int_, u"intensity", u"0");
            if (isFilterTarget(target))
                AddValue(int_, u"targetObjIdx", u"0");
            endTargets(int_);
            AddValue(int_, u"routersOpen", u"yes");
            AddValue(int_, u"bypass", u"no");
            lfoBody(routing.source, u".5");
        } else {
            // Pitch takes the full intensity and other targets a tenth of it: 0.5 stays 0.5 for
            // pitch and becomes 0.05 for volume.
            AddValueFloat(int_, u"intensity", target == u"pitch" ? x : 0.1f * x);
            if (isFilterTarget(target))
                AddValue(int_, u"targetObjIdx", u"0");
            targetValues(int_);
            endTargets(int_);
            AddValue(int_, u"routersOpen", u"no");
            AddValue(int_, u"bypass", u"no");
            lfoBody(routing.source, u"0.5");
        }
        closeInternal();
        // Registers the LFO so that external routings can find it by kind for its rate, or as the
        // latest one for its depth.
        noteLfo(routing.source, m);
        if (!depthModulated || externalFull())
            return;

        open(ext_, false, u"intensity");
        // An amount2 of 600 gives 0.5, whatever the LFO's own target is.
        AddValueFloat(ext_, u"intensity", static_cast<float>(routing.amount2) / 1200.0f);
        AddValue(ext_, u"targetObjIdx", IntToStr(m));
        targetValues(ext_);
        endTargets(ext_);
        AddValue(ext_, u"bypass", u"no");
        AddValue(ext_, u"type", u"extMod");
        int32_t cc = 0;
        const std::u16string source = GetModName(routing.source2, false, cc);
        AddValue(ext_, u"source", source);
        if (source == u"midiCC") {
            AddValue(ext_, u"ccNumber", IntToStr(cc));
            if (routing.curveValid)
                AddCurveModTable(ext_, routing);
        }
        closeExternal();
        return;
    }

    // An envelope of the zone used as a modulation source.
    const Ahdsr envelope = routing.source == kAmpEnvelope      ? ampValues(zone_)
                           : routing.source == kFilterEnvelope ? filterValues(zone_)
                                                               : pitchValues(zone_);
    if (routing.source2 != 0)
        AddValue(int_, u"intensity", u"0");
    else
        AddValueFloat(int_, u"intensity", x);
    if (isFilterTarget(target))
        AddValue(int_, u"targetObjIdx", u"0");
    endTargets(int_);
    AddValue(int_, u"routersOpen", u"no");
    AddValue(int_, u"bypass", u"no");
    AddValue(int_, u"retrigger", YesNo(envelope.retrigger));
    AddValue(int_, u"legacyVolumeEnvBehaviour", u"no");
    AddValue(int_, u"classID", u"-1");
    AddValue(int_, u"name", u"envelope (ahdsr)");
    openEnvelope(int_, u"0.60");
    // The release may reach 0 ms here, while the fixed envelopes keep at least 4 ms.
    writeAhdsr(int_, envelope, 0.0f);
    int_.Append(u"</Envelope>").Append(kLineEnd);
    closeInternal();
    if (externalFull())
        return;

    // With an amount2 of 0, x still holds the intensity computed from the first amount.
    if (routing.amount2 != 0)
        x = RoutingIntensity(routing.amount2Min, routing.amount2Span, routing.amount2, false);
    int32_t cc = 0;
    const std::u16string source = GetModName(routing.source2, false, cc);
    open(ext_, false, u"intensity");
    AddValueFloat(ext_, u"intensity", x);
    AddValue(ext_, u"targetObjIdx", IntToStr(m));
    // Controller 1, the modulation wheel in MIDI, gets a smoothing value of 750 and other sources
    // 0.
    targetValues(ext_, u"", 20, cc == 1 ? 750 : 0);
    endTargets(ext_);
    AddValue(ext_, u"bypass", u"no");
    AddValue(ext_, u"type", u"extMod");
    AddValue(ext_, u"source", source);
    if (source == u"midiCC") {
        AddValue(ext_, u"ccNumber", IntToStr(cc));
        if (routing.curveValid || routing.useTable)
            AddCurveModTable(ext_, routing);
    }
    closeExternal();
}

// Edits text that is already in the internal buffer: it finds modulator 0, then the named value
// inside it, and replaces that value with the time in milliseconds, so 0.5 becomes 500.
void ModulatorWriter::setEnvelopeTimeOfFirstModulator(const std::u16string& pair, float seconds)
{
    const int32_t first = BufInStr(int_, u"<Z2_IntMod index=\"0\"");
    // Buffer positions count from 1, so 0 means not found.
    if (first == 0)
        return;
    const int32_t end = BufInStrFrom(first, int_, u"</Z2_IntMod>");
    const std::u16string key = u"<V name=\"" + pair + u"\" value=";
    const int32_t at = BufInStrFrom(first, int_, key);
    // Without the comparison to the closing tag, a value missing from modulator 0 would be changed
    // in a later modulator instead.
    if (at == 0 || (end != 0 && at > end))
        return;
    SetXMLKeyVal(int_, at, key, CStrFloat(1000.0f * seconds), XmlKeyOptions{});
}

void ModulatorWriter::externalRouting(CMod& routing)
{
    int32_t controller = 0;
    const std::u16string target = GetModName(routing.target, true, controller);
    // Resonance is left out for a filter with one pole, and target 2 gets nothing from sources 1
    // and 6.
    if ((target == u"filterQ" && zone_.filterPoles == 1) || (routing.target == 2 && (routing.source == 1 || routing.source == 6)))
        return;
    float x = RoutingIntensity(routing.amountMin, routing.amountSpan, routing.amount, target == u"pitch");
    // One modulator per whole unit of intensity; a remainder below 0.01 is
    // dropped. The count is bounded by the list's capacity before it is
    // turned into an integer.
    const double magnitude = std::isnan(x) ? 0.0 : std::fabs(static_cast<double>(x));
    // An intensity of 2.5 gives three copies, 2.005 gives two and 0.005 none. An infinite one
    // passes through floor unchanged and is cut to the list's capacity by the min below.
    double whole = std::floor(magnitude);
    if (magnitude - whole >= 0.01)
        whole += 1.0;
    const int32_t copies = static_cast<int32_t>(std::min<double>(whole, kMaxExternalModulators));

    const bool envelopeTime =
        target == u"ahdsr_attack" || target == u"ahdsr_decay" || target == u"ahdsr_release";
    for (int32_t copy = 0; copy < copies && !externalFull(); ++copy) {
        open(ext_, false, target);
        if (routing.curveValid && routing.invert)
            x = -x;
        else
            NormalizeModCurve(routing, x);
        // Sets the flags written further down: 20 for a positive intensity, 22 for a negative one.
        int32_t negative = x < 0 ? 1 : 0;

        if (target == u"intensity" && (routing.target == 15 || routing.target == 18 || routing.target == 49)) {
            AddValueFloat(ext_, u"intensity", x);
            // A depth modulator needs an LFO to act on. If none has been written so far, one with
            // intensity 0 on pitch is added for it.
            if (lastLfo_ == 0 && !internalFull()) {
                const int32_t source = routing.target == 15 ? kLfo1 : routing.target == 18 ? kLfo2 : kLfo3;
                const int32_t m = intCount_;
                open(int_, true, u"pitch");
                AddValue(int_, u"intensity", u"0");
                targetValues(int_);
                endTargets(int_);
                AddValue(int_, u"bypass", u"no");
                lfoBody(source, u".5");
                closeInternal();
                lastLfo_ = m + 1;
            }
            // Addresses the LFO written last, or gives -1 when there is none because the internal
            // list was full.
            AddValue(ext_, u"targetObjIdx", IntToStr(lastLfo_ - 1));
        } else if (envelopeTime) {
            // The intensity goes out as a magnitude of at most 0.8 and the direction moves to the
            // flags, the opposite way round from other targets: 0.5 gives flags 22 and -0.5 gives
            // 20.
            x = std::clamp(x, -0.8f, 0.8f);
            AddValueFloat(ext_, u"intensity", std::fabs(x));
            negative = x > 0 ? 1 : 0;
            AddValue(ext_, u"targetObjIdx", IntToStr(envelopeIndexForTarget(routing.target)));
        } else if (target == u"frequency") {
            // Targets 14, 17 and 48 are the rates of the three LFOs; any other number leads to a
            // targetObjIdx of -1.
            const int32_t source = routing.target == 14 ? kLfo1 : routing.target == 17 ? kLfo2 : routing.target == 48 ? kLfo3 : 0;
            x = std::clamp(x, -0.8f, 0.8f);
            AddValueFloat(ext_, u"intensity", std::fabs(x));
            AddValue(ext_, u"targetObjIdx", IntToStr(source == 0 ? -1 : lfoIndex(source)));
        } else {
            AddValueFloat(ext_, u"intensity", x);
        }

        int32_t cc = 0;
        const std::u16string source = GetModName(routing.source, false, cc);
        if (isFilterTarget(target))
            AddValue(ext_, u"targetObjIdx", u"0");
        targetValues(ext_, u"", 20 + 2 * negative, cc == 1 ? 750 : 0);
        endTargets(ext_);
        // A controller number below 1 means the source is identified by its name, not as a MIDI
        // controller.
        if (cc < 1) {
            AddValue(ext_, u"source", source);
        } else {
            AddValue(ext_, u"source", u"midiCC");
            AddValue(ext_, u"ccNumber", IntToStr(cc));
        }
        AddValue(ext_, u"bypass", u"no");
        AddValue(ext_, u"legacyStatModBehaviour", u"no");
        AddValue(ext_, u"type", u"extMod");
        AddValue(ext_, u"classID", u"-1");
        AddValue(ext_, u"name", u"External Mod.");
        // A controller on an envelope time gets the fixed falling table below instead of the
        // routing's own curve.
        if (cc < 1 || !envelopeTime) {
            if (routing.curveValid || routing.useTable || routing.hasBreakpoints)
                AddCurveModTable(ext_, routing);
            else
                AddValue(ext_, u"initialValue", u"0");
        } else {
            // A controller shortens the envelope time from the value the
            // source gave it: the table runs from 1 down to 0.
            ext_.Append(u"<ModTable version=\"0.0\">").Append(kLineEnd);
            ext_.Append(u"<V name=\"t0\" value=\"1\"/>").Append(kLineEnd);
            ext_.Append(u"<V name=\"t127\" value=\"0\"/>").Append(kLineEnd);
            ext_.Append(u"</ModTable>").Append(kLineEnd);
            // Dropping the six characters of "ahdsr_" leaves attack, decay or release, the names
            // writeAhdsr uses for these values.
            setEnvelopeTimeOfFirstModulator(target.substr(6), routing.extraValue);
        }
        // Moves the intensity one unit towards 0 for the next copy, for example from 2.5 to 1.5 or
        // from -1.5 to -0.5.
        x += x > 0 ? -1.0f : x < 0 ? 1.0f : 0.0f;
        closeExternal();
    }
}

// Writes one modulator from key velocity; an amount of 127 gives intensity 1. The table is read
// only when useTable is set.
void ModulatorWriter::velocity(const std::u16string& target, int32_t amount, bool useTable, const double* table,
                               bool filter)
{
    if (externalFull())
        return;
    open(ext_, false, target);
    AddValueFloat(ext_, u"intensity", levelRatio(amount));
    if (filter)
        AddValue(ext_, u"targetObjIdx", u"0");
    targetValues(ext_);
    endTargets(ext_);
    fixedSourceValues(u"velocity");
    if (useTable) {
        OpenElement(ext_, u"ModTable", -1, u"", u"0.0", kElementGroupIdx);
        ext_.Append(ModTableValuesText(table));
    }
    closeExternal();
}

void ModulatorWriter::bend()
{
    WriteLog(u"Bend");
    if (zone_.bendUp == 0 && zone_.bendDown == 0)
        return;
    // One range serves both directions, so the larger of the two is used: up 12 and down 2 are
    // written as 12.
    if (zone_.bendUp > zone_.bendDown)
        zone_.bendDown = zone_.bendUp;
    // A range so large that subtracting 12 no longer changes it still ends:
    // the list holds only kMaxExternalModulators entries.
    while (!externalFull()) {
        const double r = zone_.bendDown;
        // A range of 14 gives two modulators, 1.0 and then 2/12, about 0.167. Fractions of a step
        // are dropped, so 7.5 gives 7/12.
        const float intensity =
            r >= 12 ? 1.0f : std::clamp(static_cast<float>(std::fmod(std::trunc(r), 12.0)) / 12.0f, 0.0f, 1.0f);
        open(ext_, false, u"pitch");
        AddValueFloat(ext_, u"intensity", intensity);
        targetValues(ext_, u"", 20, 250);
        endTargets(ext_);
        fixedSourceValues(u"pitchBend");
        closeExternal();
        // Counts down in the zone itself, so bendDown no longer holds the range once this method
        // returns.
        zone_.bendDown -= 12.0f;
        // Written as a negation so that NaN ends the loop too.
        if (!(zone_.bendDown > 0))
            break;
    }
}

} // namespace

float RoutingIntensity(int32_t amountMin, int32_t amountSpan, int32_t amount, bool pitchTarget)
{
    // 1200, one octave in cents, gives 1.0.
    if (pitchTarget)
        return static_cast<float>(amount) / 1200.0f;
    // Half the width of the amount range. With a minimum of -100 and a span of 201, h is 100, and
    // an amount of 50 gives (-100 + 100 + 50) / 100 = 0.5.
    const float h = (static_cast<float>(amountSpan) - 1.0f) * 0.5f;
    if (h == 0.0f)
        return 0.0f;
    // Added up in double, so large integer inputs cannot overflow.
    const double sum = static_cast<double>(amountMin) + std::trunc(static_cast<double>(h)) + amount;
    return static_cast<float>(sum * (100.0 / h) * 0.01);
}

void WriteGroupModulators(CZantrel& writer, CZantrelStruct& zone, std::vector<CMod>& routings,
                          CTextBuffer& internal, CTextBuffer& external)
{
    // Its counters and recorded indexes have to last through all the calls below, so the same
    // object is used throughout.
    ModulatorWriter lists(writer, zone, internal, external);
    lists.fixedEnvelopes();
    lists.glide();

    WriteLog(u"IntMods");
    for (std::size_t i = 0; i < routings.size(); ++i) {
        WriteLog(u"IntMods " + IntToStr(static_cast<int32_t>(i + 1)));
        const int32_t source = routings[i].source;
        if (isLfoSource(source) || isEnvelopeSource(source))
            lists.internalRouting(routings[i]);
    }
    // A second pass, because an external routing may target an LFO that a later entry of the list
    // writes.
    for (std::size_t i = 0; i < routings.size(); ++i) {
        const int32_t source = routings[i].source;
        // Kinds 7 to 11 were handled in the first loop; 0 and negative kinds produce nothing.
        if ((source >= 1 && source <= 6) || source >= 12) {
            if (source == kLfo3)
                continue;
            WriteLog(u"ExtMods " + IntToStr(static_cast<int32_t>(i + 1)));
            lists.externalRouting(routings[i]);
        }
    }

    WriteLog(u"VelAmp");
    if (zone.velToVolume != 0)
        lists.velocity(u"volume", zone.velToVolume, zone.velVolumeUseTable == 1, zone.velVolumeTable.data(), false);
    WriteLog(u"VelFilter");
    if (zone.velToFilter != 0 && zone.filterOn)
        lists.velocity(u"filterCutoff", zone.velToFilter, zone.velFilterUseTable == 1, zone.velFilterTable.data(),
                       true);
    // Comes last, so a wide bend range takes only the slots the other modulators have left.
    lists.bend();
}

} // namespace morvex
