// A TCP proxy that stands for a network with a round trip of 2 x DELAY, as
// bench/latency_proxy.py does, for many devices at once at little cost:
//   latency_proxy LISTEN_PORT[,LISTEN_PORT...] TARGET_HOST TARGET_PORT
//                 [--delay-ms 5] [--silent PORT[,PORT...]]
// Every chunk read on a connection is written to the other side DELAY after
// its own arrival, in each direction, in the order it came; a half close
// travels the same way, behind the data before it. Each listening port
// stands for a device of its own, all in front of one target (IPv4). A
// silent port stands for a device that hangs: it accepts connections, reads
// what comes and never answers. One thread, one epoll loop, deadlines to the
// nanosecond through a timerfd. Prints "ready" once it listens on every port.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <queue>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kReadSize = 64 * 1024;
// A direction holding this much stops reading from its source until its
// sink takes more: the flow control a network would apply.
constexpr size_t kMaxQueued = 1024 * 1024;

int64_t now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Chunk {
    int64_t due = 0;
    std::string data; // empty: the end of the direction
    size_t sent = 0;
};

// One direction of a proxied connection.
struct Half {
    int from = -1, to = -1;
    std::deque<Chunk> queue;
    size_t queued = 0;
    bool readEnded = false;  // the source said its last
    bool writeEnded = false; // the sink was told so
    bool blocked = false;    // the sink's buffer is full
};

// What an epoll event stands for: its kind in the low bits, above them the
// proxied connection's id (client and server side), the listener's index or
// the silent connection's descriptor. Ids are looked up, never pointers, so
// an event for a connection closed earlier in the same batch is dropped.
enum Kind : uint64_t { Timer, Listener, Silent, Swallow, Client, Server };
constexpr uint64_t tag(Kind kind, uint64_t id) { return id << 3 | kind; }

struct Pipe {
    uint64_t id = 0;
    Half up, down; // client -> server, server -> client
    bool connected = false;
    bool clientGone = false, serverGone = false; // out of the epoll set
};

class Proxy {
public:
    Proxy(sockaddr_in target, int64_t delay) : m_target(target), m_delay(delay) {}
    bool listen(int port, bool silent);
    bool start();
    void run();

private:
    void handle(uint64_t tag, uint32_t events);
    void accept(size_t listener);
    void swallow(int fd);
    void hangUp(uint64_t id, bool client);
    void readInto(uint64_t id, Half &h);
    void flush(uint64_t id, Half &h);
    void watch(Pipe &p);
    void close(uint64_t id);
    void armTimer();
    void expired();

    sockaddr_in m_target;
    int64_t m_delay;
    int m_epoll = -1;
    int m_timer = -1;
    int64_t m_armedFor = -1;
    std::vector<std::pair<int, bool>> m_listeners; // descriptor, silent
    std::map<uint64_t, std::unique_ptr<Pipe>> m_pipes;
    uint64_t m_nextId = 1;
    // Deadlines of queued chunks: (due, pipe id, direction 0 up / 1 down).
    using Deadline = std::tuple<int64_t, uint64_t, int>;
    std::priority_queue<Deadline, std::vector<Deadline>, std::greater<>> m_deadlines;
};

bool Proxy::listen(int port, bool silent)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0) {
        std::fprintf(stderr, "cannot listen on %d: %s\n", port, std::strerror(errno));
        return false;
    }
    m_listeners.emplace_back(fd, silent);
    return true;
}

bool Proxy::start()
{
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_epoll < 0 || m_timer < 0)
        return false;
    epoll_event ev{EPOLLIN, {.u64 = tag(Timer, 0)}};
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_timer, &ev);
    for (size_t i = 0; i < m_listeners.size(); ++i) {
        ev = {EPOLLIN, {.u64 = tag(m_listeners[i].second ? Silent : Listener, i)}};
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listeners[i].first, &ev);
    }
    return true;
}

void Proxy::run()
{
    epoll_event events[256];
    for (;;) {
        const int n = epoll_wait(m_epoll, events, 256, -1);
        for (int i = 0; i < n; ++i)
            handle(events[i].data.u64, events[i].events);
        expired();
        armTimer();
    }
}

