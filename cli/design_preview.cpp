/*
 * design_preview.cpp - the designer's views of a data file: the line
 * index, the excerpt runs of the module over the lines in view and the
 * background run that maps the file's pages.
 */
#include "design_preview.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>

#include "format_check.h"
#include "host_session.h"
#include "hostapi/dialogs.h"
#include "hostapi/store.h"
#include "infer/text_scan.h"
#include "item_format.h"
#include "line_fates.h"
#include "preview.h"

extern char **environ;

namespace cli {
namespace {

using nlohmann::json;

void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) throw CommandError("cannot write the scratch file " + path);
}

/* The text one code point a position; controls as their pictures (U+2400
 * on), so that the grid's columns stay true and a form feed shows. */
std::string GridText(const std::vector<uint32_t> &chars) {
    std::string out;
    for (uint32_t c : chars) infer::AppendUtf8(out, c < 0x20 ? 0x2400 + c : c == 0x7F ? 0x2421 : c);
    return out;
}

/* A span; a context value's source line counted in the file. */
json SpanJson(const PreviewSpan &f) {
    json span = {{"field", f.column}, {"first", f.first}, {"last", f.last}};
    span["stored"] = (f.flags & TABULAR_FIELD_STORED) != 0;
    span["skipped"] = (f.flags & TABULAR_FIELD_SKIPPED) != 0;
    span["missingDelimiter"] = (f.flags & TABULAR_FIELD_MISSING_DELIMITER) != 0;
    span["context"] = (f.flags & TABULAR_FIELD_CONTEXT) != 0;
    if (f.flags & TABULAR_FIELD_STORED) span["type"] = ItemTypeName(f.itemType);
    if (f.flags & TABULAR_FIELD_CONTEXT) span["sourceLine"] = f.sourceLine;
    return span;
}


/* The preview request for lines [from, last] of a file (or of an excerpt
 * of it that starts at file line firstLine). */
PreviewRequest Request(const PreviewSettings &settings, const std::string &data, uint64_t firstLine,
                       uint64_t from, uint64_t last, bool wholeFile) {
    PreviewRequest request;
    request.data = data;
    request.settings = settings.settings;
    request.conventions = settings.conventions;
    request.firstLine = (uint32_t)firstLine;
    request.from = (uint32_t)from;
    request.lines = (uint32_t)(last - from + 1);
    request.wholeFile = wholeFile;
    return request;
}

/* A page header or blank line comes as read, its tabs as they are; the
 * grid shows it with them expanded as the data lines are. */
std::vector<uint32_t> GridChars(const PreviewLine &line, bool expandTabs) {
    if (!expandTabs || !line.spans.empty() ||
        std::find(line.chars.begin(), line.chars.end(), (uint32_t)'\t') == line.chars.end())
        return line.chars;
    std::string text;
    for (uint32_t c : line.chars) infer::AppendUtf8(text, c);
    return infer::Positions(text, true);
}

json LineJson(const PreviewLine &l, bool expandTabs, const std::vector<PageMapEntry> *map) {
    json record = {{"line", l.number}, {"fate", FateLabel(l.fate)}, {"text", GridText(GridChars(l, expandTabs))}};
    if (map != nullptr && l.number <= map->size()) {
        record["page"] = (*map)[l.number - 1].page;
        record["pageLine"] = (*map)[l.number - 1].pageLine;
    } else if (map == nullptr) {
        record["page"] = l.page;
        record["pageLine"] = l.pageLine;
    }
    if (l.cut) record["cut"] = true;
    json spans = json::array();
    for (const PreviewSpan &s : l.spans) spans.push_back(SpanJson(s));
    record["spans"] = spans;
    return record;
}

