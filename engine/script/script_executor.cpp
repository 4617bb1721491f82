// The statement executor: walks a compiled statement chain on the audio
// thread. Sequencing, user-function calls, bounded loops, waits and the
// assignments live here; the statements that act on events and notes are in
// script_event_statements.cpp.

#include "engine/model/engine.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_control_assignments.h"
#include "engine/script/script_event.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_control_tables.h"
#include "engine/script/script_variable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using BScriptParser::VariableBase;

// Bit 0 of the processor's runFlags. It is cleared here when a wait has suspended the callback, so
// that the callback does not count as finished.
constexpr uint32_t kRunFinished = 1;
// wait_ticks counts ticks of 960 per beat.
constexpr double kBeatsPerTick = 0.0010416666666666667;

const MPrsExpression* intOperand(const MPrsStatement& statement, int32_t slot) noexcept
{
    return static_cast<const MPrsExpression*>(statement.operands[slot]);
}

// Integer arithmetic of the scripts wraps modulo 2^32.
int32_t wrappingAdd(int32_t value, int32_t step) noexcept
{
    // Signed overflow is undefined in C++, so the sum is made unsigned: 2147483647 + 1 gives
    // -2147483648.
    return int32_t(uint32_t(value) + uint32_t(step));
}

// One run of the executor: the state of a single call of execute.
class StatementRun {
public:
    // A null `result` means that the callback itself is running. Otherwise the chain is run for a
    // value, and the call frames on the processor belong to the callback around it, so this run
    // must not unwind them.
    StatementRun(ScriptProcessor& processor, int32_t* result) noexcept : p_(processor), result_(result) {}

    // Performs statements until the chain ends (returns 1) or something stops it (returns 0): an
    // exit, a wait that was carried out, or a failed play_note.
    int32_t run(MPrsStatement* first) noexcept
    {
        MPrsStatement* statement = first;
        while (statement && going_) {
            bool jumped = false;
            MPrsStatement* next = perform(*statement, jumped);
            if (!going_)
                break;
            // A jump target is taken as it is, without handOn. An exit that is the first statement
            // of an if block inside a function is therefore performed and ends the whole callback,
            // while an exit reached in sequence there returns from the function.
            statement = jumped ? next : handOn(next);
        }
        // A suspended callback keeps its frames, since it needs them to return from its functions
        // once it resumes.
        if (!result_ && !suspended_) {
            // The callback is over: frames a jump-target exit, a failed wait
            // or a failed play_note left behind would otherwise count against
            // the stack's limit until the next init.
            p_.dropCallFrames(p_.currentCallbackId);
            p_.callDepth = 0;
        }
        return going_ ? 1 : 0;
    }

private:
    // The statement after `statement` when it does not jump.
    static MPrsStatement* following(const MPrsStatement& statement) noexcept
    {
        // The continuation goes first. It is what can lead from the end of a block back to the
        // statement after it, or to a while for its next test, as the executor keeps no stack of
        // open blocks.
        return statement.continuation ? statement.continuation : statement.nextInBlock;
    }

    // The transition to `next`: at the end of a function body the call
    // returns, and an exit about to run inside a function returns instead.
    MPrsStatement* handOn(MPrsStatement* next) noexcept
    {
        // A run for a value ends at the end of its chain and leaves an exit for `perform`; it pops
        // no frames.
        if (result_)
            return next;
        // One end can close several calls: if the call was itself the last statement of its
        // function, the popped return statement is null and the next frame is popped too. The loop
        // relies on popCallFrame lowering callDepth.
        for (;;) {
            if (!next) {
                if (p_.callDepth <= 0)
                    return nullptr;
                next = p_.popCallFrame();
                continue;
            }
            if (next->kind == kStatementExit && p_.callDepth > 0) {
                next = p_.popCallFrame();
                continue;
            }
            return next;
        }
    }

