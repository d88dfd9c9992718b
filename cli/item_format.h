/*
 * item_format.h - how tabimport writes item values for people and for
 * other programs: type names, times in ISO 8601, numbers in their
 * shortest round-trip form, texts with the page-break character turned
 * back into a form feed, identities in lowercase hex.
 */
#ifndef CLI_ITEM_FORMAT_H
#define CLI_ITEM_FORMAT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

/* "text", "number", "time", "reflist", or the type code in hex ("0x0123"). */
std::string ItemTypeName(uint16_t type);

/* 16 bytes as 32 lowercase hex digits. */
std::string IdentityHex(const uint8_t *identity);

/* Bytes as lowercase hex. */
std::string BytesHex(const void *bytes, size_t length);

/* An 8-byte time value as "YYYY-MM-DD", "HH:MM:SS" (".cc" when the
 * hundredths are not 0) or "YYYY-MM-DDTHH:MM:SS"; "" when both parts are
 * missing. */
std::string TimeText(const void *value8);

/* An 8-byte double in its shortest round-trip form ("12.5", "3", "1e+20"). */
std::string NumberText(const void *value8);

/* Item text with each page-break character (0x0F 0x2C) turned into a
 * form feed. */
std::string ExportText(std::string_view text);

} // namespace cli

#endif
