#include "engine/modlang/mod_program.h"

#include "engine/modlang/mod_language.h"

#include "engine/text/bstring.h"
#include "engine/base/message_box.h"
#include "engine/memory/pool_mem.h"

#include "varave/gp/message_box.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <system_error>
#include <type_traits>
#include <xmmintrin.h>

namespace {

constexpr uint32_t kSignBit = 0x80000000u;
constexpr float kLn2 = 0.6931472f;

inline float asFloat(uint32_t word) noexcept { return std::bit_cast<float>(word); }
inline uint32_t asWord(float value) noexcept { return std::bit_cast<uint32_t>(value); }
inline uint32_t truth(bool value) noexcept { return value ? 1u : 0u; }

// [0, 1], with NaN and everything below 0 taken as 0.
inline float clampUnit(float x) noexcept
{
    if (!(x > 0.0f))
        return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

// The registers' eight words against a saved copy, inline: the library's
// compare was a call of its own for every voice's program every block.
bool sameWords(const uint32_t* a, const uint32_t* b) noexcept
{
    static_assert(ModProgram::kRegisters == 8);
    uint32_t d = 0;
    for (int i = 0; i < 8; ++i)
        d |= a[i] ^ b[i];
    return d == 0;
}

// sameWords for the settled test, whose caller has just stored some of
// $in, $signal and $intensity one word each: words 0 .. 3 as one vector,
// words 4 .. 7 ($in, $out, $signal, $intensity) one at a time, since a
// load wider than the stores it overlaps cannot take their bytes from the
// store queue and waits until they reach the cache. The same answer.
bool sameWordsAfterStores(const uint32_t* words, const uint32_t* settled) noexcept
{
    static_assert(ModProgram::kRegisters == 8 && ModProgram::kIn == 4 && ModProgram::kIntensity == 7);
    uint32_t d = 0;
    for (int i = 0; i < 4; ++i)
        d |= words[i] ^ settled[i];
    for (int i = 4; i < 8; ++i) {
        uint32_t word = words[i];
        // Keeps each word its own load: g++ would otherwise join the four.
        asm("" : "+r"(word));
        d |= word ^ settled[i];
    }
    return d == 0;
}

// The next lane generation: even, never 0, one counter for every program
// (a program made where another was freed must not meet its numbers).
uint32_t nextLaneGeneration() noexcept
{
    static std::atomic<uint32_t> last{0};
    uint32_t next = last.fetch_add(2, std::memory_order_relaxed) + 2;
    while (next == 0)
        next = last.fetch_add(2, std::memory_order_relaxed) + 2;
    return next;
}

} // namespace

// The evaluation and execution functions the nodes point at.
struct ModProgramOps {
    using E = ModPExpression;
    using S = ModPStatement;
    using P = ModProgram;

    // The flags, the shortcut facts and the registers within the first 48
    // bytes: with the holder's 16 before them, one cache line (cont_mod.h).
    static_assert(std::is_standard_layout_v<P> && offsetof(P, words_) + sizeof(P::words_) <= 48,
                  "a target's questions and registers lie in the holder's first line");

    static float l(P& p, const E& n) noexcept { return asFloat(n.left->evaluate(p)); }
    static bool inverted(const P& p) noexcept { return p.flags_ & P::kInvertedFlag; }

    static uint32_t constant(P&, const E& n) noexcept { return n.word; }
    static uint32_t readRegister(P& p, const E& n) noexcept { return p.words_[n.word]; }
    static uint32_t invertSign(P& p, const E&) noexcept { return asWord(inverted(p) ? -1.0f : 1.0f); }

    // The table's value at a clamped input.
    static uint32_t lookUp(const float* t, float x) noexcept
    {
        const float position = x * 127.0f;
        const int k = int(position);
        return asWord(t[k] + (t[k + 1] - t[k]) * (position - float(k)));
    }
    static uint32_t tableLookup(P& p, const E& n) noexcept
    {
        const float* t = p.table(int(n.word));
        if (!t)
            return 0;
        const float x = clampUnit(l(p, n));
        p.lastTableInput_ = x;
        return lookUp(t, x);
    }

    // Operand readers of the binary and unary functions. A register or a
    // constant is read in place; anything else runs its own function. Most
    // nodes of a target program have such a leaf on one side, and the call
    // through the leaf's pointer cost more than the arithmetic itself.
    struct AnyOperand {
        static uint32_t get(P& p, const E& e) noexcept { return e.evaluate(p); }
    };
    struct RegisterOperand {
        static uint32_t get(P& p, const E& e) noexcept { return p.words_[e.word]; }
    };
    struct ConstantOperand {
        static uint32_t get(P&, const E& e) noexcept { return e.word; }
    };

    // The binary operators on the words of their left and right operand.
    static uint32_t add(uint32_t a, uint32_t b) noexcept { return asWord(asFloat(b) + asFloat(a)); }
    static uint32_t subtract(uint32_t a, uint32_t b) noexcept { return asWord(asFloat(a) - asFloat(b)); }
    static uint32_t multiply(uint32_t a, uint32_t b) noexcept { return asWord(asFloat(b) * asFloat(a)); }
    static uint32_t divide(uint32_t a, uint32_t b) noexcept { return asWord(asFloat(a) / asFloat(b)); }
    static uint32_t less(uint32_t a, uint32_t b) noexcept { return truth(!(asFloat(a) >= asFloat(b))); }
    static uint32_t greater(uint32_t a, uint32_t b) noexcept { return truth(!(asFloat(a) <= asFloat(b))); }
    static uint32_t lessEqual(uint32_t a, uint32_t b) noexcept { return truth(!(asFloat(a) > asFloat(b))); }
    static uint32_t greaterEqual(uint32_t a, uint32_t b) noexcept { return truth(!(asFloat(a) < asFloat(b))); }
    static uint32_t equal(uint32_t a, uint32_t b) noexcept
    {
        return truth(!(asFloat(a) < asFloat(b) || asFloat(a) > asFloat(b)));
    }
    static uint32_t notEqual(uint32_t a, uint32_t b) noexcept
    {
        return truth(asFloat(a) < asFloat(b) || asFloat(a) > asFloat(b));
    }
    static uint32_t logicalAnd(uint32_t a, uint32_t b) noexcept { return truth(a != 0 && b != 0); }
    static uint32_t logicalOr(uint32_t a, uint32_t b) noexcept { return truth(a != 0 || b != 0); }

    using BinaryWords = uint32_t (*)(uint32_t, uint32_t) noexcept;
    // Both operands are evaluated, the left one first.
    template <BinaryWords Op, class Left, class Right>
    static uint32_t binary(P& p, const E& n) noexcept
    {
        const uint32_t a = Left::get(p, *n.left);
        return Op(a, Right::get(p, *n.right));
    }

    enum class Leaf { constant, reg, other };
    static Leaf leafOf(const E& e) noexcept
    {
        if (e.fn == &constant)
            return Leaf::constant;
        return e.fn == &readRegister ? Leaf::reg : Leaf::other;
    }

