/*
 * Builds, owns and runs small programs made of expression and statement nodes that work on
 * registers and tables. Every node made during a compile goes on nodes_, link marks those that a
 * parent or a block owns, and commitNodes then deletes the ones nobody owns. Running a block walks
 * its statement list and calls the function each node points at, which evaluates its operands
 * recursively. Values travel as 32-bit words that a node reads either as a float or as a truth
 * value, and flags_ carries the inversion in and the gate's result out.
 */
#include "engine/base/mod_program.h"

#include "engine/base/mod_language.h"

#include "engine/base/bstring.h"
#include "engine/base/message_box.h"
#include "engine/base/pool_mem.h"

#include "varave/gp/message_box.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <system_error>

namespace {

constexpr uint32_t kSignBit = 0x80000000u;
constexpr float kLn2 = 0.6931472f;

inline float asFloat(uint32_t word) noexcept { return std::bit_cast<float>(word); }
inline uint32_t asWord(float value) noexcept { return std::bit_cast<uint32_t>(value); }
// The integer word 1, not 1.0f. Conditions test the word against 0; read as a float it is a
// denormal just above 0.
inline uint32_t truth(bool value) noexcept { return value ? 1u : 0u; }

// [0, 1], with NaN and everything below 0 taken as 0.
inline float clampUnit(float x) noexcept
{
    if (!(x > 0.0f))
        return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

} // namespace

// The evaluation and execution functions the nodes point at.
struct ModProgramOps {
    using E = ModPExpression;
    using S = ModPStatement;
    using P = ModProgram;

    // Both helpers evaluate the operand's whole subtree on each call, so a function that needs a
    // value twice keeps it in a local.
    static float l(P& p, const E& n) noexcept { return asFloat(n.left->evaluate(p)); }
    static float r(P& p, const E& n) noexcept { return asFloat(n.right->evaluate(p)); }
    static bool inverted(const P& p) noexcept { return p.flags_ & P::kInvertedFlag; }

    static uint32_t constant(P&, const E& n) noexcept { return n.word; }
    static uint32_t readRegister(P& p, const E& n) noexcept { return p.words_[n.word]; }
    static uint32_t invertSign(P& p, const E&) noexcept { return asWord(inverted(p) ? -1.0f : 1.0f); }

    static uint32_t tableLookup(P& p, const E& n) noexcept
    {
        const float* t = p.table(int(n.word));
        // Without a table the input is not evaluated either, and lastTableInput_ keeps its old
        // value.
        if (!t)
            return 0;
        const float x = clampUnit(l(p, n));
        // Stored after the input was evaluated, so with nested lookups the outermost one's input
        // is what remains.
        p.lastTableInput_ = x;
        // Scaling by 127 keeps k + 1 within entry 128. An x of 0.5 gives position 63.5, halfway
        // between entries 63 and 64; an x of 1 gives exactly entry 127.
        const float position = x * 127.0f;
        const int k = int(position);
        return asWord(t[k] + (t[k + 1] - t[k]) * (position - float(k)));
    }

    static uint32_t add(P& p, const E& n) noexcept { return asWord(r(p, n) + l(p, n)); }
    static uint32_t subtract(P& p, const E& n) noexcept { return asWord(l(p, n) - r(p, n)); }
    static uint32_t multiply(P& p, const E& n) noexcept { return asWord(r(p, n) * l(p, n)); }
    static uint32_t divide(P& p, const E& n) noexcept { return asWord(l(p, n) / r(p, n)); }
    // The four order tests are written as the negated opposite, so a NaN operand makes each of
    // them true. Turning !(a >= b) into a < b would change that.
    static uint32_t less(P& p, const E& n) noexcept { return truth(!(l(p, n) >= r(p, n))); }
    static uint32_t greater(P& p, const E& n) noexcept { return truth(!(l(p, n) <= r(p, n))); }
    static uint32_t lessEqual(P& p, const E& n) noexcept { return truth(!(l(p, n) > r(p, n))); }
    static uint32_t greaterEqual(P& p, const E& n) noexcept { return truth(!(l(p, n) < r(p, n))); }
    static uint32_t equal(P& p, const E& n) noexcept
    {
        const float a = l(p, n);
        const float b = r(p, n);
        // NaN is neither below nor above, so it counts as equal to everything here, and notEqual
        // answers 0 for it.
        return truth(!(a < b || a > b));
    }
    static uint32_t notEqual(P& p, const E& n) noexcept
    {
        const float a = l(p, n);
        const float b = r(p, n);
        return truth(a < b || a > b);
    }
    static uint32_t logicalAnd(P& p, const E& n) noexcept
    {
        // Both sides are evaluated before the test, with no short cut, so a table lookup on the
        // right records its input whatever the left gives. The words are compared as integers:
        // 0.0f is false, but -0.0f has its sign bit set and is true.
        const uint32_t a = n.left->evaluate(p);
        const uint32_t b = n.right->evaluate(p);
        return truth(a != 0 && b != 0);
    }
    static uint32_t logicalOr(P& p, const E& n) noexcept
    {
        const uint32_t a = n.left->evaluate(p);
        const uint32_t b = n.right->evaluate(p);
        return truth(a != 0 || b != 0);
    }

