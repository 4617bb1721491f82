// The program's skin against what its forms ask for: every picture a form
// resource names, directly or through the controls and forms the program's
// UI classes build from it, is in picture map 1.
#include "app_test_support.h"

#include "platform/resources/resources.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/picture_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace {

class SkinPicturesTest : public apptest::FormManagerTest {};

TEST_F(SkinPicturesTest, EveryPictureAFormAsksForIsInTheSkin)
{
    QV::QGL::PictureManager& pictures = resources.pictures();
    // The ids the map gives; every other id gets a picture that loads, so
    // that a control asking for it counts a use.
    std::set<uint32_t> skin;
    for (uint32_t id = 1; id <= 0xFFFF; ++id)
        if (pictures.entry(id))
            skin.insert(id);
    ASSERT_FALSE(skin.empty());
    const std::string anySource = pictures.entry(*skin.begin())->sourceName();
    std::vector<QV::QGL::PictureEntry*> entries(0x10000);
    for (uint32_t id = 1; id <= 0xFFFF; ++id) {
        if (!skin.count(id))
            pictures.add(id).first->setSource(nullptr, anySource, {});
        entries[id] = pictures.entry(id);
    }

    std::map<uint32_t, std::set<int32_t>> missing; // picture id -> forms
    std::set<int32_t> takingSkinPictures;
    int32_t loaded = 0;
    std::vector<uint32_t> before(0x10000);
    for (const platform::ResourceName& name : platform::thisModule().names("FRM")) {
        // The test program's own forms (30000 and above) are no part of the skin.
        if (!name.isId() || name.id() >= 30000)
            continue;
        for (uint32_t id = 1; id <= 0xFFFF; ++id)
            before[id] = entries[id]->useCount();
        QV::QGL::Form form;
        form.setResourceManager(&resources);
        if (!form.loadResource(name.id()))
            continue;
        form.open();
        ++loaded;
        for (uint32_t id = 1; id <= 0xFFFF; ++id)
            if (entries[id]->useCount() > before[id]) {
                if (skin.count(id))
                    takingSkinPictures.insert(name.id());
                else
                    missing[id].insert(name.id());
            }
        form.close();
    }
    EXPECT_GT(loaded, 100);
    // The check sees what the forms take: many take pictures of the skin.
    EXPECT_GT(takingSkinPictures.size(), 20u);
    std::ostringstream report;
    for (const auto& [id, forms] : missing) {
        report << "picture " << id << " (forms";
        for (int32_t form : forms)
            report << ' ' << form;
        report << ")\n";
    }
    EXPECT_TRUE(missing.empty()) << report.str();
}

} // namespace
