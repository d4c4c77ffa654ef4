#include "creator/archive_limits.h"

#include "container/zip_records.h"
#include "creator/zip_entry.h"
#include "host/file_io.h"

namespace {

// The most the ZIP64 fields add to an entry's central header: both sizes
// and the local header's offset.
const uint64_t central_zip64_most = EXTRA_FIELD_HEADER_SIZE + 24;
const uint64_t local_zip64_size = EXTRA_FIELD_HEADER_SIZE + 16;

std::string inBytes(uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

void checkSpanned(const ArchivePlan& plan, const ArchiveForm& form, uint64_t total) {
    const std::vector<PlannedEntry>& entries = plan.entries;
    // The ZIP64 records do not reach across disks as the stub reads a set.
    const std::string why = "; a spanned set cannot hold that (it would need ZIP64): make one file without "
                            "--span-size, or several smaller sets";
    if (entries.size() > 0xFFFF)
        fail(entries[0xFFFF].what + " would be entry 65536 of " + std::to_string(entries.size()) + why);
    for (size_t i = 0; i < entries.size(); i++)
        if (form.zip64[i]) fail(entries[i].what + " is 4 GiB or larger (stored, with its encryption)" + why);
    if (total >= ZIP32_LIMIT) fail("the files add up to 4 GiB or more (" + inBytes(total) + ")" + why);
    uint64_t central = 0;
    for (const PlannedEntry& e : entries) central += e.central_record;
    if (central >= ZIP32_LIMIT) fail("the central directory would take 4 GiB or more" + why);

    // Records are never cut; on a fresh disk each must fit, with the few
    // bytes of data that keep the walk's 4-byte step behind a local header.
    auto tooLarge = [&](const std::string& record, uint64_t bytes) {
        fail(record + " of " + std::to_string(bytes) + " bytes does not fit on a disk of " +
             std::to_string(plan.span_size) + " bytes; choose a larger --span-size");
    };
    for (const PlannedEntry& e : entries) {
        uint64_t local = e.local_record;
        if (e.data_known) local += e.data % 4;
        if (local > plan.span_size) tooLarge("the local header of " + e.what, local);
        if (e.central_record > plan.span_size) tooLarge("the central directory header of " + e.what, e.central_record);
    }
    if (plan.end_record > plan.span_size) tooLarge("the end record", plan.end_record);
}

}  // namespace

bool entryNeedsZip64(uint64_t size, uint64_t most_compressed) {
    return size >= ZIP32_LIMIT || most_compressed >= ZIP32_LIMIT;
}

ArchiveForm checkArchiveLimits(const ArchivePlan& plan) {
    ArchiveForm form;
    uint64_t total = 0;
    // Where the end record lies at most, and what follows it.
    uint64_t end = plan.archive_offset;
    for (const PlannedEntry& e : plan.entries) {
        bool zip64 = entryNeedsZip64(e.size, e.head + e.data);
        form.zip64.push_back(zip64);
        total += e.size;
        uint64_t descriptor = !e.descriptor ? 0 : zip64 ? DESCRIPTOR64_WITH_SIGNATURE : DESCRIPTOR_WITH_SIGNATURE;
        end += e.local_record + (zip64 ? local_zip64_size : 0) + e.data + descriptor + e.central_record +
               central_zip64_most;
    }
    end += ZIP64_END_WITH_SIGNATURE + ZIP64_LOCATOR_WITH_SIGNATURE;
    form.large = end >= ZIP32_LIMIT || total >= ZIP32_LIMIT;

    if (plan.span_size) {
        checkSpanned(plan, form, total);
        return form;
    }
    uint64_t file_end = end + plan.end_record + plan.file_alignment;
    if (file_end > plan.largest_file)
        fail("the self-extractor may take up to " + inBytes(file_end) + ", and the output's volume takes files of at "
             "most " + inBytes(plan.largest_file) + " (a FAT volume); write it to another volume");
    return form;
}
