/*
 * module_lines.h - the lines of a file as the filter module reads them.
 * The inference counts lines and pages with the module's own rules: the
 * program runs the module's import over the file with a page layout (and
 * nothing else to store), and hands each line's number, fate and text to
 * the inference. Nothing here knows how lines end or pages turn.
 */
#ifndef CLI_INFER_MODULE_LINES_H
#define CLI_INFER_MODULE_LINES_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace infer {

/* One run: the file, its encoding and the page layout to count with. */
struct LineRun {
    std::string path;
    std::string encoding; /* as --encoding takes it */
    uint16_t header = 0, footer = 0, perPage = 0;
};

enum class LineFate { Header, Footer, Blank, Data };

/* A line as the run read it. */
struct ModuleLine {
    uint64_t number = 0; /* as the module counts lines */
    LineFate fate = LineFate::Data;
    uint32_t pageLine = 0; /* its line within its page */
    bool cut = false;      /* longer than a record may be: its rest skipped */
    bool longLine = false; /* longer than the reader's longest, read whole */
    std::string_view text; /* UTF-8, a form feed as '\f'; valid for the call */
};

using LineSink = std::function<void(const ModuleLine &)>;

/* Runs the module over run.path, calling sink for every line in order;
 * throws std::runtime_error when the run fails. */
using LineRunner = std::function<void(const LineRun &run, const LineSink &sink)>;

} // namespace infer

#endif
