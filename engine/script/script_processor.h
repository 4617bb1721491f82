#pragma once
// ScriptProcessor: one script slot's compiled script with everything it
// needs at run time: its syntax tree, its variables, its call stack, its
// compile messages and the state of the callback that runs. Processors live
// in the eight script slots of every instrument (from the global object
// pool), in the rack's eight multi-script slots (address -1, made with the
// engine) and in the script editor, which checks texts with a private one
// (createScriptProcessor).
//
// A processor is bound to an instrument address (rack slot * 128 + program;
// -1 for a multi script and before binding) and a slot index 0 .. 7 (-1
// before binding). Its containers take their storage from the engine's
// script pool. Compilations share the engine's one scanner: CompileScript
// holds the engine's script compile mutex, which the engine's refreshes and
// the editor's check take as well.
//
// Threads:
// - control thread, under the owner's slot lock or the engine lock:
//   construction, setOwner, reset, CompileScript, release, the compile-time
//   operations;
// - audio thread: executeCallback (never while the processor compiles).

#include "engine/text/bstring.h"
#include "engine/memory/pool_allocator.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class BEngine;
class BParValue;
class MIDIScanner;
class MPrsCallback;
class MPrsExpression;
class MPrsObject;
class MPrsRealExpr;
class MPrsStatement;
class MPrsStringExpr;
class ScriptControlAssignments;
class ScriptControlCallbacks;
class ScriptControlLists;
class ScriptControlTables;
class ScriptEventServices;
class ScriptControlValues;
class ScriptProcessor;
struct EngineEvent;
struct ScriptWait;
union ScriptTokenValue;

namespace BScriptParser {
class VariableBase;
}

// A script event queued for the engine's next block.
struct BScriptEvent {
    // Callback kind (13 and 14 among them).
    int32_t kind = 0;
    // Negative: the multi; 0 .. 8191: the instrument at that address.
    int32_t address = -1;
    // Script slot 0 .. 7.
    int32_t scriptSlot = 0;
    // MIDI channel 0 .. 63 the event came on.
    int32_t channel = 0;
    // Set once the engine has dealt with the event, delivered or dropped.
    bool handled = false;
    // Listener events: the signal 1 .. 4; async completions: the operation
    // id and (data2) whether it succeeded.
    int32_t data1 = 0;
    int32_t data2 = 0;
};

// A parse function in place of the script language's parser (test
// doubles), pulling tokens from the scanner and building the tree into the
// processor; errors travel through the processor's errorText. Null: the
// language's own parser.
using ScriptParseFunction = void (*)(ScriptProcessor& processor, MIDIScanner& scanner);
// Applies one stored persistence line ("name values") to its variable.
// Null: the script language's own (ScriptPersistence::applyLine).
using PersistentLineReader = void (*)(ScriptProcessor& processor, const char* line);
// Installs a parse function in place of the parser (null: the parser) and
// the line reader of the script language (null: none). Called at start-up
// before the first compilation.
void setScriptLanguageHooks(ScriptParseFunction parse, PersistentLineReader reader) noexcept;

class ScriptProcessor {
public:
    static constexpr int32_t kSlots = 8;
    static constexpr int32_t kCallStackFrames = 2048;
    static constexpr int32_t kAffectedSlots = 64;

    // One frame of the user-function call stack.
    struct CallFrame {
        MPrsStatement* returnStatement = nullptr;
        uint32_t callbackId = 0;
    };

    template <class T>
    using PoolVector = std::vector<T, BPoolAllocator<T>>;

    // An empty, unbound processor of `engine` (null: none; its containers
    // then use the heap and it cannot compile). Takes the performance
    // counter as timerBase and the program's two folders.
    explicit ScriptProcessor(BEngine* engine);
    // Frees everything the processor owns (release without telling the
    // engine).
    virtual ~ScriptProcessor();
    ScriptProcessor(const ScriptProcessor&) = delete;
    ScriptProcessor& operator=(const ScriptProcessor&) = delete;

    // Binds the processor to an instrument address (-1: the multi or none)
    // and a script slot.
    void setOwner(int32_t address, int32_t slot) noexcept;

    // Clears the compiled program and all script data: variables, program,
    // the error and warning texts; uiRows -1, uiHeight 0, uiLayoutChanged
    // set. Keeps the binding, timerBase, keyDownBits, the call stack and the
    // pending persistent values.
    void reset() noexcept;

    // Compiles `text` into the processor. Returns -1 for a null or empty
    // text (having cleared only hasInitCallback, hasPersistenceCallback,
    // currentCallbackType and performanceView), else 0; success is read from
    // errorText, which is never cleared here (reset clears it). Does not
    // reset: callers reset first for a fresh program. Takes the engine's
    // script compile mutex. An internal scanner failure or exhausted memory
    // becomes the compile error "scanner failure"; nothing is thrown.
    int32_t CompileScript(const char* text, bool parseOnly, bool applyToEngine) noexcept;

    // Detaches the slot from the engine (when bound to a slot, asks the
    // engine's script host to remove its help texts and listeners) and frees
    // everything the processor owns. Run before its storage is freed.
    void release() noexcept;

    // Records "WARNING (line %d): %s" with the line of the scanner's last
    // token, only when no warning is recorded yet: the first warning wins.
    void compileWarning(const char* message);
    // Records "ERROR (line %d): %s" with the line of the scanner's last
    // token (a line end: the line it ends); every later error replaces it.
    void compileError(const char* message);

    // uiRows = rows; uiHeight 56 for rows up to 1, 92 for 2, 133 for 3,
    // else rows * 42 + 9 pixels.
    void setUiRows(int32_t rows) noexcept;

    // Hands every pending persistence line to the line reader, in order,
    // then empties the list.
    virtual void applyPersistentValues();
    // The persistence lines ("name values") of every variable with a
    // persistence mark, in declaration order, replacing `values`; with
    // `snapshotOnly`, variables marked by make_instr_persistent are left
    // out. A processor without a script has none.
    virtual void collectPersistentValues(std::vector<std::string>& values, bool snapshotOnly = false);
    // Runs the callback of that kind for a queued script event (a blank
    // event of the event's address, slot and channel; executeCallback
    // below); the callback's result flags, 0 when the script defines no such
    // callback. Audio thread.
    virtual uint32_t executeCallback(int32_t kind, const BScriptEvent& event) noexcept;

