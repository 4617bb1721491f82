/*
 * Checks loaded objects against values that a second XML parser works out from the same document.
 * readOracle() runs the script through runPython() and turns its lines into OracleObject records
 * in document order. The numbers in a record's where say which object to fetch; the Fields
 * function for its kind then maps the script's field names to that object's members, and
 * expectFields() compares the two. The maps read through references at the time of the comparison,
 * so the object has to outlive its map. A name added to the script needs an entry under the same
 * spelling in the map.
 */
#pragma once
// python3's xml.etree as the oracle of the Z2 readers: it lists the objects
// of an import-library document with their entries, where each lands and
// the field values the readers' rules give them, and the helpers below read
// those fields back from our objects.

#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/group_blocks.h"
#include "engine/model/loop.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/patchio/textpatch/tests/z2_test_lists.h"
#include "engine/voices/voice_limit.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace z2test {

// Prints, for each object of the document the readers fill: "O <kind>
// <element version or ->", its entries as "E <key hex> <value hex>" (the
// element's own "name" and "version" last, as the grammar appends them),
// the expected fields as "X <field> <value>" and "U <count>" for the entries
// the reader knows.
inline const char* const kOracle = R"PY(
import re, sys, math, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()

def ver(v):
    try:
        a, b = v.split('.', 1)
        return int(a, 16) * 256 + int(b, 16)
    except Exception:
        return None

def yes(v): return 1 if v == 'yes' else 0

def atoi(v):
    digits = re.match(r'\s*([-+]?\d+)', v)
    return int(digits.group(1)) if digits else 0

# Switches the import library writes as numbers: "yes" or an integer other
# than 0 is true.
def switch(v): return 1 if v == 'yes' or atoi(v) != 0 else 0

UNREAD = {'instrument': {'zorazidCellColor', 'muted', 'soloed'},
          'group': {'lowVelocity', 'highVelocity', 'fadeLowVelo', 'fadeHighVelo', 'fadeLowKey', 'fadeHighKey'}}
INTS = {'instrument': ['transpose', 'lowVelocity', 'highVelocity', 'lowKey', 'highKey', 'defaultKeyKeySwitch',
                       'dfdChannelPreloadSize', 'cc7MaxVolume', 'catIconIdx', 'masterZoneIdx', 'perfViewScriptIdx'],
        'group': ['rlsTrigCounter', 'voiceGroup', 'fxIdxAmpSplitPoint', 'idxFXBeingEdited'],
        'zone': ['lowKey', 'highKey', 'rootKey', 'lowVelocity', 'highVelocity', 'fadeLowKey', 'fadeHighKey',
                 'fixedUnitDenom', 'measureNum', 'selectedLoopIdx', 'zorazidMapPos', 'sampleStartModRange'],
        'bank': ['curProgramChangeNum'],
        'loop': ['loopStart', 'loopLength', 'loopCount', 'xfadeLength'],
        'voicegroup': ['maxNumVoices', 'msFadeTime', 'exclusionGroup'],
        'bus': ['numChannels', 'auxIdx'],
        'mapping': ['physOutMapping_%d' % i for i in range(128)],
        'multi': ['midiChannel_slot%03d' % i for i in range(64)]}
REALS = {'instrument': ['volume', 'pan'], 'group': ['volume', 'pan'],
         'zone': ['zoneVolume', 'zonePan', 'zoneTune', 'tempoScaling'], 'bank': ['volume', 'pan'],
         'loop': ['loopTuning'], 'source': ['speed'], 'bus': ['volume']}
BOOLS = {'instrument': ['useStdCC_7_10', 'useStdCC_120_123', 'ifxVisible'],
         'group': ['releaseTriggerNoteMonophonic', 'selectedForEdit'],
         'zone': ['isReferenceZone', 'selected'], 'bank': ['hasBeenSaved', 'loadPurged'],
         'loop': ['alternatingLoop'], 'voicegroup': ['preferReleased'], 'source': ['legato'],
         'multi': ['mute_slot%03d' % i for i in range(64)]}
