#pragma once
// Regions: areas of the plane made of axis-aligned rectangles, kept as a
// banded rectangle list (bands of equal top and bottom from top to bottom,
// rectangles left to right inside a band, none of one band overlapping or
// touching). The GUI toolkit collects its dirty areas in them.
//
// A region is one of: empty (no nodes, all bounds 0); rectangle form
// (non-empty bounds and at most one node: the region is its bounds); list
// form (nodes in bands, bounds the smallest rectangle holding them).
//
// Threads: a region belongs to one thread at a time. Its nodes come from the
// region node pool (block_allocator.h), which must be set up first
// (initRegionNodePool); taking a node without it throws std::bad_alloc.

#include <cstdint>

namespace QV::GP {

// left, top, right, bottom; right and bottom exclusive.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool isEmpty() const noexcept { return left >= right || top >= bottom; }
    // Computed wide and held to the 32-bit range: edges that come from a
    // stored form may lie further apart than an int spans.
    int32_t width() const noexcept { return span(left, right); }
    int32_t height() const noexcept { return span(top, bottom); }
    static int32_t span(int32_t from, int32_t to) noexcept
    {
        const int64_t d = int64_t(to) - from;
        return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : int32_t(d);
    }
    // True when `r` lies inside this rectangle.
    bool contains(const Rect& r) const noexcept
    {
        return left <= r.left && top <= r.top && right >= r.right && bottom >= r.bottom;
    }
    bool overlaps(const Rect& r) const noexcept
    {
        return left < r.right && r.left < right && top < r.bottom && r.top < bottom;
    }
    // This rectangle becomes its intersection with `r` when both are
    // non-empty and overlap, else all zero.
    void intersect(const Rect& r) noexcept;
    // Nothing when `r` is empty; this rectangle becomes `r` when it is empty,
    // else the smallest rectangle holding both.
    void unite(const Rect& r) noexcept;

    bool operator==(const Rect&) const = default;
};

class Region {
public:
    struct Node {
        Node* prev;
        Node* next;
        Rect rect;
    };
    static_assert(sizeof(Node) == 32);

    // Answers of rectIn.
    enum : int32_t { kInside = 0, kOutside = 1, kPartly = 2 };

    Region() noexcept = default;
    ~Region() { clear(); }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    // This region becomes a ∪ b, a ∩ b or a − b. Either operand may be this
    // region itself.
    void unite(const Region& a, const Region& b);
    void intersect(const Region& a, const Region& b);
    void subtract(const Region& a, const Region& b);
    // Adds a rectangle in place.
    void uniteRect(const Rect& r);
    // Makes `destination` equal to this region, reusing its nodes.
    void copyTo(Region& destination) const;
    void offset(int32_t dx, int32_t dy) noexcept;
    // kInside when `r` lies wholly inside, kOutside when wholly outside (or
    // either is empty), kPartly otherwise.
    int32_t rectIn(const Rect& r) const noexcept;
    // Frees the nodes; the bounds become `r`, or all zero when it is empty.
    void setRect(const Rect& r) noexcept;
    // Bounds zero, nodes freed.
    void clear() noexcept;
    // Gives every node back to the pool, one at a time from the first; the
    // count becomes 0 and the bounds stay (the region is then its bounds).
    void removeRects() noexcept;
    // This region becomes its intersection with `r`; an empty `r` empties it.
    void intersectRect(const Rect& r);
    // Recomputes the bounds from the nodes; without nodes, keeps non-empty
    // bounds and zeroes empty ones.
    void setExtents() noexcept;

    bool isEmpty() const noexcept { return !first_ && bounds_.isEmpty(); }
    bool isRectangleForm() const noexcept { return first_ == last_ && !bounds_.isEmpty(); }
    const Rect& bounds() const noexcept { return bounds_; }
    int32_t nodeCount() const noexcept { return count_; }
    // The first rectangle node, or null when there is none (an empty region,
    // or the rectangle form without a node).
    const Node* firstNode() const noexcept { return first_; }

private:
    struct Walk;
    using OverlapOp = void (*)(Region& out, const Node* a, const Node* aEnd, const Node* b, const Node* bEnd,
                               int32_t top, int32_t bottom);
    static void regionOp(Region& out, const Region& a, const Region& b, OverlapOp op, bool keepA, bool keepB);
    static void unionBands(Region&, const Node*, const Node*, const Node*, const Node*, int32_t, int32_t);
    static void intersectBands(Region&, const Node*, const Node*, const Node*, const Node*, int32_t, int32_t);
    static void subtractBands(Region&, const Node*, const Node*, const Node*, const Node*, int32_t, int32_t);
    // Runs a band walk into this region, through a temporary when it is an
    // operand.
    void runOp(const Region& a, const Region& b, OverlapOp op, bool keepA, bool keepB);
    void takeOver(Region& other) noexcept;

    Node* append(const Rect& r);
    Node* insertBefore(Node* position, const Rect& r);
    void removeNode(Node* n) noexcept;
    Node* coalesce(Node* previousBand, Node* newBand) noexcept;

    Node* first_ = nullptr;
    Node* last_ = nullptr;
    int32_t count_ = 0;
    Rect bounds_;
};

} // namespace QV::GP
