#pragma once
// Fixed vocabularies of the service data, turned into codes. Lookups ignore
// case (lower-cased with the process's global locale); an unknown word gives 0.
// Safe from any thread.

#include <string_view>

namespace qv::commons {

// "all" 1; "en"/"eng" 2; "de"/"deu" 3; "es"/"spa" 4; "fr"/"fra" 5;
// "jp"/"jpn" 6; anything else 0.
int languageId(std::string_view text);

// "critical" 1, "important" 2, "maintenance" 3, "optional" 4; anything else,
// the empty text included, 0.
int updateRating(std::string_view text);

} // namespace qv::commons
