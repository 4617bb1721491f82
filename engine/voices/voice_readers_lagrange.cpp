// The 4-point Lagrange reader and its kernel (sample_frame_readers.h).
//
// The reader works in chunks of up to eight output frames. The play
// positions of a chunk are computed, not summed: at a constant pitch frame k
// of the call sits at fraction + k × ratio (in double) past the call's first
// frame, so fast and slow chunks, streamed windows and memory windows all
// see the same positions; a per-frame pitch sums its steps in double (a
// prefix sum per chunk, the same in the dry run). The weights are computed
// four or eight at a time from the fractions and go straight into the
// multiply-adds. A chunk whose taps all lie in one window
// and need no wrap reads them from the window; any other chunk gathers its
// taps one by one (wrapped, or silent outside the sample) and runs through
// the same arithmetic, so the split never shows in the output.
//
// Routes: the portable one (vector switch off), SSE2 (bit-identical to the
// portable one) and AVX2 with FMA (chosen at start where the processor and
// the system offer it; fused multiply-adds, so its bits differ from the
// others' in the last place).

#include "engine/model/sample.h"
#include "engine/render/buffer_mixing.h"
#include "engine/render/render_context.h"
#include "engine/voices/sample_frame_readers.h"
#include "engine/voices/voice_window_fill.h"
#include "voice.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <type_traits>

namespace {

constexpr int32_t kLanes = 8;
// The most frames a chunk's taps may span to be joined across a window seam
// (ratios up to about 8).
constexpr int32_t kSeamFrames = 64;
// A loop this short (its frames with the one before and the two after it)
// is read from one copy of it, wrapped as the span wraps it, by a call of
// one or two channels.
constexpr int32_t kLoopRowFrames = LoopFrameCopy::kFrames;
// The frames from which copyHeldFrames calls the library's copy.
constexpr int32_t kLongHeldCopy = 32;
constexpr int32_t kLoopRowChannels = LoopFrameCopy::kChannels;

// The positions of one chunk: per lane the whole frame relative to the
// call's first frame and the fraction past it.
struct ChunkPositions {
    alignas(32) int32_t whole[kLanes];
    alignas(32) float fraction[kLanes];
};

// Lanes h .. h + 3 at positions p01, p23 (not negative): whole frame
// (truncated) and fraction.
void storePositions(__m128d p01, __m128d p23, int32_t h, ChunkPositions& p) noexcept
{
    const __m128i e01 = _mm_cvttpd_epi32(p01);
    const __m128i e23 = _mm_cvttpd_epi32(p23);
    const __m128d x01 = _mm_sub_pd(p01, _mm_cvtepi32_pd(e01));
    const __m128d x23 = _mm_sub_pd(p23, _mm_cvtepi32_pd(e23));
    _mm_store_si128(reinterpret_cast<__m128i*>(p.whole + h), _mm_unpacklo_epi64(e01, e23));
    _mm_store_ps(p.fraction + h, _mm_movelh_ps(_mm_cvtpd_ps(x01), _mm_cvtpd_ps(x23)));
}

// Lanes k0 .. k0 + 7 at readPosition(x0, ratio, k), which must not be
// negative.
void constantPositions(double x0, double ratio, int32_t k0, ChunkPositions& p) noexcept
{
    // Every route computes these the same way (SSE2 in double, no fused
    // multiply-add), so the routes differ only in the interpolation.
    const __m128d r = _mm_set1_pd(ratio);
    const __m128d start = _mm_set1_pd(x0);
    for (int32_t h = 0; h < kLanes; h += 4) {
        const __m128d k01 = _mm_setr_pd(double(k0 + h), double(k0 + h + 1));
        const __m128d k23 = _mm_setr_pd(double(k0 + h + 2), double(k0 + h + 3));
        const __m128d p01 = _mm_add_pd(start, _mm_mul_pd(k01, r));
        const __m128d p23 = _mm_add_pd(start, _mm_mul_pd(k23, r));
        storePositions(p01, p23, h, p);
    }
}


// The positions of eight lanes from `relative` on, each step (lo: lanes 0 ..
// 3, hi: 4 .. 7) after the one before: before lane l (b01 holds lanes 0 and
// 1, and so on) and after the last (end). The steps' sums run in double as a
// prefix sum in registers (pairs, then halves), so only one addition per
// chunk waits on the chunk before it.
struct SummedLanes {
    __m128d a12, a34, a56, a78; // after lanes 1 .. 8
    __m128d b01, b23, b45, b67; // before lanes 0 .. 7
};

__attribute__((always_inline)) inline SummedLanes summedLanes(double relative, __m128 lo, __m128 hi) noexcept
{
    // The steps in double, two per register: lanes 0 1, 2 3, 4 5, 6 7.
    __m128d s01 = _mm_cvtps_pd(lo);
    __m128d s23 = _mm_cvtps_pd(_mm_movehl_ps(lo, lo));
    __m128d s45 = _mm_cvtps_pd(hi);
    __m128d s67 = _mm_cvtps_pd(_mm_movehl_ps(hi, hi));
    // Inclusive sums inside each pair: (a, a + b).
    const __m128d zero = _mm_setzero_pd();
    s01 = _mm_add_pd(s01, _mm_unpacklo_pd(zero, s01));
    s23 = _mm_add_pd(s23, _mm_unpacklo_pd(zero, s23));
    s45 = _mm_add_pd(s45, _mm_unpacklo_pd(zero, s45));
    s67 = _mm_add_pd(s67, _mm_unpacklo_pd(zero, s67));
    // Inclusive sums inside each half of four, then the second half on the
    // first half's total.
    s23 = _mm_add_pd(s23, _mm_unpackhi_pd(s01, s01));
    s67 = _mm_add_pd(s67, _mm_unpackhi_pd(s45, s45));
    const __m128d half = _mm_unpackhi_pd(s23, s23);
    s45 = _mm_add_pd(s45, half);
    s67 = _mm_add_pd(s67, half);
    const __m128d start = _mm_set1_pd(relative);
    SummedLanes l;
    l.a12 = _mm_add_pd(start, s01);
    l.a34 = _mm_add_pd(start, s23);
    l.a56 = _mm_add_pd(start, s45);
    l.a78 = _mm_add_pd(start, s67);
    l.b01 = _mm_shuffle_pd(start, l.a12, 0); // next[0], next[1]
    l.b23 = _mm_shuffle_pd(l.a12, l.a34, 1); // next[2], next[3]
    l.b45 = _mm_shuffle_pd(l.a34, l.a56, 1); // next[4], next[5]
    l.b67 = _mm_shuffle_pd(l.a56, l.a78, 1); // next[6], next[7]
    return l;
}

// True when none of the steps lo, hi is negative or not a number: the lanes
// never move back.
__attribute__((always_inline)) inline bool stepsForward(__m128 lo, __m128 hi) noexcept
{
    return (_mm_movemask_ps(_mm_cmpnge_ps(lo, _mm_setzero_ps())) | _mm_movemask_ps(_mm_cmpnge_ps(hi, _mm_setzero_ps())))
           == 0;
}

// Lanes 0 .. 7 from `relative` on, each `ratio` × its multiplier after the
// one before (the lanes past `lanes` stay on the last position). `next[l]`
// receives the position after l lanes (l = 0 .. 8); true when no step is
// negative, so that the lanes never move back. The steps are products in
// float as the scalar form takes them; their sums run in double
// (summedLanes). Every route computes them this way.
inline bool summedPositions(double relative, float ratio, const float* multipliers, int32_t lanes,
                            ChunkPositions& p, double (&next)[kLanes + 1]) noexcept
{
    const __m128 r = _mm_set1_ps(ratio);
    __m128 lo, hi;
    if (lanes == kLanes) {
        lo = _mm_mul_ps(r, _mm_loadu_ps(multipliers));
        hi = _mm_mul_ps(r, _mm_loadu_ps(multipliers + 4));
    } else {
        // The last chunk of a call: the lanes past `lanes` step by 0
        // whatever the ratio.
        alignas(16) float m[kLanes] = {};
        std::copy(multipliers, multipliers + lanes, m);
        const __m128i count = _mm_set1_epi32(lanes);
        const __m128 inLo = _mm_castsi128_ps(_mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), count));
        const __m128 inHi = _mm_castsi128_ps(_mm_cmplt_epi32(_mm_setr_epi32(4, 5, 6, 7), count));
        lo = _mm_and_ps(_mm_mul_ps(r, _mm_load_ps(m)), inLo);
        hi = _mm_and_ps(_mm_mul_ps(r, _mm_load_ps(m + 4)), inHi);
    }
    const bool forward = stepsForward(lo, hi);
    const SummedLanes sums = summedLanes(relative, lo, hi);
    next[0] = relative;
    _mm_storeu_pd(next + 1, sums.a12);
    _mm_storeu_pd(next + 3, sums.a34);
    _mm_storeu_pd(next + 5, sums.a56);
    _mm_storeu_pd(next + 7, sums.a78);
    if (relative < 0.0 || !forward) {
        // A pitch that runs backwards: floor lane by lane.
        for (int32_t l = 0; l < kLanes; ++l) {
            const double whole = std::floor(next[l]);
            p.whole[l] = int32_t(whole);
            p.fraction[l] = float(next[l] - whole);
        }
        return relative >= 0.0 && forward;
    }
    storePositions(sums.b01, sums.b23, 0, p);
    storePositions(sums.b45, sums.b67, 4, p);
    return true;
}

// The positions a span leaves as they are (LoopSpan::wrap), or a part of
// them: every position in [low, high] is its own wrap.
struct SpanIdentity {
    int32_t low = INT32_MIN;
    int32_t high = INT32_MAX;
};

SpanIdentity unwrappedPart(const LoopSpan& span) noexcept
{
    SpanIdentity part;
    if (span.empty())
        return part;
    const bool below = (span.wrapFlags & LoopSpan::kWrapBelow) != 0;
    const bool above = (span.wrapFlags & LoopSpan::kWrapAbove) != 0;
    if (span.end <= span.start)
        return part;
    if (below)
        part.low = span.start;
    if (above)
        part.high = span.alternating ? span.end : span.end - 1;
    return part;
}

// The taps (play positions) a chunk may read from the window it last read
// without a lookup; none at first.
struct FastRegion {
    int32_t low = INT32_MAX;
    int32_t high = INT32_MIN;
};

// Where one chunk's taps come from: one window per channel at element
// offset + whole, or four gathered taps per lane and channel.
struct WindowTaps {
    const float* data[VoiceStreamState::kMaxChannels];
    int32_t offset;
};
struct GatheredTaps {
    // [channel][tap e-1 .. e+2][lane]
    alignas(32) float tap[VoiceStreamState::kMaxChannels][4][kLanes];
};

// The tap at play position q for tap t (0 .. 3 = e-1 .. e+2) of lane l:
// wrapped by the span, 0 outside the sample or (crossfaded span) at or past
// its end for the taps after e. False when a window fill failed.
bool gatherTap(VoiceStreamState& state, const LoopSpan& span, int32_t frames, int32_t channels, int32_t q,
               int32_t t, int32_t l, GatheredTaps& taps) noexcept
{
    bool zero = false;
    if (span.crossfaded && t >= 2 && q >= span.end) {
        zero = true;
    } else {
        q = span.wrap(q);
        zero = q < 0 || q >= frames;
    }
    if (zero) {
        for (int32_t c = 0; c < channels; ++c)
            taps.tap[c][t][l] = 0.0f;
        return true;
    }
    const int32_t w = acquireVoiceWindow(state, q);
    if (w < 0)
        return false;
    const int32_t i = state.elementIndex(w, q);
    for (int32_t c = 0; c < channels; ++c)
        taps.tap[c][t][l] = state.windowData(w, c)[i];
    return true;
}

// The fast region the call starts with: the window holding the call's first
// tap (play position first - 1) as a lookup of it would set it up, without
// the lookup; none where no window holds it or the one that does waits for
// its refill (the lookup refills it).
void heldRegion(const VoiceStreamState& state, int32_t frames, int32_t first, const SpanIdentity& identity,
                int32_t channels, WindowTaps& window, FastRegion& region) noexcept
{
    constexpr int32_t kFrames = VoiceStreamState::kWindowFrames;
    const int32_t q = first - 1;
    const bool reverse = state.reverse();
    const int32_t mirror = state.frameCount() - 1;
    const int32_t f = reverse ? mirror - q : q;
    for (int32_t w = 0; w < 2; ++w) {
        const int32_t s = state.windowStart[w];
        if (s < 0 || state.windowReverse[w] != (reverse ? 1 : 0) || f < s || f >= s + kFrames)
            continue;
        if (state.windowRefill[w])
            return;
        for (int32_t c = 0; c < channels; ++c)
            if (!(window.data[c] = state.windowData(w, c)))
                return;
        // The play position of the window's element 0 (elements run with
        // play positions in both directions).
        const int32_t origin = reverse ? mirror - s - (kFrames - 1) : s;
        window.offset = first - origin;
        region.low = std::max({origin, 0, identity.low});
        region.high = std::min({origin + kFrames - 1, frames - 1, identity.high});
        return;
    }
}

