#pragma once
// Mod programs: the small compiled program that every modulation target
// carries. It maps the modulation signal through an optional 129-entry
// table, scales, inverts and smooths it, and combines it with the target
// parameter's own value.
//
// A program holds four statement lists (blocks): "i" init, "m" modulate,
// "n" note and "r" release; eight registers ($a $b $c $d scratch, $in, $out,
// $signal, $intensity), each a 32-bit word or, in table mode, a table of 129
// floats taken from a page pool; the table-mode mask; and a flags byte
// (bit 1 inverted target, bit 6 tail, bit 7 primed).
//
// Values are 32-bit words. Arithmetic reads a word as an f32; comparisons
// and the logical operators yield the integer words 0 and 1 (not 1.0f), and
// conditions test a word for being non-zero, so -0.0 counts as true.
//
// The grammar (a ModProgramCompiler) builds the tree through the node
// constructors below while compile() runs. A constructor that refuses (an
// unknown operator, function or letter, a register in table mode, a missing
// operand) makes no node and answers null; a node that is left without an
// owner is deleted when the compile ends, so a refused statement is simply
// missing from its list and nothing missing is ever evaluated. Constants are
// folded as the tree is built.
//
// Threads: compile, the node constructors, setBlock and reportError run on
// the control thread (under the engine lock or as an engine job) and show
// messages through BMessageBox::post, which never waits for the user.
// start() runs the init block, which may take tables from the pool: control
// thread too. run() of the other blocks and
// every accessor are audio-thread safe: no allocation, no lock.

#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

class BPoolMem;
class ModProgram;

// A node of the tree.
class ModPObject {
public:
    virtual ~ModPObject() = default;
    // Clears the links to other nodes without deleting them.
    virtual void init() = 0;

private:
    friend class ModProgram;
    bool pending_ = true; // made by the compile that is running
    bool linked_ = false; // held by another node or by a block
};

// An expression: its evaluation function with its word (a constant's bits,
// a register number) and up to two operands, which it owns.
class ModPExpression final : public ModPObject {
public:
    using Evaluate = uint32_t (*)(ModProgram& program, const ModPExpression& node) noexcept;

    ~ModPExpression() override;
    void init() override;

    uint32_t evaluate(ModProgram& program) const noexcept { return fn(program, *this); }
    bool isConstant() const noexcept;

    Evaluate fn = nullptr;
    uint32_t word = 0;
    ModPExpression* left = nullptr;
    ModPExpression* right = nullptr;
};

// A statement: its execution function, a register (-1 when none), two
// expressions, the then- and else-lists and the next statement of its list,
// all owned.
class ModPStatement final : public ModPObject {
public:
    using Execute = void (*)(ModProgram& program, const ModPStatement& node) noexcept;

    ~ModPStatement() override;
    void init() override;

    void execute(ModProgram& program) const noexcept { fn(program, *this); }

    Execute fn = nullptr;
    int32_t reg = -1;
    ModPExpression* expression = nullptr;
    ModPExpression* expression2 = nullptr;
    ModPStatement* thenList = nullptr;
    ModPStatement* elseList = nullptr;
    ModPStatement* next = nullptr;
};

// The grammar and scanner of the Mod language, owned by the engine.
class ModProgramCompiler {
public:
    virtual ~ModProgramCompiler() = default;
    // Parses the text into the program through its node constructors and
    // setBlock, reporting syntax errors with reportError. After a report no
    // node made before it may be passed on.
    virtual void compile(ModProgram& program, std::string_view text) = 0;
};

class ModProgram {
public:
    static constexpr int kRegisters = 8;
    static constexpr int kTableEntries = 129;
    enum Register : int { kA = 0, kB, kC, kD, kIn, kOut, kSignal, kIntensity };
    enum Block : int { kInit = 0, kModulate, kNote, kRelease };
    static constexpr uint8_t kInvertedFlag = 0x02;
    static constexpr uint8_t kTailFlag = 0x40;
    static constexpr uint8_t kPrimedFlag = 0x80;

