/*
 * infer_layout.cpp - the layout inference. The file is read once: the
 * first lines (up to a count and a byte budget) are kept, and when they
 * are complete the page layout and the columns are decided on them; then
 * those lines and every later one are counted against that layout as the
 * import would (page header, footer, blank, data) and each data line
 * updates the per-column value kinds and the list of lines that fit no
 * column pattern. Nothing else grows with the file.
 */
#include "infer/infer_layout.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <unordered_map>

#include "infer/footer_infer.h"
#include "infer/line_classes.h"
#include "infer/encoding_phase.h"
#include "infer/text_scan.h"
#include "tabfilter.h"

namespace infer {

namespace {

constexpr size_t kDetectorSample = 256 * 1024;
constexpr size_t kMisfitsListed = 20;
constexpr double kKeyFill = 0.8;

struct Line {
    uint64_t number = 0;
    std::string text;
    bool blank = false;
    bool formFeed = false;
    std::string shape; /* LineShape (kept lines only) */
    double body = 0;   /* BodyLikeness (kept lines only) */
    /* Its fate and line within its page as the module counts them, under
     * the page layout of the last SetPages (kept lines only). */
    LineFate fate = LineFate::Data;
    uint32_t pageLine = 0;
    bool cut = false; /* longer than the reader takes: its end is missing */
};

/* A page layout as the format file gives it. */
struct PageLayout {
    uint16_t header = 0, footer = 0, perPage = 0;
    bool operator==(const PageLayout &o) const {
        return header == o.header && footer == o.footer && perPage == o.perPage;
    }
};

/* A line with digits masked and blank runs made one: page headers that
 * differ only in the page number compare equal. */
std::string LineKey(const std::string &text) {
    std::string key;
    bool blank = false, digit = false;
    for (unsigned char c : text) {
        if (IsBlankChar(c)) {
            blank = !key.empty();
            digit = false;
            continue;
        }
        if (blank) key.push_back(' ');
        blank = false;
        if (c >= '0' && c <= '9') {
            if (!digit) key.push_back('#');
            digit = true;
            continue;
        }
        digit = false;
        key.push_back((char)c);
    }
    return key;
}

bool IsRuleLine(const std::string &text) {
    size_t dashes = 0;
    for (unsigned char c : text) {
        if (c == '-' || c == '=' || c == '_') {
            ++dashes;
        } else if (!(IsBlankChar(c) || c == '+' || c == '|')) {
            return false;
        }
    }
    return dashes >= 3;
}

bool LooksLikeNames(const std::string &text) {
    size_t letters = 0, visible = 0;
    for (unsigned char c : text) {
        if (IsBlankChar(c)) continue;
        ++visible;
        if (std::isalpha(c) || c >= 0x80) ++letters;
    }
    return visible != 0 && letters * 2 >= visible;
}

struct KindCount {
    uint64_t count = 0;
    uint64_t firstLine = 0;
    std::string sample;
};

struct ColumnStats {
    KindCount kinds[6];
    KindCount fitKinds[6]; /* on the lines that fit the columns */
    uint64_t amounts = 0;  /* texts on those lines that are currency amounts */
    uint64_t compactDates = 0;
    KindCount shortTimes; /* times like 0:03: no two-digit hour, no AM or PM */
    uint64_t dayFirst = 0, monthFirst = 0, yearFirst = 0, undecided = 0;
    uint64_t dayFirstLine = 0, monthFirstLine = 0;
    uint64_t filled = 0;
    bool emptyOnMisfits = true;
    /* What the selection formulas would test, on the lines that fit the
     * columns and on those that do not. */
    uint64_t filledOnFits = 0, numberOnFits = 0, dateOnFits = 0;
    uint64_t numberOnMisfits = 0, dateOnMisfits = 0;
};

struct Span {
    uint32_t from = 0, to = 0; /* 0-based, [from, to) */
};

/* A group heading: its label's characters at a 1-based position. */
struct Heading {
    uint32_t position = 0;
    std::vector<uint32_t> label;
    std::string text;
};

/* Most heading kinds proposed, and header line fields per line. */
constexpr size_t kMostHeadings = 3;
constexpr size_t kMostPageFields = 3;

bool IsWordChar(uint32_t c);
char KindClass(Kind kind);
char LeadClass(const std::string &value);
size_t CountDelimiter(const std::string &text, char d);
char GuessDelimiter(const std::vector<const Line *> &data, size_t *count);

class Analyzer {
public:
    Analyzer(const InferOptions &options, InferResult &result, LineRun sample)
        : options_(options), r_(result), sample_(std::move(sample)) {}

    /* A line of the sample, read with no page layout. */
    void Keep(const ModuleLine &line);
    void Decide();
    /* A line of the whole file, read with the layout decided. */
    void Count(const ModuleLine &line);
    void Finish();

private:
    void SetPages();
    void DecideColumns(const std::vector<const Line *> &data);
    void DecidePages();
    void DecideShapes();
    bool DecideFormFeedPages(const std::vector<uint64_t> &ffLines);
    bool DecidePeriodicPages();
    void DecideTopHeader();
    std::vector<const Line *> DataLines(uint64_t skipLine) const;
    bool DecideDelimiter(const std::vector<const Line *> &data);
    void ProposeQuoting(const std::vector<const Line *> &data);
    void DecideFixedColumns(const std::vector<const Line *> &data);
    void DecideSchemaColumns();
    bool ConfirmHeader(const std::vector<const Line *> &data);
    bool NamesTheColumns(const Line &row);
    void NameColumns();
    void NameFixedColumns(const std::string &names);
    void NameFlagColumns();
    void JoinUnnamedNeighbours();
    void DecideKeyColumns(const std::vector<const Line *> &data);
    std::vector<std::string> Fields(const std::string &text) const;
    bool HasEveryDelimiter(const std::string &text) const;
    void CountData(const Line &line);
    void Conclude();
    void ConcludeTypes();
    void ConcludeMisfits();
    void DecideHeadings(const std::vector<const Line *> &data);
    bool IsHeading(const std::string &text) const;
    void DecidePageFields();
    void AddContext(InferColumn column);

