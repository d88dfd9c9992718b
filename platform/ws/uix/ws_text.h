/*
 * ws_text.h - UTF-8 helpers shared by the workstation services: stepping
 * over characters, cutting a text at a character boundary, and the
 * number of terminal cells a text takes.
 */
#ifndef PLATFORM_WS_UIX_WS_TEXT_H
#define PLATFORM_WS_UIX_WS_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ws {

/* Byte count of the character at text[0] (1 for a malformed byte; never
 * steps over a zero byte inside a sequence); 0 when text is empty. */
size_t CharBytes(std::string_view text);

/* The code point of the character at text[0]; U+FFFD for a malformed
 * byte. */
char32_t CharCode(std::string_view text);

/* The longest prefix of text that has at most maxBytes bytes and ends at
 * a character boundary. */
size_t CutAtBoundary(std::string_view text, size_t maxBytes);

/* Copies text into buffer (room: size bytes), cut at a character
 * boundary, always terminated when size > 0; returns the bytes copied. */
size_t CopyBounded(std::string_view text, char *buffer, size_t size);

/* Terminal cells of one code point (0, 1 or 2). */
int CellWidth(char32_t code);

/* Terminal cells of a text. */
int TextCells(std::string_view text);

/* The longest prefix of text that fits in cells terminal cells. */
size_t CutAtCells(std::string_view text, int cells);

/* Number of characters of text. */
size_t CharCount(std::string_view text);

/* The UTF-8 bytes of a code point. */
std::string EncodeChar(char32_t code);

/* Case-folded ASCII letter (other bytes unchanged). */
inline char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace ws

#endif
