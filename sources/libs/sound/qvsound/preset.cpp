/*
 * Builds, stores and reads presets and modules, and turns a preset's fields into a description and
 * back. Both kinds take the current application as author when constructed and store their fields
 * in a frame around the plain item's frame, so write and read must keep the same field order.
 * Reading parses into locals and assigns only after the last field has arrived, which leaves the
 * old fields in place on failure.
 */
#include "sound/qvsound/preset.h"

#include "sound/qvsound/description_list.h"
#include "sound/qvsound/stream_format.h"

namespace QV::SOUND {

namespace {

using qv::commons::VersionNumber;

// Stream and description share this text, so both carry four version parts.
std::string versionText(const ApplicationIdentity& identity)
{
    return VersionNumber::toString(identity.version, 4);
}

} // namespace

Preset::Preset()
    : authoringApplication(currentApplication())
{
    // The global item factory makes these children from their type numbers, so the installed
    // factory decides which classes they get.
    makeDefaultChild(kSoundInfoKey, kTypeSoundInfoItem);
    makeDefaultChild(kControllerAssignmentsKey, kTypeControllerAssignments);
    makeContentWrapper(kContentKey, kTypePresetChunkItem);
}

Result Preset::write(GP::Stream& stream, WriteContext& context)
{
    // The first lambda writes the inner base frame, the second this kind's fields after it; the &&
    // chain stops at the first write that fails.
    return writeKindFrame<Preset>(
        stream, kType, [&] { return Item::write(stream, context); },
        [&] {
            // The flag is not kept: a read preset shows it only until written.
            return writeBool(stream, false) && writeU32(stream, authoringApplication.applicationId)
                && writeVersionedText(stream, versionText(authoringApplication));
        });
}

Result Preset::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context, [&] { return readPlainBaseFrame(*this, stream, context); },
        [&] {
            bool flag = false;
            uint32_t id = 0;
            std::string version;
            if (!readBool(stream, context, flag) || !readU32(stream, context, id)
                || !readVersionedText(stream, context, version))
                return false;
            factoryFlag = flag;
            authoringApplication = ApplicationIdentity { id, VersionNumber::fromString(version) };
            return true;
        });
}

void Preset::describe(DescriptionList& list) const
{
    list.appendBool("qv_factory_flag", factoryFlag);
    list.appendUInt32("authoring-app", authoringApplication.applicationId);
    list.append("authoring-app-version", versionText(authoringApplication));
}

void Preset::applyDescription(const DescriptionList& list)
{
    findUInt32(list, "authoring-app", authoringApplication.applicationId);
    std::string version;
    findText(list, "authoring-app-version", version);
    // Assigned whether or not the list has the entry, so applying a list without it does not keep
    // the current version.
    authoringApplication.version = VersionNumber::fromString(version);
}

ControllerAssignmentList* Preset::controllerAssignments() const
{
    // A stored child list may put another kind at key 2, or nothing, and the cast gives null for
    // both. The returned list belongs to the child, so the pointer is dead once readChildren has
    // replaced the children.
    auto* assignments = dynamic_cast<ControllerAssignments*>(childWithKey(kControllerAssignmentsKey));
    return assignments ? &assignments->list() : nullptr;
}

Module::Module()
    : authoringApplication(currentApplication())
{
    // The keys equal Preset's kSoundInfoKey and kContentKey, but a module gets no controller
    // assignments.
    makeDefaultChild(0, kTypeSoundInfoItem);
    makeContentWrapper(1, kTypeBinaryChunkItem);
}

Result Module::write(GP::Stream& stream, WriteContext& context)
{
    return writeKindFrame<Module>(
        stream, kType, [&] { return Item::write(stream, context); },
        [&] {
            return writeU32(stream, authoringApplication.applicationId)
                && writeVersionedText(stream, versionText(authoringApplication)) && writeU32(stream, word);
        });
}

Result Module::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context, [&] { return readPlainBaseFrame(*this, stream, context); },
        [&] {
            uint32_t id = 0;
            std::string version;
            uint32_t stored = 0;
            if (!readU32(stream, context, id) || !readVersionedText(stream, context, version)
                || !readU32(stream, context, stored))
                return false;
            // Reached only when all three fields were read, so author and word change together.
            authoringApplication = ApplicationIdentity { id, VersionNumber::fromString(version) };
            word = stored;
            return true;
        });
}

} // namespace QV::SOUND
