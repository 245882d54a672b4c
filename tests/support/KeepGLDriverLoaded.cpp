// The OpenGL vendor library and Mesa's driver are loaded and unloaded by the
// GL dispatch library; what they keep for the process is then reported as
// leaks from an unknown module. Keeping them loaded lets LeakSanitizer see
// whose allocations those are, so tests check our code alone.
#include <dlfcn.h>

#include <initializer_list>

namespace {
struct KeepGLDriverLoaded
{
    KeepGLDriverLoaded()
    {
        for (const char* library : {"libGLX_mesa.so.0", "libglapi.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
} keepGLDriverLoaded;
}
