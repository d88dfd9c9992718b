/*
 * line_fates.h - the words for a line's fate (TabularLineFate): a short
 * label for the column of check --data and a long name for the import
 * report, from one table. They differ only where the short column has no
 * room: a document saved without its recomputation.
 */
#ifndef CLI_LINE_FATES_H
#define CLI_LINE_FATES_H

#include <cstdint>

namespace cli {

/* "page header", "document", "not recomputed", ...; "other" for a fate
 * this program does not know. */
const char *FateLabel(uint32_t fate);
/* The same, but "saved without recomputation" in full. */
const char *FateName(uint32_t fate);

} // namespace cli

#endif
