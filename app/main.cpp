#include "app/IrrlichtWindow.h"

int main()
{
    IrrlichtWindow window;
    if (!window.isReady())
        return 1;
    window.run();
    return 0;
}
