/*
 * Stores and loads two kinds of items that carry lists of small records, and turns the controller
 * list into description text. Each kind frames its own data together with that of Item, and the
 * write and read helpers come in pairs whose field order has to match. Reading builds one element
 * at a time and appends it once it is whole, so elements before a damaged one survive. Stored
 * counts go through readCount, with the least size of an element, before a loop relies on them.
 */
#include "sound/qvsound/controller_assignments.h"

#include "sound/qvsound/contexts.h"
#include "sound/qvsound/description_list.h"
#include "sound/qvsound/stream_format.h"

#include <algorithm>

namespace QV::SOUND {

namespace {

// The fewest bytes one stored element takes: a group is two words and an
// empty name, an assignment a word, an empty name and four values, an
// automation entry a word, two empty names and three values.
constexpr uint64_t kMinGroupBytes = 12;
// Four bytes of version, four for an empty name and sixteen of values make 24. Adding a stored
// field means raising this too; a minimum set too high would refuse valid short records.
constexpr uint64_t kMinAssignmentBytes = 24;
constexpr uint64_t kMinEntryBytes = 24;

// Reads count elements with readOne, appending each that reads whole; false
// at the first that does not, the ones before it kept.
template <class T, class ReadOne> bool readAppending(uint32_t count, std::vector<T>& into, ReadOne&& readOne)
{
    // The element is new in every round and filled outside the vector, so a read that fails
    // halfway leaves no partial entry behind.
    for (uint32_t i = 0; i < count; ++i) {
        T element;
        if (!readOne(element))
            return false;
        into.push_back(std::move(element));
    }
    return true;
}

// A u32 count, then every element through writeOne.
template <class T, class WriteOne>
bool writeCounted(GP::Stream& stream, const std::vector<T>& elements, WriteOne&& writeOne)
{
    // The size is tested before the cast, which would otherwise cut a larger count down silently.
    // An empty list writes just the count 0, and all_of stops at the first element that fails.
    return elements.size() <= UINT32_MAX && writeU32(stream, uint32_t(elements.size()))
        && std::all_of(elements.begin(), elements.end(), writeOne);
}

bool writeAssignment(GP::Stream& stream, const ControllerAssignment& assignment)
{
    return writeU32(stream, 1) && writeText(stream, assignment.name) && writeF32(stream, assignment.min)
        && writeF32(stream, assignment.max) && writeU32(stream, assignment.clientIndex)
        && writeU32(stream, assignment.hostIndex);
}

bool readAssignment(GP::Stream& stream, const ReadContext& context, ControllerAssignment& assignment)
{
    uint32_t version = 0;
    // The && chain reads the fields strictly in the order writeAssignment wrote them and stops at
    // the first failure. The assignment may then be half filled, which is harmless because
    // readAppending discards it.
    return readU32(stream, context, version) && version == 1 && readText(stream, context, assignment.name)
        && readF32(stream, context, assignment.min) && readF32(stream, context, assignment.max)
        && readU32(stream, context, assignment.clientIndex) && readU32(stream, context, assignment.hostIndex);
}

bool writeGroup(GP::Stream& stream, const ControllerAssignmentGroup& group)
{
    // The count comes before the name.
    return writeU32(stream, 1) && group.assignments.size() <= UINT32_MAX
        && writeU32(stream, uint32_t(group.assignments.size())) && writeText(stream, group.name)
        && std::all_of(group.assignments.begin(), group.assignments.end(),
            [&](const ControllerAssignment& assignment) { return writeAssignment(stream, assignment); });
}

bool readGroup(GP::Stream& stream, const ReadContext& context, ControllerAssignmentGroup& group)
{
    uint32_t version = 0;
    uint32_t count = 0;
    if (!readU32(stream, context, version) || version != 1
        || !readCount(stream, context, kMinAssignmentBytes, count) || !readText(stream, context, group.name))
        return false;
    // One bad assignment fails the whole group, and the caller's readAppending then drops it. If
    // the second group breaks at its third assignment, the list gains the first group and nothing
    // of the second.
    return readAppending(count, group.assignments,
        [&](ControllerAssignment& assignment) { return readAssignment(stream, context, assignment); });
}

bool writeEntry(GP::Stream& stream, const AutomationEntry& entry)
{
    return writeU32(stream, 1) && writeText(stream, entry.text1) && writeText(stream, entry.text2)
        && writeF32(stream, entry.value1) && writeF32(stream, entry.value2) && writeF32(stream, entry.value3);
}

bool readEntry(GP::Stream& stream, const ReadContext& context, AutomationEntry& entry)
{
    uint32_t version = 0;
    return readU32(stream, context, version) && version == 1 && readText(stream, context, entry.text1)
        && readText(stream, context, entry.text2) && readF32(stream, context, entry.value1)
        && readF32(stream, context, entry.value2) && readF32(stream, context, entry.value3);
}

} // namespace

// ------------------------------------------------------------ ControllerAssignments

Result ControllerAssignments::write(GP::Stream& stream, WriteContext& context)
{
    // The first lambda writes the base item, the second this kind's own data: a version word, then
    // the counted groups.
    return writeKindFrame<ControllerAssignments>(
        stream, kType, [&] { return Item::write(stream, context); },
        [&] {
            return writeU32(stream, 1)
                && writeCounted(stream, list_.groups,
                    [&](const ControllerAssignmentGroup& group) { return writeGroup(stream, group); });
        });
}

Result ControllerAssignments::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context, [&] { return Item::read(stream, context); },
        [&] {
            uint32_t version = 0;
            uint32_t count = 0;
            // A wrong version or a refused count returns before the list is touched.
            if (!readU32(stream, context, version) || version != 1
                || !readCount(stream, context, kMinGroupBytes, count))
                return false;
            // Groups are added behind those already present, so reading twice into one object
            // keeps both sets; AutomationParameters::read clears its list instead.
            return readAppending(count, list_.groups,
                [&](ControllerAssignmentGroup& group) { return readGroup(stream, context, group); });
        });
}

