#include <gtest/gtest.h>

#include "support/TestWindow.h"

using namespace irr;

TEST(Window, OpensCaptionedWindowWithHiddenEditorAndStatusPanel)
{
    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    EXPECT_EQ(window.driver->getScreenSize(), core::dimension2d<u32>(800, 600));
    EXPECT_EQ(window.statusText->getRelativePosition(), core::rect<s32>(10, 10, 150, 60));
    EXPECT_EQ(window.scriptEditor->getRelativePosition(), core::rect<s32>(0, 100, 800, 600));
    EXPECT_FALSE(window.scriptEditor->isVisible());
    EXPECT_TRUE(window.scriptEditor->isMultiLineEnabled());
    EXPECT_EQ(window.world->getGravity(), btVector3(0, -10, 0));
}
