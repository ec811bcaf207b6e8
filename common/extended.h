// Extended precision: the x87's 80-bit format (64-bit significand), rounded
// to nearest with ties to even, on every platform.
//
// `Extended` is the type of every extended-precision intermediate of the
// kernels. Where long double is the x87 format (LDBL_MANT_DIG == 64: g++ on
// x86 and x86-64) it is long double itself, so those builds run the
// hardware's arithmetic unchanged. Elsewhere (WebAssembly, where long double
// is IEEE binary128, or double-only platforms) it is SoftExtended, which
// computes the same values with integer arithmetic.
//
// SoftExtended is compiled everywhere, so that on x86-64 it can be checked
// against the hardware. It holds a sign, an exponent and a 64-bit
// significand, and gives exactly what the x87 gives at 64-bit precision
// with round to nearest even:
//  - +, -, *, / and unary minus, each one correct rounding of the exact
//    result to 64 significant bits, with the x87's exponent range: results
//    above the largest finite value become infinities, and results below
//    2^-16382 are denormal (gradual underflow, as the x87's stores round);
//  - the comparisons (NaN unordered, -0 == +0);
//  - exact conversion from every integer type, float and double (implicit,
//    as for long double);
//  - conversion to double and to float with one correct rounding of its
//    exact value (explicit, as the x87 store does it), overflowing to
//    infinity and underflowing gradually;
//  - conversion to an integer type truncated toward zero (explicit). Where
//    long double's conversion would be undefined the soft one is still
//    defined: values beyond the target's range give its nearest end, NaN
//    gives 0;
//  - extendedTrunc, extendedFmod (exact, the sign of the dividend),
//    extendedIsNan and extendedIsFinite, overloaded for long double too, so
//    that code written for Extended reads the same for both types.
// NaN results are the one quiet NaN; the payload of a NaN is not kept.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace extended_detail {

#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 Uint128;
#else
// Where the compiler has no 128-bit integer (32-bit x86), two 64-bit
// halves with the operations SoftExtended uses: shifts, +, -, * (modulo
// 2^128), / and % (by long division), bitwise and, or, comparisons.
class Uint128 {
public:
    constexpr Uint128() = default;
    constexpr Uint128(std::uint64_t v) : low_(v) {}  // NOLINT: implicit, as for the built-in type
    explicit constexpr operator std::uint64_t() const { return low_; }

    friend Uint128 operator<<(Uint128 v, int s) {
        if (s <= 0) return v;
        if (s >= 128) return Uint128{};
        if (s >= 64) return halves(v.low_ << (s - 64), 0);
        return halves(v.high_ << s | v.low_ >> (64 - s), v.low_ << s);
    }
    friend Uint128 operator>>(Uint128 v, int s) {
        if (s <= 0) return v;
        if (s >= 128) return Uint128{};
        if (s >= 64) return halves(0, v.high_ >> (s - 64));
        return halves(v.high_ >> s, v.low_ >> s | v.high_ << (64 - s));
    }
    friend Uint128 operator+(Uint128 a, Uint128 b) {
        const std::uint64_t low = a.low_ + b.low_;
        return halves(a.high_ + b.high_ + (low < a.low_ ? 1 : 0), low);
    }
    friend Uint128 operator-(Uint128 a, Uint128 b) {
        return halves(a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0), a.low_ - b.low_);
    }
    friend Uint128 operator*(Uint128 a, Uint128 b) {
        Uint128 p = wideProduct(a.low_, b.low_);
        p.high_ += a.high_ * b.low_ + a.low_ * b.high_;
        return p;
    }
    friend Uint128 operator/(Uint128 a, Uint128 b) { return divide(a, b, false); }
    friend Uint128 operator%(Uint128 a, Uint128 b) { return divide(a, b, true); }
    friend Uint128 operator&(Uint128 a, Uint128 b) { return halves(a.high_ & b.high_, a.low_ & b.low_); }
    friend Uint128 operator|(Uint128 a, Uint128 b) { return halves(a.high_ | b.high_, a.low_ | b.low_); }
    friend bool operator==(Uint128 a, Uint128 b) { return a.high_ == b.high_ && a.low_ == b.low_; }
    friend bool operator!=(Uint128 a, Uint128 b) { return !(a == b); }
    friend bool operator<(Uint128 a, Uint128 b) { return a.high_ != b.high_ ? a.high_ < b.high_ : a.low_ < b.low_; }
    friend bool operator>(Uint128 a, Uint128 b) { return b < a; }
    friend bool operator<=(Uint128 a, Uint128 b) { return !(b < a); }
    friend bool operator>=(Uint128 a, Uint128 b) { return !(a < b); }
    Uint128& operator<<=(int s) { return *this = *this << s; }
    Uint128& operator>>=(int s) { return *this = *this >> s; }
    Uint128& operator|=(Uint128 b) { return *this = *this | b; }
    Uint128& operator-=(Uint128 b) { return *this = *this - b; }

