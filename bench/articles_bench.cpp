// The article stage of one register with 1,000 waiting barcodes, half of them new and half
// known from an earlier register change, against catalogues of 10,000 and 100,000 articles
// with one barcode each. The stage must not slow down with the catalogue: the highest code
// is read without reading the table and the barcode finds use the index.
//
// Runs the whole chain the stage starts; the later stages find empty register tables.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/register_chain.h"
#include "fixtures/test_context.h"

namespace {

using qor3::testing::TempStore;
using qor3::testing::TestContext;

constexpr int kWaiting = 1000;
constexpr int kRuns = 3;

// Articles 1..n, each with barcode 13 digits of its code, created from a register (aggi "A").
void fillCatalogue(TestContext& t, int n) {
    const std::string series =
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) ";
    t.store.exec(TestContext::kMain,
                 "INSERT INTO listi01 (codart, desart, przpub, ivart, codrep, datagg) " + series +
                     "SELECT x, 'ARTICOLO ' || x, 1.5, 4, 1, '2024-01-01' FROM n",
                 {n});
    t.store.exec(TestContext::kMain,
                 "INSERT INTO codean (eanare, codare, desart, pezzix, prezzo, prezzox, aggi) " +
                     series +
                     "SELECT printf('%013d', x), x, 'ARTICOLO ' || x, 1, 1.5, 1.5, 'A' FROM n",
                 {n});
}

// kWaiting register rows: even ones new barcodes, odd ones known barcodes spread over the
// catalogue.
void fillRegister(TestContext& t, int catalogue) {
    const std::string series =
        "WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < ?) ";
    t.store.exec(TempStore::registerPath(1),
                 "INSERT INTO codean (eanare, desart, przpub, ivart, codrep, tipart, flagagg) " +
                     series +
                     "SELECT CASE WHEN k % 2 = 0 THEN printf('9%012d', k) "
                     "ELSE printf('%013d', 1 + (k * ?) % ?) END, "
                     "'DA CASSA ' || k, 2.25, 10, 2, '0', 'A' FROM n",
                 {kWaiting - 1, catalogue / kWaiting * 2 + 1, catalogue});
}

long count(TestContext& t, const std::string& path, const std::string& sql) {
    const auto rows = t.store.query(path, sql);
    return rows.empty() ? -1 : static_cast<long>(rows[0].begin()->second.toDouble());
}

// One timed call of the stage on a fresh store; seconds.
double timeOnce(int catalogue) {
    TestContext t{1};
    t.store.writeFile("C:\\kelvo\\qor_art.exe", "");
    fillCatalogue(t, catalogue);
    fillRegister(t, catalogue);

    const std::int16_t i = 1;
    const auto start = std::chrono::steady_clock::now();
    qor3::runRegisterChain(*t.ctx, i);
    const auto end = std::chrono::steady_clock::now();
    t.session->closeAll();

    const long taken =
        count(t, TempStore::registerPath(1), "select count(*) from codean where flagagg = 'T'");
    const long articles = count(t, TestContext::kMain, "select count(*) from listi01");
    if (taken != kWaiting || articles != catalogue + kWaiting / 2)
        std::fprintf(stderr, "unexpected result: %ld rows taken over, %ld articles\n", taken,
                     articles);
    return std::chrono::duration<double>(end - start).count();
}

double best(int catalogue) {
    std::vector<double> times;
    for (int r = 0; r < kRuns; ++r) times.push_back(timeOnce(catalogue));
    const double b = *std::min_element(times.begin(), times.end());
    std::printf("catalogue %7d: %d waiting barcodes in %.3f s (best of %d)\n", catalogue, kWaiting,
                b, kRuns);
    return b;
}

}  // namespace

// Optional arguments: the two catalogue sizes (default 10000 100000).
int main(int argc, char** argv) {
    const int smallSize = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int largeSize = argc > 2 ? std::atoi(argv[2]) : 100'000;
    const double small = best(smallSize);
    const double large = best(largeSize);
    std::printf("ratio large/small: %.2f\n", large / small);
    return 0;
}
