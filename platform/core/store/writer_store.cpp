/*
 * writer_store.cpp - a writer thread for a database: a backend that wraps
 * the backend of an open database and hands its saves, through a bounded
 * queue, to a thread of its own that writes and commits them, so that
 * the import's cutting and typing of the next lines overlaps the store's
 * work on the last ones.
 *
 * The save itself (DocUpdate, on the program's thread) gives a new
 * document its note id from a block the backend reserved for this handle
 * (ReserveNoteIds: no other writer takes those ids), copies the
 * document's items into the queue and returns. The writer takes what is
 * queued in turns and saves each document through the backend below, in
 * the order they were queued, with the commit decisions of the commit
 * pacer below it (commit_pacer.cpp); a commit put off is made by the
 * writer as soon as it falls due, even while no save comes.
 *
 * A failure of the writer (a full disk, a lost connection, an injected
 * fault) stops it: what is still queued is dropped, and the failure is
 * the result of the next save, commit or close, once. So the saves a
 * failure loses are the one that failed and those queued after it; what
 * was committed stays, and DbCreatedCount counts only what the backend
 * has committed. Every other call (reads, lists, design changes, DbCommit,
 * DbClose) first waits until the writer has written everything queued,
 * then runs on the calling thread, the writer held off meanwhile. With a
 * commit interval of 0 (a commit at every request, a new handle's) saves
 * are made on the calling thread too, one after the other, as by a store
 * without a writer.
 */
#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostapi/platform.h"
#include "store/store_internal.h"

namespace store {

Status Backend::ReserveNoteIds(Database &db, uint32_t /*count*/, int64_t * /*first*/) {
    HostStatusSetDetail(ERR_DB_WRITE,
                        (db.path + ": this store numbers documents only as it saves them").c_str());
    return ERR_DB_WRITE;
}

Status Backend::ReturnNoteIds(Database & /*db*/, int64_t /*next*/, int64_t /*end*/) { return 0; }

Status Backend::SaveBatch(Database &db, Document *const *docs, const SaveTime *when, size_t count,
                          bool commit, size_t *saved) {
    *saved = 0;
    for (size_t i = 0; i < count; i++) {
        if (Status s = Save(db, *docs[i], when[i], commit && i + 1 == count)) return s;
        *saved = i + 1;
    }
    return 0;
}

namespace {

/* The bytes the queue holds at most, both batches together (one document
 * larger than that is queued alone). 2 MiB hold about 20,000 short
 * documents, tens of milliseconds of an import, enough to smooth the
 * two threads' pace; a larger queue only added to the peak memory once
 * the import's thread got faster than the writer. */
constexpr size_t kQueueBytes = 2u * 1024u * 1024u;
/* Queued bytes that wake the writer at once; below that it waits at most
 * kGatherTime for more, so that it takes the saves in batches rather
 * than one at a time. */
constexpr size_t kWakeBytes = 64u * 1024u;
constexpr std::chrono::milliseconds kGatherTime{1};
/* Queued saves handed to the backend at once (SaveBatch). */
constexpr size_t kSavesPerCall = 4 * kInsertRows;
/* Note ids reserved at once: the first block, and the largest. Each
 * reservation takes twice the last, so that a long import reserves a few
 * dozen times rather than once per thousand documents (each reservation
 * runs two statements on the saving thread, waiting for the writer to
 * let go of the backend); a kill loses at most the unused rest of one
 * block from the numbering. */
constexpr uint32_t kFirstNoteIdBlock = 1024;
constexpr uint32_t kLargestNoteIdBlock = 64 * 1024;

/* One queued save; its items are bytes [offset, offset + length) of the
 * batch, as SerializeItems writes them. */
struct QueuedSave {
    int64_t noteId = 0;
    bool created = false;
    bool commit = false;
    uint8_t identity[DOC_IDENTITY_SIZE] = {};
    int64_t sequence = 0;
    SaveTime when;
    size_t offset = 0, length = 0, signatureLength = 0;
};

struct Batch {
    std::vector<QueuedSave> saves;
    std::string bytes;
    size_t Size() const { return bytes.size() + saves.size() * sizeof(QueuedSave); }
    bool Empty() const { return saves.empty(); }
    void Clear() {
        saves.clear();
        bytes.clear();
    }
};

class WriterStore final : public Backend {
public:
    WriterStore(Database &db, std::unique_ptr<Backend> inner)
        : db_(db), inner_(std::move(inner)), thread_([this] { Run(); }) {}

