/*
 * Checks loaded modulator and effect blocks against a second reading of the same document, made by
 * a Python script that shares no code with the loader. The script prints one record of plain words
 * per module, and readModuleLister turns these into ModuleObjects that own their entry lists. A
 * test can hand those lists to the readers, or pair an object with its loaded block in a
 * ModuleBlocks and call expectModuleValues. That looks up each entry by element and key in
 * moduleTable and compares the text with the member. A key without a row passes only if
 * consumedOnly knows it, so new keys cannot go unnoticed.
 */
#pragma once
// python3's xml.etree listing of the modulators and effects of an import-
// library document, and the one table that says which member each of their
// keys fills: every internal modulator, external source, modulation target
// and effect value of a loaded document is checked through it.

#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/patchio/textpatch/tests/z2_oracle.h"
#include "engine/patchio/textpatch/tests/z2_test_lists.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/serialisation/engine_services.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace z2test {

// Prints, for each module element: "M <kind> <slot> <program> <group>
// <chain> <index>" (kind intmod, extmod or effect; group -1 and chain
// "group", "insert", "send" or "output" for effects), then its entry lists
// as the grammar builds them ("L <element> <code>", the code a typed
// list's kind 20 .. 46 or a target's index, then "E <key hex> x<value
// hex>" per entry: the own list's values and "version"; a typed
// list's "type" attribute, values and "version"; a target's "index" and
// values), "U <count>" for the entries the readers consume (all but an
// external source's own "tableOpen"), and "END".
inline const char* const kModuleLister = R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
CHAINS = {'GroupInsertFX': 'group', 'ProgramInsertFX': 'insert', 'ProgramSendFX': 'send', 'FXChain': 'output'}
UNREAD = {'Z2_ExtMod': {'tableOpen'}}
CODES = dict(zip(['LFO', 'Envelope', 'EnvFollow', 'Arpegg', 'Glide', 'Filter', 'Compressor', 'Limiter', 'Gainer',
                  'Inverter', 'Dyx', 'SurroundPanner', 'LoFi', 'Distortion', 'Zeduzuvi', 'Rotator', 'Twang', 'Cabinet',
                  'Shaper', 'Stereo', 'Chorus', 'Flanger', 'Phaser', 'Reverb', 'Delay', 'SendLevels', 'IRC'],
                 range(20, 47)))

def values(e): return [(v.get('name'), v.get('value')) for v in e.findall('V')]
def entry(k, v): print('E', k.encode().hex(), 'x' + v.encode().hex())

def typed(e):
    out = [('type', e.get('type'))] if e.get('type') is not None else []
    out += values(e)
    if e.get('version') is not None: out.append(('version', e.get('version')))
    return out

def module(kind, e, at, chain):
    print('M', kind, at['slot'], at['program'], at.get('group', -1), chain, e.get('index'))
    lists = [(e.tag, int(e.get('index')), values(e) + [('version', e.get('version'))])]
    unread = sum(1 for k, _ in values(e) if k in UNREAD.get(e.tag, ()))
    for child in e:
        if child.tag == 'Targets':
            for t in child.findall('Target'):
                items = [('index', t.get('index'))] + values(t)
                for table in t:
                    if table.tag in ('ModTable', 'ModCurve'): items += typed(table)
                lists.append(('Target', int(t.get('index')), items))
        elif child.tag != 'V':
            lists.append((child.tag, CODES.get(child.tag, 0), typed(child)))
    for element, code, items in lists:
        print('L', element, code)
        for k, v in items: entry(k, v)
    print('U', sum(len(items) for _, _, items in lists) - unread)
    print('END')

def walk(e, at, chain):
    if e.tag == 'Z2_Container': at = dict(at, slot=int(e.get('index')))
    elif e.tag == 'Z2_Program': at = dict(at, program=int(e.get('index')), groups=[0])
    elif e.tag == 'Z2_Group':
        at = dict(at, group=at['groups'][0]); at['groups'][0] += 1
    elif e.tag == 'Output': at = dict(at, slot=-1, program=-1, group=int(e.get('index')))
    if e.tag in CHAINS: chain = CHAINS[e.tag]
    if e.tag == 'Z2_IntMod': module('intmod', e, at, '-')
    elif e.tag == 'Z2_ExtMod': module('extmod', e, at, '-')
    elif e.tag == 'Z2_Effect': module('effect', e, at, chain)
    else:
        for child in e: walk(child, at, chain)

walk(root, {'slot': 0, 'program': -1}, '-')
)PY";

