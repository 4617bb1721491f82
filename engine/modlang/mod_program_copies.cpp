// The programs' fresh compiles: a text compiled before without a message is
// copied from the program that compile made instead of parsed again.
#include "engine/modlang/mod_language.h"
#include "engine/modlang/mod_program.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// The programs compileFresh compiled without a message, by their text.
// Never started: they hold blocks only, no table, so they outlive the pools.
struct FreshCompiles {
    static constexpr std::size_t kMaxTexts = 64;
    static constexpr std::size_t kMaxTextBytes = 4096;
    std::mutex lock;
    std::unordered_map<std::string, std::unique_ptr<ModProgram>> programs;
};

FreshCompiles& freshCompiles()
{
    static FreshCompiles kept;
    return kept;
}

} // namespace

int ModProgram::compileFresh(const char* text)
{
    if (!text || !*text || !isFresh())
        return compile(text);
    FreshCompiles& kept = freshCompiles();
    const std::string key(text);
    {
        const std::lock_guard<std::mutex> guard(kept.lock);
        const auto found = kept.programs.find(key);
        if (found != kept.programs.end()) {
            copyBlocks(*found->second);
            return 0;
        }
    }
    const uint32_t shownBefore = messagesShown_;
    const int result = compile(text);
    if (result != 0 || messagesShown_ != shownBefore || key.size() > FreshCompiles::kMaxTextBytes)
        return result;
    auto program = std::make_unique<ModProgram>();
    program->copyBlocks(*this);
    const std::lock_guard<std::mutex> guard(kept.lock);
    if (kept.programs.size() >= FreshCompiles::kMaxTexts)
        kept.programs.erase(kept.programs.begin());
    kept.programs.emplace(key, std::move(program));
    return result;
}

bool ModProgram::isFresh() const noexcept
{
    return tableMask_ == 0 && nodes_.empty() && compiler_ == &modLanguage()
        && std::all_of(std::begin(blocks_), std::end(blocks_), [](const ModPStatement* b) { return !b; });
}

void ModProgram::copyBlocks(const ModProgram& source)
{
    for (int b = 0; b < 4; ++b)
        blocks_[b] = copyList(source.blocks_[b]);
    decideScaledSignal();
}

ModPExpression* ModProgram::copyExpression(const ModPExpression* expression)
{
    if (!expression)
        return nullptr;
    auto copy = std::make_unique<ModPExpression>();
    copy->fn = expression->fn;
    copy->word = expression->word;
    copy->left = copyExpression(expression->left);
    copy->right = copyExpression(expression->right);
    // As a compile leaves its nodes: committed, each held by its owner.
    copy->pending_ = false;
    copy->linked_ = true;
    return copy.release();
}

ModPStatement* ModProgram::copyList(const ModPStatement* first)
{
    ModPStatement* head = nullptr;
    ModPStatement** tail = &head;
    try {
        // Along the list in a loop, as the destructor takes it down.
        for (const ModPStatement* s = first; s; s = s->next) {
            auto copy = std::make_unique<ModPStatement>();
            copy->fn = s->fn;
            copy->reg = s->reg;
            copy->expression = copyExpression(s->expression);
            copy->expression2 = copyExpression(s->expression2);
            copy->thenList = copyList(s->thenList);
            copy->elseList = copyList(s->elseList);
            copy->pending_ = false;
            copy->linked_ = true;
            *tail = copy.release();
            tail = &(*tail)->next;
        }
    } catch (...) {
        delete head;
        throw;
    }
    return head;
}
