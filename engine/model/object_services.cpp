/*
 * Turns class ids into effect objects and parameter blocks into the settings of modulators and
 * effects. For an effect, createEffect splits the id, effectCreator and the filter pickers choose
 * a creator function, and the slot is touched only once a creator is found; applyBlock then hands
 * the block to one function per effect family. Modulators have a full route that replaces the
 * targets and a direct one that changes intensities alone, meant for blocks that
 * acceptsWithoutRebuild has approved. Two objects that live as long as the program serve as the
 * defaults.
 */
#include "engine/model/object_services.h"

#include "engine/modulation/modulator_order.h"

#include "engine/effects/effect_basic.h"
#include "engine/effects/effect_character_parameters.h"
#include "engine/effects/effect_core_effects.h"
#include "engine/model/engine.h"
#include "engine/modulation/modulator_parameters.h"
#include "engine/modulation/target_program_text.h"
#include "engine/effects/effect_distortion.h"
#include "engine/effects/amps/amp_parameters.h"
#include "engine/effects/amps/effect_acbox.h"
#include "engine/effects/amps/effect_hotsolo.h"
#include "engine/effects/amps/effect_jump.h"
#include "engine/effects/amps/effect_zaz51.h"
#include "engine/effects/effect_dyx.h"
#include "engine/effects/effect_irc.h"
#include "engine/effects/effect_modulation.h"
#include "engine/effects/effect_reverb.h"
#include "engine/effects/effect_spatial.h"
#include "engine/effects/effect_time_parameters.h"
#include "engine/filters/filter_dsp_core.h"
#include "engine/filters/filter_eq.h"
#include "engine/filters/filter_poles.h"
#include "engine/filters/filter_services.h"
#include "engine/filters/filter_special.h"
#include "engine/model/group.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/modulation/cont_mod.h"
#include "engine/modulation/modulator_order.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/serialisation/blocks/par_mod_base.h"
#include "engine/sourcemodes/source_mode_factory.h"

#include <algorithm>
#include <memory>

// --- Modulators --------------------------------------------------------------

void BModulatorServices::applyParameterBlock(
    BContMod& object, const BParModBase& block, bool internal) noexcept
{
    object.setTargets(block.targets, std::min(block.targetCount, BParModBase::kMaxTargets));
    // The cast is valid only when the caller passes internal for a block that really is a
    // BParInternalMod. For other blocks bypassed keeps its value.
    if (internal)
        object.bypassed = static_cast<const BParInternalMod&>(block).bypass ? 1 : 0;
    object.refresh = 1;
}

bool BModulatorServices::acceptsWithoutRebuild(
    const BContMod& object, const BParModBase& block) const noexcept
{
    auto& mod = const_cast<BContMod&>(object);
    // The count is clamped as in applyParameterBlockDirect before it is compared, so a stored
    // count above kMaxTargets counts as kMaxTargets and a negative one as 0.
    return std::clamp(block.targetCount, 0, BParModBase::kMaxTargets) == mod.targetCount()
        && mod.targetsMatch(block.targets);
}

void BModulatorServices::applyParameterBlockDirect(BContMod& object, const BParModBase& block) noexcept
{
    // Neither the refresh mark nor the bypass switch is touched on this route; a changed bypass
    // has to come through applyParameterBlock or applyTypeParameters.
    object.setIntensities(block.targets, std::clamp(block.targetCount, 0, BParModBase::kMaxTargets));
}

void BModulatorServices::applyTypeParameters(BContMod& object, const BParInternalMod& block, const BGroup& group)
{
    object.bypassed = block.bypass ? 1 : 0;
    // A group without an engine is given 120 beats per minute, so the parameters that depend on
    // tempo still have a value to convert with.
    const BEngine* engine = group.engine();
    applyModulatorParameters(object, block, engine ? engine->tempo() : 120.0f);
}

std::string BModulatorServices::defaultFormula(const BGroup& group, int32_t slot, int32_t target, bool bipolar)
{
    return generateTargetProgramText(group, slot, target, bipolar);
}

