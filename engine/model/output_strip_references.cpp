/*
 * Answers questions about the strip table by walking it from index 0. The walks for channel counts
 * and identifiers end at the first strip without channels, so a strip behind such a gap doesn't
 * count; encoding and decoding a reference are left to the record helpers.
 */
#include "output_configuration.h"

#include "engine/patchio/records/rack_tables.h"

int32_t BOutputConfiguration::firstFreeOutputChannel(bool includeAux) const noexcept
{
    for (int32_t i = 0; i < kStrips; ++i) {
        if (strips[i].numChannels <= 0 || (!includeAux && strips[i].auxIdx >= 0))
            return i;
    }
    return kStrips;
}

int32_t BOutputConfiguration::usedOutputChannelCount() const noexcept
{
    int32_t count = 0;
    for (int32_t i = 0; i < kStrips && strips[i].numChannels > 0; ++i)
        count += strips[i].numChannels;
    return count;
}

// The stored form is the records' own (rack_tables.h): one rule for the
// files and the queries.
int32_t BOutputConfiguration::encodeStripReference(int32_t strip) const noexcept
{
    return SER::encodeOutputReference(*this, strip);
}

int32_t BOutputConfiguration::decodeStripReference(int32_t reference) const noexcept
{
    return SER::decodeOutputReference(*this, uint32_t(reference));
}

int32_t BOutputConfiguration::stripWithIdentifier(int32_t identifier, int32_t occurrence) const noexcept
{
    int32_t candidate = 0;
    for (int32_t k = 0; k < kStrips && strips[k].numChannels > 0; ++k) {
        if (strips[k].numChannels != identifier)
            continue;
        // With channel counts 2, 2, 6, 2, identifier 2 and occurrence 2 give strip 3.
        if (candidate == occurrence)
            return k;
        ++candidate;
    }
    return -1;
}
