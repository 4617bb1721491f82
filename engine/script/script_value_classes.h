#pragma once
// The value classes the compile-time rules ask of an operand node: whether
// it can deliver an integer, a condition or a real. A null node is none.

class MPrsExpression;
class MPrsRealExpr;

// Kinds 1, 3, 6 .. 24 and 50 .. 76.
bool isIntegerValued(const MPrsExpression* node) noexcept;
// Kinds 2, 3 and 27 .. 47.
bool isCondition(const MPrsExpression* node) noexcept;
// Real kinds 1, 2, 4 .. 22 and 34.
bool isRealValued(const MPrsRealExpr* node) noexcept;
