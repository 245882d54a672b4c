#pragma once
#include <irrlicht.h>

#include <string>

// Draws the GUI font sheet (layout in FontLayout.h) from a TrueType font file.
// Returns a new R8G8B8 image, or null with a reason in `error`.
irr::video::IImage* drawFontSheet(irr::video::IVideoDriver* driver, const char* fontFile, std::string& error);
