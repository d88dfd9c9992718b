/*
 * store_design.cpp - forms and views, the design data kept in tables of
 * their own in the same database: defining, removing, listing, and the
 * records the import module reads (form table, form name lists, view
 * column descriptors).
 *
 * The design data is small: every database keeps it in memory, loaded on
 * open and reloaded after every change.
 */
#include <cstring>

#include "host/host_records.h"
#include "hostapi/platform.h"
#include "store/store_internal.h"
#include "text/utf8_boundary.h"

using namespace store;

namespace {

using Lock = RegistryLock;

// Block tags passed to MemAllocHandle by way of AllocFilled, a separate one for each kind of block
// built below: the form table, the form name lists, the view column descriptors and the column
// names those descriptors point at.
constexpr uint16_t kTagFormTable = 0x4201;
constexpr uint16_t kTagFormNames = 0x4202;
constexpr uint16_t kTagViewColumns = 0x4203;
constexpr uint16_t kTagColumnName = 0x4204;

// Strips spaces and tabs only; line breaks stay. Text made up of nothing but blanks ends with b
// equal to e and gives an empty string, which callers use as their test for a missing name.
std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) b++;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) e--;
    return std::string(text.substr(b, e - b));
}

/* "Sales Order | SO" -> {"Sales Order", "SO"}; false on an empty name. */
bool SplitNames(std::string_view names, std::vector<std::string> &out) {
    out.clear();
    size_t start = 0;
    while (true) {
        size_t bar = names.find('|', start);
        // The last name has no bar after it, so it runs to the end of the text. An empty piece
        // anywhere fails the whole list: "SO|" fails on its second round, with "SO" already in
        // out, so out is of use only when the result is true.
        std::string name =
            Trim(names.substr(start, bar == std::string_view::npos ? names.npos : bar - start));
        if (name.empty()) return false;
        out.push_back(std::move(name));
        if (bar == std::string_view::npos) return true;
        start = bar + 1;
    }
}

// Copies a text column out of the current row, because SQLite's pointer is good only until the
// next step or reset. SQL NULL becomes an empty string; a caller that must tell the two apart asks
// sqlite3_column_type as well. The byte count is read after the text, the order SQLite asks for.
std::string ColumnText(sqlite3_stmt *st, int column) {
    const unsigned char *text = sqlite3_column_text(st, column);
    return text ? std::string(reinterpret_cast<const char *>(text),
                              static_cast<size_t>(sqlite3_column_bytes(st, column)))
                : std::string();
}

// Handle 0 means "not compiled". Setting it back to 0 makes a second call do nothing instead of
// freeing the block twice.
void FreeCode(MemHandle &code) {
    if (code != 0) MemFreeHandle(code);
    code = 0;
}

// The result points into db.forms, so it is good only until the design data is reloaded; the
// caller holds the registry lock and must not keep it past ChangeDesign.
Form *FindForm(Database &db, uint32_t id) {
    for (Form &form : db.forms)
        if (form.id == id) return &form;
    return nullptr;
}

// A form answers to each name in its list, not just the first. The wanted name is trimmed because
// SplitNames trimmed the stored ones. The pointer has the same short life as the one from
// FindForm.
Form *FindFormByName(Database &db, std::string_view name) {
    std::string wanted = Trim(name);
    for (Form &form : db.forms)
        for (const std::string &n : form.nameList)
            if (SameName(n, wanted)) return &form;
    return nullptr;
}

// A null name asks for the default view, so callers that require a name must reject null before
// they come here. Otherwise the name is trimmed and compared like a form name.
View *FindView(Database &db, const char *name) {
    for (View &view : db.views)
        if (name == nullptr ? view.isDefault : SameName(view.name, Trim(name))) return &view;
    return nullptr;
}

/* Runs a design change: refused in a dry run or a preview; the saved documents are
 * committed first, and the design data is read again after. */
template <typename Change> Status ChangeDesign(Database &db, Change change) {
    // The test comes before the commit below, so a refused change leaves the pending documents
    // uncommitted too.
    if (db.dryRun || db.preview) {
        HostStatusSetDetail(
            ERR_DB_WRITE,
            (db.path + (db.dryRun ? ": a dry run" : ": a preview") + " changes no design data").c_str());
        return ERR_DB_WRITE;
    }
    // SQLite refuses a BEGIN while the connection already has a transaction open, and the change
    // starts one of its own in DesignBegin; pending document writes therefore have to be finished
    // first.
    if (Status s = db.backend->Commit(db)) return s;
    if (Status s = change(*db.backend)) return s;
    // Reached only when the change went through; after a failed change the design data in memory
    // stays as it was. The reload replaces every Form and View and frees the cached formula code,
    // so pointers and code handles taken earlier are dead after this.
    return db.backend->LoadDesign(db);
}

/* Splits a formula at its top-level ";": outside text literals and
 * outside parentheses, where ";" separates a function's arguments
 * ("@If(N > 0; 1; 0)"). */
