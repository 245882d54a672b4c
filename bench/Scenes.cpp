/*
 * Describes each benchmark scene twice, as Lua text that builds it and as a list of bodies for
 * building it without Lua, and checks a window against that list. Both descriptions must agree in
 * number, order and exact coordinates, since compareWithScene matches bodies by index and
 * positions without tolerance. A change to one therefore needs the same change in the other.
 * makeScene and makeHeapScene also derive the creation script by cutting the reset out of the full
 * one.
 */
#include "bench/Scenes.h"

#include <cmath>
#include <sstream>

#include "app/IrrlichtWindow.h"
#include "script/BuiltinScript.h"

using namespace irr;

namespace {

// SceneBody keeps just the pointer, which is fine for these literals as they last for the whole
// run. The Lua texts spell the same paths out again, so a changed path must be changed there too.
const char* const floorTexture = "./media/wall.jpg";
const char* const wallTexture = "./media/rockwall.png";
const char* const boxTexture = "./media/structure.jpg";
const char* const ballTexture = "./media/wall.bmp";

// Five enclosure bodies, 5 * 15 boxes and one ball; this has to match what builtinScene puts in
// its list.
constexpr int builtinBodies = 81;
constexpr int wallHeight = 10;
constexpr int columnHeight = 10; // nine boxes and a ball
constexpr int columnSpacing = 3;

// Removes the first occurrence and leaves its line break, so Lua line numbers stay the same. The
// spelling must match exactly; a script without this call is returned unchanged.
std::string withoutReset(const std::string& script)
{
    const std::string reset = "o:resetScene()";
    std::string text = script;
    const std::size_t at = text.find(reset);
    if (at != std::string::npos)
        text.erase(at, reset.size());
    return text;
}

// Coordinates stay double until they are narrowed here, once. Lua computes in double as well, so
// both ways round to the same float, which the exact position comparison needs.
SceneBody box(double x, double y, double z, double sx, double sy, double sz, double mass, const char* texture)
{
    SceneBody made;
    made.position = btVector3(f32(x), f32(y), f32(z));
    made.size = core::vector3df(f32(sx), f32(sy), f32(sz));
    made.mass = f32(mass);
    made.texture = texture;
    return made;
}

SceneBody ball(double x, double y, double z, double radius, double mass, const char* texture)
{
    SceneBody made;
    made.sphere = true;
    made.position = btVector3(f32(x), f32(y), f32(z));
    made.radius = f32(radius);
    made.mass = f32(mass);
    made.texture = texture;
    return made;
}

// The floor and its four walls, as the built-in script makes them.
void addEnclosure(std::vector<SceneBody>& bodyList, double surface)
{
    const double h = wallHeight;
    // The scripts built here name no texture for the floor, so floorTexture has to be the one
    // addCube uses by default.
    bodyList.push_back(box(0, 0, 0, surface, 1, surface, 0, floorTexture));
    // The walls are 1 thick and stand just outside the floor: with a surface of 100 this one is
    // centred at x = -50.5 and reaches from -51 to -50, the floor's edge. In height it spans 0 to
    // 10.
    bodyList.push_back(box(-surface / 2 - 0.5, h / 2, 0, 1, h, surface, 0, wallTexture));
    bodyList.push_back(box(surface / 2 + 0.5, h / 2, 0, 1, h, surface, 0, wallTexture));
    bodyList.push_back(box(0, h / 2, -surface / 2 - 0.5, surface, h, 1, 0, wallTexture));
    bodyList.push_back(box(0, h / 2, surface / 2 + 0.5, surface, h, 1, 0, wallTexture));
}

Scene builtinScene()
{
    Scene scene;
    scene.bodies = builtinBodies;
    // stringc narrows the script to plain characters. It is a temporary, but std::string copies
    // the text before it is destroyed.
    scene.script = core::stringc(composeBuiltinScript()).c_str();
    addEnclosure(scene.bodyList, 100);
    for (int j = 1; j <= 5; ++j) {
        for (int i = 1; i <= 15; ++i) {
            // Shifts every second layer by half a box, like bricks. For j = 1 the first box lies
            // at x = 2, the next at x = 3. Its height of 1.5 puts the first box's underside at
            // 0.5, the top of the floor.
            const double x = i % 2 == 0 ? 1 : 0;
            scene.bodyList.push_back(box(j * 2 + x, i * 2 - 0.5, 0.5, 2, 2, 2, 4, boxTexture));
        }
    }
    scene.bodyList.push_back(ball(2.5, 32, 0, 1, 1, ballTexture));
    return scene;
}

Scene gridScene(int bodies)
{
    const int count = bodies - 5;
    // Rounds up, so a last, incomplete column counts too. For 1,000 bodies, 995 remain after the
    // enclosure: 100 columns in a 10 by 10 grid on a surface of 40. The last column then has five
    // boxes and no ball.
    const int columnCount = (count + columnHeight - 1) / columnHeight;
    int columns = int(std::ceil(std::sqrt(double(columnCount))));
    const int surface = columns * columnSpacing + 10;

    std::ostringstream lua;
    // The sizes are written in from the same constants the loop below uses, and the Lua formulas
    // repeat its arithmetic step by step.
    lua << "o = Stackora( IrrWindow)\n"
           "o:resetScene()\n"
           "surface_size = " << surface << "\n"
           "wall_height = " << wallHeight << "\n"
           "o:addCube( 0, 0, 0, surface_size, 1, surface_size, 0)\n"
           "o:addCube( -surface_size / 2 - 0.5, wall_height / 2, 0, 1, wall_height, surface_size , 0, './media/rockwall.png')\n"
           "o:addCube( surface_size / 2 + 0.5, wall_height / 2, 0, 1, wall_height, surface_size , 0, './media/rockwall.png')\n"
           "o:addCube( 0, wall_height / 2, -surface_size / 2 - 0.5, surface_size, wall_height, 1, 0, './media/rockwall.png')\n"
           "o:addCube( 0, wall_height / 2, surface_size / 2 + 0.5, surface_size, wall_height, 1, 0, './media/rockwall.png')\n"
           "columns = " << columns << "\n"
           "spacing = " << columnSpacing << "\n"
           "height = " << columnHeight << "\n"
           "for k = 0, " << count - 1 << " do\n"
           "  local level = k % height\n"
           "  local column = (k - level) / height\n"
           "  local across = column % columns\n"
           "  local x = across * spacing - (columns - 1) * spacing / 2\n"
           "  local z = (column - across) / columns * spacing - (columns - 1) * spacing / 2\n"
           "  if level == height - 1 then\n"
           "    o:addSphere( x, level * 2 + 1.5, z, 1, 1, './media/wall.bmp')\n"
           "  else\n"
           "    o:addCube( x, level * 2 + 1.5, z, 2, 2, 2, 4, './media/structure.jpg')\n"
           "  end\n"
           "end\n";

    Scene scene;
    scene.bodies = bodies;
    scene.script = lua.str();
    addEnclosure(scene.bodyList, surface);
    // A double, so that halving keeps the fraction: with 10 columns the offset is 9 * 3 / 2 =
    // 13.5, where integers would give 13.
    const double spacing = columnSpacing;
    // For k = 25 of 1,000 bodies: level 5, column 2, across 2, hence a box at x = -7.5, y = 11.5,
    // z = -13.5.
    for (int k = 0; k < count; ++k) {
        const int level = k % columnHeight;
        const int column = (k - level) / columnHeight;
        const int across = column % columns;
        const double x = across * spacing - (columns - 1) * spacing / 2;
        const double z = double((column - across) / columns) * spacing - (columns - 1) * spacing / 2;
        if (level == columnHeight - 1)
            scene.bodyList.push_back(ball(x, level * 2 + 1.5, z, 1, 1, ballTexture));
        else
            scene.bodyList.push_back(box(x, level * 2 + 1.5, z, 2, 2, 2, 4, boxTexture));
    }
    return scene;
}

} // namespace

