#pragma once
// PathStatusRecord: a file referred to by the browser's file views, the
// application's dialogs and the text-patch loaders, collected in ordered sets
// keyed by the first path. The owners fill the second path, the time stamp
// and the state; a new record names its file only.
//
// Threads: the owner's.

#include "engine/paths/path.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>

struct PathStatusRecord {
    BPath path;
    BPath secondPath;
    boost::posix_time::ptime timeStamp{boost::date_time::not_a_date_time};
    int32_t state = 3;
};

// The record's path becomes a copy of `path` (a foreign-format path keeps a
// copy of its implementation), the second path empty, the time stamp
// not-a-date-time and the state 3. Answers the record.
inline PathStatusRecord& makePathStatusRecord(PathStatusRecord& record, const BPath& path)
{
    record.path = path;
    record.secondPath.clear();
    record.timeStamp = boost::posix_time::ptime(boost::date_time::not_a_date_time);
    record.state = 3;
    return record;
}