    ~WriterStore() override { Stop(); }
    WriterStore(const WriterStore &) = delete;
    WriterStore &operator=(const WriterStore &) = delete;

    Status Save(Database &db, Document &doc, const SaveTime &when, bool commit) override;
    Status Commit(Database &db) override;
    Status Close(Database &db, bool keep) override;
    Status Read(Database &db, uint32_t noteId, Document &doc) override {
        return Direct([&] { return inner_->Read(db, noteId, doc); });
    }
    Status Identity(Database &db, uint32_t noteId, IdentityRow &row) override {
        return Direct([&] { return inner_->Identity(db, noteId, row); });
    }
    Status List(Database &db, uint32_t after, const std::string &parentHex, uint32_t *ids, uint32_t room,
                uint32_t *count) override {
        return Direct([&] { return inner_->List(db, after, parentHex, ids, room, count); });
    }
    Status LoadDesign(Database &db) override {
        return Direct([&] { return inner_->LoadDesign(db); });
    }
    Status DefineForm(Database &db, const Form &form, int64_t *id) override {
        return Direct([&] { return inner_->DefineForm(db, form, id); });
    }
    Status DefineView(Database &db, const View &view, int64_t *id) override {
        return Direct([&] { return inner_->DefineView(db, view, id); });
    }
    Status RemoveDesign(Database &db, DesignKind kind, int64_t id) override {
        return Direct([&] { return inner_->RemoveDesign(db, kind, id); });
    }

private:
    using Lock = std::unique_lock<std::mutex>;

    void Run();
    /* Saves every document of draining_ through the backend, up to the
     * first that fails. */
    Status WriteBatch();
    /* Makes the commit put off, when it is due. */
    Status CommitWhenDue();
    /* Records the writer's failure (status and detail); queue_ locked. */
    void Failed(Status status);
    /* The failure not reported yet, made the result of this call (0:
     * none); queue_ locked. */
    Status TakeFailure();
    /* Waits until the writer has written everything queued. */
    void Drain(Lock &lock);
    /* Runs call on this thread once everything queued is written. */
    template <typename Call> Status Direct(Call call) {
        Lock lock(queue_);
        Drain(lock);
        std::lock_guard<std::mutex> backend(backend_);
        return call();
    }
    Status NextNoteId(int64_t *id);
    Status SaveHere(Database &db, Document &doc, const SaveTime &when, bool commit);
    void Stop();

