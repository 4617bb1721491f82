// The picture and font managers, resource references and the resource
// manager over the compiled maps: the tests' set 900 (tests/data) and the
// program's own set 1 (ui/resources).
#include "toolkit_test_support.h"

#include "ui/toolkit/resource_manager.h"
#include "ui/toolkit/resource_ref.h"

namespace {

using namespace QV::QGL;
using QV::UIA::Picture;
using ManagerTest = qgl_test::ToolkitTest;

TEST_F(ManagerTest, PictureEntriesAndUseCounts)
{
    PictureManager manager;
    auto [entry, added] = manager.add(7);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(added);
    auto [again, addedAgain] = manager.add(7);
    EXPECT_EQ(again, entry);
    EXPECT_FALSE(addedAgain);

    // A picture the program puts in itself; uses count up and down.
    auto* picture = new Picture;
    ASSERT_TRUE(picture->resize(2, 2, true));
    entry->setPicture(picture);
    EXPECT_EQ(manager.acquire(7), picture);
    EXPECT_EQ(manager.acquire(7), picture);
    EXPECT_EQ(entry->useCount(), 2u);
    EXPECT_FALSE(manager.remove(7)); // in use
    manager.release(7);
    EXPECT_EQ(entry->picture(), picture);
    manager.release(7); // the last use deletes the picture (ASan watches)
    EXPECT_EQ(entry->useCount(), 0u);
    EXPECT_EQ(entry->picture(), nullptr);
    manager.release(7); // stops at 0
    EXPECT_EQ(entry->useCount(), 0u);
    // Without a source there is nothing to load.
    EXPECT_EQ(manager.acquire(7), nullptr);
    EXPECT_EQ(entry->useCount(), 0u);
    EXPECT_EQ(manager.acquire(8), nullptr);
    EXPECT_TRUE(manager.remove(7));
    EXPECT_FALSE(manager.remove(7));
    EXPECT_EQ(manager.entry(7), nullptr);
}

TEST_F(ManagerTest, PicturesLoadOnceFromTheMapWithTheirProperties)
{
    ResourceManager resources;
    EXPECT_FALSE(resources.isOpen());
    ASSERT_TRUE(resources.open(900, 900));
    PictureManager& pictures = resources.pictures();
    EXPECT_EQ(pictures.size(), 3u);
    Picture* strip = pictures.acquire(448);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(pictures.acquire(448), strip); // loaded once
    EXPECT_EQ(strip->width(), 24);
    EXPECT_EQ(strip->height(), 24);
    EXPECT_EQ(strip->frameCount(), 2);
    EXPECT_EQ(strip->getFrameHeight(), 12u);
    EXPECT_EQ(strip->transparent(), 1);
    EXPECT_EQ(strip->at(0, 0), 0u); // the clear corner
    EXPECT_EQ(strip->at(5, 13), 0xFFF08020u);
    Picture* panel = pictures.acquire(353);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->borderFlags(), 3);
    EXPECT_EQ(panel->leftInset(), 4);
    // A map entry whose picture does not decode gives nothing, and counts no use.
    EXPECT_EQ(pictures.acquire(500), nullptr);
    EXPECT_EQ(pictures.entry(500)->useCount(), 0u);
    pictures.release(448);
    pictures.release(448);
    EXPECT_EQ(pictures.entry(448)->picture(), nullptr);
    pictures.release(353);
}

TEST_F(ManagerTest, ControlsAcquirePicturesThroughTheirForm)
{
    ResourceManager resources;
    ASSERT_TRUE(resources.open(900, 900));
    qgl_test::TestLabel loose;
    EXPECT_EQ(loose.acquirePicture(448), nullptr); // detached
    Form form;
    form.setResourceManager(&resources);
    auto* label = static_cast<qgl_test::TestLabel*>(form.addControl(std::make_unique<qgl_test::TestLabel>()));
    form.open();
    Picture* strip = label->acquirePicture(448);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(resources.pictures().entry(448)->useCount(), 1u);
    label->releasePicture(448);
    EXPECT_EQ(resources.pictures().entry(448)->picture(), nullptr);
    // The form's background picture is acquired while the form is open.
    form.setBackgroundPicture(353);
    EXPECT_EQ(resources.pictures().entry(353)->useCount(), 1u);
    form.close();
    EXPECT_EQ(resources.pictures().entry(353)->useCount(), 0u);
}

TEST_F(ManagerTest, OpeningNeedsBothMaps)
{
    ResourceManager resources;
    EXPECT_FALSE(resources.open(901, 900)); // no picture map 901
    EXPECT_FALSE(resources.isOpen());
    EXPECT_FALSE(resources.open(900, 7));
    EXPECT_FALSE(resources.open(-1, 900));
    EXPECT_EQ(resources.pictures().size(), 0u);
    ASSERT_TRUE(resources.open(900, 900));
    EXPECT_EQ(resources.pictureMapId(), 900);
    resources.close();
    EXPECT_FALSE(resources.isOpen());
    EXPECT_EQ(resources.fonts().size(), 0u);
}

