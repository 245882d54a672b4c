#include "check/ScriptCheck.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <ostream>
#include <sstream>

extern "C" {
#include <lua.h>
}

#include "platform/BoundedFile.h"
#include "platform/X11ClipboardApart.h"
#include "app/IrrlichtWindow.h"
#include "app/StatusText.h"
#include "physics/NonFiniteBodies.h"
#include "core/Limits.h"
#include "input/EditorLines.h"
#include "script/ChunkLines.h"
#include "script/EditorText.h"
#include "script/ScriptRunner.h"
#include "script/ScriptWarnings.h"

namespace {

const char* const programName = "stackora-check";

// A day of simulated time: more would take the check itself days for a
// heavy scene.
constexpr double maxSeconds = 86400;

// Lua cuts the name of a chunk in its messages to a few dozen bytes, so the
// chunk gets a short name of its own, which then gives way to the file's.
const std::string chunkName = "\x01";

std::string withName(const std::string& message, const std::string& name)
{
    if (message.compare(0, chunkName.size(), chunkName) != 0 || message[chunkName.size()] != ':')
        return message;
    return name + message.substr(chunkName.size());
}

// Marks the bodies that were in the scene before the script ran; a body the
// factory makes starts with the physics library's default, -1.
constexpr int keptMark = 1;

void printUsage(std::ostream& to)
{
    to << "usage: " << programName << " [--seconds S] [--strict] [--clipboard] [FILE...]\n"
       << "Runs each Lua script as F5 runs the editor's text in the window, without\n"
       << "opening one, then lets its world move for S simulated seconds (10 by\n"
       << "default). Prints one line per script: the bodies made and how many are\n"
       << "not yet at rest, or where and why the script stopped; before it, a\n"
       << "warning at the script's line for each body the window would draw\n"
       << "untextured, and why, and one for a script too long for the editor to\n"
       << "hold or with a line longer than it takes. Each file is read as the window reads a paste of it; - reads\n"
       << "standard input, --clipboard the text copied last on the X display\n"
       << "(the editor's after Ctrl+A, Ctrl+C).\n"
       << "Exit code: 0 when every script passed, 1 when any failed (or, with\n"
       << "--strict, gave a warning), 2 when the arguments are wrong or a file or\n"
       << "the clipboard cannot be read (only regular files of up to 16 MiB are).\n";
}

// Plain decimal numbers only ("10", "2.5", ".5"): strtod would also take
// hexadecimal, exponents, signs and "inf".
bool parseSeconds(const std::string& text, double& seconds)
{
    std::size_t digits = 0, points = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && points == 0)
            ++points;
        else
            return false;
    }
    if (digits == 0)
        return false;
    const double value = std::strtod(text.c_str(), nullptr);
    if (!(value <= maxSeconds))
        return false;
    seconds = value;
    return true;
}

// "10", "2.5", "0.02": the simulated time of a number of fixed steps.
std::string secondsOfSteps(long steps)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", steps * double(fixedTimeStep));
    std::string seconds = text;
    seconds.erase(seconds.find_last_not_of('0') + 1);
    if (seconds.back() == '.')
        seconds.pop_back();
    return seconds;
}

// The file's bytes, or false with the reason. Only a regular file is
// read (never a device or a FIFO, which would never end or block for
// good), and only up to maxScriptBytes; "-" is standard input, up to as much.
bool readScriptFile(const std::string& path, std::string& bytes, std::string& reason)
{
    const FileRead read = path == "-" ? readToEnd(STDIN_FILENO, maxScriptBytes, bytes)
                                      : readRegularFile(path.c_str(), maxScriptBytes, bytes);
    if (read.ok())
        return true;
    reason = describeProblem(read, maxScriptBytes, std::strerror(EISDIR));
    return false;
}