    const InferOptions &options_;
    InferResult &r_;
    LineRun sample_;
    std::vector<Line> kept_;
    PageLayout fates_;           /* the layout the kept lines' fates are for */
    FooterEvidence footers_;     /* total lines below groups of detail lines */
    uint64_t wholeLines_ = 0;    /* kept lines the reader took whole */
    uint64_t headerRowLine_ = 0; /* the tentative names row */
    std::vector<ColumnStats> stats_;
    std::vector<bool> key_;
    size_t keyCount_ = 0;
    size_t leadKey_ = SIZE_MAX; /* the first key column */
    char leadKind_ = 'E';       /* the kind (KindClass) it mostly holds */
    std::string headerNames_;   /* the names row's text */
    std::string footerWord_;    /* a page footer that form feed pages leave in */
    size_t fixedLength_ = 0;
    uint64_t pastEnd_ = 0, pastEndLine_ = 0;
    std::vector<Heading> headings_;
    uint64_t footerOnFits_ = 0, footerOnMisfits_ = 0; /* lines that start with footerWord_ */
    uint64_t labelMisfits_ = 0;                       /* misfits with a label in the leading key column */
    char shapeDelimiter_ = 0;                         /* the delimiter the shapes are read with */
    bool ruleUnderNames_ = false;                     /* a rule line under the names row */
    bool preambleHeader_ = false;                     /* the names row ends a preamble */
    std::vector<Span> texts_;                         /* fixed width: each column's text, 0-based */
};

void Analyzer::Keep(const ModuleLine &m) {
    Line line;
    line.number = m.number;
    line.text.assign(m.text.data(), m.text.size());
    line.blank = m.fate == LineFate::Blank;
    line.formFeed = HasLeadingFormFeed(line.text);
    line.fate = m.fate;
    line.pageLine = (uint32_t)m.number;
    line.cut = m.cut;
    if (!m.cut) ++wholeLines_;
    kept_.push_back(std::move(line));
}

void Analyzer::Finish() { Conclude(); }

/* ---- Pages ------------------------------------------------------------ */

/* The kept lines' fates under the page layout decided so far, as the
 * module gives them: without a layout they are those of the sample's
 * first run; else the module reads the sample again with the layout. */
void Analyzer::SetPages() {
    PageLayout want{r_.headerLines, r_.footerLines, r_.linesPerPage};
    if (want == fates_) return;
    fates_ = want;
    if (want == PageLayout{}) {
        for (Line &l : kept_) {
            l.fate = l.blank ? LineFate::Blank : LineFate::Data;
            l.pageLine = (uint32_t)l.number;
        }
        return;
    }
    LineRun run = sample_;
    run.header = want.header, run.footer = want.footer, run.perPage = want.perPage;
    size_t k = 0;
    options_.lines(run, [&](const ModuleLine &m) {
        while (k < kept_.size() && kept_[k].number < m.number) ++k;
        if (k >= kept_.size() || kept_[k].number != m.number) return;
        kept_[k].fate = m.fate;
        kept_[k].pageLine = m.pageLine;
    });
}

void Analyzer::DecideColumns(const std::vector<const Line *> &data) {
    r_.columns.clear();
    r_.delimited = false;
    if (options_.useSchema)
        DecideSchemaColumns();
    else if (!DecideDelimiter(data))
        DecideFixedColumns(data);
}

void Analyzer::Decide() {
    DecidePages();
    SetPages();
    size_t notes = r_.notes.size();
    /* Heading lines are left out of the column decisions. */
    DecideHeadings(DataLines(headerRowLine_));
    /* A file that begins with a heading has no names row there. */
    if (r_.linesPerPage == 0 && r_.formFeeds == 0 && headerRowLine_ != 0) {
        for (const Line &l : kept_) {
            if (l.number != headerRowLine_ || !IsHeading(l.text)) continue;
            headerRowLine_ = 0;
            r_.headerLines = 0;
            SetPages();
        }
    }
    std::vector<const Line *> data = DataLines(headerRowLine_);
    DecideColumns(data);
    if (headerRowLine_ != 0 && !ConfirmHeader(data)) {
        /* Not a header after all: the columns include that line. */
        r_.notes.resize(notes);
        SetPages();
        data = DataLines(0);
        DecideColumns(data);
    }
    NameColumns();
    /* Context fields need START and END columns: in a delimited layout
     * they would turn tab expansion on. */
    if (r_.delimited) headings_.clear();
    if (!r_.delimited) DecidePageFields();
    for (const Heading &h : headings_) {
        InferColumn c;
        c.name = ItemName(h.text);
        c.heading = h.text;
        c.headingPosition = h.position;
        /* The value: from the blank after the label to the longest heading. */
        c.start = h.position + (uint32_t)h.label.size();
        uint32_t longest = c.start;
        std::set<Kind> kinds;
        uint64_t count = 0, first = 0;
        for (const Line &l : kept_) {
            if (!IsHeading(l.text)) continue;
            std::vector<uint32_t> chars = Positions(l.text, true);
            longest = std::max<uint32_t>(longest, (uint32_t)chars.size());
            char order = 0;
            kinds.insert(ValueKind(FieldText(chars, c.start - 1, chars.size()), &order));
            if (count++ == 0) first = l.number;
        }
        c.end = longest;
        c.type = kinds.size() == 1 && *kinds.begin() == Kind::Number ? 'N' : 'T';
        c.notes.push_back("a line starting \"" + h.text + "\" at position " + std::to_string(h.position) +
                          " recurs between groups of detail lines (" + std::to_string(count) +
                          " in the first lines, the first at line " + std::to_string(first) +
                          "): a group heading; its value goes into every document below it, and the "
                          "heading line itself is no document");
        AddContext(c);
    }
    DecideKeyColumns(DataLines(r_.headerRowLine));
    stats_.assign(r_.columns.size(), ColumnStats());
}

/* A context field's name: unique among the columns and fields so far. */
void Analyzer::AddContext(InferColumn column) {
    auto taken = [&](const std::string &name) {
        for (const InferColumn &c : r_.columns)
            if (c.name == name) return true;
        for (const InferColumn &c : r_.context)
            if (c.name == name) return true;
        return false;
    };
    if (column.name.empty()) column.name = "Context";
    std::string base = column.name;
    for (int n = 2; taken(column.name); ++n) column.name = base + "_" + std::to_string(n);
    r_.context.push_back(std::move(column));
}

/* ---- Page context ----------------------------------------------------- */

/* A label: the line's first words, up to four, the last ending in a
 * colon, with two letters or more and something after it ("REGION:
 * EAST", "DEPARTMENT NUMBER: 100"). *position is 1-based. */
bool HeadingLabel(const std::vector<uint32_t> &chars, uint32_t *position, std::vector<uint32_t> *label) {
    constexpr int kMostWords = 4;
    size_t i = 0;
    while (i < chars.size() && IsBlankChar(chars[i])) ++i;
    if (i >= chars.size() || !IsWordChar(chars[i])) return false;
    size_t j = i, letters = 0;
    for (int words = 0;; ++words) {
        if (words == kMostWords || j >= chars.size()) return false;
        size_t end = j;
        while (end < chars.size() && !IsBlankChar(chars[end])) ++end;
        for (size_t k = j; k < end; ++k) letters += IsWordChar(chars[k]);
        bool last = chars[end - 1] == ':';
        /* Words of a label are words (no digits); one blank between them. */
        for (size_t k = j; k + (last ? 1 : 0) < end; ++k)
            if (!IsWordChar(chars[k]) && chars[k] != '.' && chars[k] != '-') return false;
        j = end;
        if (last) break;
        if (j + 1 >= chars.size() || !IsBlankChar(chars[j]) || IsBlankChar(chars[j + 1])) return false;
        ++j;
    }
    size_t after = j;
    while (after < chars.size() && IsBlankChar(chars[after])) ++after;
    if (j - i < 3 || letters < 2 || after == chars.size()) return false;
    *position = (uint32_t)i + 1;
    label->assign(chars.begin() + (long)i, chars.begin() + (long)j);
    return true;
}

/* A label line is a group heading when it recurs at the same position,
 * with detail lines between some of its occurrences, on at most a third
 * of the data lines. */
void Analyzer::DecideHeadings(const std::vector<const Line *> &data) {
    struct Candidate {
        uint64_t count = 0, groups = 0;
        size_t last = 0;
        Heading heading;
    };
    std::map<std::pair<uint32_t, std::vector<uint32_t>>, Candidate> candidates;
    for (size_t i = 0; i < data.size(); ++i) {
        uint32_t position = 0;
        std::vector<uint32_t> label;
        if (!HeadingLabel(Positions(data[i]->text, true), &position, &label)) continue;
        Candidate &c = candidates[{position, label}];
        if (c.count != 0 && i > c.last + 1) ++c.groups;
        if (c.count++ == 0) {
            c.heading.position = position;
            c.heading.label = label;
            std::vector<uint32_t> chars = Positions(data[i]->text, true);
            c.heading.text = FieldText(chars, position - 1, position - 1 + label.size());
        }
        c.last = i;
    }
    uint64_t headingLines = 0;
    std::vector<Candidate> chosen;
    for (const auto &entry : candidates) {
        const Candidate &c = entry.second;
        if (c.count < 2 || c.groups == 0) continue;
        chosen.push_back(c);
        headingLines += c.count;
    }
    if (chosen.empty() || headingLines * 3 > data.size()) return;
    std::sort(chosen.begin(), chosen.end(), [](const Candidate &a, const Candidate &b) {
        return a.heading.position != b.heading.position ? a.heading.position < b.heading.position
                                                        : a.count > b.count;
    });
    for (const Candidate &c : chosen)
        if (headings_.size() < kMostHeadings) headings_.push_back(c.heading);
}

/* As the import tests a heading: the label's characters at its position,
 * after tab expansion. */
bool Analyzer::IsHeading(const std::string &text) const {
    if (headings_.empty()) return false;
    std::vector<uint32_t> chars = Positions(text, true);
    for (const Heading &h : headings_) {
        size_t at = h.position - 1;
        if (at + h.label.size() > chars.size()) continue;
        if (std::equal(h.label.begin(), h.label.end(), chars.begin() + (long)at)) return true;
    }
    return false;
}

/* A header line whose text differs from page to page in a few places
 * (a page number, a date) gives a page header field for each: from the
 * blank after the word before it to its last character on any page. */
void Analyzer::DecidePageFields() {
    if (r_.headerLines == 0 || (r_.linesPerPage == 0 && r_.formFeeds == 0)) return;
    std::map<uint32_t, std::vector<std::vector<uint32_t>>> pages; /* header line -> its text per page */
    std::map<uint32_t, std::vector<uint64_t>> numbers;
    for (const Line &l : kept_) {
        if (l.fate != LineFate::Header || l.blank) continue;
        pages[l.pageLine].push_back(Positions(l.text, true));
        numbers[l.pageLine].push_back(l.number);
    }
    for (const auto &entry : pages) {
        const std::vector<std::vector<uint32_t>> &texts = entry.second;
        if (texts.size() < 2) continue;
        size_t width = 0;
        for (const auto &t : texts) width = std::max(width, t.size());
        auto at = [&](size_t page, size_t p) -> uint32_t {
            return p < texts[page].size() ? texts[page][p] : (uint32_t)' ';
        };
        auto anyVisible = [&](size_t p) {
            for (size_t k = 0; k < texts.size(); ++k)
                if (!IsBlankChar(at(k, p))) return true;
            return false;
        };
        std::vector<Span> spans;
        for (size_t p = 0; p < width; ++p) {
            bool differs = false;
            for (size_t k = 1; k < texts.size() && !differs; ++k) differs = at(k, p) != at(0, p);
            if (!differs) continue;
            size_t from = p, to = p + 1;
            while (from > 0 && anyVisible(from - 1)) --from;
            while (to < width && anyVisible(to)) ++to;
            if (!spans.empty() && from <= spans.back().to)
                spans.back().to = (uint32_t)std::max<size_t>(spans.back().to, to);
            else
                spans.push_back({(uint32_t)from, (uint32_t)to});
            p = to;
        }
        /* A line that differs all over is no constant header with fields. */
        if (spans.empty() || spans.size() > kMostPageFields) continue;
        for (const Span &s : spans) {
            /* The word before the field names it; the field starts one
             * blank after that word, so that longer values fit. */
            size_t end = s.from;
            while (end > 0 && IsBlankChar(at(0, end - 1))) --end;
            size_t begin = end;
            while (begin > 0 && !IsBlankChar(at(0, begin - 1))) --begin;
            std::string word = FieldText(texts[0], begin, end);
            InferColumn c;
            c.pageHeader = (uint16_t)entry.first;
            c.name = ItemName(word);
            if (c.name.empty()) c.name = "Header" + std::to_string(entry.first);
            size_t from = end < s.from ? std::min<size_t>(end + 1, s.from) : s.from;
            c.start = (uint32_t)from + 1;
            c.end = s.to;
            std::set<Kind> kinds;
            std::string shown;
            for (size_t k = 0; k < texts.size(); ++k) {
                std::string value = FieldText(texts[k], from, s.to);
                char order = 0;
                kinds.insert(ValueKind(value, &order));
                if (k < 2)
                    shown += (k ? ", " : "") + std::string("line ") +
                             std::to_string(numbers[entry.first][k]) + ": \"" + value + "\"";
            }
            c.type = kinds.size() == 1 && *kinds.begin() == Kind::Number ? 'N'
                     : kinds.size() == 1 && *kinds.begin() == Kind::Date ? 'D'
                                                                         : 'T';
            c.notes.push_back("header line " + std::to_string(entry.first) +
                              " varies from page to page here (" + shown +
                              "): a page header field, stored in every document of its page");
            AddContext(c);
        }
    }
}

/* Shapes are read between the delimiter most lines hold, if any. */
void Analyzer::DecideShapes() {
    std::vector<const Line *> visible, whole;
    for (const Line &l : kept_)
        if (!l.blank) {
            visible.push_back(&l);
            if (!l.cut) whole.push_back(&l);
        }
    size_t count = 0;
    shapeDelimiter_ = GuessDelimiter(whole.empty() ? visible : whole, &count);
    std::vector<std::string> texts;
    for (const Line *l : visible) texts.push_back(l->text);
    std::vector<double> scores = BodyLikeness(texts, shapeDelimiter_);
    for (size_t k = 0; k < visible.size(); ++k) const_cast<Line *>(visible[k])->body = scores[k];
    for (Line &l : kept_) l.shape = LineShape(l.text, shapeDelimiter_);
}

void Analyzer::DecidePages() {
    DecideShapes();
    std::vector<uint64_t> ffLines;
    for (const Line &l : kept_)
        if (l.formFeed) ffLines.push_back(l.number);
    if (ffLines.size() >= 2 && DecideFormFeedPages(ffLines)) return;
    /* One form feed shows no recurrence: what precedes the body is a
     * heading as in a file without pages. */
    r_.formFeeds = ffLines.size();
    if (!ffLines.empty())
        r_.pageNotes.push_back("one form feed (line " + std::to_string(ffLines[0]) +
                               "): a page starts after it, and a heading before the body is skipped");
    if (ffLines.empty() && DecidePeriodicPages()) return;
    DecideTopHeader();
}

/* Extends a header that ends at line `last` over the blank lines right
 * after it (the empty halves of CR LF line ends among them). */
uint16_t WithFollowingBlanks(const std::vector<Line> &lines, uint64_t last) {
    size_t i = 0;
    while (i < lines.size() && lines[i].number <= last) ++i;
    while (i < lines.size() && lines[i].blank && !lines[i].formFeed && lines[i].number < TABULAR_NUMBER_MAX) {
        last = lines[i].number;
        ++i;
    }
    return (uint16_t)std::min<uint64_t>(last, TABULAR_NUMBER_MAX);
}

bool Analyzer::DecideFormFeedPages(const std::vector<uint64_t> &ffLines) {
    r_.formFeeds = ffLines.size();
    /* For every recurring line: at which line after a form feed it stands. */
    std::map<std::string, std::map<uint64_t, uint32_t>> afterFeed, beforeFeed;
    std::map<std::string, std::string> sampleOf;
    size_t f = 0;
    for (size_t i = 0; i < kept_.size(); ++i) {
        const Line &l = kept_[i];
        while (f < ffLines.size() && ffLines[f] < l.number) ++f;
        if (l.blank || l.formFeed) continue;
        std::string key = LineKey(l.text);
        sampleOf.emplace(key, l.text);
        if (f > 0) ++afterFeed[key][l.number - ffLines[f - 1]];
        if (f < ffLines.size()) ++beforeFeed[key][ffLines[f] - l.number];
    }
    uint64_t feeds = ffLines.size();
    uint64_t header = 0;
    for (const auto &entry : afterFeed)
        for (const auto &at : entry.second)
            if (at.first <= 12 && at.second * 10 >= feeds * 8) header = std::max(header, at.first);
    for (const auto &entry : beforeFeed)
        for (const auto &at : entry.second)
            if (at.first <= 12 && at.second * 10 >= feeds * 8 && feeds >= 2) {
                std::string word = Trim(sampleOf[entry.first]);
                word = word.substr(0, word.find(' '));
                if (!word.empty() && footerWord_.empty()) footerWord_ = word;
            }
    r_.linesPerPage = 0;
    r_.headerLines = (uint16_t)header;
    r_.pageNotes.push_back("pages end at form feeds (" + std::to_string(feeds) +
                           "); a form feed starts a new page with the next line");
    if (header != 0)
        r_.pageNotes.push_back("the first " + std::to_string(header) +
                               " line(s) after every form feed recur on every page: page header (the file's "
                               "first " +
                               std::to_string(header) + " line(s) are skipped too)");
    if (!footerWord_.empty())
        r_.pageNotes.push_back("a line starting \"" + footerWord_ +
                               "\" recurs before every form feed: a page footer; FOOTERLINE would stop form "
                               "feeds from starting pages, so the selection formula leaves it out");
    return true;
}

/* Pages without form feeds need evidence: a line that recurs at a fixed
 * period unchanged (a heading) or with a page number that goes up by one,
 * and is not shaped like the detail lines. Lines that merely look alike
 * (the data's own values at a period) prove nothing. */
bool Analyzer::DecidePeriodicPages() {
    std::unordered_map<std::string, std::vector<size_t>> seen;
    for (size_t i = 0; i < kept_.size(); ++i)
        if (!kept_[i].blank) seen[LineKey(kept_[i].text)].push_back(i);
    struct Group {
        uint64_t period = 0, pageLine = 0, first = 0;
        Furniture evidence = Furniture::None;
    };
    std::vector<Group> groups;
    std::map<uint64_t, uint32_t> votes;
    for (const auto &entry : seen) {
        const std::vector<size_t> &at = entry.second;
        if (at.size() < 2) continue;
        uint64_t gap = kept_[at[1]].number - kept_[at[0]].number;
        bool regular = gap >= 5;
        for (size_t i = 2; i < at.size() && regular; ++i)
            regular = kept_[at[i]].number - kept_[at[i - 1]].number == gap;
        if (!regular || kept_[at[0]].body >= kBodyLike) continue;
        std::vector<std::string> texts;
        for (size_t i : at) texts.push_back(kept_[i].text);
        Group g;
        g.evidence = FurnitureOf(texts);
        if (g.evidence == Furniture::None) continue;
        g.period = gap;
        g.first = kept_[at[0]].number;
        g.pageLine = (g.first - 1) % gap + 1;
        groups.push_back(g);
        ++votes[gap];
    }
    uint64_t period = 0;
    uint32_t best = 0;
    for (const auto &v : votes)
        if (v.second > best) best = v.second, period = v.first;
    if (period == 0 || period > TABULAR_NUMBER_MAX) return false;
    uint64_t header = 0, footerFrom = period + 1;
    const Group *evidence = nullptr;
    for (const Group &g : groups) {
        if (g.period != period) continue;
        if (evidence == nullptr || g.evidence == Furniture::PageNumber) evidence = &g;
        if (g.pageLine * 2 <= period)
            header = std::max(header, g.pageLine);
        else
            footerFrom = std::min(footerFrom, g.pageLine);
    }
    /* Lines shaped like the documents are no page furniture. */
    auto documentShaped = [&](uint64_t pageLine) {
        uint64_t pages = 0, shaped = 0;
        for (const Line &l : kept_) {
            if ((l.number - 1) % period + 1 != pageLine || l.blank) continue;
            ++pages;
            if (l.body >= kBodyLike) ++shaped;
        }
        return shaped * 2 > pages && pages != 0;
    };
    for (uint64_t n = 1; n <= header; ++n)
        if (documentShaped(n)) header = n - 1;
    for (uint64_t n = period; n >= footerFrom && n > header; --n)
        if (documentShaped(n)) footerFrom = n + 1;
    if (header == 0 && footerFrom > period) return false;
    r_.linesPerPage = (uint16_t)period;
    r_.headerLines = header != 0 ? WithFollowingBlanks(kept_, header) : 0;
    r_.footerLines = footerFrom <= period ? (uint16_t)(period - footerFrom + 1) : 0;
    r_.pageNotes.push_back(
        "line " + std::to_string(evidence->first) + " recurs every " + std::to_string(period) + " lines " +
        (evidence->evidence == Furniture::PageNumber ? "with a page number that goes up by one"
                                                     : "unchanged, unlike the detail lines") +
        ": pages of " + std::to_string(period) + " lines (without such a line there would be no pages)");
    if (header != 0) {
        r_.pageNotes.push_back("page header: the first " + std::to_string(r_.headerLines) +
                               " line(s) of each page");
        for (uint64_t n = header; n >= 1; --n) {
            if (n > kept_.size()) continue;
            const Line &l = kept_[n - 1];
            if (!l.blank && LooksLikeNames(l.text) && !IsRuleLine(l.text)) {
                headerRowLine_ = l.number;
                break;
            }
        }
    }
    if (r_.footerLines != 0)
        r_.pageNotes.push_back("page footer: the last " + std::to_string(r_.footerLines) +
                               " line(s) of each page");
    return true;
}

/* A line of units under the names: every word in brackets ("(m)", "[mm]"). */
bool IsUnitsLine(const std::string &text) {
    size_t i = 0, words = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlankChar((unsigned char)text[i])) ++i;
        if (i >= text.size()) break;
        size_t j = i;
        while (j < text.size() && !IsBlankChar((unsigned char)text[j])) ++j;
        char open = text[i], close = text[j - 1];
        if (!((open == '(' && close == ')') || (open == '[' && close == ']'))) return false;
        ++words;
        i = j;
    }
    return words != 0;
}

