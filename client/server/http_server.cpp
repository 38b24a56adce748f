#include "client/server/http_server.hpp"

#include <pthread.h>
#include <signal.h>

#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace tovik::server {

namespace {

// After running out of descriptors or memory, accepting again at once would spin.
constexpr auto accept_error_pause = std::chrono::milliseconds(100);

bool is_resource_error(const std::error_code& error) {
    if (error.category() != asio::error::get_system_category()) {
        return false;
    }
    const int value = error.value();
    return value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM;
}

}  // namespace

http_server_t::http_server_t(server_config_t config) : config_(std::move(config)) {
    if (config_.io_threads == 0) {
        throw std::invalid_argument("io_service_pool size is 0");
    }
    for (unsigned i = 0; i < config_.io_threads; ++i) {
        contexts_.push_back(std::make_unique<asio::io_context>(1));
        workers_.push_back(std::make_unique<worker_t>(worker_t{config_, {}}));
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
        listener->acceptor.open(endpoint.protocol());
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
    const std::size_t index = next_index();
    listener.acceptor.async_accept(
        *contexts_[index],
        [this, &listener, index](const std::error_code& error, asio::ip::tcp::socket socket) {
            if (error == asio::error::operation_aborted) {
                return;
            }
            if (error) {
                if (config_.on_error) {
                    config_.on_error("server::handle_accept: " + error.message());
                }
                if (is_resource_error(error)) {
                    listener.pause.expires_after(accept_error_pause);
                    listener.pause.async_wait([this, &listener](const std::error_code& waited) {
                        if (!waited) {
                            accept(listener);
                        }
                    });
                    return;
                }
            } else {
                // The connection starts on its own context's thread, where all its work runs.
                auto connection =
                    std::make_shared<connection_t>(std::move(socket), *workers_[index]);
                asio::post(*contexts_[index], [connection] { connection->start(); });
            }
            accept(listener);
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
