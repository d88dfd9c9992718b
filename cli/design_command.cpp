/*
 * design_command.cpp - the layout designer's server. It listens on
 * 127.0.0.1 only; the address it prints carries a random token that
 * every request must give (as ?token= or the X-Tabimport-Token header).
 * It reads FILE and the layout it starts from, writes only the output
 * path, and keeps its scratch files (layouts for the module's loader,
 * excerpts, the page map) in a private temporary folder removed on every
 * exit. Every fate, span, value and warning the page shows comes from
 * the module; nothing here or in the page cuts a field or types a value.
 */
#include "design_command.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

/* The resolver's NOERROR, which httplib brings in, is the host's status name too. */
#include <httplib.h>
#undef NOERROR
#include <nlohmann/json.hpp>

#include "design_layout.h"
#include "design_preview.h"
#include "format_check.h"
#include "host_session.h"
#include "hostapi/dialogs.h"
#include "hostapi/platform.h"
#include "infer/infer_layout.h"
#include "infer/text_scan.h"
#include "infer_lines.h"

namespace cli {
namespace {

using nlohmann::json;

constexpr uint64_t kMostLinesAsked = 2000;

/* The private scratch folder, removed with everything in it at the end. */
class Scratch {
public:
    Scratch() {
        const char *base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tabimport-design.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) throw CommandError("cannot make a scratch folder in " + pattern);
        path_ = name.data();
    }
    ~Scratch() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

/* Writes text to path through a file beside it renamed into place, so
 * that a failure leaves nothing half written. */
void WriteReplacing(const std::string &path, const std::string &text) {
    std::string temporary = path + ".tmp" + std::to_string(getpid());
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::string reason = std::strerror(errno);
        std::remove(temporary.c_str());
        throw CommandError("cannot write " + path + ": " + reason);
    }
}

std::string RandomToken() {
    unsigned char bytes[16];
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char *>(bytes), sizeof bytes))
        throw CommandError("cannot read /dev/urandom for the designer's token");
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) token += std::string{kHex[b >> 4], kHex[b & 15]};
    return token;
}

/* Compares without leaving the time it takes to the first difference. */
bool SameToken(const std::string &given, const std::string &token) {
    if (given.size() != token.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < token.size(); ++i) diff |= (unsigned char)(given[i] ^ token[i]);
    return diff == 0;
}