/* Without pages: the preamble is the lines before the first run of lines
 * shaped like the detail lines; its last line of names (not a rule line,
 * not a units line under the names) names the columns. Without a
 * preamble, a names row at the top is a candidate. */
void Analyzer::DecideTopHeader() {
    size_t i = 0;
    while (i < kept_.size() && kept_[i].blank) ++i;
    if (i >= kept_.size()) return;
    /* The body begins with three lines (or all the rest) like it; a
     * preamble before it holds none. */
    uint64_t visible = 0;
    for (const Line &l : kept_) visible += !l.blank;
    size_t body = i;
    while (body < kept_.size()) {
        uint64_t run = 0, seen = 0;
        for (size_t m = body; m < kept_.size() && seen < 3; ++m) {
            if (kept_[m].blank) continue;
            ++seen;
            if (kept_[m].body < kBodyLike) break;
            ++run;
        }
        if (run == seen && seen != 0) break;
        if (!kept_[body].blank && kept_[body].body >= kBodyLike) {
            body = kept_.size(); /* a line like the body within the preamble */
            break;
        }
        ++body;
    }
    while (body < kept_.size() && kept_[body].blank) ++body;
    if (body >= kept_.size()) body = i;
    uint64_t preamble = 0;
    for (size_t k = i; k < body; ++k) preamble += !kept_[k].blank;
    if (preamble != 0 && preamble * 2 <= visible && kept_[body].number - 1 <= 65535) {
        r_.headerLines = (uint16_t)(kept_[body].number - 1);
        for (size_t k = body; k-- > i;) {
            const Line &l = kept_[k];
            std::string text = WithoutCommentMark(l.text);
            if (l.blank || IsRuleLine(text) || IsUnitsLine(text) || !LooksLikeNames(text)) continue;
            headerRowLine_ = l.number;
            break;
        }
        preambleHeader_ = true;
        r_.pageNotes.push_back(
            "line(s) " + std::to_string(kept_[i].number) + " to " + std::to_string(r_.headerLines) +
            " come before the first lines shaped like the detail lines (line " +
            std::to_string(kept_[body].number) + " on): a heading, skipped as header lines");
        return;
    }
    const Line &first = kept_[i];
    std::string text = WithoutCommentMark(first.text);
    if (!LooksLikeNames(text)) return;
    /* A candidate: ConfirmHeader keeps it when a rule line is under it or
     * the columns below it differ in kind. */
    headerRowLine_ = first.number;
    size_t j = i + 1;
    while (j < kept_.size() && kept_[j].blank) ++j;
    uint64_t last = first.number;
    if (j < kept_.size() && IsRuleLine(kept_[j].text)) {
        last = kept_[j].number;
        ruleUnderNames_ = true;
    }
    r_.headerLines = WithFollowingBlanks(kept_, last);
}