    // Stores the scanner's current line in the node and adds it to the node
    // registry; null does nothing. Throws std::bad_alloc.
    void registerNode(MPrsObject* node);
    // Takes a node out of the registry (before a constructor that folds or
    // discards it deletes it).
    void unregisterNode(MPrsObject* node) noexcept;
    // After a failed parse: detaches and deletes every registered node once,
    // empties the registry and cuts the callback list before the first
    // callback of this parse (the whole list when all of it is new).
    void releasePendingNodes() noexcept;
    // Deletes every variable and empties the symbol map.
    void clearVariables() noexcept;
    // Deletes the compiled program; callbacks = null.
    void deleteProgram() noexcept;

    // --- The parser (gen/script_parser.y, script_parser_actions.cpp) -------
    // Parses the whole input of the engine's scanner into the processor (a
    // parse function installed by setScriptLanguageHooks runs instead, and
    // 0 is returned). 0 accepted, 1 a syntax error, 2 the parse stacks
    // overflowed; errors travel through errorText either way.
    int32_t parse();
    // The parser's token source: the engine scanner's next token and value.
    int32_t nextToken(ScriptTokenValue* value);
    // The parser's error hook (reportSyntaxError).
    void parserError(const char* message) noexcept;
    // Records "ERROR (line %d): %s" with the scanner's line, deletes every
    // registered node once and leaves no callback of this parse.
    void reportSyntaxError(const char* message) noexcept;
    // Takes a name text out of the scanner's name list and frees it.
    void releaseName(char* name) noexcept;

    // The list operations of the grammar; all yield null in parse-only mode.
    // Appends a complete callback or function to callbacks (null: nothing).
    void appendCallback(MPrsCallback* callback) noexcept;
    // Links `rest` behind the last statement of `first`; either may be null.
    MPrsStatement* appendStatements(MPrsStatement* first, MPrsStatement* rest) noexcept;
    // Initialiser lists, chained through nextInList; the list's last element
    // is kept so that an append costs constant time.
    MPrsExpression* startIntInitializers(MPrsExpression* item) noexcept;
    MPrsExpression* appendIntInitializer(MPrsExpression* list, MPrsExpression* item) noexcept;
    MPrsRealExpr* startRealInitializers(MPrsRealExpr* item) noexcept;
    MPrsRealExpr* appendRealInitializer(MPrsRealExpr* list, MPrsRealExpr* item) noexcept;
    // Stores the body, links its continuations and returns the node (null
    // for a null node). A callback's end also ends its callback context.
    MPrsCallback* attachCallbackBody(MPrsCallback* callback, MPrsStatement* statements) noexcept;
    MPrsCallback* attachFunctionBody(MPrsCallback* function, MPrsStatement* statements) noexcept;
    // Marks where execution goes on after the last statement of `list` and
    // of every block inside it; `follower` is what follows the list (null at
    // the end of a body).
    static void linkContinuations(MPrsStatement* list, MPrsStatement* follower) noexcept;

    // Conditional code: -1 without a condition list, 1 when it holds `name`
    // (exact bytes), 0 otherwise.
    int32_t conditionState(const char* name) const noexcept;
    // Adds `name` to the condition list unless it is there (no list: nothing).
    void setCondition(const char* name);
    // Removes the first entry equal to `name`, keeping the order of the rest.
    void resetCondition(const char* name) noexcept;
    // Deletes a statement chain that a condition discards, and its nodes'
    // registrations (parse-only: nothing).
    void discardStatements(MPrsStatement* statements) noexcept;
    // The end of a USE_CODE_IF (`inverted`: USE_CODE_IF_NOT) block: the
    // statements when they stay in the program, else null after discarding
    // them. Parse-only mode takes the condition as not set.
    MPrsStatement* useConditionalCode(const char* name, MPrsStatement* statements, bool inverted) noexcept;
    // show_library_tab: sets the library-tab flag of the slot's instrument.
    void showLibraryTab();

    // The longest chain of nested operands an expression may have: deeper
    // trees would exhaust the stack of the thread that destroys or
    // evaluates them.
    static constexpr uint32_t kMaxExpressionDepth = 1000;
    // Stores the node's nesting depth; past the limit records "expression
    // nested too deeply" and yields null (the node stays registered).
    MPrsExpression* limitNesting(MPrsExpression* node);
    MPrsRealExpr* limitNesting(MPrsRealExpr* node);
    MPrsStringExpr* limitNesting(MPrsStringExpr* node);

    // --- Built-in commands (script_commands.cpp) -------------------------------
    // Codes a (:= of integers, arrays and controls; `name` the target,
    // `first` the subscript or null, `second` the value), i and d (inc and
    // dec of `name`, `first` the subscript), F (call of the function
    // `name`), e (exit), w and W (wait and wait_ticks of `second`), T
    // (stop_wait), N and V (change_note and change_velo of event `first`).
    // The statement, or null after reporting the first broken rule; refused
    // operands stay registered.
    MPrsStatement* makeCommand(char code, const char* name, MPrsExpression* first, MPrsExpression* second);
    // The event commands of makeCommand, each with its event (or marks)
    // in `first`: X note_off, S and D set_event_mark and delete_event_mark
    // (`second` the marks), k set_kill_priority, @ and ~ allow_group and
    // disallow_group (the group in `first`), - ignore_event, backslash
    // dont_use_machine_mode, apostrophe will_never_terminate, _
    // reset_rls_trig_counter (the key), y cc_delivery_request (the
    // controller), ; ignore_controller, m ignore_midi; O sort (`name` the
    // array, `second` the direction) and E get_event_ids (`name` the array).
    // note_off_no_cb is note_off with its flag set by this.
    MPrsStatement* makeNoteOffWithoutCallback(MPrsStatement* noteOff) noexcept;
    // fade_in (event, time), fade_out (event, time, stop), set_event_par
    // (event, parameter, value), set_event_par_arr (event, parameter,
    // value, index), get_event_par (event, parameter) and get_event_par_arr
    // (event, parameter, index), by their statement kinds; the two getters
    // are values.
    MPrsStatement* makeEventStatement(uint32_t kind, MPrsExpression* first, MPrsExpression* second,
                                      MPrsExpression* third, MPrsExpression* fourth);
    // change_tune (t), change_vol (v) and change_pan (p) of (event, value,
    // relative).
    MPrsStatement* makeEventChange(char code, MPrsExpression* event, MPrsExpression* value,
                                   MPrsExpression* relative);
    // play_note is built when its closing parenthesis is read and accepted
    // where it stands: as a statement after its line break, which gives it
    // the line after it like every statement, or as a value at once.
    // acceptPlayNote applies the rule of place (not in init, instrument
    // script only) and yields the statement or null.
    MPrsStatement* makePlayNote(MPrsExpression* note, MPrsExpression* velocity, MPrsExpression* offset,
                                MPrsExpression* duration);
    MPrsStatement* acceptPlayNote(MPrsStatement* statement);
    // set_engine_par(parameter, value, group, slot, generic), instrument
    // scripts only; a statement or a value like play_note.
    MPrsStatement* makeSetEnginePar(MPrsExpression* parameter, MPrsExpression* value, MPrsExpression* group,
                                    MPrsExpression* slot, MPrsExpression* generic);
    MPrsStatement* makeMessage(MPrsStringExpr* text);
    // get_engine_par(parameter, group, slot, generic), instrument scripts
    // only; a value.
    MPrsStatement* makeGetEnginePar(MPrsExpression* parameter, MPrsExpression* group, MPrsExpression* slot,
                                    MPrsExpression* generic);
    // The multi script's get_engine_par_m (kStatementGetEngineParMulti:
    // parameter, index, slot, generic; a value) and set_engine_par_m
    // (kStatementSetEngineParMulti: parameter, value, index, slot, generic;
    // a statement).
    MPrsStatement* makeEngineParMulti(uint32_t kind, MPrsExpression* parameter, MPrsExpression* second,
                                      MPrsExpression* third, MPrsExpression* fourth, MPrsExpression* fifth);
    MPrsStatement* makeScriptTitle(MPrsStringExpr* text);

