#pragma once

#include <gtest/gtest.h>
#include <irrlicht.h>

#include "app/IrrlichtWindow.h"

// Gives the editor a new text and runs it, as typing it and pressing F5 does.
inline void runScript(IrrlichtWindow& window, const wchar_t* text)
{
    window.scriptEditor->setText(text);
    window.runEditorScript();
}

inline void runScript(IrrlichtWindow& window, const char* text)
{
    runScript(window, irr::core::stringw(text).c_str());
}

// Steps the world as the frame loop does, `frames` times `elapsedMs`; the
// node copy relies on the world holding only the factory's bodies.
inline void stepFrames(IrrlichtWindow& window, int frames, irr::u32 elapsedMs = 16)
{
    EXPECT_TRUE(window.bodiesAreTheFactorys());
    for (int i = 0; i < frames; ++i)
        window.stepPhysics(elapsedMs);
}
