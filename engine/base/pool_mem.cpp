/*
 * Serves memory requests from large heap pages cut into blocks, with the free blocks indexed by
 * size for a best-fit search. The pool adds pages when needed, the tree finds and splits a block,
 * and the pool notes the requested byte count at the payload's end. On free, the address is
 * checked against its page, the block is merged with free neighbours, and a fully free page may
 * return to the heap. One free block, the designated one, stays outside the tree until the next
 * allocation or release. The tree only flags damage; the pool collects the flag and warns after
 * unlocking.
 */
#include "engine/base/pool_mem.h"

#include "varave/gp/trace.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// ===========================================================================
// Block index

struct BPoolMemBlockTree::Block {
    // The two top bits together mark the state: an indexed free block has at least one set, while
    // allocated blocks, the designated block and closing units have none. Size writes to a live
    // header must therefore keep the top bit.
    std::uint32_t prevWord; // previous block's size in units; bit 31: balance bit B
    std::uint32_t sizeWord; // this block's size in units, 0 for a closing unit; bit 31: balance bit A
    // Fills the header up to 16 bytes, so the links below lie in the payload and are overwritten
    // by user data once the block is handed out.
    std::uint64_t unused;
    // Payload of a free block. Tree node: children and the first member of
    // its size list. List member: itself, the previous member (or the node),
    // the next member.
    Block* left;
    Block* right;
    Block* list;
};

