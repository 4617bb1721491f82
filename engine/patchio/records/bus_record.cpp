// The stored record of an instrument bus: an empty details section, the
// name and levels in the basics and the effect chain as its child.

#include "engine/model/insert_bus.h"

#include "engine/serialisation/value_helpers.h"
#include "record_values.h"

namespace {

// In this version the effect chain follows as a plain object record; the later ones wrap it in a
// chunk.
constexpr uint16_t kBareChain = 1;
// First version whose basics end with the output.
constexpr uint16_t kRoutingStored = 17;

void checkBusVersion(uint16_t version)
{
    if (version != 1 && version != 16 && version != 17)
        throw SER::BUnknownVersion();
}

} // namespace

void BInsertBus::readDetails(QV::GP::Stream&, uint16_t version, SER::ReadContext&)
{
    // The section holds no values, so only the version is checked and the stream is not moved.
    checkBusVersion(version);
}

void BInsertBus::readBasics(QV::GP::Stream& stream, uint16_t version, SER::ReadContext&)
{
    checkBusVersion(version);
    SER::readWideText(stream, name);
    volume = stream.readFloat32();
    pan = stream.readFloat32();
    // Versions 1 and 16 end after pan, and output then keeps the value the bus had before the
    // read.
    if (version >= kRoutingStored)
        output = stream.readInt32();
    SER::checkRead(stream);
}

void BInsertBus::readChildren(QV::GP::Stream& stream, uint16_t version, SER::ReadContext& context)
{
    checkBusVersion(version);
    if (version == kBareChain)
        SER::readObject(stream, effectBlocks, context);
    else
        SER::readObjectChunk(stream, effectBlocks, context);
}

// The output is always written, which is the layout readBasics expects for version 17.
void BInsertBus::writeBasics(QV::GP::Stream& stream, SER::WriteContext&)
{
    SER::writeWideText(stream, name);
    stream.writeFloat32(volume);
    stream.writeFloat32(pan);
    stream.writeInt32(output);
}

void BInsertBus::writeChildren(QV::GP::Stream& stream, SER::WriteContext& context)
{
    SER::writeObjectChunk(stream, effectBlocks, context);
}