    // Tables come from the pool; null takes the global object pool (as it
    // is when the program is made). Every register and block starts empty.
    explicit ModProgram(BPoolMem* tablePool = nullptr) noexcept;
    // Deletes the blocks and gives the tables back to their pool.
    ~ModProgram();
    ModProgram(const ModProgram&) = delete;
    ModProgram& operator=(const ModProgram&) = delete;

    // The grammar compile() runs (the Mod language, mod_language.h, unless
    // another one is set; null: none); not owned.
    void setCompiler(ModProgramCompiler* compiler) noexcept { compiler_ = compiler; }

    // -1 for a missing or empty text (or no grammar); otherwise runs the
    // grammar over the text with a fresh node list and answers 0. After a
    // reported error the program's blocks are empty, so nothing runs.
    int compile(const char* text);
    // compile() as a fresh program takes it: one with no block and no
    // table, on the Mod language, where the grammar's answer depends on the
    // text alone (no register is in table mode yet). A text compiled this
    // way before without a message is not parsed again: the program takes
    // copies of the blocks that compile left, node for node, and decides its
    // shortcut forms and lane generation afresh, so it runs and answers as
    // its own compile would leave it; a text with a message compiles, and
    // reports, every time. Any other program compiles as compile() does.
    // Control thread; several threads may compile at once (the kept
    // programs, at most 64 texts of at most 4 KiB, are under a lock).
    int compileFresh(const char* text);

    // Node constructors (grammar actions). Registers are 0..7; anything else
    // is refused without a message.
    ModPExpression* makeConstant(float value);
    // Refused, with the table-mode message, when the register is in table
    // mode now (the mask as the tables made by earlier runs left it).
    ModPExpression* makeRegisterRead(int reg);
    // The register's table at the input (0 when the register is not in
    // table mode when it runs).
    ModPExpression* makeTableLookup(int reg, ModPExpression* input);
    // "i": -1.0 when the target is inverted, else 1.0. Other letters refused.
    ModPExpression* makeLetter(char letter);
    // + - * / < > l (<=) g (>=) = # & (and) | (or).
    ModPExpression* makeBinary(ModPExpression* left, ModPExpression* right, char op);
    // ! (not) - (negate) a (abs) b (bipolar) u (unipolar) c (cube) f (flip
    // when inverted) n (negate when inverted) 1 and 3 (position to attack
    // and decay time) 2 and 4 (their inverses).
    ModPExpression* makeUnary(ModPExpression* operand, char function);

    // Refused, with the table-mode message, for a register in table mode.
    ModPStatement* makeAssign(int reg, ModPExpression* expression);
    // Sets the tail flag when the value is at least 1, else clears it.
    ModPStatement* makeGate(ModPExpression* expression);
    // Missing lists run nothing.
    ModPStatement* makeIf(ModPExpression* condition, ModPStatement* thenList, ModPStatement* elseList);
    // Puts the register into table mode with a table of 129 zeros, once.
    ModPStatement* makeTableDeclaration(int reg);
    // table[index] := value, index clamped to 0..128, value to -1..1.
    ModPStatement* makeTableWrite(int reg, ModPExpression* index, ModPExpression* value);
    // Appends the statement to the end of the list; a missing statement
    // leaves the list as it is. Answers the list (the statement when the
    // list was empty).
    ModPStatement* appendStatement(ModPStatement* list, ModPStatement* statement);

    // Makes the list the block of the letter ("i", "m", "n" or "r"), deleting
    // the block it replaces; other letters change nothing.
    void setBlock(ModPStatement* list, char letter);
    void setHandler(ModPStatement* list, char letter) { setBlock(list, letter); }

    // Shows "Error: " and the message, deletes every node of the running
    // compile and empties the four blocks.
    void reportError(const char* message);

    // Every register in table mode gets the ramp j / 128 (j = 0..128), every
    // other register 0.0.
    void resetRegisters() noexcept;
    // The owner's set-up after a compile: resets the registers, runs the
    // init block, sets $signal to the word 0 and $intensity to 1.0, runs the
    // modulate block and sets the primed flag. Control thread.
    void start() noexcept;
    // Runs a block's statements in order. Audio thread for every block but
    // init.
    void run(Block block) noexcept;
    static void runList(ModProgram& program, const ModPStatement* first) noexcept;
    // Runs the modulate block like run(kModulate), except where the run can
    // change nothing: the block reads and writes only registers and flags
    // (no table), and its latest run through here began from the register
    // words and flags it left, which are the words and flags now. A settled
    // smoothing block fed the same words block after block is such a fixed
    // point. Audio thread.
    void runModulateUnlessSettled() noexcept;

