#include "varave/gp/region.h"

#include "varave/gp/block_allocator.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <vector>

namespace QV::GP {
// Readable rectangles in test messages.
std::ostream& operator<<(std::ostream& os, const Rect& r)
{
    return os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}
} // namespace QV::GP

namespace {

using QV::GP::Rect;
using QV::GP::Region;

class RegionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QV::GP::initRegionNodePool()); }
    void TearDown() override { QV::GP::releaseRegionNodePool(); }
};

std::vector<Rect> rectsOf(const Region& r)
{
    if (r.isRectangleForm())
        return {r.bounds()};
    std::vector<Rect> out;
    for (auto* n = r.firstNode(); n; n = n->next)
        out.push_back(n->rect);
    return out;
}

// The banded form every operation must leave: bands top to bottom with equal
// tops and bottoms, rectangles left to right neither overlapping nor
// touching, bounds exactly around them, and zero bounds when empty.
void expectWellFormed(const Region& r)
{
    if (r.isEmpty()) {
        EXPECT_EQ(r.bounds(), Rect{});
        EXPECT_EQ(r.nodeCount(), 0);
        return;
    }
    int count = 0;
    Rect extent;
    const Region::Node* prev = nullptr;
    for (auto* n = r.firstNode(); n; prev = n, n = n->next) {
        ++count;
        ASSERT_FALSE(n->rect.isEmpty()) << n->rect;
        extent.unite(n->rect);
        if (!prev)
            continue;
        ASSERT_EQ(n->prev, prev);
        if (n->rect.top == prev->rect.top) {
            EXPECT_EQ(n->rect.bottom, prev->rect.bottom);
            EXPECT_GT(n->rect.left, prev->rect.right) << prev->rect << " then " << n->rect;
        } else {
            EXPECT_GE(n->rect.top, prev->rect.bottom) << prev->rect << " then " << n->rect;
        }
    }
    EXPECT_EQ(count, r.nodeCount());
    if (count > 0) {
        EXPECT_EQ(r.bounds(), extent);
    }
}

void fromRects(Region& r, std::initializer_list<Rect> rects)
{
    r.clear();
    for (const Rect& x : rects)
        r.uniteRect(x);
}

TEST_F(RegionTest, SetOperationEdgeCases)
{
    Region a, b, out;
    a.setRect({0, 0, 10, 10});
    b.setRect({10, 0, 20, 10});
    out.unite(a, b); // touching side by side: one rectangle
    EXPECT_EQ(rectsOf(out), (std::vector<Rect>{{0, 0, 20, 10}}));
    EXPECT_EQ(out.bounds(), (Rect{0, 0, 20, 10}));

    b.setRect({0, 10, 10, 20});
    out.unite(a, b); // stacked: the bands coalesce
    EXPECT_EQ(rectsOf(out), (std::vector<Rect>{{0, 0, 10, 20}}));

    b.setRect({20, 20, 30, 30});
    out.setRect({1, 1, 2, 2});
    out.intersect(a, b);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(out.bounds(), Rect{});

    a.setRect({0, 0, 30, 10});
    b.setRect({10, 0, 20, 10});
    out.subtract(a, b);
    EXPECT_EQ(rectsOf(out), (std::vector<Rect>{{0, 0, 10, 10}, {20, 0, 30, 10}}));
    EXPECT_EQ(out.nodeCount(), 2);
    expectWellFormed(out);

    // The result may be an operand.
    a.subtract(a, b);
    EXPECT_EQ(rectsOf(a), (std::vector<Rect>{{0, 0, 10, 10}, {20, 0, 30, 10}}));
    b.unite(a, b);
    EXPECT_EQ(rectsOf(b), (std::vector<Rect>{{0, 0, 30, 10}}));
    b.intersect(b, b);
    EXPECT_EQ(rectsOf(b), (std::vector<Rect>{{0, 0, 30, 10}}));
}

