#pragma once

#include <irrlicht.h>

#include <string>

class IrrlichtWindow;

// The engine's objects the window draws with; swapped for the null driver's.
struct Engine
{
    irr::IrrlichtDevice* device;
    irr::video::IVideoDriver* driver;
    irr::scene::ISceneManager* sceneManager;
    irr::gui::IGUIEnvironment* gui;
    irr::ITimer* timer;
    irr::gui::IGUIStaticText* statusText;
    irr::gui::IGUIEditBox* scriptEditor;
};

Engine engineOf(const IrrlichtWindow& window);
void useEngine(IrrlichtWindow& window, const Engine& engine);

// A device with the null driver, given the window's GUI: font, status panel
// and hidden editor, made as the window makes them. No device when it
// cannot be made.
Engine makeNullEngine();

void setEditorText(IrrlichtWindow& window, const std::string& text);

// The editor's text run as F5 runs it, in seconds.
double timeScriptRun(IrrlichtWindow& window);

// Says that the window did not open; returns the exit status for that.
int noWindow();
