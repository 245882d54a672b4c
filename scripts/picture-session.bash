# Sourced by the scripts that take the documentation's pictures: installs
# what is missing and builds the program in build/ when needed, then starts a private X server (Xvfb,
# software OpenGL) and runs the sourcing script again inside it, with the
# end-to-end session helpers. Sets $root, the top of the tree.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Once: the session helpers run this script again on a private server.
if [ -z "${DISPLAY:-}" ] || [ "${STACKORA_PRIVATE_DISPLAY:-}" != "$DISPLAY" ]; then
  "$root/scripts/install-deps.sh" --tests || exit 1
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null || exit 1
  cmake --build "$root/build" --target stackora screen_text -j "$(nproc)" || exit 1
fi
source "$root/tests/e2e/support/session.bash" "$root/build/stackora" "$root/build"
