// The small questions the editor, the browser and the parameter getter ask
// the engine about the object model: each reads, checks every index it is
// given and answers a neutral value for anything missing.

#include "engine/dsp/level_history_reading.h"
#include "engine/files/folder_scanner.h"
#include "engine/effects/impulse_response_info.h"
#include "engine/effects/surround_source_display.h"
#include "engine/filters/filter_base.h"
#include "engine/filters/filter_eq.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_services.h"
#include "engine/model/group.h"
#include "engine/model/group_output_router.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/parameters/slot_occupancy.h"
#include "engine/render/fx_data_collector.h"
#include "engine/render/meter_attach.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/slice_table.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_processor.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/services/convolution_slots.h"
#include "engine/settings/preferences.h"
#include "engine/sourcemodes/tm3_resource_manager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// The leaf of the file an instrument, bank or multi of this name is saved to.
// A file name here holds any character but "/", and the program's paths take
// "<" as the start of a path inside a container file: those two become "_".
// Every other character stays, so an instrument loaded from "Strings: Legato
// 2?.zqi" is saved back to that file, not to a new "Strings_ Legato 2_.zqi".
BPath fileLeafNamed(const char* name)
{
    // A null name becomes empty text here, since std::string cannot be built from a null pointer.
    // Both replacements swap one character for one, so the leaf has as many characters as the
    // name: "A/B<C" gives "A_B_C".
    std::string text = name != nullptr ? name : "";
    std::replace(text.begin(), text.end(), '/', '_');
    std::replace(text.begin(), text.end(), '<', '_');
    return BPath(text.c_str());
}

} // namespace

// Zero covers four cases: a kind out of range, no processor at that address and slot, a processor
// without control lists, and a list that is really empty. The kind is checked first because it is
// handed on to count() as it is.
int32_t BEngine::scriptControlCount(int32_t address, int32_t scriptSlot, int32_t kind) const noexcept
{
    if (kind < 0 || kind >= ScriptControlLists::kKinds)
        return 0;
    const ScriptProcessor* processor = ScriptProcessor::find(*this, address, scriptSlot);
    if (processor == nullptr || processor->controls == nullptr)
        return 0;
    return processor->controls->count(kind);
}

namespace {

// The loops the editor shows; a zone keeps one more record beyond them.
constexpr int32_t kEditorLoops = 8;

} // namespace

// The result points into the zone's own loop array, so it is good for as long as that zone exists
// and must not be kept beyond it.
const BLoop* BEngine::zoneLoop(int32_t address, int32_t zone, int32_t loop) const noexcept
{
    // Loops 0 to 7 pass. Index 8 would still reach a record of the zone, but not one the editor
    // shows, so it is refused like a negative one.
    if (loop < 0 || loop >= kEditorLoops)
        return nullptr;
    const BProgram* program = rack().program(address);
    const BZone* z = program != nullptr ? program->zone(zone) : nullptr;
    return z != nullptr ? &z->loops[loop] : nullptr;
}

namespace {

// The name of a sample's file without its extension, as a view into the
// path's own text; empty for a path that names no file. A leading dot
// belongs to the name, as BPath::withoutExtension keeps it.
std::string_view sampleStem(const BPath& path) noexcept
{
    // Tested before the last element is taken: with an element count of 0 the index below would be
    // -1.
    if (!path.isFile() || path.elementCount() == 0)
        return {};
    // The view borrows the characters of the path; it must not outlive the path it came from.
    const std::string_view leaf = path.element(path.elementCount() - 1);
    const std::size_t dot = leaf.rfind('.');
    // The last dot decides: "Kick.01.wav" has it at position 7 and gives "Kick.01". A name such as
    // ".wav" has its last dot at 0 and is returned whole, as is a name without a dot.
    return dot != std::string_view::npos && dot != 0 ? leaf.substr(0, dot) : leaf;
}

} // namespace

// Walks the zones in index order and compares byte for byte, so upper and lower case differ. When
// several zones play files of the same stem, the lowest zone index is the answer; -1 means no
// match or no program.
int32_t BEngine::zoneBySampleName(int32_t address, std::string_view name) const noexcept
{
    const BProgram* program = rack().program(address);
    if (program == nullptr)
        return -1;
    for (int32_t i = 0, count = program->zoneCount(); i < count; ++i) {
        const BZone* zone = program->zone(i);
        if (zone == nullptr || zone->sample == nullptr)
            continue;
        // A path that names no file has no name to match, not even an empty one.
        const std::string_view stem = sampleStem(zone->sample->path);
        // The empty test comes before the comparison because an empty `name` would otherwise match
        // the first zone whose path names no file.
        if (!stem.empty() && stem == name)
            return i;
    }
    return -1;
}

// Both outputs are written on every path, so a caller need not set them beforehand. A return of 0
// goes with the zone's stored fraction, -1 with 0/0 for a missing zone or one whose grid is in
// another mode.
int32_t BEngine::zoneFixedGrid(int32_t address, int32_t zone, int32_t& numerator,
                               int32_t& denominator) const noexcept
{
    const BProgram* program = rack().program(address);
    const BZone* z = program != nullptr ? program->zone(zone) : nullptr;
    if (z == nullptr || z->gridMode != BZone::kGridModeFixed) {
        numerator = 0;
        denominator = 0;
        return -1;
    }
    numerator = z->fixedUnitNum;
    denominator = z->fixedUnitDenom;
    return 0;
}

// Kind 3 asks for text and every other kind for a number, and the two use different scales: the
// text shows the tuning ratio itself, the number is its base-2 logarithm. A ratio of 2 is thus
// "2.00" as text and 1.0 as a float.
BParValue BEngine::zoneLoopTuning(int32_t address, int32_t zone, int32_t loop, int32_t kind) const noexcept
{
    constexpr int32_t kText = 3;
    constexpr float kNeutral = 0.5f;
    const BProgram* program = rack().program(address);
    const BZone* z = program != nullptr ? program->zone(zone) : nullptr;
    // All the conditions are gathered before the array is touched, so `loops` is indexed just when
    // the zone exists, has a sample and the loop is one of the eight.
    const bool found = z != nullptr && z->sample != nullptr && loop >= 0 && loop < kEditorLoops;
    const float tuning = found ? z->loops[loop].loopTuning : kNeutral;
    // The neutral value is not put through the logarithm: a missing loop answers 0.5 as a number
    // and "0.50" as text, where log2(0.5) would have been -1.
    if (kind != kText)
        return BParValue::ofFloat(found ? std::log2(tuning) : kNeutral);
    // One per thread: the editor and the script built-ins may ask at once.
    thread_local char text[32];
    // snprintf cuts the text at the buffer's size and still ends it with a zero, so a huge ratio
    // cannot run over. The next text request on the same thread overwrites this buffer.
    std::snprintf(text, sizeof text, "%.2f", double(tuning));
    return BParValue::ofText(text);
}

namespace {

// log2 as the display has always computed it, through the natural logarithm.
float octavesOfRatio(float ratio) noexcept { return std::log(ratio) * 1.442695f; }

// A list without an entries array counts as no list. The slice questions below rely on that: they
// index entries() after checking the result and the slice count, with no further null test.
const BSliceList* sliceListOf(const BEngine& engine, int32_t address, int32_t zone) noexcept
{
    const BProgram* program = engine.rack().program(address);
    const BZone* z = program != nullptr ? program->zone(zone) : nullptr;
    const BSliceList* list = z != nullptr ? z->sliceList() : nullptr;
    return list != nullptr && list->entries() != nullptr ? list : nullptr;
}

} // namespace