void BModulatorServices::setTargetFormula(BContMod& object, int32_t index, const std::string& text)
{
    BContModTarget* target = object.target(index);
    // An index that names no target is ignored, and the text is then not compiled at all.
    if (!target)
        return;
    // The new program is compiled and started inside its own holder and handed over whole, so the
    // target keeps its previous program until adoptProgram is called.
    auto holder = std::make_unique<BContModProgram>();
    ModProgram& program = holder->program;
    // A text that does not compile leaves the program empty: it runs
    // nothing (the compile reported why).
    program.compileFresh(text.c_str());
    program.start();
    // The engine pointer is carried over from the program being replaced, so it has to be read
    // before adoptProgram. It is null when the target had no program.
    holder->engine = target->program() ? target->program()->engine : nullptr;
    target->adoptProgram(std::move(holder));
}

void BModulatorServices::resetRunningState(BContMod& object) noexcept
{
    object.blockCounter = 0;
    object.tickOvershoot = 0;
    std::fill(std::begin(object.passStamps), std::end(object.passStamps), 0);
}

// The leading :: in the body selects the free function. Without it, name lookup would stop at this
// member, which takes one argument, and the call would not compile.
void BModulatorServices::orderGroupModulators(BGroup& group) noexcept
{
    ::orderGroupModulators(group, true);
}

bool BModulatorServices::createSourceMode(BSoundObjSlot& slot, int32_t classId) noexcept
{
    return createSourceModeObject(slot, classId);
}

void BModulatorServices::applySourceModeBlock(BSoundObj& object, const BParSrcMode& block, const BGroup& group)
{
    pushGroupSourceModeParameters(object, block, group);
}

// --- Effects -------------------------------------------------------------------

