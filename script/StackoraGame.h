#pragma once

struct lua_State;
class IrrlichtWindow;

// The object behind each Stackora instance in Lua; it drives the window.
class stackoraGame
{
public:
    explicit stackoraGame(lua_State* L);
    virtual ~stackoraGame();

    int addCube(lua_State* L);
    int addSphere(lua_State* L);
    int resetScene(lua_State* L);

    IrrlichtWindow* window;

private:
    // The window this instance may drive; raises a Lua error when the
    // instance was not made from the real window handle.
    IrrlichtWindow& boundWindow(lua_State* L);
};