std::vector<std::string_view> Statements(std::string_view text) {
    // The pieces are views into text, which has to outlive them. "T := \"a;b\"; @If(N > 0; 1; 0)"
    // gives two pieces: the first ";" is inside a literal, the last two are at depth 1.
    std::vector<std::string_view> out;
    size_t start = 0, depth = 0;
    bool inText = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (inText) {
            // A backslash inside a literal takes the next character with it, so an escaped quote
            // does not end the literal.
            if (c == '\\' && i + 1 < text.size())
                i++;
            else if (c == '"')
                inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == '(') {
            depth++;
        } else if (c == ')') {
            // A stray ")" is ignored at depth 0. Counting below zero would wrap the unsigned depth
            // to a huge value, and no later ";" would split again.
            if (depth > 0) depth--;
        } else if (c == ';' && depth == 0) {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last ";" is added even when empty, so the result has at least one entry.
    // AssigningFormula depends on that when it takes size() - 1.
    out.push_back(text.substr(start));
    return out;
}

// Tells whether a statement opens with the keyword as a whole word, after leading blanks and line
// breaks. On success rest is what follows the keyword, including the separator; on failure rest is
// left alone.
bool StartsWithKeyword(std::string_view statement, std::string_view keyword, std::string_view *rest) {
    size_t lead = statement.find_first_not_of(" \t\r\n");
    // The statement must be longer than the keyword, which also makes the read of the character
    // after it valid. "SELECT" with nothing behind it therefore does not count.
    if (lead == std::string_view::npos || statement.size() - lead <= keyword.size()) return false;
    std::string_view s = statement.substr(lead);
    if (!SameName(s.substr(0, keyword.size()), keyword)) return false;
    char after = s[keyword.size()];
    // Without this test "SELECTED" would pass for "SELECT". An opening parenthesis counts as a
    // separator, so "SELECT(N)" matches with rest "(N)".
    if (after != ' ' && after != '\t' && after != '\r' && after != '\n' && after != '(') return false;
    *rest = s.substr(keyword.size());
    return true;
}

/* The formula rewritten so that its value is written into item name:
 * its SELECT statement (or else its last statement) becomes
 * "FIELD name := (expression)", and ";1" keeps the formula selecting. */
std::string AssigningFormula(std::string_view formula, std::string_view name) {
    // For name N, "T := A; SELECT T + 1" splits into "T := A" and " SELECT T + 1", and comes out
    // as "T := A;FIELD N := ( T + 1);1". Empty statements at the end are dropped first, so that
    // "A;" assigns A and not nothing.
    std::vector<std::string_view> statements = Statements(formula);
    while (statements.size() > 1 && Trim(statements.back()).empty()) statements.pop_back();
    size_t valueAt = statements.size() - 1;
    std::string_view expression = statements[valueAt];
    // The first SELECT wins over the last statement, and only its expression is kept, without the
    // keyword. Statements on either side of it are copied unchanged and in order, since they may
    // set up names the expression uses.
    for (size_t i = 0; i < statements.size(); i++) {
        std::string_view rest;
        if (StartsWithKeyword(statements[i], "SELECT", &rest)) {
            valueAt = i;
            expression = rest;
            break;
        }
    }
    std::string out;
    for (size_t i = 0; i < statements.size(); i++) {
        if (i > 0) out += ";";
        if (i == valueAt) {
            out += "FIELD ";
            out += name;
            // The parentheses keep the whole expression together as the assigned value.
            out += " := (";
            out += expression;
            out += ")";
        } else {
            out += statements[i];
        }
    }
    out += ";1";
    return out;
}

/* Compiles text; on failure records where as the status detail. */
Status Compile(const std::string &text, const std::string &where, MemHandle *code) {
    *code = 0;
    // The length goes to FormulaCompile as 16 bits, so a longer text is refused here; the cast
    // would otherwise cut it to its low 16 bits and compile only a part.
    if (text.size() > 0xFFFF) {
        HostStatusSetDetail(ERR_FORMULA_TOO_LONG, where.c_str());
        return ERR_FORMULA_TOO_LONG;
    }
    uint16_t length = 0, offset = 0, errorLength = 0, line = 0, reserved = 0;
    Status compileError = 0;
    Status s = FormulaCompile(0, 0, text.data(), static_cast<uint16_t>(text.size()), code, &length,
                              &compileError, &offset, &errorLength, &line, &reserved);
    // The compiler's own detail is fetched first and then stored again with where in front, so the
    // reader learns which form and field failed. When there is no detail, the reported offset
    // stands in for it.
    if (s != 0) {
        char detail[256];
        HostStatusGetDetail(s, detail, sizeof detail);
        std::string full =
            where + ": " + (*detail != '\0' ? std::string(detail) : "column " + std::to_string(offset));
        HostStatusSetDetail(s, full.c_str());
        *code = 0;
    }
    return s;
}

// Compiles only to find errors and frees the code at once; the code that gets used is built later
// by DbFormFieldCode. A null or empty formula means there is none and passes.
Status CheckCompiles(const char *formula, const std::string &where) {
    if (formula == nullptr || formula[0] == '\0') return 0;
    MemHandle code = 0;
    Status s = Compile(formula, where, &code);
    if (s == 0) MemFreeHandle(code);
    return s;
}

// Checks one field before anything is stored. Broken rules come back as a bare ERR_DESIGN_INVALID,
// for which DbFormDefine writes the detail; formula errors already carry the detail set by
// Compile.
Status CheckField(const FormFieldDef &f, const std::string &form) {
    if (f.name == nullptr || f.name[0] == '\0' || !IsValidUtf8(f.name)) return ERR_DESIGN_INVALID;
    // Type 0 is accepted beside the three item types.
    if (f.type != 0 && f.type != ITEM_TEXT && f.type != ITEM_NUMBER && f.type != ITEM_TIME)
        return ERR_DESIGN_INVALID;
    if (f.kind != FORM_FIELD_EDITABLE && f.kind != FORM_FIELD_COMPUTED) return ERR_DESIGN_INVALID;
    bool hasValue = f.valueFormula != nullptr && f.valueFormula[0] != '\0';
    // A computed field gets its value from its formula alone, so it cannot do without one. An
    // editable field may leave it out.
    if (f.kind == FORM_FIELD_COMPUTED && !hasValue) return ERR_DESIGN_INVALID;
    std::string where = "form '" + form + "', field '" + f.name + "'";
    if (Status s = CheckCompiles(f.valueFormula, where + ", value formula")) return s;
    if (Status s = CheckCompiles(f.translationFormula, where + ", input translation")) return s;
    if (Status s = CheckCompiles(f.validationFormula, where + ", validation")) return s;
    /* The rewritten forms the recomputation evaluates must compile too. */
    if (hasValue) {
        // Rewriting makes the text longer, so a formula can pass the check above and fail this
        // one. A single statement without SELECT grows by 14 bytes plus the field name: 65530
        // bytes with the name "N" becomes 65545, over the limit of 65535 in Compile.
        if (Status s =
                CheckCompiles(AssigningFormula(f.valueFormula, f.name).c_str(), where + ", value formula"))
            return s;
    }
    // The translation is rewritten in the same way as the value. The validation formula is not,
    // since DbFormFieldCode compiles it as written.
    if (f.translationFormula && f.translationFormula[0]) {
        if (Status s = CheckCompiles(AssigningFormula(f.translationFormula, f.name).c_str(),
                                     where + ", input translation"))
            return s;
    }
    return 0;
}

// Sets the detail and returns the status in one step, so that a check can fail with a single
// return statement.
Status Invalid(const std::string &detail) {
    HostStatusSetDetail(ERR_DESIGN_INVALID, detail.c_str());
    return ERR_DESIGN_INVALID;
}

/* Copies text into an entry of room bytes, cut at a character boundary
 * and terminated; the rest of the entry is zero. */
void PutEntry(uint8_t *entry, size_t room, std::string_view text) {
    std::memset(entry, 0, room);
    // One byte of the entry is kept for the terminator, which the memset has already written. With
    // room 8, "Orders" (6 bytes) is copied whole, while a longer text is cut to at most 7 bytes.
    size_t n = text.size() < room - 1 ? text.size() : hosttext::Utf8CutBefore(text.data(), room - 1);
    std::memcpy(entry, text.data(), n);
}

// Allocates a zeroed block and hands it back locked: the caller writes through address and must
// then call MemUnlock. On failure nothing stays allocated.
Status AllocFilled(uint16_t tag, size_t size, MemHandle *handle, uint8_t **address) {
    // The allocator takes a 32-bit size; a larger one would be cut by the cast and give a block
    // smaller than the caller is about to fill.
    if (size > 0xFFFFFFFFu) return ERR_TOO_LARGE;
    if (Status s = MemAllocHandle(tag, static_cast<uint32_t>(size), handle)) return s;
    *address = static_cast<uint8_t *>(MemLock(*handle));
    if (*address == nullptr) {
        MemFreeHandle(*handle);
        *handle = 0;
        return ERR_MEMORY;
    }
    std::memset(*address, 0, size);
    return 0;
}

// Frees the name blocks that the first count descriptors point at, not the descriptor block
// itself. The handles are left standing in the descriptors, so the caller has to free that block
// right after. An entry with handle 0 has no name block and is skipped.
void FreeColumnNames(uint8_t *descriptors, uint16_t count) {
    for (uint16_t i = 0; i < count; i++) {
        MemHandle name = VcdItemName(descriptors + size_t{i} * VCD_SIZE);
        if (name != 0) MemFreeHandle(name);
    }
}

} // namespace