namespace {

using Block = BPoolMemBlockTree::Block;

constexpr std::uint32_t kBit = 0x80000000u;
constexpr std::uint32_t kMask = 0x7FFFFFFFu;
constexpr std::uint32_t kUnit = BPoolMemBlockTree::kUnit;

// With 8-byte pointers Block takes 40 bytes, which fits in three 16-byte units. Splitting and
// trimming rely on this and leave no free piece below 3 units.
static_assert(sizeof(Block) <= 3 * kUnit, "a free block of 3 units holds the index's words");

inline std::uint32_t sizeOf(const Block* b) { return b->sizeWord & kMask; }
inline std::uint32_t prevSizeOf(const Block* b) { return b->prevWord & kMask; }
inline void setSize(Block* b, std::uint32_t units) { b->sizeWord = (b->sizeWord & kBit) | units; }
inline void setPrevSize(Block* b, std::uint32_t units) { b->prevWord = (b->prevWord & kBit) | units; }
inline Block* nextOf(Block* b)
{
    return reinterpret_cast<Block*>(reinterpret_cast<unsigned char*>(b) + std::size_t(sizeOf(b)) * kUnit);
}
inline Block* previousOf(Block* b)
{
    // For a page's first block the previous size is 0 and this would answer the block itself, so
    // callers test prevSizeOf first.
    return reinterpret_cast<Block*>(reinterpret_cast<unsigned char*>(b) - std::size_t(prevSizeOf(b)) * kUnit);
}
inline Block* headerOf(const void* payload)
{
    return reinterpret_cast<Block*>(const_cast<unsigned char*>(static_cast<const unsigned char*>(payload)) - kUnit);
}
inline void* payloadOf(Block* b) { return reinterpret_cast<unsigned char*>(b) + kUnit; }
inline bool hasFreeBits(const Block* b) { return ((b->sizeWord | b->prevWord) & kBit) != 0; }
inline void clearBits(Block* b)
{
    b->sizeWord &= kMask;
    b->prevWord &= kMask;
}
// A tree node's left link never names the node itself, so one comparison tells both kinds apart.
// Ask this only of indexed blocks, since elsewhere the word is user data or stale.
inline bool isListMember(const Block* b) { return b->left == b; }
// The boundary tag: a block's size is repeated as the previous size of the
// block behind it.
inline bool tagOk(Block* b) { return sizeOf(b) != 0 && prevSizeOf(nextOf(b)) == sizeOf(b); }

// Balance: -1 left subtree taller, 0 even, +1 right subtree taller.
inline int balanceOf(const Block* b)
{
    const bool a = (b->sizeWord & kBit) != 0;
    const bool bb = (b->prevWord & kBit) != 0;
    if (a && bb)
        return 0;
    // A block with neither bit also ends up here as +1, so the answer means something only for an
    // indexed block.
    return a ? -1 : 1;
}
inline void setBalance(Block* b, int balance)
{
    // Even sets both bits and each uneven case sets one, so storing any balance also marks the
    // block as free.
    b->sizeWord = (b->sizeWord & kMask) | (balance <= 0 ? kBit : 0);
    b->prevWord = (b->prevWord & kMask) | (balance >= 0 ? kBit : 0);
}

// Rotations for a node whose left (right) side is two levels taller. They
// answer the new subtree root; `shorter` tells whether the subtree lost a
// level (always after an insertion; not when the child was even, which
// happens only on removal).
Block* fixLeftHeavy(Block* node, bool& shorter)
{
    Block* l = node->left;
    if (balanceOf(l) <= 0) {
        const bool even = balanceOf(l) == 0;
        node->left = l->right;
        l->right = node;
        // Example for an even child: l has two subtrees of height 2 and node's right has height 1.
        // Afterwards node is 2 against 1 (-1) and l is 2 against 3 (+1); the total height stays 4,
        // so shorter is false.
        setBalance(node, even ? -1 : 0);
        setBalance(l, even ? 1 : 0);
        shorter = !even;
        return l;
    }
    Block* lr = l->right;
    // The grandchild's two subtrees are shared out between l and node, so its old balance decides
    // theirs. If it was -1, node receives the lower right part and becomes +1, while l receives
    // the full one and is even.
    const int b = balanceOf(lr);
    l->right = lr->left;
    node->left = lr->right;
    lr->left = l;
    lr->right = node;
    setBalance(node, b == -1 ? 1 : 0);
    setBalance(l, b == 1 ? -1 : 0);
    setBalance(lr, 0);
    shorter = true;
    return lr;
}

// Mirror image of fixLeftHeavy with sides and signs swapped; a change to one has to be repeated in
// the other.
Block* fixRightHeavy(Block* node, bool& shorter)
{
    Block* r = node->right;
    if (balanceOf(r) >= 0) {
        const bool even = balanceOf(r) == 0;
        node->right = r->left;
        r->left = node;
        setBalance(node, even ? 1 : 0);
        setBalance(r, even ? -1 : 0);
        shorter = !even;
        return r;
    }
    Block* rl = r->left;
    const int b = balanceOf(rl);
    r->left = rl->right;
    node->right = rl->left;
    rl->right = r;
    rl->left = node;
    setBalance(node, b == 1 ? -1 : 0);
    setBalance(r, b == -1 ? 1 : 0);
    setBalance(rl, 0);
    shorter = true;
    return rl;
}

// Inserts `fresh` below `node`; answers the node of the same size instead
// when there is one. `taller` tells whether the subtree gained a level.
Block* insertInto(Block*& node, Block* fresh, bool& taller)
{
    // The reference is the parent's own link, so this assignment attaches the block, and a
    // rotation on the way back up replaces the subtree root in the same manner.
    if (!node) {
        node = fresh;
        taller = true;
        return nullptr;
    }
    const std::uint32_t s = sizeOf(node);
    const std::uint32_t t = sizeOf(fresh);
    if (t == s) {
        taller = false;
        return node;
    }
    Block* existing = insertInto(t < s ? node->left : node->right, fresh, taller);
    if (existing || !taller)
        return existing;
    // From 0 an insertion gives -1 or +1 and taller stays true, so the parent has to adjust as
    // well. From -1 another level on the left gives -2 and calls for a rotation.
    const int balance = balanceOf(node) + (t < s ? -1 : 1);
    if (balance == 0) {
        setBalance(node, 0);
        taller = false;
    } else if (balance == -1 || balance == 1) {
        setBalance(node, balance);
    } else {
        bool shorter = false;
        node = balance < 0 ? fixLeftHeavy(node, shorter) : fixRightHeavy(node, shorter);
        // The rotation brings the subtree back to the height it had before the insertion, so the
        // levels above need no change.
        taller = false;
    }
    return nullptr;
}

// After the left (right) subtree of `node` lost a level.
void leftShrank(Block*& node, bool& shorter)
{
    // Balance is right height minus left height, so a lost left level adds one. Coming from 0 the
    // height is unchanged, from -1 the subtree is lower, and from +1 it becomes 2 and the rotation
    // reports which of the two applies.
    const int balance = balanceOf(node) + 1;
    if (balance == 1) {
        setBalance(node, 1);
        shorter = false;
    } else if (balance == 0) {
        setBalance(node, 0);
        shorter = true;
    } else {
        node = fixRightHeavy(node, shorter);
    }
}

void rightShrank(Block*& node, bool& shorter)
{
    const int balance = balanceOf(node) - 1;
    if (balance == -1) {
        setBalance(node, -1);
        shorter = false;
    } else if (balance == 0) {
        setBalance(node, 0);
        shorter = true;
    } else {
        node = fixLeftHeavy(node, shorter);
    }
}

// Detaches the leftmost node by moving its right child up, then rebalances each level on the way
// back. The subtree must not be empty, and the detached block keeps its old links and bits.
Block* removeSmallest(Block*& node, bool& shorter)
{
    if (!node->left) {
        Block* m = node;
        node = node->right;
        shorter = true;
        return m;
    }
    Block* m = removeSmallest(node->left, shorter);
    if (shorter)
        leftShrank(node, shorter);
    return m;
}

Block* removeLargest(Block*& node, bool& shorter)
{
    if (!node->right) {
        Block* m = node;
        node = node->left;
        shorter = true;
        return m;
    }
    Block* m = removeLargest(node->right, shorter);
    if (shorter)
        rightShrank(node, shorter);
    return m;
}

// Removes the node of exactly this size and ignores its size list. Callers must make sure the list
// is empty, or its members would drop out of the index.
Block* removeFrom(Block*& node, std::uint32_t units, bool& shorter)
{
    if (!node) {
        shorter = false;
        return nullptr;
    }
    const std::uint32_t s = sizeOf(node);
    if (units < s) {
        Block* r = removeFrom(node->left, units, shorter);
        if (r && shorter)
            leftShrank(node, shorter);
        return r;
    }
    if (units > s) {
        Block* r = removeFrom(node->right, units, shorter);
        if (r && shorter)
            rightShrank(node, shorter);
        return r;
    }
    Block* target = node;
    if (!node->left || !node->right) {
        // A leaf has both links null, so the parent's link simply becomes null here.
        node = node->left ? node->left : node->right;
        shorter = true;
        return target;
    }
    // Two children: the in-order neighbour on the taller (or right) side
    // takes the node's place.
    const int balance = balanceOf(target);
    Block* m;
    if (balance >= 0) {
        m = removeSmallest(target->right, shorter);
    } else {
        m = removeLargest(target->left, shorter);
    }
    // The links are copied only after the neighbour was taken out, because that removal may have
    // given target a new child. The neighbour starts with target's old balance, and the shrink
    // step below corrects it for the side that lost a level.
    m->left = target->left;
    m->right = target->right;
    setBalance(m, balance);
    node = m;
    if (shorter) {
        if (balance >= 0)
            rightShrank(node, shorter);
        else
            leftShrank(node, shorter);
    }
    return target;
}

// The previous element may be another member or the tree node itself; both name their successor in
// list, so the first member needs no special case. The member's free bits stay set.
void unlinkMember(Block* member)
{
    Block* previous = member->right;
    Block* next = member->list;
    previous->list = next;
    if (next)
        next->right = previous;
}

} // namespace