// The factor in octavesOfRatio is 1 / ln 2, so the result is in octaves: a ratio of 2 gives about
// 1, 0.5 about -1, and 1 gives 0. A missing group therefore reads like an untuned one.
float BEngine::groupTuneOctaves(const BGroup* group) noexcept
{
    return group != nullptr ? octavesOfRatio(group->tune) : 0.0f;
}

// Same scale as groupTuneOctaves, for the program's own ratio; the two are separate figures, and
// neither includes the other.
float BEngine::programTuneOctaves(const BProgram* program) noexcept
{
    return program != nullptr ? octavesOfRatio(program->tune) : 0.0f;
}

// Collects the files beside `path` that share its extension, in the order the scanner delivers
// them, and steps one place from `path` with wrap-around. `out` stays empty when there is nothing
// to step to. It is cleared before `path` is read, so the two must be different objects.
void BEngine::neighbourFile(BPath& out, const BPath& path, bool forward) const
{
    out.clear();
    if (path.isEmpty())
        return;
    const std::string extension = path.extension(true);
    BFolderScanner scanner;
    if (scanner.first(path.parent(), false, 0, false, false, false) != BFolderScanner::kStarted)
        return;
    std::vector<BPath> files;
    int32_t own = -1;
    // Any result other than kEntry ends the listing, and the files gathered up to then are used.
    while (scanner.next() == BFolderScanner::kEntry) {
        if (scanner.isFolder() || scanner.currentPath().extension(true) != extension)
            continue;
        // The size is taken before the push below, so it is the very index this entry is about to
        // get. Once `own` is set, the path comparison is skipped for the remaining entries.
        if (own < 0 && scanner.currentPath() == path)
            own = int32_t(files.size());
        files.push_back(scanner.currentPath());
    }
    scanner.close();
    // The scan ran but did not meet `path`, for instance because the file has gone from the
    // folder; without a position there is no neighbour. This also guarantees a count of at least 1
    // for the modulo below.
    if (own < 0)
        return;
    const int32_t count = int32_t(files.size());
    // Adding `count` before subtracting keeps the left side from going negative. With three files,
    // backward from 0 gives (0 + 3 - 1) % 3 = 2, and forward from 2 gives 3 % 3 = 0.
    const int32_t neighbour = forward ? (own + 1) % count : (own + count - 1) % count;
    // With a single matching file the step lands on the file itself; `out` is then left empty
    // rather than naming the file the caller already has.
    if (neighbour != own)
        out = files[size_t(neighbour)];
}

// -1 says there is no usable slice list, which a caller can tell from 0, a list that holds no
// slices.
int32_t BEngine::zoneSliceCount(int32_t address, int32_t zone) const noexcept
{
    const BSliceList* list = sliceListOf(*this, address, zone);
    return list != nullptr ? list->count() : -1;
}

// The first slice carrying bit 0x08 is the answer, even if later ones carry it too. No list and no
// such slice both give -1.
int32_t BEngine::zoneCurrentSlice(int32_t address, int32_t zone) const noexcept
{
    const BSliceList* list = sliceListOf(*this, address, zone);
    // The null test sits in the loop condition, so a missing list simply runs no rounds and falls
    // through to the result for "none".
    for (int32_t i = 0; list != nullptr && i < list->count(); ++i)
        if ((list->entries()[i].flags & 0x08) != 0)
            return i;
    return -1;
}

// Unlike zoneSliceCount, a missing list gives 0 here, the same as a list in which no slice carries
// bit 0x04.
int32_t BEngine::zoneMarkedSliceCount(int32_t address, int32_t zone) const noexcept
{
    const BSliceList* list = sliceListOf(*this, address, zone);
    int32_t marked = 0;
    for (int32_t i = 0; list != nullptr && i < list->count(); ++i)
        if ((list->entries()[i].flags & 0x04) != 0)
            ++marked;
    return marked;
}

bool BEngine::zoneSliceHasFlag(int32_t address, int32_t zone, int32_t slice, int32_t flag) const noexcept
{
    const BSliceList* list = sliceListOf(*this, address, zone);
    if (list == nullptr || slice < 0 || slice >= list->count())
        return false;
    // All bits of `flag` have to be set, not just one of them: a slice with flags 0x04 asked for
    // 0x0C answers false. A `flag` of 0 is true for any slice that exists.
    return (list->entries()[slice].flags & flag) == flag;
}

// Asks for bit 0x04, the one zoneMarkedSliceCount counts, so the number of slices answering true
// here equals that count.
bool BEngine::zoneSliceFlag(int32_t address, int32_t zone, int32_t slice) const noexcept
{
    return zoneSliceHasFlag(address, zone, slice, 4);
}

namespace {

// The parameter block and the rendering object of the effect slot that
// filterCutoffHz names; both null when the slot does not exist.
struct EffectSlotRef {
    // The two pointers are independent: a slot can have its block while no object is live, so code
    // that uses `object` has to test it even when `block` is set. Both are borrowed from the rack.
    const BParFX* block = nullptr;
    const BEffectBase* object = nullptr;
};

// Filters whose rendering object computes its coefficients only once it
// runs: the modulated filters and the equalisers.
bool followsTargetsWhenRunning(const BEffectBase& effect) noexcept
{
    // The three instantiations of the template are unrelated types to dynamic_cast, so each one
    // needs its own test; a further instantiation would not be recognised until it is added here.
    return dynamic_cast<const BFilterBase_MF*>(&effect) != nullptr ||
           dynamic_cast<const BFilterBase_MEQ<1>*>(&effect) != nullptr ||
           dynamic_cast<const BFilterBase_MEQ<2>*>(&effect) != nullptr ||
           dynamic_cast<const BFilterBase_MEQ<3>*>(&effect) != nullptr;
}

// The object of a position with two that a display reads: the rendering
// one, unless it is a filter that has not run since it was made or reset
// (its coefficients follow its targets only once it runs, so an instrument
// that played nothing since, or a silent output channel, would show 0 Hz
// and no curve): then the parameter object, which computed them when it
// took the block.
template <int32_t N>
const BEffectBase* displayedEffect(const BEffectObjectRows<N>& rows, int32_t position) noexcept
{
    const BEffectBase* running = rows.effectObject(position);
    const BEffectBase* parameters = rows.livePrimary(position);
    // The parameter object stands in just when both objects exist, are distinct, and the running
    // one is fresh and of a kind that computes late. If there is no running object the result is
    // null, even though a parameter object may exist.
    if (running != nullptr && parameters != nullptr && running != parameters && running->freshReset != 0 &&
        followsTargetsWhenRunning(*running))
        return parameters;
    return running;
}

// The address is looked at first. From kOutputSectionAddress upwards it names an output strip, and
// `group` and `bus` are ignored. Below that, a group of 0 or more takes precedence over `bus`;
// with a negative group, a negative bus means the program's insert bus and 0 upwards one of its
// buses.
EffectSlotRef findEffectSlot(const BBank& rack, int32_t address, int32_t group, int32_t bus, int32_t slot) noexcept
{
    EffectSlotRef ref;
    if (address >= kOutputSectionAddress) {
        const int32_t strip = address - kOutputSectionAddress;
        // The strip cannot be negative, as the address is at least kOutputSectionAddress here, so
        // its upper bound is enough. The slot may be any number and is checked at both ends.
        if (strip >= BOutputConfiguration::kStrips || slot < 0 || slot >= OutputPartition::kEffects)
            return ref;
        const OutputPartition& partition = rack.outputs.strips[strip];
        ref.block = &partition.effects[slot];
        ref.object = displayedEffect(partition.effectObjects, slot);
        return ref;
    }
    const BProgram* program = rack.program(address);
    // This one check serves the group's effects, the insert bus and the buses alike; the group
    // branch indexes its object array on the strength of it.
    if (program == nullptr || slot < 0 || slot >= BInsertBus::kEffectPositions)
        return ref;
    if (group >= 0) {
        const BGroup* g = program->group(group);
        if (g == nullptr)
            return ref;
        const BSoundObjSlot& objectSlot = g->effectObjects[slot];
        ref.block = g->insertEffects.slot(slot);
        // A group's slot offers one object, not a running and a parameter one, so there is no
        // choice to make through displayedEffect. An object that is not marked live is reported as
        // absent.
        ref.object = objectSlot.live ? static_cast<const BEffectBase*>(objectSlot.object) : nullptr;
        return ref;
    }
    // Only the upper bound is tested: a negative bus is a valid request and selects the insert bus
    // in the next step.
    if (bus >= BProgram::kBuses)
        return ref;
    const BInsertBus& chain = bus < 0 ? program->insertBus : program->buses[bus];
    ref.block = chain.effectBlocks.slot(slot);
    ref.object = displayedEffect(chain.effects, slot);
    return ref;
}

} // namespace

