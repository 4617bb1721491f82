/*
 * Runs through a fixed series of small byte images and hands each to the caller's callable with a
 * target and a seed name. Some images come whole from the test builders; others are laid out by
 * hand, mostly as zero-filled buffers in which just the bytes that matter are set. In those,
 * counts, offsets and buffer sizes depend on one another and have to change together. Seed names
 * differ within a target, so a callable that stores by target and name keeps them all.
 */
#pragma once
// Seeds of the Unity, NN-XT, Drumagog, Drovane, MachFive, Fusion and Motif
// targets, made by the builders of those readers' tests. Header-only and
// free of the library, so that the seed writer calls it with its own save.

#include "sampleimport/formats/drovane/tests/drovane_builder.h"
#include "sampleimport/formats/drumagog/tests/gog_builder.h"
#include "sampleimport/formats/fusion/tests/fusion_builder.h"
#include "sampleimport/formats/motif/tests/motif_builder.h"
#include "sampleimport/formats/unity/tests/unity_builder.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz {

// save(target, name, bytes) writes one seed.
template <typename Save>
void smallSamplerSeeds(Save save)
{
    using Bytes = std::vector<uint8_t>;
    namespace t = morvex::test;

    t::UnityBankLayout bank;
    save("import_unity", "bank-v4",
         t::unityBank("bank", 3, false, { "Piano ", "Organ" }, { { { 7 }, { 3 } }, { { 7 } } }, { 10, 3 }, bank));
    save("import_unity", "bank-v1", t::unityBank("bank", 1, false, { "Lead" }, { { { 1 } } }, { 4 }, bank));
    save("import_unity", "bank-ewbr", t::unityBank("bank", 2, true, { "Pad" }, { { { 2 } } }, { 2 }, bank));
    t::UnityProgramLayout program;
    Bytes withProgram = t::unityProgram("Keys", 4, 2, { "enve", "LFO", "rand", "ramp" }, { "comp", "chor" },
                                        { "reve" }, program, { { { 5 } } });
    save("import_unity", "program", withProgram);

    // A patch: a chunk, then "BODY" with two 7-byte entries, one 241-byte
    // record and a small record, then a counted text.
    Bytes patch { 'F', 'O', 'R', 'M', 0, 0, 1, 0, 'P', 'T', 'C', 'H', 'C', 'H', 'N', 'K', 0, 0, 0, 2, 9, 9 };
    const size_t body = patch.size();
    // The sum is 22 head bytes, two 7-byte entries (14), 9 bytes and the 241-byte record, so the
    // buffer grows from 22 to 308 bytes. The entry count 2 goes into the head's last byte, and the
    // 1 into the last of the 9.
    patch.resize(body + 22 + 14 + 9 + 241, 0);
    std::memcpy(patch.data() + body, "BODY", 4);
    patch[body + 7] = static_cast<uint8_t>(patch.size() - body - 8 + 11);
    patch[body + 21] = 2;
    patch[body + 22 + 14 + 8] = 1;
    Bytes small(11, 0);
    small[0] = 1;
    small[10] = 7;
    patch.insert(patch.end(), small.begin(), small.end());
    const std::string name = "C:\\Samples\\Kick.wav";
    // The count is four bytes, high byte first, and the text follows without a terminator: 19 for
    // this path. Only the low byte is filled, so the name has to stay under 256 characters.
    patch.insert(patch.end(), { 0, 0, 0, static_cast<uint8_t>(name.size()) });
    patch.insert(patch.end(), name.begin(), name.end());
    save("import_nnxt", "patch", patch);

    save("import_drumagog", "v1",
         t::gogVersion1({ { "Kick", 1000, 16, 2, 0, 1 }, { "Snare", 300, 24, 1, 5799, 4 }, { "Hat", 64, 8, 1, 32767, 2 } }));
    save("import_drumagog", "v2",
         t::gogVersion2({ { "Soft", 200, 16, 2, 0, 1, 0 }, { "Mid", 100, 16, 1, 0, 2, 2 }, { "Hard", 100, 24, 1, 0, 3, 1 } },
                        { 0.0f, 0.2857143f, 0.5714286f }));

    // The first byte of these seeds carries two flags: bit 0 is the byte order, bit 1 the URL
    // form. That gives 0 and 1 for the old form, 2 and 3 for the URL form.
    for (uint8_t order : { 0, 1 }) {
        const bool big = order == 1;
        Bytes old { static_cast<uint8_t>(order) };
        const Bytes record = t::DrovaneRecord(big).four(0).counted("Piano.wav").four(6).four(40).fill(40, 1).bytes;
        old.insert(old.end(), record.begin(), record.end());
        save("import_drovane", big ? "old-big" : "old", old);
        Bytes url { static_cast<uint8_t>(order | 2) };
        const Bytes entries = t::DrovaneRecord(big)
                                  .url(2, 622, "file://localhost/D:/My%20Samples/a.wav", 3)
                                  .url(1, 622, "file://localhost/D:/b.wav")
                                  .four(0)
                                  .four(16)
                                  .zeros(16)
                                  .bytes;
        url.insert(url.end(), entries.begin(), entries.end());
        save("import_drovane", big ? "url-big" : "url", url);
    }

    // A tagged little-endian map of version 400 (the first byte: the order
    // flag), one stored sample and one outside sample.
    t::DrovaneRecord map(false);
    // The closing four(2) counts the two sample entries appended next. In the first, four(10)
    // announces ten stored bytes; in the second, four(0) stands for none.
    map.four(0).four(400).text("QVMapFile").counted("").counted("self.map").four(0).zeros(20).four(2);
    map.counted("").counted("in.wav").four(198).four(10).fill(10, 7).zeros(92);
    map.counted("").counted("ou.wav").four(198).four(0).zeros(92);
    Bytes tagged { 0 };
    tagged.insert(tagged.end(), map.bytes.begin(), map.bytes.end());
    save("import_drovane", "map-tagged", tagged);

    // Sixteen 8-byte slots fill the first 128 bytes and the rest stays zero. Each holds a
    // big-endian number from 1 to 16 and the float 0.5, so the first reads 00 00 00 01 3F 00 00
    // 00.
    Bytes slots(600, 0);
    const uint8_t half[4] = { 0x3F, 0x00, 0x00, 0x00 };
    for (int s = 0; s < 16; ++s) {
        slots[8 * s + 3] = static_cast<uint8_t>(s + 1);
        std::memcpy(slots.data() + 8 * s + 4, half, 4);
    }
    save("import_machfive", "slots", slots);
    Bytes index(20, 0);
    std::memcpy(index.data(), "UVIM", 4);
    std::memcpy(index.data() + 8, "MVER", 4);
    index[12] = 4;
    index[16] = 2;
    save("import_machfive", "index", index);
    // Keygroups behind the fixed program head: one with two sample
    // references ("SRf1" in the first one's header), one without.
    Bytes keygroups { 'k', 'e', 'y', 'g' };
    // The tag and padding end at 832 and the reference count takes four bytes, so the first
    // reference starts at 836. The test for 836 in the loop relies on that; if this size changes,
    // "SRf1" is no longer written.
    keygroups.resize(832, 0);
    keygroups.insert(keygroups.end(), { 0, 0, 0, 2 });
    for (const std::string reference : { "Samples/a.wav", "../b.wav" }) {
        const std::size_t r = keygroups.size();
        keygroups.resize(r + 28, 0);
        if (r == 836)
            std::memcpy(keygroups.data() + r + 4, "SRf1", 4);
        // The last of the 28 header bytes is the length of the name behind it, 13 for the first
        // reference and 8 for the second.
        keygroups[r + 27] = static_cast<uint8_t>(reference.size());
        keygroups.insert(keygroups.end(), reference.begin(), reference.end());
    }
    const std::size_t plain = keygroups.size();
    // The bytes at offset 832 of this keygroup stay zero, which makes its reference count 0.
    keygroups.resize(plain + 968, 0);
    std::memcpy(keygroups.data() + plain, "keyg", 4);
    save("import_machfive", "program-keygroups", keygroups);

    // Texts of the sample listings: the first byte picks the kind.
    const std::string kit = std::string(1, '\0') + "<Kit><Sample file=\"kick.wav\"/><Sample file=\"../s/snare.aif\"/>"
                            "<Sample file=\"kick.wav\"/></Kit>";
    // Copied by iterators because the text begins with a zero byte, at which a C string would end.
    save("import_sample_lists", "kit", Bytes(kit.begin(), kit.end()));
    // The escape stops after 01 because V is no hex digit; a letter from A to F there would be
    // taken into it.
    std::string list = "\x01VST Samples,\r\nsecond\r\nSamples,\r\n";
    for (const char* sample : { "a.wav", "b.aif", "a.wav" })
        list += std::string("0,1,2,3,4,") + sample + ",6,7,8,9,10,11,12,13,14\r\n";
    // A row of 7 fields where the others have 15, though the name still sits in the sixth.
    list += "0,1,2,3,4,short,6\r\n";
    save("import_sample_lists", "list", Bytes(list.begin(), list.end()));

    t::FusionProgram old = t::fusionOldProgram("pmas", { { 7, 0 }, { 7, 2 }, { 8, 0 } });
    old.two(22, 3).two(24, 5);
    save("import_fusion", "old-layout", old.bytes);
    t::FusionProgram fresh("murd");
    fresh.two(8, 1).two(10, 20).two(16, 3).two(18, 2).two(20, 1).two(32, 30).two(34, 2).two(36, 1).two(38, 4);
    fresh.bytes[53] = 2;
    fresh.four(136 + 4, 3);
    save("import_fusion", "new-layout", fresh.bytes);
    const std::string path = "D:\\Fusion\\Volume1\\Programs\\Piano.afp";
    save("import_fusion", "path", Bytes(path.begin(), path.end()));

    t::MotifLayout motif;
    save("import_motif", "wave-middle", t::motifFile({ { 1, 2 }, { 2, 1 } }, false, motif));
    save("import_motif", "wave-last", t::motifFile({ { 1 } }, true, motif));
}

} // namespace fuzz
