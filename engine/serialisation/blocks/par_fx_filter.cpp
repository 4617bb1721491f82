/*
 * Writes and reads a filter record whose fields depend on the filter type and the stored version.
 * Both directions pass through typedFields with a different visitor, so the order of the type's
 * fields is set in one place. Each direction first settles the type from a stored code and only
 * then visits the members that belong to it.
 */
#include "engine/serialisation/blocks/par_fx_filter.h"

#include "engine/serialisation/blocks/fx_type_codes.h"

namespace {

bool between(int32_t type, int32_t first, int32_t last)
{
    return type >= first && type <= last;
}

bool isLadder(int32_t type)
{
    return between(type, 22, 33);
}

} // namespace

template <class V>
void BParFXFilter::typedFields(V& v, uint16_t version, int32_t filterType)
{
    if (version >= 144) {
        if (isLadder(filterType) || filterType == 62 || filterType == 63)
            v(gain);
        if (filterType == 66 || filterType == 67) {
            v(talk);
            v(sharp);
            v(size);
        }
        if (between(filterType, 57, 59))
            v(bandwidth);
        if (filterType == 82) {
            v(lpCutoff);
            v(hpCutoff);
        }
    }
    // This part also runs for version 128, which has none of the fields above. In a version 146
    // record, type 62 holds gain, then cutoff and resonance.
    if (between(filterType, 2, 83) && filterType != 66 && filterType != 67 && filterType != 82) {
        v(cutoff);
        v(resonance);
    }
    if (filterType == 19) {
        for (float* value :
            {&shiftB, &shiftC, &resB, &resC, &typeA, &typeB, &typeC, &bypA, &bypB, &bypC, &versatileGain})
            v(*value);
    }
    // Types 86, 87 and 88 give 1, 2 and 3 bands; other types give 0 and skip the loop.
    const int bandCount = between(filterType, 86, 88) ? filterType - 85 : 0;
    for (int i = 0; i < bandCount; ++i) {
        v(bands[i].freq);
        v(bands[i].bandWidth);
        v(bands[i].gain);
    }
}

void BParFXFilter::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    // The conditions follow the type a reader will see: a type without a
    // code stores nothing after its code 0, so the record stays readable.
    const int32_t code = SER::storedFilterCode(type);
    const int32_t storedType = SER::filterTypeFromCode(code);
    SER::FieldWriter writer(stream);
    writer(code);
    if (isLadder(storedType))
        writer(ladderOption);
    writer(code);
    typedFields(writer, kVersion, storedType);
}

void BParFXFilter::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    acceptVersion(stored);
    SER::FieldReader reader(stream);
    type = SER::filterTypeFromCode(stream.readInt32());
    if (stored == kVersion) {
        if (isLadder(type))
            reader(ladderOption);
        // The second code replaces the first: the first decides whether the option byte is
        // present, the second decides the fields below.
        type = SER::filterTypeFromCode(stream.readInt32());
    }
    typedFields(reader, stored, type);
    blockVersion = stored;
}