// `count` floats from `from` to `to` (apart), four at a time; a count that
// is not a multiple of four ends with four that overlap the ones before (the
// same values again), so no frame past the last is read. A long stretch (a
// short loop's frames, their repeats) goes to the C library's copy, whose
// widest moves take it in a quarter of the steps.
inline void copyHeldFrames(const float* from, float* to, int32_t count) noexcept
{
    if (count >= kLongHeldCopy) {
        std::memcpy(to, from, size_t(count) * sizeof(float));
        return;
    }
    if (count < 4) {
        for (int32_t i = 0; i < count; ++i)
            to[i] = from[i];
        return;
    }
    for (int32_t i = 0; i + 4 < count; i += 4)
        _mm_storeu_ps(to + i, _mm_loadu_ps(from + i));
    _mm_storeu_ps(to + count - 4, _mm_loadu_ps(from + count - 4));
}

// Play positions lowTap .. highTap (fewer than `width` - at) into rows[c]
// from `at` on, each as gatherTap reads it for the taps before e + 2 (wrapped,
// 0 outside the sample), but only where every frame inside the sample is
// held by a window that needs no refill: then the lookups a gather would
// make fill nothing and change nothing. False (rows partly written) where
// a frame is not held so. The positions the span leaves as they are run in
// stretches, each copied from one window; the wrapped ones frame by frame.
template <class Rows, class Wrap>
bool joinHeldFrames(const VoiceStreamState& state, int32_t frames, int32_t lowTap, int32_t highTap,
                    int32_t channels, const SpanIdentity& identity, const Wrap& wrapped, Rows rows,
                    int32_t at = 0) noexcept
{
    constexpr int32_t kFrames = VoiceStreamState::kWindowFrames;
    // (At most kMaxChannels already; said again for the array below.)
    channels = std::min(channels, VoiceStreamState::kMaxChannels);
    const bool reverse = state.reverse();
    const uint8_t wantReverse = reverse ? 1 : 0;
    const int32_t mirror = state.frameCount() - 1;
    // The play positions window w holds, origin[w] .. origin[w] + kFrames - 1,
    // element i holding origin[w] + i in either direction (windowHolding and
    // elementIndex, without the calls).
    bool holds[2];
    int32_t origin[2];
    for (int32_t w = 0; w < 2; ++w) {
        const int32_t s = state.windowStart[w];
        holds[w] = s >= 0 && state.windowReverse[w] == wantReverse;
        origin[w] = reverse ? mirror - s - (kFrames - 1) : s;
    }
    // The window a lookup of play position `at` finds: the first holding it.
    // A window that holds nothing in this direction gets an origin no
    // position reaches, so the test is one unsigned comparison a window.
    const int64_t from0 = holds[0] ? origin[0] : INT64_MIN / 2;
    const int64_t from1 = holds[1] ? origin[1] : INT64_MIN / 2;
    const auto holding = [&](int32_t at) noexcept {
        if (uint64_t(int64_t(at) - from0) < uint64_t(kFrames))
            return 0;
        if (uint64_t(int64_t(at) - from1) < uint64_t(kFrames))
            return 1;
        return -1;
    };
    const float* data[2][VoiceStreamState::kMaxChannels];
    bool fetched[2] = {false, false};
    const auto usable = [&](int32_t w) noexcept {
        if (w < 0 || state.windowRefill[w])
            return false;
        if (!fetched[w]) {
            for (int32_t c = 0; c < channels; ++c)
                if (!(data[w][c] = state.windowData(w, c)))
                    return false;
            fetched[w] = true;
        }
        return true;
    };
    for (int32_t q = lowTap; q <= highTap;) {
        const int32_t k = at + q - lowTap;
        if (q >= identity.low && q <= identity.high && q >= 0 && q < frames) {
            const int32_t w = holding(q);
            if (!usable(w))
                return false;
            int32_t last = std::min({highTap, identity.high, frames - 1, origin[w] + kFrames - 1});
            // Window 1 serves only up to where window 0 would be found first.
            if (w == 1 && holds[0] && origin[0] > q)
                last = std::min(last, origin[0] - 1);
            for (int32_t c = 0; c < channels; ++c)
                copyHeldFrames(data[w][c] + (q - origin[w]), rows[c] + k, last - q + 1);
            q = last + 1;
            continue;
        }
        const int32_t at = wrapped(q);
        if (at < 0 || at >= frames) {
            for (int32_t c = 0; c < channels; ++c)
                rows[c][k] = 0.0f;
        } else {
            const int32_t w = holding(at);
            if (!usable(w))
                return false;
            for (int32_t c = 0; c < channels; ++c)
                rows[c][k] = data[w][c][at - origin[w]];
        }
        ++q;
    }
    return true;
}

// The pass reads every tap from the loop's copy in `rows`: play positions
// span.start - 1 .. span.end + 1.
template <class Rows>
void readLoopRows(Rows rows, int32_t first, const LoopSpan& span, int32_t channels, WindowTaps& window,
                  FastRegion& region) noexcept
{
    for (int32_t c = 0; c < std::min(channels, kLoopRowChannels); ++c)
        window.data[c] = rows[c];
    window.offset = first - (span.start - 1);
    region.low = span.start - 1;
    region.high = span.end + 1;
}

// A pass of a short loop from its start on (first at or past span.start,
// the loop and the three frames around it at most kLoopRowFrames, at most
// kLoopRowChannels channels): every tap of the pass, up to the two past the
// loop's end, read from one copy of the loop's frames as the span wraps
// them, instead of joins at both ends of the pass and a run between them.
// Only where every one of those frames is held (or silent), so that the
// reads tap by tap would find the same values and change nothing; the
// window and region stay as they are otherwise (false).
template <class Rows>
__attribute__((noinline)) bool loopRegion(const VoiceStreamState& state, int32_t frames, int32_t first,
                                          const LoopSpan& span, const SpanIdentity& identity, int32_t channels,
                                          Rows rows, WindowTaps& window, FastRegion& region) noexcept
{
    channels = std::min(channels, kLoopRowChannels);
    const auto wrapped = [&](int32_t q) { return q >= identity.low && q <= identity.high ? q : span.wrap(q); };
    const int32_t low = span.start - 1;
    const int32_t high = span.end + 1;
    const int32_t length = span.end - span.start;
    constexpr uint8_t kBoth = LoopSpan::kWrapBelow | LoopSpan::kWrapAbove;
    if (!span.alternating && (span.wrapFlags & kBoth) == kBoth && length >= 2) {
        // A plain loop wrapping on both sides: the frame before its start is
        // its last one and the two after its end are its first two, so the
        // loop's own frames are joined once and those three copied from them.
        if (!joinHeldFrames(state, frames, span.start, span.end - 1, channels, identity, wrapped, rows, 1))
            return false;
        for (int32_t c = 0; c < channels; ++c) {
            rows[c][0] = rows[c][length];
            rows[c][length + 1] = rows[c][1];
            rows[c][length + 2] = rows[c][2];
        }
    } else if (!joinHeldFrames(state, frames, low, high, channels, identity, wrapped, rows)) {
        return false;
    }
    readLoopRows(rows, first, span, channels, window, region);
    return true;
}

// True when `copy` holds the loop's frames for this pass: copied by the
// same state, of the same sample, span and channels, and every window as it
// was then, so that a copy made now would find the same frames (loopRegion
// reads nothing but these) and hold the same values.
bool holdsLoopFrames(const LoopFrameCopy& copy, const VoiceStreamState& state, const BSample& sample,
                     const LoopSpan& span, int32_t channels) noexcept
{
    return copy.state == &state && copy.sample == &sample && copy.spanStart == span.start
           && copy.spanEnd == span.end && copy.wrapFlags == span.wrapFlags && copy.alternating == span.alternating
           && copy.channels == channels && copy.direction == state.direction
           && copy.windowStart[0] == state.windowStart[0] && copy.windowStart[1] == state.windowStart[1]
           && copy.windowReverse[0] == state.windowReverse[0] && copy.windowReverse[1] == state.windowReverse[1]
           && copy.windowRefill[0] == state.windowRefill[0] && copy.windowRefill[1] == state.windowRefill[1];
}

// True when the walk lets the read of this pass go on with the passes after
// it: the loop is endless and plain and wraps on both sides, so every pass
// after it reads the same span (the walk counts no pass of it and jumps back
// by its length at its end), and the frames the block moved are not read
// (a streamed sample's look-ahead that still runs reads them).
bool endlessPasses(const LoopFrameCopy& copy, const BSample& sample, const VoiceStreamState& state,
                   const LoopSpan& span) noexcept
{
    constexpr uint8_t kBoth = LoopSpan::kWrapBelow | LoopSpan::kWrapAbove;
    return copy.morePasses && state.loopPasses == 0 && span.wrapFlags == kBoth && !span.alternating
           && (!sample.isStreamed() || (state.owner && state.owner->lookAheadIdle));
}

// Marks what a pass copied into `copy`'s rows.
void rememberLoopFrames(LoopFrameCopy& copy, const VoiceStreamState& state, const BSample& sample,
                        const LoopSpan& span, int32_t channels) noexcept
{
    copy.state = &state;
    copy.sample = &sample;
    copy.spanStart = span.start;
    copy.spanEnd = span.end;
    copy.wrapFlags = span.wrapFlags;
    copy.alternating = span.alternating;
    copy.channels = channels;
    copy.direction = state.direction;
    copy.rowsFilled = span.end - span.start + 3;
    for (int32_t w = 0; w < 2; ++w) {
        copy.windowStart[w] = state.windowStart[w];
        copy.windowReverse[w] = state.windowReverse[w];
        copy.windowRefill[w] = state.windowRefill[w];
    }
}

// Portable: one lane at a time, in the order the SSE2 route keeps.
float portableLane(float x, float a, float b, float c, float d) noexcept
{
    float c0, c1, c2, c3;
    lagrangeWeights(x, c0, c1, c2, c3);
    float s = c0 * a;
    s = s + c1 * b;
    s = s + c2 * c;
    s = s + c3 * d;
    return s;
}

void portableChunk(const ChunkPositions& p, const WindowTaps* window, const GatheredTaps* gathered,
                   int32_t channels, int32_t n, float* const* out, int32_t j) noexcept
{
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t l = 0; l < n; ++l) {
            if (window) {
                const float* w = window->data[c] + window->offset + p.whole[l];
                out[c][j + l] = portableLane(p.fraction[l], w[-1], w[0], w[1], w[2]);
            } else {
                const auto& t = gathered->tap[c];
                out[c][j + l] = portableLane(p.fraction[l], t[0][l], t[1][l], t[2][l], t[3][l]);
            }
        }
}

// SSE2: four lanes per step, the weights as the portable form computes them.
void sse2Chunk(const ChunkPositions& p, const WindowTaps* window, const GatheredTaps* gathered, int32_t channels,
               int32_t n, float* const* out, int32_t j) noexcept
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 sixth = _mm_set1_ps(1.0f / 6.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int32_t h = 0; h < n; h += 4) {
        const __m128 x = _mm_load_ps(p.fraction + h);
        const __m128 xm1 = _mm_sub_ps(x, one);
        const __m128 xm2 = _mm_sub_ps(x, two);
        const __m128 xp1 = _mm_add_ps(x, one);
        const __m128 c0 = _mm_mul_ps(_mm_xor_ps(_mm_mul_ps(_mm_mul_ps(x, xm1), xm2), sign), sixth);
        const __m128 c1 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(xp1, xm1), xm2), half);
        const __m128 c2 = _mm_mul_ps(_mm_xor_ps(_mm_mul_ps(_mm_mul_ps(xp1, x), xm2), sign), half);
        const __m128 c3 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(xp1, x), xm1), sixth);
        const int32_t lanes = std::min(4, n - h);
        for (int32_t c = 0; c < channels; ++c) {
            __m128 a, b, cc, d;
            if (window) {
                // Each lane's four taps lie side by side: one load per lane,
                // then a transpose into one vector per tap.
                const float* w = window->data[c] + window->offset - 1;
                const int32_t* i = p.whole + h;
                // Lanes past n repeat the last one, which lies inside.
                const int32_t i0 = i[0];
                const int32_t i1 = lanes > 1 ? i[1] : i0;
                const int32_t i2 = lanes > 2 ? i[2] : i1;
                const int32_t i3 = lanes > 3 ? i[3] : i2;
                a = _mm_loadu_ps(w + i0);
                b = _mm_loadu_ps(w + i1);
                cc = _mm_loadu_ps(w + i2);
                d = _mm_loadu_ps(w + i3);
                _MM_TRANSPOSE4_PS(a, b, cc, d);
            } else {
                const auto& t = gathered->tap[c];
                a = _mm_load_ps(t[0] + h);
                b = _mm_load_ps(t[1] + h);
                cc = _mm_load_ps(t[2] + h);
                d = _mm_load_ps(t[3] + h);
            }
            __m128 s = _mm_mul_ps(c0, a);
            s = _mm_add_ps(s, _mm_mul_ps(c1, b));
            s = _mm_add_ps(s, _mm_mul_ps(c2, cc));
            s = _mm_add_ps(s, _mm_mul_ps(c3, d));
            if (lanes == 4) {
                _mm_storeu_ps(out[c] + j + h, s);
            } else {
                alignas(16) float r[4];
                _mm_store_ps(r, s);
                std::copy(r, r + lanes, out[c] + j + h);
            }
        }
    }
}

