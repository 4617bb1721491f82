// The menus the panels and program controls share: the modulation-source
// menu with its external sources, the output routing menu and the MIDI
// channel menu. The ids encode the choice; the checks below decode a chosen
// id against the rack as it is when the choice arrives.
#include "app/module.h"

#include "app/shell_helpers.h"
#include "app/zantrel_app.h"

#include "engine/text/bstring.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_support.h"
#include "engine/model/group.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/program.h"
#include "engine/modulation/module_naming.h"
#include "engine/parameters/modulation_destinations.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include "ui/toolkit/popup_menu.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace {

// Bounds the loops over a group's internal modulators, the index decoded from a menu id and the
// indices used on `visited`, so a change here touches all three.
constexpr int32_t kModulatorSlots = 16;
constexpr int32_t kPorts = 4;
constexpr int32_t kChannelsPerPort = 16;

// `text` is the key handed to the localisation lookup, not necessarily what the user reads; `id`
// goes to the menu unchanged.
struct NamedId {
    const char* text;
    int32_t id;
};

// Menu order, not id order: triangle (0x10102) stands before rectangle (0x10101). Each id travels
// with its text, so moving an entry changes only the display.
constexpr NamedId kLfos[] = {{"sine", 0x10100},     {"triangle", 0x10102}, {"rectangle", 0x10101},
                             {"sawtooth", 0x10103}, {"random", 0x10104},   {"multi", 0x10105}};
constexpr NamedId kEnvelopes[] = {{"ahdsr", 0x10200}, {"flexible envelope", 0x10201}, {"dbd", 0x10202}};
constexpr NamedId kOthers[] = {{"32x step modulator", 0x10300}, {"envelope follower", 0x10400}, {"glide", 0x10500}};
// The external source kinds in menu order; kind 5 has no item.
constexpr int32_t kExternalSourceKinds[] = {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12};

const std::string& localised(const char* literal) { return LocalizedText::application().get(literal); }

// Names of the engine's tables are in the system code page.
std::string utf8Of(const char* systemText)
{
    std::string out;
    // A null name gives an empty string and never reaches the conversion.
    if (systemText)
        ansiToUtf8(out, systemText);
    return out;
}

// Building a std::string from a null pointer is undefined, so a BString without text becomes an
// empty string here.
std::string textOf(const BString& text) { return text.text() ? std::string(text.text()) : std::string(); }

// Adds an item with a new sub-menu and answers the sub-menu.
QV::QGL::PopupMenu& addSubMenu(QV::QGL::PopupMenu& menu, const std::string& text)
{
    const int32_t index = menu.addItemString(text, nullptr, -1);
    menu.setSubMenu(index, std::make_unique<QV::QGL::PopupMenu>());
    // The parent menu has taken over the sub-menu through the unique_ptr; the reference lends it
    // out for filling and must not outlive it.
    return *menu.subMenu(index);
}

void addLocalisedItems(QV::QGL::PopupMenu& menu, std::span<const NamedId> items)
{
    for (const NamedId& item : items)
        menu.addItemString(localised(item.text), nullptr, item.id);
}

// The group the module's menus look at; null without one.
const BGroup* moduleGroup(const Module& module)
{
    const BEngine* e = module.engine();
    // A negative group index means no group is chosen. Callers take the null as an ordinary state:
    // the source menu leaves out "Existing", and a decoded id becomes -1.
    if (!e || module.groupIndex() < 0)
        return nullptr;
    const BProgram* program = e->rack().program(module.instrumentAddress());
    return program ? program->group(module.groupIndex()) : nullptr;
}

// A modulator counts as existing when its slot is filled, it has a class
// and one of its targets has a destination.
const BParInternalMod* existingModulator(const BGroup& group, int32_t index)
{
    const BParInternalMod* block = group.internalModulators.slot(index);
    if (!block || block->type == BParInternalMod::kNone)
        return nullptr;
    // The count is clamped before it bounds the loop, so a value out of range cannot index past
    // `targets`.
    const int32_t n = std::clamp(block->targetCount, 0, BParModBase::kMaxTargets);
    for (int32_t t = 0; t < n; ++t)
        if (block->targets[t].destination != 0)
            return block;
    return nullptr;
}

