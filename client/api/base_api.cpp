#include "client/api/base_api.hpp"

#include <algorithm>
#include <cstdint>
#include <thread>

#include "client/api/base_api_impl.hpp"
#include "client/api/result_envelope.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/log_format.hpp"

namespace tovik {
namespace {

std::uint16_t pool_size() {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<std::uint16_t>(std::min(2u * threads, 0xFFFFu));
}

}  // namespace

base_api_t::impl::impl(logger::log_fn_t app_log_fn, push_fn_t push_fn,
                       task::scheduler_t& task_scheduler, deliver_fn_t deliver_fn)
    : app_log(std::move(app_log_fn)),
      push(std::move(push_fn)),
      deliver(std::move(deliver_fn)),
      scheduler(task_scheduler),
      web_channel(std::make_shared<logger::logger_t>()),
      web_file(web_channel, scheduler),
      web_log(logger::make_log_fn(web_channel)),
      store(path_in_exe_dir(L"config/local_data.dat"), app_log),
      traffic(make_traffic_monitor(app_log, scheduler)),
      pool(pool_size()),
      channel(make_channel()) {
    web_file.start("web");
}

base_api_t::impl::~impl() {
    stop();
}

void base_api_t::impl::deliver_event(const std::string& wnd_id, const Json::Value& event) {
    push_queue.push([this, wnd_id, event] {
        if (deliver) {
            deliver(wnd_id, make_envelope(0, "", event, false));
        }
    });
}

void base_api_t::impl::stop() {
    channel.stop();
    if (traffic) {
        traffic->stop();
    }
    ping_queue.stop();
    player_queue.stop();
    push_queue.stop();
}

base_api_t::base_api_t(logger::log_fn_t app_log, push_fn_t push, task::scheduler_t& scheduler,
                       deliver_fn_t deliver)
    : impl_(std::make_unique<impl>(std::move(app_log), std::move(push), scheduler,
                                   std::move(deliver))) {}

base_api_t::~base_api_t() = default;

void base_api_t::start_services() {
    impl_->store.load();
    impl_->channel.start();
    impl_->traffic->start();
}

void base_api_t::start_queues() {
    impl_->ping_queue.start();
    impl_->player_queue.start();
    impl_->push_queue.start();
}

void base_api_t::stop() {
    impl_->stop();
}

void base_api_t::set_exe_name(const std::string& name) {
    impl_->exe_name = name;
    log_format(impl_->web_log, logger::level_t::debug, "[%s](%s)", name, "");
}

}  // namespace tovik