namespace {

using EffectCreator = void (*)(BSoundObjSlot&) noexcept;

// Wraps the slot's templated create as a plain function, so that the pickers below can return the
// choice of a class as a pointer without building anything. A null pointer stands for no class.
template <class T> void make(BSoundObjSlot& slot) noexcept
{
    slot.create<T>();
}

// Group XMT filters by channel count: 0 and 1 one slot, 11 the twelve-slot
// class, above 16 none.
template <int32_t N = 1> EffectCreator dyxCreator(int32_t channels) noexcept
{
    // The recursion runs at compile time: each instantiation tests its own N and passes the count
    // on to N + 1, until N = 17 ends the chain with null.
    if constexpr (N > 16) {
        return nullptr;
    } else {
        // Negative counts also land here and get the one-slot class.
        if (N == 1 && channels <= 1)
            return make<BEffectDYX<1>>;
        // For 11 channels, N = 1 to 10 do not match, N = 11 has no test of its own and passes on,
        // and N = 12 takes both 11 and 12. BEffectDYX<11> is therefore not instantiated here.
        if constexpr (N == 12) {
            if (channels == 11 || channels == 12)
                return make<BEffectDYX<12>>;
        } else if constexpr (N != 11) {
            if (channels == N)
                return make<BEffectDYX<N>>;
        }
        return dyxCreator<N + 1>(channels);
    }
}

// The DSP-core filter families by their runs of types; null between them.
EffectCreator coreFilterCreator(int32_t filterType) noexcept
{
    // Both bounds are inclusive and the runs below do not overlap, so the order of the tests does
    // not affect the result. Type 33 still gives BFilterLadder, while 34 and 35 fall through to
    // null.
    const auto in = [filterType](int32_t first, int32_t last) { return filterType >= first && filterType <= last; };
    if (in(22, 33))
        return make<BFilterLadder>;
    if (in(36, 37))
        return make<BFilterSV1>;
    if (in(40, 42))
        return make<BFilterSV2>;
    if (in(45, 48))
        return make<BFilterSV4>;
    if (in(51, 54))
        return make<BFilterSV6>;
    if (in(57, 59))
        return make<BFilterMultiSV>;
    if (in(62, 63))
        return make<BFilterDaft>;
    if (in(66, 67))
        return make<BFilterFormant>;
    if (in(70, 78))
        return make<BFilterDJ>;
    return nullptr;
}

EffectCreator filterCreator(int32_t filterType) noexcept
{
    switch (filterType) {
    case 2:
        return make<BFilter1PoleLP>;
    case 3:
        return make<BFilter1PoleHP>;
    case 4:
        return make<BFilter2PoleBP>;
    case 6:
        return make<BFilter2PoleLP>;
    case 7:
        return make<BFilter2PoleHP>;
    case 8:
        return make<BFilter4PoleLP>;
    case 9:
        return make<BFilter4PoleHP>;
    case 10:
        return make<BFilter4PoleBP>;
    case 11:
        return make<BFilter4PoleBR>;
    case 12:
        return make<BFilter6PoleLP>;
    case 13:
        return make<BFilterPhaser>;
    case 14:
        return make<BFilterVowelA>;
    case 15:
        return make<BFilterVowelB>;
    case 16:
        return make<BFilterVelkor>;
    case 17:
        return make<BFilterLadder_legacy>;
    case 19:
        return make<BFilterVersatile>;
    case 82:
        return make<BFilterSimpleLPHP>;
    case 86:
        return make<BEQ1Band>;
    case 87:
        return make<BEQ2Band>;
    case 88:
        return make<BEQ3Band>;
    // Types without a case of their own are tried against the runs of the core filters. A type in
    // neither place, such as 5 or 18, ends as null.
    default:
        return coreFilterCreator(filterType);
    }
}

EffectCreator effectCreator(
    int32_t type, int32_t filterType, BEffectOwner owner, int32_t groupChannels) noexcept
{
    // The test relies on the numeric order of the BParFX types: renumbering them, or placing a new
    // one between kPhaser and kGainer, changes what a send position accepts. It comes before the
    // switch because the switch would serve some of the rejected types.
    if (owner == BEffectOwner::send && (type < BParFX::kPhaser || type > BParFX::kGainer))
        return nullptr;
    switch (type) {
    case BParFX::kCompressor:
        return make<BEffectCompressor>;
    case BParFX::kLimiter:
        return make<BEffectLimiter>;
    case BParFX::kInverter:
        return make<BEffectInverter>;
    case BParFX::kMorphFilter:
        return owner == BEffectOwner::group ? dyxCreator(groupChannels) : nullptr;
    case BParFX::kSurroundPanner:
        return make<BEffectSurroundPanner>;
    case BParFX::kShaper:
        return make<BEffectShaper>;
    case BParFX::kFilter:
        return filterCreator(filterType);
    case BParFX::kLoFi:
        return make<BEffectLoFi>;
    case BParFX::kStereoSpread:
        return make<BEffectStereo>;
    case BParFX::kDistortion:
        return make<BEffectDist>;
    case BParFX::kSendLevels:
        return make<BEffectSends>;
    case BParFX::kZeduzuvi:
        return make<BEffectZeduzuvi>;
    case BParFX::kRotator:
        return make<BEffectRotator>;
    case BParFX::kTwang:
        return make<BEffectTwang>;
    case BParFX::kCabinet:
        return make<BEffectCabinet>;
    case BParFX::kACBox:
        return make<BEffectACBox>;
    case BParFX::kJump:
        return make<BEffectJump>;
    case BParFX::kZaz51:
        return make<BEffectZaz51>;
    case BParFX::kHotSolo:
        return make<BEffectHotSolo>;
    // From here to kGainer a group position gets null, so createEffect returns false and leaves
    // the group's slot as it was.
    case BParFX::kPhaser:
        return owner == BEffectOwner::group ? nullptr : make<BEffectPhaser>;
    case BParFX::kFlanger:
        return owner == BEffectOwner::group ? nullptr : make<BEffectFlanger>;
    case BParFX::kChorus:
        return owner == BEffectOwner::group ? nullptr : make<BEffectChorus>;
    case BParFX::kReverb:
        return owner == BEffectOwner::group ? nullptr : make<BEffectReverb>;
    case BParFX::kDelay:
        return owner == BEffectOwner::group ? nullptr : make<BEffectDelay>;
    case BParFX::kGainer:
        return owner == BEffectOwner::group ? nullptr : make<BEffectGainer>;
    case BParFX::kTrans:
        return make<BEffectTrans>;
    case BParFX::kFBComp:
        // A bus can feed a side chain; groups and strips cannot.
        return owner == BEffectOwner::bus ? make<BEffectFBCompSC> : make<BEffectFBComp>;
    case BParFX::kSSLGEQ:
        return make<BEffectSSLGEQ>;
    case BParFX::kSSLGBusComp:
        return owner == BEffectOwner::bus ? make<BEffectSSLGBusCompSC> : make<BEffectSSLGBusComp>;
    case BParFX::kConvolution:
        return owner == BEffectOwner::group ? nullptr : make<BEffectIRC>;
    case BParFX::kTape:
        return make<BEffectTape>;
    default:
        // Jump, Zaz51, HotSolo and Holvik come with their effects.
        return nullptr;
    }
}

} // namespace

