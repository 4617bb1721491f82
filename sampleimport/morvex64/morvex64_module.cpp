// morvex64's own object. The exports themselves, GetSamplerObject and
// SetSessionDialogs, are defined by the session entry
// (sampleimport/session/session_entry.cpp) and come in whole with the
// converter library; here the shared library only checks that what it
// exports are exactly the functions the program resolves by name.
#include "sampleimport/abi/session_records.h"

#include <type_traits>

namespace abi = super_private_interface_to_sample_import_lib;

static_assert(std::is_same_v<decltype(&abi::GetSamplerObject), abi::GetSamplerObjectFunction>,
              "the export must have the signature the program calls it with");
static_assert(std::is_same_v<decltype(&abi::SetSessionDialogs), abi::SetSessionDialogsFunction>,
              "the export must have the signature the program calls it with");