namespace {

// The live filter of an effect slot that holds a filter of types 2 .. 83;
// null otherwise.
const BFilterBase* slotFilter(const BBank& rack, int32_t address, int32_t group, int32_t bus, int32_t slot) noexcept
{
    // The stored block and the rendering object both have to agree: the block must say filter with
    // a type from 2 to 83, and the object must really be a BFilterBase. The cast yields null for a
    // missing object as well.
    const EffectSlotRef ref = findEffectSlot(rack, address, group, bus, slot);
    if (ref.block == nullptr || ref.block->type != BParFX::kFilter || ref.block->filter.type < 2 ||
        ref.block->filter.type > 83)
        return nullptr;
    return dynamic_cast<const BFilterBase*>(ref.object);
}

} // namespace

// 0 Hz stands for "no filter to show". The figure itself comes from whichever object
// displayedEffect picked, so a filter that has not run yet can still show its cutoff.
float BEngine::filterCutoffHz(int32_t address, int32_t group, int32_t bus, int32_t slot) const noexcept
{
    const BFilterBase* filter = slotFilter(rack(), address, group, bus, slot);
    return filter != nullptr ? filter->displayCutoffHz() : 0.0f;
}

// The conversion is left to the filter sitting in the slot. Without one the text is not looked at
// and the answer is 0.
float BEngine::filterCutoffFromText(int32_t address, int32_t group, int32_t bus, int32_t slot, const char* text) const
{
    const BFilterBase* filter = slotFilter(rack(), address, group, bus, slot);
    return filter != nullptr ? filter->cutoffFromText(text) : 0.0f;
}

namespace {

// The program a slot plays: a bank's selected one, else the first listed.
BProgram* currentProgramOf(const BProgramContainer& container) noexcept
{
    return container.currentProgram();
}

} // namespace

// A bank answers with the program change number it stores, whether or not a program sits at that
// number. For the other occupied kinds the number is worked out from the current program's
// address. An empty slot gives 0, which is also a valid program number.
int32_t BEngine::slotCurrentProgram(int32_t slot) const noexcept
{
    const BProgramContainer* container = rack().slot(slot);
    if (container == nullptr || container->kind() == BProgramContainer::kEmpty)
        return 0;
    if (container->kind() == BProgramContainer::kBank)
        return container->curProgramChangeNum;
    const BProgram* program = currentProgramOf(*container);
    // An address is the slot times kPrograms plus the number within the slot. The remainder drops
    // the slot: with kPrograms as n, address 2n + 5 gives 5. instrumentFilePath uses the quotient
    // of the same division.
    return program != nullptr ? program->address % BProgramContainer::kPrograms : 0;
}

// Translates the colours of the slot's current program into the codes of the rack's keyboard. The
// array holds 128 entries, so kKeys must not exceed that.
void BEngine::slotKeyColours(int32_t slot, uint8_t (&colours)[128]) const noexcept
{
    const BProgramContainer* container = rack().slot(slot);
    const BProgram* program = container != nullptr ? currentProgramOf(*container) : nullptr;
    for (int32_t key = 0; key < BKeyboardUI::kKeys; ++key) {
        // Without a program the colour 0 goes through the same translation below as a stored
        // colour would.
        const int32_t colour = program != nullptr ? program->keyboardUI.keyColour(key) : 0;
        // The rack's keyboard draws the two default colours with codes of its own.
        if (colour == BKeyboardUI::kColourUnmapped)
            colours[key] = 1;
        else if (colour == BKeyboardUI::kColourMapped)
            colours[key] = 13;
        else
            colours[key] = uint8_t(colour);
    }
}

// Every key up to kKeys is written, so states left from an earlier program are cleared to 0 when
// the slot has none.
void BEngine::slotKeyStates(int32_t slot, int32_t (&states)[128]) const noexcept
{
    const BProgramContainer* container = rack().slot(slot);
    const BProgram* program = container != nullptr ? currentProgramOf(*container) : nullptr;
    for (int32_t key = 0; key < BKeyboardUI::kKeys; ++key)
        states[key] = program != nullptr ? program->keyboardUI.keyPressed(key) : 0;
}

// An index out of range reads as channel value 0, which a caller cannot tell from a slot that
// stores 0.
int32_t BEngine::slotMidiChannel(int32_t slot) const noexcept
{
    return slot >= 0 && slot < BBank::kSlotCount ? rack().midiChannel[slot] : 0;
}

// Reports the effective mute, not the slot's own mute switch. Both outputs are written for any
// index, and the range test comes first in each expression so that the arrays are not read out of
// bounds.
void BEngine::slotSoloMute(int32_t slot, bool& silenced, bool& solo) const noexcept
{
    const bool inRange = slot >= 0 && slot < BBank::kSlotCount;
    silenced = inRange && rack().effectiveMute[slot];
    solo = inRange && rack().solo[slot];
}

// `out` ends up either complete or empty: a slot that holds no bank, a bank without a name and a
// name that cannot be appended all leave it empty.
void BEngine::slotBankPath(int32_t slot, BPath& out, bool withBankExtension) const
{
    out.clear();
    const BProgramContainer* container = rack().slot(slot);
    if (container == nullptr || container->kind() != BProgramContainer::kBank)
        return;
    // The slot keeps the folder the bank was saved to or loaded from, and
    // the bank's name is that file's name.
    out = container->saveSettings.path;
    // A bank without a stored folder leaves `out` empty, and the name is then appended to that,
    // giving a path made of the name alone.
    if (!out.isEmpty())
        out.markAsFolder();
    const BPath name = fileLeafNamed(container->name.text());
    // append() reports failure through its result. Clearing afterwards matters because `out`
    // already holds the folder, which a caller would take for the bank's file.
    if (name.isEmpty() || !out.append(name)) {
        out.clear();
        return;
    }
    // Comes last because it works on the leaf, which until the append was the folder's.
    if (withBankExtension)
        out.truncateLeaf("zqb", -1);
}

