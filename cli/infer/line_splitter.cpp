/*
 * line_splitter.cpp - the byte step of LineSplitter: the bytes of whole
 * characters are counted up to the longest line the import reads whole,
 * which tells a line of exactly that length, whose line end the reader
 * leaves to the next line.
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
        /* Past the longest, the line is cut: no count matters any more. */
        pieceBytes_ = pieceBytes_ + size > kImportLineMax ? kImportLineMax + 1 : pieceBytes_ + size;
    }
    ++current_.length;
    if (current_.text.size() < cap_) current_.text.push_back((char)b);
}

} // namespace infer
