#pragma once

struct lua_State;
class IrrlichtWindow;
class stackoraGame;

// The name of the script class: its global, its metatable's registry key and
// the type name in argument errors.
extern const char* const scriptClassName;

struct ScriptMethod
{
    const char* name;
    int (stackoraGame::*method)(lua_State*);
};

extern const ScriptMethod methodTable[];

// Publishes the class Stackora in the state; leaves the stack as it was.
void registerScriptClass(lua_State* L);

// Publishes the window as the global IrrWindow, and remembers it where no
// script can change it, as the one window that instances may drive.
void publishWindow(lua_State* L, IrrlichtWindow* window);
IrrlichtWindow* boundWindowOf(lua_State* L);

// Gives the state a new global table holding only what the program publishes
// at start, the class Stackora and the window IrrWindow, both made anew, and
// lets everything the old one held go. A state that ran out of memory keeps
// nothing a script left in it. Leaves the stack as it was; should even that
// fail for want of memory, the old globals stay.
void publishAnew(lua_State* L);

int constructInstance(lua_State* L);
int dispatchMethod(lua_State* L);
int collectInstance(lua_State* L);
int describeInstance(lua_State* L);
