// The toolkit's start and stop, and its factories of controls and forms.
#include "toolkit_test_support.h"

#include "varave/gp/block_allocator.h"
#include "varave/gp/error_handler.h"

namespace {

using namespace QV::QGL;

TEST(ToolkitStartTest, TheRegionNodePoolIsHeldFromStartToExit)
{
    // The pool must still be down here, so this test relies on no earlier test having left the
    // toolkit started.
    ASSERT_FALSE(QV::GP::regionNodePool().isInitialised());
    ASSERT_TRUE(initToolkit(kInterfaceVersion, kBuildWord));
    EXPECT_TRUE(QV::GP::regionNodePool().isInitialised());
    EXPECT_EQ(toolkitStarts(), 1);
    {
        // The inner block ends the region's life before exitToolkit() takes the pool down. The two
        // rectangles do not touch, so they cannot merge and need two nodes.
        QV::GP::Region region; // forms and controls can take nodes now
        region.uniteRect({0, 0, 4, 4});
        region.uniteRect({8, 8, 9, 9});
        EXPECT_EQ(region.nodeCount(), 2);
    }
    exitToolkit();
    EXPECT_FALSE(QV::GP::regionNodePool().isInitialised());
    EXPECT_EQ(toolkitStarts(), 0);
    exitToolkit(); // an exit without a start does nothing
    EXPECT_EQ(toolkitStarts(), 0);
}

TEST(ToolkitStartTest, AVersionMismatchGivesThePoolBack)
{
    struct Case {
        uint32_t version;
        uint32_t build;
    };
    QV::GP::Assertion::setThrowing(true);
    // The first case changes only the interface version, the other three only the build word, so
    // each check is seen to refuse on its own.
    for (const Case& c : {Case{0x4000000, kBuildWord}, Case{kInterfaceVersion, 0xF0003},
                          Case{kInterfaceVersion, 0x100002}, Case{kInterfaceVersion, 0xE0002}}) {
        EXPECT_FALSE(initToolkit(c.version, c.build)) << std::hex << c.version << " " << c.build;
        EXPECT_FALSE(QV::GP::regionNodePool().isInitialised());
        EXPECT_EQ(toolkitStarts(), 0);
    }
    // A second reference is only counted: the pool stays for the first.
    ASSERT_TRUE(initToolkit(kInterfaceVersion, kBuildWord));
    // The refused start must leave no reference behind: the single exitToolkit() below is enough
    // to bring the pool down.
    EXPECT_FALSE(initToolkit(0x1234, kBuildWord));
    EXPECT_TRUE(QV::GP::regionNodePool().isInitialised());
    exitToolkit();
    EXPECT_FALSE(QV::GP::regionNodePool().isInitialised());
    QV::GP::Assertion::setThrowing(false);
}

class Plain : public Control {};
class Other : public Control {};
class NamedForm : public Form {};

Control* makePlain() { return new Plain; }
Control* makeOther() { return new Other; }
Control* makeNothing() { return nullptr; }
Form* makeForm() { return new NamedForm; }
const char* classNameOfOther() { return "OtherControl"; }

using FactoryTest = qgl_test::ToolkitTest;

TEST_F(FactoryTest, ControlsAndFormsByClassName)
{
    registerControlFactory("Plain", &makePlain);
    registerControlFactory("Plain", &makeOther); // a later one of the same name is never reached
    // The name comes from calling classNameOfOther, so the control is found as "OtherControl" and
    // not by its C++ class name.
    registerControlClass(&classNameOfOther, &makeOther);
    registerControlFactory("Nothing", &makeNothing);
    registerFormFactory("NamedForm", &makeForm);

    auto plain = createControl("Plain");
    ASSERT_NE(plain, nullptr);
    // The cast tells the two registrations of "Plain" apart, since an object from makeOther would
    // fail it.
    EXPECT_NE(dynamic_cast<Plain*>(plain.get()), nullptr);
    EXPECT_EQ(plain->typeName(), "Plain");
    auto other = createControl("OtherControl");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(dynamic_cast<Other*>(other.get()), nullptr);
    EXPECT_EQ(other->typeName(), "OtherControl");
    EXPECT_EQ(createControl("plain"), nullptr); // names compare exactly
    EXPECT_EQ(createControl("Nothing"), nullptr);
    EXPECT_EQ(createControl(""), nullptr);
    EXPECT_NE(dynamic_cast<NamedForm*>(createForm("NamedForm").get()), nullptr);
    // Forms and controls are looked up separately; "Plain" is known only as a control.
    EXPECT_EQ(createForm("Plain"), nullptr);

    // The tables are emptied at exit.
    exitToolkit();
    // Started again so the lookups run on a live toolkit and the fixture's TearDown has a start to
    // undo. TestLabel is registered by SetUp, not by the start, so it is gone too.
    ASSERT_TRUE(initToolkit(kInterfaceVersion, kBuildWord));
    EXPECT_EQ(createControl("Plain"), nullptr);
    EXPECT_EQ(createForm("NamedForm"), nullptr);
    EXPECT_FALSE(hasControlFactory("TestLabel"));
}

} // namespace