void BEngine::instrumentFilePath(BPath& out, int32_t address, bool withExtension) const
{
    out.clear();
    const BProgram* program = rack().program(address);
    if (program == nullptr)
        return;
    // The quotient is the slot number. The program was found under this address just before, which
    // is why the slot is used without a null test of its own.
    out = rack().slot(address / BProgramContainer::kPrograms)->instrumentFolder;
    if (!out.isEmpty())
        out.markAsFolder();
    const BPath name = fileLeafNamed(program->name.text());
    // A folder the name cannot follow gives no path rather than the folder.
    if (!out.append(name)) {
        out.clear();
        return;
    }
    if (withExtension)
        out.truncateLeaf("zqi", -1);
}

// The same steps as slotBankPath, with the rack's own folder and name. Here `out` is assigned at
// once, so an earlier content does not survive.
void BEngine::multiFilePath(BPath& out, bool withExtension) const
{
    out = rack().saveSettings.path;
    if (!out.isEmpty())
        out.markAsFolder();
    const BPath name = fileLeafNamed(rack().name.text());
    // A multi without a name gets no path; appending an empty leaf would leave just the folder.
    if (name.isEmpty() || !out.append(name)) {
        out.clear();
        return;
    }
    if (withExtension)
        out.truncateLeaf("zqm", -1);
}

// Reads the states computeLoadState stored and counts nothing itself, so the answer is as recent
// as the last count. The codes are 1 for fully loaded, 2 for partly, 3 for nothing in memory and 0
// where there is no instrument to ask.
int32_t BEngine::instrumentLoadState(int32_t index, bool indexIsAddress) const noexcept
{
    if (indexIsAddress) {
        const BProgram* program = rack().program(index);
        return program != nullptr ? program->loadState : 0;
    }
    const BProgramContainer* container = rack().slot(index);
    if (container == nullptr || container->kind() == BProgramContainer::kEmpty)
        return 0;
    // The slot's answer is merged from its programs. States 1 and 1 give 1, 3 and 3 give 3, and 1
    // with 3 gives 2, since part of the slot is in memory. Programs with state 0 have no say.
    bool loaded = false;
    bool purged = false;
    for (const int16_t number : container->programList) {
        const BProgram* program = container->program(number);
        const int32_t state = program != nullptr ? program->loadState : 0;
        // One partly loaded program settles the matter for the slot, whatever the others are.
        if (state == 2)
            return 2;
        loaded = loaded || state == 1;
        purged = purged || state == 3;
    }
    if (loaded && purged)
        return 2;
    return loaded ? 1 : (purged ? 3 : 0);
}

// Stores its result in the program as well as returning it; instrumentLoadState reads it from
// there. It counts zones, not distinct samples, so a sample played by three zones weighs three
// times in the fraction.
int32_t BEngine::computeLoadState(BProgram& program) noexcept
{
    int32_t used = 0;
    int32_t inMemory = 0;
    for (int32_t z = 0; z < program.zoneCount(); ++z) {
        const BZone* zone = program.zone(z);
        const BGroup* group = zone != nullptr ? program.group(zone->groupIndex) : nullptr;
        // Zones of purged groups are left out altogether: they neither hold the fraction down nor
        // keep an otherwise loaded instrument from reaching state 1.
        if (group == nullptr || group->groupPurged || zone->sample == nullptr)
            continue;
        // A skipped missing file is not waiting to load: counted, it would
        // hold the instrument's loading bar part-filled for good.
        if (zone->sample->fileUnavailable && !zone->sample->audioInMemory())
            continue;
        ++used;
        if (zone->sample->audioInMemory())
            ++inMemory;
    }
    // This comparison has to come first. An instrument with nothing to count has 0 == 0 and is
    // reported as fully loaded, and the division in the last branch is reached only with `used`
    // above 0. With 3 of 4 zones in memory the state is 2 and the fraction 0.75.
    if (inMemory == used) {
        program.loadState = 1;
        program.loadedFraction = 1.0f;
    } else if (inMemory == 0) {
        program.loadState = 3;
        program.loadedFraction = 0.0f;
    } else {
        program.loadState = 2;
        program.loadedFraction = float(inMemory) / float(used);
    }
    return program.loadState;
}

// The first insert position that holds a surround panner with an object decides the width, in
// place of the program's own channel count.
int32_t BEngine::instrumentOutputChannelCount(const BProgram& program) noexcept
{
    for (int32_t slot = 0; slot < BInsertBus::kEffectPositions; ++slot) {
        const BParFX* fx = program.insertBus.effectBlocks.slot(slot);
        if (fx == nullptr || fx->type != BParFX::kSurroundPanner)
            continue;
        // A panner block whose object is missing does not end the search; later positions are
        // still tried before falling back to the program.
        if (const BEffectBase* panner = program.insertBus.effectObject(slot))
            return panner->outputChannelCount;
    }
    return program.channelCount;
}

// The routing is kept in a separate table per channel count, so the table has to be chosen by the
// width the instrument really puts out, panner included. A missing group or table answers 0.
int32_t BEngine::groupOutputRoute(int32_t address, int32_t group, int32_t input, int32_t output) const noexcept
{
    const BProgram* program = rack().program(address);
    const BGroup* g = program != nullptr ? program->group(group) : nullptr;
    if (g == nullptr)
        return 0;
    const BGroupOutputRoutingBase* table = g->routing.forChannels(instrumentOutputChannelCount(*program));
    // The table takes the output first and the input second, the reverse of this method's
    // parameters.
    return table != nullptr ? table->get(output, input) : 0;
}

namespace {

// The first meter collector of the instrument for (group, bus, slot) of an
// effect type, as the collector class of that type; null when none.
template <class Collector>
Collector* findMeterCollector(const BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot,
                              int32_t effectType) noexcept
{
    // The leading :: reaches the global function of the same name; unqualified, the name would
    // find this template instead. The cast returns null both for no collector and for one of
    // another class.
    return dynamic_cast<Collector*>(::findMeterCollector(engine, address, group, bus, slot, effectType));
}

// On a missing collector the result is -1 and `values` keeps what the caller had in it; on 0 all N
// entries have been written.
template <class Collector, size_t N>
int32_t copyMeters(Collector* collector, float (&values)[N]) noexcept
{
    // Ties the array length in the public signature to the collector's number of meters. If either
    // changes alone, the build stops instead of the loop reading past the meters or leaving some
    // out.
    static_assert(Collector::kMeterCount == int32_t(N));
    if (collector == nullptr)
        return -1;
    for (size_t i = 0; i < N; ++i)
        values[i] = collector->meters[i].readDisplayLevel();
    return 0;
}

} // namespace

// Fills all 25 levels and returns 0, or returns -1 without touching the array when the slot has no
// send levels collector.
int32_t BEngine::copySendLevelsMeters(int32_t address, int32_t group, int32_t bus, int32_t slot,
                                      float (&values)[25]) const noexcept
{
    return copyMeters(
        findMeterCollector<BFXDataCollSendLevels>(*this, address, group, bus, slot, kFXTypeSendLevels), values);
}

// As copySendLevelsMeters, with the surround panner's 16 meters.
int32_t BEngine::copySurroundMeters(int32_t address, int32_t group, int32_t bus, int32_t slot,
                                    float (&values)[16]) const noexcept
{
    return copyMeters(
        findMeterCollector<BFXDataCollSurroundPanner>(*this, address, group, bus, slot, kFXTypeSurroundPanner),
        values);
}

