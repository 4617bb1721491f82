// morvex64's own object. The export itself, GetSamplerObject, is defined by
// the session entry (sampleimport/session/session_entry.cpp) and comes in
// whole with the converter library; here the shared library only checks that
// what it exports is exactly the function the program resolves by name.
#include "sampleimport/abi/session_records.h"

#include <type_traits>

namespace abi = super_private_interface_to_sample_import_lib;

static_assert(std::is_same_v<decltype(&abi::GetSamplerObject), abi::GetSamplerObjectFunction>,
              "the export must have the signature the program calls it with");