// The text copied last on the X display, as a paste in the window reads it,
// or false with the reason.
bool readClipboardScript(std::string& bytes, std::string& reason)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        reason = "no X display to read it from (DISPLAY is not set)";
        return false;
    }
    const X11ClipboardReadApart apart =
        readX11ClipboardApart(display, clipboardTimeoutMs, displayAnswerMs, maxScriptBytes);
    const X11ClipboardText& read = apart.text;
    switch (apart.outcome) {
    case X11ClipboardReadApart::Outcome::serverSilent:
        reason = std::string("the X display ") + display + " did not answer within "
                 + std::to_string((clipboardTimeoutMs + displayAnswerMs) / 1000) + " s";
        return false;
    case X11ClipboardReadApart::Outcome::lost:
        reason = std::string("the connection to the X display ") + display + " broke off";
        return false;
    case X11ClipboardReadApart::Outcome::noServer:
        reason = std::string("cannot open the X display ") + display;
        return false;
    case X11ClipboardReadApart::Outcome::read:
        break;
    }
    if (read.owner == 0)
        reason = "nothing has been copied";
    else if (!read.text)
        reason = "the program that holds it gave no text of up to " + std::to_string(maxScriptBytes >> 20)
                 + " MiB within " + std::to_string(clipboardTimeoutMs / 1000) + " s";
    else
        bytes = *read.text;
    return read.owner != 0 && read.text;
}

// Not yet at rest: a movable body the physics has not yet put to sleep.
// Bodies that touch come to rest together, once all of them have kept slow
// a while (about 2 s for a box dropped on a floor).
bool isNotAtRest(const btRigidBody* body)
{
    return body->getInvMass() > 0 && body->isActive();
}

bool isOutsideTheWorld(const btRigidBody* body)
{
    const btVector3& at = body->getWorldTransform().getOrigin();
    return std::fabs(at.x()) > worldHalfExtent || std::fabs(at.y()) > worldHalfExtent
           || std::fabs(at.z()) > worldHalfExtent;
}

// "a box 2 x 2 x 2 of mass 4", "a ball of radius 1 of mass 1".
std::string describeBody(const btRigidBody* body)
{
    std::ostringstream text;
    const btCollisionShape* shape = body->getCollisionShape();
    if (shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
        text << "a ball of radius " << static_cast<const btSphereShape*>(shape)->getRadius();
    } else {
        const btVector3 edges = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin() * 2;
        text << "a box " << edges.x() << " x " << edges.y() << " x " << edges.z();
    }
    if (body->getInvMass() > 0)
        text << " of mass " << 1 / body->getInvMass();
    else
        text << " of mass 0";
    return text.str();
}

std::string countOf(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "all at rest", "4 of 10 not yet at rest", "not yet at rest" for a lone body.
std::string restOf(std::size_t notAtRest, std::size_t bodies)
{
    if (notAtRest == 0)
        return bodies == 1 ? "at rest" : "all at rest";
    if (notAtRest == bodies)
        return bodies == 1 ? "not yet at rest" : "none at rest yet";
    return std::to_string(notAtRest) + " of " + std::to_string(bodies) + " not yet at rest";
}

// "none beyond 1000 on any axis", "3 beyond 1000 on an axis".
std::string placeOf(std::size_t outside, std::size_t bodies)
{
    std::ostringstream text;
    if (outside == 0 && bodies == 1)
        text << "within " << worldHalfExtent << " on every axis";
    else if (outside == 0)
        text << "none beyond " << worldHalfExtent << " on any axis";
    else
        text << (bodies == 1 ? "" : std::to_string(outside) + " ") << "beyond " << worldHalfExtent << " on an axis";
    return text.str();
}

} // namespace

bool parseCheckArguments(const std::vector<std::string>& arguments, CheckRequest& request, std::string& error)
{
    request = CheckRequest();
    bool options = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!options || argument.size() < 2 || argument[0] != '-') {
            request.files.push_back(argument);
        } else if (argument == "--") {
            options = false;
        } else if (argument == "--help" || argument == "-h") {
            request.help = true;
        } else if (argument == "--strict") {
            request.strict = true;
        } else if (argument == "--clipboard") {
            request.clipboard = true;
        } else if (argument == "--seconds" || argument.rfind("--seconds=", 0) == 0) {
            const bool joined = argument.size() > 9;
            if (!joined && i + 1 == arguments.size()) {
                error = "--seconds needs a number of seconds";
                return false;
            }
            const std::string value = joined ? argument.substr(10) : arguments[++i];
            if (!parseSeconds(value, request.seconds)) {
                error = "--seconds takes a number from 0 to 86400, not '" + value + "'";
                return false;
            }
        } else {
            error = "unknown option " + argument;
            return false;
        }
    }
    if (request.files.empty() && !request.clipboard && !request.help) {
        error = "no script to check";
        return false;
    }
    return true;
}