    // --- Persistent data and array files (script_persistence.cpp,
    // script_array_files.cpp) ------------------------------------------------
    // make_persistent (mode 2) and make_instr_persistent (mode 1) of a user
    // variable, while the init callback is parsed; constants, polyphonic
    // variables and text arrays are refused with a compile error.
    void makePersistent(const char* name, int32_t mode);
    // read_persistent_var at run time: applies the first pending line whose
    // name equals `name` exactly and removes it (the last line takes its
    // place). Init callback only; otherwise, or for a name that is no user
    // variable, a warning.
    void readPersistentVariable(const char* name);
    // pgs_create_key / pgs_create_str_key while compiling: the key is made
    // at once in the instrument's store, only when applyToEngine is set. A
    // name of 64 characters or more is a compile error.
    void createPersistentKey(const char* name, int32_t size);
    void createPersistentTextKey(const char* name);
    // pgs_set_key_val (statement 115) and pgs_set_str_key_val (116).
    MPrsStatement* makeSetKeyStatement(const char* name, MPrsExpression* index, MPrsExpression* value);
    MPrsStatement* makeSetTextKeyStatement(const char* name, MPrsStringExpr* text);
    // Cells of the named user integer array (`textArray` false) or text
    // array, references followed; -1 when the name is no such variable.
    int32_t arraySize(const char* name, bool textArray);
    // Every cell of the named array into a vector sized to its cell count;
    // false when the sizes differ, and (with the message "save_array didn't
    // work!" in `message` when given) when the name is no such array.
    bool copyIntArray(const char* name, std::vector<int32_t>& cells, const char** message = nullptr);
    bool copyTextArray(const char* name, std::vector<std::string>& texts, const char** message = nullptr);
    // Gives the named array the loaded cells (as many as both have): a new
    // variable with the old one's name, kind and persistence mark takes the
    // old one's index; the table entry is swapped by a synchronous engine
    // job when the processor has an engine. False when the name is no user
    // variable, and with "load_array didn't work!" when it is one of
    // another kind.
    bool replaceIntArray(const char* name, const std::vector<int32_t>& cells, const char** message = nullptr);
    bool replaceTextArray(const char* name, const std::vector<std::string>& texts,
                          const char** message = nullptr);

    // --- Reading the script's controls (script_control_property.cpp) ---------
    // The processor of script slot `scriptSlot` (0..7) of the instrument at
    // `address` (0..8191), or of the rack's multi script for a negative
    // address; null when the instrument or the processor does not exist.
    static const ScriptProcessor* find(const BEngine& engine, int32_t address, int32_t scriptSlot) noexcept;
    // Property `property` of control `row` of `kind` (0..12) of that
    // processor; `element` is the entry, column or axis of the properties
    // that take one. A control that does not exist answers its property's
    // missing-row value; a missing processor, a kind outside 0..12 or a
    // property the kind lacks answer the integer 0, except that a text
    // property always answers the shared empty text (never null). Texts
    // point into the records, valid until the slot is recompiled or reset.
    // Any thread, no lock, allocates nothing.
    static BParValue controlProperty(const BEngine& engine, int32_t address, int32_t scriptSlot, int32_t kind,
                                     int32_t row, int32_t property, int32_t element) noexcept;
    // The kind-11 (XY pad) answers of controlProperty for pad `row` of
    // `processor` (null: every pad is missing).
    static BParValue xyControlProperty(const ScriptProcessor* processor, int32_t row, int32_t property,
                                       int32_t element) noexcept;
    // Whether the script of that slot declares the control a script-control
    // tag names; true for a tag of no bank, and when the instrument or the
    // processor does not exist (nothing to check against).
    static bool hasControlForTag(const BEngine& engine, int32_t address, int32_t scriptSlot, int32_t tag) noexcept;
    // The performance-view height the script of that slot declared: in rows
    // (uiRows as stored, -1 while none is declared) or in pixels (uiHeight);
    // 0 when the instrument or the processor does not exist.
    static int32_t declaredUiHeight(const BEngine& engine, int32_t address, int32_t scriptSlot, bool inRows) noexcept;

