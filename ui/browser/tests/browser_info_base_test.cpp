// The browser's scrollable info form base, opened from a form resource in
// the main window: its text area shows no bars and takes no input, the
// form's own vertical bar is always there.
#include "ui/browser/browser_info_base.h"

#include "app/tests/app_test_support.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kInfoForm = 30811;

using BrowserInfoBaseTest = apptest::FormManagerTest;

TEST_F(BrowserInfoBaseTest, TheTextAreaLosesItsBarsAndTheFormKeepsItsVerticalBar)
{
    make();
    BrowserInfoBase info;
    info.setResourceManager(&resources);
    ASSERT_TRUE(manager->addForm(info, kInfoForm, true));
    auto* pane = dynamic_cast<QV::QGL::DETAIL::ScrollablePane*>(info.textArea());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->verticalScrollbarPolicy(), QV::QGL::DETAIL::ScrollablePane::kNever);
    EXPECT_EQ(pane->horizontalScrollbarPolicy(), QV::QGL::DETAIL::ScrollablePane::kNever);
    EXPECT_EQ(pane->contentInsets()[0], 7);
    EXPECT_EQ(pane->contentInsets()[2], 5);
    EXPECT_FALSE(info.textArea()->isEnabled());
    EXPECT_EQ(info.verticalScrollbarPolicy(), QV::QGL::DETAIL::ScrollablePane::kAlways);
    EXPECT_EQ(info.horizontalScrollbarPolicy(), QV::QGL::DETAIL::ScrollablePane::kNever);
    EXPECT_EQ(info.scrollbarThickness(), BrowserInfoBase::kBarThickness);
    // A second open changes nothing.
    info.textArea()->setEnabled(true);
    info.open();
    EXPECT_TRUE(info.textArea()->isEnabled());
    manager->removeForm(info, true);
}

} // namespace
