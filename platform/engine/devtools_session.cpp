/*
 * Builds the parameter objects sent while a session is being set up.
 */
#include "platform/engine/devtools_session.hpp"

namespace engine {

Json::Value auto_attach_params() {
    Json::Value params;
    params["autoAttach"] = true;
    params["waitForDebuggerOnStart"] = true;
    params["flatten"] = true;
    return params;
}

Json::Value device_metrics(int width, int height) {
    Json::Value params;
    params["width"] = width;
    params["height"] = height;
    // In the protocol a scale factor of 0 turns the scale override off.
    params["deviceScaleFactor"] = 0;
    params["mobile"] = false;
    return params;
}

}  // namespace engine
