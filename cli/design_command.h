/*
 * design_command.h - `tabimport design FILE`: the layout designer. A web
 * server on 127.0.0.1 serves a page (shipped inside the program) that
 * shows FILE as the import reads it, with the layout's fields drawn over
 * it, and the documents and warnings of a run of the module that saves
 * nothing after every change; Save writes the format file.
 */
#ifndef CLI_DESIGN_COMMAND_H
#define CLI_DESIGN_COMMAND_H

#include <cstdint>
#include <optional>
#include <string>

#include "import_command.h"

namespace cli {

struct DesignOptions {
    std::string file;
    std::string format; /* --format: the layout to start from; else infer's */
    std::string output; /* -o: where Save writes */
    std::string settings;
    ConventionOptions conventions;
    std::optional<uint16_t> port;
    /* The hidden page map mode: write the full run's page map here. */
    std::string pageMap;
};

int RunDesignCommand(const DesignOptions &options);

/* The page's files, embedded at build time. */
struct DesignAsset {
    const char *path; /* "/", "/designer.js", ... */
    const char *contentType;
    const unsigned char *data;
    unsigned long size;
};
extern const DesignAsset kDesignAssets[];
extern const unsigned long kDesignAssetCount;

} // namespace cli

#endif
