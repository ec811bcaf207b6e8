// The kit's command line: what each list of arguments gives (run with which
// settings, or which text on which stream and which exit status), and the
// --help text's parts. The scale values themselves are screen_scale's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"
#include "program_identity.h"

namespace {

// Compares what kit::parseOptions, kit::helpText and kit::programTextOf return with fixed inputs
// and expected strings, so a reworded error message fails here. The command-line and help tests
// both start from the text that demo() builds. The command-line table takes its expected help from
// helpText itself, so the content of that text is checked only by the help test, part by part. The
// last test covers the step before: how a program's single help string becomes description and
// keys.
kit::ProgramText demo() {
    kit::ProgramText p;
    p.name = "demo";
    p.version = "2.3.4";
    p.description = "Shows a demo.\n";
    p.keys = "  Space          does a thing\n";
    return p;
}

// A std::string and not a literal, so that the table can append it to a literal with +. There it
// closes each usage error, the rows with exit code 2.
const std::string kTry = "Try 'demo --help'.\n";

TEST(Options, EachCommandLineRunsOrEndsAsGnuProgramsDo) {
    const kit::ProgramText program = demo();
    const std::string help = kit::helpText(program);
    const std::string version = "demo (noise demos) 2.3.4\n";
    struct Case {
        std::vector<std::string> arguments;
        bool run;
        int exitCode;
        std::string out;
        std::string err;
        // Rows that leave these two out expect 0 and false. That includes command lines that end:
        // '--scale 2 --version' expects scale 0 and '--fullscreen --bogus=1' expects fullscreen
        // false, so settings read before the end must not show in the result.
        double scale = 0;
        bool fullscreen = false;
    };
    // A row that ends fills either out, with exit code 0, or err, with exit code 2; a row that
    // runs leaves both empty.
    const Case cases[] = {
        {{}, true, 0, "", ""},
        {{"--help"}, false, 0, help, ""},
        {{"--version"}, false, 0, version, ""},
        {{"--fullscreen"}, true, 0, "", "", 0, true},
        {{"--scale", "2"}, true, 0, "", "", 2},
        {{"--scale=1.5"}, true, 0, "", "", 1.5},
        {{"--scale", "3", "--fullscreen", "--scale=0.5"}, true, 0, "", "", 0.5, true},  // the last scale wins
        // The first that ends, ends: what follows it is not looked at.
        {{"--help", "--bogus"}, false, 0, help, ""},
        {{"--version", "--help"}, false, 0, version, ""},
        {{"--scale", "2", "--version"}, false, 0, version, ""},
        {{"--bogus", "--help"}, false, 2, "", "demo: unrecognized option '--bogus'\n" + kTry},
        {{"--bogus"}, false, 2, "", "demo: unrecognized option '--bogus'\n" + kTry},
        {{"bogus"}, false, 2, "", "demo: unrecognized option 'bogus'\n" + kTry},
        {{"-h"}, false, 2, "", "demo: unrecognized option '-h'\n" + kTry},
        {{"--"}, false, 2, "", "demo: unrecognized option '--'\n" + kTry},
        {{""}, false, 2, "", "demo: unrecognized option ''\n" + kTry},
        {{"--HELP"}, false, 2, "", "demo: unrecognized option '--HELP'\n" + kTry},
        {{"--hel"}, false, 2, "", "demo: unrecognized option '--hel'\n" + kTry},  // no abbreviations
        {{"--fullscreen", "--bogus=1"}, false, 2, "", "demo: unrecognized option '--bogus=1'\n" + kTry},
        {{"--scale"}, false, 2, "", "demo: option '--scale' requires an argument\n" + kTry},
        {{"--fullscreen", "--scale"}, false, 2, "", "demo: option '--scale' requires an argument\n" + kTry},
        {{"--scale", "abc"}, false, 2, "",
         "demo: invalid argument 'abc' for '--scale': give a number from 0.5 to 8\n" + kTry},
        {{"--scale="}, false, 2, "", "demo: invalid argument '' for '--scale': give a number from 0.5 to 8\n" + kTry},
        {{"--scale", "9"}, false, 2, "", "demo: invalid argument '9' for '--scale': give a number from 0.5 to 8\n" + kTry},
        {{"--scale", "0.4"}, false, 2, "",
         "demo: invalid argument '0.4' for '--scale': give a number from 0.5 to 8\n" + kTry},
        {{"--scale", "2x"}, false, 2, "", "demo: invalid argument '2x' for '--scale': give a number from 0.5 to 8\n" + kTry},
        {{"--scale=8"}, true, 0, "", "", 8},
        // The value after --scale is its own, even when it looks like an option.
        {{"--scale", "--help"}, false, 2, "",
         "demo: invalid argument '--help' for '--scale': give a number from 0.5 to 8\n" + kTry},
        {{"--fullscreen=yes"}, false, 2, "", "demo: option '--fullscreen' doesn't allow an argument\n" + kTry},
        {{"--help="}, false, 2, "", "demo: option '--help' doesn't allow an argument\n" + kTry},
        {{"--version=1"}, false, 2, "", "demo: option '--version' doesn't allow an argument\n" + kTry},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Brackets keep an empty argument visible in a failure message: one empty argument prints
        // as [], an empty list as nothing.
        for (const std::string& a : c.arguments) shown += "[" + a + "]";
        const kit::Options o = kit::parseOptions(program, c.arguments);
        EXPECT_EQ(o.run, c.run) << shown;
        EXPECT_EQ(o.exitCode, c.exitCode) << shown;
        EXPECT_EQ(o.out, c.out) << shown;
        EXPECT_EQ(o.err, c.err) << shown;
        EXPECT_EQ(o.settings.scale, c.scale) << shown;
        EXPECT_EQ(o.settings.fullscreen, c.fullscreen) << shown;
    }
}

TEST(Options, HelpHasUsageOptionsKeysAndExitStatusesInThatOrder) {
    const std::string help = kit::helpText(demo());
    // The newlines around a heading pin it to a line of its own, and the spaces around 0, 1 and 2
    // keep a digit inside a number such as 0.5 from matching.
    const char* const parts[] = {
        "Usage: demo [OPTION]...\nShows a demo.\n",
        "\nOptions:\n", "--scale N", "--fullscreen", "--help", "--version",
        "\nKeys and mouse:\n  Space          does a thing\n", "F11", "F12", "Close button",
        "\nExit status:\n", "  0  ", "  1  ", "  2  ",
    };
    std::size_t at = 0;
    for (const char* part : parts) {
        const std::size_t found = help.find(part, at);
        // Has to stop the test: npos + 1 would wrap to 0, and the search for the next part would
        // start again from the top.
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part << "\n" << help;
        // One past the start of the match, not past its end, so the next part may begin with the
        // newline that closes this one.
        at = found + 1;
    }
    // A terminal's width: no line longer than 79 columns (all ASCII).
    std::size_t lineStart = 0;
    // Runs up to and including help.size(), so a last line without a newline is measured too. For
    // "ab\n" it measures 2 at i = 2 and an empty rest at i = 3.
    for (std::size_t i = 0; i <= help.size(); ++i)
        if (i == help.size() || help[i] == '\n') {
            EXPECT_LE(i - lineStart, 79u) << help.substr(lineStart, i - lineStart);
            lineStart = i + 1;
        }
    EXPECT_EQ(help.back(), '\n');
    // A program without keys of its own goes straight on to the kit's.
    kit::ProgramText keyless = demo();
    keyless.keys.clear();
    EXPECT_NE(kit::helpText(keyless).find("Keys and mouse:\n  F11"), std::string::npos);
}

// The newline that ends the last description line stays with the description, and the one that
// makes the empty line goes to neither part: "Shows.\n\n" gives "Shows.\n" and no keys.
TEST(ProgramIdentity, HelpSplitsIntoDescriptionAndKeysAtTheFirstEmptyLine) {
    struct Case {
        const char* help;
        const char* description;
        const char* keys;
    };
    const Case cases[] = {
        {"Shows.\nMore.\n\n  Space  x\n  A  y\n", "Shows.\nMore.\n", "  Space  x\n  A  y\n"},
        {"Shows.\n", "Shows.\n", ""},
        {"Shows.\n\n", "Shows.\n", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const kit::ProgramIdentity identity{"p", "1", c.help, nullptr, 0};
        const kit::ProgramText text = kit::programTextOf(identity);
        EXPECT_EQ(text.name, "p");
        EXPECT_EQ(text.version, "1");
        EXPECT_EQ(text.description, c.description) << c.help;
        EXPECT_EQ(text.keys, c.keys) << c.help;
    }
}

}  // namespace