void BPoolMemBlockTree::insertBlock(Block* block) noexcept
{
    block->left = block->right = block->list = nullptr;
    // Must precede insertInto, which does not touch the new block's own balance; it also marks the
    // block as free.
    setBalance(block, 0);
    bool taller = false;
    Block* node = insertInto(root_, block, taller);
    if (!node)
        return;
    // Same size as a node: first member of its size list (both bits set).
    block->left = block;
    // The node keeps its place and the newcomer goes right behind it, so a duplicate size never
    // rebalances the tree or walks the list.
    block->right = node;
    block->list = node->list;
    if (node->list)
        node->list->right = block;
    node->list = block;
}

void BPoolMemBlockTree::removeSize(std::uint32_t units) noexcept
{
    bool shorter = false;
    removeFrom(root_, units, shorter);
}

// Puts the first list member in the node's place. Both have the same size, so the order and all
// balances still hold. Overwriting the member's left link also ends its mark as a list member.
void BPoolMemBlockTree::replaceNode(Block* node, Block* member) noexcept
{
    Block** link = &root_;
    const std::uint32_t s = sizeOf(node);
    while (*link && *link != node)
        link = s < sizeOf(*link) ? &(*link)->left : &(*link)->right;
    *link = member;
    member->left = node->left;
    member->right = node->right;
    setBalance(member, balanceOf(node));
    // member->list already names the rest of the list.
    if (member->list)
        member->list->right = member;
}