// The four Lagrange weights of eight fractions for the fused sum, c2 with
// its sign turned. c0 = -x(x-1)(x-2)/6, c1 = (x+1)(x-1)(x-2)/2, c2 =
// -(x+1)x(x-2)/2 and c3 = (x+1)x(x-1)/6, rounded product by product in
// that order, with the sign and the halves folded in where no bit changes:
// h = x/2 - 1 rounds to the half of x - 2 rounded (halving is exact: every
// value here is zero or a normal float far above the smallest), so a × h
// rounds to the half of a × (x-2), and (a × h) × 2s to (a × (x-2)) × s for
// the sixth s; the sum subtracts the turned c2 where it added c2.
struct WideWeights {
    __m256 c0, c1, minusC2, c3;
};

__attribute__((target("avx2,fma"), always_inline)) inline WideWeights wideWeights(__m256 x) noexcept
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 minusThird = _mm256_set1_ps(2.0f * (-1.0f / 6.0f));
    const __m256 sixth = _mm256_set1_ps(1.0f / 6.0f);
    const __m256 xm1 = _mm256_sub_ps(x, one);
    const __m256 xp1 = _mm256_add_ps(x, one);
    const __m256 h = _mm256_fmsub_ps(x, half, one);
    const __m256 xp1x = _mm256_mul_ps(xp1, x);
    WideWeights w;
    w.c0 = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(x, xm1), h), minusThird);
    w.c1 = _mm256_mul_ps(_mm256_mul_ps(xp1, xm1), h);
    w.minusC2 = _mm256_mul_ps(xp1x, h);
    w.c3 = _mm256_mul_ps(_mm256_mul_ps(xp1x, xm1), sixth);
    return w;
}

// c0 a + c1 b + c2 c + c3 d, each term after the first fused into the sum.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 wideSum(const WideWeights& w, __m256 a,
                                                                          __m256 b, __m256 c,
                                                                          __m256 d) noexcept
{
    __m256 s = _mm256_mul_ps(w.c0, a);
    s = _mm256_fmadd_ps(w.c1, b, s);
    s = _mm256_fnmadd_ps(w.minusC2, c, s);
    return _mm256_fmadd_ps(w.c3, d, s);
}

// The four taps of eight lanes whose whole frames are w + e[0 .. 7] (taps
// from there on): one load per lane, lanes l and l + 4 sharing a register,
// then a transpose inside each half into one vector per tap.
struct LaneTaps {
    __m256 a, b, c, d;
};

__attribute__((target("avx2,fma"), always_inline)) inline LaneTaps laneTaps(const float* w, const int32_t* e) noexcept
{
    const __m256 r0 = _mm256_set_m128(_mm_loadu_ps(w + e[4]), _mm_loadu_ps(w + e[0]));
    const __m256 r1 = _mm256_set_m128(_mm_loadu_ps(w + e[5]), _mm_loadu_ps(w + e[1]));
    const __m256 r2 = _mm256_set_m128(_mm_loadu_ps(w + e[6]), _mm_loadu_ps(w + e[2]));
    const __m256 r3 = _mm256_set_m128(_mm_loadu_ps(w + e[7]), _mm_loadu_ps(w + e[3]));
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    return {_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2)),
            _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2))};
}

// AVX2 with FMA: eight lanes.
__attribute__((target("avx2,fma"))) void avx2Chunk(const ChunkPositions& p, const WindowTaps* window,
                                                   const GatheredTaps* gathered, int32_t channels, int32_t n,
                                                   float* const* out, int32_t j) noexcept
{
    // Two loads of four: the positions were stored four at a time, and one
    // load of eight could not take them from the store buffer.
    const WideWeights cw = wideWeights(_mm256_set_m128(_mm_load_ps(p.fraction + 4), _mm_load_ps(p.fraction)));
    // Lanes past n repeat the last one, which lies inside; they are not
    // stored.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i stored = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lanes);
    alignas(32) int32_t padded[kLanes];
    const int32_t* index = p.whole;
    if (window && n < kLanes) {
        const __m256i whole = _mm256_set_m128i(_mm_load_si128(reinterpret_cast<const __m128i*>(p.whole + 4)),
                                               _mm_load_si128(reinterpret_cast<const __m128i*>(p.whole)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(padded),
                           _mm256_permutevar8x32_epi32(whole, _mm256_min_epi32(lanes, _mm256_set1_epi32(n - 1))));
        index = padded;
    }
    for (int32_t c = 0; c < channels; ++c) {
        __m256 a, b, cc, d;
        if (window) {
            // Each lane's four taps lie side by side: one load per lane
            // (lanes l and l + 4 share a register), then a transpose inside
            // each half into one vector per tap.
            const LaneTaps t = laneTaps(window->data[c] + window->offset - 1, index);
            a = t.a;
            b = t.b;
            cc = t.c;
            d = t.d;
        } else {
            const auto& t = gathered->tap[c];
            a = _mm256_load_ps(t[0]);
            b = _mm256_load_ps(t[1]);
            cc = _mm256_load_ps(t[2]);
            d = _mm256_load_ps(t[3]);
        }
        const __m256 s = wideSum(cw, a, b, cc, d);
        if (n == kLanes)
            _mm256_storeu_ps(out[c] + j, s);
        else
            _mm256_maskstore_ps(out[c] + j, stored, s);
    }
}

// Lane l of the result: w[lane[l]] for lane[l] in 0 .. 15, the lanes marked
// in `second` from the eight floats after the first eight.
__attribute__((target("avx2"))) inline __m256 twoLoadTap(const float* w, __m256i lane, __m256 second) noexcept
{
    return _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(w), lane),
                            _mm256_permutevar8x32_ps(_mm256_loadu_ps(w + kLanes), lane), second);
}

// How many of the chunks 0 .. chunks - 1 from output frame j on (chunk i
// holds frames j + 8i .. j + 8i + 7) have the whole frame of their lane
// `lane` at or below `limit`, at a constant pitch (ratio not negative, so
// the frames never move back and the chunks that qualify come first). The
// estimate, then corrected by the positions themselves, as the dry run
// counts its frames; `perFrame` is 1 / ratio, for the estimate only (any
// estimate gives the same count once corrected), worked out once by the
// caller for every run of its read rather than divided for each count.
inline int32_t chunksAtOrBelow(double x0, double ratio, double perFrame, int32_t j, int32_t lane, int64_t limit,
                               int32_t chunks) noexcept
{
    const auto frameOf = [&](int32_t i) { return int64_t(readPosition(x0, ratio, j + kLanes * i + lane)); };
    if (limit < 0 || chunks <= 0)
        return 0;
    // Most runs reach their last chunk: its one position answers them
    // without the estimate's division.
    if (frameOf(chunks - 1) <= limit)
        return chunks;
    int32_t n = chunks;
    if (ratio > 0.0) {
        const double room = (double(limit) + 1.0 - x0) * perFrame - double(j + lane);
        n = room <= 0.0 ? 0 : int32_t(std::min(std::ceil(room / kLanes), double(chunks)));
    } else {
        return frameOf(0) <= limit ? chunks : 0;
    }
    while (n > 0 && frameOf(n - 1) > limit)
        --n;
    while (n < chunks && frameOf(n) <= limit)
        ++n;
    return n;
}

// One chunk's whole frames (lanes 0 .. 7) and Lagrange weights.
struct ChunkWeights {
    __m256i whole;
    WideWeights w;
};

// The positions of the chunks in double: start + k × ratio for k from the
// run's first frame on, the fractions as the positions less their whole
// frames. Works for any position and ratio the run takes.
struct DoubleChunkPositions {
    __m256d k03;
    __m256d start;
    __m256d r;

    __attribute__((target("avx2,fma"), always_inline)) DoubleChunkPositions(double x0, double ratio,
                                                                          int32_t j) noexcept
        : k03(_mm256_setr_pd(double(j), double(j + 1), double(j + 2), double(j + 3))),
          start(_mm256_set1_pd(x0)),
          r(_mm256_set1_pd(ratio))
    {
    }

    // This chunk's weights; moves on to the next chunk.
    __attribute__((target("avx2,fma"), always_inline)) ChunkWeights next() noexcept
    {
        const __m256d step = _mm256_set1_pd(4.0);
        const __m256d k47 = _mm256_add_pd(k03, step);
        const __m256d p03 = _mm256_add_pd(start, _mm256_mul_pd(k03, r));
        const __m256d p47 = _mm256_add_pd(start, _mm256_mul_pd(k47, r));
        k03 = _mm256_add_pd(k47, step);
        ChunkWeights cw;
        cw.whole = _mm256_set_m128i(_mm256_cvttpd_epi32(p47), _mm256_cvttpd_epi32(p03));
        // The whole part as the position rounded toward zero: the same double as
        // the whole frame converted back (the positions are not negative and lie
        // far below 2^31), and a rounding costs less than that second conversion.
        constexpr int kTowardZero = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
        const __m128 f03 = _mm256_cvtpd_ps(_mm256_sub_pd(p03, _mm256_round_pd(p03, kTowardZero)));
        const __m128 f47 = _mm256_cvtpd_ps(_mm256_sub_pd(p47, _mm256_round_pd(p47, kTowardZero)));
        cw.w = wideWeights(_mm256_set_m128(f47, f03));
        return cw;
    }
};

// The same positions as whole numbers of 2^-31 frames, where the first
// position and the ratio are such numbers (every ratio from 2^-8 on is, and
// so is every fraction a read leaves behind it when they were) and the
// positions stay below 2^22 frames: there each double above is exact, and so
// is this sum. Each lane keeps its whole frame and the 31 bits below it
// apart, in 32-bit lanes in lane order: a chunk moves on by adding the eight
// steps' whole frames and fractions and carrying the fraction's top bit into
// the whole frame, and the fraction is converted to float once (the rounding
// of the same number the double's conversion rounds, scaled by a power of
// two). No conversion from double, and no lanes to interleave.
constexpr double kFixedUnit = 2147483648.0; // 2^31
constexpr double kFixedLimit = 4194304.0;   // 2^22 frames

// True when the run's positions from frame j on, up to `frames` frames,
// take the fixed form.
inline bool fixedPositionsExact(double x0, double ratio, int32_t j, int32_t frames) noexcept
{
    const double start = x0 * kFixedUnit;
    const double step = ratio * kFixedUnit;
    return x0 >= 0.0 && ratio >= 0.0 && start == std::floor(start) && step == std::floor(step)
           && readPosition(x0, ratio, j + frames) < kFixedLimit;
}

// The low 32 bits of the four 64-bit lanes of a03, then of a47, in order.
__attribute__((target("avx2"), always_inline)) inline __m256i lowWords(__m256i a03, __m256i a47) noexcept
{
    const __m256i low = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    return _mm256_permute2x128_si256(_mm256_permutevar8x32_epi32(a03, low), _mm256_permutevar8x32_epi32(a47, low),
                                     0x20);
}

struct FixedChunkPositions {
    __m256i whole;        // lanes 0 .. 7
    __m256i fraction;     // the 31 bits below each whole frame
    __m256i wholeStep;    // eight ratios' whole frames
    __m256i fractionStep; // and the 31 bits below them

    __attribute__((target("avx2,fma"), always_inline)) FixedChunkPositions(double x0, double ratio,
                                                                         int32_t j) noexcept
    {
        constexpr int64_t kBelow = (int64_t(1) << 31) - 1;
        const int64_t r = int64_t(ratio * kFixedUnit);
        const int64_t base = int64_t(x0 * kFixedUnit) + int64_t(j) * r;
        // Lane l at base + l × r (not negative, below 2^53), four lanes of
        // 64 bits a register; each lane's whole frame and fraction are the
        // low 32 bits of its shift and its mask, gathered into lane order.
        // In registers: eight stores and a load of them would wait on the
        // stores.
        // Below a ratio of 2 (r below 2^32) the lanes' offsets l × r are one
        // unsigned 32-bit product each, spared the moves of three offsets
        // into the vector one by one.
        const __m256i offsets = uint64_t(r) >> 32 == 0
                                    ? _mm256_mul_epu32(_mm256_set1_epi64x(r), _mm256_setr_epi64x(0, 1, 2, 3))
                                    : _mm256_setr_epi64x(0, r, 2 * r, 3 * r);
        const __m256i p03 = _mm256_add_epi64(_mm256_set1_epi64x(base), offsets);
        const __m256i p47 = _mm256_add_epi64(p03, _mm256_set1_epi64x(4 * r));
        const __m256i below = _mm256_set1_epi64x(kBelow);
        whole = lowWords(_mm256_srli_epi64(p03, 31), _mm256_srli_epi64(p47, 31));
        fraction = lowWords(_mm256_and_si256(p03, below), _mm256_and_si256(p47, below));
        wholeStep = _mm256_set1_epi32(int32_t((8 * r) >> 31));
        fractionStep = _mm256_set1_epi32(int32_t((8 * r) & kBelow));
        wholeChunks = ((8 * r) & kBelow) == 0;
    }

    // True when a chunk's eight steps are whole frames (ratios on a grid of
    // 1/8): every chunk then has the first one's fractions, so its weights,
    // and its frames move on by wholeStep alone.
    bool wholeChunks;

