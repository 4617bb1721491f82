#pragma once
// BGroupOutputRouter: the levels with which a group's (or an instrument's)
// voices are mixed into their outputs. The routing tables (group_output_routing.h)
// say where each source channel goes; the router holds how loud it goes
// there. The voice output stage that owns the levels implements it; the
// object model only holds a pointer and hands reads and writes through.
//
// Threads: the audio thread reads the levels while it mixes, so callers off
// that thread reach the router only inside a synchronous engine job
// (BEngine::groupRouterLevel, BEngine::setOutputRoutingLevel).

#include <cstdint>

class BGroupOutputRouter {
public:
    virtual ~BGroupOutputRouter() = default;

    // One level of the router. What `a` and `b` select is the router's own
    // layout; 0 for a pair it does not hold.
    virtual float level(int32_t a, int32_t b) const noexcept = 0;
    // Sets one level: `column` and `channel` name the cell, `index` and `set`
    // the entry inside it (the parameter setter passes the selector's bits
    // 0..15 and 24..27). `notify` asks the router to tell the editor about
    // the change. Answers 0 when written, another status when refused.
    virtual int32_t setLevel(float value, int32_t column, int32_t channel, int32_t index, int32_t set,
                             bool notify) noexcept = 0;

protected:
    BGroupOutputRouter() = default;
    BGroupOutputRouter(const BGroupOutputRouter&) = default;
    BGroupOutputRouter& operator=(const BGroupOutputRouter&) = default;
};