    // Carries out one statement and returns the one to go on with. `jumped` is set when that is
    // the start of a block or function body. Once going_ is false the returned pointer is not
    // used.
    MPrsStatement* perform(MPrsStatement& statement, bool& jumped) noexcept
    {
        switch (statement.kind) {
        case kStatementIntAssign:
        case kStatementInc:
        case kStatementDec:
            assignInteger(statement);
            break;
        case kStatementRealAssign:
            assignReal(statement);
            break;
        case kStatementTextAssign:
            assignText(statement);
            break;
        case kStatementIf: {
            const bool holds = p_.evaluateCondition(intOperand(statement, 0));
            MPrsStatement* block = holds ? statement.block1 : statement.block2;
            // A branch that is absent or empty goes on after the if.
            if (block) {
                jumped = true;
                return block;
            }
            break;
        }
        case kStatementWhile:
            return loop(statement, jumped);
        case kStatementSelect:
            return select(statement, jumped);
        // A case reached in sequence does nothing; `select` looks through the cases itself.
        case kStatementCase:
            break;
        case kStatementMessage:
            showMessage(statement);
            break;
        case kStatementReadPersistentVar: {
            char name[ScriptProcessor::kTextBytes];
            p_.evaluateString(statement.textOperand1, name, ScriptProcessor::kTextBytes);
            p_.readPersistentVariable(name);
            break;
        }
        case kStatementSetPersistentKey:
        case kStatementSetPersistentTextKey:
            setPersistentKey(statement);
            break;
        case kStatementExit:
            going_ = false;
            return nullptr;
        case kStatementCall:
            return call(statement, jumped);
        case kStatementWait:
        case kStatementWaitTicks:
            return wait(statement);
        case kStatementStopWait: {
            const int32_t id = p_.evaluateInt(intOperand(statement, 0));
            const int32_t mode = p_.evaluateInt(intOperand(statement, 1));
            p_.stopWaits(id, mode);
            break;
        }
        case kStatementSort:
            sort(statement);
            break;
        case kStatementDeclareKnob:
        case kStatementDeclareValueEdit:
        case kStatementDeclareLabel:
        case kStatementDeclareWaveform:
        case kStatementDeclareTable:
        case kStatementDeclareSlider:
        case kStatementDeclareSwitch:
        case kStatementDeclareLevelMeter:
        case kStatementDeclareXY:
            p_.controlTables().runDeclaration(statement);
            break;
        case kStatementSetControlPar:
        case kStatementSetControlParArray:
        case kStatementGetControlPar:
        case kStatementGetControlParArray:
            p_.controlTables().runControlParStatement(statement, result_);
            break;
        case kStatementSetControlParStr:
            p_.controlTables().runControlParStrStatement(statement);
            break;
        case kStatementSetControlHelp:
            p_.controlTables().runControlHelpStatement(statement);
            break;
        case kStatementSetEnginePar: {
            // The arguments in script order.
            int32_t a[5];
            // The loop fixes the order of evaluation. Written directly as call arguments, the
            // expressions could be evaluated in any order the compiler chooses.
            for (int32_t i = 0; i < 5; ++i)
                a[i] = p_.evaluateInt(intOperand(statement, i));
            const int32_t value = p_.setEnginePar(a[0], a[1], a[2], a[3], a[4]);
            if (result_)
                *result_ = value;
            break;
        }
        case kStatementGetEnginePar:
        case kStatementGetEngineParMulti:
        case kStatementSetEngineParMulti: {
            int32_t a[5] = {};
            // All five operands are evaluated for each of the three kinds, though the two reading
            // ones pass on only the first four.
            for (int32_t i = 0; i < 5; ++i)
                a[i] = p_.evaluateInt(intOperand(statement, i));
            if (statement.kind == kStatementSetEngineParMulti) {
                p_.setEngineParMulti(a[0], a[1], a[2], a[3], a[4]);
                break;
            }
            const int32_t value = statement.kind == kStatementGetEnginePar ? p_.getEnginePar(a[0], a[1], a[2], a[3])
                                                                           : p_.getEngineParMulti(a[0], a[1], a[2], a[3]);
            if (result_)
                *result_ = value;
            break;
        }
        default:
            // The user interface is asked first; what it does not take goes to the event
            // statements. Their false means that no note record was free, and the callback ends
            // there.
            if (p_.executeUiStatement(statement, result_))
                break;
            if (!p_.executeEventStatement(statement, result_)) {
                going_ = false;
                return nullptr;
            }
            break;
        }
        return following(statement);
    }

    MPrsStatement* loop(MPrsStatement& statement, bool& jumped) noexcept
    {
        // A loop without a body is passed over before its condition is evaluated; it could
        // otherwise only spin up to the limit.
        if (!statement.block1)
            return following(statement);
        const bool holds = p_.evaluateCondition(intOperand(statement, 0));
        // The count belongs to the run, not to one loop, so nested and successive loops share the
        // limit: an outer loop of 10 rounds around an inner one of 10 uses 110. Once it is used
        // up, no while block is entered again in this run.
        if (holds && loopCount_ < ScriptProcessor::kWhileIterationLimit) {
            ++loopCount_;
            jumped = true;
            return statement.block1;
        }
        if (loopCount_ >= ScriptProcessor::kWhileIterationLimit)
            p_.warn("while loop terminated (too much iterations, no wait statement)");
        return following(statement);
    }

