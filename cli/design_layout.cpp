/*
 * design_layout.cpp - the designer's layout record: to and from JSON, to
 * format file keyword lines, and from the module's description of a
 * loaded format file.
 */
#include "design_layout.h"

#include <algorithm>

#include "tabfilter.h"

namespace cli {
namespace {

using nlohmann::json;

// These words are the ones FieldFromJson accepts for "source", so a record from LayoutToJson can
// be read back; a word changed here must change there too.
const char *SourceName(DesignField::Source source) {
    switch (source) {
        case DesignField::kPageHeader: return "pageheader";
        case DesignField::kHeading: return "heading";
        case DesignField::kFooter: return "footer";
        default: return "line";
    }
}

/* A quote character that text does not hold (0: none). */
char QuoteFor(const std::string &text) {
    // Tried in this order: a text without an apostrophe gets apostrophes, while it's has one and
    // so becomes "it's" in double quotes.
    for (char q : {'\'', '"', '|', '/', '#', '!', '%'})
        if (text.find(q) == std::string::npos) return q;
    return 0;
}

// Nothing is escaped: the text goes out as it is between two copies of a character it does not
// hold. An empty text gives an empty pair of quotes, and a text holding all seven candidates is
// refused under the name in what.
std::string Quoted(const std::string &text, const std::string &what, int field) {
    char q = QuoteFor(text);
    if (q == 0) throw LayoutError(what + " holds every quote character the format file offers", field);
    return std::string(1, q) + text + std::string(1, q);
}

/* A member of an object, of the kind asked for, else a LayoutError naming it. */
uint32_t Number(const json &o, const char *key, const std::string &where, uint32_t fallback, uint32_t most,
                int field) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return fallback;
    // A negative number or one with a fraction is not held as unsigned and is refused. The value
    // is compared at 64 bits before it is narrowed, so 4294967297 fails the range test instead of
    // passing as 1.
    if (!it->is_number_unsigned() || it->get<uint64_t>() > most)
        throw LayoutError(where + key + ": a whole number from 0 to " + std::to_string(most), field);
    return it->get<uint32_t>();
}

// A missing member and a null both read as "", so callers cannot tell them from an empty text.
std::string Text(const json &o, const char *key, const std::string &where, int field) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return "";
    if (!it->is_string()) throw LayoutError(where + key + ": a text", field);
    std::string text = it->get<std::string>();
    // Each of these texts is written inside a single keyword line. A line feed in one would split
    // that line and put FieldLine's count off for the fields after it.
    for (unsigned char c : text)
        if (c == '\n' || c == '\r' || c == 0x1A || c == 0)
            throw LayoutError(where + key + ": a line end cannot be part of it", field);
    return text;
}

bool Flag(const json &o, const char *key, const std::string &where, int field) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return false;
    if (!it->is_boolean()) throw LayoutError(where + key + ": true or false", field);
    return it->get<bool>();
}

// Reads one element of "fields"; k is its 0-based index, which goes into the message and into
// LayoutError::field() so that the caller can point at the field. Whether recordType names an
// existing type cannot be tested here, as the types are read later; LayoutKeywords tests it.
DesignField FieldFromJson(const json &f, int k) {
    std::string where = "fields[" + std::to_string(k) + "].";
    if (!f.is_object()) throw LayoutError("fields[" + std::to_string(k) + "]: an object", k);
    DesignField d;
    d.name = Text(f, "name", where, k);
    d.skip = Flag(f, "skip", where, k);
    d.until = Flag(f, "until", where, k);
    d.start = Number(f, "start", where, 1, 65535, k);
    // The end falls back to the start, so the start has to be read first: a field with only
    // "start": 7 covers positions 7 to 7.
    d.end = Number(f, "end", where, d.start, 65535, k);
    // UNTIL fields are exempt because FieldKeywords writes no positions for them.
    if (!d.until && (d.start == 0 || d.end < d.start))
        throw LayoutError(where + "start, end: positions from 1, the end not before the start", k);
    d.delimiter = Text(f, "delimiter", where, k);
    d.quote = Text(f, "quote", where, k);
    std::string type = Text(f, "type", where, k);
    if (type.empty()) type = "A";
    // The size test comes first, since find looks at the first character only and would let a word
    // such as "Text" through as T.
    if (type.size() != 1 || std::string("ATND").find(type[0]) == std::string::npos)
        throw LayoutError(where + "type: one of A (inferred), T, N, D", k);
    d.type = type[0];
    std::string source = Text(f, "source", where, k);
    if (source.empty() || source == "line")
        d.source = DesignField::kLine;
    else if (source == "pageheader")
        d.source = DesignField::kPageHeader;
    else if (source == "heading")
        d.source = DesignField::kHeading;
    else if (source == "footer")
        d.source = DesignField::kFooter;
    else
        throw LayoutError(where + "source: line, pageheader, heading or footer", k);
    d.headerLine = Number(f, "headerLine", where, 0, 9999, k);
    d.headingPosition = Number(f, "headingPosition", where, 0, 65535, k);
    d.headingText = Text(f, "headingText", where, k);
    d.groupByPage = Flag(f, "groupByPage", where, k);
    d.recordLine = Number(f, "recordLine", where, 0, 255, k);
    d.recordType = Number(f, "recordType", where, 0, 65535, k);
    return d;
}

