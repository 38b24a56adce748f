#include "client/server/http_server.hpp"

#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "foundation/unique_fd.hpp"

namespace tovik::server {

namespace {

// How long the listener rests after accepting failed for lack of descriptors or memory.
constexpr auto accept_error_pause = std::chrono::milliseconds(100);

bool is_resource_error(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// The peer's address bytes: connections are counted per address, whatever the port.
std::string peer_address(const sockaddr_storage& peer) {
    if (peer.ss_family == AF_INET6) {
        const auto& address = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        return {reinterpret_cast<const char*>(&address), sizeof address};
    }
    const auto& address = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
    return {reinterpret_cast<const char*>(&address), sizeof address};
}

}  // namespace

http_server_t::http_server_t(server_config_t config)
    : config_(std::move(config)), folder_(config_.document_root), limits_(config_) {
    if (config_.io_threads == 0) {
        throw std::invalid_argument("io_service_pool size is 0");
    }
    for (unsigned i = 0; i < config_.io_threads; ++i) {
        contexts_.push_back(std::make_unique<asio::io_context>(1));
        workers_.push_back(std::make_unique<worker_t>(worker_t{config_, folder_, limits_, {}}));
    }
}

http_server_t::~http_server_t() {
    // Connections still queued in the contexts go before the workers they point to.
    listeners_.clear();
    contexts_.clear();
}

std::size_t http_server_t::next_index() {
    return next_.fetch_add(1) % contexts_.size();
}

void http_server_t::listen() {
    for (const auto& [address, port] : config_.listeners) {
        asio::io_context& context = *contexts_[next_index()];
        asio::ip::tcp::resolver resolver(context);
        const auto endpoint = resolver.resolve(address, port).begin()->endpoint();
        auto listener = std::make_unique<listener_t>(
            listener_t{asio::ip::tcp::acceptor(context), asio::steady_timer(context)});
        tovik::unique_fd_t fd(
            ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) {
            throw std::system_error(errno, asio::error::get_system_category(), "socket");
        }
        std::error_code error;
        listener->acceptor.assign(endpoint.protocol(), fd.get(), error);
        if (error) {
            throw std::system_error(error, "assign");
        }
        fd.release();  // the acceptor owns it now
        listener->acceptor.native_non_blocking(true);
        listener->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        listener->acceptor.bind(endpoint);
        listener->acceptor.listen(asio::socket_base::max_listen_connections);
        listeners_.push_back(std::move(listener));
    }
    for (auto& listener : listeners_) {
        accept(*listener);
    }
}

void http_server_t::accept(listener_t& listener) {
    listener.acceptor.async_wait(asio::socket_base::wait_read,
                                 [this, &listener](const std::error_code& error) {
                                     if (error == asio::error::operation_aborted) {
                                         return;
                                     }
                                     take_connection(listener);
                                 });
}

void http_server_t::take_connection(listener_t& listener) {
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    // Accepted here rather than by asio, so the socket is close-on-exec from its first moment.
    tovik::unique_fd_t fd(::accept4(listener.acceptor.native_handle(),
                                    reinterpret_cast<sockaddr*>(&peer), &peer_size,
                                    SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
            accept(listener);
            return;
        }
        if (config_.on_error) {
            config_.on_error("server::handle_accept: " +
                             std::error_code(error, asio::error::get_system_category()).message());
        }
        if (is_resource_error(error)) {
            rest(listener);
        } else {
            accept(listener);
        }
        return;
    }
    std::string address = peer_address(peer);
    auto admission = limits_.admit(address);
    // Told apart only now: finding a peer's process reads the kernel's tables.
    if (admission != shared_limits_t::admission_t::admitted && config_.is_own_peer &&
        config_.is_own_peer(fd.get()) && limits_.admit_own()) {
        address = shared_limits_t::own_peer;
        admission = shared_limits_t::admission_t::admitted;
    }
    if (admission != shared_limits_t::admission_t::admitted) {
        // One line for a run of refusals: a flood of connections must not flood the log too.
        if (admission == shared_limits_t::admission_t::first_refused && config_.on_error) {
            config_.on_error("server::handle_accept: too many connections, refusing more");
        }
        accept(listener);
        return;
    }
    if (!limits_.take_bytes(connection_t::initial_buffer_bytes)) {
        limits_.release(address);
        accept(listener);
        return;
    }
    const std::size_t index = next_index();
    asio::ip::tcp::socket socket(*contexts_[index]);
    std::error_code error;
    socket.assign(peer.ss_family == AF_INET6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), fd.get(),
                  error);
    if (error) {
        limits_.give_bytes(connection_t::initial_buffer_bytes);
        limits_.release(address);
    } else {
        fd.release();  // the socket owns it now
        // The connection starts on its own context's thread, where all its work runs.
        auto connection =
            std::make_shared<connection_t>(std::move(socket), *workers_[index], address);
        asio::post(*contexts_[index], [connection] { connection->start(); });
    }
    accept(listener);
}

void http_server_t::rest(listener_t& listener) {
    // After running out of descriptors or memory, accepting again at once would spin.
    listener.pause.expires_after(accept_error_pause);
    listener.pause.async_wait([this, &listener](const std::error_code& waited) {
        if (!waited) {
            accept(listener);
        }
    });
}

void http_server_t::run() {
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    for (auto& context : contexts_) {
        guards.push_back(asio::make_work_guard(*context));
    }
    std::vector<std::thread> threads;
    for (auto& context : contexts_) {
        threads.emplace_back([&context] {
            // A peer that goes away during sendfile would end the process with SIGPIPE; on
            // these threads the call fails with EPIPE instead.
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
            context->run();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

void http_server_t::stop() {
    for (auto& context : contexts_) {
        context->stop();
    }
}

}  // namespace tovik::server
