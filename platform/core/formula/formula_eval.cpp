/*
 * formula_eval.cpp - the stack machine that runs compiled formulas, with
 * the operators and the @functions of the language.
 *
 * Values are homogeneous lists (text, number or time); a single value is
 * a list of one. A fault of the data (a type mismatch, a division by
 * zero, a text that is not a number) gives an error value, which every
 * operator passes on and which never selects a document.
 */
#include "formula_eval.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include "formula_functions.h"
#include "host/hcore.h"
#include "hostapi/calendar.h"

namespace formula {

namespace {

// Shared by every Evaluator in the process, hence atomic. Zero means no day is fixed, and Today()
// then asks the clock.
std::atomic<uint32_t> gFixedToday{0};

// Hundredths of a second in one day: 24 * 3600 * 100. A time of day is counted in this unit, so it
// runs from 0 to 8639999.
constexpr uint32_t kDayHundredths = 8640000;

const char *const kMismatch = "type mismatch";
const char *const kTooLarge = "value too large";

// Only space and tab count as blanks. A line break does not, so @Trim keeps it as an ordinary
// character.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

/* Byte offset of the character after the first count characters of s. */
size_t CharOffset(std::string_view s, double count) {
    // Written as a negated test so that NaN lands here too, along with zero and negative counts.
    if (!(count > 0)) return 0;
    size_t i = 0;
    double seen = 0;
    while (i < s.size() && seen < count) {
        // Steps over one lead byte and then its UTF-8 continuation bytes (10xxxxxx), so the offset
        // never splits a well-formed character. A fractional count rounds up: 2.5 passes three
        // characters. A count beyond the end stops at s.size(), which is still a legal argument
        // for substr.
        ++i;
        while (i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80) ++i;
        seen += 1;
    }
    return i;
}

// Counts the bytes that are not UTF-8 continuation bytes, which is one per character: a two-byte
// letter adds 1, not 2.
uint32_t CharCount(std::string_view s) {
    uint32_t n = 0;
    for (char c : s)
        if ((uint8_t(c) & 0xC0) != 0x80) ++n;
    return n;
}

// A number list is true as soon as one element is nonzero, so 0 : 3 is true and 0 : 0 is false.
// Only the number member is read, so callers check for Kind::Number first.
bool Truthy(const Value &v) {
    for (const Element &e : v.elements)
        if (e.number != 0) return true;
    return false;
}

// Orders by day first and by time of day second. A missing part maps to -1 and sorts before every
// real one, so a bare date comes before the same date at midnight, whose time of day is 0.
int CompareTimes(TimeValue a, TimeValue b) {
    auto key = [](uint32_t part) { return part == TIME_NONE ? -1LL : (long long)part; };
    if (key(a.day) != key(b.day)) return key(a.day) < key(b.day) ? -1 : 1;
    if (key(a.tod) != key(b.tod)) return key(a.tod) < key(b.tod) ? -1 : 1;
    return 0;
}

} // namespace

// Takes effect for all evaluators at their next @Today. Passing 0 goes back to the clock.
void Evaluator::SetToday(uint32_t julianDay) { gFixedToday = julianDay; }

/* The interpreter of one run over an Evaluator's buffers. */
struct Machine {
    // Owns the stack, temporaries, scratch values and loaded code. They outlive the Machine, so
    // their memory is used again from run to run.
    Evaluator &ev;
    ItemAccess &items;
    // Number of live values: the next push goes to Slot(sp) and the top is Slot(sp - 1). Popping
    // only lowers sp and leaves the old Value in its slot, so each push has to reset or overwrite
    // the slot it takes.
    uint32_t sp = 0;

    // No bounds check here. Load sizes stack_ from the maxStack that VerifyCode reports for the
    // block.
    Value &Slot(uint32_t i) { return ev.stack_[i]; }

    /* ---- Building values ---------------------------------------- */

    static void SetError(Value &out, const char *why, uint16_t column) {
        // Reset comes first because it prepares the value for its new kind; the error fields are
        // filled in afterwards.
        out.Reset(Kind::Error);
        out.error = ERR_FORMULA_EVAL;
        out.errorText = why;
        out.errorColumn = column;
    }
    static void SetNumber(Value &out, double n) {
        out.Reset(Kind::Number);
        Element e;
        e.number = n;
        out.elements.push_back(e);
    }
    static bool AddNumber(Value &out, double n) {
        // At the element limit the value is left as it was and false is returned. Callers whose
        // operands already respect the limit ignore the result, since they add no more elements
        // than the longer operand has.
        if (out.Count() >= kMaxElements) return false;
        Element e;
        e.number = n;
        out.elements.push_back(e);
        return true;
    }
    static bool AddTime(Value &out, TimeValue t) {
        if (out.Count() >= kMaxElements) return false;
        Element e;
        e.time = t;
        out.elements.push_back(e);
        return true;
    }
    /* Appends a text element copied into out's own buffer. */
    static bool AddText(Value &out, std::string_view s) {
        // Checks both limits before changing anything, so a refused append leaves out as it was.
        if (out.Count() >= kMaxElements || out.buffer.size() + s.size() > kMaxValueBytes) return false;
        Element e;
        // Elements keep an offset rather than a pointer, because the buffer may move when a later
        // append makes it grow.
        e.offset = uint32_t(out.buffer.size());
        e.length = uint32_t(s.size());
        out.buffer.append(s);
        out.elements.push_back(e);
        return true;
    }
    /* Appends a text element that stays where it is (code or item). */
    static bool AddExternal(Value &out, std::string_view s) {
        if (out.Count() >= kMaxElements) return false;
        Element e;
        // Only the address is stored, so the bytes must outlive the value or be copied by
        // Materialize. For the same reason nothing is counted against kMaxValueBytes here.
        e.external = s.data();
        e.length = uint32_t(s.size());
        out.elements.push_back(e);
        return true;
    }
    /* Every value holds at least one element; an emptied text list is
     * the empty text. */
    static void Normalize(Value &out) {
        if (out.elements.empty()) {
            out.kind = Kind::Text;
            out.elements.push_back(Element{});
        }
    }
    /* Copies every external text into the value's own buffer, so that it
     * survives changes of the document. */
    static bool Materialize(Value &v) {
        if (v.kind != Kind::Text) return true;
        for (Element &e : v.elements) {
            if (e.external == nullptr) continue;
            // On failure some elements may already be copied and others not. The callers replace
            // the whole value with an error, so the half-done state is never used.
            if (v.buffer.size() + e.length > kMaxValueBytes) return false;
            // The view has to be taken before external is cleared below, because it is the last
            // record of where the text lies.
            std::string_view s(e.external, e.length);
            e.offset = uint32_t(v.buffer.size());
            e.external = nullptr;
            v.buffer.append(s);
        }
        return true;
    }