    MPrsStatement* select(MPrsStatement& statement, bool& jumped) noexcept
    {
        const int32_t value = p_.evaluateInt(intOperand(statement, 0));
        // The first case whose range holds the value wins, both ends included: a case of 1 .. 5
        // takes 5. If its block is empty the search still ends, and later cases that also match
        // are not tried.
        for (MPrsStatement* branch = statement.block1; branch; branch = branch->nextInBlock) {
            if (branch->kind != kStatementCase || value < branch->aux1 || value > branch->aux2)
                continue;
            if (branch->block1) {
                jumped = true;
                return branch->block1;
            }
            break;
        }
        return following(statement);
    }

    MPrsStatement* call(MPrsStatement& statement, bool& jumped) noexcept
    {
        if (!statement.callee)
            return following(statement);
        // Tested before the frame is written, as the stack is a fixed array. The frames carry a
        // callback id because suspended callbacks leave theirs on the same stack; callDepth counts
        // those of the running callback. A call that is too deep is skipped and the script goes on
        // after it.
        if (p_.callStackSize >= ScriptProcessor::kCallStackFrames) {
            p_.warn("function call tree too deep!");
            return following(statement);
        }
        ScriptProcessor::CallFrame& frame = p_.callStack[p_.callStackSize++];
        // Null when the call is the last statement of its chain; handOn then goes on to return
        // from the caller as well.
        frame.returnStatement = following(statement);
        frame.callbackId = p_.currentCallbackId;
        ++p_.callDepth;
        // The frame is already pushed, so the null makes handOn pop it and go on after the call.
        if (!statement.callee->body)
            return nullptr; // an empty body returns at once
        jumped = true;
        return statement.callee->body;
    }

    MPrsStatement* wait(const MPrsStatement& statement) noexcept
    {
        // Where waiting is not allowed the statement is skipped, its time not even evaluated, and
        // the callback goes on.
        if (!p_.mayWait)
            return following(statement);
        // Where the callback goes on; the returns a function end or an exit
        // would make are taken now, so that the resume lands where the run
        // would have gone.
        MPrsStatement* resume = handOn(following(statement));
        if (!resume)
            return nullptr; // nothing follows: the wait has no effect
        int32_t time = p_.evaluateInt(intOperand(statement, 0));
        if (time < 1) {
            p_.warn("wrong time parameter in wait statement!");
            time = 1;
        }
        double beats = -1.0;
        uint32_t offset = 0;
        // A tick wait is counted in beats, 480 ticks giving 0.5, and its resume time is just the
        // event's position. A time wait keeps beats at -1 and is at least one unit long, so that a
        // tiny duration does not round to no wait at all.
        if (statement.kind == kStatementWaitTicks)
            beats = time * kBeatsPerTick;
        else
            offset = uint32_t(std::max(p_.microsecondsToTimeStamp(time), 1));
        uint32_t resumeTime = offset + (p_.currentEvent ? p_.currentEvent->timeStamp : 0u);
        // Seen as signed, a sum of 2^31 or more is negative; it is replaced by 0 with a warning.
        if (int32_t(resumeTime) < 0) {
            p_.warn("faulty duration passed to wait()");
            resumeTime = 0;
        }
        // If suspending fails, suspended_ stays false: the callback ends here and `run` drops its
        // frames.
        if (p_.suspendInWait(resume, resumeTime, beats)) {
            p_.runFlags &= ~kRunFinished;
            suspended_ = true;
        }
        going_ = false;
        return nullptr;
    }

    // The user variable an assignment names, references followed; null for
    // built-in targets, which statements do not assign.
    VariableBase* targetVariable(const MPrsStatement& statement) const noexcept
    {
        if (statement.target < VariableBase::kFirstUserIndex)
            return nullptr;
        return p_.resolveVariable(statement.target - VariableBase::kFirstUserIndex);
    }

    void warnIndex(const MPrsStatement& statement) noexcept
    {
        p_.warnFormat("array index out of bounds (assignment has no effect)! Line: %d, Program: %d",
                      int(statement.line) - 1, int(p_.address));
    }

    template <class Cells>
    auto* cell(Cells& cells, int32_t index, const MPrsStatement& statement) noexcept
    {
        // The negative test comes first, as the conversion to size_t would turn -1 into a huge
        // index. Callers get null after the warning and skip the write.
        if (index < 0 || size_t(index) >= cells.size()) {
            warnIndex(statement);
            // The cast gives both returns the same pointer type, which the deduced return type
            // requires.
            return static_cast<typename Cells::value_type*>(nullptr);
        }
        return &cells[size_t(index)];
    }

