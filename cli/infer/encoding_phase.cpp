/*
 * encoding_phase.cpp - the byte pass and the encoding decision.
 */
#include "infer/encoding_phase.h"

#include <unicode/ucsdet.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "infer/text_scan.h"

namespace infer {

namespace {

// The limit is tested before a record is added, so the sample can pass it by one record.
constexpr size_t kDetectorSample = 256 * 1024;
/* Below this confidence the detector's guess yields to what the bytes show. */
constexpr int kLowConfidence = 50;

bool IsWide(const std::string &name) { return name.rfind("UTF-16", 0) == 0 || name.rfind("UTF-32", 0) == 0; }

/* Counts one record (the bytes up to a line end) for the sample. */
struct SampleCut {
    // Only records with visible text count in lines; end is the offset just past the sample's last
    // byte and means something only once done is set.
    uint64_t lines = 0, end = 0;
    bool done = false;
    bool visible = false; /* the current record has text */
};

} // namespace

// Reads the file once in 1 MiB buffers. The current record, its length and afterCr live outside
// the read loop, so a record or a CR LF pair split between two buffers counts the same as a whole
// one.
ByteScan ScanBytes(const std::string &path, uint64_t sampleLines, uint64_t sampleBytes,
                   const std::function<void(uint64_t, uint64_t)> &progress) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    in.seekg(0, std::ios::end);
    ByteScan scan;
    scan.size = (uint64_t)in.tellg();
    in.seekg(0, std::ios::beg);
    Utf8Check utf8;
    SampleCut cut;
    std::vector<char> buffer(1 << 20);
    std::string record; /* the current record while it may go to the detector */
    bool recordHigh = false;
    uint64_t offset = 0, recordLength = 0;
    bool afterCr = false;
    while (in) {
        in.read(buffer.data(), (std::streamsize)buffer.size());
        size_t got = (size_t)in.gcount();
        if (got == 0) break;
        if (offset == 0 && got >= 3 && std::equal(buffer.data(), buffer.data() + 3, "\xEF\xBB\xBF"))
            scan.byteOrderMark = true;
        if (offset == 0 && got >= 2 && (uint8_t)buffer[0] == 0xFF && (uint8_t)buffer[1] == 0xFE)
            scan.utf16Mark = "UTF-16LE";
        if (offset == 0 && got >= 2 && (uint8_t)buffer[0] == 0xFE && (uint8_t)buffer[1] == 0xFF)
            scan.utf16Mark = "UTF-16BE";
        utf8.Feed(buffer.data(), got);
        for (size_t i = 0; i < got; ++i) {
            uint8_t b = (uint8_t)buffer[i];
            uint64_t at = offset + i;
            if (b == 0) {
                ++scan.zeroBytes;
                // The parity is that of the offset in the file, not in the buffer: "A" in UTF-16LE
                // is 41 00, with its zero at an odd offset. DecideEncoding tells the byte order
                // from these two counts.
                ++(at % 2 == 0 ? scan.zeroEven : scan.zeroOdd);
            }
            if (b >= 0x80 && b <= 0x9F) ++scan.controlBytes;
            bool end = b == '\n' || b == '\r' || b == 0x1A;
            // The CR was already counted as a lone one when it was read, so its LF moves it to the
            // pairs: "a\r\nb\r" ends with one pair and one lone CR.
            if (b == '\n' && afterCr) {
                ++scan.crlfPairs, --scan.crOnly;
            } else if (b == '\n') {
                ++scan.lfOnly;
            } else if (b == '\r') {
                ++scan.crOnly;
            }
            afterCr = b == '\r';
            if (!end) {
                ++recordLength;
                recordHigh = recordHigh || b >= 0x80;
                // Only the first 4096 bytes of a record are kept, which bounds memory in a file
                // without line ends; recordLength counts on, so longestRecord is exact.
                if (record.size() < 4096) record.push_back((char)b);
                cut.visible = cut.visible || (b > 0x20 && b != 0x7F);
                continue;
            }
            ++scan.lineEnds;
            scan.longestRecord = std::max(scan.longestRecord, recordLength);
            // Records of ASCII alone stay out, as they would fill the sample without telling one
            // single-byte encoding from another.
            if (recordHigh && scan.detectorSample.size() < kDetectorSample)
                scan.detectorSample += record + "\n";
            record.clear();
            recordHigh = false;
            recordLength = 0;
            if (cut.done) {
                /* A CR LF pair stays whole in the sample. */
                if (b == '\n' && cut.end == at) cut.end = at + 1;
                continue;
            }
            // Blank records add nothing, nor does the empty one between a CR and its LF. With
            // sampleLines 2, "a\n\nb\n" is cut at offset 5, after b's line end.
            cut.lines += cut.visible;
            cut.visible = false;
            // The cut falls only at a record's end, so the sample can be longer than sampleBytes.
            if (cut.lines >= sampleLines || at + 1 >= sampleBytes) cut.done = true, cut.end = at + 1;
        }
        offset += got;
        if (progress) progress(offset, scan.size);
    }
    // The loop stops at the end of the file and on a read error alike; only bad() tells them
    // apart.
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    // A last record without a line end never reached the closing steps in the loop, so its length
    // and its text are taken here.
    scan.longestRecord = std::max(scan.longestRecord, recordLength);
    if (recordHigh && scan.detectorSample.size() < kDetectorSample) scan.detectorSample += record + "\n";
    scan.validUtf8 = utf8.complete();
    scan.sampleEnd = cut.done ? cut.end : offset;
    return scan;
}

