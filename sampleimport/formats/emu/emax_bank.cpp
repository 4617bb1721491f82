/*
 * Rebuilds an Emax II bank as an Emulator III bank in a new array and replaces the input at the
 * end. ConvertEmaxBank writes the header, then appends the converted presets and after them the
 * samples, and fills the offset tables as the array grows. Each preset brings its voices along
 * through ConvertEmaxVoice. The sizes and end entries can be written only once the parts they
 * measure are complete, so the order of the steps matters.
 */
#include "sampleimport/formats/emu/emax_bank.h"

#include "sampleimport/formats/emu/e3_bank.h"
#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/support/code_page.h"

#include <algorithm>
#include <array>
#include <string>

namespace morvex {
namespace {

using namespace emu;

constexpr int64_t kEmaxBank = 512;
// Record 0 at 28640 is the last 32 bytes before the sample data; later records lie below it.
constexpr int64_t kEmaxRecords = 12288 + 16352;
constexpr int64_t kEmaxData = 28672;
constexpr int32_t kEmaxRecordCount = 512;
// The image position of the preset area: 512 + 1866. kE3PresetBase is the table value that stands
// for this position.
constexpr int64_t kE3Start = 2378;
constexpr int32_t kE3PresetBase = 108286;
// Sample table entries 1 .. 99; entry 100 is the end entry.
constexpr int32_t kE3LastSample = 99;

// The text padded with spaces (or cut) to `width` 8-bit characters.
std::string padded(const std::u16string& text, size_t width)
{
    // Four bytes for each UTF-16 unit and one for the terminator.
    std::string bytes(text.size() * 4 + 1, '\0');
    if (WideToMulti(text.c_str(), bytes.data(), static_cast<int32_t>(bytes.size()), kCodePageAnsi) == nullptr)
        bytes.clear();
    // Cuts at the terminator first, so that the padding follows the text directly and no zero
    // bytes stay between them. A failed conversion leaves only spaces.
    bytes.resize(std::char_traits<char>::length(bytes.c_str()));
    bytes.resize(width, ' ');
    return bytes;
}

// Writes the whole text or nothing.
void putText(ByteArray& out, int64_t at, const std::string& text)
{
    if (fits(out, at, static_cast<int64_t>(text.size())))
        out.CopyString(static_cast<uint64_t>(at), text.c_str(), text.size());
}

// The fraction is dropped, not rounded: 8 * 127 / 15 = 67.7 becomes 67.
uint8_t scaled(uint32_t value, double factor)
{
    return static_cast<uint8_t>(static_cast<int32_t>(value * factor));
}

// Not interchangeable with `scaled`: the single-precision factor lies slightly below 127 / 15, so
// 15 gives 126 here and 127 there.
uint8_t scaledSingle(uint32_t value)
{
    return static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(value) * 8.466666f));
}

int64_t roundUp512(int64_t value)
{
    return (value + 511) / 512 * 512;
}

} // namespace

