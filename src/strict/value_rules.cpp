#include "value_rules.h"

#include <cstring>

namespace strict {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Far beyond any exponent that could leave a digit within the globe's
// bounds and the fraction digits written, and far below a wrap of the sums
// made with it and the digit counts.
constexpr uint64_t EXPONENT_CAP = uint64_t{1} << 60;

}  // namespace

void CoordinateReader::mantissa_digit(char c, bool integer)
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

void CoordinateReader::feed(const char* p, size_t n)
{
    for (const char* end = p + n; p < end && part_ != Part::bad; ++p) {
        char c = *p;
        bool digit = is_digit(c);
        switch (part_) {
        case Part::start:
            if (c == '+' || c == '-') {
                negative_ = c == '-';
                part_ = Part::sign;
                continue;
            }
            [[fallthrough]];
        case Part::sign:
            if (digit) {
                mantissa_digit(c, true);
                part_ = Part::integer;
            } else {
                part_ = c == '.' ? Part::point : Part::bad;
            }
            break;
        case Part::integer:
            if (digit)
                mantissa_digit(c, true);
            else if (c == '.')
                part_ = Part::fraction;
            else
                part_ = c == 'e' || c == 'E' ? Part::exponent_start : Part::bad;
            break;
        case Part::point:  // a '.' with no digit before it needs one after it
            if (digit) {
                mantissa_digit(c, false);
                part_ = Part::fraction;
            } else {
                part_ = Part::bad;
            }
            break;
        case Part::fraction:
            if (digit)
                mantissa_digit(c, false);
            else
                part_ = c == 'e' || c == 'E' ? Part::exponent_start : Part::bad;
            break;
        case Part::exponent_start:
            if (c == '+' || c == '-') {
                exponent_negative_ = c == '-';
                part_ = Part::exponent_sign;
                continue;
            }
            [[fallthrough]];
        case Part::exponent_sign:
        case Part::exponent:
            if (!digit) {
                part_ = Part::bad;
                break;
            }
            exponent_ = exponent_ >= EXPONENT_CAP / 10 ? EXPONENT_CAP
                                                       : exponent_ * 10 + static_cast<uint64_t>(c - '0');
            part_ = Part::exponent;
            break;
        case Part::bad:
            break;
        }
    }
}

Coordinate CoordinateReader::finish(unsigned bound, PlainDecimal& out) const
{
    if (part_ != Part::integer && part_ != Part::fraction && part_ != Part::exponent)
        return Coordinate::not_a_number;
    if (!nonzero_seen_) {
        out.text[0] = '0';
        out.len = 1;
        return Coordinate::ok;
    }
    // The power of ten of the first nonzero digit. The digit counts are
    // counts of bytes read and the exponent is capped, so none of this
    // wraps.
    int64_t exponent = exponent_negative_ ? -static_cast<int64_t>(exponent_) : static_cast<int64_t>(exponent_);
    int64_t first = static_cast<int64_t>(integer_digits_) - 1 - static_cast<int64_t>(leading_zeros_) + exponent;
    if (first >= 3)
        return Coordinate::off_the_globe;  // at least 1000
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
        return Coordinate::off_the_globe;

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
    return dropped ? Coordinate::shortened : Coordinate::ok;
}

namespace {

// Whether [p, p + n) is already a plain decimal as finish() writes it, and
// within the bound: the form the server prints for nearly every coordinate,
// taken as it is without the general reader.
bool already_plain(const char* p, size_t n, unsigned bound)
{
    const char* end = p + n;
    bool negative = p < end && *p == '-';
    p += negative;
    const char* integer = p;
    unsigned value = 0;
    while (p < end && is_digit(*p) && p - integer < 4)
        value = value * 10 + static_cast<unsigned>(*p++ - '0');
    size_t integer_len = static_cast<size_t>(p - integer);
    if (integer_len == 0 || (integer_len > 1 && *integer == '0') || value > bound)
        return false;
    if (p == end)
        return !(negative && value == 0);  // never "-0"
    if (*p != '.' || value == bound)
        return false;
    const char* fraction = ++p;
    while (p < end && is_digit(*p))
        ++p;
    size_t fraction_len = static_cast<size_t>(p - fraction);
    return p == end && fraction_len > 0 && fraction_len <= COORDINATE_FRACTION_DIGITS && end[-1] != '0';
}

}  // namespace

Coordinate plain_coordinate(const char* p, size_t n, unsigned bound, PlainDecimal& out)
{
    if (already_plain(p, n, bound)) {
        std::memcpy(out.text, p, n);
        out.len = n;
        return Coordinate::ok;
    }
    CoordinateReader reader;
    reader.feed(p, n);
    return reader.finish(bound, out);
}

void IdReader::feed(const char* p, size_t n)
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

bool IdReader::finish(PlainDecimal& out) const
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

bool positive_id(const char* p, size_t n, PlainDecimal& out)
{
    IdReader reader;
    reader.feed(p, n);
    return reader.finish(out);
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
        days += leap_year(year) ? 366 : 365;
    for (unsigned month = 1; month < m; ++month)
        days += days_in_month(y, month);
    return days + d - 1;
}

}  // namespace

bool iso_timestamp(const char* p, size_t n, char* iso)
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
        uint64_t seconds = days_since_epoch(year, month, day) * 86400 + hour * 3600u + minute * 60u + second;
        if (seconds < 1 || seconds > UINT32_MAX)
            return false;
    }
    std::memcpy(iso, p, DATE_LEN);
    iso[10] = 'T';
    iso[DATE_LEN] = 'Z';
    return true;
}

}  // namespace strict
