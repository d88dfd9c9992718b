/*
 * infer_layout.cpp - the layout inference, phase by phase. The file is
 * read once for its bytes and its encoding (encoding_phase.cpp); the
 * first lines (up to a count and a byte budget) are kept as the sample,
 * and the phase functions of phases.h decide on it in order: the pages,
 * the columns, the names (the earlier ones run again without the
 * tentative names row where a later one takes it back) and the records;
 * then the key columns (formula_phase.cpp) are decided, the sample's
 * lines and every later one are counted against that layout as the
 * import would (types_phase.cpp), and the types and the selection
 * formula are concluded. Nothing else grows with the file.
 */
#include "infer/infer_layout.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <fstream>

#include "infer/phases.h"
#include "infer/encoding_phase.h"
#include "infer/record_infer.h"
#include "infer/text_scan.h"
#include "tabfilter.h"

namespace infer {

namespace detail {

/* What the phases find: on the sample, then on every line. */
struct Findings {
    PageFinding pages;
    ColumnFinding columns;
    NameFinding names;
    RecordFinding records;
    KeyFinding keys;
    TypeFinding types;
    FormulaFinding formula;
};

/* Whether the tentative names row of a file without pages is a group
 * heading: a file that begins with a heading has no names row there. */
static bool NamesRowIsHeading(const PageFinding &pages) {
    if (pages.layout.perPage != 0 || pages.formFeeds != 0 || pages.namesRow == 0) return false;
    for (const Line &l : pages.lines)
        if (l.number == pages.namesRow && IsHeading(pages.headings, l.text)) return true;
    return false;
}

/* Whether the names row begins with the code of a record type. */
static bool NamesRowIsRecord(const PageFinding &pages, const NameFinding &names,
                             const RecordFinding &records) {
    if (names.headerLines == 0) return false;
    for (const Line &l : pages.lines) {
        if (l.number != names.headerRowLine) continue;
        for (const InferRecordType &t : records.recordTypes)
            if (l.text.compare(t.position - 1, t.code.size(), t.code) == 0) return true;
    }
    return false;
}

/* Records of several lines or record types (record_infer.h), on the
 * data lines but skipLine. */
static RecordFinding FindRecordsOn(const PageFinding &pages, uint64_t skipLine) {
    std::vector<std::string> texts;
    for (const Line *l : DataLines(pages, skipLine)) texts.push_back(l->text);
    return FindRecords(texts);
}

/* The phases in order on the sample. Where a later phase finds that the
 * tentative names row is none, the earlier ones run again without it. */
static Findings FindAll(const Sample &sample, const InferOptions &options) {
    Findings f;
    f.pages = FindPages(sample, options);
    if (NamesRowIsHeading(f.pages)) f.pages = WithoutNamesRow(sample, f.pages, options);
    f.columns = FindColumns(f.pages, options);
    f.names = FindNames(f.pages, f.columns, options);
    if (f.names.rejected) {
        /* Not a header after all: the columns include that line. */
        f.pages = WithoutNamesRow(sample, f.pages, options);
        f.columns = FindColumns(f.pages, options);
        f.names = FindNames(f.pages, f.columns, options);
        assert(!f.names.rejected); /* with no names row there is none to take back */
    }
    /* Context fields need START and END columns: in a delimited layout
     * they would turn tab expansion on, so it has no group headings. */
    if (f.columns.cut.delimited) f.pages.headings.clear();
    if (f.columns.cut.delimited || options.useSchema) return f;
    f.records = FindRecordsOn(f.pages, f.names.headerRowLine);
    if (NamesRowIsRecord(f.pages, f.names, f.records)) {
        /* A first line taken for a names row that begins with a record
         * type's code is that type's record (the columns keep its names). */
        f.pages = WithoutNamesRow(sample, f.pages, options);
        f.names.headerRowLine = 0;
        f.names.headerLines = 0;
        f.records = FindRecordsOn(f.pages, 0);
    }
    return f;
}

template <typename T> static void Append(std::vector<T> &to, const std::vector<T> &from) {
    to.insert(to.end(), from.begin(), from.end());
}

/* The result's pages, columns, names and records from the findings. */
static void AssembleLayout(const Findings &f, InferResult &r) {
    r.headerLines = f.names.headerLines;
    r.footerLines = f.pages.layout.footer;
    r.linesPerPage = f.pages.layout.perPage;
    r.formFeeds = f.pages.formFeeds;
    r.pageNotes = f.pages.notes;
    r.delimited = f.columns.cut.delimited;
    r.delimiter = f.columns.cut.delimiter;
    r.quote = f.columns.cut.quote;
    r.headerRowLine = f.names.headerRowLine;
    r.context = f.names.context;
    r.notes = f.columns.notes;
    Append(r.notes, f.names.notes);
    Append(r.notes, f.records.notes);
    r.linesPerRecord = f.records.linesPerRecord;
    r.continuation = f.records.continuation;
    r.recordColumns = f.records.recordColumns;
    r.recordTypes = f.records.recordTypes;
    r.recordNotes = f.records.recordNotes;
}

/* The result's typed columns, counts and selection from the findings. */
static void AssembleTypes(const Findings &f, InferResult &r) {
    const TypeFinding &t = f.types;
    r.columns = t.columns;
    Append(r.notes, t.notes);
    r.lines = t.lines;
    r.longRecords = t.longRecords;
    r.firstLongLine = t.firstLongLine;
    r.headingLines = t.headingLines;
    r.dataLines = t.dataLines;
    r.misfitCount = t.misfitCount;
    r.misfits = t.misfits;
    r.misfitClasses = t.misfitClasses;
    r.footers = t.footers;
    r.dateOrder = t.dateOrder;
    r.dateSeparator = t.dateSeparator;
    r.decimalComma = t.decimalComma;
    r.conversions = t.conversions;
    r.formula = f.formula.formula;
    r.formulaActive = f.formula.active;
    r.formulaNote = f.formula.note;
}

} // namespace detail

using detail::kDetectorSample;
using detail::Sample;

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

/* The sample's lines as the module reads them with no page layout. */
Sample KeepSample(const LineRun &run, const InferOptions &options) {
    Sample sample;
    sample.run = run;
    options.lines(run, [&](const ModuleLine &m) {
        detail::Line line;
        line.number = m.number;
        line.text.assign(m.text.data(), m.text.size());
        line.blank = m.fate == LineFate::Blank;
        line.formFeed = HasLeadingFormFeed(line.text);
        line.fate = m.fate;
        line.pageLine = (uint32_t)m.number;
        line.cut = m.cut;
        sample.lines.push_back(std::move(line));
    });
    return sample;
}

/* A file not read as UTF-8: the first line that holds more than ASCII. */
uint64_t FirstLinePastAscii(const Sample &sample) {
    for (const detail::Line &l : sample.lines)
        if (std::any_of(l.text.begin(), l.text.end(), [](char c) { return (unsigned char)c >= 0x80; }))
            return l.number;
    return 0;
}

} // namespace

