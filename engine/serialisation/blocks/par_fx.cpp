/*
 * Stores one effect slot in two steps: the details carry the effect type and the common settings,
 * the children carry the settings of the active kind alone. The type field ties the steps
 * together, since part() turns it into the sub-block that both child functions use, so details
 * must be read before children. setFilterType and acceptsDestination work on the same field
 * together with filter.type and touch no stream.
 */
#include "engine/serialisation/blocks/par_fx.h"

#include "engine/serialisation/blocks/block_versions.h"
#include "engine/serialisation/blocks/fx_type_codes.h"
#include "engine/serialisation/blocks/pool_blocks.h"
#include "engine/serialisation/chunk_ids.h"

#include <algorithm>
#include <iterator>

uint16_t BParFX::chunkId() const { return SER::ChunkId::BParFX; }
uint16_t BParFX::version() const { return SER::ChunkVersion::BParFX; }

// Inactive sub-blocks are reset as well, because they keep their settings and would otherwise
// bring back old values once the type is switched to them. A new sub-block needs a line here and a
// case in part().
void BParFX::setDefaults()
{
    type = kNone;
    classId = 0;
    outLevel = 1.0f;
    outLevelDry = 1.0f;
    runtimeValues[0] = -1.0f;
    runtimeValues[1] = -1.0f;
    bypass = false;
    outPartition = -1;
    routersOpen = false;
    resetRequest = false;
    std::fill(std::begin(panelValues), std::end(panelValues), 0);
    std::fill(std::begin(panelLevels), std::end(panelLevels), 0);
    delay.reset();
    chorus.reset();
    flanger.reset();
    phaser.reset();
    gainer.reset();
    reverb.reset();
    irc.reset();
    limiter.reset();
    compressor.reset();
    inverter.reset();
    dyx.reset();
    surroundPanner.reset();
    lofi.reset();
    shaper.reset();
    stereoSpread.reset();
    distortion.reset();
    filter.reset();
    sendLevels.reset();
    zeduzuvi.reset();
    rotator.reset();
    twang.reset();
    jump.reset();
    zaz51.reset();
    acBox.reset();
    hotSolo.reset();
    cabinet.reset();
    tape.reset();
    trans.reset();
    fbComp.reset();
    sslGEQ.reset();
    sslGBusComp.reset();
    blockVersion = SER::ChunkVersion::BParFX;
}

// The pointer leads into this block and does not follow a later change of type, so call again
// after one. A type number with no case, such as 26, gives null.
SER::BSerializable* BParFX::part()
{
    switch (type) {
    case kCompressor:
        return &compressor;
    case kLimiter:
        return &limiter;
    case kInverter:
        return &inverter;
    case kMorphFilter:
        return &dyx;
    case kSurroundPanner:
        return &surroundPanner;
    case kShaper:
        return &shaper;
    case kFilter:
        return &filter;
    case kLoFi:
        return &lofi;
    case kStereoSpread:
        return &stereoSpread;
    case kDistortion:
        return &distortion;
    case kSendLevels:
        return &sendLevels;
    case kZeduzuvi:
        return &zeduzuvi;
    case kRotator:
        return &rotator;
    case kTwang:
        return &twang;
    case kJump:
        return &jump;
    case kZaz51:
        return &zaz51;
    case kACBox:
        return &acBox;
    case kHotSolo:
        return &hotSolo;
    case kCabinet:
        return &cabinet;
    case kTape:
        return &tape;
    case kTrans:
        return &trans;
    case kFBComp:
        return &fbComp;
    case kSSLGEQ:
        return &sslGEQ;
    case kSSLGBusComp:
        return &sslGBusComp;
    case kPhaser:
        return &phaser;
    case kFlanger:
        return &flanger;
    case kChorus:
        return &chorus;
    case kReverb:
        return &reverb;
    case kDelay:
        return &delay;
    case kConvolution:
        return &irc;
    case kGainer:
        return &gainer;
    default:
        return nullptr;
    }
}

void BParFX::writeDetails(QV::GP::Stream& stream, SER::WriteContext&)
{
    const int32_t code = SER::storedEffectCode(type);
    stream.writeInt32(code);
    // The test is on the stored code rather than on type because the code is what a reader sees,
    // and after 0 it expects no further fields.
    if (code == 0)
        return;
    stream.writeBool(routersOpen);
    stream.writeInt32(classId);
    stream.writeBool(bypass);
    stream.writeFloat32(outLevel);
    stream.writeFloat32(outLevelDry);
    stream.writeInt32(outPartition);
}