    __attribute__((target("avx2,fma"), always_inline)) ChunkWeights next() noexcept
    {
        ChunkWeights cw;
        cw.whole = whole;
        cw.w = wideWeights(_mm256_mul_ps(_mm256_cvtepi32_ps(fraction), _mm256_set1_ps(0x1p-31f)));
        // Two fractions below 2^31 sum below 2^32: the top bit of the
        // unsigned sum is the carry.
        const __m256i sum = _mm256_add_epi32(fraction, fractionStep);
        whole = _mm256_add_epi32(_mm256_add_epi32(whole, wholeStep), _mm256_srli_epi32(sum, 31));
        fraction = _mm256_and_si256(sum, _mm256_set1_epi32(0x7fffffff));
        return cw;
    }
};

// One chunk whose eight lanes' taps lie within eleven frames from the first
// lane's e - 1: tap t of every lane is a permutation of the eight frames
// from e - 1 + t, one load and one permute per tap. The same taps as a load
// per lane, so the same sums. Output at to[c] + at.
__attribute__((target("avx2,fma"), always_inline)) inline void permutedChunk(const ChunkWeights& cw,
                                                                             const float* const* from,
                                                                             float* const* to, int32_t count,
                                                                             int32_t at) noexcept
{
    // Not negative (the run's positions are not): unsigned, so its move to
    // an address register widens it for free.
    const uint32_t lowest = uint32_t(_mm256_cvtsi256_si32(cw.whole));
    const __m256i lane = _mm256_sub_epi32(cw.whole, _mm256_broadcastd_epi32(_mm256_castsi256_si128(cw.whole)));
    for (int32_t c = 0; c < count; ++c) {
        const float* w = from[c] + lowest;
        _mm256_storeu_ps(to[c] + at, wideSum(cw.w, _mm256_permutevar8x32_ps(_mm256_loadu_ps(w), lane),
                                             _mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 1), lane),
                                             _mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 2), lane),
                                             _mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 3), lane)));
    }
}

// One chunk whose taps are read with one load per lane (lanes l and l + 4
// share a register), then a transpose inside each half into one vector per
// tap: any spread of whole frames e[0 .. 7]. The taps avx2Chunk reads from
// a window, so the same sums. Output at to[c] + at.
__attribute__((target("avx2,fma"), always_inline)) inline void laneLoadedChunk(const WideWeights& weights,
                                                                               const int32_t* e,
                                                                               const float* const* from,
                                                                               float* const* to, int32_t count,
                                                                               int32_t at) noexcept
{
    for (int32_t c = 0; c < count; ++c) {
        const LaneTaps t = laneTaps(from[c], e);
        _mm256_storeu_ps(to[c] + at, wideSum(weights, t.a, t.b, t.c, t.d));
    }
}

// Each channel's taps from play position `first` - 1 on (the window's
// element of the call's first frame, less one), and its output at frame j.
struct RunRows {
    const float* from[VoiceStreamState::kMaxChannels];
    float* to[VoiceStreamState::kMaxChannels];
};

inline RunRows runRows(const WindowTaps& window, float* const* out, int32_t j, int32_t count) noexcept
{
    RunRows rows;
    for (int32_t c = 0; c < count; ++c) {
        rows.from[c] = window.data[c] + window.offset - 1;
        rows.to[c] = out[c] + j;
    }
    return rows;
}

// The run kernels take their arguments as the runs pass them (with the
// loops for repeated weights, GCC would pass the window's parts one by one
// instead, which costs every call more in its caller than it saves inside),
// and their loops start on a 64-byte line: where a hot loop fell within its
// line moved whole renders by a per cent or two whenever code before it
// changed size.
#if defined(__GNUC__) && !defined(__clang__)
#define ZANTREL_RUN_KERNEL __attribute__((optimize("no-ipa-sra", "align-loops=64")))
#else
#define ZANTREL_RUN_KERNEL
#endif

// Where FixedChunkPositions::wholeChunks holds: the first chunk's weights
// for every chunk, the frames moved on by the whole step alone.
struct RepeatedChunkWeights {
    ChunkWeights chunk;
    __m256i wholeStep;

    __attribute__((target("avx2,fma"), always_inline)) ChunkWeights next() noexcept
    {
        const ChunkWeights at = chunk;
        chunk.whole = _mm256_add_epi32(chunk.whole, wholeStep);
        return at;
    }
};

// constantChunks' loop, each chunk's frames and weights from `positions`.
template <int32_t fixed, class Positions>
__attribute__((target("avx2,fma"), always_inline)) inline void constantChunkLoop(Positions& positions,
                                                                                 int32_t permuted,
                                                                                 int32_t chunks, int32_t first,
                                                                                 int32_t high, const RunRows& rows,
                                                                                 int32_t count) noexcept
{
    const float* const* from = rows.from;
    float* const* to = rows.to;
    int32_t i = 0;
    // Two chunks an iteration share the loop's own instructions.
#pragma GCC unroll 2
    for (; i < permuted; ++i)
        permutedChunk(positions.next(), from, to, count, kLanes * i);
    for (; i < chunks; ++i) {
        const ChunkWeights cw = positions.next();
        alignas(32) int32_t e[kLanes];
        _mm256_store_si256(reinterpret_cast<__m256i*>(e), cw.whole);
        const int32_t lowest = e[0];
        const int32_t highest = e[kLanes - 1];
        const int32_t at = kLanes * i;
        if (highest - lowest < kLanes && first + lowest + kLanes + 1 <= high) {
            permutedChunk(cw, from, to, count, at);
        } else if (highest - lowest < 2 * kLanes && first + lowest + 2 * kLanes + 1 <= high) {
            // Within nineteen frames (ratios up to 2): the same from two
            // loads of eight per tap, each lane taking its frame from the
            // first or the second.
            const __m256i lane = _mm256_sub_epi32(cw.whole, _mm256_set1_epi32(lowest));
            const __m256 second = _mm256_castsi256_ps(_mm256_cmpgt_epi32(lane, _mm256_set1_epi32(kLanes - 1)));
            for (int32_t c = 0; c < count; ++c) {
                const float* w = from[c] + lowest;
                _mm256_storeu_ps(to[c] + at, wideSum(cw.w, twoLoadTap(w, lane, second),
                                                     twoLoadTap(w + 1, lane, second),
                                                     twoLoadTap(w + 2, lane, second),
                                                     twoLoadTap(w + 3, lane, second)));
            }
        } else {
            laneLoadedChunk(cw.w, e, from, to, count, at);
        }
    }
}

// The constant run's chunks for `fixed` channels (0: `channels` of them,
// read each time), their positions in the form `Positions` from frame j on
// (x0 + k × ratio). The first `permuted`
// chunks take every tap by one load and one permute (the caller has shown
// that each of them has its lanes within eleven frames and its loads inside
// the region); the chunks after them, up to `chunks`, choose their form one
// by one.
template <int32_t fixed, class Positions>
ZANTREL_RUN_KERNEL __attribute__((target("avx2,fma"))) void constantChunks(
    double x0, double ratio, int32_t j, int32_t permuted, int32_t chunks, int32_t first, int32_t high,
    const WindowTaps& window, int32_t channels, float* const* out) noexcept
{
    const int32_t count = fixed > 0 ? fixed : channels;
    Positions positions(x0, ratio, j);
    const RunRows rows = runRows(window, out, j, count);
    if constexpr (std::is_same_v<Positions, FixedChunkPositions>) {
        if (positions.wholeChunks) {
            RepeatedChunkWeights repeated{positions.next(), positions.wholeStep};
            constantChunkLoop<fixed>(repeated, permuted, chunks, first, high, rows, count);
            return;
        }
    }
    constantChunkLoop<fixed>(positions, permuted, chunks, first, high, rows, count);
}

template <class Positions>
void constantChunksFor(double x0, double ratio, int32_t j, int32_t permuted, int32_t chunks, int32_t first,
                       int32_t high, const WindowTaps& window, int32_t channels, float* const* out) noexcept
{
    if (channels == 1)
        constantChunks<1, Positions>(x0, ratio, j, permuted, chunks, first, high, window, channels, out);
    else if (channels == 2)
        constantChunks<2, Positions>(x0, ratio, j, permuted, chunks, first, high, window, channels, out);
    else
        constantChunks<0, Positions>(x0, ratio, j, permuted, chunks, first, high, window, channels, out);
}

// g++ 12 takes the 512-bit intrinsics' undefined pass-through operands for
// values read before they are set (they are masked off); the warnings say
// nothing about this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// Sixteen lanes in one 512-bit vector where the processor has them: two
// chunks at once with the operations of the eight-lane positions (either
// form), wideWeights and wideSum lane by lane, so the same bits as the two
// chunks one after the other (the vectors are twice as wide, the work per
// frame the same).
struct WidestLanes {
    __m512i whole;  // lanes 0 .. 15
    __m512 x;       // their fractions (the fixed form: 2^32 times them)
    int32_t lowest; // lane 0's whole frame
    __m512i lane;   // each lane's whole frame less lane 0's
};

// The positions in double, as DoubleChunkPositions takes them (the fused
// multiply-add is exact: k × ratio is).
struct WidestDoublePositions {
    __m512d k07;
    __m512d start;
    __m512d r;

    __attribute__((target("avx512f,avx2,fma"), always_inline)) WidestDoublePositions(double x0, double ratio,
                                                                                   int32_t j) noexcept
        : k07(_mm512_add_pd(_mm512_set1_pd(double(j)), _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7))),
          start(_mm512_set1_pd(x0)),
          r(_mm512_set1_pd(ratio))
    {
    }

    __attribute__((target("avx512f,avx2,fma"), always_inline)) WidestLanes next() noexcept
    {
        const __m512d step = _mm512_set1_pd(8.0);
        const __m512d k815 = _mm512_add_pd(k07, step);
        const __m512d p07 = _mm512_fmadd_pd(k07, r, start);
        const __m512d p815 = _mm512_fmadd_pd(k815, r, start);
        k07 = _mm512_add_pd(k815, step);
        const __m256i e07 = _mm512_cvttpd_epi32(p07);
        const __m256i e815 = _mm512_cvttpd_epi32(p815);
        const __m256 f07 = _mm512_cvtpd_ps(_mm512_sub_pd(p07, _mm512_cvtepi32_pd(e07)));
        const __m256 f815 = _mm512_cvtpd_ps(_mm512_sub_pd(p815, _mm512_cvtepi32_pd(e815)));
        WidestLanes l;
        l.whole = _mm512_inserti64x4(_mm512_castsi256_si512(e07), e815, 1);
        l.lowest = _mm_cvtsi128_si32(_mm512_castsi512_si128(l.whole));
        l.lane = _mm512_sub_epi32(l.whole, _mm512_set1_epi32(l.lowest));
        l.x = _mm512_castpd_ps(
            _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(f07)), _mm256_castps_pd(f815), 1));
        return l;
    }
};

// The positions as whole numbers of 2^-31 frames, as FixedChunkPositions
// takes them where fixedPositionsExact holds: sixteen lanes move on by
// integer sums and a carry, and each fraction is converted to float once
// (the double form's rounding of the same number, scaled by a power of two).
// What the double form spends on its conversions to and from double is most
// of what this loop does besides the weights and the sums.
struct WidestFixedPositions {
    __m512i whole;
    __m512i fraction;
    __m512i wholeStep;
    __m512i fractionStep;
    // Lane 0's position and sixteen ratios in the same units, in a general
    // register: its whole frame (the loads' address) then needs no move out
    // of the vector, on which the loads would wait.
    int64_t lane0;
    int64_t lane0Step;

    __attribute__((target("avx512f,avx2,fma"), always_inline)) WidestFixedPositions(double x0, double ratio,
                                                                                  int32_t j) noexcept
    {
        constexpr int64_t kBelow = (int64_t(1) << 31) - 1;
        const int64_t r = int64_t(ratio * kFixedUnit);
        const int64_t base = int64_t(x0 * kFixedUnit) + int64_t(j) * r;
        // The ratios this loop takes lie below 2, so r below 2^32: the lanes'
        // offsets l × r are one unsigned 32-bit product each, which spares
        // the set-up the moves of seven offsets into the vector one by one.
        const __m512i p07 = _mm512_add_epi64(
            _mm512_set1_epi64(base), _mm512_mul_epu32(_mm512_set1_epi64(r), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7)));
        const __m512i p815 = _mm512_add_epi64(p07, _mm512_set1_epi64(8 * r));
        const __m512i below = _mm512_set1_epi64(kBelow);
        whole = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(_mm512_srli_epi64(p07, 31))),
                                   _mm512_cvtepi64_epi32(_mm512_srli_epi64(p815, 31)), 1);
        // The fractions doubled, in all 32 bits: a sum's carry is then its
        // unsigned overflow, one compare into a mask in place of a shift
        // and a mask of the sum.
        fraction = _mm512_slli_epi32(
            _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(_mm512_and_si512(p07, below))),
                               _mm512_cvtepi64_epi32(_mm512_and_si512(p815, below)), 1),
            1);
        wholeStep = _mm512_set1_epi32(int32_t((16 * r) >> 31));
        fractionStep = _mm512_set1_epi32(int32_t(uint32_t((16 * r) & kBelow) << 1));
        lane0 = base;
        lane0Step = 16 * r;
        wholePairs = ((16 * r) & kBelow) == 0;
        pairFrames = int32_t((16 * r) >> 31);
    }

    // True when a pair's sixteen steps are whole frames (ratios on a grid of
    // 1/16): every pair then has the first one's fractions and lane offsets,
    // its frames pairFrames on from the pair before.
    bool wholePairs;
    int32_t pairFrames;

    __attribute__((target("avx512f,avx2,fma"), always_inline)) WidestLanes next() noexcept
    {
        WidestLanes l;
        l.whole = whole;
        // (Below 2^22 frames: the vector's lane 0 holds the same number.)
        l.lowest = int32_t(lane0 >> 31);
        lane0 += lane0Step;
        l.lane = _mm512_sub_epi32(whole, _mm512_broadcastd_epi32(_mm512_castsi512_si128(whole)));
        // 2^32 x, as widestWeightsScaled takes it: the unsigned conversion
        // of the doubled fraction, twice the float the fraction converts to.
        l.x = _mm512_cvtepu32_ps(fraction);
        const __m512i sum = _mm512_add_epi32(fraction, fractionStep);
        const __mmask16 carry = _mm512_cmplt_epu32_mask(sum, fraction);
        const __m512i moved = _mm512_add_epi32(whole, wholeStep);
        whole = _mm512_mask_add_epi32(moved, carry, moved, _mm512_set1_epi32(1));
        fraction = sum;
        return l;
    }
};

