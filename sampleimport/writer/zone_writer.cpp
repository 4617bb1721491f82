// CZantrel::AddSample: one zone element of the document from a zone's
// target model, with the program values it carries and its group.

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/registry_settings.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/support/text_lists.h"
#include "sampleimport/writer/envelope_writer.h"
#include "sampleimport/writer/xml_emitter.h"
#include "sampleimport/writer/zantrel_struct.h"
#include "sampleimport/writer/zantrel_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace morvex {

namespace {

constexpr const char* kZoneWriterSource = "CZantrel";
constexpr const char* kFunction = "CZantrel::AddSample";
constexpr int32_t kZoneKitSource = 263;
constexpr int32_t kSoundDesignerII = 218;
// 1/127 in single precision.
constexpr float kPanScale = 0.007874016f;

// A Sound Designer II file (by its type, not by a sample extension) plays in
// sampler mode only.
bool isSoundDesignerFile(const std::u16string& path)
{
    const std::u16string extension = GetExtension(path, true);
    if (extension == u".wav" || extension == u".aif" || extension == u".aiff")
        return false;
    return GetFileTypeCode(path) == kSoundDesignerII;
}

bool isAlternatingMode(int32_t mode) { return mode == 6 || mode == 11 || mode == 12; }

int32_t saturate(int64_t value)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// "sampleEnd": the end as a non-positive offset from the end of the data,
// in frames; 0 when the sizes do not allow it.
std::u16string sampleEndText(const CWAVFileInfo& s)
{
    const int64_t bytesPerSample = static_cast<int64_t>(s.bitsPerSample * 0.125);
    // Channel counts and widths read from a source can make the product pass
    // 64 bits.
    const __int128 endBytes = static_cast<__int128>(s.channels) * bytesPerSample * s.sampleEnd;
    if (static_cast<__int128>(s.dataBytes) - 256 < endBytes)
        return u"0";
    if (s.channels == 0 || s.bitsPerSample == 0 || s.sampleEnd == 0 || bytesPerSample == 0) {
        AssertFailed(kZoneWriterSource, kFunction, 0);
        return u"0";
    }
    return IntToStr(saturate(s.sampleEnd - static_cast<int64_t>(s.dataBytes) / s.channels / bytesPerSample));
}

} // namespace

double DecibelGain(double decibels, double lowest, double highest)
{
    const float db = std::isnan(decibels) ? 0.0f : static_cast<float>(std::clamp(decibels, lowest, highest));
    return static_cast<double>(std::pow(2.71828f, std::log(2.0f) * (db * 0.16666667f)));
}