// The block must be indexed and its size still unchanged, because both tree paths search by that
// size. This is why release unlinks a neighbour before joining sizes; the free bits are left for
// the caller to clear.
void BPoolMemBlockTree::unlink(Block* block) noexcept
{
    if (isListMember(block))
        unlinkMember(block);
    else if (block->list)
        replaceNode(block, block->list);
    else
        removeSize(sizeOf(block));
}

BPoolMemBlockTree::Block* BPoolMemBlockTree::takeBlock(Block* node, std::uint32_t units) noexcept
{
    Block* b = node;
    // A list member is preferred because it comes out without touching the tree.
    if (node->list) {
        b = node->list;
        unlinkMember(b);
    } else {
        removeSize(sizeOf(node));
    }
    clearBits(b);
    const std::uint32_t s = sizeOf(b);
    // Splits only if at least 3 units remain. With 10 units and 6 wanted, the rest is 4; with 8
    // and 6 the whole block is handed out, so a payload can be up to 2 units larger than asked
    // for.
    if (s > units + 2) {
        auto* rest = reinterpret_cast<Block*>(reinterpret_cast<unsigned char*>(b) + std::size_t(units) * kUnit);
        rest->prevWord = units;
        rest->sizeWord = s - units;
        setSize(b, units);
        setPrevSize(nextOf(rest), s - units);
        // allocate has already put the old designated block into the tree, so this overwrites a
        // null pointer and loses no free block.
        designated_ = rest;
    }
    return b;
}

void* BPoolMemBlockTree::allocate(std::uint32_t payloadUnits) noexcept
{
    // One unit more for the header.
    const std::uint32_t units = payloadUnits + 1;
    if ((root_ && !tagOk(root_)) || (designated_ && !tagOk(designated_))) {
        corrupt_ = true;
        return nullptr;
    }
    if (designated_) {
        // The designated block joins the tree first so that the best-fit search can consider it
        // too.
        insertBlock(designated_);
        designated_ = nullptr;
    }
    // Best fit: the node of exactly that size, else the smallest larger one.
    Block* best = nullptr;
    for (Block* cur = root_; cur;) {
        if (!tagOk(cur)) {
            corrupt_ = true;
            return nullptr;
        }
        const std::uint32_t s = sizeOf(cur);
        if (s == units) {
            best = cur;
            break;
        }
        if (s < units) {
            cur = cur->right;
        } else {
            // Large enough, so remember it and look left for a tighter fit. With sizes 5, 8 and 12
            // and 6 wanted, the search notes 8, finds 5 too small and ends with 8.
            best = cur;
            cur = cur->left;
        }
    }
    if (!best)
        return nullptr;
    return payloadOf(takeBlock(best, units));
}

// Merges the block with its free neighbours and makes the result the designated block. When the
// answer is false, nothing but the corruption flag has changed.
bool BPoolMemBlockTree::release(void* payload) noexcept
{
    // Set bits or the designated pointer mean the block is already free, which catches a second
    // release as long as its header still stands.
    Block* b = headerOf(payload);
    // Check everything the merge will trust before changing anything.
    if (hasFreeBits(b) || b == designated_ || !tagOk(b)) {
        corrupt_ = true;
        return false;
    }
    // A previous size of 0 marks the first block of a page, so there is nothing in front to merge
    // with.
    Block* previous = prevSizeOf(b) ? previousOf(b) : nullptr;
    if (previous && sizeOf(previous) != prevSizeOf(b)) {
        corrupt_ = true;
        return false;
    }
    Block* next = nextOf(b);
    if (sizeOf(next) != 0 && next != designated_ && hasFreeBits(next) && !tagOk(next)) {
        corrupt_ = true;
        return false;
    }

    Block* merged = b;
    if (previous && (previous == designated_ || hasFreeBits(previous))) {
        if (previous == designated_)
            designated_ = nullptr;
        else
            unlink(previous);
        // The merged block becomes the designated one, which must carry no free bits, and unlink
        // leaves them set.
        clearBits(previous);
        const std::uint32_t joined = sizeOf(previous) + sizeOf(b);
        setSize(previous, joined);
        setPrevSize(nextOf(previous), joined);
        merged = previous;
    }
    // Looked up again from the merged block, whose start may have moved to the previous one.
    next = nextOf(merged);
    if (sizeOf(next) != 0 && (next == designated_ || hasFreeBits(next))) {
        if (next == designated_)
            designated_ = nullptr;
        else
            unlink(next);
        const std::uint32_t joined = sizeOf(merged) + sizeOf(next);
        setSize(merged, joined);
        setPrevSize(nextOf(merged), joined);
    }
    Block* follower = nextOf(merged);
    if (sizeOf(follower) == 0) {
        // Units that are free at the page's end; the closing unit counts only if the block also
        // starts the page. In a page of 64 units a merged block of 63 gives 64, which the pool
        // recognises as a wholly free page.
        lastReleasedUnits_ = sizeOf(merged) + (prevSizeOf(merged) == 0 ? 1 : 0);
        lastReleasedFollower_ = follower;
    } else {
        lastReleasedUnits_ = 0;
        lastReleasedFollower_ = nullptr;
    }
    // Still set only if the old designated block was no neighbour, since both merge branches clear
    // the pointer.
    if (designated_)
        insertBlock(designated_);
    designated_ = merged;
    return true;
}

