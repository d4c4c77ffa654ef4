// vsfx: the host command. Subcommands arrive with the creator and the runner.
#include <cstdio>
#include <cstring>

static int usage() {
    std::fprintf(stderr,
                 "usage: vsfx <command> [options]\n"
                 "commands:\n"
                 "  version    print the version\n");
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    if (std::strcmp(argv[1], "version") == 0) {
        std::puts("vsfx 0.1");
        return 0;
    }
    return usage();
}
