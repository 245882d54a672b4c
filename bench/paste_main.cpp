// What a paste into the editor costs: the program's paste (decoding the
// bytes, then the marker's way into the editor, see input/EditorPaste.cpp)
// against the engine's own Ctrl+V of the same ASCII text from its own
// clipboard, side by side in one OpenGL window: scripts of up to 10 KiB,
// 100 KiB, 1 MiB (as long as the editor holds) and 16 MiB (as long as a
// paste reads), and one line of 4,096, 16,384 (as long as the editor takes)
// and 100,000 characters with no space, the editor's costliest kind of line.
// The program refuses the 16 MiB script and the last line, which the engine
// takes. Each repetition pastes both ways over the whole text of the
// built-in script, and after each paste times one key typed and the frame
// drawn after it: what every key costs the person typing on, with the
// program's undo history after its paste. Figures are medians, the ratios the medians of the
// paired ratios. Output: one line per text, "bytes=N longest_line=L
// program_ms=P engine_ms=E ratio=R key_program_ms=K key_engine_ms=J
// key_ratio=Q", with "refused" at the end when the program refused it.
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
#include "core/Limits.h"
#include "input/EditorLines.h"
#include "input/EditorPaste.h"
#include "input/KeyEvent.h"
#include "script/BuiltinScript.h"
#include "script/EditorText.h"

using namespace irr;

namespace {

// A script of up to `size` bytes, lines as long as the examples'.
std::string scriptOf(std::size_t size)
{
    std::string script = "o = Stackora( IrrWindow)\no:resetScene()\n";
    for (int line = 1;; ++line) {
        const std::string next = "o:addCube( " + std::to_string(line % 40) + ", 1, " + std::to_string(line / 40)
                                 + ", 1, 1, 1, 0) -- a crate of the bench\n";
        if (script.size() + next.size() > size)
            return script;
        script += next;
    }
}

void selectBuiltinScript(gui::IGUIEditBox& editor)
{
    editor.setText(composeBuiltinScript().c_str());
    editor.OnEvent(keyEvent(KEY_KEY_A, true, false, true, L'a'));
}

// One line of `length` characters, a comment, behind the first line of a script.
std::string longLineOf(std::size_t length)
{
    return "o = Stackora( IrrWindow)\n--" + std::string(length - 2, 'x') + "\n";
}

double timeProgramPaste(gui::IGUIEditBox& editor, const std::string& bytes, bool& pasted)
{
    selectBuiltinScript(editor);
    const double start = now();
    pasted = pasteIntoEditor(editor, editorTextFromBytes(bytes)).pasted;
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

// One character typed at the cursor, and the frame that shows it: after the
// program's paste through the program's own handling of keys (its undo
// history keeps up with the text), after the engine's straight into the
// editor. A key typed first, not timed, lets the history learn the text.
double timeKeyAndFrame(IrrlichtWindow& window, bool program)
{
    const SEvent typed = keyEvent(KEY_KEY_X, true, false, false, L'x');
    const auto type = [&] {
        if (program)
            window.device->postEventFromUser(typed);
        else
            window.scriptEditor->OnEvent(typed);
    };
    type();
    const double start = now();
    type();
    window.drawFrame();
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

    const std::wstring builtin = composeBuiltinScript().c_str();
    const std::string texts[] = {scriptOf(std::size_t(10) << 10), scriptOf(std::size_t(100) << 10),
                                 scriptOf(std::size_t(1) << 20),  scriptOf(maxScriptBytes),
                                 longLineOf(4096),
                                 longLineOf(maxEditorLineChars),  longLineOf(100000)};
    for (const std::string& script : texts) {
        std::vector<double> program, engine, programKey, engineKey;
        bool pasted = false;
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            program.push_back(timeProgramPaste(*window.scriptEditor, script, pasted));
            const std::wstring programs = window.scriptEditor->getText();
            programKey.push_back(timeKeyAndFrame(window, true));
            engine.push_back(timeEnginePaste(window, script));
            const std::wstring engines = window.scriptEditor->getText();
            engineKey.push_back(timeKeyAndFrame(window, false));
            if (pasted ? programs != engines : programs != builtin) {
                std::fprintf(stderr, "stackora_paste_bench: the program's paste of %zu bytes %s\n", script.size(),
                             pasted ? "differs from the engine's" : "was refused but changed the editor's text");
                return 1;
            }
        }
        std::printf("bytes=%zu longest_line=%zu program_ms=%.1f engine_ms=%.1f ratio=%.3f key_program_ms=%.1f "
                    "key_engine_ms=%.1f key_ratio=%.3f%s\n",
                    script.size(), longestLine(editorTextFromBytes(script)), median(program) * 1e3,
                    median(engine) * 1e3, medianRatio(program, engine), median(programKey) * 1e3,
                    median(engineKey) * 1e3, medianRatio(programKey, engineKey), pasted ? "" : " refused");
        std::fflush(stdout);
    }
    return 0;
}
