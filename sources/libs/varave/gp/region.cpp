/*
 * Computes unions, intersections and differences of areas by walking two sorted band lists from
 * top to bottom in step. The set operations first settle what the bounds alone can decide and
 * otherwise go through runOp, where regionOp cuts both operands into common horizontal strips and
 * one of the three band functions works out each strip's spans. Finished strips are coalesced with
 * the band above, and setExtents then derives the bounds. uniteRect instead edits the list where
 * it stands. The node helpers leave bounds_ alone, so whoever adds or removes nodes must bring the
 * bounds up to date.
 */
#include "varave/gp/region.h"

#include "varave/gp/block_allocator.h"

#include <algorithm>

namespace QV::GP {

void Rect::intersect(const Rect& r) noexcept
{
    // The overlap test is strict, so rectangles that merely share an edge also give the all-zero
    // result.
    if (isEmpty() || r.isEmpty() || !overlaps(r)) {
        *this = Rect{};
        return;
    }
    left = std::max(left, r.left);
    top = std::max(top, r.top);
    right = std::min(right, r.right);
    bottom = std::min(bottom, r.bottom);
}

void Rect::unite(const Rect& r) noexcept
{
    if (r.isEmpty())
        return;
    if (isEmpty()) {
        *this = r;
        return;
    }
    left = std::min(left, r.left);
    top = std::min(top, r.top);
    right = std::max(right, r.right);
    bottom = std::max(bottom, r.bottom);
}

namespace {

// The first node after the band that starts at `n`.
template <class N>
N* bandEnd(N* n) noexcept
{
    // The top is copied because n moves on. A band is recognised only by its shared top, so n must
    // not be null and neighbouring bands must differ in top.
    const int32_t top = n->rect.top;
    do
        n = n->next;
    while (n && n->rect.top == top);
    return n;
}

// True when the bands [p, pEnd) and [q, qEnd) have the same spans, pair by
// pair.
template <class N>
bool sameSpans(const N* p, const N* pEnd, const N* q, const N* qEnd) noexcept
{
    for (; p != pEnd && q != qEnd; p = p->next, q = q->next) {
        if (p->rect.left != q->rect.left || p->rect.right != q->rect.right)
            return false;
    }
    // Both bands must run out together; a band that is only a prefix of the other does not match.
    return p == pEnd && q == qEnd;
}

} // namespace

// ---------------------------------------------------------------------------
// Node list

Region::Node* Region::insertBefore(Node* position, const Rect& r)
{
    // The node is taken before any link changes, so an exception from the pool leaves the list as
    // it was. A null position means the end of the list.
    auto* n = static_cast<Node*>(allocateRegionNode());
    n->rect = r;
    n->next = position;
    n->prev = position ? position->prev : last_;
    (n->prev ? n->prev->next : first_) = n;
    (position ? position->prev : last_) = n;
    ++count_;
    return n;
}

Region::Node* Region::append(const Rect& r) { return insertBefore(nullptr, r); }

void Region::removeNode(Node* n) noexcept
{
    (n->prev ? n->prev->next : first_) = n->next;
    (n->next ? n->next->prev : last_) = n->prev;
    --count_;
    freeRegionNode(n);
}

void Region::clear() noexcept
{
    for (Node* n = first_; n;) {
        // The link is read first because the node must not be touched once it is back in the pool.
        Node* next = n->next;
        freeRegionNode(n);
        n = next;
    }
    first_ = last_ = nullptr;
    count_ = 0;
    bounds_ = Rect{};
}

void Region::removeRects() noexcept
{
    while (first_)
        removeNode(first_);
    count_ = 0;
}

void Region::intersectRect(const Rect& r)
{
    Region rectangle;
    // The temporary holds only bounds and no node, so it takes nothing from the pool.
    rectangle.setRect(r);
    intersect(*this, rectangle);
}

void Region::setRect(const Rect& r) noexcept
{
    // This zeroes bounds_ before r is read, so r must not refer to this region's own bounds.
    clear();
    if (!r.isEmpty())
        bounds_ = r;
}

void Region::setExtents() noexcept
{
    if (!first_) {
        // An inverted or zero-sized rectangle is brought to the single all-zero form of an empty
        // region.
        if (bounds_.isEmpty())
            bounds_ = Rect{};
        return;
    }
    Rect b = first_->rect;
    // Band order fixes only the vertical extremes; the leftmost and rightmost edges may sit in any
    // band, hence the full scan.
    for (const Node* n = first_->next; n; n = n->next) {
        b.left = std::min(b.left, n->rect.left);
        b.top = std::min(b.top, n->rect.top);
        b.right = std::max(b.right, n->rect.right);
        b.bottom = std::max(b.bottom, n->rect.bottom);
    }
    bounds_ = b;
}

void Region::takeOver(Region& other) noexcept
{
    // A result of a single rectangle is reduced to bounds without a node, and its node goes back
    // to the pool.
    if (other.isRectangleForm()) {
        setRect(other.bounds_);
        other.clear();
        return;
    }
    clear();
    first_ = other.first_;
    last_ = other.last_;
    count_ = other.count_;
    bounds_ = other.bounds_;
    // The nodes now belong to this region; other has to forget them, or its destructor would free
    // them a second time.
    other.first_ = other.last_ = nullptr;
    other.count_ = 0;
    other.bounds_ = Rect{};
}

void Region::copyTo(Region& destination) const
{
    if (&destination == this)
        return;
    if (isRectangleForm()) {
        destination.setRect(bounds_);
        return;
    }
    // Existing nodes are overwritten first, new ones are appended only when those run out, and
    // surplus ones are removed below. An empty source therefore strips the destination of all its
    // nodes.
    Node* d = destination.first_;
    for (const Node* s = first_; s; s = s->next) {
        if (d) {
            d->rect = s->rect;
            d = d->next;
        } else {
            destination.append(s->rect);
        }
    }
    while (d) {
        Node* next = d->next;
        destination.removeNode(d);
        d = next;
    }
    destination.bounds_ = bounds_;
}

void Region::offset(int32_t dx, int32_t dy) noexcept
{
    if (isEmpty())
        return;
    // Every edge moves by the same amount, so band order and gaps stay as they are and nothing has
    // to be merged again.
    auto move = [dx, dy](Rect& r) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    };
    move(bounds_);
    for (Node* n = first_; n; n = n->next)
        move(n->rect);
}

