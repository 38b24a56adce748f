#pragma once
// What each contender of the bridge benchmark reports.
namespace bench {

struct round_trip_figures_t {
    double startup_ms = 0;
    double calls_per_second = 0;
    double median_ms = 0;
    double outside_median_ms = 0;  // timed on the native side
    bool fine_clock = false;       // the page's clock had microsecond steps
};

}  // namespace bench
