// What the harnesses' two small test clients share (testwindow.cpp, an X
// client; wl_testwindow.cpp, an SDL client on Wayland): their command line
// and the lines in which they report their input on stdout, so that the
// harness tests read both alike. Single-threaded, as the clients are.
#pragma once

#include <string>

namespace testwindow {

struct Options {
    std::string title;
    unsigned long rgb = 0x336699;  // the window's colour, 0xRRGGBB
    int width = 200;
    int height = 150;
    bool highDpi = false;
};

// The options of `argv`: --title T, --color RRGGBB (hex), --size WxH, and
// the flag --highdpi; what is not given stays as in `defaults`. A word it
// does not know is passed over with the word after it; a flag that wants a
// value and comes last is passed over.
Options parse(int argc, char** argv, Options defaults);

// Writes `line` and a newline on stdout, at once (the harness reads it
// while the client runs).
void say(const std::string& line);

// "motion X Y".
std::string motionLine(int x, int y);
// "button-press B X Y" or "button-release B X Y".
std::string buttonLine(bool press, unsigned button, int x, int y);
// "key-press NAME" or "key-release NAME".
std::string keyLine(bool press, const std::string& name);

}  // namespace testwindow
