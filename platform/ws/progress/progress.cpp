/*
 * progress.cpp - the progress indicator: one updating line on the error
 * stream when it is a terminal (bar, percent and the two text lines, cut
 * to the terminal's width at character boundaries), nothing otherwise or
 * when quiet. Redraws are throttled (on a change of percent, else at most
 * every 100 ms), so that a million position updates cost next to nothing.
 * The line is cleared when the indicator ends. An interrupt (the host
 * program's Ctrl-C handler) makes every later position update answer
 * ERR_INTERRUPTED, so the running work stops cleanly.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "hostapi/dialogs.h"
#include "hostapi/platform.h"
#include "uix/ws_text.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarCells = 20;

struct Indicator {
    uint16_t mode = 0;
    uint32_t range = 100;
    uint32_t position = 0;
    std::string line1, line2;
    int drawnPercent = -1;
    Clock::time_point drawnAt{};
    bool textChanged = false;
};

std::map<ProgressHandle, Indicator> gIndicators;
ProgressHandle gNextHandle = 1;
FILE *gStream = nullptr; /* null: stderr */
bool gQuiet = false;
bool gLineShown = false;

FILE *Stream() { return gStream != nullptr ? gStream : stderr; }

/* Whether the stream is a terminal, asked once per configured stream:
 * the import updates the indicator for every line. */
FILE *gAskedStream = nullptr;
bool gTerminal = false;

bool Drawing() {
    if (gQuiet) return false;
    if (gAskedStream != Stream()) {
        int fd = fileno(Stream());
        gTerminal = fd >= 0 && isatty(fd) == 1;
        gAskedStream = Stream();
    }
    return gTerminal;
}

int TerminalWidth() {
    struct winsize size {};
    if (ioctl(fileno(Stream()), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    const char *columns = std::getenv("COLUMNS");
    int width = columns != nullptr ? std::atoi(columns) : 0;
    return width > 0 ? width : 80;
}

int Percent(const Indicator &indicator) {
    if (indicator.range == 0) return 0;
    uint64_t position = indicator.position > indicator.range ? indicator.range : indicator.position;
    return static_cast<int>(position * 100u / indicator.range);
}

/* The line without its end: "[#####.....]  42% line1  line2". */
std::string Compose(const Indicator &indicator, int width) {
    int percent = Percent(indicator);
    int filled = percent * kBarCells / 100;
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(kBarCells - filled), '.') + "]";
    char number[8];
    std::snprintf(number, sizeof number, " %3d%%", percent);
    line += number;
    for (const std::string *text : {&indicator.line1, &indicator.line2})
        if (!text->empty()) line += "  " + *text;
    /* Control characters would break the line: show them as blanks. */
    for (char &c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    int room = width > 1 ? width - 1 : 1; /* the last column would wrap */
    return line.substr(0, ws::CutAtCells(line, room));
}

void Draw(Indicator &indicator) {
    std::string line = Compose(indicator, TerminalWidth());
    std::fprintf(Stream(), "\r%s\x1b[K", line.c_str());
    std::fflush(Stream());
    gLineShown = true;
    indicator.drawnPercent = Percent(indicator);
    indicator.drawnAt = Clock::now();
    indicator.textChanged = false;
}

void MaybeDraw(Indicator &indicator) {
    if (!Drawing()) return;
    bool percentChanged = Percent(indicator) != indicator.drawnPercent;
    if (!percentChanged && !indicator.textChanged) return;
    if (!percentChanged && Clock::now() - indicator.drawnAt < kRedrawInterval) return;
    Draw(indicator);
}

void ClearLine() {
    if (!gLineShown) return;
    if (Drawing()) {
        std::fputs("\r\x1b[K", Stream());
        std::fflush(Stream());
    }
    gLineShown = false;
}

Indicator *Find(ProgressHandle progress) {
    auto found = gIndicators.find(progress);
    return found != gIndicators.end() ? &found->second : nullptr;
}

} // namespace

extern "C" ProgressHandle UIXProgressBegin(uint16_t mode) {
    if (HostFaultPoint("UIXProgressBegin", ERR_MEMORY)) return 0;
    ProgressHandle handle = gNextHandle++;
    if (gNextHandle == 0) gNextHandle = 1;
    Indicator indicator;
    indicator.mode = mode;
    gIndicators[handle] = indicator;
    return handle;
}

extern "C" Status UIXProgressSetBarRange(ProgressHandle progress, uint32_t range) {
    if (Status s = HostFaultPoint("UIXProgressSetBarRange", ERR_BAD_PROGRESS)) return s;
    Indicator *indicator = Find(progress);
    if (indicator == nullptr) return ERR_BAD_PROGRESS;
    indicator->range = range;
    MaybeDraw(*indicator);
    return NOERROR;
}

extern "C" Status UIXProgressSetBarPos(ProgressHandle progress, uint32_t position) {
    if (Status s = HostFaultPoint("UIXProgressSetBarPos", ERR_BAD_PROGRESS)) return s;
    Indicator *indicator = Find(progress);
    if (indicator == nullptr) return ERR_BAD_PROGRESS;
    if (HostInterrupted()) return ERR_INTERRUPTED;
    indicator->position = position;
    MaybeDraw(*indicator);
    return NOERROR;
}

extern "C" Status UIXProgressSetText(ProgressHandle progress, const char *line1, const char *line2) {
    if (Status s = HostFaultPoint("UIXProgressSetText", ERR_BAD_PROGRESS)) return s;
    Indicator *indicator = Find(progress);
    if (indicator == nullptr) return ERR_BAD_PROGRESS;
    if (line1 != nullptr && indicator->line1 != line1) {
        indicator->line1 = line1;
        indicator->textChanged = true;
    }
    if (line2 != nullptr && indicator->line2 != line2) {
        indicator->line2 = line2;
        indicator->textChanged = true;
    }
    MaybeDraw(*indicator);
    return NOERROR;
}

extern "C" Status UIXProgressEnd(ProgressHandle progress) {
    if (Status s = HostFaultPoint("UIXProgressEnd", ERR_BAD_PROGRESS)) return s;
    if (gIndicators.erase(progress) == 0) return ERR_BAD_PROGRESS;
    ClearLine();
    /* An indicator still running (an outer task) draws again on its next update. */
    for (auto &entry : gIndicators) entry.second.drawnPercent = -1;
    return NOERROR;
}

extern "C" void HostProgressConfigure(FILE *stream, int32_t quiet) {
    ClearLine();
    gStream = stream;
    gQuiet = quiet != 0;
    gAskedStream = nullptr;
}

extern "C" void HostProgressInterrupt(void) { HostInterruptRaise(); }

extern "C" void HostProgressResetInterrupt(void) { HostInterruptClear(); }
