// The curvelab model that the end-to-end and browser tests check their
// screenshots against: its kernels at the values their definitions pin, the
// curve through every marker, the wrap at the right edge, and agreement with
// the shipped kernels over curvelab's whole range of heights.
#include "curvelab_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "interpolation.h"

namespace {

namespace model = curvelab_model;

struct KernelCase {
    const char* what;
    std::int32_t got;
    std::int32_t want;
};

TEST(CurvelabModel, KernelsGiveThePinnedValues) {
    const KernelCase cases[] = {
        // The cosine weight at t = 0.5 is 0.5 - 2^-54: rising samples end just
        // below the midpoint, falling ones at or above it.
        {"cosine 8,12 @0.5", model::detail::cosine(8, 12, 0.5f), 9},
        {"cosine 12,8 @0.5", model::detail::cosine(12, 8, 0.5f), 10},
        {"cosine 100,499 @0", model::detail::cosine(100, 499, 0.0f), 100},
        // The cubic overshoots to -148.75 and truncates toward zero.
        {"cubic 600,1,1,600 @0.5", model::detail::cubic(600, 1, 1, 600, 0.5f), -148},
        {"cubic 0,10,20,30 @0.25", model::detail::cubic(0, 10, 20, 30, 0.25f), 13},
        {"cubic 7,7,7,7 @0.3", model::detail::cubic(7, 7, 7, 7, 0.3f), 7},
        {"linear 0,255 @0.5", model::detail::linear(0, 255, 0.5f), 127},
        {"linear 10,20 @0.75", model::detail::linear(10, 20, 0.75f), 17},
        {"linear 499,100 @0.975", model::detail::linear(499, 100, 0.975f), 109},
    };
    for (const KernelCase& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Heights as the program can hold them: its starting ones (100 ... 499) and
// dragged ones, from the top row (600) to the bottom row (1).
std::vector<model::Heights> someHeights() {
    std::vector<model::Heights> all;
    std::mt19937 random(20261225);
    for (int round = 0; round < 200; ++round) {
        model::Heights h{};
        const int low = round % 2 ? 100 : 1;
        const int high = round % 2 ? 499 : 600;
        for (std::int32_t& v : h) v = std::uniform_int_distribution<std::int32_t>(low, high)(random);
        all.push_back(h);
    }
    return all;
}

TEST(CurvelabModel, EveryCurvePassesThroughEveryMarkerCentre) {
    for (const model::Heights& h : someHeights())
        for (int mode = 0; mode < model::kMethods; ++mode)
            for (int i = 0; i < model::kPoints; ++i)
                ASSERT_EQ(model::curveY(h, mode, model::markerX(i)), model::markerY(h, i))
                    << "method " << mode << ", point " << i;
}

TEST(CurvelabModel, TheFirstSegmentStartsAt300AndTheLastHeadsForPointZero) {
    model::Heights h{};
    for (int i = 0; i < model::kPoints; ++i) h[static_cast<std::size_t>(i)] = 100 + 20 * i;  // 100 ... 480
    for (int mode = 0; mode < model::kMethods; ++mode) EXPECT_EQ(model::curveY(h, mode, -1), 300);
    // Column 799: t = 0.975 from point 19 (480) toward point 0 (100).
    EXPECT_EQ(model::curveY(h, 0, 799), 600 - 109);
    EXPECT_EQ(model::curveY(h, 1, 799), 600 - 100);  // the cosine is flat near t = 1
    // The cubic's last segment takes points 0 and 1 as s2 and s3; its first
    // takes point 19 as s0, and overshoots below point 0.
    EXPECT_EQ(model::curveValue(h, 2, 799), model::detail::cubic(460, 480, 100, 120, 0.975f));
    EXPECT_EQ(model::curveValue(h, 2, 1), model::detail::cubic(480, 100, 120, 140, 0.025f));
    EXPECT_LT(model::curveValue(h, 2, 4), 100);
}

// The model and the kernels the program draws with, computed apart, agree
// on every column of every curve.
TEST(CurvelabModel, AgreesWithTheShippedKernelsOverCurvelabsRange) {
    for (const model::Heights& h : someHeights()) {
        for (int x = 0; x < model::kWidth; ++x) {
            const int seg = x / model::kSpacing;
            const float t = static_cast<float>(x % model::kSpacing) / static_cast<float>(model::kSpacing);
            const auto at = [&](int i) { return h[static_cast<std::size_t>(i % model::kPoints)]; };
            ASSERT_EQ(model::curveValue(h, 0, x), interpolateLinear(at(seg), at(seg + 1), t)) << "linear x " << x;
            ASSERT_EQ(model::curveValue(h, 1, x), interpolateCosine(at(seg), at(seg + 1), t)) << "cosine x " << x;
            ASSERT_EQ(model::curveValue(h, 2, x),
                      interpolateCubic(at(seg + model::kPoints - 1), at(seg), at(seg + 1), at(seg + 2), t))
                << "cubic x " << x;
        }
    }
}

}  // namespace