namespace {

// A file longer than the editor holds, or with a line longer than it takes,
// runs here, but a paste of it would be refused whole in the window: the
// warning says so, in the console's words.
std::vector<std::string> editorWarnings(const std::string& name, const std::wstring& text)
{
    const std::size_t pasted = std::min(text.find(L'\0'), text.size());
    std::vector<std::string> warnings;
    if (pasted > maxEditorChars)
        warnings.push_back(name + ": warning: the window would refuse a paste of it: it is " + std::to_string(pasted)
                           + " characters long; the editor holds up to " + std::to_string(maxEditorChars));
    if (const LineSpan line = firstLineLongerThan(text, pasted, maxEditorLineChars); line.length != 0) {
        // Named as Lua counts lines, in bytes narrowed as F5 narrows them;
        // past a character that ends the chunk too, where F5 stops.
        const long at = luaLineAt(narrowedEditorText(text.c_str(), line.start), line.start);
        warnings.push_back(name + ":" + std::to_string(at)
                           + ": warning: the window would refuse a paste of it: this line is "
                           + std::to_string(line.length) + " characters long; the editor takes lines of up to "
                           + std::to_string(maxEditorLineChars));
    }
    return warnings;
}

ScriptReport runScript(IrrlichtWindow& window, const std::string& name, const std::string& text, double seconds,
                       std::vector<std::string> warningsBefore)
{
    ScriptReport report;
    report.warnings = std::move(warningsBefore);
    const std::size_t before = report.warnings.size();
    for (btRigidBody* body : window.bodies)
        body->setUserIndex(keptMark);

    ScriptWarnings warnings;
    window.scriptWarnings = &warnings;
    const ScriptOutcome outcome = runNamedScript(window.luaState, text, chunkName);
    window.scriptWarnings = nullptr;
    for (const std::string& warning : warnings.lines())
        report.warnings.push_back(withName(warning, name));
    if (warnings.droppedSome())
        report.warnings.push_back(name + ": warning: more warnings than these " + std::to_string(maxScriptWarnings)
                                  + ", not shown");
    if (outcome.status == LUA_ERRMEM) {
        report.line = name + ": " + outcome.message + ": a script may hold at most "
                      + std::to_string(window.scriptLimits.memoryCap >> 20) + " MiB";
        return report;
    }
    if (outcome.status != 0) {
        report.line = withName(outcome.message, name);
        return report;
    }

    std::size_t kept = 0;
    for (btRigidBody* body : window.bodies)
        kept += body->getUserIndex() == keptMark;
    const std::size_t made = window.bodies.size() - kept;

    // As the frame loop at 60 frames a second: one fixed step a frame.
    const long steps = std::lround(seconds / fixedTimeStep);
    for (long step = 1; step <= steps; ++step) {
        window.world->stepSimulation(fixedTimeStep, maxSubSteps, fixedTimeStep);
        std::size_t number = 0;
        for (btRigidBody* body : window.bodies) {
            ++number;
            // The world stops each body that is no longer finite (and each
            // one that lies wholly outside its box, which is no failure).
            if (isStopped(*body) && !hasFiniteState(*body)) {
                std::ostringstream line;
                line << name << ": after " << secondsOfSteps(step) << " s, body " << number << " of "
                     << window.bodies.size() << " (" << describeBody(body) << ") is no longer finite";
                report.line = line.str();
                return report;
            }
        }
    }

    std::size_t notAtRest = 0;
    std::size_t outside = 0;
    for (btRigidBody* body : window.bodies) {
        notAtRest += isNotAtRest(body);
        outside += isOutsideTheWorld(body);
    }
    std::ostringstream line;
    line << name << ": " << (made == 0 ? std::string("no body") : countOf(made, "body", "bodies")) << " made";
    if (kept > 0)
        line << ", beside the start scene's " << kept << " (the script calls no resetScene)";
    const std::size_t bodies = window.bodies.size();
    if (bodies > 0)
        line << "; after " << secondsOfSteps(steps) << " s: " << restOf(notAtRest, bodies) << ", "
             << placeOf(outside, bodies);
    if (!report.warnings.empty())
        line << "; " << countOf(before + warnings.lines().size(), "warning", "warnings")
             << (warnings.droppedSome() ? " and more" : "");
    report.passed = true;
    report.line = line.str();
    return report;
}

} // namespace

