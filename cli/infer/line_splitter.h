/*
 * line_splitter.h - cuts a byte stream into lines the way the import
 * reads them: LF, CR and 0x1A each end a line (so CR LF ends two, the
 * second one empty), a zero byte right after LF or CR goes with it, a line
 * longer than the import reads whole is one line all the same (the import
 * reads past its rest), and one of exactly that length leaves its line end
 * to an empty line of its own. The record's bytes are kept up to a cap.
 */
#ifndef CLI_INFER_LINE_SPLITTER_H
#define CLI_INFER_LINE_SPLITTER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "tabfilter.h"

namespace infer {

/* The longest line the import reads whole, in bytes. */
constexpr uint32_t kImportLineMax = TABULAR_LINE_MAX;

/* One record: the bytes up to a line end, and the import lines it makes. */
struct Record {
    std::string text;       /* the record's bytes (at most the cap) */
    uint64_t length = 0;    /* its full length in bytes */
    uint64_t firstLine = 0; /* the import's number of its first line */
    uint32_t pieces = 1;    /* import lines it makes */
    uint8_t ending = 0;     /* the byte that ended it: '\n', '\r', 0x1A, or 0 at the end */
};

/* How a UTF-8 or single-byte stream is stepped through, character by
 * character, when a long line is cut: the import never splits one. */
enum class Stepping { SingleByte, Utf8 };

class LineSplitter {
public:
    LineSplitter(size_t recordCap, Stepping stepping) : cap_(recordCap), stepping_(stepping) {}

    /* Feeds bytes; calls sink(const Record &) for every record complete. */
    template <class Sink> void Feed(const char *data, size_t size, Sink &&sink) {
        for (size_t i = 0; i < size; ++i) {
            uint8_t b = (uint8_t)data[i];
            if (afterEnd_) {
                afterEnd_ = false;
                if (b == 0) continue; /* consumed with the line end */
            }
            /* More bytes follow: an empty line held back is a line. */
            if (pendingEmpty_) Deliver(sink, pending_);
            if (b == '\n' || b == '\r' || b == 0x1A) {
                /* A line of exactly the longest length leaves no room for
                 * its line end: that ends an empty line of its own. */
                bool emptyPiece = pieceBytes_ == kImportLineMax;
                current_.ending = b;
                afterEnd_ = b != 0x1A;
                Finish(sink);
                if (emptyPiece) {
                    current_.ending = b;
                    Finish(sink);
                }
                continue;
            }
            Append(b);
        }
    }

    /* Ends the stream: a last record without a line end is delivered; an
     * empty last line is not a line (the import's reader takes it for the
     * end of the file). */
    template <class Sink> void End(Sink &&sink) {
        pendingEmpty_ = false;
        if (current_.length == 0) return;
        current_.ending = 0;
        Finish(sink);
        pendingEmpty_ = false;
    }

    uint64_t lines() const { return nextLine_ - 1; }

private:
    template <class Sink> void Deliver(Sink &&sink, const Record &record) {
        pendingEmpty_ = false;
        sink(record);
        nextLine_ = record.firstLine + record.pieces;
    }

    template <class Sink> void Finish(Sink &&sink) {
        current_.firstLine = recordFirst_;
        current_.pieces = pieces_;
        if (current_.length == 0 && pieces_ == 1) {
            /* Held back until a byte follows. */
            pending_ = current_;
            pendingEmpty_ = true;
        } else {
            sink(static_cast<const Record &>(current_));
            nextLine_ = recordFirst_ + pieces_;
        }
        recordFirst_ += pieces_;
        current_.text.clear();
        current_.length = 0;
        pieces_ = 1;
        pieceBytes_ = 0;
        charLeft_ = 0;
    }

    void Append(uint8_t b);

    size_t cap_;
    Stepping stepping_;
    Record current_;
    Record pending_; /* an empty line, delivered once a byte follows */
    bool pendingEmpty_ = false;
    uint64_t recordFirst_ = 1;
    uint64_t nextLine_ = 1;
    uint32_t pieces_ = 1;
    uint32_t pieceBytes_ = 0; /* bytes of whole characters in the current piece */
    bool afterEnd_ = false;
    uint32_t charLeft_ = 0; /* continuation bytes still expected */
};

} // namespace infer

#endif