    // The evaluation function of a binary node for the kinds of its two
    // operands.
    template <BinaryWords Op>
    static E::Evaluate binaryFor(const E& left, const E& right) noexcept
    {
        using A = AnyOperand;
        using R = RegisterOperand;
        using C = ConstantOperand;
        const Leaf l = leafOf(left);
        const Leaf r = leafOf(right);
        if (l == Leaf::reg)
            return r == Leaf::reg ? &binary<Op, R, R> : r == Leaf::constant ? &binary<Op, R, C> : &binary<Op, R, A>;
        if (l == Leaf::constant)
            return r == Leaf::reg ? &binary<Op, C, R> : r == Leaf::constant ? &binary<Op, C, C> : &binary<Op, C, A>;
        return r == Leaf::reg ? &binary<Op, A, R> : r == Leaf::constant ? &binary<Op, A, C> : &binary<Op, A, A>;
    }

    // The unary functions on their operand's word.
    static uint32_t logicalNot(const P&, uint32_t x) noexcept { return truth(x == 0); }
    static uint32_t negate(const P&, uint32_t x) noexcept { return x ^ kSignBit; }
    static uint32_t absolute(const P&, uint32_t x) noexcept { return x & ~kSignBit; }
    static uint32_t bipolar(const P&, uint32_t x) noexcept { return asWord(2.0f * asFloat(x) - 1.0f); }
    static uint32_t unipolar(const P&, uint32_t x) noexcept { return asWord((asFloat(x) + 1.0f) * 0.5f); }
    static uint32_t cube(const P&, uint32_t w) noexcept
    {
        const float x = asFloat(w);
        return asWord(x * x * x);
    }
    static uint32_t flip(const P& p, uint32_t w) noexcept
    {
        const float x = asFloat(w);
        return asWord(inverted(p) ? 1.0f - x : x);
    }
    static uint32_t negateWhenInverted(const P& p, uint32_t w) noexcept
    {
        const float x = asFloat(w);
        return asWord(inverted(p) ? -x : x);
    }
    // A knob position 0..1 to a time: 0 to about 15 s (attack) or 25 s (decay).
    static uint32_t toTime(float x, float k) noexcept { return asWord(std::exp(clampUnit(x) * k + kLn2) - 2.0f); }
    static uint32_t fromTime(float ms, float k) noexcept
    {
        return asWord(clampUnit((std::log(ms + 2.0f) - kLn2) * k));
    }
    static uint32_t attackTime(const P&, uint32_t x) noexcept { return toTime(asFloat(x), 8.922792f); }
    static uint32_t decayTime(const P&, uint32_t x) noexcept { return toTime(asFloat(x), 9.433565f); }
    static uint32_t attackPosition(const P&, uint32_t x) noexcept { return fromTime(asFloat(x), 0.11207254f); }
    static uint32_t decayPosition(const P&, uint32_t x) noexcept { return fromTime(asFloat(x), 0.10600447f); }

    using UnaryWord = uint32_t (*)(const P&, uint32_t) noexcept;
    template <UnaryWord Op, class Operand>
    static uint32_t unary(P& p, const E& n) noexcept
    {
        return Op(p, Operand::get(p, *n.left));
    }
    template <UnaryWord Op>
    static E::Evaluate unaryFor(const E& operand) noexcept
    {
        switch (leafOf(operand)) {
        case Leaf::reg: return &unary<Op, RegisterOperand>;
        case Leaf::constant: return &unary<Op, ConstantOperand>;
        case Leaf::other: break;
        }
        return &unary<Op, AnyOperand>;
    }

    // Whether a node's function applies the operator, for each operand kind
    // binaryFor and unaryFor choose from.
    template <BinaryWords Op> static bool isBinary(E::Evaluate fn) noexcept
    {
        using A = AnyOperand;
        using R = RegisterOperand;
        using C = ConstantOperand;
        return fn == &binary<Op, R, R> || fn == &binary<Op, R, C> || fn == &binary<Op, R, A>
            || fn == &binary<Op, C, R> || fn == &binary<Op, C, C> || fn == &binary<Op, C, A>
            || fn == &binary<Op, A, R> || fn == &binary<Op, A, C> || fn == &binary<Op, A, A>;
    }
    template <UnaryWord Op> static bool isUnary(E::Evaluate fn) noexcept
    {
        return fn == &unary<Op, RegisterOperand> || fn == &unary<Op, ConstantOperand>
            || fn == &unary<Op, AnyOperand>;
    }
    static bool readsRegister(const E* e, int reg) noexcept
    {
        return e && e->fn == &readRegister && e->word == uint32_t(reg);
    }

    // A bound on the magnitude of an expression built of $signal, finite
    // constants and functions that change nothing but their result, for
    // |$signal| <= `signal`; infinity for any other expression (another
    // register, a table lookup, which notes its input, a division).
    static double magnitudeBound(const E* e, double signal, int depth) noexcept
    {
        constexpr double kNone = HUGE_VAL;
        if (!e || depth > 32)
            return kNone;
        const E::Evaluate fn = e->fn;
        if (fn == &constant) {
            const float value = asFloat(e->word);
            return std::isfinite(value) ? std::fabs(double(value)) : kNone;
        }
        if (fn == &readRegister)
            return e->word == uint32_t(P::kSignal) ? signal : kNone;
        if (fn == &invertSign)
            return 1.0;
        const double a = magnitudeBound(e->left, signal, depth + 1);
        if (!(a < kNone))
            return kNone;
        if (!e->right) {
            if (isUnary<&negate>(fn) || isUnary<&absolute>(fn) || isUnary<&negateWhenInverted>(fn))
                return a;
            if (isUnary<&flip>(fn))
                return 1.0 + a;
            if (isUnary<&bipolar>(fn))
                return 2.0 * a + 1.0;
            if (isUnary<&unipolar>(fn))
                return (a + 1.0) * 0.5;
            if (isUnary<&cube>(fn))
                return a * a * a;
            // Truth words, positions of a clamped input, times of one.
            if (isUnary<&logicalNot>(fn) || isUnary<&attackPosition>(fn) || isUnary<&decayPosition>(fn))
                return 1.0;
            if (isUnary<&attackTime>(fn) || isUnary<&decayTime>(fn))
                return 1.0e5;
            return kNone;
        }
        const double b = magnitudeBound(e->right, signal, depth + 1);
        if (!(b < kNone))
            return kNone;
        if (isBinary<&add>(fn) || isBinary<&subtract>(fn))
            return a + b;
        if (isBinary<&multiply>(fn))
            return a * b;
        if (isBinary<&less>(fn) || isBinary<&greater>(fn) || isBinary<&lessEqual>(fn)
            || isBinary<&greaterEqual>(fn) || isBinary<&equal>(fn) || isBinary<&notEqual>(fn)
            || isBinary<&logicalAnd>(fn) || isBinary<&logicalOr>(fn))
            return 1.0;
        return kNone;
    }

