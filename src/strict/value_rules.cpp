#include "value_rules.h"

#include <cstring>

#include "../simd.h"

namespace kelvarin::strict {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Far beyond any exponent that could leave a digit within the globe's
// bounds and the fraction digits written, and far below a wrap of the sums
// made with it and the digit counts.
constexpr uint64_t EXPONENT_CAP = uint64_t{1} << 60;

// ---- digit tests -----------------------------------------------------------
// The common forms of the values are looked at four or eight bytes at a
// time: a test per byte costs a branch per byte, and a loop over a value
// whose length varies from row to row mispredicts its exit.

// The byte b in each byte of a Word.
template <class Word>
constexpr Word each_byte(unsigned char b)
{
    return static_cast<Word>(~Word{0} / 0xFF * b);
}

// The high bit of each byte of w that is not an ASCII digit, and maybe of
// bytes above the first such: x ^ '0' is 0 to 9 exactly for a digit;
// adding 0x76 sets the high bit from 10 to 0x7F, and x ^ '0' has it from
// 0x80. Only a byte of 0x8A or more carries, into the byte above it. So the
// word is all digits exactly when the result is 0, and its lowest set bit
// marks the first byte that is not a digit.
template <class Word>
Word non_digit_bits(Word w)
{
    Word t = w ^ each_byte<Word>('0');
    return static_cast<Word>(((t + each_byte<Word>(0x76)) | t) & each_byte<Word>(0x80));
}

template <class Word>
Word load(const char* p)
{
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Four bytes as a number, the first byte lowest, on any byte order.
uint32_t load_le32(const char* p)
{
    uint32_t w = load<uint32_t>(p);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    return w;
}

// Whether [p, p + n), 1 <= n <= 3, is all ASCII digits: bytes 0, n / 2 and
// n - 1 are all of them. Rare, and kept out of the callers' common paths.
__attribute__((noinline)) bool few_digits(const char* p, size_t n)
{
    return is_digit(p[0]) && is_digit(p[n / 2]) && is_digit(p[n - 1]);
}

// Whether [p, p + n), 1 <= n <= 24, is all ASCII digits: words at both
// ends, which overlap when the run is shorter than two, and the middle one
// of a run longer than 16. No byte outside the run is read.
KELVARIN_INLINE bool all_digits(const char* p, size_t n)
{
    if (n >= 4 && n <= 8)  // the common ids and fractions first
        return (non_digit_bits(load<uint32_t>(p)) | non_digit_bits(load<uint32_t>(p + n - 4))) == 0;
    if (n > 8) {
        uint64_t odd = non_digit_bits(load<uint64_t>(p)) | non_digit_bits(load<uint64_t>(p + n - 8));
        if (n > 16)
            odd |= non_digit_bits(load<uint64_t>(p + 8));
        return odd == 0;
    }
    return few_digits(p, n);
}

// Copies the first and the last `size` bytes of [p, p + n), size <= n <= 2 *
// size: all of them, in two moves of a fixed size.
template <size_t Size>
void copy_ends(char* out, const char* p, size_t n)
{
    std::memcpy(out, p, Size);
    std::memcpy(out + n - Size, p + n - Size, Size);
}

// Copies n <= 32 bytes inline, where memcpy of a variable length is a call.
KELVARIN_INLINE void copy_short(char* out, const char* p, size_t n)
{
    if (n >= 16) {
        copy_ends<16>(out, p, n);
    } else if (n >= 8) {
        copy_ends<8>(out, p, n);
    } else if (n >= 4) {
        copy_ends<4>(out, p, n);
    } else if (n > 0) {  // bytes 0, n / 2 and n - 1 are all of them for n <= 3
        out[0] = p[0];
        out[n / 2] = p[n / 2];
        out[n - 1] = p[n - 1];
    }
}

}  // namespace

void coordinate_reading::mantissa_digit(char c, bool integer)
{
    if (integer)
        ++integer_digits_;
    if (!nonzero_seen_) {
        if (c == '0') {
            ++leading_zeros_;
            return;
        }
        nonzero_seen_ = true;
    }
    if (kept_len_ < KEPT)
        kept_[kept_len_++] = c;
    else if (c != '0')
        nonzero_past_kept_ = true;
}

void coordinate_reading::feed(const char* p, size_t n)
{
    for (const char* end = p + n; p < end && part_ != number_part::bad; ++p) {
        char c = *p;
        bool digit = is_digit(c);
        switch (part_) {
        case number_part::start:
            if (c == '+' || c == '-') {
                negative_ = c == '-';
                part_ = number_part::sign;
                continue;
            }
            [[fallthrough]];
        case number_part::sign:
            if (digit) {
                mantissa_digit(c, true);
                part_ = number_part::integer;
            } else {
                part_ = c == '.' ? number_part::point : number_part::bad;
            }
            break;
        case number_part::integer:
            if (digit)
                mantissa_digit(c, true);
            else if (c == '.')
                part_ = number_part::fraction;
            else
                part_ = c == 'e' || c == 'E' ? number_part::exponent_start : number_part::bad;
            break;
        case number_part::point:  // a '.' with no digit before it needs one after it
            if (digit) {
                mantissa_digit(c, false);
                part_ = number_part::fraction;
            } else {
                part_ = number_part::bad;
            }
            break;
        case number_part::fraction:
            if (digit)
                mantissa_digit(c, false);
            else
                part_ = c == 'e' || c == 'E' ? number_part::exponent_start : number_part::bad;
            break;
        case number_part::exponent_start:
            if (c == '+' || c == '-') {
                exponent_negative_ = c == '-';
                part_ = number_part::exponent_sign;
                continue;
            }
            [[fallthrough]];
        case number_part::exponent_sign:
        case number_part::exponent:
            if (!digit) {
                part_ = number_part::bad;
                break;
            }
            exponent_ = exponent_ >= EXPONENT_CAP / 10 ? EXPONENT_CAP : exponent_ * 10 + static_cast<uint64_t>(c - '0');
            part_ = number_part::exponent;
            break;
        case number_part::bad:
            break;
        }
    }
}

coordinate_kind coordinate_reading::finish(unsigned bound, plain_decimal& out) const
{
    if (part_ != number_part::integer && part_ != number_part::fraction && part_ != number_part::exponent)
        return coordinate_kind::not_a_number;
    if (!nonzero_seen_) {
        out.text[0] = '0';
        out.len = 1;
        return coordinate_kind::ok;
    }
    // The power of ten of the first nonzero digit. The digit counts are
    // counts of bytes read and the exponent is capped, so none of this
    // wraps.
    int64_t exponent = exponent_negative_ ? -static_cast<int64_t>(exponent_) : static_cast<int64_t>(exponent_);
    int64_t first = static_cast<int64_t>(integer_digits_) - 1 - static_cast<int64_t>(leading_zeros_) + exponent;
    if (first >= 3)
        return coordinate_kind::off_the_globe;  // at least 1000
    // The digit at power of ten `power`, for power <= first.
    auto digit_at = [&](int64_t power) -> char {
        int64_t i = first - power;
        return power <= first && i < static_cast<int64_t>(kept_len_) ? kept_[i] : '0';
    };
    unsigned integer = 0;
    for (int64_t power = first; power >= 0; --power)
        integer = integer * 10 + static_cast<unsigned>(digit_at(power) - '0');
    // Kept digits cover every power down to -24 when first <= 2, so any
    // other nonzero digit lies past the fraction written.
    bool fraction_nonzero = nonzero_past_kept_;
    for (int64_t i = 0; i < static_cast<int64_t>(kept_len_) && !fraction_nonzero; ++i)
        fraction_nonzero = first - i < 0 && kept_[i] != '0';
    if (integer > bound || (integer == bound && fraction_nonzero))
        return coordinate_kind::off_the_globe;

    char fraction[COORDINATE_FRACTION_DIGITS];
    size_t fraction_len = 0;
    for (int64_t power = -1; power >= -static_cast<int64_t>(COORDINATE_FRACTION_DIGITS); --power) {
        fraction[fraction_len++] = digit_at(power);
    }
    bool dropped = nonzero_past_kept_;
    for (int64_t i = 0; i < static_cast<int64_t>(kept_len_) && !dropped; ++i)
        dropped = first - i < -static_cast<int64_t>(COORDINATE_FRACTION_DIGITS) && kept_[i] != '0';
    while (fraction_len > 0 && fraction[fraction_len - 1] == '0')
        --fraction_len;

    char* o = out.text;
    if (negative_ && (integer > 0 || fraction_len > 0))
        *o++ = '-';
    char integer_text[3];
    size_t integer_len = 0;
    do {
        integer_text[integer_len++] = static_cast<char>('0' + integer % 10);
        integer /= 10;
    } while (integer > 0);
    while (integer_len > 0)
        *o++ = integer_text[--integer_len];
    if (fraction_len > 0) {
        *o++ = '.';
        std::memcpy(o, fraction, fraction_len);
        o += fraction_len;
    }
    out.len = static_cast<size_t>(o - out.text);
    return dropped ? coordinate_kind::shortened : coordinate_kind::ok;
}

namespace {

// The place of the first byte of w (first byte lowest) that is not a
// digit, 4 if none.
unsigned first_non_digit(uint32_t w)
{
    return static_cast<unsigned>(__builtin_ctzll(non_digit_bits(w) | uint64_t{1} << 32)) / 8;
}

// The value of the decimal digits in the first `count` bytes of w (first
// byte lowest), count <= 4, without a branch on the count: shifted up to
// the last of four places, so that the bytes shifted in read as leading
// zeros.
unsigned value_of_digits(uint32_t w, unsigned count)
{
    uint32_t four = static_cast<uint32_t>(uint64_t{w} << (8 * (4 - count))) & 0x0F0F0F0F;
    // Each byte times ten plus the next: the two-digit numbers at places
    // 0 and 2 (none over 99, so no byte carries).
    uint32_t pairs = four * 10 + (four >> 8);
    return (pairs & 0xFF) * 100 + ((pairs >> 16) & 0xFF);
}

// The least value of a plain integer part of 0 to 4 digits: one of two or
// more digits has no leading zero.
constexpr unsigned LEAST_INTEGER[] = {0, 0, 10, 100, 1000};

// Whether [p, p + n) is already a plain decimal as finish() writes it, with
// a fraction, and within the bound: the form the server prints for nearly
// every coordinate, taken as it is without the general reader. That is an
// optional '-', 1 to 3 integer digits with no leading zero unless they are
// "0", a '.', and 1 to 24 fraction digits, the last not '0' (so that the
// value is not zero and keeps its '-'). Other forms go to the reader, and
// so do the shortest ("0.5"), which are rare.
bool already_plain(const char* p, size_t n, unsigned bound)
{
    if (n < 4)
        return false;
    size_t negative = p[0] == '-';  // no branch: signs vary from row to row
    const char* body = p + negative;
    size_t len = n - negative;
    if (len < 4)
        return false;
    // The integer digits and the point lie in the first four bytes; the
    // integer part is below the bound as the fraction is not zero.
    uint32_t head = load_le32(body);
    unsigned point = first_non_digit(head);
    unsigned integer = value_of_digits(head, point);
    if (point < 1 || point > 3 || static_cast<char>(head >> (8 * point)) != '.' || integer < LEAST_INTEGER[point] ||
        integer >= bound)
        return false;
    // A fraction under four digits is looked at in the last four bytes,
    // all in the body, less those before it (checked above).
    size_t fraction_len = len - point - 1;
    if (fraction_len < 1 || fraction_len > COORDINATE_FRACTION_DIGITS)
        return false;
    const char* end = p + n;
    bool fraction_digits = fraction_len < 4 ? (non_digit_bits(load_le32(end - 4)) >> (8 * (4 - fraction_len))) == 0
                                            : all_digits(end - fraction_len, fraction_len);
    return fraction_digits && end[-1] != '0';
}

// Kept out of plain_coordinate, so that its common path has no frame for
// the reader.
__attribute__((noinline)) coordinate_kind read_coordinate(const char* p, size_t n, unsigned bound, plain_decimal& out)
{
    coordinate_reading reader;
    reader.feed(p, n);
    return reader.finish(bound, out);
}

}  // namespace

coordinate_kind plain_coordinate(const char* p, size_t n, unsigned bound, plain_decimal& out)
{
    if (already_plain(p, n, bound)) {
        static_assert(1 + 3 + 1 + COORDINATE_FRACTION_DIGITS <= 32, "copied by copy_short");
        copy_short(out.text, p, n);
        out.len = n;
        return coordinate_kind::ok;
    }
    return read_coordinate(p, n, bound, out);
}

void id_reading::feed(const char* p, size_t n)
{
    for (const char* end = p + n; p < end && !bad_; ++p) {
        if (!is_digit(*p)) {
            bad_ = true;
            break;
        }
        any_ = true;
        if (len_ == 0 && *p == '0')
            continue;
        if (len_ < MAX_DIGITS)
            digits_[len_++] = *p;
        else
            too_long_ = true;
    }
}

bool id_reading::finish(plain_decimal& out) const
{
    static const char largest[] = "9223372036854775807";
    static_assert(sizeof largest - 1 == MAX_DIGITS, "the largest id has MAX_DIGITS digits");
    if (bad_ || !any_ || len_ == 0 || too_long_)
        return false;
    if (len_ == MAX_DIGITS && std::memcmp(digits_, largest, MAX_DIGITS) > 0)
        return false;
    std::memcpy(out.text, digits_, len_);
    out.len = len_;
    return true;
}

namespace {

// Ids of this many digits or fewer are below the largest (19 digits): with
// no leading zero, such an id is written as it stands.
constexpr size_t ID_DIGITS_BELOW_LARGEST = 18;

bool already_plain_id(const char* p, size_t n)
{
    return n > 0 && n <= ID_DIGITS_BELOW_LARGEST && p[0] != '0' && all_digits(p, n);
}

// Kept out of positive_id, so that its common path has no frame for the
// reader.
__attribute__((noinline)) bool read_id(const char* p, size_t n, plain_decimal& out)
{
    id_reading reader;
    reader.feed(p, n);
    return reader.finish(out);
}

}  // namespace

bool positive_id(const char* p, size_t n, plain_decimal& out)
{
    if (already_plain_id(p, n)) {
        copy_short(out.text, p, n);
        out.len = n;
        return true;
    }
    return read_id(p, n, out);
}

namespace {

// The dump's date form: D a digit, every other byte as it stands.
constexpr char DATE_FORM[] = "DDDD-DD-DD DD:DD:DD";
constexpr size_t DATE_LEN = sizeof DATE_FORM - 1;
constexpr size_t MAX_FRACTION_DIGITS = 6;

unsigned number_at(const char* p, size_t n)
{
    unsigned v = 0;
    for (size_t i = 0; i < n; ++i)
        v = v * 10 + static_cast<unsigned>(p[i] - '0');
    return v;
}

bool leap_year(unsigned y)
{
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

unsigned days_in_month(unsigned y, unsigned m)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to the given date, for years from 1970.
uint64_t days_since_epoch(unsigned y, unsigned m, unsigned d)
{
    uint64_t days = 0;
    for (unsigned year = 1970; year < y; ++year)
        days += leap_year(year) ? 366u : 365u;
    for (unsigned month = 1; month < m; ++month)
        days += days_in_month(y, month);
    return days + d - 1;
}

// The OSM form of a date that has been checked.
void write_iso(const char* p, char* iso)
{
    std::memcpy(iso, p, DATE_LEN);
    iso[10] = 'T';
    iso[DATE_LEN] = 'Z';
}

// Whether [p, p + n) is a timestamp as iso_timestamp takes it, of any form
// and in any year of the range.
bool general_timestamp(const char* p, size_t n)
{
    if (n < DATE_LEN)
        return false;
    // Every byte is looked at, without a branch for each: dates are
    // usually right, and a loop that stops at the first wrong byte would
    // mispredict its exit at a different byte for each form.
    bool shape = true;
    for (size_t i = 0; i < DATE_LEN; ++i)
        shape &= DATE_FORM[i] == 'D' ? static_cast<unsigned char>(p[i] - '0') < 10 : p[i] == DATE_FORM[i];
    if (!shape)
        return false;
    if (n > DATE_LEN) {
        size_t fraction = n - DATE_LEN - 1;
        if (p[DATE_LEN] != '.' || fraction < 1 || fraction > MAX_FRACTION_DIGITS)
            return false;
        for (size_t i = DATE_LEN + 1; i < n; ++i)
            if (!is_digit(p[i]))
                return false;
    }
    unsigned year = number_at(p, 4), month = number_at(p + 5, 2), day = number_at(p + 8, 2);
    unsigned hour = number_at(p + 11, 2), minute = number_at(p + 14, 2), second = number_at(p + 17, 2);
    if (year < 1970 || year > 2106 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    if (year == 1970 || year == 2106) {
        // Only the first and the last year reach past the range in part.
        uint64_t seconds =
            days_since_epoch(year, month, day) * 86400 + uint64_t{hour} * 3600 + uint64_t{minute} * 60 + second;
        if (seconds < 1 || seconds > UINT32_MAX)
            return false;
    }
    return true;
}

// The lowest and the highest byte at each place of a date in range: the
// year's first digit 1 or 2, a month's first digit 0 or 1, a day's 0 to
// 3, an hour's 0 to 2, a minute's and a second's 0 to 5, and each
// separator itself. Minutes and seconds within them are below 60; the
// other numbers are checked in whole after.
constexpr char DATE_LOWEST[] = "1000-00-00 00:00:00";
constexpr char DATE_HIGHEST[] = "2199-19-39 29:59:59";
static_assert(sizeof DATE_LOWEST == sizeof DATE_FORM && sizeof DATE_HIGHEST == sizeof DATE_FORM,
              "a bound for each byte of the date");

// The bounds one past each way, for the blocks' strict comparisons.
struct date_limits {
    char below[DATE_LEN];
    char above[DATE_LEN];
};

constexpr date_limits date_bounds()
{
    date_limits b{};
    for (size_t i = 0; i < DATE_LEN; ++i) {
        b.below[i] = static_cast<char>(DATE_LOWEST[i] - 1);
        b.above[i] = static_cast<char>(DATE_HIGHEST[i] + 1);
    }
    return b;
}

constexpr date_limits DATE_BOUNDS = date_bounds();

// Whether each byte of [p, p + DATE_LEN) lies within its bounds, looked at
// in blocks of V, the last one overlapping the one before. The bytes are
// compared as signed: those from 0x80 on are below every bound.
template <class V>
bool date_bytes_within(const char* p)
{
    static_assert(V::size <= DATE_LEN, "blocks within the date");
    bool within = true;
    for (size_t at = 0; at < DATE_LEN; at += V::size) {
        size_t block = at + V::size <= DATE_LEN ? at : DATE_LEN - V::size;
        V x = V::load(p + block);
        V in = x.greater(V::load(DATE_BOUNDS.below + block)) & V::load(DATE_BOUNDS.above + block).greater(x);
        within &= in.bits() == simd::block_bits<V>();
    }
    return within;
}

// A date of the form the server writes: DATE_LEN bytes, a real date and
// time, in a year from 1971 to 2105, all of whose seconds are in range.
// Any other goes to general_timestamp.
bool common_date(const char* p)
{
    if (!date_bytes_within<simd::baseline>(p))
        return false;
    unsigned year = number_at(p, 4), month = number_at(p + 5, 2), day = number_at(p + 8, 2);
    unsigned hour = number_at(p + 11, 2);
    return year > 1970 && year < 2106 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month) &&
           hour <= 23;
}

// Kept out of iso_timestamp, so that its common path has no frame for it.
__attribute__((noinline)) bool read_timestamp(const char* p, size_t n, char* iso)
{
    if (!general_timestamp(p, n))
        return false;
    write_iso(p, iso);
    return true;
}

}  // namespace

bool iso_timestamp(const char* p, size_t n, char* iso)
{
    if (n == DATE_LEN && common_date(p)) {
        write_iso(p, iso);
        return true;
    }
    return read_timestamp(p, n, iso);
}

}  // namespace kelvarin::strict