// ---------------------------------------------------------------------------
// Band walk

// Merges the band starting at `newBand` (which ends the list) into the band
// starting at `previousBand` when it continues it exactly below; answers the
// band that is now the previous one.
Region::Node* Region::coalesce(Node* previousBand, Node* newBand) noexcept
{
    if (!previousBand)
        return newBand;
    const Rect& pr = previousBand->rect;
    // Bands with a gap between them stay apart even when their spans match.
    if (newBand->rect.top != pr.bottom)
        return newBand;
    // The previous band is read up to newBand and the new one up to the list's end, so the two
    // must be neighbours and newBand's band must be the last.
    if (!sameSpans<Node>(previousBand, newBand, newBand, nullptr))
        return newBand;
    // For example, a band from 0 to 10 followed by one from 10 to 20 with the same spans becomes
    // one band from 0 to 20, and the lower nodes are freed.
    const int32_t bottom = newBand->rect.bottom;
    for (Node* n = previousBand; n != newBand; n = n->next)
        n->rect.bottom = bottom;
    while (newBand) {
        Node* next = newBand->next;
        removeNode(newBand);
        newBand = next;
    }
    return previousBand;
}

void Region::unionBands(Region& out, const Node* a, const Node* aEnd, const Node* b, const Node* bEnd, int32_t top,
                        int32_t bottom)
{
    // One pending span is held back until a gap shows that it is complete. With a = 0..5, 10..15
    // and b = 5..10, the spans arrive as 0..5, 5..10, 10..15; each touches the pending one, so a
    // single 0..15 is appended.
    bool have = false;
    int32_t left = 0, right = 0;
    while (a != aEnd || b != bEnd) {
        const Node* r;
        if (b == bEnd || (a != aEnd && a->rect.left < b->rect.left)) {
            r = a;
            a = a->next;
        } else {
            r = b;
            b = b->next;
        }
        if (!have) {
            left = r->rect.left;
            right = r->rect.right;
            have = true;
        } else if (r->rect.left <= right) {
            right = std::max(right, r->rect.right); // overlapping or touching: one rectangle
        } else {
            out.append({left, top, right, bottom});
            left = r->rect.left;
            right = r->rect.right;
        }
    }
    if (have)
        out.append({left, top, right, bottom});
}

