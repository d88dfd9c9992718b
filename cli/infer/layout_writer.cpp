/*
 * layout_writer.cpp - writes the inferred layout as a commented format
 * file, and the import command that reads the file with it.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "infer/infer_layout.h"
#include "infer/record_infer.h"
#include "infer/text_scan.h"
#include "tabfilter.h"

namespace infer {

namespace {

// The limit is tested before each character is added, so a line can run slightly past it: at 399
// bytes a four-byte sequence still goes in whole, giving 403 bytes and then the newline. The
// leading "; " counts towards the 400.
constexpr size_t kNoteMax = 400;

/* A note as a comment line: valid UTF-8, no C0 or C1 controls, short
 * enough for the format file's line limit. */
std::string Comment(const std::string &note) {
    std::string out = "; ";
    for (size_t i = 0; i < note.size() && out.size() < kNoteMax; ++i) {
        unsigned char c = (unsigned char)note[i];
        // A newline inside a note becomes '?' too, so a note always stays one comment line and its
        // tail cannot be read as a format statement.
        if (c < 0x20 || c == 0x7F) {
            out.push_back('?');
        } else if (c < 0x80) {
            out.push_back((char)c);
        } else {
            /* Keep whole valid sequences only. */
            size_t size = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            // substr stops at the end of the note, so a sequence cut off there comes out short and
            // fails the UTF-8 test. On failure only the lead byte is replaced and the loop goes on
            // with the next one: byte E9 followed by "t" gives "?t", not a lost letter.
            std::string seq = note.substr(i, size);
            if (size > 1 && IsValidUtf8(seq) && !HoldsControls(seq)) {
                out += seq;
                // The loop's own ++i steps over the remaining byte of the sequence.
                i += size - 1;
            } else {
                out.push_back('?');
            }
        }
    }
    return out + "\n";
}

std::string DelimiterText(char d) { return std::string(1, d); }

} // namespace

std::string ShellWord(const std::string &word) {
    // The empty word counts as not plain: left bare it would vanish from the command line, so it
    // goes on to the quoting below and comes out as ''. Spaces, '$', '~', '*' and other characters
    // outside this list also force quoting.
    bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' ||
               c == ':';
    });
    if (plain) return word;
    if (HoldsControls(word)) {
        /* bash's $'...' writes each byte of the word as \xNN: none is a control. */
        std::string out = "$'";
        // The loop variable has to be unsigned: a negative char would be widened to an int and
        // print as eight hex digits instead of two.
        for (unsigned char c : word) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            // Letters and digits stay readable. That is unambiguous because the escape has exactly
            // two hex digits, and bash reads two at most: a newline followed by "A" is written
            // \x0AA and reads back as those two characters.
            out += std::isalnum(c) ? std::string(1, (char)c) : std::string(escaped);
        }
        return out + "'";
    }
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

namespace {

std::string LineEnds(const InferResult &r) {
    if (r.crlfPairs != 0 && r.crOnly == 0 && r.lfOnly == 0) return "CR LF";
    // A file with no line ends at all has three zero counts and is reported as LF here, so the
    // order of these tests matters.
    if (r.crlfPairs == 0 && r.crOnly == 0) return "LF";
    if (r.crlfPairs == 0 && r.lfOnly == 0) return "CR";
    return "mixed";
}

/* A quote character that the text does not hold. */
char QuoteFor(const std::string &text) {
    // The candidates are tried in this order, so the single quote is used unless the text holds
    // one: DEPT'S gets double quotes.
    for (char q : {'\'', '"', '|', '/', '#'})
        if (text.find(q) == std::string::npos) return q;
    // Zero means that the text holds all five candidates. ColumnLine does not test for it and
    // would write a NUL byte as the quote, so WriteFormatFile leaves out such context and footer
    // columns before calling it.
    return 0;
}

// Writes one column statement, its optional clauses in a fixed order. A column with until set is
// cut by delimiter and its start and end are ignored; rest counts only together with until. The
// column's own delimiter, if it has one, wins over the file's.
std::string ColumnLine(const InferResult &r, const InferColumn &c) {
    std::string line = c.name + ": ";
    if (c.until)
        line += c.rest ? "UNTIL ''"
                       : "UNTIL '" + (c.delimiter.empty() ? DelimiterText(r.delimiter) : c.delimiter) + "'";
    else
        line += "START " + std::to_string(c.start) + " END " + std::to_string(c.end);
    // Type A is left unwritten, so a statement without TYPE stands for it.
    if (c.type != 'A') line += std::string(" TYPE ") + c.type;
    if (c.pageHeader != 0) line += " PAGEHEADER " + std::to_string(c.pageHeader);
    if (!c.heading.empty()) {
        std::string quote(1, QuoteFor(c.heading));
        line += " GROUPHEADING " + std::to_string(c.headingPosition) + " " + quote + c.heading + quote;
    }
    if (!c.footer.empty()) {
        std::string quote(1, QuoteFor(c.footer));
        line += " GROUPFOOTER " + std::to_string(c.footerPosition) + " " + quote + c.footer + quote;
    }
    if (c.recordLine > 1) line += " RECORDLINE " + std::to_string(c.recordLine);
    return line + "\n";
}

} // namespace

