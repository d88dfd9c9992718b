/*
 * pages_phase.cpp - line classes and pages. Takes the sample; gives a
 * PageFinding: each line's likeness to the body, pages only with evidence
 * (form feeds, page furniture at a fixed period) or a heading before the
 * body, the line that may name the columns, the sample's lines placed
 * under that layout as the module places them, and the group headings
 * among the data lines.
 */
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "infer/line_classes.h"
#include "infer/phases.h"
#include "infer/text_scan.h"
#include "tabfilter.h"

namespace infer::detail {

namespace {

/* Places the lines under the page layout `to`, as the module gives their
 * fates; they were placed under `from`. Without a layout they are those
 * of the sample's first run; else the module reads the sample again with
 * the layout (a line it does not give keeps its place). */
void Place(const Sample &sample, const InferOptions &options, PageLayout from, PageLayout to,
           std::vector<Line> &lines) {
    if (to == from) return;
    if (to == PageLayout{}) {
        for (Line &l : lines) {
            l.fate = l.blank ? LineFate::Blank : LineFate::Data;
            l.pageLine = (uint32_t)l.number;
        }
        return;
    }
    LineRun run = sample.run;
    run.header = to.header, run.footer = to.footer, run.perPage = to.perPage;
    size_t k = 0;
    options.lines(run, [&](const ModuleLine &m) {
        while (k < lines.size() && lines[k].number < m.number) ++k;
        if (k >= lines.size() || lines[k].number != m.number) return;
        lines[k].fate = m.fate;
        lines[k].pageLine = m.pageLine;
    });
}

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
std::vector<Heading> FindHeadings(const std::vector<const Line *> &data) {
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
    std::vector<Heading> headings;
    if (chosen.empty() || headingLines * 3 > data.size()) return headings;
    std::sort(chosen.begin(), chosen.end(), [](const Candidate &a, const Candidate &b) {
        return a.heading.position != b.heading.position ? a.heading.position < b.heading.position
                                                        : a.count > b.count;
    });
    for (const Candidate &c : chosen)
        if (headings.size() < kMostHeadings) headings.push_back(c.heading);
    return headings;
}

/* Each line's likeness to the body, its shape read between the delimiter
 * most lines hold, if any; returns that delimiter (0: none). */
char ClassifyLines(std::vector<Line> &lines) {
    std::vector<const Line *> visible, whole;
    for (const Line &l : lines)
        if (!l.blank) {
            visible.push_back(&l);
            if (!l.cut) whole.push_back(&l);
        }
    size_t count = 0;
    char delimiter = GuessDelimiter(whole.empty() ? visible : whole, &count);
    std::vector<std::string> texts;
    for (const Line *l : visible) texts.push_back(l->text);
    std::vector<double> scores = BodyLikeness(texts, delimiter);
    for (size_t k = 0; k < visible.size(); ++k) const_cast<Line *>(visible[k])->body = scores[k];
    for (Line &l : lines) l.shape = LineShape(l.text, delimiter);
    return delimiter;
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

/* Where each line that is no detail line stands from the form feeds, by
 * its text with the digits masked (LineKey). */
struct FeedPlaces {
    /* At which line after the last form feed, and before the next one. */
    std::map<std::string, std::map<uint64_t, uint32_t>> afterFeed, beforeFeed;
    std::map<std::string, std::string> sampleOf;
    std::map<std::string, uint64_t> onFirstPage; /* where a line stands on the page before any feed */
    std::set<uint64_t> usedAfterFeed;            /* lines after a feed that hold something */
};

FeedPlaces PlaceByFeeds(const std::vector<Line> &lines, const std::vector<uint64_t> &ffLines) {
    FeedPlaces pl;
    size_t f = 0;
    for (const Line &l : lines) {
        while (f < ffLines.size() && ffLines[f] < l.number) ++f;
        if (l.blank || l.formFeed) continue;
        /* Lines shaped like the body are never page furniture, however
         * alike their masked texts are. */
        if (l.body >= kBodyLike) {
            if (f > 0) pl.usedAfterFeed.insert(l.number - ffLines[f - 1]);
            continue;
        }
        std::string key = LineKey(l.text);
        pl.sampleOf.emplace(key, l.text);
        if (f == 0) pl.onFirstPage.emplace(key, l.number);
        if (f > 0) ++pl.afterFeed[key][l.number - ffLines[f - 1]];
        if (f < ffLines.size()) ++pl.beforeFeed[key][ffLines[f] - l.number];
    }
    return pl;
}

/* The first page has no form feed above it: a printer that puts the
 * feed on a line of its own before each later page leaves one line more
 * above the first page's heading. The header then reaches the heading on
 * the first page too, as long as on the later pages the lines it adds
 * hold nothing but blanks. */
uint64_t FirstPageHeader(FeedPlaces &pl, const std::set<std::string> &furniture, uint64_t header) {
    for (const auto &entry : pl.afterFeed)
        for (const auto &at : entry.second)
            if (furniture.count(entry.first) == 0) pl.usedAfterFeed.insert(at.first);
    for (const std::string &key : furniture) {
        auto first = pl.onFirstPage.find(key);
        if (first == pl.onFirstPage.end() || first->second <= header || first->second > 12) continue;
        bool clear = true;
        for (uint64_t at = header + 1; at <= first->second && clear; ++at)
            clear = pl.usedAfterFeed.count(at) == 0;
        if (clear) header = first->second;
    }
    return header;
}

/* The first word of a line that recurs just before (nearly) every feed. */
std::string FooterWord(FeedPlaces &pl, uint64_t feeds) {
    std::string footer;
    for (const auto &entry : pl.beforeFeed)
        for (const auto &at : entry.second)
            if (at.first <= 12 && at.second * 10 >= feeds * 8 && feeds >= 2) {
                std::string word = Trim(pl.sampleOf[entry.first]);
                word = word.substr(0, word.find(' '));
                if (!word.empty() && footer.empty()) footer = word;
            }
    return footer;
}

void NoteFormFeedPages(uint64_t feeds, uint64_t afterFeedHeader, PageFinding &p) {
    uint64_t header = p.layout.header;
    p.notes.push_back("pages end at form feeds (" + std::to_string(feeds) +
                      "); a form feed starts a new page with the next line");
    if (header != 0)
        p.notes.push_back("the first " + std::to_string(header) +
                          " line(s) after every form feed recur on every page: page header (the file's "
                          "first " +
                          std::to_string(header) + " line(s) are skipped too)");
    if (header != afterFeedHeader)
        p.notes.push_back("the first page has no form feed above it and its heading stands lower, at line " +
                          std::to_string(header) + "; after a feed the page header's lines past line " +
                          std::to_string(afterFeedHeader) +
                          " are blank (a page header field taken from the later pages' heading line is empty "
                          "in the first page's documents)");
    if (!p.footerWord.empty())
        p.notes.push_back("a line starting \"" + p.footerWord +
                          "\" recurs before every form feed: a page footer; FOOTERLINE would stop form "
                          "feeds from starting pages, so the selection formula leaves it out");
}

/* Pages end at form feeds; the header is the lines that recur at the
 * same place after (nearly) every feed. */
void FindFormFeedPages(const std::vector<uint64_t> &ffLines, PageFinding &p) {
    p.formFeeds = ffLines.size();
    FeedPlaces pl = PlaceByFeeds(p.lines, ffLines);
    uint64_t feeds = ffLines.size();
    uint64_t header = 0;
    std::set<std::string> furniture;
    for (const auto &entry : pl.afterFeed)
        for (const auto &at : entry.second)
            if (at.first <= 12 && at.second * 10 >= feeds * 8) {
                header = std::max(header, at.first);
                furniture.insert(entry.first);
            }
    uint64_t afterFeedHeader = header;
    header = FirstPageHeader(pl, furniture, header);
    p.footerWord = FooterWord(pl, feeds);
    p.layout.perPage = 0;
    p.layout.header = (uint16_t)header;
    NoteFormFeedPages(feeds, afterFeedHeader, p);
}

/* A line that recurs at a fixed period: its period, its line of the
 * page, its first line number and what it proves. */
struct Recurrence {
    uint64_t period = 0, pageLine = 0, first = 0;
    Furniture evidence = Furniture::None;
};

/* The lines (by LineKey) that recur at a fixed period of five lines or
 * more, are not shaped like the detail lines, and are page furniture. */
std::vector<Recurrence> Recurrences(const std::vector<Line> &kept) {
    std::unordered_map<std::string, std::vector<size_t>> seen;
    for (size_t i = 0; i < kept.size(); ++i)
        if (!kept[i].blank) seen[LineKey(kept[i].text)].push_back(i);
    std::vector<Recurrence> groups;
    for (const auto &entry : seen) {
        const std::vector<size_t> &at = entry.second;
        if (at.size() < 2) continue;
        uint64_t gap = kept[at[1]].number - kept[at[0]].number;
        bool regular = gap >= 5;
        for (size_t i = 2; i < at.size() && regular; ++i)
            regular = kept[at[i]].number - kept[at[i - 1]].number == gap;
        if (!regular || kept[at[0]].body >= kBodyLike) continue;
        std::vector<std::string> texts;
        for (size_t i : at) texts.push_back(kept[i].text);
        Recurrence g;
        g.evidence = FurnitureOf(texts);
        if (g.evidence == Furniture::None) continue;
        g.period = gap;
        g.first = kept[at[0]].number;
        g.pageLine = (g.first - 1) % gap + 1;
        groups.push_back(g);
    }
    return groups;
}

/* The period most recurring lines have, 0 for none. */
uint64_t MostCommonPeriod(const std::vector<Recurrence> &groups) {
    std::map<uint64_t, uint32_t> votes;
    for (const Recurrence &g : groups) ++votes[g.period];
    uint64_t period = 0;
    uint32_t best = 0;
    for (const auto &v : votes)
        if (v.second > best) best = v.second, period = v.first;
    return period;
}

/* Whether most lines at this line of the pages are shaped like the
 * documents: those are no page furniture. */
bool DocumentShaped(const std::vector<Line> &kept, uint64_t period, uint64_t pageLine) {
    uint64_t pages = 0, shaped = 0;
    for (const Line &l : kept) {
        if ((l.number - 1) % period + 1 != pageLine || l.blank) continue;
        ++pages;
        if (l.body >= kBodyLike) ++shaped;
    }
    return shaped * 2 > pages && pages != 0;
}

void NotePeriodicPages(const Recurrence &evidence, uint64_t period, uint64_t header, PageFinding &p) {
    p.notes.push_back(
        "line " + std::to_string(evidence.first) + " recurs every " + std::to_string(period) + " lines " +
        (evidence.evidence == Furniture::PageNumber ? "with a page number that goes up by one"
                                                    : "unchanged, unlike the detail lines") +
        ": pages of " + std::to_string(period) + " lines (without such a line there would be no pages)");
    if (header != 0)
        p.notes.push_back("page header: the first " + std::to_string(p.layout.header) +
                          " line(s) of each page");
    if (p.layout.footer != 0)
        p.notes.push_back("page footer: the last " + std::to_string(p.layout.footer) +
                          " line(s) of each page");
}

/* Pages without form feeds need evidence: a line that recurs at a fixed
 * period unchanged (a heading) or with a page number that goes up by one,
 * and is not shaped like the detail lines. Lines that merely look alike
 * (the data's own values at a period) prove nothing. */
bool FindPeriodicPages(PageFinding &p) {
    const std::vector<Line> &kept = p.lines;
    std::vector<Recurrence> groups = Recurrences(kept);
    uint64_t period = MostCommonPeriod(groups);
    if (period == 0 || period > TABULAR_NUMBER_MAX) return false;
    uint64_t header = 0, footerFrom = period + 1;
    const Recurrence *evidence = nullptr;
    for (const Recurrence &g : groups) {
        if (g.period != period) continue;
        if (evidence == nullptr || g.evidence == Furniture::PageNumber) evidence = &g;
        if (g.pageLine * 2 <= period)
            header = std::max(header, g.pageLine);
        else
            footerFrom = std::min(footerFrom, g.pageLine);
    }
    for (uint64_t n = 1; n <= header; ++n)
        if (DocumentShaped(kept, period, n)) header = n - 1;
    for (uint64_t n = period; n >= footerFrom && n > header; --n)
        if (DocumentShaped(kept, period, n)) footerFrom = n + 1;
    if (header == 0 && footerFrom > period) return false;
    p.layout.perPage = (uint16_t)period;
    p.layout.header = header != 0 ? WithFollowingBlanks(kept, header) : 0;
    p.layout.footer = footerFrom <= period ? (uint16_t)(period - footerFrom + 1) : 0;
    NotePeriodicPages(*evidence, period, header, p);
    /* The names row: the header's last line of names. */
    for (uint64_t n = header; n >= 1; --n) {
        if (n > kept.size()) continue;
        const Line &l = kept[n - 1];
        if (!l.blank && LooksLikeNames(l.text) && !IsRuleLine(l.text)) {
            p.namesRow = l.number;
            break;
        }
    }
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
void FindTopHeader(PageFinding &p) {
    const std::vector<Line> &kept = p.lines;
    size_t i = 0;
    while (i < kept.size() && kept[i].blank) ++i;
    if (i >= kept.size()) return;
    /* The body begins with three lines (or all the rest) like it; a
     * preamble before it holds none. A record of an odd shape among the
     * first (a short name in a listing) leaves two of the three like it:
     * the body begins there too when the lines before are of shapes the
     * rest of the file does not have (a listing's "total 196"). */
    uint64_t visible = 0, comments = 0;
    for (const Line &l : kept) {
        visible += !l.blank;
        comments += !l.blank && WithoutCommentMark(l.text) != l.text;
    }
    /* Where comment lines are few, a line that begins with '#' is no
     * record, though shaped like one (a names row "#code<TAB>name"). */
    auto bodyLike = [&](const Line &l) {
        return l.body >= kBodyLike && !(comments * 2 < visible && WithoutCommentMark(l.text) != l.text);
    };
    auto onlyBefore = [&](size_t from, size_t to) {
        std::set<std::string> shapes;
        for (size_t k = from; k < to; ++k)
            if (!kept[k].blank) shapes.insert(kept[k].shape);
        for (size_t k = to; k < kept.size(); ++k)
            if (shapes.count(kept[k].shape) != 0) return false;
        return !shapes.empty();
    };
    size_t body = i;
    while (body < kept.size()) {
        uint64_t run = 0, like = 0, seen = 0;
        for (size_t m = body; m < kept.size() && seen < 3; ++m) {
            if (kept[m].blank) continue;
            ++seen;
            like += bodyLike(kept[m]);
            run += run + 1 == seen && bodyLike(kept[m]);
        }
        if (run == seen && seen != 0) break;
        if (bodyLike(kept[body]) && seen == 3 && like == 2 && onlyBefore(i, body)) break;
        if (!kept[body].blank && bodyLike(kept[body])) {
            body = kept.size(); /* a line like the body within the preamble */
            break;
        }
        ++body;
    }
    while (body < kept.size() && kept[body].blank) ++body;
    if (body >= kept.size()) body = i;
    uint64_t preamble = 0;
    for (size_t k = i; k < body; ++k) preamble += !kept[k].blank;
    if (preamble != 0 && preamble * 2 <= visible && kept[body].number - 1 <= 65535) {
        p.layout.header = (uint16_t)(kept[body].number - 1);
        /* A names line over the heading's last rule line names the
         * columns, and the heading ends there: lines after the rule are
         * records, though of an odd shape (dpkg -l's first packages). */
        size_t from = body;
        for (size_t k = body; k-- > i + 1;) {
            if (kept[k].blank || !IsRuleLine(WithoutCommentMark(kept[k].text))) continue;
            size_t n = k;
            while (n > i && kept[n - 1].blank) --n;
            std::string above = n > i ? WithoutCommentMark(kept[n - 1].text) : std::string();
            if (n > i && !IsRuleLine(above) && LooksLikeNames(above)) from = n;
            break;
        }
        for (size_t k = from; k-- > i;) {
            const Line &l = kept[k];
            std::string text = WithoutCommentMark(l.text);
            /* In delimited lines, names are delimited too. */
            bool delimited = p.shapeDelimiter == 0 || CountDelimiter(text, p.shapeDelimiter) != 0;
            if (l.blank || IsRuleLine(text) || IsUnitsLine(text) || !LooksLikeNames(text) || !delimited)
                continue;
            p.namesRow = l.number;
            /* The heading ends with its names and the rule or units lines
             * under them; a line after those is a detail line of an odd
             * shape (a long command line, a rare flag), not heading. */
            size_t end = k + 1;
            auto heading = [&](const Line &after) {
                std::string t = WithoutCommentMark(after.text);
                return after.blank || IsRuleLine(t) || IsUnitsLine(t) || t != after.text; /* a comment */
            };
            while (end < body && heading(kept[end])) ++end;
            if (end < body) p.layout.header = (uint16_t)(kept[end].number - 1);
            break;
        }
        p.preambleHeader = true;
        std::string note = "line(s) " + std::to_string(kept[i].number) + " to " +
                           std::to_string(p.layout.header) +
                           " come before the first lines shaped like the detail lines (line " +
                           std::to_string(kept[body].number) + " on): a heading, skipped as header lines";
        /* Records of an odd shape between the heading's end and the body:
         * said, since they are kept on evidence weaker than their shape. */
        if ((uint64_t)p.layout.header + 1 < kept[body].number)
            note += "; line(s) " + std::to_string((uint64_t)p.layout.header + 1) + " to " +
                    std::to_string(kept[body].number - 1) +
                    ", after the names and the lines under them, are taken for records, though shaped unlike "
                    "the others";
        p.notes.push_back(note);
        return;
    }
    const Line &first = kept[i];
    std::string text = WithoutCommentMark(first.text);
    if (!LooksLikeNames(text)) return;
    /* A candidate: the names phase keeps it when a rule line is under it
     * or the columns below it differ in kind. */
    p.namesRow = first.number;
    size_t j = i + 1;
    while (j < kept.size() && kept[j].blank) ++j;
    uint64_t last = first.number;
    if (j < kept.size() && IsRuleLine(kept[j].text)) {
        last = kept[j].number;
        p.ruleUnderNames = true;
    }
    p.layout.header = WithFollowingBlanks(kept, last);
}

/* The page layout and its evidence, from the classified lines. */
void FindLayout(PageFinding &p) {
    std::vector<uint64_t> ffLines;
    for (const Line &l : p.lines)
        if (l.formFeed) ffLines.push_back(l.number);
    if (ffLines.size() >= 2) {
        FindFormFeedPages(ffLines, p);
        return;
    }
    /* One form feed shows no recurrence: what precedes the body is a
     * heading as in a file without pages. */
    p.formFeeds = ffLines.size();
    if (!ffLines.empty())
        p.notes.push_back("one form feed (line " + std::to_string(ffLines[0]) +
                          "): a page starts after it, and a heading before the body is skipped");
    if (ffLines.empty() && FindPeriodicPages(p)) return;
    FindTopHeader(p);
}

} // namespace

bool IsHeading(const std::vector<Heading> &headings, const std::string &text) {
    if (headings.empty()) return false;
    std::vector<uint32_t> chars = Positions(text, true);
    for (const Heading &h : headings) {
        size_t at = h.position - 1;
        if (at + h.label.size() > chars.size()) continue;
        if (std::equal(h.label.begin(), h.label.end(), chars.begin() + (long)at)) return true;
    }
    return false;
}

PageFinding FindPages(const Sample &sample, const InferOptions &options) {
    PageFinding p;
    p.lines = sample.lines;
    for (const Line &l : p.lines) p.wholeLines += !l.cut;
    p.shapeDelimiter = ClassifyLines(p.lines);
    FindLayout(p);
    Place(sample, options, PageLayout{}, p.layout, p.lines);
    /* Heading lines are left out of the column decisions. */
    p.headings = FindHeadings(DataLines(p, p.namesRow));
    return p;
}

PageFinding WithoutNamesRow(const Sample &sample, const PageFinding &pages, const InferOptions &options) {
    PageFinding p = pages;
    p.namesRow = 0;
    p.layout.header = 0;
    Place(sample, options, pages.layout, p.layout, p.lines);
    return p;
}

std::vector<const Line *> DataLines(const PageFinding &pages, uint64_t skipLine) {
    std::vector<const Line *> data;
    for (const Line &l : pages.lines) {
        /* A line cut short tells nothing of the columns it lacks. */
        if (l.cut && pages.wholeLines != 0) continue;
        /* A names row that the page layout does not skip is left out too. */
        if (l.fate == LineFate::Data && l.number != skipLine && !IsRuleLine(l.text) &&
            !IsHeading(pages.headings, l.text))
            data.push_back(&l);
    }
    return data;
}

} // namespace infer::detail
