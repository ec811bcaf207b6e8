/*
 * Reads the test clients' command line and builds the text of their input reports; the line
 * functions only return strings, and say() is what prints them.
 */
#include "testwindow_lines.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace testwindow {

Options parse(int argc, char** argv, Options defaults) {
    Options o = std::move(defaults);
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--highdpi") {
            o.highDpi = true;
            continue;
        }
        // The flag without a value is dealt with above; from here on a flag needs the word after
        // it.
        if (i + 1 >= argc) break;
        const char* value = argv[++i];
        if (flag == "--title") {
            o.title = value;
        } else if (flag == "--color") {
            o.rgb = std::strtoul(value, nullptr, 16);
        } else if (flag == "--size") {
            // Fills in what it can match: 300x200 sets both, while 300 alone changes the width and
            // keeps the height.
            std::sscanf(value, "%dx%d", &o.width, &o.height);
        }
    }
    return o;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string motionLine(int x, int y) { return "motion " + std::to_string(x) + " " + std::to_string(y); }

std::string buttonLine(bool press, unsigned button, int x, int y) {
    return std::string(press ? "button-press " : "button-release ") + std::to_string(button) + " " +
           std::to_string(x) + " " + std::to_string(y);
}

std::string keyLine(bool press, const std::string& name) {
    return std::string(press ? "key-press " : "key-release ") + name;
}

}  // namespace testwindow
