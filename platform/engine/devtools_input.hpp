#pragma once
// Our key and mouse events as the parameters of the protocol's Input domain.
#include <json/json.h>

#include "platform/engine/engine.hpp"

namespace engine {

Json::Value key_event_params(const key_event_t& key);
Json::Value mouse_event_params(const mouse_event_t& mouse);

}  // namespace engine
