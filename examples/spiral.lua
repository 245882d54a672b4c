-- Domino spiral: 81 dominoes stand along a spiral, each one turned to face
-- along the curve; a ball rolled into the outermost one starts a run that
-- winds inwards, turn after turn, to the last one in the middle.
-- Makes 83 bodies: the floor, 81 dominoes and the ball.
o = Stackora( IrrWindow)
o:resetScene()

o:addCube( 0, 0, 0, 100, 1, 100, 0)   -- the floor: its top is at y = 0.5

-- Scripts have no math library: a sine for angles in degrees, from its
-- series on a quarter turn, and an arctangent for small values.
pi = 3.141592653589793
function sin( degrees)
  local x = degrees % 360 * pi / 180
  if x > pi then x = x - 2 * pi end
  if x > pi / 2 then x = pi - x elseif x < -pi / 2 then x = -pi - x end
  local xx = x * x
  return x * (1 - xx / 6 * (1 - xx / 20 * (1 - xx / 42 * (1 - xx / 72 * (1 - xx / 110)))))
end
function cos( degrees) return sin( degrees + 90) end
function small_atan( t)
  local tt = t * t
  return t * (1 - tt * (1 / 3 - tt * (1 / 5 - tt / 7))) * 180 / pi
end

-- The spiral: from radius 14 inwards, 4.5 closer to the middle with each
-- turn, a domino every 1.5 along the curve.
height = 3
spacing = 1.5
r = 14
inwards = 4.5 / 360   -- per degree of the turn
angle = 0             -- where on the spiral, in degrees about the y axis
while r > 5 do
  -- A domino's thin side faces along the curve: the tangent of a circle,
  -- leaning inwards as far as the spiral closes in.
  local along = angle + 90 + small_atan( inwards * 180 / pi / r)
  o:addCube( r * cos( angle), 0.5 + height / 2, r * sin( angle), 0.5, height, 1.4, 1, './media/structure.jpg'):turn( 0, -along, 0)
  local step = spacing / r * 180 / pi
  angle = angle + step
  r = r - inwards * step
end

-- The ball, rolled along the curve into the first domino.
o:addSphere( 14 * cos( -8), 1, 14 * sin( -8), 0.5, 2, './media/wall.bmp'):setVelocity( 0, 0, 6)