struct WidestWeights {
    __m512 c0, c1, minusC2, c3;
};

__attribute__((target("avx512f,avx2,fma"), always_inline)) inline WidestWeights widestWeights(__m512 x) noexcept
{
    WidestWeights w;
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 xm1 = _mm512_sub_ps(x, one);
    const __m512 xp1 = _mm512_add_ps(x, one);
    const __m512 h = _mm512_fmsub_ps(x, _mm512_set1_ps(0.5f), one);
    const __m512 xp1x = _mm512_mul_ps(xp1, x);
    w.c0 = _mm512_mul_ps(_mm512_mul_ps(_mm512_mul_ps(x, xm1), h), _mm512_set1_ps(2.0f * (-1.0f / 6.0f)));
    w.c1 = _mm512_mul_ps(_mm512_mul_ps(xp1, xm1), h);
    w.minusC2 = _mm512_mul_ps(xp1x, h);
    w.c3 = _mm512_mul_ps(_mm512_mul_ps(xp1x, xm1), _mm512_set1_ps(1.0f / 6.0f));
    return w;
}

// widestWeights(x) from X = 2^32 x, as the fixed positions hold a doubled
// fraction, without the product that would scale X down: every value
// formed from x is formed 2^n times larger or smaller, which rounds to the
// same bits (a power of two moves no rounding while the values stay
// normal, and here they lie between 2^-99 and 2^97), and the powers cancel
// in the constants: x - 1 as 2^32 (x - 1) = X - 2^32, x + 1 as 2^32 (x + 1)
// = X + 2^32, h as 2^-64 h = 2^-97 (X - 2^33), so c1 = (2^32 (x + 1) ×
// 2^32 (x - 1)) × 2^-64 h and -c2 = 2^32 (x + 1) X × 2^-64 h come out as
// they are, and c0's and c3's constants take the powers their products are
// left with (none and 2^-96). The three sums are plain additions and the
// power of h a subtraction from its exponent (X - 2^33 lies between -2^33
// and -2^32, never zero), so the weights take nine products, where fused
// forms of x + 1 and h took two more of the multiplier's turns. X = 0
// gives the zeros of x = 0, their signs too. (Checked against
// widestWeights on 0 and every float from 1 to 2^32: every X there is.)
__attribute__((target("avx512f,avx2,fma"), always_inline)) inline WidestWeights widestWeightsScaled(__m512 X) noexcept
{
    WidestWeights w;
    const __m512 xm1 = _mm512_sub_ps(X, _mm512_set1_ps(0x1p32f));
    const __m512 xp1 = _mm512_add_ps(X, _mm512_set1_ps(0x1p32f));
    const __m512 h = _mm512_castsi512_ps(_mm512_sub_epi32(
        _mm512_castps_si512(_mm512_sub_ps(X, _mm512_set1_ps(0x1p33f))), _mm512_set1_epi32(97 << 23)));
    const __m512 xp1x = _mm512_mul_ps(xp1, X);
    w.c0 = _mm512_mul_ps(_mm512_mul_ps(_mm512_mul_ps(X, xm1), h), _mm512_set1_ps(2.0f * (-1.0f / 6.0f)));
    w.c1 = _mm512_mul_ps(_mm512_mul_ps(xp1, xm1), h);
    w.minusC2 = _mm512_mul_ps(xp1x, h);
    w.c3 = _mm512_mul_ps(_mm512_mul_ps(xp1x, xm1), _mm512_set1_ps((1.0f / 6.0f) * 0x1p-96f));
    return w;
}

// Lane l of the result: f[lane[l]], from the sixteen floats at f (one
// load) or the thirty-two (two).
template <bool twoLoads>
__attribute__((target("avx512f,avx2,fma"), always_inline)) inline __m512 widestTap(const float* f,
                                                                                 __m512i lane) noexcept
{
    if constexpr (twoLoads)
        return _mm512_permutex2var_ps(_mm512_loadu_ps(f), lane, _mm512_loadu_ps(f + 2 * kLanes));
    else
        return _mm512_permutexvar_ps(lane, _mm512_loadu_ps(f));
}

// `pairs` chunks of sixteen lanes from output frame j on, their positions in
// the form `Positions`. With one load per tap (ratios below 1: fifteen steps
// below 15 frames) every chunk has its lanes within nineteen frames from the
// first lane's e - 1 inside the region, and tap t of every lane is a
// permutation of the sixteen frames from e - 1 + t; with two (ratios below
// 2: below 30 frames) within thirty-five, each lane's tap taken from the
// thirty-two from e - 1 + t.
template <int32_t fixed, bool twoLoads, class Positions>
ZANTREL_RUN_KERNEL __attribute__((target("avx512f,avx2,fma"))) void widestChunks(
    double x0, double ratio, int32_t j, int32_t pairs, const WindowTaps& window, int32_t channels,
    float* const* out) noexcept
{
    const int32_t count = fixed > 0 ? fixed : channels;
    Positions positions(x0, ratio, j);
    const RunRows rows = runRows(window, out, j, count);
    if constexpr (std::is_same_v<Positions, WidestFixedPositions>) {
        if (positions.wholePairs) {
            // Every pair has the first one's fractions (a pair's sixteen
            // steps are whole frames, so no carry ever moves a lane): its
            // weights and lane offsets serve every pair, whose frames move
            // on by the same whole step.
            const WidestLanes l = positions.next();
            const WidestWeights w = widestWeightsScaled(l.x);
            const int32_t step = positions.pairFrames;
            for (int32_t i = 0; i < pairs; ++i) {
                for (int32_t c = 0; c < count; ++c) {
                    const float* f = rows.from[c] + l.lowest + step * i;
                    __m512 s = _mm512_mul_ps(w.c0, widestTap<twoLoads>(f, l.lane));
                    s = _mm512_fmadd_ps(w.c1, widestTap<twoLoads>(f + 1, l.lane), s);
                    s = _mm512_fnmadd_ps(w.minusC2, widestTap<twoLoads>(f + 2, l.lane), s);
                    s = _mm512_fmadd_ps(w.c3, widestTap<twoLoads>(f + 3, l.lane), s);
                    _mm512_storeu_ps(rows.to[c] + 2 * kLanes * i, s);
                }
            }
            return;
        }
    }
    // Two pairs an iteration: measured faster than one or four (the same
    // instructions a pair; what the processor gains by it is not known).
#pragma GCC unroll 2
    for (int32_t i = 0; i < pairs; ++i) {
        const WidestLanes l = positions.next();
        const WidestWeights w = std::is_same_v<Positions, WidestFixedPositions> ? widestWeightsScaled(l.x)
                                                                                : widestWeights(l.x);
        for (int32_t c = 0; c < count; ++c) {
            const float* f = rows.from[c] + l.lowest;
            __m512 s = _mm512_mul_ps(w.c0, widestTap<twoLoads>(f, l.lane));
            s = _mm512_fmadd_ps(w.c1, widestTap<twoLoads>(f + 1, l.lane), s);
            s = _mm512_fnmadd_ps(w.minusC2, widestTap<twoLoads>(f + 2, l.lane), s);
            s = _mm512_fmadd_ps(w.c3, widestTap<twoLoads>(f + 3, l.lane), s);
            _mm512_storeu_ps(rows.to[c] + 2 * kLanes * i, s);
        }
    }
}