namespace store {

/* ---- The design statements both stores run ---------------------------- */

namespace {

using Arg = DesignArg;
// Short makers for statement arguments, to keep the argument lists below readable: T binds a text,
// N an integer, Null an SQL NULL.
Arg T(std::string text) { return Arg{true, std::move(text), 0}; }
Arg N(int64_t number) { return Arg{false, {}, number}; }
Arg Null() { return Arg{false, {}, 0, true}; }
// A missing formula is stored as NULL and not as an empty text, because LoadDesign sets the
// field's has-flags by testing the columns for NULL.
Arg Formula(bool present, const std::string &text) { return present ? T(text) : Null(); }

/* The SQL of one kind of design data, a row and its child rows: forms
 * and their fields, views and their columns. Defining and removing go
 * through the same steps for both. */
struct DesignTables {
    const char *update;         /* ?1 the names, ?2 the id */
    const char *insert;         /* ?1 the names */
    const char *deleteChildren; /* ?1 the id */
    const char *deleteRow;      /* ?1 the id */
};

// Both inserts use RETURNING, so the new row's id arrives as a result row of the insert itself;
// DesignRun picks it up from there.
const DesignTables kFormTables = {"UPDATE forms SET names = ?1 WHERE form_id = ?2",
                                  "INSERT INTO forms(names) VALUES (?1) RETURNING form_id",
                                  "DELETE FROM form_fields WHERE form_id = ?1",
                                  "DELETE FROM forms WHERE form_id = ?1"};
const DesignTables kViewTables = {
    "UPDATE views SET name = ?1 WHERE view_id = ?2", "INSERT INTO views(name) VALUES (?1) RETURNING view_id",
    "DELETE FROM view_columns WHERE view_id = ?1", "DELETE FROM views WHERE view_id = ?1"};

const char kInsertFieldSql[] =
    "INSERT INTO form_fields(form_id, position, name, type, kind, value_formula,"
    " translation_formula, validation_formula) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// One statement sets the flag on every view: the comparison is 1 for the chosen row and 0 for the
// others. With views 1, 2 and 3 and ?1 = 2 the flags become 0, 1, 0, so the previous default is
// cleared in the same step.
const char kDefaultViewSql[] = "UPDATE views SET is_default = (view_id = ?1)";
const char kInsertColumnSql[] = "INSERT INTO view_columns(view_id, position, item_name, display_width, flags)"
                                " VALUES (?1, ?2, ?3, ?4, ?5)";

} // namespace

// Runs write between begin and commit, giving it a function that executes one statement on this
// backend. Either all its statements take effect or none does.
template <typename Write> Status SqlDesignBackend::InTransaction(Database &db, Write write) {
    // When begin fails there is no transaction yet, hence no rollback.
    if (Status s = DesignBegin(db)) return s;
    Status s = write([&](const char *sql, const std::vector<Arg> &args, int64_t *id) {
        return DesignRun(db, sql, args, id);
    });
    if (s == 0) s = DesignCommit(db);
    // This covers a failed commit as well as a failed write. SQLite can leave the transaction open
    // when COMMIT fails, which would block the next BEGIN.
    if (s != 0) DesignRollback(db);
    return s;
}

/* The first step of a define: the row renamed and emptied of its
 * children when *id names one, else a new row whose id comes back in
 * *id; then the children. */
template <typename Run>
Status WriteDesignRow(Run &run, const DesignTables &t, const std::string &names, int64_t *id) {
    // Id 0 marks a new row. It has no children to remove, and run stores the id from RETURNING in
    // *id for the child inserts that follow.
    if (*id == 0) return run(t.insert, {T(names)}, id);
    // Updating the row in place, not deleting and inserting it, keeps the id of a form or view
    // across a redefinition.
    if (Status s = run(t.update, {T(names), N(*id)}, nullptr)) return s;
    return run(t.deleteChildren, {N(*id)}, nullptr);
}

Status SqlDesignBackend::DefineForm(Database &db, const Form &form, int64_t *id) {
    *id = form.id;
    // The steps use *id and not form.id: for a new form form.id is 0, and only *id holds the
    // generated id once WriteDesignRow has run.
    return InTransaction(db, [&](auto run) {
        if (Status s = WriteDesignRow(run, kFormTables, form.names, id)) return s;
        // The loop index is stored as the position, and LoadDesign sorts by it, so fields come
        // back in the order in which they were defined.
        for (size_t i = 0; i < form.fields.size(); i++) {
            const FormField &f = form.fields[i];
            if (Status s =
                    run(kInsertFieldSql,
                        {N(*id), N(static_cast<int64_t>(i)), T(f.name), N(f.type), N(f.kind),
                         Formula(f.hasValue, f.valueFormula), Formula(f.hasTranslation, f.translationFormula),
                         Formula(f.hasValidation, f.validationFormula)},
                        nullptr))
                return s;
        }
        return Status{0};
    });
}

Status SqlDesignBackend::DefineView(Database &db, const View &view, int64_t *id) {
    *id = view.id;
    return InTransaction(db, [&](auto run) {
        if (Status s = WriteDesignRow(run, kViewTables, view.name, id)) return s;
        // This has to follow WriteDesignRow, since a new view has neither a row nor an id to
        // compare with before that.
        if (view.isDefault) {
            if (Status s = run(kDefaultViewSql, {N(*id)}, nullptr)) return s;
        }
        for (size_t i = 0; i < view.columns.size(); i++) {
            const ViewColumn &c = view.columns[i];
            if (Status s =
                    run(kInsertColumnSql,
                        {N(*id), N(static_cast<int64_t>(i)), T(c.itemName), N(c.width), N(c.flags)}, nullptr))
                return s;
        }
        return Status{0};
    });
}

// Removes the children before the row they belong to, in one transaction, so that no fields or
// columns remain for an id that is gone.
Status SqlDesignBackend::RemoveDesign(Database &db, DesignKind kind, int64_t id) {
    const DesignTables &t = kind == DesignKind::Form ? kFormTables : kViewTables;
    return InTransaction(db, [&](auto run) {
        if (Status s = run(t.deleteChildren, {N(id)}, nullptr)) return s;
        return run(t.deleteRow, {N(id)}, nullptr);
    });
}

/* ---- Design data in memory ---------------------------------------------- */

void FreeDesign(Database &db) {
    for (Form &form : db.forms)
        for (FormField &field : form.fields) {
            FreeCode(field.valueCode);
            FreeCode(field.translationCode);
            FreeCode(field.validationCode);
        }
    db.forms.clear();
    db.views.clear();
}

// Rebuilds the design data from four queries. Parents are read before their children, because each
// child row is attached to a form or view already in memory. The old data is dropped first, so a
// query that cannot be prepared leaves only what was read up to then.
Status SqliteStore::LoadDesign(Database &db) {
    FreeDesign(db);
    sqlite3_stmt *st = Statement(*this, "SELECT form_id, names FROM forms ORDER BY form_id");
    if (st == nullptr) return Fail(db, ERR_DB_CORRUPT, "read the forms");
    while (sqlite3_step(st) == SQLITE_ROW) {
        Form form;
        form.id = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
        form.names = ColumnText(st, 1);
        // Only the joined names are stored; the list that lookups search is split from them again
        // on each load.
        SplitNames(form.names, form.nameList);
        db.forms.push_back(std::move(form));
    }
    // A reset ends the read and lets go of the statement's hold on the database before the next
    // query starts.
    sqlite3_reset(st);
    st = Statement(*this, "SELECT form_id, name, type, kind, value_formula, translation_formula,"
                          " validation_formula FROM form_fields ORDER BY form_id, position");
    if (st == nullptr) return Fail(db, ERR_DB_CORRUPT, "read the form fields");
    while (sqlite3_step(st) == SQLITE_ROW) {
        Form *form = FindForm(db, static_cast<uint32_t>(sqlite3_column_int64(st, 0)));
        // A field row whose form does not exist is skipped.
        if (form == nullptr) continue;
        FormField f;
        f.name = ColumnText(st, 1);
        f.type = static_cast<uint16_t>(sqlite3_column_int(st, 2));
        f.kind = static_cast<uint16_t>(sqlite3_column_int(st, 3));
        // The types are read before the texts: fetching a text may convert the value, and SQLite
        // defines sqlite3_column_type only for a value not yet converted.
        f.hasValue = sqlite3_column_type(st, 4) != SQLITE_NULL;
        f.hasTranslation = sqlite3_column_type(st, 5) != SQLITE_NULL;
        f.hasValidation = sqlite3_column_type(st, 6) != SQLITE_NULL;
        f.valueFormula = ColumnText(st, 4);
        f.translationFormula = ColumnText(st, 5);
        f.validationFormula = ColumnText(st, 6);
        form->fields.push_back(std::move(f));
    }
    sqlite3_reset(st);
    st = Statement(*this, "SELECT view_id, name, is_default FROM views ORDER BY view_id");
    if (st == nullptr) return Fail(db, ERR_DB_CORRUPT, "read the views");
    while (sqlite3_step(st) == SQLITE_ROW) {
        View view;
        view.id = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
        view.name = ColumnText(st, 1);
        view.isDefault = sqlite3_column_int(st, 2) != 0;
        db.views.push_back(std::move(view));
    }
    sqlite3_reset(st);
    st = Statement(*this, "SELECT view_id, item_name, display_width, flags FROM view_columns"
                          " ORDER BY view_id, position");
    if (st == nullptr) return Fail(db, ERR_DB_CORRUPT, "read the view columns");
    while (sqlite3_step(st) == SQLITE_ROW) {
        uint32_t id = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
        // Column rows arrive sorted by view and position, so appending keeps the defined order. A
        // row that matches no view is dropped.
        for (View &view : db.views)
            if (view.id == id)
                view.columns.push_back(ViewColumn{ColumnText(st, 1),
                                                  static_cast<uint16_t>(sqlite3_column_int(st, 2)),
                                                  static_cast<uint8_t>(sqlite3_column_int(st, 3))});
    }
    sqlite3_reset(st);
    return 0;
}

// IMMEDIATE takes SQLite's write lock at once, so a competing writer shows up here, before any
// design row has been touched, and not in the middle of the change.
Status SqliteStore::DesignBegin(Database &db) {
    int rc = sqlite3_exec(conn, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Fail(db, StatusFromSqlite(rc, ERR_DB_WRITE), "begin a design change");
    return 0;
}

/* Prepares, binds (texts, or integers for the int64 arguments), runs. */
Status SqliteStore::DesignRun(Database &db, const char *sql, const std::vector<DesignArg> &args,
                              int64_t *id) {
    sqlite3_stmt *st = Statement(*this, sql);
    if (st == nullptr) return Fail(db, ERR_DB_WRITE, "prepare a design change");
    // SQLite numbers parameters from 1, so args[0] is bound to ?1. The texts are bound without a
    // copy (SQLITE_STATIC), which holds because args outlives the step calls below.
    for (size_t i = 0; i < args.size(); i++) {
        int at = static_cast<int>(i + 1);
        if (args[i].isNull)
            sqlite3_bind_null(st, at);
        else if (args[i].isText)
            sqlite3_bind_text(st, at, args[i].text.data(), static_cast<int>(args[i].text.size()),
                              SQLITE_STATIC);
        else
            sqlite3_bind_int64(st, at, args[i].number);
    }
    int rc = sqlite3_step(st);
    // Only the inserts with RETURNING produce a row. The second step carries the statement on to
    // SQLITE_DONE, the one result that counts as success below.
    if (rc == SQLITE_ROW) {
        if (id) *id = sqlite3_column_int64(st, 0);
        rc = sqlite3_step(st);
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return Fail(db, StatusFromSqlite(rc, ERR_DB_WRITE), "write design data");
    return 0;
}

// Does not clean up after a failure itself; InTransaction rolls back when this returns an error.
Status SqliteStore::DesignCommit(Database &db) {
    int rc = sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Fail(db, StatusFromSqlite(rc, ERR_DB_WRITE), "commit a design change");
    return 0;
}

// The result is ignored because the caller is already returning an earlier error. SQLite ends the
// transaction by itself after some errors, and ROLLBACK then merely reports that none is open.
void SqliteStore::DesignRollback(Database &) { sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr); }

} // namespace store

// Adds a form or, with replace set, overwrites the one its names already belong to. Everything is
// checked against the design data in memory first, so bad input is turned away before the database
// is written.
extern "C" Status DbFormDefine(DbHandle database, const char *names, const FormFieldDef *fields,
                               uint16_t fieldCount, int32_t replace) {
    if (Status s = HostFaultPoint("DbFormDefine", ERR_DB_WRITE)) return s;
    // Held until the function returns, so the lookups, the write and the reload are one step for
    // other callers that take this lock.
    Lock lock(GetRegistry().mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    if (names == nullptr || (fields == nullptr && fieldCount != 0)) return ERR_BAD_ARGUMENT;
    std::vector<std::string> nameList;
    if (!IsValidUtf8(names) || !SplitNames(names, nameList))
        return Invalid(std::string("form names '") + names + "': every name must be non-empty UTF-8");
    // Catches a name repeated within this one list, as in "SO | SO"; clashes with other forms are
    // looked for further down.
    for (size_t i = 0; i < nameList.size(); i++)
        for (size_t j = i + 1; j < nameList.size(); j++)
            if (SameName(nameList[i], nameList[j]))
                return Invalid("form name '" + nameList[j] + "' given twice");
    for (uint16_t i = 0; i < fieldCount; i++) {
        if (Status s = CheckField(fields[i], nameList[0])) {
            // CheckField gives no detail with this status, so it is written here, counting fields
            // from 1. Other statuses come from compiling and keep the more exact detail they
            // already have.
            if (s == ERR_DESIGN_INVALID)
                Invalid("form '" + nameList[0] + "', field " + std::to_string(i + 1) +
                        ": needs a UTF-8 name, a known type and kind, and a value formula when computed");
            return s;
        }
        // Comparing only with earlier fields covers each pair once, and both names have passed
        // CheckField by then, so neither is null.
        for (uint16_t j = 0; j < i; j++)
            if (SameName(fields[i].name, fields[j].name))
                return Invalid("form '" + nameList[0] + "': field '" + fields[i].name + "' given twice");
    }
    /* The form these names already name, if any: at most one. */
    Form *existing = nullptr;
    for (const std::string &name : nameList) {
        Form *other = FindFormByName(*db, name);
        if (other == nullptr) continue;
        // Without replace any hit is a conflict. With replace the names may lead to one form only:
        // if "Sales Order" belongs to one form and "SO" to another, the second name is refused,
        // since one definition cannot take the place of two forms.
        if (!replace || (existing != nullptr && existing != other)) {
            HostStatusSetDetail(ERR_DESIGN_EXISTS, ("form name '" + name + "'").c_str());
            return ERR_DESIGN_EXISTS;
        }
        existing = other;
    }
    std::string joined;
    // Joined from the trimmed names, so " Sales Order | SO " is stored as "Sales Order|SO". On a
    // replace this becomes the full list; an old name not given again is dropped.
    for (const std::string &name : nameList) joined += (joined.empty() ? "" : "|") + name;

    Form form;
    // Id 0 makes WriteDesignRow insert a new row; an existing id makes it update that row and
    // replace its fields.
    form.id = existing ? existing->id : 0;
    form.names = joined;
    for (uint16_t i = 0; i < fieldCount; i++) {
        const FormFieldDef &def = fields[i];
        FormField f;
        f.name = def.name;
        f.type = def.type;
        f.kind = def.kind;
        // Null and empty both count as no formula, the same rule as in CheckCompiles. The copies
        // below are guarded by these flags because a std::string must not be assigned from a null
        // pointer.
        f.hasValue = def.valueFormula != nullptr && def.valueFormula[0] != '\0';
        f.hasTranslation = def.translationFormula != nullptr && def.translationFormula[0] != '\0';
        f.hasValidation = def.validationFormula != nullptr && def.validationFormula[0] != '\0';
        if (f.hasValue) f.valueFormula = def.valueFormula;
        if (f.hasTranslation) f.translationFormula = def.translationFormula;
        if (f.hasValidation) f.validationFormula = def.validationFormula;
        form.fields.push_back(std::move(f));
    }
    int64_t id = 0;
    // form is a complete copy of the caller's data, so nothing depends on the caller's pointers or
    // on existing when the reload replaces the forms. The new id is not passed on; DbFormContext
    // looks it up by name.
    return ChangeDesign(*db, [&](Backend &backend) { return backend.DefineForm(*db, form, &id); });
}

// Any one of a form's names removes the whole form, with its fields and its other names.
extern "C" Status DbFormRemove(DbHandle database, const char *name) {
    if (Status s = HostFaultPoint("DbFormRemove", ERR_DB_WRITE)) return s;
    Lock lock(GetRegistry().mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    if (name == nullptr) return ERR_BAD_ARGUMENT;
    Form *form = FindFormByName(*db, name);
    if (form == nullptr) return ERR_FORM_NOT_FOUND;
    // Copied out of the form so that the change works from a plain number and not from a pointer
    // into data that the reload discards.
    int64_t id = form->id;
    return ChangeDesign(*db,
                        [&](Backend &backend) { return backend.RemoveDesign(*db, DesignKind::Form, id); });
}

// Builds two parallel blocks in which entry i describes the same form: its first name in one, its
// whole name list in the other. Both are handed over unlocked and nothing here keeps them, so the
// caller frees them.
extern "C" Status DbFormTables(DbHandle database, MemHandle *formTable, MemHandle *formNameLists,
                               uint16_t *count) {
    if (Status s = HostFaultPoint("DbFormTables", ERR_MEMORY)) return s;
    if (formTable == nullptr || formNameLists == nullptr || count == nullptr) return ERR_BAD_ARGUMENT;
    *formTable = *formNameLists = 0;
    *count = 0;
    Lock lock(GetRegistry().mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    // The count is returned in 16 bits, so no more than 65535 forms are listed.
    size_t n = db->forms.size() > 0xFFFF ? 0xFFFF : db->forms.size();
    // A database without forms is a success with both handles 0, not an error.
    if (n == 0) return 0;
    MemHandle table = 0, lists = 0;
    uint8_t *tableAt = nullptr, *listsAt = nullptr;
    if (Status s = AllocFilled(kTagFormTable, n * FORM_TABLE_ENTRY_SIZE, &table, &tableAt)) return s;
    if (Status s = AllocFilled(kTagFormNames, n * FORM_NAME_LIST_ENTRY_SIZE, &lists, &listsAt)) {
        // The first block is still locked and not yet known to the caller, so it must be released
        // here or it would leak.
        MemUnlock(table);
        MemFreeHandle(table);
        return s;
    }
    for (size_t i = 0; i < n; i++) {
        const Form &form = db->forms[i];
        PutEntry(tableAt + i * FORM_TABLE_ENTRY_SIZE, FORM_TABLE_ENTRY_SIZE, form.nameList[0]);
        PutEntry(listsAt + i * FORM_NAME_LIST_ENTRY_SIZE, FORM_NAME_LIST_ENTRY_SIZE, form.names);
    }
    MemUnlock(table);
    MemUnlock(lists);
    *formTable = table;
    *formNameLists = lists;
    *count = static_cast<uint16_t>(n);
    return 0;
}

// The form context is the form's row id. It stays the same when the form is replaced, and
// DbFormField and DbFormFieldCode take it to find the form again.
extern "C" Status DbFormContext(DbHandle database, const char *name, uint32_t *formContext) {
    if (Status s = HostFaultPoint("DbFormContext", ERR_FORM_NOT_FOUND)) return s;
    if (name == nullptr || formContext == nullptr) return ERR_BAD_ARGUMENT;
    *formContext = 0;
    Lock lock(GetRegistry().mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    Form *form = FindFormByName(*db, name);
    if (form == nullptr) return ERR_FORM_NOT_FOUND;
    *formContext = form->id;
    return 0;
}

// Lists forms by position in form id order; ERR_FORM_NOT_FOUND marks the end. Each output may be
// null if it is not wanted. The names pointer leads into the design data in memory and is good
// only until the next reload.
extern "C" Status DbFormAt(DbHandle database, uint16_t index, uint32_t *formContext, const char **names,
                           uint16_t *fieldCount) {
    if (Status s = HostFaultPoint("DbFormAt", ERR_FORM_NOT_FOUND)) return s;
    Lock lock(GetRegistry().mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    if (index >= db->forms.size()) return ERR_FORM_NOT_FOUND;
    const Form &form = db->forms[index];
    if (formContext) *formContext = form.id;
    if (names) *names = form.names.c_str();
    if (fieldCount) *fieldCount = static_cast<uint16_t>(form.fields.size());
    return 0;
}

// Fills the definition with pointers borrowed from the design data in memory: the caller must not
// free them and must copy what it needs before a design change. A missing formula comes back as
// null.
extern "C" Status DbFormField(DbHandle database, uint32_t formContext, uint16_t index, FormFieldDef *field) {
    if (Status s = HostFaultPoint("DbFormField", ERR_FORM_NOT_FOUND)) return s;
    if (field == nullptr) return ERR_BAD_ARGUMENT;
    Lock lock(GetRegistry().mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    Form *form = FindForm(*db, formContext);
    if (form == nullptr) return ERR_FORM_NOT_FOUND;
    if (index >= form->fields.size()) return ERR_BAD_INDEX;
    const FormField &f = form->fields[index];
    field->name = f.name.c_str();
    field->type = f.type;
    field->kind = f.kind;
    field->valueFormula = f.hasValue ? f.valueFormula.c_str() : nullptr;
    field->translationFormula = f.hasTranslation ? f.translationFormula.c_str() : nullptr;
    field->validationFormula = f.hasValidation ? f.validationFormula.c_str() : nullptr;
    return 0;
}

// Returns the compiled code of one of a field's formulas, compiling it on first use. The handle
// still belongs to the field and is freed by FreeDesign, so the caller must neither free it nor
// keep it across a design change.
extern "C" Status DbFormFieldCode(DbHandle database, uint32_t formContext, uint16_t index, uint16_t which,
                                  MemHandle *code) {
    if (Status s = HostFaultPoint("DbFormFieldCode", ERR_FORM_NOT_FOUND)) return s;
    // The range is checked up front because the selections below treat whatever is neither value
    // nor translation as validation.
    if (code == nullptr || which < FORM_CODE_VALUE || which > FORM_CODE_VALIDATION) return ERR_BAD_ARGUMENT;
    *code = 0;
    Lock lock(GetRegistry().mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    Form *form = FindForm(*db, formContext);
    if (form == nullptr) return ERR_FORM_NOT_FOUND;
    if (index >= form->fields.size()) return ERR_BAD_INDEX;
    FormField &f = form->fields[index];
    MemHandle *cached = which == FORM_CODE_VALUE         ? &f.valueCode
                        : which == FORM_CODE_TRANSLATION ? &f.translationCode
                                                         : &f.validationCode;
    bool present = which == FORM_CODE_VALUE         ? f.hasValue
                   : which == FORM_CODE_TRANSLATION ? f.hasTranslation
                                                    : f.hasValidation;
    // A formula the field does not have is a success with code 0.
    if (!present) return 0;
    // A failed compile leaves the cached handle at 0, so the next request tries again and reports
    // the error again.
    if (*cached == 0) {
        // Value and translation are compiled in their rewritten form, so that evaluating them
        // writes the field's item. Validation yields a result to look at and is compiled as it
        // stands. DbFormDefine has checked these same texts.
        std::string text = which == FORM_CODE_VALUE         ? AssigningFormula(f.valueFormula, f.name)
                           : which == FORM_CODE_TRANSLATION ? AssigningFormula(f.translationFormula, f.name)
                                                            : f.validationFormula;
        std::string where = "form '" + form->nameList[0] + "', field '" + f.name + "'";
        if (Status s = Compile(text, where, cached)) return s;
    }
    *code = *cached;
    return 0;
}

// Adds a view or, with replace set, overwrites the one of the same name, following the same path
// as DbFormDefine: check, build a copy, write, reload.
extern "C" Status DbViewDefine(DbHandle database, const char *name, const ViewColumnDef *columns,
                               uint16_t columnCount, int32_t isDefault, int32_t replace) {
    if (Status s = HostFaultPoint("DbViewDefine", ERR_DB_WRITE)) return s;
    Lock lock(GetRegistry().mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    if (name == nullptr || (columns == nullptr && columnCount != 0)) return ERR_BAD_ARGUMENT;
    std::string viewName = Trim(name);
    // The bar separates names in a form's list; a view has a single name, so a bar is refused and
    // not split.
    if (viewName.empty() || !IsValidUtf8(viewName) || viewName.find('|') != std::string::npos)
        return Invalid("view name '" + viewName + "': must be non-empty UTF-8 without '|'");
    for (uint16_t i = 0; i < columnCount; i++) {
        // A null item name is treated as an empty one, and an empty one is allowed; the copy
        // further down does the same.
        const char *item = columns[i].itemName ? columns[i].itemName : "";
        size_t length = std::strlen(item);
        std::string where = "view '" + viewName + "', column " + std::to_string(i + 1);
        // DbViewColumns writes this length into a 16-bit descriptor field, so a longer name could
        // not be described there.
        if (length > 0xFFFF)
            return Invalid(where + ": the item name has " + std::to_string(length) +
                           " bytes, more than the 65535 an item name may have");
        if (!IsValidUtf8(item)) return Invalid(where + ": the item name is not UTF-8");
    }
    // The name passed is not null, so this cannot fall through to the default view.
    View *existing = FindView(*db, viewName.c_str());
    if (existing && !replace) {
        HostStatusSetDetail(ERR_DESIGN_EXISTS, ("view '" + viewName + "'").c_str());
        return ERR_DESIGN_EXISTS;
    }
    View view;
    // As with forms, 0 asks for a new row, while an existing id keeps the row and replaces its
    // columns.
    view.id = existing ? existing->id : 0;
    view.name = viewName;
    view.isDefault = isDefault != 0;
    for (uint16_t i = 0; i < columnCount; i++)
        view.columns.push_back(ViewColumn{columns[i].itemName ? columns[i].itemName : "",
                                          columns[i].displayWidth, columns[i].flags});
    int64_t id = 0;
    return ChangeDesign(*db, [&](Backend &backend) { return backend.DefineView(*db, view, &id); });
}

extern "C" Status DbViewRemove(DbHandle database, const char *name) {
    if (Status s = HostFaultPoint("DbViewRemove", ERR_DB_WRITE)) return s;
    Lock lock(GetRegistry().mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    // Null has to be refused here: FindView would take it as the default view, and that view would
    // be removed.
    if (name == nullptr) return ERR_BAD_ARGUMENT;
    View *view = FindView(*db, name);
    if (view == nullptr) return ERR_VIEW_NOT_FOUND;
    int64_t id = view->id;
    return ChangeDesign(*db,
                        [&](Backend &backend) { return backend.RemoveDesign(*db, DesignKind::View, id); });
}

// Builds a block of column descriptors, each holding a handle to a name block of its own. A null
// name picks the default view. The caller owns the result and gives it back through
// DbViewColumnsFree, because freeing the outer block alone would leak the names.
extern "C" Status DbViewColumns(DbHandle database, const char *name, MemHandle *columns, uint16_t *count) {
    if (Status s = HostFaultPoint("DbViewColumns", ERR_MEMORY)) return s;
    if (columns == nullptr || count == nullptr) return ERR_BAD_ARGUMENT;
    *columns = 0;
    *count = 0;
    Lock lock(GetRegistry().mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    View *view = FindView(*db, name);
    // A missing default view has its own status, apart from a name that matches nothing.
    if (view == nullptr) return name == nullptr ? ERR_NO_DEFAULT_VIEW : ERR_VIEW_NOT_FOUND;
    size_t n = view->columns.size() > 0xFFFF ? 0xFFFF : view->columns.size();
    // A view without columns returns handle 0 and count 0, a pair that DbViewColumnsFree accepts.
    if (n == 0) return 0;
    MemHandle block = 0;
    uint8_t *at = nullptr;
    if (Status s = AllocFilled(kTagViewColumns, n * VCD_SIZE, &block, &at)) return s;
    for (size_t i = 0; i < n; i++) {
        const ViewColumn &column = view->columns[i];
        uint8_t *d = at + i * VCD_SIZE;
        MemHandle nameBlock = 0;
        uint8_t *nameAt = nullptr;
        // The extra byte is the terminator, already zero from AllocFilled. An empty item name thus
        // still gets a block of one byte.
        if (Status s = AllocFilled(kTagColumnName, column.itemName.size() + 1, &nameBlock, &nameAt)) {
            // Descriptors 0 to i - 1 have their name blocks at this point and entry i has none, so
            // i is the exact count to free. The names go first, while the block that holds their
            // handles is still locked.
            FreeColumnNames(at, static_cast<uint16_t>(i));
            MemUnlock(block);
            MemFreeHandle(block);
            return s;
        }
        std::memcpy(nameAt, column.itemName.data(), column.itemName.size());
        MemUnlock(nameBlock);
        VcdSetFlags(d, column.flags);
        // The stored length leaves out the terminator: "Total" has length 5 in a block of 6 bytes.
        VcdSetItemNameLength(d, static_cast<uint16_t>(column.itemName.size()));
        VcdSetItemName(d, nameBlock);
        VcdSetDisplayWidth(d, column.width);
    }
    MemUnlock(block);
    *columns = block;
    *count = static_cast<uint16_t>(n);
    return 0;
}

// Frees a result of DbViewColumns. The count must be the one returned with it: a smaller one leaks
// names, a larger one reads past the last descriptor.
extern "C" Status DbViewColumnsFree(MemHandle columns, uint16_t count) {
    if (Status s = HostFaultPoint("DbViewColumnsFree", ERR_BAD_HANDLE)) return s;
    // Handle 0 with count 0 is the result for a view without columns and needs no work; handle 0
    // with any other count does not fit together.
    if (columns == 0) return count == 0 ? 0 : ERR_BAD_HANDLE;
    auto *at = static_cast<uint8_t *>(MemLock(columns));
    if (at == nullptr) return ERR_BAD_HANDLE;
    // The name handles exist only inside the block, so they are freed before it is unlocked and
    // released.
    FreeColumnNames(at, count);
    MemUnlock(columns);
    return MemFreeHandle(columns);
}

// Lists views by position in view id order, with ERR_VIEW_NOT_FOUND marking the end. As in
// DbFormAt, outputs may be null and the name is borrowed until the next reload.
extern "C" Status DbViewAt(DbHandle database, uint16_t index, const char **name, int32_t *isDefault,
                           uint16_t *columnCount) {
    if (Status s = HostFaultPoint("DbViewAt", ERR_VIEW_NOT_FOUND)) return s;
    Lock lock(GetRegistry().mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    if (index >= db->views.size()) return ERR_VIEW_NOT_FOUND;
    const View &view = db->views[index];
    if (name) *name = view.name.c_str();
    if (isDefault) *isDefault = view.isDefault ? 1 : 0;
    if (columnCount) *columnCount = static_cast<uint16_t>(view.columns.size());
    return 0;
}

// Here index is the view's position as in DbViewAt, not its id, so it can mean another view after
// a design change. The item name is borrowed from memory like the name there.
extern "C" Status DbViewColumnAt(DbHandle database, uint16_t index, uint16_t column, ViewColumnDef *def) {
    if (Status s = HostFaultPoint("DbViewColumnAt", ERR_VIEW_NOT_FOUND)) return s;
    if (def == nullptr) return ERR_BAD_ARGUMENT;
    Lock lock(GetRegistry().mutex);
    Database *db = FindDatabase(database);
    if (db == nullptr) return ERR_BAD_DB;
    if (index >= db->views.size()) return ERR_VIEW_NOT_FOUND;
    const View &view = db->views[index];
    if (column >= view.columns.size()) return ERR_BAD_INDEX;
    def->itemName = view.columns[column].itemName.c_str();
    def->displayWidth = view.columns[column].width;
    def->flags = view.columns[column].flags;
    return 0;
}