TEST_F(RegionTest, RectInAnswers)
{
    Region single;
    single.setRect({0, 0, 10, 10});
    Region list; // the same square as a list, plus a far rectangle
    fromRects(list, {{0, 0, 10, 10}, {40, 40, 50, 50}});
    ASSERT_FALSE(list.isRectangleForm());

    struct Case {
        Rect r;
        int32_t expected;
    };
    const Case cases[] = {
        {{5, 5, 6, 6}, Region::kInside},
        {{5, 5, 15, 15}, Region::kPartly},
        {{20, 20, 30, 30}, Region::kOutside},
        {{0, 0, 10, 10}, Region::kInside},
        {{10, 0, 20, 10}, Region::kOutside}, // touching only
        {{5, 5, 5, 9}, Region::kOutside},    // empty rectangle
    };
    for (const Case& c : cases) {
        EXPECT_EQ(single.rectIn(c.r), c.expected) << c.r;
        EXPECT_EQ(list.rectIn(c.r), c.expected) << c.r;
    }
    EXPECT_EQ(list.rectIn({5, 5, 45, 45}), Region::kPartly);
    Region empty;
    EXPECT_EQ(empty.rectIn({0, 0, 1, 1}), Region::kOutside);
}

TEST_F(RegionTest, UniteRectInPlace)
{
    Region r;
    r.uniteRect({0, 0, 10, 10});
    r.uniteRect({0, 0, 5, 5});
    EXPECT_EQ(rectsOf(r), (std::vector<Rect>{{0, 0, 10, 10}}));
    EXPECT_TRUE(r.isRectangleForm());
    r.uniteRect({20, 0, 30, 10});
    EXPECT_FALSE(r.isRectangleForm());
    EXPECT_EQ(rectsOf(r), (std::vector<Rect>{{0, 0, 10, 10}, {20, 0, 30, 10}}));
    EXPECT_EQ(r.bounds(), (Rect{0, 0, 30, 10}));
    r.uniteRect({5, 2, 25, 4}); // bridges the two in a middle band
    EXPECT_EQ(rectsOf(r), (std::vector<Rect>{{0, 0, 10, 2}, {20, 0, 30, 2}, {0, 2, 30, 4}, {0, 4, 10, 10},
                                             {20, 4, 30, 10}}));
    expectWellFormed(r);
    r.uniteRect({}); // empty: nothing
    EXPECT_EQ(r.nodeCount(), 5);
    r.uniteRect({-5, -5, 40, 40});
    expectWellFormed(r);
    EXPECT_EQ(r.rectIn({-5, -5, 40, 40}), Region::kInside);
}

TEST_F(RegionTest, OffsetCopyClearAndExtents)
{
    Region r;
    r.offset(5, 5);
    EXPECT_EQ(r.bounds(), Rect{});

    fromRects(r, {{0, 0, 10, 10}, {20, 0, 30, 10}});
    r.offset(3, -2);
    EXPECT_EQ(rectsOf(r), (std::vector<Rect>{{3, -2, 13, 8}, {23, -2, 33, 8}}));
    EXPECT_EQ(r.bounds(), (Rect{3, -2, 33, 8}));

    Region copy;
    fromRects(copy, {{0, 0, 1, 1}, {0, 5, 1, 6}, {0, 9, 1, 10}}); // surplus nodes to free
    r.copyTo(copy);
    EXPECT_EQ(rectsOf(copy), rectsOf(r));
    EXPECT_EQ(copy.nodeCount(), 2);
    EXPECT_EQ(copy.bounds(), r.bounds());

    r.setRect({4, 4, 4, 9}); // empty rectangle: all zero
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r.bounds(), Rect{});
    r.setRect({1, 2, 3, 4});
    r.setExtents(); // no nodes, non-empty bounds: kept
    EXPECT_EQ(r.bounds(), (Rect{1, 2, 3, 4}));
    copy.clear();
    EXPECT_EQ(copy.nodeCount(), 0);
    EXPECT_TRUE(copy.isEmpty());
}

