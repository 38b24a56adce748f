/*
 * Matches by exact prefix, so the head must start with the brace and the method key, with no
 * whitespace between them.
 */
#include "platform/engine/unread_events.hpp"

namespace engine {

bool unread_event(std::string_view head) {
    for (const std::string_view method :
         {R"({"method":"Runtime.consoleAPICalled")", R"({"method":"Runtime.exceptionThrown")"}) {
        if (head.starts_with(method)) {
            return true;
        }
    }
    return false;
}

}  // namespace engine