    static bool readsNoOut(const E* e, int depth) noexcept
    {
        if (!e)
            return true;
        if (depth > 64 || readsRegister(e, P::kOut))
            return false;
        return readsNoOut(e->left, depth + 1) && readsNoOut(e->right, depth + 1);
    }
    // Whether every statement of the list, and of the branches under it (at
    // most 16 deep), is an assignment, a gate or a branch whose expression
    // passes `reads`, each assignment also passing `assigns`.
    template <class Reads, class Assigns>
    static bool onlyStatementsWhere(const S* s, int depth, const Reads& reads, const Assigns& assigns) noexcept
    {
        if (depth > 16)
            return false;
        for (; s; s = s->next) {
            if (s->fn == &assign) {
                if (!assigns(*s) || !reads(s->expression))
                    return false;
            } else if (s->fn == &gate) {
                if (!reads(s->expression))
                    return false;
            } else if (s->fn == &ifElse) {
                if (!reads(s->expression) || !onlyStatementsWhere(s->thenList, depth + 1, reads, assigns)
                    || !onlyStatementsWhere(s->elseList, depth + 1, reads, assigns))
                    return false;
            } else {
                return false;
            }
        }
        return true;
    }
    static bool pureList(const S* s, int depth) noexcept
    {
        return onlyStatementsWhere(
            s, depth, [](const E* e) { return readsNoOut(e, 0); }, [](const S& a) { return a.reg == P::kOut; });
    }

    // Statements that assign, gate or branch on expressions without a
    // table lookup: a run reads and writes only the registers and flags.
    static bool readsNoTable(const E* e, int depth) noexcept
    {
        if (!e)
            return true;
        if (depth > 64 || e->fn == &tableLookup)
            return false;
        return readsNoTable(e->left, depth + 1) && readsNoTable(e->right, depth + 1);
    }
    static bool touchesRegistersOnly(const S* s, int depth) noexcept
    {
        return onlyStatementsWhere(
            s, depth, [](const E* e) { return readsNoTable(e, 0); }, [](const S&) { return true; });
    }

    static bool addsScaledSignal(const S* s) noexcept
    {
        if (!s || s->next || s->fn != &assign || s->reg != P::kOut || !s->expression)
            return false;
        const E& sum = *s->expression;
        if (!isBinary<&add>(sum.fn))
            return false;
        const E* product = readsRegister(sum.left, P::kIn) ? sum.right
            : readsRegister(sum.right, P::kIn)             ? sum.left
                                                            : nullptr;
        if (!product || !isBinary<&multiply>(product->fn))
            return false;
        const E* scaled = readsRegister(product->left, P::kIntensity) ? product->right
            : readsRegister(product->right, P::kIntensity)            ? product->left
                                                                       : nullptr;
        return magnitudeBound(scaled, double(P::kScaledSignalBound), 0) <= 1.0e30;
    }

    // The lane form (runLanes): every node kind the tree can hold, as a
    // step over all ticks of a block.
    enum LaneOp : uint8_t {
        kLaneConstant, kLaneRegister, kLaneInvertSign, kLaneTable,
        kLaneAdd, kLaneSubtract, kLaneMultiply, kLaneDivide, kLaneLess, kLaneGreater, kLaneLessEqual,
        kLaneGreaterEqual, kLaneEqual, kLaneNotEqual, kLaneAnd, kLaneOr,
        kLaneNot, kLaneNegate, kLaneAbsolute, kLaneBipolar, kLaneUnipolar, kLaneCube, kLaneFlip,
        kLaneNegateWhenInverted, kLaneAttackTime, kLaneDecayTime, kLaneAttackPosition, kLaneDecayPosition,
        kLaneNone
    };
    static LaneOp laneOpOf(E::Evaluate fn) noexcept
    {
        if (fn == &constant)
            return kLaneConstant;
        if (fn == &readRegister)
            return kLaneRegister;
        if (fn == &invertSign)
            return kLaneInvertSign;
        if (fn == &tableLookup)
            return kLaneTable;
        if (isBinary<&add>(fn)) return kLaneAdd;
        if (isBinary<&subtract>(fn)) return kLaneSubtract;
        if (isBinary<&multiply>(fn)) return kLaneMultiply;
        if (isBinary<&divide>(fn)) return kLaneDivide;
        if (isBinary<&less>(fn)) return kLaneLess;
        if (isBinary<&greater>(fn)) return kLaneGreater;
        if (isBinary<&lessEqual>(fn)) return kLaneLessEqual;
        if (isBinary<&greaterEqual>(fn)) return kLaneGreaterEqual;
        if (isBinary<&equal>(fn)) return kLaneEqual;
        if (isBinary<&notEqual>(fn)) return kLaneNotEqual;
        if (isBinary<&logicalAnd>(fn)) return kLaneAnd;
        if (isBinary<&logicalOr>(fn)) return kLaneOr;
        if (isUnary<&logicalNot>(fn)) return kLaneNot;
        if (isUnary<&negate>(fn)) return kLaneNegate;
        if (isUnary<&absolute>(fn)) return kLaneAbsolute;
        if (isUnary<&bipolar>(fn)) return kLaneBipolar;
        if (isUnary<&unipolar>(fn)) return kLaneUnipolar;
        if (isUnary<&cube>(fn)) return kLaneCube;
        if (isUnary<&flip>(fn)) return kLaneFlip;
        if (isUnary<&negateWhenInverted>(fn)) return kLaneNegateWhenInverted;
        if (isUnary<&attackTime>(fn)) return kLaneAttackTime;
        if (isUnary<&decayTime>(fn)) return kLaneDecayTime;
        if (isUnary<&attackPosition>(fn)) return kLaneAttackPosition;
        if (isUnary<&decayPosition>(fn)) return kLaneDecayPosition;
        return kLaneNone;
    }

    // Appends the expression's steps in evaluation order; answers the row
    // of its value, or -1 when it does not fit or holds an unknown node.
    static int laneCompile(const E* e, P::LaneStep* steps, int32_t& count, int depth) noexcept
    {
        if (!e || depth > 32)
            return -1;
        const LaneOp op = laneOpOf(e->fn);
        if (op == kLaneNone || (op == kLaneRegister && e->word >= uint32_t(P::kRegisters)))
            return -1;
        const bool binaryNode = op >= kLaneAdd && op <= kLaneOr;
        const bool hasOperand = op >= kLaneTable;
        int left = 0;
        int right = 0;
        if (hasOperand && (left = laneCompile(e->left, steps, count, depth + 1)) < 0)
            return -1;
        if (binaryNode && (right = laneCompile(e->right, steps, count, depth + 1)) < 0)
            return -1;
        if (count >= P::kMaxLaneSteps)
            return -1;
        steps[count] = {uint8_t(op), uint8_t(left), uint8_t(right), e->word};
        return count++;
    }

    // A step's row never overlaps its operands' rows or the program (the
    // rows are the run's own storage): told to the compiler, the loops are
    // vectorised without overlap checks and the program's flags are read
    // once, not once per lane.
    template <BinaryWords Op>
    static void binaryLanes(const uint32_t* __restrict a, const uint32_t* __restrict b, uint32_t* __restrict out,
                            int32_t n) noexcept
    {
        for (int32_t k = 0; k < n; ++k)
            out[k] = Op(a[k], b[k]);
    }
    template <UnaryWord Op>
    static void unaryLanes(const P& p, const uint32_t* __restrict a, uint32_t* __restrict out, int32_t n) noexcept
    {
        for (int32_t k = 0; k < n; ++k)
            out[k] = Op(p, a[k]);
    }

