#include "sampleimport/formats/sfz/sfz_opcodes.h"

#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/note_names.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <algorithm>
#include <string_view>

namespace morvex {

namespace {

// The one name under which each pair of spellings is merged and found.
std::u16string_view canonicalName(std::u16string_view name)
{
    static constexpr std::pair<std::u16string_view, std::u16string_view> kAliases[] = {
        { u"loopmode", u"loop_mode" },       { u"loopstart", u"loop_start" }, { u"loopend", u"loop_end" },
        { u"filtype", u"fil_type" },         { u"bendup", u"bend_up" },       { u"benddown", u"bend_down" },
        { u"DefaultSamplePath", u"default_path" },
    };
    for (const auto& [alias, canonical] : kAliases)
        if (name == alias)
            return canonical;
    return name;
}

// The position of the stored name that is `name` (or its other spelling),
// compared exactly; -1 when none.
int32_t findName(const SFZOpcodeLists& lists, std::u16string_view name)
{
    const std::u16string_view wanted = canonicalName(name);
    for (std::size_t i = 0; i < lists.names.size(); ++i)
        if (canonicalName(lists.names[i]) == wanted)
            return static_cast<int32_t>(i);
    return -1;
}

void mergeOpcode(SFZOpcodeLists& lists, const SFZOpcode& opcode)
{
    const int32_t at = findName(lists, opcode.name);
    if (at >= 0) {
        lists.values[static_cast<std::size_t>(at)] = opcode.value;
        return;
    }
    lists.names.push_back(opcode.name);
    lists.values.push_back(opcode.value);
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool isNumber(const std::u16string& text)
{
    const std::size_t first = !text.empty() && (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
    return first < text.size() && isDigit(text[first]);
}

// The default of an absent opcode, by its canonical lower-case name.
std::u16string defaultValue(std::u16string_view name, const CWAVFileInfo& sample)
{
    static constexpr std::pair<std::u16string_view, std::u16string_view> kFixed[] = {
        { u"lokey", u"0" },           { u"hikey", u"127" },          { u"lovel", u"0" },
        { u"hivel", u"127" },         { u"transpose", u"0" },        { u"xfout_lokey", u"127" },
        { u"xfout_hikey", u"127" },   { u"xfout_lovel", u"127" },    { u"xfout_hivel", u"127" },
        { u"group", u"-1" },          { u"tune", u"0" },             { u"pitch_keytrack", u"100" },
        { u"bend_up", u"200" },       { u"bend_down", u"-200" },     { u"fil_type", u"lpf_2p" },
        { u"cutoff", u"20000" },      { u"resonance", u"0" },        { u"volume", u"0" },
        { u"pan", u"0" },             { u"fil_veltrack", u"0" },     { u"amp_veltrack", u"100" },
        { u"ampeg_sustain", u"100" }, { u"fileg_sustain", u"100" },  { u"pitcheg_sustain", u"100" },
        { u"ampeg_release", u"0.3" }, { u"fileg_release", u"0.3" },  { u"pitcheg_release", u"0.3" },
    };
    for (const auto& [opcode, value] : kFixed)
        if (name == opcode)
            return std::u16string(value);
    if (name == u"loop_mode")
        return sample.loopCount > 0 ? u"loop_continuous" : u"no_loop";
    if (name == u"offset")
        return IntToStr(sample.sampleStart);
    if (name == u"end")
        return IntToStr(sample.sampleEnd);
    if (name == u"loop_start")
        return IntToStr(sample.loopStart);
    if (name == u"loop_end")
        return IntToStr(sample.loopEnd);
    if (name == u"pitch_keycenter")
        return IntToStr(sample.rootKey);
    return {};
}

// "name_ccN" asked: the first stored name that is the prefix and digits.
std::u16string controllerValue(const SFZOpcodeLists& lists, const std::u16string& prefix, bool& found)
{
    for (std::size_t i = 0; i < lists.names.size(); ++i) {
        const std::u16string& stored = lists.names[i];
        if (stored.size() <= prefix.size() || stored.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (!std::all_of(stored.begin() + static_cast<std::ptrdiff_t>(prefix.size()), stored.end(), isDigit))
            continue;
        found = true;
        return lists.values[i] + u"|" + stored.substr(prefix.size());
    }
    found = false;
    return {};
}

} // namespace

bool SanitizeSFZObject(const SFZHeaderBlock& block, SFZOpcodeLists& lists)
{
    for (const SFZOpcode& opcode : block.opcodes)
        mergeOpcode(lists, opcode);
    return !block.opcodes.empty();
}

SFZOpcodeLists MergeSFZRegion(const SFZHeaderList& blocks, const SFZHeaderBlock& region)
{
    SFZOpcodeLists lists;
    for (const int32_t index : { region.controlBlock, region.globalBlock, region.masterBlock, region.groupBlock })
        if (index >= 0 && static_cast<std::size_t>(index) < blocks.size())
            SanitizeSFZObject(blocks[static_cast<std::size_t>(index)], lists);
    SanitizeSFZObject(region, lists);
    lists.defaultPath = region.defaultPath;
    lists.keyOffset = region.noteOffset + 12 * region.octaveOffset;
    return lists;
}

std::u16string GetSFZOpcodeText(const SFZHeaderBlock& block, const std::u16string& name, bool& found)
{
    for (auto opcode = block.opcodes.rbegin(); opcode != block.opcodes.rend(); ++opcode) {
        if (opcode->name == name) {
            found = true;
            return opcode->value;
        }
    }
    found = false;
    return {};
}

bool IsSFZKeyOpcode(const std::u16string& name)
{
    static constexpr std::u16string_view kKeys[] = { u"lokey",   u"hikey",   u"key",     u"pitch_keycenter",
                                                     u"sw_lokey", u"sw_hikey", u"sw_last", u"sw_down",
                                                     u"sw_up" };
    return std::find(std::begin(kKeys), std::end(kKeys), name) != std::end(kKeys);
}

std::u16string SFZNoteToNumberText(const std::u16string& value)
{
    const std::u16string text = TrimControlChars(value);
    if (text.empty())
        return u"60";
    if (isNumber(text))
        return text;
    const std::u16string upper = UCaseStr(text);
    static constexpr std::u16string_view kLetters = u"CDEFGAB";
    static constexpr int32_t kSemitones[] = { 0, 2, 4, 5, 7, 9, 11 };
    const std::size_t letter = kLetters.find(upper[0]);
    std::size_t p = 1;
    int32_t accidental = 0;
    if (p < upper.size() && (upper[p] == u'#' || upper[p] == u'B')) {
        accidental = upper[p] == u'#' ? 1 : -1;
        ++p;
    }
    const std::u16string octave = upper.substr(p);
    const bool octaveOk = (octave.size() == 1 && isDigit(octave[0])) || octave == u"-1";
    if (letter == std::u16string_view::npos || !octaveOk) {
        WriteLog(u"SFZ: " + text + u" is no note");
        return {};
    }
    int32_t note = 0;
    if (octave == u"-1") {
        note = kSemitones[letter] + accidental;
    } else {
        // A flat is the sharp of the note below ("EB3" is "D#3"); C flat and
        // F flat are the naturals below, C flat in the octave below.
        static constexpr std::u16string_view kBelow[] = { u"B", u"C#", u"D#", u"E", u"F#", u"G#", u"A#" };
        std::u16string name = accidental < 0 ? std::u16string(kBelow[letter]) : upper.substr(0, p);
        int32_t octaveShift = accidental < 0 && letter == 0 ? -1 : 0;
        note = NoteNameToKey(name + octave) + 12 * octaveShift;
    }
    if (note < 0 || note > 127) {
        WriteLog(u"SFZ: note " + text + u" lies outside 0..127");
        return {};
    }
    return IntToStr(note);
}

int32_t SFZNoteToNumber(const std::u16string& value)
{
    const std::u16string text = SFZNoteToNumberText(value);
    return text.empty() ? -1 : ValInt(text);
}

std::u16string GetSFZOpcodeValueEx(const SFZOpcodeLists& lists, const std::u16string& name, CZantrelStruct& zone,
                                   bool& found)
{
    const std::u16string asked = LCaseStr(name);
    const std::u16string_view canonical = canonicalName(asked);
    if (canonical == u"loop_mode" && !zone.sampleFile.empty() && FileExists(zone.sampleFile)) {
        int32_t type = -1;
        ReadWAVFileInfo(zone.sampleFile, zone.sample, type);
    }
    if (name.size() > 3 && name.compare(name.size() - 3, 3, u"ccN") == 0)
        return controllerValue(lists, asked.substr(0, asked.size() - 1), found);

    const int32_t at = findName(lists, asked);
    if (at >= 0) {
        const std::u16string& value = lists.values[static_cast<std::size_t>(at)];
        if (!IsSFZKeyOpcode(asked)) {
            found = true;
            return value;
        }
        const std::u16string note = SFZNoteToNumberText(value);
        if (!note.empty()) {
            found = true;
            if (lists.keyOffset == 0 || !isNumber(note) || ValInt(note) < 0)
                return note;
            const int32_t moved = ValInt(note) + lists.keyOffset;
            if (moved >= 0 && moved <= 127)
                return IntToStr(moved);
            WriteLog(u"SFZ: " + asked + u"=" + value + u" moved by the note offset lies outside 0..127");
        }
    }
    found = false;
    return defaultValue(canonical, zone.sample);
}

std::u16string GetSFZOpcodeValue(const SFZOpcodeLists& lists, const std::u16string& name, CZantrelStruct& zone)
{
    bool found = false;
    return GetSFZOpcodeValueEx(lists, name, zone, found);
}

std::u16string SFZOpcodeReader::text(const std::u16string& name) const
{
    return GetSFZOpcodeValue(lists_, name, zone_);
}

std::u16string SFZOpcodeReader::text(const std::u16string& name, bool& found) const
{
    return GetSFZOpcodeValueEx(lists_, name, zone_, found);
}

int32_t SFZOpcodeReader::integer(const std::u16string& name) const { return ValInt(text(name)); }

float SFZOpcodeReader::real(const std::u16string& name) const { return ValSingle(text(name)); }

bool SFZOpcodeReader::present(const std::u16string& name) const
{
    bool found = false;
    text(name, found);
    return found;
}

bool FindSFZOpcodeValue(const SFZOpcodeLists& lists, const std::u16string& name, std::u16string& value)
{
    const std::u16string wanted = LCaseStr(name);
    for (std::size_t i = 0; i < lists.names.size(); ++i) {
        if (LCaseStr(lists.names[i]) == wanted) {
            value = lists.values[i];
            return true;
        }
    }
    value.clear();
    return false;
}

} // namespace morvex
