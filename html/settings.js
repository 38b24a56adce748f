// The settings form, on the settings page and in the main page: boss key and lock kept in the
// client's configuration file, the lock password in its key/value store.
'use strict';
const settings_form = (() => {
  const fields = [
    { id: 'boss_key', section: 'config', key: 'boss_key', on: 'true', off: 'false' },
    { id: 'lock', section: 'config', key: 'lock', on: 'on', off: 'off', unset_is_on: true },
  ];

  function render(container) {
    container.innerHTML = `
      <div class="row"><input type="checkbox" id="boss_key"><label for="boss_key" data-text="boss_key"></label></div>
      <div class="row"><input type="checkbox" id="lock"><label for="lock" data-text="lock_enabled"></label></div>
      <div class="row"><label for="lock_password" data-text="lock_password"></label>
        <input type="password" id="lock_password" size="12"></div>
      <div class="row"><button class="primary" id="save_settings" data-text="save"></button>
        <span id="settings_state" class="muted"></span></div>`;
    client.translate();
    container.querySelector('#save_settings').addEventListener('click', () => save(container));
    load(container);
  }

  async function load(container) {
    const state = container.querySelector('#settings_state');
    try {
      for (const field of fields) {
        const data = await client.ask('read_ini', { section: field.section, key: field.key });
        container.querySelector('#' + field.id).checked =
          data.val === field.on || (data.val === '' && field.unset_is_on === true);
      }
      const password = await client.ask('read_file', { key: 'lock_password' });
      container.querySelector('#lock_password').value = password.val;
    } catch (error) {
      state.textContent = client.failure_text(error);
    }
    container.dataset.loaded = 'true';
  }

  async function save(container) {
    const state = container.querySelector('#settings_state');
    try {
      for (const field of fields) {
        const checked = container.querySelector('#' + field.id).checked;
        await client.ask('write_ini', { section: field.section, key: field.key, v: checked ? field.on : field.off });
      }
      await client.ask('write_file', { key: 'lock_password', val: container.querySelector('#lock_password').value });
      state.textContent = client.text('saved');
      client.log('settings saved');
    } catch (error) {
      state.textContent = client.failure_text(error);
    }
  }

  return { render };
})();