    /* ---- Reading items ------------------------------------------ */

    Status PushItem(std::string_view name, uint16_t column) {
        // The slot is claimed before the lookup. When the host reports a fault, Execute ends the
        // run, so the half-filled slot is never read.
        Value &out = Slot(sp++);
        uint16_t type = 0;
        const void *bytes = nullptr;
        uint32_t length = 0;
        Status s = items.Find(name, &type, &bytes, &length);
        // A missing item is no fault: it reads as the empty text, a list with one empty element.
        // Any other nonzero status goes back to the caller and ends the run.
        if (s == ERR_ITEM_NOT_FOUND) {
            out.Reset(Kind::Text);
            out.elements.push_back(Element{});
            return 0;
        }
        if (s != 0) return s;
        DecodeItem(out, type, static_cast<const uint8_t *>(bytes), length, column);
        return 0;
    }

    // Turns the stored bytes of an item into a value. Numbers and times are copied, while texts
    // stay in the item and are only pointed at. Damaged or oversized bytes give an error value
    // instead of a status, so the formula goes on and can test for it with @IsError.
    static void DecodeItem(Value &out, uint16_t type, const uint8_t *p, uint32_t length, uint16_t column) {
        switch (type) {
            case ITEM_TEXT:
                out.Reset(Kind::Text);
                if (length > kMaxValueBytes) return SetError(out, kTooLarge, column);
                AddExternal(out, std::string_view(reinterpret_cast<const char *>(p), length));
                return;
            case ITEM_NUMBER:
            case ITEM_TIME: {
                // Each entry takes 8 bytes: one double, or a 4-byte day followed by a 4-byte time
                // of day. Limiting the count here is what lets the loop ignore the results of
                // AddNumber and AddTime.
                if (length == 0 || length % 8 != 0 || length / 8 > kMaxElements)
                    return SetError(out, "item value is damaged", column);
                out.Reset(type == ITEM_NUMBER ? Kind::Number : Kind::Time);
                for (uint32_t i = 0; i < length; i += 8) {
                    if (type == ITEM_NUMBER)
                        AddNumber(out, GetF64(p + i));
                    else
                        AddTime(out, TimeValue{Get32(p + i), Get32(p + i + 4)});
                }
                return;
            }
            case kItemTextList: {
                out.Reset(Kind::Text);
                if (length < 2) return SetError(out, "item value is damaged", column);
                // Layout: a 2-byte count, then for each text a 2-byte length and its bytes. The
                // list "ab" : "c" takes 2 + (2 + 2) + (2 + 1) = 9 bytes.
                uint32_t count = Get16(p);
                uint32_t at = 2;
                for (uint32_t i = 0; i < count; ++i) {
                    // The length field must lie inside the item before it is read, and so must the
                    // text it announces. Both checks are repeated for each entry because the count
                    // comes from the stored data.
                    if (at + 2 > length) return SetError(out, "item value is damaged", column);
                    uint32_t n = Get16(p + at);
                    at += 2;
                    if (at + n > length) return SetError(out, "item value is damaged", column);
                    if (!AddExternal(out, std::string_view(reinterpret_cast<const char *>(p + at), n)))
                        return SetError(out, kTooLarge, column);
                    at += n;
                }
                // A stored count of 0 leaves no elements, which would break At(): it computes
                // Count() - 1.
                Normalize(out);
                return;
            }
            default: return SetError(out, "item has a type that formulas cannot read", column);
        }
    }

    /* ---- Operators ---------------------------------------------- */

    /* Pairs list elements: the shorter list repeats its last element. */
    static uint32_t PairCount(const Value &a, const Value &b) { return std::max(a.Count(), b.Count()); }
    // With a of three elements and b of two, the pairs are (0,0), (1,1) and (2,1). Needs a list
    // with at least one element, otherwise Count() - 1 wraps around.
    static uint32_t At(const Value &v, uint32_t i) { return std::min(i, v.Count() - 1); }

    // Picks the rule by the kinds of both operands: text + text joins pairwise, number with number
    // calculates, and anything involving a time goes to TimeArithmetic. Other mixes are a type
    // mismatch. One bad pair turns the entire result into an error. The result is built in out,
    // which must not be one of the operands.
    void Arithmetic(Value &out, const Value &a, const Value &b, uint8_t op, uint16_t column) {
        uint32_t n = PairCount(a, b);
        // "a" : "b" + "x" gives "ax" : "bx", because the shorter list repeats its last element.
        if (a.kind == Kind::Text && b.kind == Kind::Text && op == BIN_ADD) {
            out.Reset(Kind::Text);
            for (uint32_t i = 0; i < n; ++i) {
                std::string_view x = a.Text(At(a, i)), y = b.Text(At(b, i));
                // The joined size is checked before either half is appended, so the pair goes in
                // whole or not at all.
                if (out.Count() >= kMaxElements || out.buffer.size() + x.size() + y.size() > kMaxValueBytes)
                    return SetError(out, kTooLarge, column);
                Element e;
                e.offset = uint32_t(out.buffer.size());
                e.length = uint32_t(x.size() + y.size());
                out.buffer.append(x);
                out.buffer.append(y);
                out.elements.push_back(e);
            }
            return;
        }
        if (a.kind == Kind::Number && b.kind == Kind::Number) {
            out.Reset(Kind::Number);
            for (uint32_t i = 0; i < n; ++i) {
                double x = a.elements[At(a, i)].number, y = b.elements[At(b, i)].number, r = 0;
                switch (op) {
                    case BIN_ADD: r = x + y; break;
                    case BIN_SUB: r = x - y; break;
                    case BIN_MUL: r = x * y; break;
                    default:
                        // Tested before dividing so that the message names the cause; the check
                        // below would only report a number out of range.
                        if (y == 0) return SetError(out, "division by zero", column);
                        r = x / y;
                }
                // Overflow to infinity and NaN both stop here, so arithmetic never passes them on
                // to later operators.
                if (!std::isfinite(r)) return SetError(out, "number out of range", column);
                AddNumber(out, r);
            }
            return;
        }
        if (a.kind == Kind::Time || b.kind == Kind::Time) return TimeArithmetic(out, a, b, op, column);
        SetError(out, kMismatch, column);
    }