// A page of 64 units becomes one free block of 63 and a closing unit. The 0 in front of the first
// block and the size 0 at the end keep merges and tag checks inside the page.
void BPoolMemBlockTree::addPage(void* start, std::uint32_t units) noexcept
{
    auto* first = static_cast<Block*>(start);
    first->prevWord = 0;
    first->sizeWord = units - 1;
    auto* closing = nextOf(first);
    closing->prevWord = units - 1;
    closing->sizeWord = 0;
    insertBlock(first);
}

// Works on the designated block, which must touch the closing unit, so it belongs directly after a
// release that reported free units at a page's end. The caller may give up the memory only when
// this answers true.
bool BPoolMemBlockTree::trimPageEnd(std::uint32_t units) noexcept
{
    if (!designated_ || sizeOf(nextOf(designated_)) != 0) {
        corrupt_ = true;
        return false;
    }
    Block* b = designated_;
    const std::uint32_t d = sizeOf(b);
    const std::uint32_t p = prevSizeOf(b);
    if (p == 0 && units == d + 1) {
        // The whole page goes, so no reference to its block may remain in the index.
        designated_ = nullptr;
    } else if (units == d && p != 0) {
        // The block goes entirely, and its own header becomes the page's new closing unit with the
        // previous size kept.
        b->sizeWord = 0;
        b->prevWord = p;
        designated_ = nullptr;
    } else if (d >= 3 && d - 3 >= units) {
        // At least 3 units stay behind: from 10 units with 4 trimmed, 6 remain and the closing
        // unit follows them. Testing d >= 3 first keeps the unsigned subtraction from wrapping.
        setSize(b, d - units);
        Block* closing = nextOf(b);
        closing->prevWord = d - units;
        closing->sizeWord = 0;
        designated_ = nullptr;
        insertBlock(b);
    } else {
        corrupt_ = true;
        return false;
    }
    lastReleasedUnits_ = 0;
    lastReleasedFollower_ = nullptr;
    return true;
}

std::uint32_t BPoolMemBlockTree::largestFreeUnits() noexcept
{
    std::uint32_t largest = 0;
    // The largest size is the rightmost node. The designated block is compared separately below
    // because it is not in the tree.
    for (Block* cur = root_; cur; cur = cur->right) {
        if (!tagOk(cur)) {
            corrupt_ = true;
            return 0;
        }
        largest = sizeOf(cur);
    }
    if (designated_)
        largest = std::max(largest, sizeOf(designated_));
    return largest ? largest - 1 : 0;
}

std::uint32_t BPoolMemBlockTree::payloadUnits(const void* payload) noexcept
{
    return sizeOf(headerOf(payload)) - 1;
}

bool BPoolMemBlockTree::blockLiesWithin(const void* payload, const void* begin, const void* end) noexcept
{
    const auto p = reinterpret_cast<std::uintptr_t>(payload);
    const auto lo = reinterpret_cast<std::uintptr_t>(begin);
    const auto hi = reinterpret_cast<std::uintptr_t>(end);
    // Only the address is examined up to here; the header is read once it is known to lie inside
    // the page on a unit boundary.
    if (p < lo + kUnit || p >= hi || (p - lo) % kUnit != 0)
        return false;
    const Block* block = headerOf(payload);
    const std::uint64_t units = sizeOf(block);
    const std::uint64_t header = p - kUnit;
    // The subtracted unit leaves room for the closing unit, so the neighbour headers that release
    // reads next also lie inside the page.
    return units != 0 && units <= (hi - header) / kUnit - 1 && prevSizeOf(block) <= (header - lo) / kUnit;
}

