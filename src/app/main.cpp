// qor3: see app/program.h for the program and app/cli.h for its command line.

#include "app/program.h"
#ifdef QOR3_WITH_WINDOW
#include "app/window_entry.h"
#endif

int main(int argc, char** argv) {
#ifdef QOR3_WITH_WINDOW
    return qor3::app::runProgram(argc, argv, &qor3::runWindow);
#else
    return qor3::app::runProgram(argc, argv, nullptr);
#endif
}
