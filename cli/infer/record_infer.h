/*
 * record_infer.h - infer's evidence for reports whose records are not one
 * line each. Records of several lines: the data lines come in a strict
 * cycle of two to four shapes (the character classes at each position),
 * each cycle starting with the same one, over nearly all of the sample;
 * proposed as LINESPERRECORD with each line's own columns (RECORDLINE).
 * Record types: the lines begin with a short code at position 1 (H, D,
 * T or 01, 02), and the lines of each code share a shape that differs
 * from the other codes'; proposed as one RECORDWHEN block a code, with
 * that type's own columns and a form name. Records whose further lines,
 * of a varying number, all start with a blank where first lines never
 * do: CONTINUATION 1 ' ', with the first two lines' columns. Where the
 * evidence is not
 * clear nothing is proposed and a note says what was seen.
 */
#ifndef CLI_INFER_RECORD_INFER_H
#define CLI_INFER_RECORD_INFER_H

#include <functional>
#include <string>
#include <vector>

#include "infer/infer_layout.h"

namespace infer {

/* What the data lines show of records that are not one line each; the
 * fields are the InferResult's of the same names. */
struct RecordFinding {
    uint16_t linesPerRecord = 0;
    bool continuation = false;
    std::vector<InferColumn> recordColumns;
    std::vector<InferRecordType> recordTypes;
    std::vector<std::string> recordNotes;
    std::vector<std::string> notes; /* what was seen where nothing is proposed */
};

/* Decides on the data lines of the sample (page lines and headings taken
 * out, in file order; blank lines as empty texts): linesPerRecord or
 * continuation and recordColumns, or recordTypes, or a note. */
RecordFinding FindRecords(const std::vector<std::string> &data);

/* Whether the result proposes any of them; then the columns written are its. */
inline bool ProposesRecords(const InferResult &r) {
    return r.linesPerRecord > 1 || r.continuation || !r.recordTypes.empty();
}

/* The columns the format file defines: the records' when proposed. */
inline size_t WrittenColumns(const InferResult &r) {
    if (!ProposesRecords(r)) return r.columns.size();
    size_t count = r.recordColumns.size();
    for (const InferRecordType &t : r.recordTypes) count += t.columns.size();
    return count;
}

/* The format file lines of the proposal, the columns written by `line`. */
std::string WriteRecords(const InferResult &r, const std::function<std::string(const InferColumn &)> &line);

} // namespace infer

#endif
