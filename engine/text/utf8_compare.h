#pragma once
// Ordering of UTF-8 texts by code point, as lists of names are sorted.

#include <string>

// -1, 0 or 1: code point by code point, a text that is the beginning of the
// other sorting first; without caseSensitive both code points are compared
// upper-cased. Throws std::out_of_range on malformed UTF-8.
int compareUtf8(const std::string& a, const std::string& b, bool caseSensitive);