// Answers from stored figures, and refreshes them first only if the caller asks and the pool has
// changed since the last count. Kind 1 is the rack, kind 2 the slot `index` and kind 3 the program
// at address `index`; other kinds give 0.
int64_t BEngine::sampleMemory(int32_t kind, bool recount, int32_t index)
{
    // Taken before the count starts. A change that arrives while the zones are walked leaves the
    // remembered number behind the counter, so the next recount request counts again.
    const uint32_t changes = samplePool().changeCounter.load(std::memory_order_acquire);
    // The separate flag forces the first count, when the remembered change number does not yet
    // stand for any count.
    if (recount && (!sampleMemoryCounted || changes != countedSampleChanges)) {
        sampleMemoryCounted = true;
        countedSampleChanges = changes;
        sampleMemoryTotal = 0;
        // Each figure counts a sample once, however many zones play it: the
        // instrument's within the instrument, the slot's across its programs
        // and the engine's across the rack, so that an instrument loaded
        // twice, sharing its samples, does not double what the rack shows.
        std::unordered_set<const BSample*> inProgram, inSlot, inRack;
        for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
            slotSampleMemory[s] = 0;
            inSlot.clear();
            BProgramContainer* container = rack().slot(s);
            for (const int16_t number : container->programList) {
                BProgram* program = container->program(number);
                if (program == nullptr)
                    continue;
                // Emptied per program, as inSlot is per slot, while inRack lives through the whole
                // walk. Clearing them at other points would change what each figure counts as a
                // duplicate.
                inProgram.clear();
                int64_t bytes = 0;
                for (int32_t z = 0; z < program->zoneCount(); ++z) {
                    const BZone* zone = program->zone(z);
                    const BSample* sample = zone != nullptr ? zone->sample : nullptr;
                    // insert().second is false when the sample was already in the set, which skips
                    // further zones that play it. The memory test stands before the insert, so
                    // samples not in memory do not enter the set.
                    if (sample == nullptr || !sample->audioInMemory() || !inProgram.insert(sample).second)
                        continue;
                    bytes += sample->audio.size();
                    // Say a 10 MB sample is played by two zones of one program and one zone of
                    // another in the same slot: each program counts 10 MB, and so do the slot and
                    // the rack, not 20 or 30.
                    if (inSlot.insert(sample).second)
                        slotSampleMemory[s] += sample->audio.size();
                    if (inRack.insert(sample).second)
                        sampleMemoryTotal += sample->audio.size();
                }
                // Kept as a double and turned back to an integer for kind 3; whole byte counts
                // stay exact up to 2 to the power 53.
                program->numBytesSamplesTotal = double(bytes);
                // The rack headers' purge lamps read the state this sets.
                computeLoadState(*program);
            }
        }
    }
    switch (kind) {
    case 1: return sampleMemoryTotal;
    // The slot index is checked here because kind 2 is the one case that indexes an array
    // directly; kind 3 leaves a bad address to the rack's lookup.
    case 2: return index >= 0 && index < BBank::kSlotCount ? slotSampleMemory[index] : 0;
    case 3: {
        const BProgram* program = rack().program(index);
        return program != nullptr ? int64_t(program->numBytesSamplesTotal) : 0;
    }
    default: return 0;
    }
}

// Counts every sample of the pool that is in memory, whether or not a zone of the rack plays it.
// That is the difference from sampleMemory, which starts from the zones.
int64_t BEngine::totalSampleMemory()
{
    BSamplePool& pool = samplePool();
    // While no sample has changed, the stored total is returned without taking either lock, which
    // keeps frequent calls cheap.
    if (!pool.samplesChanged.load(std::memory_order_acquire))
        return pool.residentSampleBytes.load(std::memory_order_acquire);
    // One recount at a time: a slower count of an older state must not
    // overwrite a newer one.
    static std::mutex recount;
    std::lock_guard serial(recount);
    // The pool's lock is taken after the recount mutex and held until the total is stored; further
    // code that needs both should keep this order.
    BRWLock::ScopedLock shared(pool.lock, BRWLock::ScopedLock::kShared);
    // Cleared before counting, so that a load finishing during the count
    // marks the total stale again rather than being lost.
    pool.samplesChanged.store(false, std::memory_order_seq_cst);
    int64_t total = 0;
    pool.services().forEachSample([&total](const BSample& sample) {
        if ((sample.flags & BSampleEnums::kAudioInMemory) != 0)
            total += sample.audio.size();
    });
    pool.residentSampleBytes.store(total, std::memory_order_release);
    return total;
}

// The length of the played part, not of the whole file. Anything that prevents the calculation
// gives 1 ms rather than 0.
float BEngine::referenceZoneLengthMs(int32_t address, int32_t group) const noexcept
{
    const BProgram* program = rack().program(address);
    const BZone* reference = program != nullptr ? BGroup::zoneForDisplay(*program, group) : nullptr;
    const BSample* sample = reference != nullptr ? reference->sample : nullptr;
    if (sample == nullptr || sample->playback.sampleRate <= 0)
        return 1.0f;
    // sampleEnd is added, so it is an offset from the end of the file and a negative one shortens
    // the zone. 48000 frames with a start of 4800 and an end of -2400 leave 40800 frames, 850 ms
    // at 48000 Hz. The 64-bit type keeps the sum from overflowing.
    const int64_t frames = int64_t(sample->playback.frameCount) - reference->sampleStart + reference->sampleEnd;
    return float(double(frames) * 1000.0 / double(sample->playback.sampleRate));
}

// In double: 0.001f is not a thousandth, and 120000 of them are a tempo of
// 120.0000076 instead of 120.
float BEngine::tempo() const noexcept
{
    // An external clock leads: the multi's own tempo no longer sets the
    // clock, and what is synced to the tempo has to follow the clock.
    const float clock = clockTempo_.load(std::memory_order_relaxed);
    // A clock value of 0 or below counts as no clock, so the multi's own tempo still applies with
    // the preference switched on.
    if (gPreferences.syncToExtTempo && clock > 0.0f)
        return clock;
    return float(double(rack().tempo) * 0.001);
}

// This is the program's own channel count; a surround panner on the insert bus does not alter it,
// as it does in instrumentOutputChannelCount.
int32_t BEngine::slotOutputChannelCount(int32_t slot) const noexcept
{
    const BProgramContainer* container = rack().slot(slot);
    const BProgram* program = container != nullptr ? currentProgramOf(*container) : nullptr;
    return program != nullptr ? program->channelCount : 0;
}

// A `which` of 0 asks for the effective mute, any other value for the group's own mute flag. The
// two are stored separately.
bool BEngine::groupMuteState(int32_t address, int32_t group, int32_t which) const noexcept
{
    const BProgram* program = rack().program(address);
    const BGroup* g = program != nullptr ? program->group(group) : nullptr;
    if (g == nullptr)
        return false;
    return which != 0 ? g->muted : g->effectiveMute;
}

bool BEngine::groupSolo(int32_t address, int32_t group) const noexcept
{
    const BProgram* program = rack().program(address);
    const BGroup* g = program != nullptr ? program->group(group) : nullptr;
    return g != nullptr && g->soloed;
}

