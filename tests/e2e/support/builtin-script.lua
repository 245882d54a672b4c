o = Stackora( IrrWindow)

o:resetScene()
surface_size = 100
wall_height = 10
o:addCube( 0, 0, 0, surface_size, 1, surface_size, 0)
o:addCube( -surface_size / 2 - 0.5, wall_height / 2, 0, 1, wall_height, surface_size , 0, './media/rockwall.png')
o:addCube( surface_size / 2 + 0.5, wall_height / 2, 0, 1, wall_height, surface_size , 0, './media/rockwall.png')
o:addCube( 0, wall_height / 2, -surface_size / 2 - 0.5, surface_size, wall_height, 1, 0, './media/rockwall.png')
o:addCube( 0, wall_height / 2, surface_size / 2 + 0.5, surface_size, wall_height, 1, 0, './media/rockwall.png')
for j=1, 5 do
  for i=1,15 do
    if i % 2 == 0 then x = 1 else x = 0 end
    o:addCube( j * 2 + x, i * 2 - 0.5, 0.5, 2, 2, 2, 4, './media/structure.jpg')
  end
end
o:addSphere( 2.5, 32, 0, 1, 1, './media/wall.bmp')