    // --- Symbol table (script_symbols.cpp) -----------------------------------
    // The index of a built-in variable (below 0x8000) or of a user variable
    // (0x8000 and above) named `name`, prefix included, letter case ignored
    // for user variables; -1 when none (also for 65536 bytes or more).
    int32_t findSymbol(const char* name);
    // The user variable at `position` (index - 0x8000), references followed;
    // null outside the table.
    BScriptParser::VariableBase* resolveVariable(int32_t position) const noexcept;
    // Creates a variable of `kind` (script_variable.h) and returns its index,
    // or -1: outside the init callback unless `outsideInit`, or a name that
    // exists ("variable name already declared!"). `initial` is the value of
    // an integer, polyphonic or control variable, the cell count of an array
    // (reported and brought into 1 .. 32768), the target of a reference.
    // Throws std::bad_alloc.
    int32_t declareVariable(const char* name, int32_t kind, int32_t initial, bool outsideInit);
    // Cells of the built-in array with built-in index `index`; -1 when the
    // built-in variable is no array.
    int32_t builtinArraySize(int32_t index) const noexcept;
    // Every polyphonic variable's cell `destination` takes cell `source`, or
    // its initial value for a negative source; nothing when they are equal.
    // Audio thread: allocates nothing.
    void copyPolyValues(int32_t source, int32_t destination) noexcept;
    // Makes `cells` (room for `count`) the affected-groups array, keeping the
    // cells in use that fit; affectedGroupCount stays. Returns the previous
    // array, which the caller frees to the engine's script pool.
    int32_t* setAffectedGroupsStorage(int32_t* cells, int32_t count) noexcept;
    // The pool the processor's storage comes from (null: the heap); the
    // affected-groups arrays come from it and go back to it.
    BPoolMem* memoryPool() const noexcept { return variables.get_allocator().pool(); }
    // Cells the affected-groups array has room for.
    int32_t affectedGroupCapacity() const noexcept { return affectedGroupCapacity_; }

    // --- Compile-time rules (script_rules.cpp, script_declarations.cpp) ------
    // Called by the parser's actions only. Names are borrowed; operand nodes
    // are owned: attached to the result, or unregistered and deleted when
    // folded away, or left registered when the construct is refused. Every
    // returned node is registered with the current line. Null: refused (an
    // error is recorded) or not built.

    // What a name stands for: a built-in constant (`number` its symbol id),
    // a built-in variable (`number` its index), a user variable (`number`
    // its index, `variable` the variable it resolves to), or nothing.
    struct ResolvedName {
        enum What { kUndeclared, kConstant, kBuiltIn, kUser };
        What what = kUndeclared;
        int32_t number = -1;
        BScriptParser::VariableBase* variable = nullptr;
    };
    ResolvedName resolveName(const char* name);

    // Records "ERROR (line %d): %s"; with `name`, the message is first
    // formatted with it in place of its %s.
    void reportCompileError(const char* message, const char* name = nullptr);

    // Callback head of letter `letter` (n r c a i u p g m R N t A S);
    // `controlName` is the control of a ui_control head.
    MPrsCallback* makeCallbackHead(char letter, const char* controlName);
    MPrsCallback* makeFunctionHead(const char* name);

    MPrsExpression* makeIntConstant(int32_t value);
    MPrsRealExpr* makeRealConstant(double value);
    // A condition constant (true 1, false 0).
    MPrsExpression* makeBoolConstant(bool value);
    MPrsExpression* makeIntVariableRef(const char* name, MPrsExpression* subscript);
    MPrsRealExpr* makeRealVariableRef(const char* name, MPrsExpression* subscript);
    MPrsStringExpr* makeStringVariableRef(const char* name, MPrsExpression* subscript);

    // Codes + - * / m r T L R o a < > l g = # & | ; unary - n B A l m T e !.
    MPrsExpression* makeIntBinary(MPrsExpression* left, MPrsExpression* right, char code);
    MPrsExpression* makeIntUnary(MPrsExpression* operand, char code);
    // Codes + - * / p; unary - s l e i c A B C D E F G H.
    MPrsRealExpr* makeRealBinary(MPrsRealExpr* left, MPrsRealExpr* right, char code);
    MPrsRealExpr* makeRealUnary(MPrsRealExpr* operand, char code);
    MPrsExpression* makeRealComparison(MPrsRealExpr* left, MPrsRealExpr* right, char code);
    MPrsExpression* makeInRange(MPrsExpression* value, MPrsExpression* low, MPrsExpression* high, char code);
    MPrsExpression* makeArrayEqual(const char* first, const char* second);
    MPrsExpression* makeNumElements(const char* name);
    MPrsExpression* makeSearch(const char* name, MPrsExpression* value);
    // get_id / get_ui_id: the user variable's index as a constant.
    MPrsExpression* makeVariableId(const char* name);
    // set_control_par(_arr), get_control_par(_arr): statement `kind` with
    // its operands in script order (trailing ones null).
    MPrsStatement* makeControlPar(uint32_t kind, MPrsExpression* first, MPrsExpression* second,
                                  MPrsExpression* third, MPrsExpression* fourth);
    // set_control_par_str(_arr): (control, parameter, text, index or null).
    MPrsStatement* makeControlParStr(MPrsExpression* control, MPrsExpression* parameter, MPrsStringExpr* text,
                                     MPrsExpression* index);
    // set_control_help(control, text): init callback only, and `name` must
    // be a control.
    MPrsStatement* makeControlHelp(const char* name, MPrsStringExpr* text);
    MPrsExpression* makeStatementValue(MPrsStatement* statement);

    // Built-in functions inside expressions; codes as the parser passes them.
    MPrsExpression* makeKeyRangeQuery(char code, MPrsExpression* operand);
    MPrsExpression* makeFindGroup(MPrsStringExpr* name);
    // find_mod: `modulator` null; find_target: both.
    MPrsExpression* makeFindModOrTarget(MPrsExpression* group, MPrsExpression* modulator, MPrsStringExpr* name);
    MPrsExpression* makeRealToInt(char code, MPrsRealExpr* operand);
    MPrsRealExpr* makeIntToReal(char code, MPrsExpression* operand);
    MPrsExpression* makeIndexConversion(char code, MPrsExpression* operand);
    // Codes n z (one operand), 0 l s e c 1 m t f d (two).
    MPrsExpression* makeSliceQuery(char code, MPrsExpression* first, MPrsExpression* second);
    MPrsExpression* makeSampleLength(char code, MPrsExpression* zone);
    MPrsStringExpr* makeEngineParDisplay(MPrsExpression* parameter, MPrsExpression* group, MPrsExpression* slot,
                                         MPrsExpression* index);
    MPrsStringExpr* makeEngineParDisplayMulti(MPrsExpression* parameter, MPrsExpression* slot, MPrsExpression* a,
                                              MPrsExpression* b);
    // Codes b (get_menu_item_str), a (fs_get_filename).
    MPrsStringExpr* makeMenuOrFileText(char code, MPrsExpression* control, MPrsExpression* second);
    // The persistent-key reads: conditions 46 and 47, value 52 and text
    // 16, each with the key's name as a literal; a name of 64 characters or
    // more is a compile error and builds nothing.
    MPrsExpression* makeKeyExistsCondition(const char* name);
    MPrsExpression* makeTextKeyExistsCondition(const char* name);
    MPrsExpression* makeKeyValueExpression(const char* name, MPrsExpression* index);
    MPrsStringExpr* makeTextKeyValueExpression(const char* name);
    // A text literal node holding a key's name.
    MPrsStringExpr* keyNameLiteral(const char* name);
    // Code s: the literal `text` (copied, not freed); e: `intOperand` as
    // text; R: `realOperand` as text; g k r O f: a function of `intOperand`;
    // c: `left` & `right`. Arguments a code does not take are null.
    MPrsStringExpr* makeStringExpression(char code, const char* text, MPrsExpression* intOperand,
                                         MPrsRealExpr* realOperand, MPrsStringExpr* left, MPrsStringExpr* right);

