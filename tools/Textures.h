#pragma once
#include <irrlicht.h>

// The procedural textures, each a new square R8G8B8 image; the floor, the
// stone and the ball pattern repeat seamlessly. Every call draws the same
// pixels.

// media/wall.jpg: paving stones, the floor and the default box texture.
irr::video::IImage* drawFloorTiles(irr::video::IVideoDriver* driver);

// media/rockwall.png: rough stone blocks in mortar, the four walls.
irr::video::IImage* drawStoneBlocks(irr::video::IVideoDriver* driver);

// media/structure.jpg: a wooden crate, the boxes of the stack.
irr::video::IImage* drawCrate(irr::video::IVideoDriver* driver);

// media/wall.bmp: a bold checkerboard that shows a rolling ball's spin.
irr::video::IImage* drawBallPattern(irr::video::IVideoDriver* driver);
