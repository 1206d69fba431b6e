// The text conversions on any bytes. The fast paths of AnsiToUtf8 and SanitizeUtf8 must agree
// with iconv's reading and with the conversions through UTF-16, and the other encodings that a
// page or an XML file may declare must give valid UTF-8 through iconv.
#include "FuzzInput.h"
#include "core/app/CodePage.h"

#include <cstring>
#include <iterator>

namespace {

bool IsValidUtf8(const std::string& Text) {
    return vesk::SanitizeUtf8(Text) == Text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, size_t Size) {
    using namespace vesk;
    fuzz::HoldConversions();
    const std::string_view bytes = fuzz::Text(Data, Size);

    const std::string sanitized = SanitizeUtf8(bytes);
    fuzz::Check(IsValidUtf8(sanitized), "SanitizeUtf8 gives valid UTF-8");
    fuzz::Check(Utf16ToUtf8(Utf8ToUtf16(bytes)) == sanitized,
                "UTF-8 through UTF-16 reads as SanitizeUtf8 does");

    const std::string ansi = AnsiToUtf8(bytes);
    fuzz::Check(IsValidUtf8(ansi), "AnsiToUtf8 gives valid UTF-8");
    fuzz::Check(Utf16ToUtf8(AnsiToUtf16(bytes)) == ansi,
                "the legacy code page reads the same through UTF-16");
    std::string viaIconv;
    fuzz::Check(ToUtf8(bytes, "GB18030", viaIconv) && viaIconv == ansi,
                "AnsiToUtf8 reads as iconv does");
    fuzz::Check(AnsiToUtf8(Utf16ToAnsi(Utf8ToUtf16(ansi))) == ansi,
                "text read from the legacy code page is written back to the same text");

    std::u16string units(Size / 2, u'\0');
    std::memcpy(units.data(), Data, units.size() * sizeof(char16_t));
    fuzz::Check(IsValidUtf8(Utf16ToUtf8(units)), "Utf16ToUtf8 gives valid UTF-8");

    if (Size > 0) {
        std::string text;
        const std::string& encoding = fuzz::kEncodings[Data[0] % std::size(fuzz::kEncodings)];
        fuzz::Check(ToUtf8(bytes.substr(1), encoding, text) && IsValidUtf8(text),
                    "a declared encoding gives valid UTF-8");
    }
    return 0;
}