Scene makeScene(int bodies)
{
    Scene scene = bodies == builtinBodies ? builtinScene() : gridScene(bodies);
    scene.creationScript = withoutReset(scene.script);
    return scene;
}

Scene makeHeapScene(int bodies)
{
    // One body is the floor; this scene has no walls.
    const int crates = bodies - 1;
    std::ostringstream lua;
    lua << "o = Stackora( IrrWindow)\n"
           "o:resetScene()\n"
           "o:addCube( 0, 0, 0, 100, 1, 100, 0)\n"
           "for k = 0, " << crates - 1 << " do\n"
           "  local r = k % 400\n"
           "  local l = (k - r) / 400\n"
           "  local j = r % 20\n"
           "  local i = (r - j) / 20\n"
           "  o:addCube( i * 1.1 - 10.45, 1.1 + l * 1.1, j * 1.1 - 10.45, 1, 1, 1, 1, './media/structure.jpg')\n"
           "end\n";
    Scene scene;
    scene.bodies = bodies;
    scene.script = lua.str();
    scene.creationScript = withoutReset(scene.script);
    scene.bodyList.push_back(box(0, 0, 0, 100, 1, 100, 0, floorTexture));
    for (int k = 0; k < crates; ++k) {
        // For k = 825: r = 25, l = 2, j = 5, i = 1, so the crate starts at (-9.35, 3.3, -4.95).
        // The pitch of 1.1 leaves gaps of 0.1 between unit crates, also above the floor, and
        // -10.45 centres the 20 by 20 layer.
        const int r = k % 400, l = k / 400, j = r % 20, i = r / 20;
        scene.bodyList.push_back(box(i * 1.1 - 10.45, 1.1 + l * 1.1, j * 1.1 - 10.45, 1, 1, 1, 1, boxTexture));
    }
    return scene;
}

