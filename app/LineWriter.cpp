/*
 * Queues lines for a stream and writes them from one background thread, so the callers of Post
 * wait only for a mutex. Post adds to m_Queue under m_Mutex; Loop takes lines off and calls Write
 * with the mutex released. A pipe made by Start lets Stop break into a blocked poll. Stop ends and
 * joins the thread, and Start calls it first, so a writer can be started again.
 */
#include "app/LineWriter.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

bool CLineWriter::Start(int fd, std::string* pWhy) {
    Stop();
    if (pipe2(m_iWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        *pWhy = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    m_iFd = fd;
    m_Queue.clear();
    m_Bytes = 0;
    m_lDropped = 0;
    m_bStopping = m_bBroken = m_bFinished = false;
    m_Thread = std::thread([this] { Loop(); });
    return true;
}

void CLineWriter::Stop() {
    if (m_Thread.joinable()) {
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_bStopping = true;
            m_Ready.notify_all();
            m_Drained.wait_for(lock, std::chrono::seconds(1), [this] { return m_bFinished; });
        }
        // A stream that took nothing for a second is given up: the write waiting on it is abandoned.
        const char byte = 1;
        // The byte makes the second descriptor in Write's poll readable; without it join could
        // wait for ever on a stalled reader.
        if (write(m_iWake[1], &byte, 1) < 0) {
        }
        m_Thread.join();
    }
    for (int& fd : m_iWake) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

bool CLineWriter::Post(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Only waiting lines count, not the one being written. With 65,530 bytes queued a line of 6
    // still fits and one of 7 is dropped.
    if (m_bBroken || m_bStopping || m_Bytes + line.size() > kMaxQueuedBytes) {
        ++m_lDropped;
        return false;
    }
    m_Queue.push_back(line);
    m_Bytes += line.size();
    m_Ready.notify_one();
    return true;
}

long CLineWriter::Dropped() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_lDropped;
}

bool CLineWriter::Write(const std::string& line) {
    for (size_t at = 0; at < line.size();) {
        pollfd fds[2] = {{m_iFd, POLLOUT, 0}, {m_iWake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents) return false;
        if (fds[0].revents & (POLLERR | POLLNVAL)) return false;
        // A stream that polls writable takes PIPE_BUF bytes without blocking.
        const ssize_t n = write(m_iFd, line.data() + at, std::min<size_t>(line.size() - at, PIPE_BUF));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

void CLineWriter::Loop() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        m_Ready.wait(lock, [this] { return !m_Queue.empty() || m_bStopping; });
        // An empty queue here means m_bStopping is set; lines still waiting at Stop are written
        // first.
        if (m_Queue.empty()) break;
        const std::string line = std::move(m_Queue.front());
        m_Queue.pop_front();
        m_Bytes -= line.size();
        lock.unlock();
        const bool written = Write(line);
        lock.lock();
        if (!written) {
            // The failed line plus those behind it: three waiting make four dropped.
            m_lDropped += 1 + static_cast<long>(m_Queue.size());
            m_Queue.clear();
            m_Bytes = 0;
            m_bBroken = true;
            break;
        }
    }
    m_bFinished = true;
    m_Drained.notify_all();
}
