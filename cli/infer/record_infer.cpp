/*
 * record_infer.cpp - the evidence for records of several lines and for
 * record types (see the header).
 */
#include "infer/record_infer.h"

#include <algorithm>
#include <map>

#include "infer/line_classes.h"
#include "infer/text_scan.h"

namespace infer {
namespace {

/* The share of lines that must follow the pattern, and the most a line of
 * one shape may look like another's. */
constexpr double kNearlyAll = 0.95;
constexpr double kSome = 0.75;
constexpr double kOwnLike = 0.6;
constexpr double kMargin = 0.2;
constexpr size_t kLeastRecords = 4;
constexpr size_t kMostTypes = 6;

struct DataLine {
    std::vector<uint32_t> chars;
    std::vector<int> classes;
    bool afterBlank = false; /* a blank line (or the start) comes before it */
};

std::vector<DataLine> Read(const std::vector<std::string> &data) {
    std::vector<DataLine> lines;
    bool blank = true;
    for (const std::string &text : data) {
        if (IsBlankText(text)) {
            blank = true;
            continue;
        }
        DataLine l;
        l.chars = Positions(text, true);
        l.classes = CharClasses(l.chars);
        l.afterBlank = blank;
        blank = false;
        lines.push_back(std::move(l));
    }
    return lines;
}

/* How well lines sorted into groups are told apart by their shapes: the
 * share of the lines more like their own group's shape (at least kOwnLike)
 * than any other group's by kMargin. Lines of one shape whose values
 * differ are about as like every group's, and follow none. */
double Separate(const std::vector<DataLine> &lines, const std::vector<size_t> &group, size_t groups) {
    std::vector<ShapeProfile> profiles(groups);
    for (size_t i = 0; i < lines.size(); ++i) profiles[group[i]].Add(lines[i].classes);
    uint64_t follow = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        double own = profiles[group[i]].Likeness(lines[i].classes), other = 0;
        for (size_t k = 0; k < groups; ++k)
            if (k != group[i]) other = std::max(other, profiles[k].Likeness(lines[i].classes));
        follow += own >= kOwnLike && own >= other + kMargin;
    }
    return lines.empty() ? 0 : (double)follow / (double)lines.size();
}

/* The columns of a group of lines from position `from` (1-based) on: runs
 * of positions some line fills, split where every line has two blanks or
 * more; a column of numbers only is TYPE N, else T. */
std::vector<InferColumn> Cut(const std::vector<const DataLine *> &lines, uint32_t from,
                             const std::string &prefix) {
    size_t width = 0;
    for (const DataLine *l : lines) width = std::max(width, l->chars.size());
    std::vector<bool> filled(width, false);
    for (const DataLine *l : lines)
        for (size_t p = from - 1; p < l->chars.size(); ++p)
            if (!IsBlankChar(l->chars[p])) filled[p] = true;
    std::vector<InferColumn> columns;
    for (size_t p = from - 1; p < width;) {
        if (!filled[p]) {
            ++p;
            continue;
        }
        size_t q = p;
        while (q < width && (filled[q] || (q + 1 < width && filled[q + 1] && q > p))) ++q;
        InferColumn c;
        c.start = (uint32_t)p + 1;
        c.end = (uint32_t)q;
        c.name = ItemName(prefix + std::to_string(columns.size() + 1));
        bool numbers = true;
        for (const DataLine *l : lines) {
            char order = 0;
            std::string value = Trim(FieldText(l->chars, p, std::min(q, l->chars.size())));
            if (!value.empty() && ValueKind(value, &order) != Kind::Number) numbers = false;
        }
        c.type = numbers ? 'N' : 'T';
        columns.push_back(std::move(c));
        p = q;
    }
    return columns;
}

/* Records of n lines: every record starts after a blank line or where the
 * one before ends, and each line of the cycle has its own shape. */
bool DecideCycle(const std::vector<DataLine> &lines, RecordFinding *r) {
    for (uint16_t n = 2; n <= 4; ++n) {
        if (lines.size() < kLeastRecords * n) continue;
        std::vector<size_t> slot(lines.size());
        size_t k = 0, broken = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].afterBlank && k != 0) ++broken, k = 0;
            slot[i] = k;
            k = (k + 1) % n;
        }
        double own = Separate(lines, slot, n);
        if (own < kSome) continue; /* the lines are of one shape: no cycle of n */
        if (own < kNearlyAll || broken != 0) {
            r->notes.push_back("the data lines look like records of " + std::to_string(n) +
                               " lines, each line of its own shape, but only " +
                               std::to_string((int)(own * 100)) + "% of them follow the cycle (" +
                               std::to_string(broken) +
                               " record(s) cut short by a blank line): LINESPERRECORD is not proposed");
            return false;
        }
        r->linesPerRecord = n;
        for (size_t line = 0; line < n; ++line) {
            std::vector<const DataLine *> group;
            for (size_t i = 0; i < lines.size(); ++i)
                if (slot[i] == line) group.push_back(&lines[i]);
            for (InferColumn c : Cut(group, 1, "Line" + std::to_string(line + 1) + "_")) {
                c.recordLine = (uint16_t)(line + 1);
                r->recordColumns.push_back(std::move(c));
            }
        }
        r->recordNotes.push_back("the data lines come in a cycle of " + std::to_string(n) +
                                 " lines, each of a shape of its own (" + std::to_string(lines.size()) +
                                 " lines): a record of " + std::to_string(n) +
                                 " lines, one document each, its fields cut from the line RECORDLINE names");
        return true;
    }
    return false;
}

