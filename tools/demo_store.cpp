// qor3-demo: writes a demo store under --root for qor3 to work on.

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "demo_builder.h"
#include "platform/system.h"

// Turns the command line into DemoOptions, has the store built from them and prints what was
// written. The options object is filled in place by CLI11, checked by validate and then handed
// with the current time to buildDemoStore, whose summary supplies the counts. An exception from
// the checks, the clock or the build ends the run with a message on stderr and exit code 1.
int main(int argc, char** argv) {
    qor3::demo::DemoOptions o;
    CLI::App app{
        "Writes a demo store (company, main, sales, loyalty and register databases) under a root "
        "folder."};
    app.add_option("--root", o.root, "root folder of the store (ROOT/C, ROOT/UNC/127.0.0.N)")
        ->required();
    // capture_default_str reads the field as it stands now, so the help shows the defaults of
    // DemoOptions and they are kept in one place.
    app.add_option("--registers", o.registers, "number of registers")
        ->check(CLI::Range(1, 10))
        ->capture_default_str();
    app.add_option("--articles", o.articles, "articles in the catalogue")
        ->check(CLI::Range(1, 999999))
        ->capture_default_str();
    app.add_option("--lines", o.lines, "receipt lines per register")
        ->check(CLI::Range(0, 1000000))
        ->capture_default_str();
    app.add_option("--barcodes", o.barcodes, "waiting barcodes per register")
        ->check(CLI::Range(0, 100000))
        ->capture_default_str();
    app.add_option("--seed", o.seed, "seed of the generator")->capture_default_str();
    app.add_option("--days", o.days, "days of receipt lines, ending today")
        ->check(CLI::Range(1, 366))
        ->capture_default_str();
    app.add_option("--loyalty-percent", o.loyaltyPercent, "share of loyalty-points lines")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    app.add_option("--price-embedded-percent", o.priceEmbeddedPercent,
                   "share of price-embedded codes")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    app.add_option("--nul-percent", o.nulPercent, "share of lines sold without a code")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    app.add_option("--invoices", o.invoices, "invoices per register")
        ->check(CLI::Range(0, 999))
        ->capture_default_str();
    app.add_option("--flag-register", o.flagRegister, "register with a day flag file (0: none)")
        ->check(CLI::Range(0, 10))
        ->capture_default_str();
    // Returns from main by itself on --help or a bad option, so nothing has been written at that
    // point.
    CLI11_PARSE(app, argc, argv);

    try {
        // The Range checks above look at one option at a time as text is parsed; validate sees the
        // filled struct before the first file is made.
        qor3::demo::validate(o);
        qor3::platform::SystemClock clock;
        // The clock is read once, so receipts and invoices share one idea of today even when the
        // run passes midnight.
        const auto s = qor3::demo::buildDemoStore(o, clock.now());
        fmt::print("demo store written under {}\n", o.root.string());
        fmt::print("  {} articles, {} barcodes, {} customers\n", s.articles, s.barcodes,
                   s.customers);
        fmt::print("  {} registers: {} receipt lines, {} waiting barcodes, {} invoices\n",
                   o.registers, s.receiptLines, s.waitingBarcodes, s.invoices);
        if (!s.flagFile.empty()) fmt::print("  day flag file {}\n", s.flagFile);
        return 0;
    } catch (const std::exception& e) {
        fmt::print(stderr, "qor3-demo: {}\n", e.what());
        return 1;
    }
}
