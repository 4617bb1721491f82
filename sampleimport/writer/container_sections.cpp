#include "sampleimport/writer/container_sections.h"

#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/xml_emitter.h"
#include "sampleimport/writer/zantrel_writer.h"

namespace morvex {

namespace {

std::u16string slotSuffix(int32_t slot) { return RightStr(u"0000" + IntToStr(slot), 3); }

void appendVoiceGroup(CTextBuffer& buffer, int32_t index, const std::u16string& name, int32_t voices,
                      const std::u16string& maxVoices, int32_t exclusionGroup)
{
    OpenElement(buffer, u"VoiceGroup", index, u"", u"0.60", kElementNamed);
    if (!name.empty())
        AddValue(buffer, u"name", name);
    AddValue(buffer, u"mode", voices == 1 ? u"kill_any" : u"kill_oldest");
    AddValue(buffer, u"preferReleased", u"yes");
    AddValue(buffer, u"maxNumVoices", maxVoices);
    AddValue(buffer, u"msFadeTime", u"10");
    AddValue(buffer, u"exclusionGroup", IntToStr(exclusionGroup));
    buffer.Append(u"</VoiceGroup>").Append(kLineEnd);
}

} // namespace

CTextBuffer CZantrel::CreateContainerHeader(int32_t program) const
{
    CTextBuffer head;
    OpenElement(head, u"Z2_Container", program, u"(null)", u"0.50", kElementSingleProgram);
    CTextBuffer pairs;
    AddValue(pairs, u"loadPurged", u"no");
    AddValue(pairs, u"tableOpen", u"no");
    AddValue(pairs, u"smallRackUnit", u"no");
    AddValue(pairs, u"auxSendsVisible", u"no");
    AddValue(pairs, u"libraryID", u"0");
    AddValue(pairs, u"loadingFlags", u"0");
    AddValue(pairs, u"curProgramChangeNum", u"0");
    const int64_t mask = int64_t(RoundUpToMultiple(maxGroupOutput, 2)) * 65536 + outputIndexBase;
    AddValue(pairs, u"outputMask", IntToStr(static_cast<int32_t>(mask)));
    AddValue(pairs, u"volume", CStrFloat(0.5f));
    AddValue(pairs, u"pan", u"0");
    AddValue(pairs, u"origSaveMode", u"0");
    AddValue(pairs, u"origAbsolutePaths", u"no");
    AddValue(pairs, u"hasBeenSaved", u"yes");
    WrapElement(head, u"Parameters", pairs);
    return head;
}

void AddGroupVoiceGroup(CZantrel& writer, int32_t slot, int32_t voices, int32_t exclusive, bool named)
{
    // Groups refer to their voice group by slot number, so the element is
    // written with that index; with index 0 for all, every group would share
    // one voice group and the source's voice limits would be lost.
    appendVoiceGroup(writer.voiceGroupText, slot, named ? u"VoiceGroup #" + IntToStr(slot) : u"", voices,
                     IntToStr(voices), exclusive - 1);
}

void AddPolyphonyBlock(const CZantrel& writer, CTextBuffer& buffer)
{
    buffer.Append(u"<Polyphony>").Append(kLineEnd);
    appendVoiceGroup(buffer, 0, u"&lt;instrument>", writer.programMaxVoices, u"32", -1);
    buffer.Append(u"</Polyphony>").Append(kLineEnd);
}

CTextBuffer AddOutputElement(int32_t index, const std::u16string& name, int32_t channels, int32_t auxIndex)
{
    CTextBuffer out;
    OpenElement(out, u"Output", index, name, u"0.60", kElementNamed);
    out.Append(u"<Parameters>").Append(kLineEnd);
    AddValue(out, u"numChannels", IntToStr(channels));
    AddValue(out, u"auxIdx", IntToStr(auxIndex));
    AddValue(out, u"volume", u"1");
    out.Append(u"</Parameters>").Append(kLineEnd);
    out.Append(u"<FXChain/>").Append(kLineEnd);
    out.Append(u"</Output>").Append(kLineEnd);
    return out;
}

CTextBuffer AddMultiSections()
{
    CTextBuffer text;
    text.Append(u"<Parameters>").Append(kLineEnd);
    AddValue(text, u"loadPurged", u"no");
    AddValue(text, u"masterVolume", u"1");
    AddValue(text, u"masterTune", u"1");
    AddValue(text, u"libraryID", u"0");
    AddValue(text, u"loadingFlags", u"0");
    for (int32_t s = 0; s < 64; ++s) {
        const std::u16string sss = slotSuffix(s);
        AddValue(text, u"midiChannel_slot" + sss, IntToStr(s + 1));
        AddValue(text, u"solo_slot" + sss, u"no");
        AddValue(text, u"mute_slot" + sss, u"no");
        for (const char16_t* aux : {u"auxSendLevel0_slot", u"auxSendLevel1_slot", u"auxSendLevel2_slot",
                                    u"auxSendLevel3_slot"})
            AddValue(text, aux + sss, u"0");
        AddValue(text, u"reorderIdx_" + sss, u"0");
    }
    AddValue(text, u"origSaveMode", u"0");
    AddValue(text, u"origAbsolutePaths", u"no");
    for (const char16_t* line : {u"</Parameters>", u"<Scripts>", u"</Scripts>", u"<Outputs>", u"<Parameters>"})
        text.Append(line).Append(kLineEnd);
    for (int32_t j = 0; j < 64; ++j)
        AddValue(text, u"physOutMapping_" + IntToStr(j), j < 32 ? IntToStr(j) : u"64");
    text.Append(u"</Parameters>").Append(kLineEnd);

    struct OutputRow {
        const char16_t* name;
        int32_t channels;
        int32_t aux;
    };
    static constexpr OutputRow kOutputs[] = {
        {u"st. 1", 2, -1},    {u"st. 2", 2, -1}, {u"st. 3", 2, -1}, {u"st. 4", 2, -1}, {u"surr. 5.1", 6, -1},
        {u"aux 1", 2, 0},     {u"aux 2", 2, 1},  {u"aux 3", 2, 2},  {u"aux 4", 2, 3},
    };
    int32_t index = 0;
    for (const OutputRow& row : kOutputs)
        text.Append(AddOutputElement(index++, row.name, row.channels, row.aux));
    text.Append(u"</Outputs>").Append(kLineEnd);
    return text;
}

CTextBuffer AddOutputRouting(int32_t channel, bool split)
{
    const int64_t a = split ? RoundDownToMultiple(channel, 2) : channel;
    CTextBuffer out;
    std::u16string blocks;
    for (int32_t i = 0; i < 16; ++i) {
        if (i == a || i == a + 1)
            blocks += i % 2 == 0 ? u"0000000000000004" : u"0000000000000040";
        else
            blocks += u"0000000000000000";
        AddValue(out, u"outRouting_" + IntToStr(i + 1), blocks);
    }
    return out;
}

} // namespace morvex
