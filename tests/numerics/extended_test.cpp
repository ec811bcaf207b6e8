// SoftExtended against the x87's own long double: every operation on a mix
// of random operands, rounding ties (to 64 bits, to double, to float),
// cancellations, the exponent range's ends and the operand shapes of the
// kernels; then the kernels themselves computed in both types over every
// byte-kernel table entry and the curvelab cases.
//
// Runs where long double is the x87 format (x86, x86-64); elsewhere there
// is no hardware to compare with and the tests are skipped.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "explorer.h"
#include "extended.h"
#include "kernels.h"

namespace {

// The x87 significand has 64 bits, its integer bit included. Where long double is plain double
// this is 53, for IEEE quad 113.
constexpr bool kHaveX87 = LDBL_MANT_DIG == 64;

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test's body,
// before the first use of the helpers that assume the x87 byte layout.
#define REQUIRE_X87() \
    if (!kHaveX87) GTEST_SKIP() << "long double is not the x87 format here"

// The 80-bit encoding: sign, 15-bit exponent field, 64-bit significand
// with its explicit integer bit.
struct Bits {
    bool sign;
    // Biased by 16383, so 1.0 has 16383. Zero and denormals have 0, infinities and NaNs 0x7FFF.
    int field;
    std::uint64_t significand;
    bool nan;
    bool operator==(const Bits& o) const {
        // A NaN equals another NaN whatever its sign or payload, and nothing else. The sign counts
        // for the rest, so +0 and -0 differ here although they compare equal as numbers.
        return nan ? o.nan : (!o.nan && sign == o.sign && field == o.field && significand == o.significand);
    }
};

std::string describe(const Bits& b) {
    std::ostringstream s;
    if (b.nan) return "NaN";
    s << (b.sign ? "-" : "+") << std::hex << "field 0x" << b.field << " sig 0x" << b.significand;
    return s.str();
}

Bits bitsOf(long double x) {
    unsigned char raw[sizeof(long double)] = {};
    // The object may be 12 or 16 bytes long, but only the first ten hold the value. The rest is
    // padding with unspecified content and is not looked at. On little-endian x86 the significand
    // comes first, then the word of sign and exponent.
    std::memcpy(raw, &x, sizeof x);
    std::uint64_t sig;
    std::uint16_t se;
    std::memcpy(&sig, raw, 8);
    std::memcpy(&se, raw + 8, 2);
    const int field = se & 0x7FFF;
    return Bits{(se & 0x8000) != 0, field, sig, std::isnan(x)};
}

// Rebuilds the hardware's encoding from the soft value's parts, so that both sides are compared in
// the same form, bit for bit.
Bits bitsOf(const SoftExtended& x) {
    if (extendedIsNan(x)) return Bits{false, 0, 0, true};
    // The x87 infinity has its integer bit set and the other 63 bits clear.
    if (x.isInfinite()) return Bits{x.signBit(), 0x7FFF, std::uint64_t{1} << 63, false};
    if (x.significand() == 0) return Bits{x.signBit(), 0, 0, false};
    if (x.exponent() >= -16382) return Bits{x.signBit(), x.exponent() + 16383, x.significand(), false};
    // Below exponent -16382 the hardware has no smaller field, so the significand moves right
    // instead. Exponent -16385, for example, gives field 0 and a shift of 3.
    return Bits{x.signBit(), 0, x.significand() >> (-16382 - x.exponent()), false};
}

// Puts the parts together unchecked. A caller giving a field above 0 must set bit 63 of the
// significand, since the x87 treats an encoding without it as an invalid operand.
long double fromBits(bool sign, int field, std::uint64_t significand) {
    unsigned char raw[sizeof(long double)] = {};
    const auto se = static_cast<std::uint16_t>((sign ? 0x8000 : 0) | field);
    std::memcpy(raw, &significand, 8);
    std::memcpy(raw + 8, &se, 2);
    long double x;
    std::memcpy(&x, raw, sizeof x);
    return x;
}

SoftExtended toSoft(long double x) {
    const Bits b = bitsOf(x);
    // Infinities and NaNs survive the way through double. Finite values must not take it: it would
    // round their significand to 53 bits and lose the far exponents.
    if (b.nan || b.field == 0x7FFF) return SoftExtended(static_cast<double>(x));
    // Field 0 has the same scale as field 1, so the exponent is -16382 and not the -16383 that the
    // formula below would give.
    if (b.field == 0) return SoftExtended::fromParts(b.sign, b.significand, -16382);
    return SoftExtended::fromParts(b.sign, b.significand, b.field - 16383);
}

// Counts mismatches and reports the first few.
class Mismatches {
public:
    explicit Mismatches(std::string what) : what_(std::move(what)) {}
    // The verdict falls when the object goes out of scope, so a test only has to declare it and
    // call check. The total covers the mismatches whose details were not printed.
    ~Mismatches() { EXPECT_EQ(count_, 0) << what_ << ": " << count_ << " of " << checked_ << " differ"; }
    template <class T>
    void check(const T& soft, const T& hard, const std::function<std::string()>& operands) {
        ++checked_;
        if (soft == hard) return;
        // The operands come as a function because their text is needed only for the first five
        // mismatches. Building it for each of the many thousand checks would be slow.
        if (++count_ <= 5) ADD_FAILURE() << what_ << " " << operands() << ": soft " << show(soft) << ", hard " << show(hard);
    }
    void checkBits(const SoftExtended& soft, long double hard, const std::function<std::string()>& operands) {
        check(bitsOf(soft), bitsOf(hard), operands);
    }
    long checked() const { return checked_; }

private:
    // Chosen over the template below for Bits, which has no stream output of its own.
    static std::string show(const Bits& b) { return describe(b); }
    template <class T>
    static std::string show(const T& v) {
        std::ostringstream s;
        // The plus promotes a std::uint8_t to int, so that a byte kernel's result is printed as a
        // number and not as a character.
        s << +v;
        return s.str();
    }
    std::string what_;
    long count_ = 0;
    long checked_ = 0;
};

std::string show(long double x) { return describe(bitsOf(x)); }

// Operands: random significands at small and at extreme exponents, values
// half an ulp or a few ulps from one another, integers, floats, doubles.
class Operands {
public:
    // Each test passes a fixed seed, so a failure comes back on the next run with the same
    // standard library.
    explicit Operands(std::uint64_t seed) : random_(seed) {}

