/*
 * Builds the text by appending to one string; the cast turns a strength of 29.9 into 29.
 */
#include "app/StatusText.h"

using namespace irr;

core::stringw formatStatusText(s32 fps, u32 bodyCount, f32 shootStrength)
{
    core::stringw text(L"FPS: ");
    text += fps;
    text += L"\nOBJCOUNT: ";
    text += bodyCount;
    text += L"\nSHOOTSTR: ";
    text += static_cast<s32>(shootStrength);
    return text;
}
