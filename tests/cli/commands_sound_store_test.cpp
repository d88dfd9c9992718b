/*
 * commands_sound_store_test.cpp - the database side of the commands holds
 * to the import's rules: parallel writers into one file wait for each
 * other and lose nothing, a server address's password shows nowhere. One
 * row per case, each naming the fault it catches (the server store's own
 * rows are in server/server_store_test.cpp).
 *
 * Every row works in its own scratch directory; the programs that hold a
 * database file's lock are the sqlite3 shell run on the row's own file.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "robust_fixture.h"

namespace {

/* ---- 9: writers of one file ------------------------------------------------ */

/* Documents in a database file, asked of SQLite directly. */
int64_t CountDocuments(RobustTest &t, const std::string &db) {
    auto r = testsupport::RunProgram("/usr/bin/sqlite3", {t.dir.file(db), "SELECT count(*) FROM documents;"});
    return r.exitCode == 0 && !r.out.empty() ? std::stoll(r.out) : -1;
}

/* Eight files of lines lines each, imported with -j 8 into one new file,
 * several times: every document is there and every file's count is its
 * own. */
void ParallelJobsIntoOneFileLoseNothing(RobustTest &t) {
    constexpr int kFiles = 8, kLines = 3000, kRuns = 3;
    t.dir.write("two.col", "Name: UNTIL ','\nValue: UNTIL ''\n");
    std::vector<std::string> args = {"import", "-j", "8", "--quiet", "--format", "two.col"};
    std::string expected;
    for (int f = 0; f < kFiles; f++) {
        std::string name = "f" + std::to_string(f) + ".txt", text;
        for (int i = 0; i < kLines; i++) text += "f" + std::to_string(f) + "-" + std::to_string(i) + ",1\n";
        t.dir.write(name, text);
        args.push_back(name);
        expected += name + ": " + std::to_string(kLines) + " document(s) created\n";
    }
    for (int run = 0; run < kRuns; run++) {
        SCOPED_TRACE(run);
        std::string db = "jobs" + std::to_string(run) + ".db";
        std::vector<std::string> withDb = args;
        withDb.insert(withDb.begin() + 1, {"--db", db});
        auto r = t.Run(withDb);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(CountDocuments(t, db), kFiles * kLines);
    }
}

/* A sqlite3 shell that runs script on the file db in the background,
 * (the shell itself); its process id. */
pid_t Neighbour(RobustTest &t, const std::string &db, const std::string &script) {
    /* The shell waits for a lock held by the probe of WaitForNeighbour
     * instead of failing its BEGIN and never taking the lock. */
    t.dir.write("neighbour.sql", ".timeout 20000\n" + script);
    return testsupport::StartProgram("/bin/sh", {"-c", "exec /usr/bin/sqlite3 " + db + " < neighbour.sql"},
                                     t.dir.path(), {}, t.dir.file("neighbour.out"),
                                     t.dir.file("neighbour.err"));
}

/* Waits until the neighbour holds the write lock: a transaction of
 * another sqlite3 shell cannot begin. A loaded machine may take a while
 * to start the shell, so it waits up to about 30 s. */
