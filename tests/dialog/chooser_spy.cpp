/*
 * chooser_spy.cpp - records what the settings dialog hands to the file
 * chooser, then lets the host's own chooser (the scripted front end's)
 * answer. The module's code in this test program calls this definition;
 * the host library's is found behind it with RTLD_NEXT.
 */
#include <dlfcn.h>

#include <string>
#include <vector>

#include "dialog/dialog_fixture.h"

namespace dialogtest {
namespace {
std::vector<ChooserCall> gCalls;
}
const std::vector<ChooserCall> &ChooserCalls() { return gCalls; }
void ResetChooserCalls() { gCalls.clear(); }
} // namespace dialogtest

extern "C" int32_t UIXGetFile(uint32_t flags, char *path, const char *filter, const char *title) {
    using Proc = int32_t (*)(uint32_t, char *, const char *, const char *);
    static Proc host = reinterpret_cast<Proc>(dlsym(RTLD_NEXT, "UIXGetFile"));
    dialogtest::gCalls.push_back(
        {flags, path != nullptr ? path : "", filter != nullptr ? filter : "", title != nullptr ? title : ""});
    return host != nullptr ? host(flags, path, filter, title) : 0;
}
