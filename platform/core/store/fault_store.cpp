/*
 * fault_store.cpp - a backend that wraps the backend of an open database
 * for the tests: it passes every call on and, when a test has armed a
 * fault, makes the nth call of a kind fail (once, or from then on), so
 * that tests reach every failure of the store on either store without
 * touching its files or its server: a refused open, save, read or design
 * change, a commit that fails after its rows were written, a close that
 * loses what was not committed.
 *
 * DbOpen asks StoreFaultOpen before it opens anything and wraps the new
 * database's backend with StoreFaultWrap while a fault is armed; with
 * none armed it costs one load per open and nothing per call.
 */
#include <atomic>
#include <mutex>
#include <string>

#include "store/fault_store.h"
#include "store/store_internal.h"

namespace store {

namespace {

constexpr int kKinds = static_cast<int>(StoreCall::Design) + 1;

struct Faults {
    std::mutex mutex;
    StoreCall call = StoreCall::Any;
    uint32_t nth = 0; /* 0: only counting */
    Status status = 0;
    bool persistent = false;
    uint32_t calls[kKinds] = {};
    StoreCall firstCall = StoreCall::Any;
    Status firstStatus = 0;
};

std::atomic<bool> gArmed{false};

Faults &GetFaults() {
    static Faults faults;
    return faults;
}

Status NaturalStatus(StoreCall call) {
    switch (call) {
        case StoreCall::Open: return ERR_DB_OPEN;
        case StoreCall::Save:
        case StoreCall::Commit:
        case StoreCall::Close:
        case StoreCall::Design: return ERR_DB_WRITE;
        default: return ERR_DB_READ;
    }
}

const char *CallName(StoreCall call) {
    switch (call) {
        case StoreCall::Open: return "open";
        case StoreCall::Save: return "save";
        case StoreCall::Commit: return "commit";
        case StoreCall::Close: return "close";
        case StoreCall::Read: return "read";
        case StoreCall::Identity: return "identity";
        case StoreCall::List: return "list";
        case StoreCall::LoadDesign: return "load design";
        case StoreCall::Design: return "design change";
        case StoreCall::Any: break;
    }
    return "any";
}

/* Counts a call of that kind; nonzero when it must fail. */
Status Check(StoreCall call, const std::string &where) {
    if (!gArmed.load(std::memory_order_relaxed)) return 0;
    Faults &f = GetFaults();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.calls[static_cast<int>(call)]++;
    f.calls[static_cast<int>(StoreCall::Any)]++;
    if (f.nth == 0 || (f.call != StoreCall::Any && f.call != call)) return 0;
    uint32_t n = f.calls[static_cast<int>(f.call)];
    if (f.persistent ? n < f.nth : n != f.nth) return 0;
    Status status = f.status != 0 ? f.status : NaturalStatus(call);
    if (f.firstCall == StoreCall::Any) {
        f.firstCall = call;
        f.firstStatus = status;
    }
    std::string detail = where + ": " + CallName(call) + " failed (injected fault)";
    HostStatusSetDetail(status, detail.c_str());
    return status;
}

class FaultStore final : public Backend {
public:
    explicit FaultStore(std::unique_ptr<Backend> inner) : inner_(std::move(inner)) {}