int32_t ConvertEmaxVoice(const ByteArray& s, ByteArray& out)
{
    out.Allocate(48);
    const auto b = [&](int64_t i) { return u8(s, i); };
    const uint32_t first = u32le(s, 0);
    // Five 5-bit values packed from bit 0 upwards, each spread over 3 .. 127: 0 gives 3 and 31
    // gives 127. The 7 bits left at the top go to byte 9.
    for (int i = 0; i < 5; ++i)
        out[static_cast<uint64_t>(4 + i)] = static_cast<uint8_t>(((first >> (5 * i)) & 31) * 4 + 3);
    out[9] = static_cast<uint8_t>(first >> 25);
    const uint32_t second = u32le(s, 20);
    for (int i = 0; i < 5; ++i)
        out[static_cast<uint64_t>(15 + i)] = static_cast<uint8_t>(((second >> (5 * i)) & 31) * 4 + 3);
    constexpr double k127 = 127.0 / 15.0;
    out[0] = static_cast<uint8_t>(b(12));
    // Emax II voices count samples from 0, Emulator III voices from 1, where 0 means none.
    // ConvertEmaxBank shifts its sample table by the same 1.
    out[1] = static_cast<uint8_t>(b(13) + 1);
    out[10] = static_cast<uint8_t>(b(4) & 0x7F);
    out[12] = static_cast<uint8_t>(static_cast<int32_t>(b(16) * 2.125));
    out[13] = static_cast<uint8_t>(b(17));
    out[28] = scaled(b(8) >> 4, k127);
    out[29] = scaled(b(9) >> 4, k127);
    out[30] = scaled(b(9) & 15, k127);
    out[31] = scaled(b(7) >> 4, k127);
    out[32] = scaled(b(6) >> 4, k127);
    out[34] = scaled(b(7) & 15, k127);
    out[36] = scaledSingle((b(5) >> 3) & 15);
    out[37] = scaledSingle(b(25) >> 4);
    out[38] = scaledSingle(b(8) & 15);
    out[39] = scaledSingle(b(25) & 15);
    // A 5-bit value split over two bytes and turned round: 0 gives 100, and 31 gives 100 - 96 = 4.
    const uint32_t release = ((b(27) & 7) << 2) + (b(26) >> 6);
    out[40] = static_cast<uint8_t>(100 - static_cast<int32_t>(release * 3.125));
    // A signed 5-bit value: 0 .. 15 are positive and 16 .. 31 stand for -16 .. -1. The two halves
    // have different scales, so 15 gives 48 and 16 gives -45, stored as a two's complement byte.
    const int32_t v = static_cast<int32_t>(((b(6) & 15) << 1) + (b(5) >> 7));
    out[41] = static_cast<uint8_t>(v <= 15 ? static_cast<int32_t>(v * 3.2) : static_cast<int32_t>((32 - v) * -2.8125));
    out[44] = static_cast<uint8_t>((b(24) >> 4) * 8);
    out[45] = 1;
    out[46] = static_cast<uint8_t>(b(10));
    out[47] = static_cast<uint8_t>(2 * ((b(23) >> 2) & 1) + 4 * ((b(23) >> 3) & 1) + 8 * ((b(27) >> 3) & 1));
    return 2;
}

int32_t ConvertEmaxPreset(const ByteArray& preset, ByteArray& out)
{
    out.Allocate(54);
    out.ZeroMem(0, 16);
    copyPart(out, 0, preset, 0, 12);
    for (uint64_t i = 12; i < 16; ++i)
        out[i] = ' ';
    // Turns the slot list round: the input names a value for each of six slots, the output the
    // slot for each value 0 .. 8. Low nibbles are even slots and high nibbles odd ones. A byte 13
    // of 0x52 puts slot 2 at out[18] and slot 3 at out[21]. All low nibbles are tried before the
    // high ones, and the first match wins.
    for (uint32_t i = 0; i <= 8; ++i) {
        for (int64_t j = 0; j < 3; ++j) {
            if ((u8(preset, 12 + j) & 15) == i) {
                out[16 + i] = static_cast<uint8_t>(2 * j);
                goto found;
            }
        }
        for (int64_t j = 0; j < 3; ++j) {
            if ((u8(preset, 12 + j) >> 4) == i) {
                out[16 + i] = static_cast<uint8_t>(2 * j + 1);
                break;
            }
        }
    found:;
    }
    out[25] = static_cast<uint8_t>(u8(preset, 15) & 15);
    out[26] = static_cast<uint8_t>(u8(preset, 15) >> 4);
    out[27] = static_cast<uint8_t>(u8(preset, 16));
    static constexpr std::array<std::pair<int, int>, 14> kFixed = { { { 28, 121 }, { 29, 1 }, { 30, 32 }, { 31, 1 },
        { 32, 33 }, { 33, 255 }, { 34, 255 }, { 35, 255 }, { 36, 120 }, { 39, 11 }, { 42, 5 }, { 43, 2 }, { 44, 6 },
        { 48, 255 } } };
    for (const auto& [at, value] : kFixed)
        out[static_cast<uint64_t>(at)] = static_cast<uint8_t>(value);
    const int64_t a = u8(preset, 35);
    out[53] = static_cast<uint8_t>(a);
    // Makes room for the key map and the zone records and keeps the 54 bytes written so far. The
    // voices are appended, so the array must end exactly at 142 + 4a here.
    out.ResizePreserve(static_cast<uint64_t>(142 + 4 * a));
    copyPart(out, 54, preset, 36, 88);
    copyPart(out, 142, preset, 124, 4 * a);
    ByteArray voice;
    ByteArray converted;
    for (int64_t v = 0; v < a; ++v) {
        const int64_t at = 124 + 4 * a + 32 * v;
        // Voices lie one after another, so once one does not fit no later one can.
        if (!fits(preset, at, 32))
            break;
        voice.Allocate(32);
        copyPart(voice, 0, preset, at, 32);
        ConvertEmaxVoice(voice, converted);
        out.Append(converted);
    }
    return 2;
}