void Answer(httplib::Response &res, int status, const json &body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void Refuse(httplib::Response &res, int status, const std::string &message) {
    Answer(res, status, json{{"error", message}});
}

/* A whole number parameter of the query, in [least, most]. */
uint64_t Parameter(const httplib::Request &req, const char *name, uint64_t fallback) {
    if (!req.has_param(name)) return fallback;
    std::string text = req.get_param_value(name);
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
        throw LayoutError(std::string(name) + ": a whole number, not \"" + text.substr(0, 40) + "\"");
    return std::stoull(text);
}

/* The signals that stop the server are taken by a thread of their own,
 * so that no handler runs inside the server's threads. */
class SignalStop {
public:
    explicit SignalStop(httplib::Server &server) : server_(server) {
        sigemptyset(&set_);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&set_, s);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
        /* A signal before the server listens is seen when it starts
         * (interrupted()); one while it listens stops it. */
        thread_ = std::thread([this] {
            for (;;) {
                int signal = 0;
                sigwait(&set_, &signal);
                if (signal == SIGUSR1) return;
                interrupted_ = signal;
                HostProgressInterrupt();
                /* The server stops only once it listens: a signal between
                 * the main thread's look at interrupted() and its listen
                 * would be lost, and the designer would run on. */
                while (!finished_ && !server_.is_running())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                server_.stop();
            }
        });
    }
    ~SignalStop() {
        finished_ = true;
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SignalStop(const SignalStop &) = delete;
    SignalStop &operator=(const SignalStop &) = delete;
    int interrupted() const { return interrupted_; }

private:
    httplib::Server &server_;
    sigset_t set_{}, previous_{};
    std::atomic<int> interrupted_{0};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

class Designer {
public:
    Designer(const DesignOptions &options, const std::string &scratch);
    void Routes(httplib::Server &server, const std::string &token);

private:
    json Info() const;
    void PutLayout(const httplib::Request &req, httplib::Response &res);
    void GetView(const httplib::Request &req, httplib::Response &res);
    void Save(const httplib::Request &req, httplib::Response &res);
    std::string SavedText() const;
    std::string ImportCommandText() const;

    const DesignOptions &options_;
    std::string scratch_;
    std::string output_;
    bool outputIsFormat_ = false;
    bool askBeforeReplacing_ = false; /* until the first save */
    /* The options', and infer's encoding, date order, date separator and decimal comma. */
    ConventionOptions conventions_;
    infer::InferResult inferred_;
    std::unique_ptr<PreviewEngine> engine_;
    std::mutex mutex_; /* the layout */
    DesignLayout layout_;
};

std::string DefaultOutput(const std::string &file) {
    std::filesystem::path path(file);
    path.replace_extension(".col");
    return path.string();
}

Designer::Designer(const DesignOptions &options, const std::string &scratch)
    : options_(options), scratch_(scratch) {
    output_ = !options.output.empty()   ? options.output
              : !options.format.empty() ? options.format
                                        : DefaultOutput(options.file);
    if (!options.format.empty() && options.output.empty()) {
        outputIsFormat_ = true;
        if (output_.find('.', output_.find_last_of('/') + 1) == std::string::npos) output_ += ".col";
    }
    /* -o names the file to write; the --format file, or a file of the
     * default name that is there already, is replaced only when asked. */
    std::error_code exists;
    askBeforeReplacing_ = options.output.empty() && std::filesystem::exists(output_, exists);
    /* infer's look at the file gives the saved file's comments, and the
     * layout to start from without --format. */
    try {
        infer::InferOptions inferOptions;
        inferOptions.lines = ModuleLineRunner();
        inferOptions.encoding = options.conventions.encoding;
        inferred_ = infer::InferFile(options.file, inferOptions);
    } catch (const std::exception &error) {
        throw CommandError(options.file + ": " + error.what());
    }
    std::string start = options.format;
    if (start.empty()) {
        start = scratch_ + "/inferred.col";
        std::ofstream(start) << infer::WriteFormatFile(inferred_, options.file);
    }
    FilterModule module;
    FormatReport loaded = CheckFormatFile(start, module);
    if (loaded.status != 0) {
        if (!loaded.lineText.empty()) std::fprintf(stderr, "  %s\n", infer::TerminalText(loaded.lineText).c_str());
        throw CommandError(loaded.Describe(), loaded.status);
    }
    layout_ = LayoutFromReport(loaded);

    PreviewSettings settings;
    settings.data = options.file;
    settings.lines = inferred_.lines;
    settings.scratch = scratch_;
    settings.conventions = options.conventions;
    if (settings.conventions.encoding.empty() && options.format.empty() && !inferred_.validUtf8)
        settings.conventions.encoding = inferred_.encoding;
    if (settings.conventions.dateOrder.empty() && options.format.empty())
        settings.conventions.dateOrder = inferred_.dateOrder;
    if (settings.conventions.dateSeparator.empty() && options.format.empty())
        settings.conventions.dateSeparator = inferred_.dateSeparator;
    if (settings.conventions.decimal.empty() && settings.conventions.thousands.empty() && options.format.empty() &&
        inferred_.decimalComma) {
        settings.conventions.decimal = ",";
        settings.conventions.thousands = ".";
    }
    /* The runs read the stored settings an import would read (each
     * from a copy of its own). */
    Check(HostSettingsSetPath(options.settings.empty() ? nullptr : options.settings.c_str()), "settings file");
    char stored[4096];
    HostSettingsGetPath(stored, sizeof stored);
    settings.settings = stored;
    engine_ = std::make_unique<PreviewEngine>(settings);
    engine_->SetLayout(layout_, loaded);
    conventions_ = settings.conventions;
}

std::string Designer::ImportCommandText() const {
    std::string command = "tabimport import --format " + infer::ShellWord(output_);
    const ConventionOptions &c = conventions_;
    const std::pair<const char *, const std::string *> conventions[] = {
        {"--encoding", &c.encoding},           {"--date-order", &c.dateOrder}, {"--date-separator", &c.dateSeparator},
        {"--time-separator", &c.timeSeparator}, {"--decimal", &c.decimal},      {"--thousands", &c.thousands}};
    for (const auto &o : conventions)
        if (!o.second->empty()) command += std::string(" ") + o.first + " " + infer::ShellWord(*o.second);
    if (!options_.settings.empty()) command += " --settings " + infer::ShellWord(options_.settings);
    return command + " " + infer::ShellWord(options_.file);
}

/* The format file Save writes: infer's comments on the file, the page
 * layout and fields as drawn, and the import command as its last line. */
std::string Designer::SavedText() const {
    std::string out = infer::FileComments(inferred_, options_.file, "tabimport design");
    bool inferredPages = layout_.headerLines == inferred_.headerLines &&
                         layout_.footerLines == inferred_.footerLines &&
                         layout_.linesPerPage == inferred_.linesPerPage;
    if (inferredPages)
        for (const std::string &note : inferred_.pageNotes) out += infer::CommentLine(note);
    out += LayoutKeywords(layout_);
    return out + infer::CommentLine("import with: " + ImportCommandText());
}

json Designer::Info() const {
    return {{"file", options_.file},
            {"lines", engine_->lines()},
            {"output", output_},
            {"outputIsFormat", outputIsFormat_},
            {"outputExists", std::filesystem::exists(output_)},
            {"command", ImportCommandText()},
            {"layout", LayoutToJson(layout_)}};
}

void Designer::PutLayout(const httplib::Request &req, httplib::Response &res) {
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return Refuse(res, 400, "the layout is not JSON");
    DesignLayout layout;
    try {
        layout = LayoutFromJson(body);
    } catch (const LayoutError &error) {
        return Answer(res, 400, json{{"error", error.what()}, {"field", error.field()}});
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::string path = scratch_ + "/edit.col";
    std::string keywords;
    try {
        keywords = LayoutKeywords(layout);
    } catch (const LayoutError &error) {
        return Answer(res, 422, json{{"error", error.what()}, {"field", error.field()}});
    }
    std::ofstream(path, std::ios::trunc) << keywords;
    FormatReport loaded = engine_->Load(path);
    if (loaded.status != 0) {
        /* The loader's own message, with the field whose line it is. */
        int field = -1;
        for (size_t k = 0; k < layout.fields.size() && field < 0; ++k)
            if (FieldLine(layout, k) == loaded.line) field = (int)k;
        std::string message = loaded.message;
        return Answer(res, 422, json{{"error", message}, {"field", field}, {"line", loaded.line},
                                     {"lineText", loaded.lineText}, {"loader", true}});
    }
    int field = -1;
    std::string difference = LayoutDifference(layout, loaded, &field);
    if (!difference.empty()) return Answer(res, 422, json{{"error", difference}, {"field", field}});
    layout_ = layout;
    engine_->SetLayout(layout_, loaded);
    Answer(res, 200, Info());
}

void Designer::GetView(const httplib::Request &req, httplib::Response &res) {
    uint64_t from = 0, count = 0;
    try {
        from = Parameter(req, "from", 1);
        count = Parameter(req, "count", 100);
    } catch (const LayoutError &error) {
        return Refuse(res, 400, error.what());
    }
    uint64_t lines = engine_->lines();
    if (from == 0) return Refuse(res, 400, "from: lines count from 1");
    if (lines == 0 && from == 1) return Answer(res, 200, json{{"from", 1}, {"total", 0}, {"lines", json::array()}});
    if (from > lines)
        return Refuse(res, 400,
                      "from: line " + std::to_string(from) + " is past the file's last line, " + std::to_string(lines));
    if (count == 0 || count > kMostLinesAsked)
        return Refuse(res, 400, "count: from 1 to " + std::to_string(kMostLinesAsked) + " lines at a time");
    ViewResult view = engine_->View(from, count);
    Answer(res, 200, view.record);
}

void Designer::Save(const httplib::Request &req, httplib::Response &res) {
    json body = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return Refuse(res, 400, "the request is not a JSON object");
    bool replace = body.value("replace", false);
    std::lock_guard<std::mutex> lock(mutex_);
    std::error_code error;
    if (askBeforeReplacing_ && std::filesystem::exists(output_, error) && !replace)
        return Answer(res, 409, json{{"error", output_ + " exists: replace it?"}, {"confirm", true}});
    try {
        WriteReplacing(output_, SavedText());
        askBeforeReplacing_ = false;
    } catch (const std::exception &failure) {
        return Refuse(res, 500, failure.what());
    }
    std::fprintf(stderr, "tabimport design: wrote %s; import with:\n  %s\n", output_.c_str(),
                 ImportCommandText().c_str());
    Answer(res, 200, json{{"path", output_}, {"command", ImportCommandText()}});
}

void Designer::Routes(httplib::Server &server, const std::string &token) {
    server.set_pre_routing_handler([token](const httplib::Request &req, httplib::Response &res) {
        std::string given = req.has_param("token") ? req.get_param_value("token")
                                                   : req.get_header_value("X-Tabimport-Token");
        if (!SameToken(given, token)) {
            Refuse(res, 403, "this designer answers only requests that carry its token (the address it printed)");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    for (unsigned long i = 0; i < kDesignAssetCount; ++i) {
        const DesignAsset &asset = kDesignAssets[i];
        server.Get(asset.path, [&asset, token](const httplib::Request &, httplib::Response &res) {
            std::string body(reinterpret_cast<const char *>(asset.data), asset.size);
            /* The page's own links carry the token. */
            for (size_t at = body.find("@TOKEN@"); at != std::string::npos; at = body.find("@TOKEN@", at))
                body.replace(at, 7, token);
            res.set_header("Cache-Control", "no-store");
            res.set_header("Content-Security-Policy", "default-src 'self'; img-src 'self' data:");
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_content(body, asset.contentType);
        });
    }
    server.Get("/api/layout", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(mutex_);
        Answer(res, 200, Info());
    });
    server.Put("/api/layout", [this](const httplib::Request &req, httplib::Response &res) { PutLayout(req, res); });
    server.Get("/api/view", [this](const httplib::Request &req, httplib::Response &res) { GetView(req, res); });
    server.Post("/api/save", [this](const httplib::Request &req, httplib::Response &res) { Save(req, res); });
    server.Post("/api/done", [&server](const httplib::Request &, httplib::Response &res) {
        Answer(res, 200, json{{"done", true}});
        server.stop();
    });
    server.set_error_handler([](const httplib::Request &req, httplib::Response &res) {
        if (res.status == 404 && res.body.empty()) Refuse(res, 404, "no such thing here: " + req.path);
    });
    server.set_exception_handler([](const httplib::Request &, httplib::Response &res, const std::exception_ptr &ep) {
        std::string what = "the designer failed";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        Refuse(res, 500, what);
    });
}

} // namespace

int RunDesignCommand(const DesignOptions &options) {
    if (!options.pageMap.empty()) {
        /* The preview engine keeps its own scratch, removed on every exit. */
        PreviewSettings settings;
        settings.data = options.file;
        settings.settings = options.settings;
        settings.conventions = options.conventions;
        return RunPageMap(settings, options.format, options.pageMap);
    }
    httplib::Server server;
    SignalStop stop(server);
    Scratch scratch;
    Designer designer(options, scratch.path());
    std::string token = RandomToken();
    designer.Routes(server, token);
    int port = 0;
    if (options.port) {
        if (!server.bind_to_port("127.0.0.1", *options.port))
            throw CommandError("cannot listen on 127.0.0.1 port " + std::to_string(*options.port));
        port = *options.port;
    } else {
        port = server.bind_to_any_port("127.0.0.1");
        if (port < 0) throw CommandError("cannot listen on 127.0.0.1");
    }
    if (stop.interrupted() != 0) return 0;
    std::printf("tabimport design: open http://127.0.0.1:%d/?token=%s\n", port, token.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "tabimport design: %s; Ctrl-C (or Done in the page) stops the designer\n",
                 options.file.c_str());
    server.listen_after_bind();
    return 0;
}

} // namespace cli
