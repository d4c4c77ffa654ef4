// vsfx create: a copy of the stub, one new last section `_vornak_` holding
// the header block and a ZIP archive, and the record filled in.
//
// A single file, front to back:
//   the stub | zeros to the file alignment | header block | archive | zeros
//   to the file alignment (the section's raw data ends there)
// with every offset inside the archive a file offset. The end record's
// comment length counts those last zeros, so that ZIP readers see them as
// part of the archive rather than as stray bytes after it.
//
// A spanned set (--span-dir) is a folder per disk, DIR/disk1, DIR/disk2, ...
// each with a ".windows-label" file ("PKBACK# 001", ...) and one piece of
// the archive. Offsets in the central directory and end record count from
// the start of their disk's file, with the disk numbers of the ZIP format;
// the first piece starts with the spanning signature 50 4B 07 08. The stub
// rereads disk 1 by its own name with the extension ".EXE" for the header
// block, and then reads the pieces by that name with ".ZIP" or ".EXE":
// - With ".ZIP" names, disk 1 holds OUT (stub, header block, zeros to the
//   file alignment; archive_offset is the end of the header block and nothing
//   of the archive follows it) and OUT's name with ".ZIP", the first piece.
//   Later disks hold the ".ZIP" pieces. The disk size bounds both files of
//   disk 1 together.
// - With ".EXE" names (--span-exe-names), OUT is the first piece itself: the
//   archive starts at archive_offset, right after the header block, and the
//   file ends where the piece does, so that the walk meets the end of the
//   disk there. The section's raw data covers the header block and the piece
//   up to the last whole file-alignment unit; the rest of the piece follows
//   it unmapped. Later disks hold pieces named like OUT.
// Either way eocd_offset is 0: the end record lies on the last disk, and
// the stub makes no end-record test for a spanned set.
//
// A single file may pass 4 GiB (ZIP64). The record's eocd_offset and
// total_size then hold all ones and the header block's SFX_EXT_ZIP64 record
// the values; whether that record is there is decided before anything is
// written, from the most the archive may take. The section's 32-bit raw and
// virtual sizes cannot cover such an archive: when they cannot, the section
// holds the header block alone and the archive follows it as data after the
// image, which Windows does not map (as a signature is); the stub reads its
// own file by offsets, not its mapped image.
//
// This file takes the steps in that order. The command line is read in
// create_options.cpp, the entries are written in create_entries.cpp, the
// disks of a set are made in create_span.cpp, and the stub around the
// archive is laid out in create_image.cpp.
#include "creator/create.h"

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "container/sfx_config.h"
#include "creator/archive_limits.h"
#include "creator/create_entries.h"
#include "creator/create_image.h"
#include "creator/create_options.h"
#include "creator/create_report.h"
#include "creator/create_span.h"
#include "creator/entry_names.h"
#include "creator/inputs.h"
#include "creator/installer.h"
#include "creator/publisher_texts.h"
#include "creator/reproducible.h"
#include "creator/source_zip.h"
#include "creator/texts_table.h"
#include "creator/zip_entry.h"
#include "creator/zip_writer.h"
#include "host/file_io.h"
#include "host/host_fs.h"
#include "image/pe_image.h"
#include "image/sfx_image.h"

