#pragma once

#include <cstddef>
#include <string>

// The editor breaks its text into lines at every CR and every LF. These
// measure those lines, in characters, without a window.

// The length of the longest line of the whole text.
std::size_t longestLine(const std::wstring& text);

// The length of the longest line that holds any character of text[from, to),
// or, when the range is empty, the line that holds the position `from`:
// the lines a paste of the range made or joined.
std::size_t longestLineAround(const std::wstring& text, std::size_t from, std::size_t to);

// Where the first line longer than `most` characters starts in text[0, end),
// and how long it is; a length of 0 when every line is within `most`.
struct LineSpan
{
    std::size_t start = 0, length = 0;
};
LineSpan firstLineLongerThan(const std::wstring& text, std::size_t end, std::size_t most);
