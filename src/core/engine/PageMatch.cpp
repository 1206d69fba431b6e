#include "core/engine/PageMatch.h"

#include "core/app/CodePage.h"

#include <algorithm>
#include <charconv>
#include <cctype>

namespace vesk {

namespace {

[[noreturn]] void BadFormat(const std::string& ATemplate) {
    throw EFormatError("Format '" + ATemplate + "' invalid or incompatible with argument");
}

// Reads a run of decimal digits at Pos; -1 when there is none.
int ReadNumber(const std::string& Text, size_t& Pos) {
    if (Pos >= Text.size() || !std::isdigit(static_cast<unsigned char>(Text[Pos])))
        return -1;
    // Capped: far beyond any width a URL could use, and no overflow.
    int value = 0;
    while (Pos < Text.size() && std::isdigit(static_cast<unsigned char>(Text[Pos])))
        value = std::min(value * 10 + (Text[Pos++] - '0'), 10000);
    return value;
}

} // namespace

std::string FormatUrl(const std::string& ATemplate, const std::string& AWebSite) {
    const std::u16string domain = Utf8ToUtf16(AWebSite);
    std::string out;
    int nextArgument = 0;
    size_t pos = 0;
    while (pos < ATemplate.size()) {
        const size_t percent = ATemplate.find('%', pos);
        out.append(ATemplate, pos,
                   percent == std::string::npos ? std::string::npos : percent - pos);
        if (percent == std::string::npos)
            break;
        pos = percent + 1;
        if (pos < ATemplate.size() && ATemplate[pos] == '%') {
            out += '%';
            ++pos;
            continue;
        }
        // [index ":"] ["-"] [width] ["." precision] "s"
        int argument = nextArgument;
        int width = ReadNumber(ATemplate, pos);
        if (width >= 0 && pos < ATemplate.size() && ATemplate[pos] == ':') {
            argument = width;
            ++pos;
            width = -1;
        }
        bool left = false;
        if (width < 0 && pos < ATemplate.size() && ATemplate[pos] == '-') {
            left = true;
            ++pos;
        }
        if (width < 0)
            width = ReadNumber(ATemplate, pos);
        int precision = -1;
        if (pos < ATemplate.size() && ATemplate[pos] == '.') {
            ++pos;
            precision = ReadNumber(ATemplate, pos);
            if (precision < 0)
                BadFormat(ATemplate);
        }
        if (pos >= ATemplate.size() || (ATemplate[pos] != 's' && ATemplate[pos] != 'S'))
            BadFormat(ATemplate);
        ++pos;
        // There is one argument, the domain.
        if (argument != 0)
            BadFormat(ATemplate);
        nextArgument = argument + 1;
        std::u16string text = domain;
        if (precision >= 0 && text.size() > static_cast<size_t>(precision))
            text.resize(static_cast<size_t>(precision));
        if (width > 0 && text.size() < static_cast<size_t>(width)) {
            const std::u16string padding(static_cast<size_t>(width) - text.size(), u' ');
            text = left ? text + padding : padding + text;
        }
        out += Utf16ToUtf8(text);
    }
    return out;
}

namespace {

// The Chinese large-number unit that starts at APos of AText (UTF-8), with its byte length.
struct TUnit {
    unsigned __int128 Value = 0;
    size_t Length = 0;
};
TUnit UnitAt(std::string_view AText, size_t APos) {
    static constexpr std::pair<std::string_view, unsigned long long> kUnits[] = {
        {"万", 10000ULL}, {"萬", 10000ULL}, {"亿", 100000000ULL}, {"億", 100000000ULL}};
    for (const auto& [name, value] : kUnits)
        if (AText.substr(APos, name.size()) == name)
            return {value, name.size()};
    return {};
}

bool HasUnit(std::string_view AText) {
    for (size_t pos = 0; pos < AText.size(); ++pos)
        if (UnitAt(AText, pos).Length > 0)
            return true;
    return false;
}

std::string DecimalText(unsigned __int128 AValue) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(AValue % 10)));
        AValue /= 10;
    } while (AValue > 0);
    return digits;
}

