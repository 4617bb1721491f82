/*
 * Calls one generic visitor for 14 modulator families at target counts 1 to 16, 224 calls in all,
 * with the class passed as a type tag so that no modulator is constructed here. The sweep goes
 * family by family, and a new family needs its own line in the last function.
 */
#pragma once
// Every modulator class for every target count, for the tests that sweep
// them: visit(std::type_identity<M>{}) runs for each final class M.
#include "engine/modulation/arp32_step.h"
#include "engine/modulation/envelopes.h"
#include "engine/modulation/lfo.h"
#include "engine/modulation/mod_sources.h"

#include <type_traits>
#include <utility>

namespace modtest {

// The sequence runs from 0 to 15, so I + 1 gives the counts. The comma fold calls the visitor in
// rising order, on the same object.
template <template <int32_t> class Family, class Visit, int32_t... I>
void visitCounts(Visit& visit, std::integer_sequence<int32_t, I...>)
{
    static_assert(((Family<I + 1>::kTargetCount == I + 1) && ...));
    (visit(std::type_identity<Family<I + 1>>{}), ...);
}

template <template <int32_t> class Family, class Visit>
void visitFamily(Visit& visit)
{
    visitCounts<Family>(visit, std::make_integer_sequence<int32_t, 16>{});
}

template <class Visit>
void forEveryModulatorClass(Visit&& visit)
{
    visitFamily<BArp32StepWithTargets>(visit);
    visitFamily<BEnvFollowAWithTargets>(visit);
    visitFamily<BEnvelopeAHDSRWithTargets>(visit);
    visitFamily<BEnvelopeDBDWithTargets>(visit);
    visitFamily<BEnvelopeOstrelWithTargets>(visit);
    visitFamily<BExtModWithTargets>(visit);
    visitFamily<BGlideWithTargets>(visit);
    visitFamily<BLfoChaoticWithTargets>(visit);
    visitFamily<BLfoMultiWithTargets>(visit);
    visitFamily<BLfoRectangleWithTargets>(visit);
    visitFamily<BLfoSawToothWithTargets>(visit);
    visitFamily<BLfoSineWithTargets>(visit);
    visitFamily<BLfoTriangleWithTargets>(visit);
    visitFamily<BZEnvModWithTargets>(visit);
}

} // namespace modtest