SWITCHES = {'group': ['keyTracking', 'reverse', 'releaseTrigger']}
WORDS = {'loop': ('mode', {'until_end': 3, 'until_release': 4, 'oneshot': 1}),
         'voicegroup': ('mode', {'kill_any': 0, 'kill_oldest': 1, 'kill_newest': 2, 'kill_highest': 3,
                                 'kill_lowest': 4}),
         'source': ('type', {'tone_machine': 1, 'time_machine': 2, 'streaming': 3, 'slice_machine': 4,
                             'time_machine2': 5, 'sp1200_machine': 6, 'mpc60_machine': 7})}

def emit(kind, element, entries, *where):
    version = ver(element.get('version', ''))
    print('O', kind, '-' if version is None else '%x' % version, *where)
    values = {}
    for k, v in entries:
        print('E', k.encode().hex(), v.encode().hex())
        values[k] = v
    print('U', len(entries) - sum(1 for k, _ in entries if k in UNREAD.get(kind, ())))
    for k in INTS.get(kind, []):
        if k in values: print('X', k, int(values[k]))
    for k in REALS.get(kind, []):
        if k in values: print('X', k, repr(float(values[k])))
    for k in BOOLS.get(kind, []):
        if k in values: print('X', k, yes(values[k]))
    for k in SWITCHES.get(kind, []):
        if k in values: print('X', k, switch(values[k]))
    if kind in WORDS and WORDS[kind][0] in values and values[WORDS[kind][0]] in WORDS[kind][1]:
        print('X', WORDS[kind][0], WORDS[kind][1][values[WORDS[kind][0]]])
    if kind in ('instrument', 'group') and 'tune' in values:
        octaves = version is not None and version >= (0x70 if kind == 'instrument' else 0x90)
        t = float(values['tune'])
        print('X tune', repr(min(max(2.0 ** t if octaves else t, 0.125), 8.0)))
    if kind == 'group':
        if 'midiChannel' in values:
            c = int(values['midiChannel'])
            print('X midiChannel', -1 if c == 0 and (version is None or version < 0x80) else c)
        if 'outputMask' in values and int(values['outputMask']) < 0:
            print('X outputTarget -1')
        for n in range(1, 17):
            text = values.get('outRouting_%d' % n)
            for w in range(n):
                if text is not None and len(text) >= 16 * (w + 1):
                    print('X outRouting_%d.%d' % (n, w), int(text[16 * w:16 * w + 16], 16))
    print('END')

def params(element):
    p = element.find('Parameters')
    return [] if p is None else [(v.get('name'), v.get('value')) for v in p.findall('V')]

def own(element, extra=()):
    entries = [(v.get('name'), v.get('value')) for v in element.findall('V')]
    for attribute in extra:
        if element.get(attribute) is not None:
            entries.append((attribute, element.get(attribute)))
    if element.get('version') is not None:
        entries.append(('version', element.get('version')))
    return entries

# Where each object lands: rack slot, program, group or zone position.
def walk(element, at):
    tag = element.tag
    if tag == 'Z2_Bank': emit('multi', element, params(element))
    elif tag == 'Z2_Container':
        at = dict(at, slot=int(element.get('index')), program=-1)
        emit('bank', element, params(element), at['slot'])
    elif tag == 'Z2_Program':
        at = dict(at, program=int(element.get('index')), groups=[0], zones=[0])
        emit('instrument', element, params(element), at['slot'], at['program'])
    elif tag == 'Z2_Group':
        at = dict(at, group=at['groups'][0]); at['groups'][0] += 1
        emit('group', element, params(element), at['slot'], at['program'], at['group'])
    elif tag == 'Z2_Zone':
        at = dict(at, zone=at['zones'][0]); at['zones'][0] += 1
        emit('zone', element, params(element), at['slot'], at['program'], at['zone'])
    elif tag == 'Outputs': emit('mapping', element, params(element))
    elif tag == 'Output': emit('bus', element, params(element) + own(element, ('name',)), element.get('index'))
    elif tag == 'Loop':
        emit('loop', element, own(element), at['slot'], at['program'], at['zone'], element.get('index'))
    elif tag == 'VoiceGroup':
        emit('voicegroup', element, own(element), at['slot'], at['program'], element.get('index'))
    elif tag == 'PlaybackMode': emit('source', element, own(element), at['slot'], at['program'], at['group'])
    for child in element:
        walk(child, at)