void ControllerAssignments::describe(DescriptionList& list) const
{
    for (std::size_t i = 0; i < list_.groups.size(); ++i) {
        const std::vector<ControllerAssignment>& assignments = list_.groups[i].assignments;
        for (std::size_t j = 0; j < assignments.size(); ++j) {
            const ControllerAssignment& assignment = assignments[j];
            // No separator follows the second index, so the first assignment of the second group
            // gives keys such as "ctrl-1-0host-idx". Code that looks these keys up has to build
            // them the same way.
            const std::string prefix = "ctrl-" + std::to_string(i) + "-" + std::to_string(j);
            list.appendUInt32(prefix + "host-idx", assignment.hostIndex);
            list.appendUInt32(prefix + "client-idx", assignment.clientIndex);
            list.append(
                prefix + "name", assignment.name == kAutoNameMarker ? "(autonaming)" : assignment.name);
            list.appendFloat(prefix + "min", assignment.min);
            list.appendFloat(prefix + "max", assignment.max);
        }
    }
}

// ------------------------------------------------------------ AutomationParameters

Result AutomationParameters::write(GP::Stream& stream, WriteContext& context)
{
    return writeKindFrame<AutomationParameters>(
        stream, kType, [&] { return Item::write(stream, context); },
        [&] {
            // The count comes first here, with no version word for the list; the version stands in
            // each entry.
            return writeCounted(
                stream, entries_, [&](const AutomationEntry& entry) { return writeEntry(stream, entry); });
        });
}

Result AutomationParameters::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context,
        [&] {
            const Result base = Item::read(stream, context);
            // Whatever error the base read reports, the caller sees badData.
            return base.isOk() ? base : Result(Result::badData);
        },
        [&] {
            // Clearing before the count is read means that a refused count leaves the list empty
            // rather than holding old entries.
            entries_.clear();
            uint32_t count = 0;
            if (!readCount(stream, context, kMinEntryBytes, count))
                return false;
            return readAppending(
                count, entries_, [&](AutomationEntry& entry) { return readEntry(stream, context, entry); });
        });
}

} // namespace QV::SOUND