    /* time + seconds, seconds + time, time - seconds, time - time. */
    void TimeArithmetic(Value &out, const Value &a, const Value &b, uint8_t op, uint16_t column) {
        uint32_t n = PairCount(a, b);
        // Only four combinations are legal: the difference of two times, and the three forms of
        // shifting a time by seconds. number - time, time + time, and products or quotients with a
        // time are refused before any pair is looked at.
        bool differenceOfTimes = a.kind == Kind::Time && b.kind == Kind::Time && op == BIN_SUB;
        bool shift = (op == BIN_ADD && ((a.kind == Kind::Time && b.kind == Kind::Number) ||
                                        (a.kind == Kind::Number && b.kind == Kind::Time))) ||
                     (op == BIN_SUB && a.kind == Kind::Time && b.kind == Kind::Number);
        if (!differenceOfTimes && !shift) return SetError(out, kMismatch, column);
        out.Reset(differenceOfTimes ? Kind::Number : Kind::Time);
        for (uint32_t i = 0; i < n; ++i) {
            const Element &x = a.elements[At(a, i)], &y = b.elements[At(b, i)];
            if (differenceOfTimes) {
                // A bare time of day has no place on the calendar, so neither a difference nor a
                // shift can be worked out from it.
                if (x.time.day == TIME_NONE || y.time.day == TIME_NONE)
                    return SetError(out, "time has no date", column);
                // Both times become hundredths since day 0, with a missing time of day counted as
                // midnight. 13:00 minus 12:00 on the same day is 360000 hundredths, which gives
                // 3600 seconds.
                double hx = double(x.time.day) * kDayHundredths + (x.time.tod == TIME_NONE ? 0 : x.time.tod);
                double hy = double(y.time.day) * kDayHundredths + (y.time.tod == TIME_NONE ? 0 : y.time.tod);
                AddNumber(out, (hx - hy) / 100.0);
                continue;
            }
            // Addition accepts the time on either side, so the operands are sorted out here. For
            // subtraction the time is on the left, as the shift test above made sure.
            TimeValue t = a.kind == Kind::Time ? x.time : y.time;
            double seconds = a.kind == Kind::Time ? y.number : x.number;
            if (op == BIN_SUB) seconds = -seconds;
            if (t.day == TIME_NONE) return SetError(out, "time has no date", column);
            // The shift is rounded to whole hundredths, the finest step a TimeValue can hold.
            double total = double(t.day) * kDayHundredths + (t.tod == TIME_NONE ? 0 : t.tod) +
                           std::round(seconds * 100.0);
            // The negated form also refuses NaN, and infinities fail the range. The upper bound
            // keeps the day number below 4.0e9, so that it fits the uint32_t it is cast to.
            if (!(total >= 0 && total < 4.0e9 * kDayHundredths))
                return SetError(out, "time out of range", column);
            auto hundredths = uint64_t(total);
            TimeValue r{uint32_t(hundredths / kDayHundredths), uint32_t(hundredths % kDayHundredths)};
            // A bare date moved by whole days stays a bare date: adding 86400 seconds gives the
            // next day, still without a time. Adding 3600 gives the same day with a time of day of
            // 360000.
            if (t.tod == TIME_NONE && r.tod == 0) r.tod = TIME_NONE;
            AddTime(out, r);
        }
    }

    /* Compares one pair: <0, 0, >0. */
    static int ComparePair(const Value &a, uint32_t i, const Value &b, uint32_t j) {
        // Reads both elements according to a's kind, so the caller must have checked that the
        // kinds agree.
        switch (a.kind) {
            case Kind::Number: {
                double x = a.elements[i].number, y = b.elements[j].number;
                return x < y ? -1 : x > y ? 1 : 0;
            }
            case Kind::Time: return CompareTimes(a.elements[i].time, b.elements[j].time);
            default: {
                // Texts compare byte by byte: case matters and no language rules apply, so "Z"
                // sorts before "a".
                int c = a.Text(i).compare(b.Text(j));
                return c < 0 ? -1 : c > 0 ? 1 : 0;
            }
        }
    }

    static bool Holds(uint8_t op, int c) {
        switch (op) {
            case BIN_EQ: return c == 0;
            case BIN_LT: return c < 0;
            case BIN_GT: return c > 0;
            case BIN_LE: return c <= 0;
            default: return c >= 0;
        }
    }

    /* True when any pair of elements satisfies the comparison; != is the
     * negation of =, so "x != a : b" means x is none of them. */
    void Comparison(Value &out, const Value &a, const Value &b, uint8_t op, uint16_t column) {
        if (a.kind != b.kind) return SetError(out, kMismatch, column);
        // Widened to 64 bits before multiplying so that the product cannot wrap. The limit bounds
        // the work of the nested loop below.
        if (uint64_t(a.Count()) * b.Count() > kMaxPairs) return SetError(out, kTooLarge, column);
        // != runs the = test and the outcome is flipped at the end. For "a" != "a" : "b" the pair
        // ("a", "a") is found, so the result is 0. Testing != pair by pair would have given 1,
        // because "a" differs from "b".
        uint8_t test = op == BIN_NE ? uint8_t(BIN_EQ) : op;
        bool found = false;
        for (uint32_t i = 0; i < a.Count() && !found; ++i)
            for (uint32_t j = 0; j < b.Count() && !found; ++j) found = Holds(test, ComparePair(a, i, b, j));
        SetNumber(out, (op == BIN_NE ? !found : found) ? 1 : 0);
    }

    // Builds the list of a's elements followed by b's. Both sides must have the same kind, as a
    // value holds only one.
    void Concatenate(Value &out, const Value &a, const Value &b, uint16_t column) {
        if (a.kind != b.kind) return SetError(out, kMismatch, column);
        out.Reset(a.kind);
        for (const Value *part : {&a, &b}) {
            for (uint32_t i = 0; i < part->Count(); ++i) {
                bool ok;
                if (part->kind == Kind::Text) {
                    // An external text can go on pointing at the code or the item. A text in the
                    // operand's own buffer has to be copied, because that buffer is reused once
                    // the operand is popped.
                    const Element &e = part->elements[i];
                    ok =
                        e.external != nullptr ? AddExternal(out, part->Text(i)) : AddText(out, part->Text(i));
                } else {
                    ok = out.Count() < kMaxElements;
                    if (ok) out.elements.push_back(part->elements[i]);
                }
                if (!ok) return SetError(out, kTooLarge, column);
            }
        }
    }