// One "L" line with the entries that follow it. The list is held through a pointer so that its
// address stays the same when the vector around it grows or the object is moved, since typed() and
// targets() hand that address out.
struct ModuleList {
    std::string element;
    std::unique_ptr<EntryList> entries;
};

// One module of the document. The script prints the module's own list first, and own() and
// ownElement() rely on that order; the typed list and the targets follow in document order. It
// owns its lists, so it can be moved but not copied.
struct ModuleObject {
    std::string kind, chain;
    // For an effect of an output, slot and program are -1 and group holds the output's index. For
    // a program's insert and send chains group stays -1, and otherwise it counts the groups of the
    // program from 0.
    int32_t slot = 0, program = 0, group = -1, index = 0;
    std::vector<ModuleList> lists;
    // The number of entries the readers should consume, compared by the caller. It stays -1 until
    // a "U" line has been read, so a record cut short cannot pass for one with no entries.
    int32_t used = -1;

    // The typed sub-list, or null.
    const TextPatchAttributeList* typed() const
    {
        // The typed list is found by exclusion, as the first that is neither a target nor the
        // module's own. For a delay effect the lists are "Z2_Effect" and "Delay", and the second
        // is returned with code 44.
        for (const ModuleList& l : lists)
            if (l.element != "Target" && l.element != ownElement())
                return &l.entries->list;
        return nullptr;
    }
    // Needs at least one list, as front() on an empty vector is undefined. Objects from
    // readModuleLister have one once their first "L" line is read.
    const TextPatchAttributeList& own() const { return lists.front().entries->list; }
    // The target sub-lists as the grammar hands them over (not owned).
    TextPatchPointerList targets() const
    {
        // The pointers lead into this object's lists, so the object must outlive the result.
        // Casting const away is allowed because the lists were created non-const, but a reader
        // that changes one changes it here too.
        TextPatchPointerList vector;
        for (const ModuleList& l : lists)
            if (l.element == "Target")
                vector.items.push_back(const_cast<TextPatchAttributeList*>(&l.entries->list));
        return vector;
    }
    std::string ownElement() const { return lists.empty() ? std::string() : lists.front().element; }
};

// Rebuilds the modules from the script's output, word by word. Each line type adds to the last
// object or list, so the order "M", "L", "E" is required: an "L" before the first "M" would call
// back() on an empty vector. For an effect at index 1 holding a bare delay the lines are "L
// Z2_Effect 1", a version entry, "L Delay 44", another version entry and "U 2".
inline std::vector<ModuleObject> readModuleLister(const std::string& document)
{
    std::vector<ModuleObject> objects;
    std::istringstream lines(runPython(kModuleLister, document));
    std::string tag;
    // "END" matches no branch and is passed over; the next "M" is what starts a new object.
    while (lines >> tag) {
        if (tag == "M") {
            objects.emplace_back();
            ModuleObject& o = objects.back();
            // Read as a word and converted separately, so text that is not a number gives 0 and
            // does not put the stream into a failed state, which would end the loop early.
            std::string index;
            lines >> o.kind >> o.slot >> o.program >> o.group >> o.chain >> index;
            o.index = std::atoi(index.c_str());
        } else if (tag == "L") {
            ModuleList list;
            // For a target this is its index, for the module's own list the module's index, and
            // for a typed list its kind, or 0 when the script does not know the element.
            int32_t code = 0;
            lines >> list.element >> code;
            // The empty initializer list has its type spelled out because make_unique cannot
            // deduce one from bare braces.
            list.entries = std::make_unique<EntryList>(std::initializer_list<std::pair<const char*, const char*>>{}, code);
            objects.back().lists.push_back(std::move(list));
        } else if (tag == "E") {
            // Key and value come in hex so that spaces or line breaks within them cannot split a
            // word. The entry index="2" arrives as "E 696e646578 x32", and dropping the "x" leaves
            // "32", which decodes to "2".
            std::string key, value;
            lines >> key >> value;
            // The value's hex digits follow an "x", so that an empty value
            // is still a word of its own.
            objects.back().lists.back().entries->add(zt::fromHex(key), zt::fromHex(value.substr(1)));
        } else if (tag == "U") {
            lines >> objects.back().used;
        }
    }
    return objects;
}