    void assignInteger(const MPrsStatement& statement) noexcept
    {
        using namespace BScriptParser;
        VariableBase* variable = targetVariable(statement);
        const bool set = statement.kind == kStatementIntAssign;
        const int32_t step = statement.kind == kStatementInc ? 1 : -1;
        // The operands are evaluated even though there is nothing to assign to.
        if (!variable) {
            for (int32_t slot = 0; slot < 2; ++slot)
                p_.evaluateInt(intOperand(statement, slot));
            return;
        }
        switch (variable->kind) {
        case kVariableInt: {
            auto& target = static_cast<Variable*>(variable)->value;
            target = set ? p_.evaluateInt(intOperand(statement, 0)) : wrappingAdd(target, step);
            break;
        }
        case kVariablePoly: {
            // Evaluated before the checks below, so the expression runs even where the assignment
            // has no effect. Polyphonic cells belong to a note's event slot, so outside note and
            // release callbacks nothing is stored and no warning is given.
            const int32_t value = set ? p_.evaluateInt(intOperand(statement, 0)) : 0;
            const int32_t slot = p_.currentPolySlot();
            const bool noteOrRelease = p_.currentCallbackType == 1 || p_.currentCallbackType == 2;
            if (!noteOrRelease || slot < 0 || slot >= VariablePoly::kCells)
                break;
            auto& target = static_cast<VariablePoly*>(variable)->cells[slot];
            target = set ? value : wrappingAdd(target, step);
            break;
        }
        case kVariableIntArray: {
            // The subscript is evaluated before the value, and both before the bounds check; an
            // increment or decrement has only the subscript.
            const int32_t index = p_.evaluateInt(intOperand(statement, 0));
            const int32_t value = set ? p_.evaluateInt(intOperand(statement, 1)) : 0;
            if (int32_t* target = cell(static_cast<VariableArray*>(variable)->cells, index, statement))
                *target = set ? value : wrappingAdd(*target, step);
            break;
        }
        default:
            // Relies on the control kinds lying next to each other in the enumeration. A control
            // kind added outside this range would have its assignments silently dropped.
            if (variable->kind >= kVariableButton && variable->kind <= kVariableSwitch) {
                // A table's step takes a subscript before its value.
                const bool table = variable->kind == kVariableTable;
                const int32_t index = table ? p_.evaluateInt(intOperand(statement, 0)) : 0;
                const int32_t value = set ? p_.evaluateInt(intOperand(statement, table ? 1 : 0)) : 0;
                if (p_.controlAssignments)
                    p_.controlAssignments->assignControl(p_, *variable, statement.kind, index, value, 0.0, nullptr,
                                                         statement.line);
            }
            break;
        }
    }

    void assignReal(const MPrsStatement& statement) noexcept
    {
        using namespace BScriptParser;
        VariableBase* variable = targetVariable(statement);
        const bool indexed = variable && (variable->kind == kVariableRealArray || variable->kind == kVariableXY);
        const int32_t index = indexed ? p_.evaluateInt(intOperand(statement, 0)) : 0;
        // Evaluated for every target, after the subscript, so that an assignment without a
        // variable still evaluates its expressions.
        const double value = p_.evaluateReal(statement.realOperand);
        if (!variable)
            return;
        switch (variable->kind) {
        case kVariableReal:
            static_cast<VariableReal*>(variable)->value = value;
            break;
        case kVariableRealArray:
            if (double* target = cell(static_cast<VariableRealArray*>(variable)->cells, index, statement))
                *target = value;
            break;
        case kVariableXY:
            if (p_.controlAssignments)
                p_.controlAssignments->assignControl(p_, *variable, statement.kind, index, 0, value, nullptr,
                                                     statement.line);
            break;
        default:
            break;
        }
    }

    void assignText(const MPrsStatement& statement) noexcept
    {
        using namespace BScriptParser;
        VariableBase* variable = targetVariable(statement);
        const bool indexed = variable && variable->kind == kVariableStringArray;
        const int32_t index = indexed ? p_.evaluateInt(intOperand(statement, 0)) : 0;
        char text[ScriptProcessor::kTextBytes];
        // The text is built in a fixed buffer before the target is looked at, so its length is
        // bounded by kTextBytes.
        p_.evaluateString(statement.textOperand1, text, ScriptProcessor::kTextBytes);
        if (!variable)
            return;
        switch (variable->kind) {
        case kVariableString:
            static_cast<VariableString*>(variable)->text = text;
            break;
        case kVariableStringArray:
            if (BString* target = cell(static_cast<VariableStringArray*>(variable)->cells, index, statement))
                *target = text;
            break;
        case kVariableTextEdit:
            if (p_.controlAssignments)
                p_.controlAssignments->assignControl(p_, *variable, statement.kind, 0, 0, 0.0, text, statement.line);
            break;
        default:
            break;
        }
    }

