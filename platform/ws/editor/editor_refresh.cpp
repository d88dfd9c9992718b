/*
 * editor_refresh.cpp - EditorCopyAndRefreshNote: recomputes a copy of a
 * document through its form.
 *
 * The form is the one that formContext names, or else the one that the
 * document's "Form" item names (any of the form's names, case ignored).
 * In the form's field order each field gets its default value (when the
 * item is absent), its input translation, its computed value, and its
 * type (text converted with the host's conventions: a text that does not
 * read as a number or time stays text, so nothing typed is lost). Then
 * every validation formula must select the copy. The caller receives the
 * copy only when all of that succeeds.
 *
 * Every failed recomputation is counted, with the text of the first, so
 * that a host program can say how many documents were saved without it
 * and why (HostRefreshFailures).
 */
#include <mutex>
#include <string>

#include "host/hcore.h"
#include "host/hcorews.h"
#include "hostapi/dialogs.h"
#include "hostapi/platform.h"
#include "hostapi/store.h"

namespace {

/* Closes a document unless released. */
class DocGuard {
public:
    explicit DocGuard(DocHandle doc) : doc_(doc) {}
    ~DocGuard() {
        if (doc_ != 0) DocClose(doc_);
    }
    DocHandle Release() {
        DocHandle d = doc_;
        doc_ = 0;
        return d;
    }

private:
    DocHandle doc_;
};

/* Runs a compiled formula against document; *selected tells whether its
 * value selects the document. */
Status Evaluate(MemHandle code, DocHandle document, int32_t *selected) {
    const void *address = MemLock(code);
    if (address == nullptr) return ERR_BAD_HANDLE;
    FormulaContext context = 0;
    Status s = FormulaComputeStart(0, address, &context);
    MemUnlock(code);
    if (s != 0) return s;
    DocComputeBegin(document);
    s = FormulaEvaluate(context, 0, document, 0);
    if (s == 0) s = FormulaGetResult(context, 0, selected, nullptr, nullptr, nullptr, nullptr);
    Status stop = FormulaComputeStop(context);
    DocComputeEnd(document);
    return s != 0 ? s : stop;
}

Status RunCode(DbHandle db, uint32_t form, uint16_t field, uint16_t which, DocHandle doc, int32_t *selected) {
    MemHandle code = 0;
    if (Status s = DbFormFieldCode(db, form, field, which, &code)) return s;
    int32_t ignored = 0;
    return code == 0 ? 0 : Evaluate(code, doc, selected ? selected : &ignored);
}

/* The position of the first item of name (case ignored), or -1. */
int32_t ItemIndex(DocHandle doc, const std::string &name) {
    uint16_t count = DocItemCount(doc);
    for (uint16_t i = 0; i < count; i++) {
        const char *itemName = nullptr;
        uint16_t length = 0;
        if (DocGetItem(doc, i, &itemName, &length, nullptr, nullptr, nullptr, nullptr) != 0) continue;
        if (length == name.size() && TextCompareN(itemName, name.c_str(), length, 1)) return i;
    }
    return -1;
}

/* Converts a text item to the field's number or time type when it reads
 * as one entirely (blanks around it allowed). */
Status ApplyType(DocHandle doc, const FormFieldDef &field) {
    if (field.type != ITEM_NUMBER && field.type != ITEM_TIME) return 0;
    int32_t index = ItemIndex(doc, field.name);
    if (index < 0) return 0;
    uint16_t type = 0, flags = 0;
    const void *value = nullptr;
    uint32_t length = 0;
    if (Status s =
            DocGetItem(doc, static_cast<uint16_t>(index), nullptr, nullptr, &type, &flags, &value, &length))
        return s;
    if (type != ITEM_TEXT || length == 0 || length > 0xFFFF) return 0;
    std::string text(static_cast<const char *>(value), length); /* terminated copy */
    const char *cursor = text.c_str();
    unsigned char converted[8];
    Status s = field.type == ITEM_NUMBER
                   ? TextToNumber(nullptr, 0, &cursor, static_cast<uint16_t>(length), converted)
                   : TextToTime(nullptr, 0, &cursor, static_cast<uint16_t>(length), converted);
    if (s != 0 || TextCheckTrailing(cursor, 0x20) != 0) return 0;
    return DocReplaceItem(doc, flags, field.name, static_cast<uint16_t>(TextLength(field.name)), field.type,
                          converted, sizeof converted);
}

/* The form the context or the document's "Form" item names. */
Status FindForm(DbHandle db, DocHandle document, uint32_t formContext, uint32_t *form, uint16_t *fieldCount) {
    if (formContext == 0) {
        uint16_t type = 0;
        const void *value = nullptr;
        uint32_t length = 0;
        if (DocFindItem(document, "Form", 4, &type, &value, &length, 0) != 0 || type != ITEM_TEXT)
            return ERR_FORM_NOT_FOUND;
        std::string name(static_cast<const char *>(value), length);
        if (Status s = DbFormContext(db, name.c_str(), &formContext)) return s;
    }
    for (uint16_t i = 0;; i++) {
        uint32_t id = 0;
        uint16_t count = 0;
        if (DbFormAt(db, i, &id, nullptr, &count) != 0) return ERR_FORM_NOT_FOUND;
        if (id == formContext) {
            *form = id;
            *fieldCount = count;
            return 0;
        }
    }
}

Status RefreshField(DbHandle db, uint32_t form, uint16_t i, DocHandle doc) {
    FormFieldDef field{};
    if (Status s = DbFormField(db, form, i, &field)) return s;
    uint16_t nameLength = static_cast<uint16_t>(TextLength(field.name));
    bool present = DocFindItem(doc, field.name, nameLength, nullptr, nullptr, nullptr, 0) == 0;
    if (field.kind == FORM_FIELD_EDITABLE && !present) {
        if (Status s = RunCode(db, form, i, FORM_CODE_VALUE, doc, nullptr)) return s;
        present = DocFindItem(doc, field.name, nameLength, nullptr, nullptr, nullptr, 0) == 0;
    }
    if (present) {
        if (Status s = RunCode(db, form, i, FORM_CODE_TRANSLATION, doc, nullptr)) return s;
    }
    if (field.kind == FORM_FIELD_COMPUTED) {
        if (Status s = RunCode(db, form, i, FORM_CODE_VALUE, doc, nullptr)) return s;
    }
    return ApplyType(doc, field);
}

Status Validate(DbHandle db, uint32_t form, uint16_t i, DocHandle doc) {
    int32_t selected = 1;
    if (Status s = RunCode(db, form, i, FORM_CODE_VALIDATION, doc, &selected)) return s;
    if (selected != 0) return 0;
    FormFieldDef field{};
    if (DbFormField(db, form, i, &field) == 0) {
        std::string detail = std::string("field '") + field.name + "' failed its validation";
        HostStatusSetDetail(ERR_VALIDATION, detail.c_str());
    }
    return ERR_VALIDATION;
}

std::mutex gFailureMutex;
uint32_t gFailures = 0;
std::string gFirstFailure;

void CountFailure(Status status) {
    char text[512];
    HostStatusDescribe(status, text, sizeof text);
    std::lock_guard<std::mutex> lock(gFailureMutex);
    if (gFailures++ == 0) gFirstFailure = text;
}

Status CopyAndRefresh(DocHandle document, uint32_t formContext, DocHandle *copy) {
    DbHandle db = DocDatabase(document);
    if (db == 0) return ERR_BAD_DOC;
    uint32_t form = 0;
    uint16_t fieldCount = 0;
    if (Status s = FindForm(db, document, formContext, &form, &fieldCount)) return s;
    DocHandle duplicate = 0;
    if (Status s = DocCopy(document, &duplicate)) return s;
    DocGuard guard(duplicate);
    for (uint16_t i = 0; i < fieldCount; i++)
        if (Status s = RefreshField(db, form, i, duplicate)) return s;
    for (uint16_t i = 0; i < fieldCount; i++)
        if (Status s = Validate(db, form, i, duplicate)) return s;
    *copy = guard.Release();
    return 0;
}

} // namespace

extern "C" Status EditorCopyAndRefreshNote(DocHandle document, uint32_t formContext, DocHandle *copy) {
    if (Status s = HostFaultPoint("EditorCopyAndRefreshNote", ERR_FORM_NOT_FOUND)) return s;
    if (copy == nullptr) return ERR_BAD_ARGUMENT;
    *copy = 0;
    Status status = CopyAndRefresh(document, formContext, copy);
    if (status != 0) CountFailure(status);
    return status;
}

extern "C" uint32_t HostRefreshFailures(char *firstReason, uint32_t size) {
    std::lock_guard<std::mutex> lock(gFailureMutex);
    if (firstReason != nullptr && size > 0) {
        size_t n = gFirstFailure.size() < size - 1 ? gFirstFailure.size() : size - 1;
        gFirstFailure.copy(firstReason, n);
        firstReason[n] = '\0';
    }
    return gFailures;
}

extern "C" void HostRefreshFailuresReset(void) {
    std::lock_guard<std::mutex> lock(gFailureMutex);
    gFailures = 0;
    gFirstFailure.clear();
}
