// The record itself, as the stub carries it before the creator patches it.
// Compiled into the stub only: the host runner reads the record from the file
// it is given. It is the one place in the image that holds the marker.
#include "container/sfx_config.h"

extern "C" {
__attribute__((used, aligned(4))) volatile uint8_t sfx_config_record[SFX_CONFIG_SIZE] = {
    'Q', 'Z', 'D', 0x01, 's', 'f', 'x', 0x02,
};
}
