/*
 * Runs hasDisplay on small made-up environments, passed in through a lookup function so that the
 * process's real variables play no part, and checks that one non-empty display or platform
 * variable is enough.
 */
#include "app/window/display.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace qor3::window {
namespace {

TEST(HasDisplay, NeedsANamedPlatformOrADisplay) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        bool expected;
    };
    const Case cases[] = {
        {"nothing set", {}, false},
        {"X11 display", {{"DISPLAY", ":0"}}, true},
        {"Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {"platform named", {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {"empty display", {{"DISPLAY", ""}}, false},
        {"all empty", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, false},
        {"unrelated variable", {{"TERM", "xterm"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lookup = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            // An unset variable gives a null pointer, as getenv does, while one set to nothing
            // gives "". Both must count as no display.
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(hasDisplay(lookup), c.expected);
    }
}

}  // namespace
}  // namespace qor3::window