namespace {

// What this run writes, which it must neither read nor store: the output
// (for a spanned set, the folder of its disks). A file the options name for
// reading must not be it.
std::vector<LeftOut> writtenPlaces(const CreateOptions& o, const std::string& stub_path) {
    std::vector<LeftOut> written;
    if (o.span_size == 0) {
        written.push_back(leftOut(o.output, "output"));
        const LeftOut& out = written.back();
        const std::pair<std::string, std::string> read[] = {
            {"--from-zip", o.from_zip}, {"--stub", stub_path}, {"--icon", o.resources.icon_path},
            {"--password-file", o.password_file}, {"--texts", o.texts_file}};
        for (const auto& r : read) {
            if (r.second.empty() || r.second == "-" || !pathExists(r.second)) continue;
            HostFileInfo st = hostFileInfo(r.second);
            if (isLeftOut(out, r.second, &st))
                fail("the output " + o.output + " is also the file of " + r.first + " (" + r.second +
                     "); name another output");
        }
    } else {
        written.push_back(leftOut(o.span_dir, "span folder"));
    }
    return written;
}

void makeSelfExtractor(const CreateOptions& o) {
    CreateReport report(o.verbosity);
    TimePolicy times = timePolicyFromEnvironment();
    std::string stub_path = o.stub.empty() ? installedStub() : o.stub;
    std::vector<LeftOut> written = writtenPlaces(o, stub_path);
    Stub stub = loadStub(stub_path, o.resources);
    const PeImage& pe = stub.pe;
    HeaderTexts texts = o.texts;
    if (o.utf8_texts) {
        texts.extensions.push_back({SFX_EXT_UTF8_TEXTS, ""});
        for (const std::string& warning : publisherTextWarnings(texts, o.code_page)) report.warning(warning);
    }
    if (!o.texts_file.empty()) addTextsFile(o.texts_file, &texts.extensions);
    std::vector<uint8_t> block = buildHeaderBlock(texts);  // the texts' limits, before any work
    if (!o.resources.require_administrator && folderNeedsAdministrator(texts.folder))
        report.warning("--folder " + texts.folder +
                       " lies under a folder only administrators may write to; add --admin so that Windows "
                       "asks for their rights, without which the self-extractor cannot unzip there on "
                       "Windows Vista and later");

    const bool spanned = o.span_size != 0;
    if (spanned) checkSpannedName(o);

    // The inputs are gathered and every limit they decide is checked before
    // anything is compressed or written: a refusal comes at once and leaves
    // no trace.
    std::unique_ptr<InputFile> source_file;
    SourceZip source;
    std::vector<InputItem> items;
    std::vector<EntryName> names;
    ArchivePlan plan;
    if (!o.from_zip.empty()) {
        source_file.reset(new InputFile(o.from_zip));
        source = readSourceZip(*source_file);
        if (source.comment_cut)
            report.warning("the end record of " + o.from_zip +
                           " claims a longer comment than the file holds; the archive it describes is wrapped, "
                           "with the comment as far as it goes");
        for (const SourceEntry& s : source.entries)
            names.push_back({s.entry.name, (s.entry.flags & FLAG_UTF8_NAME) != 0, false, "in " + o.from_zip});
        plan = planWrapped(o, source);
    } else {
        items = gatherInputs(o.inputs, written, [&](size_t found) { report.gathering(found); });
        for (const InputItem& item : items)
            names.push_back({item.name, isUtf8Text(item.name), true, "from " + item.path});
        plan = planInputs(o, items);
    }
    checkEntryNames(names, o.non_windows_names);
    if (o.has_run) {
        texts.extensions.push_back(runExtension(findRunProgram(names, o.run.program), o.run.arguments));
        block = buildHeaderBlock(texts);
    }

    uint32_t header_offset = alignUp((uint32_t)stub.bytes.size(), pe.file_alignment);
    uint32_t archive_offset = header_offset + (uint32_t)block.size();
    uint32_t block_end =
        alignUp(archive_offset, pe.file_alignment);  // end of the section when nothing follows
    plan.archive_offset = archive_offset;
    plan.file_alignment = pe.file_alignment;
    plan.span_size = o.span_size;
    plan.largest_file = spanned ? UINT64_MAX : largestFileOnVolume(o.output);
    if (spanned) checkSpanDisks(o, block_end);
    ArchiveForm form = checkArchiveLimits(plan);
    if (form.large && !spanned) {
        // Room for the 64-bit end record offset and total size, filled in
        // once they are known.
        texts.extensions.push_back({SFX_EXT_ZIP64, std::string(SFX_ZIP64_RECORD_SIZE, '\0')});
        block = buildHeaderBlock(texts);
        archive_offset = header_offset + (uint32_t)block.size();
        block_end = alignUp(archive_offset, pe.file_alignment);
        plan.archive_offset = archive_offset;
        form = checkArchiveLimits(plan);
    }

    // The outputs.
    CreateOutputs outputs;
    if (!spanned) {
        outputs.exe.reset(new OutputFile(o.output));
        outputs.sink.reset(new FlatSink(*outputs.exe, archive_offset));
    } else {
        openDiskSet(o, archive_offset, block_end, &outputs);
    }

    // The archive.
    ZipWriter writer(*outputs.sink);
    uint32_t flags = o.flags;
    if (form.large && !spanned) flags |= SFX_EXTENDED;
    if (spanned) {
        std::vector<uint8_t> signature(4);
        storeLe32(signature.data(), zipSignature(SIG_SPAN));
        outputs.sink->put(signature);
        flags |= SFX_SPANNED | (o.span_exe_names ? (uint32_t)SFX_SPAN_EXE_NAMES : 0u);
    }
    if (source_file) {
        if (wrapArchive(source, *source_file, form, writer, report)) flags |= SFX_ENCRYPTED;
    } else {
        writeInputs(o, items, form, times, outputs.exe->finalPath(), writer, report);
        if (o.has_password) flags |= SFX_ENCRYPTED;
    }
    ArchivePosition end = spanned ? writer.finish(source.comment)
                                  : writer.finish(source.comment, pe.file_alignment, header_offset);
    uint64_t eocd_offset = spanned ? 0 : end.offset;
    if (form.large && !spanned) {
        std::string values(SFX_ZIP64_RECORD_SIZE, '\0');
        storeLe64((uint8_t*)&values[0], eocd_offset);
        storeLe64((uint8_t*)&values[8], writer.totalUncompressed());
        for (SfxExtension& e : texts.extensions)
            if (e.tag == SFX_EXT_ZIP64) e.data = values;
        block = buildHeaderBlock(texts);  // the same size
    } else if (eocd_offset >= ZIP32_LIMIT || writer.totalUncompressed() >= ZIP32_LIMIT) {
        fail("internal: the archive grew past 4 GiB without the SFX_EXT_ZIP64 record planned for it");
    }

    // The section's raw data, and zeros up to the file alignment.
    uint32_t content, raw_size;
    if (!spanned) {
        uint64_t archive_end = outputs.exe->size() - header_offset;
        uint64_t virtual_end = (uint64_t)alignUp(pe.virtual_end, pe.section_alignment) + archive_end;
        if (header_offset + archive_end + pe.file_alignment < ZIP32_LIMIT &&
            virtual_end + pe.section_alignment < ZIP32_LIMIT) {
            content = (uint32_t)archive_end;
            raw_size = alignUp(content, pe.file_alignment);
        } else {
            content = (uint32_t)block.size();
            raw_size = block_end - header_offset;
        }
    } else if (o.span_exe_names) {
        // Zeros may follow the piece only where it ends on a whole record.
        padTo(*outputs.exe, block_end);
        raw_size = ((uint32_t)outputs.exe->size() - header_offset) / pe.file_alignment * pe.file_alignment;
        content = raw_size;
    } else {
        content = (uint32_t)block.size();
        raw_size = block_end - header_offset;
    }
    if ((uint64_t)header_offset + raw_size >= 0xFFFFFFFFull) fail("the self-extractor would reach 4 GiB");
    if (!(spanned && o.span_exe_names)) padTo(*outputs.exe, header_offset + raw_size);

    // The record; the stub CRC is filled in with the image.
    SfxConfig config{};
    config.archive_offset = archive_offset;
    config.header_offset = header_offset;
    config.eocd_offset = eocd_offset;
    config.total_size = writer.totalUncompressed();
    config.flags = o.has_raw_flags ? o.raw_flags : flags;
    config.complete = o.incomplete ? 0 : 1;
    config.entry_point = pe.entry_point;
    writeImageHead(*outputs.exe, stub, block, raw_size, content, config, o.no_crc);

    report.finish();
    uint64_t bytes_out = outputs.exe->size();
    for (auto& piece : outputs.pieces) {
        bytes_out += piece->size();
        piece->commit();
    }
    outputs.exe->commit();
    outputs.folders.keep();

    if (spanned) {
        unsigned disks = static_cast<SpanSink&>(*outputs.sink).diskCount();
        report.note(baseName(o.output) + ": " + std::to_string(disks) + " disk" + (disks == 1 ? "" : "s") + " in " +
                    o.span_dir);
    }
    uint64_t files = 0;
    for (const EntryName& entry : names) {
        char last = entry.name.empty() ? 0 : entry.name.back();
        if (last != '/' && last != '\\') files++;
    }
    report.summary(files, writer.totalUncompressed(), bytes_out);
}

}  // namespace

int createCommand(int argc, char** argv) {
    try {
        CreateOptions o;
        if (!parseOptions(argc, argv, &o)) return 0;
        makeSelfExtractor(o);
        return 0;
    } catch (const ToolError& e) {
        fprintf(stderr, "vsfx create: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "vsfx create: out of memory\n");
    }
    return 1;
}

