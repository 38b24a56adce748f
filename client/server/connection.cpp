/*
 * Serves files over HTTP/1.1 on one accepted connection, driven by asio handlers that each hold a
 * shared_ptr to it. read fills buffer_ between begin_ and end_, and process finds and parses one
 * request head. answer maps the target under the document root and answer_file gets a cache entry.
 * send then writes the head with any in-memory body, and send_from_disk streams larger files with
 * sendfile. finish_answer loops to process for the next kept-alive request or lingers until the
 * peer closes. One timer enforces both the idle and head deadlines.
 */
#include "client/server/connection.hpp"

#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "client/server/http_date.hpp"
#include "client/server/target_path.hpp"

namespace tovik::server {

namespace {

// Bytes handed to one sendfile call; the socket's buffer takes less anyway.
constexpr std::size_t sendfile_chunk = 1024 * 1024;

constexpr std::string_view server_line = "Server: skivora\r\n";

// The Date line, rebuilt once a second per thread.
std::string_view date_line() {
    thread_local std::time_t cached = 0;
    thread_local std::string line;
    const std::time_t now = std::time(nullptr);
    // Within the same second as the thread's last call, the cached line is returned without
    // formatting.
    if (now != cached) {
        cached = now;
        line = "Date: " + format_http_date(now) + "\r\n";
    }
    return line;
}

struct stock_reply_t {
    std::string status_line;
    std::string head;
    std::string body;
};

// For 404 the title is "404 Not Found", used in the status line and the HTML body. The head holds
// Content-Type, the body's Content-Length and extra_head; answer_stock adds the blank line that
// ends it.
stock_reply_t make_stock(int status, std::string_view reason, std::string_view extra_head = {}) {
    const std::string title = std::to_string(status) + " " + std::string(reason);
    stock_reply_t reply;
    reply.status_line = "HTTP/1.1 " + title + "\r\n";
    reply.body =
        "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>";
    reply.head = "Content-Type: text/html\r\nContent-Length: " + std::to_string(reply.body.size()) +
                 "\r\n" + std::string(extra_head);
    return reply;
}

// Each reply is built on the first call and kept for the program's life, so answer_stock can hold
// a pointer to its body across the asynchronous write. Any status without its own case, 404
// included, gets the 404 reply.
const stock_reply_t& stock(int status) {
    static const stock_reply_t bad_request = make_stock(400, "Bad Request");
    static const stock_reply_t not_found = make_stock(404, "Not Found");
    static const stock_reply_t not_allowed =
        make_stock(405, "Method Not Allowed", "Allow: GET, HEAD\r\n");
    static const stock_reply_t not_implemented = make_stock(501, "Not Implemented");
    static const stock_reply_t head_too_large = make_stock(431, "Request Header Fields Too Large");
    switch (status) {
        case 400:
            return bad_request;
        case 405:
            return not_allowed;
        case 431:
            return head_too_large;
        case 501:
            return not_implemented;
        default:
            return not_found;
    }
}

}  // namespace

// The timer uses the socket's executor, so its handlers and the socket's handlers run on the same
// executor.
connection_t::connection_t(asio::ip::tcp::socket socket, worker_t& worker, std::string peer)
    : socket_(std::move(socket)),
      worker_(worker),
      peer_(std::move(peer)),
      idle_timer_(socket_.get_executor()),
      buffer_(initial_buffer_bytes) {}

connection_t::~connection_t() {
    // Runs once the last handler holding shared_from_this lets go. It returns the buffer's current
    // size to the worker's byte budget and frees the peer's slot.
    worker_.limits.give_bytes(buffer_.size());
    worker_.limits.release(peer_);
}

void connection_t::start() {
    std::error_code ignored;
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    // The socket must be non-blocking so that sendfile in send_from_disk returns EAGAIN instead of
    // blocking the thread.
    socket_.native_non_blocking(true, ignored);
    touch();
    // The first head's time limit counts from the moment the connection starts.
    head_started_ = last_activity_;
    watch_idle();
    read();
}

std::chrono::steady_clock::time_point connection_t::deadline() const {
    // With idle_timeout 30 s and head_timeout 10 s, a head begun at t=0 whose last byte came at
    // t=8 must end by t=10, not t=38.
    const auto idle_end = last_activity_ + worker_.config.idle_timeout;
    // Bytes trickling in keep a connection active, but do not give its head more time.
    return awaiting_head_ ? std::min(idle_end, head_started_ + worker_.config.head_timeout)
                          : idle_end;
}

void connection_t::watch_idle() {
    // The timer is armed for the deadline as it stands now. When it fires, the deadline is checked
    // again, because touch may have moved it later.
    idle_timer_.expires_at(deadline());
    idle_timer_.async_wait([self = shared_from_this()](const std::error_code& error) {
        // close cancels the timer, which arrives here as an error and ends the chain.
        if (error || self->closed_) {
            return;
        }
        // Activity moves the deadline without touching the timer on every request.
        if (std::chrono::steady_clock::now() >= self->deadline()) {
            self->close();
            return;
        }
        // Re-arms for the later deadline that activity has set.
        self->watch_idle();
    });
}

// close is idempotent. Closing the socket makes pending reads and writes complete with errors, and
// their handlers call close again, which returns here.
void connection_t::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    std::error_code ignored;
    idle_timer_.cancel();
    socket_.close(ignored);
    file_.reset();
}