    Database &db_;
    std::unique_ptr<Backend> inner_;
    /* Held by whichever thread calls inner_. */
    std::mutex backend_;
    /* Guards everything below. */
    std::mutex queue_;
    std::condition_variable wakeWriter_, wakeSaver_;
    Batch filling_, draining_; /* saves queued; saves being written */
    bool writing_ = false;     /* the writer works on draining_ or commits */
    bool idle_ = false;        /* the writer waits for saves */
    bool hurry_ = false;       /* a thread waits for the queue to empty */
    bool stop_ = false;
    Status failure_ = 0;
    std::string failureDetail_;
    /* The note ids reserved and not yet given to a document (the
     * program's thread only). */
    int64_t nextId_ = 0, endId_ = 0;
    uint32_t idBlock_ = kFirstNoteIdBlock; /* the size of the next reservation */
    /* The writer's documents: the queued bytes of the saves it hands to
     * the backend at once, and their times. */
    Document docs_[kSavesPerCall];
    SaveTime when_[kSavesPerCall];
    std::thread thread_; /* last: starts once the fields above are set */
};

Status WriterStore::NextNoteId(int64_t *id) {
    if (nextId_ == endId_) {
        int64_t first = 0;
        std::lock_guard<std::mutex> backend(backend_);
        if (Status s = inner_->ReserveNoteIds(db_, idBlock_, &first)) return s;
        nextId_ = first;
        endId_ = first + idBlock_;
        idBlock_ = std::min(2 * idBlock_, kLargestNoteIdBlock);
    }
    *id = nextId_++;
    return 0;
}

/* With the interval 0 every request commits at once: the save is made
 * on this thread, as by a store without a writer, and its failure is
 * its own result. */
Status WriterStore::SaveHere(Database &db, Document &doc, const SaveTime &when, bool commit) {
    Lock lock(queue_);
    Drain(lock);
    if (Status s = TakeFailure()) return s;
    bool created = doc.noteId == 0;
    if (created) {
        if (Status s = NextNoteId(&doc.noteId)) return s;
        doc.numbered = true;
    }
    std::lock_guard<std::mutex> backend(backend_);
    Status s = inner_->Save(db, doc, when, commit);
    if (created && doc.numbered) {
        /* Not written: the document stays unsaved, its id unused. */
        doc.noteId = 0;
        doc.numbered = false;
        nextId_--;
    }
    return s;
}

Status WriterStore::Save(Database &db, Document &doc, const SaveTime &when, bool commit) {
    assert(&db == &db_);
    size_t size = SerializedSize(doc);
    if (size > static_cast<size_t>(INT32_MAX)) {
        HostStatusSetDetail(ERR_ITEM_TOO_LARGE, "the document's items are too large to save");
        return ERR_ITEM_TOO_LARGE;
    }
    if (db.commitInterval.load().count() == 0) return SaveHere(db, doc, when, commit);
    QueuedSave save;
    save.created = doc.noteId == 0;
    save.noteId = doc.noteId;
    save.commit = commit;
    std::memcpy(save.identity, doc.identity, DOC_IDENTITY_SIZE);
    save.sequence = doc.sequence;
    save.when = when;
    {
        Lock lock(queue_);
        if (Status s = TakeFailure()) return s;
        if (save.created) {
            if (Status s = NextNoteId(&save.noteId)) return s;
        }
        size_t need = size + sizeof save;
        while (!stop_ && failure_ == 0 && !filling_.Empty() &&
               filling_.Size() + draining_.Size() + need > kQueueBytes) {
            hurry_ = true;
            wakeWriter_.notify_one();
            wakeSaver_.wait(lock);
        }
        hurry_ = false;
        if (Status s = TakeFailure()) return s;
        bool first = filling_.Empty();
        save.offset = filling_.bytes.size();
        SerializeDocument(doc, filling_.bytes, &save.signatureLength);
        save.length = filling_.bytes.size() - save.offset;
        filling_.saves.push_back(save);
        /* The writer waits for the first save of a batch, then gathers
         * for a moment, or until the batch is large. */
        if (idle_ && (first || filling_.bytes.size() >= kWakeBytes)) {
            /* Once: the writer is awake from here on. */
            idle_ = false;
            wakeWriter_.notify_one();
        }
    }
    doc.noteId = save.noteId;
    doc.sequence = save.sequence + 1;
    return 0;
}

/* Commits what was written before a failure too, then reports it. */
Status WriterStore::Commit(Database &db) {
    Lock lock(queue_);
    Drain(lock);
    std::lock_guard<std::mutex> backend(backend_);
    Status s = inner_->Commit(db);
    if (Status failure = TakeFailure()) return failure;
    return s;
}

Status WriterStore::Close(Database &db, bool keep) {
    Status status = 0;
    {
        Lock lock(queue_);
        Drain(lock);
        status = TakeFailure();
        std::lock_guard<std::mutex> backend(backend_);
        /* After a failure nothing more is kept: the close fails. */
        bool kept = keep && status == 0;
        if (kept) inner_->ReturnNoteIds(db, nextId_, endId_);
        nextId_ = endId_ = 0;
        Status closed = inner_->Close(db, kept);
        if (status == 0) status = closed;
    }
    Stop();
    return status;
}

void WriterStore::Drain(Lock &lock) {
    while (!stop_ && (!filling_.Empty() || writing_)) {
        hurry_ = true;
        wakeWriter_.notify_one();
        wakeSaver_.wait(lock);
    }
    hurry_ = false;
}

void WriterStore::Failed(Status status) {
    if (failure_ != 0) return;
    char detail[1024];
    HostStatusGetDetail(status, detail, sizeof detail);
    failure_ = status;
    failureDetail_ = detail;
    /* What is queued after the failure is lost with it; so are the ids
     * reserved, as the transaction that reserved them may be gone. */
    filling_.Clear();
}

Status WriterStore::TakeFailure() {
    Status status = failure_;
    if (status == 0) return 0;
    failure_ = 0;
    HostStatusSetDetail(status, failureDetail_.c_str());
    failureDetail_.clear();
    nextId_ = endId_ = 0;
    return status;
}

void WriterStore::Run() {
    Lock lock(queue_);
    while (!stop_) {
        if (filling_.Empty()) {
            CommitClock::time_point due;
            {
                std::lock_guard<std::mutex> backend(backend_);
                due = inner_->CommitDue(db_);
            }
            idle_ = true;
            if (due == CommitClock::time_point::max())
                wakeWriter_.wait(lock);
            else
                wakeWriter_.wait_until(lock, due);
            idle_ = false;
            if (stop_ || !filling_.Empty()) continue;
            writing_ = true;
            lock.unlock();
            Status s = CommitWhenDue();
            lock.lock();
            if (s != 0) Failed(s);
        } else {
            if (!hurry_ && filling_.bytes.size() < kWakeBytes) {
                idle_ = true;
                wakeWriter_.wait_for(lock, kGatherTime);
                idle_ = false;
                if (stop_ || filling_.Empty()) continue;
            }
            std::swap(filling_, draining_);
            writing_ = true;
            lock.unlock();
            wakeSaver_.notify_all();
            Status s = WriteBatch();
            lock.lock();
            draining_.Clear();
            if (s != 0) Failed(s);
        }
        writing_ = false;
        wakeSaver_.notify_all();
    }
}

/* The saves go to the backend kSavesPerCall at a time, with a commit
 * request after them when one of them asked for a commit. */
Status WriterStore::WriteBatch() {
    const std::vector<QueuedSave> &saves = draining_.saves;
    Document *docs[kSavesPerCall];
    for (size_t first = 0; first < saves.size(); first += kSavesPerCall) {
        size_t count = std::min(kSavesPerCall, saves.size() - first);
        bool commit = false;
        for (size_t k = 0; k < count; k++) {
            const QueuedSave &save = saves[first + k];
            Document &doc = docs_[k];
            doc.noteId = save.noteId;
            doc.numbered = save.created;
            std::memcpy(doc.identity, save.identity, DOC_IDENTITY_SIZE);
            doc.sequence = save.sequence;
            doc.serialized = std::string_view(draining_.bytes).substr(save.offset, save.length);
            doc.signatureLength = save.signatureLength;
            when_[k] = save.when;
            docs[k] = &doc;
            commit = commit || save.commit;
        }
        size_t saved = 0;
        std::lock_guard<std::mutex> backend(backend_);
        if (Status s = inner_->SaveBatch(db_, docs, when_, count, commit, &saved)) return s;
    }
    return 0;
}

Status WriterStore::CommitWhenDue() {
    std::lock_guard<std::mutex> backend(backend_);
    if (inner_->CommitDue(db_) > CommitClock::now()) return 0;
    return inner_->Commit(db_);
}

void WriterStore::Stop() {
    {
        Lock lock(queue_);
        stop_ = true;
    }
    wakeWriter_.notify_all();
    wakeSaver_.notify_all();
    if (thread_.joinable()) thread_.join();
}

} // namespace

void StartWriter(Database &db) { db.backend = std::make_unique<WriterStore>(db, std::move(db.backend)); }

} // namespace store
