#include "check/ScriptCheck.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <memory>
#include <ostream>
#include <sstream>

extern "C" {
#include <lua.h>
}

#include "app/IrrlichtWindow.h"
#include "app/StatusText.h"
#include "scene/SceneLimits.h"
#include "script/ScriptRunner.h"

namespace {

const char* const programName = "stackora-check";

// A day of simulated time: more would take the check itself days for a
// heavy scene.
constexpr double maxSeconds = 86400;

// Marks the bodies that were in the scene before the script ran; a body the
// factory makes starts with the physics library's default, -1.
constexpr int keptMark = 1;

void printUsage(std::ostream& to)
{
    to << "usage: " << programName << " [--seconds S] FILE...\n"
       << "Runs each Lua script as F5 runs the editor's text in the window, without\n"
       << "opening one, then lets its world move for S simulated seconds (10 by\n"
       << "default). Prints one line per script: the bodies made and how many still\n"
       << "move, or where and why the script stopped.\n"
       << "Exit code: 0 when every script passed, 1 when any failed, 2 when the\n"
       << "arguments are wrong or a file cannot be read.\n";
}

bool parseSeconds(const std::string& text, double& seconds)
{
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(start, &end);
    if (end == start || *end != '\0' || errno == ERANGE || !(value >= 0 && value <= maxSeconds))
        return false;
    seconds = value;
    return true;
}

// The file's bytes, or false with the system's reason.
bool readFile(const std::string& path, std::string& text, std::string& reason)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        reason = std::strerror(errno);
        return false;
    }
    text.clear();
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        text.append(buffer, got);
    if (std::ferror(file.get())) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

bool isFinite(const btVector3& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

bool isFinite(const btTransform& transform)
{
    const btMatrix3x3& basis = transform.getBasis();
    return isFinite(transform.getOrigin()) && isFinite(basis[0]) && isFinite(basis[1]) && isFinite(basis[2]);
}

// Still moving: a movable body the physics has not yet put to rest. Bodies
// that touch come to rest together, once all of them have kept slow a while.
bool isMoving(const btRigidBody* body)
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
    if (request.files.empty() && !request.help) {
        error = "no script to check";
        return false;
    }
    return true;
}

ScriptReport checkScript(IrrlichtWindow& window, const std::string& name, const std::string& text, double seconds)
{
    ScriptReport report;
    for (btRigidBody* body : window.bodies)
        body->setUserIndex(keptMark);

    const ScriptOutcome outcome = runNamedScript(window.luaState, text, name);
    if (outcome.status == LUA_ERRMEM) {
        report.line = name + ": " + outcome.message + ": a script may hold at most "
                      + std::to_string(window.scriptLimits.memoryCap >> 20) + " MiB";
        return report;
    }
    if (outcome.status != 0) {
        report.line = outcome.message;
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
            if (!isFinite(body->getWorldTransform())) {
                std::ostringstream line;
                line << name << ": after " << std::fixed << std::setprecision(2) << step * double(fixedTimeStep)
                     << std::defaultfloat << " s, body " << number << " of "
                     << window.bodies.size() << " (" << describeBody(body) << ") is no longer finite";
                report.line = line.str();
                return report;
            }
        }
    }

    std::size_t moving = 0;
    std::size_t outside = 0;
    for (btRigidBody* body : window.bodies) {
        moving += isMoving(body);
        outside += isOutsideTheWorld(body);
    }
    std::ostringstream line;
    line << name << ": " << countOf(made, "body", "bodies") << " made";
    if (kept > 0)
        line << ", beside the start scene's " << kept << " (the script calls no resetScene)";
    line << "; after " << seconds << " s: " << moving << " still moving, ";
    if (outside == 0)
        line << "none beyond " << worldHalfExtent << " on any axis";
    else
        line << outside << " beyond " << worldHalfExtent << " on an axis";
    report.passed = true;
    report.line = line.str();
    return report;
}

int runScriptChecker(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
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
    for (const std::string& path : request.files) {
        std::string text;
        std::string reason;
        if (!readFile(path, text, reason)) {
            out.flush();
            err << programName << ": cannot read " << path << ": " << reason << std::endl;
            unreadable = true;
            continue;
        }
        // A fresh window for each file, as if the program had just started.
        IrrlichtWindow window(irr::video::EDT_NULL);
        if (!window.isReady())
            return 2;
        const ScriptReport report = checkScript(window, path, text, request.seconds);
        out << report.line << std::endl;
        failed |= !report.passed;
    }
    return unreadable ? 2 : failed ? 1 : 0;
}