// Errors carry -1 because LayoutError's index counts fields, not types; the type's own index
// appears only in the message text.
DesignType TypeFromJson(const json &t, int k) {
    std::string where = "types[" + std::to_string(k) + "].";
    if (!t.is_object()) throw LayoutError("types[" + std::to_string(k) + "]: an object");
    DesignType d;
    d.position = Number(t, "position", where, 1, 65535, -1);
    d.text = Text(t, "text", where, -1);
    d.formName = Text(t, "formName", where, -1);
    if (d.text.empty()) throw LayoutError(where + "text: the text the lines hold (or, at position 0, a formula)");
    return d;
}

/* The RECORDWHEN line of record type t. */
std::string TypeKeywords(const DesignType &t) {
    std::string line = "RECORDWHEN ";
    // Position 0 marks a formula, and the number is then left out. Position 1 with text H and form
    // name Head gives RECORDWHEN 1 'H' FORMNAME 'Head'.
    if (t.position != 0) line += std::to_string(t.position) + " ";
    line += Quoted(t.text, t.position != 0 ? "a record type's text" : "a record type's formula", -1);
    if (!t.formName.empty()) line += " FORMNAME " + Quoted(t.formName, "a record type's form name", -1);
    return line;
}

/* The keywords of records of several lines and of the group footer, for
 * the first line. */
std::string RecordKeywords(const DesignLayout &layout) {
    // Every part starts with a blank, as LayoutKeywords appends the result straight after the
    // LINESPERPAGE number.
    std::string out;
    // Both 0 and 1 write no keyword, so a 1 does not come back from the written text as such.
    if (layout.linesPerRecord > 1) out += " LINESPERRECORD " + std::to_string(layout.linesPerRecord);
    if (!layout.continuationText.empty())
        out += " CONTINUATION " + std::to_string(layout.continuationPosition) + " " +
               Quoted(layout.continuationText, "the continuation text", -1);
    if (layout.footerLimit != 0) out += " GROUPFOOTERLIMIT " + std::to_string(layout.footerLimit);
    if (layout.saveWithoutFooter) out += " SAVEWITHOUTFOOTER";
    return out;
}

// Builds the line of one field without its line end; LayoutDifference also quotes it in a message.
// A field Qty at positions 5 to 9 of type N gives Qty: START 5 END 9 TYPE N. Throws LayoutError
// with index k when a text cannot be quoted.
std::string FieldKeywords(const DesignField &f, int k) {
    std::string line;
    // A skipped field without a name still gets "(): ", or the skip would be lost; an unnamed
    // field that is kept gets no prefix at all.
    if (!f.name.empty() || f.skip) line = (f.skip ? "(" + f.name + ")" : f.name) + ": ";
    if (f.until) {
        line += "UNTIL " + Quoted(f.delimiter, "the delimiter", k);
        if (!f.quote.empty()) line += " QUOTE " + Quoted(f.quote, "the quote", k);
    } else
        line += "START " + std::to_string(f.start) + " END " + std::to_string(f.end);
    if (f.type != 'A') line += std::string(" TYPE ") + f.type;
    if (f.source == DesignField::kPageHeader) line += " PAGEHEADER " + std::to_string(f.headerLine);
    if (f.source == DesignField::kHeading) {
        line += " GROUPHEADING " + std::to_string(f.headingPosition) + " " +
                Quoted(f.headingText, "the heading text", k);
        if (f.groupByPage) line += " GROUPBYPAGE";
    }
    // A footer field keeps its test in headingPosition and headingText, the same members a heading
    // field uses. groupByPage is written for headings only.
    if (f.source == DesignField::kFooter)
        line += " GROUPFOOTER " + std::to_string(f.headingPosition) + " " + Quoted(f.headingText, "the footer text", k);
    if (f.source == DesignField::kLine && f.recordLine > 1) line += " RECORDLINE " + std::to_string(f.recordLine);
    return line;
}

