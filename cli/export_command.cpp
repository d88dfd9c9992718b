/*
 * export_command.cpp - `tabimport export`.
 *
 * JSON Lines: one object per document, {"noteid":1,"unid":"<hex>",
 * "items":[{"name":..,"type":..,"value":..},...]}. CSV: a header of the
 * item names in first-seen order, one row per document. Table: the same
 * columns aligned for reading in a terminal, control bytes of the data
 * shown escaped (\x1B) so that they cannot drive the terminal.
 *
 * Every write is checked: output that cannot be written (a full disk, a
 * closed pipe) ends the export with exit 1, never a cut file and exit 0.
 */
#include "export_command.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/hcore.h"
#include "host_session.h"
#include "hostapi/store.h"
#include "format_check.h"
#include "infer/text_scan.h"
#include "item_format.h"

namespace cli {
namespace {

// One item in both forms it can be printed in, filled by ConvertItem before the output format
// matters. CSV and table take text through CollectColumns, JSON Lines takes value, so a new item
// type has to set both.
struct ExportItem {
    std::string name;
    uint16_t type = 0;
    std::string text;     /* the value as CSV and table show it */
    nlohmann::json value; /* the value as JSON shows it */
};

// A document copied out of the database, with its items in stored order. unid stays empty when the
// identity cannot be read, which is not treated as an error.
struct ExportDocument {
    uint32_t noteId = 0;
    std::string unid;
    std::vector<ExportItem> items;
};

/* Writes text to out; a failed write ends the export. */
void Write(FILE *out, const std::string &text) { WriteOutput(out, text, "the export"); }

// Picks a rendering by type and falls back to hex when the length does not fit the type. The cases
// fall through in a chain: a number of 5 bytes passes the time and reference list cases, whose own
// type tests reject it, and ends in default. Those repeated type tests are what keeps it from
// being read as something else.
ExportItem ConvertItem(const char *name, uint16_t nameLength, uint16_t type, const void *value,
                       uint32_t length) {
    ExportItem item;
    item.name.assign(name, nameLength);
    item.type = type;
    switch (type) {
        case ITEM_TEXT:
            item.text = ExportText(std::string_view(static_cast<const char *>(value), length));
            item.value = item.text;
            break;
        case ITEM_NUMBER:
            if (length == 8) {
                item.text = NumberText(value);
                // The bytes are copied because value promises no alignment for a double. JSON gets
                // the number itself, not its text; a NaN or infinity is dumped as null.
                double d;
                std::memcpy(&d, value, 8);
                item.value = d;
                break;
            }
            [[fallthrough]];
        case ITEM_TIME:
            if (length == 8 && type == ITEM_TIME) {
                item.text = TimeText(value);
                item.value = item.text;
                break;
            }
            [[fallthrough]];
        case ITEM_REFLIST:
            if (type == ITEM_REFLIST && length >= 2) {
                uint16_t count;
                std::memcpy(&count, value, 2);
                // A list is a 2-byte count followed by 16 bytes per identity, and the length must
                // match exactly: 3 entries need 2 + 48 = 50 bytes. Anything else is shown as hex
                // instead of being read past its end. A count of 0 with length 2 gives an empty
                // JSON array and empty text.
                if (2u + count * 16u == length) {
                    item.value = nlohmann::json::array();
                    for (uint16_t i = 0; i < count; i++) {
                        std::string id = IdentityHex(static_cast<const uint8_t *>(value) + 2 + i * 16);
                        item.value.push_back(id);
                        item.text += (i ? " " : "") + id;
                    }
                    break;
                }
            }
            [[fallthrough]];
        default:
            item.text = BytesHex(value, length);
            item.value = item.text;
            break;
    }
    return item;
}

// Copies everything the export needs while the document is open, so the result holds no pointer
// into it after DocClose.
ExportDocument ReadDocument(DbHandle db, uint32_t noteId) {
    DocHandle doc = 0;
    Check(DocOpen(db, noteId, &doc), "document " + std::to_string(noteId));
    ExportDocument out;
    out.noteId = noteId;
    uint8_t identity[DOC_IDENTITY_SIZE];
    if (DocGetIdentity(doc, identity) == 0) out.unid = IdentityHex(identity);
    uint16_t count = DocItemCount(doc);
    for (uint16_t i = 0; i < count; i++) {
        const char *name = nullptr;
        uint16_t nameLength = 0, type = 0;
        const void *value = nullptr;
        uint32_t length = 0;
        Status s = DocGetItem(doc, i, &name, &nameLength, &type, nullptr, &value, &length);
        if (s != 0) {
            // Closed before Check reports the status, because the normal DocClose below is not
            // reached after a failed read.
            DocClose(doc);
            Check(s, "document " + std::to_string(noteId));
        }
        out.items.push_back(ConvertItem(name, nameLength, type, value, length));
    }
    DocClose(doc);
    return out;
}

/* Calls visit for every document in note id order. */
template <typename Visit> void ForEachDocument(DbHandle db, uint32_t parent, Visit visit) {
    // Reads ids in batches of 512, each starting after the last id of the batch before. A full
    // batch may have more behind it, so 1000 documents take two calls (512 and 488) and 1024 take
    // three, the last one empty.
    uint32_t after = 0, ids[512], count = 0;
    do {
        Check(DbListNoteIds(db, after, parent, ids, 512, &count), "listing documents");
        for (uint32_t i = 0; i < count; i++) visit(ReadDocument(db, ids[i]));
        // An empty batch must skip this, as count - 1 would wrap around and index far outside ids.
        if (count > 0) after = ids[count - 1];
    } while (count == 512);
}

std::string Dump(const nlohmann::json &j) {
    // Without indentation the dump stays on one line, as JSON Lines needs. Bytes that are not
    // valid UTF-8 become the replacement character; the default handler would throw and end the
    // export.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void WriteJsonLine(const ExportDocument &doc, FILE *out) {
    nlohmann::json items = nlohmann::json::array();
    for (const ExportItem &item : doc.items)
        items.push_back({{"name", item.name}, {"type", ItemTypeName(item.type)}, {"value", item.value}});
    // The outer object is put together by hand to keep noteid, unid, items in that order, since
    // nlohmann::json sorts its keys. unid is hex or empty and needs no escaping.
    std::string text = "{\"noteid\":" + std::to_string(doc.noteId) + ",\"unid\":\"" + doc.unid +
                       "\",\"items\":" + Dump(items) + "}\n";
    Write(out, text);
}

/* A field is quoted when it holds a separator, a quote or any control
 * byte; its bytes are kept as they are. */
bool NeedsQuotes(const std::string &value) {
    // The bytes are taken as unsigned: as signed chars, UTF-8 bytes from 0x80 up would be
    // negative, pass the < 0x20 test and force quotes on every accented word.
    for (unsigned char c : value)
        if (c == ',' || c == '"' || c < 0x20 || c == 0x7F) return true;
    return false;
}

// Doubles each quote inside a quoted field: a"b becomes "a""b".
std::string CsvField(const std::string &value) {
    if (!NeedsQuotes(value)) return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

/* Item names in first-seen order and each document's first value per name. */
struct Columns {
    std::vector<std::string> names;
    std::map<std::string, size_t> index;
    // Note id and values by column position. A row is only as long as the columns known when its
    // document was read, so readers must check its size.
    std::vector<std::pair<uint32_t, std::vector<std::string>>> rows;
};

// Holds the whole export in memory, because the header needs the names of all documents before the
// first row is written. With items A, B in document 1 and B, C in document 2, the names are A, B,
// C; row 1 has two values and row 2 has an empty one, then B and C.
Columns CollectColumns(DbHandle db, uint32_t parent) {
    Columns columns;
    ForEachDocument(db, parent, [&](const ExportDocument &doc) {
        std::vector<std::string> row(columns.names.size());
        std::vector<bool> seen(columns.names.size());
        for (const ExportItem &item : doc.items) {
            auto found = columns.index.find(item.name);
            size_t at;
            if (found == columns.index.end()) {
                at = columns.names.size();
                columns.index[item.name] = at;
                columns.names.push_back(item.name);
                row.resize(at + 1);
                seen.resize(at + 1);
            } else {
                at = found->second;
            }
            // seen is kept apart from the value because a first value may itself be empty, and a
            // later item of the same name must not replace it.
            if (!seen[at]) row[at] = item.text;
            seen[at] = true;
        }
        columns.rows.emplace_back(doc.noteId, std::move(row));
    });
    return columns;
}

// Fills short rows with empty fields so that each line has as many fields as the header. The note
// id is not among the columns here.
void WriteCsv(const Columns &columns, FILE *out) {
    std::string line;
    for (size_t i = 0; i < columns.names.size(); i++) line += (i ? "," : "") + CsvField(columns.names[i]);
    Write(out, line + "\n");
    for (const auto &[noteId, row] : columns.rows) {
        line.clear();
        for (size_t i = 0; i < columns.names.size(); i++)
            line += (i ? "," : "") + CsvField(i < row.size() ? row[i] : std::string());
        Write(out, line + "\n");
    }
}

/* Display width of UTF-8 text, counting each character as one cell. */
size_t Cells(const std::string &text) {
    size_t n = 0;
    // Continuation bytes (10xxxxxx) are skipped: é is C3 A9 and counts once.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::string Pad(const std::string &text, size_t width) {
    // The comparison comes first because the subtraction is unsigned and would wrap for text wider
    // than the column.
    return text + std::string(width > Cells(text) ? width - Cells(text) : 0, ' ');
}

// Escapes the cells before measuring them, as an escape takes more room than its byte: \x1B is
// four cells wide. Each row gets a cell for every column, which the width loop relies on when it
// indexes r[i].
void WriteTable(const Columns &columns, FILE *out) {
    std::vector<std::string> header = {"noteid"};
    for (const std::string &name : columns.names) header.push_back(infer::TerminalText(name));
    std::vector<size_t> widths(header.size());
    std::vector<std::vector<std::string>> rows;
    for (const auto &[noteId, row] : columns.rows) {
        std::vector<std::string> cells = {std::to_string(noteId)};
        for (size_t i = 0; i < columns.names.size(); i++) {
            cells.push_back(infer::TerminalText(i < row.size() ? row[i] : ""));
        }
        rows.push_back(std::move(cells));
    }
    for (size_t i = 0; i < header.size(); i++) {
        widths[i] = Cells(header[i]);
        for (const auto &r : rows) widths[i] = std::max(widths[i], Cells(r[i]));
    }
    auto writeRow = [&](const std::vector<std::string> &cells) {
        std::string line;
        for (size_t i = 0; i < cells.size(); i++) line += (i ? " | " : "") + Pad(cells[i], widths[i]);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        Write(out, line + "\n");
    };
    writeRow(header);
    std::string rule;
    // The joint is three characters wide like " | ", so the crossings stand under the bars.
    for (size_t i = 0; i < widths.size(); i++) rule += (i ? "-+-" : "") + std::string(widths[i], '-');
    Write(out, rule + "\n");
    for (const auto &r : rows) writeRow(r);
    Write(out, "(" + std::to_string(rows.size()) + " document(s))\n");
}

} // namespace

// JSON Lines are written as the documents are read; CSV and table need the columns collected
// first. FinishOutput comes before the return, so a failure it finds is not reported as success.
int RunExportCommand(const ExportOptions &options, FILE *out) {
    Database db(options.database, Database::kRead);
    if (options.format == ExportFormat::JsonLines) {
        ForEachDocument(db.handle(), options.parent,
                        [&](const ExportDocument &doc) { WriteJsonLine(doc, out); });
    } else {
        Columns columns = CollectColumns(db.handle(), options.parent);
        if (options.format == ExportFormat::Csv)
            WriteCsv(columns, out);
        else
            WriteTable(columns, out);
    }
    FinishOutput(out, "the export");
    return 0;
}

} // namespace cli
