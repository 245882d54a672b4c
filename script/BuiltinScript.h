#pragma once

#include <irrlicht.h>

// The script the editor starts with: a floor, four walls, a brick-bonded
// stack of 75 boxes and a ball above it.
irr::core::stringw composeBuiltinScript();