    // Replaces the two top values by one result, with the left operand in the lower slot. The
    // result is built in scratch_ because the operators still read a and b while writing it. The
    // range tests on op depend on the numeric order of the BIN_ constants: arithmetic up to
    // BIN_DIV, then comparisons up to BIN_GE.
    void Binary(uint8_t op, uint16_t column) {
        Value &a = Slot(sp - 2);
        Value &b = Slot(sp - 1);
        Value &out = ev.scratch_;
        // An error operand becomes the result unchanged, so its first message and column survive.
        // If both are errors, the left one wins.
        if (a.kind == Kind::Error)
            out = a;
        else if (b.kind == Kind::Error)
            out = b;
        else if (op <= BIN_DIV)
            Arithmetic(out, a, b, op, column);
        else if (op <= BIN_GE)
            Comparison(out, a, b, op, column);
        else if (op == BIN_AND || op == BIN_OR) {
            // Both sides were computed before this instruction, so an error or a text on the right
            // counts even when the left side already decides the answer.
            if (a.kind != Kind::Number || b.kind != Kind::Number)
                SetError(out, kMismatch, column);
            else
                SetNumber(out, (op == BIN_AND ? Truthy(a) && Truthy(b) : Truthy(a) || Truthy(b)) ? 1 : 0);
        } else
            Concatenate(out, a, b, column);
        // Swapping avoids a copy and hands a's old storage to scratch_ for the next operation.
        std::swap(out, a);
        --sp;
    }

    // Works in place on the top value, so sp does not change. An error passes through untouched.
    void Unary(uint8_t op, uint16_t column) {
        Value &a = Slot(sp - 1);
        if (a.kind == Kind::Error) return;
        if (a.kind != Kind::Number) return SetError(a, kMismatch, column);
        // The argument is evaluated before SetNumber resets a. A list gives a single number: ! (0
        // : 3) is 0, since one element is nonzero.
        if (op == UN_NOT) return SetNumber(a, Truthy(a) ? 0 : 1);
        // Negation works on each element. Any other operator leaves the numbers as they are.
        if (op == UN_NEG)
            for (Element &e : a.elements) e.number = -e.number;
    }

    /* ---- Statements --------------------------------------------- */

    /* Writes the popped value as an item. An error value is not written:
     * it ends the run and becomes the formula's value (*stop). */
    Status WriteField(std::string_view name, uint16_t column, bool *stop) {
        // Popped first, so every way out leaves the stack balanced.
        Value &v = Slot(--sp);
        if (v.kind == Kind::Error) {
            std::swap(ev.result_, v);
            *stop = true;
            return 0;
        }
        uint16_t type = 0;
        if (EncodeValue(v, &type, &ev.encoded_) != 0) {
            SetError(ev.result_, kTooLarge, column);
            *stop = true;
            return 0;
        }
        // The encoded bytes stay in encoded_, which the next write overwrites. A status from the
        // host goes back through Execute and ends the run.
        return items.Write(name, type, ev.encoded_.data(), uint32_t(ev.encoded_.size()));
    }

