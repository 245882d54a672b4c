/*
 * Lets a benchmark change what the window draws with: engineOf saves the current set of engine
 * pointers, useEngine installs another, and the saved set goes back the same way. makeNullEngine
 * builds a complete set on Irrlicht's null driver. An Engine holds plain pointers and owns
 * nothing, so the caller drops a device it had made once the window no longer uses it.
 */
#include "bench/Engine.h"

#include <cstdio>

#include "app/IrrlichtWindow.h"
#include "bench/Measure.h"

using namespace irr;

Engine engineOf(const IrrlichtWindow& window)
{
    return {window.device, window.driver, window.sceneManager, window.gui, window.timer, window.statusText,
            window.scriptEditor};
}

void useEngine(IrrlichtWindow& window, const Engine& engine)
{
    // Only the pointers change here: nodes built earlier stay with the scene manager that made
    // them.
    window.device = engine.device;
    window.driver = engine.driver;
    window.sceneManager = engine.sceneManager;
    window.gui = engine.gui;
    window.timer = engine.timer;
    window.statusText = engine.statusText;
    window.scriptEditor = engine.scriptEditor;
}

Engine makeNullEngine()
{
    SIrrlichtCreationParameters params;
    params.DriverType = video::EDT_NULL;
    params.WindowSize = core::dimension2d<u32>(800, 600);
    params.LoggingLevel = ELL_NONE;
    IrrlichtDevice* device = createDeviceEx(params);
    // Every pointer of the empty set is null, so a caller need only test device.
    if (!device)
        return {};
    gui::IGUIEnvironment* gui = device->getGUIEnvironment();
    if (gui::IGUIFont* font = gui->getFont("./media/fontcourier.bmp"))
        gui->getSkin()->setFont(font, gui::EGDF_DEFAULT);
    gui::IGUIStaticText* statusText
        = gui->addStaticText(L"FPS: ", core::rect<s32>(10, 10, 150, 60), true, true, nullptr, -1, true);
    gui::IGUIEditBox* editor = gui->addEditBox(L"", core::rect<s32>(0, 100, 800, 600), true, nullptr, -1);
    editor->setVisible(false);
    editor->setMultiLine(true);
    editor->setTextAlignment(gui::EGUIA_UPPERLEFT, gui::EGUIA_UPPERLEFT);
    return {device, device->getVideoDriver(), device->getSceneManager(), gui, device->getTimer(), statusText, editor};
}

void setEditorText(IrrlichtWindow& window, const std::string& text)
{
    window.scriptEditor->setText(core::stringw(text.c_str()).c_str());
}

// Not inlined, so that a profiler can single out what it times.
[[gnu::noinline]] double timeScriptRun(IrrlichtWindow& window)
{
    // The text must be in the editor beforehand, so that setting it is not timed.
    const double start = now();
    window.runEditorScript();
    return now() - start;
}

int noWindow()
{
    std::fprintf(stderr, "stackora_bench: the window did not open; run it with a display"
                         " (tests/with-display.sh starts a private one)\n");
    return 1;
}