bool BEffectServices::createEffect(
    BSoundObjSlot& slot, int32_t classId, BEffectOwner owner, int32_t groupChannels) noexcept
{
    // Bits 16 to 23 of the id hold the family, bits 8 to 15 the type and bits 0 to 7 the subtype;
    // higher bits are ignored. The id 0x040A02 thus splits into family 4, type 10 and subtype 2.
    // effectCreator uses the subtype only for kFilter.
    if (((classId >> 16) & 0xFF) != 4)
        return false;
    const EffectCreator create = effectCreator((classId >> 8) & 0xFF, classId & 0xFF, owner, groupChannels);
    if (!create)
        return false;
    create(slot);
    // A core filter's mode follows its type, the subtype of the class id.
    if (auto* core = dynamic_cast<BFilterBase_IDSPCore*>(slot.object))
        core->setFilterType(classId & 0xFF);
    // A dynamic_cast of a null pointer gives null, so this cast and the one before it are skipped
    // when create left the slot empty. The mode is read once, as the object is built; switching it
    // later does not reach compressors that already exist.
    if (auto* fb = dynamic_cast<BEffectFBCompBase*>(slot.object))
        fb->macroMode = drumProductMode() ? 1 : 0;
    return slot.object != nullptr;
}

// Convolution settings are taken only when the object is a BEffectIRC and the block's type is
// kConvolution, so a block of another type leaves them as they are.
void BEffectServices::applyBlock(BEffectBase& object, const BParFX& block, float tempo) noexcept
{
    object.bypassed = block.bypass ? 1 : 0;
    object.setOutputGain(block.outLevel);
    object.dryLevel = block.outLevelDry;
    object.sendOutputPartition = block.outPartition;
    // The family functions are not chosen by type here: each is called for every object and block,
    // and has to find out for itself whether they concern it.
    applyBasicEffectParameters(object, block);
    applyCharacterEffectParameters(object, block);
    applyCoreEffectParameters(object, block);
    applyAmpParameters(object, block);
    applyTimeEffectParameters(object, block, tempo);
    applyMorphParameters(object, block);
    // The convolution prepares a new engine when the impulse's shaping changed.
    if (auto* irc = dynamic_cast<BEffectIRC*>(&object); irc && block.type == BParFX::kConvolution)
        irc->setParameters(block.irc);
    object.parametersChanged = 1;
    applyFilterBlock(object, block);
}

namespace {
// Made with the program, not on first use: the first use may come on the
// audio thread, where registering the object's destructor for exit would
// allocate.
BModulatorServices gDefaultModulatorServices;
BEffectServices gDefaultEffectServices;
} // namespace

BModulatorServices& defaultModulatorServices() noexcept { return gDefaultModulatorServices; }

// Every caller gets the same object, so setDrumProductMode on it applies to all engines that fall
// back on the defaults.
BEffectServices& defaultEffectServices() noexcept { return gDefaultEffectServices; }

bool effectHasSecondary(int32_t type) noexcept
{
    // Any other number gives true, even one for which effectCreator builds nothing, so the answer
    // does not show that the type exists.
    return type != BParFX::kSurroundPanner && type != BParFX::kConvolution;
}
