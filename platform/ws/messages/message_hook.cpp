/*
 * message_hook.cpp - the standard HOOK_MESSAGE. Mode 0 shows a text: a
 * line on the message stream (stderr by default), or a message box with
 * an OK button over the dialog while the terminal front end runs. Mode 1
 * asks whether to go on: by the policy when it is CONTINUE or STOP; under
 * ASK (the default) in a message box over the dialog, else on the
 * terminal ("go on? [y/N]"), and without a terminal the answer is stop.
 * A question the policy answers "go on" is neither shown nor recorded:
 * the question comes for every line it concerns (a missing delimiter on
 * each of a million lines), and the host program sums those up from the
 * trace. One answered "stop" is written to the message stream with its
 * answer, once, as the work stops.
 * Every text shown is recorded in order, for tests and the host program,
 * with the id of the string table entry it was loaded as when it is one.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "dialogs/dialog_model.h"
#include "hostapi/platform.h"

namespace {

constexpr uint16_t kShow = 0;
constexpr uint16_t kAsk = 1;
constexpr int32_t kDetectTerminal = -2;

struct Recorded {
    std::string text;
    uint16_t id; /* ResLastLoadedId of the text */
};
std::vector<Recorded> gMessages;
uint16_t gPolicy = MSG_POLICY_ASK;
FILE *gStream = stderr;
int32_t gInputFd = kDetectTerminal;
int32_t gOutputFd = kDetectTerminal;

/* The terminal to ask on: the configured one, or standard input and
 * standard error when both are terminals. */
bool QuestionTerminal(int *input, int *output) {
    if (gInputFd == kDetectTerminal) {
        if (isatty(STDIN_FILENO) != 1 || isatty(STDERR_FILENO) != 1) return false;
        *input = STDIN_FILENO;
        *output = STDERR_FILENO;
        return true;
    }
    if (gInputFd < 0 || gOutputFd < 0) return false;
    *input = gInputFd;
    *output = gOutputFd;
    return true;
}

void WriteAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

/* One answer line from the terminal: true for y/yes, false for anything
 * else, the end of input included. */
bool AskOnTerminal(const char *text, int input, int output) {
    WriteAll(output, std::string(text) + "\nGo on? [y/N] ");
    std::string answer;
    char c = 0;
    for (;;) {
        ssize_t n = read(input, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n' || c == '\r') break;
        if (answer.size() < 16) answer += c;
    }
    while (!answer.empty() && answer.front() == ' ') answer.erase(answer.begin());
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

uint16_t Answer(bool goOn) { return goOn ? MESSAGE_ANSWER_CONTINUE : MESSAGE_ANSWER_STOP; }

/* A question answered "stop" without asking is still shown, with its
 * answer, so that the user sees why the work stopped. */
uint16_t Stopped(const char *text) {
    if (gStream != nullptr) {
        std::fprintf(gStream, "%s (stopping)\n", text);
        std::fflush(gStream);
    }
    return Answer(false);
}

uint16_t Ask(const char *text) {
    if (gPolicy == MSG_POLICY_STOP) return Stopped(text);
    if (ws::TerminalActive()) return Answer(ws::TerminalMessageBox(text, true) != 0);
    int input = -1, output = -1;
    if (!QuestionTerminal(&input, &output)) return Stopped(text);
    return Answer(AskOnTerminal(text, input, output));
}

void Show(const char *text) {
    if (ws::TerminalActive()) {
        ws::TerminalMessageBox(text, false);
        return;
    }
    if (gStream != nullptr) {
        std::fprintf(gStream, "%s\n", text);
        std::fflush(gStream);
    }
}

} // namespace

extern "C" uint16_t HostMessageHook(const char *text, uint16_t mode) {
    if (HostFaultPoint("HostMessageHook", ERR_BAD_ARGUMENT)) return mode == kAsk ? MESSAGE_ANSWER_STOP : 0;
    if (text == nullptr) text = "";
    if (mode == kAsk && gPolicy == MSG_POLICY_CONTINUE) return Answer(true);
    gMessages.push_back(Recorded{text, ResLastLoadedId(text)});
    if (mode == kAsk) return Ask(text);
    Show(text);
    return kShow;
}

extern "C" void HostMessageSetPolicy(uint16_t policy) {
    if (policy <= MSG_POLICY_STOP) gPolicy = policy;
}

extern "C" void HostMessageSetStream(FILE *stream) { gStream = stream; }

extern "C" void HostMessageSetTerminal(int32_t inputFd, int32_t outputFd) {
    gInputFd = inputFd;
    gOutputFd = outputFd;
}

extern "C" uint32_t DlgMessageCount(void) { return static_cast<uint32_t>(gMessages.size()); }

extern "C" const char *DlgMessageAt(uint32_t index) {
    return index < gMessages.size() ? gMessages[index].text.c_str() : nullptr;
}

extern "C" uint16_t DlgMessageIdAt(uint32_t index) {
    return index < gMessages.size() ? gMessages[index].id : 0;
}

extern "C" void DlgClearMessages(void) { gMessages.clear(); }
