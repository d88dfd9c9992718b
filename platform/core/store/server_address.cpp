/*
 * server_address.cpp - a server's connection URI as it may be shown: in
 * messages without its secrets, in the program's own arguments with them
 * overwritten.
 *
 * libpq decides what an address means: its own parser (PQconninfoParse)
 * says which values are secrets (the options it marks for hidden display:
 * password, sslpassword) and what they are. The places where the text
 * holds them are found by the URI's rules (the user part ends at the
 * first '@' before any '/', query keys may be percent-encoded); what is
 * left is parsed again and kept only when libpq finds every other option
 * as before and no secret in it. Otherwise the shown address is made from
 * the options libpq read, without the secrets, and an argument is masked
 * whole. An address libpq cannot read is never shown, nor are the texts
 * libpq's message quotes from it; nor is one with an '@' past its user
 * part (a password with an unencoded '/' or '@'), which is refused.
 */
#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "store/store_internal.h"

namespace store {

namespace {

using Options = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

/* The options libpq reads from address, or null when it cannot read it
 * (*error: its message, when error is not null). */
Options Parse(const std::string &address, std::string *error = nullptr) {
    char *message = nullptr;
    Options options(PQconninfoParse(address.c_str(), &message), &PQconninfoFree);
    if (error != nullptr) *error = message ? message : "";
    if (message != nullptr) PQfreemem(message);
    return options;
}

bool IsSecret(const PQconninfoOption &option) {
    return option.dispchar != nullptr && std::strchr(option.dispchar, '*') != nullptr;
}

/* The options given (with a value), by keyword. */
std::map<std::string, std::string> Given(const PQconninfoOption *options, bool secrets) {
    std::map<std::string, std::string> out;
    for (const PQconninfoOption *o = options; o->keyword != nullptr; o++)
        if (o->val != nullptr && IsSecret(*o) == secrets) out[o->keyword] = o->val;
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        int high = 0, low = 0;
        if (text[i] == '%' && i + 2 < text.size() && (high = HexDigit(text[i + 1])) >= 0 &&
            (low = HexDigit(text[i + 2])) >= 0) {
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string PercentEncoded(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || std::strchr("-._~/", c) != nullptr) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

/* Whether keyword names a secret option of libpq. */
bool IsSecretKeyword(const std::string &keyword) {
    static const std::map<std::string, bool> secret = [] {
        std::map<std::string, bool> known;
        Options defaults(PQconndefaults(), &PQconninfoFree);
        for (const PQconninfoOption *o = defaults.get(); o && o->keyword != nullptr; o++)
            known[o->keyword] = IsSecret(*o);
        return known;
    }();
    auto found = secret.find(keyword);
    return found != secret.end() && found->second;
}

/* A part of the address text holding a secret: [begin, end); user: the
 * password of the user part (begin is just after its ':'). */
struct Span {
    size_t begin, end;
    bool user;
};

size_t SchemeEnd(std::string_view address) {
    size_t scheme = address.find("://");
    return scheme == std::string_view::npos ? 0 : scheme + 3;
}

std::vector<Span> SecretSpans(std::string_view address) {
    std::vector<Span> spans;
    size_t start = SchemeEnd(address);
    size_t at = address.find_first_of("@/", start);
    size_t after = start;
    if (at != std::string_view::npos && address[at] == '@') {
        size_t colon = address.find(':', start);
        if (colon < at) spans.push_back(Span{colon + 1, at, true});
        after = at + 1;
    }
    size_t query = address.find('?', after);
    for (size_t p = query; p != std::string_view::npos && p < address.size();) {
        size_t begin = p + 1;
        size_t end = std::min(address.find('&', begin), address.size());
        size_t equals = address.find('=', begin);
        if (equals < end && IsSecretKeyword(PercentDecoded(address.substr(begin, equals - begin))))
            spans.push_back(Span{equals + 1, end, false});
        p = end;
    }
    return spans;
}

/* Whether candidate, parsed by libpq, gives every option of original
 * (its non-secret options) alike and no secret but an allowed mask. */
bool Hides(const std::map<std::string, std::string> &original, const std::string &candidate,
           const std::string &allowedMask) {
    Options parsed = Parse(candidate);
    if (!parsed) return false;
    if (Given(parsed.get(), false) != original) return false;
    for (const auto &[keyword, value] : Given(parsed.get(), true)) {
        (void)keyword;
        bool masked = value.empty() || value == allowedMask ||
                      (allowedMask == "*" && value.find_first_not_of('*') == std::string::npos);
        if (!masked) return false;
    }
    return true;
}

/* The address rebuilt from the options libpq read, without the secrets. */
std::string Rebuilt(std::string_view address, const std::map<std::string, std::string> &options) {
    std::string out(address.substr(0, SchemeEnd(address)));
    char separator = '?';
    for (const auto &[keyword, value] : options) {
        out += separator + keyword + "=" + PercentEncoded(value);
        separator = '&';
    }
    return out;
}

} // namespace

bool HasStrayAt(std::string_view address) {
    size_t start = SchemeEnd(address);
    size_t at = address.find_first_of("@/", start);
    size_t after = at != std::string_view::npos && address[at] == '@' ? at + 1 : start;
    size_t query = std::min(address.find('?', after), address.size());
    return address.find('@', after) < query;
}

std::string Redacted(std::string_view address) {
    Options options = Parse(std::string(address));
    if (!options || HasStrayAt(address)) return std::string(address.substr(0, SchemeEnd(address))) + "...";
    std::map<std::string, std::string> given = Given(options.get(), false);
    std::string shown(address);
    std::vector<Span> spans = SecretSpans(address);
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
        if (it->user)
            shown.erase(it->begin - 1, it->end - it->begin + 1);
        else
            shown.replace(it->begin, it->end - it->begin, "...");
    }
    return Hides(given, shown, "...") ? shown : Rebuilt(address, given);
}

void MaskSecrets(char *address) {
    std::string text(address);
    size_t start = SchemeEnd(text);
    Options options = Parse(text);
    bool masked = false;
    if (options && !HasStrayAt(text)) {
        std::string candidate = text;
        for (const Span &span : SecretSpans(text))
            std::fill(candidate.begin() + static_cast<std::ptrdiff_t>(span.begin),
                      candidate.begin() + static_cast<std::ptrdiff_t>(span.end), '*');
        masked = Hides(Given(options.get(), false), candidate, "*");
        if (masked) std::memcpy(address, candidate.data(), candidate.size());
    }
    if (!masked) std::fill(address + start, address + text.size(), '*');
}

std::vector<std::string> Secrets(const char *address) {
    std::vector<std::string> out;
    Options options = Parse(address);
    if (!options) return out;
    for (const auto &[keyword, value] : Given(options.get(), true)) {
        (void)keyword;
        if (!value.empty()) out.push_back(value);
    }
    return out;
}

std::string WithoutQuotedTexts(std::string_view message) {
    std::string out;
    size_t p = 0;
    while (p < message.size()) {
        size_t open = message.find('"', p);
        size_t close = open == std::string_view::npos ? open : message.find('"', open + 1);
        if (close == std::string_view::npos) {
            out.append(message.substr(p));
            break;
        }
        out.append(message.substr(p, open + 1 - p));
        out.append(close - open - 1 <= 1 ? message.substr(open + 1, close - open - 1) : "...");
        out.push_back('"');
        p = close + 1;
    }
    return out;
}

std::string WithoutSecrets(std::string text, const std::vector<std::string> &secrets) {
    for (const std::string &secret : secrets) {
        if (secret.size() < kShortestScrubbedSecret) continue;
        for (size_t p = text.find(secret); p != std::string::npos; p = text.find(secret, p + 3))
            text.replace(p, secret.size(), "...");
    }
    return text;
}

} // namespace store

extern "C" Status DbShownAddress(const char *address, char *out, uint32_t room) {
    if (address == nullptr || out == nullptr || room == 0) return ERR_BAD_ARGUMENT;
    std::string shown = store::IsServerAddress(address) ? store::Redacted(address) : std::string(address);
    size_t n = std::min<size_t>(shown.size(), room - 1);
    std::memcpy(out, shown.data(), n);
    out[n] = '\0';
    return 0;
}

extern "C" Status DbMaskAddress(char *address) {
    if (address == nullptr) return ERR_BAD_ARGUMENT;
    if (store::IsServerAddress(address)) store::MaskSecrets(address);
    return 0;
}