std::string FileComments(const InferResult &r, const std::string &dataPath, const std::string &writer) {
    std::string out;
    out += Comment("Format file for " + dataPath + ", written by " + writer);
    // Only a file that is not UTF-8 gets the advice to pass --encoding, under the same condition
    // by which ImportCommand adds that switch.
    if (r.validUtf8)
        out += Comment("encoding: " + r.encoding + " (" + r.encodingEvidence + ")");
    else
        out += Comment(
            "encoding: " + r.encoding + " (" + r.encodingEvidence +
            (r.invalidLine != 0 ? "; the first line past ASCII: " + std::to_string(r.invalidLine) : "") +
            "): import with --encoding " + r.encoding);
    std::string ends = LineEnds(r);
    out += Comment(std::to_string(r.lines) + " line(s) as the import counts them; line ends: " + ends);
    // With CR LF ends, a printed page of 60 text lines counts as 120 here, which would otherwise
    // look like a mistake in LINESPERPAGE.
    if (r.crlfPairs != 0)
        out += Comment("each CR LF ends two lines (every text line is followed by an empty one): page "
                       "layouts below count both");
    if (r.longRecords != 0)
        out += Comment(std::to_string(r.longRecords) + " line(s) are longer than " +
                       std::to_string(TABULAR_LINE_MAX) + " bytes (the longest " +
                       std::to_string(r.longestRecord) + " bytes, the first at line " +
                       std::to_string(r.firstLongLine) +
                       "): the import reads them whole with --long-lines whole (up to " +
                       std::to_string(TABULAR_RECORD_MAX) + " bytes), and stops at the first without it");
    return out;
}

std::string CommentLine(const std::string &note) { return Comment(note); }

