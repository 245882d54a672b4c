/*
 * Joins fixed Lua fragments into one wide string in array order, so that the script assigns each
 * variable before the calls that use it.
 */
#include "script/BuiltinScript.h"

using namespace irr;

core::stringw composeBuiltinScript()
{
    static const wchar_t* const opening[] = {
        L"o = Stackora( IrrWindow)\n\no:resetScene()\n",
        L"surface_size = 100\n",
    };
    // With boxes 2 units high, i = 1 gives a centre at y = 1.5, resting on the floor's top at 0.5.
    // For j = 1 that box has x = 2 and the next row's has x = 3, half a box over.
    static const char* const body[] = {
        "wall_height = 10\n",
        "o:addCube( 0, 0, 0, surface_size, 1, surface_size, 0)\n",
        "o:addCube( -surface_size / 2 - 0.5, wall_height / 2, 0, 1, wall_height, surface_size , 0, './media/rockwall.png')\n",
        "o:addCube( surface_size / 2 + 0.5, wall_height / 2, 0, 1, wall_height, surface_size , 0, './media/rockwall.png')\n",
        "o:addCube( 0, wall_height / 2, -surface_size / 2 - 0.5, surface_size, wall_height, 1, 0, './media/rockwall.png')\n",
        "o:addCube( 0, wall_height / 2, surface_size / 2 + 0.5, surface_size, wall_height, 1, 0, './media/rockwall.png')\n",
        "for j=1, 5 do\n",
        "  for i=1,15 do\n",
        "    if i % 2 == 0 then x = 1 else x = 0 end\n",
        "    o:addCube( j * 2 + x, i * 2 - 0.5, 0.5, 2, 2, 2, 4, './media/structure.jpg')\n",
        "  end\n",
        "end\n",
        "o:addSphere( 2.5, 32, 0, 1, 1, './media/wall.bmp')\n",
    };

    core::stringw script(opening[0]);
    script += opening[1];
    // Widening converts character by character and decodes nothing, so these pieces must stay
    // plain ASCII.
    for (const char* piece : body)
        script += core::stringw(piece);
    return script;
}
