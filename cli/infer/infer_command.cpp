/*
 * infer_command.cpp - the infer command: runs the inference with a
 * progress line on a terminal, writes the format file (to a temporary
 * file renamed into place, so that a failure leaves nothing half
 * written) and prints the import command to the error stream.
 */
#include "infer/infer_command.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "infer/infer_layout.h"

namespace infer {

namespace {

class Progress {
public:
    explicit Progress(const std::string &file) : file_(file), shown_(isatty(STDERR_FILENO) != 0) {}
    ~Progress() { Clear(); }

    void Update(uint64_t done, uint64_t total) {
        if (!shown_ || total == 0) return;
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(200) && done != total) return;
        last_ = now;
        std::fprintf(stderr, "\rtabimport infer: %s %3u%%", file_.c_str(), (unsigned)(done * 100 / total));
        std::fflush(stderr);
        drawn_ = true;
    }

    void Clear() {
        if (!drawn_) return;
        std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }

private:
    std::string file_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

void WriteFile(const std::string &path, const std::string &text) {
    std::string temporary = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + path);
        out << text;
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            throw std::runtime_error("cannot write " + path);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace

int RunInferCommand(const InferCommandOptions &o, const LineRunner &lines) {
    InferOptions options;
    options.lines = lines;
    options.encoding = o.encoding;
    if (!o.schema.empty()) {
        options.schema = ReadSchemaFile(o.schema);
        options.useSchema = true;
    }
    InferResult result;
    {
        Progress progress(o.file);
        options.progress = [&](uint64_t done, uint64_t total) { progress.Update(done, total); };
        result = InferFile(o.file, options);
    }
    std::string layout = WriteFormatFile(result, o.file);
    std::string layoutPath = o.output.empty() ? "LAYOUT.col" : o.output;
    std::string command = ImportCommand(result, layoutPath, o.file);
    if (o.output.empty()) {
        std::fputs(layout.c_str(), stdout);
        std::fputs(("; import with: " + command + "\n").c_str(), stdout);
    } else {
        WriteFile(o.output, layout + "; import with: " + command + "\n");
    }
    std::string context =
        result.context.empty() ? "" : ", " + std::to_string(result.context.size()) + " page context field(s)";
    /* A guessed encoding says how sure the guess is. */
    std::string encoding =
        result.validUtf8 ? "" : ", " + result.encoding + " (" + result.encodingEvidence + ")";
    std::fprintf(stderr, "%s: %zu column(s)%s%s%s; import with:\n  %s\n", o.file.c_str(),
                 result.columns.size(), result.delimited ? " (delimited)" : "", context.c_str(),
                 encoding.c_str(), command.c_str());
    return 0;
}

} // namespace infer
