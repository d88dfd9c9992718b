/*
 * design_commands.cpp - defining, listing and removing the forms and
 * views of a database.
 */
#include "design_commands.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "host_session.h"
#include "hostapi/store.h"
#include "infer/text_scan.h"

namespace cli {
namespace {

// One form field while it is put together from several options. It owns its strings because the
// FormFieldDef handed to the store holds bare pointers into them. A type of 0 is what "keep" or no
// type at all gives.
struct FieldSpec {
    std::string name;
    uint16_t type = 0;
    uint16_t kind = FORM_FIELD_EDITABLE;
    std::string value, translation, validation;
};

// field is the whole --field argument and serves only the error message. An empty text counts as
// "keep", so "Amount" and "Amount:" both give 0.
uint16_t ParseType(const std::string &text, const std::string &field) {
    if (text == "text") return ITEM_TEXT;
    if (text == "number") return ITEM_NUMBER;
    if (text == "time") return ITEM_TIME;
    if (text == "keep" || text.empty()) return 0;
    throw CommandError("--field " + field + ": the type is text, number, time or keep, not \"" + text + "\"",
                       0, 2);
}

/* An item name as formulas write it: a letter, '_', '$' or a non-ASCII
 * byte, then those, digits and '.'. */
bool IsItemName(const std::string &name) {
    // The parameter is unsigned so that bytes of UTF-8 sequences compare as 0x80 and up; as a
    // signed char they would be negative and fail the last test.
    auto start = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' || c >= 0x80;
    };
    // The empty test comes first because name[0] is read right after it. A digit or '.' is refused
    // here but allowed from the second byte on.
    if (name.empty() || !start(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name)
        if (!start(c) && !(c >= '0' && c <= '9') && c != '.') return false;
    return true;
}

/* NAME=FORMULA, split at the first '='. A NAME that is no item name means
 * the '=' belonged to the formula ("Amount >= 0"): refused, with the form
 * that was meant. */
std::pair<std::string, std::string> SplitAssignment(const std::string &arg, const char *option) {
    // "Amount=Amount >= 0" splits into "Amount" and "Amount >= 0". "Amount >= 0" alone splits at
    // index 8 into "Amount >", which IsItemName refuses for its space and '>'.
    size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0)
        throw CommandError(std::string(option) + " takes NAME=FORMULA, not \"" + arg + "\"", 0, 2);
    std::string name = arg.substr(0, eq);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    size_t first = name.find_first_not_of(" \t");
    // A name of blanks only is empty by now, so first is npos, which substr would answer with an
    // exception; the empty name goes on to IsItemName and is refused there.
    name = first == std::string::npos ? "" : name.substr(first);
    if (!IsItemName(name))
        throw CommandError(std::string(option) + " \"" + arg + "\": \"" + arg.substr(0, eq) +
                               "\" is not an item name; give NAME=FORMULA, for example " + option +
                               " \"Amount=Amount >= 0\"",
                           0, 2);
    // The formula is passed on untrimmed and may be empty; RunFormAdd turns an empty one into a
    // null pointer.
    return {name, arg.substr(eq + 1)};
}

// Finds a field without regard to ASCII case, or appends it, so options naming "Amount" and
// "amount" fill one entry, which keeps the first spelling and place. The reference points into the
// vector: use it before the next call, since an append may move the elements.
FieldSpec &FieldNamed(std::vector<FieldSpec> &fields, const std::string &name) {
    for (FieldSpec &f : fields)
        if (strcasecmp(f.name.c_str(), name.c_str()) == 0) return f;
    fields.push_back(FieldSpec{name});
    return fields.back();
}

// Widths are given in characters and stored in eighths of one: 10 becomes 80. The limit of 8000
// gives 64000, which still fits in 16 bits.
uint16_t ParseWidth(const std::string &text, const std::string &arg) {
    char *end = nullptr;
    unsigned long width = std::strtoul(text.c_str(), &end, 10);
    // strtoul reads an empty text as 0 with end at the terminator, so that case needs its own
    // test. The *end test refuses trailing text such as "12x", and a number too large for strtoul
    // comes back as its maximum, above the limit.
    if (text.empty() || *end != '\0' || width > 8000)
        throw CommandError("--column " + arg + ": the width is a number of characters from 0 to 8000", 0, 2);
    return static_cast<uint16_t>(width * 8);
}

/* A name or formula of the database as the terminal may show it: on a
 * shared server anyone who may define a form or view chose its bytes. */
std::string Shown(const char *text) { return infer::TerminalText(text); }

const char *TypeName(uint16_t type) {
    switch (type) {
        case ITEM_TEXT: return "text";
        case ITEM_NUMBER: return "number";
        case ITEM_TIME: return "time";
        default: return "keep";
    }
}

} // namespace

