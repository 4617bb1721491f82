#pragma once
// The syntax tree of a compiled script: the executable form of a script slot.
// Five node classes under one abstract base; each node carries a kind number
// that selects what it means (integer expressions and conditions, real
// expressions, text expressions, statements, callbacks and user functions),
// the classes only fix which operand slots exist.
//
// Ownership: a node owns its operands, blocks and the list that follows it
// (nextInList, nextInBlock, next). A list or block is owned by its first
// element. MPrsStatement::continuation and MPrsStatement::callee point to
// nodes owned elsewhere and are never destroyed through them. Lists are
// destroyed iteratively; only the nesting of operands and blocks recurses.
//
// While a script compiles, every node is also registered in the processor's
// node registry (ScriptProcessor::registerNode); after a failed parse each
// registered node is detached (detachChildren) and then deleted, so every
// node is deleted exactly once whether or not it was linked into a tree.
//
// Threads: built and destroyed by the thread that compiles or resets the
// slot; only read while callbacks run on the audio thread.

#include <cstdint>

class MPrsExpression;
class MPrsRealExpr;
class MPrsStringExpr;
class MPrsStatement;
class MPrsCallback;

class MPrsObject {
public:
    virtual ~MPrsObject();
    MPrsObject(const MPrsObject&) = delete;
    MPrsObject& operator=(const MPrsObject&) = delete;

    // Sets every child and list reference to null without destroying
    // anything; returns 0. A function's own name stays.
    virtual int32_t detachChildren() noexcept = 0;

    // Nodes alive in the process (built and not yet deleted), for leak
    // checks in diagnostics and tests.
    static int64_t liveNodes() noexcept;

    // The script line on which the node was completed (set on registration).
    uint32_t line = 0;
    // What the node means; the tables are per class.
    uint32_t kind = 0;
    // The longest chain of operands below an expression node, kept while
    // the script compiles so that nesting can be bounded.
    uint32_t depth = 0;

protected:
    MPrsObject() noexcept;
};

// Integer expressions and conditions. Kinds 1 and 3 .. 24, 50 .. 76 are
// integer values, 2 and 27 .. 47 conditions.
class MPrsExpression final : public MPrsObject {
public:
    MPrsExpression() noexcept = default;
    ~MPrsExpression() override;
    int32_t detachChildren() noexcept override;

    int32_t value = 0;
    int32_t secondIndex = 0;
    MPrsExpression* operand1 = nullptr;
    MPrsExpression* operand2 = nullptr;
    MPrsExpression* operand3 = nullptr;
    MPrsRealExpr* realOperand1 = nullptr;
    MPrsRealExpr* realOperand2 = nullptr;
    MPrsStringExpr* textOperand = nullptr;
    MPrsStatement* statementOperand = nullptr;
    MPrsExpression* nextInList = nullptr;
};

// Real expressions: 1 constant, 2 variable read, 4 .. 22 operators and
// functions, 34 integer to real.
class MPrsRealExpr final : public MPrsObject {
public:
    MPrsRealExpr() noexcept = default;
    ~MPrsRealExpr() override;
    int32_t detachChildren() noexcept override;

    int32_t variableIndex = 0;
    double constant = 0.0;
    MPrsRealExpr* operand1 = nullptr;
    MPrsRealExpr* operand2 = nullptr;
    MPrsExpression* intOperand = nullptr;
    MPrsRealExpr* nextInList = nullptr;
};

// Text expressions: 1 literal, 2 variable read, 3 .. 16 conversions, lookups
// and concatenation.
class MPrsStringExpr final : public MPrsObject {
public:
    // Longest literal kept; longer ones are cut.
    static constexpr int32_t kMaxLiteralBytes = 320;

    MPrsStringExpr() noexcept = default;
    ~MPrsStringExpr() override;
    int32_t detachChildren() noexcept override;

    // Stores the first 320 bytes of `text` (null: empty) as the literal.
    void setLiteral(const char* text) noexcept;

    int32_t variableIndex = 0;
    char literal[kMaxLiteralBytes + 1] = {};
    MPrsExpression* intOperand1 = nullptr;
    MPrsExpression* intOperand2 = nullptr;
    MPrsExpression* intOperand3 = nullptr;
    MPrsExpression* intOperand4 = nullptr;
    MPrsRealExpr* realOperand = nullptr;
    MPrsStringExpr* textOperand1 = nullptr;
    MPrsStringExpr* textOperand2 = nullptr;
};

