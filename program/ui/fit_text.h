// Text fitting of the views: whole when 6 * length + margin < width, else the first units that
// fit followed by "...". Lengths count narrow bytes (lists) or characters (header, list box).
#pragma once

#include <string>

std::wstring FitNarrowText(const std::wstring& text, int width);
std::wstring FitHeaderText(const std::wstring& text, int width);
std::wstring FitListBoxText(const std::wstring& text, int width);