bool BPoolMemBlockTree::takeCorruption() noexcept
{
    const bool found = corrupt_;
    corrupt_ = false;
    return found;
}

void BPoolMemBlockTree::reset() noexcept
{
    // Only forgets the blocks and does not read them, as freePages has already given their memory
    // back.
    root_ = nullptr;
    designated_ = nullptr;
    lastReleasedUnits_ = 0;
    lastReleasedFollower_ = nullptr;
    corrupt_ = false;
}

namespace {

// Answers the subtree's height, or -1 when something is wrong.
int checkSubtree(Block* node, std::uint32_t low, std::uint32_t high)
{
    if (!node)
        return 0;
    const std::uint32_t s = sizeOf(node);
    // The bounds are exclusive, so equal sizes can occur only within a list. The outermost upper
    // bound, kBit, lies above every 31-bit size.
    if (s <= low || s >= high || isListMember(node) || !hasFreeBits(node) || !tagOk(node))
        return -1;
    const int lh = checkSubtree(node->left, low, s);
    const int rh = checkSubtree(node->right, s, high);
    if (lh < 0 || rh < 0 || rh - lh != balanceOf(node))
        return -1;
    Block* previous = node;
    for (Block* m = node->list; m; previous = m, m = m->list) {
        if (!isListMember(m) || m->right != previous || sizeOf(m) != s || balanceOf(m) != 0 || !tagOk(m))
            return -1;
    }
    return 1 + std::max(lh, rh);
}

} // namespace

bool BPoolMemBlockTree::isConsistent() const noexcept
{
    if (checkSubtree(root_, 0, kBit) < 0)
        return false;
    return !designated_ || (!hasFreeBits(designated_) && tagOk(designated_));
}

// ===========================================================================
// Warnings

namespace {

std::atomic<PoolWarningPoster> g_poster{nullptr};
std::atomic<bool> g_posted[2];

void traceWarning(PoolWarning warning) { QV::GP::trace("+memory", poolWarningText(warning)); }

void postWarning(PoolWarning warning) noexcept
{
    // The exchange lets just one thread through, so each warning is posted once until
    // rearmPoolWarnings clears its flag.
    if (g_posted[static_cast<int>(warning)].exchange(true))
        return;
    // Without a poster the warning goes to the trace. As this function is noexcept, an exception
    // leaving the poster ends the program.
    PoolWarningPoster poster = g_poster.load();
    (poster ? poster : traceWarning)(warning);
}

} // namespace

const char* poolWarningText(PoolWarning warning) noexcept
{
    return warning == PoolWarning::outOfMemory
               ? "Looks like there is no memory left.\nI'm afraid we are about to crash, soldier."
               : "ERROR: memory corruption!";
}

void setPoolWarningPoster(PoolWarningPoster poster) noexcept { g_poster = poster; }

void rearmPoolWarnings() noexcept
{
    for (auto& posted : g_posted)
        posted = false;
}

void reportMemoryCorruption() noexcept { postWarning(PoolWarning::memoryCorruption); }

// ===========================================================================
// Pool

// A page owns its block, taken from the heap with 16-byte alignment.
struct BPoolMem::Page {
    BHeapMemAligned memory;
    std::uint32_t blockCount = 0;
    std::uint64_t bytesInUse = 0;

    void* start() const noexcept { return memory.data(); }
    std::uint64_t size() const noexcept { return memory.size(); }
};

