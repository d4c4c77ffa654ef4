/*
 * Converts between the 58-byte little-endian configuration record and SfxConfig, each field at a
 * fixed offset. Decoding fills the struct in one pass, and encoding writes the same fields back.
 * Neither touches the marker or the reserved bytes.
 */
#include "container/sfx_config.h"

#include "base/bytes.h"

SfxConfig sfx_config;

void decodeSfxConfig(const uint8_t* record, SfxConfig* config) {
    config->stub_crc = loadLe32(record + 8);
    config->archive_offset = loadLe32(record + 12);
    config->header_offset = loadLe32(record + 16);
    config->eocd_offset = loadLe32(record + 20);
    config->total_size = loadLe32(record + 24);
    config->flags = loadLe32(record + 28);
    config->complete = loadLe16(record + 42);
    config->entry_point = loadLe32(record + 54);
}

namespace {

// Caps a 64-bit value at all ones, so 5000000000 is stored as 0xFFFFFFFF; a reader then takes the
// real value from SFX_EXT_ZIP64.
uint32_t field32(uint64_t value) { return value < 0xFFFFFFFFu ? (uint32_t)value : 0xFFFFFFFFu; }

}  // namespace

void encodeSfxConfig(const SfxConfig* config, uint8_t* record) {
    storeLe32(record + 8, config->stub_crc);
    storeLe32(record + 12, config->archive_offset);
    storeLe32(record + 16, config->header_offset);
    storeLe32(record + 20, field32(config->eocd_offset));
    storeLe32(record + 24, field32(config->total_size));
    storeLe32(record + 28, config->flags);
    storeLe16(record + 42, config->complete);
    storeLe32(record + 54, config->entry_point);
}
