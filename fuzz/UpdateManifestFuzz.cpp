// The update manifest Update.txt, read as the update check reads it: TTxtDatFile from the bytes
// (tab-separated), its first line as the offered version when it is one (IsVersionText),
// compared with the running one. The comma-separated format reads the same bytes too.
#include "FuzzInput.h"
#include "core/app/CodePage.h"
#include "core/app/Helpers.h"
#include "core/update/TxtDat_Unt.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, size_t Size) {
    using namespace vesk;
    fuzz::HoldConversions();
    for (const int format : {0, 1}) {
        TTxtDatFile file;
        file.SetFileFormat(format);
        std::istringstream stream{std::string(fuzz::Text(Data, Size))};
        file.LoadFromStream(stream);
        for (int i = 0; i < file.Count(); ++i) {
            for (const std::string& field : *file.Lines(i)) {
                fuzz::Check(Trim(field) == field, "fields are trimmed");
                fuzz::Check(field.find_first_of("\r\n") == std::string::npos,
                            "no field holds a line end");
                fuzz::Check(SanitizeUtf8(field) == field, "fields are valid UTF-8");
            }
            file.LineText(i);
        }
        const std::string offered = file.Count() > 0 ? CommaText(*file.Lines(0)) : std::string();
        if (IsVersionText(offered))
            IsNewerVersion(VESK_VERSION, offered);
    }
    return 0;
}