/* The RECORDWHEN lines written before field k (those of the types up to
 * its own). */
uint32_t TypesBefore(const DesignLayout &layout, size_t k) {
    // The minimum keeps a recordType beyond the list from counting lines that do not exist. An
    // index past the last field counts every type, as LayoutKeywords writes the remaining ones
    // after the fields.
    return k < layout.fields.size() ? std::min<uint32_t>(layout.fields[k].recordType, (uint32_t)layout.types.size())
                                    : (uint32_t)layout.types.size();
}

} // namespace

DesignLayout LayoutFromReport(const FormatReport &report) {
    DesignLayout layout;
    layout.headerLines = report.headerLines;
    layout.footerLines = report.footerLines;
    layout.linesPerPage = report.linesPerPage;
    layout.formula = report.hasFormula ? report.formulaText : "";
    layout.linesPerRecord = report.linesPerRecord;
    layout.continuationPosition = report.continuationPosition;
    layout.continuationText = report.continuationText;
    // 0 stands for the default in the layout, so a limit of 1000 is folded into it and
    // LayoutKeywords writes no GROUPFOOTERLIMIT for it.
    layout.footerLimit = report.footerLimit == 1000 ? 0 : report.footerLimit;
    layout.saveWithoutFooter = report.saveWithoutFooter;
    for (const FormatRecordType &t : report.types) layout.types.push_back(DesignType{t.position, t.text, t.formName});
    /* WIDTH columns run on from the previous field of the same line. */
    uint32_t running = 0;
    // The key computed below is not negative, so -1 differs from it and the first column starts a
    // new run.
    int64_t lastSource = -1;
    for (const FormatColumn &c : report.columns) {
        DesignField f;
        f.name = c.name;
        // The parentheses become the skip flag and leave the name; FieldKeywords and
        // LayoutDifference put them back. The size test keeps a lone parenthesis from counting as
        // both ends.
        if (f.name.size() >= 2 && f.name.front() == '(' && f.name.back() == ')') {
            f.skip = true;
            f.name = f.name.substr(1, f.name.size() - 2);
        }
        f.skip = f.skip || c.skip;
        // Packs source, header line or heading position, and record line into one number, so that
        // a change in one of them shows as a different key. The parts stay apart as long as the
        // middle one is below 65536 and the record line below 256; the 64-bit cast leaves room for
        // the product.
        int64_t source = ((int64_t)c.source * 65536 + (c.source == COLUMN_FROM_PAGE_HEADER ? c.headerLine : c.headingPosition)) * 256 +
                         c.recordLine;
        if (source != lastSource) running = 0;
        lastSource = source;
        if (c.kind == COLUMN_UNTIL) {
            f.until = true;
            f.delimiter = c.delimiter;
            f.quote = c.quote;
        } else if (c.kind == COLUMN_WIDTH) {
            // Widths become plain ranges: widths 5 and 3 in a row give 1 to 5 and 6 to 8. A width
            // of 0 counts as 1, so that the end is not before the start.
            f.start = running + 1;
            f.end = running + std::max<uint32_t>(c.width, 1);
        } else {
            // Raises the start to 1 and the end to the start, which is the range FieldFromJson
            // demands when the page sends the field back.
            f.start = std::max<uint32_t>(c.start, 1);
            f.end = std::max<uint32_t>(c.end, f.start);
        }
        // Ranges move the run on as well: a WIDTH column after one at 10 to 12 starts at 13. An
        // UNTIL field has no known end and leaves the run where it was.
        if (!f.until) running = f.end;
        f.type = c.dataType == DT_TEXT ? 'T' : c.dataType == DT_NUMBER ? 'N' : c.dataType == DT_DATE ? 'D' : 'A';
        f.source = c.source == COLUMN_FROM_PAGE_HEADER     ? DesignField::kPageHeader
                   : c.source == COLUMN_FROM_GROUP_HEADING ? DesignField::kHeading
                   : c.source == COLUMN_FROM_GROUP_FOOTER  ? DesignField::kFooter
                                                           : DesignField::kLine;
        f.recordLine = c.recordLine;
        f.recordType = c.recordType;
        f.headerLine = c.headerLine;
        f.headingPosition = c.headingPosition;
        f.headingText = c.headingText;
        f.groupByPage = c.groupByPage;
        layout.fields.push_back(f);
    }
    return layout;
}