walk(root, {'slot': 0, 'program': -1})
)PY";

// One record per O line of the script. It can be moved but not copied, because it owns its entry
// list through a unique_ptr.
struct OracleObject {
    // The word the script passes to emit(), such as instrument, group or voicegroup. It decides
    // which Fields function fits and how many numbers where holds.
    std::string kind;
    // Major number times 256 plus minor, both read as hex digits: "0.80" gives 0x80, which is 128,
    // and "1.0" gives 0x100, which is 256. It is -1 if the element has no version or one that
    // cannot be read, as with an Outputs element without the attribute.
    int32_t version = -1;
    // Where the object lands (slot, program, then group, zone, or an index).
    std::vector<int32_t> where;
    // Starts as an empty list, which the E lines fill in file order. Held by pointer, the list
    // keeps its address when the vector of records grows and moves its elements.
    std::unique_ptr<z2test::EntryList> entries = std::make_unique<z2test::EntryList>(
        std::initializer_list<std::pair<const char*, const char*>>{});
    // Entries the reader is expected to know: the number of E lines less those the script lists as
    // unread for instruments and groups. A key that appears twice counts twice. It stays -1 until
    // the U line is read.
    int32_t used = -1;
    // Field names with their values in the order printed. Integers, switches and reals are stored
    // alike as double, and a field the file leaves out has no pair here.
    std::vector<std::pair<std::string, double>> expected;
};

