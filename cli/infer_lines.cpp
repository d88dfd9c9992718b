/*
 * infer_lines.cpp - the module's lines for the inference. The import runs
 * for real, as check --data runs it, with a format file that sets only the
 * page layout and one skipped column that takes the whole line (UNTIL '',
 * so that tabs stay as they are); the trace hook passes each line on.
 */
#include "infer_lines.h"

#include <fstream>

#include "host/hcore.h"
#include "host_session.h"
#include "import_command.h"
#include "preview.h"

namespace cli {

namespace {

struct Forward {
    const infer::LineSink *sink;
    std::string text; /* the line with a page break read back as '\f' */
};

infer::LineFate FateOf(uint32_t fate) {
    switch (fate) {
        case TABULAR_LINE_PAGE_HEADER: return infer::LineFate::Header;
        case TABULAR_LINE_PAGE_FOOTER: return infer::LineFate::Footer;
        case TABULAR_LINE_BLANK: return infer::LineFate::Blank;
        default: return infer::LineFate::Data;
    }
}

void OnLine(void *context, const TabularLineTrace *trace) {
    auto *forward = static_cast<Forward *>(context);
    std::string &text = forward->text;
    text.assign(trace->text, trace->textLength);
    for (size_t at = text.find((char)PAGE_BREAK_BYTE_1); at != std::string::npos;
         at = text.find((char)PAGE_BREAK_BYTE_1, at)) {
        if (at + 1 < text.size() && (uint8_t)text[at + 1] == PAGE_BREAK_BYTE_2)
            text.replace(at, 2, "\f");
        else
            ++at;
    }
    infer::ModuleLine line;
    line.number = trace->lineNumber;
    line.fate = FateOf(trace->fate);
    line.pageLine = trace->pageLine;
    line.cut = (trace->flags & TABULAR_TRACE_CUT) != 0;
    line.longLine = (trace->flags & TABULAR_TRACE_LONG) != 0;
    line.text = text;
    (*forward->sink)(line);
}

void RunModule(const infer::LineRun &run, const infer::LineSink &sink) {
    ScratchDir scratch;
    std::string layout = scratch.layout();
    {
        std::ofstream out(layout);
        out << "HEADERLINE " << run.header << " FOOTERLINE " << run.footer << " LINESPERPAGE " << run.perPage
            << "\n(line): UNTIL ''\n";
        if (!out) throw CommandError("cannot write " + layout);
    }
    Forward forward{&sink, {}};
    ImportOptions options;
    /* A database that is never made (the run works on an empty one in
     * memory) and settings that start from their defaults. */
    options.database = scratch.path() + "/lines.db";
    options.settings = scratch.settings();
    options.format = layout;
    options.conventions.encoding = run.encoding;
    options.onMissingDelimiter = "continue";
    options.longLines = "whole"; /* long lines whole, as the import reads them with --long-lines whole */
    options.quiet = true;
    options.preview = true;
    options.files = {run.path};
    options.observer = &OnLine;
    options.observerContext = &forward;
    RunImportCommand(options);
}

} // namespace

infer::LineRunner ModuleLineRunner() { return &RunModule; }

} // namespace cli