// What a module's member reads, for one key of one element: a number, or
// (for names) a text. `target` is the target's index for "Target" rows.
struct ModuleBlocks {
    // The caller sets the one pointer that fits the module's kind and leaves the others null. The
    // rows of the table dereference theirs without a check, so a wrong pairing crashes instead of
    // failing an expectation.
    const BParInternalMod* internal = nullptr;
    const BParExternalMod* external = nullptr;
    const BParFX* effect = nullptr;
    const BParModBase* base() const
    {
        // Both kinds of modulator keep their targets in the common base, so one set of "Target"
        // rows serves both. The casts are needed because the two pointer types have no common type
        // of their own. With only an effect set the result is null.
        return internal ? static_cast<const BParModBase*>(internal) : static_cast<const BParModBase*>(external);
    }
};

// Decides how an entry's text becomes the number, or for kText the string, that the member is
// compared with.
enum class ValueKind { kReal, kInt, kBool, kWord, kDestination, kText, kVersion };

// One comparison. A kText row fills text and leaves member empty, the other kinds do the reverse,
// and words is used by kWord alone. The defaults let a row stop after the last part it needs.
struct ModuleRow {
    ValueKind kind;
    std::function<double(const ModuleBlocks&, int32_t target)> member;
    std::function<std::string(const ModuleBlocks&, int32_t target)> text = nullptr;
    std::map<std::string, int32_t> words = {};
};