    Status Execute(EvalResult *result);
    void Call(uint8_t id, uint8_t argc, uint16_t column);
    void CallNumeric(Value &out, uint8_t id, uint32_t base, uint8_t argc, uint16_t column);
    void CallText(Value &out, uint8_t id, uint32_t base, uint16_t column);
    void CallConversion(Value &out, uint8_t id, uint32_t base, uint8_t argc, uint16_t column);
};

// Runs the byte code from offset 0 until OP_END or until something stops it. Faults in the data
// become error values and the run still returns 0; a nonzero status means a host fault or an
// unknown opcode. Operands, pool offsets and stack depth are not checked here, so the block must
// have passed VerifyCode in Load.
Status Machine::Execute(EvalResult *result) {
    const uint8_t *code = ev.view_.code;
    const char *pool = reinterpret_cast<const char *>(ev.view_.pool);
    // Once a SELECT has run, later plain values no longer replace the result, though another
    // SELECT still does.
    bool haveSelect = false;
    Status hostFault = 0;
    Value &value = ev.result_;
    // Code that never stores a value ends with this text kind, which selects no document and
    // reports ITEM_TEXT.
    value.Reset(Kind::Text);
    for (uint32_t at = 0;;) {
        const uint8_t *op = code + at;
        switch (op[0]) {
            case OP_END: goto done;
            case OP_NUM:
                SetNumber(Slot(sp++), GetF64(op + 1));
                // Each case advances by the length of its own instruction: here 1 opcode byte and
                // an 8-byte double. These steps must match what the compiler emits, or the next
                // opcode is read from the middle of an operand.
                at += 9;
                break;
            case OP_TEXT: {
                Value &v = Slot(sp++);
                v.Reset(Kind::Text);
                // The text stays in the constant pool. Operands are a 4-byte pool offset and a
                // 4-byte length.
                AddExternal(v, std::string_view(pool + Get32(op + 1), Get32(op + 5)));
                at += 9;
                break;
            }
            case OP_ITEM:
                // Operands are a 4-byte pool offset and a 2-byte length for the item name, then
                // the 2-byte source column used in error values.
                hostFault = PushItem(std::string_view(pool + Get32(op + 1), Get16(op + 5)), Get16(op + 7));
                if (hostFault != 0) return hostFault;
                at += 9;
                break;
            case OP_AVAIL: {
                // Null outputs ask only whether the item exists, so its bytes are never decoded
                // and an unreadable type still counts as present.
                Status s = items.Find(std::string_view(pool + Get32(op + 1), Get16(op + 5)), nullptr, nullptr,
                                      nullptr);
                if (s != 0 && s != ERR_ITEM_NOT_FOUND) return s;
                bool present = s == 0;
                // op[7] inverts the test. A present item gives 1 when it is 0, and 0 when it is
                // set; a missing item gives the opposite.
                SetNumber(Slot(sp++), present != (op[7] != 0) ? 1 : 0);
                at += 8;
                break;
            }
            case OP_TEMP:
                // Copies rather than swaps, because the temporary may be read again later in the
                // formula.
                Slot(sp++) = ev.temps_[Get16(op + 1)];
                at += 3;
                break;
            case OP_SET_TEMP: {
                Value &v = Slot(--sp);
                // The temporary may be read after a later OP_SET_FIELD has changed the document,
                // so it must not go on pointing into an item.
                if (!Materialize(v)) SetError(v, kTooLarge, 0);
                std::swap(ev.temps_[Get16(op + 1)], v);
                at += 3;
                break;
            }
            case OP_SET_FIELD: {
                bool stop = false;
                Status s =
                    WriteField(std::string_view(pool + Get32(op + 1), Get16(op + 5)), Get16(op + 7), &stop);
                if (s != 0) return s;
                // The error value already sits in result_. Fields written earlier in this run stay
                // written.
                if (stop) goto done;
                at += 9;
                break;
            }
            case OP_SELECT:
            case OP_VALUE: {
                Value &v = Slot(--sp);
                // The value is still popped, keeping the stack balanced, but it is dropped because
                // a SELECT has already set the result.
                if (op[0] == OP_VALUE && haveSelect) {
                    at += 1;
                    break;
                }
                // The result is read after the run, when the item bytes it may point at could have
                // changed.
                if (!Materialize(v)) SetError(v, kTooLarge, 0);
                std::swap(value, v);
                if (op[0] == OP_SELECT) haveSelect = true;
                at += 1;
                break;
            }
            case OP_UNARY:
                Unary(op[1], Get16(op + 2));
                at += 4;
                break;
            case OP_BINARY:
                Binary(op[1], Get16(op + 2));
                at += 4;
                break;
            case OP_CALL:
                Call(op[1], op[2], Get16(op + 3));
                at += 5;
                break;
            default: return ERR_FORMULA_BAD_CODE;
        }
    }
done:
    // Only a number can select a document; a text, a time or an error never does.
    result->selected = value.kind == Kind::Number && Truthy(value);
    switch (value.kind) {
        case Kind::Text: result->type = value.Count() > 1 ? kItemTextList : ITEM_TEXT; break;
        case Kind::Number: result->type = ITEM_NUMBER; break;
        case Kind::Time: result->type = ITEM_TIME; break;
        // An error value has no item type, so 0 is reported for it.
        default: result->type = 0;
    }
    return 0;
}

namespace {

bool AllKind(const Value *args, uint32_t count, Kind kind) {
    for (uint32_t i = 0; i < count; ++i)
        if (args[i].kind != kind) return false;
    return true;
}

// Accepts whole numbers only, so 2024.5 is refused, and NaN fails the first test because it equals
// nothing. The range test must come before the casts, since converting a double that does not fit
// int32_t is undefined. CalendarIsDate then settles the length of the month: 30 February passes
// the ranges but is no date.
bool ValidDate(double y, double m, double d) {
    if (y != std::floor(y) || m != std::floor(m) || d != std::floor(d)) return false;
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
    return CalendarIsDate(int32_t(y), int32_t(m), int32_t(d)) != 0;
}

uint32_t Today() {
    // Read once into a local, so the test and the returned day agree even if SetToday runs at the
    // same moment.
    uint32_t fixed = gFixedToday;
    if (fixed != 0) return fixed;
    return ClockToday();
}

/* Formats a number the shortest way that reads back to the same value. */
void FormatNumber(double n, std::string &out) {
    char buffer[40];
    // Whole numbers go through the integer form, because the shortest form of a double may use an
    // exponent: 100000 would come out as 1e+05. Below 1e15 the cast to long long is exact.
    if (n == std::floor(n) && std::fabs(n) < 1e15) {
        auto r = std::to_chars(buffer, buffer + sizeof buffer, (long long)n);
        out.append(buffer, r.ptr);
        return;
    }
    auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, r.ptr);
}

/* ISO 8601: "2024-03-05", "13:45:10", or both with a blank between. */
void FormatTime(TimeValue t, std::string &out) {
    char buffer[48];
    int n = 0;
    if (t.day != TIME_NONE) {
        int32_t y, m, d;
        CalendarDate(t.day, &y, &m, &d);
        n += std::snprintf(buffer + n, sizeof buffer - n, "%04d-%02d-%02d", int(y), int(m), int(d));
    }
    // A time of day beyond the end of the day is left out, just like a missing one. With neither
    // part present nothing is appended.
    if (t.tod != TIME_NONE && t.tod < kDayHundredths) {
        // 4951025 splits into 49510 seconds and 25 hundredths. The seconds give 13:45:10, and the
        // fraction, written only when it is not zero, adds ".25".
        uint32_t s = t.tod / 100, h = t.tod % 100;
        n += std::snprintf(buffer + n, sizeof buffer - n, "%s%02u:%02u:%02u", n > 0 ? " " : "", s / 3600,
                           (s / 60) % 60, s % 60);
        if (h != 0) n += std::snprintf(buffer + n, sizeof buffer - n, ".%02u", h);
    }
    out.append(buffer, size_t(n));
}

// Compares bytes exactly, including case. An empty part matches every text in all three modes. For
// @Begins, substr shortens itself when text is the shorter one; for @Ends the size test has to
// come first, or the subtraction would wrap.
bool Contains(std::string_view text, std::string_view part, uint8_t id) {
    if (id == FN_BEGINS) return text.substr(0, part.size()) == part;
    if (id == FN_ENDS) return text.size() >= part.size() && text.substr(text.size() - part.size()) == part;
    return text.find(part) != std::string_view::npos;
}

/* Trims blanks at both ends and turns inner runs of blanks into one. */
void TrimInto(std::string_view s, std::string &out) {
    // A run of blanks is only remembered, and one space is written when the next other character
    // arrives. Trailing blanks are therefore never written, and leading ones are dropped because
    // out is still empty, so callers must pass an empty string. "  a  b " becomes "a b".
    bool pending = false;
    for (char c : s) {
        if (IsBlank(c)) {
            pending = true;
            continue;
        }
        if (pending && !out.empty()) out.push_back(' ');
        pending = false;
        out.push_back(c);
    }
}

void ProperCaseInto(std::string_view s, std::string &out) {
    const auto *p = reinterpret_cast<const uint8_t *>(s.data());
    int32_t length = int32_t(s.size());
    bool wordStart = true;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(p, i, length, c);
        if (c < 0) { /* a malformed byte stays as it is */
            out.push_back(char(p[i - 1]));
            wordStart = false;
            continue;
        }
        // Only the first letter of a word gets the title form; letters after it are lowered, so
        // "hELLO" becomes "Hello".
        UChar32 mapped = u_isalpha(c) ? (wordStart ? u_totitle(c) : u_tolower(c)) : c;
        // Digits and apostrophes do not start a new word: "don't" becomes "Don't" and "3RD"
        // becomes "3rd". After any other character that is neither letter nor digit, the next
        // letter is a word start.
        wordStart = !u_isalnum(mapped) && mapped != '\'';
        uint8_t bytes[4];
        int32_t n = 0;
        UBool error = false;
        U8_APPEND(bytes, n, 4, mapped, error);
        if (error) continue;
        out.append(reinterpret_cast<const char *>(bytes), size_t(n));
    }
}

bool CaseMapInto(std::string_view s, uint8_t id, std::string &out) {
    // Opened once per thread and kept, so the case map is not built again for each text. If
    // opening fails it stays null and the next call tries again.
    thread_local UCaseMap *map = nullptr;
    UErrorCode status = U_ZERO_ERROR;
    if (map == nullptr) map = ucasemap_open("", 0, &status);
    if (map == nullptr || U_FAILURE(status)) return false;
    size_t start = out.size();
    // Case mapping can lengthen a text, in UTF-8 to at most three times its bytes: U+0390 takes 2
    // bytes and its uppercase form 6. The 4 extra bytes give an empty input some room as well. Ten
    // input bytes reserve 34.
    out.resize(start + s.size() * 3 + 4);
    status = U_ZERO_ERROR;
    auto fn = id == FN_UPPERCASE ? ucasemap_utf8ToUpper : ucasemap_utf8ToLower;
    int32_t n =
        fn(map, out.data() + start, int32_t(out.size() - start), s.data(), int32_t(s.size()), &status);
    if (U_FAILURE(status) || n < 0) {
        // Takes back the reserved space, so on failure out is exactly what the caller passed in.
        out.resize(start);
        return false;
    }
    // Cuts the reservation down to the bytes ICU really wrote.
    out.resize(start + size_t(n));
    return true;
}

} // namespace

