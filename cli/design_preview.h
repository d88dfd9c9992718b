/*
 * design_preview.h - what the designer shows of a data file under a
 * layout, computed by the module: the file's lines as the import counts
 * them (an index of where each starts, so that any range can be read
 * without reading the file whole), and for a range of lines their fates,
 * field spans, the documents they make with their typed values and the
 * warnings, by a real run of the module that saves nothing.
 *
 * A run over the lines in view reads an excerpt of the file: from the
 * first line of the page the range starts on (and of the page of the last
 * group heading before it), as a full run of the same page layout found
 * them. That full run (the page map) is made by a process of its own in
 * the background; until it is there, the excerpt starts at line 1.
 */
#ifndef CLI_DESIGN_PREVIEW_H
#define CLI_DESIGN_PREVIEW_H

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "design_layout.h"
#include "import_command.h"

namespace cli {

/* The data file, read a run of bytes at a time. */
class DataFile {
public:
    explicit DataFile(const std::string &path);
    ~DataFile();
    DataFile(const DataFile &) = delete;
    DataFile &operator=(const DataFile &) = delete;
    uint64_t size() const { return size_; }
    std::string Read(uint64_t from, uint64_t to) const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

/* For each line of a full run: where it starts in the file, its page and
 * line within it, and the group heading columns it gave a value to (bit
 * k: column k + 1). */
struct PageMapEntry {
    uint64_t offset = 0;
    uint32_t page = 0, pageLine = 0;
    uint64_t headings = 0;
};

/* Where a full run's page map is written and read. */
void WritePageMap(const std::string &path, const std::vector<PageMapEntry> &map);
std::vector<PageMapEntry> ReadPageMap(const std::string &path);

struct PreviewSettings {
    std::string data;     /* FILE */
    uint64_t lines = 0;   /* its lines, as the import counts them */
    std::string settings; /* --settings: the file the import would read (the runs read a copy) */
    std::string scratch;  /* the private temporary folder */
    ConventionOptions conventions;
};

/* One run's result for a range of lines, as the API's JSON record. */
struct ViewResult {
    nlohmann::json record;
    double milliseconds = 0;
};

class PreviewEngine {
public:
    explicit PreviewEngine(const PreviewSettings &settings);
    ~PreviewEngine();
    PreviewEngine(const PreviewEngine &) = delete;
    PreviewEngine &operator=(const PreviewEngine &) = delete;

    uint64_t lines() const { return settings_.lines; }

    /* The layout the next views use; starts the page map run it needs.
     * The layout must have loaded (CheckFormatFile) from keywords. */
    void SetLayout(const DesignLayout &layout, const FormatReport &loaded);

    /* Has the module's loader load a format file (one module use at a time). */
    FormatReport Load(const std::string &path);

    /* Lines [from, from + count) with their fates and spans, the documents
     * they make and the warnings. */
    ViewResult View(uint64_t from, uint64_t count);

    /* Waits for the page map of the current layout (for benchmarks and
     * tests); false when its run failed. */
    bool WaitForPageMap();

private:
    bool NeedsMapRun() const;
    void StartMapRun();
    void ReapMapRun(bool wait);
    uint64_t ExcerptStart(uint64_t from, uint64_t last, bool *noHeader);

    PreviewSettings settings_;
    DataFile file_;
    std::mutex mutex_; /* one module run at a time; guards what follows */
    DesignLayout layout_;
    FormatReport loaded_;
    std::string keywords_;
    /* The page map: of which layout, and the one being made. */
    std::string mapKeywords_, runningKeywords_;
    DesignLayout mapLayout_, runningLayout_;
    std::vector<PageMapEntry> map_;
    pid_t mapChild_ = -1;
    bool mapFailed_ = false;
};

/* The hidden mode of `tabimport design`: the full run that writes a page map. */
int RunPageMap(const PreviewSettings &settings, const std::string &layoutPath, const std::string &out);

} // namespace cli

#endif
