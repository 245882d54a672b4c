#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <utility>
#include <vector>

inline double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Processor time of all threads of this process, the renderer's included.
inline double processorTime()
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

// The median of the paired ratios a[i] / b[i]: each pair was measured side
// by side, so drift of the machine between pairs cancels.
inline double medianRatio(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(b[i] > 0 ? a[i] / b[i] : 0);
    return median(ratios);
}

// A 95 % confidence interval for the median of the paired ratios, from the
// order statistics (no assumption on the distribution); pairs are taken as
// independent.
inline std::pair<double, double> medianRatioInterval(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(b[i] > 0 ? a[i] / b[i] : 0);
    if (ratios.empty())
        return {0, 0};
    std::sort(ratios.begin(), ratios.end());
    const double n = double(ratios.size());
    const double offset = 0.98 * std::sqrt(n); // 1.96 / 2 standard deviations of a binomial count
    const std::size_t low = std::size_t(std::max(0.0, std::floor(n / 2 - offset)));
    const std::size_t high = std::size_t(std::min(n - 1, std::ceil(n / 2 + offset)));
    return {ratios[low], ratios[high]};
}

// The median of the paired differences a[i] - b[i].
inline double medianDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> differences;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        differences.push_back(a[i] - b[i]);
    return median(differences);
}

// Resident set size of this process, in bytes.
inline double residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}
