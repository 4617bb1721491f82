#pragma once
// Handing a result list to the program. The library's lists never leave it:
// the program gets one contiguous array of deep copies, valid only for the
// duration of its result callback (it copies what it keeps), and both the
// copies and the list's own records are freed when the callback returns.
//
// Threads: the session's thread.

#include "sampleimport/support/sampler_objects.h"

#include <cstdint>

namespace morvex {

using super_private_interface_to_sample_import_lib::ResultCallback;

// Hands `list` to `callback` and empties it. A list with records: an array
// of as many initialised records, each a deep copy of its list record
// (CopySamplerObject), then the callback with the array and the count.
// An empty list: the callback with null and 0. A null callback is never
// called; the list is emptied all the same. Returns the number of records
// handed over (0 for an empty list or a null callback). Allocation failure
// throws std::bad_alloc and leaves the list as it was.
int32_t HandOverResults(SamplerObjectList& list, ResultCallback callback, void* userData);

} // namespace morvex
