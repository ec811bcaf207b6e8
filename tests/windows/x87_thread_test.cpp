// Every thread computes the kernels and the noise in extended precision.
//
// Threads made with CreateThread start with the x87 at 53-bit precision,
// where long double behaves like double. The C runtime's start-up sets the
// main thread to 64-bit precision, and std::thread (winpthreads) calls
// _fpreset at the start of every thread it makes, which this toolchain's
// runtime defines as a reset to 64-bit precision. These tests run the
// kernels and the value noise on such threads and compare them with the
// main thread and with the values the Linux build computes. One test first
// shows that the pinned cases do fail on a bare system thread.
#include <float.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "field.h"
#include "interpolation.h"
#include "noise.h"
#include "reference.h"

namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

unsigned precisionControl() {
    unsigned short word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word & 0x300u;  // 0x300: 64-bit significand, 0x200: 53-bit
}

// Runs `work` on a thread made directly by the system, not by the C
// runtime, and waits for it.
void onSystemThread(const std::function<void()>& work) {
    struct Call {
        static DWORD WINAPI run(LPVOID argument) {
            (*static_cast<const std::function<void()>*>(argument))();
            return 0;
        }
    };
    HANDLE thread = CreateThread(nullptr, 0, &Call::run, const_cast<std::function<void()>*>(&work), 0, nullptr);
    ASSERT_NE(thread, nullptr) << "CreateThread failed: " << GetLastError();
    ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
}

void onStdThread(const std::function<void()>& work) { std::thread(work).join(); }

struct KernelCase {
    const char* name;
    std::function<std::int32_t()> compute;
    std::int32_t expected;  // as the Linux build computes it
};

const float kJustBelowOne = 0.99999994f;

// Cases whose results at 53-bit precision come out differently (the
// product or the weight needs more than 53 significand bits).
const std::vector<KernelCase>& kernelCases() {
    static const std::vector<KernelCase> cases = {
        {"linear min,-1 @just<1", [] { return interpolateLinear(kMin, -1, kJustBelowOne); }, -128},
        {"linear max,0 @just<1", [] { return interpolateLinear(kMax, 0, kJustBelowOne); }, 127},
        {"linear max,1 @just<1", [] { return interpolateLinear(kMax, 1, kJustBelowOne); }, 128},
        {"linear -1,max @just<1", [] { return interpolateLinear(-1, kMax, kJustBelowOne); }, -2147483521},
        {"cosine equal samples @0.25",
         [] { return interpolateCosine(-987654321, -987654321, 0.25f); }, -987654321},
        {"byte 3,3 @1/4", [] { return static_cast<std::int32_t>(interpolateByte(3, 3, 0.25f)); }, 3},
        {"byte 6,6 @2/8", [] { return static_cast<std::int32_t>(interpolateByte(6, 6, 0.25f)); }, 6},
        {"cubic min,max,min,max @0.5", [] { return interpolateCubic(kMin, kMax, kMin, kMax, 0.5f); }, kMax},
    };
    return cases;
}

// Every byte kernel value the noise can ask for (positions k / S for the
// cell sizes 2 ... 128, all byte pairs below S), as one checksum-free list.
std::vector<std::uint8_t> allByteKernelValues() {
    std::vector<std::uint8_t> values;
    for (int s = 2; s <= 128; s *= 2)
        for (int k = 0; k < s; ++k) {
            const float t = static_cast<float>(static_cast<long double>(k) / static_cast<long double>(s));
            for (int a = 0; a < s; ++a)
                for (int b = 0; b < s; b += 7) values.push_back(interpolateByte(static_cast<std::uint8_t>(a),
                                                                                static_cast<std::uint8_t>(b), t));
        }
    return values;
}

std::vector<std::int32_t> kernelResults() {
    std::vector<std::int32_t> results;
    for (const KernelCase& c : kernelCases()) results.push_back(c.compute());
    return results;
}

