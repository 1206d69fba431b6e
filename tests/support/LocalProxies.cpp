#include "support/LocalProxies.h"

#include "core/app/Helpers.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace vesk::test {

namespace {

// Every wait on a socket lasts at most this long before looking at the stop flag again, so
// Stop() ends idle keep-alive connections and tunnels promptly.
constexpr int PollMs = 50;
// Longest message head accepted.
constexpr std::size_t MaxHead = 64 * 1024;

using TFields = std::vector<std::pair<std::string, std::string>>;

// Owns a socket descriptor.
class TSocket {
public:
    explicit TSocket(int Fd = -1) : FFd(Fd) {}
    TSocket(TSocket&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}
    TSocket& operator=(TSocket&&) = delete;
    ~TSocket() {
        if (FFd >= 0)
            ::close(FFd);
    }
    int Fd() const { return FFd; }
    // Hands the descriptor over to the caller.
    int Release() { return std::exchange(FFd, -1); }

private:
    int FFd;
};

// A non-blocking socket read through a buffer. Every wait gives up when the proxy stops.
class TConn {
public:
    TConn(int Fd, const std::atomic<bool>& Stop) : FFd(Fd), FStop(Stop) {}

    int Fd() const { return FFd; }
    bool Stopping() const { return FStop; }

    // Waits until the socket is ready for Events or in error; false when the proxy stops.
    bool Wait(short Events) const {
        while (!FStop) {
            pollfd ready{FFd, Events, 0};
            const int count = ::poll(&ready, 1, PollMs);
            if (count > 0)
                return true;
            if (count < 0 && errno != EINTR)
                return false;
        }
        return false;
    }

    // Appends to In what has arrived, without waiting: 1 for data, 0 for nothing yet, -1 at
    // the end of the stream (Ended is set) or on an error.
    int Receive() {
        char buffer[16384];
        const ssize_t count = ::recv(FFd, buffer, sizeof buffer, 0);
        if (count > 0) {
            In.append(buffer, static_cast<std::size_t>(count));
            return 1;
        }
        if (count == 0)
            Ended = true;
        else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return 0;
        return -1;
    }

    // Waits for more data and appends it to In; false at the end, on an error or on stop.
    bool Fill() {
        for (;;) {
            const int got = Receive();
            if (got != 0)
                return got > 0;
            if (!Wait(POLLIN))
                return false;
        }
    }

    bool Send(std::string_view Data) const {
        while (!Data.empty()) {
            const ssize_t count = ::send(FFd, Data.data(), Data.size(), MSG_NOSIGNAL);
            if (count > 0) {
                Data.remove_prefix(static_cast<std::size_t>(count));
                continue;
            }
            if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (!Wait(POLLOUT))
                return false;
        }
        return true;
    }

    // Takes the next Count bytes.
    bool Take(std::size_t Count, std::string& Out) {
        while (In.size() < Count)
            if (!Fill())
                return false;
        Out = In.substr(0, Count);
        In.erase(0, Count);
        return true;
    }

    // Takes everything up to and including Delimiter.
    bool TakeUntil(std::string_view Delimiter, std::string& Out) {
        std::size_t found;
        while ((found = In.find(Delimiter)) == std::string::npos)
            if (In.size() > MaxHead || !Fill())
                return false;
        return Take(found + Delimiter.size(), Out);
    }

    std::string In;
    bool Ended = false;

private:
    int FFd;
    const std::atomic<bool>& FStop;
};

// A non-blocking connection to Host:Port; none (-1) when no address of Host accepts it.
TSocket Connect(const std::string& Host, int Port, const std::atomic<bool>& Stop) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &hints, &found) != 0)
        return TSocket();
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        TSocket socket(::socket(address->ai_family,
                                address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                address->ai_protocol));
        if (socket.Fd() < 0)
            continue;
        if (::connect(socket.Fd(), address->ai_addr, address->ai_addrlen) == 0)
            return socket;
        if (errno != EINPROGRESS)
            continue;
        int error = 0;
        socklen_t size = sizeof error;
        if (TConn(socket.Fd(), Stop).Wait(POLLOUT) &&
            ::getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
            return socket;
    }
    return TSocket();
}

