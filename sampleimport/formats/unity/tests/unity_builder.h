#pragma once
// Unity DS-1 programs and banks built from their element layout, for the
// walker's tests and the fuzz seeds. Every number is big-endian; each
// builder records where it put the elements the walker is asked for.

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace morvex::test {

class UnityBytes {
public:
    std::vector<uint8_t> bytes;

    int64_t size() const { return static_cast<int64_t>(bytes.size()); }
    void tag(const std::string& text)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[i]) : 0);
    }
    void four(int64_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
    void zeros(int64_t count) { bytes.insert(bytes.end(), static_cast<size_t>(count), 0); }
    // A length, then that many bytes (padded to even).
    void counted(const std::string& text)
    {
        four(static_cast<int64_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        if (text.size() % 2 != 0)
            bytes.push_back(0);
    }
    void putFour(int64_t at, int64_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<size_t>(at + i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
    void append(const std::vector<uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
};

// Where the walker should find each element of a program, relative to its
// start.
struct UnityProgramLayout {
    int64_t osc1 = 0, osc2 = 0, block1 = 0, block2 = 0, end = 0;
    std::vector<int64_t> entries, modulators, effects, second, multisamples;
};

struct UnityZone {
    int32_t sample = 0;
};

inline int unityModLength(const std::string& tag, int version)
{
    if (tag == "enve")
        return 56;
    if (tag == "LFO")
        return version == 1 ? 46 : 54;
    return 30; // "rand", "ramp"
}

// A multisample record: tag, counted name, 10 (version 1) or 14 more bytes
// of which the last 4 are the zone list's tag, the zone count, and the
// zones: a counted name at 8 and the sample number behind it.
inline void unityMultisample(UnityBytes& out, const std::vector<UnityZone>& zones, int version)
{
    out.tag("msam");
    out.counted("Keys");
    out.zeros(version == 1 ? 6 : 10);
    out.tag("list");
    out.four(static_cast<int64_t>(zones.size()));
    for (const UnityZone& zone : zones) {
        out.tag("zone");
        out.zeros(4);
        out.counted("z1");
        out.four(zone.sample);
        out.zeros((version == 1 ? 72 : 80) - 16);
    }
}

// A program: "prog" and its name, the fixed block, the oscillators, the
// two 53-byte blocks, `entries` matrix rows of 16 bytes (filled by the
// caller through the layout), the modulators and both effect lists. Every
// effect of the first list sets its byte 6 to 1 so that it is its nominal
// length long. Multisamples of a program file follow when given.
inline std::vector<uint8_t> unityProgram(const std::string& name, int version, int entries,
                                         const std::vector<std::string>& modulators,
                                         const std::vector<std::string>& effects,
                                         const std::vector<std::string>& second, UnityProgramLayout& layout,
                                         const std::vector<std::vector<UnityZone>>& multisamples = {})
{
    const auto effectLength = [](const std::string& t) {
        if (t == "pare")
            return 32;
        if (t == "shel" || t == "dist" || t == "refl")
            return 40;
        if (t == "mtch")
            return 80;
        if (t == "pitc")
            return 28;
        if (t == "idel")
            return 54;
        if (t == "degr")
            return 24;
        if (t == "gdel")
            return 60;
        return 48;
    };
    const int s = version == 1 ? 56 : 64;
    UnityBytes out;
    out.tag("prog");
    out.counted(name);
    out.zeros(version == 1 ? 56 : version == 3 ? 592 : 596);
    out.counted("par");
    out.zeros(8);
    layout.osc1 = out.size();
    out.zeros(4);
    out.counted("w1");
    out.counted("x");
    out.zeros(s);
    layout.osc2 = out.size();
    out.zeros(4);
    out.counted("w2");
    out.counted("");
    out.zeros(s + 8);
    layout.block1 = out.size();
    out.zeros(53);
    layout.block2 = out.size();
    out.zeros(53);
    out.tag("list");
    out.four(entries);
    for (int k = 0; k < entries; ++k) {
        layout.entries.push_back(out.size());
        out.zeros(16);
    }
    out.tag("list");
    out.four(static_cast<int64_t>(modulators.size()));
    for (const std::string& m : modulators) {
        layout.modulators.push_back(out.size());
        out.tag(m);
        out.zeros(unityModLength(m, version) - 4);
    }
    out.tag("list");
    out.four(static_cast<int64_t>(effects.size()));
    for (const std::string& e : effects) {
        layout.effects.push_back(out.size());
        out.tag(e);
        out.zeros(effectLength(e) - 4);
        out.bytes[static_cast<size_t>(layout.effects.back() + 6)] = 1;
    }
    out.tag("list");
    out.four(static_cast<int64_t>(second.size()));
    for (const std::string& e : second) {
        layout.second.push_back(out.size());
        out.tag(e);
        out.zeros((e == "reve" ? 40 : effectLength(e)) - 4);
    }
    layout.end = out.size();
    if (!multisamples.empty()) {
        // Behind the program: 4 bytes and the multisample count, then the
        // records.
        out.zeros(4);
        out.four(static_cast<int64_t>(multisamples.size()));
        for (const std::vector<UnityZone>& zones : multisamples) {
            layout.multisamples.push_back(out.size());
            unityMultisample(out, zones, version);
        }
    }
    return out.bytes;
}

// Where the walker should find the parts of a bank file.
struct UnityBankLayout {
    std::vector<int64_t> programs, multisamples, samples;
    int64_t programsEnd = 0;
};

// A bank: its file tag, the stored version and two header elements, the
// program list, then the multisample list and the sample list (samples of
// `frames` frames each).
inline std::vector<uint8_t> unityBank(const std::string& fileTag, int storedVersion, bool ewbr,
                                      const std::vector<std::string>& programNames,
                                      const std::vector<std::vector<UnityZone>>& multisamples,
                                      const std::vector<int32_t>& sampleFrames, UnityBankLayout& layout)
{
    const int version = storedVersion == 1 ? 1 : ewbr ? 2 : storedVersion == 3 ? 4 : 3;
    UnityBytes out;
    out.tag(fileTag);
    out.four(storedVersion);
    out.zeros(4);
    if (storedVersion == 1) {
        out.zeros(6); // the program list starts at 18
    } else {
        out.tag(ewbr ? "EWBR" : "head");
        out.counted("abc");
        out.tag("info");
        out.four(2);
        out.zeros(10 + 2);
    }
    out.tag("list");
    out.four(static_cast<int64_t>(programNames.size()));
    for (const std::string& name : programNames) {
        layout.programs.push_back(out.size());
        UnityProgramLayout ignored;
        out.append(unityProgram(name, version, 1, { "enve", "LFO" }, { "comp" }, { "reve" }, ignored));
    }
    layout.programsEnd = out.size();
    out.zeros(8);
    out.tag("list");
    out.four(static_cast<int64_t>(multisamples.size()));
    for (const std::vector<UnityZone>& zones : multisamples) {
        layout.multisamples.push_back(out.size());
        unityMultisample(out, zones, version);
    }
    out.zeros(8);
    out.tag("list");
    out.four(static_cast<int64_t>(sampleFrames.size()));
    for (int32_t frames : sampleFrames) {
        layout.samples.push_back(out.size());
        out.tag("samp");
        out.counted("s1");
        out.zeros(20);
        out.four(frames);
        out.zeros(4);
        out.four(1);
        out.zeros(2 * static_cast<int64_t>(frames) + (version == 1 ? 58 : 70) - 32);
    }
    return out.bytes;
}

// A sample record as the sample extraction reads it: "samp", the counted
// name (B = 8 + its length, even), the rate as a 64-bit float at B, the root
// key at B + 10, channels, bits, frames, loop start and loop end from B + 20,
// the data from B + 70.
struct UnitySampleSpec {
    std::string name;
    double rate = 44100.0;
    int rootKey = 60;
    int channels = 1;
    int bits = 16;
    int frames = 40;
    int loopStart = 0;
    int loopEnd = 0;
};

inline void unitySampleRecord(UnityBytes& out, const UnitySampleSpec& s, const std::vector<uint8_t>& data)
{
    out.tag("samp");
    out.counted(s.name);
    const auto rate = std::bit_cast<uint64_t>(s.rate);
    out.four(static_cast<int64_t>(rate >> 32));
    out.four(static_cast<int64_t>(rate & 0xFFFFFFFF));
    out.zeros(2);
    out.bytes.push_back(static_cast<uint8_t>(s.rootKey));
    out.zeros(9);
    for (int v : { s.channels, s.bits, s.frames, s.loopStart, s.loopEnd })
        out.four(v);
    out.zeros(30);
    out.append(data);
}

} // namespace morvex::test