void Region::intersectBands(Region& out, const Node* a, const Node* aEnd, const Node* b, const Node* bEnd,
                            int32_t top, int32_t bottom)
{
    while (a != aEnd && b != bEnd) {
        const int32_t left = std::max(a->rect.left, b->rect.left);
        const int32_t right = std::min(a->rect.right, b->rect.right);
        if (left < right)
            out.append({left, top, right, bottom});
        // The rectangle that ends first can meet nothing further, while the other may still
        // overlap its neighbour. With a = 0..10 and b = 5..20, 5..10 is appended and only a
        // advances; when both end at the same edge, both advance.
        const bool advanceA = a->rect.right == right;
        if (b->rect.right == right)
            b = b->next;
        if (advanceA)
            a = a->next;
    }
}

void Region::subtractBands(Region& out, const Node* a, const Node* aEnd, const Node* b, const Node* bEnd,
                           int32_t top, int32_t bottom)
{
    // x is the left edge of what is still undecided in a's current rectangle, so a must hold at
    // least one. Taking b = 5..10 from a = 0..20 appends 0..5 and moves x to 10; b is then used up
    // and the last loop appends 10..20.
    int32_t x = a->rect.left;
    auto nextA = [&] {
        a = a->next;
        if (a != aEnd)
            x = a->rect.left;
    };
    while (a != aEnd && b != bEnd) {
        if (b->rect.right <= x) {
            b = b->next; // ends before x
        } else if (b->rect.left <= x) {
            x = b->rect.right; // covers x
            // When b reaches the end of a's rectangle, b is kept, as it may also cover the start
            // of the next one.
            if (x >= a->rect.right)
                nextA();
            else
                b = b->next;
        } else if (b->rect.left < a->rect.right) {
            out.append({x, top, b->rect.left, bottom});
            x = b->rect.right;
            if (x >= a->rect.right)
                nextA();
            else
                b = b->next;
        } else {
            if (x < a->rect.right)
                out.append({x, top, a->rect.right, bottom});
            nextA();
        }
    }
    while (a != aEnd) {
        if (x < a->rect.right)
            out.append({x, top, a->rect.right, bottom});
        nextA();
    }
}