// Passes bytes both ways until both sides have ended (an end is passed on as a half close), one
// side fails or the proxy stops.
void Relay(TConn& A, TConn& B) {
    if (!B.Send(A.In) || !A.Send(B.In))
        return;
    A.In.clear();
    B.In.clear();
    TConn* const sides[2] = {&A, &B};
    bool reading[2] = {true, true};
    while ((reading[0] || reading[1]) && !A.Stopping()) {
        // A negative descriptor is skipped by poll(): an ended side would report POLLHUP forever.
        pollfd ready[2] = {{reading[0] ? A.Fd() : -1, POLLIN, 0},
                           {reading[1] ? B.Fd() : -1, POLLIN, 0}};
        if (::poll(ready, 2, PollMs) < 0 && errno != EINTR)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!reading[i] || ready[i].revents == 0)
                continue;
            TConn& from = *sides[i];
            TConn& to = *sides[1 - i];
            const int got = from.Receive();
            if (got > 0) {
                if (!to.Send(from.In))
                    return;
                from.In.clear();
            } else if (got < 0) {
                if (!from.Ended)
                    return;
                ::shutdown(to.Fd(), SHUT_WR);
                reading[i] = false;
            }
        }
    }
}

std::string Lower(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return Text;
}

bool IsOneOf(const std::string& Name, std::initializer_list<const char*> Names) {
    return std::any_of(Names.begin(), Names.end(),
                       [&](const char* Candidate) { return SameText(Name, Candidate); });
}

bool ParseNumber(std::string_view Text, std::size_t& Value, int Base = 10) {
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
    return error == std::errc() && end != Text.data();
}