ScriptReport checkScript(IrrlichtWindow& window, const std::string& name, const std::string& text, double seconds)
{
    return runScript(window, name, text, seconds, {});
}

ScriptReport checkScriptFile(IrrlichtWindow& window, const std::string& name, const std::string& bytes,
                             double seconds)
{
    const std::wstring text = editorTextFromBytes(bytes);
    const std::size_t end = chunkLength(text.c_str());
    if (end == text.size())
        return runScript(window, name, chunkFromEditorText(text.c_str()), seconds, editorWarnings(name, text));

    // Pasted, the script would end here without a word.
    ScriptReport report;
    report.warnings = editorWarnings(name, text);
    // Counted as Lua counts lines, in the bytes F5 would run.
    const long line = luaLineAt(chunkFromEditorText(text.c_str()), end);
    std::ostringstream what;
    if (text[end] == 0) {
        what << "a NUL byte";
    } else {
        what << "U+" << std::hex << std::uppercase << std::setw(4) << std::setfill('0')
             << static_cast<unsigned long>(text[end]) << ", which F5 makes a NUL byte,";
    }
    report.line = name + ":" + std::to_string(line) + ": " + what.str()
                  + " ends the script here: the window would run only what comes before it";
    return report;
}

int runScriptChecker(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                     const std::string& windowFolder)
{
    CheckRequest request;
    std::string error;
    if (!parseCheckArguments(arguments, request, error)) {
        err << programName << ": " << error << "\n";
        printUsage(err);
        return 2;
    }
    if (request.help) {
        printUsage(out);
        return 0;
    }

    bool unreadable = false;
    bool failed = false;
    auto cannotRead = [&](const std::string& what, const std::string& reason) {
        out.flush();
        err << programName << ": cannot read " << what << ": " << reason << std::endl;
        unreadable = true;
    };
    auto check = [&](const std::string& name, const std::string& bytes) {
        // A fresh window for each script, as if the program had just started.
        IrrlichtWindow window(irr::video::EDT_NULL);
        if (!window.isReady())
            return false;
        const ScriptReport report = checkScriptFile(window, name, bytes, request.seconds);
        for (const std::string& warning : report.warnings)
            out << warning << "\n";
        out << report.line << std::endl;
        failed |= !report.passed || (request.strict && !report.warnings.empty());
        return true;
    };
    // The files are named from where the checker was started; the scripts'
    // texture paths from where the window runs.
    std::vector<std::string> readFrom = request.files;
    if (!windowFolder.empty()) {
        for (std::string& path : readFrom) {
            std::error_code failed;
            const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
            if (path != "-" && !failed)
                path = absolute.string();
        }
        if (::chdir(windowFolder.c_str()) != 0)
            readFrom = request.files;
    }
    for (std::size_t i = 0; i < request.files.size(); ++i) {
        const std::string& path = request.files[i];
        std::string bytes;
        std::string reason;
        if (!readScriptFile(readFrom[i], bytes, reason))
            cannotRead(path, reason);
        else if (!check(path == "-" ? "stdin" : path, bytes))
            return 2;
    }
    if (request.clipboard) {
        std::string bytes;
        std::string reason;
        if (!readClipboardScript(bytes, reason))
            cannotRead("the clipboard", reason);
        else if (!check("clipboard", bytes))
            return 2;
    }
    return unreadable ? 2 : failed ? 1 : 0;
}
