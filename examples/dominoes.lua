-- Domino run: a ball dropped onto a ramp of steps rolls down into the first
-- of 18 dominoes; each one topples the next, a little larger than itself,
-- and the last and largest knocks over a column of crates.
-- Makes 41 bodies: the floor, 16 ramp steps, the ball, 18 dominoes and
-- 5 crates.
o = Stackora( IrrWindow)
o:resetScene()

o:addCube( 0, 0, 0, 100, 1, 100, 0)   -- the floor: its top is at y = 0.5

-- Everything stands in a line along x, at this z.
z = -6

-- The ramp: 16 static steps, each 0.6 lower than the one before, going down
-- towards +x and ending just before the first domino.
steps = 16
ramp_end = -16
for i = 1, steps do
  h = (steps - i + 1) * 0.6
  o:addCube( ramp_end - (steps - i + 0.5) * 0.75, 0.5 + h / 2, z, 0.75, h, 3, 0, './media/rockwall.png')
end

-- The ball falls onto the upper part of the ramp and rolls down.
o:addSphere( ramp_end - steps * 0.75 + 2, 0.5 + steps * 0.6 + 2, z, 1, 12, './media/wall.bmp')

-- The dominoes: each 4 % taller than the one before, about a fifth of its
-- height thick and half its height from the next; heavier as it grows.
h = 2.4
x = ramp_end + 2.2
for i = 1, 18 do
  o:addCube( x, 0.5 + h / 2, z, h * 0.18, h, h * 0.5, h * h * h * 0.1, './media/structure.jpg')
  last_x = x
  last_h = h
  x = x + h * 0.55
  h = h * 1.04
end

-- The crates: a loose column of five light ones where the last domino hits.
size = 1.2
for i = 1, 5 do
  o:addCube( last_x + last_h * 0.6, 0.5 + (i - 0.5) * size, z, size, size, size, 1)
end