private:
    std::uint64_t high_ = 0;
    std::uint64_t low_ = 0;

    static Uint128 halves(std::uint64_t high, std::uint64_t low) {
        Uint128 v;
        v.high_ = high;
        v.low_ = low;
        return v;
    }

    // The full 128-bit product of two 64-bit values, from 32-bit pieces.
    static Uint128 wideProduct(std::uint64_t a, std::uint64_t b) {
        const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
        const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        return halves(p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu));
    }

    // Quotient or remainder, one bit at a time; b is non-zero and below
    // 2^127.
    static Uint128 divide(Uint128 a, Uint128 b, bool wantRemainder) {
        Uint128 q, r;
        for (int i = 127; i >= 0; --i) {
            r = (r << 1) | ((a >> i) & Uint128{1});
            if (r >= b) {
                r = r - b;
                q = q | (Uint128{1} << i);
            }
        }
        return wantRemainder ? r : q;
    }
};
#endif

// The x87 extended format's exponents of the largest and smallest normal
// values, and its significand width.
constexpr int kMaxExponent = 16383;
constexpr int kMinExponent = -16382;
constexpr int kPrecision = 64;

// Index of the highest set bit of a non-zero value.
inline int highestBit(Uint128 v) {
    const auto high = static_cast<std::uint64_t>(v >> 64);
    if (high != 0) return 127 - __builtin_clzll(high);
    return 63 - __builtin_clzll(static_cast<std::uint64_t>(v));
}

// A value q * 2^lsbExponent after rounding; q == 0 means zero.
struct Rounded {
    Uint128 q;
    int lsbExponent;
};

// Rounds sig * 2^exponent (sig non-zero), plus, when sticky, some amount
// greater than zero and less than 2^exponent, to `precision` significant
// bits with round to nearest, ties to even. Below 2^minExponent the last
// kept bit stays at 2^(minExponent - precision + 1) (gradual underflow).
// The result may carry to q == 2^precision. Whenever sticky is set the
// callers pass at least one bit more than they keep.
inline Rounded roundSignificand(Uint128 sig, int exponent, bool sticky, int precision, int minExponent) {
    const int top = highestBit(sig) + exponent;
    int lsb = top - (precision - 1);
    if (lsb < minExponent - (precision - 1)) lsb = minExponent - (precision - 1);
    const int shift = lsb - exponent;
    if (shift <= 0) {
        return Rounded{sig << -shift, lsb};  // exact
    }
    if (shift > 128) {
        return Rounded{0, lsb};  // far below half of the last kept bit
    }
    const Uint128 q = shift == 128 ? Uint128{0} : sig >> shift;
    const Uint128 rest = shift == 128 ? sig : sig & ((Uint128{1} << shift) - 1);
    const Uint128 half = Uint128{1} << (shift - 1);
    const bool up = rest > half || (rest == half && (sticky || (q & 1) != 0));
    return Rounded{up ? q + 1 : q, lsb};
}

}  // namespace extended_detail

class SoftExtended {
public:
    // +0.
    constexpr SoftExtended() = default;

    // Every integer exactly (64 bits fit the significand).
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    SoftExtended(I v) {  // NOLINT: implicit, as for long double
        if (v == 0) return;
        std::uint64_t magnitude;
        if constexpr (std::is_signed_v<I>) {
            const auto wide = static_cast<std::int64_t>(v);
            negative_ = wide < 0;
            magnitude = negative_ ? 0 - static_cast<std::uint64_t>(wide) : static_cast<std::uint64_t>(wide);
        } else {
            magnitude = static_cast<std::uint64_t>(v);
        }
        setExact(magnitude, 0);
    }

