/*
 * Pins down which links of the parse tree own their target and which only point at it, mostly by
 * counting live nodes. The trees are put together by hand, without a parser, and then deleted,
 * either from the root or node by node after detachChildren(). A link followed wrongly shows up as
 * a count that is off or as a second delete of the same node.
 */
#include "engine/script/parse_tree.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Runs `work` on a thread with a 256 KiB stack: a destruction that recursed
// along a list of thousands of nodes would overflow it.
void runOnSmallStack(const std::function<void()>& work)
{
    // std::thread offers no way to choose the stack size, hence the pthread calls.
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    auto entry = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&work)), 0);
    // The thread holds only a pointer to `work`, so this function must not return before it ends.
    // The caller's count of live nodes afterwards relies on the join too.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

class ParseTreeTest : public ::testing::Test {
protected:
    // The count is shared by the whole process; taking the difference keeps nodes from elsewhere
    // out of a test's numbers.
    void SetUp() override { before_ = MPrsObject::liveNodes(); }
    int64_t live() const { return MPrsObject::liveNodes() - before_; }

private:
    int64_t before_ = 0;
};

TEST_F(ParseTreeTest, FreshNodesHaveNoReferencesAndStatementsNoTarget)
{
    MPrsStatement statement;
    EXPECT_EQ(statement.kind, 0u);
    EXPECT_EQ(statement.target, -1);
    for (MPrsObject* operand : statement.operands)
        EXPECT_EQ(operand, nullptr);
    MPrsCallback callback;
    EXPECT_EQ(callback.name, nullptr);
    EXPECT_EQ(callback.body, nullptr);
    // Nodes on the stack count like those from new: the counter follows construction and
    // destruction, not allocation.
    EXPECT_EQ(live(), 2);
}

TEST_F(ParseTreeTest, LongBlocksAndCallbackListsAreDestroyedWithoutDeepRecursion)
{
    runOnSmallStack([this] {
        auto* callback = new MPrsCallback;
        callback->kind = 5;
        // `link` is the address of the pointer to fill next, first the callback's body and then
        // each statement's nextInBlock, so the first statement needs no special case.
        MPrsStatement** link = &callback->body;
        for (int i = 0; i < 100000; ++i) {
            auto* statement = new MPrsStatement;
            statement->kind = 1;
            auto* value = new MPrsExpression;
            value->kind = 1;
            value->value = i;
            statement->operands[0] = value;
            *link = statement;
            link = &statement->nextInBlock;
        }
        MPrsCallback* last = callback;
        for (int i = 1; i < 10000; ++i) {
            last->next = new MPrsCallback;
            last = last->next;
            last->kind = 1;
            last->setName("fn");
        }
        // An argument list of many elements goes the same way.
        auto* head = new MPrsExpression;
        MPrsExpression* tail = head;
        for (int i = 0; i < 50000; ++i)
            tail = tail->nextInList = new MPrsExpression;
        auto* call = new MPrsStatement;
        call->operands[1] = head;
        last->body = call;
        // The first callback, 100000 statements with one value each, 9999 further callbacks, the
        // list of 50001 expressions and the call: 260002 nodes.
        EXPECT_EQ(live(), 1 + 200000 + 9999 + 50001 + 1);
        // Must stay inside the lambda, since only there does the deletion run on the small stack.
        delete callback;
    });
    EXPECT_EQ(live(), 0);
}

TEST_F(ParseTreeTest, ARegistryOfHalfBuiltTreesReleasesEachNodeOnce)
{
    // Nodes linked into several partial trees, some not linked at all, as a
    // parse leaves them when it stops in a nested if inside a while.
    std::set<MPrsObject*> registry;
    auto add = [&registry](auto* node) {
        registry.insert(node);
        return node;
    };
    auto* function = add(new MPrsCallback);
    function->setName("helper");
    auto* loop = add(new MPrsStatement);
    loop->kind = 67;
    auto* condition = add(new MPrsExpression);
    condition->kind = 27;
    condition->operand1 = add(new MPrsExpression);
    condition->operand2 = add(new MPrsExpression);
    loop->operands[0] = condition;
    auto* branch = add(new MPrsStatement);
    branch->kind = 66;
    loop->block1 = branch;
    // Closes a ring: the loop holds the branch as its block, and the branch points back at the
    // loop. The call's callee closes another through the function's body.
    branch->continuation = loop;
    auto* text = add(new MPrsStringExpr);
    text->textOperand1 = add(new MPrsStringExpr);
    branch->textOperand1 = text;
    auto* real = add(new MPrsRealExpr);
    real->intOperand = add(new MPrsExpression);
    real->nextInList = add(new MPrsRealExpr);
    branch->realOperand = real;
    auto* call = add(new MPrsStatement);
    call->kind = 76;
    call->callee = function;
    branch->nextInBlock = call;
    function->body = loop;
    add(new MPrsExpression); // never linked
    auto* valueCommand = add(new MPrsExpression);
    valueCommand->statementOperand = add(new MPrsStatement);
    EXPECT_EQ(live(), int64_t(registry.size()));

    // Every node is detached before the first is deleted. In a single pass, deleting a parent
    // would take its children along, and the registry would then delete them again. The set is
    // ordered by address, so parents and children come in no particular order.
    for (MPrsObject* node : registry)
        EXPECT_EQ(node->detachChildren(), 0);
    EXPECT_STREQ(function->name, "helper"); // the name stays with its function
    for (MPrsObject* node : registry)
        delete node;
    EXPECT_EQ(live(), 0);
}

TEST_F(ParseTreeTest, ALongLiteralKeepsItsFirst320Bytes)
{
    MPrsStringExpr node;
    const std::string text(400, 'w');
    node.setLiteral(text.c_str());
    EXPECT_EQ(std::strlen(node.literal), 320u);
    // Also shows that a shorter text leaves no tail of the longer one before it.
    node.setLiteral("short");
    EXPECT_STREQ(node.literal, "short");
    node.setLiteral(nullptr);
    EXPECT_STREQ(node.literal, "");
}

TEST_F(ParseTreeTest, ADestroyedStatementLeavesItsCalleeAndContinuation)
{
    auto* function = new MPrsCallback;
    function->body = new MPrsStatement;
    auto* after = new MPrsStatement;
    auto* call = new MPrsStatement;
    call->kind = 76;
    call->callee = function;
    call->continuation = after;
    delete call;
    // The function, its body and `after` remain; only the call itself is gone.
    EXPECT_EQ(live(), 3);
    EXPECT_EQ(function->body->kind, 0u); // still alive: ASan would report a use after free
    after->kind = 75;
    // The call did not own this statement and nothing else links to it, so it needs its own
    // delete.
    delete after;
    delete function;
    EXPECT_EQ(live(), 0);
}

} // namespace
