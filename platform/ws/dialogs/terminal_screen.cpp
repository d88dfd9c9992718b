/*
 * terminal_screen.cpp - opening and closing the curses screen, UTF-8
 * drawing clipped by terminal cells, and key reading with Alt+letter
 * (Escape then the letter).
 */
#include "dialogs/terminal_screen.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include <curses.h>

#include "uix/ws_text.h"

namespace ws {

namespace {

// Shares one curses screen among several users by counting them, and draws and reads keys on it.
// The first ScreenAcquire creates the screen and later ones only raise the count, so each
// successful acquire needs one ScreenRelease. The drawing and key functions work on the current
// curses screen without checking that it exists, so call them only in between.
SCREEN *gScreen = nullptr;
int gUsers = 0;
std::string gSavedLocale;

/* Wide-character curses needs a UTF-8 character type. */
void UseUtf8Locale() {
    const char *current = std::setlocale(LC_CTYPE, nullptr);
    // Copied because a later setlocale may overwrite the string it returned.
    gSavedLocale = current != nullptr ? current : "C";
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    if (std::setlocale(LC_CTYPE, "") != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    // The environment's locale may be in force here without being UTF-8, so the saved one returns
    // if C.UTF-8 is unavailable.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, gSavedLocale.c_str());
}

} // namespace

Status ScreenAcquire() {
    if (gScreen != nullptr) {
        ++gUsers;
        return 0;
    }
    if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return ERR_NO_TERMINAL;
    UseUtf8Locale();
    // Unlike initscr, newterm reports failure by returning null instead of ending the process.
    gScreen = newterm(nullptr, stdout, stdin);
    if (gScreen == nullptr) {
        std::setlocale(LC_CTYPE, gSavedLocale.c_str());
        return ERR_NO_TERMINAL;
    }
    set_term(gScreen);
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    curs_set(1);
    gUsers = 1;
    return 0;
}

void ScreenRelease() {
    // With two users the first release takes the count to 1 and returns; the second reaches 0 and
    // closes.
    if (gScreen == nullptr || --gUsers > 0) return;
    endwin();
    delscreen(gScreen);
    gScreen = nullptr;
    std::setlocale(LC_CTYPE, gSavedLocale.c_str());
}

bool ScreenOpen() { return gScreen != nullptr; }
int ScreenRows() { return gScreen != nullptr ? LINES : 0; }
int ScreenCols() { return gScreen != nullptr ? COLS : 0; }

int ScreenPut(int row, int col, std::string_view text, unsigned long attributes, int cells) {
    if (row < 0 || row >= LINES || cells <= 0) return 0;
    int drawn = 0;
    attr_set(static_cast<attr_t>(attributes), 0, nullptr);
    for (size_t at = 0; at < text.size();) {
        std::string_view rest = text.substr(at);
        size_t step = CharBytes(rest);
        char32_t code = CharCode(rest);
        int width = CellWidth(code);
        // A wide character is never split: with cells 5, drawn 4 and width 2, drawing stops and 4
        // is returned.
        if (drawn + width > cells) break;
        int x = col + drawn;
        // Characters off the screen are skipped but still advance drawn, so with col -3 the fourth
        // one-cell character lands in column 0.
        if (x >= 0 && x + width <= COLS) {
            std::string shown =
                code < 0x20 || (code >= 0x7F && code < 0xA0) ? std::string(" ") : EncodeChar(code);
            mvaddstr(row, x, shown.c_str());
        }
        drawn += width;
        at += step;
    }
    attr_set(A_NORMAL, 0, nullptr);
    return drawn;
}

void ScreenBlank(int row, int col, int cells, unsigned long attributes) {
    // A negative count must become 0 before the cast, which would otherwise yield a huge length.
    ScreenPut(row, col, std::string(static_cast<size_t>(cells > 0 ? cells : 0), ' '), attributes, cells);
}

void ScreenFrame(int top, int left, int bottom, int right, unsigned long attributes) {
    if (bottom <= top || right <= left) return;
    attr_set(static_cast<attr_t>(attributes), 0, nullptr);
    auto put = [](int y, int x, chtype c) {
        // Clipping cell by cell keeps the visible part of a frame that crosses the screen's edge.
        if (y >= 0 && y < LINES && x >= 0 && x < COLS) mvaddch(y, x, c);
    };
    for (int x = left + 1; x < right; ++x) {
        put(top, x, ACS_HLINE);
        put(bottom, x, ACS_HLINE);
    }
    for (int y = top + 1; y < bottom; ++y) {
        put(y, left, ACS_VLINE);
        put(y, right, ACS_VLINE);
    }
    put(top, left, ACS_ULCORNER);
    put(top, right, ACS_URCORNER);
    put(bottom, left, ACS_LLCORNER);
    put(bottom, right, ACS_LRCORNER);
    attr_set(A_NORMAL, 0, nullptr);
}

int ScreenKey(bool *isKey, bool *alt) {
    *isKey = false;
    *alt = false;
    wint_t key = 0;
    int failures = 0;
    for (;;) {
        int kind = get_wch(&key);
        if (kind == ERR) {
            /* Input gone (end of file): give up after a few tries. */
            if (++failures > 3) return -1;
            continue;
        }
        if (kind == KEY_CODE_YES) {
            *isKey = true;
            return static_cast<int>(key);
        }
        if (key != 27) return static_cast<int>(key);
        /* Escape: alone it is Escape; with a key right behind, Alt+key. */
        timeout(150);
        wint_t next = 0;
        int nextKind = get_wch(&next);
        // Back to blocking reads; otherwise idle waits would return ERR and soon pass for lost
        // input.
        timeout(-1);
        if (nextKind == OK && next != 27 && next >= 0x20) {
            *alt = true;
            return static_cast<int>(next);
        }
        return 27;
    }
}

} // namespace ws
