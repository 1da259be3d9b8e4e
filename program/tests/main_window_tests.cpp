// The main window's title search: which row the search buttons go to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/main_window.h"

TEST(TitleSearch, GoesToTheNextOrPreviousTitleHoldingTheTextRoundTheList) {
    const std::vector<std::wstring> titles = {L"The Mill River", L"Garden Notes", L"river songs",
                                              L"春江花月夜", L"Notes on a River"};
    struct Case {
        int from;
        const wchar_t* text;
        bool forward;
        int row;
    };
    const Case cases[] = {
        {-1, L"river", true, 0},   // no selection: from the top
        {0, L"RIVER", true, 2},    // case ignored
        {2, L"river", true, 4},    //
        {4, L"river", true, 0},    // round the end
        {-1, L"river", false, 4},  // backwards without a selection: from the bottom
        {4, L"river", false, 2},   // backwards, as the backward button says
        {0, L"river", false, 4},   // round the start
        {0, L"Mill", true, 0},     // the only match is the selected row itself
        {1, L"花月", true, 3},     // other scripts
        {1, L"winter", true, -1},  // no match
        {1, L"", true, -1},        // nothing to look for
        {9, L"garden", true, 1},   // a stale selection counts as none
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CVemoDlg::NextTitleMatch(titles, c.from, c.text, c.forward), c.row)
            << "from " << c.from << (c.forward ? " forward" : " backward");
    }
    EXPECT_EQ(CVemoDlg::NextTitleMatch({}, -1, L"river", true), -1);
}