void Proxy::handle(uint64_t tagged, uint32_t events)
{
    const uint64_t id = tagged >> 3;
    switch (Kind(tagged & 7)) {
    case Timer: {
        uint64_t ticks;
        while (read(m_timer, &ticks, sizeof ticks) > 0) {}
        m_armedFor = -1;
        return;
    }
    case Listener:
    case Silent: return accept(size_t(id));
    case Swallow: return swallow(int(id));
    case Client:
    case Server: break;
    }
    const auto found = m_pipes.find(id);
    if (found == m_pipes.end())
        return;
    Pipe &p = *found->second;
    const bool client = Kind(tagged & 7) == Client;
    if (!client && !p.connected && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(p.up.to, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0)
            return close(id);
        p.connected = true;
    }
    Half &in = client ? p.up : p.down;  // read from this side
    Half &out = client ? p.down : p.up; // written to this side
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR))
        readInto(id, in);
    if (events & EPOLLOUT) {
        out.blocked = false;
        flush(id, out);
    }
    if (m_pipes.count(id) && (events & (EPOLLHUP | EPOLLERR)))
        hangUp(id, client);
    if (const auto still = m_pipes.find(id); still != m_pipes.end())
        watch(*still->second);
}

void Proxy::hangUp(uint64_t id, bool client)
{
    // Both ways of this side are shut. When this proxy shut the way to it,
    // all is said there and the side leaves the epoll set (which would
    // report the hang-up again and again until the other way's end is due);
    // otherwise the peer reset it, and nothing more can reach it.
    Pipe &p = *m_pipes[id];
    const Half &out = client ? p.down : p.up;
    if (!out.writeEnded)
        return close(id);
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, out.to, nullptr);
    (client ? p.clientGone : p.serverGone) = true;
}

void Proxy::swallow(int fd)
{
    char sink[kReadSize];
    ssize_t got;
    while ((got = read(fd, sink, sizeof sink)) > 0) {}
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
        ::close(fd);
}

void Proxy::accept(size_t listener)
{
    const auto [fd0, silent] = m_listeners[listener];
    for (;;) {
        const int fd = accept4(fd0, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (silent) {
            epoll_event ev{EPOLLIN, {.u64 = tag(Swallow, uint64_t(fd))}};
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
            continue;
        }
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const int started =
            connect(server, reinterpret_cast<const sockaddr *>(&m_target), sizeof m_target);
        if (started != 0 && errno != EINPROGRESS) {
            ::close(server);
            ::close(fd);
            continue;
        }
        const uint64_t id = m_nextId++;
        auto &p = m_pipes[id];
        p = std::make_unique<Pipe>();
        p->id = id;
        p->connected = started == 0;
        p->up.from = p->down.to = fd;
        p->up.to = p->down.from = server;
        epoll_event ev{0, {.u64 = tag(Client, id)}};
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
        ev = {0, {.u64 = tag(Server, id)}};
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, server, &ev);
        watch(*p);
    }
}

void Proxy::readInto(uint64_t id, Half &h)
{
    const int direction = &h == &m_pipes[id]->up ? 0 : 1;
    while (!h.readEnded && h.queued < kMaxQueued) {
        Chunk c;
        c.data.resize(kReadSize);
        const ssize_t got = read(h.from, c.data.data(), c.data.size());
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // An error ends the direction as a close would.
        c.data.resize(got > 0 ? size_t(got) : 0);
        h.readEnded = got <= 0;
        c.due = now() + m_delay;
        h.queued += c.data.size();
        h.queue.push_back(std::move(c));
        m_deadlines.emplace(h.queue.back().due, id, direction);
    }
}

