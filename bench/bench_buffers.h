#pragma once
// Audio blocks for the buffer benchmarks: 1,024 floats (the largest render
// block) on a 16-byte boundary, holding a slow sine so that no value is a
// denormal.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace benchbuffers {

constexpr int32_t kBlockFloats = 1024;

struct AlignedBlock {
    AlignedBlock() : data(static_cast<float*>(std::aligned_alloc(16, kBlockFloats * sizeof(float))))
    {
        for (int32_t i = 0; i < kBlockFloats; ++i)
            data[i] = std::sin(0.01f * float(i));
    }
    ~AlignedBlock() { std::free(data); }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;
    float* data;
};

} // namespace benchbuffers