    void sort(const MPrsStatement& statement) noexcept
    {
        using namespace BScriptParser;
        VariableBase* variable = targetVariable(statement);
        const bool descending = p_.evaluateInt(intOperand(statement, 0)) != 0;
        if (!variable)
            return;
        switch (variable->kind) {
        case kVariableIntArray: {
            auto& cells = static_cast<VariableArray*>(variable)->cells;
            if (descending)
                std::sort(cells.begin(), cells.end(), [](int32_t a, int32_t b) { return a > b; });
            else
                std::sort(cells.begin(), cells.end());
            break;
        }
        case kVariableRealArray: {
            // NaN sorts above every number, so that the order stays strict.
            const auto below = [](double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); };
            auto& cells = static_cast<VariableRealArray*>(variable)->cells;
            // Descending order swaps the arguments instead of negating the result; a negated test
            // would be true for equal values, which std::sort does not permit. The values 2, NaN,
            // 1 become 1, 2, NaN ascending and NaN, 2, 1 descending.
            if (descending)
                std::sort(cells.begin(), cells.end(), [&below](double a, double b) { return below(b, a); });
            else
                std::sort(cells.begin(), cells.end(), below);
            break;
        }
        case kVariableTable:
            if (p_.controlAssignments)
                p_.controlAssignments->sortTable(p_, *variable, descending);
            break;
        default:
            break;
        }
    }

    // pgs_set_key_val / pgs_set_str_key_val: the instrument's key, then its
    // pgs_changed callbacks are queued (once while one is queued).
    void setPersistentKey(const MPrsStatement& statement) noexcept
    {
        const bool text = statement.kind == kStatementSetPersistentTextKey;
        char name[ScriptProcessor::kTextBytes];
        p_.evaluateString(statement.textOperand1, name, ScriptProcessor::kTextBytes);
        bool done = false;
        if (text) {
            char value[ScriptProcessor::kTextBytes];
            p_.evaluateString(statement.textOperand2, value, ScriptProcessor::kTextBytes);
            // A missing engine counts as a failure and gives the same warning as wrong parameters.
            // Past the check of `done` the engine is therefore known to exist.
            done = p_.engine && p_.engine->pgsSetStrKeyVal(p_.address, name, value);
        } else {
            const int32_t index = p_.evaluateInt(intOperand(statement, 0));
            const int32_t value = p_.evaluateInt(intOperand(statement, 1));
            done = p_.engine && p_.engine->pgsSetKeyVal(p_.address, name, index, value);
        }
        if (!done) {
            p_.warn(text ? "pgs_set_key_str_val(): wrong parameter(s)" : "pgs_set_key_val(): wrong parameter(s)");
            return;
        }
        // The queued callback takes the channel of the current event, or 0 when there is no event
        // or it has no channel.
        const int32_t channel = p_.currentEvent && p_.currentEvent->midiChannel >= 0 ? p_.currentEvent->midiChannel : 0;
        // The key is already stored at this point; a full queue loses only the callback, not the
        // value.
        if (!p_.engine->queuePgsChanged(p_.address, p_.scriptSlot, channel))
            p_.warn(text ? "pgs_set_key_str_val(): couldn't create PGS callback event (queue full)!"
                         : "pgs_set_key_val(): couldn't create PGS callback event (queue full)!");
    }

    void showMessage(const MPrsStatement& statement) noexcept
    {
        char text[ScriptProcessor::kTextBytes];
        p_.evaluateString(statement.textOperand1, text, ScriptProcessor::kTextBytes);
        if (!p_.engine)
            return;
        auto& status = p_.engine->scriptMessage;
        // Longer messages are cut so that the terminator fits.
        const size_t length = std::min(std::strlen(text), sizeof(status.text) - 1);
        std::memcpy(status.text, text, length);
        status.text[length] = '\0';
        // Set last, when the text and its terminator are in place; set earlier it would announce a
        // text still being copied.
        status.changed.store(1);
    }

    ScriptProcessor& p_;
    int32_t* const result_;
    int32_t loopCount_ = 0;
    bool going_ = true;
    bool suspended_ = false;
};

} // namespace

// Each call gets a new StatementRun, so the loop count starts at 0 again, while call frames and
// run flags live on in the processor.
int32_t ScriptProcessor::execute(MPrsStatement* first, int32_t* result) noexcept
{
    return StatementRun(*this, result).run(first);
}
