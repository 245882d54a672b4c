-- Bowling: a heavy ball rolls down a ramp of steps, along a lane between
-- two rails and into ten pins set up in a triangle at the far end.
-- Makes 55 bodies: the floor, 40 ramp steps, 2 rails, 1 back wall,
-- 10 pins and the ball.
o = Stackora( IrrWindow)
o:resetScene()

o:addCube( 0, 0, 0, 100, 1, 100, 0)   -- the floor: its top is at y = 0.5

-- The lane runs along +x, across the view, at this z.
lane_z = -10
lane_width = 5

-- The ramp: 40 static steps going down towards +x; the ball's run-up.
steps = 40
step_depth = 0.3
step_rise = 0.25
ramp_end = -10
for i = 1, steps do
  h = (steps - i + 1) * step_rise
  o:addCube( ramp_end - (steps - i + 0.5) * step_depth, 0.5 + h / 2, lane_z, step_depth, h, lane_width, 0, './media/rockwall.png')
end

-- Two low rails along the lane keep the ball on it, and a wall behind the
-- pins stops what flies.
lane_end = 9
rail_length = lane_end - ramp_end
o:addCube( (ramp_end + lane_end) / 2, 1, lane_z - lane_width / 2 - 0.25, rail_length, 1, 0.5, 0, './media/rockwall.png')
o:addCube( (ramp_end + lane_end) / 2, 1, lane_z + lane_width / 2 + 0.25, rail_length, 1, 0.5, 0, './media/rockwall.png')
o:addCube( lane_end + 0.25, 2.5, lane_z, 0.5, 4, lane_width + 1, 0, './media/rockwall.png')

-- The pins: rows of 1, 2, 3 and 4, the single pin nearest the ball.
pin_width = 0.6
pin_height = 2.4
spacing = 1.4
front = -1
for row = 1, 4 do
  for i = 1, row do
    o:addCube( front + (row - 1) * spacing * 0.87, 0.5 + pin_height / 2, lane_z + (i - (row + 1) / 2) * spacing,
               pin_width, pin_height, pin_width, 0.8, './media/structure.jpg')
  end
end

-- The ball starts on the top step, a little off the middle of the lane so
-- that it hits the head pin on one side, and rolls down.
o:addSphere( ramp_end - steps * step_depth + 1, 0.5 + steps * step_rise + 1.2, lane_z + 0.4, 1, 10, './media/wall.bmp')
