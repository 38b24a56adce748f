#include "platform/engine/dropdown_picker_script.hpp"

namespace engine {

const std::string& dropdown_picker_script() {
    // An adopted sheet needs no element, so it is in place before the page's first rule. It
    // wins over the page's own appearance (a page's "appearance: none" would bring the unseen
    // list back) but leaves every other style of the box to the page. List boxes (multiple, or
    // more than one row) draw inside the page already.
    static const std::string script = R"((() => {
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(
    'select:not([multiple]):not([size]), select[size="0"], select[size="1"], ::picker(select) ' +
    '{ appearance: base-select !important; }');
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
})();
)";
    return script;
}

}  // namespace engine
