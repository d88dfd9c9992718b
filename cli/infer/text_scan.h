/*
 * text_scan.h - small character helpers for the layout inference: UTF-8
 * validity, lines as character positions (tabs expanded as the import
 * expands them), the import's blank test and the kinds of values a field
 * may hold.
 */
#ifndef CLI_INFER_TEXT_SCAN_H
#define CLI_INFER_TEXT_SCAN_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hostapi/calendar.h"

namespace infer {

/* Streaming UTF-8 validity: bytes may come in any pieces. */
class Utf8Check {
public:
    /* False once the bytes seen are not UTF-8. */
    bool Feed(const char *data, size_t size);
    bool valid() const { return valid_; }
    bool complete() const { return valid_ && left_ == 0; }

private:
    bool valid_ = true;
    uint32_t left_ = 0; /* continuation bytes still expected */
    uint32_t code_ = 0; /* the code point so far */
    uint32_t size_ = 0; /* bytes of the current sequence */
};

/* The host's UTF-8 check, on a whole text. */
inline bool IsValidUtf8(const std::string &text) { return TextIsUtf8(text.data(), text.size()) != 0; }

/* Appends code point c to out in UTF-8. */
void AppendUtf8(std::string &out, uint32_t c);

/* Text as it may go to a terminal: every control that could act on it is
 * shown escaped instead. A tab becomes \t, the other C0 controls, DEL and
 * bytes that are not UTF-8 become \xNN, and the C1 controls U+0080 to
 * U+009F (CSI and OSC among them) become \uNNNN; all else is kept. */
std::string TerminalText(std::string_view text);

/* True when text holds a control that could act on a terminal: a C0
 * control other than tab, DEL, or a C1 control written in UTF-8. */
bool HoldsControls(std::string_view text);

/* The line's characters by position (1 position each), tabs expanded to
 * blanks the way the import expands them before cutting fields. Text that
 * is not UTF-8 is read a byte a character. */
std::vector<uint32_t> Positions(const std::string &text, bool expandTabs);

/* Blank for the import: a blank or a control character. */
inline bool IsBlankChar(uint32_t c) { return c == ' ' || c < 0x20 || c == 0x7F; }

/* The import's blank line: nothing but blanks and controls. */
bool IsBlankText(const std::string &text);

/* True when a form feed comes before the first visible character. */
bool HasLeadingFormFeed(const std::string &text);

/* UTF-8 text of positions [from, to) with blanks trimmed at both ends. */
std::string FieldText(const std::vector<uint32_t> &chars, size_t from, size_t to);

std::string Trim(const std::string &text);

enum class Kind { Empty, Number, Code, Date, Time, Text };

/* What a trimmed field value looks like. For dates, `order` gets 'D' when
 * the first part must be the day (above 12), 'M' when the second must be,
 * 'Y' when the year comes first, '?' when it cannot be told. */
Kind ValueKind(const std::string &value, char *order);

/* An amount with a currency sign before it and thousands separated by
 * commas: "$1,040.00", "$.13", "$-5.00". */
bool IsAmount(const std::string &value);

/* A letter, or any character past ASCII. */
bool IsWordChar(uint32_t c);

/* Eight digits that read as a date YYYYMMDD. */
bool LooksLikeCompactDate(const std::string &value);

} // namespace infer

#endif