template <bool twoLoads, class Positions>
void widestChunksFor(double x0, double ratio, int32_t j, int32_t pairs, const WindowTaps& window, int32_t channels,
                     float* const* out) noexcept
{
    if (channels == 1)
        widestChunks<1, twoLoads, Positions>(x0, ratio, j, pairs, window, channels, out);
    else if (channels == 2)
        widestChunks<2, twoLoads, Positions>(x0, ratio, j, pairs, window, channels, out);
    else
        widestChunks<0, twoLoads, Positions>(x0, ratio, j, pairs, window, channels, out);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The AVX2 route at a constant pitch: whole chunks of eight from output
// frame j on, for as long as every tap of a chunk lies inside the fast
// region (play positions first + low .. first + high) and every lane before
// the end limit, without leaving the registers between position, weights
// and sums. How many chunks that is follows from the positions, counted
// before the loop, so the loop itself checks nothing. The positions are
// those of constantPositions: k × ratio is exact in double (a whole number
// below 2^24 times a float), so a fused multiply-add would give the same
// sums; the arithmetic after them is avx2Chunk's. `perFrame`: 1 / ratio
// (chunksAtOrBelow's). Answers the frames done (a multiple of eight, at
// most `frames`).
__attribute__((target("avx2,fma"))) int32_t avx2ConstantRun(double x0, double ratio, double perFrame, int32_t j,
                                                             int32_t frames, int32_t first, int32_t endLimit,
                                                             int32_t low, int32_t high, const WindowTaps& window,
                                                             int32_t channels, float* const* out) noexcept
{
    const int32_t chunks = frames / kLanes;
    // The frames never move back: the first chunk's lowest tap is the
    // lowest of all.
    if (chunks == 0 || int64_t(first) + int64_t(readPosition(x0, ratio, j)) - 1 < low)
        return 0;
    // Every chunk whose last lane lies before the end limit with its last
    // tap inside the region.
    const int64_t last = std::min(int64_t(endLimit) - 1, int64_t(high) - 2) - first;
    const int32_t n = chunksAtOrBelow(x0, ratio, perFrame, j, kLanes - 1, last, chunks);
    // With 512-bit vectors, at ratios below 2, the chunks go two at a time
    // while a pair's loaded frames (nineteen with one load per tap,
    // thirty-five with two) stay inside the region; the rest as before.
    // The positions of every chunk (the pairs' and the rest's) take the
    // fixed form or none do: the test is the run's last position's.
    const bool fixedForm = fixedPositionsExact(x0, ratio, j, kLanes * n);
    int32_t pairs = 0;
    if (n >= 2 && ratio < 2.0 && widestVectorPathsEnabled()) {
        const bool twoLoads = ratio >= 1.0;
        const int32_t loaded = twoLoads ? 4 * kLanes + 1 : 2 * kLanes + 1;
        const int32_t within = chunksAtOrBelow(x0, ratio, perFrame, j, 0, int64_t(high) - loaded - first, n);
        pairs = std::min(n / 2, (within + 1) / 2);
        if (twoLoads && fixedForm)
            widestChunksFor<true, WidestFixedPositions>(x0, ratio, j, pairs, window, channels, out);
        else if (twoLoads)
            widestChunksFor<true, WidestDoublePositions>(x0, ratio, j, pairs, window, channels, out);
        else if (fixedForm)
            widestChunksFor<false, WidestFixedPositions>(x0, ratio, j, pairs, window, channels, out);
        else
            widestChunksFor<false, WidestDoublePositions>(x0, ratio, j, pairs, window, channels, out);
    }
    const int32_t at = j + 2 * kLanes * pairs;
    const int32_t rest = n - 2 * pairs;
    // Half the runs end on a whole pair: no positions to set up, nothing
    // to count for none.
    if (rest == 0)
        return n * kLanes;
    // Below a ratio of 1 every chunk's lanes lie within eight frames (seven
    // steps of at most 1 - 2^-24, the rounding of the positions far below
    // the margin): the one-permute form for each whose eleven loaded frames
    // stay inside the region (counted from the run's first chunk, so less
    // the pairs').
    const int32_t permuted =
        ratio < 1.0
            ? std::max(0, chunksAtOrBelow(x0, ratio, perFrame, j, 0, int64_t(high) - kLanes - 1 - first, n) - 2 * pairs)
            : 0;
    if (fixedForm)
        constantChunksFor<FixedChunkPositions>(x0, ratio, at, permuted, rest, first, high, window, channels, out);
    else
        constantChunksFor<DoubleChunkPositions>(x0, ratio, at, permuted, rest, first, high, window, channels, out);
    return n * kLanes;
}

// The AVX2 route under a per-frame pitch: whole chunks of eight from output
// frame j on, each at the positions summedPositions gives (the same steps
// and sums), for as long as a chunk's lanes move forward, its last lane lies
// before the end limit and its taps inside the fast region (play positions
// first + low .. first + high), without storing the positions between the
// sums, the weights and the taps. A chunk that fails a check is left to the
// chunk-by-chunk loop, which computes it again from `relative`. The taps of
// a chunk whose lanes lie within eight frames come by one load and one
// permute each (permutedChunk), the others by a load per lane; the same taps
// as avx2Chunk's, so the same sums. Moves `relative` past the chunks done
// and answers the frames done (a multiple of eight, at most `frames`).
template <int32_t fixed>
__attribute__((target("avx2,fma"))) int32_t summedChunks(double& relative, float ratio, const float* multipliers,
                                                        int32_t j, int32_t frames, int32_t first, int32_t endLimit,
                                                        int32_t high, const WindowTaps& window, int32_t channels,
                                                        float* const* out) noexcept
{
    const int32_t count = fixed > 0 ? fixed : channels;
    const RunRows rows = runRows(window, out, j, count);
    const __m256 r = _mm256_set1_ps(ratio);
    // The first chunk's lowest tap is the caller's to check: the lanes never
    // move back, so no later chunk's lies lower.
    const int64_t lastFrame = std::min(int64_t(endLimit) - 1, int64_t(high) - 2) - first;
    int32_t done = 0;
    for (; done + kLanes <= frames; done += kLanes) {
        // The eight steps in one product, each lane the product the four-wide
        // form takes; a step that is negative or not a number stops the run,
        // as stepsForward would.
        const __m256 steps = _mm256_mul_ps(r, _mm256_loadu_ps(multipliers + j + done));
        if (_mm256_movemask_ps(_mm256_cmp_ps(steps, _mm256_setzero_ps(), _CMP_NGE_UQ)) != 0)
            break;
        const SummedLanes sums =
            summedLanes(relative, _mm256_castps256_ps128(steps), _mm256_extractf128_ps(steps, 1));
        // The positions before lanes 0 .. 3 and 4 .. 7, four to a register:
        // the same conversions lane by lane as two to a register.
        const __m256d b03 = _mm256_set_m128d(sums.b23, sums.b01);
        const __m256d b47 = _mm256_set_m128d(sums.b67, sums.b45);
        const __m128i e03 = _mm256_cvttpd_epi32(b03);
        const __m128i e47 = _mm256_cvttpd_epi32(b47);
        alignas(32) int32_t e[kLanes];
        const __m256i whole = _mm256_set_m128i(e47, e03);
        _mm256_store_si256(reinterpret_cast<__m256i*>(e), whole);
        if (e[kLanes - 1] > lastFrame)
            break;
        const __m128 f03 = _mm256_cvtpd_ps(_mm256_sub_pd(b03, _mm256_cvtepi32_pd(e03)));
        const __m128 f47 = _mm256_cvtpd_ps(_mm256_sub_pd(b47, _mm256_cvtepi32_pd(e47)));
        const ChunkWeights cw{whole, wideWeights(_mm256_set_m128(f47, f03))};
        if (e[kLanes - 1] - e[0] < kLanes && first + e[0] + kLanes + 1 <= high)
            permutedChunk(cw, rows.from, rows.to, count, done);
        else
            laneLoadedChunk(cw.w, e, rows.from, rows.to, count, done);
        relative = _mm_cvtsd_f64(_mm_unpackhi_pd(sums.a78, sums.a78));
    }
    return done;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// The steps' sums inside one chunk of eight, in double, as summedLanes forms
// them: lane 0 on lane 1 and so on in pairs, then lane 1 on lanes 2 and 3 and
// lane 5 on 6 and 7, then lane 3 on lanes 4 .. 7. The lanes a stage leaves
// as they are take +0.0 instead (no merge, which costs a copy and holds the
// stage longer), as the first stage's do: only a zero sum can change, from
// -0.0 to +0.0, and a start that is not -0.0 plus either is the same
// position. Lane 7 takes every stage.
__attribute__((target("avx512f,avx2,fma"), always_inline)) inline __m512d widestChunkSums(__m256 steps) noexcept
{
    __m512d s = _mm512_cvtps_pd(steps);
    s = _mm512_add_pd(s, _mm512_unpacklo_pd(_mm512_setzero_pd(), s));
    s = _mm512_add_pd(s, _mm512_maskz_permutex_pd(0xcc, s, 0x50));
    return _mm512_add_pd(s, _mm512_maskz_permutexvar_pd(0xf0, _mm512_set1_epi64(3), s));
}

// Lane l of v in lane l + 1, `below` in lane 0.
__attribute__((target("avx512f,avx2,fma"), always_inline)) inline __m512d upALane(__m512d v, __m512d below) noexcept
{
    return _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(v), _mm512_castpd_si512(below), 7));
}

// Lanes 8 .. 15.
__attribute__((target("avx512f,avx2,fma"), always_inline)) inline __m256 upperLanes(__m512 v) noexcept
{
    return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
}

// The per-frame pitch's chunks two at a time in 512-bit vectors where the
// processor has them: each chunk's steps summed as summedLanes sums them
// (in pairs, then the second pair on the first one's total, then the upper
// half on the lower half's total, then the chunk's start), the second
// chunk's start the first one's last sum, so every position is the one the
// eight-lane loop takes; the weights and the fused sums of widestChunks,
// lane by lane those of the eight-lane form. A pair of chunks goes this way
// while its steps are forward, its last lane lies before the end limit and
// its taps inside the region: with one load a tap where its lanes lie within
// sixteen frames, two within thirty-two, else a load per lane; the chunks
// from the first pair that fails are left to the eight-lane loop, which
// checks them again.
// Moves `relative` past the pairs done and answers the frames done (a
// multiple of sixteen).
template <int32_t fixed>
__attribute__((target("avx512f,avx2,fma"))) int32_t widestSummedChunks(double& relative, float ratio,
                                                                       const float* multipliers, int32_t j,
                                                                       int32_t frames, int32_t first,
                                                                       int32_t endLimit, int32_t high,
                                                                       const WindowTaps& window, int32_t channels,
                                                                       float* const* out) noexcept
{
    const int32_t count = fixed > 0 ? fixed : channels;
    const RunRows rows = runRows(window, out, j, count);
    const __m512 r = _mm512_set1_ps(ratio);
    const int64_t lastFrame = std::min(int64_t(endLimit) - 1, int64_t(high) - 2) - first;
    __m512d start = _mm512_set1_pd(relative);
    int32_t done = 0;
    for (; done + 2 * kLanes <= frames; done += 2 * kLanes) {
        const __m512 steps = _mm512_mul_ps(r, _mm512_loadu_ps(multipliers + j + done));
        if (_mm512_cmp_ps_mask(steps, _mm512_setzero_ps(), _CMP_NGE_UQ) != 0)
            break;
        const __m512d first07 = widestChunkSums(_mm512_castps512_ps256(steps));
        const __m512d first815 =
            widestChunkSums(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(steps), 1)));
        // The positions before each lane: the chunk's start (plus +0.0, the
        // same position: the start is never -0.0), then the start plus the
        // chunk's sums after the lanes before it, those sums moved up a lane
        // before the start is added so that the positions wait on the start
        // by one addition and no shuffle. Lane 7 of the first chunk's
        // positions after its lanes starts the second chunk, and that
        // chunk's lane 7 the next pair: two additions from one pair's start
        // to the next one's.
        const __m512d zero = _mm512_setzero_pd();
        const __m512i lane7 = _mm512_set1_epi64(7);
        const __m512d start815 = _mm512_add_pd(start, _mm512_permutexvar_pd(lane7, first07));
        const __m512d startNext = _mm512_add_pd(start815, _mm512_permutexvar_pd(lane7, first815));
        const __m512d b07 = _mm512_add_pd(start, upALane(first07, zero));
        const __m512d b815 = _mm512_add_pd(start815, upALane(first815, zero));
        const __m256i e07 = _mm512_cvttpd_epi32(b07);
        const __m256i e815 = _mm512_cvttpd_epi32(b815);
        const int32_t lowest = _mm256_cvtsi256_si32(e07);
        const int32_t highest = _mm256_extract_epi32(e815, 7);
        if (highest > lastFrame)
            break;
        const int32_t spread = highest - lowest;
        const bool oneLoad = spread < 2 * kLanes && first + int64_t(lowest) + 2 * kLanes + 1 <= high;
        const bool twoLoads =
            !oneLoad && spread < 4 * kLanes && first + int64_t(lowest) + 4 * kLanes + 1 <= high;
        const __m256 f07 = _mm512_cvtpd_ps(_mm512_sub_pd(b07, _mm512_cvtepi32_pd(e07)));
        const __m256 f815 = _mm512_cvtpd_ps(_mm512_sub_pd(b815, _mm512_cvtepi32_pd(e815)));
        const WidestWeights w = widestWeights(_mm512_castpd_ps(
            _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(f07)), _mm256_castps_pd(f815), 1)));
        if (!oneLoad && !twoLoads) {
            // Spread wider, or too near the region's end for the loads: a
            // load per lane, each chunk with its half of the weights.
            alignas(32) int32_t e[2 * kLanes];
            _mm256_store_si256(reinterpret_cast<__m256i*>(e), e07);
            _mm256_store_si256(reinterpret_cast<__m256i*>(e + kLanes), e815);
            const WideWeights low{_mm512_castps512_ps256(w.c0), _mm512_castps512_ps256(w.c1),
                                  _mm512_castps512_ps256(w.minusC2), _mm512_castps512_ps256(w.c3)};
            const WideWeights up{upperLanes(w.c0), upperLanes(w.c1), upperLanes(w.minusC2), upperLanes(w.c3)};
            laneLoadedChunk(low, e, rows.from, rows.to, count, done);
            laneLoadedChunk(up, e + kLanes, rows.from, rows.to, count, done + kLanes);
            start = startNext;
            continue;
        }
        const __m512i whole = _mm512_inserti64x4(_mm512_castsi256_si512(e07), e815, 1);
        const __m512i lane = _mm512_sub_epi32(whole, _mm512_set1_epi32(lowest));
        for (int32_t c = 0; c < count; ++c) {
            const float* f = rows.from[c] + lowest;
            __m512 t[4];
            for (int32_t q = 0; q < 4; ++q)
                t[q] = oneLoad ? widestTap<false>(f + q, lane) : widestTap<true>(f + q, lane);
            __m512 s = _mm512_mul_ps(w.c0, t[0]);
            s = _mm512_fmadd_ps(w.c1, t[1], s);
            s = _mm512_fnmadd_ps(w.minusC2, t[2], s);
            s = _mm512_fmadd_ps(w.c3, t[3], s);
            _mm512_storeu_ps(rows.to[c] + done, s);
        }
        start = startNext;
    }
    relative = _mm512_cvtsd_f64(start);
    return done;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

template <int32_t fixed>
int32_t summedRunFor(double& relative, float ratio, const float* multipliers, int32_t j, int32_t frames,
                     int32_t first, int32_t endLimit, int32_t high, const WindowTaps& window, int32_t channels,
                     float* const* out) noexcept
{
    int32_t done = 0;
    // A start of -0.0 (no sum of forward steps leads back to it) is the
    // eight-lane loop's: the pairs take their starts' zeros as +0.0.
    if (frames >= 2 * kLanes && widestVectorPathsEnabled() && !std::signbit(relative))
        done = widestSummedChunks<fixed>(relative, ratio, multipliers, j, frames, first, endLimit, high, window,
                                         channels, out);
    return done + summedChunks<fixed>(relative, ratio, multipliers, j + done, frames - done, first, endLimit, high,
                                      window, channels, out);
}

int32_t avx2SummedRun(double& relative, float ratio, const float* multipliers, int32_t j, int32_t frames,
                      int32_t first, int32_t endLimit, int32_t low, int32_t high, const WindowTaps& window,
                      int32_t channels, float* const* out) noexcept
{
    // Positions behind the call's first frame go through the floor of the
    // chunk-by-chunk loop.
    if (!(relative >= 0.0) || first + int64_t(relative) - 1 < low)
        return 0;
    if (channels == 1)
        return summedRunFor<1>(relative, ratio, multipliers, j, frames, first, endLimit, high, window, channels, out);
    if (channels == 2)
        return summedRunFor<2>(relative, ratio, multipliers, j, frames, first, endLimit, high, window, channels, out);
    return summedRunFor<0>(relative, ratio, multipliers, j, frames, first, endLimit, high, window, channels, out);
}

// The window holding play position `seam`, where the taps of a chunk run on
// from window w. Where no window holds it and w is the one filled last, the
// other window is filled with it now, as a gather tap by tap would fill it
// at its first tap from seam on (a position in the same block, so the same
// window and region claims); `failed` is set when that fill fails.
int32_t seamWindow(VoiceStreamState& state, int32_t w, int32_t seam, bool& failed) noexcept
{
    if (w != state.activeWindow)
        return lookupVoiceWindow(state, seam);
    const int32_t other = acquireVoiceWindow(state, seam);
    failed = other < 0;
    return other;
}

