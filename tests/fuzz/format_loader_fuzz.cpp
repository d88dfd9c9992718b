/*
 * format_loader_fuzz.cpp - libFuzzer target: LoadColumnFormatFile over
 * arbitrary file contents.
 *
 * Each input is written to a scratch file and loaded. Whatever the bytes,
 * the load must end with either a layout whose count matches its list
 * and whose names and delimiters have the lengths recorded, or a failure
 * that leaves the layout empty; and no block may be left held once the
 * layout is released.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "support/module_state_access.h"
#include "hostapi/platform.h"
#include "layout/format_file.h"

namespace {

std::string gPath;

void RemoveScratch() {
    if (!gPath.empty()) unlink(gPath.c_str());
}

const std::string &ScratchPath() {
    if (gPath.empty()) {
        const char *tmp = getenv("TMPDIR");
        gPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/format-fuzz-" + std::to_string(getpid()) + ".col";
        atexit(RemoveScratch);
    }
    return gPath;
}

void Check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "format loader fuzz: %s\n", what);
        abort();
    }
}

size_t Length(const char *p) {
    size_t n = 0;
    while (p[n]) ++n;
    return n;
}

void CheckLayout() {
    uint32_t n = 0;
    const ColumnDef *prev = nullptr;
    for (const ColumnDef *d = columnLayout.head; d; d = d->next, ++n) {
        Check(d->prev == prev, "broken back link");
        Check(d->kind >= COLUMN_RANGE && d->kind <= COLUMN_UNTIL, "bad kind");
        Check(d->dataType >= DT_TEXT && d->dataType <= DT_AUTO, "bad type");
        Check((d->name == nullptr) == (d->nameLength == 0), "name and length");
        if (d->name) Check(Length(d->name) == d->nameLength, "name length");
        if (d->kind == COLUMN_UNTIL) {
            Check(d->delimiter != nullptr, "until without delimiter");
            Check(Length(d->delimiter) <= d->delimiterLength, "delimiter length");
        } else {
            Check(d->delimiter == nullptr, "delimiter on a position column");
        }
        // START with END gives width = end - start + 1; START with WIDTH
        // gives end = start + width - 1: both in 16-bit arithmetic, so
        // WIDTH 0 makes end one less than start (an empty field).
        if (d->kind == COLUMN_RANGE)
            Check(d->width == static_cast<uint16_t>(d->end - d->start + 1) &&
                      (d->start <= d->end || d->width == 0),
                  "range positions");
        prev = d;
    }
    Check(n == columnLayout.count, "count does not match the list");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &path = ScratchPath();
    FILE *f = fopen(path.c_str(), "wb");
    Check(f != nullptr, "cannot write the scratch file");
    if (size) fwrite(data, 1, size, f);
    fclose(f);

    uint64_t mark = HostMemMark();
    FileHandle file = 0;
    Check(FileOpen(path.c_str(), &file) == 0, "cannot open the scratch file");
    Status status = LoadAndInstall(file);
    FileClose(file);

    Check(Length(formatLoadDiagnostics.lineText) < FORMAT_DIAG_TEXT_SIZE, "diagnostics text too long");
    if (status == 0) {
        Check(columnLayout.count > 0, "success without columns");
        CheckLayout();
    } else {
        Check(columnLayout.head == nullptr && columnLayout.count == 0, "failure left a layout");
        Check(importJob.formula == 0, "failure left a formula");
    }
    ReleaseModuleLayout();
    importJob.flags = 0;
    importJob.headerLines = importJob.footerLines = importJob.linesPerPage = 0;
    Check(HostMemHeldSince(mark, nullptr, nullptr) == 0, "blocks left held");
    return 0;
}