int RunFormList(const std::string &database, FILE *out) {
    Database db(database, Database::kRead);
    for (uint16_t i = 0;; i++) {
        uint32_t context = 0;
        const char *names = nullptr;
        uint16_t fieldCount = 0;
        Status s = DbFormAt(db.handle(), i, &context, &names, &fieldCount);
        // Running past the last form is the normal end of the list, so this status is taken out
        // before Check sees it.
        if (s == ERR_FORM_NOT_FOUND) break;
        Check(s, "forms");
        std::fprintf(out, "%s\n", Shown(names).c_str());
        for (uint16_t f = 0; f < fieldCount; f++) {
            FormFieldDef field{};
            Check(DbFormField(db.handle(), context, f, &field), "form " + std::string(names));
            std::fprintf(out, "  %-20s %-6s", Shown(field.name).c_str(), TypeName(field.type));
            // Computed and default formulas share valueFormula; only kind tells which of the two
            // it is.
            if (field.valueFormula != nullptr)
                std::fprintf(out, "  %s: %s", field.kind == FORM_FIELD_COMPUTED ? "computed" : "default",
                             Shown(field.valueFormula).c_str());
            if (field.translationFormula != nullptr)
                std::fprintf(out, "  translate: %s", Shown(field.translationFormula).c_str());
            if (field.validationFormula != nullptr)
                std::fprintf(out, "  validate: %s", Shown(field.validationFormula).c_str());
            std::fprintf(out, "\n");
        }
    }
    FinishOutput(out, "the list of forms");
    return 0;
}

int RunViewList(const std::string &database, FILE *out) {
    Database db(database, Database::kRead);
    for (uint16_t i = 0;; i++) {
        const char *name = nullptr;
        int32_t isDefault = 0;
        uint16_t columnCount = 0;
        Status s = DbViewAt(db.handle(), i, &name, &isDefault, &columnCount);
        if (s == ERR_VIEW_NOT_FOUND) break;
        Check(s, "views");
        std::fprintf(out, "%s%s\n", Shown(name).c_str(), isDefault ? " (default)" : "");
        for (uint16_t c = 0; c < columnCount; c++) {
            ViewColumnDef column{};
            Check(DbViewColumnAt(db.handle(), i, c, &column), "view " + std::string(name));
            // Divides by 8.0, not 8, to undo ParseWidth without dropping a fraction: 80 prints as
            // 10, 84 as 10.5.
            std::fprintf(out, "  %-20s width %-5g%s%s\n",
                         *column.itemName ? Shown(column.itemName).c_str() : "(no item)",
                         column.displayWidth / 8.0, (column.flags & VIEW_COLUMN_HIDDEN) ? "  hidden" : "",
                         (column.flags & VIEW_COLUMN_RESPONSE) ? "  response" : "");
        }
    }
    FinishOutput(out, "the list of views");
    return 0;
}