void Proxy::flush(uint64_t id, Half &h)
{
    Pipe &p = *m_pipes[id];
    if (!p.connected || h.blocked)
        return;
    const int64_t t = now();
    while (!h.queue.empty() && h.queue.front().due <= t) {
        Chunk &c = h.queue.front();
        if (c.data.empty()) {
            shutdown(h.to, SHUT_WR);
            h.writeEnded = true;
            h.queue.pop_front();
            continue;
        }
        const ssize_t put =
            send(h.to, c.data.data() + c.sent, c.data.size() - c.sent, MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                h.blocked = true;
                return;
            }
            return close(id);
        }
        c.sent += size_t(put);
        h.queued -= size_t(put);
        if (c.sent < c.data.size()) {
            h.blocked = true;
            return;
        }
        h.queue.pop_front();
    }
    if (p.up.writeEnded && p.down.writeEnded)
        close(id);
}

void Proxy::watch(Pipe &p)
{
    // Reads while its direction has room; waits for room to write where a
    // direction is blocked, and for the connection to the target.
    const auto interest = [](const Half &in, const Half &out) {
        uint32_t events = 0;
        if (!in.readEnded && in.queued < kMaxQueued)
            events |= EPOLLIN;
        if (out.blocked)
            events |= EPOLLOUT;
        return events;
    };
    const uint64_t id = p.id;
    epoll_event ev{interest(p.up, p.down), {.u64 = tag(Client, id)}};
    if (!p.clientGone)
        epoll_ctl(m_epoll, EPOLL_CTL_MOD, p.up.from, &ev);
    ev = {interest(p.down, p.up) | (p.connected ? 0u : uint32_t(EPOLLOUT)),
          {.u64 = tag(Server, id)}};
    if (!p.serverGone)
        epoll_ctl(m_epoll, EPOLL_CTL_MOD, p.up.to, &ev);
}

void Proxy::close(uint64_t id)
{
    const auto found = m_pipes.find(id);
    if (found == m_pipes.end())
        return;
    ::close(found->second->up.from);
    ::close(found->second->up.to);
    m_pipes.erase(found);
}

void Proxy::expired()
{
    const int64_t t = now();
    while (!m_deadlines.empty() && std::get<0>(m_deadlines.top()) <= t) {
        const auto [due, id, direction] = m_deadlines.top();
        m_deadlines.pop();
        const auto found = m_pipes.find(id);
        if (found == m_pipes.end())
            continue;
        Pipe &p = *found->second;
        flush(id, direction == 0 ? p.up : p.down);
        if (const auto still = m_pipes.find(id); still != m_pipes.end())
            watch(*still->second);
    }
}

void Proxy::armTimer()
{
    if (m_deadlines.empty())
        return;
    const int64_t due = std::get<0>(m_deadlines.top());
    if (due == m_armedFor)
        return;
    m_armedFor = due;
    itimerspec spec{};
    spec.it_value.tv_sec = due / 1000000000;
    spec.it_value.tv_nsec = due % 1000000000;
    timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &spec, nullptr);
}

std::vector<int> ports(const char *text)
{
    std::vector<int> list;
    for (const char *p = text; *p;) {
        char *end = nullptr;
        const long port = std::strtol(p, &end, 10);
        if (end == p || port < 1 || port > 65535)
            return {};
        list.push_back(int(port));
        p = *end == ',' ? end + 1 : end;
        if (*end && *end != ',')
            return {};
    }
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> listen, silent;
    std::vector<const char *> plain;
    double delayMs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--delay-ms" && i + 1 < argc)
            delayMs = std::atof(argv[++i]);
        else if (arg == "--silent" && i + 1 < argc)
            silent = ports(argv[++i]);
        else
            plain.push_back(argv[i]);
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    if (plain.size() != 3 || (listen = ports(plain[0])).empty()
        || inet_pton(AF_INET, plain[1], &target.sin_addr) != 1 || ports(plain[2]).size() != 1) {
        std::fprintf(stderr, "usage: latency_proxy LISTEN_PORT[,...] TARGET_HOST TARGET_PORT "
                             "[--delay-ms 5] [--silent PORT[,...]]\n");
        return 2;
    }
    target.sin_port = htons(uint16_t(ports(plain[2])[0]));
    Proxy proxy(target, int64_t(delayMs * 1e6));
    for (const int port : listen)
        if (!proxy.listen(port, false))
            return 1;
    for (const int port : silent)
        if (!proxy.listen(port, true))
            return 1;
    if (!proxy.start())
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    proxy.run();
}
