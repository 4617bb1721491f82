/*
 * Builds three small sound banks in memory and passes each twice to a caller-supplied `save`, once
 * per output format. Every seed is one selector byte followed by the bank's bytes, so a target can
 * pick its case before it parses. The sample images inside the SampleCell bank come from the AIFF
 * helper, while the other two banks carry plain generated data.
 */
#pragma once
// Seeds of the sample extraction target's Unity, SampleCell and Kurzweil
// cases (first byte 3, 4, 5; plus 6 for AIFF targets), made by the builders
// of those extractions' tests; the SampleCell object's AIFF images by the
// library's sample writer.

#include "sampleimport/formats/kurzweil/tests/kurzweil_builder.h"
#include "sampleimport/formats/samplecell/tests/samplecell_builder.h"
#include "sampleimport/formats/unity/tests/unity_builder.h"
#include "sampleimport/samples/sample_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// An AIFF image of `frames` 16-bit frames of a ramp.
inline std::vector<uint8_t> bankSeedAiff(int32_t frames, int32_t channels)
{
    morvex::CWAVFileInfo info;
    info.channels = channels;
    info.bitsPerSample = 16;
    info.sampleRate = 32000;
    // Two bytes per 16-bit word: 300 mono frames give 600 bytes, 200 stereo frames 800. The header
    // call and the fill loop both use this count, so it must be set before either.
    info.dataBytes = frames * channels * 2;
    morvex::ByteArray header;
    morvex::ByteArray trailer;
    morvex::WriteSampleHeader(header, trailer, 2, info, morvex::kSampleTypeAiff, 0);
    std::vector<uint8_t> image(header.data(), header.data() + header.size());
    for (int32_t k = 0; k < info.dataBytes; ++k)
        image.push_back(static_cast<uint8_t>(k * 5));
    return image;
}

// save(target, name, bytes) writes one seed.
template <typename Save>
void bankSampleSeeds(Save save)
{
    using Bytes = std::vector<uint8_t>;
    namespace t = morvex::test;
    const auto with = [](uint8_t selector, const Bytes& bytes) {
        Bytes out { selector };
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    };

    t::UnityBytes unity;
    unity.tag("bank");
    unity.zeros(28);
    // The data length has to match the record's figures: 24 frames of one 16-bit channel take 48
    // bytes, and below, 10 frames of two 24-bit channels take 60.
    t::unitySampleRecord(unity, { "Mono", 44100.0, 60, 1, 16, 24 }, Bytes(48, 3));
    t::unitySampleRecord(unity, { "Deep", 48000.0, 48, 2, 24, 10, 2, 8 }, Bytes(60, 5));
    save("import_sample_extraction", "unity-wav", with(3, unity.bytes));
    save("import_sample_extraction", "unity-aiff", with(9, unity.bytes));

    // The middle entry holds 12 zero bytes instead of an AIFF image, so a reader meets a non-audio
    // entry between two that carry sound.
    const morvex::ByteArray object =
        t::scSampleObject("Kit", { { "AIFF", 1, "Kick.aif", bankSeedAiff(300, 1) }, { "TEXT", 2, "Notes", Bytes(12, 0) },
                                   { "Sd2f", 3, "Pad", bankSeedAiff(200, 2) } });
    const Bytes cell(object.data(), object.data() + object.size());
    save("import_sample_extraction", "samplecell-wav", with(4, cell));
    save("import_sample_extraction", "samplecell-aiff", with(10, cell));

    t::KurzweilFileBuilder kurzweil;
    kurzweil.program(1, {});
    t::KurzweilSampleHeaderSpec left { 60, 6000, 0, 40, 22675 };
    left.loopAddress = 11;
    t::KurzweilSampleHeaderSpec right = left;
    // The right half is the left moved up by 41 words: 0 to 40 becomes 41 to 81, and the loop
    // moves from 11 to 52.
    right.firstAddress = right.startAddress = 41;
    right.secondAddress = 81;
    right.loopAddress = 52;
    kurzweil.sample(200, { left }, "PIANO-L");
    kurzweil.sample(201, { right }, "PIANO-R");
    t::KurzweilSampleHeaderSpec wide { 48, 5970, 82, 122, 20833, 0x02, 82, 90 };
    t::KurzweilSampleHeaderSpec wideRight { 48, 5970, 123, 163, 20833, 0x02, 123, 131 };
    // Here one sample holds both headers, unlike the piano pair, which is split over two samples.
    kurzweil.sample(202, { wide, wideRight }, "STRINGS-L");
    // The highest address used above is 163, so 170 words cover every header. Each word repeats
    // its index in both bytes (3 gives 0x0303), so byte order does not change it.
    std::vector<uint16_t> words(170);
    for (std::size_t k = 0; k < words.size(); ++k)
        words[k] = static_cast<uint16_t>(k * 257);
    kurzweil.setWords(words);
    const Bytes pram = kurzweil.build();
    // Only the WAV seed has 512 zero bytes ahead of the built file; the AIFF seed starts with the
    // file itself.
    Bytes led(512, 0);
    led.insert(led.end(), pram.begin(), pram.end());
    save("import_sample_extraction", "kurzweil-wav", with(5, led));
    save("import_sample_extraction", "kurzweil-aiff", with(11, pram));
}

} // namespace fuzz