/* Records that go on with the lines that start with a blank: no line
 * after a blank line does, and those lines are of a shape of their own. */
bool DecideContinuation(const std::vector<DataLine> &lines, RecordFinding *r) {
    std::vector<size_t> group;
    std::vector<size_t> line(lines.size(), 1); /* each line's place in its record */
    size_t goOn = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        bool blank = lines[i].chars.empty() || IsBlankChar(lines[i].chars[0]);
        if (blank && lines[i].afterBlank) return false;
        group.push_back(blank ? 1 : 0);
        if (blank) line[i] = line[i - 1] + 1, ++goOn;
    }
    if (goOn < kLeastRecords || lines.size() - goOn < kLeastRecords) return false;
    double own = Separate(lines, group, 2);
    if (own < kSome) return false;
    if (own < kNearlyAll) {
        r->notes.push_back("the lines that start with a blank look like the lines of records begun by the "
                           "others, but only " +
                           std::to_string((int)(own * 100)) +
                           "% of the lines have their kind's shape: CONTINUATION is not proposed");
        return false;
    }
    r->continuation = true;
    for (size_t k = 1; k <= 2; ++k) {
        std::vector<const DataLine *> members;
        for (size_t i = 0; i < lines.size(); ++i)
            if (line[i] == k) members.push_back(&lines[i]);
        for (InferColumn c : Cut(members, 1, "Line" + std::to_string(k) + "_")) {
            c.recordLine = (uint16_t)k;
            r->recordColumns.push_back(std::move(c));
        }
    }
    size_t most = *std::max_element(line.begin(), line.end());
    r->recordNotes.push_back(std::to_string(goOn) + " of " + std::to_string(lines.size()) +
                             " data lines start with a blank, never after a blank line, and have a shape "
                             "the others do not: each goes on with the record above it (records of up to " +
                             std::to_string(most) + " lines; fields are cut from the first two)");
    return true;
}

bool IsCodeChar(uint32_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

/* Record types: a code of one or two letters or digits at position 1,
 * each code's lines of a shape of their own. */
bool DecideTypes(const std::vector<DataLine> &lines, RecordFinding *r) {
    if (lines.size() < 2 * kLeastRecords) return false;
    for (size_t size = 1; size <= 2; ++size) {
        std::map<std::string, size_t> codes; /* code: its group */
        std::vector<std::string> order;
        std::vector<size_t> group;
        bool coded = true;
        for (const DataLine &l : lines) {
            std::string code;
            for (size_t p = 0; p < size && coded; ++p) {
                coded = p < l.chars.size() && IsCodeChar(l.chars[p]);
                if (coded) code.push_back((char)l.chars[p]);
            }
            if (!coded) break;
            auto [at, added] = codes.emplace(code, codes.size());
            if (added) order.push_back(code);
            group.push_back(at->second);
        }
        if (!coded || codes.size() < 2 || codes.size() > kMostTypes || codes.size() * 4 > lines.size())
            continue;
        std::vector<size_t> sizes(codes.size(), 0);
        for (size_t g : group) ++sizes[g];
        if (*std::min_element(sizes.begin(), sizes.end()) < 2) continue;
        double own = Separate(lines, group, codes.size());
        if (own < kSome) continue; /* codes on lines of one shape: values, not types */
        if (own < kNearlyAll) {
            r->notes.push_back("the lines begin with " + std::to_string(codes.size()) +
                               " codes at position 1, each of a shape of its own, but only " +
                               std::to_string((int)(own * 100)) +
                               "% of them have their code's shape: RECORDWHEN is not proposed");
            return false;
        }
        for (size_t g = 0; g < order.size(); ++g) {
            std::vector<const DataLine *> members;
            for (size_t i = 0; i < lines.size(); ++i)
                if (group[i] == g) members.push_back(&lines[i]);
            InferRecordType type;
            type.position = 1;
            type.code = order[g];
            type.form = "Record " + order[g];
            type.columns = Cut(members, (uint32_t)size + 1, order[g] + "_");
            type.notes.push_back(std::to_string(sizes[g]) + " line(s) begin with \"" + order[g] +
                                 "\" and share a shape the other codes' lines do not have: a record type");
            r->recordTypes.push_back(std::move(type));
        }
        return true;
    }
    return false;
}

} // namespace

RecordFinding FindRecords(const std::vector<std::string> &data) {
    RecordFinding r;
    std::vector<DataLine> lines = Read(data);
    if (!DecideTypes(lines, &r) && !DecideCycle(lines, &r)) DecideContinuation(lines, &r);
    return r;
}

std::string WriteRecords(const InferResult &r, const std::function<std::string(const InferColumn &)> &line) {
    std::string out;
    for (const std::string &note : r.recordNotes) out += CommentLine(note);
    auto columns = [&](const std::vector<InferColumn> &list) {
        for (const InferColumn &c : list) {
            for (const std::string &note : c.notes) out += CommentLine(c.name + ": " + note);
            out += line(c);
        }
    };
    if (r.linesPerRecord > 1) out += "LINESPERRECORD " + std::to_string(r.linesPerRecord) + "\n";
    if (r.continuation) out += "CONTINUATION 1 ' '\n";
    columns(r.recordColumns);
    for (const InferRecordType &t : r.recordTypes) {
        for (const std::string &note : t.notes) out += CommentLine(note);
        out += "RECORDWHEN " + std::to_string(t.position) + " '" + t.code + "' FORMNAME '" + t.form + "'\n";
        columns(t.columns);
    }
    return out;
}

} // namespace infer
