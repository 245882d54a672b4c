-- Staircase: 40 balls roll and bounce down a broad flight of 40 steps
-- between two balustrades and run out across the floor into a row of
-- skittles.
-- Makes 171 bodies: the floor, 40 steps, 80 balustrade posts, 40 balls
-- and 10 skittles.
o = Stackora( IrrWindow)
o:resetScene()

o:addCube( 0, 0, 0, 100, 1, 100, 0)   -- the floor: its top is at y = 0.5

-- The flight goes down towards +x. Each step is 0.4 high and 0.5 deep:
-- small steps under big balls, so that a ball always rests on two edges
-- and rolls on.
steps = 40
rise = 0.4
run = 0.5
width = 10
z = 2
bottom = 4                -- x of the foot of the flight
for i = 1, steps do
  h = i * rise
  x = bottom - (i - 0.5) * run
  o:addCube( x, 0.5 + h / 2, z, run, h, width, 0, './media/rockwall.png')
  -- A post on either side, a little higher than the step: together the
  -- posts make a balustrade that keeps the balls on the flight.
  o:addCube( x, 0.5 + (h + 1) / 2, z - width / 2 - 0.2, run, h + 1, 0.4, 0, './media/structure.jpg')
  o:addCube( x, 0.5 + (h + 1) / 2, z + width / 2 + 0.2, run, h + 1, 0.4, 0, './media/structure.jpg')
end
top_x = bottom - steps * run
top_y = 0.5 + steps * rise

-- The balls: 8 rows of 5 above the flight, each row further down it and
-- higher up than the one before.
radius = 0.75
for row = 1, 8 do
  for i = 1, 5 do
    o:addSphere( top_x + row * 1.6, top_y + 1 + row * 1.6, z + (i - 3) * 1.8, radius, 1, './media/wall.bmp')
  end
end

-- The skittles: a row across the way, some way past the foot of the flight.
for i = 1, 10 do
  o:addCube( bottom + 10, 0.5 + 1.2, z - 5 + (i - 0.5), 0.5, 2.4, 0.5, 0.5, './media/structure.jpg')
end