TEST(RectTest, IntersectAndUnite)
{
    Rect a{0, 0, 10, 10};
    a.intersect({5, 5, 20, 20});
    EXPECT_EQ(a, (Rect{5, 5, 10, 10}));
    a.intersect({10, 10, 20, 20}); // touching corners only
    EXPECT_EQ(a, Rect{});
    Rect b{};
    b.unite({1, 2, 3, 4}); // empty takes the other
    EXPECT_EQ(b, (Rect{1, 2, 3, 4}));
    b.unite({0, 0, 0, 0}); // empty other: nothing
    EXPECT_EQ(b, (Rect{1, 2, 3, 4}));
    b.unite({-1, 3, 2, 9});
    EXPECT_EQ(b, (Rect{-1, 2, 3, 9}));
}

// The rectangle results the controls' painting depends on: rectangles that
// only share an edge are disjoint, and an empty one gives all zero.
TEST(RectTest, IntersectCasesOfTheControls)
{
    struct Case {
        Rect a, b, expected;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {}},
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
        {{5, 5, 5, 9}, {0, 0, 20, 20}, {}},    // empty this
        {{0, 0, 20, 20}, {7, 3, 2, 9}, {}},    // empty other
        {{-4, -4, 2, 2}, {-8, 0, 0, 8}, {-4, 0, 0, 2}},
    };
    for (const Case& c : cases) {
        Rect r = c.a;
        r.intersect(c.b);
        EXPECT_EQ(r, c.expected) << c.a << " with " << c.b;
    }
}

TEST_F(RegionTest, RemoveRectsAndIntersectRect)
{
    Region r;
    fromRects(r, {{0, 0, 10, 10}, {20, 0, 30, 10}, {0, 20, 5, 25}});
    ASSERT_EQ(r.nodeCount(), 3);
    const uint64_t before = QV::GP::regionNodePool().bytesHeld();
    r.removeRects();
    EXPECT_EQ(r.nodeCount(), 0);
    EXPECT_EQ(r.firstNode(), nullptr);
    EXPECT_EQ(r.bounds(), (Rect{0, 0, 30, 25})); // the region is now its bounds
    EXPECT_TRUE(r.isRectangleForm());
    EXPECT_EQ(QV::GP::regionNodePool().bytesHeld(), before);

    fromRects(r, {{0, 0, 10, 10}, {20, 0, 30, 10}});
    r.intersectRect({5, 2, 25, 8});
    expectWellFormed(r);
    EXPECT_EQ(rectsOf(r), (std::vector<Rect>{{5, 2, 10, 8}, {20, 2, 25, 8}}));
    r.intersectRect({11, 0, 19, 10}); // falls in the gap
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r.bounds(), Rect{});

    fromRects(r, {{0, 0, 10, 10}});
    r.intersectRect({3, 3, 3, 8}); // an empty rectangle empties the region
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r.nodeCount(), 0);
}

// ---------------------------------------------------------------------------
// Against pixman

struct Reference {
    Reference() { pixman_region32_init(&r); }
    ~Reference() { pixman_region32_fini(&r); }
    pixman_region32_t r;
};

// Pixel coverage of both over the union of their extents.
void expectSameCoverage(const Region& ours, pixman_region32_t* theirs, int step)
{
    const pixman_box32_t* e = pixman_region32_extents(theirs);
    Rect window = ours.bounds();
    if (pixman_region32_not_empty(theirs))
        window.unite({e->x1, e->y1, e->x2, e->y2});
    ASSERT_EQ(ours.isEmpty(), !pixman_region32_not_empty(theirs)) << "step " << step;
    if (window.isEmpty())
        return;
    if (!ours.isEmpty()) {
        EXPECT_EQ(ours.bounds(), (Rect{e->x1, e->y1, e->x2, e->y2})) << "step " << step;
    }

    const int w = window.right - window.left;
    const int h = window.bottom - window.top;
    std::vector<uint8_t> mine(size_t(w) * h, 0), ref(size_t(w) * h, 0);
    auto paint = [&](std::vector<uint8_t>& map, int x1, int y1, int x2, int y2) {
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                map[size_t(y - window.top) * w + (x - window.left)] += 1;
    };
    for (const Rect& x : rectsOf(ours))
        paint(mine, x.left, x.top, x.right, x.bottom);
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(theirs, &n);
    for (int i = 0; i < n; ++i)
        paint(ref, boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2);
    ASSERT_EQ(mine, ref) << "step " << step; // also catches overlapping rectangles (a 2)
}