json DocumentJson(const PreviewLine &l) {
    json items = json::array();
    for (const PreviewValue &v : l.values) {
        /* check shows a text quoted; the page gets the text itself. */
        std::string value = v.text;
        if (v.type == ITEM_TEXT && value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        items.push_back({{"name", v.name}, {"type", ItemTypeName(v.type)}, {"value", value}});
    }
    return {{"line", l.number}, {"items", items}};
}

constexpr uint64_t kNoStart = UINT64_MAX;

/* What a full run writes into the page map. */
void MapLine(std::vector<PageMapEntry> &map, const PreviewLine &l) {
    if (l.number == 0) return;
    if (map.size() < l.number) map.resize(l.number);
    PageMapEntry &e = map[l.number - 1];
    /* A line a record goes on over is no place to start reading. */
    e.offset = l.fate == TABULAR_LINE_CONTINUATION ? kNoStart : l.fileOffset;
    e.page = l.page;
    e.pageLine = l.pageLine;
    if (l.fate == TABULAR_LINE_GROUP_HEADING)
        for (const PreviewSpan &f : l.spans)
            if ((f.flags & TABULAR_FIELD_CONTEXT) && f.column >= 1 && f.column <= 64)
                e.headings |= uint64_t(1) << (f.column - 1);
}

/* A warning about the scratch copy of the layout names the layout. */
std::string Shown(std::string warning, const std::string &path) {
    for (size_t at = warning.find(path); at != std::string::npos; at = warning.find(path, at))
        warning.replace(at, path.size(), "the layout");
    return warning;
}

bool HasSource(const DesignLayout &layout, DesignField::Source source) {
    return std::any_of(layout.fields.begin(), layout.fields.end(),
                       [source](const DesignField &f) { return f.source == source; });
}

bool ExpandsTabs(const DesignLayout &layout) {
    return std::any_of(layout.fields.begin(), layout.fields.end(), [](const DesignField &f) { return !f.until; });
}

} // namespace

/* ---- DataFile ------------------------------------------------------- */

DataFile::DataFile(const std::string &path) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw CommandError(path + ": " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd_);
        throw CommandError(path + ": not a regular file");
    }
    size_ = (uint64_t)st.st_size;
}

DataFile::~DataFile() { close(fd_); }

std::string DataFile::Read(uint64_t from, uint64_t to) const {
    std::string bytes(to > from ? to - from : 0, '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pread(fd_, bytes.data() + done, bytes.size() - done, (off_t)(from + done));
        if (n <= 0) throw CommandError("cannot read the data file: " + std::string(std::strerror(errno)));
        done += (size_t)n;
    }
    return bytes;
}

/* ---- The page map ---------------------------------------------------- */

void WritePageMap(const std::string &path, const std::vector<PageMapEntry> &map) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    uint64_t count = map.size();
    out.write(reinterpret_cast<const char *>(&count), sizeof count);
    out.write(reinterpret_cast<const char *>(map.data()), (std::streamsize)(map.size() * sizeof(PageMapEntry)));
    out.close();
    if (!out) throw CommandError("cannot write the page map " + path);
}

std::vector<PageMapEntry> ReadPageMap(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    uint64_t count = 0;
    std::vector<PageMapEntry> map;
    if (!in.read(reinterpret_cast<char *>(&count), sizeof count) || count > (uint64_t(1) << 32)) return map;
    map.resize(count);
    if (!in.read(reinterpret_cast<char *>(map.data()), (std::streamsize)(count * sizeof(PageMapEntry))))
        map.clear();
    return map;
}

int RunPageMap(const PreviewSettings &settings, const std::string &layoutPath, const std::string &out) {
    FilterModule module;
    FormatReport layout = CheckFormatFile(layoutPath, module);
    if (layout.status != 0) throw CommandError(layout.Describe(), layout.status);
    std::vector<PageMapEntry> map;
    PreviewRequest request = Request(settings, settings.data, 1, 1, UINT32_MAX, true);
    request.valuesFor = 0;
    RunPreview(request, layout, [&map](const PreviewLine &l) { MapLine(map, l); });
    WritePageMap(out + ".part", map);
    if (std::rename((out + ".part").c_str(), out.c_str()) != 0)
        throw CommandError("cannot write the page map " + out);
    return 0;
}

/* ---- PreviewEngine ---------------------------------------------------- */

PreviewEngine::PreviewEngine(const PreviewSettings &settings) : settings_(settings), file_(settings.data) {}

PreviewEngine::~PreviewEngine() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (mapChild_ > 0) {
        kill(mapChild_, SIGTERM);
        waitpid(mapChild_, nullptr, 0);
    }
}

void PreviewEngine::SetLayout(const DesignLayout &layout, const FormatReport &loaded) {
    std::lock_guard<std::mutex> lock(mutex_);
    layout_ = layout;
    loaded_ = loaded;
    keywords_ = LayoutKeywords(layout);
    ReapMapRun(false);
    if (NeedsMapRun()) StartMapRun();
}