// Gives the first name in ICU's list, which runs from the highest confidence down, that the zero
// bytes do not rule out; an empty name with confidence 0 when there is none.
std::string DetectCharset(const std::string &sample, bool zeroBytes, int *confidence) {
    *confidence = 0;
    if (sample.empty()) return "";
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector *detector = ucsdet_open(&status);
    if (U_FAILURE(status)) throw std::runtime_error("cannot open the charset detector");
    // ICU does not copy the text, so sample must outlive the detector. A failure here stays in
    // status, which makes the next ICU calls do nothing and the loop below end at once.
    ucsdet_setText(detector, sample.data(), (int32_t)sample.size(), &status);
    int32_t count = 0;
    const UCharsetMatch **matches = ucsdet_detectAll(detector, &count, &status);
    std::string name;
    for (int32_t k = 0; U_SUCCESS(status) && matches != nullptr && k < count; ++k) {
        const char *n = ucsdet_getName(matches[k], &status);
        if (U_FAILURE(status) || n == nullptr) break;
        /* Wide encodings put zero bytes in any Latin text. */
        if (!zeroBytes && IsWide(n)) continue;
        name = n;
        *confidence = ucsdet_getConfidence(matches[k], &status);
        break;
    }
    // The matches belong to the detector and go with it, so name has to be a copy by now.
    ucsdet_close(detector);
    return name;
}

// The order is the rule: a given name wins over the bytes, then valid UTF-8, then a UTF-16 mark,
// then the pattern of zero bytes, and only then the detector's guess.
EncodingDecision DecideEncoding(const ByteScan &scan, const std::string &given) {
    EncodingDecision d;
    if (!given.empty()) {
        d.name = given;
        d.utf8 = given == "UTF-8" || given == "utf-8" || given == "UTF8" || given == "utf8";
        d.evidence = "given with --encoding";
        return d;
    }
    if (scan.validUtf8) {
        d.evidence = scan.byteOrderMark ? "valid UTF-8, with a byte order mark" : "valid UTF-8";
        return d;
    }
    d.utf8 = false;
    // The bytes FF and FE never occur in UTF-8, so a file with such a mark does get past the check
    // above.
    if (!scan.utf16Mark.empty()) {
        d.name = scan.utf16Mark;
        d.evidence = "its byte order mark";
        return d;
    }
    int confidence = 0;
    std::string guess = DetectCharset(scan.detectorSample, scan.zeroBytes != 0, &confidence);
    /* Zero bytes at every other place are UTF-16's, whatever a weak guess says. */
    uint64_t zeros = std::max(scan.zeroEven, scan.zeroOdd);
    // At least a quarter of all bytes are zeros on one side, and the other side has less than an
    // eighth as many. With 1000 bytes, 480 odd and 10 even zeros pass (1920 >= 1000, 80 < 480);
    // 300 and 50 do not (400 >= 300).
    bool wideZeros =
        scan.size >= 2 && zeros * 4 >= scan.size && std::min(scan.zeroEven, scan.zeroOdd) * 8 < zeros;
    if (wideZeros && (confidence < kLowConfidence || !IsWide(guess))) {
        d.name = scan.zeroOdd > scan.zeroEven ? "UTF-16LE" : "UTF-16BE";
        d.confidence = confidence;
        d.evidence = "zero bytes at every other place";
        return d;
    }
    // A guess of UTF-8 counts as no answer, since the whole file has already failed that check.
    if (guess.empty() || guess == "UTF-8") {
        /* Every byte is a character in ISO-8859-1; bytes 0x80 to 0x9F are
         * letters and signs only in windows-1252. */
        d.name = scan.controlBytes != 0 ? "windows-1252" : "ISO-8859-1";
        d.confidence = 0;
        d.evidence =
            "the charset detector could not tell; not UTF-8, and " +
            std::string(scan.controlBytes != 0 ? "bytes 0x80 to 0x9F are there, so windows-1252 assumed"
                                               : "no byte 0x80 to 0x9F, so ISO-8859-1 assumed");
        return d;
    }
    /* A weak guess of a multi-byte or non-Latin encoding yields to what the
     * bytes show: without bytes 0x80 to 0x9F every byte past ASCII is a
     * letter or sign of ISO-8859-1. */
    bool latin = guess.rfind("ISO-8859-1", 0) == 0 || guess.rfind("windows-125", 0) == 0;
    // Bytes 0x80 to 0x9F would be control codes in ISO-8859-1, so where they occur even a weak
    // guess is kept. Without them, a guess of Big5 at 30 becomes ISO-8859-1, while one at 50
    // stands.
    if (confidence < kLowConfidence && !latin && scan.controlBytes == 0) {
        d.name = "ISO-8859-1";
        d.confidence = confidence;
        d.evidence = "not UTF-8, no byte 0x80 to 0x9F: ISO-8859-1 reads every byte; the charset detector's " +
                     guess + " was a weak guess (" + std::to_string(confidence) + "%)";
        return d;
    }
    d.name = guess;
    d.confidence = confidence;
    d.evidence = "ICU charset detector, confidence " + std::to_string(confidence) + "%";
    if (confidence < kLowConfidence) d.evidence += ", low: check the letters past ASCII with check --data";
    return d;
}

} // namespace infer
