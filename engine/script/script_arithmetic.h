#pragma once
// The script language's operators on values, shared by the compile-time
// folding and the run-time evaluators so that a folded constant and the
// same expression on variables give one result. Integers are 32-bit two's
// complement computed on unsigned values, so that every wrap is defined.

#include <cstdint>

// Binary integer operator `code` (+ - * / m L R o a, comparisons < > l g =
// #) on a and b. Division and remainder by zero give 0; the most negative
// value divided by -1 is itself, its remainder 0; shifts take b & 31, R
// copies the sign bit. Comparisons give 0 or 1 and set `isCondition`.
// False for a code it does not compute.
bool scriptIntBinary(char code, int32_t a, int32_t b, int32_t& result, bool& isCondition) noexcept;
// Unary integer operator `code`: - (negation), n (complement), B (by_marks),
// A (abs), l (lsb), m (msb), T (by_track). The most negative value stays
// itself under - and A. False for a code it does not compute.
bool scriptIntUnary(char code, int32_t a, int32_t& result) noexcept;
// Binary real operator `code` (+ - * / p for pow) in IEEE double
// arithmetic; 0.0 for any other code.
double scriptRealBinary(char code, double a, double b) noexcept;
// Unary real function `code`: - s l e i c A B C D E F G H (negation, sqrt,
// log, exp, sin, cos, abs, acos, asin, atan, ceil, floor, round, tan); x
// for any other code.
double scriptRealUnary(char code, double x) noexcept;