std::string DecodeBase64(std::string_view Text) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string result;
    unsigned bits = 0;
    int count = 0;
    for (const char c : Text) {
        const std::size_t value = alphabet.find(c);
        if (value == std::string_view::npos)
            break; // the padding
        bits = ((bits << 6) | static_cast<unsigned>(value)) & 0xFFFF;
        count += 6;
        if (count >= 8) {
            count -= 8;
            result += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return result;
}

// The start line and the header fields of an HTTP message.
struct THead {
    std::string Line;
    TFields Fields;

    std::string Field(const std::string& Name) const {
        for (const auto& [name, value] : Fields)
            if (SameText(name, Name))
                return value;
        return {};
    }
};

// Text holds the head up to and including its empty line.
THead ParseHead(const std::string& Text) {
    THead head;
    std::size_t start = 0;
    for (std::size_t end; (end = Text.find("\r\n", start)) != std::string::npos && end > start;
         start = end + 2) {
        const std::string line = Text.substr(start, end - start);
        if (start == 0) {
            head.Line = line;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            head.Fields.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    return head;
}

// Reads the body of a message framed as its head says: chunked, by Content-Length or, when
// UntilEnd, up to the end of the stream; otherwise it has none.
bool ReadBody(TConn& Conn, const THead& Head, bool UntilEnd, std::string& Body) {
    Body.clear();
    if (Lower(Head.Field("Transfer-Encoding")).find("chunked") != std::string::npos) {
        for (;;) {
            std::string line;
            std::size_t size = 0;
            if (!Conn.TakeUntil("\r\n", line) || !ParseNumber(line, size, 16))
                return false;
            if (size == 0)
                break;
            std::string chunk;
            if (!Conn.Take(size + 2, chunk))
                return false;
            Body.append(chunk, 0, size);
        }
        // The trailer: header lines up to an empty one.
        for (std::string line; Conn.TakeUntil("\r\n", line);)
            if (line == "\r\n")
                return true;
        return false;
    }
    const std::string length = Head.Field("Content-Length");
    if (!length.empty()) {
        std::size_t size = 0;
        return ParseNumber(length, size) && (size == 0 || Conn.Take(size, Body));
    }
    if (!UntilEnd)
        return true;
    while (Conn.Fill()) {
    }
    Body = std::move(Conn.In);
    Conn.In.clear();
    return Conn.Ended;
}

// A message head followed by Body; Fields must frame the body.
std::string Compose(const std::string& Line, const TFields& Fields, const std::string& Body,
                    bool Close) {
    std::string text = Line + "\r\n";
    for (const auto& [name, value] : Fields)
        text += name + ": " + value + "\r\n";
    if (Close)
        text += "Connection: close\r\n";
    return text + "\r\n" + Body;
}

// An answer of the proxy itself, without a body.
std::string Own(const std::string& Status, bool Close, TFields Fields = {}) {
    Fields.emplace_back("Content-Length", "0");
    return Compose("HTTP/1.1 " + Status, Fields, {}, Close);
}

// Host and port of "host:port", "[v6]:port" or "user@host" (port Default).
bool SplitAuthority(std::string Authority, int Default, std::string& Host, int& Port) {
    Authority.erase(0, Authority.rfind('@') + 1);
    const std::size_t bracket = Authority.rfind(']');
    const std::size_t colon = Authority.rfind(':');
    Port = Default;
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        std::size_t port = 0;
        if (!ParseNumber(std::string_view(Authority).substr(colon + 1), port) || port == 0 ||
            port > 65535)
            return false;
        Port = static_cast<int>(port);
        Authority.resize(colon);
    }
    if (Authority.size() >= 2 && Authority.front() == '[' && Authority.back() == ']')
        Authority = Authority.substr(1, Authority.size() - 2);
    Host = Authority;
    return !Host.empty();
}

// Host, port and origin-form path (with query) of an absolute http:// URL.
bool SplitUrl(const std::string& Url, std::string& Host, int& Port, std::string& Path) {
    if (!SameText(Url.substr(0, 7), "http://"))
        return false;
    const std::size_t end = Url.find_first_of("/?#", 7);
    Path = end == std::string::npos ? "" : Url.substr(end, Url.find('#', end) - end);
    if (Path.empty() || Path[0] != '/')
        Path = "/" + Path;
    return SplitAuthority(Url.substr(7, end - 7), 80, Host, Port);
}

bool HasNoBody(const std::string& Method, int Status) {
    return SameText(Method, "HEAD") || Status == 204 || Status == 304;
}

int StatusOf(const THead& Answer) {
    std::size_t status = 0;
    const std::size_t space = Answer.Line.find(' ');
    return space != std::string::npos && ParseNumber(Answer.Line.substr(space + 1, 3), status)
               ? static_cast<int>(status)
               : 0;
}

// Sends the request to its target on a connection of its own and reads the whole answer;
// false when the target cannot be reached or breaks off.
bool Forward(const std::atomic<bool>& Stop, const std::string& Method, const std::string& Host,
             int Port, const std::string& Path, const THead& Request, const std::string& Body,
             THead& Answer, std::string& AnswerBody) {
    const TSocket socket = Connect(Host, Port, Stop);
    if (socket.Fd() < 0)
        return false;
    TConn target(socket.Fd(), Stop);
    TFields fields;
    // Hop-by-hop fields stay here; the body goes on with a length of its own.
    for (const auto& field : Request.Fields)
        if (!IsOneOf(field.first,
                     {"Proxy-Authorization", "Proxy-Connection", "Connection", "Keep-Alive",
                      "Expect", "Upgrade", "TE", "Content-Length", "Transfer-Encoding"}))
            fields.push_back(field);
    if (!Body.empty() || !Request.Field("Content-Length").empty() ||
        !Request.Field("Transfer-Encoding").empty())
        fields.emplace_back("Content-Length", std::to_string(Body.size()));
    if (!target.Send(Compose(Method + " " + Path + " HTTP/1.1", fields, Body, true)))
        return false;
    int status = 0;
    do { // interim answers such as "100 Continue" are not passed on
        std::string head;
        if (!target.TakeUntil("\r\n\r\n", head))
            return false;
        Answer = ParseHead(head);
        status = StatusOf(Answer);
    } while (status >= 100 && status < 200);
    return status != 0 && (HasNoBody(Method, status) || ReadBody(target, Answer, true, AnswerBody));
}

std::string Socks5Reply(char Code) {
    // Version, code, reserved, an IPv4 address 0.0.0.0 and port 0 as the bound address.
    return std::string{'\x05', Code, '\0', '\x01', '\0', '\0', '\0', '\0', '\0', '\0'};
}

} // namespace

// LocalProxy

LocalProxy::LocalProxy(std::string User, std::string Password)
    : FUser(std::move(User)), FPassword(std::move(Password)) {
    TSocket listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener.Fd() < 0 ||
        ::bind(listener.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.Fd(), 64) != 0 ||
        ::getsockname(listener.Fd(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("The local proxy cannot listen");
    FPort = ntohs(address.sin_port);
    FListener = listener.Release();
}

LocalProxy::~LocalProxy() {
    Stop();
}

void LocalProxy::Start() {
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

void LocalProxy::AcceptLoop() {
    while (!FStopping) {
        pollfd ready{FListener, POLLIN, 0};
        if (::poll(&ready, 1, PollMs) <= 0)
            continue;
        TSocket client(::accept4(FListener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (client.Fd() < 0)
            continue;
        std::lock_guard lock(FLock);
        FClients.emplace_back([this, Client = std::move(client)] { Serve(Client.Fd()); });
    }
}

void LocalProxy::Stop() {
    FStopping = true;
    // No client thread is added once the accepting one has ended.
    if (FAcceptThread.joinable())
        FAcceptThread.join();
    std::vector<std::thread> clients;
    {
        std::lock_guard lock(FLock);
        clients.swap(FClients);
    }
    for (std::thread& client : clients)
        client.join();
    if (FListener >= 0) {
        ::close(FListener);
        FListener = -1;
    }
}

int LocalProxy::UnusedPort() {
    const TSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (socket.Fd() < 0 ||
        ::bind(socket.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket.Fd(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("No free port found");
    // Never listened on, the port refuses connections once the socket is closed.
    return ntohs(address.sin_port);
}

int LocalProxy::Requests() {
    std::lock_guard lock(FLock);
    return static_cast<int>(FTargets.size());
}

std::vector<std::string> LocalProxy::Targets() {
    std::lock_guard lock(FLock);
    return FTargets;
}

std::vector<std::string> LocalProxy::AuthSeen() {
    std::lock_guard lock(FLock);
    return FAuth;
}

void LocalProxy::Record(const std::string& Target) {
    std::lock_guard lock(FLock);
    FTargets.push_back(Target);
}

bool LocalProxy::CheckAuth(const std::string& User, const std::string& Password) {
    std::lock_guard lock(FLock);
    FAuth.push_back(User + ":" + Password);
    return User == FUser && Password == FPassword;
}

// LocalHttpProxy

LocalHttpProxy::LocalHttpProxy(std::string User, std::string Password, bool ARefuseWith401)
    : LocalProxy(std::move(User), std::move(Password)), FRefuseWith401(ARefuseWith401) {
    Start();
}

LocalHttpProxy::~LocalHttpProxy() {
    // Serve must not run on a half-destroyed object.
    Stop();
}

std::string LocalHttpProxy::Url() const {
    return "http://127.0.0.1:" + std::to_string(Port());
}

void LocalHttpProxy::Serve(int Client) {
    TConn client(Client, StopFlag());
    for (;;) {
        std::string text;
        if (!client.TakeUntil("\r\n\r\n", text))
            return;
        const THead request = ParseHead(text);
        std::istringstream line(request.Line);
        std::string method, target, version;
        line >> method >> target >> version;
        const std::string connection =
            Lower(request.Field("Connection") + "," + request.Field("Proxy-Connection"));
        const bool close = version == "HTTP/1.0"
                               ? connection.find("keep-alive") == std::string::npos
                               : connection.find("close") != std::string::npos;
        const bool expects = SameText(request.Field("Expect"), "100-continue");

        bool allowed = !AuthRequired();
        const std::string authorization = request.Field("Proxy-Authorization");
        if (SameText(authorization.substr(0, 6), "Basic ")) {
            const std::string credentials = DecodeBase64(Trim(authorization.substr(6)));
            const std::size_t colon = credentials.find(':');
            const bool matches =
                CheckAuth(credentials.substr(0, colon),
                          colon == std::string::npos ? "" : credentials.substr(colon + 1));
            allowed = allowed || matches;
        }
        if (!allowed) {
            // A client waiting for "100 Continue" has not sent its body; only closing skips it.
            std::string body;
            if (!expects && !ReadBody(client, request, false, body))
                return;
            const std::string refusal =
                FRefuseWith401 ? Own("401 Unauthorized", close || expects,
                                     {{"WWW-Authenticate", "Basic realm=\"tinyproxy\""}})
                               : Own("407 Proxy Authentication Required", close || expects,
                                     {{"Proxy-Authenticate", "Basic realm=\"test\""}});
            if (!client.Send(refusal) || close || expects)
                return;
            continue;
        }

        std::string host, path;
        int port = 0;
        if (SameText(method, "CONNECT")) {
            if (!SplitAuthority(target, 443, host, port)) {
                client.Send(Own("400 Bad Request", true));
                return;
            }
            Record(target);
            const TSocket socket = Connect(host, port, StopFlag());
            if (socket.Fd() < 0) {
                if (!client.Send(Own("502 Bad Gateway", close)) || close)
                    return;
                continue;
            }
            TConn tunnel(socket.Fd(), StopFlag());
            if (client.Send("HTTP/1.1 200 Connection established\r\n\r\n"))
                Relay(client, tunnel);
            return;
        }

        if (!SplitUrl(target, host, port, path)) {
            client.Send(Own("400 Bad Request", true));
            return;
        }
        std::string body;
        if ((expects && !client.Send("HTTP/1.1 100 Continue\r\n\r\n")) ||
            !ReadBody(client, request, false, body))
            return;
        Record(target);
        THead answer;
        std::string answerBody;
        std::string reply;
        if (Forward(StopFlag(), method, host, port, path, request, body, answer, answerBody)) {
            // The answer goes on framed by its length, whatever framing the target chose.
            TFields fields;
            for (const auto& field : answer.Fields)
                if (!IsOneOf(field.first, {"Connection", "Keep-Alive", "Proxy-Connection",
                                           "Transfer-Encoding", "Content-Length"}))
                    fields.push_back(field);
            const int status = StatusOf(answer);
            if (SameText(method, "HEAD") && !answer.Field("Content-Length").empty())
                fields.emplace_back("Content-Length", answer.Field("Content-Length"));
            else if (!HasNoBody(method, status))
                fields.emplace_back("Content-Length", std::to_string(answerBody.size()));
            // Said as HTTP/1.1: an HTTP/1.0 status line would end the client's connection.
            reply = Compose("HTTP/1.1" + answer.Line.substr(answer.Line.find(' ')), fields,
                            answerBody, close);
        } else {
            reply = Own("502 Bad Gateway", close);
        }
        if (!client.Send(reply) || close)
            return;
    }
}

// LocalSocks5Proxy

LocalSocks5Proxy::LocalSocks5Proxy(std::string User, std::string Password)
    : LocalProxy(std::move(User), std::move(Password)) {
    Start();
}

LocalSocks5Proxy::~LocalSocks5Proxy() {
    // Serve must not run on a half-destroyed object.
    Stop();
}

std::string LocalSocks5Proxy::Url() const {
    return "socks5://127.0.0.1:" + std::to_string(Port());
}

void LocalSocks5Proxy::Serve(int Client) {
    TConn client(Client, StopFlag());
    // The greeting: version 5 and the authentication methods the client offers.
    std::string greeting, methods;
    if (!client.Take(2, greeting) || greeting[0] != '\x05' ||
        !client.Take(static_cast<unsigned char>(greeting[1]), methods))
        return;
    // Username and password (method 2) when required, or when that is all the client offers.
    const char method = AuthRequired() || methods.find('\0') == std::string::npos ? '\x02' : '\0';
    if (methods.find(method) == std::string::npos) {
        client.Send("\x05\xFF");
        return;
    }
    if (!client.Send(std::string{'\x05', method}))
        return;
    if (method == '\x02') {
        // Version 1, then the user and the password, each after its length.
        std::string version, size, user, password;
        if (!client.Take(2, version) ||
            !client.Take(static_cast<unsigned char>(version[1]), user) || !client.Take(1, size) ||
            !client.Take(static_cast<unsigned char>(size[0]), password))
            return;
        const bool allowed = CheckAuth(user, password) || !AuthRequired();
        if (!client.Send(std::string{'\x01', allowed ? '\0' : '\x01'}) || !allowed)
            return;
    }

    // The request: version, command, reserved, address type, address, port.
    std::string request, address, length, port;
    if (!client.Take(4, request))
        return;
    std::string host;
    if (request[3] == '\x01') {
        char text[INET_ADDRSTRLEN] = {};
        if (!client.Take(4, address) || !::inet_ntop(AF_INET, address.data(), text, sizeof text))
            return;
        host = text;
    } else if (request[3] == '\x03') {
        if (!client.Take(1, length) || !client.Take(static_cast<unsigned char>(length[0]), host))
            return;
    } else {
        client.Send(Socks5Reply('\x08')); // address type not supported
        return;
    }
    if (!client.Take(2, port))
        return;
    if (request[1] != '\x01') {
        client.Send(Socks5Reply('\x07')); // command not supported
        return;
    }
    const int number =
        static_cast<unsigned char>(port[0]) * 256 + static_cast<unsigned char>(port[1]);
    Record(host + ":" + std::to_string(number));
    const TSocket socket = Connect(host, number, StopFlag());
    if (socket.Fd() < 0) {
        client.Send(Socks5Reply('\x05')); // connection refused
        return;
    }
    TConn target(socket.Fd(), StopFlag());
    if (client.Send(Socks5Reply('\0')))
        Relay(client, target);
}

} // namespace vesk::test
