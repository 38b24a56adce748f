// The main page: what the machine is, where to stream from, how, and how the stream goes.
'use strict';
const $ = (id) => document.getElementById(id);

// Shows a call's answer in an element, or what went wrong, and reports what was shown.
async function show(id, produce) {
  try {
    $(id).textContent = await produce();
    $(id).classList.remove('bad');
  } catch (error) {
    $(id).textContent = client.failure_text(error);
    $(id).classList.add('bad');
  }
  return $(id).textContent;
}

function megabytes(bytes) {
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

// The client answers the adapter address as one decimal number, its six bytes read with the
// first the most significant; people read it as six hex pairs, "00-1A-2B-3C-4D-5E". A small
// number is the error code of a failed lookup, not an address.
function mac_text(answer) {
  const text = String(answer ?? '');
  if (!/^[0-9]+$/.test(text) || BigInt(text) >= 1n << 48n) {
    return text || '—';
  }
  if (BigInt(text) < 1n << 16n) {
    return '—';
  }
  return BigInt(text).toString(16).toUpperCase().padStart(12, '0').match(/../g).join('-');
}

async function load_machine() {
  const computer = client.ask('query_computer_info', '{}');
  const name = await show('computer_name', async () => (await computer).name);
  await show('ip', async () => (await computer).ip || '—');
  const mac = await show('mac', async () => mac_text((await computer).mac));
  client.log(`index shows mac=${mac}`);
  client.log(`index shows computer_name=${name}`);
  // The system facts take the client a second (it samples its own CPU use).
  const system = client.ask('query_system_info', '{}', 8000);
  await show('sys_ver', async () => (await system).sys_ver);
  await show('cli_version', async () => (await system).cli_version);
  await show('cpu', async () => {
    const cpu = (await system).cpu;
    return cpu < 0 ? '—' : `${cpu.toFixed(1)} %`;
  });
  await show('memory', async () => megabytes((await system).memory));
  await show('netbar', async () => {
    const sources = await client.ask('query_netbar_info', '{}');
    const found = Object.entries(sources).find(([, source]) => source.id || source.netbar_name);
    return found ? `${found[1].netbar_name} (${found[0]} ${found[1].id})` : client.text('netbar_none');
  });
}

// Servers and their delays: the list beside the page, measured now and every half minute.
const servers = { list: [], timer: null };
const no_answer = 4294967295;

async function load_servers() {
  try {
    const response = await fetch('servers.json', { cache: 'no-store' });
    servers.list = (await response.json()).servers;
  } catch (error) {
    $('servers_state').textContent = client.text('no_servers');
    return;
  }
  const chinese = document.documentElement.lang === 'zh-CN';
  $('servers').innerHTML = '';
  servers.list.forEach((server, index) => {
    const row = $('servers').insertRow();
    row.innerHTML = `<td><input type="radio" name="server" value="${index}"${index === 0 ? ' checked' : ''}></td>
      <td></td><td></td><td class="delay">—</td>`;
    row.cells[1].textContent = (chinese && server.name_zh) || server.name;
    row.cells[2].textContent = server.ip;
    row.dataset.ip = server.ip;
  });
  measure();
  servers.timer = setInterval(measure, 30000);
}

async function measure() {
  $('servers_state').textContent = client.text('measuring');
  try {
    // The answer comes later as a "ping" event.
    await client.call('ping', { ips: servers.list.map((server) => server.ip), tryCnts: 2 });
  } catch (error) {
    $('servers_state').textContent = client.failure_text(error);
  }
}

client.on('ping', (event) => {
  const shown = [];
  for (const result of event.ips) {
    const row = $('servers').querySelector(`tr[data-ip="${CSS.escape(result.ip)}"]`);
    if (!row) {
      continue;
    }
    const cell = row.querySelector('.delay');
    const answered = result.take_up_time !== no_answer && result.take_up_time >= 0;
    cell.textContent = answered ? `${result.take_up_time} ms` : client.text('no_answer');
    cell.className = `delay ${!answered ? 'bad' : result.take_up_time < 30 ? 'good' : 'warn'}`;
    shown.push(`${result.ip}=${cell.textContent}`);
  }
  $('servers_state').textContent = '';
  client.log(`index shows delays ${shown.join(' ')}`);
});

// Video choices: what the display driver offers, else the common ones.
const fallback_modes = [
  { w: 1920, h: 1080, fps: 60, is_current: true },
  { w: 1280, h: 720, fps: 60, is_current: false },
];

function fill_video(modes) {
  const sizes = [];
  for (const mode of modes) {
    const size = `${mode.w}x${mode.h}`;
    if (!sizes.includes(size)) {
      sizes.push(size);
    }
  }
  const rates = [...new Set([60, ...modes.map((mode) => mode.fps)])].sort((a, b) => a - b);
  const current = modes.find((mode) => mode.is_current) || modes[0];
  $('resolution').innerHTML = '';
  for (const size of sizes) {
    const label = size.replace('x', ' × ') + (size === `${current.w}x${current.h}` ? ` (${client.text('current')})` : '');
    $('resolution').add(new Option(label, size, false, size === `${current.w}x${current.h}`));
  }
  $('fps').innerHTML = '';
  for (const rate of rates) {
    $('fps').add(new Option(`${rate} fps`, rate, false, rate === current.fps));
  }
}

async function load_video() {
  let modes = [];
  try {
    modes = await client.ask('get_support_w_h_fps', '{}');
  } catch (error) {
    $('play_state').textContent = `${client.text('resolution')}: ${client.failure_text(error)}`;
  }
  fill_video(Array.isArray(modes) && modes.length > 0 ? modes : fallback_modes);
  await show('display_rates', async () => {
    const rates = await client.ask('get_support_fps', '{}');
    const running = Object.keys(rates).filter((rate) => rates[rate]);
    return running.length > 0 ? running.map((rate) => `${rate} Hz`).join(', ') : '—';
  });
}

// The player: started by the client beside itself, its command line built from the choices.
const player = { path: '', delay_timer: null };

function player_params() {
  const [width, height] = $('resolution').value.split('x');
  return `--width ${width} --height ${height} --fps ${$('fps').value} --bitrates ${$('bitrate').value}` +
    ` --fullscreen ${$('fullscreen').checked ? 1 : 0} --exclusive 0 --port %d`;
}

async function play() {
  $('play').disabled = true;
  $('play_state').textContent = client.text('starting');
  try {
    if (!player.path) {
      // Separators come doubled, as pages on Windows expected.
      player.path = (await client.ask('app_path', '{}')).path.replace(/\\\\/g, '\\');
    }
    // The player's versions live in the Varnel folder beside the client; the client picks one.
    const separator = player.path.includes('\\') ? '\\' : '/';
    const program = `${player.path}Varnel${separator}Varnel`;
    await client.ask('run_process', { path: program, params: player_params(), is_restart: false }, 20000);
    $('play_state').textContent = client.text('started');
    client.log(`index started the player with ${player_params()}`);
    watch_delay();
  } catch (error) {
    $('play_state').textContent = client.failure_text(error);
    client.log(`index could not start the player: ${$('play_state').textContent}`);
  } finally {
    $('play').disabled = false;
  }
}

async function stop() {
  clearInterval(player.delay_timer);
  try {
    await client.call('kill_progress', 'Varnel', 10000);
    $('play_state').textContent = client.text('stopped');
    $('status').textContent = client.text('idle');
  } catch (error) {
    $('play_state').textContent = client.failure_text(error);
  }
}

function rate_text(rate) {
  return rate >= 1048576 ? `${(rate / 1048576).toFixed(1)} MB/s` : `${(rate / 1024).toFixed(0)} KB/s`;
}

function watch_delay() {
  clearInterval(player.delay_timer);
  player.delay_timer = setInterval(async () => {
    try {
      const answer = client.envelope(await client.call('varnel_delay', '', 3000));
      const data = answer && typeof answer.data === 'object' ? answer.data : {};
      $('player_delay').textContent = answer && answer.code === 0 ? `${data.delay} ms` : '—';
      $('rate_up').textContent = rate_text(data.up || 0);
      $('rate_down').textContent = rate_text(data.down || 0);
      $('no_op').textContent = `${data.no_op_time || 0} s`;
    } catch (error) {
      $('player_delay').textContent = client.failure_text(error);
      clearInterval(player.delay_timer);
    }
  }, 1000);
}

client.on('varnel_connect_status', (event) => {
  const status = event.ips || {};
  const retry = status.retry ? ` (${client.text('retry')} ${status.retry})` : '';
  $('status').textContent = `${status.status}${retry}${status.msg ? ' — ' + status.msg : ''}`;
  client.log(`index shows status ${$('status').textContent}`);
});

client.on('quality_report', (event) => {
  let report = event.data;
  try {
    report = JSON.parse(event.data);
  } catch (e) { /* shown as it came */ }
  $('quality').textContent = typeof report === 'object' && report !== null
    ? Object.entries(report).map(([key, value]) => `${key}: ${value}`).join(', ')
    : String(report);
});

// The player's last log lines, pushed when its connection drops or asked for.
client.on('log_info', (event) => {
  const lines = (event.ips || []).slice(-20).map((line) => (typeof line === 'string' ? line : JSON.stringify(line)));
  $('player_log').textContent = lines.length > 0 ? lines.join('\n') : client.text('log_empty');
  clearInterval(player.delay_timer);
});

// The window's own controls; the title bar is the strip it is dragged by.
async function window_controls() {
  const strip = $('titlebar').getBoundingClientRect();
  client.call('drag_wnd', { wnd_id: 'main', x: 0, y: 0, w: Math.round(strip.width), h: Math.round(strip.height) })
    .catch((error) => { $('window_state').textContent = client.failure_text(error); });
  $('minimise').addEventListener('click', () => {
    client.call('show_minsized', { wnd_id: 'main' }).catch((error) => { $('window_state').textContent = client.failure_text(error); });
  });
  $('close').addEventListener('click', () => client.call('close_pop_wnd', { wnd_id: 'index' }).catch(() => {}));
  $('open_lock').addEventListener('click', () => {
    client.ask('pop_wnd', {
      title: client.text('locked'), wnd_id: 'lock', url: client.page_url('lock.html'), location: 'center',
      width: screen.width, height: screen.height, is_top: true, is_fullscreen: true,
    }).catch((error) => { $('window_state').textContent = client.failure_text(error); });
  });
}

// The hover ball: its own page over the whole screen, which the client shows over the player.
function open_hover_ball() {
  client.call('pop_wnd', { wnd_id: 'hoverball', url: client.page_url('hoverBall.html'), osr: true })
    .catch((error) => { $('window_state').textContent = client.failure_text(error); });
}

client.translate();
window_controls();
open_hover_ball();
$('play').addEventListener('click', play);
$('stop').addEventListener('click', stop);
$('measure').addEventListener('click', measure);
$('show_log').addEventListener('click', () => client.call('cmd_opt', { type: 'varnel_get_log' }).catch(() => {}));
settings_form.render($('settings'));
load_servers();
load_machine().then(load_video);