using ChunkKernel = void (*)(const ChunkPositions&, const WindowTaps*, const GatheredTaps*, int32_t, int32_t,
                             float* const*, int32_t) noexcept;

ChunkKernel chunkKernel() noexcept
{
    if (!vectorPathsEnabled())
        return portableChunk;
    return wideVectorPathsEnabled() ? avx2Chunk : sse2Chunk;
}

// Where a read of a short loop's passes stands: the pass's first frame and
// fraction, its output frames done and (per-frame pitch) the relative
// position of the next, its output rows and pitch steps from its first
// frame on; `ended`: nothing is left for the chunk-by-chunk loop (the block
// is full, or the last pass this read may take reached the loop's end).
struct PassPoint {
    int32_t first;
    double x0;
    double relative;
    int32_t j;
    float* const* out;
    const float* multipliers;
    bool ended;
};

// The first output frame k from k0 on whose position (fraction x0 past the
// pass's first frame, k × ratio on) lies `limit` or more frames past that
// first frame, at a constant pitch (ratio above 0, positions not negative);
// `most` where none before it does. The estimate from `perFrame` (1 / ratio),
// then corrected by the positions themselves.
inline int32_t passEndFrame(double x0, double ratio, double perFrame, int32_t k0, int32_t most,
                            int64_t limit) noexcept
{
    const auto past = [&](int32_t k) { return int64_t(readPosition(x0, ratio, k)) >= limit; };
    if (past(k0))
        return k0;
    if (most <= k0 + 1 || !past(most - 1))
        return most;
    const double estimate = std::ceil((double(limit) - x0) * perFrame);
    int32_t k = estimate <= double(k0 + 1) ? k0 + 1 : estimate >= double(most - 1) ? most - 1 : int32_t(estimate);
    while (k > k0 + 1 && past(k - 1))
        --k;
    while (!past(k))
        ++k;
    return k;
}

// The loop copy's rows written on to `filled` frames (at most the row's
// room): row i + length the same as row i, the loop's frames repeated after
// its copy, each stretch from the first.
void repeatLoopRows(LoopFrameCopy& copy, int32_t length, int32_t channels, int32_t filled) noexcept
{
    for (int32_t at = copy.rowsFilled; at < filled;) {
        const int32_t from = 1 + (at - 1) % length;
        const int32_t count = std::min(filled - at, length + 1 - from);
        for (int32_t c = 0; c < std::min(channels, kLoopRowChannels); ++c) {
            float* row = copy.row(c, channels);
            copyHeldFrames(row + from, row + at, count);
        }
        at += count;
    }
    copy.rowsFilled = std::max(copy.rowsFilled, filled);
}

// What a pass's end leaves owed where a needed range is only stored
// (readLoopPasses).
struct OwedRange {
    bool owed;
    int32_t front;
    int32_t back;
};

// The passes from `at` on read along one run at a constant pitch, where the
// positions take the fixed form: a pass's end position, rounded as a read's
// end is and a loop's length back, starts the next pass exactly where the
// run's own position a loop's length on lies when its fraction is a float
// already (every position is a whole number of 2^-31 frames, so exact in
// double, and so is each difference), so each of its frames has the same
// whole frame (less a loop's length for every pass before it) and the same
// fraction, and the rows, the loop's frames repeated, hold the same taps
// a loop's length on. So one run gives every pass's bits, without each
// pass's own run, its last chunk and its end's set-up. The run goes on
// through the passes while their ends are exact and leave a pass to play
// (else the pass's end is left to readLoopPasses, `at` at it) and as far as
// the rows' room takes them, the next run from the pass after. Moves `at`
// and `framesToDo` on as the passes would, and the owed range with them.
void readPassesAlong(LoopFrameCopy& copy, const LoopSpan& span, const SpanIdentity& identity, ChunkKernel kernel,
                     double r, double perFrame, int32_t channels, int32_t endLimit, int32_t& framesToDo,
                     PassPoint& at, float* (&passOut)[kLoopRowChannels], OwedRange& owed) noexcept
{
    const auto wrapped = [&](int32_t q) { return q >= identity.low && q <= identity.high ? q : span.wrap(q); };
    const int32_t length = span.end - span.start;
    // Pass i of a run reads rows up to (i + 1) × length + 2.
    const int32_t room = LoopFrameCopy::rowFrames(channels);
    const int32_t most = (room - 3) / length - 1;
    bool goesOn = most >= 1;
    while (goesOn && framesToDo > 0) {
        // The run from `at`, and the pass it has reached: its first frame,
        // fraction, first output frame and the run's frames before it.
        int32_t first = at.first;
        double x0 = at.x0;
        int32_t k0 = at.j;
        int32_t before = 0;
        int32_t run = 0;
        goesOn = false;
        for (int32_t pass = 0;; ++pass) {
            const int32_t left = framesToDo - before;
            const int32_t e = passEndFrame(x0, r, perFrame, k0, k0 + left, int64_t(endLimit) - first);
            if (e - k0 >= left) {
                // The block ends in this pass.
                run = framesToDo;
                k0 += left;
                break;
            }
            const double end = readPosition(x0, r, e);
            const double whole = std::floor(end);
            const double fraction = end - whole;
            const int32_t frame = first + int32_t(whole);
            const int32_t again = frame - length;
            run = before + (e - k0);
            if (e == k0 || double(float(fraction)) != fraction || again >= endLimit || again < span.start) {
                k0 = e;
                break;
            }
            owed = OwedRange{true, wrapped(frame + 2), wrapped(frame - 1)};
            before = run;
            first = again;
            x0 = fraction;
            k0 = 0;
            if (pass + 1 > most) {
                // Out of room: the next run from this pass on.
                goesOn = true;
                break;
            }
        }
        if (run > 0) {
            // The rows as far as the run's last taps and a pair's loads
            // after them reach.
            const int32_t last = int32_t(readPosition(at.x0, r, at.j + run - 1));
            const int32_t taps = at.first - (span.start - 1) + last + 3;
            repeatLoopRows(copy, length, channels, std::min(room, taps + 4 * kLanes + 4));
            WindowTaps along;
            for (int32_t c = 0; c < std::min(channels, kLoopRowChannels); ++c)
                along.data[c] = copy.row(c, channels);
            along.offset = at.first - (span.start - 1);
            const int32_t low = span.start - 1;
            const int32_t high = low + copy.rowsFilled - 1;
            int32_t done =
                avx2ConstantRun(at.x0, r, perFrame, at.j, run, at.first, high + 1, low, high, along, channels, at.out);
            ChunkPositions p;
            for (; done < run; done += kLanes) {
                constantPositions(at.x0, r, at.j + done, p);
                kernel(p, &along, nullptr, channels, std::min(kLanes, run - done), at.out, at.j + done);
            }
        }
        if (before > 0) {
            // The pass reached, its output from the run's frames before it on.
            float* moved[kLoopRowChannels];
            for (int32_t c = 0; c < std::min(channels, kLoopRowChannels); ++c)
                moved[c] = at.out[c] + at.j + before;
            for (int32_t c = 0; c < std::min(channels, kLoopRowChannels); ++c)
                passOut[c] = moved[c];
            at.out = passOut;
        }
        at.first = first;
        at.x0 = x0;
        at.relative = x0;
        at.j = k0;
        framesToDo -= run;
    }
}

// The passes of a short endless loop from `at` on, every tap from the loop
// copy's rows (window, region): each pass chunk by chunk as the read's own
// loop takes it, and at its end the next pass as the walk would begin a
// read of it (the end position rounded as a read's end is, a loop's length
// back, the output and the pitch steps from the frames done on), while the
// windows the rows came from are as they were (the rows' taps fill none)
// and the next pass has a frame before the end limit. So every pass has the
// positions and the bits of a read of its own, without a call of its own.
// A chunk whose taps leave the rows (a per-frame pitch that runs back) is
// left to the read's loop, at the point answered (`ended` false).
// `perFrame`: the read's 1 / ratio for the constant runs (the same for every
// pass).
__attribute__((noinline)) PassPoint readLoopPasses(const BSample& sample, VoiceStreamState& state,
                                                   LoopFrameCopy& copy, const LoopSpan& span,
                                                   const SpanIdentity& identity, ChunkKernel kernel,
                                                   bool constantRun, bool summedRun, float ratio, double perFrame,
                                                   int32_t channels, int32_t endLimit, int32_t& framesToDo,
                                                   WindowTaps& window, FastRegion& region, PassPoint at,
                                                   float* (&passOut)[kLoopRowChannels]) noexcept
{
    const double r = ratio;
    const auto wrapped = [&](int32_t q) { return q >= identity.low && q <= identity.high ? q : span.wrap(q); };
    // Where a needed range is only stored, a pass's end range is owed until
    // the last pass: a read that ends in here sets its own at its end, so
    // only a chunk left to the read's loop (which may fail and leave the
    // range as it stands) needs the last pass's. Nothing then touches the
    // windows between passes either, so the copy holds on every pass.
    const bool onlyStored = state.neededRangeOnlyStored();
    float* const copyRows[kLoopRowChannels] = {copy.row(0, channels), copy.row(1, channels)};
    OwedRange owed{false, 0, 0};
    ChunkPositions p;
    double next[kLanes + 1];
    for (;;) {
        // At a constant pitch in the fixed form, passes whose ends are exact
        // go in one run.
        if (constantRun && onlyStored && r > 0.0 && endLimit <= span.end && framesToDo > 0
            && fixedPositionsExact(at.x0, r, at.j, framesToDo)) {
            readPassesAlong(copy, span, identity, kernel, r, perFrame, channels, endLimit, framesToDo, at, passOut,
                            owed);
            readLoopRows(copyRows, at.first, span, channels, window, region);
            if (framesToDo == 0) {
                at.ended = true;
                return at;
            }
        }
        while (framesToDo > 0) {
            if (constantRun && framesToDo >= kLanes) {
                const int32_t run = avx2ConstantRun(at.x0, r, perFrame, at.j, framesToDo, at.first, endLimit,
                                                    region.low, region.high, window, channels, at.out);
                at.j += run;
                framesToDo -= run;
                if (framesToDo == 0)
                    break;
            }
            if (summedRun && framesToDo >= kLanes) {
                const int32_t run = avx2SummedRun(at.relative, ratio, at.multipliers, at.j, framesToDo, at.first,
                                                  endLimit, region.low, region.high, window, channels, at.out);
                at.j += run;
                framesToDo -= run;
                if (framesToDo == 0)
                    break;
            }
            const int32_t lanes = std::min(kLanes, framesToDo);
            bool forward = r >= 0.0;
            if (at.multipliers)
                forward = summedPositions(at.relative, ratio, at.multipliers + at.j, lanes, p, next);
            else
                constantPositions(at.x0, r, at.j, p);
            int32_t n = 0;
            int32_t low = p.whole[0];
            int32_t high = p.whole[0];
            if (forward && at.first + p.whole[lanes - 1] < endLimit) {
                n = lanes;
                high = p.whole[lanes - 1];
            } else {
                while (n < lanes && at.first + p.whole[n] < endLimit) {
                    low = std::min(low, p.whole[n]);
                    high = std::max(high, p.whole[n]);
                    ++n;
                }
            }
            if (n == 0)
                break;
            if (at.first + low - 1 < region.low || at.first + high + 2 > region.high) {
                if (owed.owed)
                    state.setNeededRange(owed.front, owed.back);
                return at;
            }
            kernel(p, &window, nullptr, channels, n, at.out, at.j);
            if (at.multipliers)
                at.relative = next[n];
            at.j += n;
            framesToDo -= n;
            if (n < lanes)
                break;
        }
        at.ended = true;
        if (framesToDo == 0)
            return at;
        const PlayPosition end =
            positionAfter(at.first, at.multipliers ? at.relative : readPosition(at.x0, r, at.j));
        const int32_t again = end.frame + (span.start - span.end);
        if (again >= endLimit || again < span.start
            || (!onlyStored && !holdsLoopFrames(copy, state, sample, span, channels)))
            return at;
        // This pass's end as a read of it would leave it.
        if (onlyStored) {
            owed = OwedRange{true, wrapped(end.frame + 2), wrapped(end.frame - 1)};
        } else {
            state.setNeededRange(wrapped(end.frame + 2), wrapped(end.frame - 1));
        }
        at.ended = false;
        at.first = again;
        at.x0 = end.fraction;
        at.relative = at.x0;
        for (int32_t c = 0; c < std::min(channels, kLoopRowChannels); ++c)
            passOut[c] = at.out[c] + at.j;
        at.out = passOut;
        if (at.multipliers)
            at.multipliers += at.j;
        at.j = 0;
        readLoopRows(copyRows, at.first, span, channels, window, region);
    }
}

} // namespace

void lagrangeWeights(float x, float& c0, float& c1, float& c2, float& c3) noexcept
{
    const float xm1 = x - 1.0f;
    const float xm2 = x - 2.0f;
    const float xp1 = x + 1.0f;
    c0 = -(x * xm1 * xm2) * (1.0f / 6.0f);
    c1 = (xp1 * xm1 * xm2) * 0.5f;
    c2 = -(xp1 * x * xm2) * 0.5f;
    c3 = (xp1 * x * xm1) * (1.0f / 6.0f);
}