/* A new page map is needed when the one there is (or is being made) is of
 * another page layout, or of other group headings. */
bool PreviewEngine::NeedsMapRun() const {
    auto serves = [this](const DesignLayout &of, const std::string &keywords) {
        return of.headerLines == layout_.headerLines && of.footerLines == layout_.footerLines &&
               of.linesPerPage == layout_.linesPerPage &&
               (!HasSource(layout_, DesignField::kHeading) || keywords == keywords_);
    };
    if (mapChild_ > 0 && serves(runningLayout_, runningKeywords_)) return false;
    return mapFailed_ || mapKeywords_.empty() || !serves(mapLayout_, mapKeywords_);
}

/* Starts the full run of the current layout in a process of its own
 * (this program in its page map mode), ending one still running. */
void PreviewEngine::StartMapRun() {
    if (mapChild_ > 0) {
        kill(mapChild_, SIGTERM);
        waitpid(mapChild_, nullptr, 0);
        mapChild_ = -1;
    }
    std::string layoutPath = settings_.scratch + "/map.col", out = settings_.scratch + "/page-map";
    WriteFile(layoutPath, keywords_);
    std::vector<std::string> args = {"tabimport", "design", settings_.data, "--page-map", out,
                                     "--format",  layoutPath, "--settings", settings_.settings};
    const ConventionOptions &c = settings_.conventions;
    const std::pair<const char *, const std::string *> options[] = {
        {"--encoding", &c.encoding},           {"--date-order", &c.dateOrder}, {"--date-separator", &c.dateSeparator},
        {"--time-separator", &c.timeSeparator}, {"--decimal", &c.decimal},      {"--thousands", &c.thousands}};
    for (const auto &o : options)
        if (!o.second->empty()) args.insert(args.end(), {o.first, *o.second});
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (settings_.scratch + "/page-map.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    /* The child must answer SIGINT and SIGTERM, whatever this process blocks. */
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int failed = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    runningKeywords_ = keywords_;
    runningLayout_ = layout_;
    mapFailed_ = failed != 0;
    mapChild_ = failed != 0 ? -1 : pid;
}

/* Takes the page map of a finished run. */
void PreviewEngine::ReapMapRun(bool wait) {
    if (mapChild_ <= 0) return;
    int status = 0;
    pid_t done = waitpid(mapChild_, &status, wait ? 0 : WNOHANG);
    if (done != mapChild_) return;
    mapChild_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        map_ = ReadPageMap(settings_.scratch + "/page-map");
        mapKeywords_ = runningKeywords_;
        mapLayout_ = runningLayout_;
        mapFailed_ = false;
    } else {
        mapFailed_ = true;
    }
    runningKeywords_.clear();
}

FormatReport PreviewEngine::Load(const std::string &path) {
    std::lock_guard<std::mutex> lock(mutex_);
    FilterModule module;
    return CheckFormatFile(path, module);
}

bool PreviewEngine::WaitForPageMap() {
    std::lock_guard<std::mutex> lock(mutex_);
    ReapMapRun(true);
    return !mapFailed_ && !NeedsMapRun();
}

/* The line an excerpt for lines [from, last] starts at, so that the
 * module reads them as a run over the whole file does: the first line of
 * the page from is on, and of the page of the last group heading before
 * it of every heading field. *noHeader: the excerpt starts inside a page
 * without pages (lines per page 0), past its header lines, so its own
 * run must skip none. */
