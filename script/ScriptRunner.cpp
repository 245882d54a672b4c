#include "app/IrrlichtWindow.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "script/ScriptLimits.h"

using namespace irr;

void IrrlichtWindow::runEditorScript()
{
    const core::stringw text(scriptEditor->getText());
    // One byte per character: its low 8 bits.
    const core::stringc chunk(text);

    const int top = lua_gettop(luaState);
    if (luaL_loadstring(luaState, chunk.c_str()) == 0)
        callWithTimeLimit(luaState);
    // Errors are not shown and returned values are not used: drop them all.
    lua_settop(luaState, top);
}