void Region::regionOp(Region& out, const Region& ra, const Region& rb, OverlapOp op, bool keepA, bool keepB)
{
    // A region in rectangle form takes part as one rectangle, its bounds.
    Node singleA{nullptr, nullptr, ra.bounds_};
    Node singleB{nullptr, nullptr, rb.bounds_};
    const Node* a = ra.isRectangleForm() ? &singleA : ra.first_;
    const Node* b = rb.isRectangleForm() ? &singleB : rb.first_;
    // An empty operand yields nothing at all, even with keepA or keepB set, so the set operations
    // must deal with empty operands before they get here.
    if (!a || !b)
        return;

    Node* previousBand = nullptr;
    // Appends the band [n, end) between top and bottom and coalesces it.
    auto appendBand = [&](const Node* n, const Node* end, int32_t top, int32_t bottom) {
        Node* start = nullptr;
        for (; n != end; n = n->next) {
            Node* added = out.append({n->rect.left, top, n->rect.right, bottom});
            if (!start)
                start = added;
        }
        if (start)
            previousBand = out.coalesce(previousBand, start);
    };

    // ybot is the bottom of the last strip handled; whatever lies above it in either operand is
    // done. Take a from 0 to 10 and b from 5 to 20 in a union: a alone gives 0..5, both give
    // 5..10, and the rest of b gives 10..20.
    int32_t ybot = std::min(a->rect.top, b->rect.top);
    while (a && b) {
        const Node* aEnd = bandEnd(a);
        const Node* bEnd = bandEnd(b);
        const Rect& ar = a->rect;
        const Rect& br = b->rect;
        int32_t ytop;
        if (ar.top < br.top) {
            if (keepA) {
                // A band that was partly used in an earlier round contributes only what lies below
                // ybot.
                const int32_t top = std::max(ar.top, ybot);
                const int32_t bottom = std::min(ar.bottom, br.top);
                if (top < bottom)
                    appendBand(a, aEnd, top, bottom);
            }
            ytop = br.top;
        } else if (br.top < ar.top) {
            if (keepB) {
                const int32_t top = std::max(br.top, ybot);
                const int32_t bottom = std::min(br.bottom, ar.top);
                if (top < bottom)
                    appendBand(b, bEnd, top, bottom);
            }
            ytop = ar.top;
        } else {
            ytop = ar.top;
        }
        ybot = std::min(ar.bottom, br.bottom);
        if (ytop < ybot) {
            // The band function may append nothing, so the old last node is remembered; its
            // successor, if there is one, starts the new band.
            Node* before = out.last_;
            op(out, a, aEnd, b, bEnd, ytop, ybot);
            Node* start = before ? before->next : out.first_;
            if (start)
                previousBand = out.coalesce(previousBand, start);
        }
        // A band is left behind only when the strip reached its bottom. The taller one stays, and
        // its remainder is taken up from ybot in the next round.
        const bool aDone = ar.bottom == ybot;
        if (br.bottom == ybot)
            b = bEnd;
        if (aDone)
            a = aEnd;
    }

    // What is left of one operand after the other ran out.
    auto appendRest = [&](const Node* n) {
        const Node* end = bandEnd(n);
        // Only this first band can be partly used or continue the last output band, so it alone
        // goes through coalescing; the later ones are copied as they are.
        const int32_t top = std::max(n->rect.top, ybot);
        if (top < n->rect.bottom)
            appendBand(n, end, top, n->rect.bottom);
        for (n = end; n; n = n->next)
            out.append(n->rect);
    };
    // The loop ends as soon as one operand runs out, so at most one of a and b is left here.
    if (a && keepA)
        appendRest(a);
    else if (b && keepB)
        appendRest(b);
}

void Region::runOp(const Region& a, const Region& b, OverlapOp op, bool keepA, bool keepB)
{
    // Clearing this region would destroy an operand that is still to be read. The result is built
    // apart and taken over at the end, so an exception during the walk leaves this region
    // unchanged.
    if (this == &a || this == &b) {
        Region temporary;
        regionOp(temporary, a, b, op, keepA, keepB);
        temporary.setExtents();
        takeOver(temporary);
        return;
    }
    clear();
    regionOp(*this, a, b, op, keepA, keepB);
    setExtents();
}

// ---------------------------------------------------------------------------
// Set operations

void Region::unite(const Region& a, const Region& b)
{
    // Where the operand to copy is this region itself, copyTo returns at once, so these shortcuts
    // also hold for in-place use.
    if (&a == &b || a.isEmpty()) {
        b.copyTo(*this);
        return;
    }
    if (b.isEmpty()) {
        a.copyTo(*this);
        return;
    }
    if (a.isRectangleForm() && a.bounds_.contains(b.bounds_)) {
        a.copyTo(*this);
        return;
    }
    if (b.isRectangleForm() && b.bounds_.contains(a.bounds_)) {
        b.copyTo(*this);
        return;
    }
    runOp(a, b, &unionBands, true, true);
}

void Region::intersect(const Region& a, const Region& b)
{
    if (a.isEmpty() || b.isEmpty() || !a.bounds_.overlaps(b.bounds_)) {
        clear();
        return;
    }
    if (&a == &b) {
        a.copyTo(*this);
        return;
    }
    if (a.isRectangleForm()) {
        if (b.isRectangleForm()) {
            // The clip is made in a local copy because this region may be a or b, and setRect
            // clears it first.
            Rect r = a.bounds_;
            r.intersect(b.bounds_);
            setRect(r);
            return;
        }
        if (a.bounds_.contains(b.bounds_)) {
            b.copyTo(*this);
            return;
        }
    }
    if (b.isRectangleForm() && b.bounds_.contains(a.bounds_)) {
        a.copyTo(*this);
        return;
    }
    runOp(a, b, &intersectBands, false, false);
}