std::vector<const Line *> Analyzer::DataLines(uint64_t skipLine) const {
    std::vector<const Line *> data;
    for (const Line &l : kept_) {
        /* A line cut short tells nothing of the columns it lacks. */
        if (l.cut && wholeLines_ != 0) continue;
        /* A names row that the page layout does not skip is left out too. */
        if (l.fate == LineFate::Data && l.number != skipLine && !IsRuleLine(l.text) && !IsHeading(l.text))
            data.push_back(&l);
    }
    return data;
}

/* ---- Columns ---------------------------------------------------------- */

size_t CountDelimiter(const std::string &text, char d) {
    size_t n = 0;
    /* In a line whose columns are aligned with runs of blanks, 1,234 is a
     * number, not two fields; a line of comma-separated values has no such
     * runs, and 19580329,316.1 is two fields there. */
    bool aligned = text.find("  ") != std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != d) continue;
        /* There too, a comma with a blank after it is a comma in a text
         * ("DAVIS, PAUL"). */
        if (d == ',' && aligned && i + 1 < text.size() && text[i + 1] == ' ') continue;
        if (d == ',' && aligned && i > 0 && i + 3 < text.size() + 0 &&
            std::isdigit((unsigned char)text[i - 1]) && std::isdigit((unsigned char)text[i + 1]) &&
            std::isdigit((unsigned char)text[i + 2]) && std::isdigit((unsigned char)text[i + 3]) &&
            (i + 4 >= text.size() || !std::isdigit((unsigned char)text[i + 4])))
            continue;
        ++n;
    }
    return n;
}

/* The fields of a line between every delimiter d, untrimmed. */
std::vector<std::string> RawFields(const std::string &text, char d) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (;;) {
        size_t end = text.find(d, at);
        fields.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return fields;
        at = end + 1;
    }
}

/* The fields of a line as a quoted layout cuts them: blanks before a
 * field dropped, a field that begins with q up to its closing quote (a
 * doubled quote is one) and on to the delimiter, its quotes left out. A
 * quote still open at the end of the line ends the field there. */
std::vector<std::string> QuotedFields(const std::string &text, char d, char q) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (;;) {
        while (at < text.size() && text[at] == ' ') ++at;
        std::string field;
        if (at < text.size() && text[at] == q) {
            for (++at; at < text.size(); ++at) {
                if (text[at] != q) {
                    field += text[at];
                } else if (at + 1 < text.size() && text[at + 1] == q) {
                    field += q;
                    ++at;
                } else {
                    ++at;
                    break;
                }
            }
        }
        size_t end = text.find(d, at);
        field += text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        fields.push_back(field);
        if (end == std::string::npos) return fields;
        at = end + 1;
    }
}

/* The number of fields of a line that begin with q (after blanks). */
uint64_t QuotedFieldCount(const std::string &text, char d, char q) {
    uint64_t n = 0;
    for (const std::string &f : RawFields(text, d)) {
        size_t first = f.find_first_not_of(' ');
        n += first != std::string::npos && f[first] == q;
    }
    return n;
}

/* The quote character the file's fields use ('"' or '~'): the one that
 * begins the most fields, 0 when none begins one. */
char GuessQuote(const std::vector<const Line *> &data, char d) {
    char best = 0;
    uint64_t bestFields = 0;
    for (char q : {'"', '~'}) {
        uint64_t fields = 0;
        for (const Line *l : data) fields += QuotedFieldCount(l->text, d, q);
        if (fields > bestFields) best = q, bestFields = fields;
    }
    return best;
}

/* The delimiter that most lines hold the same number of times (at least
 * once), and that number; 0 when none does. */
char GuessDelimiter(const std::vector<const Line *> &data, size_t *count) {
    const char candidates[] = {'\t', ';', '|', ',', '^'};
    double bestShare = 0;
    size_t bestCount = 0;
    char best = 0;
    for (char d : candidates) {
        std::map<size_t, uint64_t> histogram;
        /* Delimiters inside quoted fields are text. */
        char q = GuessQuote(data, d);
        for (const Line *l : data)
            ++histogram[q != 0 ? QuotedFields(l->text, d, q).size() - 1 : CountDelimiter(l->text, d)];
        size_t mode = 0;
        uint64_t modeLines = 0;
        for (const auto &h : histogram)
            if (h.first != 0 && h.second > modeLines) mode = h.first, modeLines = h.second;
        double share = data.empty() ? 0 : (double)modeLines / (double)data.size();
        if (mode != 0 && share >= 0.8 && (share > bestShare || (share == bestShare && mode > bestCount)))
            bestShare = share, bestCount = mode, best = d;
    }
    /* Words between single blanks, as many on most lines, and no runs of
     * blanks: fields separated by a blank, not aligned in columns. */
    if (best == 0) {
        std::map<size_t, uint64_t> histogram;
        uint64_t single = 0;
        for (const Line *l : data) {
            const std::string &t = l->text;
            bool plain = !t.empty() && !IsBlankChar((unsigned char)t.front()) &&
                         !IsBlankChar((unsigned char)t.back()) && t.find("  ") == std::string::npos &&
                         t.find('\t') == std::string::npos;
            if (!plain) continue;
            ++single;
            ++histogram[(size_t)std::count(t.begin(), t.end(), ' ')];
        }
        size_t mode = 0;
        uint64_t modeLines = 0;
        for (const auto &h : histogram)
            if (h.first != 0 && h.second > modeLines) mode = h.first, modeLines = h.second;
        if (mode != 0 && !data.empty() && single == data.size() && modeLines * 10 >= data.size() * 8 &&
            data.size() >= 2)
            best = ' ', bestCount = mode;
    }
    *count = bestCount;
    return best;
}

/* Delimited columns: as many as the line with the most delimiters has
 * (a column most lines leave empty is a column still); closed when every
 * such line ends with the delimiter. */
bool Analyzer::DecideDelimiter(const std::vector<const Line *> &data) {
    if (data.empty()) return false;
    size_t modal = 0;
    char best = GuessDelimiter(data, &modal);
    if (best == 0) return false;
    r_.delimited = true;
    r_.delimiter = best;
    ProposeQuoting(data);
    /* Delimiters inside quotes are text. */
    auto delimiters = [&](const std::string &text) {
        if (r_.quote != 0) return QuotedFields(text, best, r_.quote).size() - 1;
        return (size_t)std::count(text.begin(), text.end(), best);
    };
    size_t most = 0;
    uint64_t mostLines = 0, mostClosed = 0, fewer = 0;
    for (const Line *l : data) {
        size_t n = delimiters(l->text);
        if (n > most) most = n, mostLines = 0, mostClosed = 0;
        if (n == most) ++mostLines, mostClosed += !l->text.empty() && l->text.back() == best;
    }
    for (const Line *l : data) fewer += delimiters(l->text) < most;
    bool closed = mostClosed == mostLines;
    size_t fields = closed ? most : most + 1;
    for (size_t i = 0; i < fields; ++i) {
        InferColumn c;
        c.until = true;
        c.rest = !closed && i + 1 == fields;
        r_.columns.push_back(c);
    }
    if (most > modal)
        r_.notes.push_back(std::to_string(fields) + " column(s): the most any line has (" +
                           std::to_string(most) + " delimiter(s)); " + std::to_string(fewer) +
                           " data line(s) have fewer, and leave the last fields out");
    return true;
}

/* Quoted fields: a file whose fields begin with a quote gets QUOTE, so
 * that the import reads them as exports write them (delimiters and line
 * ends inside quotes are text, a doubled quote one quote); the columns
 * are counted outside the quotes. */
void Analyzer::ProposeQuoting(const std::vector<const Line *> &data) {
    r_.quote = GuessQuote(data, r_.delimiter);
    if (r_.quote == 0) return;
    uint64_t quoted = 0, lines = 0;
    for (const Line *l : data) {
        uint64_t n = QuotedFieldCount(l->text, r_.delimiter, r_.quote);
        quoted += n;
        lines += n != 0;
    }
    r_.notes.push_back(std::to_string(quoted) + " field(s) on " + std::to_string(lines) +
                       " line(s) begin with the quote " + std::string(1, r_.quote) +
                       ": QUOTE reads them without their quotes, a delimiter or line end inside them "
                       "as text");
}

bool IsWordChar(uint32_t c) { return c >= 0x80 || std::isalpha((int)c); }

/* A one-position gap with a word on either side on most lines ("John
 * Smith", "J. LANGDON") is a blank between words, not between columns.
 * Where most lines have text on one side only (a column that starts right
 * after it, a short value before it), it is between columns. */
bool IsWordGap(const std::vector<const Line *> &data, size_t p) {
    uint64_t both = 0, words = 0, lefts = 0, rights = 0;
    for (const Line *l : data) {
        std::vector<uint32_t> chars = Positions(l->text, true);
        if (p == 0 || p + 1 >= chars.size()) continue;
        uint32_t left = chars[p - 1], right = chars[p + 1];
        lefts += !IsBlankChar(left);
        rights += !IsBlankChar(right);
        if (IsBlankChar(left) || IsBlankChar(right)) continue;
        ++both;
        if ((IsWordChar(left) || left == '.' || left == ',') && IsWordChar(right)) ++words;
    }
    return both != 0 && words * 2 > both && both * 2 > std::max(lefts, rights);
}

/* Where a region of text holds more than one field without a blank
 * that every line has between them. At position p (0-based, the first
 * position of the next field):
 * - Abutting fields: every line with text on both sides turns from
 *   digits to a word there ("00660861AGNEW"), and not every line holds
 *   the same characters there. Letters before digits ("LM050") are a code,
 *   and so is a single letter after them ("12A").
 * - A field's right edge: on most lines a value ends just before p, and
 *   on some another field follows without a blank: a flag after the value
 *   ("8.4*" among "12.5 "), a code of fixed length before a number that
 *   sometimes reaches it ("TMAX-9999" among "TMAX  106"), or a flag
 *   before a value ("0-9999" among "0  111"). A value that runs on past
 *   p on more than a few lines (a longer number, a longer word) keeps the
 *   region whole. */