uint64_t PreviewEngine::ExcerptStart(uint64_t from, uint64_t last, bool *noHeader) {
    *noHeader = false;
    bool pagesKnown = !map_.empty() && map_.size() >= last && mapLayout_.headerLines == layout_.headerLines &&
                      mapLayout_.footerLines == layout_.footerLines &&
                      mapLayout_.linesPerPage == layout_.linesPerPage;
    bool headings = HasSource(layout_, DesignField::kHeading);
    if (!pagesKnown || (headings && mapKeywords_ != keywords_)) return 1;
    auto pageStart = [&](uint64_t line) { return line - map_[line - 1].pageLine + 1; };
    /* Inside one endless page, past its header lines, nothing before a
     * line changes how it is read, except the page header fields. */
    auto startAt = [&](uint64_t line, bool *plain) {
        const PageMapEntry &e = map_[line - 1];
        *plain = layout_.linesPerPage == 0 && e.pageLine > layout_.headerLines &&
                 map_[last - 1].page == e.page && !HasSource(layout_, DesignField::kPageHeader);
        return *plain ? line : pageStart(line);
    };
    uint64_t start = startAt(from, noHeader);
    /* A record that goes on over lines: read from the file's start. */
    auto usable = [&](uint64_t line) {
        if (map_[line - 1].offset != kNoStart) return line;
        *noHeader = false;
        return uint64_t(1);
    };
    if (!headings) return usable(start);
    for (size_t k = 0; k < layout_.fields.size() && k < 64; ++k) {
        if (layout_.fields[k].source != DesignField::kHeading) continue;
        uint64_t line = from;
        while (line > 1 && !(map_[line - 2].headings & (uint64_t(1) << k))) --line;
        if (line == 1) continue; /* no heading of it before: none to carry */
        bool plain = false;
        uint64_t at = startAt(line - 1, &plain);
        if (at < start) start = at, *noHeader = plain;
    }
    return usable(start);
}

ViewResult PreviewEngine::View(uint64_t from, uint64_t count) {
    auto began = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    ReapMapRun(false);
    uint64_t last = std::min<uint64_t>(from + count - 1, settings_.lines);
    bool noHeader = false;
    uint64_t start = ExcerptStart(from, last, &noHeader);
    bool pagesKnown = !map_.empty() && map_.size() >= last && mapLayout_.headerLines == layout_.headerLines &&
                      mapLayout_.footerLines == layout_.footerLines &&
                      mapLayout_.linesPerPage == layout_.linesPerPage;
    std::string dataPath = settings_.data;
    if (start != 1) {
        dataPath = settings_.scratch + "/excerpt.txt";
        /* The excerpt's bytes, from where the module read those lines. */
        uint64_t next = last;
        while (next < map_.size() && map_[next].offset == kNoStart) ++next;
        /* The documents in view wait for their group's footer, which may
         * be anywhere below: the run reads on until it comes. */
        if (HasSource(layout_, DesignField::kFooter)) next = map_.size();
        WriteFile(dataPath, file_.Read(map_[start - 1].offset, next < map_.size() ? map_[next].offset : file_.size()));
    }
    /* The run's layout: the loaded one, without header lines when the
     * excerpt starts past them in a file without pages. */
    DesignLayout runLayout = layout_;
    if (noHeader) runLayout.headerLines = 0;
    FormatReport runReport = loaded_;
    runReport.path = settings_.scratch + "/view.col";
    runReport.headerLines = (uint16_t)runLayout.headerLines;
    WriteFile(runReport.path, LayoutKeywords(runLayout));

    json lines = json::array(), documents = json::array();
    std::map<std::string, uint64_t> counts;
    bool expandTabs = ExpandsTabs(layout_);
    const std::vector<PageMapEntry> *map = pagesKnown ? &map_ : nullptr;
    PreviewResult run;
    if (last >= from)
        run = RunPreview(Request(settings_, dataPath, start, from, last, false), runReport,
                         [&](const PreviewLine &l) {
                             ++counts[FateLabel(l.fate)];
                             lines.push_back(LineJson(l, expandTabs, start == 1 ? nullptr : map));
                             /* The record type a line was cut with: that of its typed fields. */
                             for (const PreviewSpan &s : l.spans)
                                 if (s.column >= 1 && s.column <= loaded_.columns.size() &&
                                     loaded_.columns[s.column - 1].recordType != 0) {
                                     lines.back()["recordType"] = loaded_.columns[s.column - 1].recordType;
                                     break;
                                 }
                             if (!l.values.empty()) documents.push_back(DocumentJson(l));
                         });
    json warnings = json::array();
    for (const std::string &w : run.warnings) warnings.push_back(Shown(w, runReport.path));
    ViewResult result;
    result.record = {{"from", from},
                     {"total", settings_.lines},
                     {"excerptStart", start},
                     {"pagesKnown", pagesKnown},
                     {"lines", lines},
                     {"documents", documents},
                     {"counts", counts},
                     {"warnings", warnings}};
    result.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    result.record["milliseconds"] = result.milliseconds;
    return result;
}

} // namespace cli