// The result is a valid string in every case, empty when nothing is found, so it can be used
// without a null test. A found text belongs to the modulator and must not be kept once that may
// change.
const char* BEngine::modulatorText(int32_t address, int32_t group, int32_t slot, int32_t index) const noexcept
{
    static constexpr char kNoText[] = "";
    const BProgram* program = rack().program(address);
    const BGroup* g = program != nullptr ? program->group(group) : nullptr;
    if (g == nullptr)
        return kNoText;
    const BParModBase* modulator = modulatorInUse(g->internalModulators, g->externalModulators, slot);
    if (modulator == nullptr)
        return kNoText;
    const char* text = nullptr;
    // A negative index asks for the modulator's own name, 0 upwards for the name of that target.
    if (index < 0)
        text = modulator->name.text();
    else if (index < modulator->targetCount && index < BParModBase::kMaxTargets)
        text = modulator->targetNames[index].text();
    return text != nullptr ? text : kNoText;
}

// The list is emptied first, so earlier contents are not added to, and the return value equals its
// size. A zone is listed for having a list at all, even one without entries, for which
// zoneSliceCount gives -1.
int32_t BEngine::listZonesWithSlices(int32_t address, std::vector<int32_t>& zones) const
{
    zones.clear();
    const BProgram* program = rack().program(address);
    for (int32_t z = 0; program != nullptr && z < program->zoneCount(); ++z) {
        const BZone* zone = program->zone(z);
        if (zone != nullptr && zone->sliceList() != nullptr)
            zones.push_back(z);
    }
    return int32_t(zones.size());
}

// Internal and external modulators share one numbering, the internal ones first. With n internal
// slots, slot n - 1 is the last internal one and slot n is external slot 0.
BParModBase* BGroup::modulatorParameters(int32_t slot) const noexcept
{
    constexpr int32_t kInternal = int32_t(BInternalModSlotArray::kSlots);
    if (slot < 0)
        return nullptr;
    if (slot < kInternal)
        return internalModulators.slot(slot);
    return externalModulators.slot(slot - kInternal);
}

int32_t BEngine::voiceCount(int32_t index, bool perAddress) const noexcept
{
    // A negative index asks for the whole engine and is handled before `perAddress`, which then
    // plays no part.
    if (index < 0)
        return activeVoiceCount;
    if (perAddress) {
        const BProgram* program = rack().program(index);
        return program != nullptr ? program->voiceCount : 0;
    }
    const BProgramContainer* container = rack().slot(index);
    // A relaxed load is enough: the number is only reported, and no other data is read on the
    // strength of it.
    return container != nullptr ? container->voiceCount.load(std::memory_order_relaxed) : 0;
}

double BEngine::latencyMs() const noexcept
{
    // Written as a negated comparison so that a sample rate that is not a number is caught along
    // with 0 and negative ones.
    if (!(sampleRate > 0.0f))
        return 0.0;
    // Each process call stores its block's frames.
    const int32_t host =
        std::atomic_ref<int32_t>(const_cast<int32_t&>(hostBufferFrames)).load(std::memory_order_relaxed);
    // Host buffer and instrument latency are added as frames before the conversion: 256 + 224 =
    // 480 frames at 48000 Hz are 10 ms.
    return double(host + largestInstrumentLatency) / double(sampleRate) * 1000.0;
}

int64_t BEngine::streamRequestCount(bool reset) noexcept { return diskStreamRequestCount(reset); }

// Kinds 4 and 5 are the two figures available here; any other kind answers 0 like an idle queue.
int32_t BEngine::eventQueueCount(int32_t kind) const noexcept
{
    constexpr int32_t kNoteEvents = 4;
    constexpr int32_t kControllerEvents = 5;
    // The render stores both at the end of each block.
    auto figure = [](const int32_t& value) {
        // atomic_ref needs a non-const object, while this const method sees its members as const,
        // hence the cast. The value is only loaded, not changed.
        return std::atomic_ref<int32_t>(const_cast<int32_t&>(value)).load(std::memory_order_relaxed);
    };
    if (kind == kNoteEvents)
        return figure(statistics.noteEvents);
    if (kind == kControllerEvents)
        return figure(statistics.controllerEvents);
    return 0;
}

uint8_t BEngine::outputChannelFlag(int32_t channel) const noexcept
{
    return channel >= 0 && channel < BOutputConfiguration::kChannels ? outputChannelFlags[channel] : 0;
}

// Each of the 64 words carries two keys: the even one in bits 0 to 7, the odd one in bits 16 to
// 23. Key 61 is therefore in word 30, upper half. The two keys of a word come from one load;
// different words may come from different moments.
void BEngine::keyStates(int32_t (&states)[128], int32_t which) const noexcept
{
    const std::atomic<uint32_t>(&table)[64] = keyStateTables[which != 0 ? 1 : 0];
    for (int32_t entry = 0; entry < 64; ++entry) {
        const uint32_t word = table[entry].load(std::memory_order_relaxed);
        states[2 * entry] = int32_t(word & 0xFFu);
        states[2 * entry + 1] = int32_t((word >> 16) & 0xFFu);
    }
}

// The exchange reads and clears in one step, so activity reported between a read and a separate
// clear cannot be lost. Asking uses the answer up: with two callers, each would take activity from
// the other.
bool BEngine::takeSlotActivity(int32_t slot) noexcept
{
    BProgramContainer* container = rack().slot(slot);
    return container != nullptr && container->shownActivity.exchange(0, std::memory_order_acq_rel) != 0;
}

namespace {

// The meter position of the peak a level record holds for the blocks of
// about one display tick before block `block` (recentLevelPeak):
// 0 when it holds none (the channel was silent).
float recentLevelPosition(const BLevelHistory& record, uint32_t block, float sampleRate) noexcept
{
    return meterPositionOfPeak(recentLevelPeak(record, block, sampleRate));
}

} // namespace

// Stores the positions in the container instead of returning them. The return value is 0 whether
// or not the slot exists.
int32_t BEngine::updateSlotMeters(int32_t slot) noexcept
{
    BProgramContainer* container = rack().slot(slot);
    if (container == nullptr)
        return 0;
    const BProgram* program = currentProgramOf(*container);
    // With no current program the channel count is 0, which makes the loop below set every meter
    // to 0.
    const int32_t channels = program != nullptr ? program->channelCount : 0;
    const uint32_t block = uint32_t(renderBlockCount);
    // Runs over all strip records, not just the channels in use, so that a meter left over from a
    // wider program drops to 0 instead of standing still.
    for (int32_t c = 0; c < BProgramContainer::kStripRecords; ++c)
        container->meterPositions[c] =
            c < channels ? recentLevelPosition(container->stripRecords[c], block, sampleRate) : 0.0f;
    return 0;
}

// Computed on each call from the strip's level record, with nothing stored in between, unlike the
// slot meters.
float BEngine::outputChannelMeter(int32_t channel) const noexcept
{
    if (channel < 0 || channel >= BOutputConfiguration::kStrips)
        return 0.0f;
    return recentLevelPosition(rack().outputs.stripRecords[channel], uint32_t(renderBlockCount), sampleRate);
}

void BEngine::effectMeters(float (&values)[16]) noexcept
{
    for (int32_t i = 0; i < 16; ++i)
        values[i] = effectMeterRecords[i].readDisplayLevel();
}

