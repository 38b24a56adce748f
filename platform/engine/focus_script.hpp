#pragma once
// Headless Chromium's own page focus follows the pages it opens, not the windows on the desktop,
// so a page would not learn that its window lost or took back the keyboard focus. This script,
// run in every document, makes document.hasFocus() and the focus and blur events follow what
// the engine tells the page about its window instead.
#include <string>

namespace engine {

// The script every document runs before the page's own.
const std::string& focus_script();
// Tells a document (and the frames it can reach) whether its window has the focus.
std::string focus_call(bool focused);

}  // namespace engine