void connection_t::read() {
    // The free space is used up. Consumed bytes at the front are reclaimed by moving the rest
    // down; only a buffer with nothing consumed grows.
    if (end_ == buffer_.size()) {
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        } else {
            // Only an unfinished head fills the buffer: bodies are read past as they come.
            const std::size_t limit = worker_.config.max_head_bytes + 1;
            // The limit is one byte past max_head_bytes. With max_head_bytes 8192, a 4096-byte
            // buffer grows to 8192, then to 8193, then stays. A full 8193 bytes is then more than
            // max_head, so process answers 431 instead of waiting.
            const std::size_t grown = std::max(buffer_.size(), std::min(buffer_.size() * 2, limit));
            // When the worker's shared byte budget refuses the growth, the connection closes
            // without a reply.
            if (!worker_.limits.take_bytes(grown - buffer_.size())) {
                close();
                return;
            }
            buffer_.resize(grown);
        }
    }
    socket_.async_read_some(
        asio::buffer(buffer_.data() + end_, buffer_.size() - end_),
        [self = shared_from_this()](const std::error_code& error, std::size_t n) {
            if (error || self->closed_) {
                self->close();
                return;
            }
            self->touch();
            self->end_ += n;
            self->process();
        });
}

void connection_t::process() {
    const std::size_t max_request = worker_.config.max_request_bytes;
    const std::size_t max_head = worker_.config.max_head_bytes;
    if (closed_) {
        return;
    }
    {
        // A body can be longer than what is buffered. With 1000 body bytes and 300 buffered,
        // begin_ moves by 300, 700 stay in skip_body_, and more is read.
        if (skip_body_ > 0) {
            // Bodies are not used by a file server; they are read past.
            const auto taken = std::min<std::uint64_t>(skip_body_, end_ - begin_);
            begin_ += static_cast<std::size_t>(taken);
            skip_body_ -= taken;
            if (skip_body_ > 0) {
                read();
                return;
            }
        }
        if (begin_ == end_) {
            // An empty buffer resets its offsets, so the next read starts at the front and never
            // needs a memmove.
            begin_ = end_ = scanned_ = 0;
            read();
            return;
        }
        const std::string_view data(buffer_.data() + begin_, end_ - begin_);
        // scanned_ is how far the last attempt searched. Backing up 3 bytes catches a head end
        // split across reads: with scanned_ at 100, the search starts at 97.
        const std::size_t from = scanned_ > 3 ? scanned_ - 3 : 0;
        request_t request;
        // Both CRLF and bare LF line endings end a head; parse_request runs only once an end is
        // seen.
        const bool head_ended = data.find("\n\r\n", from) != std::string_view::npos ||
                                data.find("\n\n", from) != std::string_view::npos;
        const parse_result_t result =
            head_ended ? parse_request(data, request) : parse_result_t::incomplete;
        // Waits for more bytes only while the unfinished data could still be a legal head.
        if (result == parse_result_t::incomplete && data.size() <= max_head) {
            scanned_ = data.size();
            read();
            return;
        }
        scanned_ = 0;
        // From here the deadline is the idle one alone.
        awaiting_head_ = false;
        if (result == parse_result_t::incomplete || request.head_size > max_head) {
            // On an error reply the whole buffer is dropped and head_only_ is cleared, so the
            // stock body is sent. keep_alive false makes finish_answer linger and close.
            begin_ = end_;
            head_only_ = false;
            answer_stock(431, false);
            return;
        }
        if (result == parse_result_t::bad) {
            begin_ = end_;
            head_only_ = false;
            answer_stock(400, false);
            return;
        }
        const std::uint64_t body = request.content_length.value_or(0);
        // The separate body check keeps head_size + body from wrapping around when Content-Length
        // is near the 64-bit limit. An oversized request is reported to on_error and closed with
        // no reply.
        if (body > max_request || request.head_size + body > max_request) {
            worker_.config.on_error("request size too large...");
            close();
            return;
        }
        if (request.chunked_or_other_coding) {
            begin_ = end_;
            head_only_ = false;
            answer_stock(501, false);
            return;
        }
        // The next process call, reached through finish_answer, reads past these body bytes.
        skip_body_ = body;
        // The request's texts point into the buffer: answer before consuming it.
        answer(request);
        begin_ += request.head_size;
        return;
    }
}