int32_t CZantrel::addSample(CZantrelStruct& zone)
{
    CWAVFileInfo& sample = zone.sample;
    if (zone.sampleFile.empty()) {
        AssertFailed(kZoneWriterSource, kFunction, 1);
        return 1;
    }
    if (sample.highVelocity < sample.lowVelocity)
        return 1;
    if (zone.ctlNumber > 0 && zone.ctlHigh < zone.ctlLow) {
        AssertFailed(kZoneWriterSource, kFunction, 3);
        return 1;
    }
    if (zone.keySwitchHigh >= 1 && zone.keySwitchHigh < zone.keySwitchLow) {
        AssertFailed(kZoneWriterSource, kFunction, 4);
        return 1;
    }
    // The program holds at most kMaxGroups groups; the group list is grown
    // to the index.
    if (zone.groupIndex >= kMaxGroups) {
        AssertFailed(kZoneWriterSource, kFunction, 5);
        return 1;
    }
    if (sample.lowKey >= 128)
        AssertFailed(kZoneWriterSource, kFunction, 6);
    if (sample.highKey >= 128)
        AssertFailed(kZoneWriterSource, kFunction, 7);
    WriteLog(u"In AddSample");

    if (zone.volumeAbsolute)
        volumeOffset = zone.volumeDb;
    if (programMidiChannel == -1)
        programMidiChannel = zone.midiChannel;
    if (!zone.volumeAbsolute)
        programVolume = zone.volumeDb;
    programPan = static_cast<float>(zone.progPan) * kPanScale;
    WriteLog(IntToStr(zone.cycleClass));
    programTune = zone.progTune * 0.08333333333333333;
    programOutput = zone.progOutput;
    programLowVelocity = std::clamp(zone.progLowVelocity, 1, 127);
    programHighVelocity = zone.progHighVelocity;
    programLowKey = zone.progLowKey;
    programHighKey = zone.progHighKey;
    programMaxVoices = zone.monoMode == 1
                           ? 1
                           : GetRegistryInt(registryCompany, registrySection, u"VoiceAmt", 32, kRegistryText);

    const int32_t z = zone.groupIndex >= 0 ? zone.groupIndex : static_cast<int32_t>(zoneTexts.size());
    CTextBuffer text;
    OpenElement(text, u"Z2_Zone", z, IntToStr(z), u"0.80", kElementGroupIdx);
    needsSamplerMode = 0;

    CTextBuffer parameters;
    if (sample.sampleStart == 0) {
        AddValue(parameters, u"sampleStart", u"0");
    } else if (sample.sampleStart > 0 && alternateLoopMode == 0) {
        AddValue(parameters, u"sampleStart", IntToStr(sample.sampleStart));
        if (samplerModeChecks == 2)
            needsSamplerMode = 1;
    } else if (sample.sampleStart > 0) {
        AddValue(parameters, u"sampleStart", u"0");
    }
    if (isSoundDesignerFile(zone.sampleFile))
        needsSamplerMode = 1;
    AddValue(parameters, u"sampleStartModRange", u"-1");
    WriteLog(u"Before Keys");
    AddValue(parameters, u"sampleEnd", sampleEndText(sample));
    AddValue(parameters, u"lowVelocity", IntToStr(std::clamp(sample.lowVelocity, 1, 127)));
    AddValue(parameters, u"highVelocity", IntToStr(sample.highVelocity));
    AddValue(parameters, u"lowKey", IntToStr(sample.lowKey));
    AddValue(parameters, u"highKey", IntToStr(sample.highKey));
    AddValue(parameters, u"fadeLowVelo", IntToStr(zone.fadeLowVelo));
    AddValue(parameters, u"fadeHighVelo", IntToStr(zone.fadeHighVelo));
    AddValue(parameters, u"fadeLowKey", IntToStr(zone.fadeLowKey));
    AddValue(parameters, u"fadeHighKey", IntToStr(zone.fadeHighKey));
    const double zoneDb = sourceFileType == kZoneKitSource ? zone.zoneVolumeDb : static_cast<double>(zone.zoneVolume);
    AddValueDouble(parameters, u"zoneVolume", DecibelGain(zoneDb, -36.0, 12.0));
    AddValueFloat(parameters, u"zonePan", sourceFileType == kZoneKitSource ? 0.0f : static_cast<float>(zone.pan) * kPanScale);

    // The tune the zone cannot hold within the tune range goes to the
    // group (or, with key tracking, moves the root key by whole semitones).
    const int64_t cents = static_cast<int64_t>(sample.coarseTune) * 100 + sample.fineTune;
    const int64_t range = tuneRange;
    int64_t residual = 0;
    if (std::llabs(cents) <= range) {
        AddValueDouble(parameters, u"zoneTune", CentsToRatio(static_cast<double>(cents), 1));
    } else {
        const int64_t sign = cents < 0 ? -1 : 1;
        const int64_t beyond = cents - sign * range;
        const int64_t keys = beyond / 100 + (beyond % 100 != 0 ? (beyond < 0 ? -1 : 1) : 0);
        const int64_t root = static_cast<int64_t>(sample.rootKey) - keys;
        if (zone.keyTracking != 0 && root >= 0 && root <= 127) {
            sample.rootKey = static_cast<int32_t>(root);
            residual = cents - 100 * keys;
        } else {
            AddValueDouble(parameters, u"zoneTune", CentsToRatio(static_cast<double>(sign * range), 1));
            residual = beyond;
        }
    }
    AddValue(parameters, u"rootKey", IntToStr(sample.rootKey));
    AddValue(parameters, u"slicerSens", u"0");
    AddValue(parameters, u"isReferenceZone", u"no");
    AddValue(parameters, u"selected", u"no");
    AddValue(parameters, u"zoomScaleX", u"1");
    AddValue(parameters, u"zoomScaleY", u"1");
    AddValue(parameters, u"selectedLoopIdx", u"-1");
    AddValue(parameters, u"zorazidMapPos", u"-1");
    AddValue(parameters, u"zorazidMapPosGrabStart", u"-1");
    AddValue(parameters, u"gridMode", u"grid_mode_none");
    AddValue(parameters, u"fixedUnitNum", u"1");
    AddValue(parameters, u"fixedUnitDenom", u"16");
    AddValue(parameters, u"measureNum", u"4");
    AddValue(parameters, u"measureDenom", u"4");
    AddValue(parameters, u"tempoScaling", u"4");
    AddValue(parameters, u"zleIdxDisplayed", u"-1");
    AddValue(parameters, u"curEditorTab", u"0");
    WrapElement(text, u"Parameters", parameters);

    WriteLog(u"Before Loops");
    // Modes from a source outside the 15-entry table play to the end.
    const bool knownMode = sample.loopMode >= 0 && sample.loopMode < static_cast<int32_t>(loopModeNames.size());
    std::u16string mode = knownMode ? loopModeNames[static_cast<std::size_t>(sample.loopMode)] : u"until_end";
    const bool alternating = knownMode && isAlternatingMode(sample.loopMode);
    if (alternating && alternateLoopMode <= 1) {
        if (alternateLoopMode == 1)
            mode = u"until_end";
        needsSamplerMode = 1;
    }
    if (sample.loopCount > 0 && mode != u"no") {
        CTextBuffer loop;
        OpenElement(loop, u"Loop", 0, u"", u"0.60", kElementGroupIdx);
        AddValue(loop, u"loopStart", IntToStr(sample.loopStart));
        const int64_t length = static_cast<int64_t>(sample.loopEnd) - sample.loopStart
                               + (GetExtension(zone.sampleFile, true) == u".wav" ? 1 : 0);
        AddValue(loop, u"loopLength", IntToStr(saturate(length)));
        AddValue(loop, u"loopCount", IntToStr(sample.loopCount < 2 ? 0 : sample.loopCount));
        AddValue(loop, u"mode", mode);
        if (!alternating) {
            AddValue(loop, u"alternatingLoop", u"no");
        } else if (alternateLoopMode == 0) {
            AddValue(loop, u"alternatingLoop", u"yes");
            if (samplerModeChecks == 2)
                needsSamplerMode = 1;
        } else if (alternateLoopMode == 1) {
            AddValue(loop, u"alternatingLoop", u"no");
        }
        AddValueDouble(loop, u"loopTuning", CentsToRatio(static_cast<double>(sample.loopTuning), 1));
        int32_t crossfade = crossfadeLength;
        if (zone.xfadeLength == -3 && crossfadeLength == -1)
            crossfade = 0;
        else if (crossfadeLength == -1)
            crossfade = zone.xfadeLength;
        else if (crossfadeLength == -2)
            crossfade = sample.loopStart;
        AddValue(loop, u"xfadeLength", IntToStr(crossfade));
        loop.Append(u"</Loop>").Append(kLineEnd);
        WrapElement(text, u"Loops", loop);
    } else {
        text.Append(u"<Loops/>").Append(kLineEnd);
    }

    std::u16string reference;
    if (samplesByIndex) {
        reference = ValuePairText(u"cso_idx", IntToStr(sample.csoIndex));
        if (sample.channels == 2 && sample.csoIndex2 != sample.csoIndex)
            reference += ValuePairText(u"cso_idx", IntToStr(sample.csoIndex2));
    } else {
        if (isSoundDesignerFile(zone.sampleFile))
            needsSamplerMode = 1;
        // Until the program is closed the path stands in the zone text as a
        // value; the three characters that would end it are held as markers.
        std::u16string path = ReplaceStr(zone.sampleFile, u"\"", u"ISAQOTE", true);
        path = ReplaceStr(path, u"<", u"ISATAG", true);
        path = ReplaceStr(path, u">", u"ISAENDTAG", true);
        reference = ValuePairText(u"file", path);
    }

    std::u16string slices;
    if (zone.sliceMode) {
        std::vector<std::u16string> positions;
        SplitStr(zone.sliceText, u"|", positions);
        slices = u"<Slices>" + std::u16string(kLineEnd);
        for (std::size_t i = 0; i < positions.size(); ++i) {
            slices += u"<Slice index=" + QuoteStr(IntToStr(static_cast<int32_t>(i))) + u">" + kLineEnd;
            slices += ValuePairText(u"pos", positions[i]);
            slices += ValuePairText(u"flags", u"0");
            slices += u"</Slice>" + std::u16string(kLineEnd);
        }
        slices += u"</Slices>" + std::u16string(kLineEnd);
    }

    text.Append(u"<Sample>").Append(kLineEnd).Append(reference).Append(kLineEnd);
    text.Append(ValuePairText(u"isVolatile", InStr(zone.sampleFile, u"Temporary Conversions") > 0 ? u"yes" : u"no"));
    text.Append(ValuePairText(u"purged", u"no"));
    text.Append(u"</Sample>").Append(kLineEnd);
    text.Append(slices.empty() ? std::u16string(u"<Slices/>") : slices).Append(kLineEnd);
    text.Append(u"<ZLEs/>").Append(kLineEnd);
    text.Append(u"</Z2_Zone>").Append(kLineEnd);
    text.Compact();
    zoneTexts.push_back(std::move(text));
    // Zones that play one file count its data once, as the program's saver
    // counts a loaded instrument's samples.
    if (programSampleFiles.insert(zone.sampleFile).second)
        programSampleBytes += std::max(sample.dataBytes, 0);

    const int32_t groupResidual = saturate(residual);
    if (zone.groupIndex < 0) {
        AddGroup(zone, groupResidual);
    } else {
        const auto x = static_cast<std::size_t>(zone.groupIndex);
        // The places before the index stay empty; they take no block.
        while (groupTexts.size() < x + 1)
            groupTexts.push_back(CTextBuffer::Unallocated());
        if (groupWritten.size() < x + 1)
            groupWritten.resize(x + 1, 0);
        // Later zones of an explicit group reuse it: their residual tune is
        // not applied.
        if (!groupWritten[x]) {
            AddGroup(zone, groupResidual);
            groupWritten[x] = 1;
        }
    }
    if (zone.monoMode > 0)
        programMaxVoices = 1;
    WriteLog(u"RETURN");
    return 2;
}

} // namespace morvex
