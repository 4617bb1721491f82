#include "engine/memory/pool_mem.h"

#include "varave/gp/trace.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// ===========================================================================
// Block index

struct BPoolMemBlockTree::Block {
    std::uint32_t prevWord; // previous block's size in units; bit 31: balance bit B
    std::uint32_t sizeWord; // this block's size in units, 0 for a closing unit; bit 31: balance bit A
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

static_assert(sizeof(Block) <= 3 * kUnit, "a free block of 3 units holds the index's words");

inline std::uint32_t sizeOf(const Block* b) { return b->sizeWord & kMask; }
// A block's previous-size word can be read by a cache's fast path without the
// pool's lock (as the word behind a live block, or the live block's own), so
// the index writes it as an atomic word; everything else of a header is only
// touched under the lock.
inline void storePrev(Block* b, std::uint32_t word)
{
    std::atomic_ref<std::uint32_t>(b->prevWord).store(word, std::memory_order_relaxed);
}
inline std::uint32_t loadPrev(const Block* b)
{
    return std::atomic_ref<std::uint32_t>(const_cast<Block*>(b)->prevWord).load(std::memory_order_relaxed);
}
inline std::uint32_t prevSizeOf(const Block* b) { return b->prevWord & kMask; }
inline void setSize(Block* b, std::uint32_t units) { b->sizeWord = (b->sizeWord & kBit) | units; }
inline void setPrevSize(Block* b, std::uint32_t units) { storePrev(b, (b->prevWord & kBit) | units); }
inline Block* nextOf(Block* b)
{
    return reinterpret_cast<Block*>(reinterpret_cast<unsigned char*>(b) + std::size_t(sizeOf(b)) * kUnit);
}
inline Block* previousOf(Block* b)
{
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
    storePrev(b, b->prevWord & kMask);
}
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
    return a ? -1 : 1;
}
inline void setBalance(Block* b, int balance)
{
    b->sizeWord = (b->sizeWord & kMask) | (balance <= 0 ? kBit : 0);
    storePrev(b, (b->prevWord & kMask) | (balance >= 0 ? kBit : 0));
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
        setBalance(node, even ? -1 : 0);
        setBalance(l, even ? 1 : 0);
        shorter = !even;
        return l;
    }
    Block* lr = l->right;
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
    const int balance = balanceOf(node) + (t < s ? -1 : 1);
    if (balance == 0) {
        setBalance(node, 0);
        taller = false;
    } else if (balance == -1 || balance == 1) {
        setBalance(node, balance);
    } else {
        bool shorter = false;
        node = balance < 0 ? fixLeftHeavy(node, shorter) : fixRightHeavy(node, shorter);
        taller = false;
    }
    return nullptr;
}

// After the left (right) subtree of `node` lost a level.
void leftShrank(Block*& node, bool& shorter)
{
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
    setBalance(block, 0);
    bool taller = false;
    Block* node = insertInto(root_, block, taller);
    if (!node)
        return;
    // Same size as a node: first member of its size list (both bits set).
    block->left = block;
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
    if (node->list) {
        b = node->list;
        unlinkMember(b);
    } else {
        removeSize(sizeOf(node));
    }
    return cutBlock(b, units);
}

BPoolMemBlockTree::Block* BPoolMemBlockTree::cutBlock(Block* b, std::uint32_t units) noexcept
{
    clearBits(b);
    const std::uint32_t s = sizeOf(b);
    if (s > units + 2) {
        auto* rest = reinterpret_cast<Block*>(reinterpret_cast<unsigned char*>(b) + std::size_t(units) * kUnit);
        storePrev(rest, units);
        rest->sizeWord = s - units;
        setSize(b, units);
        setPrevSize(nextOf(rest), s - units);
        designated_ = rest;
    }
    return b;
}

