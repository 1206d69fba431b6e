/*
 * Keeps the site list's file. Entries are read from the XML root's element children, checked with
 * CheckDomain and appended as records; the records' domains are written back through ReplaceFile,
 * which writes a temporary file beside the target and renames it over. MergeSiteLists reconciles
 * this program's list with a file another program changed, comparing names by lower-cased ASCII.
 * TSiteFileLock serialises the programs sharing a folder through flock on a companion file.
 */
#include "core/engine/SiteFile.h"

#include "core/app/Helpers.h"
#include "core/engine/SiteDomain.h"
#include "core/engine/XmlFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <unordered_set>

namespace vesk {

namespace {

[[noreturn]] void ThrowWriteError(int Error, const std::string& FileName) {
    throw std::system_error(Error, std::generic_category(), "Cannot write " + FileName);
}

// The temporary file of a write: "<file>.<process id>.<count>.tmp".
std::string TempName(const std::string& FileName, unsigned ACount) {
    // For example "WebSite.xml.4321.0.tmp": the process id and the per-process count keep the
    // names apart across processes and across saves within one process, and O_EXCL refuses a
    // clash.
    return FileName + "." + std::to_string(::getpid()) + "." + std::to_string(ACount) + ".tmp";
}

// Removes the temporary files of FileName whose writing process no longer runs: a write that
// was killed between creating and renaming its file.
void RemoveStaleTemps(const std::string& FileName) {
    namespace fs = std::filesystem;
    const fs::path path(FileName);
    const std::string prefix = path.filename().string() + ".";
    std::error_code ec;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The name needs something between the prefix and ".tmp"; for example
        // "WebSite.xml.4321.7.tmp" leaves a middle of "4321.7".
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        // "<pid>.<count>" between the prefix and ".tmp".
        const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        const size_t dot = middle.find('.');
        // The middle must hold a dot that is not first and only digits and dots, so "4321.7" gives
        // dot 4 and pid 4321.
        if (dot == std::string::npos || dot == 0 ||
            !std::all_of(middle.begin(), middle.end(),
                         [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
            continue;
        const long pid = std::strtol(middle.substr(0, dot).c_str(), nullptr, 10);
        // Signal 0 only probes the process. Only ESRCH (no such process) removes the file, so an
        // error such as EPERM keeps it, and a failed removal is ignored through ec.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            fs::remove(entry.path(), ec);
    }
}

} // namespace

void ReplaceFile(const std::string& FileName, const std::string& Content) {
    struct stat old {};
    // The old file's mode serves both the read-only refusal and the copy onto the temporary file;
    // when there is no file, a new one is made.
    const bool exists = ::stat(FileName.c_str(), &old) == 0;
    // A rename would replace a read-only file as well; it is refused like a write into it.
    if (exists && ((old.st_mode & 0222) == 0 || ::access(FileName.c_str(), W_OK) != 0))
        ThrowWriteError(EACCES, FileName);

    RemoveStaleTemps(FileName);
    static std::atomic<unsigned> counter{0};
    // fetch_add gives each call its own count, even when threads save at the same moment.
    const std::string temp = TempName(FileName, counter.fetch_add(1));
    // A new file gets the usual permissions (0666 less the umask), a replacement the old ones.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        ThrowWriteError(errno, FileName);
    int error = 0;
    // Mode bits are masked to 07777 and copied onto the temporary file before any content is
    // written.
    if (exists && ::fchmod(fd, old.st_mode & 07777) != 0)
        error = errno;
    // Short writes resume at the offset already written, and EINTR is retried.
    for (size_t done = 0; error == 0 && done < Content.size();) {
        const ssize_t n = ::write(fd, Content.data() + done, Content.size() - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += static_cast<size_t>(n);
    }
    // fsync makes the content reach storage before the name points at it.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // The descriptor is always closed; its error counts only when nothing earlier failed.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), FileName.c_str()) != 0)
        error = errno;
    // No rename has succeeded here, so removing the temporary file leaves the old file as it was;
    // the first error is the one thrown.
    if (error != 0) {
        ::unlink(temp.c_str());
        ThrowWriteError(error, FileName);
    }
}

std::vector<std::string> AppendSites(TDataBase& AList, const std::vector<std::string>& AEntries) {
    // The lock spans finding the largest ID and adding, so the new IDs stay unique; for example,
    // IDs 3 and 7 give new entries 8 and 9.
    auto lock = AList.Locked();
    int id = 0;
    for (int i = 0; i < AList.Count(); ++i)
        id = std::max(id, AList.GetItem(i)->ID());
    std::vector<std::string> invalid;
    for (const std::string& text : AEntries) {
        const TDomainCheck check = CheckDomain(text);
        if (!check.Valid)
            invalid.push_back("“" + text + "”：" + check.Message);
        // An invalid entry still gets an ID and a record, holding its raw text.
        AList.Add(++id, check.Valid ? check.Domain : text, Now(), -1, -1, -1, -1, -1, -1, -1, -1,
                  -1);
    }
    return invalid;
}

std::vector<std::string> ReadSiteFile(const std::string& AFileName) {
    pugi::xml_document doc;
    LoadXmlFile(doc, AFileName);
    std::vector<std::string> entries;
    // Comments and text nodes are skipped, and an element without "site" yields an empty string.
    for (const pugi::xml_node node : doc.document_element().children())
        if (node.type() == pugi::node_element)
            entries.emplace_back(node.attribute("site").value());
    return entries;
}

std::vector<std::string> LoadSiteFile(TDataBase& AList, const std::string& AFileName) {
    return AppendSites(AList, ReadSiteFile(AFileName));
}

void SaveSiteFile(TDataBase& AList, const std::string& AFileName) {
    std::vector<std::string> domains;
    {
        // The lock covers only copying the domains, not the file write.
        auto lock = AList.Locked();
        for (int i = 0; i < AList.Count(); ++i)
            domains.push_back(AList.GetItem(i)->WebSite());
    }
    SaveSiteFile(domains, AFileName);
}

void SaveSiteFile(const std::vector<std::string>& ADomains, const std::string& AFileName) {
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = doc.append_child("websites");
    for (const std::string& domain : ADomains)
        root.append_child("website").append_attribute("site") = domain.c_str();
    std::ostringstream text;
    doc.save(text, "\t", pugi::format_indent, pugi::encoding_utf8);
    ReplaceFile(AFileName, text.str());
}

TSiteMerge MergeSiteLists(const std::vector<std::string>& ABase,
                          const std::vector<std::string>& AFile,
                          const std::vector<std::string>& AList) {
    std::unordered_set<std::string> inBase;
    for (const std::string& site : ABase)
        inBase.insert(LowerAscii(site));
    std::vector<std::string> fileSites;
    std::unordered_set<std::string> inFile;
    for (const std::string& entry : AFile) {
        const TDomainCheck check = CheckDomain(entry);
        // File entries take the form LoadSiteFile would list, so they compare with this program's
        // records.
        fileSites.push_back(check.Valid ? check.Domain : entry);
        inFile.insert(LowerAscii(fileSites.back()));
    }
    // The sites the other program added: in the file, not in the base, and not listed already.
    std::unordered_set<std::string> added;
    for (const std::string& site : fileSites)
        if (std::string key = LowerAscii(site); !inBase.contains(key))
            added.insert(std::move(key));
    TSiteMerge merge;
    for (const std::string& site : AList) {
        const std::string key = LowerAscii(site);
        // For example, base {a,b}, file {a,c} and list {a,b,d} give Sites a,d,c, Removed b and
        // Added c: b left the file, so it goes even though this program still lists it.
        if (inBase.contains(key) && !inFile.contains(key)) {
            merge.Removed.push_back(site);
            continue;
        }
        merge.Sites.push_back(site);
        // Erasing here keeps a site that both programs added from being appended a second time.
        added.erase(key);
    }
    for (const std::string& site : fileSites)
        if (added.erase(LowerAscii(site)) != 0) {
            merge.Sites.push_back(site);
            merge.Added.push_back(site);
        }
    return merge;
}

TSiteFileLock::TSiteFileLock(const std::string& AFileName) {
    const std::string name = AFileName + ".lock";
    // The file exists only for its lock; its content is never read.
    FHandle = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (FHandle < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot lock " + name);
    // flock blocks until the other holder releases the lock, and a wait interrupted by a signal is
    // retried.
    while (::flock(FHandle, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        const int error = errno;
        ::close(FHandle);
        throw std::system_error(error, std::generic_category(), "Cannot lock " + name);
    }
}

TSiteFileLock::~TSiteFileLock() {
    // Closing the only descriptor of the open file releases the lock.
    ::close(FHandle);
}

} // namespace vesk