// (element, key) -> member. Keys that are read but stored nowhere map to
// no row and are listed in kConsumedOnly.
inline const std::map<std::pair<std::string, std::string>, ModuleRow>& moduleTable()
{
    using B = const ModuleBlocks&;
    // A null string reads as empty, so a name that was never set equals an empty one in the
    // document. The rows capture this helper by value because the static table outlives the call
    // that builds it.
    auto text = [](const BString& s) { return std::string(s.isNull() ? "" : s.text()); };
    // Built on the first call and shared afterwards. Each call returns the same map, which is what
    // makes it valid to compare a find() from one call with the end() of another.
    static const std::map<std::pair<std::string, std::string>, ModuleRow> table = {
        // Internal modulators.
        {{"Z2_IntMod", "routersOpen"}, {ValueKind::kBool, [](B b, int32_t) { return b.internal->routersOpen; }}},
        {{"Z2_IntMod", "bypass"}, {ValueKind::kBool, [](B b, int32_t) { return b.internal->bypass; }}},
        {{"Z2_IntMod", "retrigger"}, {ValueKind::kBool, [](B b, int32_t) { return b.internal->retrigger; }}},
        {{"Z2_IntMod", "classID"}, {ValueKind::kInt, [](B b, int32_t) { return b.internal->classId; }}},
        {{"Z2_IntMod", "version"}, {ValueKind::kVersion, [](B b, int32_t) { return b.internal->blockVersion; }}},
        {{"Z2_IntMod", "name"}, {ValueKind::kText, nullptr, [text](B b, int32_t) { return text(b.internal->name); }}},
        // Envelope stages.
        {{"Envelope", "type"}, {ValueKind::kWord, [](B b, int32_t) { return b.internal->envelope.type; },
                                nullptr, {{"ahdsr", 0}, {"flexible", 1}, {"dbd", 2}}}},
        {{"Envelope", "version"},
         {ValueKind::kVersion, [](B b, int32_t) { return b.internal->envelope.blockVersion; }}},
        {{"Envelope", "atkCurving"},
         {ValueKind::kReal, [](B b, int32_t) { return b.internal->envelope.ahdsr.attackCurve; }}},
        {{"Envelope", "attack"}, {ValueKind::kReal, [](B b, int32_t) { return b.internal->envelope.ahdsr.attack; }}},
        {{"Envelope", "hold"}, {ValueKind::kReal, [](B b, int32_t) { return b.internal->envelope.ahdsr.hold; }}},
        {{"Envelope", "decay"}, {ValueKind::kReal, [](B b, int32_t) { return b.internal->envelope.ahdsr.decay; }}},
        {{"Envelope", "sustain"}, {ValueKind::kReal, [](B b, int32_t) { return b.internal->envelope.ahdsr.sustain; }}},
        {{"Envelope", "release"}, {ValueKind::kReal, [](B b, int32_t) { return b.internal->envelope.ahdsr.release; }}},
        {{"Envelope", "noteOffLessMode"},
         {ValueKind::kBool, [](B b, int32_t) { return b.internal->envelope.ahdsr.noteOffLessMode; }}},
        // External sources.
        {{"Z2_ExtMod", "type"}, {ValueKind::kWord, [](B b, int32_t) { return b.external->sourceType; }, nullptr,
                                 {{"extMod", 1}, {"zenvMod", 2}}}},
        {{"Z2_ExtMod", "source"},
         {ValueKind::kWord, [](B b, int32_t) { return b.external->source; }, nullptr,
          {{"pitchBend", 1}, {"polyAfterTouch", 2}, {"monoAfterTouch", 3}, {"midiCC", 4}, {"keyPos", 6},
           {"velocity", 7}, {"releaseVelocity", 8}, {"rlsTrigCounter", 9}, {"constVal", 10}, {"randomValUni", 11},
           {"randomValBi", 12}}}},
        {{"Z2_ExtMod", "bypass"}, {ValueKind::kBool, [](B b, int32_t) { return b.external->bypass; }}},
        {{"Z2_ExtMod", "classID"}, {ValueKind::kInt, [](B b, int32_t) { return b.external->classId; }}},
        {{"Z2_ExtMod", "initialValue"}, {ValueKind::kInt, [](B b, int32_t) { return b.external->initialValue; }}},
        {{"Z2_ExtMod", "version"}, {ValueKind::kVersion, [](B b, int32_t) { return b.external->blockVersion; }}},
        {{"Z2_ExtMod", "name"}, {ValueKind::kText, nullptr, [text](B b, int32_t) { return text(b.external->name); }}},
        // Modulation targets of either kind.
        {{"Target", "target"}, {ValueKind::kDestination, [](B b, int32_t t) { return b.base()->targets[t].destination; }}},
        {{"Target", "intensity"}, {ValueKind::kReal, [](B b, int32_t t) { return b.base()->targets[t].intensity; }}},
        {{"Target", "slotIdx"}, {ValueKind::kInt, [](B b, int32_t t) { return b.base()->targets[t].slotIndex; }}},
        {{"Target", "flags"}, {ValueKind::kInt, [](B b, int32_t t) { return b.base()->targets[t].flags; }}},
        {{"Target", "smoothingCoef"}, {ValueKind::kInt, [](B b, int32_t t) { return b.base()->targets[t].smoothing; }}},
        {{"Target", "targetObjIdx"},
         {ValueKind::kInt, [](B b, int32_t t) { return b.base()->targets[t].objectIndex; }}},
        {{"Target", "tableOpen"},
         {ValueKind::kBool, [](B b, int32_t t) { return b.base()->targets[t].tableEditorOpen; }}},
        {{"Target", "name"}, {ValueKind::kText, nullptr, [text](B b, int32_t t) { return text(b.base()->targetNames[t]); }}},
        // Effect slots.
        {{"Z2_Effect", "routersOpen"}, {ValueKind::kBool, [](B b, int32_t) { return b.effect->routersOpen; }}},
        {{"Z2_Effect", "classID"}, {ValueKind::kInt, [](B b, int32_t) { return b.effect->classId; }}},
        {{"Z2_Effect", "bypass"}, {ValueKind::kBool, [](B b, int32_t) { return b.effect->bypass; }}},
        {{"Z2_Effect", "outLevel"}, {ValueKind::kReal, [](B b, int32_t) { return b.effect->outLevel; }}},
        {{"Z2_Effect", "outLevelDry"}, {ValueKind::kReal, [](B b, int32_t) { return b.effect->outLevelDry; }}},
        {{"Z2_Effect", "sendFXOutPartition"}, {ValueKind::kInt, [](B b, int32_t) { return b.effect->outPartition; }}},
        {{"Z2_Effect", "version"}, {ValueKind::kVersion, [](B b, int32_t) { return b.effect->blockVersion; }}},
        {{"Filter", "version"}, {ValueKind::kVersion, [](B b, int32_t) { return b.effect->filter.blockVersion; }}},
        {{"SendLevels", "version"},
         {ValueKind::kVersion, [](B b, int32_t) { return b.effect->sendLevels.blockVersion; }}},
        {{"Filter", "type"}, {ValueKind::kWord, [](B b, int32_t) { return b.effect->filter.type; }, nullptr,
                              {{"lp2pole", 6}}}},
        {{"Filter", "cutoff"}, {ValueKind::kReal, [](B b, int32_t) { return b.effect->filter.cutoff; }}},
        {{"Filter", "resonance"}, {ValueKind::kReal, [](B b, int32_t) { return b.effect->filter.resonance; }}},
    };
    return table;
}

