/*
 * Times a script that creates a scene's bodies against direct calls that create the same ones. One
 * half does the work in this process and prints a line for each pair of timings; the other starts
 * a fresh process, reads such lines back and sorts them by number of bodies. The printed format
 * and the one parsed must therefore change together.
 */
#include "bench/Creation.h"

#include <cstdio>

#include "app/IrrlichtWindow.h"
#include "bench/Engine.h"
#include "bench/FreshProcess.h"
#include "bench/Measure.h"
#include "bench/Scenes.h"

using namespace irr;

namespace {

// Not inlined, so that a profiler can single out what it times.
[[gnu::noinline]] double timeDirectCreation(IrrlichtWindow& window, const Scene& scene,
                                            const std::vector<core::stringw>& textures)
{
    const double start = now();
    for (std::size_t i = 0; i < scene.bodyList.size(); ++i) {
        const SceneBody& wanted = scene.bodyList[i];
        if (wanted.sphere)
            window.addSphere(wanted.position, wanted.radius, wanted.mass, textures[i]);
        else
            window.addCube(wanted.position, wanted.size, wanted.mass, textures[i]);
    }
    return now() - start;
}

// The script's creation against direct calls, each on an empty scene.
void measureCreation(IrrlichtWindow& window, const Scene& scene, int repetitions, CreationSamples& samples)
{
    // Converted ahead, so that the timed loop does not pay for it; entry i belongs to body i of
    // the scene.
    std::vector<core::stringw> textures;
    for (const SceneBody& wanted : scene.bodyList)
        textures.emplace_back(wanted.texture);
    setEditorText(window, scene.creationScript);
    auto scripted = [&] {
        // The reset stays outside the timed call, here and in the direct case.
        window.resetScene();
        samples.script.push_back(timeScriptRun(window));
    };
    auto direct = [&] {
        window.resetScene();
        samples.direct.push_back(timeDirectCreation(window, scene, textures));
    };
    // The order alternates, so that neither side has the same place in every pair: three
    // repetitions run script, direct, direct, script, script, direct.
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        if (repetition % 2 == 0) {
            scripted();
            direct();
        } else {
            direct();
            scripted();
        }
    }
}

} // namespace

int measureCreationHere(const char* list)
{
    IrrlichtWindow window;
    if (!window.isReady())
        return noWindow();
    window.device->getLogger()->setLogLevel(ELL_NONE);
    for (const char* item = list; *item;) {
        int bodies = 0, repetitions = 0, used = 0;
        // %n stores the characters read and is not counted in the result, so 2 means success. For
        // "100:5,200:3" `used` is 5, which leads to the comma, and the next round starts at
        // "200:3". A malformed entry ends the run after the earlier ones were printed.
        if (std::sscanf(item, "%d:%d%n", &bodies, &repetitions, &used) != 2)
            return 2;
        item += used;
        if (*item == ',')
            ++item;
        CreationSamples samples;
        measureCreation(window, makeScene(bodies), repetitions, samples);
        for (std::size_t i = 0; i < samples.script.size() && i < samples.direct.size(); ++i)
            std::printf("creation %d %.9f %.9f\n", bodies, samples.script[i], samples.direct[i]);
        // Output to a pipe is buffered in blocks; this hands over each scene's lines as soon as it
        // is done.
        std::fflush(stdout);
    }
    return 0;
}

std::map<int, CreationSamples> creationInFreshProcess(const std::string& list)
{
    std::map<int, CreationSamples> samples;
    for (const std::string& line : linesOfFreshProcess({"--creation", list}, "creation ")) {
        int bodies = 0;
        double scripted = 0, direct = 0;
        // A line that does not parse is skipped whole, so entry i of both vectors still comes from
        // the same pair.
        if (std::sscanf(line.c_str(), "creation %d %lf %lf", &bodies, &scripted, &direct) != 3)
            continue;
        samples[bodies].script.push_back(scripted);
        samples[bodies].direct.push_back(direct);
    }
    return samples;
}
