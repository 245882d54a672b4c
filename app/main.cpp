#include <clocale>

#include "app/IrrlichtWindow.h"

int main()
{
    // The engine turns pasted text into wide characters with the C library's
    // multibyte conversion, which under the default "C" locale stops at the
    // first byte that is not ASCII. Only the character type changes: Lua
    // reads and writes numbers by LC_NUMERIC, which keeps its decimal point.
    std::setlocale(LC_CTYPE, "C.UTF-8");

    IrrlichtWindow window;
    if (!window.isReady())
        return 1;
    window.run();
    return 0;
}
