#include "sound/qvsound/controller_assignments.h"

#include "sound/qvsound/contexts.h"
#include "sound/qvsound/description_list.h"
#include "sound/qvsound/stream_format.h"

namespace QV::SOUND {

namespace {

// The fewest bytes one stored element takes: a group is two words and an
// empty name, an assignment a word, an empty name and four values, an
// automation entry a word, two empty names and three values.
constexpr uint64_t kMinGroupBytes = 12;
constexpr uint64_t kMinAssignmentBytes = 24;
constexpr uint64_t kMinEntryBytes = 24;

bool readCount(GP::Stream& stream, const ReadContext& context, uint64_t minimum, uint32_t& count)
{
    return readU32(stream, context, count) && count * minimum <= context.bytesLeft(stream);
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
    return readU32(stream, context, version) && version == 1 && readText(stream, context, assignment.name)
        && readF32(stream, context, assignment.min) && readF32(stream, context, assignment.max)
        && readU32(stream, context, assignment.clientIndex) && readU32(stream, context, assignment.hostIndex);
}

bool writeGroup(GP::Stream& stream, const ControllerAssignmentGroup& group)
{
    if (group.assignments.size() > UINT32_MAX || !writeU32(stream, 1)
        || !writeU32(stream, uint32_t(group.assignments.size())) || !writeText(stream, group.name))
        return false;
    for (const ControllerAssignment& assignment : group.assignments) {
        if (!writeAssignment(stream, assignment))
            return false;
    }
    return true;
}

bool readGroup(GP::Stream& stream, const ReadContext& context, ControllerAssignmentGroup& group)
{
    uint32_t version = 0;
    uint32_t count = 0;
    if (!readU32(stream, context, version) || version != 1
        || !readCount(stream, context, kMinAssignmentBytes, count) || !readText(stream, context, group.name))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        ControllerAssignment assignment;
        if (!readAssignment(stream, context, assignment))
            return false;
        group.assignments.push_back(std::move(assignment));
    }
    return true;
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
    return writeKindFrame<ControllerAssignments>(
        stream, kType, [&] { return Item::write(stream, context); },
        [&] {
            if (list_.groups.size() > UINT32_MAX || !writeU32(stream, 1)
                || !writeU32(stream, uint32_t(list_.groups.size())))
                return false;
            for (const ControllerAssignmentGroup& group : list_.groups) {
                if (!writeGroup(stream, group))
                    return false;
            }
            return true;
        });
}

Result ControllerAssignments::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context, [&] { return Item::read(stream, context); },
        [&] {
            uint32_t version = 0;
            uint32_t count = 0;
            if (!readU32(stream, context, version) || version != 1
                || !readCount(stream, context, kMinGroupBytes, count))
                return false;
            for (uint32_t i = 0; i < count; ++i) {
                ControllerAssignmentGroup group;
                if (!readGroup(stream, context, group))
                    return false;
                list_.groups.push_back(std::move(group));
            }
            return true;
        });
}

void ControllerAssignments::describe(DescriptionList& list) const
{
    for (std::size_t i = 0; i < list_.groups.size(); ++i) {
        const std::vector<ControllerAssignment>& assignments = list_.groups[i].assignments;
        for (std::size_t j = 0; j < assignments.size(); ++j) {
            const ControllerAssignment& assignment = assignments[j];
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
            if (entries_.size() > UINT32_MAX || !writeU32(stream, uint32_t(entries_.size())))
                return false;
            for (const AutomationEntry& entry : entries_) {
                if (!writeEntry(stream, entry))
                    return false;
            }
            return true;
        });
}

Result AutomationParameters::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context,
        [&] {
            const Result base = Item::read(stream, context);
            return base.isOk() ? base : Result(Result::badData);
        },
        [&] {
            entries_.clear();
            uint32_t count = 0;
            if (!readCount(stream, context, kMinEntryBytes, count))
                return false;
            for (uint32_t i = 0; i < count; ++i) {
                AutomationEntry entry;
                if (!readEntry(stream, context, entry))
                    return false;
                entries_.push_back(std::move(entry));
            }
            return true;
        });
}

} // namespace QV::SOUND