// Returns the levels updateMeters stored last and does not read the meters itself, so it may be
// called often without disturbing them. A negative bus means the program's output. On -1 the array
// is left alone.
int32_t BEngine::busMeters(int32_t address, int32_t bus, float (&values)[16]) const noexcept
{
    const BProgram* program = rack().program(address);
    if (program == nullptr || bus >= BProgram::kBuses)
        return -1;
    const float(&positions)[BProgram::kMeterChannels] =
        bus < 0 ? program->outputMeterValues : program->busMeterValues[bus];
    // Copies kMeterChannels values into an array of 16, so that constant must not grow beyond 16.
    std::copy(std::begin(positions), std::end(positions), std::begin(values));
    return 0;
}

// Refreshes the values busMeters hands out. Of each slot just the current program is served; the
// stored values of its other programs stay as they were.
void BEngine::updateMeters() noexcept
{
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        BProgramContainer* container = rack().slot(s);
        // A locked slot is being changed; its meters wait for the next round.
        if (container == nullptr || container->lock.count.load(std::memory_order_acquire) > 0)
            continue;
        BProgram* program = currentProgramOf(*container);
        if (program == nullptr)
            continue;
        for (int32_t b = 0; b < BProgram::kBuses; ++b) {
            // A bus not in use is given 0 without its meters being read, so it does not go on
            // showing its last level.
            const bool inUse = program->buses[b].inUse != 0;
            for (int32_t c = 0; c < BProgram::kMeterChannels; ++c)
                program->busMeterValues[b][c] = inUse ? program->busMeters[b][c].readDisplayLevel() : 0.0f;
        }
        for (int32_t c = 0; c < BProgram::kMeterChannels; ++c)
            program->outputMeterValues[c] = program->outputMeters[c].readDisplayLevel();
    }
}

// This and the two methods after it differ only in the effect type they pass on. The type has to
// match the effect in the slot, since the collector is looked up by it.
float BEngine::fbCompGainReduction(int32_t address, int32_t group, int32_t bus, int32_t slot) const noexcept
{
    return meterCollectorValue(*this, address, group, bus, slot, kFXTypeFeedbackCompressor);
}

float BEngine::limiterGainReduction(int32_t address, int32_t group, int32_t bus, int32_t slot) const noexcept
{
    return meterCollectorValue(*this, address, group, bus, slot, kFXTypeLimiter);
}

float BEngine::busCompGainReduction(int32_t address, int32_t group, int32_t bus, int32_t slot) const noexcept
{
    return meterCollectorValue(*this, address, group, bus, slot, kFXTypeBusCompressor);
}

namespace {

// Points into the zone, for use within the calling method; null means there is no such zone, which
// the three questions below turn into 0.
const BZoneEditorState* zoneEditorState(const BBank& rack, int32_t address, int32_t zone) noexcept
{
    const BProgram* program = rack.program(address);
    const BZone* z = program != nullptr ? program->zone(zone) : nullptr;
    return z != nullptr ? &z->editorState : nullptr;
}

} // namespace

// 0 is a valid cursor position too, so the answer does not reveal whether the zone exists.
int32_t BEngine::zoneEditCursor(int32_t address, int32_t zone) const noexcept
{
    const BZoneEditorState* state = zoneEditorState(rack(), address, zone);
    return state != nullptr ? state->editCursor : 0;
}

int32_t BEngine::zoneSelectionLength(int32_t address, int32_t zone) const noexcept
{
    const BZoneEditorState* state = zoneEditorState(rack(), address, zone);
    return state != nullptr ? state->selectionLength : 0;
}

int32_t BEngine::zoneSelectionStart(int32_t address, int32_t zone) const noexcept
{
    const BZoneEditorState* state = zoneEditorState(rack(), address, zone);
    return state != nullptr ? state->selectionStart : 0;
}

namespace {

// The sum of `of` over the programs of the rack's occupied slots.
template <class Of> int64_t sumOverPrograms(const BBank& rack, const Of& of) noexcept
{
    // Summed in 64 bits, as the memory figures of several large instruments together can exceed
    // 32.
    int64_t total = 0;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const BProgramContainer* container = rack.slot(s);
        if (container == nullptr || container->kind() == BProgramContainer::kEmpty)
            continue;
        // Covers every program listed in the slot, not just the current one, and passes over
        // numbers under which no program is found.
        for (const int16_t number : container->programList)
            if (const BProgram* program = container->program(number))
                total += of(*program);
    }
    return total;
}

} // namespace

int64_t BEngine::instrumentMemoryTotal() const noexcept
{
    return sumOverPrograms(rack(), [](const BProgram& program) -> int64_t {
        // The flag is loaded with acquire before the byte counts, which is why those can be
        // relaxed. An inactive record adds 0, whatever its counts still hold.
        if (program.memoryRecord.active.load(std::memory_order_acquire) == 0)
            return 0;
        return program.memoryRecord.bytes[0].load(std::memory_order_relaxed) +
               program.memoryRecord.bytes[1].load(std::memory_order_relaxed);
    });
}

int64_t BEngine::timeStretchVoiceMemory() const noexcept
{
    return sumOverPrograms(rack(), [](const BProgram& program) -> int64_t {
        // A program without a resource manager has no such memory and adds 0.
        return program.resourceManager ? int64_t(program.resourceManager->memoryUsed()) : 0;
    });
}

// Looks the group up by its id, not its position, and takes the first match. The pointer leads
// into the program's own string, so it is invalid once the morph groups are changed;
// copyMorphGroups gives a copy to keep.
const char* BEngine::morphGroupName(int32_t address, int32_t id) const noexcept
{
    const BProgram* program = rack().program(address);
    if (program != nullptr) {
        for (const BDyxMorphGroup& layer : program->morphGroups) {
            if (layer.id == id)
                return layer.name.c_str();
        }
    }
    return "";
}

// The caller receives a copy independent of the program. A missing program empties `out`, and the
// return is 0 either way, so the vector's size is the thing to look at.
int32_t BEngine::copyMorphGroups(int32_t address, std::vector<BDyxMorphGroup>& out) const
{
    const BProgram* program = rack().program(address);
    if (program == nullptr)
        out.clear();
    else
        out = program->morphGroups;
    return 0;
}

// Follows copyMorphGroups, including the return of 0 for a missing program.
int32_t BEngine::copyMorphMaps(int32_t address, std::vector<BDyxMorphMap>& out) const
{
    const BProgram* program = rack().program(address);
    if (program == nullptr)
        out.clear();
    else
        out = program->morphMaps;
    return 0;
}

int32_t BEngine::filterResponse(int32_t address, int32_t group, int32_t bus, int32_t slot, int32_t points,
                                float* values) const noexcept
{
    if (points < 1 || values == nullptr)
        return -1;
    // Goes to the slot's object directly, without slotFilter's test of the stored type, so any
    // BFilterBase can answer. A filter that declines gives -1 just like a missing one.
    const auto* filter = dynamic_cast<const BFilterBase*>(findEffectSlot(rack(), address, group, bus, slot).object);
    return filter != nullptr && filter->frequencyResponse(points, values) ? 0 : -1;
}

