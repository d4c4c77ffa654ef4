#include "tools/vsfx/reproducible.h"

#include <errno.h>
#include <stdlib.h>

#include <string>

#include "tools/vsfx/file_io.h"
#include "tools/vsfx/zip_format.h"

TimePolicy timePolicyFromEnvironment() {
    TimePolicy policy;
    const char* value = getenv("SOURCE_DATE_EPOCH");
    if (!value || !*value) return policy;
    errno = 0;
    char* end = nullptr;
    long long seconds = strtoll(value, &end, 10);
    if (*end || errno || value[0] == ' ' || value[0] == '+' || value[0] == '\t')
        fail(std::string("SOURCE_DATE_EPOCH is '") + value + "', not a whole number of seconds since 1970");
    policy.source_date = true;
    policy.epoch = seconds;
    return policy;
}

void entryDateTime(const TimePolicy& policy, int64_t mtime, uint16_t* date, uint16_t* time) {
    if (!policy.source_date) {
        dosDateTime(mtime, date, time);
        return;
    }
    dosDateTimeUtc(mtime > policy.epoch ? policy.epoch : mtime, date, time);
}

uint32_t archiveMode(uint32_t unix_mode) {
    const uint32_t folder = 0040000, file = 0100000;
    if ((unix_mode & 0170000) == folder) return folder | 0755;
    uint32_t bits = (unix_mode & 0100) ? 0755 : 0644;
    if (!(unix_mode & 0200)) bits &= ~0222u;
    return file | bits;
}
