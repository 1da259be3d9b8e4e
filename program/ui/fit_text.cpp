/*
 * Shortens text by estimating 6 pixels per unit instead of measuring the font, so results depend
 * only on length and width.
 */
#include "ui/fit_text.h"

#include <algorithm>

#include "ui/toolkit.h"

namespace {

std::wstring Ellipsis(std::wstring head) {
    return head + L"...";
}

}  // namespace

std::wstring FitNarrowText(const std::wstring& text, int width) {
    const int n = ui::NarrowLength(text);
    if (6 * n + 5 < width) {
        return text;
    }
    return Ellipsis(ui::NarrowPrefix(text, (width - 20) / 6));
}

std::wstring FitHeaderText(const std::wstring& text, int width) {
    const int n = static_cast<int>(text.size());
    if (6 * n + 5 < width) {
        return text;
    }
    // Clamped because a negative count cast to size_t would keep the whole text. Width 100 keeps
    // 15 characters whole (95 < 100), but cuts 16 to 13 plus dots.
    const int keep = std::max(0, (width - 20) / 6);
    return Ellipsis(text.substr(0, static_cast<size_t>(keep)));
}

std::wstring FitListBoxText(const std::wstring& text, int width) {
    const int n = static_cast<int>(text.size());
    if (6 * n + 20 < width) {
        return text;
    }
    const int keep = std::max(0, (width - 20) / 6 - 2);
    return Ellipsis(text.substr(0, static_cast<size_t>(keep)));
}
