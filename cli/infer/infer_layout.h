/*
 * infer_layout.h - works out a column layout for a text file in one
 * streaming pass: its encoding, its page layout (form feeds, and header
 * and footer lines that recur at a fixed period or after every form
 * feed, counted the way the import counts lines), its columns (delimited
 * or fixed width), their names from a header row, their types, the
 * lines that fit no column pattern, and page context fields (a header
 * line's text that varies from page to page, a recurring "LABEL:" line
 * between groups of detail lines). Memory stays bounded: the first lines
 * are kept for the decisions, later lines only update counts.
 */
#ifndef CLI_INFER_INFER_LAYOUT_H
#define CLI_INFER_INFER_LAYOUT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "infer/module_lines.h"
#include "infer/schema_csv.h"

namespace infer {

struct InferOptions {
    /* Reads the file's lines through the filter module (required). */
    LineRunner lines;
    /* The encoding to read the file in (--encoding); empty: decided. */
    std::string encoding;
    /* Columns from a published schema instead of the data's own. */
    std::vector<SchemaColumn> schema;
    bool useSchema = false;
    /* Called now and then with the bytes read and the file's size. */
    std::function<void(uint64_t, uint64_t)> progress;
    /* Lines kept for the decisions, and their bytes at most. */
    uint32_t sampleLines = 4000;
    uint64_t sampleBytes = 16u << 20;
};

struct InferColumn {
    std::string name;
    uint32_t start = 0, end = 0; /* 1-based positions (fixed width) */
    bool until = false;          /* delimited: up to the delimiter ... */
    bool rest = false;           /* ... or the rest of the line */
    std::string delimiter;       /* this column's delimiter, when not the file's one */
    bool skip = false;           /* a skipped column (its name in parentheses) */
    char type = 'A';             /* T, N, D or A */
    std::vector<std::string> notes;
    /* A page context field: cut from this header line of each page ... */
    uint16_t pageHeader = 0;
    /* ... or from the last line holding `heading` at headingPosition. */
    std::string heading;
    uint32_t headingPosition = 0;
    /* A group footer field: cut from the first line after its group that
     * holds `footer` at footerPosition. */
    std::string footer;
    uint32_t footerPosition = 0;
    /* A record of several lines: the line of the record it is cut from
     * (0 and 1: the first). */
    uint16_t recordLine = 0;
};

/* A record type: the lines holding `code` at `position`, their columns
 * and form name. */
struct InferRecordType {
    uint32_t position = 1;
    std::string code, form;
    std::vector<InferColumn> columns;
    std::vector<std::string> notes;
};

/* Lines that fit no column pattern, grouped by their shape (the kinds of
 * their values in order): how many, the first, and its text. */
struct InferLineClass {
    uint64_t count = 0;
    uint64_t firstLine = 0;
    std::string sample;
};

struct InferResult {
    /* Encoding */
    std::string encoding = "UTF-8";
    bool validUtf8 = true;
    int confidence = 100;         /* the charset detector's, when not UTF-8 */
    std::string encodingEvidence; /* what decided the encoding */
    bool byteOrderMark = false;
    uint64_t invalidLine = 0; /* not UTF-8: the first line past ASCII */

    /* Lines as the import counts them */
    uint64_t lines = 0;
    uint64_t crlfPairs = 0, crOnly = 0, lfOnly = 0;
    uint64_t longRecords = 0, longestRecord = 0, firstLongLine = 0;

    /* Pages */
    uint16_t headerLines = 0, footerLines = 0, linesPerPage = 0;
    uint64_t formFeeds = 0;
    std::vector<std::string> pageNotes;

    /* Columns */
    bool delimited = false;
    char delimiter = 0;
    char quote = 0;             /* delimited: the quote character of quoted fields (QUOTE); 0: none */
    uint64_t headerRowLine = 0; /* the line the names came from, 0: none */
    std::vector<InferColumn> columns;
    /* Page header and group heading fields (fixed-width layouts only),
     * written before the columns. */
    std::vector<InferColumn> context;
    uint64_t headingLines = 0; /* lines taken for group headings */
    /* A group footer field (fixed-width layouts only), written after the
     * context fields. */
    std::vector<InferColumn> footers;
    /* Records of several lines (LINESPERRECORD, 0: none) and their
     * columns, or record types; either replaces the columns above in the
     * format file (record_infer.h). */
    uint16_t linesPerRecord = 0;
    bool continuation = false; /* CONTINUATION 1 ' ': lines that start with a blank go on */
    std::vector<InferColumn> recordColumns;
    std::vector<InferRecordType> recordTypes;
    std::vector<std::string> recordNotes;
    std::string dateOrder;     /* MDY, DMY, YMD or empty */
    std::string dateSeparator; /* a numeric date's separator other than "/", or empty */
    bool decimalComma = false; /* numbers written "12,5" and "1.234,5" */
    std::vector<std::string> notes;

    /* Data lines and the ones that fit no column pattern */
    uint64_t dataLines = 0;
    uint64_t misfitCount = 0;
    std::vector<uint64_t> misfits;             /* the first line numbers */
    std::vector<InferLineClass> misfitClasses; /* the largest first, at most kMisfitClassesListed */
    std::string formula;                       /* a selection that leaves them out */
    bool formulaActive = false;                /* written as is, not commented out */
    std::string formulaNote;                   /* why it is applied or not */
    /* FIELD assignments that make texts numbers ("$1,040.00"), in the
     * formula whether the selection is applied or not. */
    std::vector<std::string> conversions;
};

struct InferError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr size_t kMisfitClassesListed = 5;

InferResult InferFile(const std::string &path, const InferOptions &options);

/* The commented format file for the result. */
std::string WriteFormatFile(const InferResult &result, const std::string &dataPath);

/* The comments a written format file starts with: what it is for and who
 * wrote it, the file's encoding, its lines and line ends, long lines. */
std::string FileComments(const InferResult &result, const std::string &dataPath, const std::string &writer);

/* A note as a format file comment line ("; note\n"): valid UTF-8, no
 * control characters, short enough for the loader's line limit. */
std::string CommentLine(const std::string &note);

/* A word as a shell reads it back: as it is when plain, else quoted. */
std::string ShellWord(const std::string &word);

/* The import command that reads the file with the layout. */
std::string ImportCommand(const InferResult &result, const std::string &layoutPath,
                          const std::string &dataPath);

/* What ICU's charset detector takes the file to be, from the lines that
 * hold bytes past ASCII ("" when it cannot tell or the file cannot be
 * read); confidence 0 to 100. */
std::string DetectFileEncoding(const std::string &path, int *confidence);

/* A valid item name for a header text: letters, digits and '_' (others
 * become '_'), not starting with a digit; empty when nothing is left. */
std::string ItemName(const std::string &text);

} // namespace infer

#endif