// Merges the options by field name in passes: --field entries come first and set the leading
// order, and a name first met in a later option is appended with type 0. All arguments are parsed
// before the database is opened, so a malformed one is refused without touching it.
int RunFormAdd(const FormAddOptions &options) {
    std::vector<FieldSpec> fields;
    for (const std::string &arg : options.fields) {
        size_t colon = arg.find(':');
        // Without a colon the position is npos and substr takes the whole argument as the name.
        std::string name = arg.substr(0, colon);
        if (name.empty()) throw CommandError("--field needs a name: \"" + arg + "\"", 0, 2);
        FieldNamed(fields, name).type =
            ParseType(colon == std::string::npos ? "" : arg.substr(colon + 1), arg);
    }
    for (const std::string &arg : options.computed) {
        auto [name, formula] = SplitAssignment(arg, "--computed");
        FieldSpec &f = FieldNamed(fields, name);
        f.kind = FORM_FIELD_COMPUTED;
        f.value = formula;
    }
    for (const std::string &arg : options.defaults) {
        auto [name, formula] = SplitAssignment(arg, "--default");
        FieldNamed(fields, name).value = formula;
    }
    for (const std::string &arg : options.translations) {
        auto [name, formula] = SplitAssignment(arg, "--translate");
        FieldNamed(fields, name).translation = formula;
    }
    for (const std::string &arg : options.validations) {
        auto [name, formula] = SplitAssignment(arg, "--validate");
        FieldNamed(fields, name).validation = formula;
    }
    // These entries point into the strings of fields, which must not grow or change from here
    // until DbFormDefine returns.
    std::vector<FormFieldDef> defs;
    for (const FieldSpec &f : fields) {
        // Takes its argument by reference so that the pointer is into the field's own string, not
        // a temporary copy.
        auto orNull = [](const std::string &s) { return s.empty() ? nullptr : s.c_str(); };
        defs.push_back(
            {f.name.c_str(), f.type, f.kind, orNull(f.value), orNull(f.translation), orNull(f.validation)});
    }
    Database db(options.database, Database::kCreate);
    Check(DbFormDefine(db.handle(), options.names.c_str(), defs.data(), static_cast<uint16_t>(defs.size()),
                       options.replace ? 1 : 0),
          "form " + options.names);
    db.Close();
    return 0;
}

int RunFormRemove(const std::string &database, const std::string &name) {
    Database db(database, Database::kWrite);
    Check(DbFormRemove(db.handle(), name.c_str()), "form " + name);
    db.Close();
    return 0;
}

int RunViewAdd(const ViewAddOptions &options) {
    // A deque, because push_back leaves its existing elements where they are and columns keeps
    // their c_str() pointers. A growing vector would move the strings, and short ones held inside
    // the object would leave those pointers dangling.
    std::deque<std::string> names;
    std::vector<ViewColumnDef> columns;
    for (const std::string &arg : options.columns) {
        size_t first = arg.find(':');
        if (first == std::string::npos)
            throw CommandError("--column takes ITEM:WIDTH[:hidden|:response], not \"" + arg + "\"", 0, 2);
        size_t second = arg.find(':', first + 1);
        names.push_back(arg.substr(0, first));
        // For "Amount:10:hidden" the colons are at 6 and 9, so the width is the 2 characters from
        // 7, "10".
        std::string width =
            arg.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        uint8_t flags = 0;
        // Everything after the second colon is one flag, so "hidden:response" and an empty flag
        // after a trailing colon are both refused.
        if (second != std::string::npos) {
            std::string flag = arg.substr(second + 1);
            if (flag == "hidden")
                flags = VIEW_COLUMN_HIDDEN;
            else if (flag == "response")
                flags = VIEW_COLUMN_RESPONSE;
            else
                throw CommandError("--column " + arg + ": the flag is hidden or response", 0, 2);
        }
        columns.push_back({names.back().c_str(), ParseWidth(width, arg), flags});
    }
    Database db(options.database, Database::kCreate);
    Check(DbViewDefine(db.handle(), options.name.c_str(), columns.data(),
                       static_cast<uint16_t>(columns.size()), options.isDefault ? 1 : 0,
                       options.replace ? 1 : 0),
          "view " + options.name);
    db.Close();
    return 0;
}

int RunViewRemove(const std::string &database, const std::string &name) {
    Database db(database, Database::kWrite);
    Check(DbViewRemove(db.handle(), name.c_str()), "view " + name);
    db.Close();
    return 0;
}

} // namespace cli
