// The surround panner of a text patch: its speaker and source tables, its
// settings, the built-in speaker layout it names and the conversions of
// older versions.

#include "engine/patchio/textpatch/z2_effect_readers.h"

#include "engine/patchio/textpatch/z2_value_reader.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/speaker_setups.h"

#include <string>
#include <vector>

namespace SER {

namespace {

// Before this version the offsets were half their present scale and the LFE
// volume a linear gain.
constexpr uint16_t kPannerCurrentScales = 0x70;
constexpr int32_t kLfeVolumeTag = 199;

constexpr TextWord kVolumeAlgorithms[] = {
    {"volume_algorithm_const_power", 0},
    {"volume_algorithm_sinusoid", 1},
    {"volume_algorithm_logarithmic", 2},
};

// The four keys of each entry of a point table, "<prefix>_NN_<field>".
struct PointKeys {
    std::vector<std::string> x, y, flags, role;

    explicit PointKeys(const std::string& prefix)
        : x(formatIndexedKeys((prefix + "_%02d_x").c_str(), SurroundPointList::kCapacity)),
          y(formatIndexedKeys((prefix + "_%02d_y").c_str(), SurroundPointList::kCapacity)),
          flags(formatIndexedKeys((prefix + "_%02d_flags").c_str(), SurroundPointList::kCapacity)),
          role(formatIndexedKeys((prefix + "_%02d_role").c_str(), SurroundPointList::kCapacity))
    {
    }
};

// Tests the entry under the cursor against each point's keys in turn (x, y,
// flags, role, then the next point). Flags and role are one byte: whichever
// comes later in the list wins.
void readPoints(TextKeyReader& r, const PointKeys& keys, SurroundPointList& list)
{
    for (size_t n = 0; n < size_t(SurroundPointList::kCapacity); ++n) {
        SurroundPoint& point = list.points[n];
        r.readReal(keys.x[n].c_str(), point.x);
        r.readReal(keys.y[n].c_str(), point.y);
        r.readInt(keys.flags[n].c_str(), point.flags);
        r.readInt(keys.role[n].c_str(), point.flags);
    }
}

// A count the panner's tables can hold; any other keeps the list's own, as
// the binary record refuses it.
void readCount(TextKeyReader& r, const char* key, SurroundPointList& list)
{
    int32_t count = 0;
    if (r.readInt(key, count) && count >= 0 && count <= SurroundPointList::kCapacity)
        list.count = count;
}

} // namespace

int32_t readTextSurroundPanner(BParFXSurroundPanner& part, const TextPatchAttributeList& list)
{
    static const PointKeys speakerKeys("spk");
    static const PointKeys sourceKeys("src");

    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        readPoints(r, speakerKeys, part.speakers);
        readPoints(r, sourceKeys, part.sources);
        readCount(r, "numSpk", part.speakers);
        readCount(r, "numSrc", part.sources);
        r.readReal("lfeXOverFreq", part.lfeXOverFreq);
        r.readReal("lfeVolume", part.lfeVolume);
        r.readReal("size", part.size);
        r.readReal("divergence", part.divergence);
        r.readReal("amountAir", part.amountAir);
        r.readReal("amountDelay", part.amountDelay);
        r.readReal("amountDoppler", part.amountDoppler);
        if (r.readWord("volumeAlgorithm", kVolumeAlgorithms, part.volumeAlgorithm))
            return; // ends the pass
        r.readBool("useSpeakerDelays", part.useSpeakerDelays);
        r.readBool("useAirAbsorption", part.useAirAbsorption);
        r.readBool("useDopplerEffect", part.useDopplerEffect);
        r.readReal("offsetDistance", part.offsetDistance);
        r.readReal("offsetAzimuth", part.offsetAzimuth);
        r.readReal("offsetX", part.offsetX);
        r.readReal("offsetY", part.offsetY);
        r.readInt("presetSpeakerSetup", part.presetSpeakerSetup);
    });

    // A built-in layout replaces the speakers it has and the count; an
    // unknown one leaves the table the text gave.
    applySpeakerPreset(part.speakers, part.presetSpeakerSetup);

    if (part.blockVersion < kPannerCurrentScales) {
        part.offsetDistance *= 2.0f;
        part.offsetX *= 2.0f;
        part.offsetY *= 2.0f;
        part.lfeVolume = decibelsFromTextGain(part.lfeVolume, kLfeVolumeTag, false);
    }
    return count;
}

} // namespace SER
