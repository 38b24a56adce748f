#pragma once
// Headless Chromium shows no pop-up widget, so a drop-down <select> would open a list nobody
// sees and a pointer could never choose from it. Drop-downs are switched to the picker Chromium
// draws inside the page, which reaches our windows with the page's frames.
#include <string>

namespace engine {

// The script every document runs before the page's own.
const std::string& dropdown_picker_script();

}  // namespace engine