// Keys the readers consume without storing them (a target's "index" only
// selects the record), and the one they leave.
inline bool consumedOnly(const std::string& element, const std::string& key)
{
    // Consulted only after the table has no row for the key. The first three keys count under any
    // element, but "tableOpen" only under an external source, because a target stores its own and
    // has a row for it.
    return key == "index" || key == "legacyVolumeEnvBehaviour" || key == "legacyStatModBehaviour"
        || (element == "Z2_ExtMod" && key == "tableOpen");
}

// The row of a send level ("level_<n>", n 0..7).
inline bool sendLevel(const std::string& element, const std::string& key, int32_t& level)
{
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (element != "SendLevels" || key.rfind("level_", 0) != 0)
        return false;
    // Skips the six characters of "level_", so "level_3" gives 3.
    level = std::atoi(key.c_str() + 6);
    // The caller uses level as an array index, so the range is settled here. A number outside it
    // returns false, finds no row either, and is then reported as a key without a member.
    return level >= 0 && level < BParFXSendLevels::kLevels;
}

// Every entry of the module's lists equals the member the table names
// (floats to 1e-6 relative), or is one the readers consume only.
inline void expectModuleValues(const ModuleObject& object, const ModuleBlocks& blocks)
{
    for (const ModuleList& list : object.lists) {
        // The target's index selects its record in the modulator's target array, so it must lie
        // within that array. The other elements have rows that ignore this argument.
        const int32_t target = list.element == "Target" ? list.entries->list.code : 0;
        for (const TextPatchAttribute& entry : list.entries->list.entries) {
            const std::string key = entry.name, value = entry.value;
            SCOPED_TRACE(list.element + " " + key + "=" + value);
            int32_t level = 0;
            // Send levels are handled before the lookup because one rule covers them all, and the
            // table has no row for any single level.
            if (sendLevel(list.element, key, level)) {
                EXPECT_NEAR(blocks.effect->sendLevels.levels[level], std::atof(value.c_str()), 1e-6);
                continue;
            }
            const auto row = moduleTable().find({list.element, key});
            // Fails for a key that nobody has accounted for. A key new to the documents needs
            // either a row in the table or a place in consumedOnly.
            if (row == moduleTable().end()) {
                EXPECT_TRUE(consumedOnly(list.element, key)) << "no member for this key";
                continue;
            }
            const ModuleRow& r = row->second;
            // Has to come before the numeric comparison: these rows have no member function, and
            // calling an empty std::function throws.
            if (r.kind == ValueKind::kText) {
                EXPECT_EQ(r.text(blocks, target), value);
                continue;
            }
            double expected = 0;
            switch (r.kind) {
            // Rounded to float first, so the expected number carries the same rounding as a value
            // kept as float. For "0.1" that is about 0.1000000015.
            case ValueKind::kReal: expected = double(float(std::atof(value.c_str()))); break;
            case ValueKind::kInt: expected = std::atoi(value.c_str()); break;
            // Only the exact word "yes" counts as true; any other text expects 0.
            case ValueKind::kBool: expected = value == "yes" ? 1 : 0; break;
            case ValueKind::kWord:
                // Checked before at(), which would throw on an unknown word. A failed ASSERT
                // leaves the function, so the module's remaining entries are not compared.
                ASSERT_EQ(r.words.count(value), 1u) << "a word the table does not know";
                expected = r.words.at(value);
                break;
            case ValueKind::kDestination: {
                // An id still 0 after the lookup means that the name is unknown. The lookup also
                // fills side, which is not compared here.
                int32_t id = 0, side = 0;
                ASSERT_NE(SER::nameTables(), nullptr);
                SER::nameTables()->lookupModDestination(value, id, side);
                ASSERT_NE(id, 0) << "an unknown destination";
                expected = id;
                break;
            }
            case ValueKind::kVersion: {
                // Both parts are hexadecimal, the first being the high byte: "0.60" gives 0 * 256
                // + 0x60 = 96, and "0.50" gives 80.
                const std::size_t point = value.find('.');
                expected = std::strtol(value.substr(0, point).c_str(), nullptr, 16) * 256
                         + std::strtol(value.substr(point + 1).c_str(), nullptr, 16);
                break;
            }
            // Already dealt with above; the case keeps the switch complete over the enum.
            case ValueKind::kText: break;
            }
            // The tolerance is 1e-6 up to a magnitude of 1 and grows with the value beyond it, so
            // 20000 may differ by 0.02. Whole numbers, flags and versions below a million
            // therefore still have to match exactly.
            EXPECT_NEAR(r.member(blocks, target), expected, 1e-6 * std::max(1.0, std::abs(expected)));
        }
    }
}

} // namespace z2test