// "LFO [-> pitch & others]".
std::string existingItemText(const BParInternalMod& block)
{
    // The shift binds before the or: type 2 gives 0x10200, the same layout as the ids in the
    // tables above.
    const char* className = objectClassName(0x10000 | block.type << 8, 0);
    std::string text = className ? className : "";
    if (block.targetCount > 0) {
        text += " [-> ";
        if (const char* name = modulationTargetName(block.targets[0].destination))
            text += name;
        // Only the first target is named; two targets already read "& others".
        if (block.targetCount > 1)
            text += " & others";
        text += "]";
    }
    // Converted once, as a whole: the names joined above are still in the system code page, and
    // the literal parts are plain ASCII.
    return utf8Of(text.c_str());
}

// The strips the routing menu offers: up to the first without channels.
int32_t usedStripCount(const BBank& rack)
{
    int32_t n = 0;
    // Stops at the first gap: channel counts 2, 2, 0, 2 give 2, and the fourth strip is not
    // offered. The bound is tested first, so a full table is not read past its end.
    while (n < BOutputConfiguration::kStrips && rack.outputs.strips[n].numChannels > 0)
        ++n;
    return n;
}

std::string formatted(const char* format, const std::string& a, int32_t b, const std::string& c)
{
    // The formats here are the program's own: "%s [%d ch. routed %s]".
    char text[1024];
    // The format must take a string, an int and a string in that order. Text beyond the buffer is
    // cut off at 1023 characters, still terminated.
    std::snprintf(text, sizeof text, format, a.c_str(), int(b), c.c_str());
    return text;
}

} // namespace

// --- Modulation sources ------------------------------------------------------------------

void Module::buildModulationSourceMenu(QV::QGL::PopupMenu& menu, bool learn, int32_t targetModulator)
{
    menu.clear(false);
    menu.removeAllItems();
    buildExternalSourceMenu(*this, addSubMenu(menu, "External Sources"), learn);
    addLocalisedItems(addSubMenu(menu, "LFOs"), kLfos);
    addLocalisedItems(addSubMenu(menu, "Envelopes"), kEnvelopes);
    addLocalisedItems(addSubMenu(menu, "Others"), kOthers);

    const BGroup* group = moduleGroup(*this);
    // Without a group the menu is complete with its four fixed sub-menus.
    if (!group)
        return;
    std::array<const BParInternalMod*, kModulatorSlots> counted{};
    bool any = false;
    // The `|=` does not short-circuit, so every entry of `counted` is filled even after the first
    // hit. Collecting first lets the "Existing" item be left out when no modulator counts.
    for (int32_t i = 0; i < kModulatorSlots; ++i)
        any |= (counted[std::size_t(i)] = existingModulator(*group, i)) != nullptr;
    if (!any)
        return;
    QV::QGL::PopupMenu& existing = addSubMenu(menu, "Existing");
    for (int32_t i = 0; i < kModulatorSlots; ++i) {
        const BParInternalMod* block = counted[std::size_t(i)];
        if (!block)
            continue;
        // A negative target means the choice is not meant for a particular modulator, so nothing
        // is filtered.
        if (targetModulator >= 0) {
            // Marks belong to one walk. Left over from the previous candidate, they would make the
            // next walk skip slots it has to search and miss a loop.
            visited.fill(false);
            if (!modulationStaysAcyclic(i, targetModulator))
                continue;
        }
        // The slot index sits in steps of 256 above the base: modulator 3 gets base + 768.
        // existingModulatorOfMenuId reverses this and must change with it.
        existing.addItemString(existingItemText(*block), nullptr, kExistingModulatorMenuId + i * 256);
    }
}

