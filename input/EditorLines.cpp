/*
 * Finds line lengths by counting the characters between breaks; a CRLF pair is two breaks around
 * an empty line, which leaves the longest length unchanged.
 */
#include "input/EditorLines.h"

#include <algorithm>

namespace {

bool isLineBreak(wchar_t c) { return c == L'\n' || c == L'\r'; }

std::size_t longestLineIn(const std::wstring& text, std::size_t from, std::size_t to)
{
    std::size_t longest = 0, length = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (isLineBreak(text[i])) {
            longest = std::max(longest, length);
            length = 0;
        } else {
            ++length;
        }
    }
    return std::max(longest, length);
}

} // namespace

std::size_t longestLine(const std::wstring& text) { return longestLineIn(text, 0, text.size()); }

std::size_t longestLineAround(const std::wstring& text, std::size_t from, std::size_t to)
{
    from = std::min(from, text.size());
    // from is limited first, so the lower bound of clamp cannot exceed its upper one.
    to = std::clamp(to, from, text.size());
    // Widens the range to whole lines: for abXcd and [2, 3) it grows to [0, 5).
    while (from > 0 && !isLineBreak(text[from - 1]))
        --from;
    while (to < text.size() && !isLineBreak(text[to]))
        ++to;
    return longestLineIn(text, from, to);
}

LineSpan firstLineLongerThan(const std::wstring& text, std::size_t end, std::size_t most)
{
    end = std::min(end, text.size());
    std::size_t start = 0;
    // Position end closes the last line as a break would, so a line running past it is measured
    // only up to there.
    for (std::size_t i = 0; i <= end; ++i)
        if (i == end || isLineBreak(text[i])) {
            if (i - start > most)
                return {start, i - start};
            start = i + 1;
        }
    return {};
}