void Region::subtract(const Region& a, const Region& b)
{
    // With no overlap there is nothing to take away, and a is the answer; an empty a gives an
    // empty result the same way.
    if (a.isEmpty() || b.isEmpty() || !a.bounds_.overlaps(b.bounds_)) {
        a.copyTo(*this);
        return;
    }
    runOp(a, b, &subtractBands, true, false);
}

// ---------------------------------------------------------------------------
// Adding one rectangle in place

void Region::uniteRect(const Rect& r)
{
    if (r.isEmpty())
        return;
    if (isEmpty()) {
        setRect(r);
        return;
    }
    if (isRectangleForm()) {
        if (bounds_.contains(r))
            return;
        if (r.contains(bounds_)) {
            setRect(r);
            return;
        }
    }
    // The walk below needs nodes, so a rectangle held only as bounds gets one first. This must
    // come before the bounds grow, or the node would cover too much.
    if (!first_)
        append(bounds_);
    bounds_.unite(r);

    // rtop is the top of the part of r not yet placed. Each round either passes a band or moves
    // rtop down, until r is used up or the bands end.
    int32_t rtop = r.top;
    Node* previousBand = nullptr;
    Node* band = first_;
    auto isSingle = [](Node* start) { return start->next == nullptr || start->next->rect.top != start->rect.top; };

    while (band && rtop < r.bottom) {
        Node* end = bandEnd(band);
        const int32_t bandTop = band->rect.top;
        const int32_t bandBottom = band->rect.bottom;
        if (bandBottom <= rtop) {
            previousBand = band;
            band = end;
            continue;
        }
        if (rtop < bandTop) {
            // The piece of r above this band.
            const int32_t pieceBottom = std::min(r.bottom, bandTop);
            // A lone rectangle of exactly r's width is stretched upwards instead of gaining a
            // neighbour. With r from 0 to 30 and the band from 20 to 40, the band becomes 0..40;
            // the next round finds it covering r and moves rtop to 40.
            if (isSingle(band) && band->rect.left == r.left && band->rect.right == r.right &&
                bandTop == pieceBottom) {
                band->rect.top = rtop;
                if (previousBand && isSingle(previousBand) && previousBand->rect.left == r.left &&
                    previousBand->rect.right == r.right && previousBand->rect.bottom == rtop) {
                    band->rect.top = previousBand->rect.top;
                    removeNode(previousBand);
                    previousBand = nullptr;
                }
            } else {
                previousBand = insertBefore(band, {r.left, rtop, r.right, pieceBottom});
            }
            rtop = bandTop;
            continue; // the same band, now from r's top
        }

        // Rectangles of one band never touch, so r's width is covered only if a single one of them
        // spans it.
        bool covered = false;
        for (Node* n = band; n != end; n = n->next)
            covered = covered || (n->rect.left <= r.left && n->rect.right >= r.right);
        if (covered) {
            rtop = bandBottom;
            previousBand = band;
            band = end;
            continue;
        }

        // Split so that the band to work on spans rtop..min(r.bottom, bottom).
        if (bandTop < rtop) {
            // The part above rtop is split off unchanged. A band from 0 to 100 with r from 40 to
            // 60 ends up as 0..40, 40..60 and 60..100, and only the middle one takes in r.
            for (Node* n = band; n != end; n = n->next) {
                insertBefore(band, {n->rect.left, bandTop, n->rect.right, rtop});
                n->rect.top = rtop;
            }
            // The piece just cut off lacks some of r's width, which the band below is about to
            // gain, so the two cannot match and no merge is tried.
            previousBand = nullptr;
        }
        Node* work = band;
        Node* workEnd = end;
        if (r.bottom < bandBottom) {
            work = nullptr;
            // The copies go in front of the old nodes and become the band to work on; the old
            // nodes keep the part below r.
            for (Node* n = band; n != end; n = n->next) {
                Node* upper = insertBefore(band, {n->rect.left, rtop, n->rect.right, r.bottom});
                if (!work)
                    work = upper;
                n->rect.top = r.bottom;
            }
            workEnd = band;
        }
        const int32_t workTop = work->rect.top;
        const int32_t workBottom = work->rect.bottom;

        // Merge r's span into the band.
        Node* n = work;
        // The comparison is strict so that a rectangle merely touching r is joined to it, as a
        // band may not hold touching rectangles.
        while (n != workEnd && n->rect.right < r.left)
            n = n->next;
        if (n == workEnd || n->rect.left > r.right) {
            Node* added = insertBefore(n, {r.left, workTop, r.right, workBottom});
            // When the new rectangle comes first, work must move to it, or the comparison with the
            // band above would miss it.
            if (n == work)
                work = added;
        } else {
            n->rect.left = std::min(n->rect.left, r.left);
            n->rect.right = std::max(n->rect.right, r.right);
            // The widened rectangle may now reach its right-hand neighbours. With 0..10 and 20..30
            // in the band and r = 10..20, the first grows to 0..20, touches the second and absorbs
            // it into 0..30.
            while (n->next != workEnd && n->next->rect.left <= n->rect.right) {
                n->rect.right = std::max(n->rect.right, n->next->rect.right);
                removeNode(n->next);
            }
        }

        // Merge with the band above when it continues it exactly.
        if (previousBand && previousBand->rect.bottom == workTop &&
            sameSpans<Node>(previousBand, work, work, workEnd)) {
            const int32_t top = previousBand->rect.top;
            // The lower nodes are kept and the upper ones freed, so work and workEnd stay valid
            // for the next round.
            for (Node* w = work; w != workEnd; w = w->next)
                w->rect.top = top;
            while (previousBand != work) {
                Node* next = previousBand->next;
                removeNode(previousBand);
                previousBand = next;
            }
        }
        rtop = workBottom;
        previousBand = work;
        band = workEnd;
    }
    // r can only have a part left when the bands have run out, so the end of the list is the right
    // place for it.
    if (rtop < r.bottom)
        append({r.left, rtop, r.right, r.bottom});
}

