/*
 * formula_compiler.cpp - lexer, parser and code generator of the formula
 * language. One pass: the parser emits instructions as it recognises
 * them. Faults are recorded with their position and unwind the parser
 * through a private exception, caught in Compile().
 */
#include "formula_compiler.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "formula_code.h"
#include "formula_functions.h"

namespace formula {

namespace {

// Ne stands for both "<>" and "!=". Colon is the list operator, while ":=" is a token of its own,
// Assign.
enum class Tok {
    End,
    Number,
    Text,
    Name,
    Func,
    LParen,
    RParen,
    Semi,
    Colon,
    Assign,
    Plus,
    Minus,
    Star,
    Slash,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    And,
    Or,
    Not
};

// A token is a byte range of the source, not a copy of it. For Text the range includes both
// quotes, for Func the leading "@"; number is set for Number tokens only.
struct Token {
    Tok type = Tok::End;
    uint32_t pos = 0;
    uint32_t len = 0;
    double number = 0;
};

// Carries no data, because Fail() has filled in the CompileError before throwing it.
struct Failure {};

bool IsNameStart(uint8_t c) {
    // Bytes from 0x80 up are accepted without decoding. That keeps multi-byte letters whole,
    // because CheckEncoding() has already refused malformed UTF-8.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' || c >= 0x80;
}
bool IsNameChar(uint8_t c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.'; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

/* Length of the well-formed UTF-8 sequence at p (at most avail bytes),
 * or 0 when it is malformed: overlong forms, surrogates and values above
 * U+10FFFF are malformed. */
uint32_t Utf8SequenceLength(const uint8_t *p, uint32_t avail) {
    uint8_t c = p[0];
    if (c < 0x80) return 1;
    uint32_t n;
    uint32_t cp;
    // Starting at 0xC2 leaves out 0xC0 and 0xC1, which could only begin overlong forms of ASCII
    // characters.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else
        return 0;
    // Must come before the loop, which reads the n - 1 bytes after the first.
    if (n > avail) return 0;
    for (uint32_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The lead byte alone does not settle these cases: E0 80 80 decodes to 0 and is overlong, F4
    // 90 80 80 decodes to 0x110000 and is too large.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}

// Only a is folded, so b has to be given in upper case.
bool EqualsIgnoringCase(std::string_view a, const char *b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        char x = a[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (x != b[i]) return false;
    }
    // Both strings must end together; otherwise "SEL" would match "SELECT".
    return i == a.size() && b[i] == '\0';
}

std::string FoldName(std::string_view name) {
    std::string folded(name);
    // Folds ASCII letters only. Other letters keep their bytes, so names that differ in the case
    // of an accented letter are different names.
    for (char &c : folded)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return folded;
}

/* What a name refers to at a point of the text. */
struct Binding {
    std::string folded;
    bool isTemp = false;
    // Meaningful only while isTemp is true. A name that FIELD turned back into an item gets a new
    // index at its next ":=".
    uint16_t tempIndex = 0;
};

// Recursive descent with one current token, tok_. Operands are emitted before their operator, so
// the code is in stack order, and stack_ follows the depth that the code reaches at run time. One
// object compiles one text, since nothing resets its state.
class Compiler {
public:
    Compiler(std::string_view text, CompileError *error) : text_(text), error_(error) {}

    std::string Run() {
        // The encoding comes first because the lexer and Describe() assume well-formed UTF-8.
        CheckEncoding();
        Advance();
        ParseFormula();
        // The casts lose nothing: ParseStatement() keeps tempCount_ within 256 and Push() keeps
        // maxStack_ within 1024.
        return BuildBlock(code_, pool_, uint16_t(tempCount_), uint16_t(maxStack_),
                          hasSelect_ ? kFlagHasSelect : 0);
    }

private:
    // A view only, so the caller's text has to outlive the compiler.
    std::string_view text_;
    // Not null: Compile() substitutes a local object when its caller passes none.
    CompileError *error_;
    uint32_t pos_ = 0; /* lexer position after the current token */
    Token tok_;
    std::string code_;
    std::string pool_;
    std::vector<Binding> bindings_;
    uint32_t tempCount_ = 0;
    // Shared by parentheses, calls and prefix operators, so it bounds the recursion of the parser
    // whichever way they are mixed.
    uint32_t depth_ = 0;
    std::vector<uint32_t> opens_; /* offsets of the "(" not yet closed */
    // Values on the evaluation stack after the code emitted so far; back at 0 after each
    // statement, as VerifyCode() requires.
    uint32_t stack_ = 0;
    uint32_t maxStack_ = 0;
    bool hasSelect_ = false;

    const uint8_t *Bytes() const { return reinterpret_cast<const uint8_t *>(text_.data()); }

    [[noreturn]] void Fail(Status status, uint32_t offset, uint32_t length, std::string message) const {
        error_->status = status;
        error_->offset = offset;
        // The end token has length 0; it is reported as 1 so that there is something to mark.
        error_->length = length == 0 ? 1 : length;
        error_->line = 1;
        uint32_t lineStart = 0;
        for (uint32_t i = 0; i < offset && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                error_->line++;
                lineStart = i + 1;
            }
        }
        error_->lineColumn = offset - lineStart + 1;
        error_->message = std::move(message);
        throw Failure{};
    }

    /* The token's text for a message, cut to a few characters. */
    std::string Describe(const Token &t) const {
        if (t.type == Tok::End) return "the end of the formula";
        uint32_t len = t.len;
        // A long token is cut at 24 bytes, then shortened further while the cut would fall on a
        // continuation byte, so the message does not end in half a character.
        if (len > 24) {
            len = 24;
            while (len > 0 && (Bytes()[t.pos + len] & 0xC0) == 0x80) --len;
            return "\"" + std::string(text_.substr(t.pos, len)) + "...\"";
        }
        return "\"" + std::string(text_.substr(t.pos, len)) + "\"";
    }

    /* ---- Lexer ---------------------------------------------------- */

    void CheckEncoding() {
        uint32_t size = uint32_t(text_.size());
        for (uint32_t i = 0; i < size;) {
            // NUL is a valid one-byte sequence to Utf8SequenceLength(), so it has to be refused
            // separately.
            if (Bytes()[i] == 0) Fail(ERR_FORMULA_SYNTAX, i, 1, "NUL byte in the formula");
            uint32_t n = Utf8SequenceLength(Bytes() + i, size - i);
            if (n == 0) Fail(ERR_FORMULA_ENCODING, i, 1, "invalid UTF-8 byte sequence");
            i += n;
        }
    }

    void Advance() { tok_ = Lex(pos_, &pos_); }

    /* The token after the current one, without consuming anything. */
    Token PeekNext() const {
        // The position after the peeked token is dropped and pos_ stays as it is. A lexical fault
        // in that token still fails here, before the parser has reached it.
        uint32_t after;
        return Lex(pos_, &after);
    }

    Token Lex(uint32_t at, uint32_t *after) const {
        uint32_t size = uint32_t(text_.size());
        while (at < size && (text_[at] == ' ' || text_[at] == '\t' || text_[at] == '\r' || text_[at] == '\n'))
            ++at;
        Token t;
        t.pos = at;
        // The end token does not move the position, so lexing again at the end yields it again.
        if (at >= size) {
            *after = at;
            return t;
        }
        uint8_t c = Bytes()[at];
        uint32_t end = at + 1;
        auto next = [&](char ch) { return end < size && text_[end] == ch; };
        switch (c) {
            case '(': t.type = Tok::LParen; break;
            case ')': t.type = Tok::RParen; break;
            case ';': t.type = Tok::Semi; break;
            case '+': t.type = Tok::Plus; break;
            case '-': t.type = Tok::Minus; break;
            case '*': t.type = Tok::Star; break;
            case '/': t.type = Tok::Slash; break;
            case '=': t.type = Tok::Eq; break;
            case '&': t.type = Tok::And; break;
            case '|': t.type = Tok::Or; break;
            case ':':
                // The longer operator wins, here and in the cases below. The two characters must
                // be adjacent: "< =" is read as Lt and Eq.
                t.type = next('=') ? Tok::Assign : Tok::Colon;
                if (t.type == Tok::Assign) ++end;
                break;
            case '!':
                t.type = next('=') ? Tok::Ne : Tok::Not;
                if (t.type == Tok::Ne) ++end;
                break;
            case '<':
                if (next('>')) {
                    t.type = Tok::Ne;
                    ++end;
                } else if (next('=')) {
                    t.type = Tok::Le;
                    ++end;
                } else
                    t.type = Tok::Lt;
                break;
            case '>':
                if (next('=')) {
                    t.type = Tok::Ge;
                    ++end;
                } else
                    t.type = Tok::Gt;
                break;
            case '"':
                end = LexText(at);
                t.type = Tok::Text;
                break;
            case '@': {
                while (end < size && IsNameChar(Bytes()[end])) ++end;
                // Only a bare "@" is refused here; whether the function exists is decided in
                // ParseCall().
                if (end == at + 1) Fail(ERR_FORMULA_SYNTAX, at, 1, "@ without a function name");
                t.type = Tok::Func;
                break;
            }
            default:
                // A leading "." starts a number only when a digit follows, so ".5" is a number. A
                // lone "." cannot start a name either and ends up as an unexpected character.
                if (IsDigit(c) || (c == '.' && end < size && IsDigit(Bytes()[end]))) {
                    end = LexNumber(at, &t.number);
                    t.type = Tok::Number;
                } else if (IsNameStart(c)) {
                    while (end < size && IsNameChar(Bytes()[end])) ++end;
                    // VerifyCode() enforces the same limit on names in the block, and it keeps the
                    // length within its 16-bit operand.
                    if (end - at > kMaxNameBytes)
                        Fail(ERR_FORMULA_TOO_LONG, at, end - at,
                             "name longer than " + std::to_string(kMaxNameBytes) + " bytes");
                    t.type = Tok::Name;
                } else if (c < 0x20 || c == 0x7F) {
                    Fail(ERR_FORMULA_SYNTAX, at, 1, "unexpected control character");
                } else {
                    // Bytes from 0x80 up count as name starts, so c is a printable ASCII character
                    // here and can be quoted as it is.
                    Fail(ERR_FORMULA_SYNTAX, at, 1, std::string("unexpected character '") + char(c) + "'");
                }
        }
        t.len = end - at;
        *after = end;
        return t;
    }

    /* End of the text literal that starts at the quote at, checking its
     * termination and size. */
    uint32_t LexText(uint32_t at) const {
        uint32_t size = uint32_t(text_.size());
        uint32_t i = at + 1;
        while (i < size && text_[i] != '"') {
            // A backslash takes the next byte with it, so an escaped quote does not close the
            // literal. The bound keeps a backslash at the very end from skipping past the text.
            if (text_[i] == '\\' && i + 1 < size) ++i;
            ++i;
        }
        if (i >= size) Fail(ERR_FORMULA_STRING, at, size - at, "text literal has no closing quote");
        // Counts the bytes between the quotes before decoding. Decoding can only shorten them, so
        // the pooled text also keeps the limit that VerifyCode() checks.
        if (i - at - 1 > kMaxLiteralBytes)
            Fail(ERR_FORMULA_TOO_LONG, at, i + 1 - at,
                 "text literal longer than " + std::to_string(kMaxLiteralBytes) + " bytes");
        return i + 1;
    }

    uint32_t LexNumber(uint32_t at, double *value) const {
        uint32_t size = uint32_t(text_.size());
        uint32_t end = at;
        while (end < size && IsDigit(Bytes()[end])) ++end;
        if (end < size && text_[end] == '.') {
            ++end;
            while (end < size && IsDigit(Bytes()[end])) ++end;
        }
        // The exponent is taken only if a digit follows it. "1e+5" is one number, while "2e" is
        // the number 2 followed by the name "e".
        if (end < size && (text_[end] == 'e' || text_[end] == 'E')) {
            uint32_t e = end + 1;
            if (e < size && (text_[e] == '+' || text_[e] == '-')) ++e;
            if (e < size && IsDigit(Bytes()[e])) {
                end = e;
                while (end < size && IsDigit(Bytes()[end])) ++end;
            }
        }
        const char *first = text_.data() + at;
        // from_chars ignores the locale, so the decimal point is a "." everywhere. A value such as
        // 1e999 comes back with an error code and is refused below.
        auto result = std::from_chars(first, text_.data() + end, *value);
        if (result.ec != std::errc() || !std::isfinite(*value))
            Fail(ERR_FORMULA_SYNTAX, at, end - at, "number out of range");
        return end;
    }

    /* The decoded bytes of a text literal token. */
    std::string LiteralText(const Token &t) const {
        std::string out;
        // Runs over the bytes between the two quotes.
        for (uint32_t i = t.pos + 1; i + 1 < t.pos + t.len; ++i) {
            char c = text_[i];
            if (c == '\\' && i + 2 < t.pos + t.len && (text_[i + 1] == '"' || text_[i + 1] == '\\')) {
                out.push_back(text_[i + 1]);
                ++i;
            } else {
                out.push_back(c);
            }
        }
        return out;
    }

    std::string_view TokenText(const Token &t) const { return text_.substr(t.pos, t.len); }

    /* ---- Code generation ------------------------------------------ */

    uint16_t Column(const Token &t) const { return uint16_t(t.pos + 1 > 0xFFFF ? 0xFFFF : t.pos + 1); }

    void Push(const Token &at) {
        // Has to be called for each instruction that adds a value. maxStack_ goes into the header,
        // and VerifyCode() refuses a block whose code goes deeper than that.
        if (++stack_ > kMaxStack)
            Fail(ERR_FORMULA_TOO_COMPLEX, at.pos, at.len, "formula needs too many intermediate values");
        if (stack_ > maxStack_) maxStack_ = stack_;
    }
    // There is no check for underflow: callers may pop only what the code emitted before them has
    // pushed.
    void Pop(uint32_t count) { stack_ -= count; }

    void CheckCodeSize(const Token &at) {
        // Runs after each statement. At most 262140 code bytes, 524288 pool bytes and the 32-byte
        // header make 786460, which is below kMaxBlockSize, so BlockSize() accepts the result.
        if (code_.size() > kMaxCodeBytes || pool_.size() > kMaxBlockSize / 2)
            Fail(ERR_FORMULA_TOO_COMPLEX, at.pos, at.len, "formula is too complex");
    }

    // Equal texts are not shared: a name used twice is stored twice.
    uint32_t AddToPool(std::string_view bytes) {
        uint32_t offset = uint32_t(pool_.size());
        pool_.append(bytes);
        return offset;
    }

    // Writes the opcode, offset and length only. The caller must append the last operand at once:
    // a 16-bit column for items, the negate byte for OP_AVAIL.
    void EmitName(uint8_t op, std::string_view name) {
        code_.push_back(char(op));
        Put32(code_, AddToPool(name));
        Put16(code_, uint16_t(name.size()));
    }

    // The pointer goes into bindings_ and may dangle after the next Bind(), which can grow the
    // vector.
    const Binding *FindBinding(std::string_view name) const {
        std::string folded = FoldName(name);
        for (const Binding &b : bindings_)
            if (b.folded == folded) return &b;
        return nullptr;
    }

    Binding &Bind(std::string_view name) {
        std::string folded = FoldName(name);
        for (Binding &b : bindings_)
            if (b.folded == folded) return b;
        // A new binding starts with isTemp false, which tells ParseStatement() that the name still
        // needs an index. The returned reference holds only until the next Bind().
        bindings_.push_back(Binding{folded});
        return bindings_.back();
    }

    /* ---- Parser --------------------------------------------------- */

    bool IsKeyword(const Token &t) const {
        return t.type == Tok::Name &&
               (EqualsIgnoringCase(TokenText(t), "SELECT") || EqualsIgnoringCase(TokenText(t), "FIELD"));
    }

    void ParseFormula() {
        // Remembers the kind of the last statement that was not empty, so extra semicolons change
        // nothing: "1;;" still has a value.
        enum class Last { None, Value, Assign } last = Last::None;
        Token lastStart;
        for (;;) {
            if (tok_.type != Tok::Semi && tok_.type != Tok::End) {
                lastStart = tok_;
                last = ParseStatement() ? Last::Assign : Last::Value;
                CheckCodeSize(lastStart);
            }
            if (tok_.type == Tok::Semi) {
                Advance();
                continue;
            }
            if (tok_.type == Tok::End) break;
            if (tok_.type == Tok::RParen)
                Fail(ERR_FORMULA_UNBALANCED, tok_.pos, 1, "\")\" without a matching \"(\"");
            Fail(ERR_FORMULA_SYNTAX, tok_.pos, tok_.len,
                 "expected \";\" or the end of the formula, found " + Describe(tok_));
        }
        if (last == Last::None)
            Fail(ERR_FORMULA_NO_VALUE, 0, uint32_t(text_.size()), "the formula is empty and has no value");
        // "x := 1" alone is refused here, while "x := 1; x" and "SELECT 1; x := 2" both pass.
        if (!hasSelect_ && last == Last::Assign)
            Fail(ERR_FORMULA_NO_VALUE, lastStart.pos, lastStart.len,
                 "the formula has no SELECT and its last statement is an assignment, so it has no value");
        code_.push_back(char(OP_END));
    }

    /* One statement; true when it is an assignment. */
    bool ParseStatement() {
        Token start = tok_;
        if (start.type == Tok::Name && EqualsIgnoringCase(TokenText(start), "SELECT")) {
            Advance();
            ParseExpression();
            // The opcode follows the expression because it pops the value that the expression left
            // on the stack.
            code_.push_back(char(OP_SELECT));
            Pop(1);
            hasSelect_ = true;
            return false;
        }
        if (start.type == Tok::Name && EqualsIgnoringCase(TokenText(start), "FIELD")) {
            Advance();
            Token name = tok_;
            if (name.type != Tok::Name || IsKeyword(name))
                Fail(ERR_FORMULA_SYNTAX, name.pos, name.len,
                     "expected an item name after FIELD, found " + Describe(name));
            Advance();
            ExpectAssign();
            ParseExpression();
            // The name is emitted after the expression, so its instruction finds the value ready
            // on the stack.
            EmitName(OP_SET_FIELD, TokenText(name));
            Put16(code_, Column(name));
            Pop(1);
            // From here on the name means the item again, even if it was a temporary: in "x := 1;
            // FIELD x := 2; x" the last x is read with OP_ITEM.
            Bind(TokenText(name)).isTemp = false;
            return true;
        }
        // A name can also begin an ordinary expression, so it takes a second token to recognise an
        // assignment.
        if (start.type == Tok::Name && PeekNext().type == Tok::Assign) {
            if (IsKeyword(start))
                Fail(ERR_FORMULA_SYNTAX, start.pos, start.len,
                     Describe(start) + " is a keyword and cannot be assigned");
            Advance();
            Advance();
            // Parsed before the name is bound, so in a first "x := x + 1" the x on the right still
            // reads the item x.
            ParseExpression();
            Binding &b = Bind(TokenText(start));
            // A name that is already a temporary keeps its index: "x := 1; x := 2" writes index 0
            // twice.
            if (!b.isTemp) {
                if (tempCount_ >= kMaxTemps)
                    Fail(ERR_FORMULA_TOO_COMPLEX, start.pos, start.len, "too many temporary names");
                b.isTemp = true;
                b.tempIndex = uint16_t(tempCount_++);
            }
            code_.push_back(char(OP_SET_TEMP));
            Put16(code_, b.tempIndex);
            Pop(1);
            return true;
        }
        ParseExpression();
        // A plain statement must take its value off the stack too, or the next statement would not
        // start at depth 0.
        code_.push_back(char(OP_VALUE));
        Pop(1);
        return false;
    }

    void ExpectAssign() {
        if (tok_.type != Tok::Assign)
            Fail(ERR_FORMULA_SYNTAX, tok_.pos, tok_.len, "expected \":=\", found " + Describe(tok_));
        Advance();
    }

    // 1 is the lowest precedence, so every binary operator is accepted.
    void ParseExpression() { ParseBinary(1); }

    // Higher numbers bind tighter and 0 means that the token is not a binary operator.
    // ParseOperand() uses the levels 4 and 8 directly, so renumbering has to include it.
    static int Precedence(Tok t) {
        switch (t) {
            case Tok::Or: return 1;
            case Tok::And: return 2;
            case Tok::Eq:
            case Tok::Ne:
            case Tok::Lt:
            case Tok::Gt:
            case Tok::Le:
            case Tok::Ge: return 4;
            case Tok::Plus:
            case Tok::Minus: return 5;
            case Tok::Star:
            case Tok::Slash: return 6;
            case Tok::Colon: return 8;
            default: return 0;
        }
    }

    static BinaryOp BinaryFor(Tok t) {
        switch (t) {
            case Tok::Or: return BIN_OR;
            case Tok::And: return BIN_AND;
            case Tok::Eq: return BIN_EQ;
            case Tok::Ne: return BIN_NE;
            case Tok::Lt: return BIN_LT;
            case Tok::Gt: return BIN_GT;
            case Tok::Le: return BIN_LE;
            case Tok::Ge: return BIN_GE;
            case Tok::Plus: return BIN_ADD;
            case Tok::Minus: return BIN_SUB;
            case Tok::Star: return BIN_MUL;
            case Tok::Slash: return BIN_DIV;
            // Only Colon gets here, since ParseBinary() passes nothing but tokens with a
            // precedence.
            default: return BIN_LIST;
        }
    }

    // Parses an operand and then each following operator of at least minPrecedence. Weaker
    // operators are left for the caller's loop, so "1+2*3" is emitted as 1 2 3 MUL ADD.
    void ParseBinary(int minPrecedence) {
        ParseOperand();
        for (;;) {
            int precedence = Precedence(tok_.type);
            if (precedence == 0 || precedence < minPrecedence) return;
            Token op = tok_;
            Advance();
            // The + 1 makes operators of equal rank group to the left: in "1-2-3" the right side
            // of the first "-" is parsed with level 6 and stops at the second, which gives
            // (1-2)-3.
            ParseBinary(precedence + 1);
            code_.push_back(char(OP_BINARY));
            code_.push_back(char(BinaryFor(op.type)));
            Put16(code_, Column(op));
            Pop(1);
        }
    }

    // Each Enter() needs its Leave() on the normal way out. After a failure the count no longer
    // matters, because the whole compilation is abandoned.
    void Enter(const Token &at) {
        if (++depth_ > kMaxDepth)
            Fail(ERR_FORMULA_TOO_DEEP, at.pos, at.len,
                 "formula is nested more than " + std::to_string(kMaxDepth) + " levels deep");
    }
    void Leave() { --depth_; }

    void ParseOperand() {
        Token op = tok_;
        if (op.type == Tok::Not || op.type == Tok::Minus || op.type == Tok::Plus) {
            // With level 8 "-2*3" negates only the 2, but "-a:b" negates the whole list, as ":"
            // has that level. With level 4 "!a=b&c" covers "a=b" and leaves "&" to the caller.
            Enter(op);
            Advance();
            /* ! applies to a whole comparison, - and + to one operand. */
            ParseBinary(op.type == Tok::Not ? 4 : 8);
            // Replaces the top value by its result, so neither Push() nor Pop() is called.
            code_.push_back(char(OP_UNARY));
            code_.push_back(char(op.type == Tok::Not ? UN_NOT : op.type == Tok::Minus ? UN_NEG : UN_POS));
            Put16(code_, Column(op));
            Leave();
            return;
        }
        ParsePrimary();
    }

    void ParsePrimary() {
        // Copied because Advance() overwrites tok_. Each successful branch below leaves exactly
        // one more value on the stack.
        Token t = tok_;
        switch (t.type) {
            case Tok::Number:
                Advance();
                code_.push_back(char(OP_NUM));
                PutF64(code_, t.number);
                Push(t);
                return;
            case Tok::Text: {
                Advance();
                std::string literal = LiteralText(t);
                code_.push_back(char(OP_TEXT));
                Put32(code_, AddToPool(literal));
                Put32(code_, uint32_t(literal.size()));
                Push(t);
                return;
            }
            case Tok::Name: {
                if (IsKeyword(t))
                    Fail(ERR_FORMULA_SYNTAX, t.pos, t.len, Describe(t) + " must begin a statement");
                Advance();
                const Binding *b = FindBinding(TokenText(t));
                // A name that is unbound, or was last written by FIELD, is read as an item. Only
                // names that are temporaries at this point of the text use an index.
                if (b != nullptr && b->isTemp) {
                    code_.push_back(char(OP_TEMP));
                    Put16(code_, b->tempIndex);
                } else {
                    EmitName(OP_ITEM, TokenText(t));
                    Put16(code_, Column(t));
                }
                Push(t);
                return;
            }
            case Tok::Func: ParseCall(); return;
            case Tok::LParen: {
                Enter(t);
                opens_.push_back(t.pos);
                Advance();
                ParseExpression();
                if (tok_.type != Tok::RParen) {
                    // Inside plain parentheses a ";" cannot continue the expression, so it counts
                    // as a missing ")" and the opening one is reported.
                    if (tok_.type == Tok::End || tok_.type == Tok::Semi)
                        Fail(ERR_FORMULA_UNBALANCED, t.pos, 1, "\"(\" without a matching \")\"");
                    Fail(ERR_FORMULA_SYNTAX, tok_.pos, tok_.len, "expected \")\", found " + Describe(tok_));
                }
                Advance();
                opens_.pop_back();
                Leave();
                return;
            }
            case Tok::RParen: Fail(ERR_FORMULA_UNBALANCED, t.pos, 1, "\")\" without a matching \"(\"");
            default:
                // When the text ends where a value is due, the innermost open parenthesis is
                // blamed: "(1+" is reported at the "(", not at the end.
                if (t.type == Tok::End && !opens_.empty())
                    Fail(ERR_FORMULA_UNBALANCED, opens_.back(), 1, "\"(\" without a matching \")\"");
                Fail(ERR_FORMULA_SYNTAX, t.pos, t.len, "expected a value, found " + Describe(t));
        }
    }

    void ParseCall() {
        Token name = tok_;
        // The lookup includes the "@" and comes before the arguments, so an unknown function is
        // reported ahead of any fault inside its parentheses.
        const FunctionInfo *f = FindFunction(TokenText(name));
        if (f == nullptr)
            Fail(ERR_FORMULA_UNKNOWN_FUNC, name.pos, name.len,
                 "unknown @function " + std::string(TokenText(name)));
        Advance();
        uint32_t argc = 0;
        // The parentheses are optional. Without them argc stays 0, and CheckArgumentCount()
        // decides whether the function allows that.
        if (tok_.type == Tok::LParen) {
            Token open = tok_;
            Enter(open);
            opens_.push_back(open.pos);
            Advance();
            if (f->nameArgument) {
                ParseNameArgument(*f, name);
                argc = 1;
            } else if (tok_.type != Tok::RParen) {
                for (;;) {
                    // Keeps argc within the single byte that OP_CALL has for it.
                    if (argc >= kMaxArguments)
                        Fail(ERR_FORMULA_ARGUMENTS, tok_.pos, tok_.len, "too many arguments");
                    ParseExpression();
                    ++argc;
                    // Within a call ";" separates arguments. Another one must follow it, so a ";"
                    // directly before the ")" is a fault.
                    if (tok_.type != Tok::Semi) break;
                    Advance();
                }
            }
            if (tok_.type != Tok::RParen) {
                if (tok_.type == Tok::End)
                    Fail(ERR_FORMULA_UNBALANCED, open.pos, 1, "\"(\" without a matching \")\"");
                Fail(ERR_FORMULA_SYNTAX, tok_.pos, tok_.len,
                     "expected \";\" or \")\", found " + Describe(tok_));
            }
            Advance();
            opens_.pop_back();
            Leave();
        } else if (f->nameArgument) {
            Fail(ERR_FORMULA_ARGUMENTS, name.pos, name.len,
                 std::string(f->name) + " needs an item name in parentheses");
        }
        // ParseNameArgument() has already emitted the code and counted the value; an OP_CALL for
        // such a function would be refused by CheckInstruction().
        if (f->nameArgument) return;
        CheckArgumentCount(*f, argc, name);
        code_.push_back(char(OP_CALL));
        code_.push_back(char(f->id));
        code_.push_back(char(argc));
        Put16(code_, Column(name));
        // Popping first keeps maxStack_ exact: a call with 3 arguments takes three values off and
        // puts one back, without a fourth in between.
        Pop(argc);
        Push(name);
    }

    void CheckArgumentCount(const FunctionInfo &f, uint32_t argc, const Token &name) {
        bool ok = argc >= f.minArgs && argc <= f.maxArgs && (!f.oddArgs || argc % 2 == 1);
        // For this function the fixed list replaces the range test above, so 2, 4 and 5 arguments
        // are refused whatever its table entry says.
        if (f.id == FN_DATE) ok = argc == 1 || argc == 3 || argc == 6;
        if (ok) return;
        // Only the wording is chosen below. A maximum of 255 is described as "at least", as if
        // there were no upper limit.
        std::string expected;
        if (f.id == FN_DATE)
            expected = "1, 3 or 6 arguments";
        else if (f.oddArgs)
            expected = "an odd number of arguments, at least " + std::to_string(f.minArgs);
        else if (f.minArgs == f.maxArgs)
            expected = std::to_string(f.minArgs) + (f.minArgs == 1 ? " argument" : " arguments");
        else if (f.maxArgs == 255)
            expected =
                "at least " + std::to_string(f.minArgs) + (f.minArgs == 1 ? " argument" : " arguments");
        else
            expected = std::to_string(f.minArgs) + " to " + std::to_string(f.maxArgs) + " arguments";
        Fail(ERR_FORMULA_ARGUMENTS, name.pos, name.len,
             std::string(f.name) + " takes " + expected + ", not " + std::to_string(argc));
    }

    /* @IsAvailable(Name): the argument names an item, it is not read. */
    void ParseNameArgument(const FunctionInfo &f, const Token &function) {
        Token arg = tok_;
        if (arg.type != Tok::Name || IsKeyword(arg))
            Fail(ERR_FORMULA_ARGUMENTS, arg.pos, arg.len,
                 std::string(f.name) + " takes an item name, found " + Describe(arg));
        Advance();
        const Binding *b = FindBinding(TokenText(arg));
        if (b != nullptr && b->isTemp) {
            /* A temporary of that name exists from here on: it is there. */
            code_.push_back(char(OP_NUM));
            // The answer is already known, so a constant 1 or 0 takes the place of a test at run
            // time.
            PutF64(code_, f.id == FN_ISAVAILABLE ? 1.0 : 0.0);
        } else {
            EmitName(OP_AVAIL, TokenText(arg));
            // The negate byte lets one opcode serve both functions.
            code_.push_back(char(f.id == FN_ISUNAVAILABLE ? 1 : 0));
        }
        // Both branches push exactly one value. It is charged to the function's token, so a stack
        // overflow is reported there.
        Push(function);
    }
};

} // namespace

// block must not be null, while error may be. On success *error is left in its default state; on
// failure it describes the first fault and its status is returned.
Status Compile(std::string_view text, std::string *block, CompileError *error) {
    CompileError local;
    CompileError *e = error != nullptr ? error : &local;
    *e = CompileError{};
    try {
        Compiler compiler(text, e);
        *block = compiler.Run();
    } catch (const Failure &) {
        // The assignment did not take place, so block may still hold what the caller had in it.
        // Exceptions other than Failure, such as a failed allocation, are not caught and reach the
        // caller.
        block->clear();
        return e->status;
    }
    return 0;
}

} // namespace formula