    uint32_t registerWord(int reg) const noexcept { return words_[reg]; }
    float registerValue(int reg) const noexcept { return std::bit_cast<float>(words_[reg]); }
    void setRegisterWord(int reg, uint32_t word) noexcept { words_[reg] = word; }
    void setRegisterValue(int reg, float value) noexcept { words_[reg] = std::bit_cast<uint32_t>(value); }
    // The register's table, or null when it is not in table mode.
    float* table(int reg) const noexcept;
    uint8_t tableMask() const noexcept { return tableMask_; }
    bool inTableMode(int reg) const noexcept { return (tableMask_ >> reg) & 1u; }
    uint8_t flags() const noexcept { return flags_; }
    void setFlags(uint8_t flags) noexcept { flags_ = flags; }
    // The clamped input of the latest table lookup.
    float lastTableInput() const noexcept { return lastTableInput_; }
    const ModPStatement* block(Block block) const noexcept { return blocks_[block]; }

    // The bound on |$signal| under which addsScaledSignal() holds.
    static constexpr float kScaledSignalBound = 1.0e6f;
    // Whether the modulate block is the one statement $out := $in + X ×
    // $intensity (either operand order of + and ×), X built only of $signal,
    // finite constants and functions without side effects, and finite (below
    // 1e30 in magnitude) whenever |$signal| <= kScaledSignalBound. Then an
    // $intensity of ±0 makes the product a zero, and $out the bits of $in
    // for every finite, normal or +0 $in: the output stage fills a block
    // without running the block tick by tick. Decided whenever the modulate
    // block is set or a compile ends (control thread); read on any thread.
    bool addsScaledSignal() const noexcept { return addsScaledSignal_; }
    // Whether a run of the modulate block depends on nothing but the words
    // of $in, $signal and $intensity (with the tables and flags as they
    // stand) and leaves nothing but $out, the tail bit and the latest table
    // input, all decided by those words: it writes no register but $out,
    // reads no $out and writes no table. Two ticks with the same three words
    // then give the same $out, so the output stage repeats the earlier
    // tick's instead of running the block again. Decided like
    // addsScaledSignal().
    bool ticksArePure() const noexcept { return ticksArePure_; }

    // The most ticks runLanes() takes at once, and the most nodes its
    // expression may have.
    static constexpr int kMaxLanes = 32;
    static constexpr int kMaxLaneSteps = 24;
    // Whether the modulate block is the one statement $out := E with E
    // reading no $out (so ticksArePure() holds) and of at most
    // kMaxLaneSteps nodes: then runLanes() evaluates E for a whole block of
    // ticks, node by node over all ticks, with the same operations each
    // tick's run would do (the same words). Decided like addsScaledSignal().
    bool runsInLanes() const noexcept { return laneSteps_ > 0; }
    // For each tick k < n (n at most kMaxLanes) the $out a run of the
    // modulate block leaves with $in, $signal and $intensity set to the
    // words in[k], signal[k] and intensity[k], written to out[k]; the
    // latest table input as the last tick leaves it. Changes no register:
    // the caller sets the last tick's words. Only where runsInLanes().
    // Audio-thread safe.
    void runLanes(const uint32_t* in, const uint32_t* signal, const uint32_t* intensity, int32_t n,
                  uint32_t* out) noexcept;
    // The same over rows of values, whose bits are the words; `out` may be
    // one of the three input rows (each tick is read before it is written).
    void runLanes(const float* in, const float* signal, const float* intensity, int32_t n, float* out) noexcept;
    // runLanes() of one lane: the $out of a run with the three words (0
    // where the program has no lane form).
    uint32_t runLane(uint32_t in, uint32_t signal, uint32_t intensity) noexcept;
    // A number, even and never 0, that the program takes afresh whenever
    // its modulate block is set or a compile ends, where runLane's answer
    // then depends on nothing but the three words and the inverted flag (a
    // lane shape whose registers are $in, $signal and $intensity: no other
    // register, table or tick state); 0 otherwise. No two block settings of
    // any programs share a number, so a caller may keep an answer under it
    // for the same words and flag. Decided like addsScaledSignal().
    uint32_t laneGeneration() const noexcept { return laneGeneration_; }