int32_t ConvertEmaxSample(const ByteArray& data, ByteArray& out, const CWAVFileInfo& info)
{
    const int64_t length = std::max<int64_t>(info.dataBytes, 0);
    out.Allocate(static_cast<uint64_t>(length + 93));
    putText(out, 1, padded(info.name, 16));
    // The inverse of frame = (p - 92) / 2: frame 0 is position 92. The 64-bit product cannot
    // overflow for a large frame.
    const auto position = [](int32_t frame) { return static_cast<uint32_t>(int64_t { frame } * 2 + 92); };
    put32le(out, 21, position(info.sampleStart));
    put32le(out, 29, position(info.sampleEnd));
    put32le(out, 37, position(info.loopStart));
    put32le(out, 45, position(info.loopEnd));
    put32le(out, 53, static_cast<uint32_t>(info.sampleRate));
    out[57] = 0x00;
    out[58] = 0xFD;
    // With spare6 at 0 the byte is 0x30, or 0x38 for loop mode 3.
    out[59] = static_cast<uint8_t>(info.spare6 + (info.loopMode == 3 ? 8 : 0) + 16 + 32);
    copyPart(out, 93, data, 0, length);
    return 2;
}

int32_t ConvertEmaxBank(ByteArray& image, const std::u16string& name)
{
    ByteArray out;
    out.Allocate(kE3Start);
    putText(out, 512, "EMULATOR THREE ");
    const std::string bankName = padded(name, 16);
    putText(out, 0, bankName);
    putText(out, 512 + 16, bankName);
    putText(out, 512 + 76, bankName);
    for (int64_t at : { 32, 36, 40, 44 })
        out[static_cast<uint64_t>(512 + at)] = 1;
    put32le(out, 512 + 92, 11);
    put32le(out, 512 + 96, 12);
    // All 101 entries start equal, which makes every preset empty until one is appended.
    for (int64_t k = 0; k <= 100; ++k)
        put32le(out, 512 + 108 + 4 * k, kE3PresetBase);

    ByteArray preset;
    ByteArray converted;
    for (int64_t k = 0; k < 100; ++k) {
        const int64_t from = u16le(image, kEmaxBank + 2 * k) & 0x7FFF;
        const int64_t to = u16le(image, kEmaxBank + 2 * k + 2) & 0x7FFF;
        // An entry of one byte, or of no or negative length, holds no preset; its table entries
        // stay equal.
        if (to == from + 1 || to <= from)
            continue;
        preset.Allocate(static_cast<uint64_t>(to - from));
        if (copyPart(preset, 0, image, kEmaxBank + from, to - from) <= 0)
            continue;
        ConvertEmaxPreset(preset, converted);
        out.Append(converted);
        // Every later entry moves to the new end, so preset k lies between entries k and k + 1 and
        // skipped presets stay empty. If preset 0 takes 1000 bytes, entries 1 .. 100 become
        // 109286.
        for (int64_t slot = k + 1; slot <= 100; ++slot)
            put32le(out, 512 + 108 + 4 * slot, static_cast<uint32_t>(kE3PresetBase + (out.size() - kE3Start)));
    }

    const int64_t sampleArea = static_cast<int64_t>(out.size());
    // GetE3BankLayout adds the 587 back to find the sample area.
    put32le(out, 512 + 48, static_cast<uint32_t>(sampleArea - 587));
    put32le(out, 512 + 60, static_cast<uint32_t>(roundUp512(sampleArea - 587)));

    const uint32_t dataEnd = u32le(image, kEmaxBank + 424);
    const std::string sampleName = padded(name, 12);
    static constexpr std::array<int32_t, 8> kRates = { 10000, 15625, 20000, 22050, 27780, 31250, 41667, 44100 };
    ByteArray data;
    ByteArray sample;
    for (int32_t k = 0; k < kEmaxRecordCount && k < kE3LastSample; ++k) {
        const int64_t record = kEmaxBank + kEmaxRecords - 32 * int64_t { k };
        // Records run downwards, so record + 32 is the record before. If its end equals the bank's
        // data end, it was the last one in use.
        if (k >= 1 && u32le(image, record + 32 + 8) == dataEnd)
            break;
        if (!fits(image, record, 32))
            break;
        const int64_t start = u32le(image, record + 4);
        const int64_t end = u32le(image, record + 8);
        const uint32_t flags = u8(image, record + 28);
        const int64_t dataAt = kEmaxBank + kEmaxData + 2 * start;
        // Frames that the bank does not hold are left out.
        const int64_t present = std::max<int64_t>(static_cast<int64_t>(image.size()) - dataAt, 0) / 2;
        // A frame takes 2 bytes, so dividing by 4 allows a sample at most half the room left below
        // kLargestImage. It also keeps 2 * frames within 32 bits.
        const int32_t frames = static_cast<int32_t>(std::clamp<int64_t>(end - start, 0, std::min<int64_t>(present,
            (kLargestImage - static_cast<int64_t>(out.size())) / 4)));
        CWAVFileInfo info;
        const std::string digits = "000" + std::to_string(k + 1);
        // 12 characters, the underscore and three digits fill the 16-character name field exactly;
        // the first sample ends in _001.
        info.name = AnsiToWide(sampleName + "_" + digits.substr(digits.size() - 3));
        info.bitsPerSample = 16;
        info.channels = 1;
        // Rate codes above 7 use the last rate.
        info.sampleRate = kRates[std::min<uint32_t>(u8(image, record + 29), 7)];
        info.loopMode = (flags & 2) != 0 ? 3 : (flags & 1) != 0 ? 2 : 0;
        if ((flags & 1) != 0) {
            // The bank stores loop positions from the start of all sample data; the header needs
            // them from the start of this sample.
            info.loopStart = static_cast<int32_t>(int64_t { u32le(image, record + 12) } - start);
            info.loopEnd = static_cast<int32_t>(int64_t { u32le(image, record + 16) } - start);
        } else {
            info.loopStart = 0;
            info.loopEnd = frames - 1;
        }
        info.sampleStart = 0;
        info.sampleEnd = frames;
        info.dataBytes = 2 * frames;
        info.spare6 = 0;
        data.Allocate(static_cast<uint64_t>(info.dataBytes));
        copyPart(data, 0, image, dataAt, info.dataBytes);
        ConvertEmaxSample(data, sample, info);
        // Must come before the append, while the size of `out` is still this sample's start. The
        // first sample gets 0x400000.
        put32le(out, 512 + 512 + 4 * (int64_t { k } + 1),
            static_cast<uint32_t>(static_cast<int64_t>(out.size()) - sampleArea + kEmuSampleTableBias));
        out.Append(sample);
    }

    const int64_t samples = static_cast<int64_t>(out.size()) - sampleArea;
    put32le(out, 512 + 52, static_cast<uint32_t>(samples));
    put32le(out, 512 + 64, static_cast<uint32_t>(roundUp512(samples)));
    // The total reads back the two rounded sizes, so both must be stored by now.
    put32le(out, 512 + 72, u32le(out, 512 + 68) + u32le(out, 512 + 64) + u32le(out, 512 + 60));
    // Entry 100 marks the end of the last sample, whatever the number of samples: 512 + 4 * 100 =
    // 912.
    put32le(out, 512 + 912, static_cast<uint32_t>(samples + kEmuSampleTableBias));
    // The loops above read from `image` throughout, so it can be replaced only here.
    image = std::move(out);
    return 2;
}

} // namespace morvex