// "1亿2345万", "1.2万": each number (digits grouped by commas, an optional fraction) counts the
// unit after it, a number after the last unit counts ones. Parts and sums stop growing at 2^90
// (27 digits), which keeps every product inside 128 bits; a figure that large is refused as too
// large anyway.
std::string CleanUnitNumber(std::string_view AText) {
    constexpr unsigned __int128 kCap = static_cast<unsigned __int128>(1) << 90;
    unsigned __int128 total = 0;
    unsigned __int128 whole = 0;
    unsigned __int128 fraction = 0;
    unsigned __int128 scale = 1; // 10 to the number of fraction digits
    bool inFraction = false;
    bool any = false;
    const auto add = [&](unsigned __int128 AUnit) {
        if (whole < kCap / AUnit)
            total = std::min(kCap, total + whole * AUnit + fraction * AUnit / scale);
        else
            total = kCap;
        whole = fraction = 0;
        scale = 1;
        inFraction = false;
    };
    for (size_t pos = 0; pos < AText.size();) {
        const char c = AText[pos];
        if (c >= '0' && c <= '9') {
            any = true;
            unsigned __int128& part = inFraction ? fraction : whole;
            // A fraction stays below its scale, so the scale is what must stop growing, also
            // over leading zeros that leave the fraction 0 (it would wrap to 0 and divide by
            // zero). Later digits of a fraction cannot change the count of whole units.
            if ((inFraction ? scale : whole) < kCap) {
                part = part * 10 + static_cast<unsigned>(c - '0');
                if (inFraction)
                    scale *= 10;
            }
            ++pos;
        } else if (c == '.' && !inFraction) {
            inFraction = true;
            ++pos;
        } else if (const TUnit unit = UnitAt(AText, pos); unit.Length > 0) {
            add(unit.Value);
            pos += unit.Length;
        } else {
            // Commas, spaces and words between the parts.
            ++pos;
        }
    }
    add(1);
    return any ? DecimalText(total) : std::string();
}

} // namespace

std::string CleanNumber(std::string_view AText) {
    if (HasUnit(AText))
        return CleanUnitNumber(AText);
    std::string digits;
    for (const char c : AText)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

TPageReading ReadPage(std::string_view APage, std::string_view AFinalUrl, const TRegExpr& AEx,
                      const TRegExpr* ABlock, const TRegExpr* AZero) {
    TPageReading reading;
    if (ABlock) {
        reading.BlockInAddress = ABlock->Match(AFinalUrl, nullptr, false, &reading.Block);
        if (reading.BlockInAddress || ABlock->Match(APage, nullptr, true, &reading.Block)) {
            reading.Kind = TPageReading::prBlocked;
            reading.Reason = "blocked: " + std::string(AFinalUrl);
            return reading;
        }
    }
    reading.Matched = AEx.Match(APage, &reading.Captured, true, &reading.Match);
    if (reading.Matched) {
        const std::string digits = CleanNumber(reading.Captured);
        if (digits.empty()) {
            reading.Reason = "no figure in the match";
        } else if (std::from_chars(digits.data(), digits.data() + digits.size(), reading.Figure)
                       .ec != std::errc()) {
            reading.Reason = "figure too large";
        } else {
            reading.Kind = TPageReading::prRead;
        }
        return reading;
    }
    if (AZero && !AZero->Match(APage, nullptr, true)) {
        reading.Reason = "no figure on the page";
        return reading;
    }
    reading.Kind = TPageReading::prNoFigure;
    return reading;
}

TMatchSpan TPageReading::Mark() const {
    if (Kind == prBlocked)
        return BlockInAddress ? TMatchSpan{} : Block;
    return Matched ? Match : TMatchSpan{};
}

TPageReading TPageExpressions::Read(std::string_view APage, std::string_view AFinalUrl) const {
    return ReadPage(APage, AFinalUrl, *Ex, Block.get(), Zero.get());
}

TPageExpressions CompileExpressions(const std::string& AEx, const std::string& ABlock,
                                    const std::string& AZero) {
    TPageExpressions expressions;
    expressions.Ex = std::make_unique<TRegExpr>(AEx);
    if (!ABlock.empty())
        expressions.Block = std::make_unique<TRegExpr>(ABlock);
    if (!AZero.empty())
        expressions.Zero = std::make_unique<TRegExpr>(AZero);
    return expressions;
}

} // namespace vesk
