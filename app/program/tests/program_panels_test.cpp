// The panels the program makes for its main window: the real ones where
// their libraries have them, the stand-ins elsewhere.
#include "app/program/program_panels.h"

#include "app/panels/rack_container.h"

#include "ui/browser/browser_container.h"
#include "ui/mainwindow/header.h"
#include "ui/mainwindow/info_bar.h"
#include "ui/mainwindow/status_bar.h"

#include <gtest/gtest.h>

#include <typeinfo>
#include <utility>

namespace {

TEST(ProgramPanelsTest, TheProgramMakesAllFivePanelsRealOnesWhereTheirLibrariesHaveThem)
{
    // This object owns the panels, so it has to outlive the raw pointers gathered in the table
    // below.
    const MainPanels panels = makeProgramPanels();
    const std::pair<const Module*, const std::type_info*> made[] = {{panels.statusBar.get(), &typeid(StatusBar)},
                                                                    {panels.infoBar.get(), &typeid(InfoBar)},
                                                                    {panels.header.get(), &typeid(Header)},
                                                                    {panels.browser.get(), &typeid(BrowserContainerForm)},
                                                                    {panels.rack.get(), &typeid(RackContainerForm)}};
    for (const auto& [panel, type] : made) {
        ASSERT_NE(panel, nullptr) << type->name();
        EXPECT_EQ(typeid(*panel), *type);
    }
}

} // namespace