    // The message that refuses direct access to a table register.
    static constexpr const char* kTableModeMessage =
        "the used register is in table mode and cannot be accessed directly";

private:
    friend struct ModProgramOps;

    template <class Node>
    Node* newNode();
    void link(ModPObject* node) noexcept;
    // Folds a node whose operands are all constants into a constant.
    void fold(ModPExpression* node);
    void dropNode(ModPObject* node);
    // Shows "Error: " and the message; the compile goes on.
    void showError(const char* message);
    // End of a compile: unowned nodes are deleted, the others kept.
    void commitNodes();
    // After an error: every node of the compile deleted, the blocks emptied.
    void discardNodes();
    bool validRegister(int reg) const noexcept { return reg >= 0 && reg < kRegisters; }
    // Puts a register into table mode with a zeroed table (control thread);
    // without a table the register stays as it was.
    void declareTable(int reg) noexcept;

    void decideScaledSignal() noexcept;
    // No block, no table, no node of a running compile, the Mod language.
    bool isFresh() const noexcept;
    // Makes this program's empty blocks copies of source's and decides the
    // shortcut forms as a compile's end does.
    void copyBlocks(const ModProgram& source);
    static ModPExpression* copyExpression(const ModPExpression* expression);
    static ModPStatement* copyList(const ModPStatement* first);

    // The modulate block's expression in post-order (operands before the
    // node, the left one first), for runLanes(): each step writes the lane
    // row of its own index from the rows of earlier steps.
    struct LaneStep {
        uint8_t op = 0;
        uint8_t left = 0;
        uint8_t right = 0;
        uint32_t word = 0;
    };

    // What a voice render reads of the program for every target of every
    // block comes first, in as few cache lines as it fits: the program is
    // shared by the group's voices, and each voice's render reaches it
    // again after the others'. The flags, the shortcut forms' facts and the
    // registers fill 48 bytes, which with the holder's 16 before them make
    // the holder's first line (BContModProgram is aligned to a line), the
    // one every target's questions read: a still target's kept lane and a
    // zero-depth target's flat form need no other. The settled state and
    // the blocks follow; the compile's state comes last.
    uint8_t flags_ = 0;
    bool addsScaledSignal_ = false;
    bool ticksArePure_ = false;
    // The lane program's shape when it is one runLanes() evaluates in one
    // fused loop (0: none; see ModProgramOps::laneShapeOf).
    uint8_t laneShape_ = 0;
    // runModulateUnlessSettled(): whether the modulate block touches only
    // registers and flags, and the state its latest run left when that run
    // changed nothing (valid until a run or a block change).
    bool modulateTouchesRegistersOnly_ = false;
    bool settled_ = false;
    uint8_t settledFlags_ = 0;
    uint8_t tableMask_ = 0;
    int32_t laneSteps_ = 0;
    uint32_t laneGeneration_ = 0;
    uint32_t words_[kRegisters] = {};
    uint32_t settledWords_[kRegisters] = {};
    float lastTableInput_ = 0.0f;
    ModPStatement* blocks_[4] = {};
    LaneStep laneProgram_[kMaxLaneSteps] = {};
    float* tables_[kRegisters] = {};
    BPoolMem* pool_;
    ModProgramCompiler* compiler_ = nullptr;
    std::vector<ModPObject*> nodes_;
    // Messages shown by this program's compiles.
    uint32_t messagesShown_ = 0;
};

// The same program under the names other parts of the engine use.
using ModPProgram = ModProgram;
using ModProgramContext = ModProgram;

inline void setModBlock(ModProgram& program, ModPStatement* list, char letter) { program.setBlock(list, letter); }
