#include <stdio.h>

int main(void) {
    puts("Hello from a self-extractor.");
    return 0;
}