/* The result's encoding and line ends. */
static void AssembleEncoding(const ByteScan &scan, const EncodingDecision &encoding, InferResult &r) {
    r.encoding = encoding.name;
    r.validUtf8 = encoding.utf8;
    r.confidence = encoding.confidence;
    r.encodingEvidence = encoding.evidence;
    r.byteOrderMark = scan.byteOrderMark;
    r.crlfPairs = scan.crlfPairs;
    r.crOnly = scan.crOnly;
    r.lfOnly = scan.lfOnly;
    r.longestRecord = scan.longestRecord;
}

/* Every line of the file, read with the layout decided and counted
 * against the columns; progress for the second half of the work. */
static detail::TypeFinding CountTypes(const detail::Findings &f, LineRun run, const ByteScan &scan,
                                      const InferOptions &options) {
    run.header = f.names.headerLines, run.footer = f.pages.layout.footer,
    run.perPage = f.pages.layout.perPage;
    detail::TypeCount count(f.pages, f.columns, f.names, f.keys);
    options.lines(run, [&](const ModuleLine &line) {
        count.Add(line);
        if (options.progress && scan.lineEnds != 0 && line.number % 4096 == 0)
            options.progress(scan.size / 2 + std::min<uint64_t>(line.number, scan.lineEnds) *
                                                 (scan.size / 2) / scan.lineEnds,
                             scan.size);
    });
    return count.Conclude();
}

InferResult InferFile(const std::string &path, const InferOptions &options) {
    if (!options.lines)
        throw InferError("no line runner: the inference reads lines through the filter module");
    /* The bytes and the encoding. */
    std::function<void(uint64_t, uint64_t)> scanned;
    if (options.progress) scanned = [&](uint64_t done, uint64_t size) { options.progress(done / 2, size); };
    ByteScan scan = ScanBytes(path, options.sampleLines, options.sampleBytes, scanned);
    EncodingDecision encoding = DecideEncoding(scan, options.encoding);
    InferResult result;
    AssembleEncoding(scan, encoding, result);

    /* The sample's lines as the module reads them, and every decision on
     * them. */
    SampleFile sample(path, scan.sampleEnd, scan.size);
    LineRun run;
    run.path = sample.path();
    run.encoding = encoding.name;
    Sample kept = KeepSample(run, options);
    if (!encoding.utf8) result.invalidLine = FirstLinePastAscii(kept);
    detail::Findings findings = detail::FindAll(kept, options);
    findings.keys = detail::FindKeys(findings.pages, findings.columns, findings.names);
    detail::AssembleLayout(findings, result);

    /* Every line of the file, and the conclusions from the counts. */
    run.path = path;
    findings.types = CountTypes(findings, run, scan, options);
    findings.formula = detail::FindFormula(findings.pages, findings.keys, findings.types);
    detail::AssembleTypes(findings, result);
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