TEST(ThreadPrecision, BareSystemThreadsGetThePinnedCasesWrong) {
    // A thread made directly by the system starts at 53 bits, and there
    // the pinned cases fail: so the checks below would see a thread left at
    // the wrong precision.
    unsigned precision = 0;
    std::vector<std::int32_t> atDouble;
    onSystemThread([&] {
        precision = precisionControl();
        atDouble = kernelResults();
    });
    EXPECT_EQ(precision, 0x200u);
    int differing = 0;
    for (std::size_t i = 0; i < atDouble.size(); ++i)
        if (atDouble[i] != kernelCases()[i].expected) ++differing;
    EXPECT_GE(differing, 5) << "the linear, cosine and byte cases differ at double precision";
}

struct ThreadKind {
    const char* name;
    void (*run)(const std::function<void()>&);
};

// A system thread that starts with _fpreset, as every thread that runs the
// kernels must when it is not made through std::thread.
void onResetSystemThread(const std::function<void()>& work) {
    onSystemThread([&] {
        _fpreset();
        work();
    });
}

const ThreadKind kThreadKinds[] = {
    {"std::thread", onStdThread},
    {"CreateThread + _fpreset", onResetSystemThread},
};

TEST(ThreadPrecision, EveryThreadStartsAtExtendedPrecision) {
    EXPECT_EQ(precisionControl(), 0x300u) << "main thread";
    for (const ThreadKind& kind : kThreadKinds) {
        unsigned seen = 0;
        kind.run([&] { seen = precisionControl(); });
        EXPECT_EQ(seen, 0x300u) << kind.name;
    }
}

TEST(ThreadPrecision, KernelsGiveThePinnedValuesOnEveryThread) {
    for (const ThreadKind& kind : kThreadKinds) {
        std::vector<std::int32_t> got;
        kind.run([&] { got = kernelResults(); });
        ASSERT_EQ(got.size(), kernelCases().size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], kernelCases()[i].expected) << kind.name << ": " << kernelCases()[i].name;
    }
}

TEST(ThreadPrecision, ByteKernelAndWaveFieldMatchTheMainThread) {
    const std::vector<std::uint8_t> bytesOnMain = allByteKernelValues();
    std::vector<std::int32_t> phases(kCellCount);
    std::srand(4242);
    fillPhases(phases.data());
    std::vector<std::int32_t> fieldOnMain(kCellCount);
    referenceUpdateField(phases.data(), fieldOnMain.data(), 77);
    for (const ThreadKind& kind : kThreadKinds) {
        std::vector<std::uint8_t> bytes;
        std::vector<std::int32_t> field(kCellCount);
        kind.run([&] {
            bytes = allByteKernelValues();
            updateField(phases.data(), field.data(), 77);
        });
        EXPECT_TRUE(bytes == bytesOnMain) << kind.name;
        EXPECT_TRUE(field == fieldOnMain) << kind.name;
    }
}

TEST(ThreadPrecision, NoiseOnAThreadMatchesTheReferenceOnMain) {
    constexpr int kWidth = 256;
    constexpr int kHeight = 128;
    constexpr unsigned kSeed = 99;
    // The C runtime keeps one generator per thread here, so each thread
    // seeds its own.
    std::vector<std::uint8_t> expected(kWidth * kHeight);
    std::srand(kSeed);
    referenceSumOctaves(kWidth, kHeight, expected.data());
    for (const ThreadKind& kind : kThreadKinds) {
        std::vector<std::uint8_t> got(kWidth * kHeight);
        std::vector<std::uint8_t> reference(kWidth * kHeight);
        kind.run([&] {
            std::srand(kSeed);
            sumOctaves(kWidth, kHeight, got.data());
            std::srand(kSeed);
            referenceSumOctaves(kWidth, kHeight, reference.data());
        });
        EXPECT_TRUE(got == expected) << kind.name << ": sumOctaves";
        EXPECT_TRUE(reference == expected) << kind.name << ": reference";
    }
}

}  // namespace