    long double randomNormal(int minField, int maxField) {
        const int field = std::uniform_int_distribution<int>(minField, maxField)(random_);
        // Both field limits are inclusive. Setting bit 63 makes the random significand a valid
        // normal one.
        return fromBits(coin(), field, random_() | (std::uint64_t{1} << 63));
    }

    // Significands with few bits set, so that sums and products land on ties.
    long double sparse(int minField, int maxField) {
        const int field = std::uniform_int_distribution<int>(minField, maxField)(random_);
        std::uint64_t sig = std::uint64_t{1} << 63;
        const int extra = std::uniform_int_distribution<int>(0, 3)(random_);
        // The drawn positions may coincide, so the significand has between one and four bits set.
        for (int i = 0; i < extra; ++i) sig |= std::uint64_t{1} << std::uniform_int_distribution<int>(0, 62)(random_);
        return fromBits(coin(), field, sig);
    }

    long double denormal() {
        // A shift of at least 1 keeps bit 63 clear, as a true denormal needs. The larger shifts
        // leave few bits, and sometimes zero.
        const int shift = std::uniform_int_distribution<int>(1, 63)(random_);
        return fromBits(coin(), 0, random_() >> shift);
    }

    // A value near x: half an ulp of it, a few ulps, or x itself with some
    // low bits changed (cancellation).
    long double nearby(long double x) {
        const Bits b = bitsOf(x);
        switch (std::uniform_int_distribution<int>(0, 3)(random_)) {
            case 0: {  // about half an ulp, exactly or a little off
                const int offset = std::uniform_int_distribution<int>(-2, 2)(random_);
                // One ulp of x is 2^63 times smaller than its leading bit, so half an ulp lies 64
                // fields lower. Offset 0 gives exactly that power of two, and adding it to x makes
                // a tie. The lower limit of 1 keeps the field normal when x is tiny.
                return fromBits(coin(), std::max(1, b.field - 64 + offset), offset == 0 ? std::uint64_t{1} << 63 : random_() | (std::uint64_t{1} << 63));
            }
            case 1:  // x with its low bits changed
                // The random bits are shifted by at least 1, so the integer bit stays as it was.
                // The larger the shift, the more leading bits cancel when the two values are
                // subtracted.
                return fromBits(b.sign, b.field, b.significand ^ (random_() >> std::uniform_int_distribution<int>(1, 63)(random_)));
            case 2:  // a little smaller exponent, random bits
                // Distances up to 70 go past the 64 bits of the significand, so the smaller
                // operand may overlap the larger one, touch its last bit or lie wholly below it.
                return fromBits(coin(), std::max(1, b.field - std::uniform_int_distribution<int>(0, 70)(random_)), random_() | (std::uint64_t{1} << 63));
            default:
                // The sum with x cancels completely, and for a finite x the zero's sign is checked
                // too.
                return -x;
        }
    }

