// The limits of what the stub and the target hold that the inputs alone
// decide, checked before anything is compressed or written, so that a
// refusal comes at once and names the file at fault instead of following
// minutes of work; and what the archive's form must be for its sizes, decided
// at the same time from the most each entry may take, so that every header
// is right when it is written.
//
// One file takes ZIP64 where its values need it: the stub reads 64-bit sizes,
// offsets and counts, and its record's eocd_offset and total_size pass
// 4 GiB through SFX_EXT_ZIP64. What is refused:
// - a spanned set that would need ZIP64 anywhere (more than 65535 entries,
//   an entry, the total size or the central directory reaching 4 GiB), and
//   a record larger than a disk;
// - a self-extractor larger than the output's volume takes (4 GiB - 1 on
//   FAT) in the worst case, where every file is stored.
#ifndef VSFX_CREATOR_ARCHIVE_LIMITS_H
#define VSFX_CREATOR_ARCHIVE_LIMITS_H

#include <stdint.h>

#include <string>
#include <vector>

// One entry as it will be written, as far as it is known in advance.
struct PlannedEntry {
    std::string what;         // names it in a refusal: the input's path, or "ARCHIVE: entry NAME"
    uint64_t size;            // uncompressed
    uint64_t local_record;    // local header, its extra field and the encryption header; no ZIP64 field
    uint64_t central_record;  // central directory header with its extra field and comment; no ZIP64 field
    bool data_known;          // data size known now (a wrapped archive's entries)
    uint64_t data;            // the data after local_record: exact when known, else the most it may take
    uint64_t head;            // the encryption header in local_record, counted in the compressed size
    bool descriptor;          // a data descriptor follows the data
};

struct ArchivePlan {
    std::vector<PlannedEntry> entries;
    uint64_t end_record;      // with its comment
    uint64_t archive_offset;  // where the archive starts in the executable
    uint64_t file_alignment;  // zeros up to it may follow the end record
    uint64_t span_size;       // 0: one file
    uint64_t largest_file;    // what the output's volume takes
};

// Whether an entry's local header carries the ZIP64 field: its size or the
// most its compressed data with the encryption header may take reaches
// 4 GiB.
bool entryNeedsZip64(uint64_t size, uint64_t most_compressed);

// What the checks decide of the archive's form.
struct ArchiveForm {
    std::vector<bool> zip64;  // per entry: entryNeedsZip64
    // The end record's offset or the total size may reach 4 GiB: the
    // header block carries SFX_EXT_ZIP64, and the executable's last section
    // holds the header block only (create.cpp).
    bool large;
};

// Throws ToolError for the first limit the plan breaks.
ArchiveForm checkArchiveLimits(const ArchivePlan& plan);

#endif
