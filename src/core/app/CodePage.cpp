#include "core/app/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vesk {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The end of the run of ASCII bytes that starts at From, looked at eight bytes at a time: web
// pages are mostly ASCII.
size_t AsciiRunEnd(std::string_view Text, size_t From) {
    size_t i = From;
    for (std::uint64_t word; i + sizeof word <= Text.size(); i += sizeof word) {
        std::memcpy(&word, Text.data() + i, sizeof word);
        if (word & 0x8080808080808080u)
            break;
    }
    while (i < Text.size() && static_cast<unsigned char>(Text[i]) < 0x80)
        ++i;
    return i;
}

// Decodes one UTF-8 sequence at Text[i]; advances i. Overlong forms, surrogates and values
// beyond U+10FFFF are invalid and consume one byte.
char32_t DecodeUtf8(std::string_view Text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(Text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    if (i + static_cast<size_t>(extra) >= Text.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

void AppendUtf8(std::string& Out, char32_t cp) {
    char bytes[4];
    size_t count = 0;
    if (cp < 0x80) {
        bytes[count++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        bytes[count++] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[count++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        bytes[count++] = static_cast<char>(0xE0 | (cp >> 12));
        bytes[count++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[count++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        bytes[count++] = static_cast<char>(0xF0 | (cp >> 18));
        bytes[count++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[count++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[count++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    Out.append(bytes, count);
}

constexpr const char* kAnsi = "GB18030";

// Keeps the legacy code page's conversion module loaded for the life of the process. Without
// it, every conversion loads the module and the last one to close unloads it again: work
// repeated on every page, and loads and unloads racing on the workers' threads (the loader's
// own lock makes that safe, but thread checkers cannot see it).
void KeepLegacyModuleLoaded() {
    static const iconv_t kept = ::iconv_open("UTF-16LE", kAnsi);
    (void)kept;
}

// One iconv conversion, opened once and fed any number of pieces of input.
class TIconv {
public:
    TIconv(const std::string& From, const std::string& To) {
        KeepLegacyModuleLoaded();
        FHandle = ::iconv_open(To.c_str(), From.c_str());
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    ~TIconv() {
        if (Opened())
            ::iconv_close(FHandle);
    }

    bool Opened() const { return FHandle != reinterpret_cast<iconv_t>(-1); }

    // Converts In and appends it to Out. On an invalid or unconvertible sequence it writes
    // Substitute (already in the target encoding) and skips InvalidStep bytes of input.
    void Append(std::string_view In, std::string_view Substitute, size_t InvalidStep,
                std::string& Out) {
        char* inPtr = const_cast<char*>(In.data());
        size_t inLeft = In.size();
        char buffer[16384];
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t rc = ::iconv(FHandle, &inPtr, &inLeft, &outPtr, &outLeft);
            Out.append(buffer, static_cast<size_t>(outPtr - buffer));
            if (rc != static_cast<size_t>(-1))
                continue;
            if (errno == E2BIG)
                continue;
            // EILSEQ, or EINVAL for a sequence cut off at the end.
            Out.append(Substitute);
            const size_t step = std::min(InvalidStep, inLeft);
            inPtr += step;
            inLeft -= step;
        }
    }

    // Ends the input: writes what a stateful encoding still holds back.
    void Finish(std::string& Out) {
        char buffer[64];
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        ::iconv(FHandle, nullptr, nullptr, &outPtr, &outLeft);
        Out.append(buffer, static_cast<size_t>(outPtr - buffer));
    }

private:
    iconv_t FHandle = reinterpret_cast<iconv_t>(-1);
};

// Runs iconv over the whole input (see TIconv::Append).
bool IconvAll(const std::string& From, const std::string& To, std::string_view In,
              std::string_view Substitute, size_t InvalidStep, std::string& Out) {
    TIconv cd(From, To);
    if (!cd.Opened())
        return false;
    Out.clear();
    Out.reserve(In.size() * 2);
    cd.Append(In, Substitute, InvalidStep, Out);
    cd.Finish(Out);
    return true;
}

// Index of a byte pair in the table of two-byte characters.
size_t LegacyPairIndex(unsigned char Lead, unsigned char Trail) {
    return static_cast<size_t>(Lead) * 256 + Trail;
}

// The character of every byte pair that the legacy code page reads as one character of the
// Basic Multilingual Plane, as iconv reads it; 0 for every other pair. Filled once.
const std::vector<char16_t>& LegacyPairs() {
    static const std::vector<char16_t> pairs = [] {
        std::vector<char16_t> table(256 * 256, 0);
        const iconv_t cd = ::iconv_open("UTF-16LE", kAnsi);
        if (cd == reinterpret_cast<iconv_t>(-1))
            return table;
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                char16_t unit[2] = {};
                char* inPtr = in;
                size_t inLeft = sizeof in;
                char* outPtr = reinterpret_cast<char*>(unit);
                size_t outLeft = sizeof unit;
                ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
                if (::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) &&
                    inLeft == 0 && outLeft == sizeof unit - sizeof(char16_t) &&
                    (unit[0] < 0xD800 || unit[0] > 0xDFFF))
                    table[LegacyPairIndex(static_cast<unsigned char>(lead),
                                          static_cast<unsigned char>(trail))] = unit[0];
            }
        ::iconv_close(cd);
        return table;
    }();
    return pairs;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view Text) {
    std::u16string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size();) {
        const char32_t cp = DecodeUtf8(Text, i);
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view Text) {
    std::string out;
    out.reserve(Text.size() * 3);
    for (size_t i = 0; i < Text.size(); ++i) {
        char32_t cp = Text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
            Text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string SanitizeUtf8(std::string_view Text) {
    std::string out;
    out.reserve(Text.size());
    // Valid sequences are copied as they stand (DecodeUtf8 rejects overlong forms, so encoding
    // them again would give the same bytes); only an invalid byte is replaced.
    size_t copied = 0;
    for (size_t i = AsciiRunEnd(Text, 0); i < Text.size(); i = AsciiRunEnd(Text, i)) {
        const size_t start = i;
        if (DecodeUtf8(Text, i) == kReplacement && i - start == 1) {
            out.append(Text.substr(copied, start - copied));
            AppendUtf8(out, kReplacement);
            copied = i;
        }
    }
    out.append(Text.substr(copied));
    return out;
}

std::string AnsiToUtf8(std::string_view Text) {
    // ASCII stands for itself in the legacy code page, and web pages are mostly ASCII; most of
    // the rest are two-byte characters, read from a table that iconv filled once. The stretch
    // from anything else on goes through iconv. A stretch ends before a byte that never belongs
    // to a multi-byte character, where the next character starts in any case.
    TIconv cd(kAnsi, "UTF-8");
    std::string out;
    if (!cd.Opened())
        return out;
    const std::vector<char16_t>& pairs = LegacyPairs();
    out.reserve(Text.size() + Text.size() / 2);
    for (size_t i = 0; i < Text.size();) {
        size_t end = AsciiRunEnd(Text, i);
        out.append(Text.substr(i, end - i));
        i = end;
        while (end < Text.size() && !IsLegacySingleByte(static_cast<unsigned char>(Text[end])))
            ++end;
        for (; i < end; ++i) {
            const auto lead = static_cast<unsigned char>(Text[i]);
            if (lead < 0x80) {
                out += static_cast<char>(lead);
                continue;
            }
            const char16_t unit =
                i + 1 < end ? pairs[LegacyPairIndex(lead, static_cast<unsigned char>(Text[i + 1]))]
                            : 0;
            if (unit == 0)
                break;
            AppendUtf8(out, unit);
            ++i;
        }
        if (end > i)
            cd.Append(Text.substr(i, end - i), "\xEF\xBF\xBD", 1, out);
        i = end;
    }
    cd.Finish(out);
    return out;
}

std::string Utf16ToAnsi(std::u16string_view Text) {
    std::string out;
    IconvAll("UTF-16LE", kAnsi,
             std::string_view(reinterpret_cast<const char*>(Text.data()), Text.size() * 2), "?", 2,
             out);
    return out;
}

std::u16string AnsiToUtf16(std::string_view Text) {
    std::string bytes;
    IconvAll(kAnsi, "UTF-16LE", Text, std::string_view("\xFD\xFF", 2), 1, bytes);
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return out;
}

bool ToUtf8(std::string_view Text, const std::string& Encoding, std::string& Result) {
    return IconvAll(Encoding, "UTF-8", Text, "\xEF\xBF\xBD", 1, Result);
}

namespace {

char32_t NextCodePoint(std::string_view Text, size_t& i) {
    const auto lead = static_cast<unsigned char>(Text[i]);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < Text.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(Text[i + k]) & 0x3F);
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

bool IsWide(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
           (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
           (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
           (cp >= 0x20000 && cp <= 0x3FFFD);
}

} // namespace

int DisplayWidth(std::string_view Utf8) {
    int width = 0;
    for (size_t i = 0; i < Utf8.size();) {
        const char32_t cp = NextCodePoint(Utf8, i);
        if (cp >= 0x300 && cp <= 0x36F) // combining marks take no column
            continue;
        width += IsWide(cp) ? 2 : 1;
    }
    return width;
}

} // namespace vesk
