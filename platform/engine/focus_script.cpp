#include "platform/engine/focus_script.hpp"

namespace engine {
namespace {

constexpr const char* hook = "__skivora_window_focus";

}  // namespace

const std::string& focus_script() {
    // Losing the focus blurs the focused element, then the window, as a browser does when its
    // window is deactivated; taking it back goes the other way.
    static const std::string script = std::string(R"((() => {
  const hook = ')") + hook + R"(';
  if (Object.getOwnPropertyDescriptor(window, hook)) {
    return;
  }
  let focused = true;
  const has_focus = Document.prototype.hasFocus;
  Document.prototype.hasFocus = function () {
    return focused && has_focus.call(this);
  };
  const fire = (target, type, bubbles) => target.dispatchEvent(new FocusEvent(type, { bubbles }));
  Object.defineProperty(window, hook, {
    value: (on) => {
      on = Boolean(on);
      if (on !== focused) {
        focused = on;
        const active = document.activeElement;
        const element =
          active && active !== document.body && active !== document.documentElement ? active : null;
        if (on) {
          fire(window, 'focus', false);
          if (element) {
            fire(element, 'focus', false);
            fire(element, 'focusin', true);
          }
        } else {
          if (element) {
            fire(element, 'blur', false);
            fire(element, 'focusout', true);
          }
          fire(window, 'blur', false);
        }
      }
      for (let i = 0; i < window.frames.length; ++i) {
        try {
          window.frames[i][hook](on);
        } catch (error) {
          // a frame of another origin, or one still without its document
        }
      }
    },
  });
})();
)";
    return script;
}

std::string focus_call(bool focused) {
    return std::string("window.") + hook + " && window." + hook + "(" +
           (focused ? "true" : "false") + ")";
}

}  // namespace engine