std::vector<Span> SplitRegions(const std::vector<const Line *> &data, const std::vector<Span> &regions) {
    std::vector<std::vector<uint32_t>> lines;
    lines.reserve(data.size());
    for (const Line *l : data) lines.push_back(Positions(l->text, true));
    auto at = [&](size_t line, size_t p) -> uint32_t {
        return p < lines[line].size() ? lines[line][p] : (uint32_t)' ';
    };
    auto digit = [](uint32_t c) { return c >= '0' && c <= '9'; };
    std::vector<Span> out;
    for (const Span &region : regions) {
        uint64_t withText = 0;
        for (size_t i = 0; i < lines.size(); ++i)
            for (size_t p = region.from; p < region.to; ++p)
                if (!IsBlankChar(at(i, p))) {
                    ++withText;
                    break;
                }
        uint32_t from = region.from;
        for (uint32_t p = region.from + 1; p < region.to && withText >= 3; ++p) {
            uint64_t both = 0, toWord = 0, wordRuns = 0, ends = 0, runsOn = 0, crosses = 0;
            bool same = true;
            for (size_t i = 0; i < lines.size(); ++i) {
                uint32_t left = at(i, p - 1), right = at(i, p);
                same = same && left == at(0, p - 1) && right == at(0, p);
                if (!IsBlankChar(left) && !IsBlankChar(right)) {
                    ++both;
                    toWord += digit(left) && IsWordChar(right);
                    wordRuns += digit(left) && IsWordChar(right) && !IsBlankChar(at(i, p + 1));
                }
                ends += !IsBlankChar(left) && IsBlankChar(right);
                bool runs = (digit(left) && (digit(right) || right == '.' || right == ',')) ||
                            (IsWordChar(left) && IsWordChar(right));
                runsOn += runs;
                crosses += !IsBlankChar(left) && !IsBlankChar(right) && !runs;
            }
            bool abutting = !same && both * 10 >= withText * 9 && toWord == both && wordRuns * 2 > both;
            bool edge = ends * 2 > withText && crosses != 0 && runsOn * 50 < withText;
            if (!abutting && !edge) continue;
            out.push_back(Span{from, p});
            from = p;
        }
        out.push_back(Span{from, region.to});
    }
    return out;
}

/* A gap of the detail lines (the lines shaped like the body, when they
 * are most of the lines) that other lines only run across, a word over
 * the whole of it and its edges ("    DEPARTMENT 100 TOTAL" over the gap
 * between a number and a name), is a gap still: those lines are of
 * another kind. A longer value that only reaches into it closes it. */
void OpenCrossedGaps(const std::vector<const Line *> &data, std::vector<uint64_t> &occupied) {
    std::vector<uint64_t> details(occupied.size(), 0);
    uint64_t bodyLines = 0;
    for (const Line *l : data) {
        if (l->body < kBodyLike) continue;
        ++bodyLines;
        std::vector<uint32_t> chars = Positions(l->text, true);
        for (size_t p = 0; p < chars.size() && p < details.size(); ++p) details[p] += !IsBlankChar(chars[p]);
    }
    if (bodyLines * 2 <= data.size()) return;
    for (size_t a = 1; a < occupied.size();) {
        if (details[a] != 0 || occupied[a] == 0) {
            ++a;
            continue;
        }
        size_t b = a;
        while (b < occupied.size() && details[b] == 0) ++b;
        if (b >= occupied.size() || details[a - 1] == 0 || details[b] == 0) {
            a = b;
            continue;
        }
        bool crossed = true;
        for (const Line *l : data) {
            if (l->body >= kBodyLike) continue;
            std::vector<uint32_t> chars = Positions(l->text, true);
            bool any = false, all = b < chars.size();
            for (size_t p = a - 1; p <= b; ++p) {
                bool text = p < chars.size() && !IsBlankChar(chars[p]);
                if (p >= a && p < b) any = any || text;
                all = all && text;
            }
            if (any && !all) crossed = false;
        }
        if (crossed)
            for (size_t p = a; p < b; ++p) occupied[p] = 0;
        a = b;
    }
}

/* A column that most lines leave empty: after a gap of every line, the
 * text of the lines that reach past it (two or more) begins at its end on
 * every one of them, as a left-aligned column's values do ("late", "paid
 * twice" under NOTE), not wherever a long value happens to end. */
bool IsAlignedAfter(const std::vector<const Line *> &data, size_t gapEnd) {
    uint64_t reach = 0;
    for (const Line *l : data) {
        std::vector<uint32_t> chars = Positions(l->text, true);
        size_t p = gapEnd;
        while (p < chars.size() && IsBlankChar(chars[p])) ++p;
        if (p >= chars.size()) continue;
        if (p != gapEnd) return false;
        ++reach;
    }
    return reach >= 2;
}

void Analyzer::DecideFixedColumns(const std::vector<const Line *> &data) {
    std::vector<uint64_t> occupied;
    std::vector<std::pair<uint32_t, uint32_t>> extents; /* first and last text position per line */
    size_t longest = 0;
    for (const Line *l : data) {
        std::vector<uint32_t> chars = Positions(l->text, true);
        longest = std::max(longest, chars.size());
        if (occupied.size() < chars.size()) occupied.resize(chars.size(), 0);
        uint32_t first = UINT32_MAX, last = 0;
        for (size_t p = 0; p < chars.size(); ++p)
            if (!IsBlankChar(chars[p])) {
                ++occupied[p];
                if (first == UINT32_MAX) first = (uint32_t)p;
                last = (uint32_t)p;
            }
        if (first != UINT32_MAX) extents.emplace_back(first, last);
    }
    fixedLength_ = longest;
    OpenCrossedGaps(data, occupied);
    /* Regions of text between gaps that most lines have text on both sides of. */
    std::vector<Span> regions;
    size_t p = 0;
    while (p < occupied.size() && occupied[p] == 0) ++p;
    Span current{(uint32_t)p, (uint32_t)p};
    while (p < occupied.size()) {
        if (occupied[p] != 0) {
            current.to = (uint32_t)p + 1;
            ++p;
            continue;
        }
        size_t gapEnd = p;
        while (gapEnd < occupied.size() && occupied[gapEnd] == 0) ++gapEnd;
        uint64_t both = 0;
        for (const auto &e : extents)
            if (e.first < p && e.second >= gapEnd) ++both;
        if (gapEnd < occupied.size() &&
            ((both * 2 > extents.size() && !(gapEnd == p + 1 && IsWordGap(data, p))) ||
             (gapEnd >= p + 2 && IsAlignedAfter(data, gapEnd)))) {
            regions.push_back(current);
            current = Span{(uint32_t)gapEnd, (uint32_t)gapEnd};
        }
        p = gapEnd;
    }
    if (current.to > current.from) regions.push_back(current);
    if (regions.empty()) regions.push_back(Span{0, (uint32_t)std::max<size_t>(longest, 1)});
    regions = SplitRegions(data, regions);
    /* Each region from its first to its last position with text. */
    for (Span &g : regions) {
        while (g.from + 1 < g.to && occupied[g.from] == 0) ++g.from;
        while (g.to > g.from + 1 && (g.to > occupied.size() || occupied[g.to - 1] == 0)) --g.to;
    }
    texts_ = regions;

    /* Left- or right-aligned: where most values start or end. */
    std::vector<bool> rightAligned(regions.size(), false), leftAligned(regions.size(), false);
    for (size_t k = 0; k < regions.size(); ++k) {
        uint64_t atStart = 0, atEnd = 0, filled = 0;
        for (const Line *l : data) {
            std::vector<uint32_t> chars = Positions(l->text, true);
            size_t from = regions[k].from, to = std::min<size_t>(regions[k].to, chars.size());
            if (from >= to) continue;
            size_t a = from, b = to;
            while (a < b && IsBlankChar(chars[a])) ++a;
            while (b > a && IsBlankChar(chars[b - 1])) --b;
            if (a == b) continue;
            ++filled;
            if (a == from) ++atStart;
            if (b == regions[k].to) ++atEnd;
        }
        rightAligned[k] = filled != 0 && atEnd * 10 >= filled * 9 && atStart * 10 < filled * 9;
        leftAligned[k] = filled != 0 && atStart * 10 >= filled * 9;
    }
    /* Columns are contiguous: a gap goes to a right-aligned column after
     * it, else to a left-aligned one before it, else half to each. */
    std::vector<uint32_t> starts(regions.size());
    starts[0] = 0;
    for (size_t k = 1; k < regions.size(); ++k) {
        uint32_t gapFrom = regions[k - 1].to, gapTo = regions[k].from;
        if (rightAligned[k])
            starts[k] = gapFrom;
        else if (leftAligned[k - 1] || !rightAligned[k - 1])
            starts[k] = leftAligned[k - 1] ? gapTo : gapFrom + (gapTo - gapFrom) / 2;
        else
            starts[k] = gapTo;
    }
    for (size_t k = 0; k < regions.size(); ++k) {
        InferColumn c;
        c.start = starts[k] + 1;
        c.end = k + 1 < regions.size() ? starts[k + 1] : (uint32_t)std::max<size_t>(longest, regions[k].to);
        r_.columns.push_back(c);
    }
}

void Analyzer::DecideSchemaColumns() {
    for (const SchemaColumn &s : options_.schema) {
        InferColumn c;
        c.name = s.name;
        c.start = s.start;
        c.end = s.start + s.length - 1;
        r_.columns.push_back(c);
    }
}

/* A delimited line whose every column finds its delimiter, in order. */
bool Analyzer::HasEveryDelimiter(const std::string &text) const {
    if (r_.quote != 0) {
        /* Every column's delimiter: as many fields as columns (the last
         * one, up to the end, needs none of its own). */
        size_t fields = QuotedFields(text, r_.delimiter, r_.quote).size();
        bool rest = !r_.columns.empty() && r_.columns.back().rest;
        return fields >= r_.columns.size() + (rest ? 0 : 1);
    }
    size_t at = 0;
    for (const InferColumn &c : r_.columns) {
        if (c.rest) return true;
        std::string d = c.delimiter.empty() ? std::string(1, r_.delimiter) : c.delimiter;
        size_t end = text.find(d, at);
        if (end == std::string::npos) return false;
        at = end + d.size();
    }
    return true;
}

