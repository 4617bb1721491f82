/*
 * Recognises the type of an E-mu bank image and reads or writes the few places where Emulator III,
 * Emulator 3X and ESi-32 banks differ. The bank type selects the table positions and the byte that
 * holds bit 8 of a sample number. The sample number functions take the type from the caller, while
 * the velocity function finds it from the image itself. Nothing is kept between calls.
 */
#include "sampleimport/formats/emu/e3_bank.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/support/assert_failed.h"

namespace morvex {
namespace {

constexpr const char* kE3BankSource = "E3E4";

} // namespace

int32_t GetEmuBankType(const ByteArray& image)
{
    using emu::tagAt;
    if (tagAt(image, 512, "EMULATOR THREE"))
        return kEmuBankEmulatorIII;
    if (tagAt(image, 512, "EMULATOR 3X"))
        return kEmuBankEmulator3X;
    if (tagAt(image, 512, "EMU SI-32 v3"))
        return kEmuBankESi32;
    if (tagAt(image, 512, "FORM"))
        return kEmuBankEOS;
    if (emu::u8(image, 512) == 0xAC && emu::u8(image, 513) == 0x81 && emu::fits(image, 512, 2))
        return kEmuBankEmaxII;
    return kEmuBankUnknown;
}

// The positions include the 512-byte EFE header, for example 1866 + 512 = 2378. Every type except
// Emulator III gets the Emulator 3X figures, even an unknown one, so check bankType before using
// the rest.
void GetE3BankLayout(const ByteArray& image, E3BankLayout& layout)
{
    layout.bankType = GetEmuBankType(image);
    const bool three = layout.bankType == kEmuBankEmulatorIII;
    layout.presetArea = three ? 2378 : 11634;
    layout.presetTable = three ? 624 : 6606;
    layout.presetBias = three ? 108286 : 0;
    layout.sampleTable = three ? 1024 : 7630;
    // 587 is the 75 of the stored value plus the 512 header bytes; the unsigned sum wraps instead
    // of overflowing.
    layout.sampleArea = static_cast<int32_t>(emu::u32le(image, 560) + 587u);
    layout.presetCount = three ? 100 : 256;
    layout.sampleCount = three ? 100 : 1000;
}

int32_t GetESiSampleNum(const ByteArray& image, const int64_t& voice, const int32_t& bankType)
{
    int32_t number = 0;
    const int32_t low = static_cast<int32_t>(emu::u8(image, voice + 1));
    switch (bankType) {
    case kEmuBankEmulator3X:
        // With 44 in byte 1 and bit 6 set, the number is 256 + 44 = 300.
        number = static_cast<int32_t>((emu::u8(image, voice + 45) >> 6) & 1) * 256 + low;
        break;
    case kEmuBankEmulatorIII:
        number = low;
        break;
    case kEmuBankESi32:
        number = static_cast<int32_t>((emu::u8(image, voice + 2) >> 6) & 1) * 256 + low;
        break;
    default:
        AssertFailed(kE3BankSource, "GetESiSampleNum", __LINE__);
        return -1;
    }
    return number == 0 ? -1 : number;
}

void SetESiSampleNum(ByteArray& image, const int64_t& voice, uint8_t low, uint8_t high, const int32_t& bankType)
{
    emu::put8(image, voice + 1, low);
    const int64_t at = voice + (bankType == kEmuBankEmulator3X ? 45 : 2);
    // put8 keeps the low 8 bits, so only two bits of `high` survive the shift, and the byte's
    // other six bits keep their value.
    emu::put8(image, at, static_cast<uint32_t>(high << 6) + (emu::u8(image, at) & 0x3F));
}

void GetE3VelocityRange(const ByteArray& image, const int64_t& preset, const int64_t& zone, const int32_t& layer,
    int32_t& low, int32_t& high)
{
    // Set first, so that the early return and the other modes leave the full range.
    low = 0;
    high = 127;
    const int32_t type = GetEmuBankType(image);
    if (type != kEmuBankEmulatorIII && type != kEmuBankEmulator3X && type != kEmuBankESi32)
        return;
    const uint32_t mode = emu::u8(image, zone) & 7;
    const bool upperFirst = (emu::u8(image, zone) & 8) == 0;
    if (mode == 2) {
        const int32_t split = emu::s8(image, preset + 50);
        // True for layer 0 when bit 3 is clear and for layer 1 when it is set. A split byte of 0
        // gives 64 .. 127 to that layer and 0 .. 63 to the other.
        if (upperFirst == (layer == 0)) {
            low = split + 64;
            high = 127;
        } else {
            low = 0;
            high = split + 63;
        }
    } else if (mode == 6 && type == kEmuBankESi32) {
        // Layer 0 reads bytes 45 and 46, layer 1 bytes 47 and 48.
        low = static_cast<int32_t>(emu::u8(image, preset + 2 * layer + 45));
        high = static_cast<int32_t>(emu::u8(image, preset + 2 * layer + 46));
    }
}

} // namespace morvex
