/*
 * Reads and writes automation assignments and fills the lists of assignments and morph blocks. The
 * three element readers share one template, which bounds the stored count and then appends one
 * element per record. An assignment takes its values from the stream, while its owner's address,
 * group and engine come from the read context in finishRead.
 */
#include "automation_records.h"

#include "engine/model/engine.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/ser_errors.h"
#include "engine/serialisation/value_helpers.h"

namespace {

constexpr uint16_t kAutomationWithFlag = 112; // the send-effect flag instead of the chain

// The chain a version-112 record names: instrument-level assignments reach
// the instrument's effects through parameters 14 .. 239, and its send
// effects (242 .. 292) through the insert chain only when the flag says so.
int32_t derivedChain(int32_t group, int32_t parameter, uint8_t sendInInsertChain)
{
    // The group decides first: in a group the chain is 0 whatever the parameter or the flag says.
    if (group >= 0)
        return 0;
    if (parameter >= 14 && parameter <= 239)
        return 1;
    // Parameter 250 gives chain 1 with the flag set and 0 without it.
    if (parameter >= 242 && parameter <= 292)
        return sendInInsertChain != 0 ? 1 : 0;
    // Parameters 240 and 241, and those below 14 or above 292, name no chain.
    return -1;
}

// The on/off parameters, whose values are switched rather than scaled.
bool isSwitchParameter(int32_t parameter)
{
    return parameter == 15 || parameter == 243 || parameter == 314;
}

// The common body of the list readers: count, a bound on it, then one fresh
// element per record.
template <class T>
uint32_t readFreshElements(QV::GP::Stream& stream, std::vector<T>& list, SER::ReadContext& context)
{
    const uint32_t count = stream.readUInt32();
    // Checked before the count is used, because a failed read gives no meaningful number.
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
    // The product is formed in 64 bits. In 32 bits a huge count could wrap to a small size and
    // pass the check.
    SER::requireBytes(stream, SER::kMinRecordBytes * uint64_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        T element;
        SER::readObject(stream, element, context);
        // Appended one at a time, so when a later record throws, the elements read before it stay
        // in the list.
        list.push_back(std::move(element));
    }
    return count;
}

} // namespace

uint16_t BAutomationObject::chunkId() const
{
    return SER::ChunkId::BAutomationObject;
}
uint16_t BAutomationObject::version() const
{
    return SER::ChunkVersion::BAutomationObject;
}

// Version 112 has a flag byte before the address, while the current version has a 32-bit chain
// after the index. Each must be read at its own place or the later values shift.
void BAutomationObject::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    if (stored != kAutomationWithFlag && stored != SER::ChunkVersion::BAutomationObject)
        throw SER::BUnknownVersion();
    const int32_t mode = SER::readValue0To2(stream);
    const bool takeOver = SER::readBool(stream);
    uint8_t sendInInsertChain = 0;
    if (stored == kAutomationWithFlag)
        sendInInsertChain = static_cast<uint8_t>(stream.readInt8());
    const uint16_t storedAdress = stream.readUInt16();
    const int32_t index = stream.readInt32();
    int32_t storedChain = -1;
    if (stored != kAutomationWithFlag)
        storedChain = stream.readInt32();
    const float from = stream.readFloat32();
    const float to = stream.readFloat32();
    int32_t parameter = 0;
    SER::readParameterName(stream, parameter);
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
    // The members change only from here on, after the stream check, so a truncated record leaves
    // the object as it was.
    adressMode = mode;
    softTakeOver = takeOver;
    adress = storedAdress;
    objIdx = index;
    rangeFrom = from;
    rangeTo = to;
    parTag = parameter;
    chain = stored == kAutomationWithFlag ? derivedChain(ownerGroup, parameter, sendInInsertChain)
                                          : storedChain;
}

// Writes the current layout only, with the chain after the index and no flag byte.
void BAutomationObject::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    SER::writeValue0To2(stream, adressMode);
    stream.writeBool(softTakeOver);
    stream.writeUInt16(adress);
    stream.writeInt32(objIdx);
    stream.writeInt32(chain);
    stream.writeFloat32(rangeFrom);
    stream.writeFloat32(rangeTo);
    SER::writeParameterName(stream, parTag);
}

void BAutomationObject::finishRead(uint16_t, SER::ReadContext& context)
{
    ownerAddress = context.currentAddress;
    ownerGroup = context.currentGroup;
    // Null when the context's engine is not a BEngine, so users of ownerEngine must allow for
    // that.
    ownerEngine = dynamic_cast<BEngine*>(context.engine);
    // Derived from the parameter and not stored: parameter 15 gives 2, parameter 16 gives 0.
    valueKind = isSwitchParameter(parTag) ? 2 : 0;
}

namespace SER {

uint32_t readAutomationRange(
    QV::GP::Stream& stream, std::vector<BAutomationObject>& list, ReadContext& context)
{
    return readFreshElements(stream, list, context);
}

uint32_t readMorphGroupList(QV::GP::Stream& stream, std::vector<BDyxMorphGroup>& list, ReadContext& context)
{
    return readFreshElements(stream, list, context);
}

uint32_t readMorphMapList(QV::GP::Stream& stream, std::vector<BDyxMorphMap>& list, ReadContext& context)
{
    return readFreshElements(stream, list, context);
}

void readAutomationList(QV::GP::Stream& stream, std::vector<BAutomationObject>& list, ReadContext& context)
{
    const uint32_t count = stream.readUInt32();
    if (streamFailed(stream))
        throw BStreamBadRead();
    // The outer count only tells whether a range follows. The range starts with a count of its
    // own, and that one decides how many elements are read, so an empty list is a single zero.
    if (count != 0)
        readAutomationRange(stream, list, context);
}

} // namespace SER
