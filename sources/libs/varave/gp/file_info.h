#pragma once
// A file's times, size and attributes (getFileInfo), and the conversions of
// its times. Apart from file_system.h because the times are Boost time
// points, which most users of the file-system operations do not need.

#include "varave/gp/file_system.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>

namespace QV::GP {

// What getFileInfo reports.
struct FileInfo {
    boost::posix_time::ptime created;  // UTC; the modification time where the file system keeps no birth time
    boost::posix_time::ptime modified; // UTC
    boost::posix_time::ptime accessed; // UTC
    uint32_t sizeKiB = 0;              // (size + 512) / 1024
    uint32_t size = 0;                 // the low 32 bits of the size in bytes
    uint32_t attributes = 0;           // FileAttributeBits
};

// Fills info for a file or a folder; false when the entry cannot be read.
bool getFileInfo(const FileName& name, FileInfo& info);
// The UTC time in the local time zone, microseconds kept; false for a
// special value.
bool toLocalTime(const boost::posix_time::ptime& utc, boost::posix_time::ptime& local);
// A Windows file time (100 ns units since 1601-01-01) as a time point, the
// remainder below one microsecond cut.
boost::posix_time::ptime fileTimeToTimePoint(uint64_t fileTime);

} // namespace QV::GP