    static uint32_t logicalNot(P& p, const E& n) noexcept { return truth(n.left->evaluate(p) == 0); }
    // Works on the sign bit alone, so 0.0f becomes -0.0f, which a condition takes as true.
    static uint32_t negate(P& p, const E& n) noexcept { return n.left->evaluate(p) ^ kSignBit; }
    static uint32_t absolute(P& p, const E& n) noexcept { return n.left->evaluate(p) & ~kSignBit; }
    // Maps 0..1 to -1..1, for example 0.25 to -0.5; unipolar is the way back, -0.5 to 0.25.
    // Neither clamps.
    static uint32_t bipolar(P& p, const E& n) noexcept { return asWord(2.0f * l(p, n) - 1.0f); }
    static uint32_t unipolar(P& p, const E& n) noexcept { return asWord((l(p, n) + 1.0f) * 0.5f); }
    static uint32_t cube(P& p, const E& n) noexcept
    {
        const float x = l(p, n);
        return asWord(x * x * x);
    }
    static uint32_t flip(P& p, const E& n) noexcept
    {
        const float x = l(p, n);
        // Mirrors within 0..1 when inverted, 0.25 to 0.75, whereas negateWhenInverted mirrors
        // around 0.
        return asWord(inverted(p) ? 1.0f - x : x);
    }
    static uint32_t negateWhenInverted(P& p, const E& n) noexcept
    {
        const float x = l(p, n);
        return asWord(inverted(p) ? -x : x);
    }
    // A knob position 0..1 to a time: 0 to about 15 s (attack) or 25 s (decay).
    static uint32_t toTime(float x, float k) noexcept { return asWord(std::exp(clampUnit(x) * k + kLn2) - 2.0f); }
    // The inverse of toTime, given the reciprocal of its k: 0.11207254 is 1 / 8.922792. A time of
    // 0 gives ln 2 - ln 2 = 0, and 15000 ms gives about 1. Times beyond the range are clamped to
    // its ends.
    static uint32_t fromTime(float ms, float k) noexcept
    {
        return asWord(clampUnit((std::log(ms + 2.0f) - kLn2) * k));
    }
    // At position 1 this is 2 * exp(8.922792) - 2, about 15000 ms; at 0 it is 2 - 2 = 0. The
    // constants here and in attackPosition must change together, as must the decay pair.
    static uint32_t attackTime(P& p, const E& n) noexcept { return toTime(l(p, n), 8.922792f); }
    static uint32_t decayTime(P& p, const E& n) noexcept { return toTime(l(p, n), 9.433565f); }
    static uint32_t attackPosition(P& p, const E& n) noexcept { return fromTime(l(p, n), 0.11207254f); }
    static uint32_t decayPosition(P& p, const E& n) noexcept { return fromTime(l(p, n), 0.10600447f); }

