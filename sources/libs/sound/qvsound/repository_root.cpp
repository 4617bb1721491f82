#include "sound/qvsound/repository_root.h"

#include "sound/qvsound/stream_format.h"

namespace QV::SOUND {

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

} // namespace QV::SOUND