    // The shape of the volume and level targets of the converted
    // instruments, $in * g(1 - (1 - fcinv_flip($signal)) * $intensity) with
    // g the identity or fcubic, in any registers and constants:
    //   x  c1  c2  y  flip(y)  c2 - flip  z  z × (c2 - flip)  c1 - that
    //   [cube]  x × (c1 - ...)
    // Answers kLaneShapeScaled or kLaneShapeScaledCube, or 0.
    // And the shape of the pitch and other moved targets,
    // $in + fcinv_neg($signal) * $intensity:
    //   x  y  fcinv_neg(y)  z  (fcinv_neg(y)) × z  x + that
    // answered as kLaneShapeAdded; and the level targets of a bipolar
    // source (an LFO on the volume), the scaled shape on the source made
    // unipolar, $in * (1 - (1 - unipolar(fcinv_neg($signal))) * $intensity):
    //   x  c1  c2  y  fcinv_neg(y)  unipolar(that)  c2 - that  z
    //   z × (c2 - ...)  c1 - that  x × (c1 - ...)
    // answered as kLaneShapeScaledUnipolar.
    static constexpr uint8_t kLaneShapeScaled = 1;
    static constexpr uint8_t kLaneShapeScaledCube = 2;
    static constexpr uint8_t kLaneShapeAdded = 3;
    static constexpr uint8_t kLaneShapeScaledUnipolar = 4;
    static uint8_t laneShapeOf(const P::LaneStep* s, int32_t count) noexcept
    {
        const auto is = [&](int32_t i, LaneOp op, int left = 0, int right = 0) noexcept {
            return s[i].op == op && s[i].left == left && s[i].right == right;
        };
        if (count == 11 && is(0, kLaneRegister) && is(1, kLaneConstant) && is(2, kLaneConstant)
            && is(3, kLaneRegister) && is(4, kLaneNegateWhenInverted, 3) && is(5, kLaneUnipolar, 4)
            && is(6, kLaneSubtract, 2, 5) && is(7, kLaneRegister) && is(8, kLaneMultiply, 6, 7)
            && is(9, kLaneSubtract, 1, 8) && is(10, kLaneMultiply, 0, 9))
            return kLaneShapeScaledUnipolar;
        if (count == 6)
            return is(0, kLaneRegister) && is(1, kLaneRegister) && is(2, kLaneNegateWhenInverted, 1)
                    && is(3, kLaneRegister) && is(4, kLaneMultiply, 2, 3) && is(5, kLaneAdd, 0, 4)
                ? kLaneShapeAdded
                : 0;
        if (count != 10 && count != 11)
            return 0;
        const bool cubed = count == 11;
        const bool body = is(0, kLaneRegister) && is(1, kLaneConstant) && is(2, kLaneConstant)
            && is(3, kLaneRegister) && is(4, kLaneFlip, 3) && is(5, kLaneSubtract, 2, 4) && is(6, kLaneRegister)
            && is(7, kLaneMultiply, 5, 6) && is(8, kLaneSubtract, 1, 7);
        if (!body)
            return 0;
        if (cubed)
            return is(9, kLaneCube, 8) && is(10, kLaneMultiply, 0, 9) ? kLaneShapeScaledCube : 0;
        return is(9, kLaneMultiply, 0, 8) ? kLaneShapeScaled : 0;
    }

    // A lane's word of a row of words or of floats.
    static uint32_t wordAt(const uint32_t* row, int32_t k) noexcept { return row[k]; }
    static uint32_t wordAt(const float* row, int32_t k) noexcept { return asWord(row[k]); }
    // Lanes k .. k + 3 of a row as floats (the loads and stores keep the bits).
    static __m128 fourAt(const float* row, int32_t k) noexcept { return _mm_loadu_ps(row + k); }
    static __m128 fourAt(const uint32_t* row, int32_t k) noexcept
    {
        return _mm_loadu_ps(reinterpret_cast<const float*>(row + k));
    }
    static void storeFour(float* row, int32_t k, __m128 v) noexcept { _mm_storeu_ps(row + k, v); }
    static void storeFour(uint32_t* row, int32_t k, __m128 v) noexcept
    {
        _mm_storeu_ps(reinterpret_cast<float*>(row + k), v);
    }

    // A register step's row: the caller's row of $in, $signal or
    // $intensity, or `fill` holding the register's word.
    template <class Word>
    static const Word* registerRow(const P& p, uint32_t reg, const Word* in, const Word* signal,
                                   const Word* intensity, int32_t n, Word* fill) noexcept
    {
        if (reg == uint32_t(P::kIn))
            return in;
        if (reg == uint32_t(P::kSignal))
            return signal;
        if (reg == uint32_t(P::kIntensity))
            return intensity;
        std::fill_n(fill, n, std::bit_cast<Word>(p.words_[reg]));
        return fill;
    }

    // One lane of the shapes of laneShapeOf, the operations and their order
    // those of the step-by-step rows; the loops over rows and the one-lane
    // form share them.
    template <bool Cubed>
    static uint32_t scaledLane(const P& p, uint32_t c1, uint32_t c2, bool flipped, uint32_t x, uint32_t y,
                               uint32_t z) noexcept
    {
        const uint32_t f = flipped ? asWord(1.0f - asFloat(y)) : y;
        uint32_t v = subtract(c1, multiply(subtract(c2, f), z));
        if constexpr (Cubed)
            v = cube(p, v);
        return multiply(x, v);
    }
    static uint32_t scaledUnipolarLane(uint32_t c1, uint32_t c2, bool negated, uint32_t x, uint32_t y,
                                       uint32_t z) noexcept
    {
        const float m = negated ? -asFloat(y) : asFloat(y);
        const uint32_t u = asWord((m + 1.0f) * 0.5f);
        return multiply(x, subtract(c1, multiply(subtract(c2, u), z)));
    }
    static uint32_t addedLane(bool negated, uint32_t x, uint32_t y, uint32_t z) noexcept
    {
        const uint32_t m = negated ? asWord(-asFloat(y)) : y;
        return add(x, multiply(m, z));
    }

    // The shapes of laneShapeOf in one loop: each lane goes through the same
    // operations, operand order included, as the step-by-step rows. Each
    // lane is read before its result is written, so `result` may be one of
    // the input rows.
    template <bool Cubed, class Word>
    static void runScaledShape(const P& p, const Word* in, const Word* signal, const Word* intensity, int32_t n,
                               Word* result) noexcept
    {
        const P::LaneStep* s = p.laneProgram_;
        Word fills[3][P::kMaxLanes];
        const Word* x = registerRow(p, s[0].word, in, signal, intensity, n, fills[0]);
        const Word* y = registerRow(p, s[3].word, in, signal, intensity, n, fills[1]);
        const Word* z = registerRow(p, s[6].word, in, signal, intensity, n, fills[2]);
        const uint32_t c1 = s[1].word;
        const uint32_t c2 = s[2].word;
        const bool flipped = inverted(p);
        // Four lanes a vector, scaledLane's operations on each (the
        // products' operands in its order): a lane at a time the loop spent
        // more on moving words than on the arithmetic.
        const __m128 c1s = _mm_set1_ps(asFloat(c1));
        const __m128 c2s = _mm_set1_ps(asFloat(c2));
        const __m128 ones = _mm_set1_ps(1.0f);
        int32_t k = 0;
        for (; k + 4 <= n; k += 4) {
            const __m128 yk = fourAt(y, k);
            const __m128 f = flipped ? _mm_sub_ps(ones, yk) : yk;
            __m128 v = _mm_sub_ps(c1s, _mm_mul_ps(fourAt(z, k), _mm_sub_ps(c2s, f)));
            if constexpr (Cubed)
                v = _mm_mul_ps(_mm_mul_ps(v, v), v);
            storeFour(result, k, _mm_mul_ps(v, fourAt(x, k)));
        }
        for (; k < n; ++k)
            result[k] = std::bit_cast<Word>(
                scaledLane<Cubed>(p, c1, c2, flipped, wordAt(x, k), wordAt(y, k), wordAt(z, k)));
    }

