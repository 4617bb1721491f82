// The parser's side of ScriptProcessor: the token source, the report of a
// syntax error, the lists that connect the nodes the builders make, the
// continuations of finished bodies, conditional code and the bound on the
// nesting of expressions. The grammar itself is gen/script_parser.y.

#include "engine/model/engine.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_host.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_scanner.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

int scriptyyparse(ScriptProcessor* processor);

namespace {

// A failure inside the scanner ends the input for the parser, which runs
// C code that must not be unwound; the parse entry throws it afterwards.
thread_local std::exception_ptr tScanFailure;

bool sameText(const BString& entry, const char* name) noexcept
{
    return std::strcmp(entry.text() ? entry.text() : "", name ? name : "") == 0;
}

uint32_t depthOf(const MPrsObject* node) noexcept
{
    return node ? node->depth : 0;
}

// A statement wrapped as a value counts with the deepest of its operands.
uint32_t depthOf(const MPrsStatement* statement) noexcept
{
    if (!statement)
        return 0;
    uint32_t deepest = std::max({depthOf(statement->textOperand1), depthOf(statement->textOperand2),
                                 depthOf(statement->realOperand)});
    for (const MPrsObject* operand : statement->operands)
        deepest = std::max(deepest, depthOf(operand));
    return deepest + 1;
}

uint32_t operandDepth(const MPrsExpression& e) noexcept
{
    return std::max({depthOf(e.operand1), depthOf(e.operand2), depthOf(e.operand3), depthOf(e.realOperand1),
                     depthOf(e.realOperand2), depthOf(e.textOperand), depthOf(e.statementOperand)});
}

uint32_t operandDepth(const MPrsRealExpr& r) noexcept
{
    return std::max({depthOf(r.operand1), depthOf(r.operand2), depthOf(r.intOperand)});
}

uint32_t operandDepth(const MPrsStringExpr& t) noexcept
{
    return std::max({depthOf(t.intOperand1), depthOf(t.intOperand2), depthOf(t.intOperand3),
                     depthOf(t.intOperand4), depthOf(t.realOperand), depthOf(t.textOperand1),
                     depthOf(t.textOperand2)});
}

// Links `item` behind `tail`, the last element of `list`, and makes it the
// last; a null list or item (a refused construct) leaves the other.
template <class Node>
Node* appendToList(Node*& tail, Node* list, Node* item) noexcept
{
    if (!item)
        return list;
    if (list && tail)
        tail->nextInList = item;
    tail = item;
    return list ? list : item;
}

template <class Node>
Node* boundedDepth(ScriptProcessor& processor, Node* node)
{
    if (!node)
        return nullptr;
    node->depth = operandDepth(*node) + 1;
    if (node->depth <= ScriptProcessor::kMaxExpressionDepth)
        return node;
    processor.compileError("expression nested too deeply");
    return nullptr;
}

} // namespace

int32_t ScriptProcessor::runParser()
{
    intInitializerTail_ = nullptr;
    realInitializerTail_ = nullptr;
    tScanFailure = nullptr;
    const int32_t result = scriptyyparse(this);
    intInitializerTail_ = nullptr;
    realInitializerTail_ = nullptr;
    if (std::exception_ptr failure = std::exchange(tScanFailure, nullptr))
        std::rethrow_exception(failure);
    return result;
}

int32_t ScriptProcessor::nextToken(ScriptTokenValue* value)
{
    if (!engine || tScanFailure)
        return kTokenEnd;
    try {
        return engine->midiScanner().scan(value);
    } catch (...) {
        tScanFailure = std::current_exception();
        return kTokenEnd;
    }
}

void ScriptProcessor::parserError(const char* message) noexcept
{
    reportSyntaxError(message);
}

void ScriptProcessor::reportSyntaxError(const char* message) noexcept
{
    try {
        compileError(message);
    } catch (const std::exception&) {
        // The text could not be stored; the parse still ends here.
    }
    releasePendingNodes();
}

void ScriptProcessor::releaseName(char* name) noexcept
{
    if (!name)
        return;
    if (engine)
        engine->midiScanner().releaseName(name);
    else
        delete[] name;
}

void ScriptProcessor::appendCallback(MPrsCallback* callback) noexcept
{
    if (parseOnly || !callback)
        return;
    MPrsCallback** link = &callbacks;
    while (*link)
        link = &(*link)->next;
    *link = callback;
}