void BParFX::readDetails(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    SER::acceptVersions(stored, {SER::ChunkVersion::BParFX});
    type = SER::effectTypeFromCode(stream.readInt32());
    // Set ahead of the early return so that an empty slot also records the version it was read
    // from. The remaining details of such a slot keep their earlier values.
    blockVersion = stored;
    if (type == kNone) {
        // An empty slot stores nothing more; the slot of an effect this
        // program does not know is read as empty without taking its
        // settings for the next section.
        skipRestOfSection(stream);
        return;
    }
    routersOpen = SER::readBool(stream);
    classId = stream.readInt32();
    bypass = SER::readBool(stream);
    outLevel = stream.readFloat32();
    outLevelDry = stream.readFloat32();
    outPartition = stream.readInt32();
}

void BParFX::writeChildren(QV::GP::Stream& stream, SER::WriteContext& context)
{
    if (SER::BSerializable* active = part())
        SER::writeObjectChunk(stream, *active, context);
}

void BParFX::readChildren(QV::GP::Stream& stream, uint16_t, SER::ReadContext& context)
{
    // Without a sub-block the section must still be consumed, or the next object would start in
    // its leftover bytes.
    if (SER::BSerializable* active = part())
        SER::readObjectChunk(stream, *active, context);
    else
        skipRestOfSection(stream);
}

BParFX* BParFX::allocateArray(BPoolMem* pool, size_t count) noexcept
{
    return allocateBlockArray<BParFX>(pool, count);
}

void BParFX::freeArray(BPoolMem* pool, BParFX* first, size_t count) noexcept
{
    freeBlockArray(pool, first, count);
}

BParFX* resetEffectSlot(std::span<BParFX*> slots, int index, BPoolMem* pool) noexcept
{
    return resetBlockSlot(slots, index, pool);
}

// Going to the G-EQ leaves the filter sub-block untouched and coming back changes only
// filter.type, so the old cutoff is there again. From kFilter with type 40, code 91 gives kSSLGEQ
// and true; code 41 then gives kFilter with type 41 and true. False does not mean that nothing
// changed: code 91 on a G-EQ returns false but replaces sslGEQ with a fresh one.
bool BParFX::setFilterType(int32_t code) noexcept
{
    constexpr int32_t kGraphicEqCode = 91;
    if (type == kFilter) {
        if (code <= 89) {
            filter.type = code;
            return true;
        }
        if (code != kGraphicEqCode)
            return false;
        sslGEQ = BParFXSSLGEQ();
        type = kSSLGEQ;
        return true;
    }
    if (type == kSSLGEQ) {
        if (code > 90) {
            sslGEQ = BParFXSSLGEQ();
            return false;
        }
        type = kFilter;
        filter.type = code;
        return true;
    }
    return false;
}

// The ranges do not overlap and each test returns for its whole range, so one test decides a
// destination. Numbers in the gaps, such as 30 or 40, reach the final false.
bool BParFX::acceptsDestination(int32_t destination) const noexcept
{
    const auto in = [destination](int32_t low, int32_t high) { return destination >= low && destination <= high; };
    const int32_t filterType = filter.type;
    // filter.type keeps its value while another effect is active. Without this check a distortion
    // slot with a leftover type 19 would accept destination 42.
    const bool isFilter = type == kFilter;
    // The formant filters (66, 67) take talk, size and sharp (27 .. 29) in
    // place of the cutoff and resonance the other filters of types 2 .. 83
    // take; the parallel and serial state-variable pairs (57 .. 59) take a
    // bandwidth (26) besides. Refusing them dropped those modulations on
    // every read.
    const bool formant = filterType == 66 || filterType == 67;
    if (in(24, 25))
        return isFilter && filterType >= 2 && filterType <= 83 && !formant;
    if (destination == 26)
        return isFilter && filterType >= 57 && filterType <= 59;
    if (in(27, 29))
        return isFilter && formant;
    // The next three ranges add one band each: type 86 takes 31 to 33, type 87 takes 31 to 36 and
    // type 88 takes 31 to 39. Destination 38 is therefore refused for type 87.
    if (in(31, 33))
        return isFilter && filterType >= 86 && filterType <= 88;
    if (in(34, 36))
        return isFilter && filterType >= 87 && filterType <= 88;
    if (in(37, 39))
        return isFilter && filterType == 88;
    if (in(42, 44))
        return isFilter && filterType == 19;
    if (in(47, 48))
        return isFilter && filterType == 82;
    if (destination == 52)
        return type == kDistortion;
    if (in(55, 56))
        return type == kMorphFilter;
    if (in(59, 60))
        return type == kZeduzuvi;
    if (in(63, 72))
        return type == kSSLGEQ;
    if (in(75, 77))
        return type == kTape;
    if (destination == 80)
        return type == kStereoSpread;
    if (destination == 83)
        return type == kShaper;
    if (in(86, 88))
        return type == kLoFi;
    if (in(91, 94))
        return type == kSurroundPanner;
    if (in(97, 121))
        return type == kSendLevels;
    return false;
}
