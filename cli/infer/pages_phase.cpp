/*
 * pages_phase.cpp - line classes and pages: the shapes of the kept lines, pages
 * only with evidence (form feeds, page furniture at a fixed period), a
 * heading before the body, group headings and page header fields.
 */
#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <unordered_map>

#include "infer/analyzer.h"
#include "infer/line_classes.h"
#include "infer/text_scan.h"
#include "tabfilter.h"

namespace infer::detail {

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

/* A label: the line's first words, up to four, the last ending in a
 * colon, with two letters or more and something after it ("REGION:
 * EAST", "DEPARTMENT NUMBER: 100"). *position is 1-based. */
static bool HeadingLabel(const std::vector<uint32_t> &chars, uint32_t *position,
                         std::vector<uint32_t> *label) {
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
static uint16_t WithFollowingBlanks(const std::vector<Line> &lines, uint64_t last) {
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
    std::map<std::string, uint64_t> onFirstPage; /* where a line stands on the page before any feed */
    std::map<uint64_t, bool> usedAfterFeed;      /* lines after a feed that hold something */
    size_t f = 0;
    for (size_t i = 0; i < kept_.size(); ++i) {
        const Line &l = kept_[i];
        while (f < ffLines.size() && ffLines[f] < l.number) ++f;
        if (l.blank || l.formFeed) continue;
        /* Lines shaped like the body are never page furniture, however
         * alike their masked texts are. */
        if (l.body >= kBodyLike) {
            if (f > 0) usedAfterFeed[l.number - ffLines[f - 1]] = true;
            continue;
        }
        std::string key = LineKey(l.text);
        sampleOf.emplace(key, l.text);
        if (f == 0) onFirstPage.emplace(key, l.number);
        if (f > 0) ++afterFeed[key][l.number - ffLines[f - 1]];
        if (f < ffLines.size()) ++beforeFeed[key][ffLines[f] - l.number];
    }
    uint64_t feeds = ffLines.size();
    uint64_t header = 0;
    std::vector<std::string> furniture;
    for (const auto &entry : afterFeed)
        for (const auto &at : entry.second)
            if (at.first <= 12 && at.second * 10 >= feeds * 8) {
                header = std::max(header, at.first);
                furniture.push_back(entry.first);
            }
    /* The first page has no form feed above it: a printer that puts the
     * feed on a line of its own before each later page leaves one line
     * more above the first page's heading. The header then reaches the
     * heading on the first page too, as long as on the later pages the
     * lines it adds hold nothing but blanks. */
    for (const auto &entry : afterFeed)
        for (const auto &at : entry.second)
            if (std::find(furniture.begin(), furniture.end(), entry.first) == furniture.end())
                usedAfterFeed[at.first] = true;
    uint64_t afterFeedHeader = header;
    for (const std::string &key : furniture) {
        auto first = onFirstPage.find(key);
        if (first == onFirstPage.end() || first->second <= header || first->second > 12) continue;
        bool clear = true;
        for (uint64_t at = header + 1; at <= first->second && clear; ++at) clear = !usedAfterFeed[at];
        if (clear) header = first->second;
    }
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
    if (header != afterFeedHeader)
        r_.pageNotes.push_back(
            "the first page has no form feed above it and its heading stands lower, at line " +
            std::to_string(header) + "; after a feed the page header's lines past line " +
            std::to_string(afterFeedHeader) +
            " are blank (a page header field taken from the later pages' heading line is empty "
            "in the first page's documents)");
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
static bool IsUnitsLine(const std::string &text) {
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
            /* The heading ends with its names and the rule or units lines
             * under them; a line after those is a detail line of an odd
             * shape (a long command line, a rare flag), not heading. */
            size_t end = k + 1;
            while (end < body && (kept_[end].blank || IsRuleLine(WithoutCommentMark(kept_[end].text)) ||
                                  IsUnitsLine(WithoutCommentMark(kept_[end].text))))
                ++end;
            if (end < body) r_.headerLines = (uint16_t)(kept_[end].number - 1);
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

} // namespace infer::detail