    template <class Word>
    static void runScaledUnipolarShape(const P& p, const Word* in, const Word* signal, const Word* intensity,
                                       int32_t n, Word* result) noexcept
    {
        const P::LaneStep* s = p.laneProgram_;
        Word fills[3][P::kMaxLanes];
        const Word* x = registerRow(p, s[0].word, in, signal, intensity, n, fills[0]);
        const Word* y = registerRow(p, s[3].word, in, signal, intensity, n, fills[1]);
        const Word* z = registerRow(p, s[7].word, in, signal, intensity, n, fills[2]);
        const uint32_t c1 = s[1].word;
        const uint32_t c2 = s[2].word;
        const bool negated = inverted(p);
        // Four lanes a vector as in runScaledShape, the steps' operations
        // and operand order on each; the negation flips the sign bit, as
        // the scalar one does.
        const __m128 c1s = _mm_set1_ps(asFloat(c1));
        const __m128 c2s = _mm_set1_ps(asFloat(c2));
        const __m128 ones = _mm_set1_ps(1.0f);
        const __m128 halves = _mm_set1_ps(0.5f);
        const __m128 sign = _mm_set1_ps(-0.0f);
        int32_t k = 0;
        for (; k + 4 <= n; k += 4) {
            const __m128 yk = fourAt(y, k);
            const __m128 m = negated ? _mm_xor_ps(yk, sign) : yk;
            const __m128 u = _mm_mul_ps(_mm_add_ps(m, ones), halves);
            const __m128 v = _mm_sub_ps(c1s, _mm_mul_ps(fourAt(z, k), _mm_sub_ps(c2s, u)));
            storeFour(result, k, _mm_mul_ps(v, fourAt(x, k)));
        }
        for (; k < n; ++k)
            result[k] =
                std::bit_cast<Word>(scaledUnipolarLane(c1, c2, negated, wordAt(x, k), wordAt(y, k), wordAt(z, k)));
    }

    template <class Word>
    static void runAddedShape(const P& p, const Word* in, const Word* signal, const Word* intensity, int32_t n,
                              Word* result) noexcept
    {
        const P::LaneStep* s = p.laneProgram_;
        Word fills[3][P::kMaxLanes];
        const Word* x = registerRow(p, s[0].word, in, signal, intensity, n, fills[0]);
        const Word* y = registerRow(p, s[1].word, in, signal, intensity, n, fills[1]);
        const Word* z = registerRow(p, s[3].word, in, signal, intensity, n, fills[2]);
        const bool negated = inverted(p);
        // Four lanes a vector as in runScaledShape; the negation flips the
        // sign bit, as the scalar one does.
        const __m128 sign = _mm_set1_ps(-0.0f);
        int32_t k = 0;
        for (; k + 4 <= n; k += 4) {
            const __m128 yk = fourAt(y, k);
            const __m128 m = negated ? _mm_xor_ps(yk, sign) : yk;
            storeFour(result, k, _mm_add_ps(_mm_mul_ps(fourAt(z, k), m), fourAt(x, k)));
        }
        for (; k < n; ++k)
            result[k] = std::bit_cast<Word>(addedLane(negated, wordAt(x, k), wordAt(y, k), wordAt(z, k)));
    }

    // One lane's word of a register step: the lane's $in, $signal or
    // $intensity, or the register's own word.
    static uint32_t laneWord(const P& p, uint32_t reg, uint32_t in, uint32_t signal, uint32_t intensity) noexcept
    {
        return reg == uint32_t(P::kIn) ? in
            : reg == uint32_t(P::kSignal) ? signal
            : reg == uint32_t(P::kIntensity) ? intensity
            : p.words_[reg];
    }

    // runLanes of one lane: the shapes straight on the three words, with
    // the shapes' own per-lane operations; another program through the
    // rows.
    static uint32_t runLane(P& p, uint32_t in, uint32_t signal, uint32_t intensity) noexcept
    {
        const P::LaneStep* s = p.laneProgram_;
        const uint8_t shape = p.laneShape_;
        if (shape == kLaneShapeScaled || shape == kLaneShapeScaledCube) {
            const uint32_t x = laneWord(p, s[0].word, in, signal, intensity);
            const uint32_t y = laneWord(p, s[3].word, in, signal, intensity);
            const uint32_t z = laneWord(p, s[6].word, in, signal, intensity);
            return shape == kLaneShapeScaled ? scaledLane<false>(p, s[1].word, s[2].word, inverted(p), x, y, z)
                                             : scaledLane<true>(p, s[1].word, s[2].word, inverted(p), x, y, z);
        }
        if (shape == kLaneShapeAdded)
            return addedLane(inverted(p), laneWord(p, s[0].word, in, signal, intensity),
                             laneWord(p, s[1].word, in, signal, intensity),
                             laneWord(p, s[3].word, in, signal, intensity));
        uint32_t out = 0;
        runLanes(p, &in, &signal, &intensity, 1, &out);
        return out;
    }

    // Whether runLane's answer depends on nothing but its three words and
    // the inverted flag: one of the shapes above (no table, no tick state)
    // whose register steps are $in, $signal or $intensity.
    static bool readsOnlyLaneWords(const P& p) noexcept
    {
        const P::LaneStep* s = p.laneProgram_;
        const auto laneRegister = [&](int32_t i) noexcept {
            const uint32_t reg = s[i].word;
            return reg == uint32_t(P::kIn) || reg == uint32_t(P::kSignal) || reg == uint32_t(P::kIntensity);
        };
        if (p.laneSteps_ < 1)
            return false;
        if (p.laneShape_ == kLaneShapeScaled || p.laneShape_ == kLaneShapeScaledCube)
            return laneRegister(0) && laneRegister(3) && laneRegister(6);
        if (p.laneShape_ == kLaneShapeAdded)
            return laneRegister(0) && laneRegister(1) && laneRegister(3);
        return false;
    }

    static void runLanes(P& p, const float* in, const float* signal, const float* intensity, int32_t n,
                         float* result) noexcept
    {
        if (p.laneShape_ == kLaneShapeScaled)
            return runScaledShape<false>(p, in, signal, intensity, n, result);
        if (p.laneShape_ == kLaneShapeScaledCube)
            return runScaledShape<true>(p, in, signal, intensity, n, result);
        if (p.laneShape_ == kLaneShapeAdded)
            return runAddedShape(p, in, signal, intensity, n, result);
        if (p.laneShape_ == kLaneShapeScaledUnipolar)
            return runScaledUnipolarShape(p, in, signal, intensity, n, result);
        uint32_t words[4][P::kMaxLanes];
        std::memcpy(words[0], in, sizeof(float) * size_t(n));
        std::memcpy(words[1], signal, sizeof(float) * size_t(n));
        std::memcpy(words[2], intensity, sizeof(float) * size_t(n));
        runLanes(p, words[0], words[1], words[2], n, words[3]);
        std::memcpy(result, words[3], sizeof(float) * size_t(n));
    }