    // Copies the word unchanged, so a truth value stays the integer 0 or 1 in the register.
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
        // Just the chosen list runs; a null list is an empty branch.
        P::runList(p, s.expression->evaluate(p) != 0 ? s.thenList : s.elseList);
    }
    static void declareTable(P& p, const S& s) noexcept { p.declareTable(s.reg); }
    static void writeTable(P& p, const S& s) noexcept
    {
        float* t = p.table(s.reg);
        // With no table neither expression is evaluated.
        if (!t)
            return;
        const float index = asFloat(s.expression->evaluate(p));
        // Clamped in float first: NaN and negatives give 0, so the integer
        // conversion never sees a value outside 0..128.
        const int i = !(index > 0.0f) ? 0 : index >= 128.0f ? 128 : int(index);
        const float value = asFloat(s.expression2->evaluate(p));
        // fmax returns the other argument for NaN, so a NaN value is stored as -1 and the table
        // never holds one from here.
        t[i] = std::fmin(std::fmax(value, -1.0f), 1.0f);
    }
};

// ---------------------------------------------------------------------------
// Nodes

ModPExpression::~ModPExpression()
{
    // A node owns its operands, so no node may be the operand of two parents.
    delete left;
    delete right;
}

void ModPExpression::init()
{
    // Lets go of the operands without deleting them. fold and discardNodes rely on this to delete
    // those nodes separately.
    left = nullptr;
    right = nullptr;
}

// The function pointer is the node's only type mark, so constants must keep using this one
// function.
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
        // Cut off first, so that the destructor of this node finds no successor and does not
        // recurse.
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
    // Must come first: it deletes leftover nodes without an owner, after which the blocks own all
    // that remain and each node is deleted once.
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
    // Settles nodes left from earlier calls, so that from here on nodes_ and pending_ describe
    // this compile alone.
    commitNodes();
    try {
        compiler_->compile(*this, text);
    } catch (...) {
        // Drops the earlier blocks as well as the new nodes, so a compile that throws leaves an
        // empty program.
        discardNodes();
        throw;
    }
    commitNodes();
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
    // Null is accepted because an if may have an empty branch and a block may be set to an empty
    // list.
    if (node)
        node->linked_ = true;
}

void ModProgram::dropNode(ModPObject* node)
{
    // Searched from the back, where the latest nodes are.
    const auto it = std::find(nodes_.rbegin(), nodes_.rend(), node);
    // base() of a reverse iterator points one element past it, hence the step before converting.
    if (it != nodes_.rend())
        nodes_.erase(std::next(it).base());
    delete node;
}

void ModProgram::fold(ModPExpression* node)
{
    // Evaluated while the operands are still attached; afterwards the node turns into a constant
    // in place, so pointers to it stay valid. For 2 * 3 the word becomes that of 6.0f.
    node->word = node->evaluate(*this);
    node->fn = &ModProgramOps::constant;
    ModPExpression* operands[2] = {node->left, node->right};
    // The operands are detached before they are deleted, otherwise this node's destructor would
    // delete them again.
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
    // Returning null is how the make functions refuse. Nodes already built stay on nodes_
    // unlinked, so commitNodes deletes them and the refusal leaks nothing.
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
    // Not folded even for a constant input, since the table's contents are known only when the
    // program runs.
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
    ModPExpression::Evaluate fn = nullptr;
    switch (op) {
    case '+': fn = &O::add; break;
    case '-': fn = &O::subtract; break;
    case '*': fn = &O::multiply; break;
    case '/': fn = &O::divide; break;
    case '<': fn = &O::less; break;
    case '>': fn = &O::greater; break;
    // Operators of two characters come as one letter: 'l' is less or equal, 'g' is greater or
    // equal and '#' is not equal.
    case 'l': fn = &O::lessEqual; break;
    case 'g': fn = &O::greaterEqual; break;
    case '=': fn = &O::equal; break;
    case '#': fn = &O::notEqual; break;
    case '&': fn = &O::logicalAnd; break;
    case '|': fn = &O::logicalOr; break;
    default: return nullptr;
    }
    if (!left || !right)
        return nullptr;
    auto* node = newNode<ModPExpression>();
    node->fn = fn;
    // Records the operator; the evaluation functions of binary nodes do not read it, and fold
    // overwrites it with the result.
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
    ModPExpression::Evaluate fn = nullptr;
    // Set for three functions only. 'f' and 'n' must stay unfolded because their result depends on
    // the inversion flag at run time.
    bool folds = false;
    switch (function) {
    case '!': fn = &O::logicalNot; folds = true; break;
    case '-': fn = &O::negate; folds = true; break;
    case 'c': fn = &O::cube; folds = true; break;
    case 'a': fn = &O::absolute; break;
    case 'b': fn = &O::bipolar; break;
    case 'u': fn = &O::unipolar; break;
    case 'f': fn = &O::flip; break;
    case 'n': fn = &O::negateWhenInverted; break;
    case '1': fn = &O::attackTime; break;
    case '3': fn = &O::decayTime; break;
    case '2': fn = &O::attackPosition; break;
    case '4': fn = &O::decayPosition; break;
    default: return nullptr;
    }
    if (!operand)
        return nullptr;
    auto* node = newNode<ModPExpression>();
    node->fn = fn;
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
    // The statement takes the expression over and deletes it with itself.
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
    // Linking the head is enough for a whole list, since appendStatement has linked the statements
    // behind it.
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
    // The node only notes the register; the table itself is allocated when the statement runs.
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
    // The head stays unlinked here, as its owner is known only when makeIf or setBlock takes the
    // list. Each append walks the whole list.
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
    // Setting the same list again must change nothing, or the code below would delete or unlink
    // the block just installed.
    if (old == list)
        return;
    blocks_[index] = list;
    link(list);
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
    const std::string text = std::string("Error: ") + (message ? message : "");
    // A compile runs where the group's new objects are built, possibly on a
    // worker that holds the engine lock: waiting there for the user's OK
    // could stall the GUI thread behind that lock.
    BMessageBox().post(BString(text.c_str()), QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok, 0);
}