    Status Save(Database &db, Document &doc, const SaveTime &when, bool commit) override {
        if (Status s = Check(StoreCall::Save, db.path)) return s;
        if (!commit || !gArmed.load(std::memory_order_relaxed)) return inner_->Save(db, doc, when, commit);
        if (Status s = inner_->Save(db, doc, when, false)) return s;
        if (Status s = Check(StoreCall::Commit, db.path)) return s;
        return inner_->Commit(db);
    }
    /* Each save of the batch counts as a save: the saves before the one
     * that must fail go to the backend together, as they would without
     * the fault; the commit after them counts as a commit. */
    Status SaveBatch(Database &db, Document *const *docs, const SaveTime *when, size_t count, bool commit,
                     size_t *saved) override {
        *saved = 0;
        size_t passed = 0;
        Status fault = 0;
        while (passed < count && (fault = Check(StoreCall::Save, db.path)) == 0) passed++;
        bool checked = fault == 0 && commit && gArmed.load(std::memory_order_relaxed);
        if (passed > 0) {
            if (Status s = inner_->SaveBatch(db, docs, when, passed, commit && fault == 0 && !checked, saved))
                return s;
        }
        if (fault != 0) return fault;
        if (!checked) return 0;
        if (Status s = Check(StoreCall::Commit, db.path)) return s;
        return inner_->Commit(db);
    }
    Status Commit(Database &db) override {
        if (Status s = Check(StoreCall::Commit, db.path)) return s;
        return inner_->Commit(db);
    }
    Status Close(Database &db, bool keep) override {
        if (Status s = Check(StoreCall::Close, db.path)) {
            inner_->Close(db, false);
            return s;
        }
        return inner_->Close(db, keep);
    }
    Status Read(Database &db, uint32_t noteId, Document &doc) override {
        if (Status s = Check(StoreCall::Read, db.path)) return s;
        return inner_->Read(db, noteId, doc);
    }
    Status Identity(Database &db, uint32_t noteId, IdentityRow &row) override {
        if (Status s = Check(StoreCall::Identity, db.path)) return s;
        return inner_->Identity(db, noteId, row);
    }
    Status List(Database &db, uint32_t after, const std::string &parentHex, uint32_t *ids, uint32_t room,
                uint32_t *count) override {
        if (Status s = Check(StoreCall::List, db.path)) return s;
        return inner_->List(db, after, parentHex, ids, room, count);
    }
    Status LoadDesign(Database &db) override {
        if (Status s = Check(StoreCall::LoadDesign, db.path)) return s;
        return inner_->LoadDesign(db);
    }
    /* Reservations are part of the saves' transaction: not counted. */
    Status ReserveNoteIds(Database &db, uint32_t count, int64_t *first) override {
        return inner_->ReserveNoteIds(db, count, first);
    }
    Status ReturnNoteIds(Database &db, int64_t next, int64_t end) override {
        return inner_->ReturnNoteIds(db, next, end);
    }
    Status DefineForm(Database &db, const Form &form, int64_t *id) override {
        if (Status s = Check(StoreCall::Design, db.path)) return s;
        return inner_->DefineForm(db, form, id);
    }
    Status DefineView(Database &db, const View &view, int64_t *id) override {
        if (Status s = Check(StoreCall::Design, db.path)) return s;
        return inner_->DefineView(db, view, id);
    }
    Status RemoveDesign(Database &db, DesignKind kind, int64_t id) override {
        if (Status s = Check(StoreCall::Design, db.path)) return s;
        return inner_->RemoveDesign(db, kind, id);
    }

private:
    std::unique_ptr<Backend> inner_;
};

} // namespace

Status StoreFaultOpen(const char *address) {
    if (!gArmed.load(std::memory_order_relaxed)) return 0;
    return Check(StoreCall::Open, IsServerAddress(address) ? Redacted(address) : std::string(address));
}

void StoreFaultWrap(Database &db) {
    if (gArmed.load(std::memory_order_relaxed))
        db.backend = std::make_unique<FaultStore>(std::move(db.backend));
}

void StoreFaultSet(StoreCall call, uint32_t nth, Status status, bool persistent) {
    Faults &f = GetFaults();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.call = call;
    f.nth = nth;
    f.status = status;
    f.persistent = persistent;
    for (uint32_t &n : f.calls) n = 0;
    f.firstCall = StoreCall::Any;
    f.firstStatus = 0;
    gArmed.store(true, std::memory_order_relaxed);
}

uint32_t StoreFaultCalls(StoreCall call) {
    Faults &f = GetFaults();
    std::lock_guard<std::mutex> lock(f.mutex);
    return f.calls[static_cast<int>(call)];
}

StoreCall StoreFaultFirstInjected(Status *status) {
    Faults &f = GetFaults();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (status != nullptr) *status = f.firstStatus;
    return f.firstCall;
}

void StoreFaultClear() {
    Faults &f = GetFaults();
    std::lock_guard<std::mutex> lock(f.mutex);
    gArmed.store(false, std::memory_order_relaxed);
    f.nth = 0;
    for (uint32_t &n : f.calls) n = 0;
    f.firstCall = StoreCall::Any;
    f.firstStatus = 0;
}

} // namespace store