    // The target of an integer assignment, inc, dec, sort or get_event_ids:
    // its variable number, or -1 after reporting "variable \"%s\" was not
    // declared" or "constant variable \"%s\" cannot be assigned".
    int32_t assignableVariable(const char* name);
    MPrsStatement* makeRealAssignment(char code, const char* name, MPrsExpression* subscript, MPrsRealExpr* value);
    MPrsStatement* makeStringAssignment(const char* name, MPrsExpression* subscript, MPrsStringExpr* value);
    // Codes i (if: condition, then, else), h (while: condition, body),
    // s (select: value, case branches).
    MPrsStatement* makeBlockStatement(char code, MPrsExpression* expression, MPrsStatement* first,
                                      MPrsStatement* second);
    MPrsStatement* makeCaseBranch(MPrsExpression* value, MPrsExpression* upper, MPrsStatement* statements);

    // Declarations (codes i p c a s S; f c A). Build no node (always null);
    // `size` and the initialiser (a list chained through nextInList) are
    // consumed.
    MPrsStatement* declareIntVariable(char code, const char* name, MPrsExpression* size,
                                      MPrsExpression* initialisers);
    MPrsStatement* declareRealVariable(char code, const char* name, MPrsExpression* size,
                                       MPrsRealExpr* initialisers);
    // A UI control declaration (codes b w m k K T S W x f X P L): the
    // declaration statement or null. Until the control records exist only
    // the placement rule runs and nothing is declared.
    MPrsStatement* declareUIControl(char code, const char* name, MPrsExpression* size, MPrsExpression* first,
                                    MPrsExpression* second, MPrsExpression* third);

    // --- Run time: expression evaluation (script_evaluation.cpp) ------------
    // Everything here runs on the thread that runs the slot's callbacks (the
    // audio thread): no heap, no lock, no file. Null nodes give 0, false, 0.0
    // or an empty text, as do kinds an evaluator does not know.

    // Text destinations of the evaluators: 320 characters and NUL.
    static constexpr int32_t kTextBytes = 321;
    // An integer expression. Arithmetic wraps in 32 bits; division and
    // remainder by zero give 0, the quotient of the most negative value by
    // -1 is itself and its remainder 0. Operands left to right.
    int32_t evaluateInt(const MPrsExpression* node) noexcept;
    // A condition; the right side of `and` (`or`) is evaluated only when the
    // left side is true (false).
    bool evaluateCondition(const MPrsExpression* node) noexcept;
    // A real; every node whose result is NaN or infinite warns "The result
    // of the calculation is %g!" and still yields that value.
    double evaluateReal(const MPrsRealExpr* node) noexcept;
    // A text into `buffer` (`capacity` bytes, 1 or more; nothing written for
    // less), cut to capacity - 1 characters and terminated.
    void evaluateString(const MPrsStringExpr* node, char* buffer, int32_t capacity) noexcept;
    // The integer value of variable `id` at subscript `index` (0 without
    // one); `line` names the reading node in out-of-bounds warnings. Ids
    // below 0x8000 are the built-in variables (script_builtin_values.h).
    int32_t readIntVariable(int32_t id, int32_t index, uint32_t line) noexcept;
    // search(array, value): the index of the first cell of array `id` (a
    // user integer array, a table control or a built-in array) equal to
    // `value`; -1 when none is. Cells beyond the first 130 of a built-in or
    // table array are not searched.
    int32_t searchArray(int32_t id, int32_t value) noexcept;
    // The real value of variable `id` at `index`; 0.0 for built-ins and for
    // kinds that hold no real.
    double readRealVariable(int32_t id, int32_t index, uint32_t line) noexcept;
    // array_equal of two integer arrays (user arrays, tables, built-ins):
    // sizes that differ warn "array sizes don't match" and give false.
    bool arraysEqual(int32_t first, int32_t second) noexcept;