// Call it on a freshly built scene, before any physics step, because positions are compared
// exactly. It reports the first difference and stops there.
std::string compareWithScene(IrrlichtWindow& window, const Scene& scene)
{
    std::ostringstream differences;
    // Equal counts also keep the index into bodyList within bounds in the loop below.
    if (window.bodies.size() != scene.bodyList.size()) {
        differences << "the window holds " << window.bodies.size() << " bodies, the scene "
                    << scene.bodyList.size();
        return differences.str();
    }
    std::size_t index = 0;
    for (btRigidBody* body : window.bodies) {
        const SceneBody& wanted = scene.bodyList[index];
        const btCollisionShape* shape = body->getCollisionShape();
        // A mass of 0 marks a fixed body, whose inverse mass Bullet keeps as 0; a mass of 4 must
        // give 0.25.
        bool same = body->getCenterOfMassPosition() == wanted.position
                    && body->getInvMass() == (wanted.mass == 0 ? 0 : 1 / wanted.mass);
        // The shape type is tested before the cast, and && stops there on a mismatch, so a shape
        // is not read as the wrong class.
        if (wanted.sphere) {
            same = same && shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE
                   && static_cast<const btSphereShape*>(shape)->getRadius() == wanted.radius;
        } else {
            const btVector3 half(wanted.size.X * 0.5f, wanted.size.Y * 0.5f, wanted.size.Z * 0.5f);
            // The shape keeps its extents less the collision margin: allow for the rounding.
            same = same && shape->getShapeType() == BOX_SHAPE_PROXYTYPE
                   && (static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin() - half).length() < 1e-4f;
        }
        auto* node = static_cast<scene::ISceneNode*>(body->getUserPointer());
        // The driver hands out the texture it already holds for a path, so comparing pointers is
        // enough to tell whether the node wears the wanted one.
        same = same && node->getMaterial(0).getTexture(0) == window.driver->getTexture(wanted.texture);
        if (!same) {
            differences << "body " << index << " differs from the scene's";
            return differences.str();
        }
        ++index;
    }
    return {};
}