std::string WriteFormatFile(const InferResult &r, const std::string &dataPath) {
    std::string out = FileComments(r, dataPath, "tabimport infer");
    for (const std::string &note : r.pageNotes) out += Comment(note);
    if (r.headerRowLine != 0) out += Comment("column names from line " + std::to_string(r.headerRowLine));
    out += "HEADERLINE " + std::to_string(r.headerLines) + " FOOTERLINE " + std::to_string(r.footerLines) +
           " LINESPERPAGE " + std::to_string(r.linesPerPage) + "\n";
    // The double quote is written as a bare QUOTE; another character has to be named, and 0 writes
    // no statement.
    if (r.quote == '"') out += "QUOTE\n";
    if (r.quote != 0 && r.quote != '"') out += "QUOTE '" + std::string(1, r.quote) + "'\n";
    for (const InferColumn &c : r.context) {
        // The heading is tested for being empty first because a page header field has none and
        // must still be written. A skipped column loses its notes as well, so no comment is left
        // describing a missing field.
        if (!c.heading.empty() && QuoteFor(c.heading) == 0) continue;
        for (const std::string &note : c.notes) out += Comment(c.name + ": " + note);
        out += ColumnLine(r, c);
    }
    for (const InferColumn &c : r.footers) {
        if (QuoteFor(c.footer) == 0) continue;
        for (const std::string &note : c.notes) out += Comment(c.name + ": " + note);
        out += ColumnLine(r, c);
    }
    // This branch returns early, so a layout of records gets neither the misfit comments nor a
    // FORMULA block.
    if (ProposesRecords(r)) {
        /* The records' own columns; the selection and the conversions
         * name the single-line columns, which are not written. */
        out += WriteRecords(r, [&](const InferColumn &c) { return ColumnLine(r, c); });
        for (const std::string &note : r.notes) out += Comment(note);
        return out;
    }
    for (const InferColumn &c : r.columns) {
        for (const std::string &note : c.notes) out += Comment(c.name + ": " + note);
        out += ColumnLine(r, c);
    }
    for (const std::string &note : r.notes) out += Comment(note);
    if (r.misfitCount != 0) {
        std::string list;
        for (uint64_t n : r.misfits) list += (list.empty() ? "" : ", ") + std::to_string(n);
        // misfits holds only the first line numbers while misfitCount counts them all; the dots
        // show that the list is cut short.
        if (r.misfitCount > r.misfits.size()) list += ", ...";
        out += Comment(std::to_string(r.misfitCount) + " of " + std::to_string(r.dataLines) +
                       " data line(s) fit no column pattern (totals, headings?): line(s) " + list);
        /* By shape, so that a kind of record the columns miss shows. */
        std::string classes;
        for (const InferLineClass &c : r.misfitClasses)
            classes += (classes.empty() ? "" : "; ") + std::to_string(c.count) + " like line " +
                       std::to_string(c.firstLine) + " \"" + c.sample + "\"";
        // With a single misfit line the comment above already names it, so the shapes are listed
        // only for two or more lines.
        if (r.misfitClasses.size() > 1 || (r.misfitClasses.size() == 1 && r.misfitCount > 1))
            out += Comment("by their shape: " + classes +
                           " (check that none of them is a record the columns should hold)");
        /* Applied only when it keeps exactly the detail lines; else a
         * proposal that taking the ';' off the three lines applies. */
        if (!r.formula.empty() && r.conversions.empty()) {
            out += Comment(r.formulaNote);
            // The mark goes before all three lines of the block, so an unapplied selection is
            // entirely comment and leaves no open FORMULASTART.
            std::string mark = r.formulaActive ? "" : ";";
            out += mark + "FORMULASTART\n" + mark + r.formula + "\n" + mark + "FORMULAEND\n";
        }
    }
    // This stands outside the misfit test because conversions are needed even when every line
    // fits. The block above is written only without conversions, so the file never gets two
    // FORMULA blocks.
    if (!r.conversions.empty()) {
        /* The assignments apply in any case; a selection not applied is
         * a comment above the block, to be added as its last line. */
        bool select = !r.formula.empty() && r.misfitCount != 0;
        if (select && r.formulaActive) out += Comment(r.formulaNote);
        if (select && !r.formulaActive)
            out += Comment(r.formulaNote + "; the selection, as the block's last line: " + r.formula);
        out += Comment("the amounts become numbers: the currency sign and the thousands separators are "
                       "taken out, and the rest read as a number");
        out += "FORMULASTART\n";
        // Each assignment ends with ';' and the selection, which comes last, has none. An
        // assignment added by hand belongs before the selection.
        for (const std::string &field : r.conversions) out += field + ";\n";
        if (select && r.formulaActive) out += r.formula + "\n";
        out += "FORMULAEND\n";
    }
    return out;
}

// Builds the switches from the same result as the format file, for what that file does not state
// itself: encoding, date order and separator, decimal sign and long lines. Paths and the other
// free texts go through ShellWord, so the line can be pasted into a shell.
std::string ImportCommand(const InferResult &r, const std::string &layoutPath, const std::string &dataPath) {
    std::string command = "tabimport import --format " + ShellWord(layoutPath);
    if (!r.validUtf8) command += " --encoding " + ShellWord(r.encoding);
    if (!r.dateOrder.empty()) command += " --date-order " + r.dateOrder;
    if (!r.dateSeparator.empty()) command += " --date-separator " + ShellWord(r.dateSeparator);
    // Both switches go together: in 1.234,5 the point groups thousands and the comma starts the
    // decimals.
    if (r.decimalComma) command += " --decimal , --thousands .";
    /* Lines with fewer delimiters, or cut short, leave fields out. */
    if (r.delimited && (r.misfitCount != 0 || r.longRecords != 0))
        command += " --on-missing-delimiter continue";
    if (r.longRecords != 0) command += " --long-lines whole";
    return command + " " + ShellWord(dataPath);
}

} // namespace infer
