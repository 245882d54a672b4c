#include "app/IrrlichtWindow.h"

int main()
{
    // No locale is set: a paste is decoded by the program itself
    // (script/EditorText.h), and Lua then reads letters and numbers as in the
    // C locale, just as stackora-check does for the same script.
    IrrlichtWindow window;
    if (!window.isReady())
        return 1;
    window.run();
    return 0;
}
