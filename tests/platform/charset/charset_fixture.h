/*
 * charset_fixture.h - a scoped import encoding for the character-set
 * tests: configures the encoding, holds its table, and on leaving
 * releases the table and goes back to UTF-8.
 */
#ifndef TESTS_PLATFORM_CHARSET_FIXTURE_H
#define TESTS_PLATFORM_CHARSET_FIXTURE_H

#include "host/hcore.h"
#include "hostapi/platform.h"

namespace charsettest {

class ImportEncoding {
public:
    explicit ImportEncoding(const char *name) {
        status_ = HostSetImportEncoding(name);
        if (status_ == 0) status_ = CharsetGetImportTable(0xFFFF, &table_);
    }
    ~ImportEncoding() {
        if (table_ != nullptr) CharsetReleaseTable(table_);
        HostSetImportEncoding("UTF-8");
    }
    ImportEncoding(const ImportEncoding &) = delete;
    ImportEncoding &operator=(const ImportEncoding &) = delete;

    Status status() const { return status_; }
    CharsetHandle table() const { return table_; }

private:
    Status status_ = 0;
    CharsetHandle table_ = nullptr;
};

} // namespace charsettest

#endif
