// Placeholder: the decoder arrives next.
#include "codecs/inflate.h"
Inflater inflater;
int inflate() { return INFLATE_INVALID; }
