// vsfx-bench-write-floor: what writing a payload's files costs on this
// machine with nothing else to do, the floor under any extractor.
//
//   vsfx-bench-write-floor TREE OUT [rounds]
//
// Reads every regular file below TREE into memory (not timed), then, each
// round, makes OUT afresh and writes the same files below it the cheapest
// way POSIX offers: each folder made once, each file created, written in
// 256 KiB pieces, given its time through the descriptor and closed. Prints
// the median wall time, user time and system time of the rounds, and the
// calls a round made.
#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

struct Item {
    std::string name;  // relative to TREE
    std::string data;
    struct timespec mtime;
};

std::vector<Item> items;
std::string tree;

int gather(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type != FTW_F || !S_ISREG(st->st_mode)) return 0;
    Item item;
    item.name = path + tree.size() + 1;
    item.mtime = st->st_mtim;
    FILE* f = fopen(path, "rb");
    if (!f) return 1;
    item.data.resize((size_t)st->st_size);
    size_t got = fread(&item.data[0], 1, item.data.size(), f);
    fclose(f);
    if (got != item.data.size()) return 1;
    items.push_back(std::move(item));
    return 0;
}

int removeOne(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

double seconds(const struct timeval& t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

double now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: vsfx-bench-write-floor TREE OUT [rounds]\n");
        return 2;
    }
    tree = argv[1];
    std::string out = argv[2];
    int rounds = argc > 3 ? atoi(argv[3]) : 5;
    if (nftw(tree.c_str(), gather, 64, FTW_PHYS) != 0) {
        fprintf(stderr, "cannot read %s\n", tree.c_str());
        return 1;
    }
    size_t bytes = 0;
    for (const Item& item : items) bytes += item.data.size();

    std::vector<double> wall, user, sys;
    unsigned calls = 0;
    for (int r = 0; r < rounds; r++) {
        nftw(out.c_str(), removeOne, 64, FTW_DEPTH | FTW_PHYS);
        struct rusage before, after;
        getrusage(RUSAGE_SELF, &before);
        double t0 = now();
        calls = 0;
        std::set<std::string> made;
        mkdir(out.c_str(), 0755), calls++;
        for (const Item& item : items) {
            // Each folder on the way, once.
            for (size_t slash = item.name.find('/'); slash != std::string::npos;
                 slash = item.name.find('/', slash + 1)) {
                std::string folder = out + "/" + item.name.substr(0, slash);
                if (made.insert(folder).second) mkdir(folder.c_str(), 0755), calls++;
            }
            std::string path = out + "/" + item.name;
            int f = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            calls++;
            if (f < 0) {
                perror(path.c_str());
                return 1;
            }
            for (size_t at = 0; at < item.data.size(); at += 256 * 1024) {
                size_t n = std::min(item.data.size() - at, (size_t)256 * 1024);
                if (write(f, item.data.data() + at, n) != (ssize_t)n) {
                    perror(path.c_str());
                    return 1;
                }
                calls++;
            }
            struct timespec times[2] = {item.mtime, item.mtime};
            futimens(f, times);
            close(f);
            calls += 2;
        }
        double t1 = now();
        getrusage(RUSAGE_SELF, &after);
        wall.push_back(t1 - t0);
        user.push_back(seconds(after.ru_utime) - seconds(before.ru_utime));
        sys.push_back(seconds(after.ru_stime) - seconds(before.ru_stime));
    }
    nftw(out.c_str(), removeOne, 64, FTW_DEPTH | FTW_PHYS);
    printf("%zu files, %zu bytes, %u calls a round, %d rounds\n", items.size(), bytes, calls, rounds);
    printf("write_floor wall=%.3f s user=%.3f s sys=%.3f s (medians)\n", median(wall), median(user), median(sys));
    return 0;
}
