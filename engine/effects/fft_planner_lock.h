#pragma once
// The one lock around every FFTW plan creation and destruction in the
// process, of either precision: the morph effect's plans, the morph
// analysis and the convolution cores. FFTW's planner is not thread-safe;
// executing a plan is, so the lock is held only while plans are made or
// destroyed, never while one runs.
//
// Threads: control threads only (never the audio thread).

namespace QV::GP {
class CriticalSection;
}

// Created with the program; recursive for its owner.
QV::GP::CriticalSection& fftPlannerLock() noexcept;