std::vector<std::string> Analyzer::Fields(const std::string &text) const {
    std::vector<std::string> fields;
    if (r_.delimited && r_.quote != 0) {
        fields = QuotedFields(text, r_.delimiter, r_.quote);
        for (std::string &f : fields) f = Trim(f);
        fields.resize(r_.columns.size());
        return fields;
    }
    if (r_.delimited) {
        size_t at = 0;
        for (const InferColumn &c : r_.columns) {
            if (at > text.size()) {
                fields.emplace_back();
                continue;
            }
            std::string d = c.delimiter.empty() ? std::string(1, r_.delimiter) : c.delimiter;
            size_t end = c.rest ? text.size() : text.find(d, at);
            if (end == std::string::npos) end = text.size();
            fields.push_back(c.skip ? std::string() : Trim(text.substr(at, end - at)));
            at = end + d.size();
        }
        return fields;
    }
    std::vector<uint32_t> chars = Positions(text, true);
    for (const InferColumn &c : r_.columns) fields.push_back(FieldText(chars, c.start - 1, c.end));
    return fields;
}

/* The tentative names row is the header when a column below it holds
 * numbers (or dates) where the row holds a word, or a rule line follows. */
bool Analyzer::ConfirmHeader(const std::vector<const Line *> &data) {
    const Line *row = nullptr;
    for (const Line &l : kept_)
        if (l.number == headerRowLine_) row = &l;
    if (row == nullptr) return false;
    if (preambleHeader_ && !NamesTheColumns(*row)) return true;
    bool confirmed = r_.linesPerPage != 0 || r_.formFeeds != 0 || ruleUnderNames_ || preambleHeader_;
    if (!confirmed) {
        std::string text = WithoutCommentMark(row->text);
        std::vector<std::string> names = Fields(text);
        /* One pass over the lines, each cut once: cutting every line again
         * for each column made a schema of many columns take minutes. */
        size_t columns = r_.columns.size();
        std::vector<bool> word(columns);
        for (size_t k = 0; k < columns; ++k)
            word[k] = ValueKind(k < names.size() ? names[k] : "", nullptr) == Kind::Text;
        std::vector<uint64_t> numeric(columns, 0), filled(columns, 0);
        for (const Line *l : data) {
            std::vector<std::string> f = Fields(l->text);
            for (size_t k = 0; k < columns && k < f.size(); ++k) {
                if (!word[k] || f[k].empty()) continue;
                ++filled[k];
                Kind kind = ValueKind(f[k], nullptr);
                if (kind == Kind::Number || kind == Kind::Code || kind == Kind::Date || kind == Kind::Time)
                    ++numeric[k];
            }
        }
        for (size_t k = 0; k < columns && !confirmed; ++k)
            confirmed = word[k] && filled[k] != 0 && numeric[k] * 10 >= filled[k] * 9;
    }
    if (!confirmed) {
        headerRowLine_ = 0;
        r_.headerLines = 0;
        return false;
    }
    r_.headerRowLine = headerRowLine_;
    if (r_.linesPerPage == 0 && r_.formFeeds == 0 && r_.headerLines < headerRowLine_)
        r_.headerLines = (uint16_t)headerRowLine_;
    headerNames_ = WithoutCommentMark(row->text);
    return true;
}

/* The last line of a heading names the columns when it has a name over
 * half of them at least ("total 196" over a listing's nine columns does
 * not); else the heading stays skipped and the columns are numbered. */
bool Analyzer::NamesTheColumns(const Line &row) {
    if (r_.columns.size() < 3) return true;
    std::vector<std::string> names = Fields(WithoutCommentMark(row.text));
    size_t named = (size_t)std::count_if(names.begin(), names.end(), [](const std::string &n) { return !n.empty(); });
    if (named * 2 >= r_.columns.size()) return true;
    r_.notes.push_back("line " + std::to_string(row.number) + " of the heading has names over " +
                       std::to_string(named) + " of the " + std::to_string(r_.columns.size()) +
                       " columns only: no names row, the columns are numbered");
    headerRowLine_ = 0;
    return false;
}

/* A column one position wide right after a value, where the flags of
 * the values line up ("8.4*"), is that value's flag: named after it when
 * the names row leaves it unnamed. */
void Analyzer::NameFlagColumns() {
    if (r_.delimited || options_.useSchema || texts_.size() != r_.columns.size()) return;
    for (size_t k = 1; k < r_.columns.size(); ++k) {
        InferColumn &c = r_.columns[k];
        const InferColumn &value = r_.columns[k - 1];
        if (texts_[k].to - texts_[k].from != 1 || texts_[k - 1].to + 1 < texts_[k].from) continue;
        std::string of = value.name.empty() ? "the column before" : value.name;
        c.notes.push_back("one position after " + of +
                          ", where its values' flags line up: a flag in a field of its own");
        if (c.name.empty() && !value.name.empty()) c.name = value.name + " flag";
    }
}

void Analyzer::NameColumns() {
    if (!headerNames_.empty() && !options_.useSchema) {
        if (r_.delimited) {
            std::string text = headerNames_;
            if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text = text.substr(3);
            std::vector<std::string> names = Fields(text);
            for (size_t k = 0; k < r_.columns.size() && k < names.size(); ++k) r_.columns[k].name = names[k];
        } else {
            NameFixedColumns(headerNames_);
        }
    }
    NameFlagColumns();
    std::set<std::string> used;
    size_t number = 0;
    for (InferColumn &c : r_.columns) {
        if (c.skip) continue;
        ++number;
        std::string name = ItemName(c.name);
        if (name.empty()) name = "F" + std::to_string(number);
        std::string base = name, folded;
        for (int n = 2;; ++n) {
            folded = name;
            std::transform(folded.begin(), folded.end(), folded.begin(),
                           [](unsigned char ch) { return (char)std::tolower(ch); });
            if (used.insert(folded).second) break;
            name = base + "_" + std::to_string(n);
        }
        if (!c.name.empty() && name != c.name) c.notes.push_back("named after \"" + c.name + "\"");
        c.name = name;
    }
}

struct Word {
    uint32_t from, to;
    std::string text;
};

std::vector<Word> Words(const std::vector<uint32_t> &chars, uint32_t joinGap) {
    std::vector<Word> words;
    size_t p = 0;
    while (p < chars.size()) {
        while (p < chars.size() && IsBlankChar(chars[p])) ++p;
        if (p >= chars.size()) break;
        size_t end = p;
        for (;;) {
            while (end < chars.size() && !IsBlankChar(chars[end])) ++end;
            size_t next = end;
            while (next < chars.size() && IsBlankChar(chars[next])) ++next;
            if (next < chars.size() && next - end <= joinGap && joinGap != 0) {
                end = next;
                continue;
            }
            break;
        }
        words.push_back(Word{(uint32_t)p, (uint32_t)end, FieldText(chars, p, end)});
        p = end;
    }
    return words;
}

void Analyzer::NameFixedColumns(const std::string &names) {
    std::string text = names;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text = text.substr(3);
    std::vector<uint32_t> chars = Positions(text, true);
    std::vector<Word> words = Words(chars, 0), runs = Words(chars, 1);
    std::vector<InferColumn> &cols = r_.columns;
    if (words.size() == cols.size()) {
        for (size_t k = 0; k < cols.size(); ++k) cols[k].name = words[k].text;
        return;
    }
    if (runs.size() == cols.size()) {
        for (size_t k = 0; k < cols.size(); ++k) cols[k].name = runs[k].text;
        return;
    }
    for (const Word &w : runs) {
        size_t best = 0;
        int64_t bestOverlap = INT64_MIN;
        for (size_t k = 0; k < cols.size(); ++k) {
            int64_t from = std::max<int64_t>(w.from, cols[k].start - 1),
                    to = std::min<int64_t>(w.to, cols[k].end);
            int64_t overlap = to - from;
            if (overlap > bestOverlap) bestOverlap = overlap, best = k;
        }
        std::string &name = cols[best].name;
        name += name.empty() ? w.text : " " + w.text;
    }
    JoinUnnamedNeighbours();
}

/* A column the names row leaves unnamed, its text a single blank away
 * from a named one's, is a part of that field ("J. LANGDON" under "CUST.
 * NAME"). A flag (one position wide) or a field after a wider gap keeps a
 * column of its own. */
void Analyzer::JoinUnnamedNeighbours() {
    std::vector<InferColumn> &cols = r_.columns;
    for (size_t k = 0; k + 1 < cols.size();) {
        if (cols[k].name.empty() && !cols[k + 1].name.empty() && texts_[k].to + 1 == texts_[k + 1].from &&
            texts_[k].to - texts_[k].from > 1) {
            cols[k + 1].start = cols[k].start;
            texts_[k + 1].from = texts_[k].from;
            cols.erase(cols.begin() + (long)k);
            texts_.erase(texts_.begin() + (long)k);
            continue;
        }
        ++k;
    }
}

/* Adds 1 to filled[k] for each fixed-width column k that holds a non-blank
 * character of the line. A count of the non-blank characters before each
 * position answers each column at once, so a layout of thousands of
 * columns costs no more than the line's length and its column count. */
void CountFilledColumns(const std::vector<InferColumn> &columns, const std::string &text,
                        std::vector<uint64_t> &filled) {
    std::vector<uint32_t> chars = Positions(text, true);
    std::vector<uint32_t> before(chars.size() + 1, 0);
    for (size_t i = 0; i < chars.size(); ++i) before[i + 1] = before[i] + (IsBlankChar(chars[i]) ? 0 : 1);
    for (size_t k = 0; k < columns.size() && k < filled.size(); ++k) {
        size_t from = std::min<size_t>(columns[k].start - 1, chars.size());
        size_t to = std::min<size_t>(columns[k].end, chars.size());
        if (from < to && before[to] != before[from]) ++filled[k];
    }
}