void connection_t::answer(const request_t& request) {
    const bool keep_alive = request.keep_alive();
    // head_only_ is set for each request, so stock replies to HEAD also leave out their bodies.
    head_only_ = request.method == "HEAD";
    if (request.method != "GET" && !head_only_) {
        answer_stock(405, keep_alive);
        return;
    }
    switch (resolve_target(request.target, relative_)) {
        case target_status_t::bad_request:
            answer_stock(400, keep_alive);
            return;
        case target_status_t::not_found:
            answer_stock(404, keep_alive);
            return;
        case target_status_t::ok:
            break;
    }
    path_.assign(worker_.config.document_root);
    if (path_.empty() || path_.back() != '/') {
        path_.push_back('/');
    }
    // A root of "/srv/www" and a relative_ of "a/b.txt" give "/srv/www/a/b.txt".
    path_.append(relative_);
    answer_file(request, path_);
}

void connection_t::answer_file(const request_t& request, const std::string& path) {
    const bool keep_alive = request.keep_alive();
    struct stat status {};
    // Directories and other files that are not regular get 404, like a failed stat.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        answer_stock(404, keep_alive);
        return;
    }
    // Files over memory_file_limit skip the lookup by path and are always opened.
    const bool from_disk =
        static_cast<std::uint64_t>(status.st_size) > file_cache_t::memory_file_limit;
    // A kept entry was checked when it was made, and describes the same file still.
    entry_ = from_disk ? nullptr : worker_.cache.find(path, status);
    if (!entry_) {
        // The reply describes the file that is sent, whatever the path names meanwhile.
        file_ = worker_.folder.open(relative_);
        // The file is opened through worker_.folder by its relative path. fstat on that descriptor
        // then replaces the path's status.
        if (!file_ || ::fstat(file_.get(), &status) != 0) {
            answer_stock(404, keep_alive);
            return;
        }
        // Looked up again with the fresh status, and added when missing; a null entry is answered
        // with 404.
        entry_ = worker_.cache.find(path, status);
        if (!entry_) {
            entry_ = worker_.cache.add(path, file_.get(), status);
        }
        if (!entry_) {
            answer_stock(404, keep_alive);
            return;
        }
        // An in-memory entry needs no descriptor. A disk entry keeps file_ open for sendfile.
        if (entry_->in_memory) {
            file_.reset();
        }
    }
    if (!request.if_modified_since.empty()) {
        const auto since = parse_http_date(request.if_modified_since);
        // Sends 304 when the file is not newer than the client's date. A date that does not parse
        // is ignored, and the reply is a full 200.
        if (since && entry_->modified <= *since) {
            start_head("HTTP/1.1 304 Not Modified\r\n", keep_alive);
            // The 304 head carries only the Last-Modified line and no body.
            head_.append(entry_->last_modified_line).append("\r\n");
            send(false);
            return;
        }
    }
    start_head("HTTP/1.1 200 OK\r\n", keep_alive);
    head_.append(entry_->head).append("\r\n");
    send(!head_only_);
}

