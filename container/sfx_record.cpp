// The record itself, as the stub carries it before the creator patches it.
// Compiled into the stub only: the host runner reads the record from the file
// it is given. It is the one place in the image that holds the marker.
#include "container/sfx_config.h"

// Read-only in the running stub: the creator patches the file, never the
// process. Not volatile itself (a volatile object would be placed among the
// writable data); the stub reads it only through a volatile pointer, so the
// compiler loads the patched bytes rather than using the ones given here.
extern "C" {
__attribute__((used, aligned(4))) extern const uint8_t sfx_config_record[SFX_CONFIG_SIZE] = {
    'Q', 'Z', 'D', 0x01, 's', 'f', 'x', 0x02,
};
}
