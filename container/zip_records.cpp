/*
 * Assembles the ZIP signatures at run time from stored tails, then matches and decodes ZIP records
 * and extra fields. assembleSignatures must run before isSignature, since zip_signatures stays
 * zero until then. decodeLocalHeader, findExtraField and takeZip64Values serve the walk through
 * local headers. The AES field helpers exist only outside freestanding builds.
 */
#include "container/zip_records.h"

#include "base/bytes.h"

const uint8_t zip_signature_tails[SIG_COUNT][4] = {
    {0, 0x4B, 0x03, 0x04},
    {0, 0x4B, 0x01, 0x02},
    {0, 0x4B, 0x05, 0x06},
    {0, 0x4B, 0x07, 0x08},
    {0, 0x4B, 0x30, 0x30},
    {0, 0x4B, 0x06, 0x06},
    {0, 0x4B, 0x06, 0x07},
};

uint8_t zip_signatures[SIG_COUNT][4];

void assembleSignatures() {
    // Read through a volatile pointer, so that the compiler reads the rows at
    // run time: folded, the assembled signatures would become immediates,
    // which would put them whole into the code.
    const volatile uint8_t* tails = &zip_signature_tails[0][0];
    // Index i * 4 + k reads row i, column k of the flattened table; column 0 of each row is never
    // read and is replaced by 'P'.
    for (int i = 0; i < SIG_COUNT; i++) {
        zip_signatures[i][0] = 'P';
        for (int k = 1; k < 4; k++) zip_signatures[i][k] = tails[i * 4 + k];
    }
}

bool isSignature(const uint8_t* bytes, ZipSignature which) {
    const uint8_t* sig = zip_signatures[which];
    return bytes[0] == sig[0] && bytes[1] == sig[1] && bytes[2] == sig[2] && bytes[3] == sig[3];
}

void decodeLocalHeader(const uint8_t* b, LocalHeader* h) {
    h->version_needed = loadLe16(b + LOCAL_VERSION_NEEDED);
    h->flags = loadLe16(b + LOCAL_FLAGS);
    h->method = loadLe16(b + LOCAL_METHOD);
    h->mod_time = loadLe16(b + LOCAL_TIME);
    h->mod_date = loadLe16(b + LOCAL_DATE);
    h->crc32 = loadLe32(b + LOCAL_CRC);
    h->compressed_size = loadLe32(b + LOCAL_COMPRESSED_SIZE);
    h->uncompressed_size = loadLe32(b + LOCAL_UNCOMPRESSED_SIZE);
    h->name_length = loadLe16(b + LOCAL_NAME_LENGTH);
    h->extra_length = loadLe16(b + LOCAL_EXTRA_LENGTH);
}

#ifndef VSFX_FREESTANDING
bool findAesField(const uint8_t* extra, size_t size, AesField* field) {
    // The search ends when fewer than four bytes remain for a field header. A length running past
    // the remaining bytes ends it with false instead of skipping.
    for (size_t at = 0; size - at >= EXTRA_FIELD_HEADER_SIZE && at < size;) {
        uint16_t id = loadLe16(extra + at), length = loadLe16(extra + at + 2);
        const uint8_t* f = extra + at + EXTRA_FIELD_HEADER_SIZE;
        if (length > size - at - EXTRA_FIELD_HEADER_SIZE) return false;
        // at advances before the checks, so a foreign or rejected field is skipped whole.
        at += EXTRA_FIELD_HEADER_SIZE + length;
        if (id != EXTRA_AES || length != AES_EXTRA_SIZE) continue;
        uint16_t version = loadLe16(f + AES_EXTRA_VERSION);
        uint8_t strength = f[AES_EXTRA_STRENGTH];
        // A field with another vendor, a version outside 1..2 or a strength outside 1..3 is passed
        // over; a later AES field may still match.
        if (f[AES_EXTRA_VENDOR] != 'A' || f[AES_EXTRA_VENDOR + 1] != 'E' || version < AES_VERSION_AE1 ||
            version > AES_VERSION_AE2 || strength < 1 || strength > 3)
            continue;
        *field = AesField{version, strength, loadLe16(f + AES_EXTRA_METHOD)};
        return true;
    }
    return false;
}

void storeAesField(const AesField& field, uint8_t* out) {
    storeLe16(out, EXTRA_AES);
    storeLe16(out + 2, AES_EXTRA_SIZE);
    uint8_t* f = out + EXTRA_FIELD_HEADER_SIZE;
    storeLe16(f + AES_EXTRA_VERSION, field.version);
    f[AES_EXTRA_VENDOR] = 'A';
    f[AES_EXTRA_VENDOR + 1] = 'E';
    f[AES_EXTRA_STRENGTH] = field.strength;
    storeLe16(f + AES_EXTRA_METHOD, field.method);
}
#endif

const uint8_t* findExtraField(const uint8_t* extra, uint32_t size, uint16_t id, uint32_t* length) {
    // The check n > size - at keeps at from passing size, so size - at cannot wrap. A truncated
    // field stops the search with null and *length 0.
    for (uint32_t at = 0; size - at >= EXTRA_FIELD_HEADER_SIZE;) {
        uint32_t n = loadLe16(extra + at + 2);
        at += EXTRA_FIELD_HEADER_SIZE;
        if (n > size - at) break;
        if (loadLe16(extra + at - EXTRA_FIELD_HEADER_SIZE) == id) {
            *length = n;
            return extra + at;
        }
        at += n;
    }
    *length = 0;
    return nullptr;
}

void takeZip64Values(const uint8_t* field, uint32_t size, bool all_present, uint64_t* uncompressed,
                     uint64_t* compressed, uint64_t* offset) {
    uint64_t* values[ZIP64_CENTRAL_VALUES] = {uncompressed, compressed, offset};
    // The loop stops at the first null pointer, so asking for the offset needs both size pointers.
    // Example: a central header whose compressed size alone is all ones, without all_present. Slot
    // 0 is not taken and at stays 0. Slot 1 reads bytes 0..7.
    for (uint32_t i = 0, at = 0; field && i < ZIP64_CENTRAL_VALUES && values[i] && at + 8 <= size; i++) {
        bool overflowed = *values[i] == ZIP64_FIELD_32;
        if (overflowed) *values[i] = loadLe64(field + at);
        if (overflowed || all_present) at += 8;
    }
}