// ---------------------------------------------------------------------------

int32_t Region::rectIn(const Rect& r) const noexcept
{
    if (bounds_.isEmpty() || r.isEmpty() || !bounds_.overlaps(r))
        return kOutside;
    if (isRectangleForm())
        return bounds_.contains(r) ? kInside : kPartly;

    // y is the top of the part of r not yet decided. It moves down only past a band that spans r's
    // whole width or that has nothing within it.
    int32_t y = r.top;
    bool partIn = false;
    bool partOut = false;
    for (const Node* n = first_; n; n = n->next) {
        const Rect& nr = n->rect;
        if (nr.bottom <= y)
            continue;
        if (nr.top > y) {
            // r is partly covered above and has a gap here; y is still above r's bottom, so the
            // test at the end answers kPartly.
            if (partIn)
                break;
            if (nr.top >= r.bottom)
                return kOutside;
            y = nr.top;
            partOut = true;
        }
        if (nr.right <= r.left)
            continue;
        if (nr.left > r.left) {
            partOut = true;
            if (partIn)
                break;
        }
        if (nr.left < r.right) {
            partIn = true;
            if (partOut)
                break;
        }
        // The rectangle stops short of r's right edge, and the next one in the band cannot touch
        // it, so a gap is certain. y stays above r's bottom, which gives kPartly.
        if (nr.right < r.right)
            break;
        y = nr.bottom;
        if (y >= r.bottom)
            break;
    }
    // y reaches r's bottom with partIn set only when each band on the way spanned r. For r from 0
    // to 20 and two such bands, 0..10 and 10..20, y goes to 10 and then 20, giving kInside.
    if (partIn)
        return y < r.bottom ? kPartly : kInside;
    return kOutside;
}

} // namespace QV::GP