void Analyzer::DecideKeyColumns(const std::vector<const Line *> &data) {
    std::vector<uint64_t> filled(r_.columns.size(), 0);
    for (const Line *l : data) {
        if (!r_.delimited) {
            CountFilledColumns(r_.columns, l->text, filled);
            continue;
        }
        std::vector<std::string> f = Fields(l->text);
        for (size_t k = 0; k < f.size() && k < filled.size(); ++k)
            if (!f[k].empty()) ++filled[k];
    }
    key_.assign(r_.columns.size(), false);
    for (size_t k = 0; k < filled.size(); ++k)
        key_[k] = !data.empty() && (double)filled[k] >= kKeyFill * (double)data.size();
    keyCount_ = (size_t)std::count(key_.begin(), key_.end(), true);
    /* The kind of value the first key column mostly holds. */
    leadKey_ = SIZE_MAX;
    for (size_t k = 0; k < key_.size() && leadKey_ == SIZE_MAX; ++k)
        if (key_[k]) leadKey_ = k;
    std::map<char, uint64_t> kinds;
    for (const Line *l : data) {
        std::string lead;
        if (leadKey_ >= r_.columns.size()) {
            continue;
        } else if (!r_.delimited) {
            const InferColumn &c = r_.columns[leadKey_];
            lead = FieldText(Positions(l->text, true), c.start - 1, c.end);
        } else {
            std::vector<std::string> f = Fields(l->text);
            if (leadKey_ < f.size()) lead = f[leadKey_];
        }
        if (!lead.empty()) ++kinds[LeadClass(lead)];
    }
    uint64_t most = 0;
    for (const auto &k : kinds)
        if (k.second > most) most = k.second, leadKind_ = k.first;
}

/* ---- Counting every line ---------------------------------------------- */

/* An amount with a currency sign before it and thousands separated by
 * commas: "$1,040.00", "$.13", "$-5.00". */
bool IsAmount(const std::string &value) {
    static const std::regex kAmount(R"([$]-?(\d{1,3}(,\d{3})*|\d+)?(\.\d+)?)");
    return value.size() > 1 && value != "$-" && value.find_first_of("0123456789") != std::string::npos &&
           std::regex_match(value, kAmount);
}

/* A time as a duration writes it ("0:03", "12:07.5"): two parts, the
 * first not two digits or the second with a fraction, and no AM or PM.
 * Hours, minutes and seconds ("4:14:00") read as a time of day. */
bool IsShortTime(const std::string &value) {
    size_t colon = value.find(':');
    if (colon == std::string::npos || value.find(':', colon + 1) != std::string::npos) return false;
    bool clock = value.find_first_of("AaPp") != std::string::npos;
    return !clock && (colon != 2 || value.find('.') != std::string::npos);
}

/* A value's class for the leading key column: a label (words ending in
 * a colon) is one of its own. */
char LeadClass(const std::string &value) {
    if (value.size() > 1 && value.back() == ':' &&
        std::any_of(value.begin(), value.end(), [](char c) { return std::isalpha((unsigned char)c) != 0; }))
        return 'L';
    return KindClass(ValueKind(value, nullptr));
}

char KindClass(Kind kind) {
    switch (kind) {
        case Kind::Number:
        case Kind::Code: return 'N';
        case Kind::Date:
        case Kind::Time: return 'D';
        case Kind::Text: return 'T';
        case Kind::Empty: break;
    }
    return 'E';
}

void Analyzer::Count(const ModuleLine &m) {
    r_.lines = std::max(r_.lines, m.number);
    if ((m.cut || m.longLine) && r_.longRecords++ == 0) r_.firstLongLine = m.number;
    if (m.fate != LineFate::Data || m.number == r_.headerRowLine) return;
    Line line;
    line.number = m.number;
    line.text.assign(m.text.data(), m.text.size());
    if (IsHeading(line.text)) {
        ++r_.headingLines;
        return;
    }
    CountData(line);
}

void Analyzer::CountData(const Line &line) {
    ++r_.dataLines;
    std::vector<std::string> fields = Fields(line.text);
    bool fits = true;
    size_t emptyKeys = 0;
    if (r_.delimited) fits = HasEveryDelimiter(line.text);
    std::vector<Kind> kinds(fields.size(), Kind::Empty);
    for (size_t k = 0; k < fields.size() && k < stats_.size(); ++k) {
        ColumnStats &s = stats_[k];
        if (!fields[k].empty()) ++s.filled;
        if (key_[k] && fields[k].empty()) ++emptyKeys;
        char order = 0;
        Kind kind = kinds[k] = ValueKind(fields[k], &order);
        KindCount &kc = s.kinds[(int)kind];
        if (kc.count++ == 0) {
            kc.firstLine = line.number;
            kc.sample = fields[k].substr(0, 40);
        }
        if (kind == Kind::Number && LooksLikeCompactDate(fields[k])) ++s.compactDates;
        if (kind == Kind::Time && IsShortTime(fields[k]) && s.shortTimes.count++ == 0) {
            s.shortTimes.firstLine = line.number;
            s.shortTimes.sample = fields[k].substr(0, 40);
        }
        if (kind == Kind::Date) {
            if (order == 'D' && s.dayFirst++ == 0) s.dayFirstLine = line.number;
            if (order == 'M' && s.monthFirst++ == 0) s.monthFirstLine = line.number;
            if (order == 'Y') ++s.yearFirst;
            if (order == '?') ++s.undecided;
        }
    }
    /* A line that lacks half the columns most lines fill is of another
     * kind (a total, a heading), unless it keeps the leading one with its
     * kind of value: a record with values left empty. */
    bool leads =
        leadKey_ < fields.size() && !fields[leadKey_].empty() && LeadClass(fields[leadKey_]) == leadKind_;
    if (keyCount_ != 0 && emptyKeys * 2 >= keyCount_ && !leads) fits = false;
    /* A label ("Total Students:") where the records have values: a total
     * or a note, no record. */
    bool label = leadKey_ < fields.size() && leadKind_ != 'L' && LeadClass(fields[leadKey_]) == 'L';
    if (label) fits = false;
    if (!footerWord_.empty() && Trim(line.text).compare(0, footerWord_.size(), footerWord_) == 0)
        fits = false;
    if (!r_.delimited && !r_.columns.empty()) {
        std::vector<uint32_t> chars = Positions(line.text, true);
        size_t end = r_.columns.back().end;
        for (size_t p = end; p < chars.size(); ++p)
            if (!IsBlankChar(chars[p])) {
                if (pastEnd_++ == 0) pastEndLine_ = line.number;
                break;
            }
    }
    bool footer = !footerWord_.empty() && Trim(line.text).compare(0, footerWord_.size(), footerWord_) == 0;
    for (size_t k = 0; k < fields.size() && k < stats_.size(); ++k) {
        ColumnStats &s = stats_[k];
        if (fits) {
            s.amounts += kinds[k] == Kind::Text && IsAmount(fields[k]);
            KindCount &kc = s.fitKinds[(int)kinds[k]];
            if (kc.count++ == 0) {
                kc.firstLine = line.number;
                kc.sample = fields[k].substr(0, 40);
            }
        }
        bool number = kinds[k] == Kind::Number || kinds[k] == Kind::Code;
        bool date = kinds[k] == Kind::Date || kinds[k] == Kind::Time;
        if (fits) {
            s.filledOnFits += !fields[k].empty();
            s.numberOnFits += number;
            s.dateOnFits += date;
        } else {
            s.numberOnMisfits += number;
            s.dateOnMisfits += date;
        }
    }
    footers_.See(line.number, line.text, fits);
    if (fits) {
        footerOnFits_ += footer;
        return;
    }
    footerOnMisfits_ += footer;
    labelMisfits_ += label;
    if (r_.misfitCount++ < kMisfitsListed) r_.misfits.push_back(line.number);
    for (size_t k = 0; k < fields.size() && k < stats_.size(); ++k)
        if (!fields[k].empty()) stats_[k].emptyOnMisfits = false;
}

/* ---- Conclusions ------------------------------------------------------ */

std::string Quoted(const std::string &s) { return "\"" + s + "\""; }

void Analyzer::Conclude() {
    ConcludeTypes();
    ConcludeMisfits();
    if (!r_.delimited) r_.footers = footers_.Conclude(r_.columns);
    if (pastEnd_ != 0)
        r_.notes.push_back(std::to_string(pastEnd_) + " data line(s) have text past position " +
                           std::to_string(r_.columns.back().end) +
                           ", the end of the last column (first: line " + std::to_string(pastEndLine_) + ")");
}