bool readFramesLagrange(const BSample& sample, BRenderContext& context, VoiceStreamState& state,
                        float* const* out, float ratio, const float* multipliers, int32_t& framesToDo,
                        PlayPosition& position, int32_t endLimit, const LoopSpan& span) noexcept
{
    const int32_t frames = sample.playback.frameCount;
    // (At most kMaxChannels already; said again for the arrays below.)
    const int32_t channels = std::min(state.channelCount(), VoiceStreamState::kMaxChannels);
    int32_t first = position.frame;
    double x0 = position.fraction;
    const double r = ratio;
    // Output frames produced by this call, and (per-frame pitch) the
    // relative position of frame j.
    int32_t j = 0;
    double relative = x0;
    // Positions inside the span's unwrapped part are their own wrap: no call.
    const SpanIdentity identity = unwrappedPart(span);
    const auto wrapped = [&](int32_t q) { return q >= identity.low && q <= identity.high ? q : span.wrap(q); };
    if (state.dryRun || !out) {
        const auto reaches = [&](double p) { return first + int32_t(std::floor(p)) >= endLimit; };
        if (!multipliers && !(r > 0.0)) {
            // Positions that never move on never reach the limit.
            j = reaches(x0) ? 0 : framesToDo;
            framesToDo -= j;
        } else if (!multipliers) {
            // The frames before the end limit, counted rather than walked:
            // the estimate, then corrected by the positions themselves.
            const double room = double(endLimit - first) - x0;
            int32_t k = room <= 0.0 ? 0 : int32_t(std::min(std::ceil(room / r), double(framesToDo)));
            while (k > 0 && reaches(readPosition(x0, r, k - 1)))
                --k;
            while (k < framesToDo && !reaches(readPosition(x0, r, k)))
                ++k;
            j = k;
            framesToDo -= k;
        }
        // A per-frame pitch: the positions the read would take, chunk by
        // chunk, up to the first that reaches the limit.
        ChunkPositions p;
        double next[kLanes + 1];
        while (multipliers && framesToDo > 0) {
            const int32_t lanes = std::min(kLanes, framesToDo);
            summedPositions(relative, ratio, multipliers + j, lanes, p, next);
            int32_t n = 0;
            while (n < lanes && !reaches(next[n]))
                ++n;
            relative = next[n];
            j += n;
            framesToDo -= n;
            if (n < lanes)
                break;
        }
    } else {
        const ChunkKernel kernel = chunkKernel();
        // The eight-wide route runs the chunks inside the fast region at a
        // constant pitch in one loop of its own.
        const bool constantRun = kernel == avx2Chunk && !multipliers && r >= 0.0;
        const bool summedRun = kernel == avx2Chunk && multipliers;
        const double perFrame = constantRun && r > 0.0 ? 1.0 / r : 0.0;
        ChunkPositions p;
        GatheredTaps gathered;
        // The taps of a chunk across a window seam, one channel a row.
        float seamFrames[VoiceStreamState::kMaxChannels][kSeamFrames];
        WindowTaps window;
        FastRegion region;
        heldRegion(state, frames, first, identity, channels, window, region);
        float loopRows[kLoopRowChannels][kLoopRowFrames];
        // The walk's copy when this read takes its taps from it and may go
        // on with the passes after this one.
        LoopFrameCopy* passes = nullptr;
        // (A loop of 1 .. kLoopRowFrames - 3 frames, in one comparison.)
        if (uint64_t(int64_t(span.end) - span.start - 1) < uint64_t(kLoopRowFrames - 3) && first >= span.start
            && !span.crossfaded && channels <= kLoopRowChannels
            && !(region.low <= span.start - 1 && region.high >= span.end + 1)) {
            // The passes after a block's first read the copy the first made.
            LoopFrameCopy* kept = context.loopCopy;
            if (!kept) {
                loopRegion(state, frames, first, span, identity, channels, loopRows, window, region);
            } else {
                float* const keptRows[kLoopRowChannels] = {kept->row(0, channels), kept->row(1, channels)};
                if (holdsLoopFrames(*kept, state, sample, span, channels)) {
                    readLoopRows(keptRows, first, span, channels, window, region);
                    passes = endlessPasses(*kept, sample, state, span) ? kept : nullptr;
                } else {
                    kept->state = nullptr;
                    if (loopRegion(state, frames, first, span, identity, channels, keptRows, window, region)) {
                        rememberLoopFrames(*kept, state, sample, span, channels);
                        passes = endlessPasses(*kept, sample, state, span) ? kept : nullptr;
                    }
                }
            }
        }
        float* passOut[kLoopRowChannels];
        bool ended = false;
        if (passes) {
            const PassPoint at =
                readLoopPasses(sample, state, *passes, span, identity, kernel, constantRun, summedRun, ratio, perFrame,
                               channels, endLimit, framesToDo, window, region,
                               PassPoint{first, x0, relative, j, out, multipliers, false}, passOut);
            first = at.first;
            x0 = at.x0;
            relative = at.relative;
            j = at.j;
            out = at.out;
            multipliers = at.multipliers;
            ended = at.ended;
        }
        double next[kLanes + 1];
        while (framesToDo > 0 && !ended) {
            if (constantRun && region.low <= region.high && framesToDo >= kLanes) {
                const int32_t run = avx2ConstantRun(x0, r, perFrame, j, framesToDo, first, endLimit, region.low,
                                                    region.high, window, channels, out);
                j += run;
                framesToDo -= run;
                if (framesToDo == 0)
                    break;
            }
            if (summedRun && region.low <= region.high && framesToDo >= kLanes) {
                const int32_t run = avx2SummedRun(relative, ratio, multipliers, j, framesToDo, first, endLimit,
                                                  region.low, region.high, window, channels, out);
                j += run;
                framesToDo -= run;
                if (framesToDo == 0)
                    break;
            }
            const int32_t lanes = std::min(kLanes, framesToDo);
            bool forward = r >= 0.0;
            if (multipliers)
                forward = summedPositions(relative, ratio, multipliers + j, lanes, p, next);
            else
                constantPositions(x0, r, j, p);
            // The lanes before the first that reaches the end limit, and the
            // lowest and highest frame among them.
            int32_t n = 0;
            int32_t low = p.whole[0];
            int32_t high = p.whole[0];
            if (forward && first + p.whole[lanes - 1] < endLimit) {
                n = lanes;
                high = p.whole[lanes - 1];
            } else {
                while (n < lanes && first + p.whole[n] < endLimit) {
                    low = std::min(low, p.whole[n]);
                    high = std::max(high, p.whole[n]);
                    ++n;
                }
            }
            if (n == 0)
                break;
            const int32_t lowTap = first + low - 1;
            const int32_t highTap = first + high + 2;
            // w: the window holding the lowest tap, once looked up (set only
            // when the taps lie inside the sample and the span leaves them
            // as they are); other: the one holding the taps from seam on.
            int32_t w = -1;
            int32_t other = -1;
            int32_t seam = 0;
            bool failed = false;
            // Taps inside the sample that the span leaves as they are.
            const bool plain = !(lowTap >= region.low && highTap <= region.high) && lowTap >= 0 && highTap < frames
                               && wrapped(lowTap) == lowTap && wrapped(highTap) == highTap;
            // Their first tap's window, filled first where no window holds
            // it (as a gather tap by tap would fill it first).
            if (plain && (w = acquireVoiceWindow(state, lowTap)) < 0) {
                position = positionAfter(first, multipliers ? relative : readPosition(x0, r, j));
                return false;
            }
            if (lowTap >= region.low && highTap <= region.high) {
                kernel(p, &window, nullptr, channels, n, out, j);
            } else if (plain && state.windowHolding(highTap) == w) {
                // Every tap straight out of one window.
                for (int32_t c = 0; c < channels; ++c)
                    window.data[c] = state.windowData(w, c);
                // Elements run with play positions inside a window.
                const int32_t element = state.elementIndex(w, lowTap);
                window.offset = element - (lowTap - first);
                // The taps the chunks after this one may take from the same
                // window without looking again: inside the window, the
                // sample and the span's unwrapped part (a window waiting
                // for its region is looked up every time, which refills it).
                if (!state.windowRefill[w]) {
                    region.low = std::max({lowTap - element, 0, identity.low});
                    region.high = std::min({lowTap - element + VoiceStreamState::kWindowFrames - 1, frames - 1,
                                            identity.high});
                }
                kernel(p, &window, nullptr, channels, n, out, j);
            } else if (w >= 0 && !(span.crossfaded && highTap >= span.end)
                       && (seam = lowTap + state.framesAvailable(w, lowTap)) <= highTap
                       && (other = seamWindow(state, w, seam, failed)) >= 0 && other != w
                       && state.windowHolding(highTap) == other) {
                // The taps run on from one window into the other (the seam
                // every window's length of play): each tap read by
                // arithmetic from the window that holds it, the same values
                // a gather tap by tap would find.
                const int32_t before = state.elementIndex(w, lowTap);
                const int32_t after = state.elementIndex(other, seam);
                const float* from[VoiceStreamState::kMaxChannels];
                const float* to[VoiceStreamState::kMaxChannels];
                for (int32_t c = 0; c < channels; ++c) {
                    from[c] = state.windowData(w, c);
                    to[c] = state.windowData(other, c);
                }
                if (highTap - lowTap < kSeamFrames) {
                    // The frames from the lowest tap to the highest copied
                    // side by side, the part before the seam from the
                    // first window and the rest from the second, and the
                    // chunk read from the copy as from one window.
                    WindowTaps joined;
                    const int32_t early = seam - lowTap;
                    const int32_t late = highTap - seam + 1;
                    for (int32_t c = 0; c < channels; ++c) {
                        float* d = seamFrames[c];
                        copyHeldFrames(from[c] + before, d, early);
                        copyHeldFrames(to[c] + after, d + early, late);
                        joined.data[c] = d;
                    }
                    joined.offset = first - lowTap;
                    kernel(p, &joined, nullptr, channels, n, out, j);
                } else {
                    for (int32_t l = 0; l < n; ++l)
                        for (int32_t t = 0; t < 4; ++t) {
                            const int32_t q = first + p.whole[l] - 1 + t;
                            const bool early = q < seam;
                            const int32_t i = early ? before + (q - lowTap) : after + (q - seam);
                            for (int32_t c = 0; c < channels; ++c)
                                gathered.tap[c][t][l] = (early ? from[c] : to[c])[i];
                        }
                    for (int32_t l = n; l < kLanes; ++l)
                        for (int32_t c = 0; c < channels; ++c)
                            for (int32_t t = 0; t < 4; ++t)
                                gathered.tap[c][t][l] = 0.0f;
                    kernel(p, nullptr, &gathered, channels, n, out, j);
                }
                // The chunks after it read the second window, as a lookup
                // of it would set them up.
                region = FastRegion();
                if (!state.windowRefill[other]) {
                    for (int32_t c = 0; c < channels; ++c)
                        window.data[c] = state.windowData(other, c);
                    window.offset = after - (seam - first);
                    region.low = std::max({seam - after, 0, identity.low});
                    region.high = std::min({seam - after + VoiceStreamState::kWindowFrames - 1, frames - 1,
                                            identity.high});
                }
            } else {
                if (failed) {
                    position = positionAfter(first, multipliers ? relative : readPosition(x0, r, j));
                    return false;
                }
                // Gathering may fill a window: look again next time.
                region = FastRegion();
                if (!span.crossfaded && highTap - lowTap < kSeamFrames
                    && joinHeldFrames(state, frames, lowTap, highTap, channels, identity, wrapped,
                                      seamFrames)) {
                    // Every frame from the lowest tap to the highest already
                    // held (or silent): read from a copy of them, as from one
                    // window.
                    WindowTaps joined;
                    for (int32_t c = 0; c < channels; ++c)
                        joined.data[c] = seamFrames[c];
                    joined.offset = first - lowTap;
                    kernel(p, &joined, nullptr, channels, n, out, j);
                } else {
                // Gathered tap by tap; a lane on the same frame as the one
                // before it reuses its taps.
                for (int32_t l = 0; l < n; ++l) {
                    if (l > 0 && p.whole[l] == p.whole[l - 1]) {
                        for (int32_t c = 0; c < channels; ++c)
                            for (int32_t t = 0; t < 4; ++t)
                                gathered.tap[c][t][l] = gathered.tap[c][t][l - 1];
                        continue;
                    }
                    for (int32_t t = 0; t < 4; ++t)
                        if (!gatherTap(state, span, frames, channels, first + p.whole[l] - 1 + t, t, l, gathered)) {
                            position = positionAfter(first, multipliers ? relative : readPosition(x0, r, j));
                            return false;
                        }
                }
                for (int32_t l = n; l < kLanes; ++l)
                    for (int32_t c = 0; c < channels; ++c)
                        for (int32_t t = 0; t < 4; ++t)
                            gathered.tap[c][t][l] = 0.0f;
                kernel(p, nullptr, &gathered, channels, n, out, j);
                }
            }
            if (multipliers)
                relative = next[n];
            j += n;
            framesToDo -= n;
            if (n < lanes)
                break;
        }
    }
    position = positionAfter(first, multipliers ? relative : readPosition(x0, r, j));
    const int32_t e = position.frame;
    state.setNeededRange(wrapped(e + 2), wrapped(e - 1));
    return true;
}
