-- Rain: 2000 balls and boxes of mixed sizes and textures pour into a pit
-- divided into 16 bins and pile up. The frame rate drops while the heaps
-- settle.
-- Makes 2011 bodies: the floor, 10 walls and 2000 falling balls and boxes.
o = Stackora( IrrWindow)
o:resetScene()

-- A thick floor, so that nothing falling fast passes through it.
o:addCube( 0, -4.5, 0, 100, 10, 100, 0)   -- its top is at y = 0.5

-- The pit: a 40 by 40 square with walls 6 high, divided into 4 by 4 bins
-- by walls 4 high. Each bin's heap comes to rest on its own; one big heap
-- would keep itself awake far longer.
pit = 40
bins = 4
for i = 0, bins do
  p = -pit / 2 + i * pit / bins
  if i == 0 or i == bins then h = 6 else h = 4 end
  o:addCube( p, 0.5 + h / 2, 0, 0.6, h, pit + 0.6, 0, './media/rockwall.png')
  o:addCube( 0, 0.5 + h / 2, p, pit + 0.6, h, 0.6, 0, './media/rockwall.png')
end

-- No math library here, so a small pseudo-random generator of our own
-- (Park and Miller's): random() gives a number between 0 and 1. Another
-- seed gives another rain.
seed = 20240
function random()
  seed = seed * 16807 % 2147483647
  return seed / 2147483647
end

textures = { './media/wall.jpg', './media/rockwall.png', './media/structure.jpg', './media/wall.bmp' }

-- The drops start out on a grid, 20 by 20 in each of 5 layers...
columns = 20
layers = 5
cell = pit / columns
count = 0
for layer = 1, layers do
  for i = 1, columns do
    for k = 1, columns do
      -- ...each a little off its grid point, so that no two fall alike.
      x = -pit / 2 + (i - 0.5) * cell + (random() - 0.5) * 0.4
      z = -pit / 2 + (k - 0.5) * cell + (random() - 0.5) * 0.4
      y = 12 + layer * 4 + random() * 2
      texture = textures[count % 4 + 1]
      if random() < 0.5 then
        r = 0.4 + random() * 0.4
        o:addSphere( x, y, z, r, r * r * r * 4, texture)
      else
        s = 0.7 + random() * 0.9
        o:addCube( x, y, z, s, s, s, s * s * s, texture)
      end
      count = count + 1
    end
  end
end
