/*
 * terminal_screen.h - the curses screen the terminal front end, its
 * message boxes and the file chooser share: opened on first use, closed
 * when the last user lets go, with helpers to draw UTF-8 text clipped to
 * a width.
 */
#ifndef PLATFORM_WS_DIALOGS_TERMINAL_SCREEN_H
#define PLATFORM_WS_DIALOGS_TERMINAL_SCREEN_H

#include <string>
#include <string_view>

#include "host/host_status.h"

namespace ws {

/* Opens the screen (or counts one more user); ERR_NO_TERMINAL when there
 * is no terminal. */
Status ScreenAcquire();
void ScreenRelease();
bool ScreenOpen();
int ScreenRows();
int ScreenCols();

/* Draws text at row, col with attributes, at most cells cells, clipped to
 * the screen; returns the cells drawn. */
int ScreenPut(int row, int col, std::string_view text, unsigned long attributes, int cells);
/* Fills cells blanks. */
void ScreenBlank(int row, int col, int cells, unsigned long attributes);
/* A frame from (top, left) to (bottom, right) inclusive. */
void ScreenFrame(int top, int left, int bottom, int right, unsigned long attributes);
/* Next key: a character (code >= 0) or a curses key code, -1 when input
 * is gone; *isKey tells which. Escape followed quickly by a letter comes
 * as that letter with *alt set. */
int ScreenKey(bool *isKey, bool *alt);
/* Draws every running dialog (outermost first). */
void DrawDialogs();

} // namespace ws

#endif
