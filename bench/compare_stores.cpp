// compare_stores: compares two stores (or two database files) table by table and row by
// row, value and storage type, and prints the first differing rows of each table and their
// count. Exit status 0 when the end states are the same, 1 when they differ, 2 on an error.
//
// Usage: compare_stores [--show N] [--unordered] A B

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "store_compare.h"

int main(int argc, char** argv) {
    qor3::bench::CompareOptions o;
    std::string sides[2];
    int given = 0;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--show" && k + 1 < argc) {
            o.shownPerTable = static_cast<std::size_t>(std::strtoul(argv[++k], nullptr, 10));
        } else if (arg == "--unordered") {
            o.unordered = true;
        } else if (given < 2 && arg.rfind("--", 0) != 0) {
            sides[given++] = arg;
        } else {
            given = 3;
            break;
        }
    }
    if (given != 2) {
        std::fprintf(stderr,
                     "usage: %s [--show N] [--unordered] A B\n"
                     "  A, B: two store roots (every .mdb below them) or two database files.\n"
                     "  --show N     differing rows written out per table (default 5)\n"
                     "  --unordered  tables without a declared key compared as multisets\n"
                     "               instead of by rowid\n",
                     argv[0]);
        return 2;
    }
    try {
        const auto c = qor3::bench::compareStores(sides[0], sides[1], o);
        qor3::bench::printComparison(stdout, c);
        return c.same() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "compare_stores: %s\n", e.what());
        return 2;
    }
}