// Tells whether modulator `a` may modulate `b` without closing a loop, by following what `b`
// modulates in search of `a`. If 2 modulates 5 and 5 modulates 0, then (0, 2) goes to (0, 5) and
// (0, 0) and answers false, while (1, 2) answers true. The caller clears `visited` before the
// outermost call; the recursion shares it.
bool Module::modulationStaysAcyclic(int32_t a, int32_t b)
{
    if (a == b)
        return false;
    const BGroup* group = moduleGroup(*this);
    if (!group || b < 0 || b >= kModulatorSlots)
        return true;
    const BParInternalMod* block = group->internalModulators.slot(b);
    if (!block)
        return true;
    const int32_t n = std::clamp(block->targetCount, 0, BParModBase::kMaxTargets);
    for (int32_t t = 0; t < n; ++t) {
        const BModTarget& target = block->targets[t];
        // Only a destination that is a parameter of another modulator slot can continue a chain;
        // other targets end it.
        if (!isSlotParameterDestination(target.destination))
            continue;
        // Stored as a signed byte; an index outside the slots names none.
        const int32_t m = static_cast<int8_t>(target.objectIndex);
        // A slot already marked needs no second walk: had it led to `a`, false would have been
        // returned already.
        if (m < 0 || m >= kModulatorSlots || visited[std::size_t(m)])
            continue;
        // Marked before descending, so a loop already present in the group cannot recurse forever;
        // each nested call uses up one of the slots.
        visited[std::size_t(m)] = true;
        if (!modulationStaysAcyclic(a, m))
            return false;
    }
    return true;
}

int32_t Module::existingModulatorOfMenuId(int64_t id) const
{
    const int64_t offset = id - kExistingModulatorMenuId;
    // Offset 768 decodes to 3; 769 is no multiple of 256 and 4096 would be slot 16, so both are
    // refused. The narrowing below happens only after this range check.
    if (offset < 0 || offset % 256 != 0 || offset / 256 >= kModulatorSlots)
        return -1;
    const int32_t index = int32_t(offset / 256);
    const BGroup* group = moduleGroup(*this);
    // Checked again with the menu's own test, as the group may have changed while the menu was
    // open.
    return group && existingModulator(*group, index) ? index : -1;
}

void Module::fillExternalSourceMenu(QV::QGL::PopupMenu& menu, bool learn) { buildExternalSourceMenu(*this, menu, learn); }

void Module::fillOutputMenu(QV::QGL::PopupMenu& menu, int32_t kind) { buildOutputRoutingMenu(*this, menu, kind); }

void buildExternalSourceMenu(Module&, QV::QGL::PopupMenu& menu, bool learn)
{
    menu.removeAllItems();
    if (learn)
        menu.addItemString(localised("learn MIDI CC#"), nullptr, kLearnMidiControllerMenuId);
    // The item id is the bare kind; 0x20100 is added only to look up the name, so kind 6 is named
    // by 0x20106 and chosen as 6.
    for (int32_t kind : kExternalSourceKinds)
        menu.addItemString(utf8Of(modulationSubtypeName(0x20100 | kind, 0)), nullptr, kind);
}

// --- Output routing -------------------------------------------------------------------------

