/*
 * schema_csv.cpp - the schema reader: records come from libcsv (quoted
 * fields may span lines; CR, LF and CR LF all end records), then the
 * header row picks the three columns and every later row gives one
 * column of the layout.
 */
#include "infer/schema_csv.h"

#include <csv.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "tabfilter.h"

namespace infer {

namespace {

// Parse state shared by the two callbacks: current gathers the fields of the record being read,
// and each finished record moves into rows.
struct Rows {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> current;
};

// A null pointer becomes an empty string, so the field still takes its place and those after it
// keep the index the header gave them.
void OnField(void *data, size_t size, void *state) {
    auto *rows = static_cast<Rows *>(state);
    rows->current.emplace_back(data != nullptr ? static_cast<const char *>(data) : "", size);
}

void OnRecord(int, void *state) {
    auto *rows = static_cast<Rows *>(state);
    rows->rows.push_back(std::move(rows->current));
    // A moved-from vector has no promised contents; clearing it makes sure the next record starts
    // with no fields.
    rows->current.clear();
}

std::string Trimmed(const std::string &s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The lambda takes unsigned char because tolower is undefined for the negative values a plain char
// may hold.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return s;
}

/* A UTF-8 byte order mark before the first header name is no part of it. */
std::string WithoutBom(const std::string &s) {
    // For text shorter than three bytes compare looks only at what is there and finds no match, so
    // substr(3) runs only when three bytes exist.
    return s.compare(0, 3, "\xEF\xBB\xBF") == 0 ? s.substr(3) : s;
}

// At most nine digits are let through, so the largest value, 999999999, fits uint32_t and stoul
// cannot throw. Signs, decimals and empty fields are refused; " 012 " gives 12.
uint32_t Number(const std::string &text, const std::string &what, uint32_t row, const char *column) {
    std::string t = Trimmed(text);
    if (t.empty() || t.size() > 9 ||
        !std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); }))
        throw SchemaError(what + " record " + std::to_string(row) + ": " + column + " \"" + t +
                          "\" is not a whole number");
    return (uint32_t)std::stoul(t);
}

} // namespace

// Works in passes: all records are read first, then the header gives the indexes, then each row
// becomes a column, in file order. Starts are made 1-based only at the end, because any row may
// show that they count from 0.
std::vector<SchemaColumn> ParseSchema(const std::string &csvText, const std::string &what) {
    csv_parser parser;
    if (csv_init(&parser, CSV_APPEND_NULL) != 0) throw SchemaError("cannot set up the CSV parser");
    Rows rows;
    size_t used = csv_parse(&parser, csvText.data(), csvText.size(), OnField, OnRecord, &rows);
    // csv_fini hands over a last record that has no line end, so rows is complete only after it.
    // On failure the reason is fetched before csv_free releases the parser.
    if (used != csvText.size() || csv_fini(&parser, OnField, OnRecord, &rows) != 0) {
        std::string reason = csv_strerror(csv_error(&parser));
        csv_free(&parser);
        throw SchemaError(what + ": " + reason);
    }
    csv_free(&parser);
    if (rows.rows.empty()) throw SchemaError(what + ": the schema is empty");

    const std::vector<std::string> &header = rows.rows[0];
    // -1 means not found yet; when a name is repeated in the header, the first one counts.
    int nameAt = -1, startAt = -1, lengthAt = -1;
    for (size_t i = 0; i < header.size(); ++i) {
        std::string h = Lower(Trimmed(i == 0 ? WithoutBom(header[i]) : header[i]));
        if (h == "column" && nameAt < 0) nameAt = (int)i;
        if (h == "start" && startAt < 0) startAt = (int)i;
        if (h == "length" && lengthAt < 0) lengthAt = (int)i;
    }
    if (nameAt < 0 || startAt < 0 || lengthAt < 0)
        throw SchemaError(what + ": the header row must name the columns column, start and length");

    std::vector<SchemaColumn> columns;
    // Rows may be shorter than the header as long as they reach the rightmost of the three
    // columns: with indexes 0, 2 and 5 a row needs six fields.
    size_t need = (size_t)std::max({nameAt, startAt, lengthAt});
    for (size_t r = 1; r < rows.rows.size(); ++r) {
        const std::vector<std::string> &row = rows.rows[r];
        bool empty =
            std::all_of(row.begin(), row.end(), [](const std::string &f) { return Trimmed(f).empty(); });
        // A row of blank fields, such as ",,", gives no column but still counts in the record
        // numbers.
        if (empty) continue;
        // The header is rows[0] and record 1, so the first row after it is record 2. These are
        // records, not text lines, since a quoted field may span several.
        uint32_t number = (uint32_t)r + 1;
        if (row.size() <= need)
            throw SchemaError(what + " record " + std::to_string(number) + ": it has " +
                              std::to_string(row.size()) + " field(s), fewer than the header names");
        SchemaColumn c;
        c.name = Trimmed(row[(size_t)nameAt]);
        c.start = Number(row[(size_t)startAt], what, number, "start");
        c.length = Number(row[(size_t)lengthAt], what, number, "length");
        c.row = number;
        if (c.length == 0) throw SchemaError(what + " record " + std::to_string(number) + ": length is 0");
        columns.push_back(c);
    }
    if (columns.empty()) throw SchemaError(what + ": the schema names no column");

    /* Starts count from 0 when the first column starts at 0. */
    bool zeroBased =
        std::any_of(columns.begin(), columns.end(), [](const SchemaColumn &c) { return c.start == 0; });
    // One start of 0 in any row shifts every column: starts 0 and 5 become 1 and 6. This comes
    // before the limit check, which needs 1-based positions.
    if (zeroBased)
        for (SchemaColumn &c : columns) ++c.start;
    // The last position is start + length - 1: start 6 with length 3 ends at 8.
    for (const SchemaColumn &c : columns)
        if ((uint64_t)c.start + c.length - 1 > TABULAR_NUMBER_MAX)
            throw SchemaError(what + " record " + std::to_string(c.row) + ": the column ends past position " +
                              std::to_string(TABULAR_NUMBER_MAX));
    return columns;
}

// Binary mode passes the line ends to the parser unchanged. The path doubles as the name that
// ParseSchema puts in its error messages.
std::vector<SchemaColumn> ReadSchemaFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SchemaError("cannot open the schema " + path);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw SchemaError("cannot read the schema " + path);
    return ParseSchema(text.str(), path);
}

} // namespace infer
