#include "core/engine/Config.h"

#include "core/app/Helpers.h"
#include "core/engine/XmlFile.h"

#include <charconv>

namespace vesk {

namespace {

// A whole decimal integer that fits, or 0.
int IntOrZero(std::string_view Text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    return ec == std::errc() && end == Text.data() + Text.size() ? value : 0;
}

} // namespace

void TConfig::LoadFromFile(const std::string& AFileName) {
    pugi::xml_document doc;
    LoadXmlFile(doc, AFileName);
    for (const pugi::xml_node node : doc.document_element().children()) {
        if (node.type() != pugi::node_element)
            continue;
        Add(IntOrZero(node.attribute("id").value()), node.attribute("name").value(),
            node.attribute("url").value(), node.attribute("ex").value(),
            node.attribute("rem").value(), node.attribute("action").value(),
            node.attribute("encode").value(), node.attribute("block").value(),
            node.attribute("zero").value());
    }
}

int TConfig::IndexOf(const std::string& AName) {
    for (size_t i = 0; i < FList.size(); ++i)
        if (SameText(FList[i]->Name(), AName))
            return static_cast<int>(i);
    return -1;
}

int TConfig::Add(int AID, const std::string& AName, const std::string& AUrl, const std::string& AEx,
                 const std::string& ARem, const std::string& AAction, const std::string& AEncode,
                 const std::string& ABlock, const std::string& AZero) {
    auto param = std::make_unique<TConfigParam>();
    param->SetID(AID);
    param->SetName(AName);
    param->SetUrl(AUrl);
    param->SetEx(AEx);
    param->SetRem(ARem);
    param->SetAction(AAction);
    param->SetEncode(AEncode);
    param->SetBlock(ABlock);
    param->SetZero(AZero);
    FList.push_back(std::move(param));
    return static_cast<int>(FList.size()) - 1;
}

TConfigParam* TConfig::GetItem(int Index) {
    if (Index < 0 || Index >= static_cast<int>(FList.size()))
        return nullptr;
    return FList[static_cast<size_t>(Index)].get();
}

} // namespace vesk