void WaitForNeighbour(RobustTest &t, const std::string &db) {
    for (int i = 0; i < 3000; i++) {
        auto probe =
            testsupport::RunProgram("/usr/bin/sqlite3", {t.dir.file(db), "BEGIN IMMEDIATE; ROLLBACK;"});
        if (probe.exitCode != 0 && t.Has(probe.err, "locked")) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the neighbour never took the lock: "
                  << testsupport::ReadFileBytes(t.dir.file("neighbour.err"));
}

/* Another writer of the file holds its lock for about 6 seconds in one
 * transaction that goes on writing (a small page cache makes it write to
 * the file's log every second): the import waits for it (it used to give
 * up after 5 seconds). One that holds the lock and writes nothing is
 * reported after 5 seconds, and the import leaves nothing half-written. */
void WriterAtWorkIsWaitedFor(RobustTest &t) {
    t.Fixture(20);
    ASSERT_EQ(t.Run({"import", "--quiet", "--db", "w.db", "--format", "one.col", "data.txt"}).exitCode, 0);
    std::string busy = "PRAGMA cache_size = 10;\nBEGIN IMMEDIATE;\nCREATE TABLE neighbour(x);\n";
    for (int i = 0; i < 6; i++)
        busy += "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 20)"
                " INSERT INTO neighbour SELECT randomblob(100000) FROM c;\n.shell sleep 1\n";
    busy += "ROLLBACK;\n";
    pid_t neighbour = Neighbour(t, "w.db", busy);
    WaitForNeighbour(t, "w.db");
    auto start = std::chrono::steady_clock::now();
    auto r = t.Run({"import", "--quiet", "--db", "w.db", "--format", "one.col", "data.txt"});
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(testsupport::WaitProgram(neighbour), 0)
        << testsupport::ReadFileBytes(t.dir.file("neighbour.err"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "data.txt: 20 document(s) created\n");
    EXPECT_EQ(CountDocuments(t, "w.db"), 40);
    EXPECT_GT(waited, std::chrono::seconds(5)) << "the import did not wait: the row shows nothing";

    pid_t idle = Neighbour(t, "w.db",
                           "BEGIN IMMEDIATE;\nINSERT OR REPLACE INTO meta VALUES ('neighbour', 'idle');\n"
                           ".shell sleep 8\nROLLBACK;\n");
    WaitForNeighbour(t, "w.db");
    r = t.Run({"import", "--quiet", "--db", "w.db", "--format", "one.col", "data.txt"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(t.Has(t.LastLine(r.err), "has not written to it for 5 s")) << r.err;
    EXPECT_EQ(r.out, "data.txt: 0 document(s) created\n");
    ::kill(idle, SIGTERM);
    testsupport::WaitProgram(idle);
    EXPECT_EQ(CountDocuments(t, "w.db"), 40);
}

/* ---- 4: passwords --------------------------------------------------------- */

/* A process's arguments or environment, NULs as spaces. */
std::string ProcText(pid_t pid, const char *what) {
    std::string text = testsupport::ReadFileBytes("/proc/" + std::to_string(pid) + "/" + what);
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

std::vector<pid_t> Children(pid_t pid) {
    std::istringstream list(ProcText(pid, ("task/" + std::to_string(pid) + "/children").c_str()));
    std::vector<pid_t> out;
    for (pid_t child; list >> child;) out.push_back(child);
    return out;
}

/* Addresses whose secret the masking missed: in the process list of
 * import -j (the program's and its jobs' arguments, the jobs'
 * environment) and in the messages of a command that cannot connect
 * (there is no server at the socket directory named). */
void PasswordsShowNowhere(RobustTest &t) {
    std::string socket = "host=" + t.dir.path();
    struct {
        std::string address, secret, shown; /* shown: a part the message still names */
    } cases[] = {
        {"postgresql://u:Q?x9secret@/nodb?" + socket, "x9secret", "nodb"},
        {"postgresql://u@/nodb?pass%77ord=Sekr3tPw&" + socket, "Sekr3tPw", "nodb"},
        {"postgresql://u@/nodb?" + socket + "&%70assword=Sekr3tPw", "Sekr3tPw", "nodb"},
        {"postgresql://u:Sekr3tPw@/nodb?" + socket + "&sslpassword=K3ysecret", "K3ysecret", "nodb"},
        {"postgresql://u:Sekr3t%zzPw@/nodb?" + socket, "Sekr3t", "address cannot be read"},
        {"postgres://u:Sekr3tPw@[::1/nodb", "Sekr3tPw", "address cannot be read"},
        {"postgresql://u:Sekr3tPw@/nodb?application_name=%zz&" + socket, "Sekr3tPw",
         "address cannot be read"},
        // libpq reads the password's rest as the host (or the database)
        // and would quote it.
        {"postgresql://u:Sekr3t/Pw9x@/nodb?" + socket, "Sekr3t", "must write '@' as %40"},
        {"postgresql://u:Sekr3t@Pw9x@/nodb?" + socket, "Pw9x", "must write '@' as %40"},
    };
    t.dir.write("a.txt", "x\n");
    t.dir.write("b.txt", "y\n");
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        auto r = t.Run({"export", "--db", c.address});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_FALSE(t.Has(r.err, c.secret)) << r.err;
        EXPECT_TRUE(t.Has(t.LastLine(r.err), c.shown)) << r.err;

        // The jobs wait for their format file, a FIFO, while the process
        // list is read.
        std::string fifo = "layout" + std::to_string(n++) + ".col";
        ASSERT_EQ(::mkfifo(t.dir.file(fifo).c_str(), 0600), 0);
        pid_t pid = testsupport::StartProgram(
            TABIMPORT_PROGRAM, {"import", "-j", "2", "--db", c.address, "--format", fifo, "a.txt", "b.txt"},
            t.dir.path(), t.Env(), t.dir.file("out"), t.dir.file("err"));
        std::string seen;
        for (int i = 0; i < 500 && !(t.Has(seen, "--job 0") && t.Has(seen, "--job 1")); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            seen.clear();
            for (pid_t job : Children(pid)) seen += ProcText(job, "cmdline") + "\n";
        }
        EXPECT_TRUE(t.Has(seen, "--job 0") && t.Has(seen, "--job 1")) << seen;
        seen += ProcText(pid, "cmdline");
        EXPECT_FALSE(t.Has(seen, c.secret)) << seen;
        for (pid_t job : Children(pid))
            EXPECT_FALSE(t.Has(ProcText(job, "environ"), c.secret)) << "the environment of a job";
        ::kill(pid, SIGINT);
        testsupport::WaitProgram(pid);
    }
}

const Row kRows[] = {
    {"Item04_PasswordsShowNowhere",
     "a password with '?', a percent-encoded key or quoted by libpq showed in ps and in messages",
     PasswordsShowNowhere},
    {"Item09_ParallelJobsIntoOneFileLoseNothing",
     "import -j 8 into one file failed with \"Database is locked\" and lost documents",
     ParallelJobsIntoOneFileLoseNothing},
    {"Item09_WriterAtWorkIsWaitedFor",
     "a waiting writer gave up after 5 s although the lock's holder went on writing",
     WriterAtWorkIsWaitedFor},
};

class CommandsSoundStore : public RobustTest, public ::testing::WithParamInterface<Row> {};

TEST_P(CommandsSoundStore, Holds) {
    SCOPED_TRACE(GetParam().fault);
    GetParam().check(*this);
}

INSTANTIATE_TEST_SUITE_P(Items, CommandsSoundStore, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &testInfo) {
                             return std::string(testInfo.param.name);
                         });

} // namespace