    // The run-time warning channel of every statement and evaluator:
    // "SCRIPT WARNING: " and the message into the engine's status text (cut
    // to 255 characters), changed flag set; the latest warning wins.
    // warnFormat formats printf-style into a fixed buffer first. Nothing
    // without an engine.
    void warn(const char* message) noexcept;
    void warnFormat(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

    // --- Run time: support routines (script_runtime_support.cpp) ------------
    // Takes the newest frame of the running callback (currentCallbackId) off
    // the call stack, wherever it lies (the frames above move down), lowers
    // callDepth and answers its return statement; without such a frame
    // callDepth becomes 0 and the answer is null.
    MPrsStatement* popCallFrame() noexcept;
    // Removes every frame of callback `callbackId` from the call stack,
    // keeping the order of the others: a run that ends without suspending
    // leaves nothing behind.
    void dropCallFrames(uint32_t callbackId) noexcept;
    // Microseconds as samples at the engine's rate (float arithmetic,
    // truncated): 0 when negative; 2147483647 when the product does not fit
    // (NaN included).
    int32_t microsecondsToSamples(int32_t microseconds) const noexcept;
    // The same in event time-stamp units (1/1024 sample); 2000000000 when
    // the product does not fit.
    int32_t microsecondsToTimeStamp(int32_t microseconds) const noexcept;

    // --- Run time: statement execution (script_executor.cpp) ---------------
    // While loops run at most this many iterations in one run, all loops of
    // the run together.
    static constexpr int32_t kWhileIterationLimit = 50000;
    // Runs the statements from `first` on: statement mode with a null
    // `result` (a callback body or a resume statement), value mode with a
    // result slot (one value-returning statement, kind 50 of the integer
    // evaluator; the slot keeps what the caller put there when the statement
    // stores nothing). Jumps go straight to their block; returns from user
    // functions happen only when a statement hands on to the next one; an
    // exit reached that way inside a function returns from it. Returns 1
    // when the statements ran to their end, 0 when the run ended at an exit,
    // at a wait (runFlags bit 0 cleared when the callback suspended) or at a
    // play_note that found no free note event. A statement-mode run that did
    // not suspend leaves no call frame of its callback behind. Run-time
    // problems warn and go on. Audio thread: no allocation beyond the
    // script pool's texts, no lock.
    int32_t execute(MPrsStatement* first, int32_t* result) noexcept;
    // One event or note statement (script_event_statements.cpp), for
    // `execute`; statements of kinds it does not know have no effect. False
    // when the run must end there (play_note without a free note event).
    bool executeEventStatement(const MPrsStatement& statement, int32_t* result) noexcept;
    // set_engine_par(parameter, value, group, slot, generic) of the
    // instrument script (script_engine_par_statements.cpp): -1, or the
    // asynchronous operation id of a module type change handed to the
    // "Script" thread outside the init callback. Refusals warn.
    int32_t setEnginePar(int32_t parameter, int32_t value, int32_t group, int32_t slot, int32_t generic) noexcept;
    // get_engine_par(parameter, group, slot, generic): the value (0..1 as
    // 0 .. 1,000,000, an integer or 0/1 by the tag's kind); 0 on refusal,
    // which warns (an unknown parameter number is silent).
    int32_t getEnginePar(int32_t parameter, int32_t group, int32_t slot, int32_t generic) noexcept;
    // get_engine_par_disp: the parameter's display text into `buffer`
    // (`capacity` bytes, 1 or more; cut to it), or "<not available>";
    // empty on refusal.
    void getEngineParDisp(int32_t parameter, int32_t group, int32_t slot, int32_t generic, char* buffer,
                          int32_t capacity) noexcept;
    // The multi script's forms: `index` a rack slot (0..63), an output
    // strip (0..127, or a strip identifier when `generic` is not 0) or
    // negative for the master volume and tuning.
    int32_t getEngineParMulti(int32_t parameter, int32_t index, int32_t slot, int32_t generic) noexcept;
    void getEngineParDispMulti(int32_t parameter, int32_t index, int32_t slot, int32_t generic, char* buffer,
                               int32_t capacity) noexcept;
    void setEngineParMulti(int32_t parameter, int32_t value, int32_t index, int32_t slot, int32_t generic) noexcept;
    // Where assignments to user-interface controls (variable kinds 10 .. 20)
    // and table sorts go; not owned, null: they have no effect.
    ScriptControlAssignments* controlAssignments = nullptr;

    // --- Run time: callbacks, waits and resumes (script_callbacks.cpp) ------
    // Callback types (the callback node's kind).
    enum CallbackType : int32_t {
        kNoteCallback = 1,
        kReleaseCallback = 2,
        kControllerCallback = 3,
        kPolyAtCallback = 4,
        kInitCallback = 5,
        kUiControlCallback = 6,
        kUiUpdateCallback = 7,
        kPgsChangedCallback = 8,
        kMidiInCallback = 9,
        kRpnCallback = 10,
        kNrpnCallback = 11,
        kListenerCallback = 12,
        kAsyncCompleteCallback = 13,
        kPersistenceChangedCallback = 14,
    };
    // Starts the script's callback of `type` for `event` (type 6: the
    // ui_control callback that is event->control): a new callback id,
    // mayWait set; init runs with an empty call stack and applies the
    // pending persistent values afterwards. Returns runFlags after the run
    // (bit 0 clear: suspended in a wait); 0, touching nothing, when the
    // script has no such callback. The frames of a run that did not suspend
    // are removed. Audio thread (init: the refresh's thread under its lock).
    virtual uint32_t executeCallback(int32_t type, EngineEvent* event) noexcept;
    // The current event's polyphonic event slot in note and release
    // callbacks; -1 otherwise or without event.
    int32_t currentPolySlot() const noexcept;
    // Suspends the running callback: takes a wait record and the engine's
    // wait node, fills them (the current event copied, this processor, the
    // resume statement, callback id and type, call depth, beats (-1: a
    // time-based wait), mayWait 1, the program's generation) with the node
    // due at `resumeTime` (samples × 1024 from the block start; tempo-based
    // waits: the start position), and counts the wait on the event (a note
    // record is held until the wait ends). False, changing nothing, without
    // an engine or when no record or node is free. Audio thread.
    bool suspendInWait(MPrsStatement* resume, uint32_t resumeTime, double beats) noexcept;
    // stop_wait: every wait of the engine with that callback id (none for a
    // negative id) becomes due at the start of the next block; mode 1 also
    // clears its mayWait, so the resumed callback passes over later waits.
    // Audio thread.
    void stopWaits(int32_t callbackId, int32_t mode) noexcept;
    // The generation of the processor's compiled program: a number from one
    // engine-wide counter, new at every reset and release.
    uint32_t programGeneration() const noexcept { return programGeneration_; }
    // The engine's event services (null without engine or services).
    ScriptEventServices* eventServices() const noexcept;
    // Whether the script reads the affected groups in this slot, and the
    // fills of affectedGroups (from the current event's channel, note,
    // velocity and target group) and affectedSlots (its channel).
    bool usesAffectedGroupsHere() const noexcept;
    void fillAffectedGroups() noexcept;
    void fillAffectedSlots() noexcept;

    // --- User-interface statements (script_ui_statements*.cpp) -------------
    // The build operations of the user-interface and instrument-view
    // commands; each applies the command's rules of place and of the control
    // it names, and a refused one records its error and builds nothing.
    // set_ui_height 'q', set_ui_height_px 'Q', set_skin_offset 'o'.
    MPrsStatement* makeUiCommand(char code, MPrsExpression* argument);
    // The one-argument keyboard and panel settings: set_ui_width_px 'w',
    // set_key_pressed_support 'a', remove_keyrange 'b', get_key_color 'c',
    // set_snapshot_type 'd', get_key_triggerstate 't', get_key_type 'y'.
    MPrsStatement* makeKeyboardSetting(char code, MPrsExpression* argument);
    // set_key_type 'y' and set_key_color 'c'.
    MPrsStatement* makeKeyStatement(char code, MPrsExpression* key, MPrsExpression* value);
    MPrsStatement* makeKeyPressed(MPrsExpression* key, MPrsExpression* state);
    MPrsStatement* makeKeyName(MPrsExpression* key, MPrsStringExpr* text);
    MPrsStatement* makeKeyRange(MPrsExpression* low, MPrsExpression* high, MPrsStringExpr* name);
    MPrsStatement* makeTouchstripPar(MPrsExpression* strip, MPrsExpression* parameter, MPrsExpression* value);
    // set_ui_color: a constant colour with bits above the lowest 24 records
    // the compile warning here.
    MPrsStatement* makeUiColor(MPrsExpression* colour);
    // move_control and move_control_px (statement kind 41 or 42).
    MPrsStatement* makeMoveControl(uint32_t kind, const char* name, MPrsExpression* x, MPrsExpression* y);
    // set_text (0) and add_text_line (1).
    MPrsStatement* makeControlText(int32_t appendLine, const char* name, MPrsStringExpr* text);
    MPrsStatement* makeKnobLabel(const char* name, MPrsStringExpr* text);
    MPrsStatement* makeKnobUnit(const char* name, MPrsExpression* unit);
    MPrsStatement* makeKnobDefault(const char* name, MPrsExpression* value);
    MPrsStatement* makeAddMenuItem(const char* name, MPrsStringExpr* text, MPrsExpression* value);
    // set_menu_item_value (mode 0), _visibility (1), _str (2; `value` null).
    MPrsStatement* makeMenuItemChange(MPrsExpression* menu, MPrsExpression* item, MPrsExpression* value,
                                      MPrsStringExpr* text, int32_t mode);
    // get_menu_item_value (mode 0) and get_menu_item_visibility (1).
    MPrsStatement* makeMenuItemQuery(MPrsExpression* menu, MPrsExpression* item, int32_t mode);
    MPrsStatement* makeTableStepsShown(const char* name, MPrsExpression* steps);
    MPrsStatement* makeHidePart(const char* name, MPrsExpression* parts);
    // attach_zone (zone, flags), set_ui_wf_property (property, index,
    // value) and get_ui_wf_property (property, index) by statement kind.
    MPrsStatement* makeWaveformStatement(uint32_t kind, const char* name, MPrsExpression* first,
                                         MPrsExpression* second, MPrsExpression* third);
    MPrsStatement* makeAttachLevelMeter(MPrsExpression* id, MPrsExpression* first, MPrsExpression* second,
                                        MPrsExpression* channel, MPrsExpression* generic);
    MPrsStatement* makeGroupDynParName(MPrsExpression* index, MPrsStringExpr* text);
    // Runs one user-interface or instrument-view statement; false for a
    // statement of another family. Refusals warn and change nothing.
    // Audio thread (the init-only ones: the init callback's thread).
    bool executeUiStatement(const MPrsStatement& statement, int32_t* result) noexcept;
    bool executeUiStatementMore(const MPrsStatement& statement, int32_t* result) noexcept;
    // The variable index of the control `name` names when its variable kind
    // is one of `kinds` (empty: any control kind 9 .. 23); else -1 after
    // `message` (with `undeclaredMessage` for a name that is no user
    // variable, when given).
    int32_t uiControlTarget(const char* name, std::initializer_list<int32_t> kinds, const char* message,
                            const char* undeclaredMessage = nullptr);
    // The record behind control variable `variableIndex`; false when it is
    // no control or its record is gone.
    bool uiRecordOf(int32_t variableIndex, int32_t& kind, int32_t& row) noexcept;

    // --- Fields, in the order of the slot's data -----------------------------
    BEngine* engine;
    int32_t address = -1;
    int32_t scriptSlot = -1;
    uint32_t runFlags = 0;
    EngineEvent* currentEvent = nullptr;
    int32_t* affectedGroups = nullptr; // from the engine's script pool
    int32_t affectedGroupCount = 0;
    int32_t affectedSlots[kAffectedSlots] = {};
    int32_t affectedSlotCount = 0;
    CallFrame callStack[kCallStackFrames] = {};
    int32_t callStackSize = 0;
    int32_t callDepth = 0;
    // Scratch pointers of the array declarations during a parse.
    void* declarationPointers[2] = {};
    uint64_t timerBase = 0;
    uint8_t hasInitCallback = 0;
    uint8_t hasPersistenceCallback = 0;
    PoolVector<BScriptParser::VariableBase*> variables;
    // Lower-case name to variable index.
    std::map<std::string, int32_t, std::less<>, BPoolAllocator<std::pair<const std::string, int32_t>>> symbolMap;
    MPrsCallback* callbacks = nullptr;
    // Keys held as this slot sees them: bit k % 64 of word k / 64.
    uint64_t keyDownBits[2] = {};
    std::set<MPrsObject*, std::less<>, BPoolAllocator<MPrsObject*>> nodeRegistry;
    // The instrument's condition list; null for multi scripts and the editor.
    std::vector<BString>* conditionNames = nullptr;
    uint8_t performanceView = 0;
    uint8_t hideInstrumentIcon = 0;
    int32_t uiRows = -1;
    int32_t uiHeight = 0;
    uint8_t usesAffectedGroups[kSlots] = {};
    BString errorText;
    BString warningText;
    BString commonFilesFolder;
    BString documentsFolder;
    // Taken when the script compiles, for get_folder on the audio thread:
    // the folder of the content library the slot's instrument belongs to
    // (the multi: the rack's current instrument; known is clear for an
    // instrument outside the libraries or an unknown library), and the
    // folder of the instrument's file with its separator (none: empty).
    BString libraryFolder;
    uint8_t libraryFolderKnown = 0;
    BString patchFolder;
    uint32_t errorLine = 0;
    uint32_t warningLine = 0;
    PoolVector<BString> pendingPersistentValues;
    int32_t currentCallbackType = 0;
    uint32_t currentCallbackId = 0;
    uint8_t mayWait = 0;
    uint8_t parseOnly = 0;
    uint8_t applyToEngine = 0;
    int32_t skinOffset = 0;
    uint8_t uiLayoutChanged = 0;
    uint8_t uiValuesChanged = 0;
    // Set by every control-parameter write that needs the panel redrawn;
    // the panel takes and clears it.
    uint8_t uiChanged = 0;
    uint8_t initStarted = 0;
    // The script language's control records of this slot; null while there
    // are none (every control is missing).
    const ScriptControlLists* controls = nullptr;
    // Where ui_control callbacks are handed to their controls; null while
    // the slot has no control records.
    ScriptControlCallbacks* controlCallbacks = nullptr;
    // What the script panel writes back into the controls (not owned);
    // null while the slot has no control records.
    ScriptControlValues* controlValues = nullptr;

    // --- The slot's control records (script_control_tables.cpp) ------------
    // The thirteen tables of this slot; controls, controlAssignments,
    // controlCallbacks and controlValues point at them from construction.
    ScriptControlTables& controlTables() noexcept { return *controlTables_; }
    // uiHeight = pixels; uiRows 1 up to 56 pixels, 2 up to 92, 3 up to 134,
    // else (pixels - 9) / 42.
    void setUiHeight(int32_t pixels) noexcept;

    // --- File, MIDI-file, engine-job and rack statements
    // (script_job_statements*.cpp) ------------------------------------------
    // Statement `kind` (a kStatementLoadIrSample .. kStatementSetVoiceLimit
    // kind) with its integer operands in source order and its path or name
    // text, after the command's rules of place; null when refused (the
    // error is recorded).
    MPrsStatement* makeJobCommand(uint32_t kind, MPrsExpression* first = nullptr, MPrsExpression* second = nullptr,
                                  MPrsExpression* third = nullptr, MPrsExpression* fourth = nullptr,
                                  MPrsStringExpr* text = nullptr, MPrsExpression* fifth = nullptr);
    // save_array, load_array (`path` null) and save_array_str,
    // load_array_str of the integer or text array `name`.
    MPrsStatement* makeArrayFileCommand(uint32_t kind, const char* name, MPrsExpression* mode, MPrsStringExpr* path);
    // Whether `kind` is one of these statements.
    static bool isJobStatement(uint32_t kind) noexcept;
    // Runs one of them; the value (an async id, -1 or the statement's
    // answer) goes to `result` when it is not null. Audio thread outside
    // the init callback: it posts jobs and never allocates or locks.
    void executeJobStatement(const MPrsStatement& statement, int32_t* result) noexcept;
    // purge_group marks groups during a run; the samples follow once, when
    // the run ends or waits (job 390). Audio thread.
    bool purgeJobPending = false;
    void postPendingPurgeJob() noexcept;

private:
    std::unique_ptr<ScriptControlTables> controlTables_;
    // The last element of the initialiser list being parsed.
    MPrsExpression* intInitializerTail_ = nullptr;
    MPrsRealExpr* realInitializerTail_ = nullptr;

    // Runs the generated parser over the engine scanner's input.
    int32_t runParser();
    // Deletes `node` with everything it owns, after taking each of those
    // nodes out of the registry (null: nothing).
    void consume(MPrsObject* node) noexcept;
    void forgetTree(MPrsObject* node) noexcept;
    // Registers a new node with the current line (deleting it when the
    // registry cannot take it) and returns it.
    template <class Node>
    Node* registered(Node* node);
    // Reports the message of a built-in variable used where it may not be.
    bool builtInAllowedHere(int32_t number, const char* name);
    void markAffectedGroupsUsed() noexcept;
    void warnIfNotFinite(double value);
    int32_t tableSize(const BScriptParser::VariableBase* table) const noexcept;
    MPrsExpression* unaryNode(int32_t kind, MPrsExpression* operand, MPrsExpression* second = nullptr);
    MPrsStringExpr* stringNode(int32_t kind, MPrsExpression* a, MPrsExpression* b = nullptr,
                               MPrsExpression* c = nullptr, MPrsExpression* d = nullptr);
    // Reports a built-in or user variable of that name; true when it is free.
    bool declarationNameFree(const char* name);
    void warnTooManyInitialisers();
    // The scanner's line counter (what nodes record) and the line of its
    // last token (what compile messages name).
    uint32_t scannerLine() const noexcept;
    uint32_t messageLine() const noexcept;
    void freeOwned() noexcept;
    // Records the "scanner failure" compile error; a text that cannot be
    // stored is dropped.
    void failScan() noexcept;
    // Takes libraryFolder, libraryFolderKnown and patchFolder.
    void captureInstrumentFolders() noexcept;

    int32_t affectedGroupCapacity_ = 0;

    // Run-time state of the evaluators.
    // The cells arraysEqual compares for array `id`: its count (0 for no
    // integer array), `cells` pointing at a user array in place or at
    // `buffer`, filled with at most kCompareCells values read as
    // readIntVariable would read them.
    static constexpr int32_t kCompareCells = 130;
    int32_t arrayCells(int32_t id, int32_t (&buffer)[kCompareCells], const int32_t*& cells) noexcept;
    // One real node's value before the NaN and infinity check.
    double realNodeValue(const MPrsRealExpr* node) noexcept;
    // The text of text variable `id` (a text array's cell at `subscript`,
    // evaluated here; a text edit's or a file selector's text); null for
    // none. Out-of-bounds cells warn with `line`.
    const char* readTextVariable(int32_t id, const MPrsExpression* subscript, uint32_t line) noexcept;

    // Run-time state of callbacks and waits.
    // Empties the call stack and gives the program a new generation (reset,
    // release): waits of the old program are then dropped, not resumed.
    void startProgramGeneration() noexcept;
    uint32_t programGeneration_ = 0;
};

// The next id of the process-wide numbering of the scripts' asynchronous
// operations; it only grows, so an id a callback waits for is never reused.
int32_t nextScriptAsyncOperationId() noexcept;

// A stand-alone processor of `engine` for the editor's syntax check, bound
// to nothing; freed with destroyScriptProcessor (which releases it). Null
// when it cannot be made.
ScriptProcessor* createScriptProcessor(BEngine* engine) noexcept;
void destroyScriptProcessor(ScriptProcessor* processor) noexcept;

// The body of CompileScript: sets `text` as the scanner's source with the
// line counter at 1, runs the parser on the processor, then scans on to the
// end of the text (freeing the string texts it discards), so that the next
// compilation starts clean whatever the parser did. -1 for a null or empty
// text (nothing else done), else 0. Throws what the scanner throws.
int32_t parseScriptText(MIDIScanner& scanner, const char* text, ScriptProcessor& processor);

// Resumes the callback suspended in `wait` on `processor` (the processor of
// the wait's address and slot): the event's time stamp becomes the wait's
// resume time, the callback's type, id, depth and mayWait come back, and the
// executor goes on at the resume statement. A wait whose program was rebuilt
// since it suspended is dropped instead (0). Returns runFlags after the run.
// The record stays the caller's. Audio thread.
uint32_t ResumeScriptCallback(ScriptProcessor& processor, ScriptWait& wait) noexcept;

// The editor's check of `text`: resets the processor, compiles the text
// (with a line feed appended when it does not end with one) with parse-only
// and apply-to-engine both off, copies the four messages out and resets
// again. Returns CompileScript's result.
int32_t checkScriptText(ScriptProcessor& processor, const char* text, BString& errorText, uint32_t& errorLine,
    BString& warningText, uint32_t& warningLine);
