#pragma once
// StreamRequestExecute: carries out one disk-stream request, a StreamRegion
// of a streamed sample (stream_region.h). A region some voice claims (claim
// count above 0) is a load: when it holds no buffer yet, its blocks are read
// from the sample's file with one aligned read (BFile::readAligned) into one
// pool buffer, and the sample's block pointers of the region are pointed
// into it. A region nobody claims (0 or below) is an unload: when it holds a
// buffer, its block pointers are cleared first and the buffer is freed. So a
// request may be carried out again safely: a load on a loaded region and an
// unload on an empty one do nothing.
//
// A read that fails, or comes short of the region's bytes, sets the read-error
// byte and raises the sample-missing flag; only the blocks wholly read are
// pointed at (the rest stay null, so voices play silence there rather than
// read past the buffer), and the buffer is kept only when some block was.
// A region that does not lie inside the sample's blocks is refused the same
// way, reading nothing.
//
// A load that reads every block measures the disk urgency (streaming_engine.h):
// (now − time stamp) ÷ allowance while the deadline (time stamp + allowance)
// still lies ahead and the allowance is above 0, else 1.
//
// Threads: the "Disk" thread, or a thread draining requests, always under the
// stream-request lock (streaming_engine.h), so executions never overlap. The
// block pointers are published with release stores; render threads read them
// with acquire loads (BSample::blockData) and see null or a whole block. Never
// on the audio thread: it opens files, allocates and reads.

#include "stream_region.h"

#include <atomic>
#include <cstdint>

// What the disk streaming reports to the GUI's streaming display: process
// wide, written only by StreamRequestExecute (under the stream-request
// lock), read from any thread. The streaming load is the disk urgency.
struct BStreamingStatistics {
    // Bytes held in stream buffers now, and the most ever held at once.
    std::atomic<double> bytesHeld{0.0};
    std::atomic<double> peakBytesHeld{0.0};
    // When the last read started (milliseconds of the current clock), and
    // the reads begun.
    std::atomic<double> lastReadStart{0.0};
    std::atomic<int64_t> reads{0};
    // Set by a read that failed or came short; the display clears it.
    std::atomic<uint8_t> readError{0};

    // Everything back to 0 (tests, and a display that starts afresh).
    void reset() noexcept;
};
BStreamingStatistics& streamingStatistics() noexcept;

// Carries out `request` as told above and counts it (countDiskStreamRequest).
// A request without a sample is only counted.
void StreamRequestExecute(StreamRegion& request) noexcept;

// The executor the streaming services install (registerStreamingServices):
// StreamRequestExecute for every request.
BStreamRequestExecutor& diskStreamRequestExecutor() noexcept;