// Replaces the top argc values by one result, which is built in scratch_ and swapped into the
// lowest argument slot. @If, the @Is... tests and @Elements come first because they handle error
// arguments themselves. For the remaining functions the first error argument becomes the result.
void Machine::Call(uint8_t id, uint8_t argc, uint16_t column) {
    uint32_t base = sp - argc;
    Value *args = argc > 0 ? &Slot(base) : nullptr;
    Value &out = ev.scratch_;
    // With no arguments there is no slot to reuse, so the result is pushed, and sp grows by one.
    if (argc == 0) {
        if (id == FN_TODAY) {
            out.Reset(Kind::Time);
            AddTime(out, TimeValue{Today(), TIME_NONE});
        } else {
            SetNumber(out, id == FN_FALSE ? 0 : 1);
        }
        std::swap(out, Slot(sp++));
        return;
    }
    // Arguments are condition, value, condition, value and so on, with a last value for when no
    // condition holds. All are already computed; this only picks one. With five arguments and
    // conditions 0 and 1, i = 2 is the first true one and argument 3 is chosen. An error in a
    // value that is not chosen has no effect.
    if (id == FN_IF) {
        uint32_t chosen = argc - 1;
        for (uint32_t i = 0; i + 1 < argc; i += 2) {
            // A faulty condition ends the search and becomes the result itself, as it cannot say
            // which value to take. Conditions after a true one are not looked at.
            if (args[i].kind == Kind::Error) {
                chosen = i;
                break;
            }
            if (args[i].kind != Kind::Number) {
                SetError(args[i], kMismatch, column);
                chosen = i;
                break;
            }
            if (Truthy(args[i])) {
                chosen = i + 1;
                break;
            }
        }
        std::swap(out, args[chosen]);
    } else if (id == FN_ISNUMBER || id == FN_ISTEXT || id == FN_ISTIME || id == FN_ISERROR) {
        // These tests look only at the kind, so an error argument gives 0 or 1 instead of being
        // passed on. That is how a formula can catch an error.
        Kind want = id == FN_ISNUMBER ? Kind::Number
                    : id == FN_ISTEXT ? Kind::Text
                    : id == FN_ISTIME ? Kind::Time
                                      : Kind::Error;
        SetNumber(out, args[0].kind == want ? 1 : 0);
    } else if (id == FN_ELEMENTS) {
        if (args[0].kind == Kind::Error)
            out = args[0];
        else
            SetNumber(out, args[0].IsEmptyText() ? 0 : args[0].Count());
    } else {
        uint32_t errorAt = argc;
        for (uint32_t i = 0; i < argc; ++i)
            if (args[i].kind == Kind::Error) {
                errorAt = i;
                break;
            }
        if (errorAt < argc)
            std::swap(out, args[errorAt]);
        else if (id == FN_ABS || id == FN_ROUND || id == FN_MIN || id == FN_MAX || id == FN_SUM)
            CallNumeric(out, id, base, argc, column);
        else if (id == FN_TEXT || id == FN_TEXTTONUMBER || id == FN_TEXTTOTIME || id == FN_DATE ||
                 id == FN_YEAR || id == FN_MONTH || id == FN_DAY)
            CallConversion(out, id, base, argc, column);
        else
            CallText(out, id, base, column);
    }
    // The result takes the lowest argument slot, and lowering sp drops the other arguments in one
    // step.
    std::swap(out, Slot(base));
    sp = base + 1;
}

void Machine::CallNumeric(Value &out, uint8_t id, uint32_t base, uint8_t argc, uint16_t column) {
    const Value *args = &Slot(base);
    if (!AllKind(args, argc, Kind::Number)) return SetError(out, kMismatch, column);
    if (id == FN_ABS || id == FN_ROUND) {
        // @Round rounds to a multiple of its second argument, or to whole numbers when there is
        // none. 7.3 with 0.5 gives 14.6, rounded to 15, times 0.5 = 7.5. std::round moves halves
        // away from zero, so 2.5 becomes 3.
        double factor = id == FN_ROUND && argc == 2 ? args[1].elements[0].number : 1;
        if (factor == 0) return SetError(out, "@Round by 0", column);
        out.Reset(Kind::Number);
        for (const Element &e : args[0].elements)
            AddNumber(out, id == FN_ABS ? std::fabs(e.number) : std::round(e.number / factor) * factor);
        return;
    }
    // All elements of all arguments are folded into one number. A minimum or maximum starts from a
    // real element, since starting from 0 would be wrong for lists that are all positive or all
    // negative.
    double acc = id == FN_SUM ? 0 : args[0].elements[0].number;
    for (uint32_t i = 0; i < argc; ++i)
        for (const Element &e : args[i].elements)
            acc = id == FN_SUM   ? acc + e.number
                  : id == FN_MIN ? std::min(acc, e.number)
                                 : std::max(acc, e.number);
    // A sum can overflow even though each element is finite.
    if (!std::isfinite(acc)) return SetError(out, "number out of range", column);
    SetNumber(out, acc);
}

