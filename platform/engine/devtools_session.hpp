#pragma once
// Parameters every watched session is set up with.
#include <json/json.h>

namespace engine {

// Targets attach paused and flat, so that each gets the binding and the document script
// before it runs a line of script.
Json::Value auto_attach_params();
// The page's size in CSS pixels at scale 1.
Json::Value device_metrics(int width, int height);

}  // namespace engine