// What python3 prints running `script` over the document at `document`.
inline std::string runPython(const char* script, const std::string& document)
{
    // The script contains both kinds of quotes, so it is run from a file and not passed on the
    // command line. The document's path is put in single quotes and therefore must not contain
    // one.
    zt::TempDir dir;
    zt::writeFile(dir / "script.py", std::string(script));
    const zt::CommandResult result = zt::runCommand("python3 " + (dir / "script.py").string() + " '" + document + "'");
    // An ASSERT cannot be used in a function that returns a value. A failed run is recorded with
    // its output, and the text is still returned, so the caller goes on with whatever was printed.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

// The first word of a line says what it holds. E, U and X lines belong to the latest O line, which
// the script prints first for each object; END matches no branch and is passed over.
inline std::vector<OracleObject> readOracle(const std::string& document)
{
    std::vector<OracleObject> objects;
    std::istringstream lines(runPython(kOracle, document));
    std::string tag;
    while (lines >> tag) {
        if (tag == "O") {
            objects.emplace_back();
            std::string version, rest;
            lines >> objects.back().kind >> version;
            // The script prints the version in hex without a prefix, so "80" is read back as 128.
            // A dash stands for none and must not reach stoul, which would throw.
            objects.back().version = version == "-" ? -1 : int32_t(std::stoul(version, nullptr, 16));
            // The numbers are read from a stream of their own, since their count depends on the
            // kind. Reading them straight from lines would run into the next line's E, set the
            // fail state and end the outer loop. A multi or a mapping has none, and where stays
            // empty.
            std::getline(lines, rest);
            std::istringstream where(rest);
            for (int32_t n = 0; where >> n;)
                objects.back().where.push_back(n);
        } else if (tag == "E") {
            // An empty value has no hex digits: the rest of the line is
            // read so that it does not take the next line's first word.
            std::string rest, key, value;
            std::getline(lines, rest);
            std::istringstream pair(rest);
            // With nothing after the key, the second read fails on this small stream alone and
            // value stays empty.
            pair >> key >> value;
            // Keys and values travel as hex so that blanks and line breaks in them do not split a
            // line: "pan" arrives as 70616e.
            objects.back().entries->add(zt::fromHex(key), zt::fromHex(value));
        } else if (tag == "U") {
            lines >> objects.back().used;
        } else if (tag == "X") {
            std::string field;
            double value = 0;
            lines >> field >> value;
            objects.back().expected.emplace_back(field, value);
        }
    }
    return objects;
}

using Fields = std::map<std::string, std::function<double()>>;

// The fields the oracle names, read from the objects they land in.
inline Fields programFields(const BProgram& p)
{
    // std::function<double()> turns the result of each lambda into a double, so integers, switches
    // and floats share one map. The tune the script expects is already converted: from version
    // 0x70 on it is 2 to the power of the entry, held between 0.125 and 8, so 1 becomes 2.0 and 4
    // becomes 8.0 instead of 16.
    return {{"transpose", [&p] { return p.transpose; }},
            {"lowVelocity", [&p] { return p.lowVelocity; }},
            {"highVelocity", [&p] { return p.highVelocity; }},
            {"lowKey", [&p] { return p.lowKey; }},
            {"highKey", [&p] { return p.highKey; }},
            {"defaultKeyKeySwitch", [&p] { return p.defaultKeyKeySwitch; }},
            {"dfdChannelPreloadSize", [&p] { return p.dfdChannelPreloadSize; }},
            {"cc7MaxVolume", [&p] { return p.cc7MaxVolume; }},
            {"catIconIdx", [&p] { return p.catIconIdx; }},
            {"masterZoneIdx", [&p] { return p.editor.masterZoneIdx; }},
            {"perfViewScriptIdx", [&p] { return p.editor.perfViewScriptIdx; }},
            {"volume", [&p] { return p.volume; }},
            {"pan", [&p] { return p.pan; }},
            {"tune", [&p] { return p.tune; }},
            {"useStdCC_7_10", [&p] { return p.useStdCC_7_10; }},
            {"useStdCC_120_123", [&p] { return p.useStdCC_120_123; }},
            {"ifxVisible", [&p] { return p.editor.ifxVisible; }}};
}

// A group's tune counts as octaves from version 0x90 on, later than an instrument's 0x70: at
// version 0.80 an entry of 1 is expected as 1.0 in a group and as 2.0 in an instrument. The
// midiChannel is adjusted too: 0 is expected as -1 below version 0x80 or without a version.
inline Fields groupFields(const BGroup& g)
{
    // The script names outputTarget when the file's outputMask is negative, and then expects -1.
    // For other masks it prints nothing, so the target is not compared.
    Fields fields{{"rlsTrigCounter", [&g] { return g.rlsTrigCounter; }},
                  {"voiceGroup", [&g] { return g.voiceGroup; }},
                  {"fxIdxAmpSplitPoint", [&g] { return g.fxIdxAmpSplitPoint; }},
                  {"idxFXBeingEdited", [&g] { return g.idxFXBeingEdited; }},
                  {"volume", [&g] { return g.volume; }},
                  {"pan", [&g] { return g.pan; }},
                  {"tune", [&g] { return g.tune; }},
                  {"keyTracking", [&g] { return g.keyTracking; }},
                  {"reverse", [&g] { return g.reverse; }},
                  {"releaseTrigger", [&g] { return g.releaseTrigger; }},
                  {"releaseTriggerNoteMonophonic", [&g] { return g.releaseTriggerNoteMonophonic; }},
                  {"selectedForEdit", [&g] { return g.selectedForEdit; }},
                  {"midiChannel", [&g] { return g.midiChannel; }},
                  {"outputTarget", [&g] { return g.outputTarget; }}};
    // The entry outRouting_n holds 16 hex digits for each of its n channels, and the script prints
    // every full 16 as a number of its own: outRouting_2.1 is the second row of the table for two
    // channels. That makes 1 + 2 + ... + 16 = 136 keys.
    for (int32_t n = 1; n <= 16; ++n)
        for (int32_t w = 0; w < n; ++w)
            fields["outRouting_" + std::to_string(n) + "." + std::to_string(w)] = [&g, n, w] {
                // Row w's cells, two to a byte, least significant byte first.
                const auto& table = *g.routing.forChannels(n);
                // Rebuilds the number from the row's 16 cells. Cell 2b is the low half of byte b
                // and cell 2b + 1 the high half; the shift by 4 binds tighter than the bitwise or.
                // With 1, 2, 0 and 5 in the first four cells and 0 in the rest, the bytes are 0x21
                // and 0x50 and the word is 0x5021. A cell above 15 would spill into its
                // neighbours.
                uint64_t word = 0;
                for (int32_t b = 0; b < 8; ++b)
                    word |= uint64_t(table.get(2 * b, w) | table.get(2 * b + 1, w) << 4) << (8 * b);
                // The oracle's number was read as a double as well, so equal words stay equal even
                // where 64 bits do not fit and both are rounded.
                return double(word);
            };
    return fields;
}

// The script prints a zone's numbers as the file has them and does not fit them to each other.
// With a low key of 90 and a high key of 80 it expects 90, while the loaded zone holds 80, so such
// a field has to be named in skipped. sampleStart, which is fitted to the sample's length, is
// neither printed nor mapped.
inline Fields zoneFields(const BZone& z)
{
    return {{"lowKey", [&z] { return z.lowKey; }},
            {"highKey", [&z] { return z.highKey; }},
            {"rootKey", [&z] { return z.rootKey; }},
            {"lowVelocity", [&z] { return z.lowVelocity; }},
            {"highVelocity", [&z] { return z.highVelocity; }},
            {"fadeLowKey", [&z] { return z.fadeLowKey; }},
            {"fadeHighKey", [&z] { return z.fadeHighKey; }},
            {"fixedUnitDenom", [&z] { return z.fixedUnitDenom; }},
            {"measureNum", [&z] { return z.measureNum; }},
            {"selectedLoopIdx", [&z] { return z.editorState.selectedLoopIdx; }},
            {"zorazidMapPos", [&z] { return z.editorState.zorazidMapPos; }},
            {"sampleStartModRange", [&z] { return z.sampleStartModRange; }},
            {"zoneVolume", [&z] { return z.zoneVolume; }},
            {"zonePan", [&z] { return z.zonePan; }},
            {"zoneTune", [&z] { return z.zoneTune; }},
            {"tempoScaling", [&z] { return z.tempoScaling; }},
            {"isReferenceZone", [&z] { return z.isReferenceZone; }},
            {"selected", [&z] { return z.editorState.selected; }}};
}

// The switches here count as true for the exact word "yes", so "1" is expected as 0. That differs
// from a group's keyTracking, reverse and releaseTrigger, where a number other than 0 is true as
// well.
inline Fields bankFields(const BProgramContainer& s)
{
    return {{"curProgramChangeNum", [&s] { return s.curProgramChangeNum; }},
            {"volume", [&s] { return s.volume; }},
            {"pan", [&s] { return s.pan; }},
            {"hasBeenSaved", [&s] { return s.saveSettings.hasBeenSaved; }},
            {"loadPurged", [&s] { return s.loadPurged; }}};
}

// The script can name slots 0 to 63. A slot the file names and this map lacks ends the comparison
// with a failure, so kSlotCount has to cover the slots in use.
inline Fields multiFields(const BBank& rack)
{
    Fields fields;
    char key[32];
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        // The number is padded to three digits as in the file: slot 7 gives midiChannel_slot007,
        // 19 characters, which fits the buffer with its end mark.
        std::snprintf(key, sizeof key, "midiChannel_slot%03d", s);
        // The slot is captured by value because the loop variable changes and is gone by the time
        // the lambda runs.
        fields[key] = [&rack, s] { return rack.midiChannel[s]; };
        std::snprintf(key, sizeof key, "mute_slot%03d", s);
        fields[key] = [&rack, s] { return rack.mute[s]; };
    }
    return fields;
}