    static void runLanes(P& p, const uint32_t* in, const uint32_t* signal, const uint32_t* intensity, int32_t n,
                         uint32_t* result) noexcept
    {
        if (p.laneShape_ == kLaneShapeScaled)
            return runScaledShape<false>(p, in, signal, intensity, n, result);
        if (p.laneShape_ == kLaneShapeScaledCube)
            return runScaledShape<true>(p, in, signal, intensity, n, result);
        if (p.laneShape_ == kLaneShapeAdded)
            return runAddedShape(p, in, signal, intensity, n, result);
        if (p.laneShape_ == kLaneShapeScaledUnipolar)
            return runScaledUnipolarShape(p, in, signal, intensity, n, result);
        uint32_t storage[P::kMaxLaneSteps][P::kMaxLanes];
        const uint32_t* rows[P::kMaxLaneSteps];
        for (int32_t i = 0; i < p.laneSteps_; ++i) {
            const P::LaneStep& step = p.laneProgram_[i];
            uint32_t* out = storage[i];
            rows[i] = out;
            const uint32_t* a = rows[step.left];
            const uint32_t* b = rows[step.right];
            switch (LaneOp(step.op)) {
            case kLaneConstant: std::fill_n(out, n, step.word); break;
            case kLaneRegister:
                if (step.word == uint32_t(P::kIn))
                    rows[i] = in;
                else if (step.word == uint32_t(P::kSignal))
                    rows[i] = signal;
                else if (step.word == uint32_t(P::kIntensity))
                    rows[i] = intensity;
                else
                    std::fill_n(out, n, p.words_[step.word]);
                break;
            case kLaneInvertSign: std::fill_n(out, n, asWord(inverted(p) ? -1.0f : 1.0f)); break;
            case kLaneTable:
                if (const float* t = p.table(int(step.word))) {
                    float x = 0.0f;
                    for (int32_t k = 0; k < n; ++k) {
                        x = clampUnit(asFloat(a[k]));
                        out[k] = lookUp(t, x);
                    }
                    if (n > 0)
                        p.lastTableInput_ = x;
                } else {
                    std::fill_n(out, n, 0u);
                }
                break;
            case kLaneAdd: binaryLanes<&add>(a, b, out, n); break;
            case kLaneSubtract: binaryLanes<&subtract>(a, b, out, n); break;
            case kLaneMultiply: binaryLanes<&multiply>(a, b, out, n); break;
            case kLaneDivide: binaryLanes<&divide>(a, b, out, n); break;
            case kLaneLess: binaryLanes<&less>(a, b, out, n); break;
            case kLaneGreater: binaryLanes<&greater>(a, b, out, n); break;
            case kLaneLessEqual: binaryLanes<&lessEqual>(a, b, out, n); break;
            case kLaneGreaterEqual: binaryLanes<&greaterEqual>(a, b, out, n); break;
            case kLaneEqual: binaryLanes<&equal>(a, b, out, n); break;
            case kLaneNotEqual: binaryLanes<&notEqual>(a, b, out, n); break;
            case kLaneAnd: binaryLanes<&logicalAnd>(a, b, out, n); break;
            case kLaneOr: binaryLanes<&logicalOr>(a, b, out, n); break;
            case kLaneNot: unaryLanes<&logicalNot>(p, a, out, n); break;
            case kLaneNegate: unaryLanes<&negate>(p, a, out, n); break;
            case kLaneAbsolute: unaryLanes<&absolute>(p, a, out, n); break;
            case kLaneBipolar: unaryLanes<&bipolar>(p, a, out, n); break;
            case kLaneUnipolar: unaryLanes<&unipolar>(p, a, out, n); break;
            case kLaneCube: unaryLanes<&cube>(p, a, out, n); break;
            case kLaneFlip: unaryLanes<&flip>(p, a, out, n); break;
            case kLaneNegateWhenInverted: unaryLanes<&negateWhenInverted>(p, a, out, n); break;
            case kLaneAttackTime: unaryLanes<&attackTime>(p, a, out, n); break;
            case kLaneDecayTime: unaryLanes<&decayTime>(p, a, out, n); break;
            case kLaneAttackPosition: unaryLanes<&attackPosition>(p, a, out, n); break;
            case kLaneDecayPosition: unaryLanes<&decayPosition>(p, a, out, n); break;
            case kLaneNone: std::fill_n(out, n, 0u); break;
            }
        }
        std::copy_n(rows[p.laneSteps_ - 1], n, result);
    }

