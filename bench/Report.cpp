/*
 * Turns the measurements of one scene into text: a single line of name=value pairs on standard
 * output and, on request, a table of percentiles on standard error. Series arrive in seconds, the
 * program's and the baseline's paired by index, and are scaled to milliseconds only while
 * printing. The main line takes its medians and intervals from the shared measuring helpers, while
 * the table works out its own percentiles and pair ratios here. Nothing is kept between calls. The
 * renderer's name is looked up separately, through the dynamic linker.
 */
#include "bench/Report.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "bench/Measure.h"

namespace {

// Times stay in seconds until they are printed, so a median of 0.0125 comes out as 12.5.
double ms(double seconds) { return seconds * 1000.0; }
double mib(double bytes) { return bytes / 1048576.0; }
// Growth from the first reading to the last: 200 MiB, then 210 MiB, gives 1.05, and 1 means no
// growth. A first reading of zero yields 0 instead of a division by zero.
double ratio(const std::pair<double, double>& firstAndLast)
{
    return firstAndLast.first > 0 ? firstAndLast.second / firstAndLast.first : 0;
}

// The spread of a series: tenth percentile, median, ninetieth percentile.
void printSpread(const char* name, std::vector<double> values, double scale)
{
    // An empty series prints no row at all. The return also protects the index below, where size()
    // - 1 would wrap around to a huge unsigned number.
    if (values.empty())
        return;
    // Sorting works on the by-value copy, so the caller's series keeps its order and with it the
    // pairing by index.
    std::sort(values.begin(), values.end());
    // Picks the nearest actual sample and does not interpolate; adding 0.5 before the cast rounds
    // to the closest index. With 10 values, 0.1 gives 0.9 + 0.5 = 1.4, so index 1, the median 5.0,
    // so index 5, the upper of the two middle values, and 0.9 gives 8.6, so index 8.
    auto at = [&](double q) { return values[std::size_t(q * double(values.size() - 1) + 0.5)] * scale; };
    std::fprintf(stderr, "  %-22s %9.3f %9.3f %9.3f  (%zu)\n", name, at(0.1), at(0.5), at(0.9), values.size());
}

// Divides entry by entry, so both series must be in the same order. Entries beyond the shorter
// series are ignored, and a pair whose divisor is not positive counts as 0 and stays in the
// spread.
std::vector<double> pairRatios(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(b[i] > 0 ? a[i] / b[i] : 0);
    return ratios;
}

// The program's times, the baseline's and their ratios, pair by pair.
void printComparison(const char* program, const char* bare, const char* ratios,
                     const std::vector<double>& programTimes, const std::vector<double>& bareTimes)
{
    // The factor 1000 turns seconds into milliseconds; the ratios have no unit and keep the factor
    // 1.
    printSpread(program, programTimes, 1000);
    printSpread(bare, bareTimes, 1000);
    printSpread(ratios, pairRatios(programTimes, bareTimes), 1);
}

// Adds two parts of the same frame, so that the total can still be compared with the other side's
// frame of the same index. As with the ratios, the shorter series sets the length.
std::vector<double> sums(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> sum;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum.push_back(a[i] + b[i]);
    return sum;
}

// Each call below gives the program's series before the baseline's, so a ratio above 1 means the
// program took longer. Swapping the two would invert the ratio row without any other sign.
void printSpreads(const Result& result)
{
    const FrameSamples& frames = result.frames;
    const FrameSamples& nullFrames = result.nullFrames;
    const RebuildSamples& rebuilds = result.rebuilds;
    const CreationSamples& creation = result.creation;
    std::fprintf(stderr, "%d bodies: p10, median, p90 (ms; ratios bare), count\n", result.bodies);
    printComparison("frame", "baseline", "frame ratio", frames.program, frames.bare);
    printComparison("frame cpu", "baseline cpu", "frame cpu ratio", frames.programProcessor, frames.bareProcessor);
    printComparison("step", "bare step", "step ratio", frames.programStep, frames.bareStep);
    printComparison("sync", "bare sync", "sync ratio", frames.programSync, frames.bareSync);
    printComparison("status", "bare status", "status ratio", frames.programStatus, frames.bareStatus);
    printComparison("draw", "bare draw", "draw ratio", frames.programDraw, frames.bareDraw);
    printComparison("null frame", "null baseline", "null frame ratio", nullFrames.program, nullFrames.bare);
    printComparison("null step", "null bare step", "null step ratio", nullFrames.programStep, nullFrames.bareStep);
    printComparison("null sync", "null bare sync", "null sync ratio", nullFrames.programSync, nullFrames.bareSync);
    printComparison("null draw", "null bare draw", "null draw ratio", nullFrames.programDraw, nullFrames.bareDraw);
    printComparison("rebuild", "bare rebuild", "rebuild ratio", rebuilds.rebuild, rebuilds.bareRebuild);
    printComparison("reset", "bare reset", "reset ratio", rebuilds.reset, rebuilds.bareReset);
    // The heap is timed only for the largest scene; for the others both series are empty and these
    // three rows drop out.
    printComparison("heap rebuild", "bare heap rebuild", "heap rebuild ratio", rebuilds.heapRebuild,
                    rebuilds.bareHeapRebuild);
    printComparison("script creation", "direct creation", "creation ratio", creation.script, creation.direct);
}

} // namespace

