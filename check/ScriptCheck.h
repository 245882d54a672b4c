#pragma once

// The console's script checker: runs Lua files as F5 runs the editor's text,
// in a window on the null driver, then lets their worlds move a while and
// reports, one line per file, what came of each.

#include <iosfwd>
#include <string>
#include <vector>

class IrrlichtWindow;

struct CheckRequest
{
    double seconds = 10; // of simulated time after each script's run
    std::vector<std::string> files;
    bool strict = false;    // warnings fail the check
    bool clipboard = false; // check the clipboard's text, after the files
    bool help = false;
};

// Reads the arguments after the program's name; false, with the reason in
// `error`, when they are no valid request.
bool parseCheckArguments(const std::vector<std::string>& arguments, CheckRequest& request, std::string& error);

struct ScriptReport
{
    bool passed = false;
    std::string line; // led by the name, without a line feed
    // What the window would do otherwise than the script asks, such as a
    // body drawn untextured: each line led by the name and the script's line
    // (by the name alone for the whole script, one too long to paste).
    std::vector<std::string> warnings;
};

// Runs `text` in `window` as F5 runs the editor's text, its messages naming
// it `name`, then steps the world for `seconds` in the frame loop's fixed
// steps, one a frame, as at 60 frames a second.
ScriptReport checkScript(IrrlichtWindow& window, const std::string& name, const std::string& text, double seconds);

// Checks a file's bytes as the window would run a paste of them: decoded
// into the editor's text as a paste is, then narrowed as F5 narrows it. A
// NUL, which would end the script there without a word, fails the check.
ScriptReport checkScriptFile(IrrlichtWindow& window, const std::string& name, const std::string& bytes,
                             double seconds);

// The whole program: reports on `out`, problems with the request itself on
// `err`. Exit code 0 when every file passed, 1 when any failed (or gave a
// warning, with --strict), 2 when the arguments are wrong or a file or the
// clipboard cannot be read (only regular files of up to 16 MiB are; "-" is
// standard input). The scripts run in `windowFolder` when it is given, so
// that their texture paths name what they name for the window run there.
int runScriptChecker(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                     const std::string& windowFolder = "");