void buildOutputRoutingMenu(Module& module, QV::QGL::PopupMenu& menu, int32_t type)
{
    menu.removeAllItems();
    BEngine* e = module.engine();
    // The type decides the entries above the strips, and -1 means something different in each: the
    // instrument's default, the inserts or a new master channel. checkedOutputRoutingId must
    // accept exactly what is offered here.
    if (type == 0) {
        const BProgram* program = e ? e->rack().program(module.instrumentAddress()) : nullptr;
        for (int32_t bus = 0; bus < BProgram::kBuses; ++bus) {
            // Without a program the bus items still appear, with empty names; the id check then
            // rejects them.
            const std::string name = program ? textOf(program->buses[bus].name) : std::string();
            menu.addItemString(name, ("Output: " + name).c_str(), kBusOutputMenuId + bus);
        }
        menu.addSeparator();
        menu.addItem("default (instrument)", "Output: default", -1);
        menu.addSeparator();
    } else if (type == 1) {
        menu.addItem("default (insertFX)", "Output: inserts", -1);
        menu.addItem("program out (bypass insertFX)", "Output: pgm", -2);
        menu.addSeparator();
    } else if (type == 2) {
        menu.addItem("Create separate Master Output Channel", "Create new", -1);
        menu.addSeparator();
    }
    if (!e)
        return;
    const BBank& rack = e->rack();
    const int32_t strips = usedStripCount(rack);
    for (int32_t s = 0; s < strips; ++s) {
        const BOutputConfiguration::OutputPartition& strip = rack.outputs.strips[s];
        // Aux strips are skipped but keep their index: with strip 1 an aux, the ids run 0, 2, so
        // an id is not the item's position.
        if (strip.auxIdx >= 0)
            continue;
        const std::string name = textOf(strip.name);
        const std::string shown = (type == 2 ? "" : "Output: ") + name + " ";
        menu.addItemString(formatted("%s [%d ch. routed %s]", name, strip.numChannels, module.outputRoutingText(s)),
                           shown.c_str(), s);
    }
}

int32_t checkedOutputRoutingId(const Module& module, int32_t type, int64_t id)
{
    // Accepted for every type, even without an engine, because each menu offers it. Comparisons
    // use the 64-bit id, so a large value cannot wrap into a valid one.
    if (id == -1)
        return -1;
    if (id == -2)
        return type == 1 ? -2 : kStaleMenuId;
    const BEngine* e = module.engine();
    if (!e)
        return kStaleMenuId;
    if (id >= kBusOutputMenuId && id < kBusOutputMenuId + BProgram::kBuses)
        return type == 0 && e->rack().program(module.instrumentAddress()) ? int32_t(id) : kStaleMenuId;
    const BBank& rack = e->rack();
    // The range tests come first and keep the array access within the used strips. A strip that
    // has since lost its channels or become an aux makes the id stale.
    if (id >= 0 && id < usedStripCount(rack) && rack.outputs.strips[id].auxIdx < 0)
        return int32_t(id);
    return kStaleMenuId;
}

// --- MIDI channels ------------------------------------------------------------------------------

std::string portLetter(int32_t port) { return std::string(1, char('A' + port)); }

void Module::buildMidiChannelMenu(QV::QGL::PopupMenu& menu, bool withDefault)
{
    menu.removeAllItems();
    if (withDefault) {
        menu.addItem("default (instrument)  ", "MIDI: default", -1);
        menu.addSeparator();
    }
    menu.addItem("omni", "", 0);
    std::array<std::string, kPorts> names;
    // Stays as the label for ports that get no name from the host, and for all of them without an
    // engine. Their channels can be chosen all the same.
    names.fill("not available");
    if (BEngine* e = engine())
        hostMidiInputPortNames(*e, names);
    for (int32_t p = 0; p < kPorts; ++p) {
        const std::string letter = portLetter(p);
        QV::QGL::PopupMenu& port = addSubMenu(menu, "Port " + letter + " [" + names[std::size_t(p)] + "]  ");
        for (int32_t c = 1; c <= kChannelsPerPort; ++c) {
            const std::string number = std::to_string(c);
            const std::string shown = (withDefault ? "MIDI: [" : "[") + letter + "]  " + number;
            // Omni holds 0, so channels count from 1 across the ports: port B, channel 3 is 1 * 16
            // + 3 = 19, and port D, channel 16 is 64.
            port.addItemString("  " + number + "  ", shown.c_str(), p * kChannelsPerPort + c);
        }
    }
}

int32_t checkedMidiChannelId(int64_t id, bool withDefault)
{
    if (id == -1)
        return withDefault ? -1 : kStaleMenuId;
    // Covers omni (0) and the 64 port channels. The range is fixed, so unlike the routing check
    // this needs no rack.
    return id >= 0 && id <= kPorts * kChannelsPerPort ? int32_t(id) : kStaleMenuId;
}
