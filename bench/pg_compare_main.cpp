// qor3-bench-pg-compare CONNINFO ROOT: compares the back office on the server with the
// SQLite back office of the store under ROOT. Exit status 0 when they are the same, 1 when
// they differ, 2 when a side cannot be read.

#include <cstdio>
#include <exception>

#include "pg_store_compare.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CONNINFO ROOT\n", argv[0]);
        return 2;
    }
    try {
        const auto c = qor3::bench::compareWithPostgres(argv[1], argv[2]);
        qor3::bench::printComparison(stdout, c);
        return c.same() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 2;
    }
}
