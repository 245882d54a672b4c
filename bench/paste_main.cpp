// What a paste into the editor costs: the program's paste (decoding the
// bytes, then the marker's way into the editor, see input/EditorPaste.cpp)
// against the engine's own Ctrl+V of the same ASCII text from its own
// clipboard, side by side in one OpenGL window, for scripts of 10 KB, 100 KB
// and 1 MB. Each repetition pastes both ways over the whole text of the
// built-in script; figures are medians, the ratio the median of the paired
// ratios. Output: one line per size, "bytes=N program_ms=P engine_ms=E ratio=R".
//
//     cd build && ../tests/with-display.sh ./stackora_paste_bench [--repetitions R]

#include <irrlicht.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/IrrlichtWindow.h"
#include "bench/Measure.h"
#include "input/EditorPaste.h"
#include "input/KeyEvent.h"
#include "script/BuiltinScript.h"
#include "script/EditorText.h"

using namespace irr;

namespace {

// A script of at least `size` bytes, lines as long as the examples'.
std::string scriptOf(std::size_t size)
{
    std::string script = "o = Stackora( IrrWindow)\no:resetScene()\n";
    for (int line = 1; script.size() < size; ++line)
        script += "o:addCube( " + std::to_string(line % 40) + ", 1, " + std::to_string(line / 40)
                  + ", 1, 1, 1, 0) -- a crate of the bench\n";
    return script;
}

void selectBuiltinScript(gui::IGUIEditBox& editor)
{
    editor.setText(composeBuiltinScript().c_str());
    editor.OnEvent(keyEvent(KEY_KEY_A, true, false, true, L'a'));
}

double timeProgramPaste(gui::IGUIEditBox& editor, const std::string& bytes)
{
    selectBuiltinScript(editor);
    const double start = now();
    pasteIntoEditor(editor, editorTextFromBytes(bytes));
    return now() - start;
}

double timeEnginePaste(IrrlichtWindow& window, const std::string& bytes)
{
    selectBuiltinScript(*window.scriptEditor);
    window.gui->getOSOperator()->copyToClipboard(bytes.c_str());
    const double start = now();
    window.scriptEditor->OnEvent(keyEvent(KEY_KEY_V, true, false, true, L'v'));
    return now() - start;
}

} // namespace

int main(int argc, char** argv)
{
    int repetitions = 9;
    if (argc == 3 && std::strcmp(argv[1], "--repetitions") == 0) {
        repetitions = std::max(1, std::atoi(argv[2]));
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: stackora_paste_bench [--repetitions R]\n");
        return 2;
    }
    // The engine's paste converts with the C library's multibyte functions;
    // the texts are ASCII, which any locale converts.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    IrrlichtWindow window;
    if (!window.isReady())
        return 1;
    window.device->getLogger()->setLogLevel(ELL_NONE);
    window.scriptEditor->setVisible(true);
    window.gui->setFocus(window.scriptEditor);

    for (const std::size_t size : {std::size_t(10) << 10, std::size_t(100) << 10, std::size_t(1) << 20}) {
        const std::string script = scriptOf(size);
        std::vector<double> program, engine;
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            program.push_back(timeProgramPaste(*window.scriptEditor, script));
            const std::wstring pasted = window.scriptEditor->getText();
            engine.push_back(timeEnginePaste(window, script));
            if (pasted != window.scriptEditor->getText()) {
                std::fprintf(stderr, "stackora_paste_bench: the two pastes of %zu bytes differ\n", script.size());
                return 1;
            }
        }
        std::printf("bytes=%zu program_ms=%.1f engine_ms=%.1f ratio=%.2f\n", script.size(), median(program) * 1e3,
                    median(engine) * 1e3, medianRatio(program, engine));
        std::fflush(stdout);
    }
    return 0;
}
