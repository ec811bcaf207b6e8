// The key states behind GetKeyState: presses, releases, the toggle bit, a
// tap shorter than a frame, auto-repeat and keys out of range.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "key_state.h"

namespace {

// One step: a change in the window, or a report with what it must give.
struct Step {
    enum { press, release, report } what;
    std::int16_t expected = 0;  // for report
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(KeyStates, ReportPressesReleasesAndTheToggleBit) {
    using S = Step;
    const Case cases[] = {
        {"never pressed", {{S::report, 0}}},
        {"held: down with the toggle bit of the first press", {{S::press}, {S::report, -127}, {S::report, -127}}},
        {"released after a report: up, toggled", {{S::press}, {S::report, -127}, {S::release}, {S::report, 1}}},
        {"second press clears the toggle bit",
         {{S::press}, {S::release}, {S::report, -127}, {S::press}, {S::report, -128}, {S::release}, {S::report, 0}}},
        {"a tap between two reports is reported once, then up",
         {{S::report, 0}, {S::press}, {S::release}, {S::report, -127}, {S::report, 1}}},
        {"auto-repeat does not flip the toggle bit",
         {{S::press}, {S::press}, {S::press}, {S::report, -127}, {S::release}, {S::report, 1}}},
        {"a press after an unreported release stays down",
         {{S::press}, {S::release}, {S::press}, {S::report, -127}, {S::report, -127}}},
        {"a release of a key never pressed changes nothing", {{S::release}, {S::report, 0}}},
    };
    for (const Case& c : cases) {
        kit::KeyStates keys;
        int i = 0;
        for (const Step& s : c.steps) {
            if (s.what == Step::press) {
                keys.change(0x20, true);
            } else if (s.what == Step::release) {
                keys.change(0x20, false);
            } else {
                EXPECT_EQ(keys.report(0x20), s.expected) << c.name << ", step " << i;
            }
            ++i;
        }
        // Other keys are their own.
        EXPECT_EQ(keys.report('A'), 0) << c.name;
    }
}

TEST(KeyStates, KeysOutOfRangeAreIgnored) {
    kit::KeyStates keys;
    for (const int key : {-1, 256, 100000}) {
        keys.change(key, true);
        EXPECT_EQ(keys.report(key), 0) << key;
    }
    keys.change(255, true);
    EXPECT_EQ(keys.report(255), -127);
}

}  // namespace
