#pragma once
// Base64 text in the standard alphabet (A-Z, a-z, 0-9, "+", "/") with "="
// padding and no line breaks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QV::GP {

// Every 3 bytes become 4 characters; a last group of 1 or 2 bytes is padded
// with "==" or "=" so that the length is a multiple of four.
std::string base64Encode(const std::vector<uint8_t>& bytes);
std::string base64Encode(const void* data, size_t length);

// Strict decoder. Throws std::logic_error with one of these texts:
//  "error: missing padding in base64 input string"       length not a multiple of 4
//  "error: incorrect padding in base64 input string"     more than two trailing "="
//  "error: non-alphabet characters found in base64 input string"
//                                                         any other foreign character,
//                                                         an "=" inside the text included
std::vector<uint8_t> base64Decode(std::string_view text);

} // namespace QV::GP
