-- Tower: a tower of 20 layers of three planks each, every layer laid
-- crosswise on the one below, like a stack of building blocks. It stands
-- until you shoot at it: two or three balls in its upper half bring it down;
-- balls at its foot only push the whole tower along the floor.
-- Makes 61 bodies: the floor and 60 planks.
o = Stackora( IrrWindow)
o:resetScene()

o:addCube( 0, 0, 0, 100, 1, 100, 0)   -- the floor: its top is at y = 0.5

layers = 20
long = 6        -- a plank is 6 long, 1.9 wide and 1 high
wide = 1.9
high = 1
pitch = 2       -- planks of one layer lie 2 apart, leaving a gap of 0.1

for layer = 1, layers do
  y = 0.5 + (layer - 0.5) * high
  for i = -1, 1 do
    if layer % 2 == 1 then
      o:addCube( i * pitch, y, 0, wide, high, long, 1, './media/structure.jpg')
    else
      o:addCube( 0, y, i * pitch, long, high, wide, 1, './media/wall.jpg')
    end
  end
end
