#pragma once
// A drive reader that records every read of a drive's device file (byte
// position and length) and passes it on to the system reader, installed
// while it lives.

#include "sampleimport/support/device_access.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace morvex::test {

class CountingReader : public DriveReader {
public:
    CountingReader()
        : previous_(SetDriveReader(this))
    {
    }
    ~CountingReader() override { SetDriveReader(previous_); }
    CountingReader(const CountingReader&) = delete;
    CountingReader& operator=(const CountingReader&) = delete;

    int open(const std::u16string& device) override { return SystemDriveReader().open(device); }
    uint64_t read(int handle, int64_t position, unsigned char* data, uint64_t count) override
    {
        reads.emplace_back(position, count);
        return SystemDriveReader().read(handle, position, data, count);
    }
    void close(int handle) override { SystemDriveReader().close(handle); }

    std::vector<std::pair<int64_t, uint64_t>> reads;

private:
    DriveReader* previous_;
};

} // namespace morvex::test
