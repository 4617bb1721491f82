// The stored basics of a multi and of a rack slot.

#include "engine/model/bank.h"

#include "engine/patchio/record_values.h"
#include "engine/serialisation/value_helpers.h"

namespace {

// Accepts 96 and 112 to 115; 111 or 116 throws.
void checkBankVersion(uint16_t version)
{
    if (version != 96 && (version < 112 || version > 115))
        throw SER::BUnknownVersion();
}

void checkContainerVersion(uint16_t version)
{
    if (version != 80 && version != 81)
        throw SER::BUnknownVersion();
}

} // namespace

void BBank::readBasics(QV::GP::Stream& stream, uint16_t version, SER::ReadContext&)
{
    // Checked before the first read, so an unknown version throws with the members and the stream
    // position unchanged.
    checkBankVersion(version);
    // Accepted versions are at most 115, so narrowing to int16_t loses nothing.
    storedVersion = int16_t(version);
    masterVolume = stream.readFloat32();
    masterTune = stream.readFloat32();
    tempo = stream.readInt32();
    SER::readWideText(stream, name);
    SER::checkRead(stream);
}

void BBank::writeBasics(QV::GP::Stream& stream, SER::WriteContext&)
{
    // The values are written without tags, so their order must match readBasics; the version is
    // not written here.
    stream.writeFloat32(masterVolume);
    stream.writeFloat32(masterTune);
    stream.writeInt32(tempo);
    SER::writeWideText(stream, name);
}

void BProgramContainer::readBasics(QV::GP::Stream& stream, uint16_t version, SER::ReadContext&)
{
    checkContainerVersion(version);
    SER::readWideText(stream, name);
    volume = stream.readFloat32();
    pan = stream.readFloat32();
    SER::checkRead(stream);
}

void BProgramContainer::writeBasics(QV::GP::Stream& stream, SER::WriteContext&)
{
    // The name goes ahead of the floats here, unlike in BBank; readBasics relies on this order.
    SER::writeWideText(stream, name);
    stream.writeFloat32(volume);
    stream.writeFloat32(pan);
}
