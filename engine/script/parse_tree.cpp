/*
 * Builds, detaches and destroys the nodes of a script's syntax tree. Destroying a node deletes its
 * operands and blocks by recursion and the list behind it by a loop, so a tree goes with its first
 * node. detachChildren cuts a node loose beforehand, so that its destructor deletes no other node.
 * The base class counts live nodes across all classes.
 */
#include "engine/script/parse_tree.h"

#include <atomic>
#include <cstring>

namespace {

// Relaxed ordering is enough because the counter guards no other data.
std::atomic<int64_t> gLiveNodes{0};

// Deletes the list that follows through `link`, one element at a time: each
// follower's own link is cut before it is deleted, so no destructor walks the
// list again and long lists cost no stack.
template <class Node>
void deleteFollowers(Node*& first, Node* Node::*link) noexcept
{
    Node* follower = first;
    first = nullptr;
    while (follower) {
        // The successor has to be read before the link is cut, or the rest of the list would be
        // lost. For A, B, C, deleting A deletes B and then C, each with an empty link.
        Node* successor = follower->*link;
        follower->*link = nullptr;
        delete follower;
        follower = successor;
    }
}

template <class T>
void deleteOperand(T*& operand) noexcept
{
    delete operand;
    operand = nullptr;
}

} // namespace

MPrsObject::MPrsObject() noexcept
{
    gLiveNodes.fetch_add(1, std::memory_order_relaxed);
}

MPrsObject::~MPrsObject()
{
    gLiveNodes.fetch_sub(1, std::memory_order_relaxed);
}

int64_t MPrsObject::liveNodes() noexcept
{
    return gLiveNodes.load(std::memory_order_relaxed);
}

MPrsExpression::~MPrsExpression()
{
    deleteOperand(operand1);
    deleteOperand(operand2);
    deleteOperand(operand3);
    deleteOperand(realOperand1);
    deleteOperand(realOperand2);
    deleteOperand(textOperand);
    deleteOperand(statementOperand);
    deleteFollowers(nextInList, &MPrsExpression::nextInList);
}

// Child pointers are dropped, not freed, so the caller needs another way to reach the children. A
// pointer member added to the class belongs here and, if owned, in the destructor.
int32_t MPrsExpression::detachChildren() noexcept
{
    operand1 = operand2 = operand3 = nullptr;
    realOperand1 = realOperand2 = nullptr;
    textOperand = nullptr;
    statementOperand = nullptr;
    nextInList = nullptr;
    return 0;
}

MPrsRealExpr::~MPrsRealExpr()
{
    deleteOperand(operand1);
    deleteOperand(operand2);
    deleteOperand(intOperand);
    deleteFollowers(nextInList, &MPrsRealExpr::nextInList);
}

int32_t MPrsRealExpr::detachChildren() noexcept
{
    operand1 = operand2 = nullptr;
    intOperand = nullptr;
    nextInList = nullptr;
    return 0;
}

MPrsStringExpr::~MPrsStringExpr()
{
    deleteOperand(intOperand1);
    deleteOperand(intOperand2);
    deleteOperand(intOperand3);
    deleteOperand(intOperand4);
    deleteOperand(realOperand);
    deleteOperand(textOperand1);
    deleteOperand(textOperand2);
}

int32_t MPrsStringExpr::detachChildren() noexcept
{
    intOperand1 = intOperand2 = intOperand3 = intOperand4 = nullptr;
    realOperand = nullptr;
    textOperand1 = textOperand2 = nullptr;
    return 0;
}

void MPrsStringExpr::setLiteral(const char* text) noexcept
{
    // Reads at most 320 bytes, so a 400-byte text is cut to 320 and its terminator goes to
    // literal[320], the array's last byte. The cut counts bytes and may split a multi-byte
    // character.
    const size_t length = text ? strnlen(text, kMaxLiteralBytes) : 0;
    if (length)
        std::memcpy(literal, text, length);
    literal[length] = 0;
}

MPrsStatement::~MPrsStatement()
{
    // The slots hold base pointers; the virtual destructor picks the right class for each.
    for (MPrsObject*& operand : operands)
        deleteOperand(operand);
    deleteOperand(block1);
    deleteOperand(block2);
    deleteOperand(textOperand1);
    deleteOperand(textOperand2);
    deleteOperand(realOperand);
    deleteFollowers(nextInBlock, &MPrsStatement::nextInBlock);
}

int32_t MPrsStatement::detachChildren() noexcept
{
    for (MPrsObject*& operand : operands)
        operand = nullptr;
    block1 = block2 = nullptr;
    textOperand1 = textOperand2 = nullptr;
    realOperand = nullptr;
    nextInBlock = nullptr;
    // These two are not owned, but are cleared too, so that no pointer to a node deleted elsewhere
    // remains.
    continuation = nullptr;
    callee = nullptr;
    return 0;
}

MPrsCallback::~MPrsCallback()
{
    deleteOperand(body);
    deleteFollowers(next, &MPrsCallback::next);
    delete[] name;
}

// The name is left in place, and the destructor still frees it.
int32_t MPrsCallback::detachChildren() noexcept
{
    body = nullptr;
    next = nullptr;
    return 0;
}

void MPrsCallback::setName(const char* text)
{
    char* copy = nullptr;
    if (text) {
        const size_t length = std::strlen(text);
        copy = new char[length + 1];
        std::memcpy(copy, text, length + 1);
    }
    // The old name goes only once the copy is complete: if new throws, the node keeps its name,
    // and `text` may even be the current name itself.
    delete[] name;
    name = copy;
}
