/*
 * line_splitter.cpp - the byte step of LineSplitter: whole characters
 * go into the current piece of the line; one that does not fit starts
 * the next piece, as the import's reader does.
 */
#include "infer/line_splitter.h"

namespace infer {

namespace {

uint32_t Utf8Size(uint8_t lead) {
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    return 1;
}

} // namespace

void LineSplitter::Append(uint8_t b) {
    bool continuation = stepping_ == Stepping::Utf8 && charLeft_ > 0 && (b & 0xC0) == 0x80;
    if (continuation) {
        --charLeft_;
    } else {
        uint32_t size = stepping_ == Stepping::Utf8 ? Utf8Size(b) : 1;
        charLeft_ = size - 1;
        if (pieceBytes_ + size > kImportLineMax) {
            ++pieces_;
            pieceBytes_ = 0;
        }
        pieceBytes_ += size;
    }
    ++current_.length;
    if (current_.text.size() < cap_) current_.text.push_back((char)b);
}

} // namespace infer
