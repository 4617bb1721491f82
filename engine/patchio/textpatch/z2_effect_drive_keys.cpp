// The amplifier, distortion and lo-fi effects of a text patch: cabinet,
// distortion, lo-fi, saturation (shaper), Zeduzuvi and twang.

#include "engine/patchio/textpatch/z2_effect_readers.h"

#include "engine/patchio/textpatch/z2_value_reader.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <algorithm>

namespace SER {

namespace {

// Before this version the shape amount was half its present scale.
constexpr uint16_t kShapeAtFullScale = 0x70;

constexpr TextWord kDistortionModels[] = {
    {"transistor", BParFXDistortion::kTransistor},
    {"tube", BParFXDistortion::kTube},
};

} // namespace

int32_t readTextCabinet(BParFXCabinet& part, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        r.readReal("size", part.size);
        r.readReal("air", part.air);
        r.readReal("treble", part.treble);
        r.readReal("bass", part.bass);
        r.readInt("cabinetType", part.cabinetType);
    });
    // The cabinet type indexes the effect's table of cabinets: held to the
    // ones there are, as the binary record does.
    part.cabinetType = std::clamp(part.cabinetType, int32_t(0), BParFXCabinet::kLastCabinet);
    return count;
}

int32_t readTextDistortion(BParFXDistortion& part, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        r.readWord("type", kDistortionModels, part.type);
        r.readReal("drive", part.drive);
        r.readReal("damping", part.damping);
    });
}

int32_t readTextLoFi(BParFXLoFi& part, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        r.readReal("bits", part.bits);
        r.readReal("downSample", part.downSample);
        r.readBool("shIsInteger", part.shIsInteger);
        r.readReal("noiseLevel", part.noiseLevel);
        r.readReal("noiseColor", part.noiseColor);
    });
}

int32_t readTextShaper(BParFXShaper& part, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        r.readReal("shape", part.shape);
        r.readInt("type", part.type);
    });
    if (part.blockVersion < kShapeAtFullScale)
        part.shape *= 2.0f;
    return count;
}

int32_t readTextZeduzuvi(BParFXZeduzuvi& part, const TextPatchAttributeList& list)
{
    TextKeyReader reader(list);
    return reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        r.readReal("tone", part.tone);
        r.readReal("drive", part.drive);
        r.readReal("bass", part.bass);
        // A number here, unlike the twang's switch of the same name: "yes"
        // reads as 0.
        r.readReal("bright", part.bright);
        r.readReal("mix", part.mix);
    });
}

int32_t readTextTwang(BParFXTwang& part, const TextPatchAttributeList& list)
{
    bool polyphonic = false;
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        r.readVersion("version", part.blockVersion);
        r.readReal("volume", part.volume);
        r.readReal("treble", part.treble);
        r.readReal("mid", part.mid);
        r.readReal("bass", part.bass);
        r.readBool("bright", part.bright);
        r.readBool("polyphonic", polyphonic);
    });
    part.monophonic = !polyphonic;
    return count;
}

} // namespace SER
