#pragma once
// Helpers shared by the fuzz targets: the input as text, as two texts, or as a file, and the
// check of a property that must hold for every input.

#include <iconv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::fuzz {

// The legacy code page and encodings that pages and files in the wild declare, the stateful
// ones among them.
inline const std::string kEncodings[] = {
    "GB18030", "UTF-16",    "UTF-16BE",    "UTF-32",      "UTF-7",  "BIG5",      "BIG5-HKSCS",
    "EUC-JP",  "SHIFT_JIS", "ISO-2022-JP", "ISO-2022-CN", "EUC-KR", "ISO-8859-1"};

// glibc loads the module of an encoding when a conversion opens and unloads it when the last
// one closes. The code keeps only the legacy code page's module loaded and opens a conversion
// per text, so each input in another encoding would pay a dlopen and a dlclose (loading and
// unloading once cut the code-page target to a tenth of its executions). One conversion held
// open per encoding for the whole run keeps every module loaded. Targets that convert text
// call this with every input.
inline void HoldConversions() {
    struct THeld {
        std::vector<iconv_t> List;
        THeld() {
            for (const std::string& encoding : kEncodings)
                List.push_back(::iconv_open("UTF-8", encoding.c_str()));
        }
        ~THeld() {
            for (const iconv_t cd : List)
                if (cd != reinterpret_cast<iconv_t>(-1))
                    ::iconv_close(cd);
        }
    };
    static const THeld held;
}

inline std::string_view Text(const std::uint8_t* Data, size_t Size) {
    return {reinterpret_cast<const char*>(Data), Size};
}

// Two texts from one: before and after its first line feed (the second empty without one). A
// line feed separates the parts so that seed files stay readable.
inline std::pair<std::string_view, std::string_view> TwoTexts(std::string_view AText) {
    const size_t lf = AText.find('\n');
    if (lf == std::string_view::npos)
        return {AText, {}};
    return {AText.substr(0, lf), AText.substr(lf + 1)};
}

// The input as a file for readers that take a file name. It lives in memory (memfd) and is
// rewritten for every input, so the reader's own file code runs and the disk is not touched.
inline const std::string& AsFile(const std::uint8_t* Data, size_t Size) {
    static const int fd = ::memfd_create("vesk-fuzz", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, Data, Size, 0) != static_cast<ssize_t>(Size)) {
        std::perror("vesk-fuzz: in-memory file");
        std::abort();
    }
    return path;
}

// A property every input must keep; a broken one is a finding like a crash.
inline void Check(bool Holds, const char* Property) {
    if (!Holds) {
        std::fprintf(stderr, "vesk-fuzz: property broken: %s\n", Property);
        std::abort();
    }
}

} // namespace vesk::fuzz