MPrsStatement* ScriptProcessor::appendStatements(MPrsStatement* first, MPrsStatement* rest) noexcept
{
    if (parseOnly)
        return nullptr;
    if (!first)
        return rest;
    if (!rest)
        return first;
    MPrsStatement* last = first;
    while (last->nextInBlock)
        last = last->nextInBlock;
    last->nextInBlock = rest;
    return first;
}

MPrsExpression* ScriptProcessor::startIntInitializers(MPrsExpression* item) noexcept
{
    return parseOnly ? nullptr : intInitializerTail_ = item;
}

MPrsExpression* ScriptProcessor::appendIntInitializer(MPrsExpression* list, MPrsExpression* item) noexcept
{
    return parseOnly ? nullptr : appendToList(intInitializerTail_, list, item);
}

MPrsRealExpr* ScriptProcessor::startRealInitializers(MPrsRealExpr* item) noexcept
{
    return parseOnly ? nullptr : realInitializerTail_ = item;
}

MPrsRealExpr* ScriptProcessor::appendRealInitializer(MPrsRealExpr* list, MPrsRealExpr* item) noexcept
{
    return parseOnly ? nullptr : appendToList(realInitializerTail_, list, item);
}

MPrsCallback* ScriptProcessor::attachCallbackBody(MPrsCallback* callback, MPrsStatement* statements) noexcept
{
    if (parseOnly)
        return nullptr;
    // The callback context ends with its "end on", also after a refused
    // head, so that what follows is not checked as that callback.
    currentCallbackType = 0;
    if (!callback)
        return nullptr;
    linkContinuations(statements, nullptr);
    callback->body = statements;
    return callback;
}

MPrsCallback* ScriptProcessor::attachFunctionBody(MPrsCallback* function, MPrsStatement* statements) noexcept
{
    if (parseOnly || !function)
        return nullptr;
    function->body = statements;
    linkContinuations(statements, nullptr);
    return function;
}

void ScriptProcessor::linkContinuations(MPrsStatement* list, MPrsStatement* follower) noexcept
{
    for (MPrsStatement* statement = list; statement; statement = statement->nextInBlock) {
        MPrsStatement* const next = statement->nextInBlock ? statement->nextInBlock : follower;
        switch (statement->kind) {
        case kStatementIf:
            linkContinuations(statement->block1, next);
            linkContinuations(statement->block2, next);
            break;
        case kStatementWhile:
            // The end of the body tests the condition again.
            linkContinuations(statement->block1, statement);
            break;
        case kStatementSelect: // the case branches, then what follows
        case kStatementCase:   // the next branch, or after the select
            linkContinuations(statement->block1, next);
            break;
        default:
            break;
        }
        if (!statement->nextInBlock)
            statement->continuation = follower;
    }
}

int32_t ScriptProcessor::conditionState(const char* name) const noexcept
{
    if (!conditionNames)
        return -1;
    for (const BString& entry : *conditionNames)
        if (sameText(entry, name))
            return 1;
    return 0;
}

void ScriptProcessor::setCondition(const char* name)
{
    if (conditionNames && conditionState(name) == 0)
        conditionNames->emplace_back(name ? name : "");
}

void ScriptProcessor::resetCondition(const char* name) noexcept
{
    if (!conditionNames)
        return;
    auto found = std::find_if(conditionNames->begin(), conditionNames->end(),
                              [name](const BString& entry) { return sameText(entry, name); });
    if (found != conditionNames->end())
        conditionNames->erase(found);
}

void ScriptProcessor::discardStatements(MPrsStatement* statements) noexcept
{
    if (!parseOnly)
        consume(statements);
}

MPrsStatement* ScriptProcessor::useConditionalCode(const char* name, MPrsStatement* statements,
                                                   bool inverted) noexcept
{
    const int32_t state = parseOnly ? 0 : conditionState(name);
    const bool keep = inverted ? state != 1 : state != 0;
    if (keep)
        return statements;
    discardStatements(statements);
    return nullptr;
}

void ScriptProcessor::showLibraryTab()
{
    if (address < 0 || !engine)
        return;
    if (ScriptHost* host = engine->scriptHost())
        host->setInstrumentLibraryTabFlag(address, 1);
}

MPrsExpression* ScriptProcessor::limitNesting(MPrsExpression* node)
{
    return boundedDepth(*this, node);
}

MPrsRealExpr* ScriptProcessor::limitNesting(MPrsRealExpr* node)
{
    return boundedDepth(*this, node);
}

MPrsStringExpr* ScriptProcessor::limitNesting(MPrsStringExpr* node)
{
    return boundedDepth(*this, node);
}
