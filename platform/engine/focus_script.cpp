/*
 * Builds the script each document runs before its own and the expression the engine sends to drive
 * it. The script keeps a per-document focused flag, starting true, that overrides
 * Document.prototype.hasFocus and filters Chromium's own trusted focus and blur events. It also
 * defines a window property named by hook, which sets the flag, fires synthetic focus or blur
 * events and passes the value on to each child frame it can reach. focus_call only has an effect
 * in documents where focus_script has already run.
 */
#include "platform/engine/focus_script.hpp"

namespace engine {
namespace {

// The name the script defines and focus_call calls, so both must use this one string. The script
// returns early when the property already exists, so running it twice in one document adds one set
// of listeners.
constexpr const char* hook = "__skivora_window_focus";

}  // namespace

// Built once on first use and returned by reference for the life of the program.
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
  const top = window === window.top;
  // Headless Chromium moves its own page focus as pages open, whatever the desktop does: the
  // top document has the focus exactly when its window has; a frame asks Chromium which frame.
  Document.prototype.hasFocus = function () {
    return focused && (top || has_focus.call(this));
  };
  // For the same reason Chromium's own focus events are dropped when they contradict the
  // window: one gained while the window is unfocused, or the whole page's focus lost.
  const drop_gained = (event) => {
    if (event.isTrusted && !focused) {
      event.stopImmediatePropagation();
    }
  };
  const drop_lost = (event) => {
    if (event.isTrusted && top && !has_focus.call(document)) {
      event.stopImmediatePropagation();
    }
  };
  for (const type of ['focus', 'focusin']) {
    addEventListener(type, drop_gained, true);
  }
  for (const type of ['blur', 'focusout']) {
    addEventListener(type, drop_lost, true);
  }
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

// focus_call(false) yields "window.__skivora_window_focus &&
// window.__skivora_window_focus(false)". The && guard makes it do nothing in a document without
// the hook.
std::string focus_call(bool focused) {
    return std::string("window.") + hook + " && window." + hook + "(" +
           (focused ? "true" : "false") + ")";
}

}  // namespace engine
