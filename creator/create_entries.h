// The entries of a new archive: the gathered files (inputs.h) compressed and
// written in name order, or the entries of an existing archive copied byte
// for byte; and, before either, the archive as far as they decide it, so
// that its limits are checked before anything is written.
#ifndef VSFX_CREATOR_CREATE_ENTRIES_H
#define VSFX_CREATOR_CREATE_ENTRIES_H

#include <string>
#include <vector>

#include "creator/archive_limits.h"
#include "creator/create_options.h"
#include "creator/create_report.h"
#include "creator/inputs.h"
#include "creator/reproducible.h"
#include "creator/source_zip.h"
#include "creator/zip_writer.h"
#include "host/file_io.h"

// The archive of the gathered files, and of a wrapped archive, as far as the
// limits need it.
ArchivePlan planInputs(const CreateOptions& o, const std::vector<InputItem>& items);
ArchivePlan planWrapped(const CreateOptions& o, const SourceZip& source);

// The entries in name order, with the ZIP64 fields form (of the plan)
// decided. Files are compressed by an EntryCompressor on
// o.jobs threads; the headers, the encryption and every write happen here,
// in order, so the bytes do not depend on the threads. scratch_beside: the
// output, beside which a large file's compressed data may wait.
void writeInputs(const CreateOptions& o, const std::vector<InputItem>& items, const ArchiveForm& form,
                 const TimePolicy& times, const std::string& scratch_beside, ZipWriter& writer,
                 CreateReport& report);

// Copies every entry of the source archive, its data byte for byte. The
// local headers are written from the central directory, with the CRC and
// sizes also where bit 3 left them zero (older stubs read local headers
// only); the source's ZIP64 fields give way to those form decides, and
// descriptors are written in their 16-byte form (24 with ZIP64). Returns
// whether an entry with data is encrypted.
bool wrapArchive(const SourceZip& source, const InputFile& in, const ArchiveForm& form, ZipWriter& writer,
                 CreateReport& report);

#endif