// Unlike the slot keys, these numbers are not padded: channel 7 is physOutMapping_7. The script
// knows the channels 0 to 127.
inline Fields mappingFields(const BOutputConfiguration& outputs)
{
    Fields fields;
    for (int32_t i = 0; i < BOutputConfiguration::kChannels; ++i)
        fields["physOutMapping_" + std::to_string(i)] = [&outputs, i] { return outputs.physOutMapping[i]; };
    return fields;
}

// The bus is the one at the Output element's index, the sole number in where. Its name is among
// the record's entries but is not compared here, since expected holds numbers.
inline Fields busFields(const OutputPartition& bus)
{
    return {{"numChannels", [&bus] { return bus.numChannels; }},
            {"auxIdx", [&bus] { return bus.auxIdx; }},
            {"volume", [&bus] { return bus.volume; }}};
}

// The mode is compared as a number: the script turns until_end into 3, until_release into 4 and
// oneshot into 1, so the values of the model's constants have to stay in step with its table. Any
// other word prints no field, and the mode then goes unchecked.
inline Fields loopFields(const BLoop& l)
{
    return {{"loopStart", [&l] { return l.loopStart; }},     {"loopLength", [&l] { return l.loopLength; }},
            {"loopCount", [&l] { return l.loopCount; }},     {"xfadeLength", [&l] { return l.xfadeLength; }},
            {"loopTuning", [&l] { return l.loopTuning; }},   {"alternatingLoop", [&l] { return l.alternatingLoop; }},
            {"mode", [&l] { return l.mode; }}};
}

