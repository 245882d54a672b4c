-- Newton's cradle: two rows of five bouncy balls lie in frictionless
-- troughs. A ball shot into the first row stops dead and the ball at the
-- far end flies off; two shot into the second row send two off. Bouncy
-- walls at both ends send them back, so the rows knock on until the
-- damping has taken their speed.
-- Makes 22 bodies: the floor, then for each row its trough of two rails,
-- five balls, the one or two balls shot in and two end walls.
o = Stackora( IrrWindow)
o:resetScene()

o:addCube( 0, 0, 0, 100, 1, 100, 0)   -- the floor: its top is at y = 0.5

radius = 1
y = 3          -- the height of the balls' centres
gap = 0.01     -- between neighbours: each knock is one collision

function cradle( z, shot)
  -- The trough: two rails tilted 45 degrees each way about x, meeting
  -- below the balls. Balls without friction slide instead of rolling.
  for side = -1, 1, 2 do
    o:addCube( 4, y - 0.884, z + side * 0.884, 36, 0.5, 2, 0, './media/rockwall.png'):turn( -side * 45, 0, 0):setFriction( 0)
  end
  -- Only when both bodies bounce does a collision give the speed back.
  for i = 0, 4 do
    o:addSphere( i * (2 * radius + gap), y, z, radius, 1, './media/wall.bmp'):setFriction( 0):setBounce( 1)
  end
  for i = 1, shot do
    o:addSphere( -6 - (i - 1) * (2 * radius + gap), y, z, radius, 1, './media/structure.jpg'):setFriction( 0):setBounce( 1):setVelocity( 8, 0, 0)
  end
  o:addCube( -14.5, y, z, 1, 4, 3, 0, './media/rockwall.png'):setBounce( 1)
  o:addCube( 22.5, y, z, 1, 4, 3, 0, './media/rockwall.png'):setBounce( 1)
end

cradle( 0, 1)
cradle( 6, 2)