namespace {

// Pages are heap blocks with a 32-bit size, 16 bytes of it for alignment.
constexpr std::uint64_t kMaxPageBytes = 0xFFFFFFF0ull - 16;
// The largest request whose own page still fits.
constexpr std::uint64_t kMaxRequest = 0xFFFFFF00ull;
// A page must hold one free block of 3 units and its closing unit.
constexpr std::uint64_t kMinPageBytes = 4 * kUnit;

constexpr std::uint64_t roundUp16(std::uint64_t bytes) { return (bytes + 15) & ~std::uint64_t(15); }

class PoolLock {
public:
    explicit PoolLock(BPoolMem& pool) : pool_(pool) { pool_.lock(); }
    ~PoolLock() { pool_.unlock(); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    BPoolMem& pool_;
};

} // namespace

BPoolMem::BPoolMem() = default;

BPoolMem::~BPoolMem() { freePages(); }

BPoolMem::Page* BPoolMem::findPage(const void* address) noexcept
{
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    // Finds the first page that starts above the address, then steps back one. With pages at
    // 0x1000 and 0x9000, address 0x1200 leads to the first; the size test then rejects addresses
    // in the gap behind it.
    auto it = pages_.upper_bound(a);
    if (it == pages_.begin())
        return nullptr;
    --it;
    return a < it->first + it->second->size() ? it->second.get() : nullptr;
}

// The caller must hold the pool's lock. Zero bytes means the configured page size.
bool BPoolMem::addPageLocked(std::uint64_t bytes)
{
    std::uint64_t size = roundUp16(bytes ? bytes : pageSize_);
    size = std::max(size, kMinPageBytes);
    if (size > kMaxPageBytes)
        return false;
    auto page = std::unique_ptr<Page>(new (std::nothrow) Page);
    if (!page || page->memory.alloc(std::uint32_t(size), true) != kHeapOk)
        return false;
    // Without locking enabled this does nothing; a failed lock leaves the
    // page usable and clears "lock works".
    page->memory.lock();
    void* start = page->start();
    try {
        pages_.emplace(reinterpret_cast<std::uintptr_t>(start), std::move(page));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Counted and indexed only after the map owns the page, so a failed insertion leaves no blocks
    // in the tree that point to freed memory.
    pageBytes_ += size;
    tree_.addPage(start, static_cast<std::uint32_t>(size / kUnit));
    return true;
}

void* BPoolMem::alloc(std::uint64_t n)
{
    if (n == 0 || n > kMaxRequest)
        return nullptr;
    // The payload needs 4 extra bytes for the stored size and at least 3 units. For n = 100 this
    // is 119 / 16 = 7 units or 112 bytes; for n = 1 the minimum of 3 applies.
    const auto units = static_cast<std::uint32_t>(std::max<std::uint64_t>(3, (n + 4 + 15) / kUnit));
    void* block = nullptr;
    bool outOfMemory = false;
    bool corrupt = false;
    {
        PoolLock guard(*this);
        // For n = 100 this gives 136, which rounds up to 144 bytes: 7 payload units, the header
        // and the closing unit.
        const std::uint64_t needed = n + 36;
        bool mayTake = true;
        if (pageSize_ < needed) {
            // A page of its own: n + 36 rounded up to 16, which is exactly the
            // block, its header and the closing unit (more for tiny requests
            // whose block is at its minimum of 3 units).
            if (fixed_)
                mayTake = false;
            else if (!addPageLocked(std::uint64_t(units + 2) * kUnit))
                outOfMemory = true;
        } else if (std::uint64_t(tree_.largestFreeUnits()) * kUnit < needed) {
            // A fixed pool never grows here and answers null without an out-of-memory warning.
            if (fixed_)
                mayTake = false;
            else if (!addPageLocked(0))
                outOfMemory = true;
        }
        if (mayTake) {
            // Tried even when adding a page failed, since a block already in the index may still
            // fit.
            block = tree_.allocate(units);
            if (block) {
                auto* bytes = static_cast<unsigned char*>(block);
                const auto stored = static_cast<std::uint32_t>(n);
                // Placed at the end of the actual payload, not the requested one, because the
                // block may have come with spare units; blockSize computes the same position.
                std::memcpy(bytes + std::size_t(BPoolMemBlockTree::payloadUnits(block)) * kUnit - 4, &stored, 4);
                if (Page* page = findPage(block)) {
                    ++page->blockCount;
                    page->bytesInUse += n;
                }
                bytesInUse_ += n;
            }
        }
        corrupt = tree_.takeCorruption();
        if (!block && mayTake && !corrupt)
            outOfMemory = true;
    }
    // Damage takes precedence, and both warnings are posted after the lock is released, so the
    // poster does not run while the pool is held.
    if (corrupt)
        reportMemoryCorruption();
    else if (outOfMemory)
        postWarning(PoolWarning::outOfMemory);
    return block;
}

void* BPoolMem::allocZeroed(std::uint64_t n)
{
    void* block = alloc(n);
    if (block)
        std::memset(block, 0, n);
    return block;
}

std::uint32_t BPoolMem::blockSize(const void* block) noexcept
{
    if (!block)
        return 0;
    std::uint32_t n = 0;
    std::memcpy(&n, static_cast<const unsigned char*>(block) + std::size_t(BPoolMemBlockTree::payloadUnits(block)) * kUnit - 4, 4);
    return n;
}

void BPoolMem::free(void* block)
{
    if (!block)
        return;
    bool corrupt = false;
    {
        PoolLock guard(*this);
        Page* page = findPage(block);
        const auto* end = page ? static_cast<unsigned char*>(page->start()) + page->size() : nullptr;
        if (!page || !BPoolMemBlockTree::blockLiesWithin(block, page->start(), end)) {
            corrupt = true;
        } else {
            // Must be read before the release: merging with the next block enlarges the size in
            // this header and would move the place where the count is looked up.
            const std::uint32_t n = blockSize(block);
            if (!tree_.release(block)) {
                corrupt = true;
            } else {
                --page->blockCount;
                page->bytesInUse -= n;
                bytesInUse_ -= n;
                // A page goes back only if it is empty, the pool may shrink and another page
                // remains. trimPageEnd comes last because it changes the index, and it must
                // succeed before the page's memory is freed.
                if (page->blockCount == 0 && !fixed_ && pages_.size() > 1 &&
                    tree_.lastReleasedUnits() == page->size() / kUnit &&
                    tree_.trimPageEnd(tree_.lastReleasedUnits())) {
                    // Uses the page's size while it still exists, as the erase below destroys it.
                    pageBytes_ -= page->size();
                    pages_.erase(reinterpret_cast<std::uintptr_t>(page->start()));
                }
            }
        }
        corrupt = tree_.takeCorruption() || corrupt;
    }
    if (corrupt)
        reportMemoryCorruption();
}

bool BPoolMem::addPage(std::uint64_t bytes)
{
    bool ok;
    {
        PoolLock guard(*this);
        ok = addPageLocked(bytes);
    }
    if (!ok)
        postWarning(PoolWarning::outOfMemory);
    return ok;
}

bool BPoolMem::reserve(std::uint64_t bytes)
{
    // The new size also applies to pages added later on demand.
    pageSize_ = roundUp16(bytes);
    return addPage(0);
}

// Takes no lock itself: releaseAll already holds it, and the destructor calls this directly. Every
// block handed out earlier becomes invalid.
void BPoolMem::freePages() noexcept
{
    pages_.clear();
    tree_.reset();
    pageBytes_ = 0;
    bytesInUse_ = 0;
}

void BPoolMem::releaseAll()
{
    PoolLock guard(*this);
    freePages();
}

std::uint64_t BPoolMem::pageBytes()
{
    PoolLock guard(*this);
    return pageBytes_;
}

std::uint64_t BPoolMem::bytesInUse()
{
    PoolLock guard(*this);
    return bytesInUse_;
}

std::size_t BPoolMem::pageCount()
{
    PoolLock guard(*this);
    return pages_.size();
}

// ===========================================================================
// Global pools

namespace {

BPoolMem* g_pools[3] = {nullptr, nullptr, nullptr};
constexpr std::uint64_t kGlobalPageSizes[3] = {1048576, 524288, 2097152};

bool createPools()
{
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>;
        pool->setPageSize(kGlobalPageSizes[i]);
        // addPage stands on the left so that it runs even after an earlier pool failed. A pool
        // whose first page failed is still installed, and only the result tells.
        ok = pool->addPage(0) && ok;
        g_pools[i] = pool;
    }
    return ok;
}

} // namespace

bool createGlobalPools()
{
    // Locking is set up first because createPools already tries to lock each page it adds.
    setUpLockedMemory(systemMemoryFacts(), true);
    return createPools();
}

bool createGlobalPools(const MemoryFacts& facts)
{
    setUpLockedMemory(facts, false);
    return createPools();
}

void destroyGlobalPools()
{
    // All pools give up their pages before the first pool object is deleted. The pointers end up
    // null, so a second call does nothing.
    for (BPoolMem* pool : g_pools)
        if (pool)
            pool->releaseAll();
    for (BPoolMem*& pool : g_pools) {
        delete pool;
        pool = nullptr;
    }
}

// These answer null before the pools are created and after they are destroyed.
BPoolMem* globalObjectPool() noexcept { return g_pools[0]; }
BPoolMem* secondGlobalPool() noexcept { return g_pools[1]; }
BPoolMem* globalStringPool() noexcept { return g_pools[2]; }