void Machine::CallConversion(Value &out, uint8_t id, uint32_t base, uint8_t argc, uint16_t column) {
    const Value *args = &Slot(base);
    const Value &a = args[0];
    if (id == FN_TEXT) {
        if (a.kind == Kind::Text) {
            out = a;
            return;
        }
        out.Reset(Kind::Text);
        // work_ is a shared buffer that is cleared for each element and copied into out, so its
        // memory is reused rather than allocated each time.
        std::string &piece = ev.work_;
        for (const Element &e : a.elements) {
            piece.clear();
            if (a.kind == Kind::Number)
                FormatNumber(e.number, piece);
            else
                FormatTime(e.time, piece);
            if (!AddText(out, piece)) return SetError(out, kTooLarge, column);
        }
        return;
    }
    if (id == FN_TEXTTONUMBER || id == FN_TEXTTOTIME) {
        Kind target = id == FN_TEXTTONUMBER ? Kind::Number : Kind::Time;
        // A value that already has the target kind is passed on as it is.
        if (a.kind == target) {
            out = a;
            return;
        }
        if (a.kind != Kind::Text) return SetError(out, kMismatch, column);
        out.Reset(target);
        std::string &scratch = ev.work_;
        for (uint32_t i = 0; i < a.Count(); ++i) {
            std::string_view s = a.Text(i);
            // Longer texts are refused before the conversion, which also keeps the length within
            // the uint16_t passed to the host.
            if (s.size() > 255)
                return SetError(out, target == Kind::Number ? "text is not a number" : "text is not a time",
                                column);
            scratch.assign(s); /* the host conversions read terminated text */
            const char *cursor = scratch.c_str();
            uint8_t bytes[8] = {};
            // The conversion moves cursor past what it read, and TextCheckTrailing then judges the
            // rest. A nonzero status from either refuses the text, and one such element makes the
            // whole list an error.
            Status st = target == Kind::Number
                            ? TextToNumber(nullptr, 0, &cursor, uint16_t(scratch.size()), bytes)
                            : TextToTime(nullptr, 0, &cursor, uint16_t(scratch.size()), bytes);
            if (st == 0) st = TextCheckTrailing(cursor, 0x20);
            if (st != 0)
                return SetError(out, target == Kind::Number ? "text is not a number" : "text is not a time",
                                column);
            if (target == Kind::Number)
                AddNumber(out, GetF64(bytes));
            else
                AddTime(out, TimeValue{Get32(bytes), Get32(bytes + 4)});
        }
        return;
    }
    if (id == FN_DATE) {
        // With a single argument each time loses its time of day and only the date is kept.
        if (argc == 1) {
            if (a.kind != Kind::Time) return SetError(out, kMismatch, column);
            out.Reset(Kind::Time);
            for (const Element &e : a.elements) {
                if (e.time.day == TIME_NONE) return SetError(out, "time has no date", column);
                AddTime(out, TimeValue{e.time.day, TIME_NONE});
            }
            return;
        }
        // Otherwise the arguments are year, month and day, optionally followed by hour, minute and
        // second. Only the first element of each argument is used.
        if ((argc != 3 && argc != 6) || !AllKind(args, argc, Kind::Number))
            return SetError(out, kMismatch, column);
        double part[6] = {};
        for (uint32_t i = 0; i < argc; ++i) part[i] = args[i].elements[0].number;
        if (!ValidDate(part[0], part[1], part[2])) return SetError(out, "invalid date", column);
        TimeValue t{CalendarDay(int32_t(part[0]), int32_t(part[1]), int32_t(part[2])), TIME_NONE};
        if (argc == 6) {
            // Hour and minute must be whole numbers, while the seconds may have a fraction but
            // must stay below 60.
            if (part[3] < 0 || part[3] > 23 || part[4] < 0 || part[4] > 59 || part[5] < 0 || part[5] >= 60 ||
                part[3] != std::floor(part[3]) || part[4] != std::floor(part[4]))
                return SetError(out, "invalid time of day", column);
            // Hundredths beyond the second digit are cut, not rounded, so 59.999 stays inside its
            // minute. 13:45:10.257 gives 4680000 + 270000 + 1025 = 4951025.
            t.tod =
                uint32_t(part[3]) * 360000 + uint32_t(part[4]) * 6000 + uint32_t(std::floor(part[5] * 100));
        }
        out.Reset(Kind::Time);
        AddTime(out, t);
        return;
    }
    /* @Year, @Month, @Day */
    if (a.kind != Kind::Time) return SetError(out, kMismatch, column);
    // One number per element of the list. A single element without a date turns the entire result
    // into an error.
    out.Reset(Kind::Number);
    for (const Element &e : a.elements) {
        if (e.time.day == TIME_NONE) return SetError(out, "time has no date", column);
        int32_t y, m, d;
        CalendarDate(e.time.day, &y, &m, &d);
        AddNumber(out, id == FN_YEAR ? y : id == FN_MONTH ? m : d);
    }
}

