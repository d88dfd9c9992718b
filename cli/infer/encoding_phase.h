/*
 * encoding_phase.h - the first phase of the inference: one pass over the
 * file's bytes for what they prove (valid UTF-8, a byte order mark, zero
 * bytes), the line ends they hold, and the sample the later phases decide
 * on; then the encoding, from --encoding, from that proof, or from ICU's
 * charset detector with its confidence.
 */
#ifndef CLI_INFER_ENCODING_PHASE_H
#define CLI_INFER_ENCODING_PHASE_H

#include <cstdint>
#include <functional>
#include <string>

namespace infer {

struct ByteScan {
    uint64_t size = 0;
    bool validUtf8 = true;
    bool byteOrderMark = false; /* UTF-8's */
    std::string utf16Mark;      /* "UTF-16LE" or "UTF-16BE" for their mark */
    uint64_t zeroBytes = 0, zeroEven = 0, zeroOdd = 0;
    uint64_t controlBytes = 0; /* 0x80 to 0x9F: no ISO-8859-1 text */
    uint64_t crlfPairs = 0, crOnly = 0, lfOnly = 0;
    uint64_t longestRecord = 0; /* bytes between line ends */
    uint64_t lineEnds = 0;      /* for progress only */
    std::string detectorSample; /* records with bytes past ASCII */
    uint64_t sampleEnd = 0;     /* the sample: the bytes before this offset, whole lines */
};

/* Reads the file once; the sample ends after the line that makes
 * sampleLines lines with text, or sampleBytes bytes. Throws
 * std::runtime_error when the file cannot be read. */
ByteScan ScanBytes(const std::string &path, uint64_t sampleLines, uint64_t sampleBytes,
                   const std::function<void(uint64_t, uint64_t)> &progress);

struct EncodingDecision {
    std::string name = "UTF-8";
    bool utf8 = true;
    int confidence = 100;
    std::string evidence; /* what decided it, for the layout's comment */
};

/* The encoding: `given` (--encoding) when not empty; else what the bytes
 * prove; else the charset detector's guess, unless the bytes rule it out
 * (UTF-16 or UTF-32 without zero bytes). */
EncodingDecision DecideEncoding(const ByteScan &scan, const std::string &given);

/* What ICU's charset detector takes the text to be ("" when it cannot
 * tell), skipping the wide encodings when the text has no zero byte. */
std::string DetectCharset(const std::string &sample, bool zeroBytes, int *confidence);

} // namespace infer

#endif
