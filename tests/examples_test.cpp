// The example scenes in examples/: each one pasted into the editor and run
// the way F5 runs it, in a real window with the real physics world.
//
// Every example must run to its end, make as many bodies as its opening
// comment says and stay finite for ten simulated seconds; the scenes that
// promise something to watch (dominoes that fall, a tower that stands until
// shot...) are held to it below.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "core/Limits.h"
#include "script/ScriptLimits.h"
#include "support/ReadFile.h"
#include "support/TestWindow.h"

using namespace irr;

namespace {

const std::filesystem::path examplesDir = std::filesystem::path(STACKORA_SOURCE_DIR) / "examples";

// Set by a statement run after the example's last one: it is true only when
// the example ran to its end without a Lua error.
const char* const finishedFlag = "example_ran_to_its_end";

std::vector<std::string> exampleNames()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(examplesDir))
        if (entry.path().extension() == ".lua")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string readExample(const std::string& name)
{
    return readFile(examplesDir / (name + ".lua"));
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The comment the example opens with: its leading lines that start with "--".
std::string openingComment(const std::string& text)
{
    std::string comment;
    for (const std::string& line : linesOf(text)) {
        if (line.rfind("--", 0) != 0)
            break;
        comment += line.substr(2) + "\n";
    }
    return comment;
}

// The count in the comment's "Makes N bodies", or -1 when it has none.
int announcedBodies(const std::string& text)
{
    std::smatch match;
    const std::string comment = openingComment(text);
    if (!std::regex_search(comment, match, std::regex(R"(Makes\s+(\d+)\s+bodies)")))
        return -1;
    return std::stoi(match[1]);
}

// Runs the example as F5 does, followed by the statement that sets the flag.
void runExample(IrrlichtWindow& window, const std::string& name)
{
    const std::string text = readExample(name) + "\n" + finishedFlag + " = true\n";
    runScript(window, text.c_str());
}

bool ranToItsEnd(IrrlichtWindow& window)
{
    lua_getfield(window.luaState, LUA_GLOBALSINDEX, finishedFlag);
    const bool finished = lua_toboolean(window.luaState, -1) != 0;
    lua_pop(window.luaState, 1);
    return finished;
}

// What stopped the example: the runner drops errors, so the text is run
// again, in a window of its own, by hand.
std::string errorOf(const std::string& name)
{
    IrrlichtWindow window;
    lua_State* L = window.luaState;
    if (luaL_loadstring(L, readExample(name).c_str()) != 0 || callWithTimeLimit(L) != 0)
        return lua_tostring(L, -1) ? lua_tostring(L, -1) : "(an error without a message)";
    return "(no error when run again)";
}

constexpr float dt = 0.016f;

// Steps the world as the frame loop does at 62.5 frames a second.
void simulate(IrrlichtWindow& window, float seconds)
{
    stepFrames(window, int(std::lround(seconds / dt)), 16);
}

std::vector<btVector3> positionsOf(IrrlichtWindow& window)
{
    std::vector<btVector3> positions;
    for (btRigidBody* body : window.bodies)
        positions.push_back(body->getWorldTransform().getOrigin());
    return positions;
}

bool isFinite(const btVector3& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

bool isDynamic(const btRigidBody* body)
{
    return body->getInvMass() > 0;
}

// Half the edges of a box body; zero for any other shape.
btVector3 halfEdges(const btRigidBody* body)
{
    const btCollisionShape* shape = body->getCollisionShape();
    if (shape->getShapeType() != BOX_SHAPE_PROXYTYPE)
        return btVector3(0, 0, 0);
    return static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
}

bool isBall(const btRigidBody* body)
{
    return body->getCollisionShape()->getShapeType() == SPHERE_SHAPE_PROXYTYPE;
}

// Dominoes, pins and skittles: movable boxes at least three times as tall as
// they are thin.
bool isTallBox(const btRigidBody* body)
{
    const btVector3 half = halfEdges(body);
    return isDynamic(body) && half.y() > 0 && half.y() >= 3 * std::min(half.x(), half.z());
}

bool isUpright(const btRigidBody* body)
{
    // The y component of the body's own up axis: 1 upright, 0 lying.
    return body->getWorldTransform().getBasis().getColumn(1).y() > 0.9f;
}

int standingTallBoxes(IrrlichtWindow& window)
{
    int standing = 0;
    for (btRigidBody* body : window.bodies)
        standing += isTallBox(body) && isUpright(body);
    return standing;
}

float farthestMove(const std::vector<btVector3>& from, const std::vector<btVector3>& to)
{
    float farthest = 0;
    for (size_t i = 0; i < from.size() && i < to.size(); ++i)
        farthest = std::max(farthest, from[i].distance(to[i]));
    return farthest;
}

int bodiesMovedFurtherThan(float distance, const std::vector<btVector3>& from, const std::vector<btVector3>& to)
{
    int moved = 0;
    for (size_t i = 0; i < from.size() && i < to.size(); ++i)
        moved += from[i].distance(to[i]) > distance;
    return moved;
}

// A ball fired as the left mouse button fires one.
void shootAt(IrrlichtWindow& window, const btVector3& target)
{
    ASSERT_NE(window.shootSphere(target, 10.0f, 1.0f), nullptr);
}

class Example : public testing::TestWithParam<std::string>
{
};

std::string exampleTestName(const testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

} // namespace

// Guards the tests below: without the folder they would be none at all.
TEST(Examples, TheFolderHoldsTheScenes)
{
    ASSERT_TRUE(std::filesystem::is_directory(examplesDir)) << examplesDir;
    EXPECT_GE(exampleNames().size(), 6u) << "in " << examplesDir;
}

TEST_P(Example, OpensWithACommentThenMakesItsObjectAndResetsTheScene)
{
    const std::string text = readExample(GetParam());
    ASSERT_FALSE(text.empty());
    EXPECT_FALSE(openingComment(text).empty()) << "the first line is no comment";
    const int bodies = announcedBodies(text);
    EXPECT_GT(bodies, 0) << "the opening comment does not say \"Makes N bodies\"";
    EXPECT_LE(bodies, maxBodies);
    const auto nonAscii = std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
    EXPECT_EQ(nonAscii, text.end()) << "at byte " << (nonAscii - text.begin())
                                    << ": the editor keeps one byte per character, keep the examples to ASCII";

    // The first two statements, as every scene starts.
    std::vector<std::string> statements;
    for (const std::string& line : linesOf(text))
        if (!line.empty() && line.rfind("--", 0) != 0)
            statements.push_back(line);
    ASSERT_GE(statements.size(), 2u);
    EXPECT_EQ(statements[0], "o = Stackora( IrrWindow)");
    EXPECT_EQ(statements[1], "o:resetScene()");
}

// The gallery shows every example: its picture, its section linking the
// picture and the script.
TEST_P(Example, HasItsPictureInTheGallery)
{
    const std::filesystem::path docs = std::filesystem::path(STACKORA_SOURCE_DIR) / "docs";
    const std::string picture = "examples/" + GetParam() + ".jpg";
    ASSERT_TRUE(std::filesystem::is_regular_file(docs / picture)) << "there is no docs/" << picture;
    EXPECT_GT(std::filesystem::file_size(docs / picture), 0u);
    const std::string gallery = readFile(docs / "examples.md");
    EXPECT_NE(gallery.find("](" + picture + ")"), std::string::npos) << "docs/examples.md shows no " << picture;
    EXPECT_NE(gallery.find("](../examples/" + GetParam() + ".lua)"), std::string::npos)
        << "docs/examples.md links no " << GetParam() << ".lua";
}

TEST_P(Example, RunsToItsEndAndMakesTheBodiesItsCommentCounts)
{
    const std::string text = readExample(GetParam());
    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    ASSERT_FALSE(ranToItsEnd(window));
    runExample(window, GetParam());

    ASSERT_TRUE(ranToItsEnd(window)) << "the example stopped early: " << errorOf(GetParam());
    EXPECT_EQ(int(window.bodies.size()), announcedBodies(text));
    EXPECT_EQ(window.world->getNumCollisionObjects(), int(window.bodies.size()));
    // Everything starts inside the box the broadphase covers.
    for (const btVector3& position : positionsOf(window)) {
        EXPECT_LT(std::fabs(position.x()), worldHalfExtent);
        EXPECT_LT(std::fabs(position.y()), worldHalfExtent);
        EXPECT_LT(std::fabs(position.z()), worldHalfExtent);
    }
}

TEST_P(Example, EveryBodyIsStillFiniteAfterTenSeconds)
{
    IrrlichtWindow window;
    runExample(window, GetParam());
    ASSERT_TRUE(ranToItsEnd(window));
    simulate(window, 10);

    int broken = 0;
    for (btRigidBody* body : window.bodies) {
        const btTransform& transform = body->getWorldTransform();
        broken += !isFinite(transform.getOrigin()) || !isFinite(transform.getBasis().getColumn(0))
                  || !isFinite(transform.getBasis().getColumn(1)) || !isFinite(transform.getBasis().getColumn(2));
    }
    EXPECT_EQ(broken, 0) << "of " << window.bodies.size() << " bodies";
}

INSTANTIATE_TEST_SUITE_P(AllOf, Example, testing::ValuesIn(exampleNames()), exampleTestName);

// What the scenes promise to whoever watches them.

TEST(ExampleScenes, TheDominoRunTopplesToItsEndAndKnocksOverTheCrates)
{
    IrrlichtWindow window;
    runExample(window, "dominoes");
    ASSERT_TRUE(ranToItsEnd(window));
    EXPECT_EQ(standingTallBoxes(window), 18);
    float highestCrate = 0;
    for (btRigidBody* body : window.bodies)
        if (isDynamic(body) && !isTallBox(body) && !isBall(body))
            highestCrate = std::max(highestCrate, body->getWorldTransform().getOrigin().y());

    // Nothing pushes the first domino but the ball from the ramp.
    simulate(window, 2);
    EXPECT_EQ(standingTallBoxes(window), 18);
    simulate(window, 14);
    EXPECT_EQ(standingTallBoxes(window), 0);

    float highestCrateNow = 0;
    for (btRigidBody* body : window.bodies)
        if (isDynamic(body) && !isTallBox(body) && !isBall(body))
            highestCrateNow = std::max(highestCrateNow, body->getWorldTransform().getOrigin().y());
    EXPECT_LT(highestCrateNow, highestCrate - 2) << "the column of crates still stands";
}

TEST(ExampleScenes, TheBowlingBallKnocksDownNearlyAllPins)
{
    IrrlichtWindow window;
    runExample(window, "bowling");
    ASSERT_TRUE(ranToItsEnd(window));
    EXPECT_EQ(standingTallBoxes(window), 10);
    simulate(window, 10);
    EXPECT_LE(standingTallBoxes(window), 2);
}

TEST(ExampleScenes, EveryBallRollsDownTheStaircaseAndTheSkittlesFall)
{
    IrrlichtWindow window;
    runExample(window, "staircase");
    ASSERT_TRUE(ranToItsEnd(window));
    EXPECT_EQ(standingTallBoxes(window), 10);
    simulate(window, 10);

    int balls = 0;
    int onTheFloor = 0;
    for (btRigidBody* body : window.bodies) {
        if (!isBall(body))
            continue;
        ++balls;
        const btVector3 at = body->getWorldTransform().getOrigin();
        const float radius = static_cast<const btSphereShape*>(body->getCollisionShape())->getRadius();
        // Past the foot of the flight (x = 4), resting on the floor's top (y = 0.5).
        onTheFloor += at.x() > 4 && at.y() < 0.5f + radius + 0.1f;
    }
    EXPECT_EQ(balls, 40);
    EXPECT_EQ(onTheFloor, balls);
    EXPECT_LE(standingTallBoxes(window), 2);
}

TEST(ExampleScenes, TheStacksStandStillUntilShot)
{
    for (const char* name : {"pyramid", "tower", "brickwall"}) {
        SCOPED_TRACE(name);
        IrrlichtWindow window;
        runExample(window, name);
        ASSERT_TRUE(ranToItsEnd(window));
        const std::vector<btVector3> before = positionsOf(window);
        simulate(window, 10);
        EXPECT_LT(farthestMove(before, positionsOf(window)), 0.1f);
    }
}

TEST(ExampleScenes, TwoBallsInTheTowersUpperHalfBringItDown)
{
    IrrlichtWindow window;
    runExample(window, "tower");
    ASSERT_TRUE(ranToItsEnd(window));
    simulate(window, 2);
    shootAt(window, btVector3(0, 16, 0));
    simulate(window, 0.5f);
    shootAt(window, btVector3(0, 16, 0));
    simulate(window, 7.5f);

    float top = 0;
    for (btRigidBody* body : window.bodies)
        if (isDynamic(body) && !isBall(body))
            top = std::max(top, body->getWorldTransform().getOrigin().y());
    EXPECT_LT(top, 10.0f) << "the tower, 20 high, still stands";
}

TEST(ExampleScenes, ABallFiredAtTheCentreOfTheStartViewBreaksTheBrickWall)
{
    IrrlichtWindow window;
    runExample(window, "brickwall");
    ASSERT_TRUE(ranToItsEnd(window));
    const std::vector<btVector3> before = positionsOf(window);
    simulate(window, 1);
    const core::vector3df target = window.camera->getTarget();
    shootAt(window, btVector3(target.X, target.Y, target.Z));
    simulate(window, 4);
    EXPECT_GE(bodiesMovedFurtherThan(0.5f, before, positionsOf(window)), 10);
}

TEST(ExampleScenes, TheRainLandsInThePit)
{
    IrrlichtWindow window;
    runExample(window, "rain");
    ASSERT_TRUE(ranToItsEnd(window));
    simulate(window, 10);

    int drops = 0;
    int inThePit = 0;
    for (btRigidBody* body : window.bodies) {
        if (!isDynamic(body))
            continue;
        ++drops;
        const btVector3 at = body->getWorldTransform().getOrigin();
        // Inside the outer walls (at +-20) and below their tops (y = 6.5).
        inThePit += std::fabs(at.x()) < 20 && std::fabs(at.z()) < 20 && at.y() > 0.5f && at.y() < 6.5f;
    }
    EXPECT_EQ(drops, 2000);
    EXPECT_GE(inThePit, drops * 99 / 100);
}

// Each domino is turned to face along the curve; unturned, they stand
// square to the axes, push each other sideways and the run dies early.
TEST(ExampleScenes, TheSpiralFallsToItsMiddleAndOnlyBecauseItsDominoesAreTurned)
{
    IrrlichtWindow window;
    runExample(window, "spiral");
    ASSERT_TRUE(ranToItsEnd(window));
    EXPECT_EQ(standingTallBoxes(window), 81);
    simulate(window, 36);
    EXPECT_EQ(standingTallBoxes(window), 0);

    std::string unturned = readExample("spiral");
    const std::string turn = ":turn( 0, -along, 0)";
    const std::size_t at = unturned.find(turn);
    ASSERT_NE(at, std::string::npos);
    unturned.erase(at, turn.size());
    IrrlichtWindow square;
    runScript(square, unturned.c_str());
    EXPECT_EQ(standingTallBoxes(square), 81);
    simulate(square, 36);
    EXPECT_GT(standingTallBoxes(square), 60);
}

// A knock passes along a row of touching bouncy balls to its far end: the
// balls shot in stop, as many leave the far end, and the rest stay put.
TEST(ExampleScenes, TheCradlesSendOffAsManyBallsAsAreShotIn)
{
    IrrlichtWindow window;
    runExample(window, "cradle");
    ASSERT_TRUE(ranToItsEnd(window));
    std::vector<btRigidBody*> bodies;
    for (btRigidBody* body : window.bodies)
        bodies.push_back(body);
    ASSERT_EQ(bodies.size(), 22u);
    const std::vector<btVector3> before = positionsOf(window);
    simulate(window, 1.5f);
    const std::vector<btVector3> after = positionsOf(window);

    struct Row
    {
        int firstBall, shot;
    } const rows[] = {{3, 1}, {13, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.shot << " shot in");
        for (int i = 0; i < 5 + row.shot; ++i) {
            const int index = row.firstBall + i;
            ASSERT_TRUE(isBall(bodies[index]));
            const float speed = bodies[index]->getLinearVelocity().length();
            if (i >= 5 - row.shot && i < 5) {
                EXPECT_GT(bodies[index]->getLinearVelocity().x(), 5.0f) << "ball " << i << " of the row";
            } else {
                EXPECT_LT(speed, 0.5f) << "ball " << i << " of the row";
                if (i < 5)
                    EXPECT_LT(before[index].distance(after[index]), 0.5f) << "ball " << i << " of the row";
            }
        }
    }
}
