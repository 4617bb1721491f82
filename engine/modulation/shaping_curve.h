#pragma once
// The transfer curve of a modulation target (BModCurve) sampled at a
// position: the segment between two neighbouring points that holds the
// position, bent exponentially by the curvature of its first point. The
// target programs' tables, the editor's tables and the curve editor sample
// curves through it.
//
// Threads: pure but for the caller's cache.

class BModCurve;

// The curve's value at `x`; 0 for x before the first point or a curve of
// fewer than two points (the cache is then left alone). Beyond the last
// point the last segment goes on. `cache`, when given, is two floats the
// caller keeps from call to call, set to -1000 and 1 before the first: the
// bend magnitude last used and fastExp of it, which are the same for every
// x of segments of one curvature.
float evaluateCurvedSegmentCurve(const BModCurve& curve, float x, float* cache = nullptr) noexcept;

class BModTarget;

// The curve that shapes `target`: none while the target is shaped by its
// table (table mode), else its curve (none when it has none).
const BModCurve* shapingCurve(const BModTarget& target) noexcept;