// The limit can belong to a bank or to an instrument: where holds slot, program and index, with a
// program of -1 for a voice group directly in a bank. The modes run from 0 for kill_any to 4 for
// kill_lowest.
inline Fields voiceGroupFields(const BVoiceLimit& v)
{
    return {{"maxNumVoices", [&v] { return v.maxNumVoices; }},
            {"msFadeTime", [&v] { return v.msFadeTime; }},
            {"exclusionGroup", [&v] { return v.exclusionGroup; }},
            {"preferReleased", [&v] { return v.preferReleased; }},
            {"mode", [&v] { return v.mode; }}};
}

// The type is a number from 1 for tone_machine to 7 for mpc60_machine; a word outside the script's
// table is not compared. The script knows nothing of the fallback for samples that cannot stream
// and expects 3 for streaming, so type has to be skipped where a load falls back.
inline Fields sourceFields(const BParSrcMode& m)
{
    return {{"speed", [&m] { return m.speed; }}, {"legato", [&m] { return m.legato; }}, {"type", [&m] { return m.type; }}};
}

// Every expected field of the object but the `skipped` ones has the
// oracle's value.
inline void expectFields(const OracleObject& object, const Fields& fields,
                         std::initializer_list<const char*> skipped = {})
{
    // The loop runs over what the script printed, not over the map, so a field the file does not
    // mention is not checked for its default.
    for (const auto& [name, value] : object.expected) {
        // The capture gives the name a variable of its own, since a lambda cannot capture a
        // structured binding directly in C++17. The comparison is by text, not by pointer.
        if (std::find_if(skipped.begin(), skipped.end(), [&name = name](const char* s) { return name == s; }) != skipped.end())
            continue;
        const auto field = fields.find(name);
        // A name without an entry in the map would leave nothing to call below. The failure ends
        // this function and the fields after it go unchecked, but the calling test carries on.
        ASSERT_NE(field, fields.end()) << name;
        // The tolerance is 1e-6 up to a magnitude of 1 and grows with the value above that: at
        // 1000 it is 0.001. Float members need this slack against the script's doubles, as 0.3
        // stored in a float is off by about 1e-8.
        EXPECT_NEAR(field->second(), value, 1e-6 * std::max(1.0, std::abs(value))) << name;
    }
}

} // namespace z2test