void Analyzer::ConcludeTypes() {
    std::set<std::string> orders;
    for (size_t k = 0; k < r_.columns.size(); ++k) {
        InferColumn &c = r_.columns[k];
        const ColumnStats &s = stats_[k];
        if (c.skip) {
            c.type = 'A';
            continue;
        }
        /* The detail lines' values decide, when there are any: a total
         * or a heading in the column says nothing of its type. */
        const KindCount *kinds = r_.dataLines > r_.misfitCount ? s.fitKinds : s.kinds;
        auto n = [&](Kind kind) { return kinds[(int)kind].count; };
        auto example = [&](Kind kind) {
            const KindCount &kc = kinds[(int)kind];
            return "line " + std::to_string(kc.firstLine) + ": " + Quoted(kc.sample);
        };
        uint64_t numbers = n(Kind::Number), codes = n(Kind::Code), dates = n(Kind::Date),
                 times = n(Kind::Time), texts = n(Kind::Text);
        uint64_t values = numbers + codes + dates + times + texts;
        if (values == 0) {
            c.type = 'T';
            c.notes.push_back("empty on every data line");
            continue;
        }
        /* A value with leading zeros is a code that must keep them (a
         * postal code, an account number), however few of them there are:
         * as a number it would lose them. */
        if (codes != 0 && texts == 0 && dates == 0 && times == 0) {
            c.type = 'T';
            c.notes.push_back((numbers != 0 ? "some values have leading zeros (" : "codes with leading zeros (") +
                              example(Kind::Code) + "): kept as text, a number would drop the zeros");
            continue;
        }
        if (texts != 0 && texts != values) {
            c.type = 'T';
            std::string other = numbers != 0 ? example(Kind::Number)
                                : codes != 0 ? example(Kind::Code)
                                : dates != 0 ? example(Kind::Date)
                                             : example(Kind::Time);
            c.notes.push_back("mixes text (" + example(Kind::Text) + ") with numbers or dates (" + other +
                              "): kept as text");
            continue;
        }
        if (texts == values && s.amounts == texts && r_.dataLines > r_.misfitCount) {
            /* The import reads "$1,040.00" as a text: the formula makes it
             * a number, as a user would. */
            c.type = 'T';
            c.notes.push_back("amounts with a currency sign (" + example(Kind::Text) +
                              "): read as text, and made numbers by the FIELD assignment in the formula below");
            r_.conversions.push_back("FIELD " + c.name + " := @TextToNumber(@ReplaceSubstring(@ReplaceSubstring(" +
                                     c.name + "; \"$\"; \"\"); \",\"; \"\"))");
            continue;
        }
        if (texts == values) {
            c.type = 'T';
            continue;
        }
        if (numbers == values) {
            c.type = 'N';
            if (s.compactDates == values)
                c.notes.push_back("the values look like dates written YYYYMMDD (" + example(Kind::Number) +
                                  "); the import reads them as numbers");
            continue;
        }
        if (times == values && s.shortTimes.count != 0) {
            c.type = 'T';
            c.notes.push_back("times without a two-digit hour (line " + std::to_string(s.shortTimes.firstLine) +
                              ": " + Quoted(s.shortTimes.sample) +
                              ") may be minutes and seconds of a duration as well as a time of day: kept as "
                              "text; TYPE D reads them as hours and minutes");
            continue;
        }
        if (dates + times == values) {
            c.type = 'D';
            if (s.dayFirst != 0 && s.monthFirst != 0) {
                c.notes.push_back("ambiguous date order: the day comes first on line " +
                                  std::to_string(s.dayFirstLine) + ", the month on line " +
                                  std::to_string(s.monthFirstLine));
            } else if (s.dayFirst != 0) {
                orders.insert("DMY");
                c.notes.push_back("dates with the day first (line " + std::to_string(s.dayFirstLine) +
                                  " has a first part above 12)");
            } else if (s.monthFirst != 0) {
                orders.insert("MDY");
                c.notes.push_back("dates with the month first (line " + std::to_string(s.monthFirstLine) +
                                  " has a second part above 12)");
            } else if (s.undecided != 0) {
                c.notes.push_back("ambiguous date order: no day above 12 in " + std::to_string(s.undecided) +
                                  " date(s); --date-order decides (MDY unless given)");
            }
            continue;
        }
        /* One item of one type in every document: a column that mixes
         * years and times of day (a listing's "2019" and "00:13") or
         * numbers and dates keeps its values as they are written. */
        c.type = 'T';
        std::string number = numbers != 0 ? example(Kind::Number) : example(Kind::Code);
        std::string date = dates != 0 ? example(Kind::Date) : example(Kind::Time);
        c.notes.push_back("mixes numbers (" + number + ") with dates or times (" + date +
                          "): kept as text, a type for each value would differ from document to document");
    }
    if (orders.size() == 1) r_.dateOrder = *orders.begin();
    if (orders.size() > 1)
        r_.notes.push_back("the date columns disagree on the date order (day first and month first): give "
                           "--date-order for the one that matters");
}

/* The selection formula that leaves out the lines that fit no column
 * pattern: a test on a column most lines fill and the misfits leave
 * empty. It is applied when it keeps exactly the lines that fit (the
 * detail lines) and they are most of the data lines; else it is written
 * commented out, with the reason. */
void Analyzer::ConcludeMisfits() {
    if (r_.misfitCount == 0) return;
    uint64_t fits = r_.dataLines - r_.misfitCount;
    bool exact = false;
    for (size_t k = 0; k < r_.columns.size(); ++k) {
        const InferColumn &c = r_.columns[k];
        const ColumnStats &s = stats_[k];
        /* A test of the type needs no empty value on the misfits, only
         * none of that type ("dents:  133" cut from a total line). */
        bool typeTells = (c.type == 'N' && s.numberOnMisfits == 0) || (c.type == 'D' && s.dateOnMisfits == 0);
        if (c.skip || !key_[k] || !(s.emptyOnMisfits || typeTells)) continue;
        std::string formula;
        bool keepsFits = false;
        if (c.type == 'N') {
            formula = "SELECT @IsNumber(" + c.name + ")";
            keepsFits = s.numberOnFits == fits && s.numberOnMisfits == 0;
        } else if (c.type == 'D') {
            formula = "SELECT @IsTime(" + c.name + ")";
            keepsFits = s.dateOnFits == fits && s.dateOnMisfits == 0;
        } else if (c.type == 'T') {
            formula = "SELECT " + c.name + " != \"\"";
            keepsFits = s.filledOnFits == fits;
        }
        if (formula.empty() || (!r_.formula.empty() && (exact || !keepsFits))) continue;
        r_.formula = formula;
        exact = keepsFits;
    }
    if (r_.formula.empty() && !footerWord_.empty() && !r_.columns.empty() && r_.columns[0].type == 'T') {
        r_.formula = "SELECT !@Begins(" + r_.columns[0].name + "; \"" + footerWord_ + "\")";
        exact = footerOnFits_ == 0 && footerOnMisfits_ == r_.misfitCount;
    }
    if (r_.formula.empty() && labelMisfits_ == r_.misfitCount && leadKey_ < r_.columns.size()) {
        r_.formula = "SELECT !@Ends(" + r_.columns[leadKey_].name + "; \":\")";
        exact = true;
    }
    if (r_.formula.empty()) return;
    std::string kept = std::to_string(fits) + " line(s) that fit the columns";
    r_.formulaActive = exact && fits * 2 > r_.dataLines;
    if (r_.formulaActive)
        r_.formulaNote = "the selection below keeps exactly the " + kept + " and leaves out the " +
                         std::to_string(r_.misfitCount) + " listed above";
    else if (!exact)
        r_.formulaNote = "not applied, since it would not keep exactly the " + kept +
                         ": check it on the lines "
                         "listed above (check --data) before you take the ';' off the three lines below";
    else
        r_.formulaNote = "not applied, since the " + kept + " are not most of the " +
                         std::to_string(r_.dataLines) +
                         " data lines: to apply it, take the ';' off the three lines below";
}

} // namespace

namespace {

/* The sample as a file of its own: the first whole lines of the file,
 * removed at the end; the file itself when the sample is all of it. */
class SampleFile {
public:
    SampleFile(const std::string &path, uint64_t end, uint64_t size) : path_(path) {
        if (end >= size) return;
        const char *base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tabimport-infer.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = mkstemp(name.data());
        if (fd < 0) throw InferError("cannot make a scratch file in " + pattern);
        close(fd);
        temporary_ = path_ = name.data();
        std::ifstream in(path, std::ios::binary);
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        std::vector<char> buffer(1 << 20);
        for (uint64_t left = end; left != 0 && in;) {
            in.read(buffer.data(), (std::streamsize)std::min<uint64_t>(left, buffer.size()));
            out.write(buffer.data(), in.gcount());
            left -= (uint64_t)in.gcount();
        }
        if (!in || !out) throw InferError("cannot copy the first lines of " + path + " to " + path_);
    }
    ~SampleFile() {
        if (!temporary_.empty()) std::remove(temporary_.c_str());
    }
    SampleFile(const SampleFile &) = delete;
    SampleFile &operator=(const SampleFile &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_, temporary_;
};

} // namespace

InferResult InferFile(const std::string &path, const InferOptions &options) {
    if (!options.lines)
        throw InferError("no line runner: the inference reads lines through the filter module");
    /* Phase 1: the bytes and the encoding. */
    std::function<void(uint64_t, uint64_t)> scanned;
    if (options.progress) scanned = [&](uint64_t done, uint64_t size) { options.progress(done / 2, size); };
    ByteScan scan = ScanBytes(path, options.sampleLines, options.sampleBytes, scanned);
    EncodingDecision encoding = DecideEncoding(scan, options.encoding);
    InferResult result;
    result.encoding = encoding.name;
    result.validUtf8 = encoding.utf8;
    result.confidence = encoding.confidence;
    result.encodingEvidence = encoding.evidence;
    result.byteOrderMark = scan.byteOrderMark;
    result.crlfPairs = scan.crlfPairs;
    result.crOnly = scan.crOnly;
    result.lfOnly = scan.lfOnly;
    result.longestRecord = scan.longestRecord;

    /* Phase 2: the sample's lines as the module reads them, and every
     * decision on them. */
    SampleFile sample(path, scan.sampleEnd, scan.size);
    LineRun run;
    run.path = sample.path();
    run.encoding = encoding.name;
    Analyzer analyzer(options, result, run);
    options.lines(run, [&](const ModuleLine &line) {
        analyzer.Keep(line);
        if (!encoding.utf8 && result.invalidLine == 0 &&
            std::any_of(line.text.begin(), line.text.end(), [](char c) { return (unsigned char)c >= 0x80; }))
            result.invalidLine = line.number;
    });
    analyzer.Decide();

    /* Every line of the file, counted with the decided page layout. */
    run.path = path;
    run.header = result.headerLines, run.footer = result.footerLines, run.perPage = result.linesPerPage;
    options.lines(run, [&](const ModuleLine &line) {
        analyzer.Count(line);
        if (options.progress && scan.lineEnds != 0 && line.number % 4096 == 0)
            options.progress(scan.size / 2 + std::min<uint64_t>(line.number, scan.lineEnds) *
                                                 (scan.size / 2) / scan.lineEnds,
                             scan.size);
    });
    analyzer.Finish();
    if (options.progress) options.progress(scan.size, scan.size);
    return result;
}

std::string DetectFileEncoding(const std::string &path, int *confidence) {
    *confidence = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::string sample, line;
    uint64_t scanned = 0;
    while (sample.size() < kDetectorSample && scanned < (64u << 20) && std::getline(in, line)) {
        scanned += line.size() + 1;
        if (std::any_of(line.begin(), line.end(), [](char c) { return (unsigned char)c >= 0x80; }))
            sample += line + "\n";
    }
    if (sample.empty()) return "";
    return DetectCharset(sample, sample.find('\0') != std::string::npos, confidence);
}

std::string ItemName(const std::string &raw) {
    std::string text = raw;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text = text.substr(3);
    std::string out;
    for (unsigned char c : text) {
        bool keep = std::isalnum(c) || c == '_' || c >= 0x80;
        if (keep)
            out.push_back((char)c);
        else if (!out.empty() && out.back() != '_')
            out.push_back('_');
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    if (!out.empty() && std::isdigit((unsigned char)out[0])) out = "F" + out;
    if (out.size() > 60) {
        size_t cut = 60;
        while (cut > 0 && ((unsigned char)out[cut] & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    if (!IsValidUtf8(out)) {
        /* A name from text that is not UTF-8 keeps its ASCII only. */
        std::string ascii;
        for (unsigned char c : out)
            if (c < 0x80) ascii.push_back((char)c);
        out = ascii;
    }
    return out;
}

} // namespace infer
