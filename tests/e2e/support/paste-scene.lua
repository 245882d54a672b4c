o = Stackora( IrrWindow)
o:resetScene()
o:addCube( 0, -0.5, 0, 30, 1, 30, 0, './media/rockwall.png')
for i = 1, 4 do
  o:addSphere( i * 3 - 7.5, 1, 0, 1, 1, './media/wall.bmp')
end
