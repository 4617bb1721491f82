#include "sampleimport/writer/zantrel_writer.h"

#include "sampleimport/support/collection.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/smart_array.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/settings_file.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/container_sections.h"
#include "sampleimport/writer/monolith_file.h"
#include "sampleimport/writer/patch_file.h"
#include "sampleimport/writer/xml_emitter.h"
#include "sampleimport/writer/xml_values.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

namespace morvex {

namespace {

// Text 2 of a monolith header: where the converter comes from.
constexpr const char* kMakerAddress = "www.varnell-systems.example";

// A setting of "morvex.ini": empty when the key is missing (the reader's
// sentinel counts as absent, also when a user wrote it as a value).
bool iniValue(const char16_t* key, std::u16string& value)
{
    value = ReadIniValue(key);
    return value != kNotThere;
}

bool isExactlyYes(const std::u16string& value) { return value == u"yes" || value == u"true" || value == u"1"; }

// The number a crossfade setting names, truncated toward zero and kept in
// the 32-bit range.
int32_t truncatedSetting(const std::u16string& value)
{
    const double v = std::trunc(ValDouble(value));
    if (!(v >= std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// Runs one slot's body: whatever escapes it (the allocator running out, the
// text buffer's size cap) must not cross the library's C boundary into the
// host, so it becomes the slot's failure answer.
template <typename Body>
int32_t guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        try {
            std::u16string text = u"Writer failed: ";
            for (const char* p = e.what(); *p; ++p)
                text += static_cast<char16_t>(static_cast<unsigned char>(*p));
            WriteLog(text);
        } catch (...) {
        }
        return 1;
    } catch (...) {
        return 1;
    }
}

} // namespace

CZantrel::CZantrel()
{
    samplesByIndex = 0;
    // The constructor is not a slot: a failure here reaches the driver that
    // creates the writer, as any failed allocation of it would.
    Setup();
}

void CZantrel::Setup()
{
    registryCompany = u"Varnell Systems, Inc.";
    registrySection = u"Setup";

    programTexts.clear();
    programNames.clear();
    programMidiChannels.clear();
    programOutputs.clear();
    documentZoneCount = 0;
    documentGroupCount = 0;
    documentSampleBytes = 0;

    resetProgramValues();
    countValue = 0;

    voiceGroupMaxVoices.assign(kVoiceGroupSlots, 0);
    voiceGroupExclusive.assign(kVoiceGroupSlots, 0);
    voiceGroupUsed.reset();
    voiceGroupText.Reset();

    loopModeNames = {u"no",          u"no",           u"until_end",     u"until_release", u"until_end",
                     u"no",          u"until_end",    u"until_end",     u"until_end",     u"until_release",
                     u"until_release", u"until_release", u"until_release", u"until_end",  u"until_end"};
    lfoWaveNames = {u"sine",     u"triangle", u"sawtooth", u"rectangle", u"sawtooth",
                    u"sine",     u"random",   u"random",   u"sawtooth",  u"sine",
                    u"triangle", u"sawtooth", u"sawtooth", u"triangle",  u"triangle"};

    writeAllModulators = 0;
    lastProgramIndex = -1;
    programLowVelocity = 1;
    programHighVelocity = 127;
    programLowKey = 0;
    programHighKey = 127;
    programMaxVoices = 32;
    preferStreaming = 1;
    samplerModeChecks = 2;
    needsSamplerMode = 0;
    outputsRouted = 1;
    routingSetting = 16;
    outputIndexBase = 0;
    maxGroupOutput = -1;
    volumeOffset = -6;
    formatGeneration = 3;
    formatRevision = 2;
    tuneRange = 3600;

    std::u16string value;
    if (iniValue(u"Zantrel2", value) && isExactlyYes(value))
        WriteLog(u"Creating Zantrel3 files");

    if (!iniValue(u"XFadeAmt", value)) {
        crossfadeLength = -1;
    } else {
        crossfadeLength = LCaseStr(value) == u"max" ? -2 : truncatedSetting(value);
        WriteLog(u"Setting XFade Amt");
    }

    writeMonolith = 0;
    if (iniValue(u"WriteMonolith", value) && isExactlyYes(value)) {
        writeMonolith = 1;
        WriteLog(u"Creating Monolith files");
    }

    attackCurve = 0.8;
    decayCurve = 0.4;
    releaseCurve = 0.3;
    nameGroupsByVelocity = 1;
    effectMask = 0;
}

void CZantrel::resetProgramValues()
{
    groupChecksumCount = 0;
    programSampleBytes = 0;
    programSampleFiles.clear();
    programVolume = 0;
    programPan = 0;
    programTune = 0;
    programOutput = -1;
    programMidiChannel = -1;
}

void CZantrel::SetTargetType(const int32_t*) {}

int32_t CZantrel::AddParameters(const std::u16string& folder, const std::u16string& programName, int32_t writeNow,
                                StringVector& results)
{
    return guarded([&]() -> int32_t { return addParameters(folder, programName, writeNow, results); });
}

int32_t CZantrel::AddSample(CZantrelStruct& zone)
{
    return guarded([&]() -> int32_t { return addSample(zone); });
}

int32_t CZantrel::WriteFile(const std::u16string& folder, const std::u16string& name, StringVector& results)
{
    return guarded([&]() -> int32_t {
        const int32_t result = storeDocument(folder, name, results);
        lastProgramIndex = -1;
        Setup();
        return result;
    });
}

int32_t CZantrel::storeDocument(const std::u16string& folder, const std::u16string& name, StringVector& results)
{
    WriteLog(u"Into WriteFile");
    const int32_t n = lastProgramIndex;
    // Without a closed program the document would be the declaration
    // alone, which the program refuses to load: nothing is written.
    if (n < 0 || programTexts.size() < static_cast<std::size_t>(n) + 1) {
        programTexts.clear();
        return 1;
    }
    int32_t growth = 0;
    CTextBuffer document;
    document.Append(u"<?xml version=\"1.0\"?>").Append(kLineEnd);
    if (n > 0) {
        document.Append(u"<Z2_Bank name=\"" + EscapeXmlText(name, growth) + u"\" version=\"0.60\">")
            .Append(kLineEnd);
        // The programs' MIDI channels go into the bank's slot pairs before
        // the programs follow, so each edit rebuilds the sections alone and
        // not the whole document.
        CTextBuffer sections = AddMultiSections();
        for (int32_t i = 0; i <= n; ++i)
            setSlotMidiChannel(sections, i);
        document.Append(sections);
        document.Append(u"<Slots>").Append(kLineEnd);
    }
    WriteLog(u"Forming Instruments or Programs");
    for (int32_t i = 0; i <= n; ++i) {
        document.Append(CreateContainerHeader(i));
        document.Append(u"<Automation/>").Append(kLineEnd);
        AddPolyphonyBlock(*this, document);
        document.Append(u"<Programs>").Append(kLineEnd);

        CTextBuffer program;
        const std::u16string programName = i < static_cast<int32_t>(programNames.size()) ? programNames[i] : u"";
        OpenElement(program, u"Z2_Program", 0, EscapeXmlText(programName, growth), u"0.80", kElementNamed);
        program.Append(programTexts[i]);
        program.Append(u"</Z2_Program>").Append(kLineEnd);
        WriteLog(u"Size of file: " + IntToStr(TextBufLen(document)));
        document.Append(program);
        WriteLog(u"Size of file: " + IntToStr(TextBufLen(document)));
        document.Append(u"</Programs>").Append(kLineEnd).Append(u"</Z2_Container>").Append(kLineEnd);
    }
    programTexts.clear();
    std::u16string extension = u".zqi";
    if (n >= 1) {
        document.Append(u"</Slots>").Append(kLineEnd).Append(u"</Z2_Bank>");
        extension = u".zqm";
    }
    WriteLog(u"Size of file: " + IntToStr(TextBufLen(document)));
    // A file of that name in the folder is the user's own instrument (or
    // one this conversion wrote before): the new one is numbered beside it
    // (" 1", " 2", ...) instead of replacing it. The programs of a bank are
    // all in this one document, so a bank gets one number.
    std::u16string path = AddPathSeparator(folder) + SanitizeFileName(name) + extension;
    CheckFileExist(path, extension, kNameNumberWhenTaken);

    // One byte per code unit, its low 8 bits: names reach the document
    // escaped, so nothing above 127 is lost.
    std::vector<uint8_t> bytes(document.Length());
    const char16_t* text = document.Data();
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<uint8_t>(text[k]);

    CreateFolder(RemovePathSeparator(folder), true);
    // The counts of the document (values 5 and 6) and its total sample
    // size (values 8 and 9, low and high 32 bits), as the program's own
    // saver stores them; a count beyond the field shows its largest value.
    const auto storeCounts = [this](uint8_t* patchHeader) {
        SetPatchHeaderValue(patchHeader, 5, static_cast<uint32_t>(std::min(documentZoneCount, 0xFFFF)));
        SetPatchHeaderValue(patchHeader, 6, static_cast<uint32_t>(std::min(documentGroupCount, 0xFFFF)));
        const auto sampleBytes = static_cast<uint64_t>(documentSampleBytes);
        SetPatchHeaderValue(patchHeader, 8, static_cast<uint32_t>(sampleBytes));
        SetPatchHeaderValue(patchHeader, 9, static_cast<uint32_t>(sampleBytes >> 32));
    };
    uint8_t header[kPatchHeaderSize];
    InitPatchHeader(header, n > 0 ? PatchHeaderKind::kMulti : PatchHeaderKind::kInstrument);
    storeCounts(header);
    std::vector<uint8_t> file;
    int32_t stored = PackPatchFile(header, bytes.data(), bytes.size(), file);
    if (stored == PatchResult::kOk && writeMonolith) {
        // The plain file is wrapped from memory: it never reaches the disk
        // on its own.
        CMonolith monolith;
        monolith.AddFolder(monolith.Root(), u"Samples");
        const std::u16string lower = LCaseStr(extension);
        const int32_t kind = lower == u".zqm" ? 5 : lower == u".zqb" ? 6 : 4;
        monolith.AddFile(monolith.Root(), GetFileNamePart(path), kind, 0, std::move(file));
        uint8_t outer[kPatchHeaderSize];
        InitPatchHeader(outer, n > 0 ? PatchHeaderKind::kMulti : PatchHeaderKind::kInstrument);
        SetPatchHeaderValue(outer, 2, 0x4D565843); // "MVXC"
        SetPatchHeaderValue(outer, 4, 7);
        storeCounts(outer);
        SetPatchHeaderValue(outer, 7, static_cast<uint32_t>(n));
        SetPatchHeaderValue(outer, 13, 6);
        for (int32_t id : {14, 15, 16})
            SetPatchHeaderValue(outer, id, 0);
        SetPatchHeaderText(outer, 1, "Morvex");
        SetPatchHeaderText(outer, 2, kMakerAddress);
        stored = monolith.Write(path, outer);
    } else if (stored == PatchResult::kOk) {
        ByteArray out;
        out.SetSize(file.size());
        out.CopyMem(0, file.data(), file.size());
        stored = SaveFileReplace(path, out) == kWritten ? PatchResult::kOk : PatchResult::kNotWritten;
    }
    if (stored != PatchResult::kOk) {
        WriteLog(path + u" could not be written");
        return 1;
    }
    if (results.empty())
        results.push_back(path);
    WriteLog(u"After writing file");
    return 2;
}

void CZantrel::setSlotMidiChannel(CTextBuffer& document, int32_t slot) const
{
    const std::u16string begin =
        u"<V name=\"midiChannel_slot" + RightStr(u"000" + IntToStr(slot), 3) + u"\"";
    const int32_t at = BufInStr(document, begin);
    if (at == 0)
        return;
    const int32_t end = BufInStrFrom(at, document, u">");
    if (end == 0)
        return;
    const int32_t channel = slot < static_cast<int32_t>(programMidiChannels.size()) ? programMidiChannels[slot] : 0;
    BufReplaceAt(document, BufMidStr(document, at, end - at),
                 begin + u" value=\"" + IntToStr(channel) + u"\"/", at);
}

int32_t CZantrel::AddWaveMap(const CWaveMap& map)
{
    return guarded([&]() -> int32_t {
        waveMap.CopyFrom(map);
        return waveMap.GetLen();
    });
}

int32_t CZantrel::AddWave(const std::u16string& name, const std::u16string& name2, const std::u16string& path)
{
    return guarded([&]() -> int32_t {
        waveMap.Append(name, name2, waveMap.GetLen(), path.empty() ? name : path);
        return waveMap.GetLen();
    });
}

void CZantrel::SetSamplesByIndex(const uint8_t* value)
{
    if (value)
        samplesByIndex = *value;
}

void CZantrel::SetSourceFileType(const int32_t* sourceType)
{
    if (sourceType)
        sourceFileType = *sourceType;
}

uint8_t CZantrel::SetOptions(const CImportOptions* options)
{
    if (options) {
        crossfadeLength = options->reserved136;
        writeMonolith = options->reserved112 != 0 ? 1 : 0;
    }
    return writeMonolith;
}

} // namespace morvex