int32_t fromPixman(pixman_region_overlap_t v)
{
    switch (v) {
    case PIXMAN_REGION_OUT:
        return Region::kOutside;
    case PIXMAN_REGION_IN:
        return Region::kInside;
    default:
        return Region::kPartly;
    }
}

TEST_F(RegionTest, RandomOperationsMatchPixman)
{
    constexpr int kSlots = 4;
    constexpr int kSteps = 4000;
    std::mt19937 rng(20261216);
    auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Non-empty rectangles only: pixman keeps empty ones apart.
    auto randomRect = [&] {
        const int x = coord(0, 40), y = coord(0, 40);
        return Rect{x, y, x + coord(1, 16), y + coord(1, 16)};
    };

    Region ours[kSlots];
    Reference theirs[kSlots];
    for (int step = 0; step < kSteps; ++step) {
        const int k = coord(0, kSlots - 1);
        const int i = coord(0, kSlots - 1);
        const int j = coord(0, kSlots - 1);
        switch (coord(0, 9)) {
        case 0:
        case 1:
        case 2: {
            const Rect r = randomRect();
            ours[k].uniteRect(r);
            pixman_region32_union_rect(&theirs[k].r, &theirs[k].r, r.left, r.top, r.right - r.left,
                                       r.bottom - r.top);
            break;
        }
        case 3:
            ours[k].unite(ours[i], ours[j]);
            pixman_region32_union(&theirs[k].r, &theirs[i].r, &theirs[j].r);
            break;
        case 4:
            ours[k].intersect(ours[i], ours[j]);
            pixman_region32_intersect(&theirs[k].r, &theirs[i].r, &theirs[j].r);
            break;
        case 5:
        case 6:
            ours[k].subtract(ours[i], ours[j]);
            pixman_region32_subtract(&theirs[k].r, &theirs[i].r, &theirs[j].r);
            break;
        case 7:
            ours[i].copyTo(ours[k]);
            pixman_region32_copy(&theirs[k].r, &theirs[i].r);
            break;
        case 8: {
            const int dx = coord(-3, 3), dy = coord(-3, 3);
            ours[k].offset(dx, dy);
            pixman_region32_translate(&theirs[k].r, dx, dy);
            break;
        }
        default: {
            const Rect r = randomRect();
            ours[k].setRect(r);
            pixman_region32_fini(&theirs[k].r);
            pixman_region32_init_rect(&theirs[k].r, r.left, r.top, r.right - r.left, r.bottom - r.top);
            break;
        }
        }
        // Keep the regions in a window where drift cannot pile up.
        const Rect& b = ours[k].bounds();
        if (b.left < -40 || b.top < -40 || b.right > 100 || b.bottom > 100) {
            ours[k].clear();
            pixman_region32_clear(&theirs[k].r);
        }
        expectWellFormed(ours[k]);
        expectSameCoverage(ours[k], &theirs[k].r, step);
        for (int q = 0; q < 4; ++q) {
            const Rect probe = randomRect();
            pixman_box32_t box{probe.left, probe.top, probe.right, probe.bottom};
            ASSERT_EQ(ours[k].rectIn(probe), fromPixman(pixman_region32_contains_rectangle(&theirs[k].r, &box)))
                << "step " << step << " probe " << probe;
        }
        if (HasFatalFailure())
            return;
    }
}

} // namespace

// A form read from a file once gave a scrolled pane edges 2.9e9 apart: the
// extents stay in range instead of overflowing.
TEST(RectTest, ExtentsOfFarApartEdgesAreHeldToTheIntRange)
{
    const QV::GP::Rect wide{-1597505536, -2000000000, 1342177280, 2000000000};
    EXPECT_EQ(wide.width(), INT32_MAX);
    EXPECT_EQ(wide.height(), INT32_MAX);
    const QV::GP::Rect reversed{2000000000, 1, -2000000000, 0};
    EXPECT_EQ(reversed.width(), INT32_MIN);
    EXPECT_EQ(reversed.height(), -1);
    EXPECT_EQ((QV::GP::Rect{3, 4, 10, 20}.width()), 7);
}
