-- Brick wall: a free-standing wall of 232 bricks in running bond, 16
-- courses high, with half bricks closing every other course. It faces the
-- camera: shoot at it (left mouse button; the wheel sets how hard).
-- Makes 233 bodies: the floor, 216 bricks and 16 half bricks.
o = Stackora( IrrWindow)
o:resetScene()

o:addCube( 0, 0, 0, 100, 1, 100, 0)   -- the floor: its top is at y = 0.5

brick = 2          -- a brick is 2 long, 1 high and 1 deep
high = 1
deep = 1
joint = 0.02       -- the gap between two bricks of a course
per_course = 14    -- whole bricks in a course without half bricks
courses = 16
wall_z = -13
length = per_course * (brick + joint)
left = 2 - length / 2
-- Neighbouring bricks take turns with two textures, so the bond shows.
textures = { './media/wall.jpg', './media/structure.jpg' }

for course = 1, courses do
  y = 0.5 + (course - 0.5) * high
  if course % 2 == 1 then
    for i = 1, per_course do
      o:addCube( left + (i - 0.5) * (brick + joint), y, wall_z, brick, high, deep, 1, textures[i % 2 + 1])
    end
  else
    -- Offset by half a brick: a half brick at each end and one whole brick
    -- fewer in between.
    half = brick / 2
    o:addCube( left + half / 2, y, wall_z, half, high, deep, 0.5, './media/rockwall.png')
    for i = 1, per_course - 1 do
      o:addCube( left + half + joint + (i - 0.5) * (brick + joint), y, wall_z, brick, high, deep, 1, textures[i % 2 + 1])
    end
    o:addCube( left + length - half / 2, y, wall_z, half, high, deep, 0.5, './media/rockwall.png')
  end
end
