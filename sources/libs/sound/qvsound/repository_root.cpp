/*
 * Stores the root's header values behind the plain item's frame and reads them back in the same
 * order. Writing and reading are chains that stop at the first failure; a read fills locals and
 * assigns the members only when each part has arrived.
 */
#include "sound/qvsound/repository_root.h"

#include "sound/qvsound/description_list.h"
#include "sound/qvsound/stream_format.h"

namespace QV::SOUND {

// The count must start at 0 because no repository holds the copy; a copied count would keep the
// last holder from deleting it.
RepositoryRoot::RepositoryRoot(const RepositoryRoot& other)
    : ItemKind(other)
    , libraryVersion(other.libraryVersion)
    , repositoryMagic(other.repositoryMagic)
    , repositoryVersion(other.repositoryVersion)
    , repositoryType(other.repositoryType)
{
}

Result RepositoryRoot::write(GP::Stream& stream, WriteContext& context)
{
    return writeKindFrame<RepositoryRoot>(
        stream, kType, [&] { return Item::write(stream, context); },
        [&] {
            // Writes the layer's own version word, not libraryVersion, which goes on telling what
            // was read.
            return writeU32(stream, kLayerVersionWord) && writeU32(stream, repositoryMagic)
                && writeU32(stream, repositoryType) && referencedRepository.write(stream)
                && writeUuid(stream, referencedItemUuid);
        });
}

Result RepositoryRoot::read(GP::Stream& stream, ReadContext& context)
{
    return readKindFrame(
        stream, context, [&] { return readPlainBaseFrame(*this, stream, context); },
        [&] {
            uint32_t version = 0;
            uint32_t magic = 0;
            uint32_t type = 0;
            FileReference reference;
            Uuid item;
            // readUuid is not given the context, so the record's bound is tested here for its 16
            // bytes.
            if (!readU32(stream, context, version) || !readU32(stream, context, magic)
                || !readU32(stream, context, type) || !reference.read(stream, context)
                || context.bytesLeft(stream) < 16 || !readUuid(stream, item))
                return false;
            libraryVersion = version;
            repositoryMagic = magic;
            repositoryType = type;
            referencedRepository = std::move(reference);
            referencedItemUuid = item;
            return true;
        });
}

void RepositoryRoot::describe(DescriptionList& list) const
{
    // The version word packs major, minor and patch as 8, 8 and 12 bits: 0x10700E gives 1, 7 and
    // 14.
    list.appendUInt32("qvsound-major-version", libraryVersion >> 20 & 0xFF);
    list.appendUInt32("qvsound-minor-version", libraryVersion >> 12 & 0xFF);
    list.appendUInt32("qvsound-patch-version", libraryVersion & 0xFFF);
    list.appendUInt32("repository-magic", repositoryMagic);
    list.appendUInt32("repository-version", repositoryVersion);
    list.appendUInt32("repository-type", repositoryType);
    list.append("referenced-repository", referencedRepository.text());
    if (!referencedItemUuid.isNil())
        list.append("referenced-item-uuid", identityText(referencedItemUuid));
}

void RepositoryRoot::applyDescription(const DescriptionList& list)
{
    findUInt32(list, "repository-magic", repositoryMagic);
    findUInt32(list, "repository-version", repositoryVersion);
    // Goes through a zeroed local, so a missing key sets the type to 0, while magic and version
    // keep their values.
    uint32_t type = 0;
    findUInt32(list, "repository-type", type);
    repositoryType = type;
}

} // namespace QV::SOUND