// The set the application opens: ui/resources' picture map 1 and font map 1.
TEST_F(ManagerTest, TheProgramsOwnResourceSet)
{
    ResourceManager resources;
    ASSERT_TRUE(resources.open(1, 1));
    Picture* icon = resources.pictures().acquire(1);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width(), 48);
    for (int32_t id : {1, 2, 3, 4}) {
        Font* font = resources.fonts().acquire(id, 0);
        ASSERT_NE(font, nullptr) << id;
        EXPECT_TRUE(font->hasTrueTypeData()) << id;
        EXPECT_GT(font->textWidth(std::string_view("Zantrel")), 20) << id;
        resources.fonts().release(id);
    }
    resources.pictures().release(1);
}

TEST_F(ManagerTest, FontsBySizeVariant)
{
    ResourceManager resources;
    ASSERT_TRUE(resources.open(900, 900));
    FontManager& fonts = resources.fonts();
    Font* normal = fonts.acquire(1, 0);
    Font* large = fonts.acquire(1, 1);
    Font* beyond = fonts.acquire(1, 5); // the last size
    ASSERT_TRUE(normal && large && beyond);
    EXPECT_EQ(normal->size(), 12);
    EXPECT_EQ(large->size(), 16);
    EXPECT_EQ(beyond->size(), 16);
    EXPECT_NE(large, beyond);
    EXPECT_EQ(fonts.acquire(1, 0), normal);
    EXPECT_EQ(normal->colour(0), 0xFFE0E0E0u);
    EXPECT_EQ(normal->rendering(), Font::kRenderAntialiased);
    EXPECT_GT(large->textWidth(std::string_view("Width")), normal->textWidth(std::string_view("Width")));
    Font* mono = fonts.acquire(2, 0);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->styleA(), 1);
    EXPECT_EQ(mono->kind(), 2);
    EXPECT_EQ(mono->rendering(), Font::kRenderTwoLevels);
    EXPECT_EQ(fonts.acquire(3, 0), nullptr);
    EXPECT_EQ(fonts.useCount(1), 4u);
    for (int i = 0; i < 4; ++i)
        fonts.release(1);
    EXPECT_EQ(fonts.useCount(1), 0u);
    fonts.release(1);
    EXPECT_EQ(fonts.useCount(1), 0u);
    fonts.release(2);
}

// A manager that counts what references do with it.
struct CountingManager {
    int object = 0;
    std::vector<std::pair<int32_t, uint8_t>> acquired;
    std::vector<int32_t> released;
    int* acquire(int32_t id, uint8_t variant)
    {
        acquired.emplace_back(id, variant);
        return &object;
    }
    void release(int32_t id) { released.push_back(id); }
};

TEST_F(ManagerTest, ResourceRefSet)
{
    CountingManager manager;
    DETAIL::ResourceRef<int, CountingManager> ref;
    // Without a manager only the id is stored.
    EXPECT_FALSE(ref.set(5, nullptr, 0));
    EXPECT_EQ(ref.id(), 5);
    EXPECT_EQ(ref.get(), nullptr);
    // With a manager the id is acquired.
    EXPECT_TRUE(ref.set(5, &manager, 2));
    EXPECT_EQ(ref.get(), &manager.object);
    ASSERT_EQ(manager.acquired.size(), 1u);
    EXPECT_EQ(manager.acquired[0], (std::pair<int32_t, uint8_t>{5, 2}));
    // The same id with a loaded object: false, nothing changes.
    EXPECT_FALSE(ref.set(5, &manager, 2));
    EXPECT_EQ(manager.acquired.size(), 1u);
    EXPECT_TRUE(manager.released.empty());
    // A new id releases the old one and loads the new one.
    EXPECT_TRUE(ref.set(9, &manager, 0));
    EXPECT_EQ(manager.released, (std::vector<int32_t>{5}));
    EXPECT_EQ(manager.acquired.back(), (std::pair<int32_t, uint8_t>{9, 0}));
    // Id 0 is none: true, with no object.
    EXPECT_TRUE(ref.set(0, &manager, 0));
    EXPECT_EQ(ref.get(), nullptr);
    EXPECT_EQ(manager.released, (std::vector<int32_t>{5, 9}));
    EXPECT_EQ(manager.acquired.size(), 2u);
    // A new id while the object is held and no manager is given keeps the
    // object; its use still goes back under the id it was taken for.
    EXPECT_TRUE(ref.set(3, &manager, 0));
    EXPECT_FALSE(ref.set(4, nullptr, 0));
    EXPECT_EQ(ref.id(), 4);
    ref.release(&manager);
    EXPECT_EQ(manager.released.back(), 3);
    EXPECT_EQ(ref.get(), nullptr);
}

} // namespace
