// qor3-bench-pg-import ROOT CONNINFO [REGISTERS]: the program's receipt import of the store
// under ROOT (registers 1..REGISTERS, default 5), as the register chain runs it and as
// qor3-bench-receipts times it on files, with the back office on the server CONNINFO names.
// Prints "program: <wall> s wall, <cpu> s cpu, <n> lines, peak memory <kB> kB".

#include <cstdio>
#include <exception>
#include <string>

#include "bench_store.h"
#include "db/postgres/engine.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s ROOT CONNINFO [REGISTERS]\n", argv[0]);
        return 2;
    }
    try {
        const int registers = argc == 4 ? std::stoi(argv[3]) : 5;
        const qor3::bench::Timing t =
            qor3::bench::timeImport(argv[1], registers, qor3::db::postgresEngine(argv[2]));
        std::printf("program: %.6f s wall, %.6f s cpu, %ld lines, peak memory %ld kB\n", t.wall,
                    t.cpu, t.records, t.peakKb);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
