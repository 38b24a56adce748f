// What every page shares: its texts, command calls through the client with their answers, and
// the events the client pushes into the page.
'use strict';
const client = (() => {
  const chinese = (navigator.language || '').toLowerCase().startsWith('zh');

  function text(key) {
    const pair = page_texts[key];
    return pair ? pair[chinese ? 1 : 0] : key;
  }

  // Fills every element marked data-text (and data-title for tooltips) in the page's language.
  function translate() {
    document.documentElement.lang = chinese ? 'zh-CN' : 'en';
    document.querySelectorAll('[data-text]').forEach((el) => { el.textContent = text(el.dataset.text); });
    document.querySelectorAll('[data-title]').forEach((el) => { el.title = text(el.dataset.title); });
  }

  class unavailable_t extends Error {}

  let serial = 0;
  // A command the client does not know never answers, so a call gives up after `wait` ms.
  function call(name, params = '', wait = 5000) {
    return new Promise((resolve, reject) => {
      if (typeof window.ExcuteCpp !== 'function') {
        reject(new unavailable_t(name));
        return;
      }
      const callback = `client_answer_${++serial}`;
      const timer = setTimeout(() => {
        delete window[callback];
        reject(new unavailable_t(name));
      }, wait);
      window[callback] = (answer) => {
        clearTimeout(timer);
        delete window[callback];
        resolve(answer);
      };
      window.ExcuteCpp(name, typeof params === 'string' ? params : JSON.stringify(params), callback);
    });
  }

  // The {"code","data","msg"} answer, its data parsed when it came as JSON text; null when the
  // text is no envelope.
  function envelope(answer) {
    let value;
    try {
      value = JSON.parse(answer);
    } catch (e) {
      return null;
    }
    if (value === null || typeof value !== 'object' || !('code' in value)) {
      return null;
    }
    if (typeof value.data === 'string' && /^[[{]/.test(value.data)) {
      try {
        value.data = JSON.parse(value.data);
      } catch (e) { /* plain text data stays text */ }
    }
    return value;
  }

  // The data of a successful envelope answer; throws with the client's message otherwise.
  async function ask(name, params, wait) {
    const answer = envelope(await call(name, params, wait));
    if (answer === null) {
      throw new Error(text('failed'));
    }
    if (answer.code !== 0) {
      throw new Error(answer.msg || text('failed'));
    }
    return answer.data;
  }

  // What a failed call shows in place of its answer.
  function failure_text(error) {
    return error instanceof unavailable_t ? text('not_available') : error.message;
  }

  // A line in the client's web log, for whoever looks into what the pages did.
  function log(line) {
    if (typeof window.ExcuteCpp === 'function') {
      window.ExcuteCpp('write_log', line, '');
    }
  }

  const listeners = {};
  function on(type, listener) {
    (listeners[type] = listeners[type] || []).push(listener);
  }
  function emit(type, event) {
    (listeners[type] || []).forEach((listener) => listener(event));
  }

  // Events arrive as envelopes whose data names its type.
  window.to_browser = (content) => {
    const answer = envelope(content);
    if (answer && answer.data && typeof answer.data === 'object' && answer.data.type) {
      emit(answer.data.type, answer.data);
    }
  };
  // The client's own pushes: {"key","type","value"}.
  window.AppCallback = (content) => {
    let push;
    try {
      push = JSON.parse(content);
    } catch (e) {
      return;
    }
    if (push && push.type === 'localstorage') {
      localStorage.setItem(push.key, push.value);
    }
    if (push && push.type) {
      emit(push.type, push);
    }
  };

  // Another of the client's pages beside this one, as the client addresses it.
  function page_url(file) {
    return new URL(file, location.href).href;
  }

  return { text, translate, call, ask, envelope, failure_text, log, on, page_url, unavailable_t };
})();
