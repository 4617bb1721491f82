#pragma once
// Reading a sample's frames as float values for the writers and the sample
// editing: the sample's cached frame reader (the sample services' display
// reader, which keeps 512-frame blocks of recently read data).
//
// Threads: control threads (the services' reader takes its own lock); never
// the audio thread.

#include <cstdint>

class BSample;

// Frames [first, end) of channels [firstChannel, endChannel), channels of a
// frame together; false when they cannot be read.
bool readFramesCached(const BSample& sample, int32_t first, int32_t end, int32_t firstChannel, int32_t endChannel,
                      float* out);

// The same into one buffer per channel: channel c's frame f goes to
// channels[c - firstChannel][f - first]. Through the program-wide frame read
// cache; false, nothing read, for a range outside the sample's frames or
// channels or past 16 channels.
bool readFramesCached(const BSample& sample, int32_t first, int32_t end, int32_t firstChannel, int32_t endChannel,
                      float* const* channels);

// `count` frames from `first` of channels [firstChannel, endChannel) into
// out (count x channels values); a frame that cannot be read becomes 0.0.
void readFramesOrSilence(const BSample& sample, int32_t first, int32_t count, int32_t firstChannel,
                         int32_t endChannel, float* out);
