#pragma once

// Every bound the program sets on what a script, a paste or a file can make
// it do, in one place. Each says why it lies where it does.

#include <chrono>
#include <climits>
#include <cstddef>

// --- The world ---------------------------------------------------------------

// The sweep-and-prune broadphase has a fixed number of handles, one per
// body; past it the physics library corrupts its own state, so the factory
// refuses bodies beyond this many.
constexpr int maxBodies = 16384;

// Two bodies whose bounds overlap make a pair, which costs the physics world
// up to some 3.3 KB while they touch: the pair itself, its collision
// algorithm and contact manifold (about 1 KB together), and the solver's
// rows for the manifold's four contacts in every step. Past this many pairs
// the world would outgrow 1 GiB: a body that would take it past them is
// refused, and past them the broadphase lets no new pair in, however the
// bodies move. A full world of 16,384 crates in one heap makes some 130,000.
constexpr int maxOverlappingPairs = 300000;

// Edges and radii from somewhere between 1e18 and 3e18 on make the physics
// library's contact code read memory it never wrote (valgrind, on random
// scenes of one large size among small ones), so the same scene no longer
// moves the same way twice. A tenth of a billion is ten orders of magnitude
// below that, and still 10^5 times the world's box. Bodies wholly outside
// the box are stopped, so what moves stays within a few sizes of it.
constexpr float maxBodySize = 1e8f;

// The broadphase covers this cube around the origin; bodies outside it still
// collide, just less efficiently.
constexpr float worldHalfExtent = 1000.0f;

// --- Scripts -----------------------------------------------------------------

// The most bytes a script may have, pasted or read from a file: some 300
// times the largest example, and far from what the editor can show.
constexpr std::size_t maxScriptBytes = std::size_t(16) << 20;

// A scene keeps nothing in Lua per body: even a full world's script uses
// some 15 KiB. The cap leaves room for tables of millions of entries and is
// still small next to the memory of any machine the program runs on.
constexpr std::size_t scriptMemoryCap = std::size_t(256) << 20;

// A run may grow only to this much below the cap: what it keeps in globals
// can never leave too little to compile the next chunk, one that lets go of
// it. Scripts compile in a few KiB.
constexpr std::size_t scriptCompileReserve = std::size_t(1) << 20;

// Resetting a full world and filling it again (16384 boxes and balls) takes
// about 2 s, so a run that goes on for 30 s has gone wrong even on a machine
// several times slower; 30 s is still a wait a person sits out.
constexpr std::chrono::milliseconds scriptTimeLimit{30000};

// The engine's editor lays out its whole text again on every change, in
// time that grows with the square of its longest line. A paste that would
// make a line longer than this many characters is refused whole, so that
// no paste holds the window and typing stays fluent; lines of scripts are
// far shorter.
constexpr std::size_t maxEditorLineChars = 16384;

// The editor lays out its whole text again on every key and draws all of
// it in every frame it is shown in, so its cost grows with the text's
// length even in short lines: at 16 MiB each key held the window for over
// a second, at this bound a key and its frame take a small fraction of
// that (docs/performance.md). It holds some 500 times the largest example.
// A paste that would make the text longer is refused whole; files up to
// maxScriptBytes still run in the checker, which warns of them.
constexpr std::size_t maxEditorChars = std::size_t(1) << 20;

// What the editor's undo keeps: the text its changes took away and put in,
// at most as many characters as a script may have bytes (64 MiB at 4 bytes
// each), many times what a paste over all of the editor's text takes and
// brings, so that such a paste can always be undone, and at most this many
// steps. Older steps are let go first.
constexpr std::size_t maxEditorHistoryChars = maxScriptBytes;
constexpr std::size_t maxEditorHistorySteps = 10000;

// The warnings of one script run that the checker shows; a loop may give
// one for each body.
constexpr std::size_t maxScriptWarnings = 100;

// --- Textures ----------------------------------------------------------------

// Bounds on a texture file and its image: 64 MiB of pixels at 4 bytes each.
constexpr std::size_t maxImageFileBytes = std::size_t(128) << 20;
constexpr unsigned maxImageSide = 8192;
constexpr unsigned long maxImagePixels = 4096ul * 4096ul;

// A progressive or arithmetic-coded JPEG may repeat a scan without end,
// and each scan is a pass over the whole image; real files have about ten.
// libjpeg-turbo's own tools stop at 500 scans. A pass over a large image
// costs what hundreds over a small one do, so the scans of a large one
// are bounded by their pixels as well: 32 scans at the largest size.
constexpr int maxJpegScans = 500;
constexpr unsigned long long maxJpegScanPixels = 32ull * maxImagePixels;

// What the textures of one scene may hold, at 4 bytes a pixel: four images
// of the largest size, or 64 of 1024 x 1024. A reset lets go of the
// textures the scene before did not use, so the driver holds at most two
// scenes' worth.
constexpr std::size_t maxSceneTextureBytes = std::size_t(256) << 20;

// The longest path a file can have (PATH_MAX counts the closing NUL); a
// longer one names no file and is refused before it is copied anywhere.
constexpr std::size_t maxTexturePathBytes = PATH_MAX - 1;

// Files refused as textures, remembered by what they are so that no
// spelling of their path reads them again; past this many the list starts
// over.
constexpr std::size_t maxRememberedRefusals = 4096;

// --- The clipboard -----------------------------------------------------------

// How long a paste waits for the program that holds the clipboard to send
// all of its text.
constexpr int clipboardTimeoutMs = 3000;

// How long the checker waits, beyond clipboardTimeoutMs, for the X server
// to answer at all: a stopped server, or a host that drops the connection,
// never does.
constexpr int displayAnswerMs = 2000;