void Machine::CallText(Value &out, uint8_t id, uint32_t base, uint16_t column) {
    const Value *args = &Slot(base);
    const Value &a = args[0];
    // All the functions handled here take a text as first argument. How many arguments there are
    // is not checked again before args[1] and args[2] are read.
    if (a.kind != Kind::Text) return SetError(out, kMismatch, column);
    switch (id) {
        case FN_CONTAINS:
        case FN_BEGINS:
        case FN_ENDS: {
            if (args[1].kind != Kind::Text) return SetError(out, kMismatch, column);
            // Each element is tried against each search text, so the product is bounded, in 64
            // bits to keep it from wrapping.
            if (uint64_t(a.Count()) * args[1].Count() > kMaxPairs) return SetError(out, kTooLarge, column);
            bool found = false;
            for (uint32_t i = 0; i < a.Count() && !found; ++i)
                for (uint32_t j = 0; j < args[1].Count() && !found; ++j)
                    found = Contains(a.Text(i), args[1].Text(j), id);
            return SetNumber(out, found ? 1 : 0);
        }
        case FN_LEFT:
        case FN_RIGHT:
        case FN_MIDDLE: {
            const Value &b = args[1];
            // @Left and @Right accept a number of characters or a separator text; @Middle accepts
            // numbers only.
            if (b.kind != Kind::Number && !(b.kind == Kind::Text && id != FN_MIDDLE))
                return SetError(out, kMismatch, column);
            if (id == FN_MIDDLE && args[2].kind != Kind::Number) return SetError(out, kMismatch, column);
            out.Reset(Kind::Text);
            for (uint32_t i = 0; i < a.Count(); ++i) {
                std::string_view s = a.Text(i), piece;
                if (b.kind == Kind::Text) {
                    // Cuts at the first place the separator occurs, using only the first element
                    // of b. For "a=b=c" and "=", @Left gives "a" and @Right gives "b=c". If it is
                    // not found the piece stays empty.
                    size_t found = s.find(b.Text(0));
                    if (found != std::string_view::npos)
                        piece = id == FN_LEFT ? s.substr(0, found) : s.substr(found + b.Text(0).size());
                } else if (id == FN_LEFT) {
                    piece = s.substr(0, CharOffset(s, b.elements[0].number));
                } else if (id == FN_RIGHT) {
                    // Turns the number to keep into a number to skip, limited to 0..total. Keeping
                    // 2 of "abcde" skips 3 and leaves "de"; a negative number keeps nothing, and
                    // one that is too large keeps the whole text.
                    double keep = b.elements[0].number, total = CharCount(s);
                    piece = s.substr(CharOffset(s, total - std::max(0.0, std::min(keep, total))));
                } else {
                    // The start counts the characters to skip, and the length is then measured
                    // from there: "abcdef" with 2 and 3 gives "cde". CharOffset never goes past
                    // the end, so substr cannot throw.
                    size_t from = CharOffset(s, b.elements[0].number);
                    std::string_view rest = s.substr(from);
                    piece = rest.substr(0, CharOffset(rest, args[2].elements[0].number));
                }
                if (!AddText(out, piece)) return SetError(out, kTooLarge, column);
            }
            return;
        }
        case FN_LENGTH:
            out.Reset(Kind::Number);
            // Lengths are in characters, one for each element, so a list gives a list.
            for (uint32_t i = 0; i < a.Count(); ++i) AddNumber(out, CharCount(a.Text(i)));
            return;
        case FN_TRIM:
        case FN_UPPERCASE:
        case FN_LOWERCASE:
        case FN_PROPERCASE: {
            out.Reset(Kind::Text);
            std::string &piece = ev.work_;
            for (uint32_t i = 0; i < a.Count(); ++i) {
                piece.clear();
                std::string_view s = a.Text(i);
                if (id == FN_TRIM)
                    TrimInto(s, piece);
                else if (id == FN_PROPERCASE)
                    ProperCaseInto(s, piece);
                else if (!CaseMapInto(s, id, piece))
                    return SetError(out, "text cannot be case-mapped", column);
                // Trimming drops the elements of a list that become empty: "a" : " " : "b" gives
                // two elements. If all of them go, Normalize puts back one empty text.
                if (id == FN_TRIM && piece.empty() && a.Count() > 1) continue;
                if (!AddText(out, piece)) return SetError(out, kTooLarge, column);
            }
            Normalize(out);
            return;
        }
        case FN_REPLACE:
        case FN_REPLACESUBSTRING: {
            const Value &from = args[1], &to = args[2];
            if (from.kind != Kind::Text || to.kind != Kind::Text) return SetError(out, kMismatch, column);
            if (uint64_t(a.Count()) * from.Count() > kMaxPairs) return SetError(out, kTooLarge, column);
            out.Reset(Kind::Text);
            std::string &piece = ev.work_;
            for (uint32_t i = 0; i < a.Count(); ++i) {
                std::string_view s = a.Text(i);
                piece.clear();
                // @Replace exchanges whole elements that equal a search text, and the first match
                // wins. A search text without a partner in the second list is replaced by nothing;
                // the last partner is not repeated as it is with operators.
                if (id == FN_REPLACE) {
                    piece.assign(s);
                    for (uint32_t j = 0; j < from.Count(); ++j) {
                        if (s != from.Text(j)) continue;
                        piece.assign(j < to.Count() ? to.Text(j) : std::string_view());
                        break;
                    }
                } else {
                    // Scans from left to right, trying the search texts in list order at each
                    // position. Inserted text is not searched again. For "abc" with "ab" : "b" and
                    // the one replacement "x", "ab" matches at 0 and the scan goes on at "c",
                    // giving "xc".
                    for (size_t at = 0; at < s.size();) {
                        bool replaced = false;
                        for (uint32_t j = 0; j < from.Count() && !replaced; ++j) {
                            std::string_view f = from.Text(j);
                            // An empty search text must be skipped: it would match everywhere
                            // without moving at forward, and the loop would never end.
                            if (f.empty() || s.compare(at, f.size(), f) != 0) continue;
                            piece.append(j < to.Count() ? to.Text(j) : std::string_view());
                            at += f.size();
                            replaced = true;
                        }
                        if (!replaced) piece.push_back(s[at++]);
                        // Checked inside the loop, because many small matches with a long
                        // replacement could make piece grow far beyond the limit before AddText
                        // sees it.
                        if (piece.size() > kMaxValueBytes) return SetError(out, kTooLarge, column);
                    }
                }
                if (!AddText(out, piece)) return SetError(out, kTooLarge, column);
            }
            return;
        }
        default: return SetError(out, "unknown @function", column);
    }
}

// Writes the byte layouts that DecodeItem reads: 8 bytes for each number or time, the bare bytes
// for a single text, and a counted list for several. An error value has no stored form, so it
// returns ERR_FORMULA_EVAL with bytes empty and type unset.
Status EncodeValue(const Value &value, uint16_t *type, std::string *bytes) {
    bytes->clear();
    switch (value.kind) {
        case Kind::Number:
            *type = ITEM_NUMBER;
            for (const Element &e : value.elements) PutF64(*bytes, e.number);
            return 0;
        case Kind::Time:
            *type = ITEM_TIME;
            for (const Element &e : value.elements) {
                Put32(*bytes, e.time.day);
                Put32(*bytes, e.time.tod);
            }
            return 0;
        case Kind::Text:
            if (value.Count() == 1) {
                *type = ITEM_TEXT;
                bytes->assign(value.Text(0));
                return 0;
            }
            *type = kItemTextList;
            Put16(*bytes, uint16_t(value.Count()));
            for (uint32_t i = 0; i < value.Count(); ++i) {
                std::string_view s = value.Text(i);
                Put16(*bytes, uint16_t(s.size()));
                bytes->append(s);
            }
            return 0;
        default: return ERR_FORMULA_EVAL;
    }
}

// Makes a block ready for Run. The bytes are copied into code_ and the copy is what gets verified,
// so the caller's block need not stay alive.
Status Evaluator::Load(const uint8_t *block, uint32_t size) {
    evaluated_ = false;
    /* The same formula is started for document after document: a block
     * identical to the one verified last needs no second check. */
    if (verified_ && code_.size() == size && std::memcmp(code_.data(), block, size) == 0) return 0;
    // Cleared before code_ changes, so that a block which fails the check is not accepted as
    // already verified when it is loaded again.
    verified_ = false;
    code_.assign(reinterpret_cast<const char *>(block), size);
    Status s = VerifyCode(reinterpret_cast<const uint8_t *>(code_.data()), size, &view_);
    if (s != 0) return s;
    verified_ = true;
    // The buffers only grow. A formula that needs less keeps the larger stack, along with the
    // memory its values already hold.
    if (stack_.size() < view_.maxStack) stack_.resize(view_.maxStack);
    if (temps_.size() < view_.tempCount) temps_.resize(view_.tempCount);
    return 0;
}

// Needs a successful Load first, as the machine works from view_ and the buffers sized there. Each
// run gets a new Machine, so the stack starts empty.
Status Evaluator::Run(ItemAccess &items, EvalResult *result) {
    evaluated_ = false;
    Machine machine{*this, items};
    Status s = machine.Execute(result);
    if (s != 0) return s;
    // Set only when the machine finished. A run that ended in an error value counts too, while a
    // host fault leaves the flag false.
    evaluated_ = true;
    return 0;
}

} // namespace formula