std::string LayoutKeywords(const DesignLayout &layout) {
    std::string out = "HEADERLINE " + std::to_string(layout.headerLines) + " FOOTERLINE " +
                      std::to_string(layout.footerLines) + " LINESPERPAGE " +
                      std::to_string(layout.linesPerPage) + RecordKeywords(layout) + "\n";
    /* A record type's fields follow its RECORDWHEN line, in the order of
     * the types. */
    uint32_t written = 0;
    for (size_t k = 0; k < layout.fields.size(); ++k) {
        const DesignField &f = layout.fields[k];
        // Must come before the loop below, which would otherwise index types past its end.
        if (f.recordType > layout.types.size())
            throw LayoutError("record type " + std::to_string(f.recordType) + ": the layout has " +
                                  std::to_string(layout.types.size()) + " record type(s)",
                              (int)k);
        // A RECORDWHEN line already written cannot be taken back, so record types may only rise
        // from field to field. Fields of every type (0) therefore come first: the order 1, 0 is
        // refused at the second field.
        if (f.recordType < written)
            throw LayoutError("the fields of a record type come after those of the types before it", (int)k);
        // Writes the types passed over too: if the first typed field has type 2, the lines of
        // types 1 and 2 both precede it.
        for (; written < f.recordType; ++written) out += TypeKeywords(layout.types[written]) + "\n";
        out += FieldKeywords(f, (int)k) + "\n";
    }
    // Types after the last one a field names still get their lines.
    for (; written < layout.types.size(); ++written) out += TypeKeywords(layout.types[written]) + "\n";
    // The formula may span lines of its own; placed last, it does not shift the line of a field.
    if (!layout.formula.empty()) out += "FORMULASTART\n" + layout.formula + "\nFORMULAEND\n";
    return out;
}

uint32_t FieldLine(const DesignLayout &layout, size_t field) {
    return (uint32_t)field + 2 + TypesBefore(layout, field);
}

// The keys must match those LayoutFromJson and its helpers look up: there, most missing members
// quietly take a default, so a misspelt key would lose its value without an error.
json LayoutToJson(const DesignLayout &layout) {
    json fields = json::array();
    for (const DesignField &f : layout.fields)
        fields.push_back({{"name", f.name},
                          {"skip", f.skip},
                          {"until", f.until},
                          {"start", f.start},
                          {"end", f.end},
                          {"delimiter", f.delimiter},
                          {"quote", f.quote},
                          {"type", std::string(1, f.type)},
                          {"source", SourceName(f.source)},
                          {"headerLine", f.headerLine},
                          {"headingPosition", f.headingPosition},
                          {"headingText", f.headingText},
                          {"groupByPage", f.groupByPage},
                          {"recordLine", f.recordLine},
                          {"recordType", f.recordType}});
    json types = json::array();
    for (const DesignType &t : layout.types)
        types.push_back({{"position", t.position}, {"text", t.text}, {"formName", t.formName}});
    return {{"headerLines", layout.headerLines},
            {"footerLines", layout.footerLines},
            {"linesPerPage", layout.linesPerPage},
            {"formula", layout.formula},
            {"fields", fields},
            {"linesPerRecord", layout.linesPerRecord},
            {"continuationPosition", layout.continuationPosition},
            {"continuationText", layout.continuationText},
            {"footerLimit", layout.footerLimit},
            {"saveWithoutFooter", layout.saveWithoutFooter},
            {"types", types}};
}

