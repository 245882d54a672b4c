-- Pyramid: a stepped pyramid of 385 crates, ten layers from a base of
-- 10 by 10 up to a single crate on top. Shoot at its corners.
-- Makes 386 bodies: the floor and 385 crates.
o = Stackora( IrrWindow)
o:resetScene()

o:addCube( 0, 0, 0, 100, 1, 100, 0)   -- the floor: its top is at y = 0.5

size = 2      -- edge of a crate
gap = 0.02    -- room between neighbours, so that none starts out pressed into another
layers = 10
textures = { './media/structure.jpg', './media/wall.jpg' }

for layer = 1, layers do
  n = layers - layer + 1                   -- crates along each side of this layer
  first = -(n - 1) / 2 * (size + gap)      -- the layer is centred on the origin
  y = 0.5 + (layer - 0.5) * size
  texture = textures[layer % 2 + 1]
  for i = 1, n do
    for k = 1, n do
      o:addCube( first + (i - 1) * (size + gap), y, first + (k - 1) * (size + gap), size, size, size, 2, texture)
    end
  end
end
