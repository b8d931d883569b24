#pragma once
// Small conversions and comparisons of wide text.
#include <string>

// Compares two wide texts letter by letter without regard to case.
bool EqualsIgnoringCase(const wchar_t* a, const wchar_t* b);

// The text in the thread's ANSI code page; empty when it cannot be converted.
std::string ToAnsi(const wchar_t* text);
