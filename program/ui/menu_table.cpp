/*
 * Turns a menu table into a popup and shows it. BuildPopup filters the entries by context bits,
 * and TrackPopup restyles the result and blocks until the user chooses or dismisses it.
 * BelowControl supplies an opening point in screen coordinates.
 */
#include "ui/menu_table.h"

#include "ui/menu.h"

namespace ui {

tomelo::UniqueMenu BuildPopup(const MenuTable& table, unsigned context,
                              const MenuTextLookup& text) {
    tomelo::UniqueMenu popup(::CreatePopupMenu());
    if (!popup) {
        return popup;
    }
    bool separatorPending = false;
    bool anyItem = false;
    for (const MenuEntry& entry : table.entries) {
        // Every bit the entry names must be set: when 5 against context 4 leaves 4, so the entry
        // is skipped; when 0 passes in any context.
        if ((entry.when & context) != entry.when) {
            continue;
        }
        if (entry.item < 0) {
            // The separator is only remembered here and appended before the next shown item, so a
            // trailing one is dropped and repeated ones merge.
            separatorPending = anyItem;
            continue;
        }
        if (separatorPending) {
            ::AppendMenuW(popup.Get(), MF_SEPARATOR, 0, nullptr);
            separatorPending = false;
        }
        const std::wstring label = text ? text(table.number, entry.item) : std::wstring();
        ::AppendMenuW(popup.Get(), MF_STRING, entry.command, label.c_str());
        anyItem = true;
    }
    return popup;
}

UINT TrackPopup(HWND owner, HMENU popup, POINT screen, CIMenu& look) {
    if (popup == nullptr || ::GetMenuItemCount(popup) <= 0) {
        return 0;
    }
    look.MakeOwnerDrawn(popup);
    ::SetForegroundWindow(owner);
    const UINT chosen = static_cast<UINT>(
        ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON | TPM_RIGHTBUTTON |
                                    TPM_RETURNCMD,
                         screen.x, screen.y, 0, owner, nullptr));
    // The menu ends when the owner gets a message after it (a click elsewhere, then this).
    ::PostMessageW(owner, WM_NULL, 0, 0);
    return chosen;
}

POINT BelowControl(HWND control) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    return POINT{rect.left, rect.bottom};
}

}  // namespace ui