// Expects a finished result: the creation samples are filled in only after all frames have been
// run, so printing has to wait for them. The line is put together by many calls, each adding its
// fields with a leading space, and nothing else may write to standard output before the closing
// newline.
void printResult(const Result& result, bool verbose)
{
    const FrameSamples& frames = result.frames;
    const FrameSamples& nullFrames = result.nullFrames;
    const RebuildSamples& rebuilds = result.rebuilds;
    const CreationSamples& creation = result.creation;
    const double baseline = median(frames.bare);
    // What the program does beyond the direct implementation, pair by pair:
    // its node copy and status text against the same work done directly.
    const double own = medianDifference(sums(frames.programSync, frames.programStatus),
                                        sums(frames.bareSync, frames.bareStatus));
    // The intervals accompany the frame and step ratios and are built from the same pairs as the
    // medians printed beside them.
    const std::pair<double, double> interval = medianRatioInterval(frames.program, frames.bare);
    const std::pair<double, double> stepInterval = medianRatioInterval(frames.programStep, frames.bareStep);

    std::printf("bodies=%d frame_ratio=%.3f", result.bodies, medianRatio(frames.program, frames.bare));
    std::printf(" frame_ratio_low=%.3f frame_ratio_high=%.3f", interval.first, interval.second);
    // How far single repetitions stray from the median over all of them.
    const std::vector<double>& repetitionFrame = frames.repetitionFrameRatio;
    const std::vector<double>& repetitionDraw = frames.repetitionDrawRatio;
    // On an empty series both iterators equal end() and must not be dereferenced, hence the test
    // before printing. That test looks at the frame ratios alone, so the draw ratios have to be
    // filled along with them.
    const auto repetitionFrames = std::minmax_element(repetitionFrame.begin(), repetitionFrame.end());
    const auto repetitionDraws = std::minmax_element(repetitionDraw.begin(), repetitionDraw.end());
    if (!repetitionFrame.empty())
        std::printf(" frame_ratio_repetitions=%.3f-%.3f draw_ratio_repetitions=%.3f-%.3f", *repetitionFrames.first,
                    *repetitionFrames.second, *repetitionDraws.first, *repetitionDraws.second);
    std::printf(" frame_cpu_ratio=%.3f", medianRatio(frames.programProcessor, frames.bareProcessor));
    // The program's own drawing of the bodies over the engine's drawAll.
    std::printf(" own_drawing_frame_ratio=%.3f own_drawing_draw_ratio=%.3f",
                medianRatio(frames.ownDrawingFrame, frames.engineDrawingFrame),
                medianRatio(frames.ownDrawingDraw, frames.engineDrawingDraw));
    std::printf(" engine_drawing_frame_ms=%.3f own_drawing_frame_ms=%.3f", ms(median(frames.engineDrawingFrame)),
                ms(median(frames.ownDrawingFrame)));
    // The cheapest correct loop over the bodies the engine draws, over the
    // engine's drawing, in frames paired the same way.
    std::printf(" floor_draw_ratio=%.3f", medianRatio(frames.floorDrawingDraw, frames.floorEngineDrawingDraw));
    std::printf(" step_ratio=%.3f step_ratio_low=%.3f step_ratio_high=%.3f",
                medianRatio(frames.programStep, frames.bareStep), stepInterval.first, stepInterval.second);
    // Extra time as a fraction of the baseline's median frame: 0.2 ms over a 10 ms frame prints
    // 0.0200. A baseline of zero prints 0.
    std::printf(" own_share=%.4f", baseline > 0 ? own / baseline : 0);
    std::printf(" create_ratio=%.3f", medianRatio(creation.script, creation.direct));
    std::printf(" rebuild_ratio=%.3f", medianRatio(rebuilds.rebuild, rebuilds.bareRebuild));
    std::printf(" reset_ratio=%.4f", medianRatio(rebuilds.reset, rebuilds.bareReset));
    // Memory is measured for some scenes only, and not at all when scenes are picked by hand. The
    // fields are then left out, so a reader of the line must look them up by name and not by
    // position.
    if (result.hasMemory) {
        std::printf(" rss_ratio=%.3f null_rss_ratio=%.3f bare_rss_ratio=%.3f", ratio(result.memory.program),
                    ratio(result.memory.programNull), ratio(result.memory.bare));
    }
    std::printf(" null_frame_ratio=%.3f", medianRatio(nullFrames.program, nullFrames.bare));
    std::printf(" null_step_ratio=%.3f", medianRatio(nullFrames.programStep, nullFrames.bareStep));
    std::printf(" sync_ratio=%.3f", medianRatio(frames.programSync, frames.bareSync));
    std::printf(" draw_ratio=%.3f", medianRatio(frames.programDraw, frames.bareDraw));
    std::printf(" null_draw_ratio=%.3f", medianRatio(nullFrames.programDraw, nullFrames.bareDraw));
    std::printf(" frame_ms=%.3f baseline_ms=%.3f", ms(median(frames.program)), ms(baseline));
    std::printf(" frame_cpu_ms=%.3f baseline_cpu_ms=%.3f", ms(median(frames.programProcessor)),
                ms(median(frames.bareProcessor)));
    std::printf(" null_frame_ms=%.3f null_baseline_ms=%.3f", ms(median(nullFrames.program)),
                ms(median(nullFrames.bare)));
    std::printf(" step_ms=%.3f bare_step_ms=%.3f", ms(median(frames.programStep)), ms(median(frames.bareStep)));
    std::printf(" sync_ms=%.3f bare_sync_ms=%.3f", ms(median(frames.programSync)), ms(median(frames.bareSync)));
    std::printf(" status_ms=%.4f bare_status_ms=%.4f", ms(median(frames.programStatus)),
                ms(median(frames.bareStatus)));
    // Both draw times here are the baseline's, unlike step_ms or sync_ms, which are the program's;
    // how the program's drawing compares is told by draw_ratio and null_draw_ratio.
    std::printf(" draw_ms=%.3f null_draw_ms=%.3f", ms(median(frames.bareDraw)), ms(median(nullFrames.bareDraw)));
    std::printf(" rebuild_ms=%.3f bare_rebuild_ms=%.3f", ms(median(rebuilds.rebuild)),
                ms(median(rebuilds.bareRebuild)));
    std::printf(" reset_ms=%.3f bare_reset_ms=%.3f", ms(median(rebuilds.reset)), ms(median(rebuilds.bareReset)));
    std::printf(" create_ms=%.3f direct_create_ms=%.3f", ms(median(creation.script)), ms(median(creation.direct)));
    // Present only when a heap was rebuilt. heap_deviation is a flag, 1 if the two heaps ever
    // moved apart, not a count.
    if (!rebuilds.heapRebuild.empty()) {
        std::printf(" heap_rebuild_ratio=%.3f heap_rebuild_ms=%.3f bare_heap_rebuild_ms=%.3f heap_deviation=%d",
                    medianRatio(rebuilds.heapRebuild, rebuilds.bareHeapRebuild), ms(median(rebuilds.heapRebuild)),
                    ms(median(rebuilds.bareHeapRebuild)), rebuilds.heapDiverged ? 1 : 0);
    }
    if (result.hasMemory) {
        const Memory& memory = result.memory;
        std::printf(" rss_first_mb=%.1f rss_last_mb=%.1f", mib(memory.program.first), mib(memory.program.second));
        std::printf(" null_rss_first_mb=%.1f null_rss_last_mb=%.1f", mib(memory.programNull.first),
                    mib(memory.programNull.second));
        std::printf(" bare_rss_first_mb=%.1f bare_rss_last_mb=%.1f", mib(memory.bare.first), mib(memory.bare.second));
    }
    // Ends the line. deviation adds the mismatches of the window's frames and the null driver's,
    // while pixel_deviation comes from the window's frames alone.
    std::printf(" pairs=%zu null_pairs=%zu pixel_deviation=%ld deviation=%ld\n", frames.program.size(),
                nullFrames.program.size(), frames.pixelMismatches, frames.mismatches + nullFrames.mismatches);
    // Standard output may be buffered while standard error is not; flushing first keeps the
    // scene's line ahead of its table when both go to the same place.
    std::fflush(stdout);

    if (verbose)
        printSpreads(result);
}

// Needs a current OpenGL context, so it has to be called while the window is open. The text
// belongs to the GL library and must not be freed.
const char* rendererName()
{
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int glRenderer = 0x1F01;
    // Searching the libraries already loaded into the process spares this program from linking
    // against OpenGL itself. If the symbol is not found, the pointer is null and the result is
    // "unknown", as it is when the call returns no string.
    auto getString = reinterpret_cast<GetString>(dlsym(RTLD_DEFAULT, "glGetString"));
    const unsigned char* name = getString ? getString(glRenderer) : nullptr;
    return name ? reinterpret_cast<const char*>(name) : "unknown";
}
