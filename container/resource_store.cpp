// Placeholder until the compressed store exists: every text is empty.
#include "container/resource_store.h"

const char* getMessage(unsigned) { return ""; }
void loadResourceStore() {}
uint8_t* loadPasswordTemplate() { return nullptr; }
void releaseResourceStore() {}