DesignLayout LayoutFromJson(const json &record) {
    if (!record.is_object()) throw LayoutError("the layout: an object with fields, page layout and formula");
    DesignLayout layout;
    layout.headerLines = Number(record, "headerLines", "", 0, 9999, -1);
    layout.footerLines = Number(record, "footerLines", "", 0, 9999, -1);
    layout.linesPerPage = Number(record, "linesPerPage", "", 0, 9999, -1);
    // Not read through Text, which refuses line ends: a formula may have several lines.
    auto formula = record.find("formula");
    if (formula != record.end() && !formula->is_null()) {
        if (!formula->is_string()) throw LayoutError("formula: a text");
        layout.formula = formula->get<std::string>();
        // A formula of blanks only counts as none, so no empty FORMULASTART block is written.
        if (layout.formula.find_first_not_of(" \t\r\n") == std::string::npos) layout.formula.clear();
    }
    auto fields = record.find("fields");
    // Unlike the other members, the list must be there, though it may be empty.
    if (fields == record.end() || !fields->is_array()) throw LayoutError("fields: a list of fields");
    for (size_t k = 0; k < fields->size(); ++k) layout.fields.push_back(FieldFromJson((*fields)[k], (int)k));
    layout.linesPerRecord = Number(record, "linesPerRecord", "", 0, 255, -1);
    layout.continuationPosition = Number(record, "continuationPosition", "", 0, 65535, -1);
    layout.continuationText = Text(record, "continuationText", "", -1);
    // A continuation text given without a position, or with 0, is tested at position 1.
    if (!layout.continuationText.empty() && layout.continuationPosition == 0) layout.continuationPosition = 1;
    layout.footerLimit = Number(record, "footerLimit", "", 0, 65535, -1);
    layout.saveWithoutFooter = Flag(record, "saveWithoutFooter", "", -1);
    auto types = record.find("types");
    if (types != record.end() && !types->is_null()) {
        if (!types->is_array()) throw LayoutError("types: a list of record types");
        for (size_t k = 0; k < types->size(); ++k) layout.types.push_back(TypeFromJson((*types)[k], (int)k));
    }
    return layout;
}

// Pairs fields and loaded columns by index, and compares names and then positions or delimiter and
// quote; sources, types and page layout are not compared. *field is the index of the first field
// that differs, or -1 when there is no difference or it concerns the number of fields.
std::string LayoutDifference(const DesignLayout &meant, const FormatReport &loaded, int *field) {
    *field = -1;
    for (size_t k = 0; k < meant.fields.size(); ++k) {
        const DesignField &f = meant.fields[k];
        *field = (int)k;
        if (k >= loaded.columns.size())
            return "the format file line of field " + std::to_string(k + 1) + " (\"" + FieldKeywords(f, (int)k) +
                   "\") defines no field";
        const FormatColumn &c = loaded.columns[k];
        // The loaded name still has its parentheses, so the meant one is given them before
        // comparing.
        std::string name = f.skip ? "(" + f.name + ")" : f.name;
        if (c.name != name)
            return "the name \"" + name + "\" is read as \"" + c.name +
                   "\" (a name ends at the first blank or colon, and keyword words inside it are read as "
                   "keywords)";
        // A field that is not UNTIL has to come back as COLUMN_RANGE, since FieldKeywords writes
        // START and END and never a width.
        bool same = f.until ? c.kind == COLUMN_UNTIL && c.delimiter == f.delimiter && c.quote == f.quote
                            : c.kind == COLUMN_RANGE && c.start == f.start && c.end == f.end;
        if (!same) return "field " + name + " is not read as written: check the keywords in its name";
    }
    *field = -1;
    // Reached only when every meant field matched, so what is left over are extra columns at the
    // end, which belong to no field of the layout.
    if (loaded.columns.size() > meant.fields.size())
        return "the format file defines " + std::to_string(loaded.columns.size()) + " fields, not " +
               std::to_string(meant.fields.size());
    return "";
}

} // namespace cli