void connection_t::answer_stock(int status, bool keep_alive) {
    const stock_reply_t& reply = stock(status);
    start_head(reply.status_line, keep_alive);
    head_.append(reply.head).append("\r\n");
    // The pointer refers to a static reply, so it stays valid through the asynchronous write.
    stock_body_ = &reply.body;
    // A HEAD answer describes the body without sending it.
    send(!head_only_);
}

void connection_t::start_head(std::string_view status_line, bool keep_alive) {
    keep_alive_ = keep_alive;
    // head_ is rebuilt for each answer. The caller appends the remaining head lines and the blank
    // line.
    head_.assign(status_line).append(server_line).append(date_line());
    if (!keep_alive) {
        head_.append("Connection: close\r\n");
    }
}

void connection_t::send(bool with_body) {
    // The head and any in-memory body go out in one gathered write. The second buffer stays empty
    // when there is no body or the body comes from disk.
    std::array<asio::const_buffer, 2> buffers = {asio::buffer(head_), asio::const_buffer()};
    const bool from_disk = with_body && entry_ && !entry_->in_memory;
    if (with_body && stock_body_ != nullptr) {
        buffers[1] = asio::buffer(*stock_body_);
    } else if (with_body && entry_ && entry_->in_memory) {
        buffers[1] = asio::buffer(entry_->body);
    }
    asio::async_write(
        socket_, buffers,
        [self = shared_from_this(), from_disk](const std::error_code& error, std::size_t) {
            if (error || self->closed_) {
                self->close();
                return;
            }
            self->touch();
            if (from_disk) {
                // A disk body is streamed from offset 0 only after the whole head has been
                // written.
                self->file_offset_ = 0;
                self->send_from_disk();
                return;
            }
            self->finish_answer();
        });
}

void connection_t::send_from_disk() {
    while (file_offset_ < entry_->size) {
        off_t offset = static_cast<off_t>(file_offset_);
        const std::size_t count = static_cast<std::size_t>(
            std::min<std::uint64_t>(entry_->size - file_offset_, sendfile_chunk));
        // sendfile advances offset itself, and file_offset_ is copied back from it.
        const ssize_t sent = ::sendfile(socket_.native_handle(), file_.get(), &offset, count);
        if (sent > 0) {
            file_offset_ = static_cast<std::uint64_t>(offset);
            touch();
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // When the socket's buffer is full, streaming waits until the socket is writable and
            // resumes from file_offset_.
            socket_.async_wait(asio::ip::tcp::socket::wait_write,
                               [self = shared_from_this()](const std::error_code& error) {
                                   if (error || self->closed_) {
                                       self->close();
                                       return;
                                   }
                                   self->send_from_disk();
                               });
            return;
        }
        // A failed send, or a file that shrank: the promised length cannot be kept.
        close();
        return;
    }
    finish_answer();
}

void connection_t::finish_answer() {
    // Clears this answer's state so that the next answer starts fresh.
    entry_.reset();
    stock_body_ = nullptr;
    // Opened for an answer that did not need it (HEAD, 304, a failed lookup).
    file_.reset();
    if (!keep_alive_) {
        linger();
        return;
    }
    // The next request's head must now arrive within head_timeout.
    awaiting_head_ = true;
    head_started_ = std::chrono::steady_clock::now();
    if (worker_.config.head_timeout < worker_.config.idle_timeout) {
        watch_idle();  // the head's deadline comes before the one the timer waits for
    }
    // Bytes already buffered, such as a pipelined request or body to skip, are handled before
    // anything more is read.
    process();
}

void connection_t::linger() {
    // Closing with unread input would reset the connection and could destroy the answer
    // before the peer reads it; end the sending side and drain until the peer closes.
    std::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    // Input that arrives while lingering overwrites the buffer from its start and is discarded.
    begin_ = end_ = 0;
    socket_.async_read_some(asio::buffer(buffer_),
                            [self = shared_from_this()](const std::error_code& error, std::size_t) {
                                if (error || self->closed_) {
                                    self->close();
                                    return;
                                }
                                // The drain continues until the peer closes, which arrives as an
                                // error, or until the timer closes the connection.
                                self->linger();
                            });
}

}  // namespace tovik::server