void* BPoolMemBlockTree::allocate(std::uint32_t payloadUnits) noexcept
{
    const std::uint32_t units = payloadUnits + 1;
    if ((root_ && !tagOk(root_)) || (designated_ && !tagOk(designated_))) {
        corrupt_ = true;
        return nullptr;
    }
    // Best fit: the node of exactly that size, else the smallest larger one.
    // The designated block counts as if it were in the tree (the walk
    // over the tree without it finds the same blocks).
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
            best = cur;
            cur = cur->left;
        }
    }
    if (designated_) {
        // Where the designated block is the best fit (no tree block lies
        // between the request and its size), the one block the tree's insert
        // and removal would hand out is the designated block itself, and the
        // tree holds the same blocks after both: it is cut at once. Most
        // requests of a growing pool are served so.
        Block* d = designated_;
        designated_ = nullptr;
        if (sizeOf(d) >= units && (!best || sizeOf(best) >= sizeOf(d)))
            return payloadOf(cutBlock(d, units));
        insertBlock(d);
    }
    if (!best)
        return nullptr;
    return payloadOf(takeBlock(best, units));
}

bool BPoolMemBlockTree::release(void* payload) noexcept
{
    Block* b = headerOf(payload);
    // Check everything the merge will trust before changing anything.
    if (hasFreeBits(b) || b == designated_ || !tagOk(b)) {
        corrupt_ = true;
        return false;
    }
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
        clearBits(previous);
        const std::uint32_t joined = sizeOf(previous) + sizeOf(b);
        setSize(previous, joined);
        setPrevSize(nextOf(previous), joined);
        merged = previous;
    }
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
        lastReleasedUnits_ = sizeOf(merged) + (prevSizeOf(merged) == 0 ? 1 : 0);
        lastReleasedFollower_ = follower;
    } else {
        lastReleasedUnits_ = 0;
        lastReleasedFollower_ = nullptr;
    }
    if (designated_)
        insertBlock(designated_);
    designated_ = merged;
    return true;
}

void BPoolMemBlockTree::addPage(void* start, std::uint32_t units) noexcept
{
    auto* first = static_cast<Block*>(start);
    storePrev(first, 0);
    first->sizeWord = units - 1;
    auto* closing = nextOf(first);
    storePrev(closing, units - 1);
    closing->sizeWord = 0;
    insertBlock(first);
}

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
        designated_ = nullptr;
    } else if (units == d && p != 0) {
        b->sizeWord = 0;
        storePrev(b, p);
        designated_ = nullptr;
    } else if (d >= 3 && d - 3 >= units) {
        setSize(b, d - units);
        Block* closing = nextOf(b);
        storePrev(closing, d - units);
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
    if (p < lo + kUnit || p >= hi || (p - lo) % kUnit != 0)
        return false;
    const Block* block = headerOf(payload);
    const std::uint64_t units = sizeOf(block);
    const std::uint64_t header = p - kUnit;
    return units != 0 && units <= (hi - header) / kUnit - 1 && (loadPrev(block) & kMask) <= (header - lo) / kUnit;
}

bool BPoolMemBlockTree::takeCorruption() noexcept
{
    const bool found = corrupt_;
    corrupt_ = false;
    return found;
}

