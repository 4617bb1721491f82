// The shared operators of script values.

#include "engine/script/script_arithmetic.h"

#include <cmath>
#include <cstdint>

namespace {

// Results are computed on unsigned operands and turned back to signed here, so 2147483647 + 1
// comes out as -2147483648 rather than as undefined signed overflow.
int32_t wrap(uint32_t value) noexcept { return int32_t(value); }

// ceil and floor as the language defines them: through a 64-bit truncation,
// one step towards the side asked for when that changed the value; values
// of magnitude 2^63 or more, and NaN, pass unchanged.
double roundTowards(double x, bool up) noexcept
{
    // The negated comparison also catches NaN. Both NaN and large values must leave before the
    // cast to int64_t, which is undefined for them.
    if (!(std::fabs(x) < 9223372036854775808.0))
        return x;
    const double truncated = double(int64_t(x));
    if (truncated == x)
        return truncated;
    // Truncation already moves towards zero, so just one side needs a step: 2.3 gives 3 upwards,
    // -2.3 stays at -2.
    if (up && x > 0.0)
        return truncated + 1.0;
    if (!up && x < 0.0)
        return truncated - 1.0;
    return truncated;
}

} // namespace

// Tries the arithmetic codes first, then the comparisons. On a false return `result` is untouched,
// but `isCondition` has already become true.
bool scriptIntBinary(char code, int32_t a, int32_t b, int32_t& result, bool& isCondition) noexcept
{
    const uint32_t ua = uint32_t(a);
    const uint32_t ub = uint32_t(b);
    isCondition = false;
    switch (code) {
    case '+': result = wrap(ua + ub); return true;
    case '-': result = wrap(ua - ub); return true;
    case '*': result = wrap(ua * ub); return true;
    case '/':
        // The one quotient that does not fit wraps to itself.
        result = b == 0 ? 0 : (a == INT32_MIN && b == -1) ? INT32_MIN : a / b;
        return true;
    // b == -1 is answered without dividing because INT32_MIN % -1 is undefined. The sign follows
    // a: -7 and 3 give -1.
    case 'm': result = (b == 0 || b == -1) ? 0 : a % b; return true;
    case 'L': result = wrap(ua << (ub & 31u)); return true;
    case 'R': result = a >> (ub & 31u); return true;
    case 'o': result = wrap(ua | ub); return true;
    case 'a': result = wrap(ua & ub); return true;
    default: break;
    }
    isCondition = true;
    switch (code) {
    case '<': result = a < b; return true;
    case '>': result = a > b; return true;
    case 'l': result = a <= b; return true;
    case 'g': result = a >= b; return true;
    case '=': result = a == b; return true;
    case '#': result = a != b; return true;
    default: return false;
    }
}

// Codes belong to their own function: 'l' is "less or equal" in scriptIntBinary, the low seven
// bits here and the logarithm in scriptRealUnary.
bool scriptIntUnary(char code, int32_t a, int32_t& result) noexcept
{
    const uint32_t ua = uint32_t(a);
    switch (code) {
    case '-': result = wrap(0u - ua); return true;
    case 'n': result = wrap(~ua); return true;
    case 'B': result = wrap(ua | 0x80000000u); return true;
    case 'A': result = a < 0 ? wrap(0u - ua) : a; return true;
    case 'l': result = a & 127; return true;
    // Together with 'l' this splits a 14-bit value: 300 gives 2 here and 44 there, and 2 * 128 +
    // 44 is 300.
    case 'm': result = (a >> 7) & 127; return true;
    case 'T': result = wrap(uint32_t(-2) - ua); return true;
    default: return false;
    }
}

// Nothing is guarded as in the integer version: 1.0 / 0.0 is infinity and 0.0 / 0.0 is NaN, and
// both travel on as values.
double scriptRealBinary(char code, double a, double b) noexcept
{
    switch (code) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    case '/': return a / b;
    case 'p': return std::pow(a, b);
    default: return 0.0;
    }
}

double scriptRealUnary(char code, double x) noexcept
{
    switch (code) {
    case '-': return -x;
    case 's': return std::sqrt(x);
    case 'l': return std::log(x);
    case 'e': return std::exp(x);
    case 'i': return std::sin(x);
    case 'c': return std::cos(x);
    case 'A': return std::fabs(x);
    case 'B': return std::acos(x);
    case 'C': return std::asin(x);
    case 'D': return std::atan(x);
    case 'E': return roundTowards(x, true);
    case 'F': return roundTowards(x, false);
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    case 'G': return std::round(x);
    case 'H': return std::tan(x);
    default: return x;
    }
}