    static void assign(P& p, const S& s) noexcept { p.words_[s.reg] = s.expression->evaluate(p); }
    static void gate(P& p, const S& s) noexcept
    {
        // Decided in float: truncating toward zero is above 0 exactly when
        // the value is at least 1, and NaN or huge values need no integer.
        if (asFloat(s.expression->evaluate(p)) >= 1.0f)
            p.flags_ |= P::kTailFlag;
        else
            p.flags_ &= uint8_t(~P::kTailFlag);
    }
    static void ifElse(P& p, const S& s) noexcept
    {
        P::runList(p, s.expression->evaluate(p) != 0 ? s.thenList : s.elseList);
    }
    static void declareTable(P& p, const S& s) noexcept { p.declareTable(s.reg); }
    static void writeTable(P& p, const S& s) noexcept
    {
        float* t = p.table(s.reg);
        if (!t)
            return;
        const float index = asFloat(s.expression->evaluate(p));
        // Clamped in float first: NaN and negatives give 0, so the integer
        // conversion never sees a value outside 0..128.
        const int i = !(index > 0.0f) ? 0 : index >= 128.0f ? 128 : int(index);
        const float value = asFloat(s.expression2->evaluate(p));
        t[i] = std::fmin(std::fmax(value, -1.0f), 1.0f);
    }
    // runModulateUnlessSettled's run of a block that has not settled, out
    // of line: its copy of the registers and its calls made the settled
    // test, where most blocks end, save and restore four registers.
    [[gnu::noinline]] static void runModulateSettling(P& p) noexcept
    {
        p.settled_ = false;
        if (!p.modulateTouchesRegistersOnly_) {
            P::runList(p, p.blocks_[P::kModulate]);
            return;
        }
        uint32_t before[P::kRegisters];
        std::copy_n(p.words_, P::kRegisters, before);
        const uint8_t flagsBefore = p.flags_;
        P::runList(p, p.blocks_[P::kModulate]);
        if (p.flags_ == flagsBefore && sameWords(p.words_, before)) {
            std::copy_n(p.words_, P::kRegisters, p.settledWords_);
            p.settledFlags_ = p.flags_;
            p.settled_ = true;
        }
    }
};

// ---------------------------------------------------------------------------
// Nodes

ModPExpression::~ModPExpression()
{
    delete left;
    delete right;
}

void ModPExpression::init()
{
    left = nullptr;
    right = nullptr;
}

bool ModPExpression::isConstant() const noexcept { return fn == &ModProgramOps::constant; }

ModPStatement::~ModPStatement()
{
    delete expression;
    delete expression2;
    delete thenList;
    delete elseList;
    // Long lists are taken down in a loop, not by recursion.
    ModPStatement* following = next;
    while (following) {
        ModPStatement* after = following->next;
        following->next = nullptr;
        delete following;
        following = after;
    }
}

void ModPStatement::init()
{
    expression = nullptr;
    expression2 = nullptr;
    thenList = nullptr;
    elseList = nullptr;
    next = nullptr;
}

// ---------------------------------------------------------------------------
// The program

ModProgram::ModProgram(BPoolMem* tablePool) noexcept
    : pool_(tablePool ? tablePool : globalObjectPool())
    , compiler_(&modLanguage())
{
}

ModProgram::~ModProgram()
{
    commitNodes();
    for (ModPStatement*& b : blocks_) {
        delete b;
        b = nullptr;
    }
    for (int reg = 0; reg < kRegisters; ++reg) {
        if (tables_[reg]) {
            try {
                pool_->free(tables_[reg]);
            } catch (const std::system_error&) {
                // The pool's lock failed: the block stays with the pool.
            }
        }
    }
}

int ModProgram::compile(const char* text)
{
    if (!text || !*text || !compiler_)
        return -1;
    commitNodes();
    try {
        compiler_->compile(*this, text);
    } catch (...) {
        discardNodes();
        throw;
    }
    commitNodes();
    // Statements may have been appended to the block after it was set.
    decideScaledSignal();
    return 0;
}

template <class Node>
Node* ModProgram::newNode()
{
    auto* node = new Node;
    nodes_.push_back(node);
    return node;
}

void ModProgram::link(ModPObject* node) noexcept
{
    if (node)
        node->linked_ = true;
}

void ModProgram::dropNode(ModPObject* node)
{
    const auto it = std::find(nodes_.rbegin(), nodes_.rend(), node);
    if (it != nodes_.rend())
        nodes_.erase(std::next(it).base());
    delete node;
}

void ModProgram::fold(ModPExpression* node)
{
    node->word = node->evaluate(*this);
    node->fn = &ModProgramOps::constant;
    ModPExpression* operands[2] = {node->left, node->right};
    node->init();
    for (ModPExpression* operand : operands) {
        if (operand)
            dropNode(operand);
    }
}

ModPExpression* ModProgram::makeConstant(float value)
{
    auto* node = newNode<ModPExpression>();
    node->fn = &ModProgramOps::constant;
    node->word = asWord(value);
    return node;
}

ModPExpression* ModProgram::makeRegisterRead(int reg)
{
    if (!validRegister(reg))
        return nullptr;
    if (inTableMode(reg)) {
        showError(kTableModeMessage);
        return nullptr;
    }
    auto* node = newNode<ModPExpression>();
    node->fn = &ModProgramOps::readRegister;
    node->word = uint32_t(reg);
    return node;
}

ModPExpression* ModProgram::makeTableLookup(int reg, ModPExpression* input)
{
    if (!validRegister(reg) || !input)
        return nullptr;
    auto* node = newNode<ModPExpression>();
    node->fn = &ModProgramOps::tableLookup;
    node->word = uint32_t(reg);
    node->left = input;
    link(input);
    return node;
}

ModPExpression* ModProgram::makeLetter(char letter)
{
    if (letter != 'i')
        return nullptr;
    auto* node = newNode<ModPExpression>();
    node->fn = &ModProgramOps::invertSign;
    return node;
}

ModPExpression* ModProgram::makeBinary(ModPExpression* left, ModPExpression* right, char op)
{
    using O = ModProgramOps;
    using Choose = ModPExpression::Evaluate (*)(const ModPExpression&, const ModPExpression&) noexcept;
    Choose choose = nullptr;
    switch (op) {
    case '+': choose = &O::binaryFor<&O::add>; break;
    case '-': choose = &O::binaryFor<&O::subtract>; break;
    case '*': choose = &O::binaryFor<&O::multiply>; break;
    case '/': choose = &O::binaryFor<&O::divide>; break;
    case '<': choose = &O::binaryFor<&O::less>; break;
    case '>': choose = &O::binaryFor<&O::greater>; break;
    case 'l': choose = &O::binaryFor<&O::lessEqual>; break;
    case 'g': choose = &O::binaryFor<&O::greaterEqual>; break;
    case '=': choose = &O::binaryFor<&O::equal>; break;
    case '#': choose = &O::binaryFor<&O::notEqual>; break;
    case '&': choose = &O::binaryFor<&O::logicalAnd>; break;
    case '|': choose = &O::binaryFor<&O::logicalOr>; break;
    default: return nullptr;
    }
    if (!left || !right)
        return nullptr;
    auto* node = newNode<ModPExpression>();
    node->fn = choose(*left, *right);
    node->word = uint32_t(uint8_t(op));
    node->left = left;
    node->right = right;
    link(left);
    link(right);
    if (left->isConstant() && right->isConstant())
        fold(node);
    return node;
}

ModPExpression* ModProgram::makeUnary(ModPExpression* operand, char function)
{
    using O = ModProgramOps;
    using Choose = ModPExpression::Evaluate (*)(const ModPExpression&) noexcept;
    Choose choose = nullptr;
    bool folds = false;
    switch (function) {
    case '!': choose = &O::unaryFor<&O::logicalNot>; folds = true; break;
    case '-': choose = &O::unaryFor<&O::negate>; folds = true; break;
    case 'c': choose = &O::unaryFor<&O::cube>; folds = true; break;
    case 'a': choose = &O::unaryFor<&O::absolute>; break;
    case 'b': choose = &O::unaryFor<&O::bipolar>; break;
    case 'u': choose = &O::unaryFor<&O::unipolar>; break;
    case 'f': choose = &O::unaryFor<&O::flip>; break;
    case 'n': choose = &O::unaryFor<&O::negateWhenInverted>; break;
    case '1': choose = &O::unaryFor<&O::attackTime>; break;
    case '3': choose = &O::unaryFor<&O::decayTime>; break;
    case '2': choose = &O::unaryFor<&O::attackPosition>; break;
    case '4': choose = &O::unaryFor<&O::decayPosition>; break;
    default: return nullptr;
    }
    if (!operand)
        return nullptr;
    auto* node = newNode<ModPExpression>();
    node->fn = choose(*operand);
    node->word = uint32_t(uint8_t(function));
    node->left = operand;
    link(operand);
    if (folds && operand->isConstant())
        fold(node);
    return node;
}

ModPStatement* ModProgram::makeAssign(int reg, ModPExpression* expression)
{
    if (!validRegister(reg))
        return nullptr;
    if (inTableMode(reg)) {
        showError(kTableModeMessage);
        return nullptr;
    }
    if (!expression)
        return nullptr;
    auto* node = newNode<ModPStatement>();
    node->fn = &ModProgramOps::assign;
    node->reg = reg;
    node->expression = expression;
    link(expression);
    return node;
}

ModPStatement* ModProgram::makeGate(ModPExpression* expression)
{
    if (!expression)
        return nullptr;
    auto* node = newNode<ModPStatement>();
    node->fn = &ModProgramOps::gate;
    node->expression = expression;
    link(expression);
    return node;
}

ModPStatement* ModProgram::makeIf(ModPExpression* condition, ModPStatement* thenList, ModPStatement* elseList)
{
    if (!condition)
        return nullptr;
    auto* node = newNode<ModPStatement>();
    node->fn = &ModProgramOps::ifElse;
    node->expression = condition;
    node->thenList = thenList;
    node->elseList = elseList;
    link(condition);
    link(thenList);
    link(elseList);
    return node;
}

ModPStatement* ModProgram::makeTableDeclaration(int reg)
{
    if (!validRegister(reg))
        return nullptr;
    auto* node = newNode<ModPStatement>();
    node->fn = &ModProgramOps::declareTable;
    node->reg = reg;
    return node;
}

ModPStatement* ModProgram::makeTableWrite(int reg, ModPExpression* index, ModPExpression* value)
{
    if (!validRegister(reg) || !index || !value)
        return nullptr;
    auto* node = newNode<ModPStatement>();
    node->fn = &ModProgramOps::writeTable;
    node->reg = reg;
    node->expression = index;
    node->expression2 = value;
    link(index);
    link(value);
    return node;
}

ModPStatement* ModProgram::appendStatement(ModPStatement* list, ModPStatement* statement)
{
    if (!statement)
        return list;
    if (!list)
        return statement;
    ModPStatement* last = list;
    while (last->next)
        last = last->next;
    last->next = statement;
    link(statement);
    return list;
}

void ModProgram::setBlock(ModPStatement* list, char letter)
{
    int index = -1;
    switch (letter) {
    case 'i': index = kInit; break;
    case 'm': index = kModulate; break;
    case 'n': index = kNote; break;
    case 'r': index = kRelease; break;
    default: return;
    }
    ModPStatement* old = blocks_[index];
    if (old == list)
        return;
    blocks_[index] = list;
    link(list);
    decideScaledSignal();
    if (!old)
        return;
    // A block made by this compile is still on the node list, which takes
    // it down when the compile ends.
    if (old->pending_)
        old->linked_ = false;
    else
        delete old;
}

void ModProgram::showError(const char* message)
{
    ++messagesShown_;
    const std::string text = std::string("Error: ") + (message ? message : "");
    // A compile runs where the group's new objects are built, possibly on a
    // worker that holds the engine lock: waiting there for the user's OK
    // could stall the GUI thread behind that lock.
    BMessageBox().post(BString(text.c_str()), QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok, 0);
}

void ModProgram::reportError(const char* message)
{
    showError(message);
    discardNodes();
}

void ModProgram::commitNodes()
{
    std::vector<ModPObject*> unowned;
    for (ModPObject* node : nodes_) {
        node->pending_ = false;
        if (!node->linked_)
            unowned.push_back(node);
    }
    nodes_.clear();
    // Owners take their own nodes with them; the nodes they own are linked
    // and so never in this list.
    for (ModPObject* node : unowned)
        delete node;
}

void ModProgram::discardNodes()
{
    for (ModPStatement*& b : blocks_) {
        if (b && !b->pending_)
            delete b;
        b = nullptr;
    }
    for (ModPObject* node : nodes_)
        node->init();
    for (ModPObject* node : nodes_)
        delete node;
    nodes_.clear();
    addsScaledSignal_ = false;
    ticksArePure_ = false;
    laneSteps_ = 0;
    laneShape_ = 0;
    laneGeneration_ = 0;
    modulateTouchesRegistersOnly_ = false;
    settled_ = false;
}

void ModProgram::decideScaledSignal() noexcept
{
    addsScaledSignal_ = ModProgramOps::addsScaledSignal(blocks_[kModulate]);
    ticksArePure_ = blocks_[kModulate] && ModProgramOps::pureList(blocks_[kModulate], 0);
    laneSteps_ = 0;
    const ModPStatement* s = blocks_[kModulate];
    if (ticksArePure_ && !s->next && s->fn == &ModProgramOps::assign && s->reg == kOut) {
        int32_t count = 0;
        if (ModProgramOps::laneCompile(s->expression, laneProgram_, count, 0) >= 0)
            laneSteps_ = count;
    }
    laneShape_ = laneSteps_ > 0 ? ModProgramOps::laneShapeOf(laneProgram_, laneSteps_) : 0;
    laneGeneration_ = ModProgramOps::readsOnlyLaneWords(*this) ? nextLaneGeneration() : 0;
    modulateTouchesRegistersOnly_ =
        blocks_[kModulate] && ModProgramOps::touchesRegistersOnly(blocks_[kModulate], 0);
    settled_ = false;
}

void ModProgram::runLanes(const uint32_t* in, const uint32_t* signal, const uint32_t* intensity, int32_t n,
                          uint32_t* out) noexcept
{
    if (laneSteps_ < 1 || n < 1 || n > kMaxLanes)
        return;
    ModProgramOps::runLanes(*this, in, signal, intensity, n, out);
}

void ModProgram::runLanes(const float* in, const float* signal, const float* intensity, int32_t n,
                          float* out) noexcept
{
    if (laneSteps_ < 1 || n < 1 || n > kMaxLanes)
        return;
    ModProgramOps::runLanes(*this, in, signal, intensity, n, out);
}

uint32_t ModProgram::runLane(uint32_t in, uint32_t signal, uint32_t intensity) noexcept
{
    return laneSteps_ < 1 ? 0u : ModProgramOps::runLane(*this, in, signal, intensity);
}

// ---------------------------------------------------------------------------
// Running

float* ModProgram::table(int reg) const noexcept { return inTableMode(reg) ? tables_[reg] : nullptr; }

void ModProgram::declareTable(int reg) noexcept
{
    if (inTableMode(reg) || !pool_)
        return;
    void* block = nullptr;
    try {
        block = pool_->allocZeroed(kTableEntries * sizeof(float));
    } catch (const std::system_error&) {
        block = nullptr;
    }
    // Without a table the register stays out of table mode, so no lookup or
    // write can reach for one.
    if (!block)
        return;
    tables_[reg] = static_cast<float*>(block);
    tableMask_ = uint8_t(tableMask_ | (1u << reg));
}

void ModProgram::resetRegisters() noexcept
{
    for (int reg = 0; reg < kRegisters; ++reg) {
        if (float* t = table(reg)) {
            for (int j = 0; j < kTableEntries; ++j)
                t[j] = float(j) / 128.0f;
        } else {
            words_[reg] = asWord(0.0f);
        }
    }
}

void ModProgram::start() noexcept
{
    resetRegisters();
    run(kInit);
    words_[kSignal] = 0;
    setRegisterValue(kIntensity, 1.0f);
    run(kModulate);
    flags_ = uint8_t(flags_ | kPrimedFlag);
}

void ModProgram::run(Block block) noexcept
{
    settled_ = false;
    runList(*this, blocks_[block]);
}

void ModProgram::runModulateUnlessSettled() noexcept
{
    if (settled_ && flags_ == settledFlags_ && sameWordsAfterStores(words_, settledWords_))
        return;
    ModProgramOps::runModulateSettling(*this);
}

void ModProgram::runList(ModProgram& program, const ModPStatement* first) noexcept
{
    for (const ModPStatement* s = first; s; s = s->next)
        s->execute(program);
}