// The statement kinds (executor opcodes) that are built and run so far.
enum MPrsStatementKind : uint32_t {
    kStatementIntAssign = 1,
    kStatementRealAssign = 2,
    kStatementTextAssign = 3,
    // The declarations of controls with arguments, run by the init callback.
    kStatementDeclareKnob = 4,
    kStatementDeclareValueEdit = 5,
    kStatementDeclareLabel = 6,
    kStatementDeclareWaveform = 7,
    kStatementDeclareTable = 8,
    kStatementDeclareSlider = 9,
    kStatementDeclareSwitch = 10,
    kStatementDeclareLevelMeter = 11,
    kStatementDeclareXY = 12,
    kStatementSetControlPar = 22,
    kStatementSetControlParArray = 23,
    kStatementSetControlParStr = 24,
    kStatementSetControlHelp = 43,
    kStatementGetControlPar = 56,
    kStatementGetControlParArray = 57,
    kStatementSetEventPar = 52,
    kStatementGetEventPar = 53,
    kStatementSetEventParArray = 54,
    kStatementGetEventParArray = 55,
    kStatementSetEnginePar = 61,
    kStatementGetEnginePar = 62,
    kStatementSetEngineParMulti = 63,
    kStatementGetEngineParMulti = 64,
    kStatementIf = 66,
    kStatementWhile = 67,
    kStatementSelect = 68,
    kStatementCase = 69,
    kStatementMessage = 70,
    kStatementAllowGroup = 71,
    kStatementDisallowGroup = 72,
    kStatementIgnoreEvent = 73,
    kStatementNoMachineMode = 74,
    kStatementExit = 75,
    kStatementCall = 76,
    kStatementChangeTune = 77,
    kStatementChangePan = 78,
    kStatementChangeVolume = 79,
    kStatementChangeNote = 80,
    kStatementChangeVelocity = 81,
    kStatementInc = 82,
    kStatementDec = 83,
    kStatementPlayNote = 84,
    kStatementWait = 85,
    kStatementWaitTicks = 86,
    kStatementStopWait = 87,
    kStatementSetEventMark = 88,
    kStatementDeleteEventMark = 89,
    kStatementKillPriority = 90,
    kStatementFadeOut = 91,
    kStatementFadeIn = 92,
    kStatementNoteOff = 93,
    kStatementSort = 94,
    kStatementGetEventIds = 95,
    kStatementIgnoreController = 96,
    kStatementResetReleaseTrigger = 106,
    kStatementNeverTerminate = 107,
    kStatementIgnoreMidi = 108,
    kStatementControllerDelivery = 114,
    // The name of the variable (113) or key (115, 116) is textOperand1's
    // literal; 115 sets key cell operand 0 to operand 1, 116 the text key
    // to textOperand2.
    kStatementReadPersistentVar = 113,
    kStatementSetPersistentKey = 115,
    kStatementSetPersistentTextKey = 116,
    kStatementScriptTitle = 120,
    // User-interface statements. The control a statement names is its
    // target (a variable index); its arguments are integer operands in
    // source order, its text textOperand1.
    kStatementAddMenuItem = 13,
    kStatementAddTextLine = 14,
    kStatementSetText = 15,
    kStatementSetKnobLabel = 16,
    kStatementSetKnobUnit = 17,
    kStatementSetKeyType = 18,
    kStatementSetKeyColor = 19,
    kStatementSetKeyPressed = 20,
    kStatementSetKeyName = 21,
    kStatementSetGroupDynParName = 25,
    kStatementSetMenuItemVisibility = 26,
    kStatementSetMenuItemValue = 27,
    kStatementSetMenuItemText = 28,
    kStatementHidePart = 32,
    kStatementSetTableStepsShown = 33,
    kStatementSetKnobDefault = 34,
    kStatementMoveControl = 41,
    kStatementMoveControlPixels = 42,
    kStatementAttachZone = 48,
    kStatementAttachLevelMeter = 49,
    kStatementSetWaveformProperty = 50,
    kStatementGetWaveformProperty = 51,
    kStatementGetMenuItemValue = 58,
    kStatementGetMenuItemVisibility = 59,
    kStatementSetSkinOffset = 112,
    kStatementSetUiHeight = 117,
    kStatementSetUiHeightPixels = 118,
    kStatementSetUiWidthPixels = 119,
    kStatementGetKeyType = 155,
    kStatementGetKeyColor = 156,
    kStatementGetKeyTriggerState = 157,
    kStatementSetKeyRange = 158,
    kStatementRemoveKeyRange = 159,
    kStatementSetKeyPressedSupport = 160,
    kStatementSetTouchstripPar = 161,
    kStatementSetSnapshotType = 163,
    kStatementSetUiColor = 165,
    // File, MIDI-file, engine-job and rack statements. Paths and names are
    // textOperand1 (an array's name: the target is the array); the integer
    // operands follow in source order.
    kStatementLoadIrSample = 35,
    kStatementLoadIrSampleMulti = 36,
    kStatementLoadMidiFile = 37,
    kStatementSaveMidiFile = 38,
    kStatementMidiInsertFile = 39,
    kStatementSaveArray = 44,
    kStatementLoadArray = 45,
    kStatementSaveArrayToPath = 46,
    kStatementLoadArrayFromPath = 47,
    kStatementSetController = 97,
    kStatementSetRpn = 98,
    kStatementSetNrpn = 99,
    kStatementLoadPatch = 100,
    kStatementLoadNextPatch = 101,
    kStatementResetEngine = 102,
    kStatementPurgeGroup = 103,
    kStatementFsNavigate = 104,
    kStatementUnloadSlot = 105,
    kStatementSetMidi = 109,
    kStatementRedirectMidi = 110,
    kStatementRedirectOutput = 111,
    kStatementMidiGetNumTracks = 122,
    kStatementMidiGetNext = 123,
    kStatementMidiGetPrev = 124,
    kStatementMidiGetNextAt = 125,
    kStatementMidiGetPrevAt = 126,
    kStatementMidiGetFirst = 127,
    kStatementMidiGetLast = 128,
    kStatementMidiGetChannel = 129,
    kStatementMidiGetCommand = 130,
    kStatementMidiGetByteOne = 131,
    kStatementMidiGetByteTwo = 132,
    kStatementMidiGetEventPar = 133,
    kStatementMidiGetId = 134,
    kStatementMidiGetNoteLength = 135,
    kStatementMidiGetPos = 136,
    kStatementMidiGetTrackIndex = 137,
    kStatementMidiGetLength = 138,
    kStatementMidiSetChannel = 139,
    kStatementMidiSetCommand = 140,
    kStatementMidiSetByteOne = 141,
    kStatementMidiSetByteTwo = 142,
    kStatementMidiSetEventPar = 143,
    kStatementMidiSetNoteLength = 144,
    kStatementMidiSetExportArea = 145,
    kStatementMidiSetMark = 146,
    kStatementMidiGetMark = 147,
    kStatementMidiReset = 148,
    kStatementMidiSetPos = 149,
    kStatementMidiSetLength = 150,
    kStatementMidiRemoveEvent = 151,
    kStatementMidiInsertEvent = 152,
    kStatementMidiSetBufferSize = 153,
    kStatementMidiGetBufferSize = 154,
    kStatementSetVoiceLimit = 164,
    kStatementSetListener = 30,
    kStatementChangeListenerPar = 31,
    kStatementFindZone = 60,
    kStatementGetPurgeState = 65,
    kStatementResetZspTimer = 121,
    kStatementGetGroupPar = 162,
};