void BPoolMemBlockTree::reset() noexcept
{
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
    if (g_posted[static_cast<int>(warning)].exchange(true))
        return;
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

// A page owns its block, taken from the heap with 16-byte alignment. Its
// count covers every block the index handed out of it, cached ones included.
struct BPoolMem::Page {
    BHeapMemAligned memory;
    std::uint32_t blockCount = 0;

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
// What the index writes into a free block's payload (its tree and list
// links), rounded up: a block from a page no block has held has zeros
// after them.
constexpr std::uint64_t kFreshLinkBytes = 64;

// Blocks of 4 to 129 units (requests of up to 2,044 bytes) are cached, up to
// kCacheDepth of each size and kCacheBytes in all per cache.
constexpr std::uint32_t kFirstCachedUnits = 4;
constexpr std::uint32_t kCachedSizes = 126;
constexpr std::uint32_t kCacheDepth = 16;
constexpr std::uint64_t kCacheBytes = 512 * 1024;

// The header's spare word: the block's state in the upper half, its size in
// units (as the size field held it when the state was set) in the lower.
constexpr std::uint64_t kStampLive = 0x4C495645ull << 32;   // handed out
constexpr std::uint64_t kStampCached = 0x43414348ull << 32; // in a cache
constexpr std::uint64_t kStampFree = 0x46524545ull << 32;   // given back to the index

constexpr std::uint64_t roundUp16(std::uint64_t bytes) { return (bytes + 15) & ~std::uint64_t(15); }

inline std::uint64_t loadStamp(const Block* b)
{
    return std::atomic_ref<std::uint64_t>(const_cast<Block*>(b)->unused).load(std::memory_order_relaxed);
}
inline void storeStamp(Block* b, std::uint64_t state)
{
    std::atomic_ref<std::uint64_t>(b->unused).store(state | sizeOf(b), std::memory_order_relaxed);
}
// The block's size field agrees with its stamp, and the block behind it
// repeats the size: the checks of a header that can be made without the
// pool's lock (only previous-size words change under it, and are read
// atomically).
inline bool stampedAs(const Block* b, std::uint64_t state)
{
    const std::uint32_t units = b->sizeWord;
    if (units == 0 || (units & kBit) != 0 || loadStamp(b) != (state | units))
        return false;
    const auto* next = reinterpret_cast<const Block*>(reinterpret_cast<const unsigned char*>(b) + std::size_t(units) * kUnit);
    return (loadPrev(next) & kMask) == units;
}

inline void storeRequest(void* block, std::uint64_t n)
{
    const auto stored = static_cast<std::uint32_t>(n);
    std::memcpy(static_cast<unsigned char*>(block) + std::size_t(BPoolMemBlockTree::payloadUnits(block)) * kUnit - 4,
                &stored, 4);
}

class PoolLock {
public:
    explicit PoolLock(BPoolMem& pool) : pool_(pool) { pool_.lock(); }
    ~PoolLock() { pool_.unlock(); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    BPoolMem& pool_;
};

inline void cpuPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Threads take cache slots in turn, once for all pools.
std::atomic<std::uint32_t> g_nextCacheTicket{0};
thread_local std::uint32_t t_cacheTicket = 0; // 0: none yet

} // namespace

struct BPoolMem::Cache {
    BSpinLock lock;
    std::uint8_t counts[kCachedSizes] = {};
    Block* lastFreed = nullptr;   // tag-checked by every request, as the index checks its latest free block
    std::uintptr_t hintStart = 0; // the page found last, [hintStart, hintEnd)
    std::uintptr_t hintEnd = 0;
    Page* hintPage = nullptr;
    std::uint64_t userBytes = 0;  // bytes handed out minus bytes taken back here (mod 2^64)
    std::uint64_t cachedBytes = 0;
    Block* blocks[kCachedSizes][kCacheDepth] = {};
};

class BPoolMem::CacheLock {
public:
    CacheLock(BPoolMem& pool, Cache& cache) noexcept : cache_(pool.lockedCaches_ ? &cache : nullptr)
    {
        if (cache_)
            cache_->lock.lock();
    }
    ~CacheLock()
    {
        if (cache_)
            cache_->lock.unlock();
    }
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;

private:
    Cache* cache_;
};

BPoolMem::BPoolMem(unsigned caches, bool lockedCaches)
    : caches_(new Cache[std::max(1u, caches)]), cacheCount_(std::max(1u, caches)), lockedCaches_(lockedCaches)
{
}

BPoolMem::~BPoolMem() { freePages(); }

void BPoolMemInstance<PMThreadSync::LikelyConcurrent>::lock()
{
    for (int spin = 0; spin < 100; ++spin) {
        if (mutex_.try_lock())
            return;
        cpuPause();
    }
    mutex_.lock();
}

BPoolMem::Cache& BPoolMem::myCache() noexcept
{
    if (cacheCount_ == 1)
        return caches_[0];
    if (t_cacheTicket == 0)
        t_cacheTicket = g_nextCacheTicket.fetch_add(1, std::memory_order_relaxed) + 1;
    return caches_[(t_cacheTicket - 1) % cacheCount_];
}

void BPoolMem::lockAllCaches() noexcept
{
    if (!lockedCaches_)
        return;
    for (unsigned i = 0; i < cacheCount_; ++i)
        caches_[i].lock.lock();
}

void BPoolMem::unlockAllCaches() noexcept
{
    if (!lockedCaches_)
        return;
    for (unsigned i = cacheCount_; i-- > 0;)
        caches_[i].lock.unlock();
}

BPoolMem::Page* BPoolMem::findPage(const void* address) noexcept
{
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    auto it = pages_.upper_bound(a);
    if (it == pages_.begin())
        return nullptr;
    --it;
    return a < it->first + it->second->size() ? it->second.get() : nullptr;
}

bool BPoolMem::addPageLocked(std::uint64_t bytes, unsigned char** pageStart)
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
    // The caches look pages up under their own locks only.
    lockAllCaches();
    bool added = true;
    try {
        pages_.emplace(reinterpret_cast<std::uintptr_t>(start), std::move(page));
    } catch (const std::bad_alloc&) {
        added = false;
    }
    unlockAllCaches();
    if (!added)
        return false;
    pageBytes_ += size;
    tree_.addPage(start, static_cast<std::uint32_t>(size / kUnit));
    if (pageStart)
        *pageStart = static_cast<unsigned char*>(start);
    return true;
}

bool BPoolMem::lastFreedSound(Cache& cache) noexcept
{
    if (!cache.lastFreed || stampedAs(cache.lastFreed, kStampCached))
        return true;
    cache.lastFreed = nullptr;
    return false;
}

void* BPoolMem::allocCached(Cache& cache, std::uint32_t units, std::uint64_t n, bool& corrupt) noexcept
{
    const std::uint32_t size = units + 1;
    if (size < kFirstCachedUnits || size >= kFirstCachedUnits + kCachedSizes)
        return nullptr;
    std::uint8_t& count = cache.counts[size - kFirstCachedUnits];
    if (count == 0)
        return nullptr;
    Block* b = cache.blocks[size - kFirstCachedUnits][--count];
    cache.cachedBytes -= std::uint64_t(size) * kUnit;
    if (b == cache.lastFreed)
        cache.lastFreed = nullptr;
    if (!stampedAs(b, kStampCached) || sizeOf(b) != size) {
        // A damaged block stays out of use.
        corrupt = true;
        return nullptr;
    }
    storeStamp(b, kStampLive);
    void* block = payloadOf(b);
    storeRequest(block, n);
    cache.userBytes += n;
    return block;
}

bool BPoolMem::freeCached(Cache& cache, void* block) noexcept
{
    const auto a = reinterpret_cast<std::uintptr_t>(block);
    if (a < cache.hintStart || a >= cache.hintEnd) {
        Page* page = findPage(block);
        if (!page)
            return false;
        cache.hintPage = page;
        cache.hintStart = reinterpret_cast<std::uintptr_t>(page->start());
        cache.hintEnd = cache.hintStart + page->size();
    }
    const auto* end = reinterpret_cast<const unsigned char*>(cache.hintEnd);
    if (!BPoolMemBlockTree::blockLiesWithin(block, reinterpret_cast<const void*>(cache.hintStart), end))
        return false;
    Block* b = headerOf(block);
    const std::uint32_t size = b->sizeWord;
    if (size < kFirstCachedUnits || size >= kFirstCachedUnits + kCachedSizes || !stampedAs(b, kStampLive))
        return false;
    std::uint8_t& count = cache.counts[size - kFirstCachedUnits];
    const std::uint64_t bytes = std::uint64_t(size) * kUnit;
    if (count == kCacheDepth || cache.cachedBytes + bytes > kCacheBytes)
        return false;
    cache.userBytes -= BPoolMem::blockSize(block);
    storeStamp(b, kStampCached);
    cache.blocks[size - kFirstCachedUnits][count++] = b;
    cache.cachedBytes += bytes;
    cache.lastFreed = b;
    return true;
}

void* BPoolMem::alloc(std::uint64_t n) { return allocate(n, nullptr); }

void* BPoolMem::allocate(std::uint64_t n, bool* fresh)
{
    if (fresh)
        *fresh = false;
    if (n == 0 || n > kMaxRequest)
        return nullptr;
    const auto units = static_cast<std::uint32_t>(std::max<std::uint64_t>(3, (n + 4 + 15) / kUnit));
    const std::uint64_t needed = n + 36;
    Cache& cache = myCache();
    bool corrupt = false;
    {
        CacheLock guard(*this, cache);
        if (!lastFreedSound(cache))
            corrupt = true;
        else if (pageSize_ >= needed)
            if (void* block = allocCached(cache, units, n, corrupt))
                return block;
    }
    if (corrupt) {
        reportMemoryCorruption();
        return nullptr;
    }

    void* block = nullptr;
    bool outOfMemory = false;
    bool flushDamage = false;
    // The page added for this request, if one was.
    unsigned char* added = nullptr;
    {
        PoolLock guard(*this);
        bool mayTake = true;
        if (pageSize_ < needed) {
            // A page of its own: n + 36 rounded up to 16, which is exactly the
            // block, its header and the closing unit (more for tiny requests
            // whose block is at its minimum of 3 units).
            if (fixed_)
                mayTake = false;
            else if (!addPageLocked(std::uint64_t(units + 2) * kUnit, &added))
                outOfMemory = true;
        } else {
            bool roomy = std::uint64_t(tree_.largestFreeUnits()) * kUnit >= needed;
            if (!roomy) {
                // The cached blocks may be what the request needs.
                flushDamage = flushCachesLocked();
                roomy = std::uint64_t(tree_.largestFreeUnits()) * kUnit >= needed;
            }
            if (!roomy) {
                if (fixed_)
                    mayTake = false;
                else if (!addPageLocked(0, &added))
                    outOfMemory = true;
            }
        }
        if (mayTake) {
            block = tree_.allocate(units);
            if (block) {
                storeStamp(headerOf(block), kStampLive);
                storeRequest(block, n);
                if (Page* page = findPage(block)) {
                    ++page->blockCount;
                    if (fresh && added && static_cast<unsigned char*>(page->start()) == added)
                        *fresh = true;
                }
                bytesInUse_ += n;
            }
        }
        corrupt = tree_.takeCorruption();
        if (!block && mayTake && !corrupt)
            outOfMemory = true;
        corrupt = corrupt || flushDamage;
    }
    if (corrupt)
        reportMemoryCorruption();
    else if (outOfMemory)
        postWarning(PoolWarning::outOfMemory);
    return block;
}

void* BPoolMem::allocZeroed(std::uint64_t n)
{
    bool fresh = false;
    void* block = allocate(n, &fresh);
    if (!block)
        return nullptr;
    // A block of a page made for it holds zeros but for the index's links
    // at its start (a free block's payload); reading the rest to see so
    // would bring its pages in.
    if (fresh)
        std::memset(block, 0, std::size_t(std::min<std::uint64_t>(n, kFreshLinkBytes)));
    else
        zeroFill(block, std::size_t(n));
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

void BPoolMem::releaseLocked(Page* page, void* block, bool& corrupt) noexcept
{
    Block* b = headerOf(block);
    const std::uint64_t stamp = loadStamp(b);
    // Stamped free first: a later release of the same pointer must be
    // refused even where the block was merged into a neighbour.
    storeStamp(b, kStampFree);
    if (!tree_.release(block)) {
        std::atomic_ref<std::uint64_t>(b->unused).store(stamp, std::memory_order_relaxed);
        corrupt = true;
        return;
    }
    --page->blockCount;
    if (page->blockCount == 0 && !fixed_ && pages_.size() > 1 && tree_.lastReleasedUnits() == page->size() / kUnit &&
        tree_.trimPageEnd(tree_.lastReleasedUnits())) {
        pageBytes_ -= page->size();
        lockAllCaches();
        for (unsigned i = 0; i < cacheCount_; ++i) {
            if (caches_[i].hintPage == page) {
                caches_[i].hintPage = nullptr;
                caches_[i].hintStart = caches_[i].hintEnd = 0;
            }
        }
        pages_.erase(reinterpret_cast<std::uintptr_t>(page->start()));
        unlockAllCaches();
    }
}

bool BPoolMem::flushCachesLocked() noexcept
{
    bool damaged = false;
    Block* taken[kCachedSizes * kCacheDepth];
    for (unsigned i = 0; i < cacheCount_; ++i) {
        Cache& cache = caches_[i];
        std::size_t count = 0;
        {
            CacheLock guard(*this, cache);
            for (std::uint32_t k = 0; k < kCachedSizes; ++k) {
                for (std::uint8_t j = 0; j < cache.counts[k]; ++j)
                    taken[count++] = cache.blocks[k][j];
                cache.counts[k] = 0;
            }
            cache.cachedBytes = 0;
            cache.lastFreed = nullptr;
        }
        for (std::size_t j = 0; j < count; ++j) {
            Block* b = taken[j];
            Page* page = findPage(b);
            bool corrupt = false;
            if (!page || !stampedAs(b, kStampCached))
                corrupt = true;
            else
                releaseLocked(page, payloadOf(b), corrupt);
            damaged = damaged || corrupt;
        }
    }
    return damaged;
}

void BPoolMem::free(void* block)
{
    if (!block)
        return;
    if (reinterpret_cast<std::uintptr_t>(block) % kUnit == 0) {
        Cache& cache = myCache();
        CacheLock guard(*this, cache);
        if (freeCached(cache, block))
            return;
    }
    bool corrupt = false;
    {
        PoolLock guard(*this);
        Page* page = findPage(block);
        const auto* end = page ? static_cast<unsigned char*>(page->start()) + page->size() : nullptr;
        if (!page || !BPoolMemBlockTree::blockLiesWithin(block, page->start(), end) ||
            !stampedAs(headerOf(block), kStampLive)) {
            // Not a block of this pool, a block given back already (cached
            // or in the index), or a header that was overwritten.
            corrupt = true;
        } else {
            const std::uint32_t n = blockSize(block);
            releaseLocked(page, block, corrupt);
            if (!corrupt)
                bytesInUse_ -= n;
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
    pageSize_ = roundUp16(bytes);
    return addPage(0);
}

void BPoolMem::freePages() noexcept
{
    lockAllCaches();
    for (unsigned i = 0; i < cacheCount_; ++i) {
        Cache& cache = caches_[i];
        std::fill(std::begin(cache.counts), std::end(cache.counts), std::uint8_t(0));
        cache.lastFreed = nullptr;
        cache.hintPage = nullptr;
        cache.hintStart = cache.hintEnd = 0;
        cache.userBytes = 0;
        cache.cachedBytes = 0;
    }
    pages_.clear();
    unlockAllCaches();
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
    bool corrupt;
    std::uint64_t bytes;
    {
        PoolLock guard(*this);
        corrupt = flushCachesLocked();
        corrupt = tree_.takeCorruption() || corrupt;
        bytes = pageBytes_;
    }
    if (corrupt)
        reportMemoryCorruption();
    return bytes;
}

std::uint64_t BPoolMem::bytesInUse()
{
    PoolLock guard(*this);
    std::uint64_t bytes = bytesInUse_;
    for (unsigned i = 0; i < cacheCount_; ++i) {
        CacheLock cacheGuard(*this, caches_[i]);
        bytes += caches_[i].userBytes;
    }
    return bytes;
}

std::size_t BPoolMem::pageCount()
{
    bool corrupt;
    std::size_t count;
    {
        PoolLock guard(*this);
        corrupt = flushCachesLocked();
        corrupt = tree_.takeCorruption() || corrupt;
        count = pages_.size();
    }
    if (corrupt)
        reportMemoryCorruption();
    return count;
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
        ok = pool->addPage(0) && ok;
        g_pools[i] = pool;
    }
    return ok;
}

} // namespace

bool createGlobalPools()
{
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
    for (BPoolMem* pool : g_pools)
        if (pool)
            pool->releaseAll();
    for (BPoolMem*& pool : g_pools) {
        delete pool;
        pool = nullptr;
    }
}

BPoolMem* globalObjectPool() noexcept { return g_pools[0]; }
BPoolMem* secondGlobalPool() noexcept { return g_pools[1]; }
BPoolMem* globalStringPool() noexcept { return g_pools[2]; }
