/*
 * format_test_support.h - what the format file tests share: the state
 * that ParseColumnFormatLine reads and writes for a line (as the loader
 * holds it), the text collected in a formula buffer, repeated text, and
 * readable names for the cases of a table.
 */
#ifndef TESTS_LAYOUT_FORMAT_FORMAT_TEST_SUPPORT_H
#define TESTS_LAYOUT_FORMAT_FORMAT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "hostapi/platform.h"
#include "layout/format_file.h"
#include "support/module_state_access.h"
#include "support/test_files.h"

namespace formattest {

/* One file's parse state: the keyword flags, the definition under
 * construction and the formula buffers. */
struct LineParse {
    uint32_t seen = 0;
    ColumnDef def{};
    MemHandle formulaText = 0;
    MemHandle compiled = 0;
    uint16_t formulaLength = 0;

    /* The page-layout keywords store into a load's result, which starts
     * from the job's values; the tests see them in the ImportJob, where
     * installing a load puts them. */
    Status Parse(const char *line) {
        FormatLoadResult result{};
        result.charset = nativeCharset != nullptr ? nativeCharset : CharsetGetNative();
        result.page = {importJob.headerLines, importJob.footerLines, importJob.linesPerPage};
        Status status =
            ParseColumnFormatLine(line, &seen, &def, &formulaText, &formulaLength, &compiled, &result);
        formatFaultPosition = result.faultPosition;
        importJob.headerLines = result.page.headerLines;
        importJob.footerLines = result.page.footerLines;
        importJob.linesPerPage = result.page.linesPerPage;
        return status;
    }
    /* Starts the next line as the loader does: a fresh definition and the
     * line flags cleared (the file flags stay). */
    void NextLine() {
        ReleaseDelimiter();
        def = ColumnDef{};
        seen &= ~static_cast<uint32_t>(KW_LINE_MASK);
    }
    void ReleaseDelimiter() {
        if (def.delimiter) MemFreeBlock(def.delimiter);
        def.delimiter = nullptr;
    }
    /* Frees what the parse handed out: delimiter, formula text, compiled
     * formula. */
    void Release() {
        ReleaseDelimiter();
        if (formulaText) MemFreeHandle(formulaText);
        if (compiled) MemFreeHandle(compiled);
        formulaText = compiled = 0;
    }
};

/* The first length bytes of a formula text buffer. */
inline std::string FormulaText(MemHandle text, uint16_t length) {
    const char *base = static_cast<const char *>(MemLock(text));
    std::string s(base, length);
    MemUnlock(text);
    return s;
}

inline std::string Repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

/* A case's label with every character but letters and digits made "_",
 * as a test name. */
template <class Case> std::string CaseName(const ::testing::TestParamInfo<Case> &info) {
    std::string name;
    for (const char *p = info.param.label; *p; ++p)
        name += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return name;
}

/* A table of format files, each loaded as the settings dialog loads it:
 * a case starts without a layout, tab expansion or page layout and
 * leaves none behind; mark_ is the memory held when it began. */
template <class Case> class FileLoadTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        Reset();
        mark_ = HostMemMark();
    }
    void TearDown() override { Reset(); }
    static void Reset() {
        ReleaseModuleLayout();
        importJob.flags = 0;
        importJob.headerLines = importJob.footerLines = importJob.linesPerPage = 0;
    }
    Status Load(const std::string &content) {
        std::string path = dir_.write("layout.col", content);
        FileHandle file = 0;
        EXPECT_EQ(FileOpen(path.c_str(), &file), 0);
        Status status = LoadAndInstall(file);
        FileClose(file);
        return status;
    }
    testsupport::TempDir dir_;
    uint64_t mark_ = 0;
};

} // namespace formattest

#endif