void ModProgram::reportError(const char* message)
{
    showError(message);
    // Empties all blocks, those of earlier compiles included, and deletes every pending node, so
    // node pointers obtained before this call are dead.
    discardNodes();
}

void ModProgram::commitNodes()
{
    // Collected first and deleted later, because deleting an owner also deletes its children,
    // whose flags the loop might still have to read.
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
        // Committed blocks are no longer on nodes_ and must be deleted here; pending ones are on
        // it and are deleted below.
        if (b && !b->pending_)
            delete b;
        b = nullptr;
    }
    // All nodes are detached before the first one is deleted, so no destructor reaches another
    // node and each is deleted exactly once.
    for (ModPObject* node : nodes_)
        node->init();
    for (ModPObject* node : nodes_)
        delete node;
    nodes_.clear();
}

// ---------------------------------------------------------------------------
// Running

float ModProgram::registerValue(int reg) const noexcept { return asFloat(words_[reg]); }
void ModProgram::setRegisterValue(int reg, float value) noexcept { words_[reg] = asWord(value); }
// Null unless the register is in table mode, which is what lookups, writes and the reset test for.
float* ModProgram::table(int reg) const noexcept { return inTableMode(reg) ? tables_[reg] : nullptr; }

void ModProgram::declareTable(int reg) noexcept
{
    // Declaring a table again keeps the block and its contents, so an init block may run any
    // number of times without allocating anew.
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
    // Set only after the pointer is stored: table mode implies a valid block.
    tableMask_ = uint8_t(tableMask_ | (1u << reg));
}

void ModProgram::resetRegisters() noexcept
{
    for (int reg = 0; reg < kRegisters; ++reg) {
        // A register in table mode gets the ramp j / 128, so entry 64 is 0.5 and entry 128 is 1;
        // its plain word is left alone.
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
    // Reset comes before the init block so that the values init assigns survive.
    resetRegisters();
    run(kInit);
    // Set after init, so whatever init left in these two registers is overwritten before the first
    // modulate run. The word 0 is also 0.0f.
    words_[kSignal] = 0;
    setRegisterValue(kIntensity, 1.0f);
    run(kModulate);
    flags_ = uint8_t(flags_ | kPrimedFlag);
}

void ModProgram::run(Block block) noexcept { runList(*this, blocks_[block]); }

void ModProgram::runList(ModProgram& program, const ModPStatement* first) noexcept
{
    // Execution follows the next links, and a null list does nothing, so a block that was never
    // set can be run.
    for (const ModPStatement* s = first; s; s = s->next)
        s->execute(program);
}