// Statements; the kind is the executor's opcode (1 assignment, 66 if,
// 67 while, 68 select, 69 case branch, 76 call, ...).
class MPrsStatement final : public MPrsObject {
public:
    static constexpr int32_t kOperandSlots = 5;

    MPrsStatement() noexcept = default;
    ~MPrsStatement() override;
    int32_t detachChildren() noexcept override;

    // Variable or control index acted on; -1 when none.
    int32_t target = -1;
    int32_t aux1 = 0;
    int32_t aux2 = 0;
    MPrsObject* operands[kOperandSlots] = {};
    MPrsStatement* block1 = nullptr;
    MPrsStatement* block2 = nullptr;
    MPrsStringExpr* textOperand1 = nullptr;
    MPrsStringExpr* textOperand2 = nullptr;
    MPrsRealExpr* realOperand = nullptr;
    MPrsStatement* nextInBlock = nullptr;
    // Not owned: on the last statement of a block, the statement that runs
    // when the block ends.
    MPrsStatement* continuation = nullptr;
    // Not owned: the user function a call (kind 76) runs.
    MPrsCallback* callee = nullptr;
};

// One callback handler (kind = callback type 1 .. 14) or user function
// (kind 0), chained in source order through next.
class MPrsCallback final : public MPrsObject {
public:
    MPrsCallback() noexcept = default;
    ~MPrsCallback() override;
    int32_t detachChildren() noexcept override;

    // Stores a private copy of the function's name (null: none). Throws
    // std::bad_alloc.
    void setName(const char* text);

    // Variable index of the control whose events it handles (type 6).
    int32_t controlIndex = -1;
    MPrsStatement* body = nullptr;
    MPrsCallback* next = nullptr;
    // The function's name (delete[]); null for callbacks.
    char* name = nullptr;
};
