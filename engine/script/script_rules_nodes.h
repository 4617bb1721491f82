#pragma once
// How the build operations make their nodes: a fresh node of a kind, and
// its registration with the current line.

#include "engine/script/parse_tree.h"
#include "engine/script/script_processor.h"

namespace ScriptNodes {

// A fresh node of `kind`, not registered yet.
template <class Node>
Node* fresh(int32_t kind)
{
    auto* node = new Node();
    node->kind = uint32_t(kind);
    return node;
}

constexpr bool isNoteOrRelease(int32_t type) noexcept { return type == 1 || type == 2; }

} // namespace ScriptNodes

template <class Node>
Node* ScriptProcessor::registered(Node* node)
{
    try {
        registerNode(node);
    } catch (...) {
        delete node;
        throw;
    }
    return node;
}

