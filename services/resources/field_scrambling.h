#pragma once
// Scrambled text fields of the read-only type and category databases: the
// base64 text of Blowfish ciphertext, each field under its own key. The key
// of field n is the decimal text of output n of a Mersenne Twister (MT19937)
// seeded with one fixed seed, shared with the tool that writes these
// databases. Keys are made when a field is read, never stored.

#include <cstdint>
#include <string>
#include <string_view>

namespace QV::Pelvar {

inline constexpr std::uint32_t kFieldScrambleSeed = 0x5A17E3C1u;

// The key text of field n.
std::string fieldKey(std::uint32_t n);
// The plain text of a stored field; empty when it is not valid base64.
std::string descrambleField(std::string_view stored, std::uint32_t n);
// The stored form of a plain text (what the database tool writes).
std::string scrambleField(std::string_view plain, std::uint32_t n);

} // namespace QV::Pelvar