    // Cases 8 and 9 share the default, which makes full random significands within 70 powers of
    // two of 1.0 twice as likely as each other kind.
    long double any() {
        switch (std::uniform_int_distribution<int>(0, 9)(random_)) {
            case 0: return randomNormal(1, 0x7FFE);               // the whole range
            case 1: return sparse(16383 - 70, 16383 + 70);
            case 2: return static_cast<long double>(static_cast<std::int32_t>(random_()));
            case 3: return static_cast<long double>(randomFloat());
            case 4: return static_cast<long double>(randomDouble());
            case 5: return randomNormal(1, 70);                   // near the denormals
            case 6: return randomNormal(0x7FFE - 70, 0x7FFE);     // near overflow
            case 7: return denormal();
            default: return randomNormal(16383 - 70, 16383 + 70);
        }
    }

    float randomFloat() {
        // Raw bits are reinterpreted, not a number converted, so denormals, infinities and NaNs
        // turn up as well as ordinary floats.
        const auto bits = static_cast<std::uint32_t>(random_());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    double randomDouble() {
        const std::uint64_t bits = random_();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    std::uint64_t bits() { return random_(); }
    bool coin() { return (random_() & 1) != 0; }

private:
    std::mt19937_64 random_;
};

constexpr int kPairs = 300000;

// Operand pairs: random with random, and random with one near it.
std::vector<std::pair<long double, long double>> operandPairs(std::uint64_t seed) {
    Operands o(seed);
    std::vector<std::pair<long double, long double>> pairs;
    pairs.reserve(kPairs);
    // The ten values are paired with one another in both orders and with themselves, which gives
    // the first 100 pairs. They cover cases such as inf - inf, 0 / 0 and max + max, which random
    // draws would hardly meet.
    const long double specials[] = {0.0L, -0.0L, 1.0L, -1.0L, std::numeric_limits<long double>::infinity(),
                                    -std::numeric_limits<long double>::infinity(),
                                    std::numeric_limits<long double>::quiet_NaN(),
                                    std::numeric_limits<long double>::max(), std::numeric_limits<long double>::min(),
                                    std::numeric_limits<long double>::denorm_min()};
    for (long double a : specials) {
        for (long double b : specials) pairs.emplace_back(a, b);
    }
    while (pairs.size() < kPairs) {
        const long double a = o.any();
        // Independent operands mostly differ widely in exponent. The nearby half brings the
        // cancellations and halfway cases.
        pairs.emplace_back(a, o.coin() ? o.any() : o.nearby(a));
    }
    return pairs;
}

TEST(SoftExtended, ArithmeticMatchesTheX87) {
    REQUIRE_X87();
    Mismatches add("+"), sub("-"), mul("*"), div("/"), neg("unary -");
    for (const auto& [a, b] : operandPairs(1)) {
        const SoftExtended sa = toSoft(a), sb = toSoft(b);
        const auto operands = [&] { return show(a) + ", " + show(b); };
        // The hardware operation on the same operands is the expected value, so both must round
        // the same way, to nearest with ties to even and to 64 bits.
        add.checkBits(sa + sb, a + b, operands);
        sub.checkBits(sa - sb, a - b, operands);
        mul.checkBits(sa * sb, a * b, operands);
        div.checkBits(sa / sb, a / b, operands);
        neg.checkBits(-sa, -a, operands);
    }
}

TEST(SoftExtended, ProductsAndSumsOnTiesRoundToEven) {
    REQUIRE_X87();
    Operands o(2);
    Mismatches mul("* tie"), add("+ tie");
    for (int i = 0; i < 100000; ++i) {
        // An odd significand times 3 has 65 or 66 bits: one or two bits
        // dropped, a tie whenever the product has 65.
        const long double a = fromBits(o.coin(), 16383 + 10, o.bits() | 1 | (std::uint64_t{1} << 63));
        // Times 5 the product has 66 or 67 bits and is still odd, so its dropped bits come near
        // one half but never equal it. Only the factor 3 gives real ties.
        const long double b = o.coin() ? 3.0L : 5.0L;
        mul.checkBits(toSoft(a) * toSoft(b), a * b, [&] { return show(a) + " * " + show(b); });
        // A 64-bit integer plus or minus exactly one half (or a quarter).
        const long double x = fromBits(false, 16383 + 63, o.bits() | (std::uint64_t{1} << 63));
        // At field 16383 + 63 one ulp of x is 1, so 0.5 is exactly half of it and the last bit of
        // x decides the direction. The 0.25 is no tie: the sum must round back to x.
        const long double h = o.coin() ? 0.5L : (o.coin() ? -0.5L : 0.25L);
        add.checkBits(toSoft(x) + toSoft(h), x + h, [&] { return show(x) + " + " + show(h); });
    }
}

TEST(SoftExtended, ComparisonsMatchTheX87) {
    REQUIRE_X87();
    Mismatches cmp("comparison");
    Operands o(3);
    for (const auto& [a, b0] : operandPairs(3)) {
        // Random pairs are rarely equal, and without these the true side of == and the equal side
        // of <= and >= would hardly be tested. A NaN is also compared with itself this way.
        const long double b = o.coin() ? b0 : a;  // equal operands half the time
        const SoftExtended sa = toSoft(a), sb = toSoft(b);
        // The six answers are packed into one number, bit 0 for < up to bit 5 for !=. Equal
        // operands give 2 + 8 + 16 = 26, a smaller first one 1 + 2 + 32 = 35, and a NaN on either
        // side 32.
        const int soft = (sa < sb) | (sa <= sb) << 1 | (sa > sb) << 2 | (sa >= sb) << 3 | (sa == sb) << 4 |
                         (sa != sb) << 5;
        const int hard = (a < b) | (a <= b) << 1 | (a > b) << 2 | (a >= b) << 3 | (a == b) << 4 | (a != b) << 5;
        cmp.check(soft, hard, [&] { return show(a) + " ? " + show(b); });
    }
}

TEST(SoftExtended, ConversionsFromIntegersFloatsAndDoublesAreExact) {
    REQUIRE_X87();
    Operands o(4);
    Mismatches i32("from int32"), i64("from int64"), f32("from float"), f64("from double");
    // The magnitude of the smallest int64, 2^63, has no positive int64, so a conversion that
    // negates first in the signed type would go wrong there.
    const std::int64_t edges[] = {0, 1, -1, std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int32_t>::min()};
    for (std::int64_t e : edges) i64.checkBits(SoftExtended(e), static_cast<long double>(e), [&] { return std::to_string(e); });
    for (int i = 0; i < 200000; ++i) {
        const auto v32 = static_cast<std::int32_t>(o.bits());
        // The random shift spreads the values over all magnitudes. It is done unsigned, so a
        // negative value appears only when the shift is 0.
        const auto v64 = static_cast<std::int64_t>(o.bits() >> (o.bits() % 64));
        const float f = o.randomFloat();
        const double d = o.randomDouble();
        i32.checkBits(SoftExtended(v32), static_cast<long double>(v32), [&] { return std::to_string(v32); });
        i64.checkBits(SoftExtended(v64), static_cast<long double>(v64), [&] { return std::to_string(v64); });
        f32.checkBits(SoftExtended(f), static_cast<long double>(f), [&] { return std::to_string(f); });
        f64.checkBits(SoftExtended(d), static_cast<long double>(d), [&] { return std::to_string(d); });
    }
}

// Values whose dropped bits in a store to double (11 bits) or float (40)
// lie at, just below or just above half.
long double nearStoreTie(Operands& o, int droppedBits, int field) {
    // A store to double keeps 53 of the 64 bits and drops 11, so half is 1024 and the dropped bits
    // run from 1022 to 1026. A negative offset wraps when made unsigned, and the addition wraps it
    // back.
    const std::uint64_t half = std::uint64_t{1} << (droppedBits - 1);
    const std::uint64_t keepMask = ~((std::uint64_t{1} << droppedBits) - 1);
    const int offset = static_cast<int>(o.bits() % 5) - 2;
    const std::uint64_t sig = ((o.bits() | (std::uint64_t{1} << 63)) & keepMask) | (half + static_cast<std::uint64_t>(offset));
    return fromBits(o.coin(), field, sig);
}

TEST(SoftExtended, StoresToDoubleAndFloatRoundOnceFromTheExactValue) {
    REQUIRE_X87();
    Operands o(5);
    Mismatches toDouble("to double"), toFloat("to float");
    const auto checkBoth = [&](long double x) {
        const SoftExtended s = toSoft(x);
        const double sd = static_cast<double>(s), hd = static_cast<double>(x);
        // The float must come straight from the extended value. By way of double, dropped bits of
        // 2^39 - 1, just below half, would first round up to exactly half and could then round up
        // again.
        const float sf = static_cast<float>(s), hf = static_cast<float>(x);
        std::uint64_t a, b;
        std::memcpy(&a, &sd, 8);
        std::memcpy(&b, &hd, 8);
        // Bit patterns are compared, so a zero with the wrong sign counts as a mismatch. NaNs are
        // mapped to one pattern because their payload is not part of the comparison.
        toDouble.check(std::isnan(sd) ? ~0ull : a, std::isnan(hd) ? ~0ull : b, [&] { return show(x); });
        std::uint32_t c, d;
        std::memcpy(&c, &sf, 4);
        std::memcpy(&d, &hf, 4);
        toFloat.check(std::isnan(sf) ? ~0u : c, std::isnan(hf) ? ~0u : d, [&] { return show(x); });
    };
    for (const auto& [a, b] : operandPairs(5)) {
        checkBoth(a);
        // The product, already rounded to 64 bits, adds full significands at exponents that the
        // operands alone seldom have.
        checkBoth(a * b);
    }
    for (int i = 0; i < 100000; ++i) {
        // Normal, denormal and overflowing results of each store.
        const int doubleField = 16383 + static_cast<int>(o.bits() % 2200) - 1100;
        // Exponents from -160 to 159 reach past both ends of float's normal range, -126 to 127.
        // The range for double above does the same with -1100 to 1099 around -1022 to 1023.
        const int floatField = 16383 + static_cast<int>(o.bits() % 320) - 160;
        checkBoth(nearStoreTie(o, 11, doubleField));
        checkBoth(nearStoreTie(o, 40, floatField));
        // Ties at the denormal positions: the dropped bits grow as the
        // exponent falls.
        checkBoth(nearStoreTie(o, 11 + static_cast<int>(o.bits() % 50), 16383 - 1022 - static_cast<int>(o.bits() % 40)));
        // Below 2^-126 a float loses one more bit with each power of two: at 2^-130 a store drops
        // 44 bits, not 40. Bit count and exponent are drawn separately, so only some of the values
        // are ties and the others lie elsewhere between two floats.
        checkBoth(nearStoreTie(o, 40 + static_cast<int>(o.bits() % 20), 16383 - 126 - static_cast<int>(o.bits() % 20)));
    }
}

TEST(SoftExtended, TruncationFmodAndClassificationMatchTheX87) {
    REQUIRE_X87();
    Operands o(6);
    Mismatches trunc("trunc"), toInt("to integer"), fmod("fmod"), classify("isnan/isfinite");
    for (const auto& [a, b] : operandPairs(6)) {
        const SoftExtended sa = toSoft(a), sb = toSoft(b);
        const auto operands = [&] { return show(a) + ", " + show(b); };
        trunc.checkBits(extendedTrunc(sa), std::trunc(a), operands);
        fmod.checkBits(extendedFmod(sa, sb), std::fmod(a, b), operands);
        // The remainder keeps the dividend's sign: -70000 with 65536 gives -4464, not the 61072
        // that masking the low 16 bits would give.
        fmod.checkBits(extendedFmod(extendedTrunc(sa), SoftExtended(65536)), std::fmod(std::trunc(a), 65536.0L), operands);
        fmod.checkBits(extendedFmod(extendedTrunc(sa), SoftExtended(256)), std::fmod(std::trunc(a), 256.0L), operands);
        // A NaN gives 2, a finite value 1 and an infinity 0.
        classify.check(extendedIsNan(sa) * 2 + extendedIsFinite(sa), std::isnan(a) * 2 + std::isfinite(a), operands);
    }
    // In-range conversions to integers (out of range the hardware's are
    // undefined): values up to 2^63 in magnitude, fractions included.
    for (int i = 0; i < 200000; ++i) {
        // The largest field keeps the magnitude below 2^63, so the hardware's cast is defined. The
        // smallest, about one millionth, must truncate to 0.
        const long double x = o.randomNormal(16383 - 20, 16383 + 62);
        const auto operands = [&] { return show(x); };
        toInt.check(static_cast<std::int64_t>(toSoft(x)), static_cast<std::int64_t>(x), operands);
        // The limit is tested before the cast because the hardware side would be undefined beyond
        // it. It also leaves out -2^31 itself, which would still fit.
        if (std::fabs(x) < 2147483648.0L) {
            toInt.check(static_cast<std::int32_t>(toSoft(x)), static_cast<std::int32_t>(x), operands);
        }
        if (std::fabs(x) < 32768.0L) {
            toInt.check(static_cast<std::int16_t>(toSoft(x)), static_cast<std::int16_t>(x), operands);
            toInt.check(static_cast<int>(toSoft(x)), static_cast<int>(x), operands);
        }
    }
}

// The expected values are written out and long double is not used, so this test needs no x87 and
// runs on each platform.
TEST(SoftExtended, OutOfRangeConversionsAreHeldAtTheEnds) {
    // Where long double's conversion is undefined the soft one saturates.
    struct Case {
        SoftExtended value;
        // Wide enough for the expected 32-bit and 16-bit results alike, so the table holds them
        // without narrowing.
        std::int64_t as32;
        std::int64_t as16;
        std::uint64_t asUnsigned8;
    };
    const SoftExtended inf = SoftExtended(std::numeric_limits<double>::infinity());
    // The fraction is cut off toward zero first and the limits apply to what is left: 2147483647.9
    // is just INT32_MAX, and -0.9 is 0 even for the unsigned byte. 300.7 fits 32 and 16 bits as
    // 300 but stops at 255 in a byte. A NaN becomes 0.
    const Case cases[] = {
        {SoftExtended(1e10), INT32_MAX, INT16_MAX, 255},
        {SoftExtended(-1e10), INT32_MIN, INT16_MIN, 0},
        {SoftExtended(-2147483648.5), INT32_MIN, INT16_MIN, 0},
        {SoftExtended(2147483647.9), INT32_MAX, INT16_MAX, 255},
        {SoftExtended(-32768.9), -32768, INT16_MIN, 0},
        {SoftExtended(300.7), 300, 300, 255},
        {inf, INT32_MAX, INT16_MAX, 255},
        {-inf, INT32_MIN, INT16_MIN, 0},
        {SoftExtended(std::numeric_limits<double>::quiet_NaN()), 0, 0, 0},
        {SoftExtended(-0.9), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.value));
        EXPECT_EQ(static_cast<std::int32_t>(c.value), c.as32);
        EXPECT_EQ(static_cast<std::int16_t>(c.value), c.as16);
        EXPECT_EQ(static_cast<std::uint8_t>(c.value), c.asUnsigned8);
    }
    // 2^63 is about 9.22e18, so both 9.3e18 values lie just outside. INT64_MIN itself is in range
    // and must come back unchanged.
    EXPECT_EQ(static_cast<std::int64_t>(SoftExtended(-9.3e18)), INT64_MIN);
    EXPECT_EQ(static_cast<std::int64_t>(SoftExtended(9.3e18)), INT64_MAX);
    EXPECT_EQ(static_cast<std::int64_t>(SoftExtended(INT64_MIN)), INT64_MIN);
}

// --- The kernels in both types -----------------------------------------------

float position(int k, int s) { return static_cast<float>(static_cast<long double>(k) / static_cast<long double>(s)); }

TEST(SoftKernels, ByteKernelsMatchOnEveryTableEntry) {
    REQUIRE_X87();
    // Every T[k][a][b] of the tables (k, a, b < S for S = 1, 2, ... 128),
    // and all 256 x 256 samples at the positions of the smaller cells.
    Mismatches linear("linearByte"), cosine("cosineByte");
    for (int s = 1; s <= 128; s *= 2) {
        for (int k = 0; k < s; ++k) {
            const float t = position(k, s);
            // With cells of up to 4 the samples take the full byte range, otherwise they stay
            // below s like k.
            const int limit = s <= 4 ? 256 : s;
            for (int a = 0; a < limit; ++a) {
                for (int b = 0; b < limit; ++b) {
                    const auto ua = static_cast<std::uint8_t>(a), ub = static_cast<std::uint8_t>(b);
                    const auto operands = [&] { return std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(k) + "/" + std::to_string(s); };
                    cosine.check(kernels::cosineByte<SoftExtended>(ua, ub, t), kernels::cosineByte<long double>(ua, ub, t), operands);
                    linear.check(kernels::linearByte<SoftExtended>(ua, ub, t), kernels::linearByte<long double>(ua, ub, t), operands);
                }
            }
        }
    }
    // Cells 1, 2 and 4 give 7 x 65536 = 458752 checks, and cells 8 to 128 give s cubed each,
    // 2396672 together. The total of 2855424 would fall below the limit if a loop were cut short.
    EXPECT_GT(cosine.checked(), 2400000);
}

TEST(SoftKernels, IntegerKernelsMatchOnTheCurvelabCases) {
    REQUIRE_X87();
    Mismatches linear("linear"), cosine("cosine"), cubic("cubic"), positions("k/40");
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> height(-700, 1300);
    std::uniform_int_distribution<std::int32_t> any(std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max());
    for (int k = 0; k < 40; ++k) {
        const float t = position(k, 40);
        // Unlike the byte kernels' positions, most k / 40 have no exact binary form, so the
        // quotient is rounded to 64 bits and again in the store to float.
        positions.check(static_cast<float>(static_cast<SoftExtended>(k) / 40), static_cast<float>(static_cast<long double>(k) / 40),
                        [&] { return std::to_string(k); });
        // The steps 7 and 11 make 286 x 182 = 52052 pairs of heights for each of the 40 positions.
        for (std::int32_t a = -700; a <= 1300; a += 7) {
            for (std::int32_t b = -700; b <= 1300; b += 11) {
                const auto operands = [&] { return std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(k); };
                linear.check(kernels::linear<SoftExtended>(a, b, t), kernels::linear<long double>(a, b, t), operands);
                cosine.check(kernels::cosine<SoftExtended>(a, b, t), kernels::cosine<long double>(a, b, t), operands);
            }
        }
        for (int i = 0; i < 20000; ++i) {
            const bool wide = i % 4 == 0;  // a quarter over the whole int32 range
            // Over the whole range the difference of two samples can need 33 bits, which the
            // heights between -700 and 1300 never come near.
            const std::int32_t s0 = wide ? any(random) : height(random), s1 = wide ? any(random) : height(random);
            const std::int32_t s2 = wide ? any(random) : height(random), s3 = wide ? any(random) : height(random);
            const auto operands = [&] {
                return std::to_string(s0) + ", " + std::to_string(s1) + ", " + std::to_string(s2) + ", " +
                       std::to_string(s3) + ", " + std::to_string(k);
            };
            cubic.check(kernels::cubic<SoftExtended>(s0, s1, s2, s3, t), kernels::cubic<long double>(s0, s1, s2, s3, t), operands);
            // The grid above has already run these two kernels over ordinary heights, so only the
            // wide samples are added for them.
            if (wide) {
                linear.check(kernels::linear<SoftExtended>(s0, s1, t), kernels::linear<long double>(s0, s1, t), operands);
                cosine.check(kernels::cosine<SoftExtended>(s0, s1, t), kernels::cosine<long double>(s0, s1, t), operands);
            }
        }
    }
}

TEST(SoftKernels, PointDistanceMatchesAroundEveryPointAndDragHeight) {
    REQUIRE_X87();
    // Pointer positions around each point centre, and the drag's 600 - y.
    Mismatches distance("pointDistance"), drag("600 - y");
    for (int j = 0; j < 20; ++j) {
        for (int height = -700; height <= 1300; height += 13) {
            // The centres stand 40 apart, and y runs downward from 600: height -700 is at y 1300,
            // height 1300 at -700. The offsets below give 17 x 17 pointer positions around each.
            const float cx = static_cast<float>(40 * j), cy = static_cast<float>(600 - height);
            for (int dx = -8; dx <= 8; ++dx) {
                for (int dy = -8; dy <= 8; ++dy) {
                    const float mx = cx + static_cast<float>(dx), my = cy + static_cast<float>(dy);
                    distance.check(pointDistanceIn<SoftExtended>(cx, cy, mx, my), pointDistanceIn<long double>(cx, cy, mx, my),
                                   [&] { return std::to_string(j) + " " + std::to_string(height) + " " + std::to_string(dx) + " " + std::to_string(dy); });
                }
            }
        }
    }
    for (int y = -2000; y <= 2600; ++y) {
        // The remainder takes the sign of y, so the added part runs from -0.5 to 0.5 in quarters,
        // which double holds exactly. Past 600 the difference is negative and must truncate toward
        // zero: y = 602 gives 602.5, then -2.5, then -2.
        const double mouseY = y + (y % 3) * 0.25;
        drag.check(truncateExtendedToInt32<SoftExtended>(600 - mouseY), truncateExtendedToInt32<long double>(600 - mouseY),
                   [&] { return std::to_string(mouseY); });
    }
}

TEST(SoftKernels, ProgramOperandShapesMatch) {
    REQUIRE_X87();
    // The other extended steps of the programs: noise positions k / S, the
    // sky ramp, the wave angle and the upscaler's edge and sample values.
    Mismatches cell("k/S"), ramp("ramp"), angle("angle"), edge("edge"), sample("sample");
    for (int s = 1; s <= 256; ++s) {
        // k reaches s itself, so the position 1.0 is included.
        for (int k = 0; k <= s; ++k) {
            cell.check(static_cast<float>(static_cast<SoftExtended>(k) / static_cast<SoftExtended>(s)), position(k, s),
                       [&] { return std::to_string(k) + "/" + std::to_string(s); });
        }
    }
    for (int v = 0; v < 256; ++v) {
        for (float scale : {26.0f, 55.0f}) {
            // The two scales go with their own base. For v = 255 the results are 25.9 + 230, cut
            // to 255, and 54.8 + 180, cut to 234.
            const double base = scale == 26.0f ? 230.0 : 180.0;
            const float fv = static_cast<float>(v);
            const SoftExtended sp = static_cast<SoftExtended>(fv) * static_cast<SoftExtended>(scale);
            const long double hp = static_cast<long double>(fv) * static_cast<long double>(scale);
            ramp.check(static_cast<int>(sp / static_cast<SoftExtended>(256.0) + static_cast<SoftExtended>(base)),
                       static_cast<int>(hp / static_cast<long double>(256.0) + static_cast<long double>(base)),
                       [&] { return std::to_string(v); });
        }
    }
    // A double in both computations, so the two sides multiply by the same value. The division by
    // 180 comes first and its rounding is part of the result compared.
    const double pi = 2 * std::asin(1.0);
    std::vector<std::int64_t> degrees;
    for (std::int64_t d = -1000; d <= 200000; ++d) degrees.push_back(d);
    // The second run passes the largest int32 by 255, which is why the degrees are 64-bit.
    for (std::int64_t d = 2147483647LL - 1000; d <= 2147483647LL + 255; ++d) degrees.push_back(d);
    for (std::int64_t d : degrees) {
        angle.check(static_cast<double>(static_cast<SoftExtended>(d) / 180 * pi),
                    static_cast<double>(static_cast<long double>(d) / 180 * pi), [&] { return std::to_string(d); });
    }
    std::mt19937 random(11);
    std::uniform_int_distribution<std::int32_t> value(-256, 256);
    std::uniform_int_distribution<std::int32_t> wide(-(1 << 22), 1 << 22);
    float fractions[11];
    float f = 0;
    for (float& x : fractions) {
        // Each entry is the sum so far, starting at 0. The rounding of the repeated additions
        // stays in, so an entry may differ slightly from the nearest float to its tenth, and the
        // last need not be exactly 1.
        x = f;
        f += 0.1f;
    }
    for (int i = 0; i < 20000; ++i) {
        // Odd rounds take small values up to 256 in magnitude, even rounds values up to 2^22.
        const std::int32_t p = i % 2 ? value(random) : wide(random), q = i % 2 ? value(random) : wide(random);
        const std::int32_t p2 = i % 2 ? value(random) : wide(random), q2 = i % 2 ? value(random) : wide(random);
        for (float fy : fractions) {
            const std::int64_t d1 = static_cast<std::int64_t>(q) - p, d2 = static_cast<std::int64_t>(q2) - p2;
            // The edge is stored as a float, which rounds it a second time, before the sample step
            // uses it.
            const float sa = static_cast<float>(static_cast<SoftExtended>(p) + static_cast<SoftExtended>(d1) * fy);
            const float ha = static_cast<float>(static_cast<long double>(p) + static_cast<long double>(d1) * fy);
            const float sb = static_cast<float>(static_cast<SoftExtended>(p2) + static_cast<SoftExtended>(d2) * fy);
            const float hb = static_cast<float>(static_cast<long double>(p2) + static_cast<long double>(d2) * fy);
            edge.check(sa, ha, [&] { return std::to_string(p) + " " + std::to_string(q) + " " + std::to_string(fy); });
            edge.check(sb, hb, [&] { return std::to_string(p2) + " " + std::to_string(q2) + " " + std::to_string(fy); });
            for (float fx : fractions) {
                // Both types start from the hardware's edges, so a wrong edge is reported once and
                // does not show up again as wrong samples. The result is compared at its full 64
                // bits, before a store could hide a difference.
                const SoftExtended ss = static_cast<SoftExtended>(ha) + (static_cast<SoftExtended>(hb) - ha) * static_cast<SoftExtended>(fx);
                const long double hs = static_cast<long double>(ha) + (static_cast<long double>(hb) - ha) * static_cast<long double>(fx);
                sample.checkBits(ss, hs, [&] { return std::to_string(ha) + " " + std::to_string(hb) + " " + std::to_string(fx); });
            }
        }
    }
}

}  // namespace
