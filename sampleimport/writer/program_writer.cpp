// CZantrel::AddParameters: closes the open program into one program body.

#include "sampleimport/support/file_names.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/effect_elements.h"
#include "sampleimport/writer/group_merging.h"
#include "sampleimport/writer/sample_path_list.h"
#include "sampleimport/writer/xml_emitter.h"
#include "sampleimport/writer/xml_values.h"
#include "sampleimport/writer/zantrel_writer.h"

#include <algorithm>

namespace morvex {

namespace {

constexpr int32_t kProgramKitSource = 263;

void writeParameters(const CZantrel& w, CTextBuffer& body)
{
    int32_t volume = w.volumeOffset + w.programVolume;
    if (w.volumeOffset == 0)
        volume = w.programVolume != 0 ? w.programVolume : -6;

    body.Append(u"<Parameters>").Append(kLineEnd);
    AddValue(body, u"numBytesSamplesTotal", u"0");
    AddValue(body, u"transpose", u"0");
    AddValueDouble(body, u"volume", DecibelGain(volume, -96.0, 12.0));
    AddValueDouble(body, u"pan", w.programPan);
    AddValueDouble(body, u"tune", w.programTune);
    AddValue(body, u"lowVelocity", IntToStr(std::clamp(w.programLowVelocity, 1, 127)));
    AddValue(body, u"highVelocity", IntToStr(w.programHighVelocity));
    AddValue(body, u"lowKey", IntToStr(w.programLowKey));
    AddValue(body, u"highKey", IntToStr(w.programHighKey));
    static const char16_t* const fixed[][2] = {
        {u"defaultKeyKeySwitch", u"-1"},
        {u"dfdChannelPreloadSize", u"61440"},
        {u"libraryID", u"0"},
        {u"loadingFlags", u"0"},
        {u"cc64Mode", u"cc64_mode_sustain_plus_controller"},
        {u"useStdCC_7_10", u"yes"},
        {u"useStdCC_120_123", u"yes"},
        {u"cc7MaxVolume", u"-6"},
        {u"activeGroupIdx", u"0"},
        {u"scriptIdxEdited", u"0"},
        {u"ifxBeingEdited", u"no"},
        {u"idxIFXBeingEdited", u"0"},
        {u"sfxBeingEdited", u"no"},
        {u"mapEditListMode", u"no"},
        {u"mapEditLocked", u"no"},
        {u"idxSFXBeingEdited", u"0"},
        {u"routersOpenSource", u"no"},
        {u"routersOpenAmp", u"no"},
        {u"upDownMixOpenGroup", u"no"},
        {u"editorOpenMap", u"no"},
        {u"editorOpenSample", u"no"},
        {u"editorOpenGroup", u"no"},
        {u"editorOpenScript", u"no"},
        {u"editorOpenProp", u"no"},
        {u"ifxVisible", u"no"},
        {u"sfxVisible", u"no"},
        {u"modVisible", u"no"},
        {u"masterZoneIdx", u"-1"},
        {u"zorazidNumRowsVisible", u"-1"},
        {u"zorazidNumColumnsVisible", u"-1"},
        {u"zorazidIRCVisible", u"no"},
        {u"perfViewScriptIdx", u"-1"},
        {u"zorazidCellColor", u"0"},
        {u"muted", u"no"},
        {u"soloed", u"no"},
        {u"catIconIdx", u"28"},
        {u"instrumentCredits", u"from Morvex"},
        {u"instrumentAuthor", u"QV"},
        // A converted instrument has no web address: the value stays empty,
        // as the instrument options show it.
        {u"instrumentURL", u""},
        {u"instrumentCat1", u"0"},
        {u"instrumentCat2", u"0"},
        {u"instrumentCat3", u"0"},
    };
    for (const auto& pair : fixed)
        AddValue(body, pair[0], pair[1]);
    body.Append(u"</Parameters>").Append(kLineEnd);
    body.Append(u"<Scripts/>").Append(kLineEnd);
    body.Append(u"<Automation/>").Append(kLineEnd);
}

void writePolyphony(CZantrel& w, CTextBuffer& body)
{
    body.Append(u"<Polyphony>").Append(kLineEnd);
    OpenElement(body, u"VoiceGroup", 0, u"", u"0.60", kElementGroupIdx);
    AddValue(body, u"name", u"&lt;instrument>");
    AddValue(body, u"mode", w.programMaxVoices == 1 ? u"kill_any" : u"kill_oldest");
    AddValue(body, u"preferReleased", u"yes");
    AddValue(body, u"maxNumVoices", u"32");
    AddValue(body, u"msFadeTime", u"10");
    AddValue(body, u"exclusionGroup", u"-1");
    body.Append(u"</VoiceGroup>").Append(kLineEnd);

    int32_t used = 0;
    int32_t lastUsed = 0;
    for (int32_t slot = 1; slot < CZantrel::kVoiceGroupSlots; ++slot) {
        if (w.voiceGroupUsed.test(static_cast<std::size_t>(slot))) {
            ++used;
            lastUsed = slot;
        }
    }
    // Voice groups that would only repeat the instrument's own 32 voices are
    // not written, and the groups lose their reference to them.
    if (used == 0 || (used == 1 && w.voiceGroupMaxVoices[static_cast<std::size_t>(lastUsed)] == 32)) {
        XmlKeyOptions options;
        options.valueLineName = 1;
        for (CTextBuffer& group : w.groupTexts)
            if (TextBufLen(group) > 0)
                SetXMLKeyVal(group, 1, u"voiceGroup", u"-1", options);
    } else {
        body.Append(w.voiceGroupText);
    }
    body.Append(u"</Polyphony>").Append(kLineEnd);
}

void writeEffects(const CZantrel& w, CTextBuffer& body)
{
    CTextBuffer effects;
    effects.Append(u"<ProgramInsertFX>").Append(kLineEnd);
    if (w.effectMask & (1 << 12))
        AddChorusSlot(effects, 0);
    OpenElement(effects, u"Z2_Effect", 7, u"", u"0.50", kElementGroupIdx);
    AddValue(effects, u"routersOpen", u"no");
    AddValue(effects, u"classID", u"0");
    AddValue(effects, u"bypass", u"no");
    AddValue(effects, u"outLevel", u"1");
    AddValue(effects, u"outLevelDry", u"1");
    AddValue(effects, u"sendFXOutPartition", u"-1");
    effects.Append(u"<SendLevels version=\"0.50\">").Append(kLineEnd);
    for (int32_t i = 0; i < 8; ++i)
        AddValue(effects, u"level_" + IntToStr(i), u"1");
    effects.Append(u"</SendLevels>").Append(kLineEnd);
    effects.Append(u"</Z2_Effect>").Append(kLineEnd);
    effects.Append(u"</ProgramInsertFX>").Append(kLineEnd);
    effects.Append(u"<ProgramSendFX/>").Append(kLineEnd);
    body.Append(effects);
}

} // namespace

std::u16string FileSafeProgramName(const std::u16string& name)
{
    std::u16string safe = SanitizeFileName(name);
    // The document stores one byte per character.
    for (char16_t& c : safe)
        if ((c & 0xFF) >= 128)
            c = u'_';
    return safe;
}

int32_t CZantrel::addParameters(const std::u16string& folder, const std::u16string& programName, int32_t writeNow,
                                StringVector& results)
{
    if (groupTexts.empty())
        return 2;

    // Merging first spares editing groups that are dropped: the voice-group
    // edit below is the same for every group, and the merge compares the
    // checksums taken when the groups were written.
    if (sourceFileType != kProgramKitSource)
        MergeDuplicateGroups(*this);
    CTextBuffer body;
    writeParameters(*this, body);
    writePolyphony(*this, body);
    writeEffects(*this, body);

    body.Append(u"<Groups>").Append(kLineEnd);
    for (const CTextBuffer& group : groupTexts)
        body.Append(group);
    body.Append(u"</Groups>").Append(kLineEnd);

    body.Append(u"<Zones>").Append(kLineEnd);
    const std::u16string controlFile = AddPathSeparator(folder) + u"My Control File.zqi";
    for (CTextBuffer& zone : zoneTexts) {
        if (!samplesByIndex)
            ConvertSamplePaths(waveMap, zone, controlFile);
        body.Append(zone);
    }
    body.Append(u"</Zones>").Append(kLineEnd);

    documentZoneCount += static_cast<int32_t>(zoneTexts.size());
    // An explicit group index leaves empty places before it, which write
    // no group.
    documentGroupCount += static_cast<int32_t>(std::count_if(
        groupTexts.begin(), groupTexts.end(), [](const CTextBuffer& group) { return group.Length() > 0; }));
    documentSampleBytes += programSampleBytes;

    ++lastProgramIndex;
    const std::u16string safeName = FileSafeProgramName(programName);
    programNames.push_back(safeName);
    body.Compact();
    programTexts.push_back(std::move(body));
    programMidiChannels.push_back(programMidiChannel + 1);
    programOutputs.push_back(programOutput);

    groupTexts.clear();
    zoneTexts.clear();
    groupWritten.clear();
    resetProgramValues();

    if (writeNow)
        return WriteFile(AddPathSeparator(folder), safeName, results);
    return 2;
}

} // namespace morvex
