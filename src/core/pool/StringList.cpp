/*
 * Keeps name=value lines in the order they were added; lookups scan from the start and take the
 * first line whose text before its first '=' matches the name, ignoring case.
 */
#include "core/pool/StringList.h"

#include "core/app/Helpers.h"

#include <stdexcept>

namespace vesk {

int TStringList::Add(const std::string& Line) {
    FLines.push_back(Line);
    return Count() - 1;
}

const std::string& TStringList::Strings(int Index) const {
    if (Index < 0 || Index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
    return FLines[Index];
}

int TStringList::IndexOfName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string& line = FLines[i];
        const size_t eq = line.find('=');
        if (eq != std::string::npos && SameText(line.substr(0, eq), Name))
            return i;
    }
    return -1;
}

std::string TStringList::Values(const std::string& Name) const {
    const int i = IndexOfName(Name);
    // The find cannot miss here, because IndexOfName matched only a line that contains '='. For
    // the line "Port=80=x", Values("port") gives "80=x".
    return i < 0 ? std::string() : FLines[i].substr(FLines[i].find('=') + 1);
}

} // namespace vesk
