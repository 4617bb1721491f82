/*
 * Decodes modulation slots and finds the record behind a modulator source. Several sources share
 * one record: 4, 6 and 8 all lead to slot 0 and differ only in the second source that
 * ReadMachFiveModSlot sets.
 */
#include "sampleimport/formats/machfive/machfive_mod.h"

#include "sampleimport/samples/sampler_index.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/writer/mod_codes.h"

#include <climits>

namespace morvex {

bool IsMachFiveModulatorSource(int32_t source) { return source >= 4 && source <= 15; }

int32_t GetMachFiveModulatorLoc(int32_t source, int32_t base, int32_t& slot)
{
    if (!IsMachFiveModulatorSource(source)) {
        slot = -1;
        return 0;
    }
    const bool odd = source % 2 != 0;
    if (source < 10) {
        slot = odd ? 1 : 0;
        return odd ? 184 : 116;
    }
    slot = odd ? 3 : 2;
    // Added in 64 bits and capped, so a base near INT32_MAX cannot overflow.
    const int64_t at = static_cast<int64_t>(base) + (odd ? 520 : 452);
    return at > INT32_MAX ? INT32_MAX : static_cast<int32_t>(at);
}

bool ReadMachFiveModSlot(const ByteArray& program, int32_t slotPosition, CMod& mod, int32_t& source)
{
    const float amount = GetFloatMotorola(program, static_cast<int64_t>(slotPosition) + 4) * 127.0f;
    source = GetFourMotorola(program, slotPosition);
    // Tested before truncation: an amount of 0.005 gives 0.635, passes, and is stored as 0.
    if (source == 0 || amount == 0.0f)
        return false;
    mod.source = MapModSource(source, kMachFiveType);
    switch (source) {
    case 6:
    case 7:
    case 12:
    case 13: mod.source2 = 2; break;
    case 8:
    case 9:
    case 14:
    case 15: mod.source2 = 3; break;
    // Sources 4, 5, 10 and 11 land here too, having a record but no second source.
    default: mod.source2 = 0; break;
    }
    mod.amount = FloatToInt(amount);
    return true;
}

// The index file's own loader makes exactly this check.
bool CheckRodaZizevIndex(const std::u16string& path, ByteArray& bytes) { return LoadSamplerIndexFile(path, bytes); }

} // namespace morvex
