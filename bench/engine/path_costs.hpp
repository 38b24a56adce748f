#pragma once
// What the steps of our bridge path cost on this machine, measured in this process, to tell
// where a round trip spends the time it takes beyond the protocol's floor: processor time for
// the steps that compute, wall time for the thread hops.
namespace bench {

struct path_costs_t {
    double parse_message_us = 0;  // reading a binding call off the pipe (the floor does it too)
    double parse_payload_us = 0;  // the bridge's own payload
    double lookups_us = 0;        // the calling frame and its route in the target table
    double dispatch_us = 0;       // the command table, the command and the callback's script
    double thread_hop_us = 0;     // to the engine's UI thread, when it was busy as a call came
    double requeue_us = 0;        // the UI thread queueing a task behind earlier work
    double watch_timer_us = 0;    // setting and stopping the reader thread's timer
    double write_us = 0;          // composing and writing the answer (the floor does it too)
};

path_costs_t measure_path_costs();

}  // namespace bench
