#include "core/engine/SiteFile.h"

#include "core/engine/XmlFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <sstream>
#include <system_error>

namespace vesk {

namespace {

[[noreturn]] void ThrowWriteError(int Error, const std::string& FileName) {
    throw std::system_error(Error, std::generic_category(), "Cannot write " + FileName);
}

// Replaces FileName by Content in one step: the content goes to a new file in the same folder,
// which is then renamed over the old one, so a failure at any point leaves the old file whole.
void ReplaceFile(const std::string& FileName, const std::string& Content) {
    struct stat old {};
    const bool exists = ::stat(FileName.c_str(), &old) == 0;
    // A rename would replace a read-only file as well; it is refused like a write into it.
    if (exists && ((old.st_mode & 0222) == 0 || ::access(FileName.c_str(), W_OK) != 0))
        ThrowWriteError(EACCES, FileName);

    static std::atomic<unsigned> counter{0};
    const std::string temp = FileName + "." + std::to_string(::getpid()) + "." +
                             std::to_string(counter.fetch_add(1)) + ".tmp";
    // A new file gets the usual permissions (0666 less the umask), a replacement the old ones.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        ThrowWriteError(errno, FileName);
    int error = 0;
    if (exists && ::fchmod(fd, old.st_mode & 07777) != 0)
        error = errno;
    for (size_t done = 0; error == 0 && done < Content.size();) {
        const ssize_t n = ::write(fd, Content.data() + done, Content.size() - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += static_cast<size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), FileName.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        ThrowWriteError(error, FileName);
    }
}

} // namespace

void LoadSiteFile(TDataBase& AList, const std::string& AFileName) {
    pugi::xml_document doc;
    LoadXmlFile(doc, AFileName);
    auto lock = AList.Locked();
    int k = 0;
    for (const pugi::xml_node node : doc.document_element().children()) {
        if (node.type() != pugi::node_element)
            continue;
        AList.Add(++k, node.attribute("site").value(), Now(), -1, -1, -1, -1, -1, -1, -1, -1, -1);
    }
}

void SaveSiteFile(TDataBase& AList, const std::string& AFileName) {
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = doc.append_child("websites");
    {
        auto lock = AList.Locked();
        for (int i = 0; i < AList.Count(); ++i)
            root.append_child("website").append_attribute("site") =
                AList.GetItem(i)->WebSite().c_str();
    }
    std::ostringstream text;
    doc.save(text, "\t", pugi::format_indent, pugi::encoding_utf8);
    ReplaceFile(AFileName, text.str());
}

} // namespace vesk
