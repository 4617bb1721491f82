#pragma once
// Run-time services that are no engine member: the process-wide figures the
// batch tools and the status display read. The engine's own services are
// BEngine members (engine/model/engine.h, engine/edit/runtime_services.cpp).

// The most bytes the disk streaming held in its buffers at once (a process
// wide running total, BStreamingStatistics); with `reset` the peak starts
// again from 0. Any thread.
double takePeakTotal(bool reset) noexcept;