// A non-null result guarantees that `info` is set and refers to the same object; the callers below
// use `info` on that promise. `info` is overwritten in every case.
const BEffectBase* convolutionSlotObject(const BBank& rack, int32_t address, int32_t slot, int32_t chain,
                                         const BImpulseResponseInfo*& info) noexcept
{
    constexpr int32_t kSendChain = 0;
    constexpr int32_t kInsertChain = 1;
    constexpr int32_t kFirstBusChain = 3;
    const BEffectBase* object = nullptr;
    // In the output section the strip alone selects the chain, and `chain` is ignored.
    if (address >= kOutputSectionAddress) {
        const int32_t strip = address - kOutputSectionAddress;
        if (strip < BOutputConfiguration::kStrips)
            object = rack.outputs.strips[strip].effectObjects.effectObject(slot);
    } else if (const BProgram* program = rack.program(address)) {
        if (chain == kSendChain)
            object = program->sends.effectObject(slot);
        else if (chain == kInsertChain)
            object = program->insertBus.effectObject(slot);
        else if (chain >= kFirstBusChain && chain - kFirstBusChain < BProgram::kBuses)
            object = program->buses[chain - kFirstBusChain].effectObject(slot);
    }
    // The cast goes across from the effect to its second base. It is null for an empty slot and
    // for an effect that has no impulse response to report.
    info = dynamic_cast<const BImpulseResponseInfo*>(object);
    return info != nullptr ? object : nullptr;
}

bool BEngine::convolutionChannelMismatch(int32_t address, int32_t slot, int32_t chain) const noexcept
{
    const BImpulseResponseInfo* info = nullptr;
    const BEffectBase* effect = convolutionSlotObject(rack(), address, slot, chain, info);
    if (effect == nullptr)
        return false;
    const int32_t channels = info->impulseChannelCount();
    // An impulse response of one channel, or of none, is not a mismatch at any width. Two channels
    // in an effect with six inputs are one.
    return channels > 1 && channels != effect->inputChannelCount;
}

void BEngine::convolutionImpulsePath(BPath& out, int32_t address, int32_t slot, int32_t chain) const
{
    const BImpulseResponseInfo* info = nullptr;
    // Clearing in the other branch keeps a path from an earlier question from passing for this
    // slot's.
    if (convolutionSlotObject(rack(), address, slot, chain, info) != nullptr)
        out = info->impulsePath();
    else
        out.clear();
}

namespace {

// One surround-position question, filled in by the engine job.
struct SurroundQuery {
    // The question and its answer travel in one object on the caller's stack, so the job needs a
    // single reference besides `this`.
    int32_t address, group, bus, slot, source;
    float x, y;
    bool found;
};

const BSurroundSourceDisplay* surroundPannerOf(const BSoundObj* object) noexcept
{
    return dynamic_cast<const BSurroundSourceDisplay*>(object);
}

} // namespace

// `x` and `y` are changed only when a position is found, so the caller should set them to whatever
// it wants to show otherwise.
void BEngine::surroundSourcePosition(int32_t address, int32_t group, int32_t bus, int32_t slot, int32_t source,
                                     float& x, float& y)
{
    // Addresses of the output section are refused. The slot is checked here because the job uses
    // it to index a voice's effect copies.
    if (address < 0 || address >= kOutputSectionAddress || slot < 0 || slot >= BInsertBus::kEffectPositions)
        return;
    SurroundQuery query{address, group, bus, slot, source, 0.0f, 0.0f, false};
    // The job holds a reference to the local `query`, which depends on runSync returning only
    // after the job has finished. The voice list is walked in the job, not on the calling thread.
    jobQueue().runSync([this, &query]() noexcept {
        const BSurroundSourceDisplay* panner = nullptr;
        if (query.group >= 0) {
            for (const BVoice* voice = voicePool.inUseHead(); voice != nullptr && panner == nullptr;
                 voice = voice->tail.next) {
                // A voice has effect copies of its own, so a group's panner is looked for there
                // first. The first matching voice that has one ends the loop; a matching voice
                // without one does not.
                if (voice->address == query.address && voice->groupIndex == query.group)
                    panner = surroundPannerOf(voice->effectCopies[query.slot]);
            }
        }
        // Reached for program and bus effects, and for a group with no voice playing. The slot's
        // own object then answers.
        if (panner == nullptr)
            panner = surroundPannerOf(findEffectSlot(rack(), query.address, query.group, query.bus, query.slot).object);
        if (panner != nullptr)
            query.found = panner->sourceDisplayPosition(query.source, query.x, query.y);
    });
    if (!query.found)
        return;
    // Kept in 0 to 1 for the display, whatever range the panner reports.
    x = std::clamp(query.x, 0.0f, 1.0f);
    y = std::clamp(query.y, 0.0f, 1.0f);
}

float BEngine::groupRouterLevel(int32_t address, int32_t group, int32_t a, int32_t b)
{
    if (address < 0 || address >= kOutputSectionAddress)
        return 0.0f;
    BProgram* program = rack().program(address);
    BGroup* owner = program != nullptr ? program->group(group) : nullptr;
    if (owner == nullptr)
        return 0.0f;
    float level = 0.0f;
    // The router pointer is read inside the job, not beforehand, so it is the one in place when
    // the job runs. Without a router `level` stays at 0.
    jobQueue().runSync([owner, a, b, &level]() noexcept {
        if (const BGroupOutputRouter* router = owner->outputRouter)
            level = router->level(a, b);
    });
    return level;
}

float BEngine::modulationInputValue(int32_t address, int32_t group, int32_t modulator, int32_t target)
{
    // Both indices are checked before the job is queued, since the modulator index goes straight
    // into the group's object array.
    if (address < 0 || address >= kOutputSectionAddress || modulator < 0 || modulator >= BGroup::kModulators ||
        target < 0 || target >= BContMod::kMaxTargets)
        return 0.0f;
    BProgram* program = rack().program(address);
    BGroup* owner = program != nullptr ? program->group(group) : nullptr;
    if (owner == nullptr)
        return 0.0f;
    float input = 0.0f;
    // The render keeps the input in the program itself, a plain field: it
    // is read between two blocks, not beside one.
    jobQueue().runSync([owner, modulator, target, &input]() noexcept {
        const BSoundObjSlot& slot = owner->modulatorObjects[modulator];
        // The cast is tried only for a live slot with an object, and gives null for a modulator of
        // another class. From there on each step tests the one before, so any gap in the chain
        // leaves the input at 0.
        auto* running = slot.live && slot.object ? dynamic_cast<BContMod*>(slot.object) : nullptr;
        BContModTarget* record = running != nullptr ? running->target(target) : nullptr;
        BContModTargetProgram* holder = record != nullptr ? record->program() : nullptr;
        if (const ModProgram* p = holder != nullptr ? holder->modProgram() : nullptr)
            input = p->lastTableInput();
    });
    return std::clamp(input, 0.0f, 1.0f);
}

// A group of 0 or more selects that group's router, a negative one the program's own. -1 means the
// address, the group or the router was missing; otherwise the status is the router's.
int32_t BEngine::setOutputRoutingLevel(float value, int32_t address, int32_t group, int32_t column, int32_t channel,
                                       int32_t index, int32_t set, bool notify)
{
    if (address < 0 || address >= kOutputSectionAddress)
        return -1;
    BProgram* program = rack().program(address);
    if (program == nullptr)
        return -1;
    // Holds the place where the router pointer is kept, not the router itself, so that the job
    // picks up the router present when it runs.
    BGroupOutputRouter* const* holder = &program->outputRouter;
    if (group >= 0) {
        BGroup* owner = program->group(group);
        if (owner == nullptr)
            return -1;
        holder = &owner->outputRouter;
    }
    // Set to failure beforehand, because the job leaves it alone when there is no router.
    int32_t status = -1;
    jobQueue().runSync([holder, value, column, channel, index, set, notify, &status]() noexcept {
        if (BGroupOutputRouter* router = *holder)
            status = router->setLevel(value, column, channel, index, set, notify);
    });
    return status;
}