    // A float or double exactly, denormals, infinities and NaN included.
    SoftExtended(float v) : SoftExtended(static_cast<double>(v)) {}  // NOLINT: implicit
    SoftExtended(double v) {                                           // NOLINT: implicit
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        negative_ = (bits >> 63) != 0;
        const int field = static_cast<int>((bits >> 52) & 0x7FF);
        const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
        if (field == 0x7FF) {
            kind_ = fraction == 0 ? Kind::Infinity : Kind::NaN;
            if (kind_ == Kind::NaN) negative_ = false;
            return;
        }
        if (field == 0) {
            if (fraction != 0) setExact(fraction, -1074);
            return;
        }
        setExact(fraction | (std::uint64_t{1} << 52), field - 1075);
    }

    // One correct rounding to double, as the x87's store to a double.
    explicit operator double() const {
        std::uint64_t bits = negative_ ? std::uint64_t{1} << 63 : 0;
        if (kind_ == Kind::NaN) {
            bits = 0x7FF8000000000000ull;
        } else if (kind_ == Kind::Infinity) {
            bits |= 0x7FF0000000000000ull;
        } else if (kind_ == Kind::Finite) {
            bits |= roundToBinary(53, -1022, 1023);
        }
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // One correct rounding to float, as the x87's store to a float.
    explicit operator float() const {
        std::uint32_t bits = negative_ ? std::uint32_t{1} << 31 : 0;
        if (kind_ == Kind::NaN) {
            bits = 0x7FC00000u;
        } else if (kind_ == Kind::Infinity) {
            bits |= 0x7F800000u;
        } else if (kind_ == Kind::Finite) {
            bits |= static_cast<std::uint32_t>(roundToBinary(24, -126, 127));
        }
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    // Truncated toward zero; beyond I's range its nearest end, NaN 0.
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    explicit operator I() const {
        using Limits = std::numeric_limits<I>;
        if (kind_ == Kind::NaN || kind_ == Kind::Zero) return 0;
        if (negative_) {
            if constexpr (!std::is_signed_v<I>) {
                return 0;
            } else {
                // |min| = max + 1 as an unsigned magnitude.
                const std::uint64_t limit = static_cast<std::uint64_t>(Limits::max()) + 1;
                const std::uint64_t m = integerMagnitude(limit);
                return m == limit ? Limits::min() : static_cast<I>(-static_cast<std::int64_t>(m));
            }
        }
        const auto limit = static_cast<std::uint64_t>(Limits::max());
        return static_cast<I>(integerMagnitude(limit));
    }

    friend SoftExtended operator-(const SoftExtended& x) {
        SoftExtended r = x;
        if (r.kind_ != Kind::NaN) r.negative_ = !r.negative_;
        return r;
    }
    friend SoftExtended operator+(const SoftExtended& x) { return x; }

    friend SoftExtended operator+(const SoftExtended& x, const SoftExtended& y) { return sum(x, y, false); }
    friend SoftExtended operator-(const SoftExtended& x, const SoftExtended& y) { return sum(x, y, true); }
    friend SoftExtended operator*(const SoftExtended& x, const SoftExtended& y) { return product(x, y); }
    friend SoftExtended operator/(const SoftExtended& x, const SoftExtended& y) { return quotient(x, y); }

    SoftExtended& operator+=(const SoftExtended& y) { return *this = *this + y; }
    SoftExtended& operator-=(const SoftExtended& y) { return *this = *this - y; }
    SoftExtended& operator*=(const SoftExtended& y) { return *this = *this * y; }
    SoftExtended& operator/=(const SoftExtended& y) { return *this = *this / y; }

    friend bool operator==(const SoftExtended& x, const SoftExtended& y) { return compare(x, y) == 0; }
    friend bool operator!=(const SoftExtended& x, const SoftExtended& y) { return compare(x, y) != 0; }
    friend bool operator<(const SoftExtended& x, const SoftExtended& y) { return compare(x, y) == -1; }
    friend bool operator>(const SoftExtended& x, const SoftExtended& y) { return compare(x, y) == 1; }
    friend bool operator<=(const SoftExtended& x, const SoftExtended& y) {
        const int c = compare(x, y);
        return c == -1 || c == 0;
    }
    friend bool operator>=(const SoftExtended& x, const SoftExtended& y) {
        const int c = compare(x, y);
        return c == 1 || c == 0;
    }

    // The integer part, toward zero; infinities, NaN and zeros as they are.
    friend SoftExtended extendedTrunc(const SoftExtended& x) {
        if (x.kind_ != Kind::Finite || x.exponent_ >= 63) return x;
        if (x.exponent_ < 0) return x.signedZero();
        SoftExtended r = x;
        r.significand_ &= ~((std::uint64_t{1} << (63 - x.exponent_)) - 1);
        return r;
    }

    // x - n * y with n = trunc(x / y), exactly; NaN for an infinite x, a
    // zero y or a NaN; x itself for an infinite y.
    friend SoftExtended extendedFmod(const SoftExtended& x, const SoftExtended& y) {
        if (x.kind_ == Kind::NaN || y.kind_ == Kind::NaN || x.kind_ == Kind::Infinity || y.kind_ == Kind::Zero) {
            return nan();
        }
        if (x.kind_ == Kind::Zero || y.kind_ == Kind::Infinity) return x;
        if (x.exponent_ < y.exponent_ || (x.exponent_ == y.exponent_ && x.significand_ < y.significand_)) return x;
        // x = mx 2^(ex - 63), y = my 2^(ey - 63): the remainder of mx 2^d by
        // my, d = ex - ey, 64 bits of d at a time.
        const std::uint64_t divisor = y.significand_;
        std::uint64_t rest = x.significand_ % divisor;
        int d = x.exponent_ - y.exponent_;
        while (d > 0 && rest != 0) {
            const int step = d < 64 ? d : 64;
            rest = static_cast<std::uint64_t>((extended_detail::Uint128{rest} << step) % divisor);
            d -= step;
        }
        if (rest == 0) return x.signedZero();
        SoftExtended r;
        r.negative_ = x.negative_;
        r.setExact(rest, y.exponent_ - 63);  // a multiple of y's last bit: representable
        return r;
    }

    friend bool extendedIsNan(const SoftExtended& x) { return x.kind_ == Kind::NaN; }
    friend bool extendedIsFinite(const SoftExtended& x) { return x.kind_ == Kind::Zero || x.kind_ == Kind::Finite; }

    // The value's parts, for checks against the hardware's format: whether
    // the sign is set, and for a finite non-zero value its significand (top
    // bit set) and the exponent e with value = significand * 2^(e - 63).
    bool signBit() const { return negative_; }
    std::uint64_t significand() const { return kind_ == Kind::Finite ? significand_ : 0; }
    int exponent() const { return exponent_; }
    bool isInfinite() const { return kind_ == Kind::Infinity; }

    // The value (-1)^negative * significand * 2^(exponent - 63) rounded to
    // the extended format; any significand, zero included.
    static SoftExtended fromParts(bool negative, std::uint64_t significand, int exponent) {
        SoftExtended r;
        r.negative_ = negative;
        if (significand != 0) r.setRounded(significand, exponent - 63, false);
        return r;
    }

private:
    enum class Kind : std::uint8_t { Zero, Finite, Infinity, NaN };

    Kind kind_ = Kind::Zero;
    bool negative_ = false;
    int exponent_ = 0;               // of the leading bit, when finite
    std::uint64_t significand_ = 0;  // leading bit 63 set, when finite

    static SoftExtended nan() {
        SoftExtended r;
        r.kind_ = Kind::NaN;
        return r;
    }

    static SoftExtended infinity(bool negative) {
        SoftExtended r;
        r.kind_ = Kind::Infinity;
        r.negative_ = negative;
        return r;
    }

    SoftExtended signedZero() const {
        SoftExtended r;
        r.negative_ = negative_;
        return r;
    }

    // Sets the magnitude to sig * 2^exponent (sig non-zero), which must be
    // exactly representable and at least 2^-16382 (integers, floats,
    // doubles, remainders of such); smaller values take the rounding path.
    void setExact(std::uint64_t sig, int exponent) {
        const int shift = __builtin_clzll(sig);
        const int top = exponent + 63 - shift;
        if (top < extended_detail::kMinExponent) {
            setRounded(sig, exponent, false);
            return;
        }
        kind_ = Kind::Finite;
        exponent_ = top;
        significand_ = sig << shift;
    }

    // Sets the magnitude to sig * 2^exponent (plus a sticky amount below
    // its last bit) rounded to the extended format; the sign stays.
    void setRounded(extended_detail::Uint128 sig, int exponent, bool sticky) {
        using namespace extended_detail;
        const Rounded r = roundSignificand(sig, exponent, sticky, kPrecision, kMinExponent);
        if (r.q == 0) {
            kind_ = Kind::Zero;
            return;
        }
        const int top = highestBit(r.q);
        if (top + r.lsbExponent > kMaxExponent) {
            kind_ = Kind::Infinity;
            return;
        }
        kind_ = Kind::Finite;
        exponent_ = top + r.lsbExponent;
        significand_ = top == 64 ? static_cast<std::uint64_t>(r.q >> 1) : static_cast<std::uint64_t>(r.q << (63 - top));
    }

    // The magnitude's IEEE encoding (exponent field and fraction, no sign)
    // in a binary format of the given precision and exponent range.
    std::uint64_t roundToBinary(int precision, int minExponent, int maxExponent) const {
        using namespace extended_detail;
        Rounded r = roundSignificand(significand_, exponent_ - 63, false, precision, minExponent);
        const std::uint64_t fractionBits = static_cast<std::uint64_t>(precision - 1);
        const std::uint64_t infinityField = static_cast<std::uint64_t>(maxExponent) * 2 + 1;
        if (r.q == 0) return 0;
        if (r.q == Uint128{1} << precision) {
            r.q >>= 1;
            ++r.lsbExponent;
        }
        const auto q = static_cast<std::uint64_t>(r.q);
        if (q < (std::uint64_t{1} << fractionBits)) return q;  // denormal
        const int field = r.lsbExponent + precision - 1 + maxExponent;
        if (field >= static_cast<int>(infinityField)) return infinityField << fractionBits;
        return (static_cast<std::uint64_t>(field) << fractionBits) | (q - (std::uint64_t{1} << fractionBits));
    }

    // The truncated magnitude as an integer, held at most at limit.
    std::uint64_t integerMagnitude(std::uint64_t limit) const {
        if (kind_ == Kind::Infinity || exponent_ >= 64) return limit;
        if (exponent_ < 0) return 0;
        const std::uint64_t m = significand_ >> (63 - exponent_);
        return m < limit ? m : limit;
    }

    // -1, 0, 1 for less, equal, greater; 2 when unordered.
    static int compare(const SoftExtended& x, const SoftExtended& y) {
        if (x.kind_ == Kind::NaN || y.kind_ == Kind::NaN) return 2;
        const int sx = x.kind_ == Kind::Zero ? 0 : (x.negative_ ? -1 : 1);
        const int sy = y.kind_ == Kind::Zero ? 0 : (y.negative_ ? -1 : 1);
        if (sx != sy) return sx < sy ? -1 : 1;
        if (sx == 0) return 0;
        const int m = compareMagnitudes(x, y);
        return sx > 0 ? m : -m;
    }

    // Compares |x| and |y| of two non-zero, non-NaN values.
    static int compareMagnitudes(const SoftExtended& x, const SoftExtended& y) {
        const bool ix = x.kind_ == Kind::Infinity, iy = y.kind_ == Kind::Infinity;
        if (ix || iy) return ix == iy ? 0 : (ix ? 1 : -1);
        if (x.exponent_ != y.exponent_) return x.exponent_ < y.exponent_ ? -1 : 1;
        if (x.significand_ != y.significand_) return x.significand_ < y.significand_ ? -1 : 1;
        return 0;
    }

    // x + y, or x - y when subtract: the exact sum rounded once.
    static SoftExtended sum(const SoftExtended& x, SoftExtended y, bool subtract) {
        using extended_detail::Uint128;
        if (subtract && y.kind_ != Kind::NaN) y.negative_ = !y.negative_;
        if (x.kind_ == Kind::NaN || y.kind_ == Kind::NaN) return nan();
        if (x.kind_ == Kind::Infinity || y.kind_ == Kind::Infinity) {
            if (x.kind_ == Kind::Infinity && y.kind_ == Kind::Infinity && x.negative_ != y.negative_) return nan();
            return x.kind_ == Kind::Infinity ? x : y;
        }
        if (x.kind_ == Kind::Zero && y.kind_ == Kind::Zero) {
            SoftExtended r;
            r.negative_ = x.negative_ && y.negative_;  // -0 only for -0 + -0
            return r;
        }
        if (x.kind_ == Kind::Zero) return y;
        if (y.kind_ == Kind::Zero) return x;
        const bool xLarger = compareMagnitudes(x, y) >= 0;
        const SoftExtended& big = xLarger ? x : y;
        const SoftExtended& small = xLarger ? y : x;
        // Both significands 63 bits up, so the sum of two stays below 2^128
        // and 63 bits below the larger one's last bit are kept exactly.
        const Uint128 bigSig = Uint128{big.significand_} << 63;
        const Uint128 smallFull = Uint128{small.significand_} << 63;
        const int d = big.exponent_ - small.exponent_;
        Uint128 smallSig = 0;
        bool sticky = false;
        if (d < 128) {
            smallSig = d == 0 ? smallFull : smallFull >> d;
            sticky = d != 0 && (smallFull & ((Uint128{1} << d) - 1)) != 0;
        } else {
            sticky = true;
        }
        SoftExtended r;
        r.negative_ = big.negative_;
        Uint128 total;
        if (big.negative_ == small.negative_) {
            total = bigSig + smallSig;
        } else {
            // The lost bits of the smaller one lower the difference by less
            // than one unit: one unit less, and the rest above it sticky.
            total = bigSig - smallSig - (sticky ? 1 : 0);
            if (total == 0) return SoftExtended{};  // x - x = +0
        }
        r.setRounded(total, big.exponent_ - 126, sticky);
        return r;
    }

    static SoftExtended product(const SoftExtended& x, const SoftExtended& y) {
        using extended_detail::Uint128;
        const bool negative = x.negative_ != y.negative_;
        if (x.kind_ == Kind::NaN || y.kind_ == Kind::NaN) return nan();
        if (x.kind_ == Kind::Infinity || y.kind_ == Kind::Infinity) {
            if (x.kind_ == Kind::Zero || y.kind_ == Kind::Zero) return nan();
            return infinity(negative);
        }
        SoftExtended r;
        r.negative_ = negative;
        if (x.kind_ == Kind::Zero || y.kind_ == Kind::Zero) return r;
        r.setRounded(Uint128{x.significand_} * y.significand_, x.exponent_ + y.exponent_ - 126, false);
        return r;
    }

    static SoftExtended quotient(const SoftExtended& x, const SoftExtended& y) {
        using extended_detail::Uint128;
        const bool negative = x.negative_ != y.negative_;
        if (x.kind_ == Kind::NaN || y.kind_ == Kind::NaN) return nan();
        if (x.kind_ == Kind::Infinity) return y.kind_ == Kind::Infinity ? nan() : infinity(negative);
        if (y.kind_ == Kind::Zero) return x.kind_ == Kind::Zero ? nan() : infinity(negative);
        SoftExtended r;
        r.negative_ = negative;
        if (x.kind_ == Kind::Zero || y.kind_ == Kind::Infinity) return r;
        if (y.significand_ == std::uint64_t{1} << 63) {
            // A power of two: an exact scaling, rounded only if denormal.
            r.setRounded(x.significand_, x.exponent_ - y.exponent_ - 63, false);
            return r;
        }
        // mx 2^65 / my lies in (2^64, 2^66): the 64 bits kept and at least
        // one more, the remainder sticky. The last quotient bit comes from
        // the remainder, since mx 2^65 does not fit in 128 bits.
        const Uint128 divisor = y.significand_;
        const Uint128 dividend = Uint128{x.significand_} << 64;
        Uint128 q = dividend / divisor;
        Uint128 rest = (dividend % divisor) << 1;  // below 2^65
        q <<= 1;
        if (rest >= divisor) {
            q |= 1;
            rest -= divisor;
        }
        r.setRounded(q, x.exponent_ - y.exponent_ - 65, rest != 0);
        return r;
    }
};

// The same helpers for the hardware's long double.
inline long double extendedTrunc(long double x) { return std::trunc(x); }
inline long double extendedFmod(long double x, long double y) { return std::fmod(x, y); }
inline bool extendedIsNan(long double x) { return std::isnan(x); }
inline bool extendedIsFinite(long double x) { return std::isfinite(x); }

#if LDBL_MANT_DIG == 64
using Extended = long double;
#else
using Extended = SoftExtended;
#endif
